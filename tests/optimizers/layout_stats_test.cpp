/*
 * Checks the size and sheet coverage measured for a layout, and the box area of a sheet result. A
 * table of hand-computed layouts goes through one loop that compares width, height and
 * utilization, with each row's name shown on failure. Placements refer to parts by index, so the
 * part list gives each placement its shape.
 */
#include "tarsk/optimizers/layout_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "voskel_test/shapes.hpp"

namespace tarsk::optimizers {
namespace {

using voskel_test::rect;

tarsk::records::Placement at(std::uint32_t part, double x, double y, double rotation = 0.0) {
    tarsk::records::Placement p;
    p.part_id = part;
    p.position = {x, y};
    p.rotation = rotation;
    return p;
}

TEST(LayoutStatistics, Table) {
    const std::vector<tarsk::Polygon> parts{rect(10, 20), rect(5, 5)};
    const tarsk::Polygon sheet = rect(100, 50);
    struct Case {
        const char* name;
        std::vector<tarsk::records::Placement> placements;
        tarsk::Polygon sheet;
        double width, height, utilization;
    };
    // Worked row: the 10 x 20 part at the origin and the 5 x 5 part at (40, 45) span 45 x 50, and
    // their areas give (200 + 25) / 5000.
    const Case cases[] = {
        {"no placements measure 0, not negative infinity", {}, sheet, 0, 0, 0},
        {"only out-of-range parts count as none", {at(2, 5, 5), at(9, 0, 0)}, sheet, 0, 0, 0},
        {"one part", {at(0, 30, 10)}, sheet, 10, 20, 200.0 / 5000.0},
        {"two parts and a skipped one",
         {at(0, 0, 0), at(1, 40, 45), at(7, 0, 0)},
         sheet,
         45,
         50,
         225.0 / 5000.0},
        {"a quarter turn swaps the extent",
         {at(0, 20, 0, std::acos(0.0))},
         sheet,
         20,
         10,
         200.0 / 5000.0},
        {"a sheet without area gives utilisation 0", {at(0, 0, 0)}, tarsk::Polygon{}, 10, 20, 0},
    };
    for (const auto& c : cases) {
        const auto s = layout_statistics(parts, c.placements, c.sheet);
        EXPECT_NEAR(s.layout_width, c.width, 1e-9) << c.name;
        EXPECT_NEAR(s.layout_height, c.height, 1e-9) << c.name;
        EXPECT_NEAR(s.utilization, c.utilization, 1e-12) << c.name;
    }
}

TEST(SheetBoxArea, EmptySheetIsZero) {
    const std::vector<tarsk::Polygon> parts{rect(10, 20)};
    tarsk::records::SheetResult sheet;
    EXPECT_EQ(sheet_box_area(sheet, parts), 0.0);
    // Two 10 x 20 parts side by side span 20 x 20, hence 400.
    sheet.placements = {at(0, 0, 0), at(0, 10, 0)};
    EXPECT_NEAR(sheet_box_area(sheet, parts), 400.0, 1e-9);
}

}  // namespace
}  // namespace tarsk::optimizers
