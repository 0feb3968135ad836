// Identity of the shared geometry caches: one shape at two origins or two angles must never be
// handed the other's no-fit polygon, inner-fit region or convex pieces unshifted.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/nfp_fixtures.hpp"
#include "tarsk/nfp/decomposition_nfp.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/nfp/nfp_validation.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::ell;
using nfp_fixtures::overlap_area;
using nfp_fixtures::rect;

namespace {

NFPCacheConfig small_cache() { return NFPCacheConfig{100, 16, 0.9, 24}; }

// Sampled agreement of an NFP with the exact overlap rule: points well inside the region
// overlap, points well outside it do not.
void expect_nfp_matches(const NFPResult& r, const Polygon& fixed, const Polygon& moving,
                        std::uint32_t seed) {
    std::mt19937 rng(seed);
    const BBox b = r.nfp.bbox();
    std::uniform_real_distribution<double> ux(b.min_x - 5, b.max_x + 5);
    std::uniform_real_distribution<double> uy(b.min_y - 5, b.max_y + 5);
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        const Vec2 t{ux(rng), uy(rng)};
        double d = nfp_fixtures::ring_distance(r.nfp.outer, t);
        for (const Polygon& h : r.holes) d = std::fmin(d, nfp_fixtures::ring_distance(h.outer, t));
        for (const Polygon& c : r.components) {
            d = std::fmin(d, nfp_fixtures::ring_distance(c.outer, t));
        }
        if (d < 0.05) continue;
        ++checked;
        const bool overlaps = overlap_area(fixed, moving, t) > 1e-6;
        ASSERT_EQ(r.contains(t), overlaps) << "at " << t.x << "," << t.y;
    }
    EXPECT_GT(checked, 100);
}

}  // namespace

TEST(NfpIdentityTest, QuantisedAngleSeparatesSmallTurnsAndWrapsFullTurns) {
    const double deg = M_PI / 180.0;
    EXPECT_NE(quantised_angle(0.0), quantised_angle(5 * deg));
    EXPECT_NE(quantised_angle(0.0), quantised_angle(3e-6));
    EXPECT_EQ(quantised_angle(0.0), quantised_angle(2 * M_PI));
    EXPECT_EQ(quantised_angle(-M_PI / 2), quantised_angle(3 * M_PI / 2));
    EXPECT_EQ(quantised_angle(std::nan("")), 0u);

    const Polygon strip = rect(0, 0, 1000, 10);
    EXPECT_NE(make_nfp_key(strip, 0.0, strip, 0.0, 24),
              make_nfp_key(strip, 0.0, strip, 5 * deg, 24));
    EXPECT_NE(make_ifp_key(strip, strip, 0.0, 24), make_ifp_key(strip, strip, 5 * deg, 24));
    // Translation alone never changes a key.
    EXPECT_EQ(make_nfp_key(strip, 0.3, strip, 0.0, 24),
              make_nfp_key(strip.translated({40, -7}), 0.3, strip.translated({-3, 9}), 0.0, 24));
}

// Two copies of one pair at different origins and angles, each looked up after the other has
// filled the cache, must match a direct computation in their own frame.
TEST(NfpIdentityTest, CachedNfpIsShiftedToTheCallersFrame) {
    struct Case {
        Vec2 fixed_at;
        Vec2 moving_at;
        double angle;
    };
    NFPCache cache(small_cache());
    const Polygon l0 = ell(60, 40, 15);
    const Polygon r0 = rect(0, 0, 30, 10);
    std::uint32_t seed = 1;
    for (double angle : {0.0, 5 * M_PI / 180.0}) {
        for (const Case& c : {Case{{0, 0}, {0, 0}, angle}, Case{{250, -40}, {13, 77}, angle},
                              Case{{-500, 3}, {-20, -20}, angle}}) {
            const Polygon fixed = l0.rotated_about(l0.centroid(), c.angle).translated(c.fixed_at);
            const Polygon moving = r0.rotated_about(r0.centroid(), c.angle).translated(c.moving_at);
            Result<NFPResult> r = cached_nfp(cache, fixed, moving);
            ASSERT_TRUE(r);
            expect_nfp_matches(r.value(), fixed, moving, seed++);
        }
    }
    // Copies at other origins are hits (a rotated outline may hash apart after a shift, which
    // costs a computation but never a wrong answer).
    EXPECT_GE(cache.stats().tier1_hits, 3u);
}

