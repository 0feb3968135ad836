// Up-front check of a nesting problem: one plain-text message per defect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// Most part instances one job may ask for. Every instance costs an outline copy and an entry in
// each order the search keeps; the overlap-resolving searches slow down with the square of the
// count, so that far beyond a few ten thousand instances no mode answers within any sensible
// budget. Real sheet jobs stay well below this; larger ones should be split.
inline constexpr std::uint64_t kMaxTotalInstances = 100'000;

// Smallest width and height (mm) of a part's bounding box: anything thinner cannot be cut, and
// the placers' tolerances are of this order, so spacing could not be kept around it.
inline constexpr double kMinPartExtent = 1e-3;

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

// The checks a solve makes before any mode runs, one message per defect, the same for every
// mode: validate_problem on the problem with its rings turned the right way (every mode accepts
// either winding), plus
//   - the time limit: NaN, infinite or negative is refused (0 is allowed, see
//     effective_time_limit);
//   - parts: a grain tolerance that is not a finite number, an outline of fewer than three
//   vertices, one thinner than kMinPartExtent, and an
//     outline or hole that crosses itself (a bow tie or figure eight cannot be nested safely:
//     its two loops would be taken as one region; the user has to redraw it);
//   - locked placements: an unknown part, a non-finite position or angle, a placement not inside
//     the first stock sheet (where locked placements go), two that overlap, two that claim the
//     same copy of a part, and more locked copies of a part than its quantity.
// An empty part or sheet list yields nothing here: each mode answers that with its own message.
std::vector<std::string> check_solve_input(const records::NestingProblem& problem,
                                           double time_limit);

// The time limit a solve runs with: a limit of 0 means "no budget given" and becomes the short
// default of one second in every mode (the overlap searches already treated 0 so); any other
// valid limit is kept.
double effective_time_limit(double time_limit);

// One error text for check_solve_input's messages: "Invalid problem: <msg>; <msg>; ".
std::string invalid_problem_text(const std::vector<std::string>& messages);

}  // namespace tarsk::nestengine
