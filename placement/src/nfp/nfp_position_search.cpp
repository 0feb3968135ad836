/*
 * Finds a translation at which a shape can join a nested layout without touching what is placed or
 * leaving the sheet. The inner-fit region of the sheet, minus the no-fit polygons of nearby placed
 * shapes, yields candidate points, which are scored, sorted and tried in turn. The polygons only
 * propose positions: each one handed back has passed both the layout's collision test and the
 * sheet containment test. When no candidate passes, a coarse scan of the sheet's box takes over.
 * The grown outline is used against other shapes, the plain one against the sheet.
 */
#include "tarsk/placement/nfp_position_search.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::placement {

namespace {

// A lower score is better. t is the translation added to the shape's own coordinates, not the
// corner of its placed box.
struct Candidate {
    Vec2 t;
    double score = 0.0;
};

// The box is stored beside the shape so that point and edge tests can reject it without walking
// its outline.
struct Obstacle {
    Polygon shape;
    BBox box;
};

// A point on an obstacle's boundary does not count as inside. Boundary points are the positions
// where two outlines just touch, so treating them as blocked would discard the tightest
// placements.
bool strictly_inside(const std::vector<Obstacle>& obstacles, Vec2 p) {
    for (const Obstacle& o : obstacles) {
        if (p.x < o.box.min_x || p.x > o.box.max_x || p.y < o.box.min_y || p.y > o.box.max_y) {
            continue;
        }
        if (o.shape.locate(p) == PointLocation::Inside) return true;
    }
    return false;
}

// Here the boundary counts as part of the region, because a shape resting against the sheet's
// margin has its translation exactly on that edge.
bool in_region(const std::vector<Polygon>& region, Vec2 p) {
    for (const Polygon& q : region) {
        if (q.locate(p) != PointLocation::Outside) return true;
    }
    return false;
}

// Scores the shape's box b moved by t; callers minimise the result. Only boxes are used, so it is
// cheap and says nothing about whether the position is free.
double score_of(Vec2 t, const BBox& b, const BBox& layout_box, bool layout_empty,
                const NFPSearchContext& ctx, const NFPGreedyOptions& options) {
    if (ctx.rule == NFPScoreRule::Greedy) {
        // The box centre is projected on the gravity vector. With gravity (0, 1) the value g is
        // simply the centre's y, so lower positions win.
        const Vec2 c{t.x + (b.min_x + b.max_x) * 0.5, t.y + (b.min_y + b.max_y) * 0.5};
        const double g = options.gravity.x * c.x + options.gravity.y * c.y;
        if (layout_empty) return g;
        const BBox u =
            layout_box.merged(BBox{b.min_x + t.x, b.min_y + t.y, b.max_x + t.x, b.max_y + t.y});
        // Clamping keeps both factors non-negative. With a weight of 0.25, a merged area of 800
        // and g = 40, the score is 0.75 * 800 + 0.25 * 40 = 610.
        const double w = std::clamp(options.gravity_weight, 0.0, 1.0);
        return (1.0 - w) * u.area() + w * g;
    }
    const double bx = t.x + b.min_x;
    const double by = t.y + b.min_y;
    if (ctx.rule == NFPScoreRule::DecoderLength && ctx.sheet != nullptr) {
        // Lowest first, then leftmost: x spans less than the sheet's width, so one row of the
        // weight keeps the two apart.
        const BBox sb = ctx.sheet->bbox();
        // For a sheet 100 wide the row weight is 200, so a box 3 above the sheet's bottom and 10
        // from its left scores 3 * 200 + 10 = 610. The floor of 1 keeps the weight positive on a
        // very narrow sheet.
        const double row = std::max(sb.width(), 1.0) * 2.0;
        return (by - sb.min_y) * row + (bx - sb.min_x);
    }
    // With nothing placed there is no box to merge with, so height decides first and x breaks
    // ties.
    if (layout_empty) return by * 10000.0 + bx;
    const BBox u =
        layout_box.merged(BBox{b.min_x + t.x, b.min_y + t.y, b.max_x + t.x, b.max_y + t.y});
    // The width of the merged box dominates: widening the layout by 0.01 costs as much as raising
    // the shape by 100.
    if (ctx.rule == NFPScoreRule::DecoderWidth) return u.width() * 10000.0 + by;
    // Area leads; the small terms mostly separate positions that leave the merged box unchanged,
    // preferring low ones and then left ones.
    return u.area() + 0.01 * by + 0.001 * bx;
}

// The exact test: the grown shape at t collides with no hazard and stays in the frame.
bool free_at(const Polygon& grown, Vec2 t, const NFPSearchContext& ctx) {
    return !ctx.layout->collides(grown.translated(t));
}

void add_ring_points(std::vector<Vec2>& out, const std::vector<Vec2>& ring) {
    out.insert(out.end(), ring.begin(), ring.end());
}

}  // namespace

