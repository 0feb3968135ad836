// Problems and layout checks shared by the optimizer tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::optimizers::testing {

// Axis-aligned rectangle with its min corner at (x, y), counter-clockwise.
Polygon rect(double x, double y, double w, double h);

// A small nesting problem: rectangles of assorted sizes (one copy each unless `quantities`
// says otherwise) on a rectangular sheet.
struct RectProblem {
    std::vector<Polygon> parts;
    std::vector<std::uint32_t> quantities;
    std::vector<double> angles;
    Polygon sheet;
};

// `count` rectangles with sides drawn from [min_side, max_side] (fixed seed), on a sheet of
// sheet_w x sheet_h, angles {0, pi/2}.
RectProblem random_rectangles(std::uint32_t seed, std::size_t count, double min_side,
                              double max_side, double sheet_w, double sheet_h);

// The start order of the annealing: instances by falling part area (stable, so that ties keep
// the part order; the optimizer's own sort may order ties either way, so compare by area only).
std::vector<std::uint32_t> area_order(const RectProblem& p);

// Empty when the layout is sound: every placement refers to a part, no two placed outlines
// overlap by more than `max_overlap` mm^2 (exact Boolean intersection) and every outline lies
// inside the sheet's box (within 1e-6 mm). Otherwise a description of the first fault.
std::string layout_fault(const std::vector<tarsk::records::Placement>& placements,
                         const std::vector<Polygon>& parts, const Polygon& sheet,
                         double max_overlap = 1e-3);

// Sum of |area| of the placed parts.
double placed_area(const std::vector<tarsk::records::Placement>& placements,
                   const std::vector<Polygon>& parts);

// The greedy placer's layout of `order` (instance indices over the parts/quantities instance
// list) with the given rotation choices, spacing `spacing`, as the optimizers configure it.
std::vector<tarsk::records::Placement> greedy_layout(const RectProblem& problem,
                                                     const std::vector<std::uint32_t>& order,
                                                     const std::vector<std::uint64_t>& rotations,
                                                     double spacing);

}  // namespace tarsk::optimizers::testing
