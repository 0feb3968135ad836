#include "prepare/dense_outline.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "prepare/preprocessing.hpp"
#include "tarsk/hull.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::nestengine {

namespace {

std::vector<Vec2> ccw(std::vector<Vec2> ring) {
    if (ring_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());
    return ring;
}

// `thin` (a Douglas-Peucker thinning of `shape`'s outer ring at `epsilon`) grown outward by
// epsilon, which covers the outline since no dropped vertex lies farther than that from its
// chord; empty when the result fails the cover check.
std::vector<Vec2> covering_envelope(const Polygon& shape, const std::vector<Vec2>& thin,
                                    double epsilon) {
    if (thin.size() < 3) return {};
    // Two micrometres cover the rounding of the clipping grid; square corners keep the count
    // low and still hold every point within epsilon of the thinned ring.
    auto grown =
        polybool::offset(Polygon(ccw(thin)), epsilon + 0.002, polybool::JoinType::Miter, 2.0);
    if (!grown.is_ok() || grown.value().empty()) return {};
    const std::vector<Polygon>& pieces = grown.value();
    std::size_t best = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        if (std::abs(pieces[i].area()) > std::abs(pieces[best].area())) best = i;
    }
    std::vector<Vec2> ring = ccw(pieces[best].outer);
    if (ring.size() < 3 || !outer_ring_covers(Polygon(ring), shape)) return {};
    return ring;
}

}  // namespace

bool thin_dense_outline(Polygon& shape, double tolerance, std::size_t max_vertices) {
    const bool dense_outer = shape.outer.size() > max_vertices;
    const bool dense_hole = std::any_of(shape.holes.begin(), shape.holes.end(),
                                        [&](const auto& h) { return h.size() > max_vertices; });
    if (!dense_outer && !dense_hole) return false;
    if (!(std::abs(shape.area()) > 1e-9) || !std::isfinite(shape.area())) return false;
    std::vector<std::vector<Vec2>> holes;
    for (const std::vector<Vec2>& h : shape.holes) {
        if (h.size() <= max_vertices) holes.push_back(h);
    }
    std::vector<Vec2> outer = shape.outer;
    if (dense_outer) {
        const BBox box = shape.bbox();
        const double diagonal = std::hypot(box.width(), box.height());
        const double base = tolerance > 0.0 ? tolerance : 0.5;
        const double last = std::max(64.0 * base, 0.02 * diagonal);
        std::vector<Vec2> found;
        for (double eps = 0.5 * base; eps <= last && found.empty(); eps *= 2.0) {
            const std::vector<Vec2> thin = douglas_peucker_ring(shape.outer, eps);
            if (thin.size() > max_vertices) continue;
            std::vector<Vec2> ring = covering_envelope(shape, thin, eps);
            // Mitred corners may double a few vertices: allow a quarter more.
            if (!ring.empty() && ring.size() <= max_vertices + max_vertices / 4) {
                found = std::move(ring);
            }
        }
        if (found.empty()) {
            const Result<Polygon> hull = convex_hull(shape.outer);
            if (!hull.is_ok() || hull.value().outer.size() < 3) return false;
            found = ccw(hull.value().outer);
            for (double eps = 0.5 * base; found.size() > max_vertices && eps <= last; eps *= 2.0) {
                const std::vector<Vec2> thin = douglas_peucker_ring(found, eps);
                if (thin.size() > max_vertices) continue;
                std::vector<Vec2> env = covering_envelope(shape, thin, eps);
                if (!env.empty()) found = std::move(env);
            }
        }
        outer = std::move(found);
    }
    // Holes the envelope overlaps are no longer holes of it.
    Polygon out(std::move(outer), {});
    for (std::vector<Vec2>& h : holes) {
        bool inside = true;
        for (const Vec2& v : h) {
            if (out.locate(v) != PointLocation::Inside) {
                inside = false;
                break;
            }
        }
        if (inside) out.holes.push_back(std::move(h));
    }
    out.normalize_orientation();
    shape = std::move(out);
    return true;
}

}  // namespace tarsk::nestengine
