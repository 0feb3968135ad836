#include "tarsk/polybool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tarsk/primitives.hpp"

namespace tarsk::polybool {
namespace {

using Ring = std::vector<Vec2>;

Ring pb_square(double x0, double y0, double s) {
    return {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
}
// Clockwise square, as a hole is stored.
Ring square_cw(double x0, double y0, double s) {
    return {{x0, y0}, {x0, y0 + s}, {x0 + s, y0 + s}, {x0 + s, y0}};
}

double total_area(const std::vector<Polygon>& ps) {
    double a = 0;
    for (const Polygon& p : ps) a += p.area();
    return a;
}

TEST(PolyboolConversion, RoundsHalfAwayFromZero) {
    struct Case {
        double mm;
        std::int64_t units;
    };
    const Case cases[] = {{0.0005, 1}, {-0.0005, -1}, {0.0004, 0}, {-0.0004, 0},
                          {1.0, 1000}, {-2.5, -2500}, {0.0015, 2}, {123.4564, 123456}};
    for (const Case& c : cases) EXPECT_EQ(to_units(c.mm), c.units) << c.mm;
    // Non-finite and huge values saturate instead of wrapping.
    EXPECT_GT(to_units(std::numeric_limits<double>::quiet_NaN()), 4'700'000'000'000'000'000);
    EXPECT_GT(to_units(1e300), 4'700'000'000'000'000'000);
    EXPECT_LT(to_units(-std::numeric_limits<double>::infinity()), -4'700'000'000'000'000'000);
}

TEST(PolyboolConversion, PathsKeepRingOrderAndOrientation) {
    Polygon p(pb_square(0, 0, 10), {square_cw(1, 1, 2), {}});
    const Paths64 paths = to_clipper_paths(p);
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[0][1], (Point64{10000, 0}));
    EXPECT_LT(path_area(paths[1]), 0);
    EXPECT_TRUE(paths[2].empty());
    EXPECT_TRUE(to_clipper_paths(Polygon()).empty());
    const auto back = from_clipper_paths({paths[0], {{0, 0}, {1, 1}}, paths[1]});
    ASSERT_EQ(back.size(), 2u);
    EXPECT_DOUBLE_EQ(back[0].area(), 100.0);
    EXPECT_DOUBLE_EQ(back[1].signed_area(), -4.0);
}

TEST(PolyboolBooleans, UnionIntersectionDifference) {
    const Polygon a(pb_square(0, 0, 10));
    auto u = unite(a, Polygon(pb_square(10, 0, 10)));
    ASSERT_TRUE(u.is_ok());
    ASSERT_EQ(u.value().size(), 1u);
    EXPECT_NEAR(u.value()[0].area(), 200.0, 1e-9);

    auto d = difference(a, Polygon(pb_square(4, 4, 2)));
    ASSERT_TRUE(d.is_ok());
    ASSERT_EQ(d.value().size(), 1u);
    const Polygon& holed = d.value()[0];
    EXPECT_TRUE(holed.is_ccw());
    ASSERT_EQ(holed.num_holes(), 1u);
    EXPECT_LT(ring_signed_area(holed.holes[0]), 0);
    EXPECT_NEAR(holed.area(), 96.0, 1e-9);

    auto none = intersection(a, Polygon(pb_square(20, 20, 1)));
    ASSERT_TRUE(none.is_ok());
    EXPECT_TRUE(none.value().empty());

    auto i = intersection(a, Polygon(pb_square(9, 9, 5)));
    ASSERT_TRUE(i.is_ok());
    EXPECT_NEAR(total_area(i.value()), 1.0, 1e-9);
}

TEST(PolyboolBooleans, NonZeroFillTreatsACounterClockwiseHoleAsFilled) {
    // The hole is stored counter-clockwise, so under NonZero it adds instead of cutting.
    const Polygon bad_hole(pb_square(0, 0, 10), {pb_square(4, 4, 2)});
    auto d = difference(bad_hole, Polygon(pb_square(20, 0, 1)));
    ASSERT_TRUE(d.is_ok());
    ASSERT_EQ(d.value().size(), 1u);
    EXPECT_EQ(d.value()[0].num_holes(), 0u);
    EXPECT_NEAR(d.value()[0].area(), 100.0, 1e-9);
    // The same hole stored clockwise cuts.
    const Polygon good_hole(pb_square(0, 0, 10), {square_cw(4, 4, 2)});
    auto g = difference(good_hole, Polygon(pb_square(20, 0, 1)));
    ASSERT_TRUE(g.is_ok());
    EXPECT_NEAR(total_area(g.value()), 96.0, 1e-9);
}

TEST(PolyboolBooleans, IslandInsideAHoleComesFirst) {
    const Polygon frame(pb_square(0, 0, 10), {square_cw(2, 2, 6)});
    const Polygon island(pb_square(4, 4, 2));
    auto u = unite(frame, island);
    ASSERT_TRUE(u.is_ok());
    ASSERT_EQ(u.value().size(), 2u);
    EXPECT_NEAR(u.value()[0].area(), 4.0, 1e-9);
    EXPECT_EQ(u.value()[0].num_holes(), 0u);
    EXPECT_NEAR(u.value()[1].area(), 64.0, 1e-9);
    EXPECT_EQ(u.value()[1].num_holes(), 1u);
}

TEST(PolyboolBooleans, MultiAndUnionAll) {
    const Polygon sheet(pb_square(0, 0, 100));
    auto d = difference_multi(sheet, {Polygon(pb_square(0, 0, 10)), Polygon(pb_square(5, 5, 10)),
                                      Polygon(pb_square(50, 50, 10))});
    ASSERT_TRUE(d.is_ok());
    EXPECT_NEAR(total_area(d.value()), 10000 - 175 - 100, 1e-6);
    EXPECT_TRUE(difference_multi(sheet, {}).is_ok());

    EXPECT_TRUE(union_all({}).value().empty());
    const Polygon bowtie({{0, 0}, {2, 2}, {2, 0}, {0, 2}});
    auto one = union_all({bowtie});
    ASSERT_EQ(one.value().size(), 1u);
    EXPECT_EQ(one.value()[0].outer, bowtie.outer);  // unchanged copy
    auto two = union_all({Polygon(pb_square(0, 0, 2)), Polygon(pb_square(1, 0, 2))});
    ASSERT_EQ(two.value().size(), 1u);
    EXPECT_NEAR(two.value()[0].area(), 6.0, 1e-9);
    // Forced through the library, a bow tie splits into its two triangles.
    auto fixed = self_union(bowtie);
    ASSERT_TRUE(fixed.is_ok());
    EXPECT_EQ(fixed.value().size(), 2u);
    EXPECT_NEAR(total_area(fixed.value()), 2.0, 1e-9);
}

TEST(PolyboolBadInput, HugeNanAndDegenerateNeverThrow) {
    const Polygon huge(pb_square(1e16, 1e16, 1e16));
    const Polygon normal(pb_square(0, 0, 10));
    auto u = unite(huge, normal);
    EXPECT_EQ(u.error_code(), ErrorCode::OperationFailed);
    EXPECT_EQ(u.error_message(), "Coordinate outside allowed range");
    EXPECT_TRUE(overlaps(to_clipper_paths(huge), to_clipper_paths(normal), 0.1));
    EXPECT_EQ(offset(huge, 1, JoinType::Round, 2).error_code(), ErrorCode::OperationFailed);
    EXPECT_EQ(simplify(huge, 0.1).error_code(), ErrorCode::OperationFailed);
    EXPECT_EQ(union_all({huge, normal}).error_code(), ErrorCode::OperationFailed);
    EXPECT_EQ(difference_multi(normal, {huge}).error_code(), ErrorCode::OperationFailed);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Polygon broken({{0, 0}, {nan, 1}, {inf, 2}});
    EXPECT_EQ(intersection(broken, normal).error_code(), ErrorCode::OperationFailed);
    EXPECT_TRUE(overlaps(to_clipper_paths(broken), to_clipper_paths(normal), 0.1));
    EXPECT_EQ(offset(normal, nan, JoinType::Round, 2).error_code(), ErrorCode::OperationFailed);

    // Empty and short rings are not errors for the Booleans: they contribute nothing.
    const Polygon empty;
    const Polygon two_points({{0, 0}, {1, 1}});
    auto e = unite(empty, two_points);
    ASSERT_TRUE(e.is_ok());
    EXPECT_TRUE(e.value().empty());
    auto keep = difference(normal, two_points);
    ASSERT_TRUE(keep.is_ok());
    EXPECT_NEAR(total_area(keep.value()), 100.0, 1e-9);
    EXPECT_FALSE(overlaps({}, to_clipper_paths(normal), 0.1));
    EXPECT_EQ(simplify(empty, 0.1).error_message(), "Simplification resulted in empty polygon");
}

TEST(PolyboolOverlaps, AreaThresholdIgnoresTouching) {
    const Paths64 a = to_clipper_paths(Polygon(pb_square(0, 0, 10)));
    struct Case {
        const char* name;
        Ring b;
        double min_area;
        bool expected;
    };
    const Case cases[] = {
        {"edge touch", pb_square(10, 0, 10), 0.1, false},
        {"corner touch", pb_square(10, 10, 10), 0.1, false},
        {"1x1 overlap", pb_square(9, 9, 10), 0.1, true},
        {"1x1 overlap, threshold 1", pb_square(9, 9, 10), 1.0, false},
        {"sliver 0.01 x 10", pb_square(9.99, 0, 10), 0.1, false},
        {"far apart", pb_square(100, 100, 1), 0.1, false},
        {"contained", pb_square(2, 2, 1), 0.1, true},
        {"zero threshold", pb_square(9.999, 0, 1), 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(overlaps(a, to_clipper_paths(Polygon(c.b)), c.min_area), c.expected);
    }
    // A part inside a hole of another does not overlap it.
    const Paths64 frame = to_clipper_paths(Polygon(pb_square(0, 0, 10), {square_cw(2, 2, 6)}));
    EXPECT_FALSE(overlaps(frame, to_clipper_paths(Polygon(pb_square(3, 3, 4))), 0.1));
    EXPECT_TRUE(overlaps(frame, to_clipper_paths(Polygon(pb_square(1, 3, 4))), 0.1));
    // NonZero: a hole stored counter-clockwise is filled, so a part inside it collides.
    const Paths64 ccw_hole = to_clipper_paths(Polygon(pb_square(0, 0, 10), {pb_square(2, 2, 6)}));
    EXPECT_TRUE(overlaps(ccw_hole, to_clipper_paths(Polygon(pb_square(3, 3, 4))), 0.1));
    // A strip with holes at its far end: rings away from the contact zone do not matter.
    const Paths64 strip = to_clipper_paths(Polygon(
        pb_square(0, 0, 100), {square_cw(2, 2, 6), pb_square(2, 90, 6), square_cw(50, 50, 40)}));
    EXPECT_TRUE(overlaps(strip, to_clipper_paths(Polygon(pb_square(99, 40, 5))), 0.1));
    EXPECT_FALSE(overlaps(strip, to_clipper_paths(Polygon(pb_square(100, 40, 5))), 0.1));
    EXPECT_FALSE(overlaps(strip, to_clipper_paths(Polygon(pb_square(3, 3, 4))), 0.1));
    EXPECT_TRUE(overlaps(strip, to_clipper_paths(Polygon(pb_square(3, 91, 4))), 0.1));
    EXPECT_FALSE(overlaps(strip, to_clipper_paths(Polygon(pb_square(60, 60, 10))), 0.1));
    EXPECT_TRUE(overlaps(strip, to_clipper_paths(Polygon(pb_square(45, 60, 10))), 0.1));
    // Containment without any edge contact, both ways round.
    const Paths64 small = to_clipper_paths(Polygon(pb_square(4, 4, 1)));
    EXPECT_TRUE(overlaps(a, small, 0.1));
    EXPECT_TRUE(overlaps(small, a, 0.1));
}

// The box pre-check must never change the answer of the full test.
TEST(PolyboolOverlaps, AgreesWithExactIntersectionArea) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-15, 15);
    std::uniform_int_distribution<int> grid(-15, 15);
    std::uniform_real_distribution<double> size(0.2, 5);
    const Polygon shapes[] = {
        Polygon({{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}}),
        Polygon(pb_square(-8, -8, 16), {square_cw(-6, -6, 12)}),
        Polygon(pb_square(-8, -8, 16), {pb_square(-6, -6, 12)}),  // hole stored the wrong way
    };
    for (const Polygon& shape : shapes) {
        const Paths64 a = to_clipper_paths(shape);
        for (int i = 0; i < 300; ++i) {
            // Half of the positions on the integer grid, so that edges touch exactly.
            const Vec2 at =
                i % 2 ? Vec2{pos(rng), pos(rng)} : Vec2{1.0 * grid(rng), 1.0 * grid(rng)};
            const Polygon b = Polygon(pb_square(0, 0, i % 2 ? size(rng) : 2.0)).translated(at);
            const auto inter = intersection(shape, b);
            ASSERT_TRUE(inter.is_ok());
            double largest = 0;
            for (const Polygon& p : inter.value()) largest = std::max(largest, p.area());
            EXPECT_EQ(overlaps(a, to_clipper_paths(b), 0.1), largest > 0.1) << i;
            EXPECT_EQ(overlaps(to_clipper_paths(b), a, 0.0), largest > 0.0) << i;
        }
    }
}

// Non-convex outlines on a coarse grid, so that vertices and edges often touch exactly.
TEST(PolyboolOverlaps, StarsAgreeWithExactIntersectionArea) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> cell(0, 12);
    std::uniform_int_distribution<int> radius(2, 6);
    auto star = [&](Vec2 c) {
        Ring ring;
        const int points = 4 + cell(rng) % 4;
        const double r = radius(rng);
        for (int i = 0; i < 2 * points; ++i) {
            const double a = M_PI * i / points;
            const double rr = i % 2 ? r * 0.4 : r;
            ring.push_back(
                {std::round(c.x + rr * std::cos(a)), std::round(c.y + rr * std::sin(a))});
        }
        return Polygon(ring);
    };
    for (int i = 0; i < 400; ++i) {
        const Polygon a = star({1.0 * cell(rng), 1.0 * cell(rng)});
        const Polygon b = star({1.0 * cell(rng), 1.0 * cell(rng)});
        const auto inter = intersection(a, b);
        ASSERT_TRUE(inter.is_ok());
        double largest = 0;
        for (const Polygon& p : inter.value()) largest = std::max(largest, p.area());
        EXPECT_EQ(overlaps(to_clipper_paths(a), to_clipper_paths(b), 0.0), largest > 0.0) << i;
    }
}

