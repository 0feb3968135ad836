/*
 * Checks the cut statistics of a two-sheet layout against lengths and times worked out by hand,
 * then repeats the call with unusable feeds.
 */
#include <gtest/gtest.h>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/cut_statistics.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

TEST(CamCutStatistics, TwoHoledSquaresOnOneSheet) {
    // Square of side 100 with a square hole 10 x 10 starting at (45, 45).
    const std::vector<Vec2> hole{{45, 45}, {45, 55}, {55, 55}, {55, 45}};
    const std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 100, 100), {hole})};
    records::NestingSolution solution;
    // Part id 4 lies beyond the one-element parts list, and the counts of 4 below show that it
    // adds no contour.
    solution.sheets.push_back(sheet_of({place(0, 0, 0), place(0, 200, 0), place(4, 0, 0)}));
    solution.sheets.push_back(sheet_of({}));
    MachineProfile p;  // 1000 / 5000 mm/min, 0.5 s dwell
    const CutStatistics s = compute_cut_statistics(solution, parts, p);
    EXPECT_EQ(s.pierce_count, 4u);
    EXPECT_EQ(s.contour_count, 4u);
    EXPECT_DOUBLE_EQ(s.cut_length, 2 * (400.0 + 40.0));
    // Outer 1 -> hole 1 -> outer 2 -> hole 2; no move from a home point.
    const double d1 = std::hypot(45.0, 45.0);
    // From the first hole's start (45, 45) to the second square's corner (200, 0).
    const double d2 = std::hypot(155.0, 45.0);
    EXPECT_NEAR(s.rapid_length, d1 + d2 + d1, 1e-9);
    EXPECT_DOUBLE_EQ(s.pierce_time, 2.0);
    EXPECT_NEAR(s.cut_time, 880.0 / 1000 * 60, 1e-9);
    EXPECT_NEAR(s.rapid_time, s.rapid_length / 5000 * 60, 1e-9);
    EXPECT_NEAR(s.total_time, s.cut_time + s.rapid_time + s.pierce_time, 1e-9);
    ASSERT_EQ(s.sheet_times.size(), 2u);
    EXPECT_NEAR(s.sheet_times[0], s.total_time, 1e-9);
    EXPECT_EQ(s.sheet_times[1], 0.0);

    // Feeds of zero or less give zero times instead of infinite or negative ones, leaving 4
    // pierces x 0.5 s.
    p.cut_feed = 0;
    p.rapid_feed = -1;
    const CutStatistics z = compute_cut_statistics(solution, parts, p);
    EXPECT_EQ(z.cut_time, 0.0);
    EXPECT_EQ(z.rapid_time, 0.0);
    EXPECT_DOUBLE_EQ(z.total_time, 2.0);
}
