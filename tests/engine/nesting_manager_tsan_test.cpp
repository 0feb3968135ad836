// Concurrency of the manager shell; also meant to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "dispatch/throttled_sink.hpp"
#include "run/run_control.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace tarsk::nestengine {
namespace {

// One thread swaps the callback, four begin runs and report, and one cancels, all on the same
// manager. The interleaving differs each time, so only the end state is asserted; finding races is
// left to the sanitizer.
TEST(NestingManagerConcurrency, CallbackReplacementCancelAndRunsDoNotRace) {
    ManagerOptions options;
    NestingManager manager(options);
    std::atomic<int> calls{0};
    std::atomic<bool> done{false};
    // A callback is in place before any run starts: on a small machine the runners may finish
    // before the setter's first replacement.
    manager.set_improvement_callback([&](const records::NestingSolution&) { ++calls; });

    std::thread setter([&] {
        for (int i = 0; i < 500; ++i) {
            // The index is captured by value because the callback outlives its loop iteration. The
            // expression adds the comparison's result, which is 1 for every index here.
            manager.set_improvement_callback(
                [&, i](const records::NestingSolution&) { calls += i >= 0; });
        }
    });
    std::vector<std::thread> runners;
    for (int t = 0; t < 4; ++t) {
        runners.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                auto run = manager.begin_run();
                run.control().report(records::NestingSolution{});
                (void)run.control().should_stop(std::chrono::steady_clock::now());
            }
        });
    }
    std::thread canceller([&] {
        // Waits for at most 100 yields and not for the runners, so the cancel can land between
        // their begin_run() calls.
        for (int i = 0; i < 100 && !done.load(); ++i) std::this_thread::yield();
        manager.cancel();
    });
    setter.join();
    for (auto& r : runners) r.join();
    done = true;
    canceller.join();
    EXPECT_TRUE(manager.is_cancelled());
    EXPECT_GT(calls.load(), 0);
}

TEST(NestingManagerConcurrency, SolversOnManyThreadsWhileTheManagerIsDestroyed) {
    ManagerOptions options;
    for (int round = 0; round < 5; ++round) {
        auto manager = std::make_unique<NestingManager>(options);
        manager->set_improvement_callback([](const records::NestingSolution&) {});
        std::vector<std::thread> solvers;
        std::atomic<int> ready{0};
        for (int t = 0; t < 4; ++t) {
            // The init-capture runs begin_run() on the main thread, before the new thread starts.
            // The thread then owns its run and never touches the manager, which may be destroyed
            // while it works.
            solvers.emplace_back([&, run = manager->begin_run()] {
                ++ready;
                auto sink = run.make_sink(0);
                auto stop = run.control().stop_predicate(std::chrono::steady_clock::now() +
                                                         std::chrono::seconds(10));
                std::vector<records::Placement> placements(3);
                while (!stop()) sink->on_improvement(placements.size(), placements);
            });
        }
        while (ready.load() < 4) std::this_thread::yield();
        // All four threads hold their run by now, so the destructor meets runs in use. Its cancel
        // is what ends their loops early; otherwise they would go on to the 10 s deadline.
        manager.reset();
        for (auto& s : solvers) s.join();
    }
}

TEST(NestingManagerConcurrency, DestroyingTheManagerDuringARunIsSafe) {
    auto manager = std::make_unique<NestingManager>(ManagerOptions{});
    std::atomic<int> reports{0};
    manager->set_improvement_callback([&](const records::NestingSolution&) { ++reports; });

    std::promise<void> started;
    // As above, the run is created before the task starts, so the task needs no access to the
    // manager.
    auto solver = std::async(std::launch::async, [&, run = manager->begin_run()] {
        auto stop = run.control().stop_predicate(std::chrono::steady_clock::now() +
                                                 std::chrono::seconds(10));
        auto sink = run.make_sink(0);
        // Signalled only once the predicate and the sink exist, so the manager is destroyed while
        // the run is in its loop and not before it is set up.
        started.set_value();
        while (!stop()) std::this_thread::yield();
        // After the manager is gone the run still owns everything it touches.
        sink->on_improvement(1, std::vector<records::Placement>(1));
        run.control().report(records::NestingSolution{});
        return run.control().is_cancelled() && run.control().stop_flag()->load();
    });
    started.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    manager.reset();
    // The run goes on for up to 10 s: a destructor that waited for it would take that long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // True only if the run sees the cancel both through its control and through the raw flag,
    // which the destructor must therefore have set.
    EXPECT_TRUE(solver.get());
    // One report went through the sink and one through the control, both after the stop, so the
    // run must still hold the callback.
    EXPECT_EQ(reports.load(), 2);
}

}  // namespace
}  // namespace tarsk::nestengine
