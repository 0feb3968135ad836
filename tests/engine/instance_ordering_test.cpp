/*
 * Checks order_instances, which turns a problem's parts into a sequence of part positions for a
 * numeric mode, along with its helpers complexity_score and compare_bbox_area_desc. Problems are
 * built from bare outlines, and the expected orders are lists of positions in that outline list.
 * One test holds for a whole range of modes that the result is a permutation, even for degenerate
 * outlines; the others pin the exact order or the leading entries of single modes.
 */
#include "greedy/instance_ordering.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "voskel_test/shapes.hpp"

namespace {

using tarsk::Polygon;
using namespace tarsk::nestengine;
using namespace tarsk::records;

using voskel_test::rect;
Polygon l_shape() { return Polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}); }

// Ids equal list positions, so an expected order can be read as indices into the outlines.
// Outlines beyond the end of qty get quantity 1.
NestingProblem problem_of(std::vector<Polygon> outlines, std::vector<std::uint32_t> qty = {}) {
    NestingProblem p;
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        PartDefinition part;
        part.id = static_cast<std::uint32_t>(i);
        part.shape = std::move(outlines[i]);
        part.quantity = i < qty.size() ? qty[i] : 1u;
        p.parts.push_back(std::move(part));
    }
    return p;
}

// The size check comes first so that s[i] stays in range. A duplicate shows up after sorting: {0,
// 0, 2} has 0 at index 1 and fails.
bool is_permutation_of_positions(const std::vector<std::uint32_t>& order, std::size_t n) {
    std::vector<std::uint32_t> s = order;
    std::sort(s.begin(), s.end());
    if (s.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] != i) return false;
    }
    return true;
}

TEST(InstanceOrdering, EveryModeReturnsAPermutation) {
    // A NaN used as a sort key would break the strict weak ordering std::sort relies on, so one
    // outline carries a NaN coordinate.
    const double nan = std::nan("");
    const NestingProblem p =
        problem_of({l_shape(), rect(10, 10), rect(20, 2), Polygon({{0, 0}, {4, 0}, {0, 3}}),
                    Polygon({{0, 0}, {1, 1}}), Polygon(), Polygon({{0, 0}, {nan, 0}, {1, 1}}),
                    rect(10, 10).rotated(std::numbers::pi / 2)},
                   {1, 3, 0, 2, 1, 1, 1, 2});
    for (std::uint32_t mode = 0; mode <= 8; ++mode) {
        EXPECT_TRUE(is_permutation_of_positions(order_instances(p, mode), p.parts.size()))
            << "mode " << mode;
    }
    EXPECT_TRUE(is_permutation_of_positions(order_instances(p, 0xFFFFFFFFu), p.parts.size()));
    const NestingProblem empty;
    for (std::uint32_t mode = 0; mode <= 7; ++mode) {
        EXPECT_TRUE(order_instances(empty, mode).empty());
    }
}

TEST(InstanceOrdering, KeyedModes) {
    // 0: L (area 36, box 100), 1: square 10 (100), 2: strip 20 x 2 (40, perimeter 44),
    // 3: triangle (6, box 12, perimeter 12).
    const NestingProblem p =
        problem_of({l_shape(), rect(10, 10), rect(20, 2), Polygon({{0, 0}, {4, 0}, {0, 3}})});
    struct Case {
        std::uint32_t mode;
        std::vector<std::uint32_t> expected;
    };
    // The hull of the L loses only half of the 8 x 8 notch, 100 - 32 = 68, which gives the
    // solidity 36 / 68 = 0.53.
    const Case cases[] = {
        {0, {1, 2, 0, 3}},  // net area
        {1, {0, 1, 2, 3}},  // box area: L and square tie at 100, kept in order
        {2, {2, 0, 1, 3}},  // perimeter 44, 40, 40, 12
        {3, {0, 1, 2, 3}},  // solidity: the L (0.53) first, convex ones keep their order
        {4, {0, 1, 2, 3}},  // complexity: L 110 before the square 100
        {7, {0, 1, 2, 3}}, {42, {0, 1, 2, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(order_instances(p, c.mode), c.expected) << c.mode;
}

TEST(InstanceOrdering, ComplexityScore) {
    EXPECT_DOUBLE_EQ(complexity_score(rect(10, 10)), 100.0);
    EXPECT_NEAR(complexity_score(l_shape()), 110.0, 1e-9);
    // A flat outline: no division by a zero box.
    EXPECT_DOUBLE_EQ(complexity_score(Polygon({{0, 0}, {5, 0}, {10, 0}})), 0.0);

    // The L stands second here, so mode 4 has to move it; in KeyedModes the expected order equals
    // the input order.
    const NestingProblem p = problem_of({rect(10, 10), l_shape()});
    EXPECT_EQ(order_instances(p, 4), (std::vector<std::uint32_t>{1, 0}));
}

TEST(InstanceOrdering, SolidityOfUnbuildableHullCountsAsOne) {
    // Were the two-point outline given solidity 0, it would sort ahead of the L.
    const NestingProblem p = problem_of({Polygon({{0, 0}, {1, 1}}), l_shape(), rect(3, 3)});
    const auto order = order_instances(p, 3);
    EXPECT_EQ(order.front(), 1u);
}

TEST(InstanceOrdering, FeatureGroupsCountEachPartOnce) {
    // Large convex square first, then the medium ones; the concave L after the convex strip.
    const NestingProblem p = problem_of({l_shape(), rect(30, 30), rect(8, 5)}, {5, 0, 9});
    // Quantities 5, 0 and 9 neither repeat a part nor remove one.
    EXPECT_EQ(order_instances(p, 5), (std::vector<std::uint32_t>{1, 2, 0}));
}

TEST(InstanceOrdering, SimilarityPutsTheBestPairFirst) {
    const NestingProblem p = problem_of({l_shape(), rect(10, 4), Polygon({{0, 0}, {9, 0}, {0, 1}}),
                                         rect(10, 4).rotated(std::numbers::pi / 2)});
    const auto order = order_instances(p, 6);
    ASSERT_EQ(order.size(), 4u);
    // The rectangle and its quarter-turned copy may lead in either order.
    EXPECT_TRUE((order[0] == 1 && order[1] == 3) || (order[0] == 3 && order[1] == 1));
}

TEST(InstanceOrdering, CompareBboxAreaDesc) {
    const NestingProblem p = problem_of({rect(2, 2), rect(3, 1), Polygon()});
    // Box areas are 4 and 3, so the larger box compares first.
    EXPECT_TRUE(compare_bbox_area_desc(p, 0, 1));
    EXPECT_FALSE(compare_bbox_area_desc(p, 1, 0));
    EXPECT_TRUE(compare_bbox_area_desc(p, 1, 2));  // an empty outline has no area
}

}  // namespace
