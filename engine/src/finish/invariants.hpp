// Invariant checkers of a finished layout: feasibility by the collision engine's rule and the
// accounting of instances. Each returns an empty string when the invariant holds and else the
// first violation, so that tests can show what broke and the engine can assert them with
// TARSK_ASSERT_NO_FAULT (on in every build without NDEBUG, the sanitizer test build included).
// They only read, and they are expensive (exact Boolean areas): release builds never call them.
#pragma once

#include <string>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

// Empty when every placement of `sheet` names one of `shapes`, has finite coordinates, lies in
// `frame` and collides (by placement::Layout's rule) with no region of `keep_out` and no other
// placement. Placements equal to an entry of `locked` stand where the user put them: they are
// hazards for the others but are not judged themselves (two locked parts may overlap, that is
// the user's choice).
std::string sheet_feasibility_fault(const records::SheetResult& sheet,
                                    const std::vector<Polygon>& shapes, const BBox& frame,
                                    const std::vector<Polygon>& keep_out,
                                    const std::vector<records::Placement>& locked = {});

// sheet_feasibility_fault for every sheet of `solution` with the parts' full shapes, its stock
// sheet's box (less edge spacing still in the settings), that sheet's keep-out regions
// (outside of a shaped boundary, obstacles) and the problem's locked placements.
std::string solution_feasibility_fault(const records::NestingSolution& solution,
                                       const records::NestingProblem& problem);

// Empty when the instances add up: every free placement (one not equal to a locked placement of
// the problem) names a part, carries a copy number below the part's quantity that neither
// another free placement nor a locked one holds, every unplaced entry names a part, and per
// part the locked copies (at most the quantity), the free placements and the unplaced entries
// make exactly the quantity.
std::string instance_accounting_fault(const records::NestingSolution& solution,
                                      const records::NestingProblem& problem);

}  // namespace tarsk::nestengine
