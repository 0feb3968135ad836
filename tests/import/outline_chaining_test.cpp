/*
 * Checks how loose line and arc segments become closed loops, and how those loops become points,
 * bulge contours and ring measures. Chaining is judged twice: against loop sizes written out by
 * hand, and against chain_reference, a slow chainer whose result must match the fast one segment
 * for segment. The builders seg and arc_seg feed both chainers the same input, and same_loops
 * compares the outcomes. The remaining tests pin down point counts, winding signs and edge rules
 * with small shapes whose answers can be worked out on paper. A last test chains 100,000 segments
 * under a time limit.
 */
#include "tarsk/import/outline_chaining.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

using namespace tarsk::import;

using tarsk::BulgeVertex;
using tarsk::Vec2;

namespace {

constexpr double kPiChain = std::numbers::pi;

ContourSegment seg(double x0, double y0, double x1, double y1) {
    ContourSegment s;
    s.start = {x0, y0};
    s.end = {x1, y1};
    return s;
}

// The end points are computed from the angles, so they carry rounding: at angle pi with radius 5
// the y value is about 6e-16, not 0. Arcs built here therefore meet their neighbours through
// same_point rather than by exact equality. The ccw flag does not move the end points.
ContourSegment arc_seg(Vec2 c, double r, double a0, double a1, bool ccw = true) {
    ContourSegment s;
    s.is_arc = true;
    s.center = c;
    s.radius = r;
    s.start_angle = a0;
    s.end_angle = a1;
    s.ccw = ccw;
    s.start = c + Vec2{std::cos(a0), std::sin(a0)} * r;
    s.end = c + Vec2{std::cos(a1), std::sin(a1)} * r;
    return s;
}

// The joining rule written out literally: rescan from the first segment after every append.
std::vector<ContourLoop> chain_reference(const std::vector<ContourSegment>& segments) {
    std::vector<ContourLoop> loops;
    std::vector<bool> taken(segments.size(), false);
    std::size_t taken_count = 0;
    while (taken_count < segments.size()) {
        // The lowest free index seeds each chain. The search cannot run off the end, because the
        // outer loop guarantees that at least one segment is still free.
        std::size_t first = 0;
        while (taken[first]) ++first;
        ContourLoop chain{segments[first]};
        taken[first] = true;
        ++taken_count;
        // The start stays fixed and the chain grows at its end alone, so a segment that touches
        // just the start is not put in front.
        const Vec2 start = chain.front().start;
        Vec2 end = chain.front().end;
        bool appended = true;
        while (appended) {
            appended = false;
            for (std::size_t i = 0; i < segments.size(); ++i) {
                if (taken[i]) continue;
                ContourSegment s = segments[i];
                // A match on the start is tested first and needs no change, hence the empty
                // branch. A segment with both ends at the joint therefore keeps its drawn
                // direction.
                if (same_point(s.start, end)) {
                } else if (same_point(s.end, end)) {
                    // Reversing an arc means swapping its end points and its angles and flipping
                    // the turn. Leaving out one of these would describe a different arc between
                    // the same points.
                    std::swap(s.start, s.end);
                    if (s.is_arc) {
                        std::swap(s.start_angle, s.end_angle);
                        s.ccw = !s.ccw;
                    }
                } else {
                    continue;
                }
                taken[i] = true;
                ++taken_count;
                chain.push_back(s);
                end = s.end;
                appended = true;
                // Leaving the scan here makes the next one begin at index 0, so an earlier segment
                // that did not fit before gets first claim on the new end.
                break;
            }
        }
        // Closure is judged after nothing more can be appended, not each time the chain returns to
        // its start. A chain that fails the test is dropped, and its segments stay taken, so they
        // cannot seed or join another loop.
        if (chain.size() >= 2 && same_point(start, end)) loops.push_back(chain);
    }
    return loops;
}

// Compares with == instead of same_point, and in order, so a loop that starts at another segment
// or runs the other way counts as different.
bool same_loops(const std::vector<ContourLoop>& a, const std::vector<ContourLoop>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (std::size_t k = 0; k < a[i].size(); ++k) {
            if (!(a[i][k].start == b[i][k].start) || !(a[i][k].end == b[i][k].end) ||
                a[i][k].ccw != b[i][k].ccw) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

TEST(Flattening, PointCountsFollowTheChordRuleWithMinimumsAndCaps) {
    struct Case {
        const char* what;
        double radius;
        double sweep;  // 0 means a full circle
        double tolerance;
        std::size_t expected;
    };
    // The uncapped counts fit a step of 2*acos(1 - tolerance/radius), rounded up to whole chords.
    // For radius 100 and tolerance 0.5 the step is about 0.2001, and 2*pi / 0.2001 = 31.4 gives
    // 32. The small circle would get 5 and the quarter arc 3, so the minimums of 16 and 4 take
    // over. Those minimums also answer for zero, negative and NaN tolerances.
    const Case cases[] = {
        {"small circle raised to 16", 2.0, 0.0, 0.5, 16},
        {"circle r=100", 100.0, 0.0, 0.5, 32},
        {"quarter arc raised to 4", 10.0, kPiChain / 2, 0.5, 4},
        {"half arc r=1000", 1000.0, kPiChain, 0.5, 50},
        {"zero tolerance circle", 100.0, 0.0, 0.0, 16},
        {"zero tolerance arc", 100.0, kPiChain, 0.0, 4},
        {"negative tolerance", 100.0, 0.0, -1.0, 16},
        {"NaN tolerance", 100.0, 0.0, std::nan(""), 16},
        {"huge circle capped", 1e15, 0.0, 0.5, kMaxArcPoints},
        {"huge arc capped", 1e20, kPiChain, 0.5, kMaxArcPoints},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.sweep == 0.0) {
            EXPECT_EQ(tessellate_circle(1.0, 2.0, c.radius, c.tolerance).size(), c.expected);
        } else {
            EXPECT_EQ(tessellate_arc(arc_seg({}, c.radius, 0.0, c.sweep), c.tolerance).size(),
                      c.expected);
        }
    }
}

TEST(Flattening, CircleStartsOnTheRightAndArcsSweepTheirWay) {
    const auto ring = tessellate_circle(5.0, 6.0, 2.0, 0.5);
    EXPECT_DOUBLE_EQ(ring[0].x, 7.0);
    EXPECT_DOUBLE_EQ(ring[0].y, 6.0);
    EXPECT_GT(loop_signed_area(ring), 0.0);

    // 350 -> 10 degrees counter-clockwise sweeps 20 degrees; clockwise it sweeps -340.
    const double a0 = 350.0 * kPiChain / 180.0, a1 = 10.0 * kPiChain / 180.0;
    const auto ccw = tessellate_arc(arc_seg({}, 10.0, a0, a1, true), 0.0);
    // The 20 degree sweep is cut into four steps of 5, giving points at 355, 0, 5 and 10 degrees.
    // The arc's start is left out, which is why index 1 is the halfway point.
    ASSERT_EQ(ccw.size(), 4u);
    EXPECT_NEAR(std::atan2(ccw[1].y, ccw[1].x), 0.0, 1e-12);  // halfway, at 0 degrees
    // Clockwise the step is -85 degrees, so the points lie at 265, 180, 95 and 10.
    const auto cw = tessellate_arc(arc_seg({}, 10.0, a0, a1, false), 0.0);
    EXPECT_NEAR(std::atan2(cw[1].y, cw[1].x), kPiChain, 1e-12);  // halfway round the long way
    EXPECT_NEAR(cw.back().x, 10.0 * std::cos(a1), 1e-9);         // end point included
    EXPECT_NEAR(cw.back().y, 10.0 * std::sin(a1), 1e-9);
}

TEST(Chaining, TableOfJoins) {
    struct Case {
        const char* what;
        std::vector<ContourSegment> segments;
        std::vector<std::size_t> loop_sizes;
    };
    // The two tail rows differ by where the tail is attached. At (0,0) the chain has already gone
    // round when it meets the tail, appends it and ends open at (-5,-5), so nothing is kept. At
    // (10,0) the square's own edge has the lower index and wins, so the square closes and the tail
    // is left as a lone segment. The triangles share (0,0), so the chain runs through it and gives
    // one loop of six.
    const std::vector<Case> cases = {
        {"open U", {seg(0, 0, 10, 0), seg(10, 0, 10, 10), seg(0, 10, 0, 0)}, {}},
        {"lone line", {seg(0, 0, 1, 0)}, {}},
        {"square with tail at B",
         {seg(0, 0, 10, 0), seg(10, 0, 10, 10), seg(10, 10, 0, 10), seg(0, 10, 0, 0),
          seg(0, 0, -5, -5)},
         {}},
        {"square with tail at C",
         {seg(0, 0, 10, 0), seg(10, 0, 10, 10), seg(10, 10, 0, 10), seg(0, 10, 0, 0),
          seg(10, 0, 15, -5)},
         {4}},
        {"touching triangles",
         {seg(0, 0, 1, 0), seg(1, 0, 0.5, 1), seg(0.5, 1, 0, 0), seg(0, 0, -1, 0),
          seg(-1, 0, -0.5, -1), seg(-0.5, -1, 0, 0)},
         {6}},
        {"second edge drawn backwards",
         {seg(0, 0, 10, 0), seg(10, 10, 10, 0), seg(10, 10, 0, 10), seg(0, 10, 0, 0)},
         {4}},
        {"gap 0.0009 joins", {seg(0, 0, 10, 0), seg(10.0009, 0, 10, 10), seg(10, 10, 0, 0)}, {3}},
        {"gap 0.0011 does not", {seg(0, 0, 10, 0), seg(10.0011, 0, 10, 10), seg(10, 10, 0, 0)}, {}},
        {"two half arcs",
         {arc_seg({}, 5, 0, kPiChain), arc_seg({}, 5, kPiChain, 2 * kPiChain)},
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto loops = chain_segments_into_loops(c.segments);
        std::vector<std::size_t> sizes;
        for (const auto& l : loops) sizes.push_back(l.size());
        EXPECT_EQ(sizes, c.loop_sizes);
        // Running the reference on the same rows also ties it to the hand-written sizes before the
        // random test relies on it.
        EXPECT_TRUE(same_loops(loops, chain_reference(c.segments)));
    }
}

TEST(Chaining, FastChainerMatchesTheLiteralRuleOnRandomSets) {
    // The fixed seed makes a failing round repeatable.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> coord(0, 3);
    std::uniform_int_distribution<int> count(1, 12);
    std::uniform_int_distribution<int> kind(0, 4);
    for (int round = 0; round < 1000; ++round) {
        std::vector<ContourSegment> segments;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            // A 4 x 4 lattice makes shared end points, and so rival candidates, common; a tiny
            // jitter tests the join distance.
            const double jitter = kind(rng) == 0 ? 0.0004 : 0.0;
            Vec2 a{double(coord(rng)), double(coord(rng))};
            Vec2 b{double(coord(rng)) + jitter, double(coord(rng))};
            // Equal points would give an arc of radius zero, so they fall through to a line of
            // zero length, which both chainers must treat alike.
            if (kind(rng) == 1 && !(a == b)) {
                // An arc from a to b: half circle over the chord.
                const Vec2 c = (a + b) * 0.5;
                const double r = (b - a).length() * 0.5;
                // The angle from the centre to a starts the arc, and half a turn further lies b.
                const double a0 = std::atan2(a.y - c.y, a.x - c.x);
                ContourSegment s = arc_seg(c, r, a0, a0 + kPiChain);
                segments.push_back(s);
                continue;
            }
            segments.push_back(seg(a.x, a.y, b.x, b.y));
        }
        const auto fast = chain_segments_into_loops(segments);
        const auto reference = chain_reference(segments);
        ASSERT_TRUE(same_loops(fast, reference)) << "round " << round;
    }
}

TEST(Chaining, LoopToPointsAndBulges) {
    // Each line contributes its start point, so four lines give four points and index 2 is the
    // third line's start.
    const ContourLoop square = {seg(0, 0, 10, 0), seg(10, 0, 10, 10), seg(10, 10, 0, 10),
                                seg(0, 10, 0, 0)};
    const auto pts = loop_to_points(square, 0.5);
    ASSERT_EQ(pts.size(), 4u);
    EXPECT_EQ(pts[2], (Vec2{10, 10}));

    // A line and a half circle: the line's start, the arc's points, no closing repeat.
    const auto loops = chain_segments_into_loops({seg(-5, 0, 5, 0), arc_seg({}, 5, 0, kPiChain)});
    ASSERT_EQ(loops.size(), 1u);
    const auto d = loop_to_points(loops[0], 0.5);
    EXPECT_EQ(d.front(), (Vec2{-5, 0}));
    EXPECT_FALSE(same_point(d.back(), d.front()));
    // The factor 2 scales the coordinates, -5 to -10, but not the bulge. A bulge is the tangent of
    // a quarter of the sweep, so a half circle gives tan(pi/4) = 1.
    const auto bulges = segments_to_bulge_contour(loops[0], 2.0);
    ASSERT_EQ(bulges.size(), 2u);
    EXPECT_DOUBLE_EQ(bulges[0].x, -10.0);
    EXPECT_DOUBLE_EQ(bulges[0].bulge, 0.0);
    EXPECT_NEAR(bulges[1].bulge, 1.0, 1e-12);

    // An arc joined by its end runs backwards: negative bulge.
    const auto rev = chain_segments_into_loops({seg(5, 0, -5, 0), arc_seg({}, 5, 0, kPiChain)});
    ASSERT_EQ(rev.size(), 1u);
    const auto rb = segments_to_bulge_contour(rev[0], 1.0);
    EXPECT_NEAR(rb[1].bulge, -1.0, 1e-12);
    // The loop encloses half a disc of radius 5, and running clockwise makes its area negative:
    // -25*pi/2.
    EXPECT_NEAR(bulge_signed_area(rb), -kPiChain * 25 / 2, 1e-9);
}

TEST(BulgeOutline, ReverseTable) {
    // A bulge belongs to the edge leaving its vertex, so reversal must move it to the other end as
    // well as negate it. The new first vertex (0,1) leaves along the old edge from (1,0), whose
    // 0.2 becomes -0.2.
    const std::vector<BulgeVertex> tri = {{0, 0, 0.1}, {1, 0, 0.2}, {0, 1, 0.3}};
    const auto r = reverse_bulge_outline(tri);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].x, 0.0);
    EXPECT_EQ(r[0].y, 1.0);
    EXPECT_DOUBLE_EQ(r[0].bulge, -0.2);
    EXPECT_DOUBLE_EQ(r[1].bulge, -0.1);
    EXPECT_DOUBLE_EQ(r[2].bulge, -0.3);
    EXPECT_EQ(r[2].x, 0.0);

