/*
 * Runs the simulated annealing optimizer end to end on small seeded rectangle problems and checks
 * what comes back: a sound layout, consistent move counters, the history and the stop reason. The
 * tests that anneal start from one base config, whose iteration count is meant to end the run, and
 * change only the fields under test. The stop reasons asserted here are 1 for iterations used up,
 * 2 for stagnation, 3 for the target, 4 for the time limit and 5 for the stop flag. The greedy
 * placer supplies the reference layouts, and layout_fault judges soundness.
 */
#include "tarsk/optimizers/simulated_annealing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <numeric>

#include "support/layout_checks.hpp"
#include "support/recording_sinks.hpp"
#include "support/run_timing.hpp"
#include "tarsk/optimizers/chromosome.hpp"

namespace tarsk::optimizers {
namespace {

using testing::area_order;
using testing::elapsed_seconds;
using testing::elapsed_seconds_stopped_after;
using testing::greedy_layout;
using testing::layout_fault;
using testing::placed_area;
using testing::random_rectangles;
using testing::RecordingSink;
using testing::RectProblem;
using testing::ThrowingSink;

// Base config in which only max_iterations should end a run. The placed share is at most 1 and the
// tie-break adds less than half of one part's share, so a target of 2.0 stays out of reach. The 20
// s limit is a backstop: a machine slow enough to hit it would give stop reason 4 where the tests
// expect 1.
SimulatedAnnealingConfig sa_small_config(std::uint32_t seed) {
    SimulatedAnnealingConfig c;
    c.seed = seed;
    c.max_iterations = 100;
    c.target_fitness = 2.0;  // never reached
    c.time_limit = 20.0;
    c.spacing = 0.0;
    c.min_temperature = 0.0;
    return c;
}

TEST(SimulatedAnnealing, ValidLayoutAtLeastAsGoodAsGreedyStart) {
    const RectProblem p = random_rectangles(3, 20, 20, 80, 200, 150);
    // Rotation 0 for every instance is the smallest-box choice of an upright rectangle (ties
    // keep the earlier index), so this is the annealing's own start layout.
    const auto greedy = greedy_layout(p, area_order(p), std::vector<std::uint64_t>(20, 0), 0.0);
    // Each cooling schedule gets its own seed (5, 6, 7), so the three runs also follow different
    // random sequences.
    for (std::uint32_t schedule : {0u, 1u, 2u}) {
        SimulatedAnnealingConfig c = sa_small_config(5 + schedule);
        c.cooling_schedule = schedule;
        RecordingSink sink;
        c.improvement_sink = &sink;
        const SimulatedAnnealingResult r =
            simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        ASSERT_TRUE(r.ok()) << r.error.message;
        EXPECT_EQ(r.stop_reason, 1u) << schedule;
        EXPECT_EQ(r.iterations, 100u);
        // Each iteration must be counted once as accepted or rejected, and each accepted move once
        // as improving or not. A move that skips its counter, or is counted twice, breaks one of
        // these sums.
        EXPECT_EQ(r.accepted + r.rejected, r.iterations);
        EXPECT_EQ(r.improving + r.non_improving, r.accepted);
        EXPECT_TRUE(is_valid_chromosome(r.best, 20));
        EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
        EXPECT_GE(placed_area(r.sheet.placements, p.parts) + 1e-9, placed_area(greedy, p.parts));
        // Placed share of the sheet plus the compactness tie-break, which stays below half the
        // smallest part's share so that it never outweighs one more placed part.
        const double share = placed_area(r.sheet.placements, p.parts) / (200.0 * 150.0);
        // Starts above any real part area, so the first part always replaces it. Sides are at
        // least 20, so a smallest part of 20 x 20 would be 400 of the sheet's 30000, a share of
        // 0.0133, and the tie-break would have to stay below 0.0067.
        double smallest = 1e300;
        for (const Polygon& part : p.parts) smallest = std::min(smallest, std::fabs(part.area()));
        EXPECT_GE(r.fitness, share - 1e-9);
        EXPECT_LT(r.fitness, share + 0.5 * smallest / (200.0 * 150.0));
        EXPECT_EQ(r.best_history.size(), 100u);  // log interval max(1, 100 / 1000) = 1
        // The history holds the best fitness so far, not the current one, so it may stay level but
        // never falls, even when the annealing accepts a worse move.
        EXPECT_TRUE(std::is_sorted(r.best_history.begin(), r.best_history.end()));
        for (const auto& report : sink.reports) {
            EXPECT_EQ(layout_fault(report, p.parts, p.sheet), "");
        }
        // A run that never beats its start may report nothing. Once something is reported, the
        // last report must equal the returned layout exactly, since both describe the same best.
        if (!sink.reports.empty()) {
            EXPECT_EQ(sink.reports.back(), r.sheet.placements);
        }
    }
}

// The placements restored from the accepted snapshot must be the same layout a fresh greedy
// pass gives for the best chromosome.
TEST(SimulatedAnnealing, BestLayoutMatchesAFreshDecode) {
    const RectProblem p = random_rectangles(11, 15, 15, 60, 160, 120);
    SimulatedAnnealingConfig c = sa_small_config(21);
    c.max_iterations = 200;
    const SimulatedAnnealingResult r =
        simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    ASSERT_TRUE(r.ok());
    // Decodes the best order and rotations from scratch. If the returned placements belonged to
    // another chromosome than r.best, the part count or the placed area would normally differ.
    const auto fresh = greedy_layout(p, r.best.order, r.best.rotations, 0.0);
    EXPECT_EQ(fresh.size(), r.sheet.placements.size());
    EXPECT_NEAR(placed_area(fresh, p.parts), placed_area(r.sheet.placements, p.parts), 1e-6);
}

// Three runs on two threads, then each seed once more on its own. The multi-start winner may not
// hold fewer parts than any of the solo runs, which would show that a better run was passed over.
TEST(SimulatedAnnealing, MultiStartPicksAValidBest) {
    const RectProblem p = random_rectangles(4, 16, 20, 70, 180, 140);
    SimulatedAnnealingConfig c = sa_small_config(3);
    c.runs = 3;
    c.threads = 2;
    c.max_iterations = 60;
    RecordingSink sink;
    c.improvement_sink = &sink;
    const SimulatedAnnealingResult r =
        simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
    for (std::uint32_t seed : {3u, 4u, 5u}) {  // per-run seeds are seed + run index
        SimulatedAnnealingConfig one = c;
        one.runs = 1;
        one.seed = seed;
        one.improvement_sink = nullptr;
        const auto single =
            simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, one);
        EXPECT_GE(r.sheet.placements.size(), single.sheet.placements.size());
    }
}

TEST(SimulatedAnnealing, EdgeRuns) {
    const RectProblem p = random_rectangles(5, 6, 15, 40, 150, 120);
    {  // no instances
        // Six parts with quantity 0 give an empty instance list. That counts as a finished run
        // with no iterations, not as an error.
        const auto r = simulated_annealing_optimize(p.parts, std::vector<std::uint32_t>(6, 0),
                                                    p.angles, p.sheet, {});
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.stop_reason, 1u);
        EXPECT_EQ(r.iterations, 0u);
        EXPECT_TRUE(r.sheet.placements.empty());
    }
    {  // no iterations: the start layout
        // The six parts cover at most 6 x 40 x 40 = 9600 of the sheet's 18000, and all of them
        // must be placed before the first move is tried.
        SimulatedAnnealingConfig c = sa_small_config(1);
        c.max_iterations = 0;
        const auto r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_EQ(r.stop_reason, 1u);
        EXPECT_EQ(r.iterations, 0u);
        EXPECT_EQ(r.sheet.placements.size(), 6u);
    }
    {  // linear cooling to the floor does not stop the run by itself
        // With one iteration per temperature and a step of 0.5, the temperature goes 1.0, 0.5, and
        // then 0.0, which is raised to the floor of 0.001. The floor is reached at the third
        // entry, yet the run must still use its 20 iterations.
        SimulatedAnnealingConfig c = sa_small_config(1);
        c.cooling_schedule = 1;
        c.linear_step = 0.5;
        c.iterations_per_temperature = 1;
        c.min_temperature = 0.001;
        c.max_iterations = 20;
        const auto r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_EQ(r.stop_reason, 1u);
        EXPECT_DOUBLE_EQ(r.final_temperature, 0.001);
        EXPECT_DOUBLE_EQ(r.temperature_history.at(0), 1.0);
        EXPECT_DOUBLE_EQ(r.temperature_history.at(1), 0.5);
        EXPECT_DOUBLE_EQ(r.temperature_history.at(2), 0.001);
    }
    {  // stagnation (reheat off) and the target
        // The iteration limit is far beyond what five steps without improvement need, so stop
        // reason 2 can only come from the stagnation limit.
        SimulatedAnnealingConfig c = sa_small_config(1);
        c.reheat = false;
        c.stagnation_limit = 5;
        c.max_iterations = 100000;
        auto r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_EQ(r.stop_reason, 2u);
        // Any layout with a fitness of 0 or more meets this target, the start layout included. The
        // expected count of 1 pins down that the target is tested after an iteration, not before
        // the first one.
        c.target_fitness = 0.0;
        r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_EQ(r.stop_reason, 3u);
        EXPECT_EQ(r.iterations, 1u);
    }
    {  // hostile numbers: NaN time limit, zero temperature, negative weights and NFP step
        // Every ordered comparison with NaN is false, so a plain "elapsed > limit" check would
        // never fire. The run must treat the NaN limit as already used up and end with stop reason
        // 4, and the other values must not turn into an error.
        SimulatedAnnealingConfig c = sa_small_config(1);
        c.time_limit = std::numeric_limits<double>::quiet_NaN();
        c.initial_temperature = 0.0;
        c.swap_weight = c.insert_weight = c.reverse_weight = c.rotate_weight = -1.0;
        c.nfp_scan_step = 0.0;
        c.decoder = 1;  // falls back to the greedy placer
        const auto r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.stop_reason, 4u);
    }
}

