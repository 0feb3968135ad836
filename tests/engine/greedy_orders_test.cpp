#include "greedy/greedy_orders.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "voskel_test/shapes.hpp"

namespace tarsk::nestengine {
namespace {

using voskel_test::rect;

bool is_permutation_of_n(const InstanceOrder& order, std::size_t n) {
    if (order.size() != n) return false;
    InstanceOrder sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < n; ++i) {
        if (sorted[i] != i) return false;
    }
    return true;
}

// One instance per part unless told otherwise; the turned outlines are the outlines themselves.
GreedyOrderKeys keys_for(const std::vector<Polygon>& parts, std::vector<std::uint32_t> instances) {
    std::vector<std::vector<Polygon>> turned;
    for (const Polygon& p : parts) turned.push_back({p});
    return GreedyOrderKeys(std::move(instances), parts, turned);
}

TEST(GreedyOrders, ZigZagAndRoundRobin) {
    EXPECT_EQ(GreedyOrderKeys::zig_zag({10, 11, 12, 13, 14}), (InstanceOrder{10, 14, 11, 13, 12}));
    EXPECT_TRUE(GreedyOrderKeys::zig_zag({}).empty());

    // P: area 10, three copies (positions 0-2); Q: area 20, one copy (position 3).
    const GreedyOrderKeys keys = keys_for({rect(5, 2), rect(5, 4)}, {0, 0, 0, 1});
    EXPECT_EQ(keys.round_robin_order(), (InstanceOrder{3, 0, 1, 2}));
    EXPECT_EQ(keys.fixed_order(9, keys.default_order(), {}), (InstanceOrder{3, 0, 1, 2}));

    // Built from the run's (part, copy) pairs instead.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs = {
        {0, 0}, {0, 1}, {0, 2}, {1, 0}};
    const GreedyOrderKeys from_pairs(pairs, {rect(5, 2), rect(5, 4)}, {});
    EXPECT_EQ(from_pairs.round_robin_order(), (InstanceOrder{3, 0, 1, 2}));
}

TEST(GreedyOrders, FixedOrdersFollowTheirKeys) {
    // Five parts with distinct areas: fixed order 13 is the zig-zag of area descending.
    const std::vector<Polygon> parts = {rect(1, 1), rect(5, 5), rect(3, 3), rect(4, 4), rect(2, 2)};
    const GreedyOrderKeys keys = keys_for(parts, {0, 1, 2, 3, 4});
    const InstanceOrder def = keys.default_order();
    EXPECT_EQ(def, (InstanceOrder{1, 3, 2, 4, 0}));
    EXPECT_EQ(keys.fixed_order(2, def, def), (InstanceOrder{0, 4, 2, 3, 1}));
    EXPECT_EQ(keys.fixed_order(13, def, def), (InstanceOrder{1, 0, 3, 4, 2}));
    // Order 12 reverses the best order, not the default one.
    EXPECT_EQ(keys.fixed_order(12, def, {4, 3, 2, 1, 0}), (InstanceOrder{0, 1, 2, 3, 4}));
    for (int number = 0; number <= 14; ++number) {
        EXPECT_TRUE(is_permutation_of_n(keys.fixed_order(number, def, def), 5)) << number;
    }
}

TEST(GreedyOrders, MaxSideTiesGoToTheLargerArea) {
    // A and B have the same longest side up to 1e-7: the larger area (B) goes first; C is shorter.
    const GreedyOrderKeys keys =
        keys_for({rect(100, 10), rect(100 + 1e-7, 50), rect(60, 60)}, {0, 1, 2});
    EXPECT_EQ(keys.default_order(), (InstanceOrder{1, 0, 2}));
    EXPECT_TRUE(keys.compare_max_side(1, 0));
    EXPECT_FALSE(keys.compare_max_side(0, 1));
}

TEST(GreedyOrders, ChainedTiesAndBadKeysStillSortSafely) {
    // Longest sides 1e-6 apart in a long chain, outlines that are not numbers, empty outlines and
    // an instance naming no part: every order must still be a permutation (an inconsistent
    // comparator would let the sort run out of its range).
    std::vector<Polygon> parts;
    std::vector<std::uint32_t> instances;
    for (int i = 0; i < 60; ++i) {
        parts.push_back(rect(100 + i * 0.9e-6, 10 + (i * 7) % 13));
        instances.push_back(static_cast<std::uint32_t>(i));
    }
    parts.push_back(Polygon({{0, 0}, {std::nan(""), 0}, {1, 1}}));
    parts.push_back(Polygon());
    instances.push_back(60);
    instances.push_back(61);
    instances.push_back(99);
    const GreedyOrderKeys keys = keys_for(parts, instances);
    const InstanceOrder def = keys.default_order();
    for (int number = 1; number <= 13; ++number) {
        EXPECT_TRUE(is_permutation_of_n(keys.fixed_order(number, def, def), instances.size()))
            << number;
    }
}

