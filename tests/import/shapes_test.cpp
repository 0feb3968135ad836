/*
 * Calls the parametric shape builders with bad and good arguments and examines the returned
 * result, which holds either a polygon or an error code with a message. A table of refused calls
 * fixes the message wording and which check wins; a list of good shapes then goes through the area
 * and validity checks, after which a few vertices and one area are compared with numbers worked
 * out by hand. The last two tests use sizes that get past the parameter checks, so the polygon
 * check decides. No state is shared between the tests.
 */
#include "tarsk/import/shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using tarsk::ErrorCode;
using tarsk::Polygon;
using tarsk::Result;

namespace {

// Comparisons such as NaN <= 0 are false, so a check that merely looks for bad values would let
// NaN through; infinity passes a plain "greater than zero" check.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The call is stored as a function, so the builder runs inside the loop and a failure is reported
// under its row's label.
struct ShapeErrorCase {
    const char* label;
    std::function<Result<Polygon>()> make;
    const char* message;
};

TEST(ParametricShapes, ChecksRunInOrderAndReportTheFirstFailure) {
    namespace sh = tarsk::shapes;
    // Rows with several faults fix the order: make_ring(0, 0, 2) breaks three rules but must name
    // outer_r, and make_slot(10, 20, 1) must name the segments before the length. Other rows sit
    // exactly on a limit: equal radii 5 and 5 are refused, and so is a U with 2*5 = 10 in a width
    // of 10.
    const ShapeErrorCase cases[] = {
        {"rect width 0", [] { return sh::make_rectangle(0, 5); }, "width must be positive"},
        {"rect height -1", [] { return sh::make_rectangle(5, -1); }, "height must be positive"},
        {"square", [] { return sh::make_square(-2); }, "width must be positive"},
        {"circle r", [] { return sh::make_circle(0, 2); }, "radius must be positive"},
        {"circle seg", [] { return sh::make_circle(1, 2); }, "segments must be >= 3"},
        {"polygon 2 sides", [] { return sh::make_regular_polygon(2, 5); }, "sides must be >= 3"},
        {"polygon r -1", [] { return sh::make_regular_polygon(6, -1); }, "radius must be positive"},
        {"ring 0 0 2", [] { return sh::make_ring(0, 0, 2); }, "outer_r must be positive"},
        {"ring inner", [] { return sh::make_ring(5, 0, 8); }, "inner_r must be positive"},
        {"ring order", [] { return sh::make_ring(5, 5, 8); }, "inner_r must be less than outer_r"},
        {"ring seg", [] { return sh::make_ring(5, 2, 2); }, "segments must be >= 3"},
        {"tri", [] { return sh::make_equilateral_triangle(0); }, "side must be positive"},
        {"right base", [] { return sh::make_right_triangle(0, 1); }, "base must be positive"},
        {"right h", [] { return sh::make_right_triangle(1, 0); }, "height must be positive"},
        {"L dims", [] { return sh::make_l_shape(10, 10, 0, 5); },
         "all dimensions must be positive"},
        {"L arm_w", [] { return sh::make_l_shape(10, 10, 10, 5); },
         "arm_w must be less than width"},
        {"L arm_h", [] { return sh::make_l_shape(10, 10, 5, 10); },
         "arm_h must be less than height"},
        {"T arm_w", [] { return sh::make_t_shape(10, 10, 10); }, "arm_w must be less than width"},
        {"U 2*arm", [] { return sh::make_u_shape(10, 10, 5, 1); },
         "2*arm_w must be less than width"},
        {"U slot", [] { return sh::make_u_shape(10, 10, 2, 10); },
         "slot_h must be less than height"},
        {"star points", [] { return sh::make_star(2, 5, 2); }, "points must be >= 3"},
        {"star order", [] { return sh::make_star(5, 2, 5); }, "inner_r must be less than outer_r"},
        {"slot segs before length", [] { return sh::make_slot(10, 20, 1); },
         "end_segments must be >= 2"},
        {"slot length", [] { return sh::make_slot(10, 20, 4); },
         "length must be >= width for a slot"},
        // Non-finite values fail the positive checks with the same messages.
        {"rect NaN", [] { return sh::make_rectangle(kNaN, 5); }, "width must be positive"},
        {"rect inf", [] { return sh::make_rectangle(5, kInf); }, "height must be positive"},
        {"circle NaN", [] { return sh::make_circle(kNaN, 8); }, "radius must be positive"},
        {"ring NaN inner", [] { return sh::make_ring(5, kNaN, 8); }, "inner_r must be positive"},
        {"L NaN", [] { return sh::make_l_shape(10, 10, kNaN, 5); },
         "all dimensions must be positive"},
        {"U -inf", [] { return sh::make_u_shape(10, -kInf, 2, 1); },
         "all dimensions must be positive"},
        {"star NaN", [] { return sh::make_star(5, kNaN, 2); }, "outer_r must be positive"},
        {"slot inf", [] { return sh::make_slot(kInf, 5, 4); }, "length must be positive"},
    };
    for (const auto& c : cases) {
        auto result = c.make();
        // A row that is accepted by mistake ends the test here, because the next two lines need a
        // failed result to read from.
        ASSERT_FALSE(result.is_ok()) << c.label;
        EXPECT_EQ(result.error_code(), ErrorCode::InvalidInput) << c.label;
        EXPECT_EQ(result.error_message(), c.message) << c.label;
    }
}

TEST(ParametricShapes, OutlinesAreCentredCounterClockwiseAndValid) {
    namespace sh = tarsk::shapes;
    // The builders run while this array is filled, but a refusal shows up in the loop below, with
    // its message.
    const Result<Polygon> shapes[] = {
        sh::make_rectangle(40, 20),    sh::make_square(10),
        sh::make_circle(5, 12),        sh::make_regular_polygon(6, 5),
        sh::make_ring(10, 4, 16),      sh::make_equilateral_triangle(9),
        sh::make_right_triangle(6, 9), sh::make_l_shape(10, 8, 4, 3),
        sh::make_t_shape(10, 10, 4),   sh::make_u_shape(10, 10, 2, 6),
        sh::make_star(5, 50, 20),      sh::make_slot(30, 10, 6),
    };
    for (const auto& r : shapes) {
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        const Polygon& p = r.value();
        // A positive signed area means a counter-clockwise outline; a clockwise one would give the
        // same size with a minus sign.
        EXPECT_GT(p.signed_area(), 0.0);
        EXPECT_TRUE(p.validate().all());
    }
    const Polygon ring = sh::make_ring(10, 4, 16).value();
    ASSERT_EQ(ring.holes.size(), 1u);
    // A regular polygon with n corners on radius r has area n*r*r*sin(2*pi/n)/2. With n = 16 and
    // radii 10 and 4 the difference is about 257.16, less than the 263.89 of a true ring, so the
    // hole must be subtracted and the chords respected.
    EXPECT_NEAR(ring.area(), (100.0 - 16.0) * 16 * std::sin(2 * M_PI / 16) / 2, 1e-9);

    // Three segments is the smallest count accepted, and the first corner lies at angle 0, hence
    // (7, 0).
    const Polygon tri = sh::make_circle(7, 3).value();
    EXPECT_DOUBLE_EQ(tri.outer[0].x, 7.0);
    EXPECT_DOUBLE_EQ(tri.outer[0].y, 0.0);

    // Five points give ten corners, outer and inner in turn, starting with an outer one straight
    // down. The tolerance absorbs the rounding of the sine and cosine.
    const Polygon star = sh::make_star(5, 50, 20).value();
    ASSERT_EQ(star.outer.size(), 10u);
    EXPECT_NEAR(star.outer[0].x, 0.0, 1e-12);
    EXPECT_NEAR(star.outer[0].y, -50.0, 1e-12);

    // Centring 40 by 20 on the origin puts the first corner at (-20, -10).
    const Polygon rect = sh::make_rectangle(40, 20).value();
    EXPECT_DOUBLE_EQ(rect.outer[0].x, -20.0);
    EXPECT_DOUBLE_EQ(rect.outer[0].y, -10.0);
}

TEST(ParametricShapes, TinyRectangleFailsInThePolygonCheck) {
    // Both sides are positive, so the width and height checks pass; the area of 1e-8 is what gets
    // refused, with a different error code.
    auto r = tarsk::shapes::make_rectangle(0.0001, 0.0001);
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error_code(), ErrorCode::ZeroArea);
}

