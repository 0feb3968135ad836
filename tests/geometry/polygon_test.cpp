/*
 * Pins down the behaviour of Polygon and its ring helpers with hand-computed shapes: creation
 * errors, measures, symmetry, point location, orientation, transforms, hashing and validation.
 * Checked creation returns a result with an error code, while the plain constructor accepts empty,
 * short and NaN rings, and the tests use it to reach degenerate cases that creation refuses.
 * Several tests set two neighbouring operations side by side to fix where they differ, such as
 * comparison by index against cyclic comparison. The shape hash is checked against a second
 * implementation kept here, so a change to the hashed fields or their order has to be made in both
 * places. The tests share no state and can run in any order.
 */
#include "tarsk/polygon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tarsk {
namespace {

using Ring = std::vector<Vec2>;

// Counter-clockwise from the lower-left corner for a positive s. Tests that check outer[0] or the
// sign of the area rely on this order.
Ring poly_square(double x0, double y0, double s) {
    return {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
}

// Vertices run counter-clockwise for a positive r. The phase, in radians, turns the first vertex
// away from the positive x direction, and the closing vertex is not repeated.
Ring regular(int n, double r, double phase = 0.0, Vec2 c = {0, 0}) {
    Ring out;
    for (int i = 0; i < n; ++i) {
        const double a = phase + 2.0 * M_PI * i / n;
        out.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return out;
}

TEST(PolygonCreate, RejectsTooFewVerticesAndZeroArea) {
    auto two = Polygon::create({{0, 0}, {1, 1}});
    EXPECT_EQ(two.error_code(), ErrorCode::InsufficientVertices);
    EXPECT_EQ(two.error_message(), "Polygon requires at least 3 vertices");
    // Three vertices pass the count check, so the area check is the one that has to refuse this
    // line of points.
    auto collinear = Polygon::create({{0, 0}, {1, 1}, {2, 2}});
    EXPECT_EQ(collinear.error_code(), ErrorCode::ZeroArea);
    EXPECT_EQ(collinear.error_message(), "Polygon has zero or near-zero area");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Non-finite input has to be reported as such and not as zero area, so the error code tells a
    // caller which of the two happened.
    EXPECT_EQ(Polygon::create({{0, 0}, {nan, 1}, {2, 0}}).error_code(), ErrorCode::InvalidGeometry);
    auto infinite = Polygon::create({{0, 0}, {inf, 0}, {inf, inf}});
    EXPECT_EQ(infinite.error_code(), ErrorCode::InvalidGeometry);
    EXPECT_EQ(infinite.error_message(), "Polygon has non-finite coordinates");
    // The outer ring is valid here; one NaN in a hole is enough to refuse the whole polygon.
    EXPECT_EQ(Polygon::create_with_holes({{0, 0}, {9, 0}, {0, 9}}, {{{1, 1}, {2, 1}, {1, nan}}})
                  .error_code(),
              ErrorCode::InvalidGeometry);
    auto ok = Polygon::create({{0, 1}, {0, 0}, {1, 0}});  // order kept, clockwise allowed
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(ok.value().outer[0], (Vec2{0, 1}));
}

TEST(PolygonCreate, WithHolesChecksOuterThenEachHoleThenArea) {
    const Ring tri{{1, 1}, {2, 1}, {1, 2}};
    // Hole indices in messages count from 0. The first hole is a valid triangle, so the two-point
    // second hole is reported as "Hole 1".
    auto bad_hole = Polygon::create_with_holes(poly_square(0, 0, 10), {tri, {{3, 3}, {4, 4}}});
    EXPECT_EQ(bad_hole.error_code(), ErrorCode::InsufficientVertices);
    EXPECT_EQ(bad_hole.error_message(), "Hole 1 requires at least 3 vertices");
    // Hole count is tested before the outer ring's area.
    auto flat = Polygon::create_with_holes({{0, 0}, {1, 0}, {2, 0}}, {{}});
    EXPECT_EQ(flat.error_message(), "Hole 0 requires at least 3 vertices");
    auto ok = Polygon::create_with_holes(poly_square(0, 0, 10), {tri});
    ASSERT_TRUE(ok.is_ok());
    EXPECT_EQ(ok.value().num_holes(), 1u);
}

TEST(PolygonMeasures, Table) {
    // Height of the equilateral triangle with side 1: its area is h / 2 and its centroid lies h /
    // 3 above the base.
    const double h = std::sqrt(3.0) / 2.0;
    struct Case {
        const char* name;
        Polygon poly;
        double area;
        double perimeter;
        Vec2 centroid;
        int symmetry;
        int rotational;
    };
    // Expected values come from closed forms. The octagon side is 2 * 10 * sin(pi/8), times 8 for
    // the perimeter. The L shape splits into a 4 x 1 and a 1 x 2 box: area 4 + 2 = 6, centroid x
    // (4 * 2 + 2 * 0.5) / 6 = 1.5 and y (4 * 0.5 + 2 * 2) / 6 = 1.
    const Case cases[] = {
        {"unit square", Polygon(poly_square(0, 0, 1)), 1.0, 4.0, {0.5, 0.5}, 4, 4},
        {"2x1 rectangle", Polygon({{0, 0}, {2, 0}, {2, 1}, {0, 1}}), 2.0, 6.0, {1, 0.5}, 2, 2},
        {"equilateral triangle",
         Polygon({{0, 0}, {1, 0}, {0.5, h}}),
         h / 2,
         3.0,
         {0.5, h / 3},
         3,
         3},
        {"regular hexagon", Polygon(regular(6, 10)), 1.5 * std::sqrt(3.0) * 100, 60, {0, 0}, 6, 6},
        {"regular octagon",
         Polygon(regular(8, 10)),
         2 * std::sqrt(2.0) * 100,
         80 * std::sin(M_PI / 8) * 2,
         {0, 0},
         8,
         8},
        // Equal edges and convex but not regular: only a half turn maps it onto itself.
        {"rhombus", Polygon({{0, 0}, {5, 0}, {8, 4}, {3, 4}}), 20.0, 20.0, {4, 2}, 2, 2},
        {"L shape",
         Polygon({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}),
         6.0,
         14.0,
         {1.5, 1.0},
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.poly.area(), c.area, 1e-9);
        // The signed area is held to the same positive number as the plain one, so a new row must
        // list its outline counter-clockwise.
        EXPECT_NEAR(c.poly.signed_area(), c.area, 1e-9);
        EXPECT_NEAR(c.poly.perimeter(), c.perimeter, 1e-9);
        EXPECT_NEAR(c.poly.centroid().x, c.centroid.x, 1e-9);
        EXPECT_NEAR(c.poly.centroid().y, c.centroid.y, 1e-9);
        EXPECT_EQ(c.poly.symmetry_order(), c.symmetry);
        EXPECT_EQ(c.poly.rotational_symmetry(), c.rotational);
    }
}

// Every symmetry order claimed must survive an actual rotation of the outline: the placers
// drop the rotations it declares redundant.
TEST(PolygonSymmetry, ClaimedOrderIsARealRotationalSymmetry) {
    // Matched by index with expected[] below; a shape added here needs its order added at the same
    // position.
    const std::vector<Polygon> shapes = {
        Polygon({{0, 0}, {5, 0}, {8, 4}, {3, 4}}),                   // rhombus
        Polygon({{0, 0}, {2, 0}, {3, 1}, {2, 2}, {0, 2}, {-1, 1}}),  // stretched hexagon
        Polygon(regular(12, 7, 0.3, {5, -2})),
        // Equilateral, convex hexagon with alternating angles: 3-fold, not 6-fold.
        [] {
            // The turns alternate between 0.8 and 2 * pi / 3 - 0.8, so two steps turn by a third
            // of a circle. Six steps then make a full turn, and the three equal pairs of edges
            // cancel out, which closes the ring without an extra vertex.
            Ring r;
            Vec2 p{0, 0};
            double a = 0;
            for (int i = 0; i < 6; ++i) {
                r.push_back(p);
                p = p + Vec2{std::cos(a), std::sin(a)} * 10.0;
                a += (i % 2 == 0) ? 0.8 : (2.0 * M_PI / 3.0 - 0.8);
            }
            return Polygon(r);
        }(),
        // Square outline with an off-centre hole: a quarter turn moves the hole.
        Polygon(poly_square(0, 0, 10), {{{1, 1}, {1, 2}, {2, 2}, {2, 1}}}),
    };
    const int expected[] = {2, 2, 12, 3, 1};
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(i);
        const Polygon& p = shapes[i];
        const int n = p.symmetry_order();
        EXPECT_EQ(n, expected[i]);
        const Vec2 c = p.centroid();
        const Polygon turned = p.rotated_about(c, 2.0 * M_PI / n);
        // The turn moves the starting corner to another index, so the comparison has to be cyclic.
        // For order 1 the turn is a full circle and matches trivially, which leaves the expected[]
        // check to catch an order that is too low.
        EXPECT_TRUE(turned.matches_cyclically(p, 1e-6));
    }
}

TEST(PolygonSymmetry, DegenerateInputIsOrderOne) {
    EXPECT_EQ(Polygon().symmetry_order(), 1);
    EXPECT_EQ(Polygon({{0, 0}, {1, 0}}).symmetry_order(), 1);
    EXPECT_EQ(Polygon().rotational_symmetry(), 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Four vertices are enough for a real outline, so here it is the NaN alone that must force
    // order 1.
    EXPECT_EQ(Polygon({{0, 0}, {nan, 0}, {1, 1}, {0, 1}}).symmetry_order(), 1);
}

// An offset of 1e-7 is on the boundary of a slanted edge but off an axis-parallel one. The slanted
// edge has a 6 x 8 box that still holds the moved point, while the box of a horizontal edge has no
// height beyond its widening.
TEST(PolygonLocate, BoundaryToleranceDependsOnTheEdgeBox) {
    // Diagonal edge of length 10 from (0,0) to (6,8), triangle closed through (6,0).
    const Polygon tri({{0, 0}, {6, 0}, {6, 8}});
    const Vec2 mid{3, 4};
    // Perpendicular to (6, 8), since 0.8 * 6 - 0.6 * 8 = 0, and pointing into the triangle. Adding
    // it tests the inner side of the edge and subtracting it the outer side.
    const Vec2 normal{0.8, -0.6};  // unit normal of the diagonal
    EXPECT_EQ(tri.locate(mid), PointLocation::OnBoundary);
    EXPECT_EQ(tri.locate(mid + normal * 1e-7), PointLocation::OnBoundary);
    EXPECT_EQ(tri.locate(mid - normal * 1e-7), PointLocation::OnBoundary);
    // The same offset from an axis-parallel edge leaves its 1e-9-widened box.
    const Polygon sq(poly_square(0, 0, 10));
    EXPECT_EQ(sq.locate({5, 0}), PointLocation::OnBoundary);
    EXPECT_EQ(sq.locate({5, 1e-7}), PointLocation::Inside);
    EXPECT_EQ(sq.locate({5, -1e-7}), PointLocation::Outside);
    EXPECT_EQ(sq.locate({0, 0}), PointLocation::OnBoundary);
    EXPECT_EQ(sq.locate({11, 5}), PointLocation::Outside);
}

TEST(PolygonLocate, HolesAndDegenerateRings) {
    Polygon p(poly_square(0, 0, 10), {{{4, 4}, {4, 6}, {6, 6}, {6, 4}}});
    EXPECT_EQ(p.locate({5, 5}), PointLocation::Outside);
    // The rim of a hole belongs to the polygon's boundary, so contains() accepts it below while
    // the hole's interior is refused.
    EXPECT_EQ(p.locate({4, 5}), PointLocation::OnBoundary);
    EXPECT_EQ(p.locate({2, 2}), PointLocation::Inside);
    EXPECT_TRUE(p.contains({4, 5}));
    EXPECT_FALSE(p.contains({5, 5}));
    p.add_hole({{1, 1}, {2, 2}});  // too short: ignored
    // The point lies on the segment between the two rejected hole vertices, so it would not be
    // Inside if that hole took part in the test.
    EXPECT_EQ(p.locate({1.5, 1.5}), PointLocation::Inside);
    EXPECT_EQ(Polygon({{0, 0}, {1, 1}}).locate({0, 0}), PointLocation::Outside);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN coordinate must end in a definite answer, and that answer is Outside.
    EXPECT_EQ(p.locate({nan, 5}), PointLocation::Outside);
}

TEST(PolygonOrientation, EnsureAndNormalize) {
    Polygon flat({{0, 0}, {1, 0}, {2, 0}});
    Polygon flat2 = flat;
    flat.ensure_ccw();
    // Reversal brings the last vertex (2, 0) to the front, which makes it visible even though the
    // area is 0 either way.
    EXPECT_EQ(flat.outer[0], (Vec2{2, 0}));  // area exactly 0 is reversed
    flat2.normalize_orientation();
    EXPECT_EQ(flat2.outer[0], (Vec2{0, 0}));  // ... but left alone here
    // Both windings start out wrong: the outer ring is clockwise and the hole counter-clockwise.
    // Normalizing therefore has to flip each of them.
    Polygon cw(Ring{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {{{4, 4}, {6, 4}, {6, 6}, {4, 6}}});
    EXPECT_FALSE(cw.is_ccw());
    cw.normalize_orientation();
    EXPECT_TRUE(cw.is_ccw());
    EXPECT_LT(ring_signed_area(cw.holes[0]), 0);
    EXPECT_TRUE(cw.validate().all());
    // Works on a copy and flips the outer ring and the hole together, so their windings stay
    // opposite.
    const Polygon r = cw.reversed();
    EXPECT_FALSE(r.is_ccw());
    EXPECT_GT(ring_signed_area(r.holes[0]), 0);
}

TEST(PolygonTransforms, TranslateRotateAndReflect) {
    Polygon p(poly_square(0, 0, 2), {{{0.5, 0.5}, {0.5, 1}, {1, 1}}});
    // Both calls change p in place and chain from left to right, and the rotation is about the
    // origin. The corner (0, 0) goes to (1, 1) and then (-1, 1); the hole vertex (0.5, 0.5) goes
    // to (1.5, 1.5) and then (-1.5, 1.5). The other order would give a different result.
    p.translate({1, 1}).rotate(M_PI / 2);
    EXPECT_NEAR(p.outer[0].x, -1, 1e-12);
    EXPECT_NEAR(p.outer[0].y, 1, 1e-12);
    EXPECT_NEAR(p.holes[0][0].x, -1.5, 1e-12);
    // A half turn about the centre (1, 1) takes the corner (0, 0) to the opposite corner (2, 2).
    const Polygon q = Polygon(poly_square(0, 0, 2)).rotated_about({1, 1}, M_PI);
    EXPECT_NEAR(q.outer[0].x, 2, 1e-12);
    EXPECT_NEAR(q.outer[0].y, 2, 1e-12);
    // Negating both coordinates is a half turn about the origin, so the winding survives without a
    // reversal. The hole is dropped from the result.
    const Polygon n =
        negate_polygon(Polygon(poly_square(1, 1, 1), {{{1.2, 1.2}, {1.2, 1.5}, {1.5, 1.5}}}));
    EXPECT_EQ(n.outer[0], (Vec2{-1, -1}));
    EXPECT_TRUE(n.is_ccw());
    EXPECT_EQ(n.num_holes(), 0u);
    // Rebuilding through creation fails for a degenerate ring: empty result.
    EXPECT_TRUE(rotate_about_center(Polygon({{0, 0}, {1, 0}}), 1.0, {0, 0}).empty());
}

// Reference FNV-1a written independently of the implementation.
std::uint64_t reference_hash(const Polygon& p) {
    // Collects the full byte stream first and hashes it at the end. FNV-1a depends on byte order,
    // so the sequence of put() calls is part of the hash definition.
    std::vector<unsigned char> bytes;
    // Writes the low byte first through shifts, so the stream does not depend on the byte order of
    // the machine.
    auto put = [&bytes](std::int64_t v) {
        std::uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<unsigned char>(u >> (8 * i)));
    };
    const std::size_t n = p.outer.size();
    double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
    for (const Vec2& v : p.outer) {
        min_x = std::min(min_x, v.x);
        min_y = std::min(min_y, v.y);
        max_x = std::max(max_x, v.x);
        max_y = std::max(max_y, v.y);
    }
    double perim = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 d = p.outer[(i + 1) % n] - p.outer[i];
        perim += std::hypot(d.x, d.y);
    }
    auto shoelace = [](const Ring& r) {
        double s = 0;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const Vec2 a = r[i], b = r[(i + 1) % r.size()];
            s += a.x * b.y - b.x * a.y;
        }
        return std::fabs(0.5 * s);
    };
    // Ring areas are absolute values, so the winding of the outer ring or of a hole does not
    // change the net area.
    double net = shoelace(p.outer);
    for (const Ring& h : p.holes) net -= shoelace(h);
    put(static_cast<std::int64_t>(n));
    put(static_cast<std::int64_t>(p.holes.size()));
    // The cast truncates towards zero after scaling: an area of 1.234567 is stored as 123456.
    // Rounding instead would change hashes.
    put(static_cast<std::int64_t>(net * 100000.0));
    put(static_cast<std::int64_t>(perim * 100000.0));
    put(static_cast<std::int64_t>((max_x - min_x) * 100000.0));
    put(static_cast<std::int64_t>((max_y - min_y) * 100000.0));
    // Integer division thins out large outlines: 40 vertices give step 2 and 20 samples. Below 32
    // vertices the step is 1 and the whole outline is hashed.
    const std::size_t step = std::max<std::size_t>(1, n / 16);
    for (std::size_t i = 0; i < n; i += step) {
        // Measured from the corner of the bounding box, which takes the polygon's position out of
        // the hash.
        put(static_cast<std::int64_t>((p.outer[i].x - min_x) * 100000.0));
        put(static_cast<std::int64_t>((p.outer[i].y - min_y) * 100000.0));
    }
    for (const Ring& h : p.holes) {
        // A hole adds its vertex count and area but not its place, so moving a hole within the
        // same outline leaves this hash alone.
        put(static_cast<std::int64_t>(h.size()));
        put(static_cast<std::int64_t>(shoelace(h) * 100000.0));
    }
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
        // Xor before multiply is what distinguishes FNV-1a from FNV-1. The unsigned product wraps
        // modulo 2^64 by definition.
        hash ^= b;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

TEST(PolygonShapeHash, MatchesReferenceAndIsTranslationInvariant) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(0.0, 3.0);
    Ring ring;
    for (int i = 0; i < 40; ++i) {
        const double a = 2.0 * M_PI * i / 40;
        const double r = 20 + std::round(jitter(rng));
        // Whole-number coordinates make the shift by (100, -50) exact. With fractions, rounding
        // could push a truncated value to the next integer and change the hash.
        ring.push_back({std::round(r * std::cos(a)), std::round(r * std::sin(a))});
    }
    Polygon p(ring, {{{-2, -2}, {-2, 2}, {2, 2}, {2, -2}}});
    EXPECT_EQ(p.shape_hash(), reference_hash(p));
    EXPECT_EQ(p.translated({100, -50}).shape_hash(), p.shape_hash());
    // Same outline listed from the next vertex. The hash samples vertices in list order, so the
    // starting vertex matters and equal outlines can hash differently.
    Ring shifted(ring.begin() + 1, ring.end());
    shifted.push_back(ring.front());
    EXPECT_NE(Polygon(shifted, p.holes).shape_hash(), p.shape_hash());
    EXPECT_NE(p.rotated(0.3).shape_hash(), p.shape_hash());
    // A fixed value for the empty polygon. reference_hash cannot supply it, because without
    // vertices its box stays at the 1e300 start values, which do not fit an int64 after scaling.
    EXPECT_EQ(Polygon().shape_hash(), 0u);
    // Non-finite input hashes without undefined behaviour.
    const double inf = std::numeric_limits<double>::infinity();
    (void)Polygon({{0, 0}, {inf, 0}, {0, std::nan("")}}).shape_hash();
}

TEST(PolygonShapeHash, SameShapeAs) {
    const Polygon p({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}});
    EXPECT_TRUE(p.same_shape_as(p.translated({123.25, -7.5}), 0.0));
    // Adding 1e-6 can round the coordinates in their last bits, yet a tolerance of 0 still has to
    // accept the copy.
    EXPECT_TRUE(p.same_shape_as(p.translated({1e-6, 0}), 0.0));
    Ring shifted(p.outer.begin() + 1, p.outer.end());
    shifted.push_back(p.outer.front());
    // Vertices are compared index by index, so another starting vertex fails here although
    // matches_cyclically is built to accept it.
    EXPECT_FALSE(p.same_shape_as(Polygon(shifted), 1e-3));
    // A square listed from another corner coincides vertex by vertex only up to the shift.
    EXPECT_FALSE(Polygon(poly_square(0, 0, 1))
                     .same_shape_as(Polygon(Ring{{1, 0}, {1, 1}, {0, 1}, {0, 0}}), 1e-3));
    // A tolerance as large as the square itself cannot make up for 6 vertices against 4.
    EXPECT_FALSE(p.same_shape_as(Polygon(poly_square(0, 0, 1)), 1.0));
}

