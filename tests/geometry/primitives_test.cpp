/*
 * Checks the low-level geometric predicates and distances on small cases whose answers can be
 * worked out by hand. Much of it fixes what happens at exact contact, because the conventions
 * differ: the separating-axis test counts touching as overlap, the raw-ring test does not, and a
 * point on a triangle's edge is outside it. Other cases fix the answers for empty, zero-length,
 * parallel and NaN input. The raw-ring functions take a pointer and a count, so their empty case
 * is a count of 0. Swapping one predicate for another therefore changes results at the boundary
 * even where the interiors agree.
 */
#include "tarsk/primitives.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tarsk {
namespace {

using Ring = std::vector<Vec2>;

// Counter-clockwise from the lower-left corner for a positive s.
Ring prim_square(double x0, double y0, double s) {
    return {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
}

TEST(Orientation, ToleranceScalesWithTheTriangle) {
    // The cross product here is 1 * 1e-7, small enough to count as collinear, while 1e-5 in the
    // next lines is a real turn whose sign gives the direction.
    EXPECT_EQ(orientation({0, 0}, {1, 0}, {2, 1e-7}), Orientation::Collinear);
    EXPECT_EQ(orientation({0, 0}, {1, 0}, {2, 1e-5}), Orientation::CounterClockwise);
    EXPECT_EQ(orientation({0, 0}, {1, 0}, {2, -1e-5}), Orientation::Clockwise);
    // Symmetric in the order of the points.
    EXPECT_EQ(orientation({2, 1e-7}, {1, 0}, {0, 0}), Orientation::Collinear);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN must not be reported as a turn to either side.
    EXPECT_EQ(orientation({0, 0}, {nan, 0}, {2, 1}), Orientation::Collinear);
    EXPECT_TRUE(is_left_turn({0, 0}, {1, 0}, {1, 1}));
    EXPECT_TRUE(is_right_turn({0, 0}, {1, 0}, {1, -1}));
    EXPECT_TRUE(is_collinear({0, 0}, {1, 1}, {3, 3}));
    // Takes three points and works from the first: 2 * 3 - 0 * 0 = 6, twice the area of the
    // triangle.
    EXPECT_DOUBLE_EQ(cross_product({0, 0}, {2, 0}, {0, 3}), 6.0);
}

TEST(Triangle, PointsOnTheBoundaryAreOutside) {
    const Vec2 a{0, 0}, b{4, 0}, c{0, 4};
    EXPECT_TRUE(point_in_triangle({1, 1}, a, b, c));
    EXPECT_TRUE(point_in_triangle({1, 1}, a, c, b));  // either winding
    // A corner, and then a point on an edge: both lie on the boundary and are refused.
    EXPECT_FALSE(point_in_triangle(a, a, b, c));
    EXPECT_FALSE(point_in_triangle({2, 0}, a, b, c));
    EXPECT_FALSE(point_in_triangle({5, 5}, a, b, c));
    EXPECT_TRUE(point_on_segment({2, 0}, a, b));
    // On the line through a and b but past b, so being collinear is not enough.
    EXPECT_FALSE(point_on_segment({5, 0}, a, b));
    EXPECT_FALSE(point_on_segment({2, 0.1}, a, b));
}

TEST(Segments, IntersectionTable) {
    // A proper crossing passes through the interior of both segments; touching at an end or
    // overlapping along a line only intersects. The point is compared only when has_point is set,
    // so rows without one leave it empty.
    struct Case {
        Vec2 p1, p2, q1, q2;
        bool intersect;
        bool proper;
        bool has_point;
        Vec2 point;
    };
    const Case cases[] = {
        {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true, true, true, {1, 1}},   // X crossing
        {{0, 0}, {2, 0}, {1, 0}, {3, 0}, true, false, true, {2, 0}},  // overlap: p2 first
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, false, false, false, {}},    // collinear apart
        {{0, 0}, {2, 0}, {1, 0}, {1, 1}, true, false, true, {1, 0}},  // T junction
        {{0, 0}, {1, 0}, {0, 1}, {1, 1}, false, false, false, {}},    // parallel
        {{0, 0}, {1, 0}, {1, 0}, {2, 5}, true, false, true, {1, 0}},  // shared end point
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.p1.x << "," << c.p1.y << " " << c.q1.x << "," << c.q1.y);
        EXPECT_EQ(segments_intersect(c.p1, c.p2, c.q1, c.q2), c.intersect);
        EXPECT_EQ(segments_cross_properly(c.p1, c.p2, c.q1, c.q2), c.proper);
        const auto pt = segment_intersection(c.p1, c.p2, c.q1, c.q2);
        // ASSERT ends the whole test, so the rows after a mismatch are not run.
        ASSERT_EQ(pt.has_value(), c.has_point);
        if (pt) {
            EXPECT_NEAR(pt->x, c.point.x, 1e-12);
            EXPECT_NEAR(pt->y, c.point.y, 1e-12);
        }
    }
}

