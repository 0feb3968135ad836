// A few solves with the real nesting engine on the demo job.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "nesting_app.hpp"

using namespace std::chrono_literals;

namespace {

TEST(RealEngine, DemoJobSolvesValidatesAndCounts) {
    voskel::NestingApp app(voskel::nesting_manager_factory(), false);
    app.load_demo_data();
    // How many parts fit depends on how far the engine gets within this budget, so the checks
    // below ask for some parts placed and name no exact number.
    app.settings.time_budget = 2.0f;
    app.start_solve();
    app.solve.join();
    ASSERT_TRUE(app.solve.result_toast_pending.load());
    // Taken after join(), not before: a solve thread that needs this mutex to publish its results
    // could never finish while the test held it.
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
    // 78 is the demo job's total quantity. The placed number in front of the slash is left open
    // because it can differ from run to run.
    EXPECT_NE(log.front().message.find("/78 parts placed, "), std::string::npos);
}

// On a small sheet the demo job needs more sheets than the stock sheet's nominal quantity: Max
// Sheets is what limits the solve.
TEST(RealEngine, MaxSheetsLimitsAMultiSheetSolve) {
    // Three sheets of 500 x 300 are too few for all 78 parts, so that solve has to stop at the
    // cap; twenty leave room for every part.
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
        // Declared after app, so it is destroyed first and the mutex is unlocked before the app
        // that owns it goes away.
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

// A part stepped down to quantity 0 is left out of the nest; the others are placed under
// their own ids, and a lock of a part after it stays where it was.
TEST(RealEngine, PartOfQuantityZeroIsLeftOut) {
    voskel::NestingApp app(voskel::nesting_manager_factory(), false);
    app.load_demo_data();
    app.settings.time_budget = 2.0f;
    app.start_solve();
    app.solve.join();
    // Part 8 comes after part 6 in the list, so leaving part 6 out could shift it; the lock must
    // still find the same part.
    const std::uint32_t locked_part = 8;
    tarsk::records::Placement locked;
    int index = -1;
    {
        // The block releases the lock before the app is called again, since the second solve has
        // to publish into the same results.
        std::lock_guard lock(app.solve.results_mutex);
        ASSERT_TRUE(app.solve.results.solution.has_value());
        const auto& first = app.solve.results.solution->sheets.at(0).placements;
        const auto it = std::find_if(first.begin(), first.end(),
                                     [&](const auto& p) { return p.part_id == locked_part; });
        ASSERT_NE(it, first.end());
        locked = *it;
        index = static_cast<int>(it - first.begin());
    }
    ASSERT_TRUE(app.set_placement_locked(index, true));
    app.set_part_quantity(6, 0);
    ASSERT_EQ(app.job.problem.parts[6].quantity, 0u);
    app.start_solve();
    app.solve.join();

    std::lock_guard lock(app.solve.results_mutex);
    const auto& r = app.solve.results;
    EXPECT_EQ(r.status_text, "Complete") << r.error_text;
    ASSERT_TRUE(r.solution.has_value()) << r.error_text;
    const std::uint64_t asked = app.job.problem.total_quantity();
    // Each asked instance ends up either placed or in unplaced, which holds one entry per
    // instance. With part 6 at quantity 0, its instances are in neither count.
    EXPECT_EQ(r.solution->placed_count() + r.solution->unplaced.size(), asked);
    EXPECT_EQ(r.validation.error_count(), 0u) << r.validation.summary();
    // Starts false, so a locked instance missing from all sheets fails the test just as a moved
    // one does.
    bool lock_kept = false;
    for (const auto& sheet : r.solution->sheets)
        for (const auto& p : sheet.placements) {
            EXPECT_NE(p.part_id, 6u);
            // Instance numbers run from 0 to quantity - 1, so a part with three copies may use 0,
            // 1 and 2.
            EXPECT_LT(p.instance, app.job.problem.parts.at(p.part_id).quantity);
            if (p.part_id == locked.part_id && p.instance == locked.instance)
                lock_kept = p.position == locked.position && p.rotation == locked.rotation;
        }
    for (const std::uint32_t id : r.solution->unplaced) EXPECT_NE(id, 6u);
    EXPECT_TRUE(lock_kept);
}

TEST(RealEngine, CancelEndsTheSolveThread) {
    voskel::NestingApp app(voskel::nesting_manager_factory(), false);
    app.load_demo_data();
    // Far longer than the wait below, so the solve is still running when the cancel arrives.
    app.settings.time_budget = 30.0f;
    app.settings.algo_selection = 3;  // annealing runs the whole budget
    app.start_solve();
    std::this_thread::sleep_for(500ms);
    app.cancel_solve();
    app.solve.join();
    EXPECT_FALSE(app.solve.solving.load());
    std::lock_guard lock(app.solve.results_mutex);
    // rfind with position 0 can match only at the start, so this is a prefix test and more text
    // may follow the word.
    EXPECT_EQ(app.solve.results.status_text.rfind("Cancelled", 0), 0u)
        << app.solve.results.status_text;
}

}  // namespace
