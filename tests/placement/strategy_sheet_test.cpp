#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <type_traits>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/sheet.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::placement {
namespace {

using testing::rect;
using testing::star;

static_assert(!std::is_copy_constructible_v<Sheet>);
static_assert(!std::is_copy_assignable_v<Sheet>);
static_assert(std::is_nothrow_move_constructible_v<Sheet>);

// A U-shaped container: 200 x 100 with a notch 40 wide, 60 deep from the top at x 80..120.
Polygon notched() {
    return Polygon(
        {{0, 0}, {200, 0}, {200, 100}, {120, 100}, {120, 40}, {80, 40}, {80, 100}, {0, 100}});
}

// Reference: every placed outline against the rule, no broad phase.
bool brute_collides(const Polygon& s, const Sheet& sheet, const std::vector<Polygon>& polys) {
    for (const PlacedInstance& p : sheet.placed()) {
        if (p.instance >= polys.size()) continue;
        if (polygons_collide(s, p.placed_polygon(polys[p.instance]))) return true;
    }
    return false;
}

TEST(StrategySheet, ContainmentAtTheEdgesAndAcrossANotch) {
    Sheet sheet(rect(0, 0, 300, 150));
    const std::vector<Polygon> none;
    EXPECT_TRUE(sheet.can_place(rect(0, 0, 300, 150), {0, 0}, 0.0, none));  // exact size
    EXPECT_FALSE(sheet.can_place(rect(0, 0, 300, 150), {0.001, 0}, 0.0, none));
    EXPECT_TRUE(sheet.can_place(rect(0, 0, 150, 300), {300, 0}, std::numbers::pi / 2, none));

    Sheet u(notched());
    // Vertices left and right of the notch, the bar crossing it at y 50..60.
    const Polygon bar = rect(0, 0, 180, 10);
    EXPECT_FALSE(u.can_place(bar, {10, 50}, 0.0, none));
    EXPECT_TRUE(u.can_place(bar, {10, 20}, 0.0, none));
    // Non-convex part that sits in the notch's corner region exactly.
    EXPECT_TRUE(u.can_place(Polygon({{0, 0}, {200, 0}, {200, 40}, {0, 40}}), {0, 0}, 0.0, none));
}

TEST(StrategySheet, ContainerWithAHole) {
    Polygon container = notched();
    container.add_hole({{20, 20}, {20, 30}, {30, 30}, {30, 20}});
    Sheet sheet(std::move(container));
    struct Case {
        Polygon part;
        Vec2 at;
        bool fits;
    };
    const Case cases[] = {
        {rect(0, 0, 10, 10), {40, 10}, true},   // clear of the hole and the notch
        {rect(0, 0, 10, 10), {22, 22}, false},  // inside the hole
        {rect(0, 0, 30, 30), {10, 10}, false},  // covers the hole, vertices all inside
        {rect(0, 0, 30, 4), {10, 23}, false},   // a bar across the hole, vertices outside it
        {rect(0, 0, 10, 10), {10, 20}, true},   // touches the hole's edge
        {rect(0, 0, 50, 10), {60, 50}, false},  // crosses the notch
        {rect(0, 0, 40, 60), {80, 40}, false},  // in the notch
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sheet.can_place(c.part, c.at, 0.0, {}), c.fits) << c.at.x << " " << c.at.y;
    }
}

TEST(StrategySheet, ContainmentMatchesTheExactOutsideArea) {
    // Random non-convex parts in a shaped sheet with a hole: the shortcuts (vertex location,
    // edge proofs) agree with the area outside the container measured by the Boolean kernel.
    Polygon container = notched();
    container.add_hole({{30, 30}, {30, 60}, {60, 60}, {60, 30}});
    Sheet sheet(container);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> px(0, 200), py(0, 100), ang(0, 6.28);
    int inside = 0;
    for (int k = 0; k < 300; ++k) {
        const Polygon part = star(static_cast<std::uint32_t>(k), 7, 3, 12);
        const Vec2 at{px(rng), py(rng)};
        const double a = ang(rng);
        const Polygon s = part.rotated(a).translated(at);
        auto outside = polybool::difference(s, container);
        ASSERT_TRUE(outside.is_ok());
        double area = 0.0;
        for (const Polygon& piece : outside.value()) area += std::fabs(piece.area());
        const bool expected = area <= kOverlapLimit;
        inside += expected ? 1 : 0;
        ASSERT_EQ(sheet.can_place(part, at, a, {}), expected) << k << " outside " << area;
    }
    EXPECT_GT(inside, 30);
    EXPECT_LT(inside, 270);
}

