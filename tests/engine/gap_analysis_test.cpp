/*
 * Checks the free spans and sheet figures that GapAnalyzer reports for layouts with known gaps.
 * The first scan line lies half a step inside the frame, so a step of 1 puts rows at 0.5, 1.5 and
 * so on, and the expected counts follow from that. plain_spans is a second scan written the direct
 * way. The random layout test wants exactly equal numbers from both, so a change to the arithmetic
 * or its order on either side can break it.
 */
#include "finish/gap_analysis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "support/post_pass_fixtures.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using tarsk::Polygon;

SheetResult sheet_of(std::vector<Placement> placements) {
    SheetResult s;
    s.placements = std::move(placements);
    return s;
}

// With no placement there is one span per direction on the frame's middle line, although a step of
// 1 would give 50 rows. The middles are 20 + 50 / 2 = 45 and 10 + 100 / 2 = 60.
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
    // A span must be strictly longer than min_gap: 10.2 > 10.0 + 0.2 is false, so the second case
    // has none. In the third the squares are closer than the 1e-9 merge tolerance and block one
    // stretch, even with min_gap 0.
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
        // The third case also leaves 20 to 20.2 free on the right. The bound on the end keeps
        // those spans out of the count.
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
    // A row through both arms is blocked from its first crossing to its last, so the room between
    // the arms yields no span.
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
    // Strip i covers y from i to i + 1, so only row i + 0.5 meets it and keeps 100 minus its
    // width. The widths add up to 496, so the total is 1200 - 496 = 704 and the mean about 58.67.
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
        // The strip of width 1 leaves 99. This figure and the mean cover all 12 spans, whatever
        // the cap.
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
    // Zero, a negative step and NaN would never carry the scan to the far edge, and an infinite
    // one has no usable first line. config() must show the 1.0 used instead.
    for (double step : {0.0, -1.0, nan, std::numeric_limits<double>::infinity()}) {
        const GapAnalyzer analyzer({step, 5, 0.1});
        EXPECT_EQ(analyzer.config().scan_step, 1.0) << step;
        const SheetGaps g = analyzer.analyze_sheet(sheet, parts, rect(0, 0, 40, 20));
        // The square sits in a corner, so each line keeps exactly one free span and the span
        // counts equal the line counts: 20 rows and 40 columns.
        EXPECT_EQ(g.horizontal_count, 20u) << step;
        EXPECT_EQ(g.vertical_count, 40u) << step;
    }
    // A tiny step on a big sheet is coarsened instead of scanning for ever.
    const GapAnalyzer fine({1e-9, 5, 0.1});
    // At 1e-9 a sheet 1500 high would need 1.5e12 rows. With at most one span per row, the span
    // count cannot exceed the row count.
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

// The free spans of every scan line the plain way: each line against each outline and each of
// its edges (outermost crossings), stretches sorted and merged within 1e-9, spans longer than
// min_gap. `row` picks horizontal lines.
std::vector<GapSpan> plain_spans(const std::vector<Polygon>& placed, const tarsk::BBox& frame,
                                 double step, double min_gap, bool row) {
    std::vector<GapSpan> out;
    // from and to bound the way the lines advance, a0 and a1 the way along a line.
    const double from = row ? frame.min_y : frame.min_x, to = row ? frame.max_y : frame.max_x;
    const double a0 = row ? frame.min_x : frame.min_y, a1 = row ? frame.max_x : frame.max_y;
    // step must be above zero: nothing replaces a bad one here, and 0 would loop for ever. Each
    // line is computed from k instead of by adding up steps, so rounding errors do not pile up.
    for (double k = 0.0;; k += 1.0) {
        const double line = from + (k + 0.5) * step;
        if (!(line < to)) break;
        std::vector<std::pair<double, double>> stretches;
        for (const Polygon& p : placed) {
            const tarsk::BBox b = p.bbox();
            const double lo = row ? b.min_y : b.min_x, hi = row ? b.max_y : b.max_x;
            // The negated test also skips a box whose limits are NaN, since a comparison with NaN
            // is false.
            if (!(lo - 1e-9 <= line && line <= hi + 1e-9)) continue;
            bool any = false;
            double first = 0, last = 0;
            auto take = [&](double c) {
                first = any ? std::min(first, c) : c;
                last = any ? std::max(last, c) : c;
                any = true;
            };
            const std::size_t n = p.outer.size();
            for (std::size_t i = 0; i < n; ++i) {
                const tarsk::Vec2 a = p.outer[i], c = p.outer[(i + 1) % n];
                const double u = row ? a.y : a.x, v = row ? c.y : c.x;
                const double ua = row ? a.x : a.y, va = row ? c.x : c.y;
                // Both ends of an edge count, so a vertex on the line is taken twice, which is
                // harmless as only the outermost crossings are kept. A touched tip gives a stretch
                // of zero length that can still split a span.
                if (line < std::min(u, v) || line > std::max(u, v)) continue;
                // An edge along the line would divide by nearly zero, so both its ends are taken
                // as crossings.
                if (std::fabs(v - u) < 1e-12) {
                    take(ua);
                    take(va);
                } else {
                    // For the diamond edge from (5, 0) to (10, 5), row 2 gives 5 + (2 - 0) / (5 -
                    // 0) * (10 - 5) = 7.
                    take(ua + (line - u) / (v - u) * (va - ua));
                }
            }
            if (any) stretches.emplace_back(first, last);
        }
        // The merge looks only at the last merged stretch, so stretches must come in order of
        // their start.
        std::sort(stretches.begin(), stretches.end());
        std::vector<std::pair<double, double>> merged;
        for (const auto& st : stretches) {
            if (!merged.empty() && st.first <= merged.back().second + 1e-9) {
                // A stretch may lie inside an earlier one: after 0 to 10, one from 3 to 5 must not
                // pull the end back.
                merged.back().second = std::max(merged.back().second, st.second);
            } else {
                merged.push_back(st);
            }
        }
        double cursor = a0;
        for (const auto& m : merged) {
            if (m.first > cursor + min_gap) out.push_back({line, cursor, m.first});
            // The maximum keeps the cursor at the frame's edge when a part lies wholly before it.
            cursor = std::max(cursor, m.second);
        }
        if (cursor + min_gap < a1) out.push_back({line, cursor, a1});
    }
    return out;
}

