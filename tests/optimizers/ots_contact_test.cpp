// Overlap-then-separate optimizer: exact contact positions in the separation. Parts of whole
// sizes that fill a region with no play fit only where they touch their neighbours exactly;
// sampled positions land near such slots, never in them.
#include <gtest/gtest.h>

#include <cmath>

#include "support/ots_access.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"
#include "voskel_test/shapes.hpp"

namespace tarsk::optimizers {
namespace {

OTSConfig contact_config(std::uint32_t seed, bool exact_contacts) {
    OTSConfig c;
    c.seed = seed;
    c.spacing = 0.0;
    c.time_limit = 30.0;
    c.exact_contacts = exact_contacts;
    return c;
}

TEST(OtsContact, MovesASquareIntoTheSlotItsNeighboursLeaveWithoutPlay) {
    // Eight squares of 10 on a 3 x 3 grid without play, the middle cell empty. The ninth
    // square overlaps the middle cell and up to four neighbours; the one spot that clears it
    // touches all four. With a spacing the grid's pitch holds the half spacing the no-fit
    // polygons keep between two outlines, and nothing more.
    struct Grid {
        double spacing, pitch;
    };
    const Vec2 starts[] = {{14.0, 13.0}, {6.5, 7.0}, {7.0, 14.5}, {15.5, 11.0}, {10.0, 15.0}};
    for (const Grid g : {Grid{0.0, 10.0}, Grid{1.0, 10.5}}) {
        SCOPED_TRACE(::testing::Message() << "spacing " << g.spacing);
        const Polygon sheet = voskel_test::rect_corners(0, 0, 2 * g.pitch + 10, 2 * g.pitch + 10);
        for (const Vec2 at : starts) {
            SCOPED_TRACE(::testing::Message() << at.x << ", " << at.y);
            OTSConfig cfg = contact_config(1, true);
            cfg.spacing = g.spacing;
            OTSOptimizer opt(cfg);
            opt.prepare({voskel_test::rect_corners(0, 0, 10, 10)}, {9}, {0.0}, sheet);
            OTSState s;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    if (r != 1 || c != 1) s.positions.push_back({c * g.pitch, r * g.pitch});
            s.positions.push_back(at);
            s.rotations.assign(9, 0);
            opt.evaluate_full(s);
            ASSERT_FALSE(s.feasible);
            EXPECT_TRUE(opt.contact_candidate_move(s, 8));
            EXPECT_NEAR(s.positions[8].x, g.pitch, 1e-6);
            EXPECT_NEAR(s.positions[8].y, g.pitch, 1e-6);
            // The cached totals follow the move.
            const double cached = OTSOptimizerAccess::pair_total(opt);
            opt.evaluate_full(s);
            EXPECT_TRUE(s.feasible);
            EXPECT_NEAR(OTSOptimizerAccess::pair_total(opt), cached, 1e-9);
            // Where it stands now nothing overlaps: no move.
            EXPECT_FALSE(opt.contact_candidate_move(s, 8));
        }
    }
}

TEST(OtsContact, TurnsABarThatFitsOnlyUpright) {
    // Two squares of 10 fill the left column of a 20 x 20 sheet; a bar of 20 x 10 lying across
    // them fits nowhere as it lies, only turned upright in the right column.
    const Polygon sheet = voskel_test::rect_corners(0, 0, 20, 20);
    OTSOptimizer opt(contact_config(1, true));
    opt.prepare({voskel_test::rect_corners(0, 0, 10, 10), voskel_test::rect_corners(0, 0, 20, 10)},
                {2, 1}, {0.0, M_PI / 2}, sheet);
    OTSState s;
    std::size_t bar = 0;
    for (std::size_t k = 0; k < opt.instance_count(); ++k) {
        if (OTSOptimizerAccess::instances(opt)[k].part == 1) {
            bar = k;
            s.positions.push_back({0.0, 5.0});
        } else {
            s.positions.push_back({0.0, s.positions.empty() ? 0.0 : 10.0});
        }
        s.rotations.push_back(0);
    }
    opt.evaluate_full(s);
    ASSERT_FALSE(s.feasible);
    EXPECT_TRUE(opt.contact_candidate_move(s, bar));
    opt.evaluate_full(s);
    EXPECT_TRUE(s.feasible);
    const BBox b = moved_box(opt.shape_of(bar, s).box, s.positions[bar]);
    EXPECT_NEAR(b.min_x, 10.0, 1e-9);
    EXPECT_NEAR(b.max_x, 20.0, 1e-9);
    EXPECT_NEAR(b.min_y, 0.0, 1e-9);
    EXPECT_NEAR(b.max_y, 20.0, 1e-9);
}

TEST(OtsContact, SeparationFillsARegionThatHoldsThePartsOnlyEdgeToEdge) {
    // Squares and bars that tile the region exactly, from a pile in one corner: the rebuild
    // puts each back where it overlaps least and the separation must then find a tiling. No
    // play means a sample never lands in a slot: with the sampled moves (and their contact
    // hops) alone, none of the six seeds separated either case; with exact contact positions
    // every seed does.
    struct Case {
        const char* what;
        std::vector<Polygon> parts;
        std::vector<std::uint32_t> quantities;
        double width, height;
    };
    const Case cases[] = {
        {"twenty squares in five columns and four rows",
         {voskel_test::rect_corners(0, 0, 10, 10)},
         {20},
         50.0,
         40.0},
        {"squares, bars both ways and large squares",
         {voskel_test::rect_corners(0, 0, 10, 10), voskel_test::rect_corners(0, 0, 20, 10),
          voskel_test::rect_corners(0, 0, 10, 20), voskel_test::rect_corners(0, 0, 20, 20)},
         {4, 4, 2, 2},
         40.0,
         60.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Polygon sheet = voskel_test::rect_corners(0, 0, c.width, c.height);
        {
            int separated = 0;
            for (std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
                OTSOptimizer opt(contact_config(seed, true));
                opt.prepare(c.parts, c.quantities, {0.0}, sheet);
                OTSState s;
                for (std::size_t k = 0; k < opt.instance_count(); ++k) {
                    s.positions.push_back({0.5 * double(k), 0.5 * double(k)});
                    s.rotations.push_back(0);
                }
                opt.evaluate_full(s);
                opt.rebuild_band(s, true, -1e9);
                if (!opt.separate(s, 400)) continue;
                opt.evaluate_full(s);
                ASSERT_TRUE(s.feasible);
                ++separated;
                opt.build_placements(s);
                ASSERT_EQ(s.placements.size(), opt.instance_count());
                std::vector<Polygon> placed;
                for (const auto& p : s.placements)
                    placed.push_back(p.placed_polygon(c.parts[p.part_id]));
                for (std::size_t a = 0; a < placed.size(); ++a) {
                    const BBox b = placed[a].bbox();
                    EXPECT_TRUE(b.min_x >= -1e-6 && b.min_y >= -1e-6 && b.max_x <= c.width + 1e-6 &&
                                b.max_y <= c.height + 1e-6)
                        << a;
                    for (std::size_t d = a + 1; d < placed.size(); ++d)
                        EXPECT_LT(placement::common_area(placed[a], placed[d]), 0.01)
                            << a << " / " << d;
                }
            }
            EXPECT_EQ(separated, 6);
        }
    }
}

}  // namespace
}  // namespace tarsk::optimizers
