#include "finish/gap_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "support/post_pass_fixtures.hpp"

namespace {

using namespace tarsk::nestengine;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using tarsk::Polygon;

SheetResult sheet_of(std::vector<Placement> placements) {
    SheetResult s;
    s.placements = std::move(placements);
    return s;
}

TEST(GapAnalyzer, EmptySheetGivesOneRowAndOneColumnSpan) {
    const GapAnalyzer analyzer({1.0, 5, 1000.0});  // min_gap does not apply here
    const SheetGaps g = analyzer.analyze_sheet(SheetResult{}, {}, rect(10, 20, 100, 50));
    ASSERT_EQ(g.horizontal_count, 1u);
    ASSERT_EQ(g.vertical_count, 1u);
    EXPECT_DOUBLE_EQ(g.horizontal_gaps[0].position, 45.0);
    EXPECT_DOUBLE_EQ(g.horizontal_gaps[0].start, 10.0);
    EXPECT_DOUBLE_EQ(g.horizontal_gaps[0].end, 110.0);
    EXPECT_DOUBLE_EQ(g.vertical_gaps[0].position, 60.0);
    EXPECT_DOUBLE_EQ(g.vertical_gaps[0].start, 20.0);
    EXPECT_DOUBLE_EQ(g.vertical_gaps[0].end, 70.0);
    EXPECT_DOUBLE_EQ(g.sheet_width, 100.0);
    EXPECT_DOUBLE_EQ(g.sheet_height, 50.0);
    EXPECT_EQ(g.largest_horizontal.size(), 1u);
    EXPECT_DOUBLE_EQ(g.utilization_percent, 0.0);
}

TEST(GapAnalyzer, SpansBetweenPartsRespectMinGapAndMerging) {
    struct Case {
        const char* name;
        double second_x;  // left edge of the second 10 x 10 square
        double min_gap;
        std::size_t row_spans;  // rows of the 20.2 x 10 sheet cut into 10 lines
        double length;
    };
    const Case cases[] = {
        {"0.2 apart, min_gap 0.1", 10.2, 0.1, 10, 0.2},
        {"0.2 apart, min_gap 0.2 (equal is not longer)", 10.2, 0.2, 0, 0.0},
        {"1e-10 apart merge into one interval", 10.0 + 1e-10, 0.0, 0, 0.0},
    };
    for (const Case& c : cases) {
        const std::vector<Polygon> parts{rect(0, 0, 10, 10)};
        const SheetResult sheet = sheet_of({place(0, 0, {0, 0}), place(0, 1, {c.second_x, 0})});
        const GapAnalyzer analyzer({1.0, 5, c.min_gap});
        const SheetGaps g = analyzer.analyze_sheet(sheet, parts, rect(0, 0, 20.2, 10));
        // Only the stretch between the squares can be free on a row.
        std::size_t between = 0;
        for (const GapSpan& s : g.horizontal_gaps) {
            if (s.start >= 9.9 && s.end <= c.second_x + 1e-9) {
                ++between;
                EXPECT_NEAR(s.length(), c.length, 1e-9) << c.name;
            }
        }
        EXPECT_EQ(between, c.row_spans) << c.name;
        EXPECT_NEAR(g.placed_area, 200.0, 1e-9) << c.name;
    }
}

TEST(GapAnalyzer, AUBlocksItsOpeningAcrossItsWholeWidth) {
    const std::vector<Polygon> parts{post_pass_fixtures::u_shape(100, 50, 10)};
    const SheetResult sheet = sheet_of({place(0, 0, {0, 0})});
    const GapAnalyzer analyzer({1.0, 5, 0.1});
    const SheetGaps g = analyzer.analyze_sheet(sheet, parts, rect(0, 0, 100, 80));
    for (const GapSpan& s : g.horizontal_gaps) {
        EXPECT_GT(s.position, 50.0) << "row span inside the U at y " << s.position;
    }
    // Rows 50.5 .. 79.5 are free over the full width.
    EXPECT_EQ(g.horizontal_count, 30u);
    // Columns through the opening are blocked from the bottom to the top of the U (outermost
    // crossings), so their free stretch starts at the U's top.
    for (const GapSpan& s : g.vertical_gaps) EXPECT_GE(s.start, 10.0 - 1e-9);
}

TEST(GapAnalyzer, LargestListsAreSortedAndCapped) {
    // Twelve 1 mm strips of different widths, one per row line, leave 12 row spans.
    std::vector<Polygon> parts;
    std::vector<Placement> placements;
    const double widths[] = {30, 5, 70, 12, 55, 1, 90, 44, 18, 63, 27, 81};
    for (std::uint32_t i = 0; i < 12; ++i) {
        parts.push_back(rect(0, 0, widths[i], 1));
        placements.push_back(place(i, 0, {0, static_cast<double>(i)}));
    }
    const SheetResult sheet = sheet_of(placements);
    for (std::uint64_t top : {5u, 20u}) {
        const GapAnalyzer analyzer({1.0, top, 0.1});
        const SheetGaps g = analyzer.analyze_sheet(sheet, parts, rect(0, 0, 100, 12));
        ASSERT_EQ(g.horizontal_count, 12u);
        std::vector<double> lengths;
        for (const GapSpan& s : g.horizontal_gaps) lengths.push_back(s.length());
        std::sort(lengths.rbegin(), lengths.rend());
        const std::size_t keep = std::min<std::size_t>(top, 12);
        ASSERT_EQ(g.largest_horizontal.size(), keep);
        for (std::size_t k = 0; k < keep; ++k) {
            EXPECT_DOUBLE_EQ(g.largest_horizontal[k].length(), lengths[k]) << k;
        }
        EXPECT_DOUBLE_EQ(g.max_horizontal_length, 99.0);
        EXPECT_NEAR(g.mean_horizontal_length, g.total_horizontal_length / 12.0, 1e-12);
        EXPECT_LE(g.largest_vertical.size(), top);
        EXPECT_TRUE(std::is_sorted(
            g.largest_vertical.begin(), g.largest_vertical.end(),
            [](const GapSpan& a, const GapSpan& b) { return a.length() > b.length(); }));
    }
}

TEST(GapAnalyzer, StepThatCannotAdvanceIsReplacedSoTheScanEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Polygon> parts{rect(0, 0, 10, 10)};
    const SheetResult sheet = sheet_of({place(0, 0, {0, 0})});
    for (double step : {0.0, -1.0, nan, std::numeric_limits<double>::infinity()}) {
        const GapAnalyzer analyzer({step, 5, 0.1});
        EXPECT_EQ(analyzer.config().scan_step, 1.0) << step;
        const SheetGaps g = analyzer.analyze_sheet(sheet, parts, rect(0, 0, 40, 20));
        EXPECT_EQ(g.horizontal_count, 20u) << step;
        EXPECT_EQ(g.vertical_count, 40u) << step;
    }
    // A tiny step on a big sheet is coarsened instead of scanning for ever.
    const GapAnalyzer fine({1e-9, 5, 0.1});
    const SheetGaps g = fine.analyze_sheet(sheet, parts, rect(0, 0, 3000, 1500));
    EXPECT_LE(static_cast<double>(g.horizontal_count), GapAnalyzer::kMaxScanLines);
    EXPECT_GT(g.horizontal_count, 0u);
}

TEST(GapAnalyzer, SkipsUnknownPartsAndMeasuresUtilisation) {
    const std::vector<Polygon> parts{rect(0, 0, 10, 10)};
    const SheetResult sheet = sheet_of({place(0, 0, {0, 0}), place(5, 0, {50, 0})});
    const GapAnalyzer analyzer({1.0, 5, 0.1});
    const SheetGaps g = analyzer.analyze_sheet(sheet, parts, rect(0, 0, 20, 10));
    EXPECT_DOUBLE_EQ(g.placed_area, 100.0);
    EXPECT_DOUBLE_EQ(g.utilization_percent, 50.0);
    EXPECT_EQ(g.horizontal_count, 10u);
    for (const GapSpan& s : g.horizontal_gaps) {
        EXPECT_DOUBLE_EQ(s.start, 10.0);
        EXPECT_DOUBLE_EQ(s.end, 20.0);
    }
    // Three spans per line count as fully fragmented.
    EXPECT_NEAR(g.horizontal_fragmentation, 10.0 / 30.0, 1e-12);
}

TEST(GapAnalyzer, FrameLowerThanHalfAStepHasNoRowsAndNoSheetNoSpans) {
    const GapAnalyzer analyzer({1.0, 5, 0.1});
    const std::vector<Polygon> parts{rect(0, 0, 1, 0.2)};
    const SheetGaps g =
        analyzer.analyze_sheet(sheet_of({place(0, 0, {0, 0})}), parts, rect(0, 0, 10, 0.4));
    EXPECT_EQ(g.horizontal_count, 0u);
    EXPECT_DOUBLE_EQ(g.horizontal_fragmentation, 0.0);
    EXPECT_EQ(g.vertical_count, 10u);  // the column through the part keeps 0.2 above it

    const SheetGaps none =
        analyzer.analyze_sheet(sheet_of({place(0, 0, {0, 0})}), parts, Polygon());
    EXPECT_EQ(none.horizontal_count + none.vertical_count, 0u);
    EXPECT_DOUBLE_EQ(none.sheet_width, 0.0);
}

}  // namespace
