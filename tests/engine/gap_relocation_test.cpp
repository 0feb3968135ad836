/*
 * Runs gap_relocation_pass on small hand-built layouts and checks the solution, which the pass
 * changes in place. The pass can move free placements down or into gaps and fill gaps from the
 * unplaced list, and its statistics must agree with the changed layout. Locked parts and fixed
 * obstacles come in through PostPassInputs; obstacles are not part of the solution, so they get
 * their own collision check. Some tests find placements again by index and so rely on the pass
 * keeping their order.
 */
#include "post/gap_relocation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <set>

#include "post/post_pass_cache.hpp"
#include "support/post_pass_fixtures.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using post_pass_fixtures::box_area;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using tarsk::BBox;
using tarsk::Polygon;

bool no_overlap(const NestingSolution& s, const PostPassInputs& in) {
    return post_pass_fixtures::layout_valid(s, in);
}

TEST(GapRelocationPass, FloatingRowSettlesOnTheBottomWithoutOverlap) {
    // Ten rectangles of one height and different widths, 10 mm above the sheet's bottom and
    // 10 mm apart.
    PostPassCache cache;
    std::vector<Polygon> parts;
    std::vector<Placement> placements;
    double x = 10.0;
    for (std::uint32_t i = 0; i < 10; ++i) {
        // i * 7 % 10 takes each value from 0 to 9 once, so the widths are 30 to 75 in steps of 5,
        // in mixed order: i = 2 gives 30 + 5 * 4 = 50.
        const double w = 30.0 + 5.0 * ((i * 7) % 10);
        parts.push_back(rect(0, 0, w, 40));
        placements.push_back(place(i, 0, {x, 10.0}));
        x += w + 10.0;
    }
    const PostPassInputs in = post_pass_fixtures::inputs(parts, 1000, 500);
    NestingSolution s = post_pass_fixtures::one_sheet(placements);
    const double before = box_area(placements_bbox(s.sheets[0], in.part_outlines));

    const auto t0 = std::chrono::steady_clock::now();
    const GapRelocationStats stats = gap_relocation_pass(s, in, GapRelocationParams{}, cache);
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    EXPECT_TRUE(no_overlap(s, in));
    EXPECT_GE(stats.moves, 10u);
    EXPECT_EQ(stats.fills, 0u);
    const double tol = 10.0 / 16384.0;
    const auto placed = sheet_placed_polygons(s.sheets[0], in.part_outlines);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const BBox b = placed[i].bbox();
        // A part rests on the sheet's bottom or on top of another part whose x range truly
        // overlaps its own. The second way is needed because the pass may stack parts.
        bool rests = b.min_y <= tol;
        for (std::size_t j = 0; j < placed.size() && !rests; ++j) {
            const BBox o = placed[j].bbox();
            rests = j != i && std::fabs(b.min_y - o.max_y) <= tol && b.min_x < o.max_x &&
                    o.min_x < b.max_x;
        }
        EXPECT_TRUE(rests) << "part " << i << " floats at " << b.min_y;
        EXPECT_EQ(s.sheets[0].placements[i].rotation, 0.0);
    }
    const double after = box_area(placements_bbox(s.sheets[0], in.part_outlines));
    // Equality is allowed: the row starts as a box of 615 x 40, and dropping it as it stands keeps
    // that size.
    EXPECT_LE(after, before + 1e-9);
    EXPECT_GE(stats.area_reduction, 0.0);
    // The reduction is a share of the first box area, not an area.
    EXPECT_NEAR(stats.area_reduction, (before - after) / before, 1e-12);
    // The budget is 500 ms; the slack covers sanitizer builds on a loaded machine.
    EXPECT_LE(wall_ms, 500.0 + 1500.0);
    EXPECT_LE(stats.elapsed_ms, wall_ms + 1e-6);
}

TEST(GapRelocationPass, SlideStopsAboveHalfAMillimetre) {
    PostPassCache cache;
    struct Case {
        double height;
        double expected_y;
    };
    // A drop of 0.4 is too short to be made, so that square stays; from 10.0 it comes down to
    // within about 0.0006 of the bottom.
    for (const Case c : {Case{0.4, 0.4}, Case{10.0, 0.0}}) {
        const PostPassInputs in = post_pass_fixtures::inputs({rect(0, 0, 20, 20)}, 200, 100);
        NestingSolution s = post_pass_fixtures::one_sheet({place(0, 0, {0, c.height})});
        gap_relocation_pass(s, in, GapRelocationParams{}, cache);
        EXPECT_NEAR(s.sheets[0].placements[0].position.y, c.expected_y, 10.0 / 16384.0) << c.height;
    }
}

