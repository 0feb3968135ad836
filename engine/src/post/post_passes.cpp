#include "post/post_passes.hpp"

#include "run/run_control.hpp"

namespace tarsk::nestengine {

PostPassReport run_post_passes(NestingSolution& solution, const PostPassInputs& inputs,
                               const ManagerOptions& options, const std::function<bool()>& stop,
                               std::chrono::steady_clock::time_point deadline) {
    PostPassReport report;
    // The passes' end: half of the time left to the run's deadline.
    const StageShare share(deadline, 0.5);
    GapRelocationParams gap;
    gap.stop = stop;
    gap.time_limit_ms = share.budget_ms(gap.time_limit_ms, 5.0, 9.0);
    EnvelopeShrinkParams shrink;
    shrink.stop = stop;
    auto first_sheet_busy = [&solution] {
        return !solution.sheets.empty() && solution.sheets.front().placements.size() >= 2;
    };
    if (options.gap_relocation_enabled && first_sheet_busy()) {
        report.gap_relocation = gap_relocation_pass(solution, inputs, gap);
    }
    if (options.envelope_shrink_enabled && first_sheet_busy()) {
        shrink.time_limit_ms = share.budget_ms(shrink.time_limit_ms, 2.0, 4.0);
        report.envelope_shrink = envelope_shrink_pass(solution, inputs, shrink);
    }
    if (options.rotation_refinement_enabled) {
        RotationRefinementParams params;
        params.direction = {-options.gravity_direction_x, -options.gravity_direction_y};
        params.stop = stop;
        params.time_limit_ms = share.budget_ms(params.time_limit_ms, 1.0, 1.0);
        report.rotation_refinement = rotation_refinement_pass(solution, inputs, params);
    }
    return report;
}

}  // namespace tarsk::nestengine