// The distance from p to the nearest edge of the polygon's rings.
double distance_to_outline(const Polygon& poly, Vec2 p) {
    double best = std::numeric_limits<double>::infinity();
    auto ring_distance = [&](const std::vector<Vec2>& ring) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec2 a = ring[i];
            const Vec2 d = ring[(i + 1) % ring.size()] - a;
            const double len2 = d.x * d.x + d.y * d.y;
            double t = len2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const double dx = a.x + d.x * t - p.x;
            const double dy = a.y + d.y * t - p.y;
            best = std::min(best, std::sqrt(dx * dx + dy * dy));
        }
    };
    ring_distance(poly.outer);
    for (const auto& h : poly.holes) ring_distance(h);
    return best;
}

// Every point of a clearance offset, chord midpoints included, keeps at least the offset
// distance from the outline (a spacing made by offsetting is never short), and reaches no
// further than its allowed excess: the tight default, or a coarser one asked for fewer vertices.
TEST(PolyboolOffset, RoundJoinChordsNeverComeCloserThanTheDistance) {
    const Polygon octagon(
        {{10, 0}, {20, 0}, {30, 10}, {30, 20}, {20, 30}, {10, 30}, {0, 20}, {0, 10}});
    const Polygon ell({{0, 0}, {40, 0}, {40, 10}, {10, 10}, {10, 40}, {0, 40}});
    struct Case {
        const char* name;
        const Polygon* shape;
        double delta;
        double max_excess;  // 0: the default reach
    };
    for (const Case& c :
         {Case{"octagon grown 10", &octagon, 10.0, 0.0},
          Case{"octagon grown 1", &octagon, 1.0, 0.0}, Case{"ell grown 2", &ell, 2.0, 0.0},
          Case{"ell shrunk 2", &ell, -2.0, 0.0}, Case{"ell grown 0.01", &ell, 0.01, 0.0},
          Case{"octagon grown 2, 0.1 excess", &octagon, 2.0, 0.1},
          Case{"ell grown 1, 0.05 excess", &ell, 1.0, 0.05},
          Case{"ell shrunk 2, 0.1 excess", &ell, -2.0, 0.1},
          Case{"octagon grown 10, excess below default", &octagon, 10.0, 1e-4}}) {
        auto r = offset_clear(*c.shape, c.delta, c.max_excess);
        ASSERT_TRUE(r.is_ok()) << c.name;
        ASSERT_FALSE(r.value().empty()) << c.name;
        const double d = std::fabs(c.delta);
        const double tolerance =
            std::max({0.25, d * 1000.0 / 500.0, c.max_excess * 1000.0}) / 1000.0;
        double closest = std::numeric_limits<double>::infinity();
        double farthest = 0.0;
        for (const Polygon& piece : r.value()) {
            for (std::size_t i = 0; i < piece.outer.size(); ++i) {
                const Vec2 a = piece.outer[i];
                const Vec2 b = piece.outer[(i + 1) % piece.outer.size()];
                for (int k = 0; k <= 8; ++k) {
                    const double t = k / 8.0;
                    const double dist = distance_to_outline(
                        *c.shape, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
                    closest = std::min(closest, dist);
                    farthest = std::max(farthest, dist);
                }
            }
        }
        EXPECT_GE(closest, d) << c.name;
        EXPECT_LE(farthest, d + tolerance + 0.002) << c.name;
    }
}

// The coarser reach is what buys the vertices: a square grown by 2 mm takes a few per corner
// instead of dozens.
TEST(PolyboolOffset, ClearanceExcessCutsTheVertexCount) {
    const Polygon sq(pb_square(0, 0, 50));
    auto tight = offset_clear(sq, 2.0);
    auto coarse = offset_clear(sq, 2.0, 0.1);
    ASSERT_TRUE(tight.is_ok() && coarse.is_ok());
    ASSERT_EQ(coarse.value().size(), 1u);
    EXPECT_LE(coarse.value()[0].outer.size(), 4u * 6u);
    EXPECT_LT(coarse.value()[0].outer.size() * 2, tight.value()[0].outer.size());
}

TEST(PolyboolOffset, GrowAndShrink) {
    const Polygon sq(pb_square(0, 0, 10));
    auto grown = offset(sq, 1.0, JoinType::Round, 2.0);
    ASSERT_TRUE(grown.is_ok());
    ASSERT_EQ(grown.value().size(), 1u);
    const Polygon& g = grown.value()[0];
    EXPECT_NEAR(g.area(), 100 + 40 + M_PI, 0.05);
    EXPECT_GE(g.outer.size(), 30u);
    EXPECT_LE(g.outer.size(), 80u);
    EXPECT_TRUE(g.is_ccw());
    const BBox b = g.bbox();
    EXPECT_NEAR(b.min_x, -1, 1e-3);
    EXPECT_NEAR(b.max_y, 11, 1e-3);

    auto gone = offset(sq, -6.0, JoinType::Round, 2.0);
    ASSERT_TRUE(gone.is_ok());
    EXPECT_TRUE(gone.value().empty());

    auto shrunk = offset(sq, -1.0, JoinType::Round, 2.0);
    ASSERT_TRUE(shrunk.is_ok());
    EXPECT_NEAR(total_area(shrunk.value()), 64.0, 1e-6);

    // Square and miter corners stay straight; out-of-range join types fall back to Round.
    auto miter = offset(sq, 1.0, JoinType::Miter, 2.0);
    EXPECT_NEAR(total_area(miter.value()), 144.0, 1e-6);
    auto square_join = offset(sq, 1.0, JoinType::Square, 2.0);
    EXPECT_LT(total_area(square_join.value()), 144.0);
    EXPECT_GT(total_area(square_join.value()), 143.14);
    auto odd = offset(sq, 1.0, static_cast<JoinType>(7), 2.0);
    EXPECT_NEAR(total_area(odd.value()), total_area(grown.value()), 1e-9);

    // A hole shrinks when the outline grows.
    const Polygon frame(pb_square(0, 0, 10), {square_cw(3, 3, 4)});
    auto f = offset(frame, 1.0, JoinType::Miter, 2.0);
    ASSERT_EQ(f.value().size(), 1u);
    EXPECT_NEAR(f.value()[0].area(), 144.0 - 4.0, 1e-6);
}

TEST(PolyboolSimplify, DropsHolesAndNoise) {
    auto s = simplify(Polygon(pb_square(0, 0, 10), {square_cw(4, 4, 2)}), 0.01);
    ASSERT_TRUE(s.is_ok());
    EXPECT_EQ(s.value().num_holes(), 0u);
    EXPECT_NEAR(s.value().area(), 100.0, 1e-9);

    // A thin sliver collapses to a line: nothing of 3 points is left.
    auto collapse = simplify(Polygon({{0, 0}, {5, 0.001}, {10, 0}, {5, -0.001}}), 0.1);
    // The first and last vertex always stay, so a ring keeps at least its two ends.
    EXPECT_EQ(collapse.error_code(), ErrorCode::OperationFailed);
    EXPECT_EQ(collapse.error_message(), "Simplification resulted in empty polygon");

    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-0.002, 0.002);
    Ring circle;
    for (int i = 0; i < 1000; ++i) {
        const double a = 2.0 * M_PI * i / 1000;
        circle.push_back({50 * std::cos(a) + noise(rng), 50 * std::sin(a) + noise(rng)});
    }
    auto c = simplify(Polygon(circle), 0.01);
    ASSERT_TRUE(c.is_ok());
    const Polygon& r = c.value();
    EXPECT_LT(r.outer.size(), 300u);
    EXPECT_GT(r.outer.size(), 20u);
    // Every input vertex stays within the tolerance of the result (open path: the closing
    // edge is the one from the last kept vertex back to the first).
    for (const Vec2& v : circle) {
        double best = 1e9;
        for (std::size_t i = 0; i + 1 < r.outer.size(); ++i) {
            best = std::min(best, point_segment_distance(v, r.outer[i], r.outer[i + 1]));
        }
        best = std::min(best, point_segment_distance(v, r.outer.back(), r.outer.front()));
        EXPECT_LE(best, 0.01 + 1e-3) << v.x << "," << v.y;  // 1e-3: integer rounding
    }
}

