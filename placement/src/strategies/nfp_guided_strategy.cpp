/*
 * Looks for positions at which a part fits on a sheet, one rotation at a time. Each rotation
 * yields an inner-fit region, no-fit polygons for placed parts and obstacles, and candidate points
 * from the corners and edges of both. Points deep inside a no-fit polygon are dropped cheaply, and
 * the rest count only once Sheet::can_place accepts them. Grid scans and polygon differences run
 * only while no rotation has given a result. The no-fit cache, the signature cache and the region
 * index live across calls, and a stop makes the search answer with nothing.
 */
#include "tarsk/placement/nfp_guided_strategy.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "strategy_support.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::placement {

namespace {

// Heights within 1e-9 count as one row, so rounding noise does not override x: (2, 1.0000000001)
// comes before (5, 1).
bool lower_then_left(const Vec2& a, const Vec2& b) {
    if (std::fabs(a.y - b.y) > 1e-9) return a.y < b.y;
    return a.x < b.x;
}

// The modulo closes the ring, so the edge from the last vertex to the first is measured too. An
// empty ring gives HUGE_VAL.
double ring_distance(Vec2 p, const std::vector<Vec2>& ring) {
    double d = HUGE_VAL;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        d = std::min(d, point_segment_distance(p, ring[i], ring[(i + 1) % ring.size()]));
    }
    return d;
}

BBox ring_box(const std::vector<Vec2>& ring) {
    BBox b;
    for (const Vec2& v : ring) b.include(v);
    return b;
}

}  // namespace

// Returns indices into points, not the points. Walking in order of x, it keeps a point only if it
// lies lower than the last one kept: for (0,5), (1,7), (2,3), (3,3) the answer is 0 and 2, since 7
// is higher than 5 and the second 3 is no improvement.
std::vector<std::uint64_t> bottom_left_front(const std::vector<Vec2>& points) {
    std::vector<std::uint64_t> out;
    if (points.empty()) return out;
    if (points.size() == 1) return {0};
    std::vector<std::uint64_t> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::uint64_t a, std::uint64_t b) {
        if (std::fabs(points[a].x - points[b].x) > 1e-9) return points[a].x < points[b].x;
        return points[a].y < points[b].y;
    });
    out.push_back(order.front());
    double last_y = points[order.front()].y;
    for (std::size_t k = 1; k < order.size(); ++k) {
        if (points[order[k]].y < last_y - 1e-9) {
            out.push_back(order[k]);
            last_y = points[order[k]].y;
        }
    }
    return out;
}

NFPGuidedStrategy::NFPGuidedStrategy(const NFPGuidedConfig& config, nfp::NFPCache* cache)
    : config_(config), cache_(cache) {
    // Written as a negated comparison so that NaN is caught as well. The grid loops advance by
    // this step and would stand still on zero.
    if (!(config_.grid_step > 0.0) || !std::isfinite(config_.grid_step)) config_.grid_step = 1.0;
    if (!std::isfinite(config_.ifp_sample_step)) config_.ifp_sample_step = 0.0;
}

// A thousandth of the region's shorter side, held between 0.01 and 1: a 500 by 300 box gives 0.3,
// a 5 by 5 box is raised to 0.01. The negated test also turns NaN into 1.
double NFPGuidedStrategy::free_tolerance(const BBox& ifp_box) {
    double t = 0.001 * std::min(ifp_box.width(), ifp_box.height());
    if (!(t < 1.0)) t = 1.0;
    if (t < 0.01) t = 0.01;
    return t;
}

std::vector<Vec2> NFPGuidedStrategy::ifp_boundary_points(const std::vector<Vec2>& region) const {
    std::vector<Vec2> out = region;
    if (!config_.ifp_vertices_only) append_edge_samples(region, config_.ifp_sample_step, out);
    return out;
}

