/*
 * Checks how repeated optimizer runs are spread over threads, seeded and compared. A stub result
 * replaces a real optimizer, so each test decides what a run returns or throws, and summarize
 * reduces it to the values that are compared. Run callbacks may execute on several workers at
 * once, so what they share is guarded by a mutex or is atomic. The tests read it after
 * run_multi_start has returned.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

#include "tarsk/optimizers/multi_start.hpp"

namespace tarsk::optimizers {
namespace {

// A stand-in for an optimizer result.
struct StubResult {
    std::size_t placed = 0;
    double fitness = 0.0;
    double box_area = 0.0;
    std::uint32_t seed = 0;
    std::uint64_t run = std::numeric_limits<std::uint64_t>::max();  // never ran
    // Negative until a time is stored, so a check for at least 0 proves that run_multi_start
    // filled it in.
    double elapsed_ms = -1.0;
};

// The braces fill RunSummary by position, so the order of these three values matters.
RunSummary summarize(const StubResult& r) { return {r.placed, r.fitness, r.box_area}; }

TEST(MultiStart, WorkerCount) {
    struct Case {
        std::uint64_t runs, threads;
        std::size_t expected;
    };
    // The count is the smaller of runs and threads, capped at 256. One run or none needs no
    // worker, since the calling thread does the work.
    const Case cases[] = {{0, 8, 0}, {1, 8, 0}, {3, 8, 3}, {5, 2, 2}, {1000000, 100000, 256}};
    for (const auto& c : cases) {
        EXPECT_EQ(multi_start_worker_count(c.runs, c.threads), c.expected)
            << c.runs << "/" << c.threads;
    }
    EXPECT_GE(multi_start_worker_count(64, 0), 1u);
}

#if defined(__linux__)
// A thread held to one core starts one worker, not one per core of the machine.
TEST(MultiStart, WorkerCountFollowsTheCoresTheProcessMayUse) {
    std::size_t usable = 0, workers = 0;
    // The affinity calls with pid 0 act on the calling thread, so a separate thread takes the
    // restriction and the test's own thread keeps its cores. An early return leaves both counts at
    // 0, which fails the checks below.
    std::thread held([&] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) return;
        // Core 0 may be outside the permitted set, so the first permitted core is searched for.
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &set)) ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) return;
        usable = tarsk::tasks::hardware_threads();
        workers = multi_start_worker_count(4, 0);
    });
    // Joining first makes it valid to read the two plain counters written by the thread.
    held.join();
    EXPECT_EQ(usable, 1u);
    EXPECT_EQ(workers, 1u);
}
#endif

TEST(MultiStart, ThreeRunsOnEightThreadsStartExactlyThreeWorkers) {
    // Every run waits until three runs are in flight at once: only three concurrent workers let
    // the test finish without the timeout. The calling thread may be one of them.
    std::mutex m;
    std::condition_variable cv;
    int in_flight = 0;
    std::set<std::thread::id> threads;
    auto run = [&](std::uint32_t seed, std::uint64_t idx) {
        std::unique_lock<std::mutex> lock(m);
        ++in_flight;
        threads.insert(std::this_thread::get_id());
        cv.notify_all();
        // Waiting releases the mutex, which lets the other runs enter. The count is never lowered,
        // so a run that wakes late still sees 3.
        cv.wait_for(lock, std::chrono::seconds(5), [&] { return in_flight >= 3; });
        StubResult r;
        r.seed = seed;
        r.run = idx;
        return r;
    };
    // A value no correct call reports, so the check shows that the count was written.
    std::size_t started = 99;
    MultiStartSettings s;
    s.runs = 3;
    s.threads = 8;
    s.seed = 7;
    auto best = run_multi_start<StubResult>(s, run, summarize, &started);
    EXPECT_EQ(started, 3u);
    EXPECT_EQ(in_flight, 3);
    EXPECT_EQ(threads.size(), 3u);
    EXPECT_GE(best.elapsed_ms, 0.0);
}

TEST(MultiStart, OneRunStaysInTheCallingThreadWithTheConfiguredSeed) {
    // Zero runs behaves as one: the callback is still called.
    for (std::uint64_t runs : {0u, 1u}) {
        std::thread::id where;
        // Starts different from the expected 0, so the check also proves that the callback ran.
        std::uint32_t seen_seed = 1;
        MultiStartSettings s;
        s.runs = runs;
        s.threads = 8;
        s.seed = 0;  // the optimizer seeds itself from the clock
        std::size_t started = 99;
        auto r = run_multi_start<StubResult>(
            s,
            [&](std::uint32_t seed, std::uint64_t) {
                where = std::this_thread::get_id();
                seen_seed = seed;
                StubResult out;
                out.elapsed_ms = 12.5;
                return out;
            },
            summarize, &started);
        EXPECT_EQ(started, 0u);
        EXPECT_EQ(where, std::this_thread::get_id());
        EXPECT_EQ(seen_seed, 0u);
        EXPECT_EQ(r.elapsed_ms, 12.5);  // the run's own time is kept
    }
}

TEST(MultiStart, SeedsFollowTheRunIndex) {
    MultiStartSettings s;
    s.runs = 5;
    s.threads = 2;
    s.seed = 7;
    std::mutex m;
    std::set<std::pair<std::uint64_t, std::uint32_t>> seen;
    run_multi_start<StubResult>(
        s,
        [&](std::uint32_t seed, std::uint64_t idx) {
            std::lock_guard<std::mutex> lock(m);
            seen.insert({idx, seed});
            return StubResult{};
        },
        summarize);
    const std::set<std::pair<std::uint64_t, std::uint32_t>> expected{
        {0, 7}, {1, 8}, {2, 9}, {3, 10}, {4, 11}};
    EXPECT_EQ(seen, expected);

    // A nonzero base seed simply has the run index added.
    EXPECT_EQ(multi_start_seed(0xFFFFFFFFu, 1, 0, 0), 0u);  // 32-bit wrap-around
    // With base seed 0 the fourth argument is the base: 100 + 24690 + 67890 = 92680.
    EXPECT_EQ(multi_start_seed(0, 2, 1, 100), 100u + 2 * 12345u + 67890u);
}

// Placed count decides first, then fitness, then box area. Fitness 0.8000005 against 0.8 differs
// by 5e-7, within the 1e-6 tolerance, so the box decides: 94.9 is below 0.95 x 100 and wins, while
// 95.0 is not.
TEST(MultiStart, BestOfRunsComparison) {
    struct Case {
        RunSummary best, candidate;
        bool replaces;
        const char* why;
    };
    const Case cases[] = {
        {{5, 0.9, 100}, {6, 0.1, 1e9}, true, "more placements win"},
        {{6, 0.1, 1}, {5, 0.9, 1}, false, "fewer placements lose"},
        {{5, 0.8, 100}, {5, 0.8000011, 100}, true, "fitness higher by more than 1e-6"},
        {{5, 0.8, 100}, {5, 0.8000005, 94.9}, true, "tie: box below 0.95 x best box"},
        {{5, 0.8, 100}, {5, 0.8000005, 95.0}, false, "tie: box exactly 0.95 x best box"},
        {{5, 0.8, 100}, {5, 0.8000005, 96.0}, false, "tie: box only slightly smaller"},
        {{5, 0.8000005, 100}, {5, 0.8, 90}, true, "tie from below, smaller box"},
        {{5, 0.8, 100}, {5, 0.79, 1}, false, "lower fitness loses whatever its box"},
        {{0, 0, 0}, {0, 0, 0}, false, "two empty runs"},
    };
    // The table lists the best run first, but run_beats takes the candidate first.
    for (const auto& c : cases) EXPECT_EQ(run_beats(c.candidate, c.best), c.replaces) << c.why;

    EXPECT_EQ(layout_box_area(BBox{}), 0.0);
    EXPECT_EQ(layout_box_area(BBox{1, 2, 4, 6}), 12.0);
}

TEST(MultiStart, PicksTheBestSlot) {
    MultiStartSettings s;
    s.runs = 4;
    s.threads = 2;
    s.seed = 1;
    auto best = run_multi_start<StubResult>(
        s,
        [](std::uint32_t, std::uint64_t idx) {
            StubResult r;
            r.run = idx;
            r.placed = 10;
            r.fitness = 0.8;
            // Count and fitness tie in all four runs, so only the box of 50, below 0.95 x 100, can
            // single out run 2.
            r.box_area = idx == 2 ? 50.0 : 100.0;
            return r;
        },
        summarize);
    EXPECT_EQ(best.run, 2u);
    EXPECT_GE(best.elapsed_ms, 0.0);
}

TEST(MultiStart, AThrowingRunReachesTheCallerAfterEveryWorkerIsJoined) {
    MultiStartSettings s;
    s.runs = 6;
    s.threads = 3;
    s.seed = 1;
    std::atomic<int> finished{0};
    auto run = [&](std::uint32_t, std::uint64_t idx) {
        // An exception leaving a thread's function would terminate the process, so it has to be
        // carried over to the caller.
        if (idx == 1) throw std::runtime_error("decoder failed");
        ++finished;
        return StubResult{};
    };
    try {
        run_multi_start<StubResult>(s, run, summarize);
        FAIL() << "the run's exception was swallowed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "decoder failed");
    }
    // Run 1 never counts, so at most 5 of the 6 finish; runs not yet started may be skipped.
    EXPECT_LE(finished.load(), 5);
    // The process goes on and the rule can run again.
    s.runs = 2;
    EXPECT_NO_THROW(run_multi_start<StubResult>(
        s, [](std::uint32_t, std::uint64_t) { return StubResult{}; }, summarize));
}

TEST(MultiStart, StopFlagSkipsRunsAndEmptySlotsStillCompete) {
    std::atomic<bool> stop{true};
    MultiStartSettings s;
    s.runs = 4;
    s.threads = 2;
    // The flag is already set before the start, so no callback may be called and the winner is a
    // default-constructed result.
    s.stop_flag = &stop;
    std::atomic<int> calls{0};
    auto best = run_multi_start<StubResult>(
        s,
        [&](std::uint32_t, std::uint64_t) {
            ++calls;
            return StubResult{};
        },
        summarize);
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(best.run, std::numeric_limits<std::uint64_t>::max());  // a default result
    EXPECT_GE(best.elapsed_ms, 0.0);
}

}  // namespace
}  // namespace tarsk::optimizers
