/*
 * Checks a pass that turns concave parts in a finished layout so that their pocket faces a chosen
 * direction, along with the two measures behind it, the pocket's centre and its alignment. Most
 * tests build the same two-part layout, change one condition, run the pass on the solution in
 * place, then read the stored rotation and the improved and tried counts. An upward U measured
 * against straight down starts at -1, and a half turn brings it to 1. The last test chains the
 * pass after gap relocation and envelope shrinking, which share one cache.
 */
#include "post/rotation_refinement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "post/envelope_shrink.hpp"
#include "post/gap_relocation.hpp"
#include "post/post_pass_cache.hpp"
#include "support/post_pass_fixtures.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using post_pass_fixtures::u_shape;
using tarsk::Polygon;
using tarsk::Vec2;

constexpr double kPiRefine = std::numbers::pi;
// For the upright U against {0, -1} these angles score -1, 0, 1 and 0, so only the half turn gains
// 2.
const std::vector<double> kQuarterTurns{0.0, kPiRefine / 2, kPiRefine, 3 * kPiRefine / 2};

TEST(ConcavityAlignment, PocketsOfAUFaceItsOpening) {
    const Polygon u = u_shape(100, 50, 10);
    const Vec2 c = concavity_centre(u);
    EXPECT_NEAR(c.x, 50.0, 1e-9);
    EXPECT_NEAR(c.y, 30.0, 1e-9);  // the pocket [10, 90] x [10, 50]
    EXPECT_NEAR(concavity_alignment(u, {0, -1}), -1.0, 1e-12);
    // A direction of length 7 still yields 1, so the result depends on the heading and not on the
    // vector's length.
    EXPECT_NEAR(concavity_alignment(u, {0, 7}), 1.0, 1e-12);
    EXPECT_NEAR(concavity_alignment(u, {3, 0}), 0.0, 1e-12);
    // A zero vector has no heading; the result is a plain 0 and not the NaN that dividing by its
    // length would give.
    EXPECT_EQ(concavity_alignment(u, {0, 0}), 0.0);
    // A convex outline has no pocket: its centroid is its box centre.
    EXPECT_EQ(concavity_alignment(rect(0, 0, 10, 20), {0, -1}), 0.0);
}

// The part ids in the solution index the outlines in the inputs, so the two have to be changed
// together.
struct Layout {
    PostPassInputs in;
    NestingSolution solution;
};

// An upward U on the left and a convex square far to the right.
Layout u_and_square(const std::vector<double>& angles) {
    // The U's box is [20, 120] x [30, 80] on the sheet and the square starts at x = 300, so a half
    // turn about the box centre (70, 55) stays clear of everything.
    Layout l{
        post_pass_fixtures::inputs({u_shape(100, 50, 10), rect(0, 0, 20, 20)}, 400, 200, angles),
        post_pass_fixtures::one_sheet({place(0, 0, {20, 30}), place(1, 0, {300, 0})})};
    return l;
}

TEST(RotationRefinementPass, UTurnsOverAboutItsBoxCentre) {
    Layout l = u_and_square(kQuarterTurns);
    // Taken before the call because the pass overwrites the placement.
    const tarsk::BBox before =
        l.solution.sheets[0].placements[0].placed_polygon(l.in.part_outlines[0]).bbox();
    RotationRefinementParams params;
    params.direction = {0, -1};
    const RotationRefinementStats stats = rotation_refinement_pass(l.solution, l.in, params);

    const Placement& p = l.solution.sheets[0].placements[0];
    // Compared exactly: the stored rotation is the listed angle itself, with no rounding from
    // added turns.
    EXPECT_EQ(p.rotation, kPiRefine);
    EXPECT_EQ(stats.improved, 1u);
    EXPECT_EQ(stats.tried, 1u);  // the square is convex and not counted
    const tarsk::BBox after = p.placed_polygon(l.in.part_outlines[0]).bbox();
    EXPECT_NEAR(after.center().x, before.center().x, 1e-9);
    EXPECT_NEAR(after.center().y, before.center().y, 1e-9);
    EXPECT_NEAR(concavity_alignment(p.placed_polygon(l.in.part_outlines[0]), {0, -1}), 1.0, 1e-9);
    EXPECT_EQ(l.solution.sheets[0].placements[1], place(1, 0, {300, 0}));
}

TEST(RotationRefinementPass, TurnsOnlyWhenTheGainExceedsTheMinimum) {
    struct Case {
        const char* name;
        std::vector<double> angles;
        Vec2 direction;
        double rotation;  // expected afterwards
        std::uint64_t tried;
    };
    // The default minimum gain applies here. A quarter turn lifts the U from -1 to 0, a gain of 1
    // that is not enough. With direction {0, 1} the U already scores 1, and with {0, 0} each angle
    // scores 0. The U counts as tried even when its list offers no other angle.
    const Case cases[] = {
        {"a quarter turn gains exactly 1",
         {0.0, kPiRefine / 2, 3 * kPiRefine / 2},
         {0, -1},
         0.0,
         1},
        {"no direction", kQuarterTurns, {0, 0}, 0.0, 1},
        {"single angle", {0.0}, {0, -1}, 0.0, 1},
        {"already facing down", kQuarterTurns, {0, 1}, 0.0, 1},
        {"same angle modulo 2 pi", {0.0, 2 * kPiRefine}, {0, -1}, 0.0, 1},
    };
    for (const Case& c : cases) {
        Layout l = u_and_square(c.angles);
        RotationRefinementParams params;
        params.direction = c.direction;
        const RotationRefinementStats stats = rotation_refinement_pass(l.solution, l.in, params);
        EXPECT_EQ(l.solution.sheets[0].placements[0].rotation, c.rotation) << c.name;
        EXPECT_EQ(stats.improved, 0u) << c.name;
        EXPECT_EQ(stats.tried, c.tried) << c.name;
    }
}