    // Two vertices 4 apart with bulge 1 form a full circle of radius 2, hence the area 4*pi.
    const std::vector<BulgeVertex> circle = {{3, 7, 1}, {3, 3, 1}};
    const auto rc = reverse_bulge_outline(circle);
    ASSERT_EQ(rc.size(), 2u);
    EXPECT_EQ(rc[0].y, 3.0);
    EXPECT_EQ(rc[0].bulge, -1.0);
    EXPECT_EQ(rc[1].y, 7.0);
    EXPECT_EQ(rc[1].bulge, -1.0);
    EXPECT_NEAR(bulge_signed_area(circle), kPiChain * 4, 1e-12);
    EXPECT_NEAR(bulge_signed_area(rc), -kPiChain * 4, 1e-12);
    EXPECT_TRUE(reverse_bulge_outline({}).empty());
}

TEST(RingMeasures, PointInContourEdgesAndInteriorPoint) {
    const std::vector<Vec2> sq = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_TRUE(point_in_contour({5, 5}, sq));
    EXPECT_TRUE(point_in_contour({5, 0}, sq));    // bottom edge counts
    EXPECT_FALSE(point_in_contour({5, 10}, sq));  // top edge does not
    EXPECT_FALSE(point_in_contour({15, 5}, sq));
    EXPECT_FALSE(point_in_contour({0, 0}, {}));
    EXPECT_DOUBLE_EQ(loop_signed_area(sq), 100.0);
    EXPECT_EQ(loop_signed_area({{0, 0}, {1, 1}}), 0.0);
    const auto b = points_bounds(sq);
    EXPECT_EQ(b[2], 10.0);
    EXPECT_EQ(points_centroid(sq), (Vec2{5, 5}));

    // A thin C shape whose mean point lies in its mouth, outside the ring.
    std::vector<Vec2> c_shape;
    for (int i = 0; i <= 32; ++i) {
        const double a = 0.3 + (2 * kPiChain - 0.6) * i / 32;
        c_shape.push_back({10 * std::cos(a), 10 * std::sin(a)});
    }
    // The inner side is walked backwards so that both sides form a single ring of thickness 1.
    for (int i = 32; i >= 0; --i) {
        const double a = 0.3 + (2 * kPiChain - 0.6) * i / 32;
        c_shape.push_back({9 * std::cos(a), 9 * std::sin(a)});
    }
    EXPECT_FALSE(point_in_contour(points_centroid(c_shape), c_shape));
    EXPECT_TRUE(point_in_contour(interior_point(c_shape), c_shape));
}

