/*
 * Checks the no-fit polygon entry points end to end. A result's contains(t) has to say whether the
 * moving part, shifted by t, overlaps the fixed one, so random pairs are compared with an exactly
 * computed overlap area, first for the automatic choice of method and then for strategies picked
 * by name. The generators have fixed seeds, so a failing run can be repeated. The remaining cases
 * use hand-made shapes with known answers, the statistics counters, the raster approximation and
 * broken outlines.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "support/nfp_fixtures.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::rect;

namespace {

// Samples positions of the moving part around the record; contains() must agree with the exact
// overlap area at every one.
void check_against_reference(const Polygon& fixed, const Polygon& moving, const NFPResult& r,
                             std::mt19937& rng, int samples) {
    // The generator is taken by reference and moves on with each call, so successive pairs are
    // sampled at different positions. A disagreement is reported through ADD_FAILURE, which is not
    // fatal, so the caller's loop goes on to the next pair.
    const auto wrong = nfp_fixtures::reference_disagreements(fixed, moving, r, rng, samples);
    if (!wrong.empty())
        ADD_FAILURE() << wrong.size() << " disagreements, the first at " << wrong[0].x << ","
                      << wrong[0].y;
}

// A "C": a 10 x 10 block with a 6 x 6 cavity open through a 1 mm slot at the top.
Polygon closed_c() {
    // The walls are 2 thick and the slot spans x from 4.5 to 5.5. The cavity is part of the single
    // outer ring, not a hole, so a loop in the no-fit polygon has to come from the slot being too
    // narrow for the part.
    return Polygon({{0, 0},
                    {10, 0},
                    {10, 10},
                    {5.5, 10},
                    {5.5, 8},
                    {8, 8},
                    {8, 2},
                    {2, 2},
                    {2, 8},
                    {4.5, 8},
                    {4.5, 10},
                    {0, 10}});
}

}  // namespace

TEST(ComputeNfpTest, RandomPairsMatchExactOverlap) {
    std::mt19937 rng(20261216);
    for (int iter = 0; iter < 25; ++iter) {
        // The two count arguments cycle through 5 to 10 and 4 to 8. Their periods, 6 and 5, share
        // no factor, so the 25 iterations use 25 different combinations.
        const Polygon fixed = nfp_fixtures::random_star(rng, 5 + iter % 6, 1.0, 6.0);
        const Polygon moving = nfp_fixtures::random_star(rng, 4 + iter % 5, 0.5, 4.0);
        auto r = compute_nfp(fixed, moving);
        ASSERT_TRUE(r) << r.error_message();
        // A positive signed area means the outer ring runs counter-clockwise.
        EXPECT_GT(r.value().nfp.signed_area(), 0.0);
        check_against_reference(fixed, moving, r.value(), rng, 120);
        if (HasFatalFailure()) return;
    }
}

TEST(ComputeNfpTest, EachExactStrategyMatchesExactOverlap) {
    std::mt19937 rng(99);
    for (int iter = 0; iter < 8; ++iter) {
        const Polygon fixed = nfp_fixtures::random_star(rng, 7, 1.0, 6.0);
        const Polygon moving = nfp_fixtures::random_star(rng, 5, 0.5, 3.0);
        for (NFPStrategy s :
             {NFPStrategy::MinkowskiDiff, NFPStrategy::Decomposition, NFPStrategy::Orbiting}) {
            auto r = compute_nfp_with_strategy(fixed, moving, s);
            // A failed Orbiting run is passed over, but the other two strategies must succeed on
            // every pair, or the assertion below ends the test.
            if (s == NFPStrategy::Orbiting && !r) continue;  // its fall-back may be unavailable
            ASSERT_TRUE(r) << static_cast<int>(s) << ": " << r.error_message();
            check_against_reference(fixed, moving, r.value(), rng, 80);
            if (HasFatalFailure()) return;
        }
    }
}

// The integer Minkowski difference alone unites only edge-swept parallelograms; a small part
// deep inside a big one is reached by none of them. Such positions must still overlap.
TEST(ComputeNfpTest, MinkowskiDiffCoversPartsInsideEachOther) {
    const Polygon big = rect(0, 0, 100, 100);
    const Polygon small = rect(0, 0, 1, 1);
    for (auto [f, m] : {std::pair{big, small}, std::pair{small, big}}) {
        auto r = nfp_minkowski_diff(f, m);
        ASSERT_TRUE(r) << r.error_message();
        // A band swept along the outlines only would leave the middle uncovered, and that gap
        // would show up here as a hole.
        EXPECT_TRUE(r.value().holes.empty());
        // This translation puts the two box centres on top of each other: (49.5, 49.5) when the
        // big square is fixed, (-49.5, -49.5) when the small one is. It lies deep inside, far from
        // any swept edge.
        const Vec2 centre = f.bbox().center() - m.bbox().center();
        EXPECT_TRUE(r.value().contains(centre));
        // The sides of the two squares add up, so with the big one fixed x runs from 0 - 1 to 100
        // - 0. That is 101 wide in either order.
        EXPECT_NEAR(r.value().nfp.area(), 101.0 * 101.0, 1e-6);
    }
}

TEST(ComputeNfpTest, TrueLoopsAreKeptByBothExactStrategies) {
    const Polygon fixed = closed_c();
    const Polygon moving = rect(0, 0, 3, 3);
    // Here the square covers 3.5 to 6.5 in both axes, and the cavity covers 2 to 8.
    const Vec2 free_spot{3.5, 3.5};  // the square sits inside the cavity
    for (NFPStrategy s : {NFPStrategy::MinkowskiDiff, NFPStrategy::Decomposition}) {
        auto r = compute_nfp_with_strategy(fixed, moving, s);
        ASSERT_TRUE(r) << r.error_message();
        EXPECT_FALSE(r.value().contains(free_spot)) << static_cast<int>(s);
        // At (1, 1) the square covers 1 to 4 and so cuts into the walls, which end at 2.
        EXPECT_TRUE(r.value().contains({1, 1}));
        // The square is 3 wide and cannot leave through the slot of width 1. Its free positions, 2
        // to 5 in both axes, are therefore enclosed and form exactly one loop.
        EXPECT_EQ(r.value().holes.size(), 1u);
    }
    // The automatic choice must keep the loop as well, whichever method it settles on.
    auto r = compute_nfp(fixed, moving);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r.value().contains(free_spot));
    std::mt19937 rng(4);
    check_against_reference(fixed, moving, r.value(), rng, 300);
}

TEST(ComputeNfpTest, StatisticsAndStrategyDispatch) {
    // The counters are shared by the whole process and other tests raise them too, so only
    // differences between two snapshots mean anything.
    NFPStats before = nfp_stats();
    auto sq = compute_nfp(rect(0, 0, 1, 1), rect(0, 0, 1, 1));
    ASSERT_TRUE(sq);
    NFPStats after = nfp_stats();
    EXPECT_EQ(after.calls, before.calls + 1);
    EXPECT_EQ(after.strategy_successes[0], before.strategy_successes[0] + 1);
    EXPECT_TRUE(sq.value().holes.empty() && sq.value().components.empty() &&
                sq.value().extra_points.empty());
    // Two unit squares give a square from -1 to 1 in both axes, area 4.
    EXPECT_NEAR(sq.value().nfp.area(), 4.0, 1e-12);

    // Both inputs below must be refused before the call is counted, which the unchanged counter at
    // the end confirms. An empty polygon and a non-finite coordinate carry different error codes.
    before = nfp_stats();
    auto e = compute_nfp(rect(0, 0, 1, 1), Polygon());
    EXPECT_EQ(e.error_code(), ErrorCode::InvalidGeometry);
    EXPECT_EQ(e.error_message(), "Cannot compute NFP for empty polygon");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto n = compute_nfp(rect(0, 0, 1, 1), Polygon({{0, 0}, {1, nan}, {0, 1}}));
    EXPECT_EQ(n.error_code(), ErrorCode::InvalidInput);
    after = nfp_stats();
    EXPECT_EQ(after.calls, before.calls);

    // Non-convex pair: decomposition first, MinkowskiDiff points added as extras.
    before = nfp_stats();
    auto l = compute_nfp(nfp_fixtures::ell(10, 10, 3), rect(0, 0, 2, 2));
    ASSERT_TRUE(l);
    after = nfp_stats();
    EXPECT_EQ(after.strategy_successes[2], before.strategy_successes[2] + 1);
    EXPECT_FALSE(l.value().extra_points.empty());

    // A strategy asked for by name does not switch to another one here: the L is not convex, so
    // the caller gets the error.
    auto c = compute_nfp_with_strategy(nfp_fixtures::ell(4, 4, 1), rect(0, 0, 1, 1),
                                       NFPStrategy::ConvexOnly);
    EXPECT_EQ(c.error_message(), "ConvexOnly strategy requires convex polygons");
    // Raw values cast to the enum must still produce the exact 2 x 2 square.
    for (int v : {0, 7}) {
        auto m = compute_nfp_with_strategy(rect(0, 0, 1, 1), rect(0, 0, 1, 1),
                                           static_cast<NFPStrategy>(v));
        ASSERT_TRUE(m);
        EXPECT_NEAR(m.value().nfp.area(), 4.0, 1e-9);
    }
}

TEST(ComputeNfpTest, RasterStrategyApproximatesTheExactSquare) {
    // The exact answer is the square from -10 to 10. Each side may be off by 0.5, so the outside
    // probe at x = 11 stays clear of that margin.
    auto r = compute_nfp_with_strategy(rect(0, 0, 10, 10), rect(0, 0, 10, 10), NFPStrategy::Raster);
    ASSERT_TRUE(r) << r.error_message();
    const BBox b = r.value().nfp.bbox();
    EXPECT_NEAR(b.min_x, -10, 0.5);
    EXPECT_NEAR(b.max_x, 10, 0.5);
    EXPECT_NEAR(b.min_y, -10, 0.5);
    EXPECT_NEAR(b.max_y, 10, 0.5);
    EXPECT_TRUE(r.value().contains({0, 0}));
    EXPECT_FALSE(r.value().contains({11, 0}));
}

// Broken outlines get an error or some answer, never a crash, a hang or a read out of range.
TEST(ComputeNfpTest, DegenerateInputsAreHandled) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The outer ring is sound and the bad coordinate sits in a hole, so the input check has to
    // walk the holes too. The last line of the test expects InvalidInput for it.
    Polygon nan_hole = rect(0, 0, 5, 5);
    nan_hole.add_hole({{1, 1}, {nan, 2}, {2, 2}});
    // The first five outlines have zero signed area. In the bow-tie this is because its two lobes,
    // of area 1 each, run in opposite directions and cancel out.
    const std::vector<Polygon> odd{
        Polygon({{0, 0}}),
        Polygon({{0, 0}, {1, 1}}),
        Polygon({{0, 0}, {1, 1}, {2, 2}}),                  // collinear
        Polygon({{0, 0}, {0, 0}, {0, 0}, {0, 0}}),          // one point repeated
        Polygon({{0, 0}, {2, 2}, {2, 0}, {0, 2}}),          // bow-tie
        Polygon({{0, 0}, {1e7, 0}, {1e7, 1e7}, {0, 1e7}}),  // 10 km square
        rect(0, 0, 1e-4, 1e-4),
    };
    for (const Polygon& p : odd) {
        // Each odd outline meets a convex and a non-convex partner, in both roles, so that convex
        // and general handling both see it on either side.
        for (const Polygon& q : {rect(0, 0, 1, 1), nfp_fixtures::ell(3, 3, 1)}) {
            auto a = compute_nfp(p, q);
            auto b = compute_nfp(q, p);
            // An error is acceptable, but a result reported as a success must have a real ring of
            // at least three vertices.
            if (a) {
                EXPECT_GE(a.value().nfp.outer.size(), 3u);
            }
            if (b) {
                EXPECT_GE(b.value().nfp.outer.size(), 3u);
            }
            // The result is thrown away on purpose: whether the part fits does not matter here,
            // only that no exception escapes.
            EXPECT_NO_THROW((void)compute_ifp(q, p));
            EXPECT_NO_THROW((void)compute_ifp(p, q));
        }
    }
    EXPECT_EQ(compute_nfp(nan_hole, rect(0, 0, 1, 1)).error_code(), ErrorCode::InvalidInput);
}
