// Angle-list thinning and the order hint built from a similarity analysis.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tarsk/records/angles.hpp"
#include "tarsk/records/order_hint.hpp"

namespace {

using tarsk::records::downsample_angles;

// Returns n equally spaced angles over one turn, starting at 0 and stopping short of 2 pi. The
// values are all different, so an equal value in the tests below identifies the index it came
// from.
std::vector<double> steps(std::size_t n) {
    std::vector<double> a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(2.0 * std::numbers::pi * double(i) / double(n));
    return a;
}

TEST(DownsampleAngles, ThirtySixToTwentyFourTakesFloorOfOnePointFiveI) {
    const std::vector<double> angles = steps(36);
    const std::vector<double> out = downsample_angles(angles, 24);
    ASSERT_EQ(out.size(), 24u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The step is 36 / 24 = 1.5. Exact comparison works because the angles are picked from the
        // input, not computed again.
        EXPECT_EQ(out[i], angles[static_cast<std::size_t>(std::floor(1.5 * double(i)))]) << i;
    }
    // 0, 1, 3, 4, 6, 7, ..., 34
    EXPECT_EQ(out[2], angles[3]);
    // 23 * 1.5 = 34.5 rounds down to 34, so the last input angle, index 35, is never taken.
    EXPECT_EQ(out[23], angles[34]);
}

TEST(DownsampleAngles, Table) {
    struct Case {
        std::size_t size;
        std::size_t n;
        std::vector<std::size_t> indices;  // into the input
    };
    // For 7 to 3 the positions 0, 2.33 and 4.67 round down to 0, 2 and 4.
    const std::vector<Case> cases{
        {24, 24, {}},              // n equal to the size: whole list
        {5, 24, {0, 1, 2, 3, 4}},  // n above the size: whole list
        {36, 0, {}},               // n = 0: nothing
        {0, 0, {}},
        {0, 24, {}},
        {7, 3, {0, 2, 4}},  // step 7/3
        {10, 1, {0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> angles = steps(c.size);
        const std::vector<double> out = downsample_angles(angles, c.n);
        // Rows with n at or above the size never read their indices. The empty list in {24, 24}
        // therefore means the whole input, while in {36, 0} it means no output.
        if (c.n >= c.size) {
            EXPECT_EQ(out, angles);
            continue;
        }
        ASSERT_EQ(out.size(), c.indices.size()) << c.size << " -> " << c.n;
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], angles[c.indices[i]]);
    }
}

TEST(OrderHint, TakesOverTheAnalysisAndPairsCopiesFromSelfPairs) {
    tarsk::records::SimilarityAnalysis analysis;
    // The number of descriptors sets how many parts were analysed: ids 0 to 2 are valid and
    // pairings gets three rows.
    analysis.descriptors.resize(3);
    analysis.order = {2, 0, 1};
    analysis.preferred_angles = {0.0, 0.5, 1.0};
    tarsk::records::SimilarPair self2;
    // A part paired with itself describes two copies of it, here the second turned by half a turn.
    self2.first = self2.second = 2;
    self2.self_pair = true;
    self2.total = 0.9;
    self2.angle = std::numbers::pi;
    tarsk::records::SimilarPair mixed;
    // Two different parts: the pair stays in the pairs list but adds no pairing, so rows 0 and 1
    // come out empty.
    mixed.first = 0;
    mixed.second = 1;
    mixed.total = 0.8;
    mixed.angle = 0.25;
    tarsk::records::SimilarPair stray = self2;
    stray.first = stray.second = 99;  // beyond the analysed parts: ignored
    analysis.pairs = {self2, mixed, stray};

    const tarsk::records::OrderHint hint(std::move(analysis));
    EXPECT_EQ(hint.part_order, (std::vector<std::uint32_t>{2, 0, 1}));
    EXPECT_EQ(hint.preferred_angles, (std::vector<double>{0.0, 0.5, 1.0}));
    // The list is taken over unfiltered, with the stray pair still in it. Only pairings leaves out
    // id 99, so code that walks pairs must check the ids itself.
    EXPECT_EQ(hint.pairs.size(), 3u);
    ASSERT_EQ(hint.pairings.size(), 3u);
    EXPECT_TRUE(hint.pairings[0].empty());
    EXPECT_TRUE(hint.pairings[1].empty());
    ASSERT_EQ(hint.pairings[2].size(), 1u);
    EXPECT_EQ(hint.pairings[2][0].score, 0.9);
    // The pair's angle goes to the moving copy, while the fixed copy stays at 0.
    EXPECT_EQ(hint.pairings[2][0].moving_angle, std::numbers::pi);
    EXPECT_EQ(hint.pairings[2][0].fixed_angle, 0.0);

    // The constructor takes the vectors over instead of copying them, so the analysis is used up.
    EXPECT_TRUE(analysis.order.empty());  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(analysis.pairs.empty());
    EXPECT_TRUE(analysis.descriptors.empty());
}

}  // namespace