TEST(StrategySheet, LargePartStickingOutOfANotchByASmallShareFails) {
    // A 1 m x 1 m container with a 1 mm x 1 mm notch in its top edge. A full-size part with
    // its vertices all inside or on the boundary covers the notch: 1 mm^2 outside, a
    // millionth of its area. A relative tolerance would take it.
    Polygon container({{0, 0},
                       {1000, 0},
                       {1000, 1000},
                       {500.5, 1000},
                       {500.5, 999},
                       {499.5, 999},
                       {499.5, 1000},
                       {0, 1000}});
    Sheet sheet(std::move(container));
    const Polygon part({{0, 0}, {1000, 0}, {1000, 1000}, {600, 1000}, {0, 1000}});
    EXPECT_FALSE(sheet.can_place(part, {0, 0}, 0.0, {}));
    EXPECT_TRUE(sheet.can_place(rect(0, 0, 1000, 999), {0, 0}, 0.0, {}));
}

TEST(StrategySheet, ObstaclesByTheOverlapRule) {
    Sheet sheet(rect(0, 0, 100, 100));
    sheet.add_obstacle(rect(50, 50, 10, 10));
    const std::vector<Polygon> none;
    EXPECT_FALSE(sheet.can_place(rect(0, 0, 10, 10), {45, 45}, 0.0, none));
    EXPECT_TRUE(sheet.can_place(rect(0, 0, 10, 10), {40, 40}, 0.0, none));  // touching corner
    // A sliver far below the limit does not count.
    EXPECT_TRUE(sheet.can_place(rect(0, 0, 10, 10), {40, 40.0001}, 0.0, none));
    EXPECT_FALSE(sheet.can_place(rect(0, 0, 10, 10), {40.5, 41}, 0.0, none));
}

TEST(StrategySheet, FailedBooleanCountsAsCollision) {
    // A placed polygon with a non-finite vertex cannot be judged: it blocks, never passes.
    Sheet sheet(rect(0, 0, 1000, 1000));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Polygon> polys{Polygon({{0, 0}, {100, 0}, {nan, 50}, {100, 100}, {0, 100}})};
    sheet.add_placement({0, 0, 0, 0});
    EXPECT_FALSE(sheet.can_place(rect(0, 0, 20, 20), {10, 10}, 0.0, polys));
    // Far from its finite box it is ignored like any other outline.
    EXPECT_TRUE(sheet.can_place(rect(0, 0, 20, 20), {500, 500}, 0.0, polys));
    EXPECT_FALSE(sheet.can_place(rect(0, 0, 20, 20), {nan, 10}, 0.0, polys));
}

TEST(StrategySheet, BroadPhasesMatchBruteForce) {
    // Non-convex parts scattered on a grid with overlaps allowed (placed without checking),
    // then random probes: every phase gives the brute-force answer.
    for (std::size_t n : {99u, 100u, 500u}) {
        Sheet sheet(rect(0, 0, 3000, 1500));
        std::vector<Polygon> polys;
        std::mt19937 rng(static_cast<unsigned>(n));
        std::uniform_real_distribution<double> px(40, 2960), py(40, 1460), ang(0, 6.28);
        for (std::size_t i = 0; i < n; ++i) {
            polys.push_back(star(static_cast<std::uint32_t>(i), 9, 12, 35));
            sheet.add_placement({static_cast<std::uint32_t>(i), px(rng), py(rng), ang(rng)});
        }
        sheet.add_placement({static_cast<std::uint32_t>(n + 5), 10, 10, 0});  // invalid index
        const Polygon probe = star(999, 11, 10, 30);
        int hits = 0;
        for (int k = 0; k < 150; ++k) {
            const Vec2 at{px(rng), py(rng)};
            const double a = ang(rng);
            Polygon s = probe.rotated(a).translated(at);
            const bool expected = !brute_collides(s, sheet, polys) && s.bbox().min_x >= 0 &&
                                  s.bbox().min_y >= 0 && s.bbox().max_x <= 3000 &&
                                  s.bbox().max_y <= 1500;
            hits += expected ? 0 : 1;
            for (BroadPhase mode :
                 {BroadPhase::Auto, BroadPhase::Linear, BroadPhase::Grid, BroadPhase::Tree}) {
                sheet.set_broad_phase(mode);
                ASSERT_EQ(sheet.can_place(probe, at, a, polys), expected)
                    << "n " << n << " probe " << k << " mode " << static_cast<int>(mode);
            }
        }
        EXPECT_GT(hits, 5);  // the probes exercise both answers
    }
}

