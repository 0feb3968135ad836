// Overlap-then-separate optimizer: compaction with contact candidates and step moves, the
// clearance map with its free regions, and weight learning without the pair caches.
#include <gtest/gtest.h>

#include <cmath>

#include "support/ots_access.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/placement/layout.hpp"

namespace tarsk::optimizers {
namespace {

Polygon box(double x0, double y0, double x1, double y1) {
    return Polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

// Fixes the seed so that runs repeat, and leaves the other settings at their defaults; a test
// overrides those it depends on.
OTSConfig quiet(double spacing) {
    OTSConfig c;
    c.spacing = spacing;
    c.seed = 3;
    return c;
}

// Call after prepare, since the instance list sets the number of rotations. Every part gets
// rotation index 0, and the totals are not computed here, so a test that needs them first runs
// evaluate_full or compact.
OTSState state_of(const OTSOptimizer& opt, std::vector<Vec2> positions) {
    OTSState s;
    s.positions = std::move(positions);
    s.rotations.assign(OTSOptimizerAccess::instances(opt).size(), 0);
    return s;
}

TEST(OtsCompaction, StepMovesGrowByHalfAndStopAtAQuarter) {
    // One square 100 mm from the corner and no contact candidates: 5 mm first, then the step
    // fraction grows 0.075, 0.1125, 0.16875 and stays at 0.25.
    std::vector<double> expected;
    // Recomputes the expected path by hand: each pass removes the fraction f of the distance still
    // left, then f grows. That gives 100, 95, 87.875, about 77.99, and so on; the fourth growth,
    // 0.253125, is cut to 0.25.
    double x = 100.0, f = 0.05;
    for (int k = 0; k < 8; ++k) {
        x -= x * f;
        f = std::min(0.25, f * 1.5);
        expected.push_back(x);
    }
    EXPECT_DOUBLE_EQ(expected[0], 95.0);
    EXPECT_DOUBLE_EQ(expected[1], 95.0 - 95.0 * 0.075);
    // compact runs all its passes in one call, so each pass count gets a fresh optimizer and
    // start, which checks every intermediate position.
    for (std::uint32_t passes = 1; passes <= 8; ++passes) {
        OTSConfig c = quiet(0.0);
        // A limit of zero parts turns the contact candidates off; with them the square would jump
        // straight to the corner, as in the next test.
        c.nfp_guided_max_parts = 0;
        c.compaction_passes = passes;
        c.compaction_step = 0.05;
        OTSOptimizer opt(c);
        opt.prepare({box(0, 0, 10, 10)}, {1}, {0.0}, box(0, 0, 1000, 1000));
        OTSState s = state_of(opt, {{100.0, 0.0}});
        opt.compact(s);
        EXPECT_NEAR(s.positions[0].x, expected[passes - 1], 1e-9) << passes;
        EXPECT_NEAR(s.positions[0].y, 0.0, 1e-12);
        EXPECT_TRUE(s.feasible);
        EXPECT_FALSE(OTSOptimizerAccess::caches_valid(opt));
    }
}

TEST(OtsCompaction, ContactCandidatesJumpToTheLowestFreePosition) {
    OTSConfig c = quiet(0.0);
    // One pass has to be enough, because a candidate is a jump to the target and not a fraction of
    // the way there.
    c.compaction_passes = 1;
    OTSOptimizer opt(c);
    opt.prepare({box(0, 0, 10, 10)}, {1}, {0.0}, box(0, 0, 1000, 1000));
    OTSState s = state_of(opt, {{100.0, 40.0}});
    opt.compact(s);
    EXPECT_NEAR(s.positions[0].x, 0.0, 1e-9);  // the inner-fit vertex nearest the corner
    EXPECT_NEAR(s.positions[0].y, 0.0, 1e-9);
    EXPECT_TRUE(s.feasible);
}

TEST(OtsCompaction, CompactedLayoutStaysFeasibleAndMovesDown) {
    for (double spacing : {0.0, 2.0}) {
        OTSConfig c = quiet(spacing);
        OTSOptimizer opt(c);
        opt.prepare({box(0, 0, 40, 20), box(0, 0, 15, 30)}, {3, 2}, {0.0, M_PI / 2},
                    box(0, 0, 300, 200));
        OTSState s = state_of(opt, {{20, 150}, {120, 120}, {200, 60}, {60, 40}, {250, 150}});
        opt.evaluate_full(s);
        ASSERT_TRUE(s.feasible);
        // Weighting y by the sheet width makes height count first and x only break near ties. The
        // start sums to 300 * 520 + 650 = 156650, so the compacted layout must come in below
        // 78325.
        const double W = 300.0;
        double before = 0.0;
        for (const Vec2& p : s.positions) before += W * p.y + p.x;
        opt.compact(s);
        double after = 0.0;
        for (const Vec2& p : s.positions) after += W * p.y + p.x;
        EXPECT_LT(after, before * 0.5) << spacing;
        // Keeps the penalty that compact left behind before evaluate_full overwrites it; the two
        // must agree, or the totals drifted during the moves.
        const double totals = s.penalty;
        opt.evaluate_full(s);
        EXPECT_TRUE(s.feasible) << spacing;
        EXPECT_NEAR(s.penalty, totals, 1e-9);
        // Checks the feasible verdict against the placed outlines themselves, for each pair of the
        // 3 + 2 parts. The small tolerance lets parts touch.
        for (std::size_t i = 0; i < 5; ++i)
            for (std::size_t j = i + 1; j < 5; ++j)
                EXPECT_LT(
                    placement::common_area(opt.placed_polygon(i, s), opt.placed_polygon(j, s)),
                    1e-3);
    }
}

TEST(OtsCompaction, CandidatePointsComeInTheirOrder) {
    auto ifp = nfp::compute_ifp(box(0, 0, 100, 100), box(0, 0, 10, 10));
    ASSERT_TRUE(ifp.is_ok());
    auto nf = nfp::compute_nfp(box(0, 0, 20, 20), box(0, 0, 10, 10));
    ASSERT_TRUE(nf.is_ok());
    const auto& region = ifp.value().region;
    // Each entry pairs a no-fit polygon with its neighbour's position. Both point into nf, which
    // must outlive this vector.
    std::vector<std::pair<const nfp::NFPResult*, Vec2>> nb = {{&nf.value(), {50, 0}},
                                                              {&nf.value(), {60, 10}}};
    const auto pts = OTSOptimizer::candidate_points(ifp.value(), nb);
    const std::size_t nv = nf.value().nfp.outer.size();
    // The points come in blocks: region vertices, then nv shifted vertices per neighbour, then the
    // crossings. The strict comparison demands at least one point in the last block.
    ASSERT_GT(pts.size(), region.size() + 2 * nv);
    for (std::size_t k = 0; k < region.size(); ++k) {
        EXPECT_DOUBLE_EQ(pts[k].x, region[k].x);
        EXPECT_DOUBLE_EQ(pts[k].y, region[k].y);
    }
    for (std::size_t k = 0; k < nv; ++k) {
        EXPECT_DOUBLE_EQ(pts[region.size() + k].x, nf.value().nfp.outer[k].x + 50);
        EXPECT_DOUBLE_EQ(pts[region.size() + nv + k].y, nf.value().nfp.outer[k].y + 10);
    }
    // The first no-fit polygon (x from 40 to 70 at y = 0) crosses the region's bottom edge.
    bool crossing = false;
    for (std::size_t k = region.size() + 2 * nv; k < pts.size(); ++k)
        if (std::abs(pts[k].y) < 1e-9 && pts[k].x > 39.0 && pts[k].x < 71.0) crossing = true;
    EXPECT_TRUE(crossing);
    EXPECT_EQ(OTSOptimizer::candidate_points(ifp.value(), {}).size(), region.size());
}

// ---- clearance map and free regions --------------------------------------------------------

TEST(OtsClearance, CellGrowsUntilTheMapIsSmallEnough) {
    OTSConfig c = quiet(2.0);
    // Cells of 1 mm would need a million values on this sheet. At 8 mm it takes 1000 / 8 = 125
    // cells a side.
    c.free_space_cell = 1.0;
    OTSOptimizer opt(c);
    opt.prepare({box(0, 0, 100, 100)}, {1}, {0.0}, box(0, 0, 1000, 1000));
    const OTSState s = state_of(opt, {{450, 450}});
    opt.build_clearance_map(s);
    EXPECT_DOUBLE_EQ(OTSOptimizerAccess::clearance(opt).cell, 8.0);
    EXPECT_EQ(OTSOptimizerAccess::clearance(opt).cols, 125);
    EXPECT_EQ(OTSOptimizerAccess::clearance(opt).rows, 125);
    ASSERT_EQ(OTSOptimizerAccess::clearance(opt).values.size(), 125u * 125u);
    // Cells inside the square are 0; a cell centre's value is its distance to the nearest
    // obstacle or sheet edge.
    auto value = [&](double x, double y) {
        // Values are stored row by row, and the division picks the cell holding the point. The
        // probes are cell centres, so the distances are exact: 436 / 8 gives column 54, whose
        // centre is 54 * 8 + 4 = 436.
        const auto col = static_cast<std::size_t>(x / 8.0), row = static_cast<std::size_t>(y / 8.0);
        return OTSOptimizerAccess::clearance(opt).values[row * 125 + col];
    };
    EXPECT_EQ(value(500, 500), 0.0f);
    EXPECT_NEAR(value(4, 500), 4.0, 1e-5);
    EXPECT_NEAR(value(436, 500), 450 - 436.0, 1e-5);  // centre (436, 500), square from 450
    // Reads the map that build_clearance_map has just filled, so the order of the two calls
    // matters.
    opt.find_free_regions();
    ASSERT_FALSE(OTSOptimizerAccess::free_region_list(opt).empty());
    for (std::size_t k = 0; k < OTSOptimizerAccess::free_region_list(opt).size(); ++k) {
        const auto& f = OTSOptimizerAccess::free_region_list(opt)[k];
        EXPECT_GE(f.clearance, 1.0f);
        EXPECT_GT(f.area, 64.0f);  // more than one cell
        EXPECT_FALSE(f.centre.x > 450 && f.centre.x < 550 && f.centre.y > 450 && f.centre.y < 550);
        // Regions come sorted by falling clearance, which is why front() below is the widest one.
        if (k > 0) {
            EXPECT_GE(OTSOptimizerAccess::free_region_list(opt)[k - 1].clearance, f.clearance);
        }
    }
    // The four pockets around the square, each about 225 mm from the nearest edge.
    EXPECT_GT(OTSOptimizerAccess::free_region_list(opt).front().clearance, 200.0f);
}

TEST(OtsClearance, LonePeaksAreDiscardedAndPlateausKept) {
    OTSOptimizer opt(quiet(2.0));
    // Fills the map by hand through this reference, with no prepare: the search for regions needs
    // only the map. The value count must equal cols * rows, here 6 * 5 = 30.
    auto& m = OTSOptimizerAccess::clearance(opt);
    m.cell = 10.0;
    m.cols = 6;
    m.rows = 5;
    m.values.assign(30, 0.0f);
    m.values[1 * 6 + 1] = 5.0f;  // one cell: discarded
    m.values[3 * 6 + 3] = 7.0f;  // two cells: kept
    m.values[3 * 6 + 4] = 6.0f;
    m.values[0 * 6 + 5] = 0.5f;  // below the threshold of 1
    opt.find_free_regions();
    ASSERT_EQ(OTSOptimizerAccess::free_region_list(opt).size(), 1u);
    const auto& f = OTSOptimizerAccess::free_region_list(opt)[0];
    EXPECT_FLOAT_EQ(f.clearance, 7.0f);
    // Two cells of 10 x 10 mm.
    EXPECT_FLOAT_EQ(f.area, 200.0f);
    // The centre is that of the peak cell, (3 + 0.5) * 10 = 35, not the middle of the two cells,
    // which would be x = 40.
    EXPECT_DOUBLE_EQ(f.centre.x, 35.0);
    EXPECT_DOUBLE_EQ(f.centre.y, 35.0);
    // The box spans cell centres: the right-hand cell, column 4, has its centre at 45 and its edge
    // at 50.
    EXPECT_DOUBLE_EQ(f.box.max_x, 45.0);
}

// ---- weight learning without caches ----------------------------------------------------------

TEST(OtsWeights, UncachedLearningRaisesTheWorstPairOnly) {
    OTSConfig c = quiet(0.0);
    c.pair_weight_step = 0.5;
    OTSOptimizer opt(c);
    opt.prepare({box(0, 0, 10, 10)}, {4}, {0.0}, box(0, 0, 1000, 1000));
    // Pair (0, 1) overlaps by 50 mm^2, pair (2, 3) by 10 mm^2.
    OTSState s = state_of(opt, {{0, 0}, {5, 0}, {100, 100}, {109, 100}});
    OTSOptimizerAccess::scale(opt) = 2.0;
    // No evaluate_full has run yet, so learning has to work out the overlaps from the state alone.
    opt.learn_pair_weight(s);
    ASSERT_EQ(OTSOptimizerAccess::increments(opt).size(), 1u);
    EXPECT_DOUBLE_EQ(OTSOptimizerAccess::increments(opt).begin()->second, 1.0);  // step x scale
    opt.evaluate_full(s);
    // A pair weighs 1 plus its learnt increment, so the raised pair counts twice and the other
    // once: 100 + 10 = 110.
    EXPECT_NEAR(s.overlap, (1.0 + 1.0) * 50.0 + 1.0 * 10.0, 1e-6);
    // Utility 50 / 2 = 25 still beats 10: the same pair again, up to the cap.
    opt.config.pair_weight_max = 1.5;
    opt.learn_pair_weight(s);
    EXPECT_DOUBLE_EQ(OTSOptimizerAccess::increments(opt).begin()->second, 1.5);
    // Nothing overlaps: nothing learnt.
    OTSOptimizer clean(quiet(0.0));
    clean.prepare({box(0, 0, 10, 10)}, {2}, {0.0}, box(0, 0, 1000, 1000));
    // The squares are 10 mm apart. The increments must stay empty, without even a zero entry for
    // the pair.
    clean.learn_pair_weight(state_of(clean, {{0, 0}, {20, 0}}));
    EXPECT_TRUE(OTSOptimizerAccess::increments(clean).empty());
}

}  // namespace
}  // namespace tarsk::optimizers
