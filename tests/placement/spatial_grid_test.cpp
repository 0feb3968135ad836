#include "tarsk/placement/spatial_grid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace tarsk::placement {
namespace {

struct InitCase {
    BBox area;
    double cell;
    double want_cell;
    std::uint32_t want_cols;
    std::uint32_t want_rows;
};

TEST(SpatialGridTest, InitSizesTheGrid) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const InitCase cases[] = {
        {{0, 0, 3000, 1500}, 1.0, 16.0, 188, 94},
        {{0, 0, 3000, 1500}, 50.0, 50.0, 60, 30},
        {{0, 0, 100, 100}, 0.25, 1.0, 100, 100},  // cell below 1 raised to 1
        {{0, 0, 100, 0}, 10.0, 10.0, 10, 1},      // zero height: one row
        {{5, 5, 5, 5}, 10.0, 10.0, 1, 1},         // a point
        {{0, 0, 100, 100}, nan, 1.0, 100, 100},   // NaN cell acts as 1
        {{0, 0, nan, 100}, 10.0, 10.0, 1, 10},    // NaN extent: one column
        {BBox{}, 10.0, 10.0, 1, 1},               // the empty box
    };
    for (const auto& c : cases) {
        SpatialGrid g;
        g.init(c.area, c.cell);
        EXPECT_DOUBLE_EQ(g.cell, c.want_cell);
        EXPECT_EQ(g.cols, c.want_cols);
        EXPECT_EQ(g.rows, c.want_rows);
        EXPECT_EQ(g.cell_count(), std::size_t{c.want_cols} * c.want_rows);
    }
}

// Hostile sizes must not make the grid allocate one list per millimetre.
TEST(SpatialGridTest, CellCountStaysBoundedOnHugeOrNarrowAreas) {
    const BBox areas[] = {{0, 0, 1e12, 1e12},
                          {0, 0, 1, 1e9},
                          {0, 0, 1e9, 1},
                          {0, 0, 1e300, 1e300},
                          {-1e308, -1e308, 1e308, 1e308}};
    for (const auto& a : areas) {
        SpatialGrid g;
        g.init(a, 1.0);
        EXPECT_LE(g.cell_count(), SpatialGrid::kMaxCells);
        EXPECT_GE(g.cell_count(), 1u);
    }
}

TEST(SpatialGridTest, BoxOnCellLineEntersTheNextCell) {
    SpatialGrid g;
    g.init({0, 0, 1000, 1000}, 100.0);
    g.insert(1, {50, 50, 100, 60});   // max_x on the line between columns 0 and 1
    g.insert(2, {100, 50, 150, 60});  // min_x on that line: column 1 only
    EXPECT_EQ(g.cells[0].size(), 1u);
    EXPECT_EQ(g.cells[1].size(), 2u);
    std::vector<std::uint64_t> out;
    g.query({0, 0, 10, 10}, out);
    EXPECT_EQ(out, (std::vector<std::uint64_t>{1}));
    g.query({120, 0, 130, 10}, out);
    EXPECT_EQ(out, (std::vector<std::uint64_t>{1, 2}));
}

TEST(SpatialGridTest, QueryReturnsEachIndexOnceAndRemoveIsPerBox) {
    SpatialGrid g;
    g.init({0, 0, 3000, 1500}, 1.0);
    g.insert(7, {0, 0, 200, 200});
    g.insert(7, {100, 100, 300, 300});
    g.insert(3, {250, 250, 260, 260});
    std::vector<std::uint64_t> out;
    g.query({0, 0, 400, 400}, out);
    EXPECT_EQ(out, (std::vector<std::uint64_t>{7, 3}));
    // The marks are clean afterwards: a second query gives the same answer.
    g.query({0, 0, 400, 400}, out);
    EXPECT_EQ(out, (std::vector<std::uint64_t>{7, 3}));

    g.remove(7, {0, 0, 200, 200});
    g.query({0, 0, 50, 50}, out);
    EXPECT_TRUE(out.empty());
    g.query({280, 280, 290, 290}, out);  // still there under its second box
    EXPECT_EQ(out, (std::vector<std::uint64_t>{7}));
}

