/*
 * Exercises the iterated local search at two levels: single moves and acceptance decisions on an
 * ILSOptimizer, then whole runs through ils_optimize. The tests of single moves first call
 * optimize with no iterations and no local search steps, and perturb orders of their own
 * afterwards. The acceptance table asks a newly built optimizer directly, without a run. Whole
 * runs are checked through their counters, stop reasons and scores, and through layout_fault,
 * which returns an empty string for a valid layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "support/layout_checks.hpp"
#include "tarsk/optimizers/iterated_local_search.hpp"

namespace tarsk::optimizers {
namespace {

using testing::layout_fault;
using testing::random_rectangles;
using testing::rect;
using testing::RectProblem;

// A target of 2.0 is out of reach, since the score is a covered share of the sheet and cannot pass
// 1. Runs therefore end by the limit a test sets.
ILSConfig ils_config(std::int32_t seed) {
    ILSConfig c;
    c.seed = seed;
    c.max_iterations = 15;
    c.local_search_steps = 10;
    c.spacing = 0.0;
    c.target_utilization = 2.0;
    return c;
}

// Sorts a copy and compares each value with its index, so both repeats and gaps fail: {0, 2, 2}
// breaks at index 1. An empty order passes.
bool is_perm(const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> s = order;
    std::sort(s.begin(), s.end());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != i) return false;
    return true;
}

TEST(ILS, PerturbationsKeepPermutations) {
    const RectProblem p = random_rectangles(2, 10, 10, 40, 150, 120);
    for (std::int32_t mode = 0; mode <= 4; ++mode) {
        ILSConfig c = ils_config(3);
        c.perturbation = mode;
        c.max_iterations = 0;
        c.local_search_steps = 0;
        ILSOptimizer opt(c);
        opt.optimize(p.parts, p.quantities, p.angles, p.sheet);
        // Only the order shrinks with n; the rotations keep ten entries. Each result feeds the
        // next call, so damage from one move would carry on through the 30 rounds.
        for (std::size_t n = 1; n <= 10; ++n) {
            Chromosome cur;
            cur.order.resize(n);
            std::iota(cur.order.begin(), cur.order.end(), 0u);
            cur.rotations.assign(10, 0);
            for (int t = 0; t < 30; ++t) {
                const Chromosome next = opt.perturb(cur);
                ASSERT_TRUE(is_perm(next.order)) << "mode " << mode << " n " << n;
                ASSERT_FALSE(next.evaluated);
                // Mode 4 leaves the order alone, and an order of one element has no other
                // arrangement.
                if (mode == 4 || n < 2) {
                    EXPECT_EQ(next.order, cur.order);
                }
                cur = next;
            }
        }
    }
}

TEST(ILS, SegmentExchangeOnFourReversesTheTailAndMovesBlocks) {
    const RectProblem p = random_rectangles(2, 4, 10, 40, 150, 120);
    ILSConfig c = ils_config(5);
    c.max_iterations = 0;
    c.local_search_steps = 0;
    ILSOptimizer opt(c);
    opt.optimize(p.parts, p.quantities, p.angles, p.sheet);
    bool saw3 = false, saw2 = false;
    for (int t = 0; t < 40; ++t) {
        std::vector<std::uint32_t> o{0, 1, 2, 3};
        opt.perturb_segment_exchange(o);
        // Four elements allow two outcomes: reversing from position 1 gives 0 3 2 1, from position
        // 2 gives 0 1 3 2. Both have to turn up within the 40 draws.
        if (o == std::vector<std::uint32_t>{0, 3, 2, 1})
            saw3 = true;
        else if (o == std::vector<std::uint32_t>{0, 1, 3, 2})
            saw2 = true;
        else
            ADD_FAILURE() << "unexpected order";
    }
    EXPECT_TRUE(saw3 && saw2);
    // Below four elements the move does nothing.
    std::vector<std::uint32_t> three{0, 1, 2};
    opt.perturb_segment_exchange(three);
    EXPECT_EQ(three, (std::vector<std::uint32_t>{0, 1, 2}));
    // n >= 5: two adjacent blocks swap, each keeping its inner order, the ends untouched.
    for (int t = 0; t < 40; ++t) {
        std::vector<std::uint32_t> o(9);
        std::iota(o.begin(), o.end(), 0u);
        opt.perturb_segment_exchange(o);
        ASSERT_TRUE(is_perm(o));
        EXPECT_EQ(o[0], 0u);
        // Swapping two non-empty neighbouring blocks must change the order; exchanging 1 2 with 3
        // 4 5, for example, gives 0 3 4 5 1 2 6 7 8.
        EXPECT_NE(o, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    }
}

TEST(ILS, AcceptanceTable) {
    struct Case {
        std::int32_t mode;
        double delta;
        bool accept;
    };
    // A negative delta is an improvement. Mode 0 wants a strict one, mode 1 also takes equality,
    // and mode 2 takes both but refuses a loss of 50. The unknown mode 7 refuses even -1.0.
    const Case cases[] = {{0, 0.0, false},  {0, -1e-9, true}, {1, 0.0, true},
                          {1, 1e-9, false}, {2, 0.0, true},   {2, -0.1, true},
                          {7, 0.0, false},  {7, -1.0, false}, {2, 50.0, false}};
    for (const Case& k : cases) {
        ILSConfig c = ils_config(1);
        c.acceptance = k.mode;
        ILSOptimizer opt(c);
        EXPECT_EQ(opt.accepts(k.delta), k.accept) << k.mode << " " << k.delta;
    }
}

TEST(ILS, RunsStopsAndFitness) {
    const RectProblem p = random_rectangles(12, 16, 10, 50, 150, 120);
    ILSResult r = ils_optimize(p.parts, p.quantities, p.angles, p.sheet, ils_config(4));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
    // The history opens with the start's score and gains one entry per improvement, hence the
    // extra one.
    EXPECT_EQ(r.history.size(), r.improvements + 1);
    EXPECT_TRUE(std::is_sorted(r.history.begin(), r.history.end()));
    EXPECT_EQ(r.iterations, r.local_searches);
    EXPECT_EQ(r.improvements + r.non_improving, r.iterations);

    // Time 0: reason 3 and no perturbation.
    ILSConfig c = ils_config(4);
    c.time_limit = 0.0;
    r = ils_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(r.stop_reason, kFrameStopTime);
    EXPECT_EQ(r.iterations, 0u);

    // Acceptance outside 0..2: stagnation after max_no_improvement iterations.
    c = ils_config(4);
    c.acceptance = 9;
    c.max_no_improvement = 5;
    c.max_iterations = 100;
    r = ils_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    // Acceptance 9 refuses every candidate, so the idle count grows from the first iteration and
    // hits 5 well before the 100 allowed.
    EXPECT_EQ(r.stop_reason, kFrameStopStagnation);
    EXPECT_EQ(r.iterations, 5u);

    // The placed fraction weighs in: 9 of 10 equal squares on a sheet for 9 (touching parts
    // count as colliding, so the sheet leaves a hair between them) score (9a / S) x 0.9.
    std::vector<Polygon> squares{rect(0, 0, 10, 10)};
    ILSConfig f = ils_config(1);
    f.max_iterations = 0;
    f.local_search_steps = 0;
    r = ils_optimize(squares, {10}, {0.0}, rect(0, 0, 32, 32), f);
    // Three squares of 10 fit along a side of 32, giving 9 in all. With ten requested the score is
    // 0.8789 x 0.9 = 0.791; with nine requested nothing is left over and it stays 0.8789.
    EXPECT_EQ(r.sheet.placements.size(), 9u);
    EXPECT_NEAR(r.score, (900.0 / 1024.0) * 0.9, 2e-9);
    r = ils_optimize(squares, {9}, {0.0}, rect(0, 0, 32, 32), f);
    EXPECT_EQ(r.sheet.placements.size(), 9u);
    EXPECT_NEAR(r.score, 900.0 / 1024.0, 2e-9);
}

}  // namespace
}  // namespace tarsk::optimizers
