// Small shape factories and layout checks shared by the placement tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::placement::testing {

// Axis-aligned rectangle with its min corner at (x, y), counter-clockwise.
Polygon rect(double x, double y, double w, double h);

// A star-shaped simple polygon of `vertices` points around (cx, cy), radii in [r_min, r_max]
// (non-convex for r_min well below r_max), counter-clockwise. Deterministic for a seed.
Polygon star(std::uint32_t seed, int vertices, double r_min, double r_max, double cx = 0.0,
             double cy = 0.0);

// The rotated-shape table of the placer: every part turned about its centroid by every angle
// (a plain copy for |angle| < 1e-9).
std::vector<std::vector<Polygon>> rotated_table(const std::vector<Polygon>& parts,
                                                const std::vector<double>& angles);

// Exact area of the common region of two polygons (through the Boolean kernel).
double overlap_area(const Polygon& a, const Polygon& b);

// The placed outlines of a list of placements.
std::vector<Polygon> placed_outlines(const std::vector<tarsk::records::Placement>& placements,
                                     const std::vector<Polygon>& parts);

// Every copy of every part, part by part: quantities[p] copies of part p.
std::vector<InstanceRef> instances_of(const std::vector<std::uint32_t>& quantities);

}  // namespace tarsk::placement::testing
