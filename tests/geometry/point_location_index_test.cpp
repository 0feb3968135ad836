/*
 * Checks an index that answers whether a point is inside, outside or on the edge of a polygon by
 * sorting the polygon's edges into horizontal bands. Each test builds a polygon, builds the index
 * from it and queries points. Small shapes have hand-written answers, while the zigzag and the
 * random shapes use the polygon's own locate as the reference. Other tests read the index's bands
 * and edges directly, to pin down the band count, the table size and the vertex numbering.
 */
#include "tarsk/point_location_index.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "tarsk/primitives.hpp"

namespace tarsk {
namespace {

using PL = PointLocation;

std::vector<Vec2> loc_square(double x0, double y0, double s) {
    return {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
}

TEST(PointLocationIndex, SquaresAndHoles) {
    const Polygon unit(loc_square(0, 0, 1));
    std::vector<Vec2> hole = loc_square(4, 4, 2);
    std::reverse(hole.begin(), hole.end());
    const Polygon holed(loc_square(0, 0, 10), {hole});
    struct Case {
        const Polygon* poly;
        Vec2 p;
        PL expected;
    };
    // The hole spans 4 to 6 on both axes: its interior counts as Outside, but its edges are
    // boundary just like the outer ring's.
    const std::vector<Case> cases{
        {&unit, {0.5, 0.5}, PL::Inside},   {&unit, {1.5, 0.5}, PL::Outside},
        {&unit, {1, 0.5}, PL::OnBoundary}, {&unit, {0.5, 1}, PL::OnBoundary},
        {&unit, {0, 0}, PL::OnBoundary},   {&unit, {0.5, -1e-3}, PL::Outside},
        {&holed, {5, 5}, PL::Outside},     {&holed, {4, 5}, PL::OnBoundary},
        {&holed, {5, 6}, PL::OnBoundary},  {&holed, {2, 5}, PL::Inside},
        {&holed, {7, 5}, PL::Inside},      {&holed, {10, 10}, PL::OnBoundary},
    };
    for (const Case& c : cases) {
        PointLocationIndex idx(*c.poly);
        EXPECT_EQ(idx.locate(c.p), c.expected) << c.p.x << "," << c.p.y;
    }
}

TEST(PointLocationIndex, BandCountsAndDegenerateShapes) {
    const Polygon unit(loc_square(0, 0, 1));
    EXPECT_EQ(PointLocationIndex(unit).bands.size(), 4u);
    // An index can't be built from a temporary polygon, so every polygon here is a named variable
    // that outlives its index.
    static_assert(!std::is_constructible_v<PointLocationIndex, Polygon&&>);
    std::vector<Vec2> ring100;
    for (int i = 0; i < 100; ++i) {
        const double a = 2 * M_PI * i / 100;
        ring100.push_back({std::cos(a), std::sin(a)});
    }
    const Polygon circle(ring100);
    // The default count grows more slowly than the edges: 4 edges give 4 bands, 100 give 10. A
    // second argument overrides it, but a request for 100000 is cut to 256.
    EXPECT_EQ(PointLocationIndex(circle).bands.size(), 10u);
    EXPECT_EQ(PointLocationIndex(circle, 1).bands.size(), 1u);
    EXPECT_EQ(PointLocationIndex(circle, 100000).bands.size(), 256u);

    // Flat outer ring: band height 1, still answers.
    const Polygon flat({{0, 0}, {2, 0}, {4, 0}});
    PointLocationIndex f(flat);
    EXPECT_EQ(f.band_height, 1.0);
    EXPECT_EQ(f.locate({1, 0}), PL::OnBoundary);
    EXPECT_EQ(f.locate({1, 1}), PL::Outside);

    // Empty polygon and default index.
    const Polygon empty;
    EXPECT_EQ(PointLocationIndex(empty).locate({0, 0}), PL::Outside);
    EXPECT_EQ(PointLocationIndex().locate({0, 0}), PL::Outside);

    // A degenerate edge is never "on".
    const Polygon dup({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(PointLocationIndex(dup).locate({1, 0}), PL::OnBoundary);  // adjacent edges

    // NaN in queries and vertices answers without tripping anything.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    PointLocationIndex u(unit);
    EXPECT_EQ(u.locate({nan, 0.5}), PL::Outside);
    EXPECT_EQ(u.locate({0.5, nan}), PL::Outside);
    // Converting NaN to an integer is undefined behaviour in C++, so the band number needs a
    // defined result for it, here 0.
    EXPECT_EQ(u.band_of(nan), 0u);
    const Polygon bad({{0, 0}, {1, 0}, {nan, nan}, {0, 1}});
    PointLocationIndex b(bad);
    (void)b.locate({0.2, 0.2});
    // The height, 1e308 - (-1e308), exceeds the largest double and becomes infinity, yet the
    // centre must still be found inside.
    const Polygon huge({{-1e308, -1e308}, {1e308, -1e308}, {1e308, 1e308}, {-1e308, 1e308}});
    EXPECT_EQ(PointLocationIndex(huge).locate({0, 0}), PL::Inside);
}

TEST(PointLocationIndex, TallZigzagKeepsTheTableSmall) {
    // Every edge spans the full height; listing each in all bands would be edges x bands.
    std::vector<Vec2> ring;
    const int teeth = 5000;
    for (int i = 0; i < teeth; ++i) {
        ring.push_back({2.0 * i, 0});
        ring.push_back({2.0 * i + 1, 1000});
    }
    // These two points close the ring below the teeth, adding a base 10 deep that joins them into
    // one shape.
    ring.push_back({2.0 * teeth, -10});
    ring.push_back({0, -10});
    const Polygon zig(ring);
    PointLocationIndex idx(zig);
    std::size_t listed = 0;
    for (const auto& b : idx.bands) listed += b.size();
    // With 10,002 edges the limit is 321,088 entries, roughly 32 bands per edge on average.
    EXPECT_LE(listed, 32 * idx.edges.size() + 1024);
    std::mt19937 rng(3);
    // The ranges reach 1 past the shape on each side, so some queries can fall outside its
    // bounding box.
    std::uniform_real_distribution<double> ux(-1, 2.0 * teeth + 1), uy(-11, 1001);
    for (int s = 0; s < 2000; ++s) {
        const Vec2 p{ux(rng), uy(rng)};
        const PL want = zig.locate(p);
        if (want == PL::OnBoundary) continue;
        EXPECT_EQ(idx.locate(p), want);
    }
}

// More vertices than 16-bit numbering can address: edges past 65,535 must still be found.
TEST(PointLocationIndex, RingsBeyondSixteenBitVertexNumbers) {
    std::vector<Vec2> ring;
    const int n = 70000;
    for (int i = 0; i <= n; ++i) ring.push_back({static_cast<double>(i), 0.0});
    ring.push_back({static_cast<double>(n), 10.0});
    ring.push_back({0.0, 10.0});
    const Polygon strip(ring);
    PointLocationIndex idx(strip);
    // The bottom row uses vertices 0 to 70000 and the top corners are 70001 and 70002. The last
    // edge starts at 70002, which would wrap to 4466 in 16 bits.
    EXPECT_EQ(idx.edges.back().vertex, static_cast<std::uint32_t>(n + 2));
    EXPECT_EQ(idx.locate({69999.5, 5.0}), PointLocation::Inside);
    // This point lies on the edge starting at vertex 69999; a number wrapped to 4463 would lead to
    // an edge far to the left.
    EXPECT_EQ(idx.locate({69999.5, 0.0}), PointLocation::OnBoundary);
    EXPECT_EQ(idx.locate({n + 0.5, 5.0}), PointLocation::Outside);
}

TEST(PointLocationIndex, AgreesWithPolygonLocateOnRandomShapes) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> jitter(0.0, 0.9), rad(10.0, 40.0);
    for (int iter = 0; iter < 30; ++iter) {
        const int n = 5 + iter * 7;
        std::vector<Vec2> ring;
        for (int i = 0; i < n; ++i) {
            // Jitter stays below 1, so the angles strictly increase and the ring runs
            // counter-clockwise around the origin without crossing itself.
            const double v = 2.0 * M_PI * (i + jitter(rng)) / n;
            const double r = rad(rng);
            ring.push_back({r * std::cos(v), r * std::sin(v)});
        }
        Polygon poly(ring);
        std::vector<Vec2> h1 = loc_square(-3, -3, 4), h2 = loc_square(2, -1, 2.5);
        std::reverse(h1.begin(), h1.end());
        std::reverse(h2.begin(), h2.end());
        // Six rounds in a row cover no hole, either hole alone and both together. Holes first
        // appear at n = 12, where the outline stays more than 8 from the origin; hole corners
        // reach at most about 4.74, so they fit inside.
        if (iter % 2) poly.add_hole(h1);
        if (iter % 3) poly.add_hole(h2);
        PointLocationIndex idx(poly);
        std::uniform_real_distribution<double> u(-45, 45);
        for (int s = 0; s < 400; ++s) {
            // Grid-snapped points regularly land on the holes' edges and vertices.
            Vec2 p{u(rng), u(rng)};
            if (s % 4 == 0) p = {std::round(p.x * 2) / 2, std::round(p.y * 2) / 2};
            const PL want = poly.locate(p);
            const PL got = idx.locate(p);
            // If either side reports the boundary, the verdicts may differ; the point must then
            // merely lie within 1e-5 of an edge, a margin wider than both tolerances.
            if (want == PL::OnBoundary || got == PL::OnBoundary) {
                // Tolerances differ on the outer ring (1e-6 vs 1e-9); both mean "at the edge".
                EXPECT_LT((closest_point_on_boundary(poly, p) - p).length(), 1e-5);
                continue;
            }
            EXPECT_EQ(got, want) << iter << ": " << p.x << "," << p.y;
        }
        // Exact vertices must be boundary even at the ring's lowest and highest points, which sit
        // at the ends of the banded range.
        for (std::size_t v = 0; v < poly.outer.size(); ++v) {
            EXPECT_EQ(idx.locate(poly.outer[v]), PL::OnBoundary);
        }
    }
}

}  // namespace
}  // namespace tarsk
