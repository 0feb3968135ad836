/*
 * Checks the measures taken from a single outline and the grouping built on them.
 * compute_shape_features gives size, aspect, hull and concavity values, which the first cases
 * compare with hand-computed ones, including holes, clockwise input and flat outlines.
 * FeatureGrouper then sorts part instances into size, convexity and aspect classes, and
 * ordered_groups flattens the groups into one sequence of instance positions.
 */
#include "prepare/shape_features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "voskel_test/shapes.hpp"

namespace {

using tarsk::Polygon;
using tarsk::Vec2;
using namespace tarsk::nestengine;

using voskel_test::rect;

Polygon feature_l_shape() { return Polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}); }

TEST(ShapeFeatures, LShapeMeasures) {
    // The arms cover 10 * 2 + 2 * 8 = 36. The hull cuts the corner from (10, 2) to (2, 10), so it
    // covers 100 - 8 * 8 / 2 = 68, and 32 / 68 = 0.4706 of it is missing. The one reflex vertex,
    // (2, 2), lies 8 / sqrt(2) = 5.657 from that hull edge.
    const ShapeFeatures f = compute_shape_features(feature_l_shape());
    EXPECT_DOUBLE_EQ(f.area, 36.0);
    EXPECT_DOUBLE_EQ(f.width, 10.0);
    EXPECT_DOUBLE_EQ(f.height, 10.0);
    EXPECT_DOUBLE_EQ(f.aspect, 1.0);
    EXPECT_NEAR(f.hull_area, 68.0, 1e-9);
    EXPECT_NEAR(f.solidity, 36.0 / 68.0, 1e-9);
    EXPECT_FALSE(f.convex);
    EXPECT_EQ(f.reflex_count, 1u);
    EXPECT_NEAR(f.concavity_ratio, 0.4706, 1e-4);
    EXPECT_NEAR(f.max_concavity_depth, 5.657, 1e-3);
    EXPECT_EQ(reflex_vertex_indices(feature_l_shape().outer), (std::vector<std::uint64_t>{3}));
}

TEST(ShapeFeatures, ClockwiseLShapeGivesTheSameConcavity) {
    // Reversing the ring flips the sign of each turn. Unless the orientation is taken into
    // account, the five outward corners would count as reflex instead of the one inward corner.
    const ShapeFeatures f = compute_shape_features(feature_l_shape().reversed());
    EXPECT_EQ(f.reflex_count, 1u);
    EXPECT_NEAR(f.max_concavity_depth, 5.657, 1e-3);
}

TEST(ShapeFeatures, ConvexOutlinesHaveNoConcavity) {
    const Polygon triangle({{0, 0}, {4, 0}, {0, 3}});
    // The hole takes 4 of 100, so solidity is 0.96 and the part is not convex. Reflex count, depth
    // and concavity ratio still have to be 0, because they describe the outer ring alone.
    const Polygon holed({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{2, 2}, {2, 4}, {4, 4}, {4, 2}}});
    struct Case {
        Polygon outline;
        bool convex;
        double solidity;
    };
    const Case cases[] = {{triangle, true, 1.0}, {rect(20, 5), true, 1.0}, {holed, false, 0.96}};
    for (const auto& c : cases) {
        const ShapeFeatures f = compute_shape_features(c.outline);
        EXPECT_EQ(f.convex, c.convex);
        EXPECT_NEAR(f.solidity, c.solidity, 1e-9);
        EXPECT_EQ(f.reflex_count, 0u);
        EXPECT_EQ(f.max_concavity_depth, 0.0);
        EXPECT_EQ(f.concavity_ratio, 0.0);
    }
    EXPECT_DOUBLE_EQ(compute_shape_features(rect(20, 5)).aspect, 4.0);
    EXPECT_DOUBLE_EQ(compute_shape_features(rect(5, 20)).aspect, 4.0);
}

TEST(ShapeFeatures, DegenerateOutlinesStayFinite) {
    const ShapeFeatures empty = compute_shape_features(Polygon());
    EXPECT_EQ(empty.area, 0.0);
    EXPECT_EQ(empty.aspect, 0.0);
    // A flat outline: no hull can be built.
    const ShapeFeatures flat = compute_shape_features(Polygon({{0, 0}, {5, 0}, {10, 0}}));
    // The height is 0, so the aspect cannot be a quotient of the sides; 1 is the fixed result
    // here.
    EXPECT_EQ(flat.aspect, 1.0);
    EXPECT_EQ(flat.solidity, 1.0);
    EXPECT_EQ(flat.hull_area, flat.area);
    EXPECT_EQ(flat.reflex_count, 0u);
}

