/*
 * Runs the tabu search on random rectangles and checks what can be observed from outside: score,
 * stop reason, counters, the keys it stores and the moves it generates. Some tests call
 * tabu_search_optimize once. Others keep a TabuSearchOptimizer, run optimize to give it the
 * problem, and then ask generate_move for single moves. Hooks set before the run collect stored
 * keys and intensification iterations.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "support/layout_checks.hpp"
#include "support/run_timing.hpp"
#include "tarsk/optimizers/tabu_search.hpp"

namespace tarsk::optimizers {
namespace {

using testing::elapsed_seconds_stopped_after;
using testing::layout_fault;
using testing::placed_area;
using testing::random_rectangles;
using testing::RectProblem;

Chromosome make_chromosome(std::vector<std::uint32_t> order, std::vector<std::uint64_t> rotations) {
    Chromosome c;
    c.order = std::move(order);
    c.rotations = std::move(rotations);
    return c;
}

// The score checked below is a used-area ratio times a placed fraction, so it cannot pass 1. A
// target of 2.0 is therefore out of reach and leaves the iteration limit or stop flag to end the
// run.
TabuSearchConfig tabu_config(std::int32_t seed, std::uint64_t iterations) {
    TabuSearchConfig c;
    c.seed = seed;
    c.max_iterations = iterations;
    c.neighborhood_size = 8;
    c.spacing = 0.0;
    c.target_utilization = 2.0;
    return c;
}

TEST(TabuSearch, ImprovesOnTheStart) {
    const RectProblem p = random_rectangles(8, 20, 10, 60, 150, 120);
    // With no iterations the same seed yields the score of the starting layout, the baseline for
    // the 40-iteration run.
    TabuSearchConfig start = tabu_config(3, 0);
    const TabuSearchResult s0 =
        tabu_search_optimize(p.parts, p.quantities, p.angles, p.sheet, start);
    const TabuSearchResult r =
        tabu_search_optimize(p.parts, p.quantities, p.angles, p.sheet, tabu_config(3, 40));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.stop_reason, kFrameStopIterations);
    EXPECT_EQ(r.iterations, 40u);
    EXPECT_GE(r.score + 1e-12, s0.score);
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
    const double n = 20.0;
    // The score is sheet use times the share of parts placed: 15 of 20 parts covering 9000 of
    // 18000 would score 0.5 * 0.75 = 0.375.
    EXPECT_NEAR(r.score,
                placed_area(r.sheet.placements, p.parts) / (150.0 * 120.0) *
                    (static_cast<double>(r.sheet.placements.size()) / n),
                2e-9);
    EXPECT_LE(r.moves, r.iterations);
    EXPECT_LE(r.non_improving_moves, r.iterations);
}

TEST(TabuSearch, MoveKeysAndTheirHash) {
    MoveKeyHash h;
    EXPECT_EQ(h(MoveKey{1, 7, 3}), h(MoveKey{1, 7, 3}));
    EXPECT_NE(h(MoveKey{1, 7, 3}), h(MoveKey{1, 3, 7}));
    EXPECT_NE(h(MoveKey{0, 7, 3}), h(MoveKey{1, 7, 3}));

    // Insertion i -> j is stored reversed: an insertion 3 -> 7 makes (1, 7, 3) tabu.
    const RectProblem p = random_rectangles(8, 12, 10, 40, 150, 120);
    // Insertion is the one operator with weight, and adaptation is off so the weights stay that
    // way; any other stored kind fails the loop below.
    TabuSearchConfig c = tabu_config(4, 40);
    c.swap_weight = c.reverse_weight = c.rotate_weight = 0.0;
    c.insert_weight = 1.0;
    c.adaptive_operators = false;
    c.neighborhood_size = 1;
    TabuSearchOptimizer opt(c);
    std::vector<MoveKey> stored;
    opt.on_tabu_store = [&](const MoveKey& k) { stored.push_back(k); };
    opt.optimize(p.parts, p.quantities, p.angles, p.sheet);
    ASSERT_FALSE(stored.empty());
    for (const MoveKey& k : stored) EXPECT_EQ(k.kind, kInsertOperator);

    TabuMove m = opt.generate_move(
        make_chromosome({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, std::vector<std::uint64_t>(12, 0)));
    ASSERT_EQ(m.key.kind, kInsertOperator);
    std::vector<std::uint32_t> expect{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    {
        // The second index counts positions after the removal. For first 3 and second 7, taking
        // out 3 and inserting at 7 gives 0 1 2 4 5 6 7 3 8 and so on.
        const std::uint32_t v = expect[m.key.first];
        expect.erase(expect.begin() + static_cast<std::ptrdiff_t>(m.key.first));
        expect.insert(expect.begin() + static_cast<std::ptrdiff_t>(m.key.second), v);
    }
    EXPECT_EQ(m.chromosome.order, expect);
}

TEST(TabuSearch, TenureZeroMakesNothingTabuAndIntensifiesOnSchedule) {
    const RectProblem p = random_rectangles(9, 6, 10, 40, 150, 120);
    // The last expected return is at iteration 1000, so the limit lies just above it. The huge
    // stagnation limit keeps stagnation out of a run this short.
    TabuSearchConfig c = tabu_config(5, 1001);
    c.neighborhood_size = 2;
    c.tabu_tenure = 0;
    c.stagnation_limit = 1u << 30;
    c.diversification = false;
    TabuSearchOptimizer opt(c);
    std::vector<std::uint64_t> returns;
    opt.on_intensification = [&](std::uint64_t j) { returns.push_back(j); };
    const TabuSearchResult r = opt.optimize(p.parts, p.quantities, p.angles, p.sheet);
    EXPECT_EQ(r.tabu_rejections, 0u);
    EXPECT_EQ(r.aspirations, 0u);
    EXPECT_EQ(returns, (std::vector<std::uint64_t>{500, 1000}));
}

TEST(TabuSearch, SingleAngleRotationBecomesASwap) {
    const RectProblem p = random_rectangles(9, 5, 10, 40, 150, 120);
    TabuSearchConfig c = tabu_config(6, 0);
    c.swap_weight = c.reverse_weight = c.insert_weight = 0.0;
    c.rotate_weight = 1.0;
    c.adaptive_operators = false;
    TabuSearchOptimizer opt(c);
    // This zero-iteration run hands the optimizer its single angle. With nothing to rotate to, the
    // rotations drawn below must come back as swaps.
    opt.optimize(p.parts, p.quantities, {0.0}, p.sheet);
    for (int t = 0; t < 20; ++t) {
        TabuMove m = opt.generate_move(make_chromosome({0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}));
        EXPECT_EQ(m.key.kind, kSwapOperator);
        EXPECT_EQ(opt.frame().last_operator, kSwapOperator);
    }
}

TEST(TabuSearch, StopFlagEndsARunPromptly) {
    const RectProblem p = random_rectangles(10, 30, 10, 40, 200, 160);
    std::atomic<bool> stop{false};
    TabuSearchConfig c = tabu_config(7, 1u << 30);
    c.neighborhood_size = 50;
    c.stagnation_limit = 1u << 30;
    // The config points at this local flag, which must outlive both runs. Nothing clears it, so it
    // is still true when the second run begins.
    c.stop_flag = &stop;
    TabuSearchResult r;
    const double seconds = elapsed_seconds_stopped_after(stop, std::chrono::milliseconds(200), [&] {
        r = tabu_search_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    });
    EXPECT_EQ(r.stop_reason, kFrameStopFlag);
    EXPECT_LT(seconds, 2.0);  // about 0.2 s; generous for a loaded sanitizer build
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");

    // Raised before the start: an empty result with reason 4.
    const TabuSearchResult early =
        tabu_search_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(early.stop_reason, kFrameStopFlag);
    EXPECT_TRUE(early.sheet.placements.empty());
}

}  // namespace
}  // namespace tarsk::optimizers
