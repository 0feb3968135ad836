#include <gtest/gtest.h>

#include <cmath>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/arc_offset.hpp"
#include "tarsk/cam/bulge_transform.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

TEST(CamArcOffset, CircleKeepsItsBulgesAndGrowsOnTheScrapSide) {
    // Outer circle grows, a hole circle shrinks, whichever way each was drawn.
    for (bool cw : {false, true}) {
        BulgePolygon g;
        g.outer = bulge_circle({0, 0}, 10, cw);
        g.holes = {bulge_circle({0, 0}, 4, !cw), {}};
        const BulgePolygon o = offset_part_geometry(g, 0.75);
        ASSERT_EQ(o.outer.size(), 2u);
        ASSERT_EQ(o.holes.size(), 1u);  // the empty hole list is dropped
        for (const auto& v : o.outer) {
            EXPECT_NEAR(std::abs(v.bulge), 1.0, 1e-12);
            EXPECT_NEAR(std::hypot(v.x, v.y), 10.75, 1e-9);
        }
        EXPECT_GT(bulge_ring_signed_area(o.outer), 0.0);
        for (const auto& v : o.holes[0]) {
            EXPECT_NEAR(std::abs(v.bulge), 1.0, 1e-12);
            EXPECT_NEAR(std::hypot(v.x, v.y), 3.25, 1e-9);
        }
        EXPECT_LT(bulge_ring_signed_area(o.holes[0]), 0.0);
    }
}

TEST(CamArcOffset, RectangleCornersStayExact) {
    const std::vector<BulgeVertex> rect{{0, 0, 0}, {20, 0, 0}, {20, 10, 0}, {0, 10, 0}};
    const auto grown = offset_bulge_polyline(rect, 1.0);  // right of counter-clockwise travel
    const std::vector<Vec2> expected{{-1, -1}, {21, -1}, {21, 11}, {-1, 11}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(grown[i].x, expected[i].x, 1e-12);
        EXPECT_NEAR(grown[i].y, expected[i].y, 1e-12);
    }
    const auto shrunk = offset_bulge_polyline(rect, -1.0);
    EXPECT_NEAR(shrunk[0].x, 1, 1e-12);
    EXPECT_NEAR(shrunk[2].y, 9, 1e-12);
}

TEST(CamArcOffset, ArcMeetingLinesAtCornersStaysOnItsCircle) {
    // A square whose right side is a quarter-turn arc (centre (-10, 5)... drawn bulge
    // tan(pi/8)); the corners where it meets the lines are not tangent.
    const double b = std::tan(kPi / 8);
    const std::vector<BulgeVertex> ring{{0, 0, 0}, {20, 0, b}, {20, 20, 0}, {0, 20, 0}};
    const auto drawn = bulge_to_arc({20, 0}, {20, 20}, b);
    ASSERT_TRUE(drawn);
    const auto out = offset_bulge_polyline(ring, 0.75);
    const auto arc = bulge_to_arc({out[1].x, out[1].y}, {out[2].x, out[2].y}, out[1].bulge);
    ASSERT_TRUE(arc);
    EXPECT_NEAR(arc->center.x, drawn->center.x, 1e-9);
    EXPECT_NEAR(arc->center.y, drawn->center.y, 1e-9);
    EXPECT_NEAR(arc->radius, drawn->radius + 0.75, 1e-9);
    EXPECT_NEAR(out[1].y, -0.75, 1e-9);  // on the offset bottom line
}

TEST(CamArcOffset, SegmentsAndJoins) {
    // Clockwise arc: the right of travel is towards its centre.
    const OffsetSegment cw = offset_arc_segment({10, 0}, {-10, 0}, -1.0, 2.0);
    EXPECT_EQ(cw.type, 1);
    EXPECT_NEAR(cw.radius, 8.0, 1e-12);
    EXPECT_NEAR(cw.start.x, 8.0, 1e-12);
    // Collapse to the centre.
    const OffsetSegment gone = offset_arc_segment({1, 0}, {-1, 0}, 1.0, -2.0);
    EXPECT_EQ(gone.radius, 0.0);
    EXPECT_NEAR(gone.start.x, 0.0, 1e-12);
    EXPECT_EQ(gone.start, gone.end);
    // Degenerate line stays put.
    const OffsetSegment dot = offset_arc_segment({3, 3}, {3, 3}, 0.0, 5.0);
    EXPECT_EQ(dot.start, (Vec2{3, 3}));
    EXPECT_EQ(dot.direction, (Vec2{1, 0}));
    // Collinear lines join at the middle of their gap.
    const OffsetSegment a = offset_arc_segment({0, 0}, {10, 0}, 0.0, 1.0);
    const OffsetSegment c = offset_arc_segment({10, 0}, {20, 0}, 0.0, 1.0);
    EXPECT_EQ(join_offset_segments(a, c), (Vec2{10, -1}));
    // One vertex: unchanged.
    const std::vector<BulgeVertex> one{{1, 2, 0.5}};
    EXPECT_EQ(offset_bulge_polyline(one, 3.0)[0].bulge, 0.5);
    const Vec2 cands[3] = {{5, 0}, {1, 0}, {-1, 0}};
    EXPECT_EQ(closest_candidate({0, 0}, cands, 3), (Vec2{1, 0}));
    EXPECT_EQ(closest_candidate({7, 7}, cands, 0), (Vec2{7, 7}));
}
