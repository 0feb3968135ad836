#include "post/post_passes.hpp"

#include <cstdint>
#include <ctime>
#include <optional>

#include "post/post_pass_scene.hpp"
#include "run/run_control.hpp"

namespace tarsk::nestengine {
namespace {

std::uint64_t thread_cpu_ns() {
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

}  // namespace

PostPassReport run_post_passes(records::NestingSolution& solution, const PostPassInputs& inputs,
                               const ManagerOptions& options, PostPassCache& cache,
                               const std::function<bool()>& stop,
                               std::chrono::steady_clock::time_point deadline) {
    PostPassReport report;
    const std::uint64_t cpu0 = thread_cpu_ns();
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
    // One scene of the first sheet for both passes: the shrink takes over the outlines (and
    // their cover raster) the gap relocation leaves.
    std::optional<detail::PassScene> scene;
    if (options.gap_relocation_enabled || options.envelope_shrink_enabled) {
        scene.emplace(inputs.sheet_outline, inputs.fixed_obstacles, cache);
    }
    if (options.gap_relocation_enabled && first_sheet_busy()) {
        report.gap_relocation = gap_relocation_pass(solution, inputs, gap, *scene);
    }
    if (options.envelope_shrink_enabled && first_sheet_busy()) {
        shrink.time_limit_ms = share.budget_ms(shrink.time_limit_ms, 2.0, 4.0);
        report.envelope_shrink = envelope_shrink_pass(solution, inputs, shrink, *scene);
    }
    if (options.rotation_refinement_enabled) {
        RotationRefinementParams params;
        params.direction = {-options.gravity_direction_x, -options.gravity_direction_y};
        params.stop = stop;
        params.time_limit_ms = share.budget_ms(params.time_limit_ms, 1.0, 1.0);
        report.rotation_refinement = rotation_refinement_pass(solution, inputs, params);
    }
    const std::uint64_t cpu1 = thread_cpu_ns();
    cache.add_run(report.gap_relocation.elapsed_ms, report.envelope_shrink.elapsed_ms,
                  report.rotation_refinement.elapsed_ms, cpu1 > cpu0 ? cpu1 - cpu0 : 0);
    return report;
}

}  // namespace tarsk::nestengine
