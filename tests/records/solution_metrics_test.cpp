// Solution metrics: placed area, utilisations, placed count and layout boxes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <ostream>
#include <vector>

#include "tarsk/records/records.hpp"
#include "voskel_test/shapes.hpp"

namespace {

using tarsk::BBox;
using tarsk::Polygon;
using tarsk::Vec2;
using tarsk::records::NestingSolution;
using tarsk::records::Placement;
using tarsk::records::SheetResult;

using voskel_test::rect;

// A w x h rectangle with a clockwise hole of hw x hh at (hx, hy).
Polygon rect_with_hole(double w, double h, double hx, double hy, double hw, double hh) {
    Polygon p = rect(w, h);
    // The corners run up the left side first, the opposite turn to the outline from rect, whose
    // second corner is (w, 0). The hole has to lie inside the outline for the net area to be w * h
    // - hw * hh.
    p.add_hole({{hx, hy}, {hx, hy + hh}, {hx + hw, hy + hh}, {hx + hw, hy}});
    return p;
}

// The part number indexes the parts list that is later passed to the metrics, and nothing here
// checks its range, so tests can build invalid placements on purpose. The rotation is in radians.
Placement at(std::uint32_t part, double x, double y, double rotation = 0.0) {
    Placement p;
    p.part_id = part;
    p.position = {x, y};
    p.rotation = rotation;
    return p;
}

SheetResult sheet_of(std::vector<Placement> placements) {
    SheetResult s;
    s.placements = std::move(placements);
    return s;
}

// One table row: the inputs and the metrics expected from them. Each inner list of sheets becomes
// one SheetResult, while the single sheet outline is shared by them all.
struct MetricsCase {
    const char* name;
    std::vector<Polygon> parts;
    std::vector<std::vector<Placement>> sheets;
    Polygon sheet;
    double placed_area_first;  // of the first sheet, or 0 without sheets
    // The mean of the per-sheet ratios, whereas overall is total placed area over total sheet
    // area. For uneven_sheets that is (0.06 + 0.02) / 2 = 0.04 against 40000 / 1000000 = 0.04.
    double average;
    double overall;
    std::uint64_t count;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MetricsCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const MetricsCase& c, std::ostream* os) { *os << c.name; }

class SolutionMetrics : public ::testing::TestWithParam<MetricsCase> {};

TEST_P(SolutionMetrics, MatchTheTable) {
    const MetricsCase& c = GetParam();
    NestingSolution solution;
    for (const auto& placements : c.sheets) solution.sheets.push_back(sheet_of(placements));

    // The row without sheets has no element 0 to read, so its area is taken as 0.
    const double first = solution.sheets.empty() ? 0.0 : solution.sheets[0].placed_area(c.parts);
    EXPECT_NEAR(first, c.placed_area_first, 1e-9);
    EXPECT_NEAR(solution.average_utilization(c.parts, c.sheet), c.average, 1e-12);
    EXPECT_NEAR(solution.overall_utilization(c.parts, c.sheet), c.overall, 1e-12);
    EXPECT_EQ(solution.placed_count(), c.count);

    const std::vector<double> per_sheet = solution.sheet_utilizations(c.parts, c.sheet);
    // Fatal on mismatch, because the loop uses one index for both vectors.
    ASSERT_EQ(per_sheet.size(), solution.sheets.size());
    for (std::size_t i = 0; i < per_sheet.size(); ++i) {
        EXPECT_FALSE(std::isnan(per_sheet[i]));
        EXPECT_DOUBLE_EQ(per_sheet[i], solution.sheets[i].utilization(c.parts, c.sheet));
    }
}

const Polygon kHoled = rect_with_hole(100, 50, 10, 10, 20, 10);  // net 4800
const Polygon kSheet = rect(1000, 500);                          // 500000

// The lambda at the end turns each row's name into a test name suffix, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, SolutionMetrics,
    ::testing::Values(
        // Net area (outer minus hole) counts: 3 x 4800 on 500000.
        MetricsCase{"holed_part_three_times",
                    {kHoled},
                    {{at(0, 0, 0), at(0, 200, 0), at(0, 400, 0, std::numbers::pi / 2)}},
                    kSheet,
                    14400.0,
                    0.0288,
                    0.0288,
                    3},
        MetricsCase{"no_sheets", {kHoled}, {}, kSheet, 0.0, 0.0, 0.0, 0},
        // Zero-area sheet: every utilisation is 0, never NaN or infinity.
        MetricsCase{"zero_area_sheet",
                    {kHoled},
                    {{at(0, 0, 0)}},
                    Polygon({{0, 0}, {10, 0}, {20, 0}}),
                    4800.0,
                    0.0,
                    0.0,
                    1},
        MetricsCase{
            "empty_sheet_outline", {kHoled}, {{at(0, 0, 0)}}, Polygon(), 4800.0, 0.0, 0.0, 1},
        // part_id equal to the part count contributes nothing, but is still counted placed.
        MetricsCase{"out_of_range_part", {kHoled}, {{at(1, 0, 0)}}, kSheet, 0.0, 0.0, 0.0, 1},
        // Uneven sheets: average and overall agree because both divide by one sheet area.
        MetricsCase{"uneven_sheets",
                    {rect(100, 100)},
                    {{at(0, 0, 0), at(0, 100, 0), at(0, 200, 0)}, {at(0, 0, 0)}},
                    kSheet,
                    30000.0,
                    0.04,
                    0.04,
                    4}),
    [](const ::testing::TestParamInfo<MetricsCase>& info) { return info.param.name; });

