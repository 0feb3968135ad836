#include "tarsk/nfp/nfp_stop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <thread>

#include "support/nfp_fixtures.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"

using namespace tarsk;
using namespace tarsk::nfp;

namespace {

// A stop test that answers true from its `fire_at`-th poll on (1 = the first poll), counting
// every poll.
struct CountingStop {
    int fire_at = 0;
    int polls = 0;
    bool operator()() { return ++polls >= fire_at; }
};

}  // namespace

// The Minkowski difference unites its swept quads block by block; pairs of outlines large
// enough for one, two and many blocks must still give the exact forbidden region.
TEST(NfpStopTest, BlockwiseMinkowskiDifferenceMatchesExactOverlap) {
    struct Case {
        int fixed_vertices;
        int moving_vertices;
    };
    const Case cases[] = {{8, 6}, {40, 40}, {90, 70}, {130, 10}};
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        const Polygon fixed = nfp_fixtures::random_star(rng, c.fixed_vertices, 2.0, 9.0);
        const Polygon moving = nfp_fixtures::random_star(rng, c.moving_vertices, 1.0, 5.0);
        const auto r = compute_nfp_with_strategy(fixed, moving, NFPStrategy::MinkowskiDiff);
        ASSERT_TRUE(r.is_ok()) << c.fixed_vertices << "x" << c.moving_vertices;
        EXPECT_TRUE(
            nfp_fixtures::reference_disagreements(fixed, moving, r.value(), rng, 80).empty())
            << c.fixed_vertices << "x" << c.moving_vertices;
        // The same region as the convex pieces give.
        const auto d = compute_nfp_with_strategy(fixed, moving, NFPStrategy::Decomposition);
        ASSERT_TRUE(d.is_ok());
        EXPECT_NEAR(r.value().nfp.area(), d.value().nfp.area(), 1e-3 * d.value().nfp.area())
            << c.fixed_vertices << "x" << c.moving_vertices;
    }
}

// A stop seen at any point of any strategy abandons the computation with Cancelled; a stop
// that never comes changes nothing. Every strategy polls at least once on a dense pair.
TEST(NfpStopTest, EveryStrategyAbandonsAtAStop) {
    std::mt19937 rng(7);
    const Polygon fixed = nfp_fixtures::random_star(rng, 60, 2.0, 9.0);
    const Polygon moving = nfp_fixtures::random_star(rng, 50, 1.0, 5.0);
    struct Case {
        const char* name;
        std::function<Result<NFPResult>()> run;
    };
    const Case cases[] = {
        {"auto", [&] { return compute_nfp(fixed, moving); }},
        {"minkowski",
         [&] { return compute_nfp_with_strategy(fixed, moving, NFPStrategy::MinkowskiDiff); }},
        {"decomposition",
         [&] { return compute_nfp_with_strategy(fixed, moving, NFPStrategy::Decomposition); }},
        {"orbiting",
         [&] { return compute_nfp_with_strategy(fixed, moving, NFPStrategy::Orbiting); }},
        {"raster", [&] { return compute_nfp_with_strategy(fixed, moving, NFPStrategy::Raster); }},
    };
    for (const Case& c : cases) {
        const auto plain = c.run();
        ASSERT_TRUE(plain.is_ok()) << c.name;
        // Stops at the first, second and fifth poll.
        for (int fire_at : {1, 2, 5}) {
            CountingStop stop{fire_at, 0};
            Result<NFPResult> r = Result<NFPResult>::from_value({});
            {
                StopScope scope([&stop] { return stop(); });
                r = c.run();
            }
            if (stop.polls < fire_at) {
                // Finished before the stop came: the full answer.
                ASSERT_TRUE(r.is_ok()) << c.name << " " << fire_at;
                EXPECT_EQ(r.value().nfp.outer.size(), plain.value().nfp.outer.size()) << c.name;
            } else {
                ASSERT_FALSE(r.is_ok()) << c.name << " " << fire_at;
                EXPECT_EQ(r.error_code(), ErrorCode::Cancelled) << c.name << " " << fire_at;
            }
        }
        EXPECT_FALSE(stop_requested());  // the scope is gone with its block
        {
            StopScope never([] { return false; });
            const auto r = c.run();
            ASSERT_TRUE(r.is_ok()) << c.name;
            EXPECT_EQ(r.value().nfp.outer.size(), plain.value().nfp.outer.size()) << c.name;
            EXPECT_EQ(r.value().extra_points.size(), plain.value().extra_points.size()) << c.name;
        }
    }
}

// Nothing abandoned is cached: the cache stays empty under a stop, and the same pair computed
// later without one is the full result, stored once.
TEST(NfpStopTest, AbandonedResultsAreNeverCached) {
    std::mt19937 rng(11);
    const Polygon fixed = nfp_fixtures::random_star(rng, 48, 2.0, 9.0);
    const Polygon moving = nfp_fixtures::random_star(rng, 36, 1.0, 5.0);
    NFPCache reference(NFPCacheConfig{});
    const auto plain = cached_nfp(reference, fixed, moving);
    ASSERT_TRUE(plain.is_ok());
    NFPCache cache(NFPCacheConfig{});
    for (int fire_at : {1, 3, 8}) {
        CountingStop stop{fire_at, 0};
        StopScope scope([&stop] { return stop(); });
        const auto r = cached_nfp(cache, fixed, moving);
        if (r.is_ok()) {
            EXPECT_EQ(r.value().nfp.outer.size(), plain.value().nfp.outer.size());
        } else {
            EXPECT_EQ(r.error_code(), ErrorCode::Cancelled);
        }
        EXPECT_EQ(cache.stats().tier1_count, r.is_ok() ? 1u : 0u) << fire_at;
        if (r.is_ok()) break;
    }
    const auto later = cached_nfp(cache, fixed, moving);
    ASSERT_TRUE(later.is_ok());
    EXPECT_EQ(later.value().nfp.outer.size(), plain.value().nfp.outer.size());
    EXPECT_EQ(later.value().extra_points.size(), plain.value().extra_points.size());
    EXPECT_EQ(cache.stats().tier1_count, 1u);
}

// Scopes nest: the inner test holds while it lives, then the outer one again; other threads
// never see this thread's test.
TEST(NfpStopTest, ScopesNestPerThread) {
    std::atomic<bool> outer_flag{false};
    StopScope outer([&] { return outer_flag.load(); });
    EXPECT_FALSE(stop_requested());
    {
        StopScope inner([] { return true; });
        EXPECT_TRUE(stop_requested());
        bool other_thread_sees = true;
        std::thread t([&] { other_thread_sees = stop_requested(); });
        t.join();
        EXPECT_FALSE(other_thread_sees);
    }
    EXPECT_FALSE(stop_requested());
    outer_flag = true;
    EXPECT_TRUE(stop_requested());
}
