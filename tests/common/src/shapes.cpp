/*
 * Builds the polygons that tests use as input. The rectangle helpers end in rect_corners, and
 * frame adds a hole to a rect. For positive sizes the outer rings run counter-clockwise with y up.
 */
#include "voskel_test/shapes.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace voskel_test {

Polygon rect(double w, double h) { return rect_corners(0.0, 0.0, w, h); }

Polygon rect(double w, double h, Vec2 at) { return rect_corners(at.x, at.y, at.x + w, at.y + h); }

Polygon rect_at(double x, double y, double w, double h) { return rect_corners(x, y, x + w, y + h); }

Polygon rect_corners(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// With w = 10, h = 8, t = 2 the inner corner is (2,2); t must stay below w and h.
Polygon l_shape(double w, double h, double t) {
    return Polygon({{0, 0}, {w, 0}, {w, t}, {t, t}, {t, h}, {0, h}});
}

Polygon u_shape(double w, double h, double t) {
    return Polygon({{0, 0}, {w, 0}, {w, h}, {w - t, h}, {w - t, t}, {t, t}, {t, h}, {0, h}});
}

Polygon regular_polygon(std::size_t n, double r, Vec2 center) {
    std::vector<Vec2> ring;
    ring.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        ring.push_back({center.x + r * std::cos(a), center.y + r * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

Polygon frame(double w, double h, double t) {
    Polygon p = rect(w, h);
    // The hole runs clockwise, against the outer ring, and needs 2t below both w and h.
    p.holes.push_back({{t, t}, {t, h - t}, {w - t, h - t}, {w - t, t}});
    return p;
}

}  // namespace voskel_test
