// The four frame optimizers with several runs on worker threads: shared read-only inputs, one
// sink called from every worker, a stop flag raised from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/layout_checks.hpp"
#include "support/recording_sinks.hpp"
#include "tarsk/optimizers/iterated_local_search.hpp"
#include "tarsk/optimizers/lahc.hpp"
#include "tarsk/optimizers/memetic.hpp"
#include "tarsk/optimizers/tabu_search.hpp"

namespace tarsk::optimizers {
namespace {

using testing::layout_fault;
using testing::random_rectangles;
using testing::RecordingSink;
using testing::RectProblem;

// Fills in the settings the four config types share, so a type passed here needs these field
// names. It works on a copy: the iteration limits set by the caller survive, and the caller's
// config can be reused. The sink and the flag are held by pointer and must outlive the run.
template <class Config>
Config threaded(Config c, RecordingSink* sink, const std::atomic<bool>* stop) {
    c.seed = 21;
    c.runs = 3;
    c.threads = 3;
    c.spacing = 0.0;
    // A sheet cannot be used twice over, so the target never ends a run early; the iteration
    // limits or the flag do.
    c.target_utilization = 2.0;
    c.time_limit = 30.0;
    c.improvement_sink = sink;
    c.stop_flag = stop;
    return c;
}

TEST(FrameOptimizersThreads, RunsShareInputsAndTheSink) {
    const RectProblem p = random_rectangles(17, 10, 10, 40, 120, 100);
    // Stays false through the first four calls, which therefore end on their own small limits.
    std::atomic<bool> stop{false};
    RecordingSink sink;
    LAHCConfig l;
    l.max_iterations = 30;
    TabuSearchConfig t;
    t.max_iterations = 4;
    t.neighborhood_size = 4;
    ILSConfig i;
    i.max_iterations = 3;
    i.local_search_steps = 5;
    MemeticConfig m;
    m.population_size = 4;
    m.generations = 2;
    m.local_search_steps = 3;
    const auto a =
        lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, threaded(l, &sink, &stop));
    const auto b =
        tabu_search_optimize(p.parts, p.quantities, p.angles, p.sheet, threaded(t, &sink, &stop));
    const auto c =
        ils_optimize(p.parts, p.quantities, p.angles, p.sheet, threaded(i, &sink, &stop));
    const auto d =
        memetic_optimize(p.parts, p.quantities, p.angles, p.sheet, threaded(m, &sink, &stop));
    // The four calls ran one after another into the same sink; each must give a layout with at
    // least one part and no fault.
    for (const auto* placements :
         {&a.sheet.placements, &b.sheet.placements, &c.sheet.placements, &d.sheet.placements}) {
        EXPECT_EQ(layout_fault(*placements, p.parts, p.sheet), "");
        EXPECT_FALSE(placements->empty());
    }

    // A stop raised while the workers run ends every run.
    LAHCConfig endless = threaded(l, &sink, &stop);
    // 2^30 iterations, with the stagnation limit raised to match, leave the flag as the expected
    // way out well before the 30 second limit.
    endless.max_iterations = 1u << 30;
    endless.stagnation_limit = 1u << 30;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.store(true);
    });
    const auto e = lahc_optimize(p.parts, p.quantities, p.angles, p.sheet, endless);
    // Joined before the flag it writes goes out of scope; destroying a thread that is still
    // joinable would terminate the program.
    stopper.join();
    EXPECT_EQ(e.stop_reason, kFrameStopFlag);
    EXPECT_EQ(layout_fault(e.sheet.placements, p.parts, p.sheet), "");
}

}  // namespace
}  // namespace tarsk::optimizers