// A point on a no-fit boundary is free, and one slightly inside is let through: with a tolerance
// of 0.3 a depth of 0.2 passes and 0.5 fails. This is a coarse filter for rounding at contact
// positions, so callers must still ask can_place.
bool NFPGuidedStrategy::is_nearly_free(Vec2 p, const std::vector<Polygon>& nfps, double tolerance) {
    for (const Polygon& nfp : nfps) {
        if (nfp.locate(p) == PointLocation::Inside && ring_distance(p, nfp.outer) > tolerance) {
            return false;
        }
    }
    return true;
}

// A failed computation and an invalid region both come back as nullopt, which makes find_placement
// skip the rotation.
std::optional<nfp::IFPResult> NFPGuidedStrategy::compute_ifp_cached(const Polygon& rotated,
                                                                    double angle,
                                                                    const Sheet& sheet) {
    const Polygon& container = sheet.container();
    if (cache_ && config_.use_nfp_cache) {
        (void)angle;  // the rotated shape's own hash already tells the angles apart
        // Stored in a canonical frame, handed out in this container's.
        Result<nfp::IFPResult> r = nfp::cached_ifp(*cache_, container, rotated);
        if (!r || !r.value().valid) return std::nullopt;
        return std::move(r).value();
    }
    auto c = nfp::compute_ifp(container, rotated);
    if (!c.is_ok() || !c.value().valid) return std::nullopt;
    return c.value();
}

// The polygons returned are in sheet coordinates, ready to test candidate positions against. Each
// record's instance must be a valid index into instance_polygons, which find_placement ensures.
// Pairs that fail are left out, so the list may be incomplete and cannot replace can_place.
std::vector<Polygon> NFPGuidedStrategy::compute_nfp_obstacles(
    const Polygon& rotated, const std::vector<PlacedRecord>& placed,
    const std::vector<Polygon>& obstacles, const Polygon& unrotated,
    const std::vector<Polygon>& instance_polygons) {
    std::vector<Polygon> out;
    // A stop also abandons a no-fit polygon midway (a dense pair can take seconds); the pair is
    // then skipped, and the caller answers nothing once stopped.
    const nfp::StopScope scope([this] { return stopped(); });
    for (const PlacedRecord& rec : placed) {
        if (stopped()) break;  // the caller answers nothing once stopped
        const Polygon& poly = instance_polygons[rec.instance];
        // A placed part whose signature is close to the new part's adds no polygon, so the point
        // filter knows nothing of it and the decision rests with can_place.
        if (signatures_ && !signatures_->is_distinct(poly, unrotated, kSimilarityThreshold)) {
            continue;
        }
        if (cache_ && config_.use_nfp_cache) {
            // Rotated but not moved, so the result must be shifted by the record's position
            // afterwards. The uncached branch starts from the outline already placed and needs no
            // shift.
            const Polygon fixed = detail::rotated_copy(poly, rec.rotation);
            // In the frame of `fixed` as it stands, whatever frame the cached entry came from.
            const Result<nfp::NFPResult> res = nfp::cached_nfp(*cache_, fixed, rotated);
            if (res && !res.value().nfp.outer.empty()) {
                out.push_back(res.value().nfp.translated(rec.position));
            }
        } else {
            auto r = nfp::compute_nfp(rec.outline, rotated);
            if (r.is_ok()) out.push_back(r.value().nfp);
        }
    }
    for (const Polygon& obstacle : obstacles) {
        auto r = nfp::compute_nfp(obstacle, rotated);
        if (r.is_ok()) out.push_back(r.value().nfp);
    }
    return out;
}

