// Standard part outlines made from a few dimensions (rectangles, circles, rings, profiles,
// stars, slots). Lengths in mm, counts as plain integers. Each outline lies around the origin,
// its outer ring counter-clockwise (y up) with no closing duplicate; only the ring has a hole.
#pragma once

#include <cstdint>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::shapes {

// A parameter check that fails returns InvalidInput with the message named on the line; a
// value counts as positive only when it is greater than 0, so NaN and infinities of either
// sign fail those checks. Outlines that pass the checks go through Polygon::create (or
// create_with_holes) and return its result, which can still be an error (ZeroArea).

// Centred; "width must be positive", "height must be positive".
Result<Polygon> make_rectangle(double width, double height);
// Centred; "width must be positive".
Result<Polygon> make_square(double width);
// Vertex i at angle 2 pi i / segments, the first at (radius, 0); "radius must be positive",
// "segments must be >= 3".
Result<Polygon> make_circle(double radius, std::int32_t segments);
// make_circle with `sides` segments; "sides must be >= 3" first.
Result<Polygon> make_regular_polygon(std::int32_t sides, double radius);
// Circle of outer_r with one clockwise hole of inner_r; "outer_r must be positive",
// "inner_r must be positive", "inner_r must be less than outer_r", "segments must be >= 3".
Result<Polygon> make_ring(double outer_r, double inner_r, std::int32_t segments);
// Centroid at the origin; "side must be positive".
Result<Polygon> make_equilateral_triangle(double side);
// Centroid at the origin, the right angle at the first vertex; "base must be positive",
// "height must be positive".
Result<Polygon> make_right_triangle(double base, double height);
// "all dimensions must be positive", "arm_w must be less than width", "arm_h must be less
// than height".
Result<Polygon> make_l_shape(double width, double height, double arm_w, double arm_h);
// Top bar 0.3 of the height thick; "all dimensions must be positive", "arm_w must be less
// than width".
Result<Polygon> make_t_shape(double width, double height, double arm_w);
// Slot opening towards +y; "all dimensions must be positive", "2*arm_w must be less than
// width", "slot_h must be less than height".
Result<Polygon> make_u_shape(double width, double height, double arm_w, double slot_h);
// 2 x points vertices, the first tip towards -y; "points must be >= 3", "outer_r must be
// positive", "inner_r must be positive", "inner_r must be less than outer_r".
Result<Polygon> make_star(std::int32_t points, double outer_r, double inner_r);
// Two half-circle caps of end_segments each, 2 x end_segments + 2 vertices. With length equal
// to width the caps meet: the vertex where they meet occurs twice in a row and the last vertex
// equals the first. "length must be positive", "width must be positive", "end_segments must
// be >= 2", "length must be >= width for a slot".
Result<Polygon> make_slot(double length, double width, std::int32_t end_segments);

}  // namespace tarsk::shapes