TEST(GapRelocationPass, GapsTakeATopRightPartWhileLockedPartsStayBitIdentical) {
    // Locked: a tall post on the left, a pillar on the right and a lintel above the gap. The
    // free part sits on the pillar, pinned by the lintel, so only a relocation can lower it.
    PostPassCache cache;
    // The gap runs from x 50 to 350 below y 150. The free 50 x 50 square starts at x 350 to 400
    // and y 150 to 200, the top right corner of the envelope.
    const std::vector<Polygon> parts{rect(0, 0, 50, 200), rect(0, 0, 50, 150), rect(0, 0, 300, 50),
                                     rect(0, 0, 50, 50)};
    PostPassInputs in = post_pass_fixtures::inputs(parts, 1000, 500);
    const std::vector<Placement> locked{place(0, 0, {0, 0}), place(1, 0, {350, 0}),
                                        place(2, 0, {50, 150})};
    in.locked = locked;
    std::vector<Placement> placements = locked;
    // The free part goes last, so indices 0 to 2 are the locked ones and 3 is the free one; the
    // checks below depend on that.
    placements.push_back(place(3, 0, {350, 150}));
    NestingSolution s = post_pass_fixtures::one_sheet(placements);
    const BBox envelope = placements_bbox(s.sheets[0], in.part_outlines);

    const GapRelocationStats stats = gap_relocation_pass(s, in, GapRelocationParams{}, cache);

    for (std::size_t i = 0; i < locked.size(); ++i) {
        const Placement& p = s.sheets[0].placements[i];
        // Comparing bytes also tells 0.0 from -0.0, which == on doubles treats as equal.
        EXPECT_EQ(std::memcmp(&p.position, &locked[i].position, sizeof p.position), 0) << i;
        EXPECT_EQ(p, locked[i]) << i;
    }
    EXPECT_GE(stats.moves, 1u);
    const BBox moved = s.sheets[0].placements[3].placed_polygon(parts[3]).bbox();
    EXPECT_LT(moved.max_x, 400.0 - 1e-6);
    EXPECT_LE(moved.max_y, 150.0 + 1e-6);  // in the gap below the lintel
    EXPECT_GE(moved.min_x, envelope.min_x - 1e-6);
    EXPECT_TRUE(no_overlap(s, in));
}

TEST(GapRelocationPass, FixedObstaclesAreNeverEntered) {
    // A locked part that is not in the solution and a sheet obstacle below two free parts.
    PostPassCache cache;
    PostPassInputs in = post_pass_fixtures::inputs({rect(0, 0, 40, 40)}, 300, 200);
    // The first square stands over the obstacle 30 high, the second over the one 5 high. The 20
    // between the obstacles is too narrow for a square 40 wide.
    in.fixed_obstacles = {rect(0, 0, 100, 30), rect(120, 0, 60, 5)};
    NestingSolution s =
        post_pass_fixtures::one_sheet({place(0, 0, {20, 120}), place(0, 1, {130, 120})});

    gap_relocation_pass(s, in, GapRelocationParams{}, cache);

    const auto placed = sheet_placed_polygons(s.sheets[0], in.part_outlines);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // The list of placed parts stays empty because a part would collide with itself in it;
        // no_overlap checks the layout as a whole.
        EXPECT_FALSE(collides_with_placed(placed[i], {}, in.sheet_outline, in.fixed_obstacles))
            << i;
    }
    // Both came down (and one was moved into the room the other left), resting on obstacles.
    for (const Polygon& p : placed) {
        const double bottom = p.bbox().min_y;
        EXPECT_TRUE(std::fabs(bottom - 30.0) < 0.01 || std::fabs(bottom - 5.0) < 0.01) << bottom;
    }
    EXPECT_TRUE(no_overlap(s, in));
}

