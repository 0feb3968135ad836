// What a solve shares with the frame optimizers (LAHC, tabu, ILS, memetic) and the
// overlap-then-separate optimizer: the prepared shapes (taken with their whole angle list, never
// prepared again) and the deadline (every run ends by it, also the runs that start late).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "support/layout_checks.hpp"
#include "tarsk/optimizers/lahc.hpp"
#include "tarsk/optimizers/memetic.hpp"
#include "tarsk/optimizers/multi_start_frame.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/optimizers/run_inputs.hpp"

namespace tarsk::optimizers {
namespace {

using Clock = std::chrono::steady_clock;
using testing::random_rectangles;
using testing::RectProblem;

double seconds_since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// 30 angles: more than a run thins a list of its own to.
std::vector<double> thirty_angles() {
    std::vector<double> a(30);
    for (std::size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<double>(i) * std::numbers::pi / 15;
    return a;
}

TEST(RunShare, FrameRunTakesTheSharedTableWithItsWholeAngleList) {
    const RectProblem p = random_rectangles(5, 6, 10, 40, 200, 150);
    RunShare share;
    share.shapes = prepare_shapes(p.parts, thirty_angles());
    const std::uint64_t tables = prepared_shape_tables_built();
    FrameSettings settings;
    settings.time_limit = 30.0;
    {
        FrameRun run(settings);
        ASSERT_TRUE(run.setup(p.parts, p.quantities, p.angles, p.sheet, nullptr, share));
        EXPECT_EQ(run.shape_table(), share.shapes);
        EXPECT_EQ(run.angles.size(), 30u);  // not thinned to 24: allowed rows index this list
        EXPECT_EQ(run.rotation_count, 30u);
        EXPECT_EQ(prepared_shape_tables_built(), tables);
        EXPECT_FALSE(run.deadline_passed());
    }
    {
        // A table made for other parts is not used: the run prepares its own over its angles.
        RunShare other;
        other.shapes = prepare_shapes({p.parts.front()}, thirty_angles());
        const std::uint64_t before = prepared_shape_tables_built();
        FrameRun run(settings);
        ASSERT_TRUE(run.setup(p.parts, p.quantities, p.angles, p.sheet, nullptr, other));
        EXPECT_NE(run.shape_table(), other.shapes);
        EXPECT_EQ(run.angles, p.angles);
        EXPECT_EQ(prepared_shape_tables_built() - before, 1u);
    }
    {
        // The share's deadline caps the run's own time limit.
        RunShare past = share;
        past.deadline = Clock::now() - std::chrono::milliseconds(1);
        FrameRun run(settings);
        ASSERT_TRUE(run.setup(p.parts, p.quantities, p.angles, p.sheet, nullptr, past));
        EXPECT_TRUE(run.deadline_passed());
    }
}

TEST(RunShare, EntriesPrepareAtMostOneTableAndEndByTheDeadline) {
    const RectProblem p = random_rectangles(9, 14, 10, 50, 160, 120);
    const std::vector<double> angles{0.0, std::numbers::pi / 2};
    const auto shared = prepare_shapes(p.parts, angles);

    LAHCConfig lahc;
    lahc.runs = 3;
    lahc.threads = 1;  // the runs one after the other
    lahc.time_limit = 30.0;
    lahc.max_iterations = 1u << 30;
    lahc.target_utilization = 2.0;
    lahc.seed = 4;
    OTSConfig ots;
    ots.runs = 2;
    ots.time_limit = 30.0;
    ots.max_iterations = 1u << 30;
    ots.stagnation_limit = 1u << 30;
    ots.spacing = 0.0;
    ots.seed = 4;

    struct Case {
        const char* name;
        bool with_table;
        std::uint64_t tables_made;
    };
    for (const Case c : {Case{"own table", false, 1}, Case{"shared table", true, 0}}) {
        SCOPED_TRACE(c.name);
        RunShare share;
        if (c.with_table) share.shapes = shared;
        share.deadline = Clock::now() + std::chrono::milliseconds(300);
        std::uint64_t before = prepared_shape_tables_built();
        Clock::time_point start = Clock::now();
        const LAHCResult l =
            lahc_optimize(p.parts, p.quantities, angles, p.sheet, lahc, nullptr, share);
        // Three runs of 30 s each without the deadline; room for the sanitizers' slower decodes.
        EXPECT_LT(seconds_since(start), 1.5);
        ASSERT_TRUE(l.ok()) << l.error.message;
        EXPECT_FALSE(l.sheet.placements.empty());
        EXPECT_EQ(prepared_shape_tables_built() - before, c.tables_made);

        share.deadline = Clock::now() + std::chrono::milliseconds(300);
        before = prepared_shape_tables_built();
        start = Clock::now();
        const OTSResult o =
            overlap_then_separate_optimize(p.parts, p.quantities, angles, p.sheet, ots, {}, share);
        EXPECT_LT(seconds_since(start), 2.0);
        EXPECT_FALSE(o.sheet.placements.empty());
        EXPECT_EQ(prepared_shape_tables_built() - before, c.tables_made);
    }
}

}  // namespace
}  // namespace tarsk::optimizers