// The angles lie on both sides of the cutoff, and -5e-7 shows that its magnitude counts, not its
// sign.
TEST(PlacedPolygon, RotationBelowOneMicroradianIsNotApplied) {
    const Polygon part = rect(100, 50);
    struct Case {
        double rotation;
        bool rotates;
    };
    for (const Case c : {Case{0.0, false}, Case{5e-7, false}, Case{-5e-7, false}, Case{2e-6, true},
                         Case{std::numbers::pi / 2, true}}) {
        const Polygon placed = at(0, 10, 20, c.rotation).placed_polygon(part);
        const Polygon expected = part.rotated(c.rotation).translated({10, 20});
        const Polygon unrotated = part.translated({10, 20});
        ASSERT_EQ(placed.outer.size(), part.outer.size());
        // Exact comparison is intended: turning by 5e-7 would still move the corner (100, 0) by
        // about 5e-5, so a tiny rotation that was applied would show up here.
        EXPECT_EQ(placed.outer == unrotated.outer, !c.rotates) << c.rotation;
        for (std::size_t i = 0; i < placed.outer.size(); ++i) {
            // Unturned cases are settled by the equality above. They can't be held against
            // expected, which is built from the tiny angle itself.
            if (c.rotates) {
                EXPECT_DOUBLE_EQ(placed.outer[i].x, expected.outer[i].x);
                EXPECT_DOUBLE_EQ(placed.outer[i].y, expected.outer[i].y);
            }
        }
    }
}

TEST(PlacedPolygon, RotatesAboutTheOriginThenTranslatesHolesToo) {
    const Polygon part = rect_with_hole(100, 50, 10, 10, 20, 10);
    const Polygon placed = at(0, 500, 0, std::numbers::pi / 2).placed_polygon(part);
    // (100, 0) turns to (0, 100), then moves by (500, 0).
    EXPECT_NEAR(placed.outer[1].x, 500.0, 1e-9);
    EXPECT_NEAR(placed.outer[1].y, 100.0, 1e-9);
    ASSERT_EQ(placed.holes.size(), 1u);
    // Hole corner (10, 10) turns to (-10, 10).
    EXPECT_NEAR(placed.holes[0][0].x, 490.0, 1e-9);
    EXPECT_NEAR(placed.holes[0][0].y, 10.0, 1e-9);
    // Turning and moving keep the area, so the hole must still be subtracted: 5000 - 200 = 4800.
    EXPECT_NEAR(placed.area(), part.area(), 1e-6);
}

TEST(PlacementsBBox, UnionOfPlacedOutlines) {
    const std::vector<Polygon> parts{rect(100, 50), rect(10, 10)};
    // Part 7 does not exist in a list of two and must be skipped; otherwise the minimum would drop
    // to -1000 on both axes.
    const SheetResult sheet = sheet_of(
        {at(0, 0, 0), at(1, 300, 200), at(0, 500, 0, std::numbers::pi / 2), at(7, -1000, -1000)});
    const BBox box = tarsk::records::placements_bbox(sheet, parts);
    EXPECT_NEAR(box.min_x, 0.0, 1e-9);
    EXPECT_NEAR(box.min_y, 0.0, 1e-9);
    EXPECT_NEAR(box.max_x, 500.0, 1e-9);  // the turned part spans x 450..500
    // Set by the small part, 200 + 10; the turned part only reaches y = 100.
    EXPECT_NEAR(box.max_y, 210.0, 1e-9);
    const auto extent = tarsk::records::placements_extent(sheet, parts);
    EXPECT_NEAR(extent.width, 500.0, 1e-9);
    EXPECT_NEAR(extent.height, 210.0, 1e-9);
}

TEST(PlacementsBBox, WithoutValidPlacementIsTheEmptyBoxAndExtentZero) {
    const std::vector<Polygon> parts{rect(100, 50)};
    // Two ways to have nothing to enclose: no placements at all, and only part numbers beyond the
    // single part.
    for (const SheetResult& sheet : {sheet_of({}), sheet_of({at(1, 0, 0), at(5, 10, 10)})}) {
        const BBox box = tarsk::records::placements_bbox(sheet, parts);
        // Minimum above maximum marks the box as empty, and the first point merged into it would
        // replace all four bounds.
        EXPECT_EQ(box.min_x, DBL_MAX);
        EXPECT_EQ(box.min_y, DBL_MAX);
        EXPECT_EQ(box.max_x, -DBL_MAX);
        EXPECT_EQ(box.max_y, -DBL_MAX);
        // The empty box never turns into a negative-infinite width or height.
        const auto extent = tarsk::records::placements_extent(sheet, parts);
        // Plain subtraction would give -DBL_MAX - DBL_MAX, which overflows to minus infinity, so
        // the empty box needs its own case.
        EXPECT_EQ(extent.width, 0.0);
        EXPECT_EQ(extent.height, 0.0);
    }
}

}  // namespace
