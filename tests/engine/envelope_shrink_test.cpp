#include "post/envelope_shrink.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <numbers>

#include "post/post_pass_cache.hpp"
#include "support/post_pass_fixtures.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using post_pass_fixtures::box_area;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using tarsk::Polygon;

void expect_valid(const NestingSolution& s, const PostPassInputs& in) {
    post_pass_fixtures::layout_valid(s, in);
    for (const Polygon& p : sheet_placed_polygons(s.sheets[0], in.part_outlines)) {
        EXPECT_FALSE(collides_with_placed(p, {}, in.sheet_outline, in.fixed_obstacles));
    }
}

// A 3 x 3 block of 100 x 50 rectangles in the corner and one stray at the top right.
NestingSolution block_with_stray() {
    std::vector<Placement> placements;
    std::uint32_t n = 0;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col)
            placements.push_back(place(0, n++, {100.0 * col, 50.0 * row}));
    }
    placements.push_back(place(0, n, {850, 400}));
    return post_pass_fixtures::one_sheet(placements);
}

TEST(EnvelopeShrinkPass, StrayPartIsPulledInToTheBlock) {
    PostPassCache cache;
    const PostPassInputs in =
        post_pass_fixtures::inputs({rect(0, 0, 100, 50)}, 1000, 500, {0.0, std::numbers::pi / 2});
    NestingSolution s = block_with_stray();
    const double before = box_area(placements_bbox(s.sheets[0], in.part_outlines));

    // A budget ten times the default: on a machine loaded many times over the default can
    // run out before the first move, and the pass is judged here on what it does.
    EnvelopeShrinkParams params;
    params.time_limit_ms = 2000.0;
    const auto t0 = std::chrono::steady_clock::now();
    const EnvelopeShrinkStats stats = envelope_shrink_pass(s, in, params, cache);
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    const double after = box_area(placements_bbox(s.sheets[0], in.part_outlines));
    EXPECT_LT(after, before);
    EXPECT_LE(after, 400.0 * 150.0 + 1e-6);  // at most one column wider than the block
    EXPECT_GE(stats.moves, 1u);
    EXPECT_NEAR(stats.area_reduction, (before - after) / before, 1e-12);
    expect_valid(s, in);
    // The slack covers sanitizer builds on a loaded machine.
    EXPECT_LE(wall_ms, params.time_limit_ms + 1500.0);
}

TEST(EnvelopeShrinkPass, SettlingNeedsAKeyDropAboveHalfAMillimetre) {
    // Part 0 sits in the corner; part 1 hovers above it at the right; a locked post keeps the
    // envelope tall, so only settling can move part 1, onto the contact corner (10, 10) whose
    // key is 22.5.
    PostPassCache cache;
    struct Case {
        double hover_y;
        bool moves;
    };
    for (const Case c : {Case{10.5, false}, Case{10.6, true}}) {
        PostPassInputs in =
            post_pass_fixtures::inputs({rect(0, 0, 10, 10), rect(0, 0, 5, 30)}, 100, 100);
        in.locked = {place(1, 0, {40, 0})};
        NestingSolution s = post_pass_fixtures::one_sheet(
            {place(0, 0, {0, 0}), place(0, 1, {10, c.hover_y}), place(1, 0, {40, 0})});
        const EnvelopeShrinkStats stats =
            envelope_shrink_pass(s, in, EnvelopeShrinkParams{}, cache);
        const Placement& p = s.sheets[0].placements[1];
        if (c.moves) {
            EXPECT_EQ(stats.moves, 1u) << c.hover_y;
            EXPECT_NEAR(p.position.x, 10.0, 1e-9);
            EXPECT_NEAR(p.position.y, 10.0, 1e-9);
        } else {
            EXPECT_EQ(stats.moves, 0u) << c.hover_y;
            EXPECT_EQ(p.position.y, c.hover_y);
        }
        EXPECT_EQ(s.sheets[0].placements[2], in.locked[0]);
        expect_valid(s, in);
    }
}

