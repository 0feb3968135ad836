// Compaction towards the region's corner with contact candidates, the clearance map with its
// free regions, and weight learning without the pair caches.
#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <tuple>

#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::optimizers {

namespace {

// Tests each edge of one ring against each edge of the other, both shifted by their own offset,
// and appends the crossing points. The cost is the product of the vertex counts. Existing entries
// in the output stay, so callers can collect from many ring pairs.
void ring_crossings(const std::vector<Vec2>& a, Vec2 da, const std::vector<Vec2>& b, Vec2 db,
                    std::vector<Vec2>& out) {
    const std::size_t na = a.size(), nb = b.size();
    if (na < 2 || nb < 2) return;
    for (std::size_t i = 0; i < na; ++i) {
        const Vec2 p1{a[i].x + da.x, a[i].y + da.y};
        const Vec2 p2{a[(i + 1) % na].x + da.x, a[(i + 1) % na].y + da.y};
        for (std::size_t j = 0; j < nb; ++j) {
            const Vec2 q1{b[j].x + db.x, b[j].y + db.y};
            const Vec2 q2{b[(j + 1) % nb].x + db.x, b[(j + 1) % nb].y + db.y};
            if (auto x = segment_intersection(p1, p2, q1, q2)) out.push_back(*x);
        }
    }
}

// The piece of a no-fit polygon that blocks a reference point at p (it lies strictly inside
// and not in a free loop), or null when p is free.
const Polygon* blocking_piece(const nfp::NFPResult& r, Vec2 p) {
    // Only a strict inside blocks, so a point on the boundary, where the parts touch, stays free.
    if (!r.nfp.outer.empty() && r.nfp.locate(p) == PointLocation::Inside) {
        bool free_loop = false;
        for (const Polygon& h : r.holes)
            if (!h.outer.empty() && h.locate(p) != PointLocation::Outside) free_loop = true;
        // The result points into r, so it must not outlive it. blocked_depth also compares this
        // address with the main polygon, which means that a copy of the piece would not do.
        if (!free_loop) return &r.nfp;
    }
    // The further components block on their own, so they are tested even when the main polygon
    // leaves p free.
    for (const Polygon& c : r.components)
        if (!c.outer.empty() && c.locate(p) == PointLocation::Inside) return &c;
    return nullptr;
}

// True when a moving reference point at p lies strictly inside the no-fit polygon (the parts
// would overlap); touching positions are allowed, the penalty judges them.
bool strictly_blocked(const nfp::NFPResult& r, Vec2 p) { return blocking_piece(r, p) != nullptr; }

}  // namespace

// Collects outer rings and holes as pointers into the given pieces. They stay valid only while
// that vector is alive and unchanged.
std::vector<const std::vector<Vec2>*> OTSOptimizer::piece_rings(
    const std::vector<Polygon>& pieces) {
    std::vector<const std::vector<Vec2>*> rings;
    for (const Polygon& piece : pieces) {
        rings.push_back(&piece.outer);
        for (const auto& h : piece.holes) rings.push_back(&h);
    }
    return rings;
}

// Gathers positions where the moving reference point would touch something: vertices of the
// region's rings and of the neighbours' no-fit polygons, and the crossings between them. Nothing
// is filtered here, so many points may be blocked or outside, and the caller has to test them.
std::vector<Vec2> OTSOptimizer::candidate_points(
    const std::vector<Polygon>& pieces,
    const std::vector<std::pair<const nfp::NFPResult*, Vec2>>& nb) {
    std::vector<Vec2> out;
    out.reserve(64);
    // Every ring of every piece of the region (a region in several pieces keeps them all).
    const std::vector<const std::vector<Vec2>*> rings = piece_rings(pieces);
    for (const auto* ring : rings) out.insert(out.end(), ring->begin(), ring->end());
    for (const auto& [r, d] : nb)
        if (r != nullptr)
            for (const Vec2& v : r->nfp.outer) out.push_back({v.x + d.x, v.y + d.y});
    // At a crossing with a region ring the part touches the region's boundary and a neighbour at
    // once. Such corners are typical resting places and need not be a vertex of either outline.
    for (const auto& [r, d] : nb)
        if (r != nullptr)
            for (const auto* ring : rings) ring_crossings(*ring, {0.0, 0.0}, r->nfp.outer, d, out);
    // Starting k after j visits each pair of neighbours once. Their crossings are the positions
    // wedged between two parts.
    for (std::size_t j = 0; j < nb.size(); ++j)
        for (std::size_t k = j + 1; k < nb.size(); ++k)
            if (nb[j].first != nullptr && nb[k].first != nullptr)
                ring_crossings(nb[j].first->nfp.outer, nb[j].second, nb[k].first->nfp.outer,
                               nb[k].second, out);
    return out;
}

