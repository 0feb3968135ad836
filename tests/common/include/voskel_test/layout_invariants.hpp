// Layout invariants for tests, measured exactly (Boolean areas) at the solution validator's
// overlap tolerance: placed outlines inside the sheet, clear of each other and of obstacles,
// every instance placed once or listed unplaced.
#pragma once

#include <string>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace voskel_test {

// The validator's overlap tolerance in mm^2: a common area up to this is no overlap.
inline constexpr double kValidatorOverlapTolerance = 0.01;

// Common area of two outlines (holes included); -1 when the Boolean fails.
double overlap_area(const tarsk::Polygon& a, const tarsk::Polygon& b);
// Area of `shape` outside `container`; -1 when the Boolean fails.
double area_outside(const tarsk::Polygon& shape, const tarsk::Polygon& container);

// Empty when the layout is sound: every placement names a part, no two placed outlines share
// more than `max_overlap` mm^2 and none lies more than `max_overlap` mm^2 outside `sheet` (its
// real outline, not only its box) or over one of `obstacles`. Otherwise the first fault found.
std::string layout_fault(const std::vector<tarsk::records::Placement>& placements,
                         const std::vector<tarsk::Polygon>& parts, const tarsk::Polygon& sheet,
                         double max_overlap = kValidatorOverlapTolerance,
                         const std::vector<tarsk::Polygon>& obstacles = {});

// Empty when every sheet of `solution` is sound by layout_fault against its own stock sheet's
// boundary and obstacles, and the instances are accounted: no (part, copy) pair twice, copy
// numbers below the part's quantity, placed plus unplaced equal to the quantity.
std::string solution_fault(const tarsk::records::NestingSolution& solution,
                           const tarsk::records::NestingProblem& problem,
                           double max_overlap = kValidatorOverlapTolerance);

}  // namespace voskel_test
