#include "tarsk/optimizers/multi_start_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "support/layout_checks.hpp"
#include "tarsk/optimizers/order_moves.hpp"

namespace tarsk::optimizers {
namespace {

using testing::greedy_layout;
using testing::layout_fault;
using testing::random_rectangles;
using testing::rect;
using testing::RectProblem;

bool is_permutation_of_n(const std::vector<std::uint32_t>& order, std::size_t n) {
    std::vector<std::uint32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::uint32_t> expect(n);
    std::iota(expect.begin(), expect.end(), 0u);
    return sorted == expect;
}

// Sets `run` up on `p`, decodes its start solution into `start` and anchors the decoder there.
bool start_anchored(FrameRun& run, const RectProblem& p, Chromosome& start) {
    if (!run.setup(p.parts, p.quantities, p.angles, p.sheet, nullptr)) return false;
    start = run.build_start_solution();
    run.decode(start);
    run.anchor_last();
    return true;
}

// A frame run set up on n unit squares with `angle_count` angles.
struct SquaresRun {
    std::vector<Polygon> parts;
    std::vector<std::uint32_t> quantities;
    std::vector<double> angles;
    Polygon sheet = rect(0, 0, 100, 100);
    FrameRun run;
    SquaresRun(std::size_t n, std::size_t angle_count, const AllowedRotations* allowed,
               std::uint32_t seed = 3)
        : run([&] {
              FrameSettings s;
              s.seed = seed;
              s.allowed_rotations = allowed;
              s.spacing = 0.0;
              return s;
          }()) {
        for (std::size_t i = 0; i < n; ++i) parts.push_back(rect(0, 0, 5 + double(i), 4));
        quantities.assign(n, 1);
        for (std::size_t k = 0; k < angle_count; ++k) angles.push_back(0.25 * double(k));
        run.setup(parts, quantities, angles, sheet, nullptr);
    }
};

TEST(MultiStartFrame, OperatorsKeepPermutationsAndAllowedRotations) {
    // Part 0 may take {1, 2}, part 1 only {2}; the others are free.
    const AllowedRotations allowed{{1, 2}, {2}};
    for (std::size_t n = 1; n <= 8; ++n) {
        SquaresRun s(n, 4, &allowed);
        Chromosome c = s.run.build_start_solution();
        ASSERT_TRUE(is_permutation_of_n(c.order, n));
        EXPECT_TRUE(c.rotations[0] == 1 || c.rotations[0] == 2);
        if (n >= 2) {
            EXPECT_EQ(c.rotations[1], 2u);
        }
        for (int t = 0; t < 400; ++t) {
            const int op = t % 4;
            s.run.apply_operator(op, c);
            ASSERT_TRUE(is_permutation_of_n(c.order, n)) << "n=" << n << " op=" << op;
            ASSERT_EQ(c.rotations.size(), n);
            for (std::uint64_t r : c.rotations) ASSERT_LT(r, 4u);
            ASSERT_TRUE(c.rotations[0] == 1 || c.rotations[0] == 2);
            if (n >= 2) {
                ASSERT_EQ(c.rotations[1], 2u) << "a one-entry list never changes";
            }
        }
        if (n == 1) {
            // Order moves leave one instance alone.
            Chromosome one = s.run.build_start_solution();
            for (int op : {kSwapOperator, kInsertOperator, kReverseOperator}) {
                Chromosome copy = one;
                s.run.apply_operator(op, copy);
                EXPECT_EQ(copy.order, one.order);
            }
        }
    }
}

TEST(MultiStartFrame, BrokenAllowedListsAreSanitisedAndMovesTerminate) {
    // Duplicates only, out of range only, mixed: every draw must end.
    const AllowedRotations allowed{{2, 2, 2}, {9, 17}, {3, 3, 0, 40}};
    const AllowedRotations clean = sanitize_allowed_rotations(allowed, 4);
    EXPECT_EQ(clean, (AllowedRotations{{2}, {0}, {3, 0}}));
    SquaresRun s(3, 4, &allowed);
    Chromosome c = s.run.build_start_solution();
    EXPECT_EQ(c.rotations[0], 2u);
    EXPECT_EQ(c.rotations[1], 0u);
    for (int t = 0; t < 300; ++t) {
        s.run.apply_operator(kRotateOperator, c);
        ASSERT_EQ(c.rotations[0], 2u);
        ASSERT_EQ(c.rotations[1], 0u);
        ASSERT_TRUE(c.rotations[2] == 3 || c.rotations[2] == 0);
    }
    // A single angle: the rotation move changes nothing.
    SquaresRun single(3, 1, nullptr);
    Chromosome d = single.run.build_start_solution();
    const Chromosome before = d;
    for (int t = 0; t < 50; ++t) single.run.apply_operator(kRotateOperator, d);
    EXPECT_EQ(d.rotations, before.rotations);
}

TEST(MultiStartFrame, WeightUpdateRules) {
    AdaptiveOperatorWeights w;
    w.update();  // no uses: every rate 0.25, the weights stay at a quarter each
    for (double x : w.weights) EXPECT_NEAR(x, 0.25, 1e-12);

    AdaptiveOperatorWeights none;
    none.uses = {5, 3, 0, 2};
    none.weights = {0.4, 0.3, 0.2, 0.1};
    none.update();  // the unused operator counts 0.25, so the rates sum above zero
    EXPECT_GT(none.weights[2], 0.2);

    AdaptiveOperatorWeights fail;
    fail.uses = {5, 3, 1, 2};
    fail.weights = {0.4, 0.3, 0.2, 0.1};
    fail.update();  // uses without any success: nothing changes, the counters stay
    EXPECT_EQ(fail.weights, (std::array<double, 4>{0.4, 0.3, 0.2, 0.1}));
    EXPECT_EQ(fail.uses, (std::array<std::uint32_t, 4>{5, 3, 1, 2}));

    AdaptiveOperatorWeights ok;
    ok.uses = {10, 10, 10, 10};
    ok.successes = {10, 0, 0, 0};
    ok.update();
    EXPECT_NEAR(ok.weights[0] + ok.weights[1] + ok.weights[2] + ok.weights[3], 1.0, 1e-12);
    EXPECT_GT(ok.weights[0], ok.weights[1]);
    EXPECT_EQ(ok.uses, (std::array<std::uint32_t, 4>{}));

    // A period of 0 or below never asks for an update (no modulo by zero).
    EXPECT_FALSE(adaptation_due(0, 5));
    EXPECT_FALSE(adaptation_due(-3, 6));
    EXPECT_TRUE(adaptation_due(3, 6));
    EXPECT_FALSE(adaptation_due(3, 7));
}

TEST(MultiStartFrame, StaticOperatorChoiceFollowsWeights) {
    FrameSettings s;
    s.seed = 5;
    s.swap_weight = s.insert_weight = s.reverse_weight = s.rotate_weight = 0.0;
    FrameRun run(s);
    for (int t = 0; t < 20; ++t) EXPECT_EQ(run.choose_operator(nullptr), kRotateOperator);
    run.settings.swap_weight = 1.0;
    for (int t = 0; t < 20; ++t) EXPECT_EQ(run.choose_operator(nullptr), kSwapOperator);
    AdaptiveOperatorWeights w;
    w.weights = {0.0, 0.0, 1.0, 0.0};
    for (int t = 0; t < 20; ++t) EXPECT_EQ(run.choose_operator(&w), kReverseOperator);
}

// The prefix-reusing decoder must give exactly the layout of a fresh greedy pass, whatever
// the anchor it starts from: also when the prefix it reuses held other copies of the same parts
// (the placements then name the candidate's copies).
TEST(MultiStartFrame, DecoderMatchesFreshGreedyPass) {
    RectProblem copies = random_rectangles(3, 5, 10, 40, 150, 200);
    copies.quantities = {4, 4, 3, 3, 3};
    const RectProblem problems[] = {random_rectangles(11, 18, 10, 60, 150, 120), copies};
    for (const RectProblem& p : problems) {
        FrameSettings s;
        s.seed = 9;
        s.spacing = 0.0;
        FrameRun run(s);
        Chromosome current;
        ASSERT_TRUE(start_anchored(run, p, current));
        for (int t = 0; t < 40; ++t) {
            Chromosome cand = run.generate_neighbor(current, nullptr);
            run.decode(cand);
            const auto fresh = greedy_layout(p, cand.order, cand.rotations, 0.0);
            ASSERT_EQ(cand.placements, fresh) << p.parts.size() << " parts, step " << t;
            if (t % 3 == 0) {
                current = cand;
                run.anchor_last();
            }
        }
    }
}

// A decoding cut short at a cutoff must only ever skip candidates that lose to it: its bound
// is above the cutoff and at or below the exact fitness, and an uncut decoding is exact. The
// cutoffs straddle the exact fitnesses (both variants), so both outcomes occur; decoding with
// a cutoff must not spoil the anchor the next exact decodings start from.
TEST(MultiStartFrame, CutDecodingOnlySkipsLosingCandidates) {
    const RectProblem p = random_rectangles(5, 24, 10, 60, 150, 400);
    FrameSettings s;
    s.seed = 4;
    s.spacing = 0.0;
    FrameRun run(s);
    Chromosome current;
    ASSERT_TRUE(start_anchored(run, p, current));
    int cut = 0, whole = 0;
    for (int t = 0; t < 60; ++t) {
        const auto variant =
            t % 2 == 0 ? FrameRun::Fitness::Utilization : FrameRun::Fitness::UtilizationTimesPlaced;
        Chromosome cand = run.generate_neighbor(current, nullptr);
        Chromosome exact = cand;
        const double f = run.fitness(run.decode(exact), variant);
        // Cutoffs a little above and below the exact fitness, and far below it.
        const double span = 1e-13 * double(t % 5 - 2) - (t % 7 == 0 ? 1.0 : 0.0);
        const double cutoff = f + span;
        const FrameRun::Decoded d = run.decode(cand, cutoff);
        if (d.cut) {
            ++cut;
            EXPECT_GT(d.bound, cutoff) << "step " << t;
            EXPECT_LE(d.bound, f) << "step " << t;
        } else {
            ++whole;
            EXPECT_EQ(run.fitness(d, variant), f) << "step " << t;
            EXPECT_EQ(cand.placements, exact.placements) << "step " << t;
        }
        if (t % 4 == 0) {
            current = exact;
            Chromosome again = exact;
            again.placements.clear();
            run.decode(again);
            run.anchor_last();
            ASSERT_EQ(again.placements, greedy_layout(p, exact.order, exact.rotations, 0.0));
        }
    }
    EXPECT_GT(cut, 0);
    EXPECT_GT(whole, 0);
}

TEST(MultiStartFrame, ObstaclesAreKeptClear) {
    const RectProblem p = random_rectangles(4, 12, 10, 40, 150, 120);
    const std::vector<Polygon> obstacles{rect(0, 0, 60, 50), rect(100, 70, 50, 50)};
    FrameSettings s;
    s.seed = 2;
    s.spacing = 0.0;
    FrameRun run(s);
    ASSERT_TRUE(run.setup(p.parts, p.quantities, p.angles, p.sheet, &obstacles));
    Chromosome c = run.build_start_solution();
    const FrameRun::Decoded d = run.decode(c);
    ASSERT_GT(d.placed, 0u);
    std::vector<Polygon> all_parts = p.parts;
    std::vector<tarsk::records::Placement> all = c.placements;
    for (const Polygon& o : obstacles) {
        tarsk::records::Placement pl;
        pl.part_id = static_cast<std::uint32_t>(all_parts.size());
        all_parts.push_back(o);
        all.push_back(pl);
    }
    EXPECT_EQ(layout_fault(all, all_parts, p.sheet), "");
    double area = 0.0;
    for (const auto& pl : c.placements) area += std::fabs(p.parts[pl.part_id].area());
    EXPECT_NEAR(d.area, area, 1e-9) << "obstacles do not count as placed area";
}

TEST(MultiStartFrame, StartSolutionSources) {
    const RectProblem p = random_rectangles(6, 6, 10, 40, 150, 120);
    Chromosome init;
    init.order = {5, 4, 3, 2, 1, 0};
    init.rotations = {1, 0, 1, 0, 1, 0};
    FrameSettings s;
    s.initial_solution = &init;
    FrameRun run(s);
    ASSERT_TRUE(run.setup(p.parts, p.quantities, p.angles, p.sheet, nullptr));
    Chromosome c = run.start_solution(p.quantities);
    EXPECT_EQ(c.order, init.order);
    EXPECT_EQ(c.rotations, init.rotations);
    EXPECT_FALSE(c.evaluated);

    // A start of the wrong length is ignored for the built start.
    init.rotations.pop_back();
    Chromosome d = run.start_solution(p.quantities);
    EXPECT_EQ(d.order, run.build_start_solution().order);

    // Quantities shorter than the parts: the rest count one each.
    FrameRun short_run(FrameSettings{});
    ASSERT_TRUE(short_run.setup(p.parts, {2}, p.angles, p.sheet, nullptr));
    EXPECT_EQ(short_run.instance_count(), 7u);
}

}  // namespace
}  // namespace tarsk::optimizers