TEST(NfpIdentityTest, CachedIfpFollowsTheSheetAndThePart) {
    NFPCache cache(small_cache());
    const Polygon part = rect(0, 0, 100, 50);
    struct Case {
        Vec2 sheet_at;
        Vec2 part_at;
    };
    for (const Case& c :
         {Case{{0, 0}, {0, 0}}, Case{{500, 300}, {77, -3}}, Case{{-10, 4}, {1, 1}}}) {
        const Polygon sheet = rect(0, 0, 1000, 500).translated(c.sheet_at);
        const Polygon p = part.translated(c.part_at);
        Result<IFPResult> r = cached_ifp(cache, sheet, p);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r.value().valid);
        Result<IFPResult> direct = compute_ifp(sheet, p);
        ASSERT_TRUE(direct);
        const BBox got = Polygon(r.value().region).bbox();
        const BBox want = Polygon(direct.value().region).bbox();
        EXPECT_NEAR(got.min_x, want.min_x, 1e-9);
        EXPECT_NEAR(got.min_y, want.min_y, 1e-9);
        EXPECT_NEAR(got.max_x, want.max_x, 1e-9);
        EXPECT_NEAR(got.max_y, want.max_y, 1e-9);
        // The region's corners put the part exactly on the sheet's corners.
        EXPECT_NEAR(got.min_x + 0 + c.part_at.x, c.sheet_at.x, 1e-9);
        EXPECT_NEAR(r.value().centroid.x, direct.value().centroid.x, 1e-9);
    }
    EXPECT_EQ(cache.stats().ifp_count, 1u);
}

// A 990 x 10 strip turned by 5 degrees needs a much smaller region than at 0 degrees; the
// turned copy must get its own, not the 0-degree one.
TEST(NfpIdentityTest, FiveDegreesNeverSharesTheZeroDegreeRegion) {
    NFPCache cache(small_cache());
    const Polygon sheet = rect(0, 0, 1000, 500);
    const Polygon strip = rect(0, 0, 990, 10);
    Result<IFPResult> at0 = cached_ifp(cache, sheet, strip);
    ASSERT_TRUE(at0);
    ASSERT_TRUE(at0.value().valid);
    const Polygon turned = strip.rotated_about(strip.centroid(), 5 * M_PI / 180.0);
    Result<IFPResult> at5 = cached_ifp(cache, sheet, turned);
    Result<IFPResult> direct = compute_ifp(sheet, turned);
    ASSERT_TRUE(at5);
    ASSERT_TRUE(direct);
    ASSERT_EQ(at5.value().valid, direct.value().valid);
    const BBox got = Polygon(at5.value().region).bbox();
    const BBox want = Polygon(direct.value().region).bbox();
    EXPECT_NEAR(got.max_x, want.max_x, 1e-9);
    EXPECT_NEAR(got.max_y, want.max_y, 1e-9);
    // Every corner of the 5-degree region keeps the turned strip on the sheet.
    for (const Vec2& t : at5.value().region) {
        const BBox b = turned.translated(t).bbox();
        EXPECT_GE(b.min_x, -1e-6);
        EXPECT_LE(b.max_x, 1000 + 1e-6);
        EXPECT_GE(b.min_y, -1e-6);
        EXPECT_LE(b.max_y, 500 + 1e-6);
    }
}

// Results leave the cache as values: evicting the entry afterwards leaves them intact.
TEST(NfpIdentityTest, HandedOutResultsOutliveEviction) {
    NFPCache cache(NFPCacheConfig{2, 0, 0.5, 24});
    const Polygon a = rect(0, 0, 10, 10);
    NFPCache::NFPPtr held;
    ASSERT_TRUE(cached_nfp(cache, a, a));
    held = cache.peek_nfp(make_nfp_key(a, 0.0, a, 0.0, 0));
    ASSERT_TRUE(held);
    for (int i = 1; i < 20; ++i) ASSERT_TRUE(cached_nfp(cache, a, rect(0, 0, i, 2 * i)));
    EXPECT_FALSE(cache.peek_nfp(make_nfp_key(a, 0.0, a, 0.0, 0)));
    EXPECT_NEAR(std::fabs(held->nfp.area()), 400.0, 1e-6);
}

TEST(NfpIdentityTest, DecompositionPiecesFollowTheShape) {
    const Polygon l0 = ell(80, 50, 12).translated({3.25, -1.5});
    Result<std::vector<Polygon>> first = cached_convex_decomposition(l0);
    ASSERT_TRUE(first);
    for (Vec2 d : {Vec2{100, 50}, Vec2{-400.5, 7}}) {
        const Polygon moved = l0.translated(d);
        Result<std::vector<Polygon>> again = cached_convex_decomposition(moved);
        ASSERT_TRUE(again);
        ASSERT_EQ(again.value().size(), first.value().size());
        double area = 0.0;
        for (const Polygon& piece : again.value()) {
            area += std::fabs(piece.area());
            // Every piece lies inside the moved shape.
            for (const Vec2& v : piece.outer) EXPECT_TRUE(moved.contains(v));
        }
        EXPECT_NEAR(area, std::fabs(l0.area()), 1e-6);
    }
}

// A self-intersecting (bow-tie) no-fit polygon keeps both lobes forbidden: the smaller one as a
// component, never silently dropped.
TEST(NfpIdentityTest, EveryLobeOfASelfIntersectingNfpStaysForbidden) {
    NFPResult r;
    r.nfp = Polygon({{0, 0}, {10, 10}, {10, 0}, {0, 12}});  // crossing edges, two lobes
    Result<NFPResult> v = validate_nfp(r);
    ASSERT_TRUE(v);
    const NFPResult& out = v.value();
    EXPECT_FALSE(out.components.empty());
    // Points deep in each lobe are forbidden.
    EXPECT_TRUE(out.contains({1.5, 4.5}));
    EXPECT_TRUE(out.contains({9, 4.5}));
}
