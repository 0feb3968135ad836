// Lead geometry of the cutting output. The nesting engine reads it too, to reserve room for
// leads before placement, so that the NC writer later draws the same leads it made room for.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/types.hpp"

namespace tarsk::cam {

// The end of a lead of length `length` that starts at the edge start `start`. The lead leaves
// the edge start -> end at `angle_deg` degrees from its normal on the chosen side (right:
// (t.y, -t.x), left: (-t.y, t.x) for the unit edge direction t), leaning back against the
// edge direction: start + length * (cos(a) * n - sin(a) * t). Returns `start` itself for an
// edge shorter than 1e-6 mm, where no direction exists.
Vec2 lead_point(Vec2 start, Vec2 end, double length, double angle_deg, bool right_side);

// Index of the vertex that starts the longest edge of a closed ring (edge i runs from vertex i
// to vertex i + 1, the last vertex joined to the first). The first of equally long edges wins;
// 0 for rings of fewer than 2 points.
std::size_t longest_edge_index(const std::vector<Vec2>& ring);

}  // namespace tarsk::cam