TEST(ShapeFeatures, ClosestPointOnRing) {
    const std::vector<Vec2> square = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_EQ(closest_point_on_ring({2, -3}, square), (Vec2{2, 0}));
    // The nearest point is clamped to the ends of an edge, so a query beyond the corner gives the
    // corner itself.
    EXPECT_EQ(closest_point_on_ring({9, 9}, square), (Vec2{4, 4}));
    EXPECT_EQ(closest_point_on_ring({-1, 2}, square), (Vec2{0, 2}));  // closing edge
    EXPECT_EQ(closest_point_on_ring({3, 3}, {}), (Vec2{3, 3}));
    EXPECT_EQ(closest_point_on_ring({3, 3}, {{1, 1}}), (Vec2{1, 1}));
}

std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FeatureGrouper, SizeClassesFollowTheMedian) {
    // Areas 1, 10 and 100: the median is 10, so small, medium and large.
    const std::vector<Polygon> outlines = {rect(1, 1), rect(10, 1), rect(10, 10)};
    const FeatureGrouper grouper;
    const auto groups = grouper.build(outlines, {1, 1, 1});
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].size_class, 2u);
    EXPECT_EQ(groups[0].members, (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(groups[1].size_class, 1u);
    EXPECT_EQ(groups[1].aspect_class, 0u);  // 10 x 1 is elongated
    EXPECT_EQ(groups[2].size_class, 0u);
    for (std::size_t i = 0; i < groups.size(); ++i) EXPECT_EQ(groups[i].id, i);
    // Groups come largest first, and members are instance positions, so the 10 x 10 square at
    // position 2 leads.
    EXPECT_EQ(FeatureGrouper::ordered_groups(groups), (std::vector<std::uint32_t>{2, 1, 0}));
}

TEST(FeatureGrouper, OneClassGivesOneGroupByArea) {
    const std::vector<Polygon> outlines = {rect(10, 9), rect(11, 10), rect(10, 10)};
    // Quantities expand into consecutive instance positions; a missing entry counts once.
    const auto groups = FeatureGrouper().build(outlines, {2, 1});
    ASSERT_EQ(groups.size(), 1u);
    // Positions 0 and 1 are the two 10 x 9 copies, 2 is the 11 x 10 and 3 the 10 x 10. Sorted by
    // falling area, 110, 100, 90 and 90, this gives 2, 3, 0, 1; equal areas keep their order.
    EXPECT_EQ(groups[0].convexity_class, 0u);
    EXPECT_EQ(groups[0].aspect_class, 1u);
    EXPECT_EQ(groups[0].members, (std::vector<std::uint32_t>{2, 3, 0, 1}));
}

TEST(FeatureGrouper, NoInstancesNoGroups) {
    EXPECT_TRUE(FeatureGrouper().build({}, {}).empty());
    // An explicit quantity of 0 yields no instance, unlike a missing entry.
    EXPECT_TRUE(FeatureGrouper().build({rect(1, 1)}, {0}).empty());
}

TEST(FeatureGrouper, ConcaveGroupsGoAfterConvexOnes) {
    // Same size class; the L (solidity 0.53) forms its own group, placed after the squares.
    const std::vector<Polygon> outlines = {feature_l_shape(), rect(6, 6), rect(6, 6)};
    const auto groups = FeatureGrouper().build(outlines, {1, 1, 1});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].convexity_class, 3u);
    const auto order = FeatureGrouper::ordered_groups(groups);
    EXPECT_EQ(order.back(), 0u);
    EXPECT_EQ(sorted(order), (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(FeatureGrouper, GroupPriority) {
    struct Case {
        std::uint32_t size, convexity, aspect;
        double priority;
    };
    // Convexity alone does not decide within a size class: class 2 with aspect 1 gets 2.7 and
    // beats class 1 with aspect 2 at 2.5. The last row takes class numbers beyond those in the
    // other rows and must still give a low, finite priority.
    const Case cases[] = {
        {2, 0, 1, 4.5}, {0, 3, 0, 1.0}, {1, 1, 2, 2.5}, {1, 2, 1, 2.7}, {5, 9, 1, 0.5}};
    for (const auto& c : cases) {
        FeatureGroup g;
        g.size_class = c.size;
        g.convexity_class = c.convexity;
        g.aspect_class = c.aspect;
        EXPECT_DOUBLE_EQ(group_priority(g), c.priority);
    }
}

}  // namespace