TEST(GapRelocationPass, ZeroSweepsOrNoPlacementChangeNothing) {
    PostPassCache cache;
    const PostPassInputs in =
        post_pass_fixtures::inputs({rect(0, 0, 20, 20), rect(0, 0, 10, 10)}, 200, 100);
    NestingSolution s =
        post_pass_fixtures::one_sheet({place(0, 0, {50, 50}), place(0, 1, {100, 60})});
    // Two small squares wait here, so zero sweeps must hold back fills as well as moves.
    s.unplaced = {1, 1};
    const NestingSolution before = s;
    GapRelocationParams params;
    params.max_sweeps = 0;
    const GapRelocationStats stats = gap_relocation_pass(s, in, params, cache);
    EXPECT_EQ(s.sheets[0].placements, before.sheets[0].placements);
    EXPECT_EQ(s.unplaced, before.unplaced);
    EXPECT_EQ(stats.moves + stats.fills, 0u);
    EXPECT_EQ(stats.area_reduction, 0.0);

    NestingSolution empty;
    // With no sheet the time must be exactly 0, not a small measured value.
    const GapRelocationStats none = gap_relocation_pass(empty, in, GapRelocationParams{}, cache);
    EXPECT_EQ(none.elapsed_ms, 0.0);
    EXPECT_TRUE(empty.sheets.empty());
}

TEST(GapRelocationPass, FillsTakeFreshCopyNumbersAndOneUnplacedEntryEach) {
    // Two big squares with a gap between them, one small square already placed, three more
    // small ones unplaced.
    PostPassCache cache;
    const std::vector<Polygon> parts{rect(0, 0, 100, 100), rect(0, 0, 40, 40)};
    PostPassInputs in = post_pass_fixtures::inputs(parts, 1000, 500);
    in.fixed_obstacles = {rect(100, 0, 30, 30)};
    NestingSolution s = post_pass_fixtures::one_sheet(
        {place(0, 0, {0, 0}), place(0, 1, {300, 0}), place(1, 0, {400, 0})});
    s.unplaced = {1, 1, 1};

    const GapRelocationStats stats = gap_relocation_pass(s, in, GapRelocationParams{}, cache);

    ASSERT_GE(stats.fills, 1u);
    EXPECT_EQ(s.sheets[0].placements.size(), 3u + stats.fills);
    EXPECT_EQ(s.unplaced.size(), 3u - stats.fills);
    // Copy 0 of part 1 is already on the sheet. A fill numbered from 0 again would repeat the pair
    // (1, 0), and insert would report false.
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const Placement& p : s.sheets[0].placements) {
        EXPECT_TRUE(pairs.insert({p.part_id, p.instance}).second)
            << "duplicate pair " << p.part_id << "/" << p.instance;
        EXPECT_EQ(p.rotation, 0.0);
    }
    const auto placed = sheet_placed_polygons(s.sheets[0], in.part_outlines);
    for (const Polygon& p : placed) {
        EXPECT_FALSE(collides_with_placed(p, {}, in.sheet_outline, in.fixed_obstacles));
    }
    EXPECT_TRUE(no_overlap(s, in));
}

TEST(GapRelocationPass, RotationsStayInsideEachPartsAngleList) {
    // Part 0 may only lie at 0 (a grain part, say); part 1 may also stand at pi / 2.
    PostPassCache cache;
    const std::vector<Polygon> parts{rect(0, 0, 60, 20), rect(0, 0, 60, 20)};
    PostPassInputs in = post_pass_fixtures::inputs(parts, 300, 200);
    in.part_angles = {{0.0}, {0.0, std::numbers::pi / 2}};
    in.locked = {place(1, 0, {0, 0})};
    NestingSolution s = post_pass_fixtures::one_sheet(
        {place(1, 0, {0, 0}), place(0, 0, {200, 150}), place(1, 1, {100, 140})});
    // Two more copies of part 0 let the pass fill as well as move, and both ways must keep to the
    // angle list, which is indexed by part id.
    s.unplaced = {0, 0};
    gap_relocation_pass(s, in, GapRelocationParams{}, cache);
    for (const Placement& p : s.sheets[0].placements) {
        if (p.part_id == 0) {
            EXPECT_EQ(p.rotation, 0.0);
        }
    }
    EXPECT_TRUE(no_overlap(s, in));
}

}  // namespace
