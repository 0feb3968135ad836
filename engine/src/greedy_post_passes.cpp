// The seam between the greedy run and the post passes. The passes (gap relocation, envelope
// shrink, rotation refinement) are wired in here as they land, each behind its manager switch;
// until then the greedy sheet stays as the placer left it.
#include "tarsk/nestengine/greedy_run.hpp"

namespace tarsk::nestengine {

void run_greedy_post_passes(SheetResult& sheet, const GreedyPostPassInput& input) {
    if (sheet.placements.size() < 2 || input.options == nullptr) return;
}

}  // namespace tarsk::nestengine
