/*
 * Checks the geometry and bookkeeping helpers the post passes share, on layouts small enough to
 * work out by hand. Placements become outlines by turning a part about its origin and then
 * shifting it; those outlines, the fixed obstacles and the sheet are what the collision queries
 * answer against. Further tests cover the inputs built from a problem, the angles a pass may try,
 * and the translations offered as candidate positions. One test runs the passes themselves, on
 * layouts naming parts that do not exist; its expectations depend on whether assertions are
 * compiled in.
 */
#include "post/post_pass_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "post/envelope_shrink.hpp"
#include "post/gap_relocation.hpp"
#include "post/post_pass_cache.hpp"
#include "post/rotation_refinement.hpp"
#include "support/post_pass_fixtures.hpp"
#include "tarsk/nfp/nfp_stop.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using tarsk::Polygon;
using tarsk::Vec2;

TEST(PlacedPolygons, OneOutlinePerPlacementInOrder) {
    const std::vector<Polygon> parts{rect(0, 0, 10, 5), rect(0, 0, 4, 4)};
    SheetResult sheet;
    // Parts 0 and 1 are interleaved, so a result grouped by part instead of following the
    // placement order would put the wrong boxes at indices 2 and 3.
    sheet.placements = {place(0, 0, {0, 0}), place(0, 1, {20, 0}, std::numbers::pi / 2),
                        place(1, 0, {50, 50}), place(0, 2, {40, 0})};
    const auto all = sheet_placed_polygons(sheet, parts);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[2].bbox(), tarsk::BBox(50, 50, 54, 54));
    EXPECT_EQ(all[3].bbox(), tarsk::BBox(40, 0, 50, 5));
    // The quarter turn about the part's origin takes the 10 x 5 rectangle to x in [-5, 0] and y in
    // [0, 10]; the shift by 20 then gives x in [15, 20]. The tolerance is for the rounding of sine
    // and cosine, while the unturned boxes above compare exactly.
    const tarsk::BBox turned = all[1].bbox();
    EXPECT_NEAR(turned.min_x, 15.0, 1e-9);
    EXPECT_NEAR(turned.max_y, 10.0, 1e-9);
}

// The passes only ever see layouts the engine's runs made from the parts they are given: a
// placement or unplaced entry naming another part is a fault between the engine's layers, which
// stops a checked build naming the entry, and which the passes never paper over with a made-up
// outline.
TEST(PostPassDeathTest, UnknownPartIndexIsAnEngineFault) {
    // One part only, so index 0 is the sole valid one and both 7 and 4 are out of range.
    const PostPassInputs in = post_pass_fixtures::inputs({rect(0, 0, 10, 5)}, 200, 100);
    NestingSolution unknown_placed =
        post_pass_fixtures::one_sheet({place(0, 0, {60, 40}), place(7, 0, {120, 60})});
    // A second, equally faulty sheet lets the checks below see that later sheets are left alone
    // too. Passing push_back an element of the same vector is allowed, even when it reallocates.
    unknown_placed.sheets.push_back(unknown_placed.sheets.front());
    NestingSolution unknown_unplaced =
        post_pass_fixtures::one_sheet({place(0, 0, {60, 40}), place(0, 1, {120, 60})});
    unknown_unplaced.unplaced = {0, 4};
    EXPECT_EQ(unknown_part_fault(in, unknown_placed.sheets[0]), "placement 1 names part 7 of 1");
    EXPECT_EQ(unknown_part_fault(in, unknown_unplaced.sheets[0], &unknown_unplaced.unplaced),
              "unplaced entry 1 names part 4 of 1");
    // Both placements on this sheet name part 0, so without the unplaced list there is nothing to
    // report: the caller has to hand that list over for its entries to be checked.
    EXPECT_EQ(unknown_part_fault(in, unknown_unplaced.sheets[0]), "");
    PostPassCache cache;
#ifdef NDEBUG
    // Without assertions the passes leave such a layout as it is.
    NestingSolution kept = unknown_placed;
    // The same layout goes through all three passes in turn, so a change made by any of them would
    // show in the comparisons that follow.
    gap_relocation_pass(kept, in, GapRelocationParams{}, cache);
    envelope_shrink_pass(kept, in, EnvelopeShrinkParams{}, cache);
    rotation_refinement_pass(kept, in, RotationRefinementParams{});
    EXPECT_EQ(kept.sheets[0].placements, unknown_placed.sheets[0].placements);
    EXPECT_EQ(kept.sheets[1].placements, unknown_placed.sheets[1].placements);
    kept = unknown_unplaced;
    gap_relocation_pass(kept, in, GapRelocationParams{}, cache);
    EXPECT_EQ(kept.sheets[0].placements, unknown_unplaced.sheets[0].placements);
    EXPECT_EQ(kept.unplaced, unknown_unplaced.unplaced);
    // GTEST_SKIP returns from the test, so in such a build the death expectations below are not
    // reached.
    GTEST_SKIP() << "invariant assertions are off in NDEBUG builds";
#endif
    // The threadsafe style starts the test binary anew for each death check instead of only
    // forking. The pass runs in that child process, so the layouts and the cache here stay
    // unchanged from one check to the next.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)sheet_placed_polygons(unknown_placed.sheets[0], in.part_outlines),
                 "invariant failed.*unknown part");
    EXPECT_DEATH(envelope_shrink_pass(unknown_placed, in, EnvelopeShrinkParams{}, cache),
                 "invariant failed.*placement 1 names part 7 of 1");
    EXPECT_DEATH(rotation_refinement_pass(unknown_placed, in, RotationRefinementParams{}),
                 "invariant failed.*placement 1 names part 7 of 1");
    EXPECT_DEATH(gap_relocation_pass(unknown_unplaced, in, GapRelocationParams{}, cache),
                 "invariant failed.*unplaced entry 1 names part 4 of 1");
}