TEST(PolygonClasses, ConvexityAndRectangles) {
    EXPECT_TRUE(ring_is_convex(poly_square(0, 0, 1)));
    EXPECT_TRUE(ring_is_convex({{0, 0}, {1, 0}, {2, 0}}));  // three points always
    EXPECT_FALSE(ring_is_convex({{0, 0}, {1, 0}}));
    EXPECT_TRUE(ring_is_convex({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}));  // collinear run
    EXPECT_FALSE(Polygon({{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 3}, {0, 3}}).is_convex());
    // The outline alone is convex; the hole is what makes the polygon non-convex, and likewise not
    // a rectangle below.
    EXPECT_FALSE(Polygon(poly_square(0, 0, 10), {{{1, 1}, {1, 2}, {2, 2}}}).is_convex());
    EXPECT_TRUE(Polygon({{0, 0}, {2, 0}, {2, 1}, {0, 1}}).is_rectangle(1e-7));
    EXPECT_FALSE(Polygon({{0, 0}, {5, 0}, {8, 4}, {3, 4}}).is_rectangle(1e-3));
    EXPECT_FALSE(Polygon(poly_square(0, 0, 10), {{{1, 1}, {1, 2}, {2, 2}}}).is_rectangle(1e-3));
}

TEST(PolygonClasses, MatchesCyclically) {
    const Polygon a(poly_square(0, 0, 1));
    // The same square started from the opposite corner, so it lines up with a only after a shift
    // of two indices.
    const Polygon b(Ring{{1, 1}, {0, 1}, {0, 0}, {1, 0}});
    EXPECT_TRUE(a.matches_cyclically(b, 1e-9));
    // Positions count as well as shape: a shift of 0.1 exceeds the tolerance of 0.05.
    EXPECT_FALSE(a.matches_cyclically(b.translated({0.1, 0}), 0.05));
    // Two empty polygons do not match, whatever the tolerance.
    EXPECT_FALSE(Polygon().matches_cyclically(Polygon(), 1.0));
}

