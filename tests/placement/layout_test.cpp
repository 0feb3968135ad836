// The collision engine: its rule against the exact Boolean intersection area on random shapes
// and transforms, the layout's hazards, skips and snapshots, and the placer's search, which may
// refuse more than the rule but never accept more.
#include "tarsk/placement/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/blf_placer.hpp"

namespace {

using namespace tarsk;
using namespace tarsk::placement;
using tarsk::placement::testing::overlap_area;
using tarsk::placement::testing::rect;
using tarsk::placement::testing::star;

// Random star shapes (some with a hole), turned and moved at random near each other.
struct RandomPair {
    Polygon a, b;
};

RandomPair random_pair(std::mt19937& rng, std::uint32_t seed) {
    std::uniform_real_distribution<double> pos(-13.0, 13.0);
    std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
    std::uniform_int_distribution<int> verts(3, 40);
    RandomPair p;
    p.a = star(seed, verts(rng), 2.0, 8.0);
    if (seed % 5 == 0) p.a.add_hole({{-1, -1}, {-1, 1}, {1, 1}, {1, -1}});
    p.b =
        star(seed + 7919, verts(rng), 1.0, 6.0).rotated(turn(rng)).translated({pos(rng), pos(rng)});
    return p;
}

TEST(CollisionRuleTest, AgreesWithTheExactIntersectionAreaOnRandomPairs) {
    std::mt19937 rng(20261217);
    int collided = 0, free = 0;
    for (std::uint32_t i = 0; i < 400; ++i) {
        const RandomPair p = random_pair(rng, i);
        const double area = overlap_area(p.a, p.b);
        const bool rule = polygons_collide(p.a, p.b);
        // The rule reads the integer grid (1 um); the exact area here is in doubles. Only a
        // pair within rounding of the limit may come out either way.
        if (std::fabs(area - kOverlapLimit) < 1e-4) continue;
        EXPECT_EQ(rule, area > kOverlapLimit) << "pair " << i << " area " << area;
        (rule ? collided : free)++;
    }
    // Both answers occur, so the comparison means something.
    EXPECT_GT(collided, 50);
    EXPECT_GT(free, 50);
}

TEST(CollisionRuleTest, LayoutProofsAgreeWithTheExactIntersectionArea) {
    // The layout settles most pairs by hull and ring proofs before any Boolean: on random
    // pairs (both ways round, holes included) its answer is still the exact area's.
    std::mt19937 rng(917);
    int collided = 0, free = 0;
    for (std::uint32_t i = 0; i < 300; ++i) {
        const RandomPair p = random_pair(rng, i + 5000);
        const double area = overlap_area(p.a, p.b);
        if (std::fabs(area - kOverlapLimit) < 1e-4) continue;
        Layout ab({-100, -100, 100, 100});
        ab.add(p.b, HazardKind::Placed);
        Layout ba({-100, -100, 100, 100});
        ba.add(p.a, HazardKind::Placed);
        const bool expect = area > kOverlapLimit;
        EXPECT_EQ(ab.first_collision(p.a) != Layout::npos, expect) << "pair " << i << " " << area;
        EXPECT_EQ(ba.first_collision(p.b) != Layout::npos, expect) << "pair " << i << " " << area;
        (expect ? collided : free)++;
    }
    EXPECT_GT(collided, 40);
    EXPECT_GT(free, 40);
}

TEST(CollisionRuleTest, TheSearchNeverAcceptsWhatTheRuleRefuses) {
    // Random non-convex obstacles on a small sheet, a random shape searched among them at
    // spacing 0: wherever the search puts it, its common area with every obstacle is within
    // the limit.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(8.0, 52.0);
    int found = 0;
    for (std::uint32_t trial = 0; trial < 30; ++trial) {
        std::vector<Polygon> obstacles;
        for (std::uint32_t k = 0; k < 6; ++k) {
            obstacles.push_back(star(trial * 31 + k, 12, 2.0, 7.0, pos(rng), pos(rng)));
        }
        const Polygon shape = star(trial + 1000, 10 + trial % 20, 1.5, 5.0);
        BLFPlacerConfig cfg;
        cfg.min_step = 0.5;
        cfg.use_sat = trial % 2 == 0;
        BLFPlacer placer;
        const std::vector<Polygon> parts{shape};
        const std::vector<InstanceRef> instances{{0, 0}};
        const std::vector<std::vector<Polygon>> no_table;
        placer.configure(parts, instances, no_table, {0, 0, 60, 60}, cfg, &obstacles);
        const auto r = placer.find_position(shape, shape.bbox(), shape.is_convex(), false,
                                            polybool::to_clipper_paths(shape));
        if (!r.found) continue;
        ++found;
        const Polygon placed = shape.translated(r.position);
        for (const Polygon& o : obstacles) {
            EXPECT_LE(overlap_area(placed, o), kOverlapLimit) << "trial " << trial;
        }
    }
    EXPECT_GT(found, 20);
}

TEST(LayoutTest, HazardsSkipsFrameAndSnapshots) {
    Layout layout({0, 0, 100, 100});
    const std::size_t keep_out = layout.add(rect(90, 0, 10, 100), HazardKind::KeepOut);
    const std::size_t a = layout.add(rect(0, 0, 10, 10), HazardKind::Placed, 7);
    EXPECT_EQ(layout.hazard(a).tag, 7u);

    EXPECT_FALSE(layout.collides(rect(10, 0, 10, 10)));  // touching is free
    EXPECT_TRUE(layout.collides(rect(5, 5, 10, 10)));
    EXPECT_EQ(layout.first_collision(rect(5, 5, 10, 10)), a);
    EXPECT_FALSE(layout.collides(rect(5, 5, 10, 10), a));  // the moved part itself is skipped
    EXPECT_EQ(layout.first_collision(rect(85, 50, 10, 10)), keep_out);
    EXPECT_TRUE(layout.collides(rect(95, 50, 10, 10)));   // leaves the frame
    EXPECT_TRUE(layout.collides(rect(NAN, 50, 10, 10)));  // cannot be judged

    // A part inside another part's hole is free; across the hole's edge it is not.
    Polygon frame = rect(20, 20, 40, 40);
    frame.add_hole({{30, 30}, {30, 50}, {50, 50}, {50, 30}});
    const std::size_t f = layout.add(frame, HazardKind::Locked);
    EXPECT_FALSE(layout.collides(rect(32, 32, 10, 10)));
    EXPECT_EQ(layout.first_collision(rect(25, 32, 10, 10)), f);

    const Layout::Snapshot snap = layout.snapshot();
    layout.replace(a, rect(60, 60, 10, 10));
    EXPECT_FALSE(layout.collides(rect(5, 5, 10, 10)));
    layout.remove(f);
    EXPECT_FALSE(layout.collides(rect(25, 32, 10, 10)));
    layout.restore(snap);
    EXPECT_EQ(layout.size(), 3u);
    EXPECT_TRUE(layout.collides(rect(5, 5, 10, 10)));
    EXPECT_TRUE(layout.collides(rect(25, 32, 10, 10)));
}

}  // namespace
