/*
 * Builds the outlines of basic shapes from a few dimensions. Each maker checks its arguments,
 * computes the corner points and passes them to Polygon, whose own result, good or bad, is
 * returned as it is. Rejected arguments come back as an InvalidInput error with a message. Outer
 * rings run counter-clockwise with y pointing up and do not repeat their first point. Triangles
 * have their centroid at the origin; the other shapes are placed around their centre or that of
 * their bounding box.
 */
#include "tarsk/import/shapes.hpp"

#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace tarsk::shapes {
namespace {

constexpr double kPi = std::numbers::pi;

// NaN and infinities are not usable lengths: letting them through would hand the engine an
// outline of non-finite coordinates.
bool positive(double value) { return std::isfinite(value) && value > 0.0; }

Result<Polygon> invalid(std::string message) {
    return Result<Polygon>::from_error(ErrorCode::InvalidInput, std::move(message));
}

// Puts the points on the circle at equal angles, starting at (radius, 0): four segments of radius
// 10 give (10, 0), (0, 10), (-10, 0) and (0, -10), up to rounding. Callers must have checked the
// count, as a negative one would turn into a huge reserve.
std::vector<Vec2> circle_ring(double radius, std::int32_t segments) {
    std::vector<Vec2> ring;
    ring.reserve(static_cast<std::size_t>(segments));
    for (std::int32_t i = 0; i < segments; ++i) {
        // Multiplying by the double first keeps the division from being done in integers, which
        // would give 0 for each i.
        const double a = 2.0 * kPi * i / segments;
        ring.push_back({radius * std::cos(a), radius * std::sin(a)});
    }
    return ring;
}

}  // namespace

Result<Polygon> make_rectangle(double width, double height) {
    if (!positive(width)) return invalid("width must be positive");
    if (!positive(height)) return invalid("height must be positive");
    const double w = width / 2.0;
    const double h = height / 2.0;
    return Polygon::create({{-w, -h}, {w, -h}, {w, h}, {-w, h}});
}

Result<Polygon> make_square(double width) {
    if (!positive(width)) return invalid("width must be positive");
    return make_rectangle(width, width);
}

// The corners lie on the circle and the edges cut inside it, so the area is a little less than
// that of the true circle and approaches it with more segments.
Result<Polygon> make_circle(double radius, std::int32_t segments) {
    if (!positive(radius)) return invalid("radius must be positive");
    if (segments < 3) return invalid("segments must be >= 3");
    return Polygon::create(circle_ring(radius, segments));
}

// The radius reaches to the corners, not to the flat sides, and the first corner lies on the
// positive x axis. The sides are checked here so that the message speaks of sides, not segments.
Result<Polygon> make_regular_polygon(std::int32_t sides, double radius) {
    if (sides < 3) return invalid("sides must be >= 3");
    return make_circle(radius, sides);
}

// The hole has as many corners as the outer ring and at the same angles, so it is a scaled copy
// and stays inside even with few segments. With three segments and radii 10 and 9, the outer edges
// come as near as 5 to the centre, but those of the hole only reach 4.5 there.
Result<Polygon> make_ring(double outer_r, double inner_r, std::int32_t segments) {
    if (!positive(outer_r)) return invalid("outer_r must be positive");
    if (!positive(inner_r)) return invalid("inner_r must be positive");
    if (!(inner_r < outer_r)) return invalid("inner_r must be less than outer_r");
    if (segments < 3) return invalid("segments must be >= 3");
    std::vector<Vec2> hole;
    hole.reserve(static_cast<std::size_t>(segments));
    // Counts down so that the hole runs clockwise, opposite to the outer ring.
    for (std::int32_t k = segments - 1; k >= 0; --k) {
        const double a = 2.0 * kPi * k / segments;
        hole.push_back({inner_r * std::cos(a), inner_r * std::sin(a)});
    }
    return Polygon::create_with_holes(circle_ring(outer_r, segments), {std::move(hole)});
}

Result<Polygon> make_equilateral_triangle(double side) {
    if (!positive(side)) return invalid("side must be positive");
    // Height of the triangle. The centroid lies a third of it above the base: for side 6 the
    // height is about 5.196, the base is at y = -1.732 and the tip at 3.464.
    const double h = std::sqrt(3.0) * side / 2.0;
    return Polygon::create({{-side / 2.0, -h / 3.0}, {side / 2.0, -h / 3.0}, {0.0, h - h / 3.0}});
}

// The right angle is at the lower left. Base 30 and height 60 give (-10, -20), (20, -20) and (-10,
// 40), whose average is the origin.
Result<Polygon> make_right_triangle(double base, double height) {
    if (!positive(base)) return invalid("base must be positive");
    if (!positive(height)) return invalid("height must be positive");
    const double bx = base / 3.0;
    const double hy = height / 3.0;
    return Polygon::create({{-bx, -hy}, {base - bx, -hy}, {-bx, height - hy}});
}

