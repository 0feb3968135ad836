/*
 * Finds the translations that place a part inside a container without turning it; the points of
 * the resulting region are offsets, not part outlines. compute_ifp checks its input, rejects by
 * bounding box and then takes one of three paths: edge clipping when both outlines are convex,
 * repeated polygon intersection when only the container is, and a raster routine otherwise. A path
 * that finds room ends in finish, which builds the result. Unusable input gives an error, while a
 * part without room gives the successful but empty answer of no_fit.
 */
#include "tarsk/nfp/ifp.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "raster_link.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::nfp {

namespace {

// Having no room is an answer and not an error: the Result succeeds and holds a default IFPResult.
// In this code valid is set to true by finish alone, so a caller has to look at that flag as well
// as at the Result.
Result<IFPResult> no_fit() { return Result<IFPResult>::from_value(IFPResult{}); }

// `q` is the main piece; `more` holds further pieces (largest first), which go to
// `components` as they are.
Result<IFPResult> finish(Polygon q, std::vector<Polygon> more = {}) {
    IFPResult r;
    r.components = std::move(more);
    for (Polygon& c : r.components) c.ensure_ccw();
    r.valid = true;
    q.ensure_ccw();
    r.region = std::move(q.outer);
    r.holes = std::move(q.holes);
    // Centroid and clearance come from the outer ring alone; holes and further components do not
    // enter. For a region from (0,0) to (6,6) the centroid is (3,3) and the clearance 3, its
    // distance to the nearest edge.
    r.centroid = ring_centroid(r.region);
    const std::size_t n = r.region.size();
    if (n < 3) {
        r.clearance = 0.0;
    } else {
        r.clearance = DBL_MAX;
        for (std::size_t i = 0; i < n; ++i) {
            r.clearance = std::min(r.clearance, point_segment_distance(r.centroid, r.region[i],
                                                                       r.region[(i + 1) % n]));
        }
    }
    return Result<IFPResult>::from_value(std::move(r));
}

}  // namespace

// Intersects copies of the container shifted by minus each part vertex; an offset lying in all of
// them keeps every vertex inside. With a container from (0,0) to (10,10) and a part from (0,0) to
// (4,4), the first copy is the container itself, vertex (4,0) cuts x to 0..6 and vertex (4,4) cuts
// y to 0..6, which leaves the square from (0,0) to (6,6).
Result<Polygon> convex_ifp_polygon(const Polygon& container, const Polygon& part) {
    if (!container.is_convex()) {
        return Result<Polygon>::from_error(ErrorCode::InvalidGeometry,
                                           "First polygon must be convex");
    }
    if (!part.is_convex()) {
        return Result<Polygon>::from_error(ErrorCode::InvalidGeometry,
                                           "Second polygon must be convex");
    }
    // Clipping keeps the left side of each edge; a clockwise container would clip everything
    // away, so its ring is taken counter-clockwise whatever the caller's orientation.
    std::vector<Vec2> ring = container.outer;
    if (ring_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
    const Vec2 v0 = part.outer.front();
    std::vector<Vec2> s;
    s.reserve(ring.size() * 2);
    for (const Vec2& c : ring) s.push_back(c - v0);
    std::vector<Vec2> clip(ring.size());
    std::vector<Vec2> next;
    for (std::size_t k = 1; k < part.outer.size(); ++k) {
        const Vec2 v = part.outer[k];
        for (std::size_t i = 0; i < ring.size(); ++i) clip[i] = ring[i] - v;
        const std::size_t m = clip.size();
        for (std::size_t j = 0; j < m && !s.empty(); ++j) {
            const Vec2 a = clip[j];
            const Vec2 b = clip[(j + 1) % m];
            // Points on the edge count as inside, so a part may touch the container's border.
            auto inside = [&](Vec2 p) { return is_left_turn(a, b, p) || is_collinear(a, b, p); };
            next.clear();
            Vec2 prev = s.back();
            bool prev_in = inside(prev);
            for (const Vec2& cur : s) {
                const bool cur_in = inside(cur);
                if (cur_in) {
                    if (!prev_in) {
                        // Entering adds the crossing before the vertex, leaving adds the crossing
                        // alone; this order keeps the new ring in sequence.
                        if (auto x = line_intersection(prev, cur, a, b)) next.push_back(*x);
                    }
                    next.push_back(cur);
                } else if (prev_in) {
                    if (auto x = line_intersection(prev, cur, a, b)) next.push_back(*x);
                }
                prev = cur;
                prev_in = cur_in;
            }
            s.swap(next);
        }
        // Further cuts cannot bring area back, so the remaining vertices are skipped. The remnant
        // is returned as a value, and convex_ifp turns it into an error through its area test.
        if (s.size() < 3) return Result<Polygon>::from_value(Polygon(std::move(s)));
    }
    return Result<Polygon>::from_value(Polygon(std::move(s)));
}

Result<Polygon> convex_ifp(const Polygon& container, const Polygon& part) {
    Result<Polygon> r = convex_ifp_polygon(container, part);
    if (!r) return r;
    // The negated >= also rejects a NaN area, which a plain < would let through. A part exactly as
    // wide as the container leaves a region without area and ends here too.
    if (!(r.value().area() >= 1e-9)) {
        return Result<Polygon>::from_error(ErrorCode::NoIntersection,
                                           "Part does not fit inside container");
    }
    return r;
}

Result<IFPResult> compute_ifp(const Polygon& container, const Polygon& part) {
    if (container.outer.empty() || part.outer.empty()) {
        return Result<IFPResult>::from_error(ErrorCode::InvalidGeometry,
                                             "Cannot compute IFP for empty polygon");
    }
    if (!is_finite(container) || !is_finite(part)) {
        return Result<IFPResult>::from_error(ErrorCode::InvalidInput,
                                             "Cannot compute IFP for non-finite coordinates");
    }
    const BBox cb = container.bbox();
    const BBox pb = part.bbox();
    // Translation does not change box sizes, so this early exit holds for all shapes. The slack of
    // 1e-9 leaves nearly equal sizes to the later tests.
    if (pb.width() > cb.width() + 1e-9 || pb.height() > cb.height() + 1e-9) return no_fit();

    const bool container_convex = container.is_convex();
    if (container_convex && part.is_convex()) {
        Result<Polygon> r = convex_ifp(container, part);
        if (!r) return no_fit();
        return finish(std::move(r).value());
    }
    if (container_convex) {
        // A part lies in a convex container exactly when all its outer vertices do, so the
        // region is the intersection of the container translated by minus each vertex.
        Polygon p = container.translated(-part.outer.front());
        for (std::size_t k = 1; k < part.outer.size(); ++k) {
            Result<std::vector<Polygon>> x =
                polybool::intersection(p, container.translated(-part.outer[k]));
            // Two convex copies overlap in at most one piece, so the front piece is the whole
            // intersection.
            if (!x || x.value().empty()) return no_fit();
            p = std::move(x.value().front());
        }
        if (p.outer.empty() || !(p.area() >= 1e-9)) return no_fit();
        return finish(std::move(p));
    }
    Result<std::vector<Polygon>> r = detail::raster_ifp_polygons(container, part);
    if (!r || r.value().empty()) return no_fit();
    std::vector<Polygon> pieces = std::move(r).value();
    // The main piece has to be moved out before erase shifts the others down over it.
    Polygon main = std::move(pieces.front());
    pieces.erase(pieces.begin());
    return finish(std::move(main), std::move(pieces));
}

}  // namespace tarsk::nfp
