#include "tarsk/nestengine/post_passes.hpp"

namespace tarsk::nestengine {

PostPassReport run_post_passes(NestingSolution& solution, const PostPassInputs& inputs,
                               const ManagerOptions& options) {
    PostPassReport report;
    auto first_sheet_busy = [&solution] {
        return !solution.sheets.empty() && solution.sheets.front().placements.size() >= 2;
    };
    if (options.gap_relocation_enabled && first_sheet_busy()) {
        report.gap_relocation = gap_relocation_pass(solution, inputs, GapRelocationParams{});
    }
    if (options.envelope_shrink_enabled && first_sheet_busy()) {
        report.envelope_shrink = envelope_shrink_pass(solution, inputs, EnvelopeShrinkParams{});
    }
    if (options.rotation_refinement_enabled) {
        RotationRefinementParams params;
        params.direction = {-options.gravity_direction_x, -options.gravity_direction_y};
        report.rotation_refinement = rotation_refinement_pass(solution, inputs, params);
    }
    return report;
}

}  // namespace tarsk::nestengine
