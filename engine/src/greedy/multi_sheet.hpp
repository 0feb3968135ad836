// Helpers of the multi-sheet continuation (NestingManager::solve_multi_sheet): the sub-problem of
// the parts still to place, the sheet limit and the unplaced list.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// A problem with default settings and no locked placements: part i has id i, the outline
// `part_outlines[i]` with normalised orientation and quantity `quantities[i]` (1 when the list is
// shorter); one sheet, id 0, the rectangle (0, 0)-(width, height) counter-clockwise, no
// obstacles, quantity `sheet_quantity`.
records::NestingProblem remaining_subproblem(const std::vector<Polygon>& part_outlines,
                                             const std::vector<std::uint32_t>& quantities,
                                             double width, double height,
                                             std::int32_t sheet_quantity);

// Most sheets a solution may use: `max_sheets`, capped by the first stock sheet's quantity. A
// stock quantity of 0 or less means there is no such sheet in stock (limit 0); no stock sheet at
// all also gives 0.
std::uint64_t sheet_limit(const records::NestingProblem& problem, std::uint64_t max_sheets);

// Per part position, how many of its instances the solution does not place: its quantity less
// the placements naming it, never below 0.
std::vector<std::uint32_t> remaining_quantities(const records::NestingSolution& solution,
                                                const records::NestingProblem& problem);

// The unplaced list for `remaining`: each part position j, in order, as many times as
// remaining[j].
std::vector<std::uint32_t> unplaced_list(const std::vector<std::uint32_t>& remaining);

}  // namespace tarsk::nestengine
