// The occupancy grid's parallel paths under the thread sanitizer: bands of rows written by
// separate tasks and results written slot by slot.
#include <gtest/gtest.h>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/occupancy_grid.hpp"

namespace tarsk::placement {
namespace {

TEST(StrategyGridTsan, ParallelRasterisationAndBatchCheck) {
    OccupancyGridConfig cfg;
    cfg.threads = 4;
    OccupancyGrid grid(cfg);
    grid.set_container(testing::rect(0, 0, 600, 300), 0.0);
    std::vector<Polygon> polys;
    std::vector<Vec2> pos;
    std::vector<double> rot;
    for (int i = 0; i < 200; ++i) {
        polys.push_back(testing::star(static_cast<std::uint32_t>(i), 8, 5, 15));
        pos.push_back({(i % 20) * 30.0 + 15, (i / 20) * 30.0 + 15});
        rot.push_back(0.1 * i);
    }
    grid.add_placements(polys, pos, rot);
    std::vector<BatchCandidate> cands;
    for (int i = 0; i < 300; ++i) cands.push_back({{i * 2.0, 100.0}, 0.0, 0.0});
    const auto res = grid.batch_check(testing::rect(0, 0, 10, 10), cands);
    ASSERT_EQ(res.size(), cands.size());
    std::vector<bool> seen(cands.size(), false);
    for (const auto& r : res) {
        ASSERT_LT(r.index, cands.size());
        EXPECT_FALSE(seen[r.index]);
        seen[r.index] = true;
    }
}

}  // namespace
}  // namespace tarsk::placement
