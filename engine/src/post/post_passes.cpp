#include "post/post_passes.hpp"

#include <atomic>
#include <ctime>
#include <optional>

#include "post/post_pass_scene.hpp"
#include "run/run_control.hpp"

namespace tarsk::nestengine {
namespace {

// Nanoseconds per pass and the number of calls, for post_pass_totals().
std::atomic<std::uint64_t> g_gap_ns{0};
std::atomic<std::uint64_t> g_shrink_ns{0};
std::atomic<std::uint64_t> g_refine_ns{0};
std::atomic<std::uint64_t> g_calls{0};
std::atomic<std::uint64_t> g_cpu_ns{0};

std::uint64_t thread_cpu_ns() {
    timespec ts{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

void add_ms(std::atomic<std::uint64_t>& total, double ms) {
    if (ms > 0.0) total.fetch_add(static_cast<std::uint64_t>(ms * 1e6), std::memory_order_relaxed);
}

}  // namespace

PostPassTotals post_pass_totals() {
    PostPassTotals t;
    t.gap_relocation_s = static_cast<double>(g_gap_ns.load()) * 1e-9;
    t.envelope_shrink_s = static_cast<double>(g_shrink_ns.load()) * 1e-9;
    t.rotation_refinement_s = static_cast<double>(g_refine_ns.load()) * 1e-9;
    t.calls = g_calls.load();
    t.cpu_s = static_cast<double>(g_cpu_ns.load()) * 1e-9;
    t.exact_tests = detail::exact_tests_run();
    t.contact_lists = detail::contact_lists_computed();
    return t;
}

PostPassReport run_post_passes(records::NestingSolution& solution, const PostPassInputs& inputs,
                               const ManagerOptions& options, const std::function<bool()>& stop,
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
        scene.emplace(inputs.sheet_outline, inputs.fixed_obstacles);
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
    add_ms(g_gap_ns, report.gap_relocation.elapsed_ms);
    add_ms(g_shrink_ns, report.envelope_shrink.elapsed_ms);
    add_ms(g_refine_ns, report.rotation_refinement.elapsed_ms);
    g_calls.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t cpu1 = thread_cpu_ns();
    if (cpu1 > cpu0) g_cpu_ns.fetch_add(cpu1 - cpu0, std::memory_order_relaxed);
    return report;
}

}  // namespace tarsk::nestengine
