/*
 * Tests the Minkowski sum and no-fit polygon of convex pairs, and the orbiting form that also
 * accepts non-convex ones. Small squares pin down exact coordinates, while random convex hulls are
 * compared with the hull of the vertex differences. Further cases cover refused input, with its
 * exact messages, and the helpers that pick a start vertex and list edges by angle. Rings are
 * compared without regard to their start vertex, so winding is checked separately through the
 * signed area.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/nfp_fixtures.hpp"
#include "tarsk/hull.hpp"
#include "tarsk/nfp/convex_nfp.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::rect;

namespace {

// Same vertex set regardless of start vertex, within tol.
bool same_ring(const std::vector<Vec2>& a, const std::vector<Vec2>& b, double tol = 1e-9) {
    // The size check makes an extra vertex fail, for example a leftover point in the middle of a
    // straight side. Order is not compared, so two rings of opposite winding also count as equal.
    if (a.size() != b.size()) return false;
    for (const Vec2& p : a) {
        bool found =
            std::any_of(b.begin(), b.end(), [&](const Vec2& q) { return (p - q).length() <= tol; });
        if (!found) return false;
    }
    return true;
}

}  // namespace

TEST(ConvexNfpTest, SquaresGiveExactSquares) {
    auto r = convex_nfp(rect(0, 0, 1, 1), rect(0, 0, 1, 1));
    ASSERT_TRUE(r);
    // The difference of the ranges 0 to 1 and 0 to 1 is -1 to 1 on each axis.
    EXPECT_TRUE(same_ring(r.value().outer, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
    EXPECT_GT(r.value().signed_area(), 0.0);

    auto s = minkowski_sum_convex(rect(0, 0, 2, 2), rect(0, 0, 1, 1));
    ASSERT_TRUE(s);
    // A sum adds the ranges instead: 0 to 2 plus 0 to 1 gives 0 to 3.
    EXPECT_TRUE(same_ring(s.value().outer, {{0, 0}, {3, 0}, {3, 3}, {0, 3}}));

    // Clockwise input gives the same sum.
    auto cw = minkowski_sum_convex(rect(0, 0, 2, 2).reversed(), rect(0, 0, 1, 1));
    ASSERT_TRUE(cw);
    EXPECT_TRUE(same_ring(cw.value().outer, s.value().outer));
}

TEST(ConvexNfpTest, RejectsNonConvexAndDegenerateInput) {
    const Polygon ell = nfp_fixtures::ell(2, 2, 1);
    // Each case pairs two operands with the message that names the one refused.
    struct Case {
        Polygon a, b;
        const char* message;
    };
    // The outer ring is convex, yet the hole alone must make the polygon count as non-convex.
    Polygon holed = rect(0, 0, 4, 4);
    holed.add_hole({{1, 1}, {1, 2}, {2, 2}, {2, 1}});
    for (const Case& c :
         {Case{ell, rect(0, 0, 1, 1), "First polygon must be convex"},
          Case{rect(0, 0, 1, 1), ell, "Second polygon must be convex"},
          Case{Polygon({{0, 0}, {1, 0}}), rect(0, 0, 1, 1), "First polygon must be convex"},
          Case{holed, rect(0, 0, 1, 1), "First polygon must be convex"}}) {
        auto r = minkowski_sum_convex(c.a, c.b);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error_code(), ErrorCode::InvalidGeometry);
        EXPECT_EQ(r.error_message(), c.message);
    }
    // An empty polygon also has fewer than three vertices, so this message shows that emptiness is
    // tested first.
    auto o = nfp_orbiting(Polygon(), rect(0, 0, 1, 1));
    EXPECT_EQ(o.error_message(), "Cannot compute NFP for empty polygon");
    o = nfp_orbiting(Polygon({{0, 0}, {1, 0}}), rect(0, 0, 1, 1));
    EXPECT_EQ(o.error_message(), "Polygons must have at least 3 vertices");
}

// Both convex forms against the hull of all vertex differences, the textbook definition of
// the convex no-fit polygon.
TEST(ConvexNfpTest, MatchesHullOfVertexDifferences) {
    std::mt19937 rng(7);
    for (int iter = 0; iter < 60; ++iter) {
        // Taking the hull of a random star is a simple way to get a random convex polygon.
        auto a = convex_hull(nfp_fixtures::random_star(rng, 9, 1.0, 6.0).outer);
        auto b = convex_hull(nfp_fixtures::random_star(rng, 7, 0.5, 3.0).outer);
        ASSERT_TRUE(a && b);
        std::vector<Vec2> diffs;
        // At most 9 x 7 = 63 differences. Those in the interior disappear in the hull below.
        for (Vec2 p : a.value().outer) {
            for (Vec2 q : b.value().outer) diffs.push_back(p - q);
        }
        auto ref = convex_hull(diffs);
        ASSERT_TRUE(ref);
        auto r = convex_nfp(a.value(), b.value());
        ASSERT_TRUE(r) << r.error_message();
        EXPECT_NEAR(r.value().area(), ref.value().area(), 1e-6);
        EXPECT_TRUE(same_ring(r.value().outer, ref.value().outer, 1e-6)) << iter;

        // The orbiting form, with the moving ring given clockwise: orientation must not matter.
        auto o = convex_nfp_orbit(a.value(), b.value().reversed());
        ASSERT_TRUE(o) << o.error_message();
        EXPECT_NEAR(o.value().nfp.area(), ref.value().area(), 1e-6);
        // The result must run counter-clockwise even though the moving ring was handed over
        // clockwise.
        EXPECT_GT(o.value().nfp.signed_area(), 0.0);
    }
}

TEST(ConvexNfpTest, OrbitMergesParallelEdgesAndHelpers) {
    auto o = convex_nfp_orbit(rect(0, 0, 1, 1), rect(0, 0, 1, 1));
    ASSERT_TRUE(o);
    // The squares have eight edges in four parallel pairs. Each pair must become one side, because
    // a vertex left in the middle would break the size comparison.
    EXPECT_TRUE(same_ring(o.value().nfp.outer, {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
    EXPECT_TRUE(o.value().holes.empty() && o.value().components.empty());

    // Vertices 0 and 1 are equally low, and the tie goes to the smaller x.
    EXPECT_EQ(lowest_vertex_index({{1, 0}, {0, 0}, {0, 1}}), 1u);
    // Vertex 1 lies 5e-8 higher than vertex 0, which still counts as level, so the smaller x
    // decides again. An exact comparison would return 0.
    EXPECT_EQ(lowest_vertex_with_tolerance(Polygon({{1, 0}, {0, 5e-8}, {0, 1}})), 1u);
    auto e = edge_vectors(Polygon({{0, 0}, {1, 0}, {1, 0}, {1, 1}}), 0);
    ASSERT_EQ(e.size(), 3u);  // the zero-length edge is skipped
    EXPECT_NEAR(e[1].angle, M_PI / 2, 1e-12);
    // The closing edge runs from (1, 1) to (0, 0). Its direction is given as 225 degrees, not as
    // the equivalent -135.
    EXPECT_NEAR(e[2].angle, 5 * M_PI / 4, 1e-12);
}

TEST(ConvexNfpTest, DecomposeUnionCoversNonConvexPairs) {
    // An L around a small square: every position strictly inside must overlap.
    const Polygon fixed = nfp_fixtures::ell(10, 10, 3);
    const Polygon moving = rect(0, 0, 2, 2);
    auto r = nfp_orbiting(fixed, moving);
    ASSERT_TRUE(r) << r.error_message();
    std::mt19937 rng(3);
    // The no-fit polygon spans -2 to 10 on both axes, so this range leaves a margin of 1 for
    // positions outside it.
    std::uniform_real_distribution<double> u(-3, 11);
    int checked = 0;
    for (int i = 0; i < 300; ++i) {
        Vec2 t{u(rng), u(rng)};
        const double d = nfp_fixtures::ring_distance(r.value().nfp.outer, t);
        // On the outline the parts merely touch, and rounding could tip either side of the
        // comparison, so positions this close are left out.
        if (d < 1e-3) continue;
        ++checked;
        EXPECT_EQ(r.value().contains(t), nfp_fixtures::overlap_area(fixed, moving, t) > 1e-9)
            << t.x << "," << t.y;
    }
    // Guards against a test that passes because nearly every sample was skipped.
    EXPECT_GT(checked, 250);
}