// Pulls the active instances one by one towards the lower left corner of the region's box and
// keeps a move only if the state is feasible afterwards. Where the contact data is available it
// jumps to the best touching position; otherwise, or if that jump fails, it takes a step of
// adaptive length. Rotations are left alone.
void OTSOptimizer::compact(OTSState& s) {
    if (!config.use_local_search || instances.empty()) return;
    const BBox R = region_shape.box;
    const Vec2 corner{R.min_x, R.min_y};
    const double W = R.width();
    // One unit of y weighs as much as the full region width in x. With W = 100 the point (90, 1)
    // has key 190 and beats (0, 2) with 200, but loses to (0, 1.5) with 150.
    auto key = [W](Vec2 p) { return W * p.y + p.x; };
    const std::size_t n = instances.size();
    const std::size_t active = active_count();
    // The sign is tested first because a negative limit cast to an unsigned type would become huge
    // and turn the exact mode on instead of off.
    const bool exact = config.nfp_guided_max_parts >= 0 &&
                       static_cast<std::size_t>(config.nfp_guided_max_parts) >= active;
    // The trial moves below update one instance at a time, which gives correct totals only when
    // the caches match the whole state at the start.
    rebuild_caches(s);
    read_penalty_totals(s);
    std::vector<double> frac(n, config.compaction_step);
    // Fit areas of the active instances at their rotations (rotations do not change here).
    std::vector<std::shared_ptr<const FitArea>> area(n);
    if (exact) {
        for (std::size_t i = 0; i < n; ++i) {
            if (is_active(i)) area[i] = fit_area(instances[i].part, s.rotations[i]);
        }
    }
    InstanceSnapshot snap;
    std::vector<std::pair<const nfp::NFPResult*, Vec2>> nb;
    // Owns the no-fit polygons that nb refers to by raw pointer. Both lists are cleared together,
    // so no pointer is used after its owner is gone.
    std::vector<std::shared_ptr<const nfp::NFPResult>> held;
    for (std::uint32_t pass = 0; pass < config.compaction_passes; ++pass) {
        if (stop_requested() || time_up()) break;
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < n; ++i)
            if (is_active(i)) order.push_back(i);
        // The instances with the largest key, furthest from the corner, move first. The order is
        // taken anew in each pass because the positions have changed since the last one.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return key(s.positions[a]) > key(s.positions[b]);
        });
        bool improved = false;
        for (std::size_t C : order) {
            const Vec2 p0 = s.positions[C];
            // Applies a position, refreshes the caches and totals, and keeps it if the state is
            // feasible. Otherwise the position, the saved cache entries and the totals are all put
            // back, and the three have to be undone together or later trials would judge against a
            // state that no longer exists.
            auto try_at = [&](Vec2 q) {
                save_instance(snap, C);
                s.positions[C] = q;
                update_instance(C, s);
                read_penalty_totals(s);
                if (s.feasible) return true;
                s.positions[C] = p0;
                restore_instance(snap);
                read_penalty_totals(s);
                return false;
            };
            if (exact && area[C] && !area[C]->pieces.empty()) {
                nb.clear();
                held.clear();
                for (std::size_t k = 0; k < n; ++k) {
                    if (k == C || !is_active(k)) continue;
                    auto f = contact_nfp(instances[k].part, s.rotations[k], instances[C].part,
                                         s.rotations[C]);
                    // A neighbour without a no-fit polygon is left out of the search for
                    // candidates. The feasibility test in try_at still decides on the final
                    // position.
                    if (!f) continue;
                    nb.push_back({f.get(), s.positions[k]});
                    held.push_back(std::move(f));
                }
                std::vector<Vec2> pts = candidate_points(area[C]->pieces, nb);
                const double d = std::hypot(p0.x - corner.x, p0.y - corner.y);
                // Adds a point a fraction of the way to the corner, so that a position in open
                // space competes with the contact positions.
                if (d > 1.0)
                    pts.push_back({p0.x + config.compaction_step * (corner.x - p0.x),
                                   p0.y + config.compaction_step * (corner.y - p0.y)});
                bool found = false;
                Vec2 best{};
                for (const Vec2& q : pts) {
                    // The cheap key comparisons come first, so the containment and blocking tests
                    // run only for points that would improve on both the old position and the best
                    // so far.
                    if (!(key(q) < key(p0))) continue;
                    if (found && !(key(q) < key(best))) continue;
                    if (!area[C]->contains(q)) continue;
                    bool blocked = false;
                    for (const auto& [r, at] : nb)
                        if (strictly_blocked(*r, {q.x - at.x, q.y - at.y})) {
                            blocked = true;
                            break;
                        }
                    if (blocked) continue;
                    best = q;
                    found = true;
                }
                // One exact trial per instance and pass: only the best candidate is applied. If
                // the penalty rejects it, control falls through to the plain step below.
                if (found && try_at(best)) {
                    improved = true;
                    continue;
                }
            }
            const double d = std::hypot(p0.x - corner.x, p0.y - corner.y);
            // Closer than one unit there is nothing worth gaining, and the division by d below
            // needs a distance that is not zero.
            if (d < 1.0) continue;
            const BBox& own = shapes[instances[C].part][0].box;
            // The step is a fraction of the distance but at most twice the larger side of the
            // part's box. From d = 1000 with fraction 0.1 a part of 20 x 30 moves 60 instead of
            // 100.
            const double h = std::min(d * frac[C], 2.0 * std::max(own.width(), own.height()));
            const Vec2 q = place_in_region(
                instances[C].part, s.rotations[C],
                {p0.x + (corner.x - p0.x) / d * h, p0.y + (corner.y - p0.y) / d * h});
            if (try_at(q)) {
                // Success lengthens the next step and failure halves it: 0.1 becomes 0.15, then
                // 0.225, then the cap of 0.25. The floor of 0.01 keeps a blocked instance trying
                // in later passes.
                frac[C] = std::min(0.25, 1.5 * frac[C]);
                improved = true;
            } else {
                frac[C] = std::max(0.01, 0.5 * frac[C]);
            }
        }
        // A full pass without an accepted move ends the loop early.
        if (!improved) break;
    }
    // Marks the caches for a rebuild. contact_candidate_move refuses to run until they are valid
    // again.
    caches_valid = false;
}

