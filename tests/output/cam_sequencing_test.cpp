#include <gtest/gtest.h>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/cam/sequencing.hpp"

using namespace tarsk;
using namespace tarsk::cam;

namespace {

// A closed square contour of side 2 starting at its lower-left corner (x, y).
CamContour square(double x, double y, std::uint32_t part, bool outer, std::uint32_t instance = 0) {
    CamContour c;
    c.part_id = part;
    c.instance = instance;
    c.is_outer = outer;
    const Vec2 p[4] = {{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}};
    for (int i = 0; i < 4; ++i)
        c.segments.push_back({Line, p[i].x, p[i].y, p[(i + 1) % 4].x, p[(i + 1) % 4].y, 0});
    c.start = p[0];
    return c;
}

}  // namespace

TEST(CamSequence, ModesOrderTheSameContoursDifferently) {
    // Part 0: outer at (50, 0) with holes at (60, 0) and (52, 0); part 1: outer at (10, 0).
    std::vector<CamContour> cs{square(50, 0, 0, true), square(60, 0, 0, false),
                               square(52, 0, 0, false), square(10, 0, 1, true)};
    struct Case {
        int mode;
        std::vector<std::size_t> order;
    };
    for (const Case& k : {Case{0, {3, 2, 1, 0}}, Case{1, {3, 0, 2, 1}}, Case{2, {2, 1, 3, 0}},
                          Case{3, {}}, Case{-1, {}}}) {
        const CutSequence s = sequence_cuts(cs, k.mode, {0, 0});
        EXPECT_EQ(s.order, k.order) << "mode " << k.mode;
        EXPECT_EQ(s.pierce_count, k.order.size());
        EXPECT_EQ(s.cut_length, k.order.empty() ? 0.0 : 32.0);
    }
}

TEST(CamSequence, RapidsRunFromHomeAndFromEachCutsRealEnd) {
    std::vector<CamContour> cs{square(10, 0, 0, true), square(20, 0, 1, true)};
    // A lead-out leaves the first square towards (12, -5).
    cs[0].segments.push_back({LeadOut, 10, 0, 12, -5, 0});
    const CutSequence s = sequence_cuts(cs, 0, {0, 0});
    ASSERT_EQ(s.order, (std::vector<std::size_t>{0, 1}));
    EXPECT_NEAR(s.rapid_length, 10.0 + std::hypot(8.0, 5.0), 1e-12);
    EXPECT_NEAR(s.cut_length, 16.0 + std::hypot(2.0, 5.0), 1e-12);
}

TEST(CamSequence, TiesGoToTheEarliestAndRowsUseATolerance) {
    // Two part instances equally far from home: the first listed wins.
    std::vector<CamContour> cs{square(-10, 0, 0, true, 1), square(10, 0, 0, true, 2)};
    EXPECT_EQ(sequence_by_part(cs, {0, 5}), (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(sequence_nearest(cs, {0, 5}), (std::vector<std::size_t>{0, 1}));
    // Rows: start y within 1e-9 counts as one row, where holes come first.
    std::vector<CamContour> row{square(0, 1e-10, 0, true), square(30, 0, 0, false)};
    EXPECT_EQ(sequence_cuts(row, 2, {0, 0}).order, (std::vector<std::size_t>{1, 0}));
}

TEST(CamSequence, ContoursThatAreNotCutAreOrderedButNotMeasured) {
    std::vector<CamContour> cs{square(10, 0, 0, true), square(20, 0, 1, true), CamContour{}};
    cs[1].skip = true;
    cs[2].part_id = 2;
    const CutSequence s = sequence_cuts(cs, 0, {0, 0});
    EXPECT_EQ(s.order.size(), 3u);
    EXPECT_EQ(s.pierce_count, 1u);
    EXPECT_DOUBLE_EQ(s.cut_length, 8.0);
    EXPECT_DOUBLE_EQ(s.rapid_length, 10.0);
    EXPECT_TRUE(sequence_cuts({}, 0, {0, 0}).order.empty());
}

TEST(CamSequence, ArcsCountWithTheirLengthAndTabGapsNotAtAll) {
    CamContour c;
    c.segments = {{Arc, 1, 0, -1, 0, 1.0}, {Arc, -1, 0, 1, 0, 1.0}, {Tab, 1, 0, 1, 0.5, 0}};
    c.start = {1, 0};
    const CutSequence s = sequence_cuts({c}, 1, {0, 0});
    EXPECT_NEAR(s.cut_length, 2 * cam_test::kPi, 1e-9);
}

TEST(CamSequence, PartInsideAHoleIsCutBeforeThatHole) {
    // A frame 100 x 100 with a 60 x 60 window; a 10 x 10 part inside the window, and
    // inside that part's own hole nothing. A second part far away.
    std::vector<CamContour> cs;
    cs.push_back(cam::contour_from_ring(cam_test::rect_ring(0, 0, 100, 100), 0, 0, true));
    cs.push_back(cam::contour_from_ring(cam_test::rect_ring(20, 20, 60, 60), 0, 0, false));
    cs.push_back(cam::contour_from_ring(cam_test::rect_ring(300, 0, 10, 10), 2, 0, true));
    cs.push_back(cam::contour_from_ring(cam_test::rect_ring(45, 45, 10, 10), 1, 0, true));
    cs.push_back(cam::contour_from_ring(cam_test::rect_ring(48, 48, 4, 4), 1, 0, false));
    const CutSequence s = sequence_cuts(cs, 0, {0, 0});
    EXPECT_EQ(s.order, (std::vector<std::size_t>{4, 3, 1, 0, 2}));
    EXPECT_EQ(s.pierce_count, 5u);
}
