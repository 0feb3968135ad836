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

// Rounds of gap relocation and envelope shrink at most (the first included).
constexpr int kPairRounds = 8;
// A budget query that only the time left caps.
constexpr double kNoBudgetCap = 1e12;

// A later round's figures added to the pass's report: counts and times add up, and the
// envelope savings compound (each round's share is of the envelope it started from).
void add_round(GapRelocationStats& total, const GapRelocationStats& round) {
    total.moves += round.moves;
    total.fills += round.fills;
    total.area_reduction = 1.0 - (1.0 - total.area_reduction) * (1.0 - round.area_reduction);
    total.elapsed_ms += round.elapsed_ms;
}

void add_round(EnvelopeShrinkStats& total, const EnvelopeShrinkStats& round) {
    total.moves += round.moves;
    total.area_reduction = 1.0 - (1.0 - total.area_reduction) * (1.0 - round.area_reduction);
    total.elapsed_ms += round.elapsed_ms;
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
    // Each pass ends after a few sweeps, and what one of them moved often makes room for the
    // other: the pair runs again while its last round moved a part and the time left still
    // holds another round beside the rotation refinement's part (2 of the 9 left after the
    // first round). A round usually takes a few milliseconds, far less than the passes' share.
    double left_after_first = 0.0;
    double last_round_ms = 0.0;
    bool moved = true;
    for (int round = 0; round < kPairRounds && moved && first_sheet_busy(); ++round) {
        if (round > 0) {
            if (stop && stop()) break;
            const double left = share.budget_ms(kNoBudgetCap, 1.0, 1.0);
            if (round == 1) left_after_first = left;
            if (!(left > left_after_first * 2.0 / 9.0 + last_round_ms)) break;
            gap.time_limit_ms = share.budget_ms(GapRelocationParams{}.time_limit_ms, 5.0, 9.0);
        }
        GapRelocationStats g{};
        EnvelopeShrinkStats e{};
        if (options.gap_relocation_enabled) {
            g = gap_relocation_pass(solution, inputs, gap, *scene);
        }
        if (options.envelope_shrink_enabled && first_sheet_busy()) {
            shrink.time_limit_ms = share.budget_ms(EnvelopeShrinkParams{}.time_limit_ms, 2.0, 4.0);
            e = envelope_shrink_pass(solution, inputs, shrink, *scene);
        }
        moved = g.moves + e.moves > 0;
        last_round_ms = g.elapsed_ms + e.elapsed_ms;
        if (round == 0) {
            report.gap_relocation = g;
            report.envelope_shrink = e;
        } else {
            add_round(report.gap_relocation, g);
            add_round(report.envelope_shrink, e);
        }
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