TEST(Lines, IntersectionUsesAnAbsoluteDeterminant) {
    // Exactly parallel lines have a determinant of 0 and no single meeting point.
    EXPECT_FALSE(line_intersection({0, 0}, {1, 0}, {0, 1}, {1, 1}).has_value());
    // det = 5e-7: below the absolute 1e-6 limit.
    EXPECT_FALSE(line_intersection({0, 0}, {1, 0}, {0, 1}, {1, 1.0000005}).has_value());
    // The directions (1, 1) and (1, -1) give a determinant of -2. It is negative and still
    // accepted, so the limit has to apply to its magnitude.
    const auto p = line_intersection({0, 0}, {1, 1}, {0, 2}, {1, 1});
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR(p->x, 1, 1e-12);
    EXPECT_NEAR(p->y, 1, 1e-12);
}

TEST(Distances, LineSegmentAndBoundary) {
    // A segment or line of zero length falls back to the distance to its point, here sqrt(9 + 16)
    // = 5, instead of dividing by a zero length.
    EXPECT_DOUBLE_EQ(point_segment_distance({3, 4}, {0, 0}, {0, 0}), 5.0);
    EXPECT_DOUBLE_EQ(point_line_distance({3, 4}, {0, 0}, {0, 0}), 5.0);
    // Same point and end points, two answers: the line runs on below the point, at distance 3,
    // while the segment stops at (1, 0), which is sqrt(16 + 9) = 5 away.
    EXPECT_DOUBLE_EQ(point_line_distance({5, 3}, {0, 0}, {1, 0}), 3.0);
    EXPECT_DOUBLE_EQ(point_segment_distance({5, 3}, {0, 0}, {1, 0}), 5.0);
    const Polygon p(prim_square(0, 0, 10), {{{4, 4}, {4, 6}, {6, 6}, {6, 4}}});
    // The hole's left edge is 0.5 away and the nearest outer edge 4.5, so the answer shows that
    // hole rings are searched too.
    const Vec2 q = closest_point_on_boundary(p, {4.5, 5});
    EXPECT_NEAR(q.x, 4, 1e-12);
    EXPECT_NEAR(q.y, 5, 1e-12);
    const Vec2 r = closest_point_on_boundary(p, {1, 5});
    EXPECT_NEAR(r.x, 0, 1e-12);
    // With no boundary to search, the query point itself comes back, so a distance computed from
    // it would be 0.
    EXPECT_EQ(closest_point_on_boundary(Polygon(), {7, 8}), (Vec2{7, 8}));
}

