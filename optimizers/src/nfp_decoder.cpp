#include "tarsk/optimizers/nfp_decoder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_set>

#include "tarsk/clock.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/placement/nfp_greedy_placer.hpp"
#include "tarsk/placement/nfp_position_search.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::optimizers {

namespace {

// The no-fit polygons are computed for outlines this much larger than the collision engine's
// (mm). The Boolean operations round to the integer grid; without the margin a free-region
// corner can sit a rounding step inside a neighbour and a long shared edge then overlaps by
// more than the exact rule allows.
constexpr double kNfpMargin = 0.004;
// Candidates confirmed at most per rotation before the rotation counts as failed.
constexpr std::size_t kMaxVerified = 12;
// Height of the first band of the inner-fit region searched for free corners, in heights of
// the searched shape, and at least kMinBand mm.
constexpr double kBandParts = 1.5;
constexpr double kMinBand = 10.0;
// Bands are worked out in columns about this many shape sizes wide, at most kMaxColumns.
constexpr double kColumnParts = 2.0;
constexpr double kMaxColumns = 8.0;

std::atomic<std::uint64_t> g_nfp_decodes{0};
std::atomic<std::uint64_t> g_blf_decodes{0};
std::atomic<std::uint64_t> g_ga_evaluations{0};
std::atomic<std::uint64_t> g_sa_evaluations{0};

BBox ring_box(const std::vector<Vec2>& ring) {
    BBox b;
    for (const Vec2& v : ring) b = b.merged(BBox{v.x, v.y, v.x, v.y});
    return b;
}

// The part of `ring` inside `box` (Sutherland-Hodgman; a concave ring may come back with
// edges doubled along the box's sides, which enclose no area). Fewer than 3 points: nothing.
void clip_ring(const std::vector<Vec2>& ring, const BBox& box, std::vector<Vec2>& out,
               std::vector<Vec2>& scratch) {
    out = ring;
    auto pass = [&](auto inside, auto cross) {
        scratch.clear();
        const std::size_t n = out.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = out[i], b = out[(i + 1) % n];
            const bool ia = inside(a), ib = inside(b);
            if (ia) scratch.push_back(a);
            if (ia != ib) scratch.push_back(cross(a, b));
        }
        out.swap(scratch);
    };
    auto at_x = [](Vec2 a, Vec2 b, double x) {
        const double u = (x - a.x) / (b.x - a.x);
        return Vec2{x, a.y + u * (b.y - a.y)};
    };
    auto at_y = [](Vec2 a, Vec2 b, double y) {
        const double u = (y - a.y) / (b.y - a.y);
        return Vec2{a.x + u * (b.x - a.x), y};
    };
    pass([&](Vec2 v) { return v.x >= box.min_x; },
         [&](Vec2 a, Vec2 b) { return at_x(a, b, box.min_x); });
    if (out.size() >= 3)
        pass([&](Vec2 v) { return v.x <= box.max_x; },
             [&](Vec2 a, Vec2 b) { return at_x(a, b, box.max_x); });
    if (out.size() >= 3)
        pass([&](Vec2 v) { return v.y >= box.min_y; },
             [&](Vec2 a, Vec2 b) { return at_y(a, b, box.min_y); });
    if (out.size() >= 3)
        pass([&](Vec2 v) { return v.y <= box.max_y; },
             [&](Vec2 a, Vec2 b) { return at_y(a, b, box.max_y); });
    if (out.size() < 3) out.clear();
}

}  // namespace

DecodeCounters decode_counters() {
    DecodeCounters c;
    c.nfp_decodes = g_nfp_decodes.load(std::memory_order_relaxed);
    c.blf_decodes = g_blf_decodes.load(std::memory_order_relaxed);
    c.ga_evaluations = g_ga_evaluations.load(std::memory_order_relaxed);
    c.sa_evaluations = g_sa_evaluations.load(std::memory_order_relaxed);
    return c;
}

void count_decode(bool nfp) {
    (nfp ? g_nfp_decodes : g_blf_decodes).fetch_add(1, std::memory_order_relaxed);
}

void count_evaluation(bool genetic) {
    (genetic ? g_ga_evaluations : g_sa_evaluations).fetch_add(1, std::memory_order_relaxed);
}