TEST(PolyboolMinkowski, NoFitPolygonOfTwoUnitSquares) {
    const Path64 unit = to_clipper_path(pb_square(0, 0, 1));
    auto r = minkowski_diff(unit, unit);
    ASSERT_TRUE(r.is_ok());
    double outer_area = 0;
    BBox box;
    for (const Path64& p : r.value()) {
        const double a = path_area(p);
        if (a > 0) {
            outer_area += a;
            for (const Point64& q : p) box.include({q.x / 1000.0, q.y / 1000.0});
        }
    }
    EXPECT_NEAR(outer_area, 4e6, 1.0);
    EXPECT_EQ(box, BBox(-1, -1, 1, 1));
    // Roles: moving is the pattern. A moving 2x1 bar around a fixed unit square.
    const Path64 bar = to_clipper_path({{0, 0}, {2, 0}, {2, 1}, {0, 1}});
    auto m = minkowski_diff(bar, unit);
    ASSERT_TRUE(m.is_ok());
    BBox mb;
    for (const Path64& p : m.value())
        for (const Point64& q : p) mb.include({q.x / 1000.0, q.y / 1000.0});
    EXPECT_EQ(mb, BBox(-2, -1, 1, 1));
    EXPECT_TRUE(minkowski_diff({}, unit).is_ok());
    auto huge = minkowski_diff(to_clipper_path(pb_square(1e16, 0, 1)), unit);
    EXPECT_EQ(huge.error_code(), ErrorCode::OperationFailed);
}

}  // namespace
}  // namespace tarsk::polybool