TEST(SeparatingAxes, TouchingCountsAsOverlap) {
    const Polygon a(prim_square(0, 0, 1));
    EXPECT_TRUE(convex_overlap_sat(a, Polygon(prim_square(1, 0, 1))));  // shared edge
    EXPECT_FALSE(convex_overlap_sat(a, Polygon(prim_square(1.01, 0, 1))));
    EXPECT_TRUE(convex_overlap_sat(a, Polygon(prim_square(0.5, 0.5, 1))));
    // Diagonal gap that no box test would find.
    const Polygon tri({{0, 0}, {2, 0}, {0, 2}});
    const Polygon far({{1.2, 1.2}, {3, 1.2}, {1.2, 3}});
    EXPECT_FALSE(convex_overlap_sat(tri, far));
    // Both points belong to the square, but a ring with fewer than three vertices never counts as
    // overlapping here.
    EXPECT_FALSE(convex_overlap_sat(a, Polygon({{0, 0}, {1, 1}})));
    // The translated form agrees with a translated copy.
    std::mt19937 rng(3);
    // Offsets up to 3 either way give both separated and overlapping placements.
    std::uniform_real_distribution<double> d(-3, 3);
    for (int i = 0; i < 200; ++i) {
        const Vec2 off{d(rng), d(rng)};
        EXPECT_EQ(convex_overlap_sat_at(tri, off, far),
                  convex_overlap_sat(tri.translated(off), far));
    }
    // Returns the smallest and largest dot product with the axis; along (1, 0) these are the x
    // limits of the square.
    const auto [lo, hi] = project_ring(prim_square(0, 0, 2), {1, 0});
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 2.0);
}

TEST(RawRings, PointInRingAndDistance) {
    const Ring sq = prim_square(0, 0, 10);
    EXPECT_TRUE(point_in_ring({5, 5}, sq.data(), sq.size()));
    EXPECT_FALSE(point_in_ring({15, 5}, sq.data(), sq.size()));
    EXPECT_FALSE(point_in_ring({5, 5}, sq.data(), 0));
    // Squared and unsigned: inside, the nearest edge is 3 away, giving 9. Outside at (13, 14) the
    // nearest point is the corner (10, 10), giving 9 + 16 = 25.
    EXPECT_DOUBLE_EQ(ring_distance_sq({5, 3}, sq.data(), sq.size()), 9.0);
    EXPECT_DOUBLE_EQ(ring_distance_sq({13, 14}, sq.data(), sq.size()), 25.0);
    // The largest double for an empty ring lets a caller's minimum search pass over it.
    EXPECT_EQ(ring_distance_sq({1, 1}, sq.data(), 0), DBL_MAX);
}

TEST(RawRings, OverlapTable) {
    const Ring a = prim_square(0, 0, 1);
    struct Case {
        const char* name;
        Ring b;
        bool overlap;
    };
    // Identical, contained and container rows have no edges that cross properly, so a test of edge
    // crossings alone would miss them. Having both the smaller and the larger ring as second
    // argument covers containment in each direction.
    const Case cases[] = {
        {"shared edge", prim_square(1, 0, 1), false},
        {"identical", prim_square(0, 0, 1), true},
        {"apart", prim_square(3, 3, 1), false},
        {"corner touch", prim_square(1, 1, 1), false},
        {"contained", prim_square(0.25, 0.25, 0.5), true},
        {"container", prim_square(-1, -1, 3), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rings_overlap(a.data(), a.size(), c.b.data(), c.b.size()), c.overlap);
    }
    const Ring big = prim_square(0, 0, 10);
    const Ring shifted = prim_square(5, 5, 10);
    // Partial overlap: the outlines cross at (10, 5) and (5, 10), and each square has a corner
    // inside the other.
    EXPECT_TRUE(rings_overlap(big.data(), big.size(), shifted.data(), shifted.size()));
    // A count of 0 on either side means no overlap, although the pointer is valid.
    EXPECT_FALSE(rings_overlap(a.data(), 0, a.data(), a.size()));
    EXPECT_FALSE(rings_overlap(a.data(), a.size(), a.data(), 0));
}

}  // namespace
}  // namespace tarsk