NfpDecoder::NfpDecoder(const NfpDecoderSetup& setup) : setup_(setup) {
    if (setup_.angles != nullptr) angles_ = *setup_.angles;
    if (angles_.empty()) angles_.push_back(0.0);
    // Parts may touch, as in the bottom-left decoder: the engine folds the part and edge
    // spacing into the outlines and the sheet before any decoder runs, and the collision rule
    // is the one shared by every placer.
    e_ = 0.0;
    if (setup_.sheet == nullptr || setup_.sheet->outer.size() < 3 || setup_.parts == nullptr ||
        setup_.instances == nullptr) {
        setup_.sheet = nullptr;
        return;
    }
    sheet_box_ = setup_.sheet->bbox();
    sheet_is_box_ = is_box(*setup_.sheet);
    // Containment is the inner-fit region's job (and the final exact check): the frame only
    // keeps the grown outlines from running far outside.
    base_ = placement::Layout(sheet_box_.expanded(e_ + 1.0, e_ + 1.0));
    if (!sheet_is_box_) {
        if (Result<std::vector<Polygon>> out = polybool::difference(
                box_polygon(sheet_box_.expanded(e_ + 1.0, e_ + 1.0)), *setup_.sheet)) {
            for (Polygon& p : out.value()) base_.add(std::move(p), placement::HazardKind::KeepOut);
        }
    }
    // The parts of the sheet's box outside a shaped sheet (a cut-out corner, a hole) are fixed
    // obstacles of the search: their no-fit polygons are exact where an inner-fit region of a
    // concave outline may not be.
    if (!sheet_is_box_) {
        if (Result<std::vector<Polygon>> out =
                polybool::difference(box_polygon(sheet_box_), *setup_.sheet)) {
            for (const Polygon& piece : out.value()) {
                if (piece.outer.size() < 3) continue;
                Placed rec;
                rec.box = piece.bbox();
                rec.obstacle = static_cast<std::int64_t>(obstacle_outlines_.size());
                obstacles_.push_back(rec);
                obstacle_outlines_.push_back(
                    placement::grow_outline(Polygon(piece.outer), kNfpMargin));
            }
        }
    }
    if (setup_.obstacles != nullptr) {
        for (const Polygon& o : *setup_.obstacles) {
            if (o.outer.size() < 3) continue;
            Polygon hazard = o;
            if (e_ > 0.0) {
                Result<std::vector<Polygon>> g =
                    polybool::offset(o, e_, polybool::JoinType::Round, 2.0);
                hazard =
                    g && g.value().size() == 1 ? g.value().front() : placement::grow_outline(o, e_);
            }
            base_.add(std::move(hazard), placement::HazardKind::Obstacle);
            Placed rec;
            rec.box = o.bbox();
            rec.obstacle = static_cast<std::int64_t>(obstacle_outlines_.size());
            obstacles_.push_back(rec);
            obstacle_outlines_.push_back(placement::grow_outline(o, e_ + kNfpMargin));
        }
    }
    shapes_.resize(setup_.parts->size());
    obstacle_nfps_.resize(obstacle_outlines_.size());
}

NfpDecoder::ShapeEntry& NfpDecoder::entry(std::uint32_t p, std::uint64_t r) {
    std::vector<ShapeEntry>& row = shapes_[p];
    if (row.size() <= r) row.resize(angles_.size());
    ShapeEntry& s = row[r];
    if (s.ready) return s;
    s.ready = true;
    const Polygon& part = (*setup_.parts)[p];
    if (part.outer.size() < 3) return s;
    const double phi = r < angles_.size() ? angles_[r] : 0.0;
    const auto* table = setup_.rotated_shapes;
    if (table != nullptr && p < table->size() && r < (*table)[p].size() &&
        (*table)[p][r].outer.size() >= 3) {
        s.shape = (*table)[p][r];
    } else if (std::fabs(phi) > 1e-9) {
        s.shape = part.rotated_about(part.centroid(), phi);
    } else {
        s.shape = part;
    }
    s.shape.holes.clear();
    s.box = s.shape.bbox();
    s.grown = placement::grow_outline(s.shape, e_);
    s.nfp_outline = placement::grow_outline(s.shape, e_ + kNfpMargin);
    // The inner-fit region of the sheet's box; a shaped sheet's outside is an obstacle.
    {
        const BBox t{sheet_box_.min_x - s.box.min_x, sheet_box_.min_y - s.box.min_y,
                     sheet_box_.max_x - s.box.max_x, sheet_box_.max_y - s.box.max_y};
        if (t.max_x < t.min_x || t.max_y < t.min_y) return s;
        s.ifp_box = t;
        s.ifp = box_polygon(t);
        s.ifp_is_box = true;
    }
    s.usable = true;
    return s;
}