TEST(EnvelopeShrinkPass, FixedObstaclesAndLockedPartsStayUntouched) {
    PostPassCache cache;
    PostPassInputs in = post_pass_fixtures::inputs({rect(0, 0, 100, 50)}, 1000, 500);
    // A keep-out region right of the block and a locked part above it: the stray must find
    // another place, and neither may be entered.
    in.fixed_obstacles = {rect(300, 0, 100, 150), rect(0, 150, 300, 50)};
    NestingSolution s = block_with_stray();
    const Placement corner = s.sheets[0].placements[0];
    in.locked = {corner};

    const EnvelopeShrinkStats stats = envelope_shrink_pass(s, in, EnvelopeShrinkParams{}, cache);
    EXPECT_GE(stats.moves, 1u);
    EXPECT_EQ(s.sheets[0].placements[0], corner);
    expect_valid(s, in);
}

TEST(EnvelopeShrinkPass, RotationsStayInsideEachPartsAngleList) {
    // Part 0 may only lie at 0; part 1 (same outline) may also stand upright.
    PostPassCache cache;
    PostPassInputs in =
        post_pass_fixtures::inputs({rect(0, 0, 100, 50), rect(0, 0, 100, 50)}, 1000, 500);
    in.part_angles = {{0.0}, {0.0, std::numbers::pi / 2}};
    NestingSolution s = block_with_stray();
    s.sheets[0].placements.back().part_id = 1;
    s.sheets[0].placements[4].part_id = 1;
    envelope_shrink_pass(s, in, EnvelopeShrinkParams{}, cache);
    for (const Placement& p : s.sheets[0].placements) {
        if (p.part_id == 0) {
            EXPECT_EQ(p.rotation, 0.0);
        }
    }
    expect_valid(s, in);

    // Without rotations a part whose row lacks 0 keeps its own angle.
    in.part_angles = {{std::numbers::pi / 2}, {std::numbers::pi / 2}};
    NestingSolution upright =
        post_pass_fixtures::one_sheet({place(0, 0, {50, 0}, std::numbers::pi / 2),
                                       place(0, 1, {600, 300}, std::numbers::pi / 2)});
    EnvelopeShrinkParams params;
    params.use_rotations = false;
    const EnvelopeShrinkStats stats = envelope_shrink_pass(upright, in, params, cache);
    EXPECT_GE(stats.moves, 1u);
    for (const Placement& p : upright.sheets[0].placements) {
        EXPECT_EQ(p.rotation, std::numbers::pi / 2);
    }
    expect_valid(upright, in);
}

TEST(EnvelopeShrinkPass, NothingToDoGivesZeros) {
    PostPassCache cache;
    const PostPassInputs in = post_pass_fixtures::inputs({rect(0, 0, 100, 50)}, 1000, 500);
    NestingSolution single = post_pass_fixtures::one_sheet({place(0, 0, {500, 300})});
    const EnvelopeShrinkStats one = envelope_shrink_pass(single, in, EnvelopeShrinkParams{}, cache);
    EXPECT_EQ(one.moves, 0u);
    EXPECT_EQ(one.elapsed_ms, 0.0);
    EXPECT_EQ(single.sheets[0].placements[0].position, (tarsk::Vec2{500, 300}));

    NestingSolution s = block_with_stray();
    const NestingSolution before = s;
    EnvelopeShrinkParams params;
    params.max_sweeps = 0;
    const EnvelopeShrinkStats none = envelope_shrink_pass(s, in, params, cache);
    EXPECT_EQ(none.moves, 0u);
    EXPECT_EQ(none.area_reduction, 0.0);
    EXPECT_EQ(s.sheets[0].placements, before.sheets[0].placements);

    // Only the first sheet is examined.
    NestingSolution two =
        post_pass_fixtures::one_sheet({place(0, 0, {0, 0}), place(0, 1, {0, 50})});
    two.sheets.push_back(block_with_stray().sheets[0]);
    const std::vector<Placement> second = two.sheets[1].placements;
    envelope_shrink_pass(two, in, EnvelopeShrinkParams{}, cache);
    EXPECT_EQ(two.sheets[1].placements, second);
}

}  // namespace