TEST(SpatialGridTest, BoxesOutsideOrBrokenAreIgnored) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    SpatialGrid g;
    std::vector<std::uint64_t> out{42};
    g.query({0, 0, 10, 10}, out);  // before init: no cells
    EXPECT_TRUE(out.empty());
    g.remove(1, {0, 0, 10, 10});

    g.init({0, 0, 1000, 1000}, 100.0);
    g.insert(1, {-50, -50, -10, -10});    // wholly below the origin
    g.insert(2, {2000, 0, 2100, 10});     // beyond the last column
    g.insert(3, {nan, 0, 10, 10});        // NaN
    g.insert(4, {-inf, -inf, inf, inf});  // covers everything
    g.insert(5, {950, 950, 5000, 5000});  // partly outside: kept in the last cell
    g.query({-1e9, -1e9, 1e9, 1e9}, out);
    std::sort(out.begin(), out.end());
    EXPECT_EQ(out, (std::vector<std::uint64_t>{4, 5}));
    g.query({nan, nan, nan, nan}, out);
    EXPECT_TRUE(out.empty());
}

// Property: the grid finds every box whose closed extent meets the query box (a naive scan is
// the reference); it may return more, never less.
TEST(SpatialGridTest, QueryIsASupersetOfNaiveScan) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> pos(-50.0, 1050.0);
    std::uniform_real_distribution<double> size(0.0, 120.0);
    SpatialGrid g;
    g.init({0, 0, 1000, 1000}, 37.0);
    std::vector<BBox> boxes;
    for (std::uint64_t i = 0; i < 300; ++i) {
        const double x = pos(rng), y = pos(rng);
        boxes.push_back({x, y, x + size(rng), y + size(rng)});
        g.insert(i, boxes.back());
    }
    const BBox grid_area{0, 0, 1000, 1000};
    std::vector<std::uint64_t> out;
    for (int t = 0; t < 300; ++t) {
        const double x = pos(rng), y = pos(rng);
        const BBox q{x, y, x + size(rng), y + size(rng)};
        g.query(q, out);
        std::vector<std::uint64_t> sorted = out;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        for (std::uint64_t i = 0; i < boxes.size(); ++i) {
            // Only the parts inside the grid area are indexed.
            const BBox clipped{std::max(boxes[i].min_x, 0.0), std::max(boxes[i].min_y, 0.0),
                               std::min(boxes[i].max_x, 1000.0), std::min(boxes[i].max_y, 1000.0)};
            // A box starting exactly on the far edge is wholly beyond the last cell.
            if (boxes[i].min_x >= 1000.0 || boxes[i].min_y >= 1000.0) continue;
            if (clipped.is_empty() || !q.intersects(clipped) || !q.intersects(grid_area)) continue;
            EXPECT_TRUE(std::binary_search(sorted.begin(), sorted.end(), i)) << "box " << i;
        }
    }
}

// A grid initialised again over the same area reuses its lists: whatever was stored before,
// also through remove() and insert() cycles that empty and refill cells, must be gone.
TEST(SpatialGridTest, InitAgainForgetsEverything) {
    SpatialGrid g;
    const BBox area{0, 0, 100, 100};
    std::vector<std::uint64_t> out;
    for (int round = 0; round < 3; ++round) {
        g.init(area, 10.0);
        g.query(area, out);
        EXPECT_TRUE(out.empty()) << "round " << round;
        // In the middle round many more cell fills than cells (emptied by remove() and filled
        // again): the bookkeeping of filled cells overflows. The others keep what they store.
        const std::uint64_t count = round == 1 ? 400 : 5;
        for (std::uint64_t i = 0; i < count; ++i) {
            const double x = static_cast<double>((i * 7) % 90);
            const BBox b{x, x, x + 9.0, x + 9.0};
            g.insert(i, b);
            if (round == 1 && i % 2 == 0) g.remove(i, b);
        }
        g.insert(1000, {50, 50, 55, 55});
        g.query({50, 50, 55, 55}, out);
        EXPECT_NE(std::find(out.begin(), out.end(), 1000u), out.end());
    }
    // Another area: the grid is rebuilt at its size.
    g.init({0, 0, 300, 100}, 10.0);
    EXPECT_EQ(g.cell_count(), 300u);
    g.query({0, 0, 300, 100}, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace tarsk::placement
