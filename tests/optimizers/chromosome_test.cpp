/*
 * Checks that a chromosome is valid for n only when its order is a permutation of 0..n-1 and it
 * carries n rotations, and that repair restores this from damaged input. The repair tests feed
 * their results back through the validity check, then pin which genes must survive and where.
 */
#include "tarsk/optimizers/chromosome.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarsk::optimizers {
namespace {

TEST(Chromosome, Validity) {
    struct Case {
        std::vector<std::uint32_t> order;
        std::size_t rotations;
        std::size_t n;
        bool valid;
    };
    const Case cases[] = {
        {{2, 0, 1}, 3, 3, true},     {{}, 0, 0, true},      {{1, 1, 0}, 3, 3, false},
        {{0, 1, 3}, 3, 3, false},    {{0, 1}, 3, 3, false}, {{0, 1, 2}, 2, 3, false},
        {{0, 1, 2, 3}, 4, 3, false},
    };
    for (const auto& c : cases) {
        Chromosome ch;
        ch.order = c.order;
        ch.rotations.assign(c.rotations, 0);
        EXPECT_EQ(is_valid_chromosome(ch, c.n), c.valid) << ::testing::PrintToString(c.order);
    }
}

TEST(Chromosome, RepairKeepsFirstOccurrencesAndFillsTheRest) {
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        Chromosome c;
        // The first 1 stays in slot 0. The repeated 1 and the out-of-range 7 give way to the
        // missing 0 and 2, whose order depends on the generator, hence the many seeds and the two
        // accepted results.
        c.order = {1, 1, 7};
        c.rotations = {3};
        c.evaluated = true;
        repair_chromosome(c, 3, rng);
        EXPECT_TRUE(is_valid_chromosome(c, 3));
        EXPECT_EQ(c.order[0], 1u);
        EXPECT_TRUE((c.order[1] == 0 && c.order[2] == 2) || (c.order[1] == 2 && c.order[2] == 0));
        EXPECT_EQ(c.rotations, (std::vector<std::uint64_t>{3, 0, 0}));
        EXPECT_FALSE(c.evaluated);
    }
}

TEST(Chromosome, RepairOfWrongLengths) {
    std::mt19937 rng(5);
    Chromosome longer;
    // For n = 4 the order must shrink to four entries, and the 4 in front is out of range; 3 and 2
    // have to keep their slots.
    longer.order = {4, 3, 2, 1, 0, 9};
    repair_chromosome(longer, 4, rng);
    EXPECT_TRUE(is_valid_chromosome(longer, 4));
    EXPECT_EQ(longer.order[1], 3u);
    EXPECT_EQ(longer.order[2], 2u);

    Chromosome shorter;
    shorter.order = {2};
    repair_chromosome(shorter, 5, rng);
    EXPECT_TRUE(is_valid_chromosome(shorter, 5));
    EXPECT_EQ(shorter.order[0], 2u);

    Chromosome empty;
    empty.order = {3, 3};
    repair_chromosome(empty, 0, rng);
    EXPECT_TRUE(empty.order.empty());
}

}  // namespace
}  // namespace tarsk::optimizers
