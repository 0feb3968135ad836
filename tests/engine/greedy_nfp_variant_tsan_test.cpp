// The GREEDY run's NFP and raster variants with many orders: batches of orders on threads of
// their own (gravity presets for the NFP placer, elite list, order variants). Also meant to run
// under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "greedy/greedy_orders.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/placement/bit_grid_placer.hpp"

namespace tarsk::nestengine {
namespace {

records::NestingProblem variant_rectangles() {
    records::NestingProblem p;
    const double sizes[5][2] = {{120, 80}, {90, 60}, {150, 40}, {70, 70}, {60, 110}};
    for (std::uint32_t i = 0; i < 5; ++i) {
        p.parts.push_back(layout_checks::part(i, layout_checks::rect(sizes[i][0], sizes[i][1]), 3));
    }
    p.sheets.push_back(layout_checks::sheet(1, 600, 400));
    p.settings.rotation_steps = 2;
    return p;
}

ManagerOptions nfp_options(std::uint64_t orders) {
    ManagerOptions o = layout_checks::quiet_manager_options();
    o.solution_cache_enabled = false;
    o.nfp_greedy_enabled = true;
    o.nfp_greedy_orders = orders;
    o.nfp_greedy_batch_size = 4;
    return o;
}

EngineConfig greedy_config(double seconds) {
    EngineConfig c;
    c.mode = OptimizationMode::GREEDY;
    c.time_limit = seconds;
    return c;
}

TEST(GreedyNfpVariant, OrderBatchesPlaceAtLeastTheDefaultOrder) {
    const records::NestingProblem p = variant_rectangles();
    NestingManager single(nfp_options(1));
    const auto one = single.solve(p, greedy_config(30.0), nullptr);
    ASSERT_TRUE(one.is_ok()) << one.error_message();
    // 20 orders: the default, the gravity retry, fixed orders 2 to 13 and six generated
    // variants in batches of four.
    NestingManager many(nfp_options(20));
    const auto batch = many.solve(p, greedy_config(30.0), nullptr);
    ASSERT_TRUE(batch.is_ok()) << batch.error_message();
    EXPECT_GE(batch.value().placed_count(), one.value().placed_count());
    const ValidationResult v = layout_checks::validate_geometry(batch.value(), p);
    EXPECT_TRUE(v.valid) << v.summary();
}

TEST(GreedyNfpVariant, CancelEndsTheBatchesPromptly) {
    records::NestingProblem p = variant_rectangles();
    for (records::PartDefinition& part : p.parts) part.quantity = 12;
    p.sheets[0] = layout_checks::sheet(1, 1500, 1000);
    for (bool raster : {false, true}) {
        SCOPED_TRACE(raster ? "raster" : "nfp");
        ManagerOptions o = nfp_options(1000);
        o.nfp_greedy_enabled = !raster;
        o.raster_enabled = raster;
        NestingManager manager(o);
        std::optional<tarsk::Result<records::NestingSolution>> result;
        std::chrono::steady_clock::time_point returned;
        std::thread solver([&] {
            result.emplace(manager.solve(p, greedy_config(60.0), nullptr));
            returned = std::chrono::steady_clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto cancelled = std::chrono::steady_clock::now();
        manager.cancel();
        solver.join();
        // The release build returns well within half a second; the sanitizer builds get slack.
        EXPECT_LT(std::chrono::duration<double>(returned - cancelled).count(), 5.0);
        ASSERT_TRUE(result.has_value());
    }
}

// The raster variant runs the fixed orders and generated variants in batches: the run places at
// least what one raster pass over the default order places (built here the way the run builds
// it: one angle, spacing 2, cell 1), on a sheet too small for everything, and the layout is
// valid.
TEST(GreedyRasterVariant, OrderBatchesPlaceAtLeastTheDefaultOrder) {
    records::NestingProblem p = variant_rectangles();
    p.settings.rotation_steps = 1;
    for (records::PartDefinition& part : p.parts) part.quantity = 5;
    p.sheets[0] = layout_checks::sheet(1, 400, 300);

    std::vector<Polygon> outlines;
    std::vector<std::vector<Polygon>> turned;
    std::vector<placement::InstanceRef> instances;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t i = 0; i < p.parts.size(); ++i) {
        outlines.push_back(p.parts[i].shape);
        turned.push_back({p.parts[i].shape});
        for (std::uint32_t c = 0; c < p.parts[i].quantity; ++c) {
            instances.push_back({i, c});
            pairs.emplace_back(i, c);
        }
    }
    const GreedyOrderKeys keys(pairs, outlines, turned);
    placement::BitGridPlacer grid;
    placement::BitGridConfig config;
    config.cell_size = 1.0;
    config.clearance = 2.0;
    grid.setup(outlines, instances, turned, layout_checks::rect(0, 0, 400, 300), config);
    const auto one =
        grid.place(keys.default_order(), std::vector<std::uint64_t>(instances.size(), 0), {0.0});
    ASSERT_GT(one.placed_count, 0u);
    ASSERT_LT(one.placed_count, instances.size());

    ManagerOptions o = nfp_options(20);
    o.nfp_greedy_enabled = false;
    o.raster_enabled = true;
    NestingManager manager(o);
    const auto r = NestingManager::run_greedy_blf(manager.begin_run(), p);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    EXPECT_GE(r.value().sheets.front().placements.size(), one.placed_count);
    const ValidationResult v = layout_checks::validate_geometry(r.value(), p);
    EXPECT_TRUE(v.valid) << v.summary();
    layout_checks::expect_inside_sheets(r.value(), p);
}

}  // namespace
}  // namespace tarsk::nestengine