// One row of the table below: a candidate outline and the answer expected for it.
struct CollisionCase {
    const char* name;
    Polygon candidate;
    bool collides;
};

TEST(CollidesWithPlaced, ContactSliversSheetEdgesAndFailures) {
    const Polygon sheet = rect(0, 0, 100, 100);
    const std::vector<Polygon> placed{rect(0, 0, 10, 10)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The placed square covers [0, 10] on both axes, so a candidate at (9.9, 9.9) shares 0.1 x 0.1
    // = 0.01 mm^2 with it and one at (9.96, 9.9) shares 0.04 x 0.1 = 0.004, either side of the
    // limit. The sheet rows bracket a separate length tolerance between 5e-7 and 2e-6. The NaN row
    // matters because ordered comparisons with NaN are false, so a plain "is it outside" test
    // would let it through.
    const CollisionCase cases[] = {
        {"edge touch", rect(10, 0, 10, 10), false},
        {"corner touch", rect(10, 10, 10, 10), false},
        // The collision rule's limit is 0.005 mm^2 of common area.
        {"sliver of 0.01 mm^2", rect(9.9, 9.9, 10, 10), true},
        {"sliver of 0.004 mm^2", rect(9.96, 9.9, 10, 10), false},
        {"sliver of 2e-5 mm^2", rect(9.998, 9.99, 10, 10), false},
        {"clear overlap", rect(5, 5, 10, 10), true},
        {"sheet exceeded by 2e-6", rect(90 + 2e-6, 50, 10, 10), true},
        {"sheet exceeded by 5e-7", rect(90 + 5e-7, 50, 10, 10), false},
        {"below the sheet by 2e-6", rect(50, -2e-6, 10, 10), true},
        {"below the sheet by 5e-7", rect(50, -5e-7, 10, 10), false},
        {"not a number", rect(nan, 50, 10, 10), true},
        {"free", rect(50, 50, 10, 10), false},
    };
    for (const CollisionCase& c : cases) {
        EXPECT_EQ(collides_with_placed(c.candidate, placed, sheet), c.collides) << c.name;
    }
}

TEST(CollidesWithPlaced, AnIntersectionThatCannotBeComputedCollides) {
    const Polygon sheet = rect(0, 0, 100, 100);
    // Beyond the integer range of the polygon library: no intersection can be computed.
    const std::vector<Polygon> placed{Polygon({{40, 40}, {1e13, 40}, {40, 1e13}})};
    // The small square lies well inside the huge triangle, so reading a failed intersection as
    // zero common area would report an occupied spot as free.
    EXPECT_TRUE(collides_with_placed(rect(70, 70, 5, 5), placed, sheet));
}

TEST(CollidesWithOthers, SkipsTheMovedEntryButNeverTheFixedObstacles) {
    const Polygon sheet = rect(0, 0, 100, 100);
    const std::vector<Polygon> placed{rect(0, 0, 10, 10), rect(20, 0, 10, 10)};
    const std::vector<Polygon> obstacles{rect(40, 0, 10, 10)};
    // The candidate spans x in [21, 31]: clear of entry 0, deep in entry 1. Leaving out entry 0
    // therefore still collides, and leaving out entry 1 frees it.
    EXPECT_TRUE(collides_with_others(rect(21, 0, 10, 10), placed, 0, sheet));
    EXPECT_FALSE(collides_with_others(rect(21, 0, 10, 10), placed, 1, sheet));
    EXPECT_FALSE(collides_with_others(rect(41, 0, 5, 5), placed, 1, sheet));
    EXPECT_TRUE(collides_with_others(rect(41, 0, 5, 5), placed, 1, sheet, obstacles));
    EXPECT_TRUE(collides_with_placed(rect(41, 0, 5, 5), {}, sheet, obstacles));
    // A part may lie in the hole of a locked part.
    Polygon frame = rect(60, 60, 30, 30);
    // The hole leaves a frame 5 wide around the opening [65, 85]. The square at 70 fits in the
    // opening, while the one at x = 62 reaches 3 into the left wall.
    frame.add_hole({{65, 65}, {65, 85}, {85, 85}, {85, 65}});
    EXPECT_FALSE(collides_with_placed(rect(70, 70, 5, 5), {}, sheet, {frame}));
    EXPECT_TRUE(collides_with_placed(rect(62, 70, 5, 5), {}, sheet, {frame}));
}

TEST(IsLocked, MatchesPartAndPoseNotCopyNumber) {
    // The rows below change one property at a time. A different copy number and a full extra turn
    // still match; a shift of 0.001 or a turn of 0.1 does not.
    const std::vector<Placement> locked{place(3, 0, {10, 20}, 1.0)};
    EXPECT_TRUE(is_locked(locked, place(3, 0, {10, 20}, 1.0)));
    EXPECT_TRUE(is_locked(locked, place(3, 5, {10, 20}, 1.0 + 2 * std::numbers::pi)));
    EXPECT_FALSE(is_locked(locked, place(3, 0, {10, 20.001}, 1.0)));
    EXPECT_FALSE(is_locked(locked, place(3, 0, {10, 20}, 1.1)));
    EXPECT_FALSE(is_locked(locked, place(4, 0, {10, 20}, 1.0)));
    EXPECT_FALSE(is_locked({}, place(3, 0, {10, 20}, 1.0)));
}

TEST(PassAngles, NeverWidenAPartsRow) {
    PostPassInputs in;
    const double q = std::numbers::pi / 2;
    // Part 0 has a free choice, part 1 allows the quarter turn only, and part 2 has an empty row.
    in.part_angles = {{0.0, q, std::numbers::pi}, {q}, {}};
    EXPECT_EQ(pass_angles(in, 0, q, true), (std::vector<double>{0.0, q, std::numbers::pi}));
    // With the flag off, the other angles of the row are dropped and angle 0 is the single one
    // left, even though the part currently stands at a quarter turn.
    EXPECT_EQ(pass_angles(in, 0, q, false), std::vector<double>{0.0});
    EXPECT_EQ(pass_angles(in, 1, q, true), std::vector<double>{q});
    // Angle 0 is not allowed for part 1: it keeps its rotation instead of going off-grain.
    EXPECT_EQ(pass_angles(in, 1, q, false), std::vector<double>{q});
    // With no angles listed, the current rotation is the only answer, even with the flag on. The
    // same holds for index 9, which lies past the end of the table.
    EXPECT_EQ(pass_angles(in, 2, 0.3, true), std::vector<double>{0.3});
    EXPECT_EQ(pass_angles(in, 9, 0.3, true), std::vector<double>{0.3});
}

TEST(MakePostPassInputs, LockedOutlinesAndSheetObstaclesAreFixedObstacles) {
    NestingProblem problem;
    PartDefinition free_part;
    free_part.shape = rect(0, 0, 10, 10);
    free_part.shape.add_hole({{2, 2}, {2, 8}, {8, 8}, {8, 2}});
    PartDefinition fixed_part;
    fixed_part.id = 1;
    fixed_part.shape = rect(0, 0, 20, 5);
    // This overrides the four rotation steps set below: the part's row holds angle 0 alone, while
    // the free part gets four angles.
    fixed_part.allow_rotation = false;
    problem.parts = {free_part, fixed_part};
    problem.settings.rotation_steps = 4;
    SheetDefinition sheet;
    sheet.boundary = rect(0, 0, 100, 50);
    sheet.obstacles = {rect(90, 40, 10, 10)};
    problem.sheets = {sheet};
    problem.preplaced = {place(1, 0, {30, 30})};

    const PostPassInputs in = make_post_pass_inputs(problem);
    ASSERT_EQ(in.part_outlines.size(), 2u);
    // The part's hole is dropped from its outline, so to the passes the inside of a movable part
    // counts as material.
    EXPECT_TRUE(in.part_outlines[0].holes.empty());
    EXPECT_EQ(in.sheet_outline.outer, sheet.boundary.outer);
    ASSERT_EQ(in.fixed_obstacles.size(), 2u);
    // The sheet's own obstacles come first, then the outlines of preplaced parts: the 20 x 5 part
    // at (30, 30) fills [30, 50] x [30, 35].
    EXPECT_EQ(in.fixed_obstacles[0].bbox(), tarsk::BBox(90, 40, 100, 50));
    EXPECT_EQ(in.fixed_obstacles[1].bbox(), tarsk::BBox(30, 30, 50, 35));
    ASSERT_EQ(in.part_angles.size(), 2u);
    EXPECT_EQ(in.part_angles[0].size(), 4u);
    EXPECT_EQ(in.part_angles[1], std::vector<double>{0.0});
    EXPECT_EQ(in.locked, problem.preplaced);
}

TEST(ContactTranslations, TwoSquaresTouchOnTheBoxOfTheirSum) {
    const auto pts = contact_translations(rect(50, 50, 10, 10), rect(0, 0, 10, 10));
    ASSERT_FALSE(pts.empty());
    tarsk::BBox box;
    for (const Vec2& p : pts) box.include(p);
    // On each axis the moving square touches from 50 - 10 = 40 up to 60 - 0 = 60.
    EXPECT_EQ(box, tarsk::BBox(40, 40, 60, 60));
    EXPECT_TRUE(contact_translations(Polygon(), rect(0, 0, 1, 1)).empty());
}

// A star of `tips` tips with its radii jittered (no two piece pairs alike): its convex pieces
// with another star's make hundreds of pairs.
Polygon contact_star(int tips, double inner, double outer, unsigned seed) {
    std::vector<Vec2> ring;
    for (int i = 0; i < 2 * tips; ++i) {
        // Unsigned arithmetic wraps, so the sequence is well defined and a given seed yields the
        // same star in every run.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 give a value in [0, 1), so each radius grows by a
        // factor in [1, 1.2). With radii 8 and 30 the notches stay below 9.6 and the tips at 30 or
        // more, which keeps the outline a star.
        const double r = (i % 2 == 0 ? outer : inner) * (1.0 + 0.2 * (seed >> 8) / 16777216.0);
        const double phi = std::numbers::pi * i / tips;
        ring.push_back({40.0 + r * std::cos(phi), 40.0 + r * std::sin(phi)});
    }
    return Polygon(ring);
}

// A contact computation that can be told to stop either gives the whole list or, once the stop
// came, nothing and says so; a caller that keeps lists then knows not to keep that one.
TEST(ContactTranslations, StopGivesTheWholeListOrNothingFlagged) {
    struct Case {
        const char* name;
        Polygon fixed, moving;
    };
    const Case cases[] = {
        {"L shapes", Polygon({{0, 0}, {30, 0}, {30, 8}, {8, 8}, {8, 30}, {0, 30}}),
         Polygon({{0, 0}, {20, 0}, {20, 6}, {6, 6}, {6, 20}, {0, 20}})},
        {"stars", contact_star(24, 8.0, 30.0, 5), contact_star(20, 5.0, 18.0, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Vec2> plain = contact_translations(c.fixed, c.moving);
        ASSERT_FALSE(plain.empty());
        tarsk::BBox plain_box;
        for (const Vec2& p : plain) plain_box.include(p);
        // The stop answers true from the given poll onwards. Small values interrupt at different
        // depths, or not at all if the work polls less often; the last is far too large to be
        // reached, so that run has to finish.
        for (int fire_at : {1, 2, 3, 6, 1 << 30}) {
            SCOPED_TRACE(fire_at);
            int polls = 0;
            // Declared after the counter it captures by reference, so it is destroyed first. It
            // ends with the loop body, and each round starts with a fresh count and its own stop.
            const tarsk::nfp::StopScope scope([&] { return ++polls >= fire_at; });
            bool stopped = false;
            const std::vector<Vec2> got = contact_translations(c.fixed, c.moving, &stopped);
            if (stopped) {
                EXPECT_TRUE(got.empty());
                continue;
            }
            // The whole region: united in blocks or at once, the same extent.
            ASSERT_FALSE(got.empty());
            tarsk::BBox box;
            for (const Vec2& p : got) box.include(p);
            // Extents are compared rather than vertex lists, within a tolerance, because the order
            // of uniting the pieces may shift or split vertices slightly.
            EXPECT_NEAR(box.min_x, plain_box.min_x, 1e-3);
            EXPECT_NEAR(box.min_y, plain_box.min_y, 1e-3);
            EXPECT_NEAR(box.max_x, plain_box.max_x, 1e-3);
            EXPECT_NEAR(box.max_y, plain_box.max_y, 1e-3);
        }
    }
}

TEST(InnerFitCorners, CornersOfTheFrameOrNothing) {
    const tarsk::BBox frame(0, 0, 100, 50);
    // The outline's box is [5, 15] x [-5, 15], so it stays in the frame for x shifts from 0 - 5 =
    // -5 to 100 - 15 = 85 and y shifts from 0 + 5 = 5 to 50 - 15 = 35. Indices 0 and 2 are
    // opposite corners.
    const auto c = inner_fit_corners(frame, rect(5, -5, 10, 20));
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0], (Vec2{-5, 5}));
    EXPECT_EQ(c[2], (Vec2{85, 35}));
    // A height of 60 exceeds the frame's 50, which leaves no valid shift.
    EXPECT_TRUE(inner_fit_corners(frame, rect(0, 0, 10, 60)).empty());
}

TEST(NextFreeInstance, FirstCopyNumberNoSheetHolds) {
    NestingSolution s = post_pass_fixtures::one_sheet({place(0, 0, {}), place(0, 2, {})});
    s.sheets.emplace_back();
    // Copy 1 of part 0 sits on the second sheet and fills the gap between copies 0 and 2. Looking
    // at the first sheet alone would give 1, a number already in use, instead of 3.
    s.sheets.back().placements = {place(0, 1, {}), place(1, 0, {})};
    EXPECT_EQ(next_free_instance(s, 0), 3u);
    EXPECT_EQ(next_free_instance(s, 1), 1u);
    EXPECT_EQ(next_free_instance(s, 2), 0u);
}

}  // namespace
