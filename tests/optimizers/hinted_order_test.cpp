#include "tarsk/optimizers/hinted_order.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarsk {
namespace {

constexpr double kPi = 3.141592653589793;

TEST(NearestAngleIndex, Table) {
    struct Case {
        double angle;
        std::vector<double> angles;
        std::size_t expected;
    };
    const Case cases[] = {
        {0.0, {}, 0},
        {6.2, {0.0, 3.0}, 0},  // 0.083 across the turn beats 3.2
        {2.0, {1.0, 1.0}, 0},  // ties keep the earlier index
        {-2.0, {1.0, 1.0}, 0},
        {1.6, {0.0, kPi / 2, kPi, 3 * kPi / 2}, 1},
        {-0.1, {0.0, kPi / 2, kPi, 3 * kPi / 2}, 0},
        {-kPi / 2, {0.0, kPi / 2, kPi, 3 * kPi / 2}, 3},
        {std::numeric_limits<double>::quiet_NaN(), {1.0, 2.0}, 0},
        // Whole turns on either side do not matter (a plain difference beyond a turn once
        // came out negative and won).
        {3.0 + 4 * kPi, {0.0, 3.0}, 1},
        {kPi / 2 - 6 * kPi, {0.0, kPi / 2, kPi}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(optimizers::nearest_angle_index(c.angle, c.angles), c.expected) << c.angle;
    }
}

records::OrderHint make_hint(std::vector<std::uint32_t> order, std::vector<double> angles) {
    records::OrderHint hint;
    hint.part_order = std::move(order);
    hint.preferred_angles = std::move(angles);
    return hint;
}

TEST(InitialOrderFromHint, Examples) {
    const std::vector<double> angles{0.0, kPi / 2, kPi, 3 * kPi / 2};
    const std::vector<std::uint32_t> quantities{1, 2, 3};
    struct Case {
        std::vector<std::uint32_t> part_order;
        std::vector<std::uint32_t> order;
        std::vector<std::uint64_t> rotations;
    };
    const Case cases[] = {
        {{2, 0, 1}, {3, 4, 5, 0, 1, 2}, {0, 1, 1, 2, 2, 2}},
        {{2, 0}, {3, 4, 5, 0}, {0, 0, 0, 2, 2, 2}},
        {{}, {}, {}},
        // Parts beyond the quantity list are skipped.
        {{7, 1}, {1, 2}, {0, 1, 1, 0, 0, 0}},
        // A part listed twice contributes its copies once: the order never repeats an instance.
        {{1, 1, 0, 2}, {1, 2, 0, 3, 4, 5}, {0, 1, 1, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        auto hinted = optimizers::initial_order_from_hint(
            make_hint(c.part_order, {0, kPi / 2, kPi}), quantities, angles);
        EXPECT_EQ(hinted.order, c.order) << ::testing::PrintToString(c.part_order);
        EXPECT_EQ(hinted.rotations, c.rotations) << ::testing::PrintToString(c.part_order);
    }
}

TEST(InitialOrderFromHint, MissingPreferredAngleMeansAngleZero) {
    auto hinted = optimizers::initial_order_from_hint(make_hint({1, 0}, {kPi}), {1, 1}, {kPi, 0.0});
    EXPECT_EQ(hinted.order, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(hinted.rotations, (std::vector<std::uint64_t>{0, 1}));
}

TEST(HintedStart, AcceptsOnlyAPermutationOfTheWholeInstanceList) {
    const std::vector<double> angles{0.0, kPi};
    const std::vector<std::uint32_t> quantities{2, 1};
    struct Case {
        std::vector<std::uint32_t> part_order;
        std::size_t n;
        bool accepted;
    };
    const Case cases[] = {
        {{1, 0}, 3, true},
        {{1}, 3, false},        // omits part 0: shorter than the list
        {{1, 1, 1}, 3, false},  // a repeated part is not a way to reach the right length
        {{0, 0}, 3, false},
        {{1, 0}, 4, false},  // instance list longer than the quantities (a part beyond them)
        {{}, 3, false},
    };
    for (const auto& c : cases) {
        const auto hint = make_hint(c.part_order, {kPi, 0.0});
        auto start = optimizers::hinted_start(&hint, quantities, angles, c.n, angles.size());
        EXPECT_EQ(start.has_value(), c.accepted) << ::testing::PrintToString(c.part_order);
        if (start) {
            EXPECT_EQ(start->order, (std::vector<std::uint32_t>{2, 0, 1}));
            EXPECT_EQ(start->rotations, (std::vector<std::uint64_t>{1, 1, 0}));
        }
    }
    EXPECT_FALSE(optimizers::hinted_start(nullptr, quantities, angles, 3, 2).has_value());
}

TEST(HintedStart, RotationChoicesStayInRange) {
    const auto hint = make_hint({0}, {kPi});
    auto start = optimizers::hinted_start(&hint, {2}, {0.0, kPi}, 2, 1);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(start->rotations, (std::vector<std::uint64_t>{0, 0}));
}

}  // namespace
}  // namespace tarsk
