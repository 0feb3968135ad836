// Up-front check of a nesting problem: one plain-text message per defect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// Most part instances one job may ask for. Every instance costs an outline copy and an entry in
// each order the search keeps, and the engine counts instances in 32 bits; far fewer than that
// already exhaust memory, so the check stops such jobs with a message instead.
inline constexpr std::uint64_t kMaxTotalInstances = 1'000'000;

// Finest uniform rotation step count a problem may ask for (0.1 degree); the angle list is
// clamped there, and a larger count is reported.
inline constexpr std::int32_t kMaxRotationSteps = 3600;

// Number of part instances the problem asks for: the sum of all quantities, in 64 bits so that
// it never wraps. An empty part list gives 0.
std::uint64_t total_quantity(const records::NestingProblem& problem);

// All defects of the problem, one message each; empty when the problem may be solved. Order:
// "No parts defined", "No sheets defined", per part (shape, quantity, winding, grain,
// coordinates), the instance total, the settings, per sheet (shape or edge spacing, quantity,
// winding, coordinates), and last the parts that fit on no sheet. Parts and sheets are named by
// their position in their list. Reports, never throws for bad data, never changes the problem.
std::vector<std::string> validate_problem(const records::NestingProblem& problem);

}  // namespace tarsk::nestengine
