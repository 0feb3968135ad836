/*
 * Exercises the building blocks of the genetic optimizer without decoding a layout: crossover,
 * mutation, random chromosomes and parent selection. Fixed examples pin the exact children of the
 * three order crossovers, while seeded sweeps check what must hold for arbitrary draws: orders
 * stay permutations and rotations stay within the allowed choices. An optimizer needs its
 * instances built before it can draw or cross chromosomes, and the selection tests also load a
 * population, whose fitness values they set by hand.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "tarsk/optimizers/chromosome.hpp"
#include "tarsk/optimizers/genetic.hpp"

namespace tarsk::optimizers {
namespace {

using Order = std::vector<std::uint32_t>;

// The seed argument replaces the one in config. Pointers inside config, such as the allowed
// rotations, must still be valid while the returned optimizer is used.
GeneticOptimizer make_optimizer(std::size_t n, std::uint32_t seed, GeneticConfig config = {}) {
    config.seed = seed;
    GeneticOptimizer ga(config);
    ga.build_instances(n, {});  // one copy per part: instance i is part i
    return ga;
}

Chromosome chromosome(Order order, std::vector<std::uint64_t> rotations = {}) {
    Chromosome c;
    // Has to come before order is moved from, since the number of zero rotations is taken from its
    // size.
    if (rotations.empty()) rotations.assign(order.size(), 0);
    c.order = std::move(order);
    c.rotations = std::move(rotations);
    return c;
}

TEST(GeneticOperators, CrossoverExamples) {
    {
        // The cut 1..2 is inclusive. The first child keeps 1, 2 there, then reads the second
        // parent from index 3 with wrap-around: 1, 0, 4, 3, 2. Skipping 1 and 2 leaves 0, 4, 3 for
        // slots 3, 4 and 0, which gives 3 1 2 0 4.
        const auto [c1, c2] = order_crossover_orders({0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, 1, 2);
        EXPECT_EQ(c1, (Order{3, 1, 2, 0, 4}));
        EXPECT_EQ(c2, (Order{1, 3, 2, 4, 0}));
    }
    {
        // Only slot 0 is exchanged. The first child takes 2 there, so the 2 it would inherit at
        // slot 2 is mapped back to the displaced 0.
        const auto [c1, c2] = pmx_crossover_orders({0, 1, 2, 3}, {2, 3, 0, 1}, 0, 0);
        EXPECT_EQ(c1, (Order{2, 1, 0, 3}));
        EXPECT_EQ(c2, (Order{0, 3, 2, 1}));
    }
    {
        // Slots 0 and 1 form one cycle, slots 2 and 3 another. The first child takes the first
        // cycle from the first parent and the second cycle from the other parent; the second child
        // does the reverse.
        const auto [c1, c2] = cycle_crossover_orders({0, 1, 2, 3}, {1, 0, 3, 2});
        EXPECT_EQ(c1, (Order{0, 1, 3, 2}));
        EXPECT_EQ(c2, (Order{1, 0, 2, 3}));
    }
}

TEST(GeneticOperators, SingleInstanceChildrenCopyOrdersButCrossRotations) {
    GeneticConfig config;
    for (std::uint32_t op = 0; op < 4; ++op) {
        config.crossover = op;
        GeneticOptimizer ga = make_optimizer(1, 7, config);
        Chromosome a = chromosome({0}, {3}), b = chromosome({0}, {5});
        // Set on both parents so that the checks below show crossover clearing the flag, even
        // though the child orders equal the parent orders.
        a.evaluated = b.evaluated = true;
        const auto [c1, c2] = ga.crossover(a, b);
        EXPECT_EQ(c1.order, Order{0});
        EXPECT_EQ(c2.order, Order{0});
        EXPECT_FALSE(c1.evaluated);
        EXPECT_FALSE(c2.evaluated);
        // Compared as a set: one child must get 3 and the other 5, but either way round is
        // accepted.
        const std::set<std::uint64_t> rots{c1.rotations.at(0), c2.rotations.at(0)};
        EXPECT_EQ(rots, (std::set<std::uint64_t>{3, 5}));
    }
}

// Every operator, on every size from 1 to 9 and many seeds, hands back permutations, also when
// the parents are not permutations (repeats, out-of-range entries, wrong lengths): such parents
// used to send the cycle crossover out of range and the fill loops into endless cycles.
TEST(GeneticOperators, AlwaysReturnPermutations) {
    for (std::size_t n = 1; n <= 9; ++n) {
        for (std::uint32_t seed = 1; seed <= 60; ++seed) {
            GeneticConfig config;
            config.mutation_rate = 1.0;
            config.rotation_mutation_rate = 1.0;
            // The crossover cycles with period 4 and the length damage below with period 3, so the
            // 60 seeds cover each of the 12 combinations five times.
            config.crossover = seed % 4;
            GeneticOptimizer ga = make_optimizer(n, seed, config);
            const Chromosome a = ga.random_chromosome(4);
            const Chromosome b = ga.random_chromosome(4);
            ASSERT_TRUE(ga.is_valid(a));
            std::mt19937 bad_rng(seed);
            Chromosome broken = a;
            // Repeats and out-of-range entries, and a length that differs from n.
            for (auto& v : broken.order) v = static_cast<std::uint32_t>(bad_rng() % (n + 3));
            // Only the order changes length, so it no longer matches the rotations either. Seeds
            // with remainder 2 keep the length, and for n = 1 the removal leaves an empty order.
            if (seed % 3 == 0) broken.order.push_back(0);
            if (seed % 3 == 1 && !broken.order.empty()) broken.order.pop_back();
            const std::pair<const Chromosome*, const Chromosome*> pairs[] = {
                {&a, &b}, {&broken, &b}, {&a, &broken}, {&broken, &broken}};
            for (const auto& [x, y] : pairs) {
                auto [c1, c2] = ga.crossover(*x, *y);
                EXPECT_TRUE(is_permutation_order(c1.order, n)) << n << "/" << seed;
                EXPECT_TRUE(is_permutation_order(c2.order, n)) << n << "/" << seed;
                EXPECT_EQ(c1.rotations.size(), n);
                // Called directly through member pointers, so these three run whatever crossover
                // the config selects.
                for (auto op :
                     {&GeneticOptimizer::order_crossover, &GeneticOptimizer::pmx_crossover,
                      &GeneticOptimizer::cycle_crossover}) {
                    auto [d1, d2] = (ga.*op)(*x, *y);
                    EXPECT_TRUE(is_permutation_order(d1.order, n)) << n << "/" << seed;
                    EXPECT_TRUE(is_permutation_order(d2.order, n)) << n << "/" << seed;
                }
                ga.mutate(c1, 4);
                EXPECT_TRUE(is_permutation_order(c1.order, n));
                for (auto r : c1.rotations) EXPECT_LT(r, 4u);
            }
        }
    }
}

TEST(GeneticOperators, MutationAndRandomChromosomesKeepToAllowedRotations) {
    // Part 0 may only use choice 2, listed twice; part 1 has an empty list, which leaves all four
    // choices open; part 2 may use 1 or 3.
    AllowedRotations allowed{{2, 2}, {}, {1, 3}};
    GeneticConfig config;
    config.allowed_rotations = &allowed;
    config.rotation_mutation_rate = 1.0;
    config.mutation_rate = 0.0;
    GeneticOptimizer ga = make_optimizer(3, 11, config);
    for (int i = 0; i < 200; ++i) {
        Chromosome c = ga.random_chromosome(4);
        EXPECT_EQ(c.rotations[0], 2u);
        EXPECT_TRUE(c.rotations[2] == 1 || c.rotations[2] == 3);
        c.evaluated = true;
        ga.mutate(c, 4);
        EXPECT_FALSE(c.evaluated);  // also when the redraw gave the same choice
        EXPECT_EQ(c.rotations[0], 2u);
        EXPECT_LT(c.rotations[1], 4u);
        EXPECT_TRUE(c.rotations[2] == 1 || c.rotations[2] == 3);
    }
    // One angle or none: every choice is 0.
    for (std::size_t count : {0u, 1u}) {
        GeneticOptimizer plain = make_optimizer(5, 3);
        for (auto r : plain.random_chromosome(count).rotations) EXPECT_EQ(r, 0u);
    }
}

TEST(GeneticOperators, Selections) {
    GeneticConfig config;
    GeneticOptimizer ga = make_optimizer(4, 5, config);
    ga.set_population(std::vector<Chromosome>(4));
    for (const Chromosome& c : ga.population()) EXPECT_EQ(c.fitness, 0.0);
    // All-zero fitness: roulette falls back to a uniform draw; tournament size 0 or 1 too.
    std::map<std::size_t, int> roulette, tournament;
    ga.set_tournament_size(1);
    for (int i = 0; i < 4000; ++i) {
        ++roulette[ga.select_roulette()];
        ++tournament[ga.select_tournament()];
    }
    for (std::size_t i = 0; i < 4; ++i) {
        // 4000 draws over four equal candidates give 1000 each. The standard deviation is about
        // 27, so 150 is a wide margin.
        EXPECT_NEAR(roulette[i], 1000, 150);
        EXPECT_NEAR(tournament[i], 1000, 150);
    }
    // Ranking over fitnesses 0.1 < 0.2 < 0.3 < 0.4: weights 1..4 out of 10.
    std::vector<Chromosome> ranked(4);
    // Fitness rises with the index, so index i has rank weight i + 1, and index 3 is the best one
    // that the large tournament below must find.
    for (std::size_t i = 0; i < 4; ++i) ranked[i].fitness = 0.1 * static_cast<double>(i + 1);
    ga.set_population(std::move(ranked));
    std::map<std::size_t, int> rank;
    for (int i = 0; i < 10000; ++i) ++rank[ga.select_rank()];
    // Index 0 expects 1/10 of the 10000 draws, or 1000, and index 3 expects 4/10, or 4000.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(rank[i], 1000 * (i + 1), 200) << i;
    // A hostile tournament size is bounded and still picks the best.
    ga.set_tournament_size(~std::uint64_t{0});
    EXPECT_EQ(ga.select_tournament(), 3u);
    // Empty population: index 0, no crash.
    ga.set_population({});
    // The 0 returned here is not a usable index, so a caller has to check for an empty population
    // first.
    EXPECT_EQ(ga.select_roulette(), 0u);
    EXPECT_EQ(ga.select_rank(), 0u);
    EXPECT_EQ(ga.select_tournament(), 0u);
}

}  // namespace
}  // namespace tarsk::optimizers