TEST(Chaining, HundredThousandShuffledSegmentsChainQuickly) {
    // Far out, beyond the range where the join grid's cells are whole numbers of int64 size,
    // every end point still has a cell of its own: clamped cells would pile them all into one
    // and make the chaining quadratic (minutes for a drawing of 100,000 segments).
    for (const double scale : {1.0, 1e30}) {
        std::vector<ContourSegment> segments;
        for (int i = 0; i < 25'000; ++i) {
            const double x = (i % 200) * 20.0 * scale, y = (i / 200) * 20.0 * scale;
            const double d = 10.0 * scale;
            // Shared corners come from the same expressions and so are equal to the last bit. At
            // scale 1e30 neighbouring doubles are about 1e14 apart, and any rounding difference
            // would far exceed the join distance. Squares are 10 wide at a pitch of 20, so none
            // touch.
            segments.push_back(seg(x, y, x + d, y));
            segments.push_back(seg(x + d, y + d, x + d, y));  // drawn backwards
            segments.push_back(seg(x + d, y + d, x, y + d));
            segments.push_back(seg(x, y + d, x, y));
        }
        std::mt19937 rng(7);
        std::shuffle(segments.begin(), segments.end(), rng);
        const auto t0 = std::chrono::steady_clock::now();
        const auto loops = chain_segments_into_loops(segments);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_EQ(loops.size(), 25'000u) << "scale " << scale;
        EXPECT_LT(seconds, 30.0) << "scale " << scale;
        // Each scale records under its own key, since a repeated key would keep just the last
        // value.
        RecordProperty(scale == 1.0 ? "seconds" : "seconds_far_out", std::to_string(seconds));
    }
}