TEST(PolygonValidate, Flags) {
    EXPECT_TRUE(Polygon(poly_square(0, 0, 10), {{{1, 1}, {1, 2}, {2, 2}}}).validate().all());
    // Each hole breaks a different rule: the first is counter-clockwise, the second is clockwise
    // but far outside, and the third has a single vertex. The outer ring is clockwise, yet has
    // enough vertices and area.
    const PolygonValidity v =
        Polygon(Ring{{0, 10}, {10, 10}, {10, 0}, {0, 0}},
                {{{1, 1}, {2, 2}, {1, 2}}, {{20, 20}, {20, 21}, {21, 21}}, {{1, 1}}})
            .validate();
    EXPECT_TRUE(v.outer_has_vertices);
    EXPECT_TRUE(v.outer_has_area);
    EXPECT_FALSE(v.outer_ccw);
    EXPECT_FALSE(v.holes_cw);
    EXPECT_TRUE(v.reserved);
    EXPECT_FALSE(v.holes_have_vertices);
    // Stays true although the one-vertex hole encloses nothing: that hole is reported through
    // holes_have_vertices only.
    EXPECT_TRUE(v.holes_have_area);
    EXPECT_FALSE(v.holes_inside);
    const PolygonValidity e = Polygon().validate();
    EXPECT_FALSE(e.outer_has_vertices);
    // With no holes the condition holds vacuously, even for an empty outer ring.
    EXPECT_TRUE(e.holes_inside);
}

TEST(PolygonConcavity, DeepestReflexVertexAndSelfIntersection) {
    EXPECT_EQ(Polygon(poly_square(0, 0, 3)).concavity(), 0.0);
    EXPECT_EQ(Polygon({{0, 0}, {1, 0}}).concavity(), 0.0);
    // A notch 2 deep in the top edge of a 4 x 4 square.
    const Polygon notch({{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}});
    EXPECT_NEAR(notch.concavity(), 2.0, 1e-12);
    EXPECT_FALSE(notch.has_self_intersection());
    // The first edge and the third, from (2, 0) to (0, 2), cross at (1, 1).
    EXPECT_TRUE(Polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}}).has_self_intersection());
    // Neighbouring edges share an end point, and that contact must not count as an intersection.
    EXPECT_FALSE(Polygon({{0, 0}, {2, 0}, {1, 1}}).has_self_intersection());
}

}  // namespace
}  // namespace tarsk
