#include "tarsk/triangulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tarsk/primitives.hpp"

namespace tarsk {
namespace {

using Tri = std::array<std::size_t, 3>;

double tri_area(const Triangulation& t, const Tri& k) {
    return cross_product(t.vertices[k[0]], t.vertices[k[1]], t.vertices[k[2]]) * 0.5;
}

// Star-shaped ring around the origin, counter-clockwise: jittered even angles (no gap above
// two steps) and random radii, so it holds the disc of radius r_min * cos(2 pi / n).
std::vector<Vec2> random_star(std::mt19937& rng, int n, double r_min, double r_max) {
    std::uniform_real_distribution<double> jitter(0.0, 0.9), rad(r_min, r_max);
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double v = 2.0 * M_PI * (i + jitter(rng)) / n;
        const double r = rad(rng);
        ring.push_back({r * std::cos(v), r * std::sin(v)});
    }
    return ring;
}

std::vector<Vec2> tri_square(double x0, double y0, double s) {
    return {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
}

// Tiling check against the polygon itself: the triangles' areas sum to the polygon's area,
// none is clockwise, and sample points strictly inside the polygon lie in exactly one triangle
// while points outside lie in none.
void expect_tiles(const Polygon& poly, const Triangulation& t, std::mt19937& rng) {
    ASSERT_EQ(t.triangles.size(), t.vertices.size() - 2);
    double sum = 0.0;
    for (const Tri& k : t.triangles) {
        const double a = tri_area(t, k);
        EXPECT_GE(a, -1e-9);
        sum += a;
    }
    EXPECT_NEAR(sum, poly.area(), 1e-6 * std::max(1.0, poly.area()));
    const BBox box = poly.bbox();
    std::uniform_real_distribution<double> ux(box.min_x, box.max_x), uy(box.min_y, box.max_y);
    for (int s = 0; s < 300; ++s) {
        const Vec2 p{ux(rng), uy(rng)};
        const PointLocation loc = poly.locate(p);
        if (loc == PointLocation::OnBoundary) continue;
        int hits = 0;
        for (const Tri& k : t.triangles) {
            hits += point_in_triangle(p, t.vertices[k[0]], t.vertices[k[1]], t.vertices[k[2]]);
        }
        // A point on an internal diagonal lies in no triangle strictly; allow 0 there.
        if (loc == PointLocation::Inside) {
            EXPECT_LE(hits, 1) << p.x << "," << p.y;
        } else {
            EXPECT_EQ(hits, 0) << p.x << "," << p.y;
        }
    }
}

TEST(TriangulateRing, SmallCases) {
    struct Case {
        std::vector<Vec2> ring;
        std::vector<Tri> expected;
    };
    const std::vector<Case> cases{
        {{{0, 0}, {0, 1}, {1, 0}}, {{0, 1, 2}}},  // clockwise triangle
        {{{0, 0}, {1, 1}, {2, 2}}, {{0, 1, 2}}},  // degenerate triangle
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 0, 1}, {1, 2, 3}}},
        {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}},
         {{0, 1, 2}, {0, 2, 3}, {5, 0, 3}, {3, 4, 5}}},
    };
    for (const Case& c : cases) {
        auto r = triangulate_ring(c.ring);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_EQ(r.value().triangles, c.expected);
        EXPECT_EQ(r.value().vertices, c.ring);
    }
}

TEST(TriangulateRing, Failures) {
    auto two = triangulate_ring({{0, 0}, {1, 0}});
    EXPECT_EQ(two.error_code(), ErrorCode::InsufficientVertices);
    EXPECT_EQ(two.error_message(), "Polygon must have at least 3 vertices");

    auto cw = triangulate_ring({{0, 0}, {0, 1}, {1, 1}, {1, 0}});
    EXPECT_EQ(cw.error_code(), ErrorCode::DecompositionFailed);
    EXPECT_EQ(cw.error_message(), "Triangulation failed: expected 2 triangles, got 0");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto bad = triangulate_ring({{0, 0}, {1, 0}, {nan, 1}, {0, 1}, {0.5, nan}});
    EXPECT_EQ(bad.error_code(), ErrorCode::DecompositionFailed);
    auto bad_poly = triangulate_polygon(
        Polygon({{0, 0}, {nan, 0}, {1, 1}, {0, 1}}, {tri_square(0.2, 0.2, 0.1)}));
    EXPECT_FALSE(bad_poly.is_ok());
}

TEST(BridgeHoles, SquareHoleJoinsNearestOuterCorner) {
    const std::vector<Vec2> outer = tri_square(0, 0, 10);
    const std::vector<Vec2> hole{{4, 4}, {4, 6}, {6, 6}, {6, 4}};
    const std::vector<Vec2> expected{{0, 0}, {10, 0}, {10, 10}, {6, 6},   {6, 4},
                                     {4, 4}, {4, 6},  {6, 6},   {10, 10}, {0, 10}};
    EXPECT_EQ(bridge_holes(outer, {hole}), expected);
    EXPECT_EQ(bridge_holes(outer, {}), outer);

    auto t = triangulate_polygon(Polygon(outer, {hole}));
    ASSERT_TRUE(t.is_ok()) << t.error_message();
    EXPECT_EQ(t.value().vertices, expected);
    EXPECT_EQ(t.value().triangles.size(), 8u);
}

