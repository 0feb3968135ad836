// The post passes of one greedy sheet: gap relocation, envelope shrink and rotation refinement,
// each behind its manager switch and under its own time budget.
#include "greedy/greedy_run.hpp"
#include "post/post_pass_ops.hpp"
#include "post/post_passes.hpp"
#include "tarsk/assert.hpp"

namespace tarsk::nestengine {

void run_greedy_post_passes(records::SheetResult& sheet, const GreedyPostPassInput& input) {
    if (sheet.placements.size() < 2 || input.options == nullptr) return;
    const ManagerOptions& options = *input.options;
    if (!options.gap_relocation_enabled && !options.envelope_shrink_enabled &&
        !options.rotation_refinement_enabled) {
        return;
    }

    TARSK_ASSERT(input.post_cache != nullptr, "the greedy post passes have the solve's state");
    PostPassInputs inputs;
    inputs.part_outlines = *input.part_outlines;
    inputs.sheet_outline = *input.sheet_boundary;
    inputs.part_angles = *input.part_angles;
    // The locked placements are not on the sheet yet: the passes see them as obstacles only.
    inputs.fixed_obstacles = *input.obstacles;

    records::NestingSolution working;
    working.sheets.push_back(std::move(sheet));
    if (input.unplaced != nullptr) working.unplaced = *input.unplaced;

    run_post_passes(working, inputs, options, *input.post_cache, input.stop, input.deadline);
    sheet = std::move(working.sheets.front());
}

}  // namespace tarsk::nestengine