// ---- exact contact positions for the separation ---------------------------------------------

namespace {

// How deep p lies in a blocking piece: the distance to its nearest boundary (free loops of
// the no-fit polygon included).
double blocked_depth(const nfp::NFPResult& r, const Polygon& piece, Vec2 p) {
    // Works on squared distances throughout, so a single square root at the end is enough.
    double d2 = ring_distance_sq(p, piece.outer.data(), piece.outer.size());
    for (const auto& h : piece.holes) d2 = std::min(d2, ring_distance_sq(p, h.data(), h.size()));
    // The free loops belong to the main polygon alone. Comparing addresses tells whether the piece
    // is that polygon, so it must be the pointer handed out by blocking_piece.
    if (&piece == &r.nfp)
        for (const Polygon& h : r.holes)
            d2 = std::min(d2, ring_distance_sq(p, h.outer.data(), h.outer.size()));
    return std::sqrt(d2);
}

// One edge of a candidate ring in sheet coordinates. The box drives the sweep for crossings, and
// the ring number keeps edges of the same ring from being crossed with each other.
struct ContactEdge {
    Vec2 a, b;
    BBox box;
    std::uint32_t ring = 0;
};

}  // namespace

// Looks for a cheaper touching position for one instance, first at its present rotation and then
// at its others. Candidates are ranked by a quick depth estimate, and the few best are measured
// with the real cost. Returns true only if the instance moved or turned; otherwise the state is as
// before.
bool OTSOptimizer::contact_candidate_move(OTSState& s, std::size_t i) {
    constexpr double kNoBound = std::numeric_limits<double>::max();
    if (!caches_valid || i >= instances.size() || !is_active(i)) return false;
    const Vec2 p0 = s.positions[i];
    const std::uint64_t r0 = s.rotations[i];
    const std::uint32_t part = instances[i].part;
    double best = instance_cost(i, s, kNoBound);
    // An instance without any cost cannot improve, so the search is not started.
    if (best <= 0.0) return false;
    Vec2 bp = p0;
    std::uint64_t br = r0;
    // The candidates of one rotation; the best of them measured exactly against `best`.
    auto search = [&](std::uint64_t r) {
        const std::shared_ptr<const FitArea> area = fit_area(part, r);
        if (!area || area->pieces.empty()) return;
        const BBox& sb = shapes[part][r].box;
        // Candidates stay within 0.6 of the part's larger side around the old position: a part of
        // 40 x 100 searches 60 units to each side. That bounds the work and keeps the move local.
        const double reach = 0.6 * std::max(sb.width(), sb.height());
        const BBox window(p0.x - reach, p0.y - reach, p0.x + reach, p0.y + reach);
        // Every instance the part can meet with its reference anywhere in the window.
        const double h = config.spacing * 0.5;
        const BBox sweep = moved_box(sb, p0).expanded(reach + 2.0 * h, reach + 2.0 * h);
        grid_.query(sweep, query_buf_);
        const std::vector<std::uint32_t> around = query_buf_;  // instance_cost reuses the buffer
        struct Near {
            std::shared_ptr<const nfp::NFPResult> nfp;
            Vec2 at;
            double weight = 0.0;
            BBox box;  // of every blocking piece, in sheet coordinates
        };
        std::vector<Near> near;
        for (std::uint32_t v : around) {
            // The grid may also return neighbours that are merely near, so the boxes are tested
            // again, and the instance itself is left out.
            if (v == i || !is_active(v) || !boxes_meet(boxes[v], sweep)) continue;
            auto f = contact_nfp(instances[v].part, s.rotations[v], part, r);
            if (!f || f->nfp.outer.size() < 3) continue;
            BBox b = f->nfp.bbox();
            for (const Polygon& c : f->components) b = b.merged(c.bbox());
            // The smaller index goes into the upper 32 bits, so a pair has one key whichever side
            // asks. learn_pair_weight builds its keys the same way, and the two must stay alike or
            // learned weights would not be found.
            auto it = increments.find((std::uint64_t(std::min<std::size_t>(i, v)) << 32) |
                                      std::max<std::size_t>(i, v));
            const double w = config.pair_weight_base + (it == increments.end() ? 0.0 : it->second);
            // The box was computed above, before the pointer is moved into the list; afterwards f
            // is empty.
            near.push_back({std::move(f), s.positions[v], w, moved_box(b, s.positions[v])});
        }
        // Candidates: ring vertices in the window and crossings of edges of two different rings.
        std::vector<Vec2> pts;
        std::vector<ContactEdge> edges;
        std::uint32_t ring_id = 0;
        auto add_ring = [&](const std::vector<Vec2>& ring, Vec2 d) {
            const std::size_t m = ring.size();
            if (m < 2) return;
            ++ring_id;
            for (std::size_t k = 0; k < m; ++k) {
                const Vec2 a{ring[k].x + d.x, ring[k].y + d.y};
                const Vec2 b{ring[(k + 1) % m].x + d.x, ring[(k + 1) % m].y + d.y};
                if (window.contains(a)) pts.push_back(a);
                const BBox eb(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                              std::max(a.y, b.y));
                // An edge can cross the window with both ends outside it, so edges are kept by
                // their box and not by their vertices.
                if (boxes_meet(eb, window)) edges.push_back({a, b, eb, ring_id});
            }
        };
        for (const auto* ring : piece_rings(area->pieces)) add_ring(*ring, {0.0, 0.0});
        for (const Near& n : near) {
            // A neighbour whose no-fit box misses the window yields no candidates, but it stays in
            // the list for the depth sums.
            if (!boxes_meet(n.box, window)) continue;
            add_ring(n.nfp->nfp.outer, n.at);
            for (const auto& hole : n.nfp->nfp.holes) add_ring(hole, n.at);
            for (const Polygon& hole : n.nfp->holes) add_ring(hole.outer, n.at);
            for (const Polygon& c : n.nfp->components) add_ring(c.outer, n.at);
        }
        // Sorting by the left end lets the inner loop stop at the first edge that begins to the
        // right of the current one. Without this order that stop would miss crossings.
        std::sort(edges.begin(), edges.end(), [](const ContactEdge& x, const ContactEdge& y) {
            return x.box.min_x < y.box.min_x;
        });
        for (std::size_t a = 0; a < edges.size(); ++a) {
            for (std::size_t b = a + 1;
                 b < edges.size() && edges[b].box.min_x <= edges[a].box.max_x; ++b) {
                if (edges[a].ring == edges[b].ring || !boxes_meet(edges[a].box, edges[b].box))
                    continue;
                if (auto x = segment_intersection(edges[a].a, edges[a].b, edges[b].a, edges[b].b))
                    if (window.contains(*x)) pts.push_back(*x);
            }
        }
        // Nearest first; the best few by weighted depth in the neighbours' no-fit polygons (0:
        // touching or apart from all of them) go on to the exact measure. A candidate stops being
        // ranked once its depth passes the last of the few: most lie deep in some neighbour.
        struct Ranked {
            double depth;
            double dist;
            Vec2 q;
        };
        std::vector<Ranked> ranked;
        ranked.reserve(pts.size());
        for (const Vec2& q : pts)
            if (area->contains(q)) ranked.push_back({0.0, std::hypot(q.x - p0.x, q.y - p0.y), q});
        // With no candidate inside the fit area this rotation is given up. The state has not been
        // touched yet, so nothing needs restoring.
        if (ranked.empty()) return;
        std::sort(ranked.begin(), ranked.end(),
                  [](const Ranked& x, const Ranked& y) { return x.dist < y.dist; });
        constexpr std::size_t kKeep = 6;
        constexpr std::size_t kRanked = 120;
        std::vector<Ranked> top;
        // Comparisons with a NaN are false, so the first candidate can never be mistaken for a
        // repeat.
        Vec2 last{std::numeric_limits<double>::quiet_NaN(), 0.0};
        std::size_t seen = 0;
        for (const Ranked& c : ranked) {
            if (++seen > kRanked) break;
            // Several rings often meet in one point and produce it more than once. Equal points
            // have equal distances, so they tend to sit next to each other after the sort.
            if (std::abs(c.q.x - last.x) < 1e-9 && std::abs(c.q.y - last.y) < 1e-9) continue;
            last = c.q;
            // Until six candidates are held any finite depth qualifies; after that a newcomer has
            // to beat the worst of them.
            const double bound = top.size() < kKeep ? kNoBound : top.back().depth;
            double depth = 0.0;
            for (const Near& n : near) {
                if (!n.box.contains(c.q)) continue;
                const Vec2 d{c.q.x - n.at.x, c.q.y - n.at.y};
                const Polygon* piece = blocking_piece(*n.nfp, d);
                if (piece == nullptr) continue;
                // Six candidates with depth zero are already held, so the first neighbour that
                // blocks this one settles it and the distance need not be computed.
                if (bound <= 0.0) {
                    depth = kNoBound;
                    break;
                }
                // The learned pair weight scales each depth, so a neighbour that has caused
                // trouble for long counts more: depths 2 and 3 with weights 1 and 4 add up to 14.
                depth += n.weight * blocked_depth(*n.nfp, *piece, d);
                if (depth >= bound) break;
            }
            // Equal depth is refused as well. The candidates come in order of distance, so the one
            // already held is at least as near.
            if (depth >= bound) continue;
            // Nearer candidates came first: among equal depths they stay ahead.
            auto at = std::upper_bound(top.begin(), top.end(), depth,
                                       [](double v, const Ranked& x) { return v < x.depth; });
            top.insert(at, {depth, c.dist, c.q});
            if (top.size() > kKeep) top.pop_back();
        }
        // instance_cost reads the position and rotation from the state, so both are set for the
        // trial. The caches are not updated here.
        s.rotations[i] = r;
        for (const Ranked& c : top) {
            if (best <= 0.0) break;
            s.positions[i] = c.q;
            const double cost = instance_cost(i, s, best);
            if (cost < best) {
                best = cost;
                bp = c.q;
                br = r;
            }
        }
        // Puts the state back after the trials, so the next rotation starts from the same place
        // and the caches still describe it.
        s.positions[i] = p0;
        s.rotations[i] = r0;
    };
    search(r0);
    // Turned, the part may fit a slot the neighbours leave where it did not as it was.
    if (best > 0.0) {
        for (std::uint64_t r : rotation_list(i))
            if (r != r0 && best > 0.0) search(r);
    }
    // Writes the best result found, or the old values if nothing was cheaper. The caches are
    // refreshed once, and only after a real change.
    s.positions[i] = bp;
    s.rotations[i] = br;
    if (bp.x == p0.x && bp.y == p0.y && br == r0) return false;
    update_instance(i, s);
    return true;
}

