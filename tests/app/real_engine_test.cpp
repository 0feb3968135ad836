// A few solves with the real nesting engine on the demo job.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "nesting_app.hpp"

using namespace std::chrono_literals;

namespace {

TEST(RealEngine, DemoJobSolvesValidatesAndCounts) {
    voskel::NestingApp app(voskel::nesting_manager_factory(), false);
    app.load_demo_data();
    app.settings.time_budget = 2.0f;
    app.start_solve();
    app.solve.join();
    ASSERT_TRUE(app.solve.result_toast_pending.load());
    std::lock_guard lock(app.solve.results_mutex);
    const auto& r = app.solve.results;
    EXPECT_EQ(r.status_text, "Complete") << r.error_text;
    ASSERT_TRUE(r.solution.has_value());
    EXPECT_GT(r.solution->placed_count(), 0u);
    EXPECT_EQ(r.validation.error_count(), 0u) << r.validation.summary();
    EXPECT_GT(r.cut_stats.cut_length, 0.0);
    EXPECT_EQ(app.settings.stats.stat_solves, 1);
    const auto log = app.solve.event_log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().message.find("/78 parts placed, "), std::string::npos);
}

// On a small sheet the demo job needs more sheets than the stock sheet's nominal quantity: Max
// Sheets is what limits the solve.
TEST(RealEngine, MaxSheetsLimitsAMultiSheetSolve) {
    for (const int max_sheets : {3, 20}) {
        SCOPED_TRACE(max_sheets);
        voskel::NestingApp app(voskel::nesting_manager_factory(), false);
        app.load_demo_data();
        app.settings.time_budget = 2.0f;
        app.settings.sheet_width = 500.0f;
        app.settings.sheet_height = 300.0f;
        app.settings.multi_sheet_enabled = true;
        app.settings.max_sheets = max_sheets;
        app.start_solve();
        app.solve.join();
        std::lock_guard lock(app.solve.results_mutex);
        const auto& r = app.solve.results;
        ASSERT_TRUE(r.solution.has_value()) << r.error_text;
        const std::size_t sheets = r.solution->sheets.size();
        EXPECT_LE(sheets, static_cast<std::size_t>(max_sheets));
        if (max_sheets == 20) {
            EXPECT_GT(sheets, 5u);
            EXPECT_EQ(r.solution->placed_count(), 78u);
            EXPECT_TRUE(r.solution->unplaced.empty());
        } else {
            EXPECT_EQ(sheets, 3u);
            EXPECT_LT(r.solution->placed_count(), 78u);
        }
    }
}

TEST(RealEngine, CancelEndsTheSolveThread) {
    voskel::NestingApp app(voskel::nesting_manager_factory(), false);
    app.load_demo_data();
    app.settings.time_budget = 30.0f;
    app.settings.algo_selection = 3;  // annealing runs the whole budget
    app.start_solve();
    std::this_thread::sleep_for(500ms);
    app.cancel_solve();
    app.solve.join();
    EXPECT_FALSE(app.solve.solving.load());
    std::lock_guard lock(app.solve.results_mutex);
    EXPECT_EQ(app.solve.results.status_text.rfind("Cancelled", 0), 0u)
        << app.solve.results.status_text;
}

}  // namespace