// A slot as long as it is wide is a circle whose caps meet twice: the kernel's own checks
// must still accept it, or a user's round slot could never be nested.
TEST(ParametricShapes, RoundSlotRepeatsTheMeetingVertexAndStillValidates) {
    // Length equal to width is the smallest slot allowed, and its straight sides shrink to length
    // 0.
    auto r = tarsk::shapes::make_slot(10, 10, 8);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    const auto& ring = r.value().outer;
    // Each of the two caps has 8 segments and therefore 9 points, 18 in total.
    ASSERT_EQ(ring.size(), 18u);
    EXPECT_NEAR(ring[8].x, 0.0, 1e-12);
    EXPECT_NEAR(ring[8].y, 5.0, 1e-12);
    // Point 8 ends the first cap and point 9 starts the second, so with no straight side between
    // them they coincide at (0, 5).
    EXPECT_NEAR(ring[9].x, ring[8].x, 1e-12);
    EXPECT_NEAR(ring[9].y, ring[8].y, 1e-12);
    // The other straight side vanishes as well, which makes the last point coincide with the
    // first.
    EXPECT_NEAR(ring.back().x, ring.front().x, 1e-12);
    EXPECT_NEAR(ring.back().y, ring.front().y, 1e-12);
    EXPECT_TRUE(r.value().validate().all());
}

}  // namespace