// Two quadrilaterals that share a long slanted edge far from the origin: rounding absolute
// coordinates to the 1 um grid makes them overlap by a sliver, the local grid does not.
TEST(PolyboolCommonArea, TouchingAlongALongSlantedEdgeFarAwayIsNoOverlap) {
    const tarsk::Vec2 o{5000.123456789, 7000.987654321};
    const tarsk::Vec2 d{400.0 * 0.6, 400.0 * 0.8};  // the shared edge
    const tarsk::Vec2 n{-0.8, 0.6};                 // unit normal to it
    const tarsk::Polygon left({o, o + d, o + d + n * 50.0, o + n * 50.0});
    const tarsk::Polygon right({o, o - n * 50.0, o + d - n * 50.0, o + d});
    const auto touching = tarsk::polybool::common_area(left, right);
    ASSERT_TRUE(touching.is_ok());
    EXPECT_LT(touching.value(), 1e-4);
    // Moved 0.01 mm into each other along the normal: 400 x 0.01 = 4 mm^2 in common.
    const auto deep = tarsk::polybool::common_area(left, right.translated(n * 0.01));
    ASSERT_TRUE(deep.is_ok());
    EXPECT_NEAR(deep.value(), 4.0, 1e-3);
    // Holes count, disjoint boxes give 0, non-finite input is an error.
    tarsk::Polygon frame({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    frame.add_hole({{2, 2}, {2, 8}, {8, 8}, {8, 2}});
    const tarsk::Polygon inside({{3, 3}, {7, 3}, {7, 7}, {3, 7}});
    EXPECT_NEAR(tarsk::polybool::common_area(frame, inside).value(), 0.0, 1e-9);
    EXPECT_EQ(tarsk::polybool::common_area(frame, inside.translated({20, 0})).value(), 0.0);
    EXPECT_FALSE(
        tarsk::polybool::common_area(frame, tarsk::Polygon({{0, 0}, {NAN, 1}, {1, 1}})).is_ok());
}
