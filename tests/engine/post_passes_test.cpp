#include "tarsk/nestengine/post_passes.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "support/post_pass_fixtures.hpp"

namespace {

using namespace tarsk::nestengine;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;

constexpr double kPi = std::numbers::pi;

// A floating upward U and a floating square on a 400 x 200 sheet.
NestingSolution floating() {
    return post_pass_fixtures::one_sheet({place(0, 0, {20, 30}), place(1, 0, {300, 50})});
}

PostPassInputs layout_inputs() {
    return post_pass_fixtures::inputs(
        {post_pass_fixtures::u_shape(100, 50, 10), rect(0, 0, 20, 20)}, 400, 200,
        {0.0, kPi / 2, kPi, 3 * kPi / 2});
}

TEST(RunPostPasses, SwitchesSelectThePasses) {
    const PostPassInputs in = layout_inputs();
    ManagerOptions off;
    off.gap_relocation_enabled = false;
    off.envelope_shrink_enabled = false;
    off.rotation_refinement_enabled = false;
    NestingSolution s = floating();
    const PostPassReport none = run_post_passes(s, in, off);
    EXPECT_EQ(s.sheets[0].placements, floating().sheets[0].placements);
    EXPECT_EQ(
        none.gap_relocation.moves + none.envelope_shrink.moves + none.rotation_refinement.tried,
        0u);

    // Only refinement, with gravity pulling up: the pockets should face down.
    ManagerOptions refine = off;
    refine.rotation_refinement_enabled = true;
    refine.gravity_direction_x = 0.0;
    refine.gravity_direction_y = 1.0;
    const PostPassReport turned = run_post_passes(s, in, refine);
    EXPECT_EQ(turned.rotation_refinement.improved, 1u);
    EXPECT_EQ(s.sheets[0].placements[0].rotation, kPi);
    EXPECT_EQ(s.sheets[0].placements[1].position, (tarsk::Vec2{300, 50}));
}

TEST(RunPostPasses, AllPassesLeaveAValidLayout) {
    const PostPassInputs in = layout_inputs();
    NestingSolution s = floating();
    const PostPassReport report = run_post_passes(s, in, ManagerOptions{});
    EXPECT_GE(report.gap_relocation.moves, 2u);  // both slide down and left
    const ValidationResult r = post_pass_fixtures::validate_layout(s, in);
    for (const ValidationIssue& issue : r.issues) ADD_FAILURE() << issue.message;
    const tarsk::BBox box = placements_bbox(s.sheets[0], in.part_outlines);
    EXPECT_LT(box.area(), 300.0 * 70.0);
}

}  // namespace
