// Solve control with a scripted engine in place of the nesting manager: publication, the
// keep rule, cancel, restart and stale-job results.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <variant>

#include "nesting_app.hpp"
#include "support/alloc_failure.hpp"
#include "zentra/core/context.hpp"

using tarsk::Polygon;
using tarsk::nestengine::OptimizationMode;
using tarsk::records::NestingSolution;
using tarsk::records::Placement;
using tarsk::records::SheetResult;
using namespace std::chrono_literals;

namespace {

// What the fake engine does in one solve.
struct Script {
    std::vector<NestingSolution> improvements;  // reported before returning
    std::optional<NestingSolution> result;      // nullopt: an error
    std::string error = "engine exploded";
    bool wait_for_cancel = false;  // block until cancel() (then return `result` or the error)
    // The solve thread's next allocation after the engine returns fails (memory runs out).
    bool out_of_memory_after_solve = false;
    // The GUI thread's next allocation after the engine is set up fails: the solve's own
    // thread cannot be started.
    bool no_thread_for_the_solve = false;
};

struct FakeEngine final : voskel::SolveEngine {
    explicit FakeEngine(Script s) : script(std::move(s)) {}
    void set_improvement_callback(ImprovementCallback cb) override {
        callback = std::move(cb);
        if (script.no_thread_for_the_solve) apptest::fail_next_allocation_on_this_thread();
    }
    void cancel() override {
        std::lock_guard lock(mutex);
        cancelled = true;
        cv.notify_all();
    }
    tarsk::Result<NestingSolution> solve(const voskel::NestingProblem&,
                                         const tarsk::nestengine::EngineConfig& config) override {
        seen_mode = config.mode;
        seen_time_limit = config.time_limit;
        for (const auto& s : script.improvements)
            if (callback) callback(s);
        if (script.wait_for_cancel) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return cancelled; });
        }
        if (!script.result)
            return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown,
                                                              script.error);
        NestingSolution copy = *script.result;
        if (script.out_of_memory_after_solve) apptest::fail_next_allocation_on_this_thread();
        return tarsk::Result<NestingSolution>::from_value(std::move(copy));
    }
    Script script;
    ImprovementCallback callback;
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
    OptimizationMode seen_mode = OptimizationMode::GREEDY;
    double seen_time_limit = 0;
};

// Hands out one scripted engine per solve and remembers the options and engines.
struct FakeFactory {
    std::vector<Script> scripts;
    std::vector<std::shared_ptr<FakeEngine>> engines;
    std::vector<tarsk::nestengine::ManagerOptions> options;
    voskel::EngineFactory make() {
        return [this](const tarsk::nestengine::ManagerOptions& o) {
            options.push_back(o);
            Script s = scripts.empty() ? Script{} : scripts.front();
            if (!scripts.empty()) scripts.erase(scripts.begin());
            engines.push_back(std::make_shared<FakeEngine>(std::move(s)));
            return engines.back();
        };
    }
};

// `count` placements of part `part` in a row starting at x, spaced `pitch` apart.
NestingSolution row_layout(std::size_t count, double pitch = 200.0, std::uint32_t part = 0) {
    NestingSolution s;
    SheetResult sheet;
    for (std::size_t i = 0; i < count; ++i) {
        Placement p;
        p.part_id = part;
        p.instance = static_cast<std::uint32_t>(i);
        p.position = {10.0 + pitch * static_cast<double>(i), 10.0};
        sheet.placements.push_back(p);
    }
    s.sheets.push_back(sheet);
    return s;
}

struct SolveFixture : ::testing::Test {
    FakeFactory factory;
    std::unique_ptr<voskel::NestingApp> app;
    void make_app() {
        app = std::make_unique<voskel::NestingApp>(factory.make(), false);
        app->settings.validation_enabled = false;
        app->load_demo_data();
    }
    void wait() { app->solve.join(); }
    std::string status() {
        std::lock_guard lock(app->solve.results_mutex);
        return app->solve.results.status_text;
    }
    std::size_t shown_count() {
        std::lock_guard lock(app->solve.results_mutex);
        return app->solve.results.solution ? app->solve.results.solution->placed_count() : 0;
    }
    // A new app solves, the second placement of its layout is moved by hand to `to` (and the
    // layout checked again, as an edit does), then it solves again.
    void solve_move_and_solve_again(tarsk::Vec2 to) {
        make_app();
        app->start_solve();
        wait();
        {
            std::lock_guard lock(app->solve.results_mutex);
            app->solve.results.solution->sheets[0].placements[1].position = to;
            app->refresh_layout_figures();
        }
        app->start_solve();
        wait();
    }
};

