/*
 * Checks where the bottom-left strategy puts a polygon on a sheet, using small scenes whose answer
 * can be worked out by hand. A search through find_placement() returns candidates, and the caller
 * adds the chosen one to the sheet before asking for the next part. Placed instances name their
 * polygon by index, so the list passed to a search must be the one the sheet was filled from.
 * Later tests call single steps directly: the dominance filter, contact points, edge samples and
 * no-fit boundary points.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/bottom_left_strategy.hpp"

namespace tarsk::placement {
namespace {

using testing::rect;
using testing::star;

// An L with both arms s / 3 thick. It is non-convex, which some tests below depend on, and its
// bounding box starts at (0, 0), so a placement's x and y are also its lower-left corner at
// rotation 0.
Polygon l_part(double s) {
    return Polygon({{0, 0}, {s, 0}, {s, s / 3}, {s / 3, s / 3}, {s / 3, s}, {0, s}});
}

BottomLeftConfig fast_config() {
    BottomLeftConfig cfg;
    cfg.grid.threads = 2;
    cfg.grid.resolution = 0.5;
    return cfg;
}

// Fills a sheet by asking the strategy for each part in turn, checking every candidate.
void fill_and_check(IPlacementStrategy& strategy, Sheet& sheet, const std::vector<Polygon>& parts,
                    const std::vector<double>& rotations, std::size_t& placed) {
    // The count goes out by reference because the ASSERT_ macros need a void function. A fatal
    // failure leaves only this helper, and the caller then goes on with the count reached so far.
    placed = 0;
    for (std::uint32_t i = 0; i < parts.size(); ++i) {
        const auto cands = strategy.find_placement(parts[i], sheet, parts, rotations);
        for (const PlacementCandidate& c : cands) {
            ASSERT_TRUE(sheet.can_place(parts[i], {c.x, c.y}, c.rotation, parts)) << i;
            // Exact comparison is intended: a candidate must carry one of the given angles
            // unchanged, not a recomputed value close to it.
            ASSERT_NE(std::find(rotations.begin(), rotations.end(), c.rotation), rotations.end());
        }
        // A part without a position is skipped, not fatal, so later and perhaps smaller parts
        // still get their turn.
        if (cands.empty()) continue;
        // The first candidate counts as the best one. The index i is stored as the instance, which
        // is what parts[p.instance] looks up below.
        sheet.add_placement({i, cands[0].x, cands[0].y, cands[0].rotation});
        ++placed;
    }
    // Nothing overlaps and everything lies inside, by the rule.
    std::vector<Polygon> outlines;
    for (const PlacedInstance& p : sheet.placed())
        outlines.push_back(p.placed_polygon(parts[p.instance]));
    // Starting b at a + 1 tests each pair once and never an outline against itself.
    for (std::size_t a = 0; a < outlines.size(); ++a) {
        EXPECT_TRUE(sheet.contains_polygon(outlines[a], outlines[a].bbox()));
        for (std::size_t b = a + 1; b < outlines.size(); ++b) {
            ASSERT_FALSE(polygons_collide(outlines[a], outlines[b])) << a << " " << b;
        }
    }
}

TEST(StrategyBottomLeft, EmptySheetGivesTheMinimumCorner) {
    BottomLeftStrategy s(fast_config());
    Sheet sheet(rect(100, 50, 500, 300));
    const Polygon part = rect(-20, -10, 40, 30);
    // The part's lower-left corner is at (-20, -10), so its origin must go to 100 + 20 = 120 and
    // 50 + 10 = 60. Turned by a quarter about the origin the part would reach down to -20 and need
    // y = 70, so rotation 0 wins. The score is the negated key, -(6000000 + 120), so lower
    // positions score higher.
    const auto c = s.find_placement(part, sheet, {part}, {0.0, std::numbers::pi / 2});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_DOUBLE_EQ(c[0].x, 120);
    EXPECT_DOUBLE_EQ(c[0].y, 60);
    EXPECT_EQ(c[0].rotation, 0.0);
    EXPECT_DOUBLE_EQ(c[0].score, -(60 * 100000.0 + 120));
    EXPECT_STREQ(s.name(), "BottomLeft");
}

// One strategy object serves both sheets, so a grid kept from the small one would fail here. The
// width grows tenfold, and asking for more than five times the columns leaves room for rounding.
TEST(StrategyBottomLeft, GridFollowsTheSheetItScreens) {
    BottomLeftStrategy s(fast_config());
    const Polygon part = rect(0, 0, 10, 10);
    Sheet small(rect(0, 0, 100, 50));
    ASSERT_EQ(s.find_placement(part, small, {part}, {0.0}).size(), 1u);
    ASSERT_NE(s.grid(), nullptr);
    const std::uint64_t small_cols = s.grid()->cols();
    Sheet large(rect(0, 0, 1000, 500));
    ASSERT_EQ(s.find_placement(part, large, {part}, {0.0}).size(), 1u);
    EXPECT_GT(s.grid()->cols(), small_cols * 5);
}

TEST(StrategyBottomLeft, NothingForEmptyRotationsOrTooLargeParts) {
    BottomLeftConfig cfg = fast_config();
    cfg.growing_region = true;
    int calls = 0;
    cfg.region_callback = [&](double, double, double, double) { ++calls; };
    BottomLeftStrategy s(cfg);
    Sheet sheet(rect(0, 0, 200, 100));
    EXPECT_TRUE(s.find_placement(rect(0, 0, 10, 10), sheet, {}, {}).empty());
    // Only the width is too much: 300 against a sheet of 200. An empty polygon list is enough
    // because nothing has been placed on this sheet.
    EXPECT_TRUE(s.find_placement(rect(0, 0, 300, 10), sheet, {}, {0.0}).empty());
    EXPECT_GT(calls, 3);  // the region grew to the sheet's corner before giving up
}

TEST(StrategyBottomLeft, MixedPartsEveryCandidatePassesAndNothingOverlaps) {
    std::vector<Polygon> parts;
    for (std::uint32_t i = 0; i < 60; ++i) {
        switch (i % 4) {
            case 0:
                // The width runs from 40 to 70 in steps of 5; i = 4, for example, gives 40 + 4 * 5
                // = 60.
                parts.push_back(rect(0, 0, 40 + i % 7 * 5, 25));
                break;
            case 1:
                parts.push_back(l_part(45));
                break;
            case 2:
                parts.push_back(star(i, 8, 10, 22));
                break;
            default:
                parts.push_back(Polygon({{0, 0}, {50, 0}, {25, 30}}));
                break;
        }
    }
    {
        BottomLeftStrategy s(fast_config());
        Sheet sheet(rect(0, 0, 400, 300));
        sheet.add_obstacle(rect(180, 0, 20, 60));
        std::size_t placed = 0;
        fill_and_check(s, sheet, parts, {0.0, std::numbers::pi}, placed);
        EXPECT_GE(placed, 40u);
    }
    // Without the grid pre-filter, fewer parts (the exact scan is what runs then).
    BottomLeftConfig cfg = fast_config();
    cfg.use_occupancy_grid = false;
    BottomLeftStrategy s(cfg);
    Sheet sheet(rect(0, 0, 200, 150));
    std::size_t placed = 0;
    // The first 16 parts hold four of each kind. Taking them from the front keeps the indices
    // starting at 0, as the helper's instance numbers need.
    fill_and_check(s, sheet, {parts.begin(), parts.begin() + 16}, {0.0, std::numbers::pi / 2},
                   placed);
    EXPECT_GE(placed, 10u);
}

TEST(StrategyBottomLeft, GrowingRegionGrowsByItsStepAndNonPositiveStepsAreClamped) {
    BottomLeftConfig cfg = fast_config();
    cfg.growing_region = true;
    cfg.region_growth_step = 0.0;  // would never finish growing
    cfg.adaptive_coarse_step = -1;
    cfg.adaptive_min_step = 0;
    std::vector<BBox> regions;
    cfg.region_callback = [&](double a, double b, double c, double d) {
        regions.push_back(BBox(a, b, c, d));
    };
    // This strategy is only asked for its corrected settings and never searches, so everything in
    // regions comes from the second one, which shares the callback.
    BottomLeftStrategy s(cfg);
    EXPECT_GT(s.config().region_growth_step, 0.0);
    EXPECT_GT(s.config().adaptive_coarse_step, 0.0);
    EXPECT_GT(s.config().adaptive_min_step, 0.0);

    BottomLeftConfig c50 = fast_config();
    c50.growing_region = true;
    c50.region_callback = cfg.region_callback;
    BottomLeftStrategy grow(c50);
    Sheet sheet(rect(0, 0, 1000, 400));
    sheet.add_obstacle(rect(0, 0, 1000, 300));  // only the top 100 mm are free
    // Non-convex, so its candidates are confined to the region.
    const Polygon part = l_part(60);
    const auto c = grow.find_placement(part, sheet, {part}, {0.0});
    ASSERT_FALSE(c.empty());
    // The 60 mm part has to lie between y = 300 and 400, so the region must have grown upwards
    // from its first height of 60 before a position could be found.
    EXPECT_GE(c[0].y, 300.0);
    ASSERT_GE(regions.size(), 3u);
    // From the first region to the second only x moves, by 50: the sheet leaves 1000 - 150 = 850
    // in x but 400 - 60 = 340 in y.
    EXPECT_EQ(regions[0], BBox(0, 0, 150, 60));
    EXPECT_EQ(regions[1], BBox(0, 0, 200, 60));  // x has the larger gap
    // The region stays anchored at the sheet's left edge and grows away from it.
    for (const BBox& r : regions) EXPECT_EQ(r.min_x, 0.0);
}

TEST(StrategyBottomLeft, ObstaclesOnAnEmptySheetDoNotHideFreeSpace) {
    // The dominance filter keeps only the bottom-left front of an empty sheet; with an
    // obstacle on that front the free space behind it must still be searched.
    BottomLeftStrategy s(fast_config());
    Sheet sheet(rect(0, 0, 400, 200));
    // The obstacle spans the full width, so no position below y = 100 is valid and the whole
    // bottom front fails.
    sheet.add_obstacle(rect(0, 0, 400, 100));
    const Polygon part = l_part(60);
    const auto c = s.find_placement(part, sheet, {part}, {0.0});
    ASSERT_FALSE(c.empty());
    EXPECT_GE(c[0].y, 100.0);
}

TEST(StrategyBottomLeft, PointsBeyondTheNfpCapAreTriedBeforeGivingUp) {
    // A long, low sheet: the lowest 500 no-fit boundary points all lie on the inner-fit
    // region's bottom edge, which an obstacle blocks; the free positions come after the cap.
    BottomLeftStrategy s(fast_config());
    Sheet sheet(rect(0, 0, 4000, 100));
    sheet.add_obstacle(rect(0, 0, 4000, 40));
    // Above the obstacle 100 - 40 = 60 mm remain for a part 50 mm high, so valid y values run only
    // from 40 to 50.
    const Polygon part = l_part(50);
    const auto c = s.find_placement(part, sheet, {part}, {0.0});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NEAR(c[0].x, 0.0, 1e-9);
    EXPECT_NEAR(c[0].y, 40.0, 1e-9);
}

TEST(StrategyBottomLeft, PlacementKeyDirection) {
    for (bool bottom : {true, false}) {
        BottomLeftConfig cfg = fast_config();
        cfg.prefer_bottom = bottom;
        cfg.use_occupancy_grid = false;
        BottomLeftStrategy s(cfg);
        Sheet sheet(rect(0, 0, 100, 100));
        // The three obstacles leave gaps exactly 10 wide on the bottom and left edges, so the
        // square fits only if touching does not count as a collision. With prefer_bottom y is
        // compared first and (10, 0) wins; without it x comes first and (0, 10) wins.
        sheet.add_obstacle(rect(0, 0, 10, 10));  // corner taken
        sheet.add_obstacle(rect(20, 0, 80, 10));
        sheet.add_obstacle(rect(0, 20, 10, 80));
        // Free spots for a 10x10 square: (10, 0) and (0, 10) among others.
        const Polygon part = rect(0, 0, 10, 10);
        const auto c = s.find_placement(part, sheet, {part}, {0.0});
        ASSERT_EQ(c.size(), 1u);
        if (bottom) {
            EXPECT_NEAR(c[0].y, 0.0, 1e-9);
            EXPECT_NEAR(c[0].x, 10.0, 1e-9);
        } else {
            EXPECT_NEAR(c[0].x, 0.0, 1e-9);
            EXPECT_NEAR(c[0].y, 10.0, 1e-9);
        }
    }
}

TEST(StrategyBottomLeft, DominanceFilterAndContactPoints) {
    // (1, 5) goes because (0, 5) is no worse in either coordinate. The other three of its group
    // stay, since y falls as x rises. (9, 9) would lose to any of them, but its angle puts it in
    // another group, where it has no rival.
    const auto kept = BottomLeftStrategy::filter_dominated_candidates(
        {{0, 5, 0.0, 0}, {1, 5, 0.0, 0}, {2, 3, 0.0, 0}, {9, 9, 0.0006, 0}, {5, 1, 0.0004, 0}});
    ASSERT_EQ(kept.size(), 4u);  // group 0: (0,5) (2,3) (5,1 at 0.0004); group 1: (9,9)
    EXPECT_EQ(kept[0].x, 0);
    EXPECT_EQ(kept[1].x, 2);
    EXPECT_EQ(kept[2].x, 5);
    EXPECT_EQ(kept[3].x, 9);

    BottomLeftConfig cfg;
    cfg.spacing = 1.0;
    BottomLeftStrategy s(cfg);
    const BBox part(0, 0, 10, 10);
    const BBox sheet(0, 0, 100, 100);
    // The obstacle covers 50 to 60. With spacing 1 the part goes at 60 + 1 = 61 on the right and
    // 50 - 10 - 1 = 39 on the left. For the obstacle at 5 that left position would be 5 - 10 - 1 =
    // -6, outside the sheet, so one point drops out.
    EXPECT_EQ(s.contact_points(part, rect(50, 50, 10, 10), sheet).size(), 8u);
    EXPECT_EQ(s.contact_points(part, rect(5, 50, 10, 10), sheet).size(), 7u);  // no left
    EXPECT_EQ(s.contact_points(part, rect(50, 5, 10, 10), sheet).size(), 7u);  // no below
    const auto pts = s.contact_points(part, rect(50, 50, 10, 10), sheet);
    EXPECT_EQ(pts[0], (Vec2{61, 50}));
    EXPECT_EQ(pts[4], (Vec2{39, 50}));
}

TEST(StrategyBottomLeft, EdgeSamples) {
    struct Case {
        double length;
        std::size_t samples;
    };
    // With a step of 5, an edge of exactly twice the step gets no sample, while 12 gets one and 16
    // gets two.
    for (const Case& c : {Case{10, 0}, Case{12, 1}, Case{16, 2}}) {
        std::vector<Vec2> out;
        append_edge_samples({{0, 0}, {c.length, 0}}, 5.0, out);
        // Two edges: there and back.
        EXPECT_EQ(out.size(), 2 * c.samples) << c.length;
    }
    std::vector<Vec2> out;
    append_edge_samples({{0, 0}, {16, 0}, {16, 1}}, 5.0, out);
    // The first edge is cut into three equal parts, giving 16 / 3 and 32 / 3. The slanted closing
    // edge is also long enough for samples, hence a lower bound instead of an exact count.
    ASSERT_GE(out.size(), 2u);
    EXPECT_NEAR(out[0].x, 16.0 / 3, 1e-12);
    EXPECT_NEAR(out[1].x, 32.0 / 3, 1e-12);
}

TEST(StrategyBottomLeft, NfpBoundaryOnEmptySheetIsTheIfpAndSimilarPartsAreSkipped) {
    BottomLeftStrategy s(fast_config());
    Sheet sheet(rect(0, 0, 200, 100));
    const Polygon part = l_part(30);
    const std::vector<Polygon> polys{part, part};
    const auto empty = s.generate_nfp_boundary_candidates(part, part.bbox(), sheet, polys, part);
    ASSERT_GE(empty.size(), 4u);
    for (const Vec2& p : empty) {
        EXPECT_TRUE(sheet.can_place(part, p, 0.0, polys)) << p.x << " " << p.y;
    }
    // Instance 0 puts the first L at x = 50. Its no-fit polygon now adds boundary points to those
    // of the empty sheet.
    sheet.add_placement({0, 50, 0, 0});
    const auto with_nfp = s.generate_nfp_boundary_candidates(part, part.bbox(), sheet, polys, part);
    EXPECT_GT(with_nfp.size(), empty.size());
    ShapeSignatureCache cache;
    s.set_signature_cache(&cache);
    // Both polygons have the same shape, so once the signature cache is set the placed one counts
    // as similar and its points are left out, which brings the count back to that of the empty
    // sheet.
    const auto skipped = s.generate_nfp_boundary_candidates(part, part.bbox(), sheet, polys, part);
    EXPECT_EQ(skipped.size(), empty.size());
}

}  // namespace
}  // namespace tarsk::placement
