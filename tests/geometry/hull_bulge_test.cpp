/*
 * Checks convex hulls of point sets and the conversion of bulge segments into arcs and then into
 * points. Hull tests compare rings, areas and error messages. Bulge tests follow the path from
 * bulge_to_arc through flatten_arc to flatten_bulge_polyline, using circles whose centre, angles
 * and area are known, and then feed in degenerate or non-finite input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/hull.hpp"

namespace tarsk {
namespace {

TEST(ConvexHull, SquareWithCentreAndEdgePoints) {
    auto h = convex_hull({{1, 1}, {0, 1}, {0.5, 0.5}, {0, 0}, {1, 0}, {0.5, 0}, {1, 0.5}, {0, 0}});
    ASSERT_TRUE(h.is_ok());
    // The comparison is exact, so it fixes the start vertex and the order too. The centre, the
    // edge midpoints and the repeated (0, 0) must all be gone.
    const std::vector<Vec2> expected{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(h.value().outer, expected);
    EXPECT_TRUE(h.value().is_ccw());
}

TEST(ConvexHull, Failures) {
    auto two = convex_hull({{0, 0}, {1, 1}});
    EXPECT_EQ(two.error_code(), ErrorCode::InsufficientVertices);
    EXPECT_EQ(two.error_message(), "Convex hull requires at least 3 points");
    // Three distinct points pass the count check, but being collinear they span no area, hence a
    // different message from the two-point case.
    auto line = convex_hull({{0, 0}, {1, 1}, {2, 2}});
    EXPECT_EQ(line.error_code(), ErrorCode::InsufficientVertices);
    EXPECT_EQ(line.error_message(), "Convex hull resulted in degenerate polygon");
    auto same = convex_hull({{3, 3}, {3, 3}, {3, 3}, {3, 3}});
    EXPECT_EQ(same.error_message(), "Convex hull resulted in degenerate polygon");
    // NaN would break the sort's ordering; it is refused instead.
    auto nan = convex_hull({{0, 0}, {1, 0}, {std::nan(""), 1}, {0, 1}});
    EXPECT_EQ(nan.error_code(), ErrorCode::InvalidInput);
}

TEST(ConvexHull, PolygonMemberUsesTheOuterRing) {
    const Polygon l_shape({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}},
                          {{{0.2, 0.2}, {0.2, 0.5}, {0.5, 0.5}}});
    auto h = l_shape.convex_hull();
    ASSERT_TRUE(h.is_ok());
    // The reflex corner (1, 1) drops out, leaving five of the six vertices.
    EXPECT_EQ(h.value().outer.size(), 5u);
    EXPECT_EQ(h.value().num_holes(), 0u);
    // The hull is the 4 x 3 box less the triangle (4, 1), (4, 3), (1, 3) with legs 3 and 2: 12 - 3
    // = 9.
    EXPECT_NEAR(h.value().area(), 4 * 3 - 0.5 * 3 * 2, 1e-12);
    // Every point of a random cloud lies in its hull.
    std::mt19937 rng(9);
    std::normal_distribution<double> d(0, 10);
    std::vector<Vec2> cloud;
    for (int i = 0; i < 500; ++i) cloud.push_back({d(rng), d(rng)});
    auto c = convex_hull(cloud);
    ASSERT_TRUE(c.is_ok());
    EXPECT_TRUE(c.value().is_convex());
    // Hull corners are cloud points themselves, so contains must accept the boundary.
    for (const Vec2& p : cloud) EXPECT_TRUE(c.value().contains(p));
}

TEST(Bulge, ArcTable) {
    // A bulge is the tangent of a quarter of the sweep: pi / 2 gives tan(pi / 8), and a semicircle
    // gives tan(pi / 4) = 1. A negative sign means clockwise.
    const double q = std::tan(M_PI / 8);
    struct Case {
        const char* name;
        Vec2 p0, p1;
        double bulge;
        Vec2 center;
        double radius, start, end;
        bool ccw;
        double sweep;
    };
    const Case cases[] = {
        {"quarter ccw", {1, 0}, {0, 1}, q, {0, 0}, 1, 0, M_PI / 2, true, M_PI / 2},
        {"quarter cw", {0, 1}, {1, 0}, -q, {0, 0}, 1, M_PI / 2, 0, false, -M_PI / 2},
        {"semicircle", {0, 0}, {2, 0}, 1.0, {1, 0}, 1, M_PI, 0, true, M_PI},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto arc = bulge_to_arc(c.p0, c.p1, c.bulge);
        ASSERT_TRUE(arc.has_value());
        EXPECT_NEAR(arc->center.x, c.center.x, 1e-12);
        EXPECT_NEAR(arc->center.y, c.center.y, 1e-12);
        EXPECT_NEAR(arc->radius, c.radius, 1e-12);
        // Magnitudes are compared because pi and -pi name the same direction, and atan2 can return
        // either depending on the sign of a zero.
        EXPECT_NEAR(std::fabs(arc->start_angle), std::fabs(c.start), 1e-12);
        EXPECT_NEAR(arc->end_angle, c.end, 1e-12);
        EXPECT_EQ(arc->ccw, c.ccw);
        const auto pts = flatten_arc(*arc, 0.001);
        ASSERT_FALSE(pts.empty());
        // The flattened points leave out the start and finish on p1.
        EXPECT_NEAR(pts.back().x, c.p1.x, 1e-9);
        EXPECT_NEAR(pts.back().y, c.p1.y, 1e-9);
        // The sweep direction shows in the first point after the start.
        const double a0 = std::atan2(c.p0.y - c.center.y, c.p0.x - c.center.x);
        const double a1 = std::atan2(pts.front().y - c.center.y, pts.front().x - c.center.x);
        // The remainder folds the difference into [-pi, pi], so its sign gives the direction. This
        // works because the first step is short, about 0.09 rad at radius 1 and tolerance 0.001.
        double da = std::remainder(a1 - a0, 2 * M_PI);
        EXPECT_EQ(da > 0, c.sweep > 0);
    }
    // The semicircle from (0,0) to (2,0) counter-clockwise passes below the chord.
    const auto semi = flatten_arc(*bulge_to_arc({0, 0}, {2, 0}, 1.0), 0.01);
    double lowest = 0;
    for (const Vec2& p : semi) lowest = std::min(lowest, p.y);
    EXPECT_NEAR(lowest, -1.0, 1e-3);
}

TEST(Bulge, StraightAndDegenerateSegments) {
    // An empty result means there is no arc to draw: the bulge is negligible, the chord has no
    // length or an input is NaN.
    EXPECT_FALSE(bulge_to_arc({0, 0}, {1, 0}, 5e-11).has_value());
    EXPECT_FALSE(bulge_to_arc({1, 1}, {1, 1}, 0.5).has_value());
    EXPECT_FALSE(bulge_to_arc({0, 0}, {1, 0}, std::nan("")).has_value());
    EXPECT_FALSE(bulge_to_arc({0, 0}, {std::nan(""), 0}, 0.5).has_value());
}

TEST(Bulge, SegmentCounts) {
    BulgeArc quarter{{0, 0}, 10, 0, M_PI / 2, true};
    // The quarter turn of 1.5708 divided by the step gives 2.47, rounded up to 3.
    EXPECT_EQ(flatten_arc(quarter, 0.5).size(), 3u);  // step 2 acos(0.95) ~ 0.6351
    EXPECT_EQ(flatten_arc(quarter, 20).size(), 1u);
    // Zero and negative tolerances fall back to a single segment instead of an endless
    // subdivision.
    EXPECT_EQ(flatten_arc(quarter, 0).size(), 1u);
    EXPECT_EQ(flatten_arc(quarter, -1).size(), 1u);
    BulgeArc full{{0, 0}, 1000, 1.0, 1.0, true};  // equal angles: a full turn
    // This tolerance alone would ask for over two million segments; the count is capped at 360.
    EXPECT_EQ(flatten_arc(full, 1e-9).size(), 360u);
    BulgeArc broken{{0, 0}, 1, 0, std::numeric_limits<double>::infinity(), false};
    EXPECT_LE(flatten_arc(broken, 0.1).size(), 360u);
}

TEST(Bulge, PolylineFlattening) {
    const std::vector<BulgeVertex> sq{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Vec2> corners{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(flatten_bulge_polyline(sq, true, 0.5), corners);
    // Closing with a straight edge adds no point, so the open and closed results match.
    EXPECT_EQ(flatten_bulge_polyline(sq, false, 0.5), corners);
    EXPECT_TRUE(flatten_bulge_polyline({}, true, 0.5).empty());
    // A lone vertex has no following vertex, so its bulge is ignored.
    EXPECT_EQ(flatten_bulge_polyline({{3, 4, 1}}, false, 0.5), (std::vector<Vec2>{{3, 4}}));
    // A closed circle made of two semicircles: no repeated start, area close to pi r^2.
    const std::vector<BulgeVertex> circle{{-5, 0, 1}, {5, 0, 1}};
    const auto pts = flatten_bulge_polyline(circle, true, 0.01);
    // The second arc ends on the first vertex, and that point has to be dropped when the ring is
    // closed.
    EXPECT_GT((pts.back() - pts.front()).length(), 1e-9);
    EXPECT_NEAR(Polygon(pts).area(), M_PI * 25, 0.5);
    EXPECT_TRUE(Polygon(pts).is_ccw());
}

}  // namespace
}  // namespace tarsk