TEST_F(SolveFixture, FinishedSolvePublishesOnceWithItsFiguresAndStatistics) {
    factory.scripts = {Script{{row_layout(2)}, row_layout(5), "", false}};
    make_app();
    app->start_solve();
    wait();
    EXPECT_EQ(status(), "Complete");
    EXPECT_EQ(shown_count(), 5u);
    EXPECT_TRUE(app->solve.result_toast_pending.exchange(false));
    EXPECT_FALSE(app->solve.result_toast_pending.load());
    EXPECT_FALSE(app->solve.solving.load());
    EXPECT_EQ(app->solve.progress.load(), 1.0f);
    EXPECT_EQ(app->settings.stats.stat_solves, 1);
    EXPECT_EQ(app->settings.stats.stat_placed, 5);
    ASSERT_EQ(app->settings.stats.stat_solve_hist.size(), 1u);
    {
        std::lock_guard lock(app->solve.results_mutex);
        EXPECT_TRUE(app->solve.results.last_solve_ok);
        EXPECT_EQ(app->solve.results.result_message.rfind("5 parts placed in ", 0), 0u);
        EXPECT_TRUE(app->solve.results.zoom_to_fit_requested);
        EXPECT_EQ(app->solve.results.cut_stats.pierce_count, 5u);
    }
    const auto log = app->solve.event_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().source, "Solve");
    EXPECT_EQ(log.front().level, "INFO");
    EXPECT_EQ(log.front().message.rfind("5/78 parts placed, ", 0), 0u) << log.front().message;
}

// Counts read from a hand-edited settings file may already stand at the largest value they can
// hold; a further solve leaves them there instead of wrapping them negative.
TEST_F(SolveFixture, UsageCountsStopAtTheirLargestValue) {
    factory.scripts = {Script{{}, row_layout(5), "", false}};
    make_app();
    constexpr std::int32_t kTop = std::numeric_limits<std::int32_t>::max();
    app->settings.stats.stat_solves = kTop;
    app->settings.stats.stat_placed = kTop - 2;
    app->start_solve();
    wait();
    EXPECT_EQ(app->settings.stats.stat_solves, kTop);
    EXPECT_EQ(app->settings.stats.stat_placed, kTop);
}

TEST_F(SolveFixture, KeepRuleWithTheLayoutOnShow) {
    struct Case {
        const char* label;
        NestingSolution first;
        NestingSolution second;
        std::size_t shown;
        const char* status;
    } cases[] = {
        {"fewer placed keeps", row_layout(4), row_layout(3), 4, "Complete (kept current layout)"},
        {"more placed replaces", row_layout(3), row_layout(4), 4, "Complete"},
        // Same count of part 0 but a lower utilisation is impossible with one part type, so use
        // part 5 (the 60 x 40 spacer) against part 0 (180 x 120).
        {"equal count, lower utilisation keeps", row_layout(3), row_layout(3, 200.0, 5), 3,
         "Complete (kept current layout)"},
        {"tie, not 5 % tighter keeps", row_layout(3, 200.0), row_layout(3, 195.0), 3,
         "Complete (kept current layout)"},
        {"tie, much tighter replaces", row_layout(3, 400.0), row_layout(3, 185.0), 3, "Complete"},
    };
    for (auto& c : cases) {
        factory.scripts = {Script{{}, c.first, "", false}, Script{{}, c.second, "", false}};
        make_app();
        app->start_solve();
        wait();
        app->start_solve();
        wait();
        EXPECT_EQ(status(), c.status) << c.label;
        EXPECT_EQ(shown_count(), c.shown) << c.label;
        std::lock_guard lock(app->solve.results_mutex);
        const double x1 = app->solve.results.solution->sheets[0].placements[1].position.x;
        const double kept_x1 = c.first.sheets[0].placements[1].position.x;
        if (std::string(c.status).find("kept") != std::string::npos) {
            EXPECT_EQ(x1, kept_x1) << c.label;
        }
    }
}

