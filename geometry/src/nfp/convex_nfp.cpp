/*
 * Computes no-fit polygons: the offsets at which a moving polygon touches or overlaps a fixed one,
 * found as the Minkowski sum of the fixed shape and the negated moving shape. Convex pairs are
 * summed by laying their edges end to end in order of direction, either with a two-way merge of
 * the edge lists or by sorting angles. Other pairs are split into pieces, summed pair by pair and
 * united, with a raster result as the fallback when a split fails.
 */
#include "tarsk/nfp/convex_nfp.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "nfp_support.hpp"
#include "raster_link.hpp"
#include "tarsk/convex_decomposition.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk {

namespace {
// The double just below 1e-4: a closing gap this short is rounding noise of the merge.
constexpr double kCloseSnap = 9.999999999999999e-05;
}  // namespace

// Starting at the lowest, then leftmost, vertex of a counter-clockwise convex ring makes its edge
// directions run in rising angle from 0, which the merge below relies on.
std::size_t lowest_vertex_index(const std::vector<Vec2>& ring) {
    if (ring.size() < 2) return 0;
    std::size_t best = 0;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        if (ring[i].y < ring[best].y || (ring[i].y == ring[best].y && ring[i].x < ring[best].x)) {
            best = i;
        }
    }
    return best;
}

Result<Polygon> minkowski_sum_convex(const Polygon& a, const Polygon& b) {
    if (!a.is_convex()) {
        return Result<Polygon>::from_error(ErrorCode::InvalidGeometry,
                                           "First polygon must be convex");
    }
    if (!b.is_convex()) {
        return Result<Polygon>::from_error(ErrorCode::InvalidGeometry,
                                           "Second polygon must be convex");
    }
    std::vector<Vec2> A = a.outer;
    std::vector<Vec2> B = b.outer;
    if (ring_signed_area(A) < 0.0) std::reverse(A.begin(), A.end());
    if (ring_signed_area(B) < 0.0) std::reverse(B.begin(), B.end());
    const std::size_t n = A.size();
    const std::size_t m = B.size();
    const std::size_t i0 = lowest_vertex_index(A);
    const std::size_t j0 = lowest_vertex_index(B);

    std::vector<Vec2> out;
    out.reserve(n + m);
    out.push_back(A[i0] + B[j0]);
    std::size_t ia = 0;
    std::size_t ib = 0;
    while (ia < n || ib < m) {
        Vec2 step;
        if (ib >= m) {
            step = A[(i0 + ia + 1) % n] - A[(i0 + ia) % n];
            ++ia;
        } else if (ia >= n) {
            step = B[(j0 + ib + 1) % m] - B[(j0 + ib) % m];
            ++ib;
        } else {
            const Vec2 eA = A[(i0 + ia + 1) % n] - A[(i0 + ia) % n];
            const Vec2 eB = B[(j0 + ib + 1) % m] - B[(j0 + ib) % m];
            // Both edge lists are in turning order, so a positive cross product means A's edge has
            // the smaller angle and goes first.
            const double c = eA.cross(eB);
            if (std::fabs(c) <= 1e-9) {
                // For near-parallel edges the shorter goes first; the point this leaves on a
                // straight side is removed by the collinear filter. Equal lengths are taken
                // together.
                const double la = eA.length_sq();
                const double lb = eB.length_sq();
                if (la < lb) {
                    step = eA;
                    ++ia;
                } else if (lb < la) {
                    step = eB;
                    ++ib;
                } else {
                    step = eA + eB;
                    ++ia;
                    ++ib;
                }
            } else if (c > 0.0) {
                step = eA;
                ++ia;
            } else {
                step = eB;
                ++ib;
            }
        }
        // The last step leads back to the start, so it is not stored. Two unit squares at the
        // origin take four joint steps and give (0,0), (2,0), (2,2), (0,2).
        if (ia < n || ib < m) out.push_back(out.back() + step);
    }
    if (out.size() >= 2) {
        const double d = (out.back() - out.front()).length();
        if (d > 1e-9 && d < kCloseSnap) out.pop_back();
    }
    std::vector<Vec2> kept;
    kept.reserve(out.size());
    const std::size_t k = out.size();
    for (std::size_t i = 0; i < k; ++i) {
        if (!is_collinear(out[(i + k - 1) % k], out[i], out[(i + 1) % k])) kept.push_back(out[i]);
    }
    if (kept.size() < 3) {
        return Result<Polygon>::from_error(ErrorCode::DecompositionFailed,
                                           "Minkowski sum resulted in degenerate polygon");
    }
    return Result<Polygon>::from_value(Polygon(std::move(kept)));
}

}  // namespace tarsk

