/*
 * Runs the memetic optimizer on seeded random rectangles and checks its result, its counters and
 * its reason for stopping. Other tests call its building blocks directly: crossover, cut points,
 * parent selection and random individuals. Those that need a problem first call optimize with zero
 * generations, then use the same optimizer object.
 */
#include "tarsk/optimizers/memetic.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "support/layout_checks.hpp"

namespace tarsk::optimizers {
namespace {

using testing::layout_fault;
using testing::random_rectangles;
using testing::RectProblem;

// Keeps runs small. The target utilization of 2.0 is more than a layout without overlaps can
// cover, so reaching the target cannot end a run early.
MemeticConfig memetic_config(std::int32_t seed) {
    MemeticConfig c;
    c.seed = seed;
    c.population_size = 6;
    c.generations = 4;
    c.local_search_steps = 3;
    c.spacing = 0.0;
    c.target_utilization = 2.0;
    return c;
}

Chromosome memetic_chromosome(std::vector<std::uint32_t> order,
                              std::vector<std::uint64_t> rotations) {
    Chromosome c;
    c.order = std::move(order);
    c.rotations = std::move(rotations);
    return c;
}

// Sorts a copy and compares each entry with its index, so a duplicate or a gap shows up: {0, 2, 2}
// fails at index 1. An empty order passes.
bool memetic_is_perm(const std::vector<std::uint32_t>& order) {
    std::vector<std::uint32_t> s = order;
    std::sort(s.begin(), s.end());
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] != i) return false;
    return true;
}

TEST(Memetic, ResultIsNoWorseThanTheInitialPopulation) {
    const RectProblem p = random_rectangles(13, 14, 10, 50, 150, 120);
    // The same seed, 3, in both runs is what makes this start comparable with the full run below.
    MemeticConfig c0 = memetic_config(3);
    c0.generations = 1;
    c0.elite_count = c0.population_size;  // generation 0 copies the initial population
    const MemeticResult start = memetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c0);
    const MemeticResult r =
        memetic_optimize(p.parts, p.quantities, p.angles, p.sheet, memetic_config(3));
    ASSERT_TRUE(r.ok());
    EXPECT_GE(r.score + 1e-12, start.score);
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
    EXPECT_GE(r.evaluations, 6u);
    // One history entry per generation holds because a run this short records at an interval of 1.
    EXPECT_EQ(r.history.size(), r.generations_run);
}

TEST(Memetic, FullEliteMakesNoChildrenAndStagnates) {
    const RectProblem p = random_rectangles(13, 8, 10, 50, 150, 120);
    MemeticConfig c = memetic_config(2);
    // More elites than the population of 6 leave no room for children. The best score then cannot
    // improve, so the run ends after 7 stagnant generations with just the 6 initial evaluations.
    c.elite_count = 10;
    c.generations = 100;
    c.max_stagnation = 7;
    const MemeticResult r = memetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(r.stop_reason, kFrameStopStagnation);
    EXPECT_EQ(r.generations_run, 7u);
    EXPECT_EQ(r.evaluations, 6u);
    EXPECT_EQ(r.total_steps, 0u);
}