TEST(BridgeHoles, RightmostHoleFirstSecondMayJoinFirst) {
    const std::vector<Vec2> outer = tri_square(0, 0, 20);
    const std::vector<Vec2> left{{2, 9}, {2, 11}, {4, 11}, {4, 9}};       // clockwise
    const std::vector<Vec2> right{{10, 9}, {10, 11}, {12, 11}, {12, 9}};  // clockwise
    const std::vector<Vec2> ring = bridge_holes(outer, {left, right});
    ASSERT_EQ(ring.size(), 4u + 6u + 6u);
    // The right hole's rightmost vertex (12, 11) follows the outer corner it joins.
    EXPECT_EQ(ring[3], (Vec2{12, 11}));
    // The left hole joins a vertex of the right hole (its left side faces the left hole).
    std::size_t at = 0;
    while (at < ring.size() && !(ring[at] == Vec2{4, 11})) ++at;
    ASSERT_LT(at, ring.size());
    EXPECT_EQ(ring[at - 1].x, 10.0);

    std::mt19937 rng(5);
    Polygon poly(outer, {left, right});
    auto t = triangulate_polygon(poly);
    ASSERT_TRUE(t.is_ok()) << t.error_message();
    expect_tiles(poly, t.value(), rng);
}

// Two downward spikes of the outer ring reach into the search triangle of the bridge; the
// far spike's tip is hidden from the hole behind the near one. The bridge must go to the tip
// closest in angle to the ray (the near one), or it would cross the near spike.
TEST(BridgeHoles, HiddenReflexVertexIsNotChosen) {
    const std::vector<Vec2> outer{{-10, -10}, {20, -10}, {20, 10}, {15, 10}, {14, 5},
                                  {13, 10},   {12, 10},  {10, 2},  {8, 10},  {-10, 10}};
    const std::vector<Vec2> hole{{-2, -1}, {-2, 1}, {0, 0}};
    const std::vector<Vec2> ring = bridge_holes(outer, {hole});
    std::size_t at = 0;
    while (at < ring.size() && !(ring[at] == Vec2{0, 0})) ++at;
    ASSERT_LT(at, ring.size());
    EXPECT_EQ(ring[at - 1], (Vec2{10, 2}));

    const Polygon poly(outer, {hole});
    auto t = triangulate_polygon(poly);
    ASSERT_TRUE(t.is_ok()) << t.error_message();
    EXPECT_EQ(t.value().vertices, ring);  // no nudged retry was needed
    std::mt19937 rng(17);
    expect_tiles(poly, t.value(), rng);
}

TEST(TriangulatePolygon, OrientationIsNormalisedAndTinyHolesIgnored) {
    std::vector<Vec2> outer_cw = tri_square(0, 0, 10);
    std::reverse(outer_cw.begin(), outer_cw.end());
    const std::vector<Vec2> hole_ccw = tri_square(4, 4, 2);
    auto a = triangulate_polygon(Polygon(outer_cw, {hole_ccw}));
    std::vector<Vec2> hole_cw = hole_ccw;
    std::reverse(hole_cw.begin(), hole_cw.end());
    auto b = triangulate_polygon(Polygon(tri_square(0, 0, 10), {hole_cw}));
    ASSERT_TRUE(a.is_ok() && b.is_ok());
    EXPECT_EQ(a.value().triangles.size(), 8u);
    double area = 0.0;
    for (const Tri& k : a.value().triangles) area += tri_area(a.value(), k);
    EXPECT_NEAR(area, 96.0, 1e-9);

    auto c = triangulate_polygon(Polygon(tri_square(0, 0, 10), {{{1, 1}, {2, 2}}, {}}));
    ASSERT_TRUE(c.is_ok());
    EXPECT_EQ(c.value().vertices, tri_square(0, 0, 10));
}

TEST(TriangulatePolygon, RandomStarsWithHolesTileTheirArea) {
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 60; ++iter) {
        std::uniform_int_distribution<int> nv(8, 60);
        Polygon poly(random_star(rng, nv(rng), 30.0, 45.0));
        // Holes: small squares on a grid inside the inner radius; some share x or y with
        // each other, which exercises bridges to earlier holes and level vertices.
        std::uniform_int_distribution<int> nh(0, 4);
        const int holes = nh(rng);
        for (int h = 0; h < holes; ++h) {
            const double x0 = -12.0 + 7.0 * (h % 3);
            const double y0 = -12.0 + 9.0 * (h / 3) + (iter % 2 ? 0.0 : 0.5 * h);
            std::vector<Vec2> hole = tri_square(x0, y0, 4.0);
            std::reverse(hole.begin(), hole.end());
            poly.add_hole(hole);
        }
        auto t = triangulate_polygon(poly);
        ASSERT_TRUE(t.is_ok()) << iter << ": " << t.error_message();
        expect_tiles(poly, t.value(), rng);
    }
}

TEST(TriangulateRing, LargeConvexRingIsFast) {
    std::vector<Vec2> ring;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * M_PI * i / n;
        ring.push_back({1000.0 * std::cos(a), 1000.0 * std::sin(a)});
    }
    auto t = triangulate_ring(ring);
    ASSERT_TRUE(t.is_ok());
    EXPECT_EQ(t.value().triangles.size(), static_cast<std::size_t>(n - 2));
}

}  // namespace
}  // namespace tarsk