// ---- clearance map and free regions --------------------------------------------------------

void OTSOptimizer::build_clearance_map(const OTSState& s) {
    // Stores for each grid cell the distance from its centre to the nearest region boundary or
    // obstacle, and zero where the centre is outside the region or covered. find_free_regions
    // works on this map, so it has to be built first and again after instances move.
    const BBox R = region_shape.box;
    ClearanceMap& m = clearance;
    // Reset first, so that an empty region leaves an empty map and find_free_regions returns no
    // regions.
    m = ClearanceMap{};
    if (R.is_empty()) return;
    double cell = config.free_space_cell > 0.0 ? config.free_space_cell : 50.0;
    cell = std::max(1.0, cell);
    // Rounds up so that the cells cover the whole region, with at least one column and one row.
    auto dims = [&](double c) {
        m.cols = static_cast<std::int32_t>(std::max(1.0, std::ceil(R.width() / c)));
        m.rows = static_cast<std::int32_t>(std::max(1.0, std::ceil(R.height() / c)));
    };
    dims(cell);
    // The map is limited to 25000 cells. A region of 10000 x 10000 with cells of 50 would need 200
    // x 200 = 40000, so the cell doubles to 100 and 100 x 100 = 10000 remain.
    while (static_cast<std::int64_t>(m.cols) * m.rows > 25000 && R.width() > cell) {
        cell *= 2.0;
        dims(cell);
    }
    // A very tall, narrow region may still exceed the cap: widen the cells along y too.
    while (static_cast<std::int64_t>(m.cols) * m.rows > 25000) {
        cell *= 2.0;
        dims(cell);
    }
    m.cell = cell;
    m.origin_x = R.min_x;
    m.origin_y = R.min_y;
    m.values.assign(static_cast<std::size_t>(m.cols) * static_cast<std::size_t>(m.rows), 0.0f);
    // Obstacles: active instances at their positions and the fixed keep-out outlines.
    std::vector<Polygon> obs;
    for (std::size_t i = 0; i < instances.size(); ++i)
        if (is_active(i)) obs.push_back(placed_polygon(i, s));
    for (const Polygon& o : obstacles)
        if (o.outer.size() >= 3) obs.push_back(o);
    std::vector<BBox> boxes_of(obs.size());
    for (std::size_t k = 0; k < obs.size(); ++k) boxes_of[k] = obs[k].bbox();
    // Returns the smaller of v and the distance to the ring, so calls can be chained and the
    // running minimum carries over.
    auto ring_distance = [](Vec2 p, const std::vector<Vec2>& ring, double v) {
        const std::size_t n = ring.size();
        for (std::size_t e = 0; e < n; ++e)
            v = std::min(v, point_segment_distance(p, ring[e], ring[(e + 1) % n]));
        return v;
    };
    for (std::int32_t row = 0; row < m.rows; ++row) {
        for (std::int32_t col = 0; col < m.cols; ++col) {
            const Vec2 P{m.origin_x + (col + 0.5) * cell, m.origin_y + (row + 0.5) * cell};
            // Starts at the largest float although v is a double, so the conversion at the end
            // cannot overflow.
            double v = std::numeric_limits<float>::max();
            // The region's boundary, every piece of it; 0 outside them all.
            bool inside = false;
            for (const Polygon& piece : region_pieces) {
                v = ring_distance(P, piece.outer, v);
                for (const auto& h : piece.holes) v = ring_distance(P, h, v);
                inside = inside || piece.locate(P) != PointLocation::Outside;
            }
            // Must come after the loop over the pieces, since a point outside one piece may still
            // lie in another.
            if (!inside) v = 0.0;
            for (std::size_t k = 0; k < obs.size() && v > 0.0; ++k) {
                // Only an obstacle whose box comes within v of the point can lower the value, so
                // the box grown by v skips the rest. The test sharpens as v shrinks.
                const BBox g = boxes_of[k].expanded(v, v);
                if (!g.contains(P)) continue;
                v = ring_distance(P, obs[k].outer, v);
                if (boxes_of[k].contains(P) && obs[k].locate(P) != PointLocation::Outside) v = 0.0;
            }
            m.values[static_cast<std::size_t>(row) * static_cast<std::size_t>(m.cols) +
                     static_cast<std::size_t>(col)] = static_cast<float>(v);
        }
    }
}

