// Solve publication under concurrent readers: improvements from several engine threads, the
// GUI thread reading the layout and the statistics, cancel and restart. Run in the thread
// sanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "nesting_app.hpp"

using namespace std::chrono_literals;

namespace {

// Reports improvements from four threads until cancelled, then returns the last one.
struct ThreadedEngine final : voskel::SolveEngine {
    void set_improvement_callback(ImprovementCallback cb) override { callback = std::move(cb); }
    void cancel() override { stop.store(true); }
    tarsk::Result<voskel::NestingSolution> solve(const voskel::NestingProblem&,
                                                 const tarsk::nestengine::EngineConfig&) override {
        std::vector<std::thread> workers;
        for (int t = 0; t < 4; ++t)
            workers.emplace_back([this, t] {
                for (std::uint32_t i = 0; !stop.load(); ++i) {
                    voskel::NestingSolution s;
                    s.sheets.resize(1);
                    tarsk::records::Placement p;
                    p.part_id = 0;
                    p.instance = i % 12;
                    p.position = {10.0 + 200.0 * t, 10.0};
                    s.sheets[0].placements.push_back(p);
                    if (callback) callback(s);
                    std::this_thread::sleep_for(1ms);
                }
            });
        for (auto& w : workers) w.join();
        voskel::NestingSolution last;
        last.sheets.resize(1);
        last.sheets[0].placements.resize(1);
        return tarsk::Result<voskel::NestingSolution>::from_value(std::move(last));
    }
    ImprovementCallback callback;
    std::atomic<bool> stop{false};
};

TEST(SolveSessionThreads, ImprovementsCancelAndRestartWhileTheGuiReads) {
    voskel::NestingApp app(
        [](const tarsk::nestengine::ManagerOptions&) { return std::make_shared<ThreadedEngine>(); },
        false);
    app.settings.validation_enabled = false;
    app.load_demo_data();
    for (int round = 0; round < 3; ++round) {
        app.start_solve();
        const auto end = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(app.solve.results_mutex);
                if (app.solve.results.solution) (void)app.solve.results.solution->placed_count();
                (void)app.settings.stats.stat_solves;
            }
            (void)app.solve.progress.load();
            (void)app.solve.event_log();
            std::this_thread::sleep_for(1ms);
        }
        if (round == 1) app.load_demo_data();  // a job edit while solving
    }
    app.cancel_solve();
    app.solve.join();
    EXPECT_FALSE(app.solve.solving.load());
    EXPECT_GE(app.settings.stats.stat_solves, 1);
}

}  // namespace