// Returns a single solid outline grown by d. Holes are dropped before offsetting and again
// afterwards, so a grown shape offers no room inside itself. When d is zero, negative or NaN, or
// the offset fails or comes back empty, the input is returned as it is, holes included.
Polygon grow_outline(const Polygon& shape, double d) {
    if (!(d > 0.0)) return shape;
    Result<std::vector<Polygon>> r =
        polybool::offset(Polygon(shape.outer), d, polybool::JoinType::Round, 2.0);
    if (!r || r.value().empty()) return shape;
    std::size_t best = 0;
    for (std::size_t i = 1; i < r.value().size(); ++i) {
        // Areas are compared by magnitude so that the winding direction of a piece does not affect
        // the choice.
        if (std::fabs(r.value()[i].area()) > std::fabs(r.value()[best].area())) best = i;
    }
    Polygon g = r.value()[best];
    g.holes.clear();
    return g;
}

// Measures the area of the shape that lies outside the sheet. A sliver of up to 1e-6 is tolerated,
// since edges lying on the sheet's border can leave rounding residue. A failed difference counts
// as not inside.
bool inside_sheet(const Polygon& shape, const Polygon& sheet) {
    Result<std::vector<Polygon>> d = polybool::difference(shape, sheet);
    if (!d) return false;
    double outside = 0.0;
    for (const Polygon& p : d.value()) outside += std::fabs(p.area());
    return outside <= 1e-6;
}

// Walks from start along each of four axes in turn, trying both senses, and accepts only
// admissible points with a strictly lower score. The result is therefore either start itself or a
// point that passed admissible. Only the end point of each step is tested, so a step may jump
// across a blocked stretch.
Vec2 compass_refine(Vec2 start, double start_score, const std::function<bool(Vec2)>& admissible,
                    const std::function<double(Vec2)>& score, const NFPGreedyOptions& options) {
    constexpr double s = 0.7071067811865476;
    const Vec2 directions[] = {{1.0, 0.0}, {0.0, 1.0}, {s, s}, {s, -s}};
    Vec2 p = start;
    double best = start_score;
    const double min_step = std::isfinite(options.refine_min_step) && options.refine_min_step > 0.0
                                ? options.refine_min_step
                                : 1e-3;
    // A non-finite initial step becomes 0, which is below min_step, so the loops make no move and
    // start is returned.
    const double first_step =
        std::isfinite(options.refine_initial_step) ? options.refine_initial_step : 0.0;
    const std::int32_t moves = std::max<std::int32_t>(options.refine_max_iterations, 0);
    auto try_point = [&](Vec2 q) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !admissible(q)) return false;
        const double v = score(q);
        // Written as a negation so that a NaN score is rejected as well.
        if (!(v < best)) return false;
        p = q;
        best = v;
        return true;
    };
    for (const Vec2& d : directions) {
        double step = first_step;
        // A success lengthens the step by a tenth and a failure halves it. Starting at 1 with a
        // minimum of 0.3, two failures give 0.5 and then 0.25, which ends this direction. The move
        // count also bounds the loop when steps keep succeeding.
        for (std::int32_t k = 0; k < moves && step >= min_step; ++k) {
            if (try_point(p + d * step) || try_point(p - d * step)) {
                step *= 1.1;
            } else {
                step *= 0.5;
            }
        }
    }
    return p;
}

// Turns one no-fit result into polygons whose interior is blocked. Its holes stay open, as
// translations inside them are free, and its separate components are added as obstacles of their
// own.
void append_nfp_obstacles(std::vector<Polygon>& obstacles, const nfp::NFPResult& nfp, Vec2 offset) {
    if (nfp.holes.empty()) {
        obstacles.push_back(nfp.nfp.translated(offset));
    } else {
        std::vector<std::vector<Vec2>> holes;
        for (const Polygon& h : nfp.holes) holes.push_back(h.translated(offset).outer);
        Result<Polygon> p =
            Polygon::create_with_holes(nfp.nfp.translated(offset).outer, std::move(holes));
        // If the polygon with holes cannot be built, the translated outline stands in for it. The
        // later exact test still decides on every candidate.
        obstacles.push_back(p ? std::move(p).value() : nfp.nfp.translated(offset));
    }
    for (const Polygon& c : nfp.components) obstacles.push_back(c.translated(offset));
}

