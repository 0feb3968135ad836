/*
 * Checks how the no-fit and inner-fit cache builds keys, counts lookups and moves entries. No-fit
 * results enter tier 1, fall to tier 2 when the first tier passes its high-water mark, and leave
 * when tier 2 exceeds its byte budget; a get brings them back. Inner-fit results live in a
 * separate store with one limit. The tests use tiny capacities and results of chosen vertex
 * counts, so each demotion or eviction can be predicted from the order of calls.
 */
#include "tarsk/nfp/nfp_cache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "support/nfp_fixtures.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::rect;

namespace {

// Distinct i give distinct keys, with both rotation buckets at 0.
NFPKey key(std::uint64_t i) { return NFPKey{i, i * 7 + 1, 0, 0}; }

// Puts the vertices on a unit circle; only their number matters, since it sets the entry's
// estimated size.
NFPResult result_with(std::size_t vertices) {
    NFPResult r;
    for (std::size_t i = 0; i < vertices; ++i) {
        const double a = 2.0 * M_PI * static_cast<double>(i) / static_cast<double>(vertices);
        r.nfp.outer.push_back({std::cos(a), std::sin(a)});
    }
    return r;
}

}  // namespace

TEST(NfpCacheTest, RotationBuckets) {
    struct Case {
        double angle;
        std::uint16_t buckets;
        std::uint16_t expected;
    };
    // With 24 buckets each spans 15 degrees, centred on its multiple: 7.4 degrees rounds to 0 and
    // 7.6 to 1. An angle just under a full turn rounds to 24 and wraps to 0, and -90 degrees
    // counts as 270, bucket 18.
    const double deg = M_PI / 180.0;
    for (const Case& c :
         {Case{1.0, 0, 0}, Case{0.0, 24, 0}, Case{M_PI / 2, 24, 6}, Case{-M_PI / 2, 24, 18},
          Case{2 * M_PI - 0.01, 24, 0}, Case{7.4 * deg, 24, 0}, Case{7.6 * deg, 24, 1},
          Case{std::numeric_limits<double>::quiet_NaN(), 24, 0},
          Case{std::numeric_limits<double>::infinity(), 24, 0}, Case{1e300, 24, 0}}) {
        const std::uint16_t b = rotation_bucket(c.angle, c.buckets);
        // The reduced value of so large an angle is only rounding noise, so just the range is
        // checked.
        if (c.angle == 1e300) {
            EXPECT_LT(b, 24);
        } else {
            EXPECT_EQ(b, c.expected) << c.angle;
        }
    }
    // A bucket count of 0 switches rotation off: the angles 1.0 and 2.0 leave no trace in the key.
    const NFPKey k = make_nfp_key(rect(0, 0, 2, 1), 1.0, rect(5, 5, 6, 6), 2.0, 0);
    EXPECT_EQ(k.fixed_bucket, 0);
    EXPECT_EQ(k.moving_bucket, 0);
    // Translated copies share a key, which lets one stored result serve a shape wherever it lies.
    EXPECT_EQ(k, make_nfp_key(rect(3, 3, 5, 4), 1.0, rect(0, 0, 1, 1), 2.0, 0));
    EXPECT_EQ(make_ifp_key(rect(0, 0, 9, 9), rect(0, 0, 1, 1), M_PI, 24).part_bucket, 12);
}

TEST(NfpCacheTest, KeyHashFollowsFnvCombination) {
    // Hash of one u16 0 by FNV-1a over two zero bytes, combined by hand.
    auto fnv = [](std::uint64_t v, int n) {
        std::uint64_t h = 0xcbf29ce484222325ULL;
        for (int i = 0; i < n; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 0x100000001b3ULL;
        }
        return h;
    };
    const IFPKey k{1, 2, 3};
    std::uint64_t h = fnv(1, 8);
    // The first field's hash is the seed and the others are folded in by order, so swapping fields
    // changes the result. The shifts read h as it was before the update.
    for (std::uint64_t f : {fnv(2, 8), fnv(3, 2)}) h ^= f + 0x9e3779b9ULL + (h << 6) + (h >> 2);
    EXPECT_EQ(IFPKeyHash{}(k), static_cast<std::size_t>(h));
    EXPECT_NE(NFPKeyHash{}(key(1)), NFPKeyHash{}(key(2)));
}