TEST(Memetic, OrderCrossover) {
    Chromosome a = memetic_chromosome({0, 1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1, 1});
    Chromosome b = memetic_chromosome({6, 5, 4, 3, 2, 1, 0}, {2, 2, 2, 2, 2, 2, 2});
    // Positions 2 to 4, both included, keep 2, 3, 4 from the first parent. The remaining values
    // come in the second parent's order, 6, 5, 1, 0, and fill the free positions.
    const Chromosome child = MemeticOptimizer::order_crossover(a, b, 2, 4);
    EXPECT_TRUE(memetic_is_perm(child.order));
    EXPECT_EQ(child.order, (std::vector<std::uint32_t>{6, 5, 2, 3, 4, 1, 0}));
    // Rotations are indexed by instance, not by position in the order: each instance takes its
    // rotation from the parent that supplied it.
    for (std::uint32_t v : {2u, 3u, 4u}) EXPECT_EQ(child.rotations[v], 1u);
    for (std::uint32_t v : {0u, 1u, 5u, 6u}) EXPECT_EQ(child.rotations[v], 2u);
    EXPECT_FALSE(child.evaluated);
    // Identical parents give the same child.
    for (std::size_t c1 = 0; c1 < 7; ++c1)
        for (std::size_t c2 = c1; c2 < 7; ++c2) {
            const Chromosome same = MemeticOptimizer::order_crossover(a, a, c1, c2);
            EXPECT_EQ(same.order, a.order);
            EXPECT_EQ(same.rotations, a.rotations);
        }
    // Equal cut points: at the last position (n-2, n-1), elsewhere (c, c+1).
    EXPECT_EQ(MemeticOptimizer::cut_points(6, 6, 7), (std::pair<std::size_t, std::size_t>{5, 6}));
    EXPECT_EQ(MemeticOptimizer::cut_points(2, 2, 7), (std::pair<std::size_t, std::size_t>{2, 3}));
    // Cut points given in descending order come back ascending.
    EXPECT_EQ(MemeticOptimizer::cut_points(5, 1, 7), (std::pair<std::size_t, std::size_t>{1, 5}));
}

TEST(Memetic, SelectionStaysInRangeAndTerminates) {
    const RectProblem p = random_rectangles(13, 6, 10, 50, 150, 120);
    std::vector<Chromosome> pop(5);
    // All fitness values are zero or negative, so selection must cope with weights that are not
    // positive.
    for (std::size_t i = 0; i < pop.size(); ++i) pop[i].fitness = -0.1 * double(i);
    for (std::int32_t sel : {0, 1, 2}) {
        MemeticConfig c = memetic_config(4);
        c.selection = sel;
        c.tournament_size = sel == 0 ? 0 : 3;  // size 0 always answers index 0
        c.generations = 0;
        MemeticOptimizer opt(c);
        opt.optimize(p.parts, p.quantities, p.angles, p.sheet);
        for (int t = 0; t < 200; ++t) {
            const std::size_t i = opt.select_parent(pop);
            ASSERT_LT(i, pop.size());
            // The two parents must differ even when each single draw answers index 0; redrawing
            // until they differ would then never end.
            const auto [p1, p2] = opt.select_parents(pop);
            ASSERT_LT(p1, pop.size());
            ASSERT_LT(p2, pop.size());
            ASSERT_NE(p1, p2);
        }
        // For an empty population 0 is only a fallback, not a usable index.
        EXPECT_EQ(opt.select_parent({}), 0u);
    }
    // A whole run with tournament size 0 ends.
    MemeticConfig c = memetic_config(4);
    c.tournament_size = 0;
    c.population_size = 5;
    const MemeticResult r = memetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    EXPECT_EQ(r.generations_run, 4u);
}

TEST(Memetic, RandomIndividualsRespectAllowedLists) {
    const RectProblem p = random_rectangles(13, 6, 10, 50, 150, 120);
    // Four angles are passed instead of the problem's own, so that the allowed indices 1 to 3
    // exist.
    const std::vector<double> angles{0.0, 0.5, 1.0, 1.5};
    const AllowedRotations allowed{{1, 3}, {2}};
    MemeticConfig c = memetic_config(5);
    c.generations = 0;
    // The config holds a pointer, so the list must outlive the optimizer.
    c.allowed_rotations = &allowed;
    MemeticOptimizer opt(c);
    opt.optimize(p.parts, p.quantities, angles, p.sheet);
    for (int t = 0; t < 100; ++t) {
        const Chromosome ind = opt.random_individual();
        ASSERT_TRUE(memetic_is_perm(ind.order));
        ASSERT_TRUE(ind.rotations[0] == 1 || ind.rotations[0] == 3);
        ASSERT_EQ(ind.rotations[1], 2u);
        for (std::uint64_t r : ind.rotations) ASSERT_LT(r, 4u);
    }
    EXPECT_EQ(MemeticOptimizer::history_interval(5000), 5u);
    EXPECT_EQ(MemeticOptimizer::history_interval(200), 1u);
}

}  // namespace
}  // namespace tarsk::optimizers