// shape and grown must share one local frame, because the same translation is applied to both. The
// default result is returned for missing context, an outline under three points, a stop request or
// an exhausted search.
NFPPositionResult nfp_find_position(const Polygon& shape, const Polygon& grown,
                                    const BBox& layout_box, bool layout_empty,
                                    const NFPSearchContext& ctx, const NFPGreedyOptions& options) {
    NFPPositionResult none;
    if (ctx.sheet == nullptr || ctx.layout == nullptr || ctx.placed == nullptr ||
        shape.outer.size() < 3) {
        return none;
    }
    const BBox B = shape.bbox();
    const double W = B.width(), H = B.height();
    // A negative or NaN half spacing is treated as no spacing.
    const double e = ctx.half_spacing > 0.0 ? ctx.half_spacing : 0.0;
    nfp::NFPCache& cache = ctx.cache != nullptr ? *ctx.cache : nfp::NFPCache::global();

    // 1-2. Inner-fit region, every piece of it, shrunk by the half spacing (edge margin).
    std::vector<Polygon> Q;
    {
        Result<nfp::IFPResult> ifp = nfp::cached_ifp(cache, *ctx.sheet, shape);
        if (ifp) {
            for (Polygon& q : ifp.value().pieces()) {
                if (e > 0.0) {
                    Result<std::vector<Polygon>> s =
                        polybool::offset(q, -e, polybool::JoinType::Round, 2.0);
                    // A piece whose offset fails, or that vanishes when shrunk, adds nothing. If
                    // no piece is left, the candidate stage is skipped and the fallback scan runs.
                    if (s) {
                        for (Polygon& piece : s.value()) Q.push_back(std::move(piece));
                    }
                } else {
                    Q.push_back(std::move(q));
                }
            }
        }
    }

    std::vector<Candidate> cands;
    if (!Q.empty()) {
        BBox BQ;
        for (const Polygon& q : Q) BQ = BQ.merged(q.bbox());

        // 3-5. No-fit obstacles of every nearby placed shape, in the sheet's frame.
        std::vector<Obstacle> obs;
        std::vector<Vec2> extra;
        // One polygon of two dense outlines can itself take seconds: abandoned at the stop,
        // which then leaves the instance out like the check between polygons below.
        nfp::StopScope scope(ctx.stop != nullptr ? *ctx.stop : std::function<bool()>{});
        for (const NFPPlacedShape& rec : *ctx.placed) {
            // BQ holds translations, not placed geometry. A record can block translations up to
            // about one shape size away from its box, hence the widening by W and H; this relies
            // on the local origin lying within the shape's box.
            if (!rec.box.expanded(W + 2 * e, H + 2 * e).intersects(BQ)) continue;
            // A no-fit polygon not yet in the cache can take milliseconds on outlines of a few
            // hundred vertices: a stop is answered between two of them (the search then finds
            // nothing, so the instance is left out and the layout stays as it was).
            if (ctx.stop != nullptr && *ctx.stop && (*ctx.stop)()) return none;
            Result<nfp::NFPResult> r = nfp::cached_nfp(cache, rec.grown, grown);
            // Cancellation ends the search, while any other failure just leaves this obstacle out.
            // That can let bad candidates through to the verification loop, where the exact
            // collision test rejects them.
            if (!r && r.error_code() == ErrorCode::Cancelled) return none;
            if (!r || r.value().nfp.outer.empty()) continue;
            std::vector<Polygon> pieces;
            append_nfp_obstacles(pieces, r.value(), Vec2{0, 0});
            for (Polygon& p : pieces) {
                // The box is taken before p is moved into the list.
                const BBox pb = p.bbox();
                if (pb.intersects(BQ)) obs.push_back({std::move(p), pb});
            }
            for (const Vec2& v : r.value().extra_points) extra.push_back(v);
        }

        std::vector<Vec2> points;
        // 7.1 Free region.
        if (options.use_free_region && !obs.empty()) {
            std::vector<Polygon> clips;
            clips.reserve(obs.size());
            for (const Obstacle& o : obs) clips.push_back(o.shape);
            for (const Polygon& q : Q) {
                Result<std::vector<Polygon>> free = polybool::difference_multi(q, clips);
                if (!free) continue;
                for (const Polygon& piece : free.value()) {
                    add_ring_points(points, piece.outer);
                    for (const auto& h : piece.holes) add_ring_points(points, h);
                }
            }
        }
        // 7.2 Raw points, when the free region gave none: region corners, obstacle corners and
        // edge crossings inside the region but strictly inside no obstacle. They also catch free
        // regions of zero area (exact fits), which a Boolean difference drops.
        if (points.empty()) {
            std::vector<Vec2> raw;
            for (const Polygon& q : Q) {
                add_ring_points(raw, q.outer);
                for (const auto& h : q.holes) add_ring_points(raw, h);
            }
            for (const Obstacle& o : obs) {
                // An obstacle's corner matters only where the region also allows it; the crossings
                // with the region's edges are gathered separately below.
                for (const Vec2& v : o.shape.outer) {
                    if (in_region(Q, v)) raw.push_back(v);
                }
                for (const auto& h : o.shape.holes) {
                    for (const Vec2& v : h) {
                        if (in_region(Q, v)) raw.push_back(v);
                    }
                }
            }
            for (const Polygon& q : Q) {
                const std::size_t n = q.outer.size();
                for (std::size_t i = 0; i < n; ++i) {
                    const Vec2 a = q.outer[i], b = q.outer[(i + 1) % n];
                    const BBox eb{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                                  std::max(a.y, b.y)};
                    for (const Obstacle& o : obs) {
                        if (!eb.intersects(o.box)) continue;
                        const std::size_t m = o.shape.outer.size();
                        for (std::size_t j = 0; j < m; ++j) {
                            const Vec2 c = o.shape.outer[j], d = o.shape.outer[(j + 1) % m];
                            // Every region edge meets every obstacle edge here, so a box
                            // comparison weeds out distant pairs before the costlier intersection.
                            if (std::max(c.x, d.x) < eb.min_x || std::min(c.x, d.x) > eb.max_x ||
                                std::max(c.y, d.y) < eb.min_y || std::min(c.y, d.y) > eb.max_y) {
                                continue;
                            }
                            if (auto x = segment_intersection(a, b, c, d)) raw.push_back(*x);
                        }
                    }
                }
            }
            for (const Vec2& v : raw) {
                if (!strictly_inside(obs, v)) points.push_back(v);
            }
        }
        // 7.3 Grid over the region when nothing else is left.
        if (points.empty() && options.grid_step > 0.0) {
            // The floor of 1e-3 keeps a tiny positive step from producing an unbounded number of
            // grid points.
            const double step = std::max(options.grid_step, 1e-3);
            for (double y = BQ.min_y; y <= BQ.max_y; y += step) {
                for (double x = BQ.min_x; x <= BQ.max_x; x += step) {
                    const Vec2 p{x, y};
                    if (in_region(Q, p) && !strictly_inside(obs, p)) points.push_back(p);
                }
            }
        }
        // These points are added after the emptiness checks, so their presence does not suppress
        // the raw points or the grid. They are not tested against the obstacles; verification does
        // that.
        for (const Vec2& v : extra) {
            if (in_region(Q, v)) points.push_back(v);
        }

        cands.reserve(points.size());
        for (const Vec2& p : points) {
            // Non-finite coordinates are dropped before sorting, since a NaN would break the
            // ordering the sort depends on.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            cands.push_back({p, score_of(p, B, layout_box, layout_empty, ctx, options)});
        }
        // Equal scores are ordered by lower y and then lower x, which keeps the choice repeatable.
        std::stable_sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
            if (a.score != b.score) return a.score < b.score;
            if (a.t.y != b.t.y) return a.t.y < b.t.y;
            return a.t.x < b.t.x;
        });
        // Only neighbours are compared. Near-equal points separated by another score may both
        // survive, which costs an extra test but does not change correctness.
        cands.erase(std::unique(cands.begin(), cands.end(),
                                [](const Candidate& a, const Candidate& b) {
                                    return std::fabs(a.t.x - b.t.x) < 1e-9 &&
                                           std::fabs(a.t.y - b.t.y) < 1e-9;
                                }),
                    cands.end());

        // 11. Verify in score order by the exact rule; nudges for the greedy rule.
        // Free-region corners nearly always pass; a long run of rejections means the no-fit
        // polygons were off, and the scan below is the better use of the time.
        const std::size_t cap = ctx.max_verified == 0 ? 256 : ctx.max_verified;
        // The budget counts candidates, rejected or not: with 1000 candidates and max_verified at
        // 0, the best 256 are tried.
        const std::size_t limit = std::min(cands.size(), cap);
        for (std::size_t k = 0; k < limit; ++k) {
            const Candidate& c = cands[k];
            Vec2 t = c.t;
            bool ok = free_at(grown, t, ctx);
            if (!ok && ctx.rule == NFPScoreRule::Greedy) {
                // Half a unit in each axis direction is tried to escape a marginal collision. A
                // nudged point must still lie in the region, or it could lose the edge margin.
                for (Vec2 d : {Vec2{0.5, 0}, Vec2{-0.5, 0}, Vec2{0, 0.5}, Vec2{0, -0.5}}) {
                    const Vec2 n = t + d;
                    if (in_region(Q, n) && free_at(grown, n, ctx)) {
                        t = n;
                        ok = true;
                        break;
                    }
                }
            }
            // The ungrown shape is checked here because the spacing to the sheet's edge already
            // comes from shrinking the region. Candidates are sorted, so the first one to pass
            // ends the search.
            if (ok && inside_sheet(shape.translated(t), *ctx.sheet)) {
                if (options.refine) {
                    // Slide further along the free region; the slid point stands only when
                    // the exact rule confirms it.
                    const Vec2 r = compass_refine(
                        t, c.score,
                        [&](Vec2 q) { return in_region(Q, q) && !strictly_inside(obs, q); },
                        [&](Vec2 q) {
                            return score_of(q, B, layout_box, layout_empty, ctx, options);
                        },
                        options);
                    // The slide was guided by the no-fit polygons alone, so its end point needs
                    // both exact tests. If either fails, t is returned, which has already passed
                    // them. The reported score stays that of the original candidate in either
                    // case.
                    if ((r.x != t.x || r.y != t.y) && free_at(grown, r, ctx) &&
                        inside_sheet(shape.translated(r), *ctx.sheet)) {
                        return {true, c.score, r};
                    }
                }
                return {true, c.score, t};
            }
        }
    }

    // 12. Fallback scan over the sheet's box, shrunk by the edge margin, the last position of
    // every row and column included so that the shape never overhangs.
    const BBox SB = ctx.sheet->bbox();
    // These bounds are for the corner of the placed box, not for the translation. With a sheet
    // from 0 to 100, e = 1 and W = 20, the left edge runs from 1 to 79.
    const double x0 = SB.min_x + e, x1 = SB.max_x - e - W;
    const double y0 = SB.min_y + e, y1 = SB.max_y - e - H;
    // The slack admits an exact fit whose range comes out slightly negative through rounding;
    // coords() then yields the single position lo.
    if (x1 < x0 - 1e-9 || y1 < y0 - 1e-9) return none;
    // Both steps follow the shape's smaller side: for 50 the passes use 5 and then 1. The finer
    // pass runs only under the greedy rule.
    const double s1 = std::max(0.1 * std::min(W, H), 1.0);
    const double s2 = std::max(0.02 * std::min(W, H), 0.5);
    const bool decoder = ctx.rule != NFPScoreRule::Greedy;
    for (int pass = 0; pass < (decoder ? 1 : 2); ++pass) {
        double s = pass == 0 ? s1 : s2;
        if (pass == 1 && !(s2 < 0.9 * s1)) break;
        // At most about 40000 exact tests per pass, whatever the sheet's size.
        const double positions = ((x1 - x0) / s + 1.0) * ((y1 - y0) / s + 1.0);
        // The count falls with the square of the step, hence the root: 160000 positions double the
        // step, leaving roughly 40000.
        if (positions > 40000.0) s *= std::sqrt(positions / 40000.0);
        auto coords = [](double lo, double hi, double step) {
            std::vector<double> v;
            // From 0 to 10 with step 4 this gives 0, 4, 8 and then 10. Stopping just short of hi
            // avoids testing almost the same position twice.
            for (double c = lo; c < hi - 1e-9; c += step) v.push_back(c);
            v.push_back(std::max(lo, hi));
            return v;
        };
        const std::vector<double> xs = coords(x0, x1, s), ys = coords(y0, y1, s);
        // Rows go from the bottom up and columns from left to right, so the first hit is the
        // lowest, then leftmost, free position on this grid.
        for (double y : ys) {
            if (ctx.stop != nullptr && *ctx.stop && (*ctx.stop)()) return none;
            for (double x : xs) {
                // Converts the box corner into a translation: with B.min_x = -5, placing the left
                // edge at 10 needs t.x = 15.
                const Vec2 t{x - B.min_x, y - B.min_y};
                if (free_at(grown, t, ctx) && inside_sheet(shape.translated(t), *ctx.sheet)) {
                    // This score does not come from score_of(): 2 above and 3 right of the sheet's
                    // corner gives 20003, whatever rule is active.
                    return {true, (y - SB.min_y) * 10000.0 + (x - SB.min_x), t};
                }
            }
        }
    }
    return none;
}

}  // namespace tarsk::placement
