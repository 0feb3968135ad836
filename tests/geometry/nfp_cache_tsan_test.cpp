/*
 * Runs four threads against one small cache and compares each area they obtain with a reference
 * computed beforehand on a single thread. Mismatches are tallied in an atomic and checked after
 * the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/nfp_fixtures.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"

using namespace tarsk;
using namespace tarsk::nfp;

// Several threads share one small cache (so entries move between tiers and leave while others
// hold them) and compute real no-fit polygons; every answer must equal the single-threaded one.
TEST(NfpCacheConcurrencyTest, SharedCacheGivesConsistentResults) {
    std::mt19937 rng(8);
    std::vector<Polygon> shapes;
    for (int i = 0; i < 6; ++i) shapes.push_back(nfp_fixtures::random_star(rng, 6, 1.0, 4.0));
    std::vector<double> areas(36);
    for (int i = 0; i < 36; ++i) {
        auto r = compute_nfp(shapes[i / 6], shapes[i % 6]);
        ASSERT_TRUE(r);
        areas[i] = r.value().nfp.area();
    }
    // Tier 1 holds 8 * 0.5 = 4 of the 36 pairs, which forces constant demotion.
    NFPCache cache(NFPCacheConfig{8, 1, 0.5, 24});
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 90; ++k) {
                // Since 7 shares no factor with 36, every thread visits all pairs. A thread meets
                // a given pair on the same k % 3 branch each time, but the offset of 5 gives
                // threads 0, 1 and 2 different branches for it.
                const int i = (k * 7 + t * 5) % 36;
                const Polygon& f = shapes[i / 6];
                const Polygon& m = shapes[i % 6];
                const NFPKey key = make_nfp_key(f, 0, m, 0, 24);
                double area;
                if (k % 3 == 0) {
                    area = cache.get_or_compute_nfp(key, [&] { return compute_nfp(f, m).value(); })
                               .nfp.area();
                } else if (auto hit = (k % 3 == 1 ? cache.get_nfp(key) : cache.peek_nfp(key))) {
                    area = hit->nfp.area();
                } else {
                    NFPResult r = compute_nfp(f, m).value();
                    // The area must be read before the result is moved into the cache.
                    area = r.nfp.area();
                    cache.put_nfp(key, std::move(r));
                }
                if (std::fabs(area - areas[i]) > 1e-9) ++mismatches;
                (void)cache.stats();
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
    const NFPCacheStats s = cache.stats();
    EXPECT_LE(s.tier1_count, 4u);
}
