// Finishing of an optimizer layout: the NFP re-decode of the optimizer's own order, and the
// greedy floor's compactness rule for layouts that place as many parts.
#include "finish/nfp_redecode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dispatch/strategy_dispatch.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using layout_checks::part;
using layout_checks::rect;
using layout_checks::sheet;
using tarsk::Vec2;

ManagerOptions plain_options() {
    ManagerOptions o = layout_checks::quiet_manager_options();
    o.solution_cache_enabled = false;
    return o;
}

NestingSolution redecode_sheet(std::vector<Placement> placements) {
    NestingSolution s;
    s.sheets.push_back(SheetResult{7, 0, std::move(placements)});
    return s;
}

NestingProblem redecode_squares(std::uint32_t copies) {
    NestingProblem p;
    p.parts.push_back(part(0, rect(50, 50), copies));
    p.sheets.push_back(sheet(7, 400, 400));
    p.settings.rotation_steps = 4;
    return p;
}

TEST(NfpRedecode, OrderFollowsTheSheetThenTheRestAndMatchesRotations) {
    const NestingProblem p = redecode_squares(4);
    const OptimizerInputs in = prepare_optimizer_inputs(p, EngineConfig{});
    ASSERT_EQ(in.instance_count(), 4u);
    ASSERT_GE(in.reduced_angles.size(), 2u);
    const double quarter = in.reduced_angles[1];
    const RedecodeOrder o = redecode_order(
        {Placement{0, 2, Vec2{0, 0}, quarter, false, 0},
         Placement{0, 0, Vec2{60, 0}, 0.3, false, 0},  // no angle within 1e-6: index 0
         Placement{0, 3, Vec2{120, 0}, quarter + 2.0 * std::numbers::pi, false, 0},
         Placement{5, 0, Vec2{180, 0}, 0.0, false, 0}},  // no such instance: skipped
        in);
    EXPECT_EQ(o.order, (std::vector<std::uint32_t>{2, 0, 3, 1}));
    EXPECT_EQ(o.rotations, (std::vector<std::uint64_t>{0, 0, 1, 1}));
}

// Copies the optimizer left out, and one whose angle is not on the list, start at the part's own
// start angle: index 0 is angle 0, across a grain that runs at 90 deg.
TEST(NfpRedecode, CopiesWithoutAnOptimizerAngleKeepToTheirGrain) {
    NestingProblem p;
    p.parts.push_back(part(0, rect(90, 30), 4));
    p.parts[0].grain_angle = std::numbers::pi / 2;
    p.sheets.push_back(sheet(7, 400, 400));
    p.settings.rotation_steps = 4;
    const OptimizerInputs in = prepare_optimizer_inputs(p, EngineConfig{});
    const auto on_grain = [](double a) {
        const double d = std::fabs(std::remainder(a - std::numbers::pi / 2, std::numbers::pi));
        return d < 1e-6;
    };
    const RedecodeOrder o =
        redecode_order({Placement{0, 2, Vec2{0, 0}, std::numbers::pi / 2, false, 0},
                        Placement{0, 0, Vec2{60, 0}, 0.3, false, 0}},
                       in);
    ASSERT_EQ(o.rotations.size(), 4u);
    for (std::size_t i = 0; i < o.rotations.size(); ++i) {
        ASSERT_LT(o.rotations[i], in.reduced_angles.size());
        EXPECT_TRUE(on_grain(in.reduced_angles[o.rotations[i]]))
            << "copy " << i << " at " << in.reduced_angles[o.rotations[i]];
    }

    ManagerOptions options = plain_options();
    options.nfp_greedy_enabled = true;
    NestingManager manager(options);
    const auto run = manager.begin_run();
    NestingSolution s =
        redecode_sheet({Placement{0, 1, Vec2{100, 100}, std::numbers::pi / 2, false, 0}});
    finish_optimizer_layout(run, p, in, s, nullptr, "GA");
    ASSERT_EQ(s.placed_count(), 4u);
    for (const Placement& pl : s.sheets[0].placements)
        EXPECT_TRUE(on_grain(pl.rotation)) << "copy " << pl.instance << " at " << pl.rotation;
}

TEST(NfpRedecode, ReplacesTheSheetOnlyWhenItPlacesMore) {
    NestingProblem p = redecode_squares(3);
    const OptimizerInputs in = prepare_optimizer_inputs(p, EngineConfig{});
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled);
        ManagerOptions options = plain_options();
        options.nfp_greedy_enabled = enabled;
        NestingManager manager(options);
        const auto run = manager.begin_run();
        // The optimizer stopped after one part.
        NestingSolution s = redecode_sheet({Placement{0, 1, Vec2{100, 100}, 0.0, false, 0}});
        finish_optimizer_layout(run, p, in, s, nullptr, "SA");
        ASSERT_EQ(s.sheets.size(), 1u);
        EXPECT_EQ(s.sheets[0].sheet_id, 7u);
        EXPECT_EQ(s.placed_count(), enabled ? 3u : 1u);
        const ValidationResult v = layout_checks::validate_geometry(s, p);
        EXPECT_TRUE(v.valid) << v.summary();
    }
}

TEST(NfpRedecode, KeepsClearOfLockedParts) {
    NestingProblem p = redecode_squares(3);
    p.preplaced.push_back(Placement{0, 0, Vec2{0, 0}, 0.0, false, 0});
    const OptimizerInputs in = prepare_optimizer_inputs(p, EngineConfig{});
    ManagerOptions options = plain_options();
    options.nfp_greedy_enabled = true;
    NestingManager manager(options);
    const auto run = manager.begin_run();
    NestingSolution s = redecode_sheet({Placement{0, 1, Vec2{200, 200}, 0.0, false, 0}});
    finish_optimizer_layout(run, p, in, s, nullptr, "SA");
    EXPECT_EQ(s.placed_count(), 3u);  // two free copies and the locked one
    const ValidationResult v = layout_checks::validate_geometry(s, p);
    EXPECT_TRUE(v.valid) << v.summary();
    layout_checks::expect_accounted(s, p);
}

TEST(GreedyFloorRule, AMoreCompactFloorReplacesAnEqualCount) {
    const NestingProblem p = redecode_squares(3);
    const OptimizerInputs in = prepare_optimizer_inputs(p, EngineConfig{});
    NestingManager manager(plain_options());
    const auto run = manager.begin_run();
    auto greedy = NestingManager::run_greedy_blf(run, p);
    ASSERT_TRUE(greedy.is_ok());
    ASSERT_EQ(greedy.value().placed_count(), 3u);

    // The floor's own layout is not more compact than itself: it stays the optimizer's.
    NestingSolution same = greedy.value();
    GreedyFloorTask floor_a(run, p);
    EXPECT_FALSE(finish_optimizer_layout(run, p, in, same, &floor_a, "SA").floor_taken);

    // One part a millimetre higher than the floor's row: its box is only 2 % larger (the old
    // 5 % margin let it stand), but it reaches further along the sheet.
    NestingSolution higher = greedy.value();
    higher.sheets[0].placements.back().position.y += 1.0;
    GreedyFloorTask floor_b(run, p);
    EXPECT_TRUE(finish_optimizer_layout(run, p, in, higher, &floor_b, "SA").floor_taken);
    EXPECT_EQ(higher.sheets[0].placements, greedy.value().sheets[0].placements);
}

}  // namespace