// An allowed list of one repeated index must not keep the rotation move redrawing forever; the
// parts keep to their lists.
TEST(SimulatedAnnealing, RotationMoveWithRepeatedAllowedIndicesEnds) {
    // Each list has two entries but one distinct value, so drawing again until the rotation
    // changes would never end. The empty list of part 3 leaves it free, which is why the check
    // below skips it.
    const RectProblem p = random_rectangles(6, 8, 15, 40, 150, 120);
    AllowedRotations allowed(8, std::vector<std::uint64_t>{1, 1});
    allowed[3] = {};  // free
    SimulatedAnnealingConfig c = sa_small_config(2);
    c.swap_weight = c.insert_weight = c.reverse_weight = 0.0;  // rotation moves only
    c.max_iterations = 100;
    c.allowed_rotations = &allowed;
    const auto r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.iterations, 100u);
    // Every quantity is 1, so instance i is part i and can be checked against the list of the same
    // index.
    for (std::size_t i = 0; i < 8; ++i) {
        if (i != 3) {
            EXPECT_EQ(r.best.rotations[i], 1u) << i;
        }
    }
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
}

// An exception from the caller's sink must come back as an error in the result, for a single run
// and for multi-start alike. On a worker thread this matters more, since an exception that leaves
// a std::thread function ends the whole process.
TEST(SimulatedAnnealing, SinkExceptionComesBackAsError) {
    const RectProblem p = random_rectangles(5, 10, 15, 40, 150, 120);
    ThrowingSink sink;
    for (std::uint64_t runs : {1u, 2u}) {
        SimulatedAnnealingConfig c = sa_small_config(1);
        c.runs = runs;
        c.improvement_sink = &sink;
        c.fitness_mode = 1;  // compactness: nearly every move changes it, so improvements come
        c.max_iterations = 300;
        SimulatedAnnealingResult r;
        EXPECT_NO_THROW(
            r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c));
        EXPECT_FALSE(r.ok()) << runs;
        EXPECT_NE(r.error.message.find("sink broke"), std::string::npos);
    }
}

