// The post passes of one greedy sheet: gap relocation, envelope shrink and rotation refinement,
// each behind its manager switch and under its own time budget.
#include "tarsk/nestengine/envelope_shrink.hpp"
#include "tarsk/nestengine/gap_relocation.hpp"
#include "tarsk/nestengine/greedy_run.hpp"
#include "tarsk/nestengine/post_pass_ops.hpp"
#include "tarsk/nestengine/rotation_refinement.hpp"

namespace tarsk::nestengine {

void run_greedy_post_passes(SheetResult& sheet, const GreedyPostPassInput& input) {
    if (sheet.placements.size() < 2 || input.options == nullptr) return;
    const ManagerOptions& options = *input.options;
    if (!options.gap_relocation_enabled && !options.envelope_shrink_enabled &&
        !options.rotation_refinement_enabled) {
        return;
    }

    PostPassInputs inputs;
    inputs.part_outlines = *input.part_outlines;
    inputs.sheet_outline = *input.sheet_boundary;
    inputs.part_angles = *input.part_angles;
    // The locked placements are not on the sheet yet: the passes see them as obstacles only.
    inputs.fixed_obstacles = *input.obstacles;

    NestingSolution working;
    working.sheets.push_back(std::move(sheet));
    if (input.unplaced != nullptr) working.unplaced = *input.unplaced;

    if (options.gap_relocation_enabled && working.sheets.front().placements.size() > 1) {
        GapRelocationParams params;
        params.band_fraction = 0.2;
        params.max_relocations = 10;
        params.time_limit_ms = 500.0;
        params.use_rotations = true;
        params.max_sweeps = 3;
        gap_relocation_pass(working, inputs, params);
    }
    if (options.envelope_shrink_enabled && working.sheets.front().placements.size() > 1) {
        EnvelopeShrinkParams params;
        params.time_limit_ms = 200.0;
        params.max_sweeps = 2;
        params.candidates_per_sweep = 8;
        params.use_rotations = true;
        envelope_shrink_pass(working, inputs, params);
    }
    if (options.rotation_refinement_enabled && working.sheets.front().placements.size() > 1) {
        RotationRefinementParams params;
        params.time_limit_ms = 200.0;
        params.min_gain = 1.0;
        params.direction = {-options.gravity_direction_x, -options.gravity_direction_y};
        rotation_refinement_pass(working, inputs, params);
    }
    sheet = std::move(working.sheets.front());
}

}  // namespace tarsk::nestengine
