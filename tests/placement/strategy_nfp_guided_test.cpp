/*
 * Exercises the strategies that propose positions for a part: the NFP-guided one, the hybrid that
 * chains several, and the factory that picks one by mode number. A strategy reads the sheet, the
 * part list and the allowed rotations and returns candidates; it places nothing itself, so the
 * test that fills a sheet adds the first candidate before it asks for the next part. Candidates
 * are then checked against known coordinates, Sheet::can_place or the placed outlines. A cache is
 * passed by pointer and has to outlive the strategy that uses it.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/bottom_left_strategy.hpp"
#include "tarsk/placement/nfp_guided_strategy.hpp"
#include "tarsk/placement/strategy_factory.hpp"

namespace tarsk::placement {
namespace {

using testing::rect;
using testing::star;

TEST(StrategyNfpGuided, EmptySheetFirstCandidateIsTheLowestLeftIfpVertex) {
    // The cache may only save work, so the same expectations hold with and without it.
    for (bool with_cache : {false, true}) {
        nfp::NFPCache cache(nfp::NFPCacheConfig{});
        NFPGuidedStrategy s({}, with_cache ? &cache : nullptr);
        Sheet sheet(rect(10, 20, 300, 200));
        // The part's lower left corner is at (-5, -5), so its reference point must sit 5 inside
        // the sheet corner (10, 20), at (15, 25).
        const Polygon part = rect(-5, -5, 40, 30);
        const auto c = s.find_placement(part, sheet, {part}, {0.0});
        ASSERT_FALSE(c.empty());
        EXPECT_NEAR(c[0].x, 15, 1e-6);
        EXPECT_NEAR(c[0].y, 25, 1e-6);
        // The height dominates: at (15, 25) the score is -(2500000 + 15) = -2500015, so x only
        // decides between candidates of nearly equal y.
        EXPECT_DOUBLE_EQ(c[0].score, -(c[0].y * 100000 + c[0].x));
        EXPECT_LE(c.size(), 10u);
        EXPECT_STREQ(s.name(), "NFPGuided");
    }
}

TEST(StrategyNfpGuided, FreePointToleranceAndFront) {
    struct Case {
        double w, h, tolerance;
    };
    for (const Case& c : {Case{1000, 500, 0.5}, Case{5, 5, 0.01}, Case{3000, 2000, 1.0}}) {
        EXPECT_DOUBLE_EQ(NFPGuidedStrategy::free_tolerance(BBox(0, 0, c.w, c.h)), c.tolerance);
    }
    // The point (0.3, 5) lies 0.3 from the left edge, within the tolerance of 0.5, while (5, 5) is
    // 5 away from every edge.
    const std::vector<Polygon> nfps{rect(0, 0, 10, 10)};
    EXPECT_TRUE(NFPGuidedStrategy::is_nearly_free({0.3, 5}, nfps, 0.5));  // inside, near
    EXPECT_FALSE(NFPGuidedStrategy::is_nearly_free({5, 5}, nfps, 0.5));   // deep inside
    EXPECT_TRUE(NFPGuidedStrategy::is_nearly_free({10, 5}, nfps, 0.01));  // on the boundary
    EXPECT_TRUE(bottom_left_front({}).empty());
    EXPECT_EQ(bottom_left_front({{3, 3}}), std::vector<std::uint64_t>{0});
    // A point stays on the front if no other is at least as low and as far left: (0, 5) beats (1,
    // 5) and (2, 3) beats (4, 4), which leaves indices 1 and 2.
    EXPECT_EQ(bottom_left_front({{1, 5}, {0, 5}, {2, 3}, {4, 4}}),
              (std::vector<std::uint64_t>{1, 2}));
}

TEST(StrategyNfpGuided, NonConvexPartsEveryCandidatePassesAndListIsSorted) {
    nfp::NFPCache cache(nfp::NFPCacheConfig{});
    NFPGuidedStrategy s({}, &cache);
    Sheet sheet(rect(0, 0, 300, 200));
    sheet.add_obstacle(rect(140, 0, 20, 40));
    std::vector<Polygon> parts;
    // Only five different shapes occur among the 30 parts, so pairs of shapes repeat and the cache
    // gets asked for the same ones again.
    for (std::uint32_t i = 0; i < 30; ++i) parts.push_back(star(i % 5, 7, 9, 20));
    const std::vector<double> rotations{0.0, std::numbers::pi};
    std::size_t placed = 0;
    for (std::uint32_t i = 0; i < parts.size(); ++i) {
        const auto c = s.find_placement(parts[i], sheet, parts, rotations);
        for (std::size_t k = 0; k < c.size(); ++k) {
            // This has to run before the part is added below, since afterwards the part would
            // collide with its own placement.
            ASSERT_TRUE(sheet.can_place(parts[i], {c[k].x, c[k].y}, c[k].rotation, parts));
            if (k > 0) {
                ASSERT_GE(c[k - 1].score, c[k].score);
            }
        }
        // A part without a candidate is skipped; the count at the end tolerates at most five of
        // these.
        if (c.empty()) continue;
        sheet.add_placement({i, c[0].x, c[0].y, c[0].rotation});
        ++placed;
    }
    EXPECT_GE(placed, 25u);
    // Compares every pair of placed outlines directly, so an overlap shows even if can_place
    // shared the strategy's mistake.
    for (std::size_t a = 0; a < sheet.placed().size(); ++a) {
        const auto& pa = sheet.placed()[a];
        const Polygon qa = pa.placed_polygon(parts[pa.instance]);
        for (std::size_t b = a + 1; b < sheet.placed().size(); ++b) {
            const auto& pb = sheet.placed()[b];
            ASSERT_FALSE(polygons_collide(qa, pb.placed_polygon(parts[pb.instance])));
        }
    }
}

TEST(StrategyNfpGuided, NonPositiveGridStepIsClampedAndTheFallbacksStillFindRoom) {
    NFPGuidedConfig cfg;
    cfg.grid_step = 0.0;
    cfg.max_candidates = 0;  // skip the feasible points: only the fallbacks can answer
    NFPGuidedStrategy s(cfg);
    EXPECT_GT(s.config().grid_step, 0.0);
    Sheet sheet(rect(0, 0, 50, 30));
    const Polygon part = rect(0, 0, 20, 20);
    const auto c = s.find_placement(part, sheet, {part}, {0.0});
    ASSERT_FALSE(c.empty());
    EXPECT_LE(c.size(), 3u);
    // Without a rotation to try there is nothing to propose, even though the part fits.
    EXPECT_TRUE(s.find_placement(part, sheet, {part}, {}).empty());
}

// A strategy that answers with a fixed list, for the hybrid.
class Fixed final : public IPlacementStrategy {
  public:
    // The hybrid takes ownership of the strategy, so the test watches it through these two
    // pointers. Their targets must outlive the object, because later calls write through them.
    explicit Fixed(std::vector<PlacementCandidate> answer, int* calls, ShapeSignatureCache** seen)
        : answer_(std::move(answer)), calls_(calls), seen_(seen) {}
    std::vector<PlacementCandidate> find_placement(const Polygon&, const Sheet&,
                                                   const std::vector<Polygon>&,
                                                   const std::vector<double>&) override {
        ++*calls_;
        return answer_;
    }
    const char* name() const override { return "Fixed"; }
    void set_signature_cache(ShapeSignatureCache* cache) override { *seen_ = cache; }

  private:
    std::vector<PlacementCandidate> answer_;
    int* calls_;
    ShapeSignatureCache** seen_;
};

TEST(StrategyHybrid, FirstNonEmptyAnswerWins) {
    Sheet sheet(rect(0, 0, 100, 100));
    HybridStrategy none;
    EXPECT_TRUE(none.find_placement(rect(0, 0, 1, 1), sheet, {}, {0.0}).empty());
    EXPECT_STREQ(none.name(), "Hybrid");

    int calls[3] = {0, 0, 0};
    ShapeSignatureCache* seen[3] = {nullptr, nullptr, nullptr};
    HybridStrategy h;
    h.add_strategy(std::make_unique<Fixed>(std::vector<PlacementCandidate>{}, &calls[0], &seen[0]));
    // The score follows the usual rule, -(50 * 100000 + 50). The third strategy would offer the
    // better score 0 at the origin, so the test shows that order decides, not score.
    h.add_strategy(std::make_unique<Fixed>(std::vector<PlacementCandidate>{{50, 50, 0, -5000050}},
                                           &calls[1], &seen[1]));
    h.add_strategy(std::make_unique<Fixed>(std::vector<PlacementCandidate>{{0, 0, 0, 0}}, &calls[2],
                                           &seen[2]));
    const auto c = h.find_placement(rect(0, 0, 1, 1), sheet, {}, {0.0});
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].x, 50);  // a later, lower answer is not consulted
    EXPECT_EQ(calls[2], 0);
    ShapeSignatureCache cache;
    // The cache must reach every member, including the third one, which was never asked for a
    // position.
    h.set_signature_cache(&cache);
    for (auto* p : seen) EXPECT_EQ(p, &cache);

    // The engine's mode 2: NFP-guided first, bottom-left second.
    HybridStrategy real;
    real.add_strategy(std::make_unique<NFPGuidedStrategy>());
    real.add_strategy(std::make_unique<BottomLeftStrategy>());
    const Polygon part = rect(0, 0, 10, 10);
    const auto r = real.find_placement(part, sheet, {part}, {0.0});
    ASSERT_FALSE(r.empty());
    EXPECT_NEAR(r[0].x, 0, 1e-9);
    EXPECT_NEAR(r[0].y, 0, 1e-9);
}

TEST(StrategyFactory, StrategyByPlacementMode) {
    struct Case {
        std::int32_t mode;
        const char* name;
    };
    // Mode 7 names no strategy and falls back to bottom-left instead of returning null.
    for (const Case& c :
         {Case{0, "BottomLeft"}, Case{1, "NFPGuided"}, Case{2, "Hybrid"}, Case{7, "BottomLeft"}}) {
        const auto s = make_placement_strategy(c.mode, {}, {}, nullptr, false);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->name(), c.name) << c.mode;
    }
    const auto bl = make_placement_strategy(0, {}, {}, nullptr, false);
    // The cast is valid only because mode 0 yields a BottomLeftStrategy, as the loop above checks
    // by name.
    EXPECT_FALSE(static_cast<const BottomLeftStrategy&>(*bl).config().use_occupancy_grid);
}

}  // namespace
}  // namespace tarsk::placement

namespace tarsk::placement {
namespace {

// One cache and one strategy serve two sheets at different offsets: the cached inner-fit region
// and its point index follow each sheet, so every first candidate lies on that sheet.
TEST(StrategyNfpGuided, CachedRegionsFollowTheSheetTheyAreAskedFor) {
    nfp::NFPCache cache(nfp::NFPCacheConfig{});
    NFPGuidedStrategy s({}, &cache);
    const Polygon part = testing::rect(0, 0, 40, 30);
    // Part and sheet size stay the same and only the offset changes, so a region reused without
    // shifting it would put the second sheet's first candidate near x 0 instead of 1000.
    for (double dx : {0.0, 1000.0, -500.0}) {
        SCOPED_TRACE(dx);
        Sheet sheet(testing::rect(dx, 50, 300, 200));
        const auto c = s.find_placement(part, sheet, {part}, {0.0});
        ASSERT_FALSE(c.empty());
        EXPECT_NEAR(c[0].x, dx, 1e-6);
        EXPECT_NEAR(c[0].y, 50, 1e-6);
    }
}

}  // namespace
}  // namespace tarsk::placement

namespace tarsk::placement {
namespace {

// A U-shaped sheet too low at its base for the part leaves an inner-fit region in two pieces
// (one per arm): both strategies offer positions in the right arm as well as in the left.
TEST(StrategyNfpGuided, EveryPieceOfTheInnerFitRegionGivesCandidates) {
    const Polygon u(
        {{0, 0}, {400, 0}, {400, 300}, {320, 300}, {320, 80}, {80, 80}, {80, 300}, {0, 300}});
    // At height 120 the part cannot fit in the base, which is 80 high, outside the arms. Each arm
    // is 80 wide and the part 60, which leaves 20 of play in x.
    const Polygon part = testing::rect(0, 0, 60, 120);
    nfp::NFPCache cache(nfp::NFPCacheConfig{});
    NFPGuidedStrategy s({}, &cache);
    Sheet sheet(u);
    const auto c = s.find_placement(part, sheet, {part}, {0.0});
    ASSERT_FALSE(c.empty());
    bool right_arm = false;
    for (const auto& p : c) {
        EXPECT_TRUE(sheet.can_place(part, {p.x, p.y}, 0.0, {part}));
        right_arm = right_arm || p.x >= 320.0 - 1e-6;
    }
    EXPECT_TRUE(right_arm);

    BottomLeftStrategy bl;
    // Called directly to see the points before the strategy filters them, so stray points are
    // acceptable and one in each arm is enough.
    const auto points = bl.generate_nfp_boundary_candidates(part, part.bbox(), sheet, {part}, part);
    // Raw region corners, within about a cell of the exact arms (the strategy confirms them
    // later): x in [0, 20] on the left, [320, 340] on the right.
    bool left = false, right = false;
    for (const Vec2& p : points) {
        left = left || (p.x >= -1.0 && p.x <= 21.0);
        right = right || (p.x >= 319.0 && p.x <= 341.0);
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
}

}  // namespace
}  // namespace tarsk::placement
