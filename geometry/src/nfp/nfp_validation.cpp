/*
 * Repairs raw no-fit results so that later code gets simple, counter-clockwise rings of real area.
 * validate_nfp runs the main boundary, the holes and the components through sanitize_nfp_polygon,
 * which first calls cleanup_polygon and then resolves self-intersections with a union. A bad main
 * boundary fails the whole result, while a bad hole or component is just left out.
 */
#include "tarsk/nfp/nfp_validation.hpp"

#include <cmath>
#include <utility>

#include "nfp_support.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::nfp {

namespace {
constexpr double kDuplicate = 1e-6;
constexpr double kCollinear = 1e-12;
constexpr double kCloseSnap = 9.999999999999999e-05;
constexpr double kMinArea = 1e-6;

// Entries that fail are dropped without an error, so indices in the returned list need not match
// those of the input.
std::vector<Polygon> sanitize_list(const std::vector<Polygon>& list) {
    std::vector<Polygon> out;
    out.reserve(list.size());
    for (const Polygon& p : list) {
        if (p.outer.empty()) continue;
        Result<Polygon> s = sanitize_nfp_polygon(p);
        if (s) out.push_back(std::move(s).value());
    }
    return out;
}
}  // namespace

Polygon cleanup_polygon(const Polygon& polygon) {
    if (polygon.outer.size() < 3) return polygon;
    std::vector<Vec2> v;
    v.reserve(polygon.outer.size());
    for (const Vec2& p : polygon.outer) {
        // The distance is measured from the last kept vertex, so a run of tiny steps cannot vanish
        // as a whole: with points at 0, 4e-7, 8e-7 and 1.2e-6 the middle two go and the last
        // stays.
        if (v.empty() || (p - v.back()).length() >= kDuplicate) v.push_back(p);
    }
    if (v.size() >= 2 && (v.back() - v.front()).length() < kDuplicate) v.pop_back();
    if (v.size() >= 3) {
        std::vector<Vec2> kept;
        kept.reserve(v.size());
        const std::size_t n = v.size();
        for (std::size_t k = 0; k < n; ++k) {
            const Vec2 a = v[(k + n - 1) % n];
            const Vec2 c = v[(k + 1) % n];
            // The cross product is twice the area of the triangle a, v[k], c. Neighbours come from
            // v rather than kept, so earlier removals do not influence this test.
            if (!(std::fabs((v[k] - a).cross(c - a)) <= kCollinear)) kept.push_back(v[k]);
        }
        v = std::move(kept);
    }
    if (v.size() >= 3) {
        const double d = (v.front() - v.back()).length();
        // The closing gap gets a wider tolerance than other neighbours: an end 5e-5 from the start
        // passes the duplicate test above but is dropped here.
        if (d > 1e-9 && d < kCloseSnap) v.pop_back();
    }
    Polygon out(std::move(v));
    if (out.outer.size() >= 3) out.ensure_ccw();
    return out;
}

Result<Polygon> sanitize_nfp_polygon(const Polygon& polygon) {
    Polygon c = cleanup_polygon(polygon);
    if (c.outer.size() < 3) {
        return Result<Polygon>::from_error(ErrorCode::InvalidGeometry,
                                           "NFP has < 3 vertices after cleanup");
    }
    // The negated comparison also rejects a NaN area.
    if (!(std::fabs(c.signed_area()) >= kMinArea)) {
        return Result<Polygon>::from_error(ErrorCode::ZeroArea, "NFP has zero area after cleanup");
    }
    if (c.has_self_intersection()) {
        Result<std::vector<Polygon>> u = polybool::self_union(c);
        if (!u || u.value().empty()) {
            return Result<Polygon>::from_error(
                ErrorCode::SelfIntersection,
                "Failed to fix self-intersecting NFP via Clipper2 union");
        }
        const std::size_t best = detail::largest_area_index(u.value());
        c = std::move(u.value()[best]);
        c.ensure_ccw();
    }
    // The union replaced the polygon, so size and area must be tested again.
    if (c.outer.size() < 3 || !(std::fabs(c.signed_area()) > kMinArea)) {
        return Result<Polygon>::from_error(ErrorCode::InvalidGeometry,
                                           "NFP still invalid after sanitization");
    }
    return Result<Polygon>::from_value(std::move(c));
}

Result<NFPResult> validate_nfp(NFPResult& result) {
    if (result.nfp.outer.empty()) {
        return Result<NFPResult>::from_error(ErrorCode::InvalidGeometry, "NFP has empty boundary");
    }
    // A self-intersecting main piece falls apart into lobes: the largest is the main piece, the
    // others stay forbidden as components (keeping only one would call them free).
    std::vector<Polygon> other_lobes;
    {
        // This repeats the cleanup and union that sanitize_nfp_polygon performs below, so both
        // pick the same largest lobe and it is not listed again as a component.
        Polygon c = cleanup_polygon(result.nfp);
        if (c.outer.size() >= 3 && c.has_self_intersection()) {
            Result<std::vector<Polygon>> u = polybool::self_union(c);
            if (u && u.value().size() > 1) {
                const std::size_t best = detail::largest_area_index(u.value());
                for (std::size_t i = 0; i < u.value().size(); ++i) {
                    if (i != best) other_lobes.push_back(u.value()[i]);
                }
            }
        }
    }
    Result<Polygon> s = sanitize_nfp_polygon(result.nfp);
    if (!s) return Result<NFPResult>::from_error(Error(s.error()));
    NFPResult out;
    out.nfp = std::move(s).value();
    out.holes = sanitize_list(result.holes);
    out.components = sanitize_list(result.components);
    for (Polygon& lobe : sanitize_list(other_lobes)) out.components.push_back(std::move(lobe));
    out.extra_points = std::move(result.extra_points);
    // Reached only on success, so a failed call leaves the caller's result untouched; a successful
    // one leaves it empty instead of half moved-from.
    result = NFPResult{};
    return Result<NFPResult>::from_value(std::move(out));
}

}  // namespace tarsk::nfp
