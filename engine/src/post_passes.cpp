/*
 * Runs up to three optional passes on one solution in a fixed order, each starting from the layout
 * the one before left.
 */
#include "post/post_passes.hpp"

namespace tarsk::nestengine {

PostPassReport run_post_passes(NestingSolution& solution, const PostPassInputs& inputs,
                               const ManagerOptions& options, const std::function<bool()>& stop) {
    PostPassReport report;
    GapRelocationParams gap;
    gap.stop = stop;
    EnvelopeShrinkParams shrink;
    shrink.stop = stop;
    // Evaluated afresh before each of the first two passes; the emptiness test must precede
    // front().
    auto first_sheet_busy = [&solution] {
        return !solution.sheets.empty() && solution.sheets.front().placements.size() >= 2;
    };
    if (options.gap_relocation_enabled && first_sheet_busy()) {
        report.gap_relocation = gap_relocation_pass(solution, inputs, gap);
    }
    if (options.envelope_shrink_enabled && first_sheet_busy()) {
        report.envelope_shrink = envelope_shrink_pass(solution, inputs, shrink);
    }
    // Not gated on the first sheet, so a lone placement still reaches this pass.
    if (options.rotation_refinement_enabled) {
        RotationRefinementParams params;
        // Points against gravity: (3, -1) becomes (-3, 1).
        params.direction = {-options.gravity_direction_x, -options.gravity_direction_y};
        params.stop = stop;
        report.rotation_refinement = rotation_refinement_pass(solution, inputs, params);
    }
    return report;
}

}  // namespace tarsk::nestengine