// A layout edited by hand into one the check finds errors in (a part put over another or past
// the sheet's edge) does not come back over the solve's layout, however well it scores; an
// edit the check passes is kept like any layout on show.
TEST_F(SolveFixture, AnEditedLayoutWithErrorsIsNotKeptOverTheNewOne) {
    struct Case {
        const char* label;
        tarsk::Vec2 moved_to;  // of the second placement, after the first solve
        const char* status;
    };
    const Case cases[] = {
        {"onto the first part", {60.0, 10.0}, "Complete"},
        {"past the sheet's edge", {-150.0, 10.0}, "Complete"},
        {"a little along the row", {215.0, 10.0}, "Complete (kept current layout)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        factory.scripts = {Script{{}, row_layout(3), "", false},
                           Script{{}, row_layout(3, 200.0), "", false}};
        solve_move_and_solve_again(c.moved_to);
        EXPECT_EQ(status(), c.status);
        std::lock_guard lock(app->solve.results_mutex);
        const auto& shown = app->solve.results.solution->sheets[0].placements[1].position;
        const bool kept = std::string_view(c.status).find("kept") != std::string_view::npos;
        EXPECT_EQ(shown.x, kept ? c.moved_to.x : 210.0);
    }
}

// A solve that fails leaves a layout on show; the panel's findings are those of that layout,
// not an empty "all checks passed" over parts that lie on one another.
TEST_F(SolveFixture, AFailedSolveChecksTheLayoutItLeavesOnShow) {
    struct Case {
        const char* label;
        tarsk::Vec2 moved_to;  // of the second placement, after the first solve
        const char* status;
        bool errors;
    };
    const Case cases[] = {
        {"onto the first part", {60.0, 10.0}, "Failed", true},
        {"a little along the row", {215.0, 10.0}, "Failed (kept current layout)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        factory.scripts = {Script{{}, row_layout(3), "", false},
                           Script{{}, std::nullopt, "locked parts overlap", false}};
        solve_move_and_solve_again(c.moved_to);
        EXPECT_EQ(status(), c.status);
        std::lock_guard lock(app->solve.results_mutex);
        EXPECT_EQ(app->solve.results.solution->sheets[0].placements[1].position.x, c.moved_to.x);
        EXPECT_EQ(app->solve.results.validation.error_count() > 0, c.errors);
        EXPECT_EQ(app->solve.results.validation.valid, !c.errors);
    }
}

TEST_F(SolveFixture, ChangedSpacingDisablesKeeping) {
    factory.scripts = {Script{{}, row_layout(4), "", false}, Script{{}, row_layout(2), "", false}};
    make_app();
    app->start_solve();
    wait();
    app->settings.part_spacing += 1.0f;
    app->start_solve();
    wait();
    EXPECT_EQ(status(), "Complete");
    EXPECT_EQ(shown_count(), 2u);
}