const NfpDecoder::Pieces* NfpDecoder::pieces(const Placed& fixed, std::uint32_t p,
                                             std::uint64_t r) {
    std::shared_ptr<const Pieces>* slot = nullptr;
    const Polygon* fixed_outline = nullptr;
    if (fixed.obstacle >= 0) {
        auto& row = obstacle_nfps_[static_cast<std::size_t>(fixed.obstacle)];
        const std::size_t k = static_cast<std::size_t>(p) * angles_.size() + r;
        if (row.size() <= k) row.resize(shapes_.size() * angles_.size());
        slot = &row[k];
        fixed_outline = &obstacle_outlines_[static_cast<std::size_t>(fixed.obstacle)];
    } else {
        const std::uint64_t key = (static_cast<std::uint64_t>(fixed.part) << 44) ^
                                  (fixed.rotation << 32) ^ (static_cast<std::uint64_t>(p) << 12) ^
                                  r;
        slot = &nfps_[key];
        fixed_outline = &entry(fixed.part, fixed.rotation).nfp_outline;
    }
    if (*slot) return slot->get();
    if (stopped_) return nullptr;
    auto made = std::make_shared<Pieces>();
    Result<nfp::NFPResult> res =
        nfp::cached_nfp(nfp::NFPCache::global(), *fixed_outline, entry(p, r).nfp_outline);
    if (!res && res.error_code() == ErrorCode::Cancelled) {
        // Abandoned at the run's stop, not a pair without a no-fit polygon: storing it as
        // "no pieces" would let later decodes place the part straight through the other one.
        stopped_ = true;
        return nullptr;
    }
    if (res && res.value().nfp.outer.size() >= 3) {
        made->push_back({res.value().nfp.outer, ring_box(res.value().nfp.outer)});
        for (const Polygon& c : res.value().components) {
            if (c.outer.size() >= 3) made->push_back({c.outer, ring_box(c.outer)});
        }
    }
    *slot = std::move(made);
    return slot->get();
}

