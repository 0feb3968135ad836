// The runs of one multi-start call share their best layout: the adoption rule, the slot, a run
// that falls behind continuing from the shared layout, and a run that shares with nobody
// searching exactly as one that does not share.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "support/layout_checks.hpp"
#include "tarsk/optimizers/iterated_local_search.hpp"
#include "tarsk/optimizers/lahc.hpp"
#include "tarsk/optimizers/memetic.hpp"
#include "tarsk/optimizers/multi_start_share.hpp"
#include "tarsk/optimizers/tabu_search.hpp"

namespace tarsk::optimizers {
namespace {

using testing::layout_fault;
using testing::random_rectangles;
using testing::RectProblem;

constexpr double kUnbounded = std::numeric_limits<double>::infinity();

TEST(SharedBest, AdoptionRule) {
    // Fitness: lower is better; the placement gap 1e-9 is what the compactness tie-break spans.
    struct Case {
        const char* what;
        double own_fitness, own_box, shared_fitness, shared_box;
        bool adopts;
    };
    const Case cases[] = {
        {"shared is worse", -0.80, 100.0, -0.70, 50.0, false},
        {"shared is the same layout", -0.80, 100.0, -0.80, 100.0, false},
        {"shared places more", -0.70, 50.0, -0.80, 100.0, true},
        {"same parts, box 5 % smaller", -0.80 - 1e-10, 105.0, -0.80 - 2e-10, 100.0, true},
        {"same parts, box within the margin", -0.80 - 1e-10, 100.5, -0.80 - 2e-10, 100.0, false},
        {"better fitness but an unknown box", -0.80 - 1e-10, kUnbounded, -0.80 - 2e-10, 100.0,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            share_adopts(c.own_fitness, c.own_box, c.shared_fitness, c.shared_box, 0.01, 1e-9),
            c.adopts)
            << c.what;
    }
}

Chromosome evaluated_order(std::vector<std::uint32_t> order, double fitness) {
    Chromosome c;
    c.rotations.assign(order.size(), 0);
    c.order = std::move(order);
    c.fitness = fitness;
    c.evaluated = true;
    return c;
}

TEST(SharedBest, SlotKeepsTheBestOfferAndHandsOutCopies) {
    SharedBest slot(4, 0.01);
    Chromosome out;
    EXPECT_EQ(slot.fitness(), kUnbounded);
    EXPECT_FALSE(slot.take_if_clearly_better(0.0, 1.0, 1e-9, out)) << "an empty slot";

    EXPECT_TRUE(slot.offer(evaluated_order({0, 1, 2}, -0.5), 10.0));
    EXPECT_FALSE(slot.offer(evaluated_order({2, 1, 0}, -0.4), 5.0)) << "a worse offer";
    Chromosome unevaluated = evaluated_order({1, 0, 2}, -0.9);
    unevaluated.evaluated = false;
    EXPECT_FALSE(slot.offer(unevaluated, 5.0));
    EXPECT_TRUE(slot.offer(evaluated_order({1, 2, 0}, -0.6), 10.0));
    EXPECT_EQ(slot.fitness(), -0.6);
    EXPECT_EQ(slot.updates(), 2u);

    EXPECT_FALSE(slot.take_if_clearly_better(-0.6, 10.0, 1e-9, out)) << "the run's own layout";
    ASSERT_TRUE(slot.take_if_clearly_better(-0.3, 10.0, 1e-9, out));
    EXPECT_EQ(out.order, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(out.rotations, (std::vector<std::uint64_t>{0, 0, 0}));
    EXPECT_FALSE(out.evaluated);
}

// One optimizer of each kind, small enough to finish by its iteration cap.
struct ModeResult {
    double fitness = 0.0;
    std::uint64_t adoptions = 0;
    std::vector<records::Placement> placements;
};

template <class Config>
Config share_capped(Config c, const Chromosome* start) {
    c.seed = 5;
    c.spacing = 0.0;
    c.time_limit = 60.0;
    c.target_utilization = 2.0;
    c.initial_solution = start;
    return c;
}

template <class Optimizer, class Config>
ModeResult run_mode(const RectProblem& p, const Config& config, SharedBest* slot) {
    Optimizer optimizer(config);
    optimizer.share_best(slot);
    const auto r = optimizer.optimize(p.parts, p.quantities, p.angles, p.sheet);
    EXPECT_TRUE(r.ok());
    return {r.best.fitness, r.adoptions, r.sheet.placements};
}

ModeResult run_named(const std::string& mode, const RectProblem& p, const Chromosome* start,
                     SharedBest* slot) {
    if (mode == "LAHC") {
        LAHCConfig c = share_capped(LAHCConfig{}, start);
        c.max_iterations = 12;
        return run_mode<LAHCOptimizer>(p, c, slot);
    }
    if (mode == "TABU") {
        TabuSearchConfig c = share_capped(TabuSearchConfig{}, start);
        c.max_iterations = 3;
        c.neighborhood_size = 4;
        return run_mode<TabuSearchOptimizer>(p, c, slot);
    }
    if (mode == "ILS") {
        ILSConfig c = share_capped(ILSConfig{}, start);
        c.max_iterations = 2;
        c.local_search_steps = 4;
        return run_mode<ILSOptimizer>(p, c, slot);
    }
    MemeticConfig c = share_capped(MemeticConfig{}, start);
    c.population_size = 3;
    c.elite_count = 1;
    c.generations = 2;
    c.local_search_steps = 3;
    return run_mode<MemeticOptimizer>(p, c, slot);
}

const char* const kModes[] = {"LAHC", "TABU", "ILS", "MEMETIC"};

// Rectangles on a long strip: every order places everything, so layouts differ only in how
// much of the strip they take. Largest first packs tightly; smallest first leaves the large
// parts to stand out at the top.
RectProblem strip_problem() { return random_rectangles(31, 18, 8, 70, 160, 2000); }

Chromosome order_by_area(const RectProblem& p, bool largest_first) {
    Chromosome c;
    for (std::uint32_t i = 0; i < p.parts.size(); ++i) c.order.push_back(i);
    std::stable_sort(c.order.begin(), c.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const double x = std::fabs(p.parts[a].area()), y = std::fabs(p.parts[b].area());
        return largest_first ? x > y : x < y;
    });
    c.rotations.assign(p.parts.size(), 0);
    return c;
}

TEST(SharedBest, ARunFarBehindContinuesFromTheSharedLayout) {
    const RectProblem p = strip_problem();
    const Chromosome good = order_by_area(p, true);
    const Chromosome poor = order_by_area(p, false);
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        // A checkpoint at (nearly) every chance, so that the capped runs meet some.
        SharedBest slot(1'000'000'000, 0.01);
        const ModeResult first = run_named(mode, p, &good, &slot);
        ASSERT_EQ(first.placements.size(), p.parts.size());
        EXPECT_EQ(first.adoptions, 0u) << "nothing better was shared";
        EXPECT_LE(slot.fitness(), first.fitness);

        const ModeResult alone = run_named(mode, p, &poor, nullptr);
        const double shared = slot.fitness();
        ASSERT_GT(alone.fitness, shared + 1e-12)
            << "the fixture needs a poor start that stays behind on its own";

        const ModeResult second = run_named(mode, p, &poor, &slot);
        EXPECT_GE(second.adoptions, 1u);
        EXPECT_LE(second.fitness, shared);
        EXPECT_EQ(second.placements.size(), p.parts.size());
        EXPECT_EQ(layout_fault(second.placements, p.parts, p.sheet), "");
    }
}

TEST(SharedBest, AStagnatingTabuRunTakesTheSharedLayoutInsteadOfAKick) {
    const RectProblem p = strip_problem();
    const Chromosome good = order_by_area(p, true);
    const Chromosome poor = order_by_area(p, false);
    SharedBest slot(0, 0.01);  // no checkpoints: only stagnation looks at the slot
    const ModeResult first = run_named("TABU", p, &good, &slot);
    TabuSearchConfig c = share_capped(TabuSearchConfig{}, &poor);
    c.max_iterations = 12;
    c.neighborhood_size = 4;
    c.diversification_threshold = 1;
    const ModeResult second = run_mode<TabuSearchOptimizer>(p, c, &slot);
    EXPECT_GE(second.adoptions, 1u);
    EXPECT_LE(second.fitness, first.fitness);
}

TEST(SharedBest, ARunThatSharesWithNobodySearchesAsAlone) {
    // Its own offers are never clearly better than its own best, so nothing it does depends on
    // the slot: with a fixed seed and an iteration cap the layouts are identical.
    const RectProblem p = random_rectangles(12, 16, 10, 60, 150, 400);
    for (const char* mode : kModes) {
        SCOPED_TRACE(mode);
        SharedBest slot(1'000'000'000, 0.0);
        const ModeResult alone = run_named(mode, p, nullptr, nullptr);
        const ModeResult shared = run_named(mode, p, nullptr, &slot);
        EXPECT_EQ(shared.adoptions, 0u);
        EXPECT_EQ(shared.fitness, alone.fitness);
        EXPECT_EQ(shared.placements, alone.placements);
        EXPECT_EQ(slot.fitness(), alone.fitness);
    }
}

}  // namespace
}  // namespace tarsk::optimizers