void OTSOptimizer::find_free_regions() {
    free_region_list.clear();
    const ClearanceMap& m = clearance;
    if (m.cols <= 0 || m.rows <= 0 || m.values.empty()) return;
    // Cells with less clearance than half the spacing, or less than one unit, do not count as
    // free.
    const double t = std::max(1.0, config.spacing / 2.0);
    const auto W = static_cast<std::int64_t>(m.cols), H = static_cast<std::int64_t>(m.rows);
    auto at = [&](std::int64_t c, std::int64_t r) {
        return static_cast<double>(m.values[static_cast<std::size_t>(r * W + c)]);
    };
    static constexpr std::int64_t kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
    static constexpr std::int64_t kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
    struct Seed {
        std::int64_t col, row;
    };
    std::vector<Seed> seeds;
    for (std::int64_t r = 0; r < H; ++r) {
        for (std::int64_t c = 0; c < W; ++c) {
            const double v = at(c, r);
            if (v < t) continue;
            // Only a strictly larger neighbour rules a cell out, so each cell of a flat plateau
            // may become a seed.
            bool peak = true;
            for (int k = 0; k < 8 && peak; ++k) {
                const std::int64_t x = c + kDx[k], y = r + kDy[k];
                if (x >= 0 && y >= 0 && x < W && y < H && at(x, y) > v) peak = false;
            }
            if (peak) seeds.push_back({c, r});
        }
    }
    std::vector<std::int64_t> label(static_cast<std::size_t>(W * H), -1);
    using Entry = std::tuple<double, std::int64_t, std::int64_t, std::int64_t>;
    // A max-heap on the clearance: regions grow from the highest cells downwards and meet in the
    // narrow places between them, so two open spaces joined by a thin passage stay separate.
    std::priority_queue<Entry> heap;
    for (std::size_t s = 0; s < seeds.size(); ++s)
        heap.emplace(at(seeds[s].col, seeds[s].row), seeds[s].col, seeds[s].row,
                     static_cast<std::int64_t>(s));
    while (!heap.empty()) {
        const auto [v, c, r, l] = heap.top();
        heap.pop();
        auto& cell_label = label[static_cast<std::size_t>(r * W + c)];
        // A cell can be queued from several neighbours. The first entry popped gives it its label,
        // and later ones are dropped here.
        if (cell_label >= 0) continue;
        cell_label = l;
        for (int k = 0; k < 8; ++k) {
            const std::int64_t x = c + kDx[k], y = r + kDy[k];
            if (x < 0 || y < 0 || x >= W || y >= H) continue;
            if (label[static_cast<std::size_t>(y * W + x)] >= 0 || at(x, y) < t) continue;
            heap.emplace(at(x, y), x, y, l);
        }
    }
    std::vector<std::size_t> count(seeds.size(), 0);
    std::vector<BBox> box(seeds.size());
    for (std::int64_t r = 0; r < H; ++r) {
        for (std::int64_t c = 0; c < W; ++c) {
            const std::int64_t l = label[static_cast<std::size_t>(r * W + c)];
            if (l < 0) continue;
            ++count[static_cast<std::size_t>(l)];
            // The box spans cell centres, not cell borders: three columns of cells 50 wide give a
            // box 100 wide.
            box[static_cast<std::size_t>(l)].include(
                {m.origin_x + (static_cast<double>(c) + 0.5) * m.cell,
                 m.origin_y + (static_cast<double>(r) + 0.5) * m.cell});
        }
    }
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        // Drops seeds that lost their cell to another region as well as regions of a single cell,
        // whose box would have no extent.
        if (count[s] <= 1) continue;
        FreeRegion f;
        f.centre = {m.origin_x + (static_cast<double>(seeds[s].col) + 0.5) * m.cell,
                    m.origin_y + (static_cast<double>(seeds[s].row) + 0.5) * m.cell};
        f.clearance = static_cast<float>(at(seeds[s].col, seeds[s].row));
        f.area = static_cast<float>(static_cast<double>(count[s]) * m.cell * m.cell);
        f.box = box[s];
        free_region_list.push_back(f);
    }
    // The roomiest region comes first, and the stable sort keeps equal ones in scan order.
    std::stable_sort(
        free_region_list.begin(), free_region_list.end(),
        [](const FreeRegion& a, const FreeRegion& b) { return a.clearance > b.clearance; });
}