TEST(EliteList, UpdateRule) {
    EliteList elites;
    const InstanceOrder order = {0, 1, 2};
    EXPECT_FALSE(elites.offer(order, 0, 5.0, 10));     // placed nothing
    EXPECT_FALSE(elites.offer(order, 10, 5.0, 0));     // no best yet
    EXPECT_FALSE(elites.offer(order, 7, 5.0, 10));     // three below the best
    EXPECT_TRUE(elites.offer(order, 8, 5.0, 10));      // two below the best
    EXPECT_TRUE(elites.offer(order, 12, 1.0, 10));     // better than the best
    EXPECT_FALSE(elites.offer(order, 1, 1.0, ~0ull));  // no overflow in best <= count + 2
    EXPECT_EQ(elites.size(), 2u);

    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i) {
        const std::uint64_t count = 8 + draw_below(rng, 5);
        const double area = static_cast<double>(draw_below(rng, 100));
        elites.offer(order, count, area, 10, /*cut=*/i % 2 == 0);
    }
    elites.sort_and_cut();
    const auto& e = elites.entries();
    ASSERT_LE(e.size(), EliteList::kCapacity);
    for (std::size_t i = 1; i < e.size(); ++i) {
        const bool ordered = e[i - 1].placed_count > e[i].placed_count ||
                             (e[i - 1].placed_count == e[i].placed_count &&
                              e[i - 1].placed_area >= e[i].placed_area);
        EXPECT_TRUE(ordered) << i;
    }
}

TEST(OrderVariants, SmallOrdersAreLeftAlone) {
    std::mt19937 rng(3);
    const InstanceOrder a = {2, 0, 1};
    EXPECT_EQ(order_crossover(a, {0, 1, 2}, rng), a);
    InstanceOrder b = a;
    perturb_order(b, rng);
    EXPECT_EQ(b, a);
    // Parents that are not permutations of the same instances: the first parent comes back.
    EXPECT_EQ(order_crossover({0, 1, 2, 3, 4}, {0, 1, 2, 3, 3}, rng),
              (InstanceOrder{0, 1, 2, 3, 4}));
    EXPECT_EQ(order_crossover({0, 1, 2, 3, 4}, {0, 1, 2, 3}, rng), (InstanceOrder{0, 1, 2, 3, 4}));
}

TEST(OrderVariants, CrossoverKeepsASliceOfTheFirstParent) {
    std::mt19937 rng(11);
    InstanceOrder a(20);
    std::iota(a.begin(), a.end(), 0u);
    InstanceOrder b = a;
    std::reverse(b.begin(), b.end());
    for (int trial = 0; trial < 200; ++trial) {
        const InstanceOrder child = order_crossover(a, b, rng);
        ASSERT_TRUE(is_permutation_of_n(child, 20));
        // Some position keeps a's entry (the kept slice is never empty).
        bool kept = false;
        for (std::size_t i = 0; i < 20; ++i) kept |= child[i] == a[i];
        EXPECT_TRUE(kept);
    }
}

TEST(OrderVariants, EveryVariantIsAPermutation) {
    for (std::size_t n = 1; n <= 9; ++n) {
        InstanceOrder def(n);
        std::iota(def.begin(), def.end(), 0u);
        std::mt19937 rng(static_cast<std::uint32_t>(1000 + n));
        for (int elite_count : {0, 1, 5}) {
            EliteList elites;
            for (int e = 0; e < elite_count; ++e) {
                InstanceOrder o = def;
                std::shuffle(o.begin(), o.end(), rng);
                elites.seed(o, static_cast<std::uint64_t>(n), 1.0 * e);
            }
            OrderVariantGenerator generator(elites, def, rng);
            for (std::uint64_t k = 13; k <= 300; ++k) {
                ASSERT_TRUE(is_permutation_of_n(generator.make_order_variant(k), n))
                    << "n=" << n << " elites=" << elite_count << " k=" << k;
            }
        }
    }
}

TEST(OrderVariants, MisfitElitesFallBackToTheDefaultOrder) {
    // An elite of another length (from a stale run) must not leak into the variants.
    InstanceOrder def = {0, 1, 2, 3, 4, 5};
    EliteList elites;
    elites.seed({0, 1, 2}, 3, 1.0);
    elites.seed({5, 5, 5, 5, 5, 5}, 2, 1.0);
    std::mt19937 rng(5);
    OrderVariantGenerator generator(elites, def, rng);
    for (std::uint64_t k = 13; k < 60; ++k) {
        ASSERT_TRUE(is_permutation_of_n(generator.make_order_variant(k), def.size())) << k;
    }
}

TEST(OrderVariants, SingleEliteCrossoverActsAsReversal) {
    // With one elite, k mod 10 of 0 or 1 behaves as 2: the result is the elite with at most one
    // short segment reversed.
    InstanceOrder def(12);
    std::iota(def.begin(), def.end(), 0u);
    EliteList elites;
    elites.seed(def, 12, 1.0);
    std::mt19937 rng(9);
    OrderVariantGenerator generator(elites, def, rng);
    for (std::uint64_t k : {20ull, 21ull, 30ull, 31ull}) {
        const InstanceOrder v = generator.make_order_variant(k);
        std::size_t first = 0;
        while (first < v.size() && v[first] == def[first]) ++first;
        std::size_t last = v.size();
        while (last > first && v[last - 1] == def[last - 1]) --last;
        InstanceOrder middle(v.begin() + first, v.begin() + last);
        EXPECT_TRUE(std::is_sorted(middle.rbegin(), middle.rend())) << k;
        EXPECT_LE(middle.size(), 6u);
    }
}

}  // namespace
}  // namespace tarsk::nestengine
