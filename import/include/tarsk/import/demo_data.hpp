// The built-in demo job: one stock sheet and nine sheet-metal parts, for a first nest without
// any drawing.
#pragma once

#include <optional>
#include <vector>

#include "tarsk/import/part_library.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::import {

// A job and its part list, entries[i] describing problem.parts[i] (definition index = id = i).
struct DemoJob {
    tarsk::records::NestingProblem problem;
    std::vector<PartEntry> entries;
};

// One sheet of sheet_width x sheet_height (id 0, quantity 5) and the nine demo parts (78
// instances), each with its lower-left corner at the origin. nullopt when the sheet size does
// not make a valid outline (a side of 0, negative or not finite).
std::optional<DemoJob> make_demo_job(double sheet_width, double sheet_height);

}  // namespace tarsk::import
