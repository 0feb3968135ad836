/*
 * Pins down how an index range is split into chunks and run on threads. Fixed chunk lists cover
 * the split itself; parallel_for then runs over ranges on both sides of the threshold, and finally
 * with two chunks that throw.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tarsk/placement/parallel.hpp"

namespace tarsk::placement {
namespace {

using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(StrategyParallel, ChunksAreFormedFromZeroUpward) {
    struct Case {
        std::size_t count, threads;
        Chunks expected;
    };
    // Fewer than 100 indices stay in one chunk. Otherwise the chunk size is rounded up and the
    // last chunk takes the rest: 101 on 4 gives 26, 26, 26 and 23.
    const Case cases[] = {
        {0, 4, {}},
        {99, 8, {{0, 99}}},
        {100, 4, {{0, 25}, {25, 50}, {50, 75}, {75, 100}}},
        {101, 4, {{0, 26}, {26, 52}, {52, 78}, {78, 101}}},
        {100, 3, {{0, 34}, {34, 68}, {68, 100}}},
        {5000, 1, {{0, 5000}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parallel_chunks(c.count, c.threads), c.expected)
            << c.count << " on " << c.threads;
    }
    // Thread count 0: the hardware concurrency (or 4), never more chunks than threads.
    const Chunks chunks = parallel_chunks(1000, 0);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().first, 0u);
    EXPECT_EQ(chunks.back().second, 1000u);
}

TEST(StrategyParallel, EveryIndexRunsOnceSmallRangesOnTheCallersThread) {
    for (std::size_t count : {0u, 99u, 100u, 1001u}) {
        std::vector<int> hits(count, 0);
        std::vector<std::thread::id> who(count);
        parallel_for(
            count,
            [&](std::size_t i) {
                // Plain ints suffice because each index has its own slot and parallel_for returns
                // only when all work is done.
                ++hits[i];
                who[i] = std::this_thread::get_id();
            },
            8);
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(hits[i], 1) << count << " " << i;
        if (count < kParallelThreshold) {
            for (const auto& id : who) EXPECT_EQ(id, std::this_thread::get_id());
        }
    }
}

TEST(StrategyParallel, ExceptionReachesTheCallerAfterEveryChunkFinished) {
    std::atomic<int> done{0};
    try {
        parallel_for(
            400,
            [&](std::size_t i) {
                // The two types tell the chunks apart: the handler below does not catch a
                // logic_error, so passing on the second chunk's exception would fail the test.
                if (i == 0) throw std::runtime_error("first chunk");
                if (i == 150) throw std::logic_error("second chunk");
                // Slows the last chunk, so a return before it finished would leave the count
                // short.
                if (i >= 300) std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++done;
            },
            4);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first chunk");
    }
    // Chunk 0 stopped at its first index and chunk 1 at index 150; chunks 2 and 3 ran fully.
    EXPECT_EQ(done.load(), 50 + 200);
}

}  // namespace
}  // namespace tarsk::placement
