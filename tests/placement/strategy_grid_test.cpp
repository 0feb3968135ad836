/*
 * Checks the occupancy grid from its sizing to its batch queries. A grid needs its container
 * first, because that call fixes the origin, the scale and the cell array that later steps write
 * and read. Placements then block cells, 0 meaning free and 255 blocked, and the tests read single
 * cells, whole arrays or the sorted results of batch_check. Threaded behaviour is judged by
 * comparison with a serial grid or with a run that was not stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/occupancy_grid.hpp"

namespace tarsk::placement {
namespace {

using testing::rect;
using testing::star;

// Truncates the scaled offset from the origin to a column and a row; cells are stored row by row.
// The point must lie on the grid, since the result is used directly as an index.
std::uint8_t cell_at(const OccupancyGrid& g, double x, double y) {
    const auto c = static_cast<std::uint64_t>((x - g.origin().x) * g.scale());
    const auto r = static_cast<std::uint64_t>((y - g.origin().y) * g.scale());
    return g.cells()[r * g.cols() + c];
}

TEST(StrategyGrid, SizeOriginAndScaleLimit) {
    struct Case {
        double w, h, resolution;
        std::uint64_t cols, rows;
        double scale;
    };
    // The sizes include a border: at scale 2 a width of 100 gives (100 + 2 * 0.5) * 2 + 3 = 205
    // columns. The second case would need 20004 columns, so the scale drops to 8192 / 20004 and
    // the rows shrink with it: 5004 * 8192 / 20004 is about 2049.2.
    const Case cases[] = {
        {3000, 1500, 1.0, 3004, 1504, 1.0},
        {20000, 5000, 1.0, 8192, 2049, 8192.0 / 20004.0},
        {100, 50, 0.0, 104, 54, 1.0},  // resolution 0 is treated as 1
        {100, 50, 2.0, 205, 105, 2.0},
    };
    for (const Case& c : cases) {
        OccupancyGridConfig cfg;
        cfg.resolution = c.resolution;
        OccupancyGrid g(cfg);
        g.set_container(rect(0, 0, c.w, c.h), 0.5);
        ASSERT_TRUE(g.ready());
        EXPECT_EQ(g.cols(), c.cols) << c.w;
        EXPECT_EQ(g.rows(), c.rows) << c.w;
        EXPECT_DOUBLE_EQ(g.scale(), c.scale) << c.w;
        EXPECT_EQ(g.cells().size(), c.cols * c.rows);
    }
    OccupancyGrid g;
    g.set_container(rect(0, 0, 3000, 1500), 0.5);
    EXPECT_DOUBLE_EQ(g.origin().x, -1.5);
    EXPECT_DOUBLE_EQ(g.origin().y, -1.5);
    EXPECT_EQ(cell_at(g, 100, 100), 0);
    // Column (-1.2 + 1.5) * 1 truncates to 0, a border cell outside the container, which counts as
    // blocked.
    EXPECT_EQ(cell_at(g, -1.2, 100), 255);
}

TEST(StrategyGrid, ParallelRasterisationIsByteIdenticalToSerial) {
    std::vector<Polygon> polys;
    std::vector<Vec2> pos;
    std::vector<double> rot;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> px(0, 1000), py(0, 500), a(0, 6.28);
    for (int i = 0; i < 500; ++i) {
        Polygon p = star(static_cast<std::uint32_t>(i), 10, 8, 30);
        // Every seventh part has a hole, so the comparison covers holes as well as plain outlines.
        if (i % 7 == 0) p.add_hole({{-3, -3}, {-3, 3}, {3, 3}, {3, -3}});
        polys.push_back(std::move(p));
        pos.push_back({px(rng), py(rng)});
        rot.push_back(a(rng));
    }
    OccupancyGridConfig serial_cfg;
    serial_cfg.threads = 1;
    OccupancyGridConfig parallel_cfg;
    parallel_cfg.threads = 4;
    OccupancyGrid serial(serial_cfg), parallel(parallel_cfg);
    serial.set_container(rect(0, 0, 1000, 500), 0.5);
    parallel.set_container(rect(0, 0, 1000, 500), 0.5);
    serial.add_placements(polys, pos, rot);
    parallel.add_placements(polys, pos, rot);
    EXPECT_EQ(serial.cells(), parallel.cells());
    // Two empty grids would also compare equal; the difference from a grid that never got a
    // container rules that out.
    EXPECT_NE(serial.cells(), OccupancyGrid(serial_cfg).cells());
}

TEST(StrategyGrid, HolesNeverFreeBlockedCells) {
    OccupancyGrid g;
    g.set_container(rect(0, 0, 200, 200), 0.0);
    Polygon ring = rect(0, 0, 100, 100);
    // Placed at (10, 10), the ring spans 10 to 110 and its hole 30 to 90; the small part spans 40
    // to 60 inside that hole.
    ring.add_hole({{20, 20}, {20, 80}, {80, 80}, {80, 20}});
    // Another part lies in the ring's hole, placed first: the ring must not free its cells.
    g.add_placements({rect(0, 0, 20, 20), ring}, {{40, 40}, {10, 10}}, {0.0, 0.0});
    EXPECT_EQ(cell_at(g, 50.5, 50.5), 255);  // the part in the hole stays blocked
    EXPECT_EQ(cell_at(g, 35.5, 35.5), 0);    // the rest of the hole stays free
    EXPECT_EQ(cell_at(g, 15.5, 15.5), 255);  // the ring itself
    EXPECT_EQ(cell_at(g, 150.5, 150.5), 0);
    // Clearing drops the placements but keeps the container, so the grid can be read again at
    // once.
    g.clear();
    EXPECT_EQ(cell_at(g, 15.5, 15.5), 0);
}

TEST(StrategyGrid, BatchCheckOrdersByFreeFraction) {
    OccupancyGridConfig cfg;
    cfg.threads = 4;
    OccupancyGrid g(cfg);
    g.set_container(rect(0, 0, 300, 300), 0.0);
    g.add_placements({rect(0, 0, 100, 100)}, {{0, 0}}, {0.0});
    std::vector<BatchCandidate> cands;
    for (int i = 0; i < 150; ++i) cands.push_back({{i * 1.0, 150.0}, 0.0, 0.0});
    cands[77] = {{20, 20}, 0.0, 0.0};  // inside the blocked part
    const auto res = g.batch_check(rect(0, 0, 50, 50), cands);
    ASSERT_EQ(res.size(), cands.size());
    for (std::size_t i = 1; i < res.size(); ++i) {
        EXPECT_GE(res[i - 1].free_fraction, res[i].free_fraction);
    }
    EXPECT_EQ(res.back().index, 77u);
    EXPECT_FALSE(res.back().fits);
    EXPECT_TRUE(res.front().fits);
    EXPECT_FLOAT_EQ(res.front().free_fraction, 1.0f);

    // A grid without a container still returns one entry per candidate, none of them fitting.
    OccupancyGrid not_ready;
    const auto empty = not_ready.batch_check(rect(0, 0, 5, 5), {{{1, 1}, 0.0, 0.0}});
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_FALSE(empty[0].fits);
    EXPECT_EQ(empty[0].free_fraction, 0.f);
}

// A stop during a batch marks the candidates not yet checked as not fitting; whatever was
// checked keeps its true answer, and a stop that never comes changes nothing.
TEST(StrategyGrid, BatchCheckStopsWithinAFewCandidates) {
    OccupancyGridConfig cfg;
    cfg.threads = 4;
    OccupancyGrid g(cfg);
    g.set_container(rect(0, 0, 300, 300), 0.0);
    g.add_placements({rect(0, 0, 100, 100)}, {{0, 0}}, {0.0});
    std::vector<BatchCandidate> cands;
    // All 200 candidates at y 150 fit; of those at y 20 only x from 100 on clears the blocked
    // square, which makes 200 + 100 = 300.
    for (int i = 0; i < 400; ++i)
        cands.push_back({{(i % 200) * 1.0, i < 200 ? 150.0 : 20.0}, 0.0, 0.0});
    const auto plain = g.batch_check(rect(0, 0, 50, 50), cands);
    // Results come back sorted, so the answers are put back in input order through the index
    // before runs are compared.
    std::vector<bool> fits_plain(cands.size());
    for (const auto& r : plain) fits_plain[r.index] = r.fits;
    for (int fire_at : {1, 2, 5, 1 << 30}) {
        // Atomic because several workers may call the predicate; once the count reaches fire_at it
        // stays true.
        std::atomic<int> polls{0};
        const auto res =
            g.batch_check(rect(0, 0, 50, 50), cands, [&] { return ++polls >= fire_at; });
        ASSERT_EQ(res.size(), cands.size()) << fire_at;
        std::size_t fitting = 0;
        for (const auto& r : res) {
            ASSERT_LT(r.index, cands.size());
            // Only this direction holds: a stop may turn a fit into a non-fit, but never the
            // reverse.
            if (r.fits) {
                EXPECT_TRUE(fits_plain[r.index]) << fire_at << " " << r.index;
            }
            fitting += r.fits;
        }
        // Stopped at the first poll: each of the 4 workers checks at most the few candidates
        // up to its first poll (of 300 that fit).
        if (fire_at == 1) {
            EXPECT_LE(fitting, 4u * 16u);
        }
        if (fire_at == 1 << 30) {
            EXPECT_EQ(fitting, static_cast<std::size_t>(
                                   std::count(fits_plain.begin(), fits_plain.end(), true)));
        }
        // Polled every few candidates, not once per candidate, and not after the stop.
        EXPECT_LE(polls.load(), static_cast<int>(cands.size()) / 8) << fire_at;
    }
}

}  // namespace
}  // namespace tarsk::placement
