// Small numeric helpers every layer shares: the full turn, angle wrapping, finiteness checks
// and box tests with a slack. Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk {

// One full turn in radians.
inline constexpr double kTwoPi = 2.0 * std::numbers::pi;

// `angle` brought into [0, 2 pi). fmod keeps huge values from looping; a non-finite angle comes
// back unchanged so that callers can still refuse it.
inline double normalize_angle(double angle) {
    if (!std::isfinite(angle)) return angle;
    double v = std::fmod(angle, kTwoPi);
    if (v < 0.0) v += kTwoPi;
    if (v >= kTwoPi) v -= kTwoPi;  // -1e-17 + 2 pi rounds to 2 pi
    return v;
}

// `angle` brought into [-pi, pi] (the nearest equivalent turn); non-finite angles unchanged.
inline double wrap_angle(double angle) {
    if (!std::isfinite(angle)) return angle;
    return std::remainder(angle, kTwoPi);
}

// Angular distance of two directions on the circle, in [0, pi]; NaN when either is not finite.
inline double angle_between(double a, double b) {
    const double d = std::fabs(wrap_angle(a - b));
    return std::isfinite(d) ? d : std::nan("");
}

inline bool is_finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

inline bool is_finite(const BBox& b) {
    return std::isfinite(b.min_x) && std::isfinite(b.min_y) && std::isfinite(b.max_x) &&
           std::isfinite(b.max_y);
}

inline bool is_finite(const std::vector<Vec2>& ring) {
    for (const Vec2& p : ring) {
        if (!is_finite(p)) return false;
    }
    return true;
}

// Every vertex of the outline and of its holes.
inline bool is_finite(const Polygon& polygon) {
    if (!is_finite(polygon.outer)) return false;
    for (const auto& hole : polygon.holes) {
        if (!is_finite(hole)) return false;
    }
    return true;
}

// Closed box test grown by `slack` on every side: boxes that touch, or lie apart by no more
// than `slack`, meet. A negative slack asks for that much overlap on both axes.
inline bool boxes_within(const BBox& a, const BBox& b, double slack = 0.0) {
    return a.min_x <= b.max_x + slack && b.min_x <= a.max_x + slack && a.min_y <= b.max_y + slack &&
           b.min_y <= a.max_y + slack;
}

// True when `p` has no holes and fills its bounding box (up to 1e-9 of the box's area): an
// axis-aligned rectangle, whatever its vertex count.
inline bool is_box(const Polygon& p) {
    if (!p.holes.empty() || p.outer.size() < 3) return false;
    const BBox b = p.bbox();
    return std::fabs(b.area() - std::fabs(p.area())) <= 1e-9 * std::max(1.0, b.area());
}

// Box of `box` moved by d.
inline BBox moved_box(const BBox& box, Vec2 d) {
    return BBox(box.min_x + d.x, box.min_y + d.y, box.max_x + d.x, box.max_y + d.y);
}

// True when `inner` lies inside `frame` grown by `slack` on every side.
inline bool box_within_frame(const BBox& inner, const BBox& frame, double slack = 0.0) {
    return inner.min_x >= frame.min_x - slack && inner.max_x <= frame.max_x + slack &&
           inner.min_y >= frame.min_y - slack && inner.max_y <= frame.max_y + slack;
}

// True when segments ab and cd cross at a single point inside both, decided on the exact signs
// of the cross products (touching, sharing an end point or running along each other does not
// count). primitives.hpp's segments_cross_properly also rejects near-collinear cases.
inline bool segments_cross_exactly(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    auto side = [](Vec2 p, Vec2 q, Vec2 r) { return (q - p).cross(r - p); };
    const double d1 = side(c, d, a);
    const double d2 = side(c, d, b);
    const double d3 = side(a, b, c);
    const double d4 = side(a, b, d);
    return d1 != 0.0 && d2 != 0.0 && d3 != 0.0 && d4 != 0.0 && (d1 > 0) != (d2 > 0) &&
           (d3 > 0) != (d4 > 0);
}

// True when the segment ab meets the closed box (Liang-Barsky clipping).
inline bool segment_meets_box(Vec2 a, Vec2 b, const BBox& box) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = b.x - a.x, dy = b.y - a.y;
    auto clip = [&](double p, double q) {  // keeps the t with p t <= q
        if (p == 0.0) return q >= 0.0;
        const double r = q / p;
        if (p < 0.0) {
            if (r > t1) return false;
            t0 = std::max(t0, r);
        } else {
            if (r < t0) return false;
            t1 = std::min(t1, r);
        }
        return true;
    };
    return clip(-dx, a.x - box.min_x) && clip(dx, box.max_x - a.x) && clip(-dy, a.y - box.min_y) &&
           clip(dy, box.max_y - a.y);
}

}  // namespace tarsk
