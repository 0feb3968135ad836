#pragma once

// Fitting of the dense straight runs that flattened curves (SPLINE and ELLIPSE edges, curves
// drawn as many short lines) leave in an arc outline, with as few lines and arcs as stay
// within a tolerance of every original point.

#include <vector>

#include "tarsk/bulge.hpp"

namespace import_detail {

// Largest distance between a fitted outline and the points it replaces, mm.
inline constexpr double kContourFitTolerance = 0.01;

// The closed ring with every run of straight segments replaced by lines and arcs that pass
// within `tolerance` of each of the run's points; arcs of the ring and the ends of each run
// are kept, repeated points are dropped. Rings of fewer than 4 vertices are returned as they
// are.
std::vector<tarsk::BulgeVertex> fit_straight_runs(const std::vector<tarsk::BulgeVertex>& ring,
                                                  double tolerance);

}  // namespace import_detail