bool NfpDecoder::find(std::uint32_t p, std::uint64_t r, Vec2& out) {
    ShapeEntry& s = entry(p, r);
    if (!s.usable) return false;
    const BBox& region = s.ifp_box;
    std::vector<Polygon> clips;
    std::vector<Vec2> moved, trimmed, scratch;
    // Adds to `clips` the no-fit pieces of `fixed` whose boxes meet `window`, moved into place.
    // With `trim`, each reaching past `cut` is cut down to it: the Boolean then only sees the
    // edges that can bound the free region inside the window.
    auto take = [&](const Placed& fixed, Vec2 offset, const BBox& window, const BBox& cut,
                    bool trim) {
        const Pieces* list = pieces(fixed, p, r);
        if (list == nullptr) return;
        for (const Piece& piece : *list) {
            const BBox b = moved_box(piece.box, offset);
            if (!b.intersects(window)) continue;
            moved = piece.ring;
            for (Vec2& v : moved) v = v + offset;
            if (trim && !box_within_frame(b, cut)) {
                clip_ring(moved, cut, trimmed, scratch);
                if (trimmed.size() >= 3) clips.emplace_back(trimmed);
            } else {
                clips.emplace_back(moved);
            }
        }
    };
    // The no-fit pieces of everything fixed or placed that meet `window` (trimmed to the window
    // grown by a millimetre with `trim`).
    auto gather = [&](const BBox& window, bool trim = false) {
        clips.clear();
        const BBox cut = window.expanded(1.0, 1.0);
        for (const Placed& o : obstacles_) take(o, Vec2{0.0, 0.0}, window, cut, trim);
        for (const Placed& q : placed_) take(q, q.t, window, cut, trim);
    };

    std::vector<Vec2> cands;
    const bool thin = !(region.width() > 1e-3) || !(region.height() > 1e-3);
    // The free region of a shape is kept from one search to the next within a decode: only
    // the no-fit polygons of the parts placed since are taken out of it. It is known up to
    // `cap`: a band above is worked out from scratch only once everything below is taken, and
    // since the region only shrinks, the lowest corners of what is known are the lowest of
    // the whole region.
    bool banded_ok = !thin;
    if (!thin) {
        FreeRegion& f = s.free;
        constexpr double kBelow = 0.01;  // a band reaches this far under the one before (mm)
        if (f.epoch != epoch_) {
            f.epoch = epoch_;
            f.pieces.clear();
            f.applied = placed_.size();
            f.cap = region.min_y;
            f.low = region.min_y;
            f.band = std::max(kBandParts * s.box.height(), kMinBand);
            // The first band reaches over everything placed so far: with nothing known about
            // the shape yet, one pass costs less than climbing band by band.
            double top = region.min_y;
            for (const Placed& q : placed_) top = std::max(top, q.box.max_y - s.box.min_y + 1.0);
            f.band = std::max(f.band, top - region.min_y);
        }
        if (!f.pieces.empty() && f.applied < placed_.size()) {
            clips.clear();
            const BBox known{region.min_x, region.min_y, region.max_x, f.cap};
            for (std::size_t k = f.applied; k < placed_.size(); ++k)
                take(placed_[k], placed_[k].t, known, known, false);
            if (!clips.empty()) {
                std::vector<BBox> boxes;
                boxes.reserve(clips.size());
                for (const Polygon& c : clips) boxes.push_back(ring_box(c.outer));
                std::vector<Polygon> next;
                std::vector<Polygon> near;
                for (Polygon& piece : f.pieces) {
                    const BBox pb = ring_box(piece.outer);
                    near.clear();
                    for (std::size_t c = 0; c < clips.size(); ++c) {
                        if (boxes[c].intersects(pb)) near.push_back(clips[c]);
                    }
                    if (near.empty()) {
                        next.push_back(std::move(piece));
                        continue;
                    }
                    Result<std::vector<Polygon>> cut = polybool::difference_multi(piece, near);
                    if (!cut) {
                        // Start over from the lowest known point with whole bands.
                        next.clear();
                        f.cap = std::max(region.min_y, f.low);
                        break;
                    }
                    for (Polygon& q : cut.value()) next.push_back(std::move(q));
                }
                f.pieces = std::move(next);
            }
        }
        f.applied = placed_.size();
        while (f.pieces.empty() && f.cap < region.max_y && !stopped_) {
            const double lo = std::max(region.min_y, f.cap - kBelow);
            double hi = f.cap + f.band;
            if (hi >= region.max_y - 0.5 * f.band) hi = region.max_y;
            // Side by side columns, a few part sizes wide: the Boolean's cost grows with the
            // number of edges that cross one height, far more than with the number of edges.
            const double size = std::max({s.box.width(), s.box.height(), kMinBand});
            const int columns = static_cast<int>(
                std::clamp(std::round(region.width() / (kColumnParts * size)), 1.0, kMaxColumns));
            for (int c = 0; c < columns && banded_ok; ++c) {
                const double x0 =
                    c == 0 ? region.min_x : region.min_x + region.width() * c / columns;
                const double x1 = c + 1 == columns
                                      ? region.max_x
                                      : region.min_x + region.width() * (c + 1) / columns;
                const BBox cell{x0, lo, x1, hi};
                gather(cell, true);
                if (clips.empty()) {
                    f.pieces.push_back(box_polygon(cell));
                    continue;
                }
                Result<std::vector<Polygon>> free =
                    polybool::difference_multi(box_polygon(cell), clips);
                if (!free) {
                    banded_ok = false;
                    f.pieces.clear();
                    break;
                }
                for (Polygon& q : free.value()) f.pieces.push_back(std::move(q));
            }
            if (!banded_ok || stopped_) break;
            f.cap = hi;
            if (f.pieces.empty()) f.band *= 2.0;
        }
        if (stopped_) {
            // Worked out without the pieces the stop cut short: not to be built on.
            f.epoch = 0;
            return false;
        }
        for (const Polygon& piece : f.pieces) {
            cands.insert(cands.end(), piece.outer.begin(), piece.outer.end());
            for (const auto& hole : piece.holes)
                cands.insert(cands.end(), hole.begin(), hole.end());
        }
        if (!cands.empty()) {
            double low = cands.front().y;
            for (const Vec2& v : cands) low = std::min(low, v.y);
            f.low = low;
        }
    }
    if (cands.empty()) {
        gather(region);
        if (stopped_) return false;
        if (clips.empty()) cands = s.ifp.outer;
    }
    if (cands.empty() && !clips.empty() && !thin && !banded_ok) {
        if (Result<std::vector<Polygon>> free = polybool::difference_multi(s.ifp, clips)) {
            for (const Polygon& piece : free.value()) {
                cands.insert(cands.end(), piece.outer.begin(), piece.outer.end());
                for (const auto& h : piece.holes) cands.insert(cands.end(), h.begin(), h.end());
            }
        }
    }
    if (cands.empty() && !clips.empty()) {
        // A region of no width (an exact fit across the sheet), a failed Boolean or no free
        // area: the region's corners, the no-fit corners inside it and the crossings of their
        // edges with the region's, wherever no no-fit polygon holds them strictly inside.
        std::vector<Vec2> raw = s.ifp.outer;
        for (const Polygon& c : clips) {
            for (const Vec2& v : c.outer) {
                if (v.x >= region.min_x && v.x <= region.max_x && v.y >= region.min_y &&
                    v.y <= region.max_y) {
                    raw.push_back(v);
                }
            }
        }
        const std::vector<Vec2>& q = s.ifp.outer;
        for (std::size_t i = 0; i < q.size(); ++i) {
            const Vec2 a = q[i], b = q[(i + 1) % q.size()];
            for (const Polygon& c : clips) {
                const std::size_t m = c.outer.size();
                for (std::size_t j = 0; j < m; ++j) {
                    if (auto x = segment_intersection(a, b, c.outer[j], c.outer[(j + 1) % m])) {
                        raw.push_back(*x);
                    }
                }
            }
        }
        for (const Vec2& v : raw) {
            bool inside = false;
            for (const Polygon& c : clips) {
                if (c.locate(v) == PointLocation::Inside) {
                    inside = true;
                    break;
                }
            }
            if (!inside) cands.push_back(v);
        }
    }
    // Every corner on the Booleans' grid: corners of different columns and bands, some of
    // them never through a Boolean, then compare as the corners of one run would.
    for (Vec2& v : cands) {
        v.x = std::round(v.x * polybool::kScale) / polybool::kScale;
        v.y = std::round(v.y * polybool::kScale) / polybool::kScale;
    }
    std::sort(cands.begin(), cands.end(),
              [](const Vec2& a, const Vec2& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::size_t tried = 0;
    for (std::size_t k = 0; k < cands.size() && tried < kMaxVerified; ++k) {
        if (k > 0 && cands[k].x == cands[k - 1].x && cands[k].y == cands[k - 1].y) continue;
        const Vec2 t = cands[k];
        if (!std::isfinite(t.x) || !std::isfinite(t.y)) continue;
        // The Boolean operations round corners to their grid: a corner on the region's edge may
        // lie up to a grid step outside it (a box region takes it back onto the edge; the exact
        // containment check decides for any other).
        constexpr double kGrid = 2e-3;
        if (t.x < region.min_x - kGrid || t.x > region.max_x + kGrid ||
            t.y < region.min_y - kGrid || t.y > region.max_y + kGrid) {
            continue;
        }
        Vec2 at = t;
        if (s.ifp_is_box) {
            at.x = std::clamp(at.x, region.min_x, region.max_x);
            at.y = std::clamp(at.y, region.min_y, region.max_y);
        }
        ++tried;
        if (layout_.collides(s.grown.translated(at))) {
            ++refused_;
            continue;
        }
        out = at;
        return true;
    }
    return false;
}

placement::GreedyPlacementResult NfpDecoder::decode(const std::vector<std::uint32_t>& order,
                                                    const std::vector<std::uint64_t>& rotations,
                                                    std::int64_t deadline_ns,
                                                    const std::function<bool()>& stop) {
    placement::GreedyPlacementResult result;
    count_decode(true);
    if (setup_.sheet == nullptr) return result;
    const std::vector<Polygon>& parts = *setup_.parts;
    const std::vector<placement::InstanceRef>& instances = *setup_.instances;
    layout_ = base_;
    placed_.clear();
    ++epoch_;
    placed_.reserve(order.size());
    // The no-fit polygons of a large pair can take longer than the rest of the budget: they
    // give up at the stop as the decode does between parts.
    const auto halted = [&] {
        return (deadline_ns > 0 && steady_now_ns() >= deadline_ns) || (stop && stop());
    };
    const nfp::StopScope scope(halted);
    stopped_ = false;
    const double sheet_area = std::fabs(setup_.sheet->area());
    std::unordered_set<std::uint64_t> failed;
    double used_top = sheet_box_.min_y;
    std::vector<std::uint64_t> rots;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (stopped_ || halted()) break;
        const std::uint32_t i = order[k];
        if (i >= instances.size() || i >= rotations.size()) continue;
        const std::uint32_t p = instances[i].part;
        if (p >= parts.size() || parts[p].outer.size() < 3) continue;
        const double a = std::fabs(parts[p].area());
        if (a > sheet_area - result.placed_area + 1e-6) continue;
        rots.clear();
        rots.push_back(rotations[i] < angles_.size() ? rotations[i] : 0);
        if (setup_.all_rotations) {
            const std::vector<std::uint64_t>* row = nullptr;
            if (setup_.allowed != nullptr && p < setup_.allowed->size() &&
                !(*setup_.allowed)[p].empty()) {
                row = &(*setup_.allowed)[p];
            }
            const std::size_t n = row != nullptr ? row->size() : angles_.size();
            for (std::size_t j = 0; j < n; ++j) {
                const std::uint64_t q = row != nullptr ? (*row)[j] : j;
                if (q < angles_.size() && std::find(rots.begin(), rots.end(), q) == rots.end()) {
                    rots.push_back(q);
                }
            }
        }
        bool found = false;
        std::uint64_t best_r = 0;
        Vec2 best_t;
        double best_len = 0.0, best_y = 0.0, best_x = 0.0;
        for (std::uint64_t r : rots) {
            const std::uint64_t key = (static_cast<std::uint64_t>(p) << 32) | r;
            if (failed.count(key) != 0) continue;
            Vec2 t;
            if (!find(p, r, t)) {
                if (stopped_) break;
                failed.insert(key);
                continue;
            }
            const BBox& b = entry(p, r).box;
            const double y = t.y + b.min_y, x = t.x + b.min_x;
            double len = std::max(used_top, t.y + b.max_y) - sheet_box_.min_y;
            if (setup_.score == NfpScore::BottomLeft) {
                len = y;

            } else if (setup_.score == NfpScore::BoxGrowth) {
                const BBox at{x, y, t.x + b.max_x, t.y + b.max_y};
                len = result.bbox.is_empty() ? y : result.bbox.merged(at).area();
            }
            const double tie = 1e-9 * std::max(1.0, std::fabs(len));
            bool better = !found;
            if (found) {
                if (len < best_len - tie) {
                    better = true;
                } else if (len <= best_len + tie) {
                    better = y < best_y - 1e-9 || (y <= best_y + 1e-9 && x < best_x - 1e-9);
                }
            }
            if (better) {
                found = true;
                best_r = r;
                best_t = t;
                best_len = len;
                best_y = y;
                best_x = x;
            }
        }
        if (stopped_) break;
        if (!found) continue;
        const ShapeEntry& s = entry(p, best_r);
        const Polygon placed_shape = s.shape.translated(best_t);
        if (!sheet_is_box_ && !placement::inside_sheet(placed_shape, *setup_.sheet)) {
            failed.insert((static_cast<std::uint64_t>(p) << 32) | best_r);
            continue;
        }
        layout_.add(s.grown.translated(best_t), placement::HazardKind::Placed, placed_.size());
        Placed rec;
        rec.part = p;
        rec.rotation = best_r;
        rec.t = best_t;
        rec.box = placed_shape.bbox();
        placed_.push_back(rec);
        used_top = std::max(used_top, rec.box.max_y);

        const double phi = best_r < angles_.size() ? angles_[best_r] : 0.0;
        result.placements.push_back(
            placement::to_placement(p, instances[i].instance, phi, best_t, parts[p]));
        result.placed_area += a;
        result.placed_count += 1;
        result.bbox = result.bbox.is_empty() ? rec.box : result.bbox.merged(rec.box);
    }
    return result;
}

}  // namespace tarsk::optimizers
