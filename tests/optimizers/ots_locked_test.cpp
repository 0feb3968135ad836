// Overlap-then-separate optimizer: layouts locked by parts of whole sizes. A sampled move finds
// a slot that touches several neighbours at once, or one exactly as wide as the part, a rebuild
// puts the parts past a line (or all of them, the compression's restart) back where they
// overlap least, and a compression that can get no shorter (its excursions included) hands
// back its best layout unharmed.
#include <gtest/gtest.h>

#include <cmath>

#include "support/ots_access.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"
#include "voskel_test/shapes.hpp"

namespace tarsk::optimizers {
namespace {

OTSConfig locked_config(std::uint32_t seed) {
    OTSConfig c;
    c.seed = seed;
    c.spacing = 0.0;
    c.time_limit = 30.0;
    return c;
}

TEST(OtsLocked, SampledMoveFindsTheSlotBetweenNeighboursOnEverySide) {
    // Eight squares of 10 on a 3 x 3 grid with a thousandth of play between them, the middle
    // cell empty. The ninth square overlaps the middle cell and its neighbours from several
    // starts: leaving one neighbour puts it into the next, so only a spot touching two (and
    // then all four) clears it. Random samples almost never land within the play.
    const double g = 10.001;
    const Polygon sheet = voskel_test::rect_corners(0, 0, 3 * g, 3 * g);
    struct Start {
        const char* what;
        Vec2 at;
    };
    const Start starts[] = {
        {"towards the upper right", {14.0, 13.0}},
        {"towards the lower left", {6.5, 7.0}},
        {"towards the upper left", {7.0, 14.5}},
        {"across the right column", {15.5, 11.0}},
    };
    for (const Start& st : starts) {
        for (std::uint32_t seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(st.what);
            SCOPED_TRACE(seed);
            OTSOptimizer opt(locked_config(seed));
            opt.prepare({voskel_test::rect_corners(0, 0, 10, 10)}, {9}, {0.0}, sheet);
            OTSState s;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    if (r != 1 || c != 1) s.positions.push_back({c * g, r * g});
            s.positions.push_back(st.at);
            s.rotations.assign(9, 0);
            opt.evaluate_full(s);
            ASSERT_FALSE(s.feasible);
            opt.sample_move(s, 8, false);
            opt.evaluate_full(s);
            EXPECT_TRUE(s.feasible) << s.positions[8].x << ", " << s.positions[8].y;
            EXPECT_NEAR(s.positions[8].x, g, 0.002);
            EXPECT_NEAR(s.positions[8].y, g, 0.002);
        }
    }
}

TEST(OtsLocked, SampledMoveLaysAPartFlushIntoASlotOfItsOwnWidth) {
    // A 6 x 6 square and a 10 x 10 part that fills the sheet but for a slot (or a hole) exactly
    // 6 wide: the square fits only with both sides on the slot's walls. The no-fit polygon has
    // no room there (the slot is a spike of no width), and samples land within a hair of the
    // walls at best; a shift that lays the square's edge on a wall clears it.
    struct Case {
        const char* what;
        Polygon holder;
        std::vector<Vec2> starts;
        double min_y, max_y;  // where the square's corner may end
    };
    const Case cases[] = {
        {"a slot open at the top",
         voskel_test::u_shape(10, 10, 2),
         {{2.6, 3.0}, {1.3, 2.5}, {3.1, 3.9}},
         2.0,
         4.0},
        {"a hole", voskel_test::frame(10, 10, 2), {{2.6, 2.3}, {1.5, 1.8}, {2.2, 3.1}}, 2.0, 2.0},
    };
    const Polygon sheet = voskel_test::rect_corners(0, 0, 10, 10);
    for (const Case& c : cases) {
        for (const Vec2 start : c.starts) {
            for (std::uint32_t seed : {1u, 2u}) {
                SCOPED_TRACE(c.what);
                SCOPED_TRACE(::testing::Message()
                             << start.x << ", " << start.y << " seed " << seed);
                OTSOptimizer opt(locked_config(seed));
                opt.prepare({c.holder, voskel_test::rect_corners(0, 0, 6, 6)}, {1, 1}, {0.0},
                            sheet);
                OTSState s;
                const std::size_t square = OTSOptimizerAccess::instances(opt)[0].part == 1 ? 0 : 1;
                s.positions.assign(2, {0.0, 0.0});
                s.positions[square] = start;
                s.rotations.assign(2, 0);
                opt.evaluate_full(s);
                ASSERT_FALSE(s.feasible);
                for (int k = 0; k < 3 && !s.feasible; ++k) {
                    opt.sample_move(s, square, false);
                    opt.evaluate_full(s);
                }
                EXPECT_TRUE(s.feasible);
                const Vec2 at = s.positions[square];
                EXPECT_NEAR(at.x, 2.0, 1e-3);
                EXPECT_GE(at.y, c.min_y - 1e-3);
                EXPECT_LE(at.y, c.max_y + 1e-3);
                EXPECT_EQ(s.positions[1 - square].x, 0.0);
                EXPECT_EQ(s.positions[1 - square].y, 0.0);
            }
        }
    }
}

TEST(OtsLocked, BandRebuildMovesThePartsPastTheLineToFreeRoomNearerTheStart) {
    // One square at the bottom of a 30 x 40 sheet, two along its top edge. Rebuilding the band
    // above y = 35 takes the top two out and puts them back, one by one, where they overlap
    // nothing and end lowest: below the old top row. The bottom square stays, and the cached
    // totals equal a full evaluation afterwards.
    const Polygon sheet = voskel_test::rect_corners(0, 0, 30, 40);
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        OTSOptimizer opt(locked_config(seed));
        opt.prepare({voskel_test::rect_corners(0, 0, 10, 10)}, {3}, {0.0}, sheet);
        OTSState s;
        s.positions = {{0.0, 0.0}, {0.0, 30.0}, {20.0, 30.0}};
        s.rotations.assign(3, 0);
        opt.evaluate_full(s);
        ASSERT_TRUE(s.feasible);
        const Vec2 kept = s.positions[0];
        EXPECT_EQ(opt.rebuild_band(s, true, 35.0), 2u);
        EXPECT_EQ(s.positions[0].x, kept.x);
        EXPECT_EQ(s.positions[0].y, kept.y);
        for (std::size_t i = 1; i < 3; ++i)
            EXPECT_LE(opt.shape_of(i, s).box.max_y + s.positions[i].y, 30.0 + 1e-9) << i;
        const double cached = OTSOptimizerAccess::pair_total(opt);
        opt.evaluate_full(s);
        EXPECT_TRUE(s.feasible);
        EXPECT_NEAR(OTSOptimizerAccess::pair_total(opt), cached, 1e-9);
        // Nothing past the line: nothing to rebuild.
        EXPECT_EQ(opt.rebuild_band(s, true, 35.0), 0u);
    }
}

TEST(OtsLocked, WholeRebuildGivesAStartThatSeparatesInATightRegion) {
    // The compression's restart: every part put back where it overlaps least, then separated.
    // Six squares of 10 in a 31 x 25 sheet fit only as two rows of three; from a pile in one
    // corner the rebuild and the separation find such a layout.
    const Polygon sheet = voskel_test::rect_corners(0, 0, 31, 25);
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        OTSOptimizer opt(locked_config(seed));
        opt.prepare({voskel_test::rect_corners(0, 0, 10, 10)}, {6}, {0.0}, sheet);
        OTSState s;
        for (int k = 0; k < 6; ++k) s.positions.push_back({0.5 * k, 0.5 * k});
        s.rotations.assign(6, 0);
        opt.evaluate_full(s);
        ASSERT_FALSE(s.feasible);
        EXPECT_EQ(opt.rebuild_band(s, true, -1e9), 6u);
        EXPECT_TRUE(opt.separate(s, 3000));
        opt.evaluate_full(s);
        EXPECT_TRUE(s.feasible);
        for (std::size_t i = 0; i < 6; ++i) {
            const BBox b = opt.shape_of(i, s).box;
            EXPECT_GE(s.positions[i].x + b.min_x, -1e-9);
            EXPECT_LE(s.positions[i].x + b.max_x, 31.0 + 1e-9);
            EXPECT_LE(s.positions[i].y + b.max_y, 25.0 + 1e-9);
        }
    }
}

