/*
 * Pins down how an outline becomes a descriptor and how two descriptors are compared under
 * rotation. The early cases check the building blocks, arc-length resampling and circular
 * smoothing, and then the scaled support and width profiles. The middle ones pass descriptors to
 * descriptor_similarity, which gives partial scores, a total and the shift that aligns the
 * profiles. The last ones follow those scores into whole part lists, where they become sorted
 * pairs, a part order and preferred angles.
 */
#include "prepare/shape_descriptors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "voskel_test/shapes.hpp"

namespace {

using tarsk::Polygon;
using tarsk::Vec2;
using namespace tarsk::nestengine;
using namespace tarsk::records;

constexpr double kPiDesc = std::numbers::pi;
// One profile index is one step, so index 18 is 18 * 5 = 90 degrees and a shift of 18 is a quarter
// turn.
constexpr double kStep = 2.0 * kPiDesc / 72.0;  // 5 degrees

using voskel_test::rect;
Polygon desc_l_shape() { return Polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}); }
Polygon lopsided() { return Polygon({{0, 0}, {12, 0}, {12, 3}, {5, 3}, {5, 7}, {0, 7}}); }

TEST(ShapeDescriptors, ResampleByArcLength) {
    // The contour is 16 long. Four samples lie 4 apart and hit the corners; eight lie 2 apart, so
    // sample 7 sits at length 14, two units before the start.
    const auto s4 = resample_contour(rect(4, 4), 4);
    EXPECT_EQ(s4, (std::vector<Vec2>{{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    const auto s8 = resample_contour(rect(4, 4), 8);
    ASSERT_EQ(s8.size(), 8u);
    EXPECT_EQ(s8[1], (Vec2{2, 0}));
    EXPECT_EQ(s8[7], (Vec2{0, 2}));  // on the closing edge
    EXPECT_TRUE(resample_contour(rect(4, 4), 2).empty());
    EXPECT_TRUE(resample_contour(Polygon({{0, 0}, {1, 1}}), 16).empty());
    EXPECT_TRUE(resample_contour(Polygon({{1, 1}, {1, 1}, {1, 1}}), 16).empty());
}

TEST(ShapeDescriptors, GaussianKernelAndSmoothing) {
    EXPECT_EQ(gaussian_kernel(0), (std::vector<double>{1.0}));
    const auto w = gaussian_kernel(2);
    ASSERT_EQ(w.size(), 13u);
    EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0), 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(w[6], *std::max_element(w.begin(), w.end()));
    EXPECT_DOUBLE_EQ(w[0], w[12]);

    std::vector<double> v(128, 0.0);
    v[0] = 1.0;  // an impulse at the seam spreads to both ends of the closed contour
    // No length is passed, so the buffer has to match the size the function works on, 128 values
    // here. Index 127 is the left neighbour of index 0 and gets w[5], one off the peak; v[2] gets
    // w[8], two off.
    smooth_circular(v.data(), 2);
    EXPECT_NEAR(v[0], w[6], 1e-12);
    EXPECT_NEAR(v[127], w[5], 1e-12);
    EXPECT_NEAR(v[2], w[8], 1e-12);
    EXPECT_NEAR(std::accumulate(v.begin(), v.end(), 0.0), 1.0, 1e-12);
}

TEST(ShapeDescriptors, DescriptorOfARectangle) {
    const ShapeDescriptor d = shape_descriptor(rect(10, 4));
    ASSERT_TRUE(d.valid);
    // Radii start at the middle: half sides 5 and 2 put the corners at hypot(5, 2) = 5.385.
    // Dividing by it removes the scale, which gives a support of 0.928 along x and 0.371 at index
    // 18. A width spans both sides and is twice that.
    EXPECT_NEAR(d.max_radius, std::hypot(5.0, 2.0), 1e-9);
    EXPECT_NEAR(d.support_profile[0], 5.0 / d.max_radius, 1e-9);
    EXPECT_NEAR(d.support_profile[18], 2.0 / d.max_radius, 1e-9);
    EXPECT_NEAR(d.width_profile[0], 10.0 / d.max_radius, 1e-9);
    EXPECT_NEAR(d.width_profile[18], 4.0 / d.max_radius, 1e-9);
}

TEST(ShapeDescriptors, DegenerateOutlinesAreInvalidAndScoreZero) {
    const double nan = std::nan("");
    // In order: no vertices, too few, coincident ones, a NaN coordinate, and finite coordinates
    // that overflow, since the edge from 1e308 to -1e308 is 2e308 long, above the largest double.
    const Polygon cases[] = {
        Polygon(),
        Polygon({{0, 0}, {1, 0}}),
        Polygon({{3, 3}, {3, 3}, {3, 3}, {3, 3}}),
        Polygon({{0, 0}, {nan, 0}, {1, 1}}),
        Polygon({{0, 0}, {1e308, 0}, {1e308, 1e308}, {-1e308, 1e308}}),
    };
    const ShapeDescriptor good = shape_descriptor(rect(10, 4));
    for (const Polygon& p : cases) {
        const ShapeDescriptor d = shape_descriptor(p);
        EXPECT_FALSE(d.valid);
        const SimilarityScore s = descriptor_similarity(d, good, SimilarityOptions{});
        EXPECT_EQ(s.total, 0.0);
        EXPECT_EQ(s.shift, 0);
        EXPECT_EQ(s.angle, 0.0);
        EXPECT_EQ(descriptor_similarity(good, d, SimilarityOptions{}).total, 0.0);
    }
    // A degenerate part in an analysis: its pairs score 0 and sorting stays well defined.
    const auto a = analyze_part_similarity({rect(10, 4), Polygon({{3, 3}, {3, 3}, {3, 3}})}, {2, 2},
                                           SimilarityOptions{});
    // Quantities of 2 also allow self pairs, so part 1 can meet part 0 and itself. A NaN total
    // would break the strict ordering that sorting needs, hence the check for finite values.
    for (const SimilarPair& p : a.pairs) {
        EXPECT_TRUE(std::isfinite(p.total));
        if (p.first == 1 || p.second == 1) {
            EXPECT_EQ(p.total, 0.0);
        }
    }
}

// The copy turned by 90 degrees is found at a relative angle of pi/2: the best shift is the
// one at which the profiles match, not the one at which they differ most.
TEST(ShapeDescriptors, RotatedCopyIsAlignedAtItsAngle) {
    // A rectangle repeats after half a turn, so shifts 18 and 54 fit it equally well and the
    // smaller is expected. The other two outlines fit at one shift only.
    const Polygon shapes[] = {rect(10, 4), desc_l_shape(), lopsided()};
    for (const Polygon& p : shapes) {
        const ShapeDescriptor a = shape_descriptor(p);
        const ShapeDescriptor b = shape_descriptor(p.rotated(kPiDesc / 2));
        const SimilarityScore s = descriptor_similarity(a, b, SimilarityOptions{});
        EXPECT_NEAR(s.angle, kPiDesc / 2, 5.0 * kPiDesc / 180.0);
        // A quarter turn is a whole number of steps, so the profiles hold the same samples moved
        // by 18 places. An angle between two steps would not match this closely.
        EXPECT_EQ(s.shift, 18);
        // Aligned, the pair matches as well as the outline matches itself.
        const SimilarityScore self = descriptor_similarity(a, a, SimilarityOptions{});
        EXPECT_EQ(self.shift, 0);
        EXPECT_NEAR(s.profile_score, self.profile_score, 1e-9);
    }
}

TEST(ShapeDescriptors, SimilarShapesScoreAboveDifferentOnes) {
    const ShapeDescriptor r1 = shape_descriptor(rect(10, 4));
    // Twice the size with nearly the same proportions: 10 / 4 = 2.5 against 20 / 8.2 = 2.44. After
    // scaling by the radius the profiles almost coincide.
    const ShapeDescriptor r2 = shape_descriptor(rect(20, 8.2));
    const ShapeDescriptor l = shape_descriptor(lopsided());
    EXPECT_GT(descriptor_similarity(r1, r2, {}).profile_score,
              descriptor_similarity(r1, l, {}).profile_score);
}

TEST(ShapeDescriptors, TotalCombinesTheWeightedScores) {
    const ShapeDescriptor a = shape_descriptor(desc_l_shape());
    const ShapeDescriptor b = shape_descriptor(lopsided());
    const SimilarityScore s = descriptor_similarity(a, b, SimilarityOptions{});
    EXPECT_NEAR(s.total,
                0.4 * s.profile_score + 0.25 * std::max(s.curvature_score, 0.0) +
                    0.2 * s.width_score + 0.15 * s.opposite_score,
                1e-12);
    EXPECT_NEAR(s.angle, s.shift * kStep, 1e-12);
    // Convex counter-clockwise outlines curve the same way: a positive mean product gives a
    // negative curvature score, which adds nothing.
    const ShapeDescriptor r = shape_descriptor(rect(10, 4));
    EXPECT_LT(descriptor_similarity(r, r, {}).curvature_score, 0.0);
}

TEST(ShapeDescriptors, ConstantWidthProfilesScoreOneHalf) {
    // Filled in by hand because the case needs perfectly flat profiles. Without any variation the
    // widths cannot favour a shift, and the score has to be the middle value.
    ShapeDescriptor d;
    d.valid = true;
    d.max_radius = 1.0;
    d.support_profile.fill(1.0);
    d.width_profile.fill(2.0);
    const SimilarityScore s = descriptor_similarity(d, d, {});
    EXPECT_EQ(s.width_score, 0.5);
    EXPECT_EQ(s.shift, 0);  // every shift scores alike: the smallest wins
}

TEST(PartSimilarity, SinglePartQuantities) {
    const SimilarityOptions opt;
    // One copy has nothing to pair with and keeps angle 0. A second copy creates the pair (0, 0),
    // whose angle becomes the preferred one.
    const auto one = analyze_part_similarity({desc_l_shape()}, {1}, opt);
    EXPECT_TRUE(one.pairs.empty());
    EXPECT_EQ(one.order, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(one.preferred_angles, (std::vector<double>{0.0}));

    const auto two = analyze_part_similarity({desc_l_shape()}, {2}, opt);
    ASSERT_EQ(two.pairs.size(), 1u);
    EXPECT_TRUE(two.pairs[0].self_pair);
    EXPECT_EQ(two.pairs[0].first, 0u);
    EXPECT_EQ(two.pairs[0].second, 0u);
    EXPECT_EQ(two.preferred_angles[0], two.pairs[0].angle);

    EXPECT_TRUE(analyze_part_similarity({}, {}, opt).order.empty());
}

TEST(PartSimilarity, PairsOrderAndAngles) {
    const std::vector<Polygon> parts = {rect(10, 4), desc_l_shape(),
                                        rect(10, 4).rotated(kPiDesc / 2), lopsided()};
    const SimilarityOptions opt;
    const auto a = analyze_part_similarity(parts, {1, 1, 1, 1}, opt);
    ASSERT_EQ(a.pairs.size(), 6u);  // n (n - 1) / 2 without self pairs
    for (std::size_t i = 1; i < a.pairs.size(); ++i) {
        EXPECT_GE(a.pairs[i - 1].total, a.pairs[i].total);
    }
    for (const SimilarPair& p : a.pairs) EXPECT_LT(p.first, p.second);
    // The rectangle and its turned copy are the best pair; the copy's angle comes from it.
    EXPECT_EQ(a.pairs[0].first, 0u);
    EXPECT_EQ(a.pairs[0].second, 2u);
    EXPECT_NEAR(a.preferred_angles[2], kPiDesc / 2, 1e-12);
    EXPECT_EQ(a.preferred_angles[0], 0.0);  // part 0 is never a pair's second
    std::vector<std::uint32_t> sorted = a.order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(a.order[0] == 0u || a.order[0] == 2u);

    // A high cut-off drops pairs.
    SimilarityOptions strict;
    // Quantities of 3 would allow self pairs too, and these must not pass either.
    strict.min_similarity = 1e9;
    EXPECT_TRUE(find_similar_pairs(a.descriptors, {3, 3, 3, 3}, strict).empty());
}

TEST(PartSimilarity, OrderBySimilarity) {
    std::vector<SimilarPair> pairs(3);
    pairs[0].first = 2, pairs[0].second = 3, pairs[0].total = 0.9;
    pairs[1].first = 0, pairs[1].second = 0, pairs[1].total = 0.5;
    pairs[2].first = 7, pairs[2].second = 1, pairs[2].total = 5.0;  // out of range: ignored
    // With five parts, (2, 3) puts 2 and 3 first and the self pair adds 0 just once. Parts 1 and 4
    // have no usable pair and follow by index. Part 7 does not exist, so the total of 5.0 must not
    // bring part 1 to the front.
    EXPECT_EQ(order_by_similarity(pairs, 5), (std::vector<std::uint32_t>{2, 3, 0, 1, 4}));
    EXPECT_TRUE(order_by_similarity(pairs, 0).empty());
}

}  // namespace