// arm_w is the width of the upright at the left, and arm_h is the height of the notch cut from the
// upper right, not of the bottom bar. For 100 by 80 with arm_w 30 and arm_h 50, the notch corner
// is at (-20, -10) and the bar is 30 high.
Result<Polygon> make_l_shape(double width, double height, double arm_w, double arm_h) {
    if (!positive(width) || !positive(height) || !positive(arm_w) || !positive(arm_h))
        return invalid("all dimensions must be positive");
    // Must be strictly less: with equal values the notch would have no width and corners would
    // coincide.
    if (!(arm_w < width)) return invalid("arm_w must be less than width");
    if (!(arm_h < height)) return invalid("arm_h must be less than height");
    const double w = width / 2.0;
    const double h = height / 2.0;
    return Polygon::create(
        {{-w, -h}, {w, -h}, {w, h - arm_h}, {arm_w - w, h - arm_h}, {arm_w - w, h}, {-w, h}});
}

Result<Polygon> make_t_shape(double width, double height, double arm_w) {
    if (!positive(width) || !positive(height) || !positive(arm_w))
        return invalid("all dimensions must be positive");
    if (!(arm_w < width)) return invalid("arm_w must be less than width");
    const double w = width / 2.0;
    const double h = height / 2.0;
    // Lower edge of the crossbar, which takes the top 30 percent of the height. For height 100 it
    // is at y = 20, so the bar is 30 thick and the stem 70 long.
    const double t = height * 0.5 - height * 0.3;
    const double a = arm_w / 2.0;
    return Polygon::create({{-a, -h}, {a, -h}, {a, t}, {w, t}, {w, h}, {-w, h}, {-w, t}, {-a, t}});
}

// The slot opens at the top, between two arms of width arm_w. For 100 by 80 with arm_w 20 and
// slot_h 50, it spans x from -30 to 30 and its floor is at y = -10, leaving a base 30 thick.
Result<Polygon> make_u_shape(double width, double height, double arm_w, double slot_h) {
    if (!positive(width) || !positive(height) || !positive(arm_w) || !positive(slot_h))
        return invalid("all dimensions must be positive");
    if (!(width > 2.0 * arm_w)) return invalid("2*arm_w must be less than width");
    if (!(slot_h < height)) return invalid("slot_h must be less than height");
    const double w = width / 2.0;
    const double h = height / 2.0;
    return Polygon::create({{-w, -h},
                            {w, -h},
                            {w, h},
                            {w - arm_w, h},
                            {w - arm_w, h - slot_h},
                            {arm_w - w, h - slot_h},
                            {arm_w - w, h},
                            {-w, h}});
}

// Tips and inner corners alternate, each inner corner half a step after its tip. The first tip is
// at (0, -outer_r); with five points the tips are 72 degrees apart and the inner corners 36
// degrees after them.
Result<Polygon> make_star(std::int32_t points, double outer_r, double inner_r) {
    if (points < 3) return invalid("points must be >= 3");
    if (!positive(outer_r)) return invalid("outer_r must be positive");
    if (!positive(inner_r)) return invalid("inner_r must be positive");
    if (!(inner_r < outer_r)) return invalid("inner_r must be less than outer_r");
    std::vector<Vec2> ring;
    // The count is widened before it is doubled, so the product cannot overflow 32 bits.
    ring.reserve(2 * static_cast<std::size_t>(points));
    for (std::int32_t i = 0; i < points; ++i) {
        const double theta = 2.0 * kPi * i / points - kPi / 2.0;
        ring.push_back({outer_r * std::cos(theta), outer_r * std::sin(theta)});
        const double mid = theta + kPi / points;
        ring.push_back({inner_r * std::cos(mid), inner_r * std::sin(mid)});
    }
    return Polygon::create(std::move(ring));
}

// The length includes both round ends. For length 100 and width 20 the ends have radius 10 and
// centres at x = -40 and 40. Length equal to width is allowed; both centres are then at the origin
// and the ends form a circle.
Result<Polygon> make_slot(double length, double width, std::int32_t end_segments) {
    if (!positive(length)) return invalid("length must be positive");
    if (!positive(width)) return invalid("width must be positive");
    if (end_segments < 2) return invalid("end_segments must be >= 2");
    if (!(length >= width)) return invalid("length must be >= width for a slot");
    const double r = width / 2.0;
    const double c = (length - width) / 2.0;
    std::vector<Vec2> ring;
    ring.reserve(2 * static_cast<std::size_t>(end_segments) + 2);
    // Right end, from -90 to 90 degrees with both limits included, hence end_segments + 1 points.
    // An even count puts a point at the very tip; with three segments the example above reaches
    // only x = 48.66 instead of 50.
    for (std::int32_t i = 0; i <= end_segments; ++i) {
        const double theta = i * kPi / end_segments - kPi / 2.0;
        ring.push_back({c + r * std::cos(theta), r * std::sin(theta)});
    }
    // Left end, from 90 to 270 degrees. The straight sides need no points of their own: they are
    // the edge between the two ends and the one that closes the ring.
    for (std::int32_t j = 0; j <= end_segments; ++j) {
        const double theta = j * kPi / end_segments + kPi / 2.0;
        ring.push_back({r * std::cos(theta) - c, r * std::sin(theta)});
    }
    return Polygon::create(std::move(ring));
}

}  // namespace tarsk::shapes
