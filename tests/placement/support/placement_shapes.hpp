// Small shape factories, layout checks and a bare position search shared by the placement tests.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/placement/blf_placer.hpp"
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

// A bottom-left placer over `sheet` with no parts of its own: shapes are searched for and
// stored one by one with the two functions below.
BLFPlacer bare_placer(const BBox& sheet, const BLFPlacerConfig& cfg);

// The placer's free position for `shape`, and storing `shape` at `at`.
BLFPlacer::PositionResult search_position(BLFPlacer& placer, const Polygon& shape);
void store_shape(BLFPlacer& placer, const Polygon& shape, const Vec2& at);

}  // namespace tarsk::placement::testing