// The collision caches follow the placed instances through every broad phase; a list rewritten
// in place (same address and length) leaves them describing old outlines, which the store
// check names and checked builds refuse to answer from.
TEST(StrategySheet, StoreFollowsThePlacedInstances) {
    Sheet sheet(rect(0, 0, 3000, 1500));
    std::vector<Polygon> polys;
    for (std::uint32_t i = 0; i < 600; ++i) {
        polys.push_back(star(i, 7, 12, 35));
        sheet.add_placement({i, 50.0 + (i % 40) * 70.0, 50.0 + (i / 40) * 90.0, 0.1 * i});
        if (i == 50 || i == 200 || i == 599) {
            EXPECT_EQ(sheet.store_fault(polys), "");  // cache behind the list: still sound
            for (BroadPhase mode :
                 {BroadPhase::Linear, BroadPhase::Grid, BroadPhase::Tree, BroadPhase::Auto}) {
                sheet.set_broad_phase(mode);
                (void)sheet.can_place(polys[0], {1500, 700}, 0.0, polys);
                EXPECT_EQ(sheet.store_fault(polys), "") << static_cast<int>(mode);
            }
        }
    }
    polys[0] = rect(0, 0, 5, 5);
    EXPECT_NE(sheet.store_fault(polys).find("placed hazard 0 does not hold the outline"),
              std::string::npos)
        << sheet.store_fault(polys);
#ifdef NDEBUG
    GTEST_SKIP() << "invariant assertions are off in NDEBUG builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH((void)sheet.can_place(polys[1], {1500, 700}, 0.0, polys),
                 "invariant failed: hazard_fault");
}

TEST(StrategySheet, MovedSheetStillAnswers) {
    std::vector<Sheet> sheets;
    for (int i = 0; i < 5; ++i) {
        Sheet s(notched());
        s.add_obstacle(rect(150, 10, 10, 10));
        EXPECT_FALSE(s.can_place(rect(0, 0, 180, 10), {10, 50}, 0.0, {}));  // index built
        sheets.push_back(std::move(s));  // the vector reallocates as it grows
    }
    const std::vector<Polygon> polys{rect(0, 0, 30, 30)};
    for (Sheet& s : sheets) {
        EXPECT_FALSE(s.can_place(rect(0, 0, 180, 10), {10, 50}, 0.0, polys));
        EXPECT_TRUE(s.can_place(rect(0, 0, 60, 30), {0, 0}, 0.0, polys));
        EXPECT_FALSE(s.can_place(rect(0, 0, 10, 10), {145, 5}, 0.0, polys));
        s.add_placement({0, 0, 0, 0});
        EXPECT_FALSE(s.can_place(rect(0, 0, 10, 10), {5, 5}, 0.0, polys));
    }
    Sheet moved = std::move(sheets.front());
    EXPECT_FALSE(moved.can_place(rect(0, 0, 180, 10), {10, 50}, 0.0, polys));
    EXPECT_TRUE(moved.can_place(rect(0, 0, 10, 10), {35, 5}, 0.0, polys));
}

TEST(StrategySheet, PlacedPolygonRotatesAboutTheOrigin) {
    const PlacedInstance p{0, 10, 20, std::numbers::pi / 2};
    const Polygon q = p.placed_polygon(rect(0, 0, 4, 2));
    const BBox b = q.bbox();
    EXPECT_NEAR(b.min_x, 8, 1e-9);
    EXPECT_NEAR(b.max_x, 10, 1e-9);
    EXPECT_NEAR(b.min_y, 20, 1e-9);
    EXPECT_NEAR(b.max_y, 24, 1e-9);
}

}  // namespace
}  // namespace tarsk::placement
