// What the solve does with a layout its final validation rejects: it never hands such a layout
// back as a plain success.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/nestengine/solution_validation.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// Takes every placement an error of `findings` names off its sheet and lists its part as
// unplaced, so that what remains can be cut as it stands. Of a pair (overlap, short gap) the
// later placement goes, and never a locked one: the leading placements of the first sheet that
// are the problem's `locked` placements, in their order. A placement naming an unknown part is
// dropped without an unplaced entry (there is no such part to list). Sheets left empty are removed
// and the rest renumbered. Returns the number of placements taken off.
std::size_t drop_flagged_placements(records::NestingSolution& solution,
                                    const ValidationResult& findings,
                                    const std::vector<records::Placement>& locked);

}  // namespace tarsk::nestengine
