/*
 * Checks how compute_shape_signature and signature_distance treat convex, concave and turned
 * outlines, how ShapeSignatureCache keys them, and the ray and Fourier helpers. The distance keeps
 * a concavity term even when a signature meets itself, so tests with the L shape use its self
 * distance as the baseline instead of zero.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/shape_signature.hpp"

namespace tarsk::placement {
namespace {

using testing::rect;

// A 60 by 60 square lacking a 40 by 40 corner; the inward vertex at (20, 20) gives the signature a
// concavity above zero.
Polygon l_shape() { return Polygon({{0, 0}, {60, 0}, {60, 20}, {20, 20}, {20, 60}, {0, 60}}); }

TEST(StrategySignature, ConvexShapesAndDistances) {
    const ShapeSignature a = compute_shape_signature(rect(0, 0, 100, 10));
    const ShapeSignature b = compute_shape_signature(rect(5, 5, 30, 40));
    ASSERT_TRUE(a.valid);
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(a.concavity_harmonics.size(), 20u);
    // Place, size and proportions all differ, yet two rectangles are at distance zero; the
    // triangle below is not.
    EXPECT_NEAR(signature_distance(a, b), 0.0, 1e-9);
    const ShapeSignature tri = compute_shape_signature(Polygon({{0, 0}, {50, 0}, {0, 50}}));
    EXPECT_GT(signature_distance(tri, b), 0.01);
}

TEST(StrategySignature, NonConvexSelfDistanceIsHalfTheRelativeConcavity) {
    const ShapeSignature s = compute_shape_signature(l_shape());
    ASSERT_TRUE(s.valid);
    ASSERT_GT(s.mean_concavity, 0.0);
    // The harmonics cancel against themselves, which leaves only the concavity term.
    EXPECT_NEAR(signature_distance(s, s), 0.5 * s.mean_concavity / s.mean_width, 1e-12);
}

TEST(StrategySignature, RotationChangesPhaseAndKey) {
    const Polygon shape = l_shape();
    const Polygon turned = shape.rotated(std::numbers::pi / 2);
    const ShapeSignature a = compute_shape_signature(shape);
    const ShapeSignature b = compute_shape_signature(turned);
    EXPECT_NEAR(a.mean_width, b.mean_width, 1e-6);
    EXPECT_GT(signature_distance(a, b), signature_distance(a, a));
    EXPECT_NE(shape.shape_hash(), turned.shape_hash());
}

TEST(StrategySignature, CacheKeysByShapeAndInvalidShapesAreDistinct) {
    ShapeSignatureCache cache;
    const Polygon tri({{0, 0}, {50, 0}, {10, 30}});
    cache.get(tri);
    // The key ignores position, so the moved copy finds the first entry.
    cache.get(tri.translated({100, -40}));
    EXPECT_EQ(cache.size(), 1u);
    const Polygon degenerate({{0, 0}, {1, 1}});
    EXPECT_FALSE(cache.get(degenerate).valid);
    // An invalid signature counts as distinct even from itself, however large the threshold.
    EXPECT_TRUE(cache.is_distinct(degenerate, degenerate, 1e9));
    EXPECT_FALSE(cache.is_distinct(rect(0, 0, 10, 20), rect(0, 0, 300, 7), kSimilarityThreshold));
}

TEST(StrategySignature, RayDistanceAndTransform) {
    const Polygon sq = rect(-1, -1, 2, 2);
    EXPECT_NEAR(ray_boundary_distance({0, 0}, {1, 0}, sq.outer), 1.0, 1e-12);
    EXPECT_EQ(ray_boundary_distance({0, 0}, {1, 0}, {{0, 0}, {1, 1}}), 0.0);
    EXPECT_EQ(ray_boundary_distance({5, 5}, {1, 0}, sq.outer), 0.0);  // nothing ahead
    const auto f = discrete_fourier_transform({1, 1, 1, 1});
    // The transform is not divided by the length: 1 + 1 + 1 + 1 = 4.
    EXPECT_NEAR(f[0].real(), 4.0, 1e-12);
    EXPECT_NEAR(std::abs(f[1]), 0.0, 1e-12);
}

}  // namespace
}  // namespace tarsk::placement