TEST(RotationRefinementPass, NeighboursObstaclesLocksAndTheSheetBlockATurn) {
    // The turned U would cover the room inside its opening.
    {
        Layout l = u_and_square(kQuarterTurns);
        // The square fills [60, 80] x [60, 80] inside the opening. After a half turn the U's base
        // would lie at y 70 to 80 and cut through it.
        l.solution.sheets[0].placements[1] = place(1, 0, {60, 60});  // top of the opening
        rotation_refinement_pass(l.solution, l.in, RotationRefinementParams{});
        EXPECT_EQ(l.solution.sheets[0].placements[0].rotation, 0.0);
    }
    {
        Layout l = u_and_square(kQuarterTurns);
        l.in.fixed_obstacles = {rect(60, 60, 20, 20)};
        rotation_refinement_pass(l.solution, l.in, RotationRefinementParams{});
        EXPECT_EQ(l.solution.sheets[0].placements[0].rotation, 0.0);
    }
    {
        Layout l = u_and_square(kQuarterTurns);
        // A locked part is skipped before it is counted, hence tried is 0 here, unlike a turn that
        // is merely rejected.
        l.in.locked = {l.solution.sheets[0].placements[0]};
        const RotationRefinementStats stats =
            rotation_refinement_pass(l.solution, l.in, RotationRefinementParams{});
        EXPECT_EQ(l.solution.sheets[0].placements[0].rotation, 0.0);
        EXPECT_EQ(stats.tried, 0u);
    }
    for (const double sheet_height : {60.0, 200.0}) {
        // Turned upright the U needs 100 mm of height around its box centre (50, 75).
        Layout l = u_and_square({0.0, 3 * kPiRefine / 2});
        // The upright U would span y from 25 to 125, which fits a height of 200 but not 60. Its
        // pocket goes from facing +y to facing +x, a gain of 1, so the minimum is lowered to 0.5
        // to leave the sheet as the deciding factor.
        l.in.sheet_outline = rect(0, 0, 400, sheet_height);
        l.solution.sheets[0].placements[0] = place(0, 0, {0, 50});
        l.solution.sheets[0].placements[1] = place(1, 0, {300, 0});
        RotationRefinementParams params;
        params.direction = {1, 0};
        params.min_gain = 0.5;
        const RotationRefinementStats stats = rotation_refinement_pass(l.solution, l.in, params);
        EXPECT_EQ(stats.improved, sheet_height > 100.0 ? 1u : 0u) << sheet_height;
    }
}

TEST(RotationRefinementPass, SheetsWithOnePlacementAreLeftAlone) {
    Layout l = u_and_square(kQuarterTurns);
    l.solution.sheets.push_back(SheetResult{});
    // The same U at the same spot as on the first sheet, where it does turn; being alone on its
    // sheet is what holds it back.
    l.solution.sheets[1].placements = {place(0, 0, {20, 30})};
    const RotationRefinementStats stats =
        rotation_refinement_pass(l.solution, l.in, RotationRefinementParams{});
    EXPECT_EQ(stats.tried, 1u);
    EXPECT_EQ(stats.improved, 1u);
    EXPECT_EQ(l.solution.sheets[0].placements[0].rotation, kPiRefine);
    EXPECT_EQ(l.solution.sheets[1].placements[0].rotation, 0.0);

    NestingSolution empty;
    // With no sheets the time is exactly 0, not just small.
    EXPECT_EQ(rotation_refinement_pass(empty, l.in, RotationRefinementParams{}).elapsed_ms, 0.0);
}

TEST(PostPasses, APartRestrictedToAngleZeroIsNeverTurned) {
    // Every pass, one after the other, on a layout where turning would pay off.
    PostPassCache cache;
    // The single angle 0 is the whole restriction; the passes receive no separate flag against
    // turning.
    PostPassInputs in = post_pass_fixtures::inputs(
        {u_shape(100, 50, 10), rect(0, 0, 100, 40), rect(0, 0, 30, 30)}, 600, 300, {0.0});
    NestingSolution s =
        post_pass_fixtures::one_sheet({place(0, 0, {0, 40}), place(1, 0, {0, 0}),
                                       place(1, 1, {400, 200}), place(2, 0, {500, 10})});
    // Two spare 30 x 30 squares give gap relocation something to insert; the U's 80 x 40 pocket
    // has room for both side by side.
    s.unplaced = {2, 2};
    gap_relocation_pass(s, in, GapRelocationParams{}, cache);
    envelope_shrink_pass(s, in, EnvelopeShrinkParams{}, cache);
    rotation_refinement_pass(s, in, RotationRefinementParams{});
    // The loop also covers placements that the passes added, and the validity check after it makes
    // sure that the moves left a proper layout.
    for (const Placement& p : s.sheets[0].placements) EXPECT_EQ(p.rotation, 0.0) << p.part_id;
    post_pass_fixtures::layout_valid(s, in);
}

}  // namespace