// Random layouts of rectangles, U shapes and stars at any angle, overlapping, reaching out of
// the frame, with edges and vertices lying on scan lines: the analyzer's rows and columns are
// exactly those of the plain scan.
TEST(GapAnalyzer, SpansEqualThoseOfThePlainScan) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A diamond's lowest and highest vertices end two edges each.
    std::vector<Polygon> parts{rect(0, 0, 10, 4), post_pass_fixtures::u_shape(30, 20, 5),
                               rect(0, 0, 1, 1), Polygon({{5, 0}, {10, 5}, {5, 10}, {0, 5}})};
    std::vector<tarsk::Vec2> star;
    for (int k = 0; k < 14; ++k) {
        const double a = 2.0 * 3.141592653589793 * k / 14, r = k % 2 == 0 ? 9.0 : 4.0;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    parts.emplace_back(star);
    struct Case {
        const char* name;
        double step, min_gap;
        bool turned;  // any angle, else upright at half-step offsets (vertices on lines)
        bool broken;  // one placement at a position that is not a number
    };
    const Case cases[] = {{"upright, vertices on the lines", 1.0, 0.1, false, false},
                          {"any angle, fine step", 0.37, 0.0, true, false},
                          {"any angle, coarse step", 3.5, 1.0, true, false},
                          {"a position that is not a number", 1.0, 0.1, true, true}};
    // The fixed seed gives the same layouts on each run. The upper 24 bits divided by 2^24 lie in
    // [0, 1), so next can return lo but not hi. The seed runs on from case to case, so a case
    // inserted earlier changes the later layouts.
    std::uint32_t seed = 5;
    auto next = [&seed](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(round));
            std::vector<Placement> placements;
            for (std::uint32_t i = 0; i < 40; ++i) {
                const auto part = static_cast<std::uint32_t>(i % parts.size());
                double x = next(-10, 150), y = next(-10, 90), a = next(0, 6.3);
                // With step 1 the lines lie at half units. Moving a whole-number position by 0.5
                // puts edges and vertices of the whole-number outlines exactly on them.
                if (!c.turned) {
                    x = std::floor(x) + (i % 2 == 0 ? 0.5 : 0.0);
                    y = std::floor(y) + (i % 3 == 0 ? 0.5 : 0.0);
                    a = 0.0;
                }
                if (c.broken && i == 7) x = nan;
                placements.push_back(place(part, i, {x, y}, a));
            }
            const SheetResult sheet = sheet_of(placements);
            const Polygon frame = rect(0, 0, 140, 80);
            const GapAnalyzer analyzer({c.step, 5, c.min_gap});
            const SheetGaps g = analyzer.analyze_sheet(sheet, parts, frame);
            std::vector<Polygon> placed;
            for (const Placement& p : placements)
                placed.push_back(p.placed_polygon(parts[p.part_id]));
            for (const bool row : {true, false}) {
                const std::vector<GapSpan> want =
                    plain_spans(placed, frame.bbox(), c.step, c.min_gap, row);
                const std::vector<GapSpan>& got = row ? g.horizontal_gaps : g.vertical_gaps;
                // The loop below indexes got by the length of want, so a size mismatch must stop
                // the test here. Both lists must run line by line in the same order.
                ASSERT_EQ(got.size(), want.size()) << row;
                for (std::size_t k = 0; k < want.size(); ++k) {
                    EXPECT_EQ(got[k].position, want[k].position) << row << " " << k;
                    EXPECT_EQ(got[k].start, want[k].start) << row << " " << k;
                    EXPECT_EQ(got[k].end, want[k].end) << row << " " << k;
                }
            }
        }
    }
}

TEST(GapAnalyzer, FrameLowerThanHalfAStepHasNoRowsAndNoSheetNoSpans) {
    const GapAnalyzer analyzer({1.0, 5, 0.1});
    const std::vector<Polygon> parts{rect(0, 0, 1, 0.2)};
    // The first row would lie at 0.5, above the frame's top at 0.4. With no rows the fragmentation
    // must come out as 0, not 0 / 0.
    const SheetGaps g =
        analyzer.analyze_sheet(sheet_of({place(0, 0, {0, 0})}), parts, rect(0, 0, 10, 0.4));
    EXPECT_EQ(g.horizontal_count, 0u);
    EXPECT_DOUBLE_EQ(g.horizontal_fragmentation, 0.0);
    EXPECT_EQ(g.vertical_count, 10u);  // the column through the part keeps 0.2 above it

    // Without a frame outline even the single middle spans of an empty sheet are absent.
    const SheetGaps none =
        analyzer.analyze_sheet(sheet_of({place(0, 0, {0, 0})}), parts, Polygon());
    EXPECT_EQ(none.horizontal_count + none.vertical_count, 0u);
    EXPECT_DOUBLE_EQ(none.sheet_width, 0.0);
}

}  // namespace