TEST_F(SolveFixture, SettingsSyncedBeforeTheSolveStillDisableKeeping) {
    // "Apply & Re-Nest" and a loaded chart bring the settings into the job before the solve
    // starts: the layout on show was placed on the old sheet or with the old spacing, and must
    // not come back over the new one (parts hanging out of a narrower sheet).
    struct Case {
        const char* label;
        void (*change)(voskel::Settings&);
    };
    const Case cases[] = {
        {"narrower sheet", [](voskel::Settings& s) { s.sheet_width = 600.0f; }},
        {"wider spacing", [](voskel::Settings& s) { s.part_spacing += 1.0f; }},
        // The engine grows every outline by the lead clearance: the old layout's parts would
        // sit closer than the new leads need.
        {"longer leads", [](voskel::Settings& s) { s.lead_clearance += 5.0f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        factory.scripts = {Script{{}, row_layout(4), "", false},
                           Script{{}, row_layout(2), "", false}};
        make_app();
        app->start_solve();
        wait();
        c.change(app->settings);
        app->sync_problem_from_settings();
        app->start_solve();
        wait();
        EXPECT_EQ(status(), "Complete");
        EXPECT_EQ(shown_count(), 2u);
    }
}

TEST_F(SolveFixture, FewerSheetsAllowedDisablesKeepingALayoutOnMoreSheets) {
    // Three used sheets on show; the user then allows fewer. The new solve places fewer parts,
    // but the old layout needs sheets the job no longer has.
    NestingSolution three = row_layout(2);
    for (std::uint32_t k = 1; k < 3; ++k) {
        SheetResult sheet = row_layout(2, 200.0, k).sheets[0];
        sheet.sheet_index = k;
        three.sheets.push_back(sheet);
    }
    struct Case {
        const char* label;
        void (*change)(voskel::Settings&);
        std::size_t shown;
        const char* status;
    };
    const Case cases[] = {
        {"max sheets below the sheets used", [](voskel::Settings& s) { s.max_sheets = 2; }, 2,
         "Complete"},
        {"multi-sheet off", [](voskel::Settings& s) { s.multi_sheet_enabled = false; }, 2,
         "Complete"},
        {"max sheets still enough", [](voskel::Settings& s) { s.max_sheets = 3; }, 6,
         "Complete (kept current layout)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        factory.scripts = {Script{{}, three, "", false}, Script{{}, row_layout(2), "", false}};
        make_app();
        app->settings.multi_sheet_enabled = true;
        app->settings.max_sheets = 5;
        app->start_solve();
        wait();
        c.change(app->settings);
        app->start_solve();
        wait();
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(shown_count(), c.shown);
    }
}

// The stock entry nested onto has only so many sheets in stock; Max Sheets may be higher
// (it is only lowered when parts come in from the import screen).
TEST_F(SolveFixture, ASolveUsesNoMoreSheetsThanTheStockEntryHolds) {
    struct Case {
        const char* label;
        int quantity;
        float width;  // of the job's sheet; the entry is 3000 wide
        int active;
        std::uint64_t max_sheets;
    };
    const Case cases[] = {
        {"four in stock", 4, 3000.0f, 0, 4},
        {"more in stock than Max Sheets", 8, 3000.0f, 0, 5},
        {"quantity not given", 0, 3000.0f, 0, 5},
        {"sheet size typed in since", 4, 2000.0f, 0, 5},
        {"no entry chosen", 4, 3000.0f, -1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        factory.options.clear();
        make_app();
        app->settings.multi_sheet_enabled = true;
        app->settings.max_sheets = 5;
        app->settings.stock_list = {{3000, 1500, 1, 2, c.quantity, "S.Steel 3mm"}};
        app->settings.active_stock_idx = c.active;
        app->settings.sheet_width = c.width;
        app->settings.sheet_height = 1500.0f;
        app->start_solve();
        wait();
        ASSERT_EQ(factory.options.size(), 1u);
        EXPECT_EQ(factory.options.back().max_sheets, c.max_sheets);
        EXPECT_EQ(app->settings.max_sheets, 5);
    }
}

TEST_F(SolveFixture, EngineErrorKeepsItsMessageAlsoWithAKeptLayout) {
    factory.scripts = {Script{{}, std::nullopt, "no sheet fits", false},
                       Script{{}, row_layout(3), "", false},
                       Script{{}, std::nullopt, "out of memory in NFP", false}};
    make_app();
    app->start_solve();
    wait();
    EXPECT_EQ(status(), "Failed");
    {
        std::lock_guard lock(app->solve.results_mutex);
        EXPECT_EQ(app->solve.results.error_text, "no sheet fits");
        EXPECT_EQ(app->solve.results.result_message, "no sheet fits");
        EXPECT_FALSE(app->solve.results.last_solve_ok);
    }
    EXPECT_EQ(app->solve.event_log().front().message, "no sheet fits");
    app->start_solve();
    wait();
    app->start_solve();
    wait();
    EXPECT_EQ(status(), "Failed (kept current layout)");
    EXPECT_EQ(shown_count(), 3u);
    std::lock_guard lock(app->solve.results_mutex);
    EXPECT_EQ(app->solve.results.result_message, "out of memory in NFP");
    EXPECT_EQ(app->solve.event_log().front().level, "ERROR");
    EXPECT_EQ(app->solve.event_log().front().message, "out of memory in NFP");
}

// Memory that runs out while the checks and cut figures of a finished layout are worked out
// fails that solve like an engine error: the program goes on and the layout on show stays.
TEST_F(SolveFixture, OutOfMemoryAfterTheEngineFailsTheSolveAndKeepsTheLayout) {
    factory.scripts = {Script{{}, row_layout(3), "", false},
                       Script{{}, row_layout(4), "", false, true},
                       Script{{}, row_layout(5), "", false}};
    make_app();
    app->start_solve();
    wait();
    ASSERT_EQ(shown_count(), 3u);
    app->start_solve();
    wait();
    EXPECT_EQ(status(), "Failed (kept current layout)");
    EXPECT_EQ(shown_count(), 3u);
    {
        std::lock_guard lock(app->solve.results_mutex);
        EXPECT_EQ(app->solve.results.result_message, "Solve failed: out of memory");
        EXPECT_FALSE(app->solve.results.last_solve_ok);
        EXPECT_EQ(app->solve.event_log().front().level, "ERROR");
    }
    app->start_solve();
    wait();
    EXPECT_EQ(shown_count(), 5u);
}

// A solve whose thread cannot be started fails at once, as one whose engine cannot be made:
// the program goes on, shows the layout it had and is no longer solving.
TEST_F(SolveFixture, ASolveWhoseThreadCannotStartFailsAndKeepsTheLayout) {
    Script starved{{}, row_layout(4), "", false};
    starved.no_thread_for_the_solve = true;
    factory.scripts = {Script{{}, row_layout(3), "", false}, starved,
                       Script{{}, row_layout(5), "", false}};
    make_app();
    app->start_solve();
    wait();
    ASSERT_EQ(shown_count(), 3u);
    EXPECT_NO_THROW(app->start_solve());
    wait();
    EXPECT_FALSE(app->solve.solving.load());
    EXPECT_EQ(status(), "Failed");
    EXPECT_EQ(shown_count(), 3u);
    {
        std::lock_guard lock(app->solve.results_mutex);
        EXPECT_EQ(app->solve.results.result_message.rfind("Cannot start the solver: ", 0), 0u);
        EXPECT_FALSE(app->solve.results.last_solve_ok);
    }
    EXPECT_TRUE(app->solve.result_toast_pending.load());
    app->start_solve();
    wait();
    EXPECT_EQ(shown_count(), 5u);
}

// Cut length, time and pierces belong to the layout they were worked out for: a live layout
// of the next solve shows none (the results screen leaves them out), and a failed solve puts
// back those of the layout it puts back.
TEST_F(SolveFixture, CutFiguresGoWithTheLayoutTheyWereWorkedOutFor) {
    factory.scripts = {Script{{}, row_layout(5), "", false},
                       Script{{row_layout(2)}, std::nullopt, "stopped", true}};
    make_app();
    app->ui.screen = 2;  // results
    const auto pierces = [&] {
        std::lock_guard lock(app->solve.results_mutex);
        return app->solve.results.cut_stats.pierce_count;
    };
    const auto results_show_pierces = [&] {
        zentra::Context ctx;
        ctx.set_display_size({1600.0f, 1000.0f});
        ctx.begin_frame(1'000'000'000);
        app->draw_frame(ctx);
        ctx.end_frame();
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : ctx.draw_list().layer(layer))
                if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                    if (std::string_view(t->text, static_cast<std::size_t>(t->length)) == "PIERCES")
                        return true;
        return false;
    };
    app->start_solve();
    wait();
    EXPECT_EQ(pierces(), 5u);
    EXPECT_TRUE(results_show_pierces());

    app->start_solve();
    for (int i = 0; i < 500 && shown_count() != 2; ++i) std::this_thread::sleep_for(2ms);
    ASSERT_EQ(shown_count(), 2u);  // the live layout
    EXPECT_EQ(pierces(), 0u);
    EXPECT_FALSE(results_show_pierces());

    app->cancel_solve();
    wait();
    EXPECT_EQ(status(), "Cancelled (kept current layout)");
    EXPECT_EQ(shown_count(), 5u);
    EXPECT_EQ(pierces(), 5u);
    EXPECT_TRUE(results_show_pierces());
}

// The engine's live snapshots carry no unplaced list; the report's "placed of asked" count is
// placed plus unplaced, so a live layout on show lists what it leaves out.
TEST_F(SolveFixture, LiveLayoutsListTheInstancesTheyLeaveOut) {
    NestingSolution engine_listed = row_layout(1);
    engine_listed.unplaced = {4, 4};  // a list of the engine's own stays as it is
    factory.scripts = {Script{{}, std::nullopt, "stopped", true}};
    make_app();
    const auto& parts = app->job.problem.parts;
    ASSERT_GE(parts.size(), 2u);
    ASSERT_GE(parts[1].quantity, 3u);
    const std::uint64_t asked = app->job.problem.total_quantity();
    app->start_solve();
    struct Case {
        NestingSolution live;
        std::uint32_t part;
        std::size_t placed;
    };
    for (const Case& c :
         {Case{row_layout(2, 200.0, 0), 0, 2}, Case{row_layout(3, 200.0, 1), 1, 3}}) {
        factory.engines[0]->callback(c.live);
        std::lock_guard lock(app->solve.results_mutex);
        ASSERT_TRUE(app->solve.results.solution);
        const auto& unplaced = app->solve.results.solution->unplaced;
        EXPECT_EQ(app->solve.results.solution->placed_count() + unplaced.size(), asked);
        EXPECT_EQ(static_cast<std::size_t>(std::count(unplaced.begin(), unplaced.end(), c.part)),
                  parts[c.part].quantity - c.placed);
        EXPECT_TRUE(std::is_sorted(unplaced.begin(), unplaced.end()));
    }
    factory.engines[0]->callback(engine_listed);
    {
        std::lock_guard lock(app->solve.results_mutex);
        EXPECT_EQ(app->solve.results.solution->unplaced, (std::vector<std::uint32_t>{4, 4}));
    }
    app->cancel_solve();
    wait();
}

TEST_F(SolveFixture, CancelAndRestartPublishTheOldResultFirst) {
    factory.scripts = {Script{{}, row_layout(2), "", true}, Script{{}, row_layout(6), "", false}};
    make_app();
    app->start_solve();
    EXPECT_TRUE(app->solve.solving.load());
    app->start_solve();  // cancels and joins the first, which publishes
    wait();
    EXPECT_TRUE(factory.engines[0]->cancelled);
    EXPECT_EQ(status(), "Complete");
    EXPECT_EQ(shown_count(), 6u);
    EXPECT_EQ(app->settings.stats.stat_solves, 2);

    factory.scripts = {Script{{}, std::nullopt, "stopped", true}};
    app->start_solve();
    app->cancel_solve();
    wait();
    EXPECT_EQ(status(), "Cancelled (kept current layout)");
    EXPECT_EQ(shown_count(), 6u);
}

// The lock marks name placements by index: each layout a solve shows (live, final or the kept
// one) marks the placements of the locked parts wherever it lists them.
TEST_F(SolveFixture, LockMarksFollowTheLockedPartsIntoEveryLayoutShown) {
    NestingSolution live = row_layout(5);  // the locked copy 3 first, the rest behind it
    auto& order = live.sheets[0].placements;
    std::rotate(order.begin(), order.begin() + 3, order.begin() + 4);
    NestingSolution final_layout = row_layout(6);
    std::swap(final_layout.sheets[0].placements[3], final_layout.sheets[0].placements[5]);
    factory.scripts = {Script{{}, row_layout(5), "", false}, Script{{}, final_layout, "", true},
                       Script{{}, std::nullopt, "stopped", true}};
    make_app();
    app->start_solve();
    wait();
    ASSERT_TRUE(app->set_placement_locked(3, true));
    const auto locks = [&] {
        std::lock_guard lock(app->solve.results_mutex);
        return app->solve.results.locked_placements;
    };

    app->start_solve();
    factory.engines[1]->callback(live);
    EXPECT_EQ(locks(), (std::set<int>{0}));
    factory.engines[1]->callback(row_layout(2));  // a layout without the locked part
    EXPECT_TRUE(locks().empty());
    app->cancel_solve();
    wait();
    EXPECT_EQ(status(), "Cancelled");
    EXPECT_EQ(locks(), (std::set<int>{5}));

    // A failed solve puts the layout from before it back, with its marks.
    app->start_solve();
    factory.engines[2]->callback(live);
    app->cancel_solve();
    wait();
    EXPECT_EQ(status(), "Cancelled (kept current layout)");
    EXPECT_EQ(locks(), (std::set<int>{5}));
}

TEST_F(SolveFixture, JobEditWhileSolvingDiscardsTheResultAndImprovements) {
    factory.scripts = {Script{{}, row_layout(3), "", true}};
    make_app();
    app->start_solve();
    app->load_demo_data();  // replaces every part definition while the solve runs
    wait();
    EXPECT_TRUE(factory.engines[0]->cancelled);
    EXPECT_EQ(shown_count(), 0u);
    EXPECT_EQ(status(), "Cancelled (job changed)");
    EXPECT_EQ(app->settings.stats.stat_solves, 0);
    // A late improvement of that solve is dropped too.
    factory.engines[0]->callback(row_layout(2));
    EXPECT_EQ(shown_count(), 0u);
}

TEST_F(SolveFixture, ProgressIsMonotoneAndCappedUntilTheEnd) {
    factory.scripts = {
        Script{{row_layout(1), row_layout(2), row_layout(3)}, row_layout(3), "", true}};
    make_app();
    app->settings.time_budget = 0.1f;
    app->start_solve();
    std::this_thread::sleep_for(300ms);
    factory.engines[0]->callback(row_layout(3));  // long past the budget
    EXPECT_LE(app->solve.progress.load(), 0.95f);
    EXPECT_EQ(shown_count(), 3u);  // the live layout is on show
    app->cancel_solve();
    wait();
    EXPECT_EQ(app->solve.progress.load(), 1.0f);
}

// The findings and cut figures of a large layout of complex parts take long; a frame taking
// the results meanwhile must not wait for them.
TEST_F(SolveFixture, FramesDoNotWaitForTheFiguresOfALargeLayout) {
    // 390 placements of a 400-pointed star, 16 mm apart on the 3000 x 1500 sheet.
    std::vector<tarsk::Vec2> ring;
    for (int k = 0; k < 800; ++k) {
        const double a = 2.0 * 3.14159265358979 * k / 800;
        const double r = k % 2 ? 32.0 : 40.0;
        ring.push_back({r * std::cos(a), r * std::sin(a)});
    }
    NestingSolution layout;
    layout.sheets.emplace_back();
    for (std::uint32_t i = 0; i < 390; ++i) {
        Placement p;
        p.part_id = 0;
        p.instance = i;
        p.position = {60.0 + 96.0 * (i % 30), 60.0 + 96.0 * (i / 30)};
        layout.sheets[0].placements.push_back(p);
    }
    factory.scripts = {Script{{}, layout, "", false}};
    make_app();
    app->settings.validation_enabled = true;
    auto& problem = app->job.problem;
    problem.parts.resize(1);
    problem.parts[0].shape = Polygon::create(ring).value();
    problem.parts[0].quantity = 390;
    app->job.part_list.resize(1);
    app->job.part_list[0].quantity = 390;
    app->job_changed(voskel::JobChange::Parts);

    app->start_solve();
    auto longest_wait = std::chrono::steady_clock::duration::zero();
    while (app->solve.solving.load()) {
        const auto t = std::chrono::steady_clock::now();
        { std::lock_guard lock(app->solve.results_mutex); }
        longest_wait = std::max(longest_wait, std::chrono::steady_clock::now() - t);
    }
    wait();

    // What the solve worked out, done here again and timed.
    const auto t = std::chrono::steady_clock::now();
    const tarsk::nestengine::SolutionValidator validator(
        tarsk::nestengine::standard_validation_options());
    const auto findings = validator.validate(layout, problem);
    const auto cuts =
        voskel::estimate_cuts(layout, problem, app->settings.machine_selection, false, {});
    const auto figures_time = std::chrono::steady_clock::now() - t;
    EXPECT_LT(longest_wait, figures_time / 2)
        << "frame waited " << std::chrono::duration<double, std::milli>(longest_wait).count()
        << " ms; the figures take "
        << std::chrono::duration<double, std::milli>(figures_time).count() << " ms";

    // Published as before.
    EXPECT_TRUE(findings.valid);
    EXPECT_EQ(status(), "Complete");
    EXPECT_EQ(shown_count(), 390u);
    std::lock_guard lock(app->solve.results_mutex);
    EXPECT_EQ(app->solve.results.validation.valid, findings.valid);
    EXPECT_EQ(app->solve.results.validation.issues.size(), findings.issues.size());
    EXPECT_EQ(app->solve.results.cut_stats.pierce_count, cuts.pierce_count);
    EXPECT_EQ(app->solve.results.cut_stats.pierce_count, 390u);
    EXPECT_TRUE(app->solve.results.zoom_to_fit_requested);
    const auto log = app->solve.event_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().message.rfind("390/390 parts placed, ", 0), 0u) << log.front().message;
}

TEST_F(SolveFixture, ModesAndOptionsComeFromTheSettings) {
    factory.scripts = {Script{{}, row_layout(1), "", false}, Script{{}, row_layout(1), "", false},
                       Script{{}, row_layout(1), "", false}};
    make_app();
    app->settings.algo_selection = 2;
    app->settings.gravity_preset = 1;
    app->settings.time_budget = 3.0f;
    app->start_solve();
    wait();
    EXPECT_EQ(factory.engines[0]->seen_mode, OptimizationMode::TABU);
    EXPECT_EQ(factory.engines[0]->seen_time_limit, 3.0);
    EXPECT_EQ(factory.options[0].gravity_direction_x, 1.0);
    EXPECT_EQ(factory.options[0].gravity_direction_y, 0.0);
    app->settings.algo_selection = 3;
    app->start_solve();
    wait();
    EXPECT_EQ(factory.engines[1]->seen_mode, OptimizationMode::SA);
    app->start_solve(OptimizationMode::TOURNAMENT);
    wait();
    EXPECT_EQ(factory.engines[2]->seen_mode, OptimizationMode::TOURNAMENT);
    EXPECT_EQ(factory.engines.size(), 3u);
}

TEST(SolveSettingsSync, RotationStepsAndSheet) {
    voskel::NestingApp app(voskel::nesting_manager_factory(), false);
    const std::pair<float, int> steps[] = {{90, 4}, {45, 8}, {7, 51}, {400, 1}, {0, 1}, {-5, 1}};
    for (auto [step, n] : steps) {
        app.settings.rotation_step = step;
        app.sync_problem_from_settings();
        EXPECT_EQ(app.job.problem.settings.rotation_steps, n) << step;
    }
    const auto before = app.job.problem.sheets.at(0).boundary.bbox();
    app.settings.sheet_width = 0;
    app.sync_problem_from_settings();
    EXPECT_EQ(app.job.problem.sheets.at(0).boundary.bbox().max_x, before.max_x);
}

TEST(SolveEventLog, KeepsTheNewestHundredNewestFirst) {
    voskel::SolveStatistics stats;
    voskel::SolveSession session(voskel::nesting_manager_factory(), stats);
    for (int i = 0; i < 101; ++i) session.log_event("Test", "INFO", std::to_string(i));
    const auto log = session.event_log();
    ASSERT_EQ(log.size(), 100u);
    EXPECT_EQ(log.front().message, "100");
    EXPECT_EQ(log.back().message, "1");
    EXPECT_EQ(log.front().time.size(), 8u);
}

}  // namespace
