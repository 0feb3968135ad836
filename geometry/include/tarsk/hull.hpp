// Convex hull of a point set (Andrew's monotone chain, no tolerance).
#pragma once

#include <vector>

#include "tarsk/polygon.hpp"

namespace tarsk {

// Counter-clockwise hull starting at the lowest-x (then lowest-y) point; collinear and
// duplicate points are dropped. InsufficientVertices below 3 points or when all points are
// collinear ("Convex hull resulted in degenerate polygon").
Result<Polygon> convex_hull(const std::vector<Vec2>& points);

}  // namespace tarsk
