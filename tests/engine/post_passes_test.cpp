#include "post/post_passes.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <random>
#include <set>

#include "support/post_pass_fixtures.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using tarsk::Polygon;

constexpr double kPiPasses = std::numbers::pi;

// A floating upward U and a floating square on a 400 x 200 sheet.
NestingSolution floating() {
    return post_pass_fixtures::one_sheet({place(0, 0, {20, 30}), place(1, 0, {300, 50})});
}

PostPassInputs layout_inputs() {
    return post_pass_fixtures::inputs(
        {post_pass_fixtures::u_shape(100, 50, 10), rect(0, 0, 20, 20)}, 400, 200,
        {0.0, kPiPasses / 2, kPiPasses, 3 * kPiPasses / 2});
}

// Three parts (a rectangle, a U, a square) on a 600 x 400 sheet.
PostPassInputs random_inputs() {
    return post_pass_fixtures::inputs(
        {rect(0, 0, 60, 30), post_pass_fixtures::u_shape(80, 40, 12), rect(0, 0, 25, 25)}, 600, 400,
        {0.0, kPiPasses / 2, kPiPasses, 3 * kPiPasses / 2});
}

// Up to max_parts copies dropped at random free spots of the sheet, clear of each other and of
// the obstacles.
NestingSolution random_layout(const PostPassInputs& in, std::mt19937& rng, std::size_t max_parts) {
    std::uniform_real_distribution<double> x(0.0, 560.0), y(0.0, 360.0);
    std::uniform_int_distribution<std::uint32_t> part(0, 2);
    NestingSolution s;
    s.sheets.emplace_back();
    std::vector<Polygon> placed;
    std::uint32_t copies[3] = {0, 0, 0};
    for (int attempt = 0; attempt < 200 && placed.size() < max_parts; ++attempt) {
        const std::uint32_t id = part(rng);
        const Placement p = place(id, copies[id], {x(rng), y(rng)});
        const Polygon outline = p.placed_polygon(in.part_outlines[id]);
        if (collides_with_placed(outline, placed, in.sheet_outline, in.fixed_obstacles)) continue;
        placed.push_back(outline);
        s.sheets[0].placements.push_back(p);
        ++copies[id];
    }
    return s;
}

TEST(RunPostPasses, SwitchesSelectThePasses) {
    PostPassCache cache;
    const PostPassInputs in = layout_inputs();
    ManagerOptions off;
    off.gap_relocation_enabled = false;
    off.envelope_shrink_enabled = false;
    off.rotation_refinement_enabled = false;
    NestingSolution s = floating();
    const PostPassReport none = run_post_passes(s, in, off, cache);
    EXPECT_EQ(s.sheets[0].placements, floating().sheets[0].placements);
    EXPECT_EQ(
        none.gap_relocation.moves + none.envelope_shrink.moves + none.rotation_refinement.tried,
        0u);

    // Only refinement, with gravity pulling up: the pockets should face down.
    ManagerOptions refine = off;
    refine.rotation_refinement_enabled = true;
    refine.gravity_direction_x = 0.0;
    refine.gravity_direction_y = 1.0;
    const PostPassReport turned = run_post_passes(s, in, refine, cache);
    EXPECT_EQ(turned.rotation_refinement.improved, 1u);
    EXPECT_EQ(s.sheets[0].placements[0].rotation, kPiPasses);
    EXPECT_EQ(s.sheets[0].placements[1].position, (tarsk::Vec2{300, 50}));
}

TEST(RunPostPasses, AllPassesLeaveAValidLayout) {
    PostPassCache cache;
    const PostPassInputs in = layout_inputs();
    NestingSolution s = floating();
    const PostPassReport report = run_post_passes(s, in, ManagerOptions{}, cache);
    EXPECT_GE(report.gap_relocation.moves, 2u);  // both slide down and left
    post_pass_fixtures::layout_valid(s, in);
    const tarsk::BBox box = placements_bbox(s.sheets[0], in.part_outlines);
    EXPECT_LT(box.area(), 300.0 * 70.0);
}

TEST(RunPostPasses, RandomLayoutsStayFreeOfOverlapsAndObstacles) {
    // Seeded random layouts of rectangles and U shapes around a keep-out region and a locked
    // part: whatever the passes do, nothing overlaps, nothing enters a fixed obstacle, every
    // instance is still placed or listed, and no (part, copy) pair appears twice.
    PostPassCache cache;
    std::mt19937 rng(20261216);
    for (int round = 0; round < 3; ++round) {
        PostPassInputs in = random_inputs();
        in.part_angles[0] = {0.0};  // a grain part
        in.fixed_obstacles = {rect(250, 0, 40, 120), rect(100, 300, 60, 40)};
        NestingSolution s = random_layout(in, rng, 14);
        s.unplaced = {2, 2, 0};
        const std::size_t total = s.sheets[0].placements.size() + s.unplaced.size();

        run_post_passes(s, in, ManagerOptions{}, cache);

        EXPECT_EQ(s.sheets[0].placements.size() + s.unplaced.size(), total) << round;
        std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
        for (const Placement& p : s.sheets[0].placements) {
            EXPECT_TRUE(pairs.insert({p.part_id, p.instance}).second) << round;
            if (p.part_id == 0) {
                EXPECT_EQ(p.rotation, 0.0) << round;
            }
            EXPECT_FALSE(collides_with_placed(p.placed_polygon(in.part_outlines[p.part_id]), {},
                                              in.sheet_outline, in.fixed_obstacles))
                << round;
        }
        const ValidationResult r = post_pass_fixtures::validate_layout(s, in);
        for (const ValidationIssue& issue : r.issues)
            ADD_FAILURE() << round << ": " << issue.message;
    }
}

// The pair of gap relocation and envelope shrink runs in rounds while it moves parts: the
// report's envelope savings, compounded over the rounds, must be what the layout shows, and
// the layout must stay valid through every round.
TEST(RunPostPasses, RoundsReportTheEnvelopeTheyLeave) {
    PostPassCache cache;
    std::mt19937 rng(20261218);
    ManagerOptions options;
    options.rotation_refinement_enabled = false;  // its turns may change the envelope too
    for (int trial = 0; trial < 3; ++trial) {
        const PostPassInputs in = random_inputs();
        NestingSolution s = random_layout(in, rng, 16);
        const std::size_t placed = s.sheets[0].placements.size();
        const double before = placements_bbox(s.sheets[0], in.part_outlines).area();
        const PostPassReport report = run_post_passes(s, in, options, cache);
        const double after = placements_bbox(s.sheets[0], in.part_outlines).area();
        ASSERT_GT(before, 0.0);
        const double reported = 1.0 - (1.0 - report.gap_relocation.area_reduction) *
                                          (1.0 - report.envelope_shrink.area_reduction);
        EXPECT_LT(after, before) << trial;  // a scattered layout always has room to shrink
        // A round may settle a part a hair outward (its saving then counts as zero).
        EXPECT_NEAR(reported, (before - after) / before, 1e-4) << trial;
        EXPECT_EQ(s.sheets[0].placements.size(), placed) << trial;
        const ValidationResult r = post_pass_fixtures::validate_layout(s, in);
        for (const ValidationIssue& issue : r.issues)
            ADD_FAILURE() << trial << ": " << issue.message;
    }
}

}  // namespace
