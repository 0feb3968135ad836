/*
 * Checks the helpers that perturb a placement order and choose rotations. Hand-computed tables pin
 * exact results, while the random moves run many times from fixed seeds and are judged by
 * properties that must hold whatever is drawn. The moves change a vector of indices in place. A
 * null list stands for a part that may take any rotation, both as the result of
 * allowed_rotation_list and as the input of draw_different_rotation.
 */
#include "tarsk/optimizers/order_moves.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace tarsk::optimizers {
namespace {

TEST(MoveEntry, InsertionExamples) {
    struct Case {
        // `to` is the index in the finished order: 0 -> 2 lifts out 0, leaving 1 2 3, then puts it
        // back at index 2, giving 1 2 0 3.
        std::size_t from, to;
        std::vector<std::uint32_t> expected;
    };
    // a b c d = 0 1 2 3
    const Case cases[] = {
        {0, 2, {1, 2, 0, 3}},  // {a,b,c,d} -> {b,c,a,d}
        {3, 1, {0, 3, 1, 2}},  // {a,b,c,d} -> {a,d,b,c}
        {1, 1, {0, 1, 2, 3}}, {0, 3, {1, 2, 3, 0}},
        {3, 0, {3, 0, 1, 2}}, {4, 0, {0, 1, 2, 3}},  // out of range: unchanged
    };
    for (const auto& c : cases) {
        std::vector<std::uint32_t> order{0, 1, 2, 3};
        move_entry(order, c.from, c.to);
        EXPECT_EQ(order, c.expected) << c.from << " -> " << c.to;
    }
}

TEST(OrderMoves, KeepAPermutationAndChangeSomething) {
    std::mt19937 rng(42);
    using Move = void (*)(std::mt19937&, std::vector<std::uint32_t>&);
    const Move moves[] = {&swap_move, &insertion_move, &reversal_move};
    for (Move move : moves) {
        std::vector<std::uint32_t> order(10);
        std::iota(order.begin(), order.end(), 0u);
        // A single draw may leave the order as it was; the test asks only for one change in 200
        // draws per move.
        bool changed = false;
        for (int i = 0; i < 200; ++i) {
            auto before = order;
            move(rng, order);
            changed = changed || before != order;
            // Sorts a copy, because the next draw continues from the shuffled order itself. A lost
            // or doubled index shows up as a difference from 0..9.
            auto sorted = order;
            std::sort(sorted.begin(), sorted.end());
            std::vector<std::uint32_t> ident(10);
            std::iota(ident.begin(), ident.end(), 0u);
            ASSERT_EQ(sorted, ident);
        }
        EXPECT_TRUE(changed);
    }
}

TEST(OrderMoves, SwapAndInsertionAlwaysMoveTwoDistinctPositions) {
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        // Two entries have just one other arrangement, so a draw that picked the same position
        // twice would leave {0, 1} and fail.
        std::vector<std::uint32_t> a{0, 1}, b{0, 1};
        swap_move(rng, a);
        insertion_move(rng, b);
        EXPECT_EQ(a, (std::vector<std::uint32_t>{1, 0}));
        EXPECT_EQ(b, (std::vector<std::uint32_t>{1, 0}));
    }
}

TEST(OrderMoves, ShortOrdersAreLeftAlone) {
    std::mt19937 rng(1);
    std::vector<std::uint32_t> empty, one{5};
    for (auto* move : {&swap_move, &insertion_move, &reversal_move}) {
        move(rng, empty);
        move(rng, one);
    }
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(one, std::vector<std::uint32_t>{5});
}

TEST(AllowedRotationList, NullWhenThePartIsFree) {
    // Part 0 has a list, part 1 an empty one, and index 2 lies past the table; the last two count
    // as free, like a null table.
    const AllowedRotations table{{1, 2}, {}};
    EXPECT_EQ(allowed_rotation_list(nullptr, 0), nullptr);
    EXPECT_EQ(allowed_rotation_list(&table, 1), nullptr);
    EXPECT_EQ(allowed_rotation_list(&table, 2), nullptr);
    ASSERT_NE(allowed_rotation_list(&table, 0), nullptr);
    EXPECT_EQ(*allowed_rotation_list(&table, 0), (std::vector<std::uint64_t>{1, 2}));
}

TEST(AllowedRotations, DeduplicationKeepsFirstOccurrences) {
    // The result keeps the order of first appearance instead of sorting: 3 1 3 0 1 becomes 3 1 0.
    // An empty list stays empty, so its part stays free.
    const AllowedRotations in{{2, 2}, {3, 1, 3, 0, 1}, {}};
    const AllowedRotations expected{{2}, {3, 1, 0}, {}};
    EXPECT_EQ(deduplicate_allowed_rotations(in), expected);
}

TEST(DrawDifferentRotation, CasesWithoutAnotherChoiceEndAtOnce) {
    // These used to be "draw until different" loops; a list of repeated entries never ended.
    struct Case {
        std::vector<std::uint64_t> list;  // empty = free part
        std::size_t rotation_count;
        std::uint64_t current;
    };
    const Case cases[] = {
        {{2, 2}, 4, 2}, {{2, 2, 2, 2, 2}, 4, 2},
        {{1}, 4, 1},    {{1}, 4, 0},  // one-entry list: the rotation stays
        {{}, 1, 0},     {{}, 0, 0},
    };
    std::mt19937 rng(3);
    for (const auto& c : cases) {
        // The case table marks a free part by an empty list, which has to become a null pointer
        // for the call.
        const auto* list = c.list.empty() ? nullptr : &c.list;
        EXPECT_FALSE(draw_different_rotation(rng, list, c.rotation_count, c.current).has_value())
            << "list size " << c.list.size() << " current " << c.current;
    }
}

TEST(DrawDifferentRotation, AlwaysDiffersAndCoversTheChoices) {
    std::mt19937 rng(11);
    const std::vector<std::uint64_t> list{4, 4, 6, 9, 6};
    std::set<std::uint64_t> seen_list, seen_free;
    for (int i = 0; i < 400; ++i) {
        auto r = draw_different_rotation(rng, &list, 12, 6);
        ASSERT_TRUE(r.has_value());
        EXPECT_NE(*r, 6u);
        seen_list.insert(*r);
        auto f = draw_different_rotation(rng, nullptr, 4, 2);
        ASSERT_TRUE(f.has_value());
        EXPECT_NE(*f, 2u);
        EXPECT_LT(*f, 4u);
        seen_free.insert(*f);
    }
    // Equality checks both directions: the repeated 4 and 6 add no further choices, and both
    // remaining values, 4 and 9, turn up within 400 draws.
    EXPECT_EQ(seen_list, (std::set<std::uint64_t>{4, 9}));
    EXPECT_EQ(seen_free, (std::set<std::uint64_t>{0, 1, 3}));
}

}  // namespace
}  // namespace tarsk::optimizers