namespace tarsk::nfp {

namespace {

Result<NFPResult> value_of(Polygon p) {
    NFPResult r;
    r.nfp = std::move(p);
    return Result<NFPResult>::from_value(std::move(r));
}

// Splits a union piece into the record's main polygon and loops.
NFPResult record_from_union(std::vector<Polygon>& u, double min_component_area) {
    // The largest piece becomes the main polygon; u must not be empty, which the caller checks.
    // Its holes are also copied out as polygons of their own.
    const std::size_t best = detail::largest_area_index(u);
    NFPResult r;
    r.nfp = u[best];
    for (const auto& ring : r.nfp.holes) r.holes.emplace_back(ring);
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (i != best && u[i].area() > min_component_area) r.components.push_back(u[i]);
    }
    return r;
}

}  // namespace

// A translation t lies in this sum when moving, shifted by t, meets fixed. With both equal to the
// unit square at the origin, the result spans -1 to 1 on each axis.
Result<Polygon> convex_nfp(const Polygon& fixed, const Polygon& moving) {
    return minkowski_sum_convex(fixed, negate_polygon(moving));
}

Result<NFPResult> nfp_convex_only(const Polygon& fixed, const Polygon& moving) {
    Result<Polygon> r = convex_nfp(fixed, moving);
    if (!r) return Result<NFPResult>::from_error(Error(r.error()));
    return value_of(std::move(r).value());
}

// Heights within 1e-7 count as level, and then the smaller x wins. Between (0, 1e-9) and (5, 0)
// this picks the left point, where the exact search would pick the right one.
std::size_t lowest_vertex_with_tolerance(const Polygon& p) {
    const auto& ring = p.outer;
    if (ring.size() < 2) return 0;
    std::size_t best = 0;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const double dy = ring[i].y - ring[best].y;
        if (dy < -1e-7 || (std::fabs(dy) < 1e-7 && ring[i].x < ring[best].x)) best = i;
    }
    return best;
}

std::vector<EdgeVector> edge_vectors(const Polygon& p, std::size_t start) {
    const auto& ring = p.outer;
    const std::size_t n = ring.size();
    std::vector<EdgeVector> out;
    if (n == 0) return out;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (start + k) % n;
        const Vec2 d = ring[(i + 1) % n] - ring[i];
        const double len = d.length();
        // An edge this short has no reliable direction, and a zero length would divide by zero
        // below.
        if (len <= 1e-7) continue;
        const double ang = normalize_angle(std::atan2(d.y, d.x));
        out.push_back({d.x / len, d.y / len, len, ang});
    }
    return out;
}

Result<NFPResult> nfp_orbiting(const Polygon& fixed, const Polygon& moving) {
    if (fixed.outer.empty() || moving.outer.empty()) {
        return Result<NFPResult>::from_error(ErrorCode::InvalidGeometry,
                                             "Cannot compute NFP for empty polygon");
    }
    if (fixed.outer.size() < 3 || moving.outer.size() < 3) {
        return Result<NFPResult>::from_error(ErrorCode::InvalidGeometry,
                                             "Polygons must have at least 3 vertices");
    }
    if (fixed.is_convex() && moving.is_convex()) return convex_nfp_orbit(fixed, moving);
    return nfp_decompose_union(fixed, moving);
}

