#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_priority.hpp"
#include "tarsk/tasks/tasks.hpp"

namespace {

using namespace std::chrono_literals;
using tarsk::tasks::Background;
using tarsk::tasks::run_indexed;

// Waits until `target` tasks have arrived or the time is up; true when all arrived. Bounded, so
// a task system that runs fewer tasks at once fails the test instead of hanging it.
class Rendezvous {
  public:
    explicit Rendezvous(std::size_t target) : target_(target) {}
    bool arrive_and_wait(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (++arrived_ >= target_) all_.notify_all();
        return all_.wait_for(lock, limit, [&] { return arrived_ >= target_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable all_;
    std::size_t arrived_ = 0;
    std::size_t target_;
};

TEST(Tasks, EveryIndexRunsOnceAndTheLowestFailureComesBackAfterAll) {
    struct Case {
        std::size_t count, concurrency;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{5, 0}, Case{40, 3}, Case{7, 1}}) {
        SCOPED_TRACE(std::to_string(c.count) + " tasks, at most " + std::to_string(c.concurrency));
        std::vector<std::atomic<int>> runs(c.count);
        run_indexed(
            c.count, [&](std::size_t k) { runs[k].fetch_add(1); }, c.concurrency);
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1);

        if (c.count < 2) continue;
        std::vector<std::atomic<int>> after(c.count);
        try {
            run_indexed(
                c.count,
                [&](std::size_t k) {
                    after[k].fetch_add(1);
                    if (k == 1 || k + 1 == c.count) throw std::runtime_error(std::to_string(k));
                },
                c.concurrency);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "1");
        }
        for (const auto& r : after) EXPECT_EQ(r.load(), 1);  // a failure cancels nothing
    }
}

// Runs that each search for a whole time limit must all be running at once, also when there
// are more of them than hardware threads; a cap holds them to that many at once.
TEST(Tasks, AllTasksRunAtOnceUnlessCapped) {
    const std::size_t count = tarsk::tasks::hardware_threads() + 3;
    Rendezvous meet(count);
    std::atomic<int> met{0};
    run_indexed(count, [&](std::size_t) {
        if (meet.arrive_and_wait(60s)) met.fetch_add(1);
    });
    EXPECT_EQ(met.load(), static_cast<int>(count));

    std::atomic<int> running{0}, most{0};
    run_indexed(
        24,
        [&](std::size_t) {
            const int now = running.fetch_add(1) + 1;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(2ms);
            running.fetch_sub(1);
        },
        3);
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 1);
}

// Tasks that start and await tasks of their own, and a background task awaited inside a task,
// finish even when there are more of them than threads.
TEST(Tasks, NestedWaitsDoNotDeadlock) {
    const std::size_t outer = 2 * tarsk::tasks::hardware_threads();
    std::atomic<int> leaves{0};
    run_indexed(outer, [&](std::size_t) {
        Background side([&] { leaves.fetch_add(1); });
        run_indexed(
            4, [&](std::size_t) { run_indexed(3, [&](std::size_t) { leaves.fetch_add(1); }); });
        side.wait();
    });
    EXPECT_EQ(leaves.load(), static_cast<int>(outer * (1 + 4 * 3)));
}

TEST(Tasks, BackgroundRunsBesideItsOwnerAndRethrowsOnce) {
    // The task runs while the owner has not reached wait(): it finishes a hand-shake the owner
    // waits for first.
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    Background side([&] {
        std::lock_guard<std::mutex> lock(m);
        started = true;
        cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_TRUE(cv.wait_for(lock, 60s, [&] { return started; }));
    }
    side.wait();
    side.wait();  // a second wait is harmless

    Background failing([] { throw std::runtime_error("floor"); });
    EXPECT_THROW(failing.wait(), std::runtime_error);
    EXPECT_NO_THROW(failing.wait());

    // The destructor waits, and swallows what nobody asked for.
    std::atomic<bool> done{false};
    {
        Background dropped([&] {
            std::this_thread::sleep_for(20ms);
            done = true;
            throw std::runtime_error("unseen");
        });
    }
    EXPECT_TRUE(done.load());
}

// The GREEDY run beside an optimizer: the background task starts while the owner's own tasks,
// one per hardware thread, are all running and wait for it.
TEST(Tasks, BackgroundStartsWhileTheOwnersTasksHoldEveryThread) {
    std::atomic<bool> side_started{false};
    Background side([&] { side_started = true; });
    const std::size_t count = tarsk::tasks::hardware_threads();
    std::atomic<int> saw{0};
    run_indexed(count, [&](std::size_t) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (!side_started && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
        if (side_started) saw.fetch_add(1);
    });
    EXPECT_EQ(saw.load(), static_cast<int>(count));
    side.wait();
}

// Work handed over by a lowered thread runs lowered, wherever it runs; the priority of a thread
// that hands work over at the normal priority is left alone.
TEST(Tasks, TasksTakeThePriorityOfTheThreadThatStartedThem) {
    const int before = platform::current_thread_nice();
    std::vector<int> seen(6, -100);
    int side_seen = -100;
    std::thread solver([&] {
        platform::lower_current_thread_priority();
        run_indexed(seen.size(), [&](std::size_t k) { seen[k] = platform::current_thread_nice(); });
        Background side([&] { side_seen = platform::current_thread_nice(); });
        side.wait();
    });
    solver.join();
    for (const int nice : seen) EXPECT_GE(nice, 5);
    EXPECT_GE(side_seen, 5);
    EXPECT_EQ(platform::current_thread_nice(), before);
}

}  // namespace