TEST(NfpCacheTest, SizeEstimatesAndFreshStats) {
    // Each vertex costs 16 bytes on top of a fixed 216: 10 * 16 + 216 = 376.
    EXPECT_EQ(nfp_entry_bytes(result_with(10)), 376u);
    IFPResult i;
    i.region = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EXPECT_EQ(ifp_entry_bytes(i), 192u);
    NFPCache cache(NFPCacheConfig{});
    const NFPCacheStats s = cache.stats();
    EXPECT_EQ(s.tier1_count + s.tier2_count + s.ifp_count + s.tier1_hits + s.tier1_misses, 0u);
    // With no lookups yet the rates are 0 rather than a division by zero.
    EXPECT_EQ(s.nfp_hit_rate, 0.0);
    EXPECT_EQ(s.ifp_hit_rate, 0.0);
}

TEST(NfpCacheTest, TierOneDemotesLeastRecentlyUsedAtHighWater) {
    // Tier 1 holds 1000 * 0.9 = 900 entries before it starts to demote.
    NFPCache cache(NFPCacheConfig{1000, 512, 0.9, 24});
    for (std::uint64_t i = 0; i < 900; ++i) cache.put_nfp(key(i), result_with(4));
    EXPECT_EQ(cache.stats().tier1_count, 900u);
    // Peeking changes nothing: key 0 is still the first to go.
    ASSERT_TRUE(cache.peek_nfp(key(0)));
    ASSERT_TRUE(cache.contains_nfp(key(0)));
    cache.put_nfp(key(900), result_with(4));
    NFPCacheStats s = cache.stats();
    EXPECT_EQ(s.tier1_count, 900u);
    EXPECT_EQ(s.tier2_count, 1u);
    EXPECT_EQ(s.tier1_hits + s.tier1_misses, 0u);
    // Key 0 went to tier 2; a get promotes it back.
    auto hit = cache.get_nfp(key(0));
    ASSERT_TRUE(hit);
    s = cache.stats();
    EXPECT_EQ(s.tier2_hits, 1u);
    // A tier 2 hit also counts as a tier 1 miss, yet the overall rate is 1.0 because the lookup
    // did succeed.
    EXPECT_EQ(s.tier1_misses, 1u);
    EXPECT_EQ(s.tier2_count, 1u);  // promotion demoted the next least recent
    EXPECT_EQ(s.nfp_hit_rate, 1.0);
    // The estimate covers both tiers: 900 entries plus 1, at 4 * 16 + 216 = 280 bytes each.
    EXPECT_EQ(s.estimated_bytes, 901u * nfp_entry_bytes(result_with(4)));
    for (std::uint64_t i = 2000; i < 4000; ++i) cache.put_nfp(key(i), result_with(4));
    EXPECT_LE(cache.stats().tier1_count, 900u);
}

TEST(NfpCacheTest, TierTwoEvictsByBytes) {
    // 1 MiB budget at high water 0.5: 524288 bytes. Tier 1 holds at most 1 entry (2 x 0.5).
    NFPCache cache(NFPCacheConfig{2, 1, 0.5, 24});
    const std::uint64_t e = nfp_entry_bytes(result_with(10000));  // 160216 bytes
    for (std::uint64_t i = 0; i < 5; ++i) cache.put_nfp(key(i), result_with(10000));
    const NFPCacheStats s = cache.stats();
    EXPECT_EQ(s.tier1_count, 1u);
    EXPECT_EQ(s.tier2_count, 3u);  // 3 x 160216 fits, 4 do not
    EXPECT_EQ(s.estimated_bytes, 4 * e);
    // Five puts push keys 0 to 3 out of tier 1; the fourth of these overfills tier 2, so the
    // oldest, key 0, is evicted.
    EXPECT_FALSE(cache.contains_nfp(key(0)));
    EXPECT_TRUE(cache.contains_nfp(key(1)));
    // An entry larger than the budget is still stored, alone.
    cache.put_nfp(key(10), result_with(40000));
    // This put demotes key 10, whose 640216 bytes exceed the whole budget; everything else in tier
    // 2 is evicted to make way for it.
    cache.put_nfp(key(11), result_with(4));
    EXPECT_EQ(cache.stats().tier2_count, 1u);
    EXPECT_TRUE(cache.contains_nfp(key(10)));
}