// ---- weights without caches ------------------------------------------------------------------

void OTSOptimizer::learn_pair_weight(const OTSState& s) {
    // Raises the weight of a single pair, the one with the largest overlap in relation to what it
    // has already learned. The pairs are measured directly from the state, so the caches need not
    // be valid.
    const std::size_t n = instances.size();
    const double h = config.spacing * 0.5;
    std::vector<BBox> b(n);
    // Each box grows by half the spacing, so two boxes meet when the parts are closer than the
    // full spacing. Inactive instances keep an empty box and are skipped below.
    for (std::size_t i = 0; i < n; ++i)
        if (is_active(i)) b[i] = moved_box(shape_of(i, s).box, s.positions[i]).expanded(h, h);
    double best = 0.0;
    std::uint64_t best_key = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_active(i)) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!is_active(j) || !boxes_meet(b[i], b[j])) continue;
            bool fail = false;
            const double amount = pair_amount(i, j, s, fail);
            if (amount < kOtsPairMin) continue;
            const std::uint64_t k = (static_cast<std::uint64_t>(i) << 32) | j;
            auto it = increments.find(k);
            // Dividing by the learned weight lets other pairs have their turn: an amount of 6 with
            // learned weight 2 scores 2, and a fresh pair with amount 3 scores 3 and wins.
            const double u = amount / (1.0 + (it == increments.end() ? 0.0 : it->second));
            if (u > best) {
                best = u;
                best_key = k;
            }
        }
    }
    if (best > 0.0) {
        // Creates the entry at zero if the pair has not been raised before. The increase scales
        // with the problem's cost scale and stops at the configured maximum.
        double& inc = increments[best_key];
        inc = std::min(config.pair_weight_max, inc + config.pair_weight_step * scale);
    }
}

}  // namespace tarsk::optimizers