// Last resort of find_placement, in two stages: first the corners of the region left after
// subtracting the no-fit polygons, then a grid over the region's box. Accepted points are appended
// to result.
void NFPGuidedStrategy::evaluate_candidates(std::vector<PlacementCandidate>& result,
                                            const Polygon& part, double angle,
                                            const nfp::IFPResult& ifp, const IndexedRegion& index,
                                            const std::vector<Polygon>& nfps, const Sheet& sheet,
                                            const std::vector<Polygon>& instance_polygons) const {
    if (!(config_.grid_step > 0.0)) return;
    auto done = [&] {
        // With max_results at 10 or less a single hit ends the search; with 50, it goes on until
        // 50 are found.
        return (!result.empty() && config_.max_results <= 10) ||
               result.size() >= config_.max_results;
    };
    auto try_point = [&](Vec2 p) {
        // The key is negated because results are sorted by descending score, which puts the
        // smallest key first.
        if (sheet.can_place(part, p, angle, instance_polygons)) {
            result.push_back({p.x, p.y, angle, -placement_key(p.x, p.y)});
        }
    };
    if (!nfps.empty()) {
        std::vector<Vec2> pts;
        bool any_free = false;
        for (const Polygon& region_piece : index.pieces) {
            auto free = polybool::difference_multi(region_piece, nfps);
            // A failed difference loses only this piece; the others still supply points.
            if (!free.is_ok()) continue;
            any_free = true;
            for (const Polygon& piece : free.value()) {
                pts.insert(pts.end(), piece.outer.begin(), piece.outer.end());
                // Hole corners count too, because a hole in the free area can be the rim of a
                // no-fit polygon.
                for (const auto& h : piece.holes) pts.insert(pts.end(), h.begin(), h.end());
            }
        }
        if (any_free) {
            std::sort(pts.begin(), pts.end(), lower_then_left);
            const std::size_t before = result.size();
            for (const Vec2& p : pts) {
                if (done()) break;
                try_point(p);
            }
            // The grid below is reached only when none of the corners was accepted.
            if (result.size() > before) return;
        }
    }
    (void)ifp;
    // Kept in step with nfps by index, so that a cheap box test comes before the full point
    // location.
    std::vector<BBox> boxes;
    boxes.reserve(nfps.size());
    for (const Polygon& n : nfps) boxes.push_back(ring_box(n.outer));
    const BBox box = index.box;
    std::size_t visited = 0;
    for (double y = box.min_y; y <= box.max_y && visited < detail::kGridCap;
         y += config_.grid_step) {
        // Points skipped as outside or blocked still raise visited, so the cap bounds the whole
        // scan and not just the tested points. Both loops check it.
        for (double x = box.min_x; x <= box.max_x && visited < detail::kGridCap;
             x += config_.grid_step, ++visited) {
            if (done()) return;
            const Vec2 p{x, y};
            if (index.locate(p) == PointLocation::Outside) continue;
            bool blocked = false;
            for (std::size_t k = 0; k < nfps.size() && !blocked; ++k) {
                // No tolerance here, unlike is_nearly_free: any point strictly inside blocks,
                // while the boundary stays allowed.
                blocked = boxes[k].contains(p) && nfps[k].locate(p) == PointLocation::Inside;
            }
            if (!blocked) try_point(p);
        }
    }
}

