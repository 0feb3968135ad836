// Rigid transforms of arc outlines (bulge polylines). A rotation or translation keeps every
// arc's direction and sweep, so bulges are copied unchanged.
#pragma once

#include <vector>

#include "tarsk/bulge.hpp"

namespace tarsk {

// The ring rotated about the origin by `angle` radians, counter-clockwise.
std::vector<BulgeVertex> rotate_bulge_ring(const std::vector<BulgeVertex>& ring, double angle);

// Every contour of the polygon rotated about the origin by `angle`, then moved by (dx, dy);
// contours keep their order.
BulgePolygon transform_bulge_polygon(const BulgePolygon& polygon, double angle, double dx,
                                     double dy);

// Signed area enclosed by a closed bulge ring, arcs included; positive counter-clockwise,
// 0 below 2 vertices.
double bulge_ring_signed_area(const std::vector<BulgeVertex>& ring);

// The same closed ring run the other way: vertex order reversed and every bulge moved to the
// segment it now starts, negated.
std::vector<BulgeVertex> reverse_bulge_ring(const std::vector<BulgeVertex>& ring);

}  // namespace tarsk
