// The NFP-guided re-decode of an optimizer's first sheet: the optimizer's own placing order and
// rotations go through the NFP greedy placer once more; the sheet is replaced only when that
// places more instances.
#pragma once

#include <functional>
#include <vector>

#include "dispatch/strategy_dispatch.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// The re-decode order: the instance indices of `placements` (matched by part and copy number,
// unmatched ones skipped) in their order, then every other instance index in increasing order;
// `rotations` per instance index: the first reduced angle within 1e-6 (also across 2π) of the
// placement's rotation, else the start rotation of the instance's part (which keeps to the
// part's grain or lock).
struct RedecodeOrder {
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> rotations;
};
RedecodeOrder redecode_order(const std::vector<records::Placement>& placements,
                             const OptimizerInputs& inputs);

// Re-decodes the first sheet of `solution` when `nfp_greedy_enabled`, the run is not cancelled
// and the sheet holds a placement. Locked outlines and the sheet's keep-out regions are fixed
// obstacles. Returns true when the first sheet was replaced (more instances placed); a failed
// or smaller re-decode leaves it as it was.
bool nfp_redecode_first_sheet(const NestingManager::RunContext& run,
                              const records::NestingProblem& problem, const OptimizerInputs& inputs,
                              records::NestingSolution& solution,
                              const std::function<bool()>& stop);

}  // namespace tarsk::nestengine
