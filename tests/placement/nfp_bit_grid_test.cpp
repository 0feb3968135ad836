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
        g.setup(none, no_instances, no_table, rect_corners(0, 0, c.w, c.h), {c.cell, 0.0, c.budget});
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
    const std::vector<std::vector<Polygon>> table{{parts[0], parts[0].rotated_about(parts[0].centroid(), M_PI / 2)}};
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
