// The bit-grid placer: grid sizing, conservative masks, and layouts that the exact rule accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarsk/placement/bit_grid_placer.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"
#include "voskel_test/shapes.hpp"

using namespace tarsk;
using namespace tarsk::placement;

namespace {

using voskel_test::rect_corners;

void expect_valid(const GreedyPlacementResult& r, const std::vector<Polygon>& parts,
                  const Polygon& sheet, const std::vector<Polygon>& obstacles = {}) {
    std::vector<Polygon> placed;
    for (const auto& pl : r.placements) placed.push_back(pl.placed_polygon(parts[pl.part_id]));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        auto out = polybool::difference(placed[i], sheet);
        ASSERT_TRUE(out);
        double outside = 0.0;
        for (const Polygon& p : out.value()) outside += std::fabs(p.area());
        EXPECT_LE(outside, 1e-6) << i;
        for (std::size_t j = 0; j < i; ++j) EXPECT_LE(common_area(placed[i], placed[j]), 0.01);
        for (const Polygon& o : obstacles) EXPECT_LE(common_area(placed[i], o), 0.01);
    }
}

}  // namespace

TEST(NfpBitGridTest, GridSizingAndCoarsening) {
    struct Case {
        double w, h, cell;
        std::uint64_t budget;
        int cols, rows;
        double cell_after;
    };
    const std::vector<Polygon> none;
    const std::vector<InstanceRef> no_instances;
    const std::vector<std::vector<Polygon>> no_table;
    for (const Case& c : {Case{3000, 1500, 1.0, 16777216, 3000, 1500, 1.0},
                          Case{640, 100, 1.0, 1000, 226, 35, std::sqrt(8.0)},
                          Case{10.5, 10.5, 1.0, 16777216, 10, 10, 1.0}}) {
        BitGridPlacer g;
        g.setup(none, no_instances, no_table, rect_corners(0, 0, c.w, c.h),
                {c.cell, 0.0, c.budget});
        EXPECT_EQ(g.grid().cols, c.cols);
        EXPECT_EQ(g.grid().rows, c.rows);
        EXPECT_NEAR(g.cell_size(), c.cell_after, 1e-9);
    }
    BitGridPlacer g;
    g.setup(none, no_instances, no_table, rect_corners(0, 0, 3000, 1500), {});
    EXPECT_EQ(g.grid().words_per_row, 47);
}

TEST(NfpBitGridTest, MasksCoverThinFeatures) {
    BitGridPlacer g;
    const std::vector<Polygon> none;
    const std::vector<InstanceRef> no_instances;
    const std::vector<std::vector<Polygon>> no_table;
    g.setup(none, no_instances, no_table, rect_corners(0, 0, 100, 100), {1.0, 0.0, 16777216});
    // A 10 x 10 square: its 10 x 10 cells plus the covering margin.
    const PartMask sq = g.build_part_mask(rect_corners(0, 0, 10, 10));
    EXPECT_EQ(sq.width, 12);
    EXPECT_EQ(sq.height, 12);
    // A sliver 0.2 mm tall between two sample rows still sets cells.
    const PartMask sliver = g.build_part_mask(rect_corners(0, 0.6, 20, 0.8));
    int set = 0;
    for (int y = 0; y < sliver.height; ++y) {
        for (int x = 0; x < sliver.width; ++x) set += sliver.bits.get(x, y) ? 1 : 0;
    }
    EXPECT_GT(set, 20);
}

TEST(NfpBitGridTest, RectanglesAtSeveralCellSizesAreExactAndClearOfObstacles) {
    const std::vector<Polygon> parts{rect_corners(0, 0, 100, 50)};
    std::vector<InstanceRef> instances;
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < 20; ++i) {
        instances.push_back({0, i});
        order.push_back(i);
    }
    const std::vector<std::vector<Polygon>> table{
        {parts[0], parts[0].rotated_about(parts[0].centroid(), M_PI / 2)}};
    const Polygon sheet = rect_corners(3.3, 7.1, 1003.3, 507.1);
    const std::vector<Polygon> obstacles{rect_corners(3.3, 7.1, 203.3, 207.1)};
    for (double cell : {1.0, 2.5}) {
        for (bool with_obstacle : {false, true}) {
            BitGridPlacer g;
            g.setup(parts, instances, table, sheet, {cell, 0.0, 16777216},
                    with_obstacle ? obstacles : std::vector<Polygon>{});
            const auto r = g.place(order, std::vector<std::uint64_t>(20, 0), {0.0, M_PI / 2});
            EXPECT_EQ(r.placed_count, 20u) << cell;
            expect_valid(r, parts, sheet, with_obstacle ? obstacles : std::vector<Polygon>{});
        }
    }
    // Quarter-turned parts too.
    BitGridPlacer g;
    g.setup(parts, instances, table, sheet, {2.5, 0.0, 16777216});
    const auto r = g.place(order, std::vector<std::uint64_t>(20, 1), {0.0, M_PI / 2});
    EXPECT_EQ(r.placed_count, 20u);
    expect_valid(r, parts, sheet);
}

// Every rotation of a part's list is tried and the lowest top edge wins: 120 x 20 bars on a
// 100 wide sheet fit only turned upright, and with the list they all stand side by side, low;
// without it (the instance's own rotation 0) none fits. A coarse first hit slides down and left
// onto what lies below; a stop asked before each instance ends the pass.
TEST(NfpBitGridTest, RotationListsSlidingAndStop) {
    const std::vector<Polygon> parts{rect_corners(0, 0, 120, 20), rect_corners(0, 0, 30, 30)};
    const std::vector<std::vector<Polygon>> table{
        {parts[0], parts[0].rotated_about(parts[0].centroid(), M_PI / 2)}, {parts[1], parts[1]}};
    const std::vector<double> angles{0.0, M_PI / 2};
    std::vector<InstanceRef> bars, squares;
    std::vector<std::uint32_t> order;
    for (std::uint32_t i = 0; i < 4; ++i) {
        bars.push_back({0, i});
        squares.push_back({1, i});
        order.push_back(i);
    }
    const std::vector<std::uint64_t> zero(4, 0);
    const Polygon strip = rect_corners(0, 0, 100, 300);
    BitGridPlacer g;
    g.setup(parts, bars, table, strip, {1.0, 0.0, 16777216});
    EXPECT_EQ(g.place(order, zero, angles).placed_count, 0u);
    const std::vector<std::vector<std::uint64_t>> lists{{0, 1}, {}};
    const auto r = g.place(order, zero, angles, {}, &lists);
    EXPECT_EQ(r.placed_count, 4u);
    expect_valid(r, parts, strip);
    EXPECT_LE(r.bbox.max_y, 125.0);

    // One 30 x 30 square per row of a 50 wide column: the coarse scan (a quarter of the mask)
    // would leave a gap of up to 7 mm above each square; the slide closes it.
    const Polygon column = rect_corners(0, 0, 50, 300);
    BitGridPlacer s;
    s.setup(parts, squares, table, column, {0.5, 0.0, 16777216});
    const auto q = s.place(order, zero, angles);
    EXPECT_EQ(q.placed_count, 4u);
    expect_valid(q, parts, column);
    EXPECT_LE(q.bbox.max_y, 4 * 30.0 + 4 * 2 * 0.5 + 1e-6);
    int asked = 0;
    const auto stopped = s.place(order, zero, angles, [&asked] { return ++asked > 2; });
    EXPECT_EQ(stopped.placed_count, 2u);
}
