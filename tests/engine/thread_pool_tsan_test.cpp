/*
 * Checks the worker pool from the outside: how a requested size becomes a thread count, how
 * results and exceptions travel back through the futures, and how the pool shuts down. Tasks go in
 * through submit, and stop, wait_idle or a future's get is then the point at which their effects
 * may be read. Counters shared with the tasks are atomic because several workers may update them
 * at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tarsk/nestengine/thread_pool.hpp"

namespace tarsk::nestengine {
namespace {

TEST(WorkerPool, ThreadCountRule) {
    EXPECT_EQ(resolve_pool_threads(3), 3u);
    EXPECT_EQ(resolve_pool_threads(1), 1u);
    const unsigned hw = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the count is unknown; a request of 0 must then give 4
    // threads.
    EXPECT_EQ(resolve_pool_threads(0), hw != 0 ? hw : 4u);
    EXPECT_EQ(resolve_pool_threads(1'000'000'000), kMaxPoolThreads);  // hostile size
    WorkerPool pool(3);
    EXPECT_EQ(pool.thread_count(), 3u);
}

TEST(WorkerPool, RunsTasksAndCarriesResultsAndExceptions) {
    WorkerPool pool(2);
    auto value = pool.submit([] { return 41 + 1; });
    auto failing = pool.submit([]() -> int { throw std::runtime_error("task failed"); });
    EXPECT_EQ(value.get(), 42);
    try {
        failing.get();
        FAIL() << "exception lost";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "task failed");
    }
    // The pool survived the throwing task.
    EXPECT_EQ(pool.submit([] { return 7; }).get(), 7);
    EXPECT_EQ(pool.thread_count(), 2u);
}

TEST(WorkerPool, StopRunsQueuedTasksThenRefusesNewOnes) {
    WorkerPool pool(1);
    std::atomic<int> done{0};
    for (int i = 0; i < 20; ++i) {
        // One worker sleeping 200 microseconds per task leaves a backlog, so stop has to drain the
        // queue to reach 20.
        pool.submit([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++done;
        });
    }
    pool.stop();
    EXPECT_EQ(done.load(), 20);
    EXPECT_EQ(pool.thread_count(), 0u);
    EXPECT_THROW(pool.submit([] {}), std::runtime_error);
    pool.stop();  // a second stop is harmless
}

TEST(WorkerPool, WaitIdleSeesNoActiveTask) {
    WorkerPool pool(4);
    std::atomic<int> done{0};
    for (int i = 0; i < 100; ++i) pool.submit([&] { ++done; });
    pool.wait_idle();
    EXPECT_EQ(done.load(), 100);
    EXPECT_EQ(pool.active_tasks(), 0);
}

TEST(WorkerPool, StopFromInsideAPoolThreadDoesNotJoinItself) {
    auto pool = std::make_unique<WorkerPool>(2);
    WorkerPool* raw = pool.get();
    auto f = raw->submit([raw] { raw->stop(); });
    // Waiting here also keeps the pool alive until the task has finished using raw.
    EXPECT_NO_THROW(f.get());  // a self-join would raise resource_deadlock_would_occur
    pool.reset();
}

}  // namespace
}  // namespace tarsk::nestengine