// Leaves the stop flag or the time limit as the way to end the run. The 60 s limit keeps the test
// from hanging should the flag be ignored.
SimulatedAnnealingConfig sa_endless_config() {
    SimulatedAnnealingConfig c = sa_small_config(17);
    c.max_iterations = std::numeric_limits<std::uint64_t>::max();
    c.time_limit = 60.0;
    return c;
}

TEST(SimulatedAnnealing, StopFlagEndsTheRunPromptly) {
    const RectProblem p = random_rectangles(8, 40, 10, 50, 250, 200);
    // With three runs over two threads, the bound also covers a run still waiting for its turn
    // when the flag rises.
    for (std::uint64_t runs : {1u, 3u}) {
        std::atomic<bool> stop{false};
        SimulatedAnnealingConfig c = sa_endless_config();
        c.runs = runs;
        c.threads = 2;
        c.stop_flag = &stop;
        SimulatedAnnealingResult r;
        const double seconds = elapsed_seconds_stopped_after(
            stop, std::chrono::milliseconds(200),
            [&] { r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c); });
        EXPECT_LT(seconds, 0.7) << runs;  // 0.2 s until the flag, then at most 0.5 s
        EXPECT_EQ(r.stop_reason, 5u);
        EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
    }
}

TEST(SimulatedAnnealing, TimeLimitIsHonoured) {
    const RectProblem p = random_rectangles(8, 40, 10, 50, 250, 200);
    SimulatedAnnealingConfig c = sa_endless_config();
    c.time_limit = 1.0;
    SimulatedAnnealingResult r;
    const double seconds = elapsed_seconds(
        [&] { r = simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c); });
    // The limit of 1.0 s plus half a second for the step in progress and the final layout. A much
    // slower machine could exceed it without a change in the optimizer.
    EXPECT_LT(seconds, 1.5);
    EXPECT_EQ(r.stop_reason, 4u);
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
}

}  // namespace
}  // namespace tarsk::optimizers
