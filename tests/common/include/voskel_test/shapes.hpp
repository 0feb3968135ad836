// Test shapes: rectangles, L and U outlines, regular polygons and framed parts, all
// counter-clockwise with clockwise holes.
#pragma once

#include <cstddef>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace voskel_test {

using tarsk::Polygon;
using tarsk::Vec2;

// A w x h rectangle with its lower-left corner at the origin, or at `at`.
Polygon rect(double w, double h);
Polygon rect(double w, double h, Vec2 at);
// A w x h rectangle with its lower-left corner at (x, y).
Polygon rect_at(double x, double y, double w, double h);
// The rectangle between the corners (x0, y0) and (x1, y1).
Polygon rect_corners(double x0, double y0, double x1, double y1);
// An L of outer size w x h with arms `t` thick (corner at the origin).
Polygon l_shape(double w, double h, double t);
// A U of outer size w x h, walls `t` thick, opening upwards.
Polygon u_shape(double w, double h, double t);
// A regular n-gon of circumradius r about `center`, first vertex on the +x axis.
Polygon regular_polygon(std::size_t n, double r, Vec2 center = {0, 0});
// A w x h rectangle with a centred rectangular hole leaving walls `t` thick.
Polygon frame(double w, double h, double t);

}  // namespace voskel_test
