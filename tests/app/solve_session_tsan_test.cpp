// Solve publication under concurrent readers: improvements from several engine threads, the
// GUI thread reading the layout and the statistics, cancel and restart. Run in the thread
// sanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "solve_session.hpp"
#include "tarsk/import/demo_data.hpp"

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

// The solve parameters of the demo job at `generation`, as the program hands them over.
std::shared_ptr<const voskel::SolveParams> tsan_demo_params(std::uint64_t generation) {
    auto params = std::make_shared<voskel::SolveParams>();
    auto demo = tarsk::import::make_demo_job(3000.0, 1500.0);
    if (demo) params->problem = std::move(demo->problem);
    params->time_budget = 10.0f;
    params->config.time_limit = 10.0;
    params->validation_enabled = false;
    params->generation = generation;
    return params;
}

TEST(SolveSessionThreads, ImprovementsCancelAndRestartWhileTheGuiReads) {
    voskel::SolveStatistics stats;
    voskel::SolveSession session(
        [](const tarsk::nestengine::ManagerOptions&) { return std::make_shared<ThreadedEngine>(); },
        stats);
    std::uint64_t generation = 1;
    session.set_job_generation(generation);
    for (int round = 0; round < 3; ++round) {
        session.start(tsan_demo_params(generation), {}, {});
        const auto end = std::chrono::steady_clock::now() + 100ms;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(session.results_mutex);
                if (session.results.solution) (void)session.results.solution->placed_count();
                (void)stats.stat_solves;
            }
            (void)session.progress.load();
            (void)session.event_log();
            std::this_thread::sleep_for(1ms);
        }
        // A job edit while solving, as the program makes it: the generation moves on, the
        // running solve is cancelled and its result discarded, the layout on show dropped.
        if (round == 1) {
            session.set_job_generation(++generation);
            session.cancel();
            std::lock_guard lock(session.results_mutex);
            session.results.solution.reset();
        }
    }
    session.cancel();
    session.join();
    EXPECT_FALSE(session.solving.load());
    EXPECT_GE(stats.stat_solves, 1);
}

}  // namespace