// Returns at most max_results candidates, best score first. The list is empty after a stop,
// without rotations, or for an outline of fewer than three vertices.
std::vector<PlacementCandidate> NFPGuidedStrategy::find_placement(
    const Polygon& part, const Sheet& sheet, const std::vector<Polygon>& instance_polygons,
    const std::vector<double>& rotations) {
    std::vector<PlacementCandidate> result;
    if (rotations.empty() || part.outer.size() < 3) return result;

    std::vector<PlacedRecord> placed;
    for (const PlacedInstance& pi : sheet.placed()) {
        // Keeps out instances without a polygon; compute_nfp_obstacles indexes by this number
        // unchecked.
        if (pi.instance >= instance_polygons.size()) continue;
        placed.push_back({pi.placed_polygon(instance_polygons[pi.instance]),
                          pi.instance,
                          pi.rotation,
                          {pi.x, pi.y}});
    }
    const std::uint16_t buckets = cache_ ? cache_->config().rotation_buckets : 24;

    for (double a : rotations) {
        // A stop also discards what earlier rotations found, so a caller gets no partial list.
        if (stopped()) return {};
        const Polygon rotated = detail::rotated_copy(part, a);
        const std::optional<nfp::IFPResult> ifp = compute_ifp_cached(rotated, a, sheet);
        if (!ifp) continue;
        std::vector<Polygon> pieces = ifp->pieces();
        if (pieces.empty()) continue;
        const nfp::IFPKey key = nfp::make_ifp_key(sheet.container(), rotated, a, buckets);
        // The key forgets where the container stands: an index built for a container
        // elsewhere is rebuilt for this one.
        auto it = ifp_index_.find(key);
        if (it == ifp_index_.end() || !it->second->same_pieces(pieces)) {
            // The pieces are moved into the index here, so from now on they must be read through
            // entry.
            auto fresh = std::make_unique<const IndexedRegion>(std::move(pieces));
            if (it == ifp_index_.end()) {
                it = ifp_index_.emplace(key, std::move(fresh)).first;
            } else {
                it->second = std::move(fresh);
            }
        }
        const IndexedRegion& entry = *it->second;

        const std::vector<Polygon> nfps =
            compute_nfp_obstacles(rotated, placed, sheet.obstacles(), part, instance_polygons);
        if (stopped()) return {};
        std::vector<Vec2> points;
        for (const Polygon& piece : entry.pieces) {
            const std::vector<Vec2> b = ifp_boundary_points(piece.outer);
            points.insert(points.end(), b.begin(), b.end());
        }
        if (config_.nfp_vertex_points) {
            for (const Polygon& n : nfps) {
                for (const Vec2& v : n.outer) {
                    // At a no-fit vertex the part touches its neighbour, which makes it a good
                    // tight spot, provided it lies in the region or on its edge.
                    if (entry.locate(v) != PointLocation::Outside) points.push_back(v);
                }
            }
        }
        const double t = free_tolerance(ring_box(ifp->region));
        std::vector<Vec2> feasible;
        for (const Vec2& p : points) {
            if (is_nearly_free(p, nfps, t)) feasible.push_back(p);
        }
        // Thinning applies only to an empty sheet with more than ten points.
        if (config_.front_filter && feasible.size() > 10 && sheet.placed().empty()) {
            std::vector<Vec2> front;
            for (std::uint64_t i : bottom_left_front(feasible)) front.push_back(feasible[i]);
            feasible = std::move(front);
        }
        std::sort(feasible.begin(), feasible.end(), lower_then_left);
        // Sorting first means the cut keeps the lowest points: of 250 feasible points and a limit
        // of 100, the 150 highest are not tried. The same limit also bounds the hits summed over
        // all rotations.
        const std::size_t limit = std::min<std::size_t>(config_.max_candidates, feasible.size());
        for (std::size_t i = 0; i < limit && result.size() < config_.max_candidates; ++i) {
            if (stopped()) return {};
            const Vec2 p = feasible[i];
            if (sheet.can_place(part, p, a, instance_polygons)) {
                result.push_back({p.x, p.y, a, -placement_key(p.x, p.y)});
            }
        }
        // Result is shared by the rotations, so this scan is skipped once any of them has produced
        // a hit. It stops at three.
        if (result.empty()) {
            const BBox box = entry.box;
            std::size_t visited = 0;
            for (double y = box.min_y;
                 y <= box.max_y && result.size() < 3 && visited < detail::kGridCap;
                 y += config_.grid_step) {
                for (double x = box.min_x;
                     x <= box.max_x && result.size() < 3 && visited < detail::kGridCap;
                     x += config_.grid_step, ++visited) {
                    if (stopped()) return {};
                    const Vec2 p{x, y};
                    if (entry.locate(p) == PointLocation::Outside) continue;
                    if (!is_nearly_free(p, nfps, t)) continue;
                    if (sheet.can_place(part, p, a, instance_polygons)) {
                        result.push_back({x, y, a, -placement_key(x, y)});
                    }
                }
            }
        }
        if (result.empty()) {
            evaluate_candidates(result, part, a, *ifp, entry, nfps, sheet, instance_polygons);
        }
    }
    std::sort(
        result.begin(), result.end(),
        [](const PlacementCandidate& p, const PlacementCandidate& q) { return p.score > q.score; });
    if (result.size() > config_.max_results) result.resize(config_.max_results);
    return result;
}

}  // namespace tarsk::placement