TEST(NfpCacheTest, GetOrComputeCountsAndStores) {
    NFPCache cache(NFPCacheConfig{});
    int calls = 0;
    auto compute = [&calls]() {
        ++calls;
        return result_with(5);
    };
    NFPResult a = cache.get_or_compute_nfp(key(1), compute);
    EXPECT_EQ(a.nfp.outer.size(), 5u);
    NFPCacheStats s = cache.stats();
    // A single call that has to compute records two misses, not one.
    EXPECT_EQ(s.tier1_misses, 2u);
    EXPECT_EQ(s.nfp_misses, 2u);
    NFPResult b = cache.get_or_compute_nfp(key(1), compute);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cache.stats().tier1_hits, 1u);
    EXPECT_EQ(b.nfp.outer, a.nfp.outer);

    // A throwing computation leaves the cache as it was and the lock free.
    EXPECT_THROW(
        cache.get_or_compute_nfp(key(2), []() -> NFPResult { throw std::runtime_error("x"); }),
        std::runtime_error);
    EXPECT_FALSE(cache.contains_nfp(key(2)));
    // Calling an empty std::function throws bad_function_call. The next call uses the same key, so
    // it would hang on a lock still held and would not compute if anything had been stored.
    EXPECT_THROW(cache.get_or_compute_ifp(IFPKey{1, 1, 0}, std::function<IFPResult()>()),
                 std::bad_function_call);
    IFPResult r = cache.get_or_compute_ifp(IFPKey{1, 1, 0}, [] {
        IFPResult i;
        i.valid = true;
        return i;
    });
    EXPECT_TRUE(r.valid);
    EXPECT_TRUE(cache.peek_ifp(IFPKey{1, 1, 0})->valid);
}

TEST(NfpCacheTest, IfpStoreEvictsLeastRecentlyUsed) {
    NFPCache cache(NFPCacheConfig{3, 512, 0.9, 24});
    // All three entries stay although 3 * 0.9 is below 3: this store is bounded by the full entry
    // limit, not the high-water mark.
    for (std::uint64_t i = 0; i < 3; ++i) cache.put_ifp(IFPKey{i, 0, 0}, IFPResult{});
    ASSERT_TRUE(cache.get_ifp(IFPKey{0, 0, 0}));  // 1 is now least recent
    cache.put_ifp(IFPKey{9, 0, 0}, IFPResult{});
    EXPECT_FALSE(cache.peek_ifp(IFPKey{1, 0, 0}));
    EXPECT_TRUE(cache.peek_ifp(IFPKey{0, 0, 0}));
    EXPECT_FALSE(cache.get_ifp(IFPKey{1, 0, 0}));
    // The two peeks above are not counted, which leaves one hit and one miss.
    const NFPCacheStats s = cache.stats();
    EXPECT_EQ(s.ifp_count, 3u);
    EXPECT_EQ(s.ifp_hits, 1u);
    EXPECT_EQ(s.ifp_misses, 1u);
    EXPECT_DOUBLE_EQ(s.ifp_hit_rate, 0.5);
}

TEST(NfpCacheTest, HandedOutResultsOutliveEviction) {
    // A limit of 2 at high water 0.5 leaves one place in tier 1, and tier 2 has a byte budget of
    // 0, so later puts soon drive key 1 out.
    NFPCache cache(NFPCacheConfig{2, 0, 0.5, 24});
    cache.put_nfp(key(1), result_with(6));
    // The pointer shares ownership of the result, so eviction drops only the cache's own
    // reference.
    NFPCache::NFPPtr held = cache.get_nfp(key(1));
    for (std::uint64_t i = 2; i < 50; ++i) cache.put_nfp(key(i), result_with(6));
    EXPECT_FALSE(cache.contains_nfp(key(1)));
    ASSERT_TRUE(held);
    EXPECT_EQ(held->nfp.outer.size(), 6u);
    EXPECT_EQ(&NFPCache::global(), &NFPCache::global());
    EXPECT_EQ(NFPCache::global().config().max_entries, 1000u);
}