Result<NFPResult> convex_nfp_orbit(const Polygon& fixed_in, const Polygon& moving) {
    // NaN angles would break the sort's ordering.
    if (!is_finite(fixed_in.outer) || !is_finite(moving.outer)) {
        return Result<NFPResult>::from_error(ErrorCode::InvalidInput,
                                             "Polygon has non-finite coordinates");
    }
    // The angle sort assumes counter-clockwise rings; a clockwise ring would otherwise give the
    // mirrored sum, so both are oriented here.
    Polygon fixed(fixed_in.outer);
    fixed.ensure_ccw();
    Polygon neg(moving.outer);
    neg.ensure_ccw();
    // Negating both coordinates is a half turn, not a mirror image, so the ring stays
    // counter-clockwise. The start vertex must be looked up afterwards, because the lowest point
    // of the negated ring was the highest before.
    for (Vec2& v : neg.outer) v = -v;
    const std::size_t i0 = lowest_vertex_with_tolerance(fixed);
    const std::size_t j0 = lowest_vertex_with_tolerance(neg);
    std::vector<EdgeVector> e = edge_vectors(fixed, i0);
    std::vector<EdgeVector> en = edge_vectors(neg, j0);
    if (e.empty() || en.empty()) {
        return Result<NFPResult>::from_error(ErrorCode::InvalidGeometry,
                                             "Degenerate polygon with no valid edges");
    }
    e.insert(e.end(), en.begin(), en.end());
    std::sort(e.begin(), e.end(),
              [](const EdgeVector& a, const EdgeVector& b) { return a.angle < b.angle; });
    auto same_angle = [](double a, double b) { return angle_between(a, b) < 1e-9; };
    std::vector<EdgeVector> merged;
    merged.reserve(e.size());
    // Parallel edges become one side: lengths 1 and 2 at the same angle give a side of 3. The
    // stored angle stays that of the first edge in the run, so the comparison does not drift.
    for (const EdgeVector& ev : e) {
        if (!merged.empty() && same_angle(ev.angle, merged.back().angle)) {
            merged.back().length += ev.length;
        } else {
            merged.push_back(ev);
        }
    }
    // Directions on either side of the angle wrap end up at opposite ends of the sorted list,
    // where the loop over neighbours cannot join them.
    if (merged.size() >= 2 && same_angle(merged.front().angle, merged.back().angle)) {
        merged.front().length += merged.back().length;
        merged.pop_back();
    }
    std::vector<Vec2> ring;
    ring.reserve(merged.size() + 1);
    // The sum's lowest vertex is the sum of the two lowest vertices, so the edges laid out by
    // rising angle start from the right place.
    Vec2 cur = fixed.outer[i0] + neg.outer[j0];
    ring.push_back(cur);
    for (const EdgeVector& ev : merged) {
        cur += Vec2{ev.ux, ev.uy} * ev.length;
        ring.push_back(cur);
    }
    // The walk uses all merged edges and returns to its start, so the final point repeats the
    // first up to rounding. The size test keeps at least three points.
    while (ring.size() >= 4 && (ring.back() - ring.front()).length() < 9.999999999999999e-06) {
        ring.pop_back();
    }
    if (ring.size() < 3) {
        return Result<NFPResult>::from_error(ErrorCode::OperationFailed,
                                             "Convex NFP produced degenerate result");
    }
    Polygon p(std::move(ring));
    p.ensure_ccw();
    return value_of(std::move(p));
}

// The sum of two unions is the union of the pairwise sums, so pieces can be summed separately and
// joined at the end. A failed decomposition of either polygon switches to the raster method.
Result<NFPResult> nfp_decompose_union(const Polygon& fixed, const Polygon& moving) {
    static const ConvexDecompositionOptions kOptions{1.0, 0.25, 0.25, 0};
    auto raster_fallback = [&]() -> Result<NFPResult> {
        Result<Polygon> r = detail::raster_nfp_polygon(fixed, moving, 0.5, 1.0);
        if (!r) return Result<NFPResult>::from_error(Error(r.error()));
        return value_of(std::move(r).value());
    };
    Result<std::vector<Polygon>> pf = convex_decomposition(fixed, kOptions);
    if (!pf) return raster_fallback();
    Result<std::vector<Polygon>> pm = convex_decomposition(moving, kOptions);
    if (!pm) return raster_fallback();
    const auto& a = pf.value();
    const auto& b = pm.value();
    if (a.size() == 1 && b.size() == 1) {
        Result<Polygon> r = convex_nfp(a.front(), b.front());
        if (r) return value_of(std::move(r).value());
    }
    std::vector<Polygon> kept;
    kept.reserve(a.size() * b.size());
    for (const Polygon& p : a) {
        // Polled once per fixed piece and again before the union, so a stop request need not wait
        // for the whole grid of pairs; partial results are discarded.
        if (stop_requested()) return Result<NFPResult>::from_error(stopped_error());
        for (const Polygon& q : b) {
            Result<Polygon> r = convex_nfp(p, q);
            if (r && !r.value().outer.empty() && r.value().area() > 1e-7) {
                kept.push_back(std::move(r).value());
            }
        }
    }
    if (kept.empty()) {
        return Result<NFPResult>::from_error(ErrorCode::OperationFailed,
                                             "No valid NFP computed from decomposition");
    }
    if (stop_requested()) return Result<NFPResult>::from_error(stopped_error());
    Result<std::vector<Polygon>> u = polybool::union_all(kept);
    if (!u) return Result<NFPResult>::from_error(Error(u.error()));
    if (u.value().empty()) {
        return Result<NFPResult>::from_error(ErrorCode::OperationFailed,
                                             "NFP union produced empty result");
    }
    return Result<NFPResult>::from_value(record_from_union(u.value(), 1e-7));
}

}  // namespace tarsk::nfp
