#include "tarsk/placement/collision.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::placement {
namespace {

using testing::rect;
using testing::star;

TEST(CollisionTest, OutlinesOverlapCases) {
    const std::vector<Vec2> unit{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const std::vector<Vec2> right{{1, 0}, {2, 0}, {2, 1}, {1, 1}};
    const std::vector<Vec2> big{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const std::vector<Vec2> shifted{{5, 5}, {15, 5}, {15, 15}, {5, 15}};
    // Non-convex outlines that touch along an edge, first vertices away from the other.
    const std::vector<Vec2> ell{{0, 0}, {20, 0}, {20, 5}, {5, 5}, {5, 20}, {0, 20}};
    const std::vector<Vec2> ell_above{{6, 20}, {6, 10}, {10, 10}, {10, 5}, {20, 5}, {20, 20}};
    struct Case {
        const std::vector<Vec2>* a;
        const std::vector<Vec2>* b;
        bool overlap;
    };
    const Case cases[] = {
        {&unit, &right, false},  // shared edge
        {&unit, &unit, true},    // identical: first vertex test (the centre is only 0.5 deep)
        {&big, &shifted, true},  // proper crossings
        {&ell, &ell_above, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outlines_overlap(*c.a, *c.b), c.overlap);
        RingContactScratch scratch;
        EXPECT_EQ(ring_contact(c.a->data(), c.a->size(), c.b->data(), c.b->size(), scratch).overlap,
                  c.overlap);
    }
    RingContactScratch scratch;
    EXPECT_TRUE(
        ring_contact(ell.data(), ell.size(), ell_above.data(), ell_above.size(), scratch).contact);
}

TEST(CollisionTest, TranslatePathsRoundsHalvesAwayFromZero) {
    const polybool::Paths64 paths{{{0, 0}, {10, -5}}, {}};
    EXPECT_EQ(translate_paths(paths, 0.0005, -0.0005),
              (polybool::Paths64{{{1, -1}, {11, -6}}, {}}));
    EXPECT_EQ(translate_paths(paths, 0.0004, 2.0),
              (polybool::Paths64{{{0, 2000}, {10, 1995}}, {}}));
    EXPECT_EQ(translate_paths(paths, std::nan(""), 0.0), paths);
}

// The fused ring test against the plain one and the Boolean kernel on random non-convex
// pairs: the overlap verdict is outlines_overlap()'s, and whenever the exact overlap has area
// the test reports either overlap or contact (so skipping the Boolean test is safe).
TEST(CollisionTest, RingContactAgreesWithReferences) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> pos(-60.0, 60.0);
    RingContactScratch scratch;
    int overlapping = 0;
    for (int t = 0; t < 400; ++t) {
        const Polygon a = star(rng(), 15 + t % 40, 10, 40);
        Polygon b = star(rng(), 15 + (t * 7) % 40, 10, 40, pos(rng), pos(rng));
        if (t % 5 == 0) b = rect(40.0 + t % 3, -20, 30, 40);  // often exactly touching
        const RingContact rc =
            ring_contact(a.outer.data(), a.outer.size(), b.outer.data(), b.outer.size(), scratch);
        EXPECT_EQ(rc.overlap, outlines_overlap(a.outer, b.outer)) << "pair " << t;
        const bool exact =
            polybool::overlaps(polybool::to_clipper_paths(a), polybool::to_clipper_paths(b), 1e-6);
        if (exact) {
            EXPECT_TRUE(rc.overlap || rc.contact) << "pair " << t;
        }
        overlapping += exact;
    }
    EXPECT_GT(overlapping, 50);  // the cases are not all trivially apart
}

TEST(CollisionTest, ChainedPointInRingMatchesPlainTest) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pos(-45.0, 45.0);
    const Polygon p = star(11, 57, 5, 40);
    std::vector<BBox> chains;
    ring_chains_into(p.outer.data(), p.outer.size(), chains);
    const Vec2 shift{3.25, -1.5};
    std::vector<Vec2> moved;
    for (const Vec2& v : p.outer) moved.push_back(v + shift);
    const RingView view{moved.data(), moved.size(), chains.data(), chains.size(), shift, {}};
    for (int i = 0; i < 2000; ++i) {
        // Vertex heights included: the even-odd rule is delicate exactly there.
        const Vec2 q =
            i % 4 == 0 ? Vec2{pos(rng), moved[i % moved.size()].y} : Vec2{pos(rng), pos(rng)};
        EXPECT_EQ(point_in_ring(q, view), point_in_ring(q, moved.data(), moved.size()));
    }
}

}  // namespace
}  // namespace tarsk::placement

namespace tarsk::placement {
namespace {

// The placer's layered test (hull axes, probes, fused ring test, Boolean second opinion)
// against the plain rule for hole-free outlines: collision when outlines_overlap() says so or
// the exact common area exceeds 1 mm^2. A sheet exactly the size of the candidate's box gives
// the search a single position, so "found" is the verdict at that offset.
TEST(CollisionTest, PlacerVerdictMatchesPlainRule) {
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> pos(-70.0, 70.0);
    const std::vector<Polygon> no_parts;
    const std::vector<InstanceRef> no_instances;
    const std::vector<std::vector<Polygon>> no_table;
    int collisions = 0;
    for (int t = 0; t < 300; ++t) {
        const Polygon fixed =
            t % 7 == 0 ? testing::rect(-30, -30, 60, 40) : testing::star(rng(), 15 + t % 45, 8, 45);
        const Polygon moving = t % 5 == 0 ? testing::rect(0, 0, 30, 20)
                                          : testing::star(rng(), 15 + (t * 3) % 45, 8, 45);
        const Vec2 at{pos(rng), pos(rng)};
        const BBox box = moving.bbox();
        const BBox sheet{box.min_x + at.x, box.min_y + at.y, box.max_x + at.x, box.max_y + at.y};
        const std::vector<Polygon> obstacles{fixed};
        BLFPlacer placer;
        placer.configure(no_parts, no_instances, no_table, sheet, BLFPlacerConfig{}, &obstacles);
        const auto r = placer.find_position(moving, box, moving.is_convex(), false,
                                            polybool::to_clipper_paths(moving));
        const Polygon moved = moving.translated(at);
        bool expected;
        if (moving.is_convex() && fixed.is_convex()) {
            expected = convex_overlap_sat(moved, fixed);
        } else {
            expected = outlines_overlap(moved.outer, fixed.outer) ||
                       polybool::overlaps(polybool::to_clipper_paths(moved),
                                          polybool::to_clipper_paths(fixed), 1.0);
        }
        EXPECT_EQ(!r.found, expected) << "pair " << t;
        collisions += expected;
    }
    EXPECT_GT(collisions, 60);
    EXPECT_LT(collisions, 280);
}

}  // namespace
}  // namespace tarsk::placement