TEST(OtsLocked, CompressionOfAnUnshrinkableLayoutReturnsItsBestLayout) {
    // Squares and rectangles that tile the strip's width exactly: no cut can succeed, so the
    // small cuts fail until the excursions (deep cuts let out from the overlapping layout)
    // start, and those fail too. What comes back is the feasible layout it started from.
    const std::vector<Polygon> parts{voskel_test::rect_corners(0, 0, 10, 10),
                                     voskel_test::rect_corners(0, 0, 20, 10)};
    const Polygon sheet = voskel_test::rect_corners(0, 0, 30, 200);
    OTSOptimizer opt(locked_config(7));
    opt.prepare(parts, {3, 3}, {0.0}, sheet);
    OTSState s;
    // Rows of one square and one rectangle (x 0-10 and 10-30), three rows high.
    for (std::size_t i = 0; i < opt.instance_count(); ++i) {
        const bool square = OTSOptimizerAccess::instances(opt)[i].part == 0;
        s.positions.push_back({square ? 0.0 : 10.0, 0.0});
        s.rotations.push_back(0);
    }
    int square_row = 0, rect_row = 0;
    for (std::size_t i = 0; i < opt.instance_count(); ++i) {
        int& row = OTSOptimizerAccess::instances(opt)[i].part == 0 ? square_row : rect_row;
        s.positions[i].y = 10.0 * row++;
    }
    opt.evaluate_full(s);
    ASSERT_TRUE(s.feasible);
    opt.compress(s, 80);
    EXPECT_TRUE(s.feasible);
    double used = 0.0;
    for (std::size_t i = 0; i < opt.instance_count(); ++i)
        used = std::max(used, opt.shape_of(i, s).box.max_y + s.positions[i].y);
    EXPECT_NEAR(used, 30.0, 1e-9);
    opt.build_placements(s);
    ASSERT_EQ(s.placements.size(), 6u);
    std::vector<Polygon> placed;
    for (const auto& p : s.placements) placed.push_back(p.placed_polygon(parts[p.part_id]));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const BBox b = placed[i].bbox();
        EXPECT_TRUE(b.min_x >= -1e-6 && b.max_x <= 30.0 + 1e-6 && b.min_y >= -1e-6) << i;
        for (std::size_t j = i + 1; j < placed.size(); ++j)
            EXPECT_LT(placement::common_area(placed[i], placed[j]), 0.01) << i << " / " << j;
    }
}

}  // namespace
}  // namespace tarsk::optimizers
