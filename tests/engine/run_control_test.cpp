// Run control on real outlines: every mode answers a cancel promptly and keeps to its time
// budget on parts whose outlines are flattened arcs of 200 vertices.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

#include "dispatch/strategy_dispatch.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace {

using namespace layout_checks;
using Clock = std::chrono::steady_clock;

// A round part with a notch: 200 vertices, not convex.
Polygon notched_round(double r) {
    std::vector<Vec2> ring;
    for (int i = 0; i < 200; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 200;
        const double rr = (i % 50) < 6 ? 0.6 * r : r;
        ring.push_back({r + rr * std::cos(a), r + rr * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

NestingProblem round_parts_problem(std::uint32_t count) {
    NestingProblem problem;
    problem.parts.push_back(part(0, notched_round(40.0), count));
    problem.parts.push_back(part(1, notched_round(25.0), count));
    problem.settings.allow_rotation = true;
    problem.settings.rotation_steps = 8;
    problem.settings.part_spacing = 2.0;
    problem.sheets.push_back(sheet(0, 600.0, 600.0, 4));
    return problem;
}

ManagerOptions run_options() {
    ManagerOptions o;
    o.solution_cache_enabled = false;
    o.validation_enabled = false;
    return o;
}

// Solves the 200-vertex job in `mode` with a 60 s limit on a thread of its own, cancels it after
// 300 ms (or its first report, if later) and expects the solve back promptly, with at least one
// layout sent to the callback on the way (the program shows nothing otherwise) -- except GREEDY,
// which by design never calls the callback: its one layout is the solve's answer. The latency is
// printed for the notes.
void expect_prompt_cancel(OptimizationMode mode,
                          const NestingProblem& problem = round_parts_problem(40)) {
    SCOPED_TRACE(static_cast<int>(mode));
    NestingManager manager(run_options());
    std::atomic<int> reports{0};
    manager.set_improvement_callback([&](const NestingSolution&) { ++reports; });
    EngineConfig config;
    config.mode = mode;
    config.time_limit = 60.0;
    std::atomic<bool> done{false};
    Clock::time_point finished;
    std::thread solver([&] {
        (void)manager.solve(problem, config);
        finished = Clock::now();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A mode that reports cancels after its first report: on a loaded machine under the
    // sanitizers that report can take longer than 300 ms, and cancelling first proves nothing.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
    while (mode != OptimizationMode::GREEDY && reports.load() == 0 && !done.load() &&
           Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Clock::time_point cancelled = Clock::now();
    manager.cancel();
    solver.join();
    ASSERT_TRUE(done.load());
    const double latency = std::chrono::duration<double>(finished - cancelled).count();
    std::printf("cancel latency %-10s %7.1f ms, %d reports\n", optimization_mode_name(mode).c_str(),
                latency * 1000.0, reports.load());
    // Half a second is the product's figure, measured in the optimised benchmark
    // (--cancel-after); under the sanitizers on a machine loaded many times over the bound is
    // wider, and still catches a run that ignores the flag (this job needs far longer than 60 s).
    EXPECT_LT(latency, 5.0);
    if (mode == OptimizationMode::GREEDY) {
        EXPECT_EQ(reports.load(), 0);
    } else {
        EXPECT_GT(reports.load(), 0);
    }
}

TEST(RunControl, EveryModeAnswersACancelPromptly) {
    for (const OptimizationMode mode : {OptimizationMode::AUTO, OptimizationMode::GREEDY,
                                        OptimizationMode::GA, OptimizationMode::SA}) {
        expect_prompt_cancel(mode);
    }
}

TEST(RunControl, MultiStartAndOtsModesAnswerACancelPromptly) {
    // TABU and ILS stop through the same frame as LAHC and MEMETIC.
    for (const OptimizationMode mode :
         {OptimizationMode::LAHC, OptimizationMode::MEMETIC, OptimizationMode::OTS,
          OptimizationMode::TOURNAMENT, OptimizationMode::HYBRID}) {
        expect_prompt_cancel(mode);
    }
}

// The strategy pipeline runs on the same run control: the manager's cancel stops it and its
// layouts reach the caller's callback. It answers between two no-fit polygons; one no-fit
// polygon of two 200-vertex outlines takes seconds under the sanitizers, so its job here is
// many small rectangles, between which the stop checks come often.
TEST(RunControl, PipelineAnswersACancelPromptly) {
    NestingProblem problem;
    problem.parts.push_back(part(0, rect(0, 0, 23, 11), 600));
    problem.parts.push_back(part(1, rect(0, 0, 17, 9), 600));
    problem.settings.allow_rotation = true;
    problem.settings.rotation_steps = 4;
    problem.sheets.push_back(sheet(0, 300.0, 300.0, 20));
    expect_prompt_cancel(OptimizationMode::PIPELINE, problem);
}

TEST(RunControl, GreedyKeepsToItsTimeBudget) {
    NestingManager manager(run_options());
    EngineConfig config;
    config.mode = OptimizationMode::GREEDY;
    config.time_limit = 0.5;
    const auto start = Clock::now();
    auto result = manager.solve(round_parts_problem(60), config);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_TRUE(result.is_ok()) << result.error_message();
    // The limit plus the finishing steps' share, with room for one instance's search that was
    // under way at the deadline on a loaded machine (the job itself needs far longer).
    EXPECT_LT(elapsed, 0.5 + NestingManager::finishing_share(0.5) + 1.5);
    // Whatever it had no time for is listed, never lost.
    expect_accounted(result.value(), round_parts_problem(60));
}

}  // namespace
