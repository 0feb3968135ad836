// Gap filling: the filler run with a scripted engine (and once with the real one), merging
// into the job, Accept and Cancel, and the dialog driven through a context.
#include "screens/fill_gaps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nesting_app.hpp"
#include "support/alloc_failure.hpp"
#include "tarsk/import/shapes.hpp"
#include "tarsk/nestengine/solution_validation.hpp"
#include "zentra/core/context.hpp"

namespace {

using tarsk::records::NestingSolution;
using tarsk::records::Placement;

// Places the filler parts it is given at scripted positions (part ids of the filler problem)
// and remembers the problem.
struct FillScriptEngine final : voskel::SolveEngine {
    std::vector<Placement> placements;
    voskel::NestingProblem* seen = nullptr;
    void set_improvement_callback(ImprovementCallback) override {}
    void cancel() override {}
    tarsk::Result<NestingSolution> solve(const voskel::NestingProblem& problem,
                                         const tarsk::nestengine::EngineConfig&) override {
        if (seen) *seen = problem;
        NestingSolution s;
        s.sheets.push_back({problem.sheets.empty() ? 0u : problem.sheets[0].id, 0, placements});
        return tarsk::Result<NestingSolution>::from_value(std::move(s));
    }
};

// A solve engine that blocks until cancelled (to hold a solve running).
struct FillBlockingEngine final : voskel::SolveEngine {
    void set_improvement_callback(ImprovementCallback) override {}
    void cancel() override {
        std::lock_guard lock(mutex);
        cancelled = true;
        cv.notify_all();
    }
    tarsk::Result<NestingSolution> solve(const voskel::NestingProblem&,
                                         const tarsk::nestengine::EngineConfig&) override {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return cancelled; });
        return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown, "stop");
    }
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
};

float fill_text_width(std::string_view text, float size, void*) {
    return static_cast<float>(text.size()) * size * 0.5f;
}

tarsk::Polygon fill_square(double side) { return tarsk::shapes::make_square(side).value(); }

struct FillHarness {
    voskel::NestingApp app{[](const tarsk::nestengine::ManagerOptions&) {
                               return std::make_shared<FillBlockingEngine>();
                           },
                           false};
    zentra::Context ctx;
    std::uint64_t now_ns = 1'000'000'000;
    std::vector<Placement> script;  // what the next filler run places
    voskel::NestingProblem seen;    // the filler problem of the last run
    int runs = 0;

    // A 1000 x 500 sheet (id 0), one 100 mm part placed at the origin on `used_sheets` used
    // sheets.
    explicit FillHarness(int used_sheets = 1) {
        static int tag = 0;
        ctx.text_cache().width = &fill_text_width;
        ctx.text_cache().user = &tag;
        ctx.set_display_size({1600.0f, 1000.0f});
        auto& problem = app.job.problem;
        problem.sheets.clear();
        tarsk::records::SheetDefinition sheet;
        sheet.id = 0;
        sheet.boundary = tarsk::shapes::make_rectangle(1000, 500).value();
        sheet.quantity = 5;
        problem.sheets.push_back(sheet);
        app.settings.sheet_width = 1000.0f;  // the size the job's sheet was made from
        app.settings.sheet_height = 500.0f;
        tarsk::records::PartDefinition part;
        part.id = 0;
        part.shape = fill_square(100);
        part.quantity = static_cast<std::uint32_t>(used_sheets);
        problem.parts.push_back(part);
        app.job.part_list.push_back({"P1", "Plate", 0, part.quantity, 10000.0});
        NestingSolution layout;
        for (int i = 0; i < used_sheets; ++i)
            layout.sheets.push_back(
                {0,
                 static_cast<std::uint32_t>(i),
                 {Placement{0, static_cast<std::uint32_t>(i), {0, 0}, 0.0, false, 0}}});
        app.solve.results.solution = layout;
        app.filler_engines = [this](const tarsk::nestengine::ManagerOptions& options) {
            EXPECT_FALSE(options.validation_enabled);
            auto engine = std::make_shared<FillScriptEngine>();
            engine->placements = script;
            engine->seen = &seen;
            ++runs;
            return engine;
        };
        app.filler_presets = voskel::make_filler_presets();
    }
    std::size_t placements_on(std::size_t sheet) {
        std::lock_guard lock(app.solve.results_mutex);
        return app.solve.results.solution->sheets.at(sheet).placements.size();
    }
    bool fill() {
        app.fill_gaps_with_fillers();
        return voskel::finish_fill_run(app, true);
    }
    void frame() {
        now_ns += 16'000'000;
        ctx.begin_frame(now_ns);
        app.draw_fill_gaps_dialog(ctx, 1600.0f, 1000.0f);
        ctx.end_frame();
    }
    void click(const zentra::WidgetId& id) {
        frame();
        const zentra::WidgetState* s = ctx.find_widget_state(id);
        ASSERT_NE(s, nullptr) << id.label;
        ctx.input().on_cursor_pos({s->x + s->w / 2, s->y + s->h / 2});
        ctx.input().on_mouse_button(0, true);
        frame();
        ctx.input().on_mouse_button(0, false);
        frame();
    }
    void click(const char* id) { click(zentra::make_id(id)); }
    // The "-" (sign -1) or "+" box of preset row i of the dialog in a 1600 x 1000 window.
    void step(std::size_t row, int sign) {
        const float n = static_cast<float>(app.filler_presets.size());
        const float x = (1600.0f - 320.0f) / 2.0f;
        const float y = (1000.0f - (28.0f * n + 130.0f)) / 2.0f;
        const float top = y + 60.0f + 28.0f * static_cast<float>(row);
        ctx.input().on_cursor_pos({x + (sign < 0 ? 211.0f : 263.0f), top + 13.0f});
        ctx.input().on_mouse_button(0, true);
        frame();
        ctx.input().on_mouse_button(0, false);
        frame();
    }
};

TEST(FillGaps, PresetsInTableOrder) {
    const auto presets = voskel::make_filler_presets();
    ASSERT_EQ(presets.size(), 6u);
    const char* names[] = {"20mm Square", "30mm Square", "50mm Square",
                           "R15 Circle",  "R25 Circle",  "40x20 Rect"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(presets[i].name, names[i]);
        EXPECT_EQ(presets[i].quantity, 0);
    }
    EXPECT_NEAR(presets[0].area, 400.0, 1e-6);
    EXPECT_NEAR(presets[5].area, 800.0, 1e-6);
}

TEST(FillGaps, NothingToFillChangesNothing) {
    FillHarness h;
    EXPECT_FALSE(h.fill());  // all quantities 0
    EXPECT_EQ(h.runs, 0);
    EXPECT_TRUE(h.app.ui.notice_history.empty());

    h.app.filler_presets[0].quantity = 2;
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.solution.reset();
    }
    EXPECT_FALSE(h.fill());  // no layout
    EXPECT_EQ(h.runs, 0);
    EXPECT_TRUE(h.app.ui.notice_history.empty());
}

// A filler run in which no filler fits (its layout uses no sheet) or that fails tells the
// user so: a Fill that does nothing without a word reads as a button that does not work.
TEST(FillGaps, AFillThatPlacesNothingOrFailsSaysSo) {
    struct NothingPlacedEngine final : voskel::SolveEngine {
        explicit NothingPlacedEngine(bool fail) : fail(fail) {}
        bool fail;
        void set_improvement_callback(ImprovementCallback) override {}
        void cancel() override {}
        tarsk::Result<NestingSolution> solve(const voskel::NestingProblem&,
                                             const tarsk::nestengine::EngineConfig&) override {
            if (fail)
                return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::PlacementFailed,
                                                                  "no room");
            return tarsk::Result<NestingSolution>::from_value(NestingSolution{});
        }
    };
    const struct {
        bool fail;
        voskel::NoticeKind kind;
    } cases[] = {{false, voskel::NoticeKind::Warning}, {true, voskel::NoticeKind::Error}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fail);
        FillHarness h;
        h.app.filler_presets[0].quantity = 2;
        h.app.filler_engines = [fail = c.fail](const tarsk::nestengine::ManagerOptions&) {
            return std::make_shared<NothingPlacedEngine>(fail);
        };
        EXPECT_FALSE(h.fill());
        ASSERT_FALSE(h.app.ui.notice_history.empty());
        EXPECT_EQ(h.app.ui.notice_history.back().kind, c.kind);
        EXPECT_EQ(h.placements_on(0), 1u);  // the layout as it was
    }
}

TEST(FillGaps, FillAddsFillerPartsAndCancelRestoresTheJob) {
    FillHarness h;
    h.app.filler_presets[0].quantity = 5;
    h.app.filler_presets[3].quantity = 1;
    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}, Placement{1, 0, {300, 0}, 0.0, false, 0},
                Placement{0, 1, {400, 0}, 0.0, false, 0}};
    const std::uint64_t generation = h.app.job.generation;
    ASSERT_TRUE(h.fill());

    // The filler problem: the used sheet with the placed part as an obstacle, one part per
    // preset with a quantity, numbered from 0.
    ASSERT_EQ(h.seen.sheets.size(), 1u);
    EXPECT_EQ(h.seen.sheets[0].obstacles.size(), 1u);
    EXPECT_EQ(h.seen.sheets[0].quantity, 1);
    ASSERT_EQ(h.seen.parts.size(), 2u);
    EXPECT_EQ(h.seen.parts[0].quantity, 5u);
    EXPECT_EQ(h.seen.parts[1].id, 1u);

    const auto& job = h.app.job;
    ASSERT_EQ(job.problem.parts.size(), 4u);
    ASSERT_EQ(job.part_list.size(), 4u);
    for (std::uint32_t i = 1; i < 4; ++i) {
        EXPECT_EQ(job.problem.parts[i].id, i);
        EXPECT_EQ(job.problem.parts[i].quantity, 1u);
        EXPECT_EQ(job.part_list[i].code, "FILL");
        EXPECT_EQ(job.part_list[i].name, "Filler");
        EXPECT_EQ(job.part_list[i].definition_index, i);
    }
    EXPECT_NEAR(job.part_list[1].area, 400.0, 1e-6);
    EXPECT_GT(job.generation, generation);
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        const auto& placed = h.app.solve.results.solution->sheets[0].placements;
        ASSERT_EQ(placed.size(), 4u);
        EXPECT_FALSE(placed[0].filler);
        EXPECT_TRUE(placed[1].filler);
        EXPECT_EQ(placed[2].part_id, 2u);
        EXPECT_EQ(placed[3].instance, 1u);  // as the filler run placed it
        EXPECT_EQ(placed[3].position.x, 400.0);
    }
    ASSERT_FALSE(h.app.ui.notice_history.empty());
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Fillers Placed");
    EXPECT_EQ(h.app.ui.notice_history.back().message, "3 filler parts placed");

    // Cancel: layout, part definitions and part list as before the fill. A filler row picked
    // in the part library goes with its row: the next part added would take that row number.
    h.app.job.selected_part = 3;
    h.app.ui.fill_gaps_open = true;
    h.frame();
    h.click("filler_cancel_btn");
    EXPECT_FALSE(h.app.ui.fill_gaps_open);
    EXPECT_TRUE(h.app.filler_presets.empty());
    EXPECT_EQ(h.placements_on(0), 1u);
    EXPECT_EQ(h.app.job.problem.parts.size(), 1u);
    ASSERT_EQ(h.app.job.part_list.size(), 1u);
    EXPECT_EQ(h.app.job.part_list[0].code, "P1");
    EXPECT_EQ(h.app.job.selected_part, -1);
}

TEST(FillGaps, CutFiguresFollowTheFillAndItsCancel) {
    FillHarness h;
    h.app.filler_presets[0].quantity = 2;
    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}, Placement{0, 1, {300, 0}, 0.0, false, 0}};
    const auto pierces = [&h] {
        std::lock_guard lock(h.app.solve.results_mutex);
        return h.app.solve.results.cut_stats.pierce_count;
    };
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.refresh_layout_figures();
    }
    const std::size_t before = pierces();
    ASSERT_TRUE(h.fill());
    EXPECT_EQ(pierces(), before + 2);  // one outer ring per filler square
    h.app.ui.fill_gaps_open = true;
    h.frame();
    h.click("filler_cancel_btn");
    ASSERT_EQ(h.placements_on(0), 1u);
    EXPECT_EQ(pierces(), before);
}

TEST(FillGaps, CancelKeepsTheLockMarksOfTheRestoredLayout) {
    // The fillers only follow the placements already there, so the restored layout's indices
    // are those the locks were marked on; the job's own locks come back with the job.
    const struct { int used_sheets, filled_sheet; } cases[] = {{1, 0}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filled_sheet);
        FillHarness h(c.used_sheets);
        ASSERT_TRUE(h.app.set_placement_locked(0, true));
        ASSERT_EQ(h.app.job.problem.preplaced.size(), 1u);
        h.app.ui.active_sheet = c.filled_sheet;
        h.app.filler_presets[0].quantity = 2;
        h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0},
                    Placement{0, 1, {300, 0}, 0.0, false, 0}};
        ASSERT_TRUE(h.fill());
        h.app.ui.fill_gaps_open = true;
        h.frame();
        h.click("filler_cancel_btn");
        EXPECT_EQ(h.placements_on(static_cast<std::size_t>(c.filled_sheet)), 1u);
        EXPECT_EQ(h.app.job.problem.preplaced.size(), 1u);
        std::lock_guard lock(h.app.solve.results_mutex);
        EXPECT_EQ(h.app.solve.results.locked_placements, (std::set<int>{0}));
    }
}

TEST(FillGaps, CancelAfterTwoFillsGivesTheStateAfterTheFirst) {
    FillHarness h;
    h.app.filler_presets[1].quantity = 2;
    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
    ASSERT_TRUE(h.fill());
    h.script = {Placement{0, 0, {300, 0}, 0.0, false, 0}, Placement{0, 1, {400, 0}, 0.0, false, 0}};
    ASSERT_TRUE(h.fill());
    EXPECT_EQ(h.placements_on(0), 4u);
    // The second run saw the first filler as an obstacle.
    EXPECT_EQ(h.seen.sheets[0].obstacles.size(), 2u);
    h.app.ui.fill_gaps_open = true;
    h.frame();
    h.click("filler_cancel_btn");
    EXPECT_EQ(h.placements_on(0), 2u);
    EXPECT_EQ(h.app.job.problem.parts.size(), 2u);
    EXPECT_EQ(h.app.job.part_list.size(), 2u);
}

// Cancel while the second Fill is still nesting stops that Fill, which is the last one: the
// fillers of the first Fill stay, as when Cancel follows two finished Fills.
TEST(FillGaps, CancelDuringASecondFillKeepsTheFirstFill) {
    FillHarness h;
    h.app.filler_presets[1].quantity = 1;
    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
    ASSERT_TRUE(h.fill());
    ASSERT_EQ(h.placements_on(0), 2u);
    h.app.filler_engines = [](const tarsk::nestengine::ManagerOptions&) {
        return std::make_shared<FillBlockingEngine>();
    };
    h.app.fill_gaps_with_fillers();
    ASSERT_TRUE(h.app.fill_gaps.run);
    h.app.ui.fill_gaps_open = true;
    h.click("filler_cancel_btn");
    EXPECT_FALSE(h.app.fill_gaps.run);
    EXPECT_FALSE(h.app.ui.fill_gaps_open);
    EXPECT_EQ(h.placements_on(0), 2u);
    EXPECT_EQ(h.app.job.problem.parts.size(), 2u);
    EXPECT_EQ(h.app.job.part_list.size(), 2u);
}

// A Fill whose run cannot get a thread (memory or threads used up) says so and leaves the
// layout as it was, instead of throwing out of the dialog; the next Fill runs.
TEST(FillGaps, AFillWithoutAThreadSaysSoAndKeepsTheLayout) {
    FillHarness h;
    h.app.filler_presets[1].quantity = 1;
    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
    const voskel::EngineFactory engines = h.app.filler_engines;
    h.app.filler_engines = [&engines](const tarsk::nestengine::ManagerOptions& options) {
        auto engine = engines(options);
        apptest::fail_next_allocation_on_this_thread();  // the run's thread record
        return engine;
    };
    EXPECT_NO_THROW(h.app.fill_gaps_with_fillers());
    EXPECT_FALSE(h.app.fill_gaps.run);
    ASSERT_FALSE(h.app.ui.notice_history.empty());
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Fill Failed");
    EXPECT_EQ(h.placements_on(0), 1u);
    EXPECT_EQ(h.app.job.problem.parts.size(), 1u);

    h.app.filler_engines = engines;
    ASSERT_TRUE(h.fill());
    EXPECT_EQ(h.placements_on(0), 2u);
}

// The fillers are nested on a thread of their own and merged by the frame that finds the run
// ended. The loop sleeps until input unless a frame is asked for: while the run is in flight
// the frames go on, so that its fillers and its toast come when it ends, not when the mouse
// next moves.
TEST(FillGaps, FramesGoOnWhileTheFillersAreNested) {
    FillHarness h;
    h.app.ui.screen = 1;
    h.app.filler_presets[1].quantity = 1;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    h.app.filler_engines = [released](const tarsk::nestengine::ManagerOptions&) {
        struct GatedEngine final : voskel::SolveEngine {
            std::shared_future<void> gate;
            void set_improvement_callback(ImprovementCallback) override {}
            void cancel() override {}
            tarsk::Result<NestingSolution> solve(const voskel::NestingProblem& problem,
                                                 const tarsk::nestengine::EngineConfig&) override {
                gate.wait();
                NestingSolution s;
                s.sheets.push_back(
                    {problem.sheets[0].id, 0, {Placement{0, 0, {200, 0}, 0.0, false, 0}}});
                return tarsk::Result<NestingSolution>::from_value(std::move(s));
            }
        };
        auto engine = std::make_shared<GatedEngine>();
        engine->gate = released;
        return engine;
    };
    h.app.fill_gaps_with_fillers();
    ASSERT_TRUE(h.app.fill_gaps.run);
    h.ctx.frame_requests().clear();
    h.app.request_frames(h.ctx);
    EXPECT_TRUE(h.ctx.frame_requests().immediate) << "a run in flight";

    release.set_value();
    ASSERT_TRUE(voskel::finish_fill_run(h.app, true));
    EXPECT_EQ(h.placements_on(0), 2u);
    h.app.ui.toasts.toasts.clear();
    h.ctx.frame_requests().clear();
    h.app.request_frames(h.ctx);
    EXPECT_FALSE(h.ctx.frame_requests().immediate) << "nothing left to look for";
}

// The three buttons grow with the UI scale; in windows above 1920 x 1080 they still stand
// apart inside the panel, and a press on the middle of Cancel cancels.
TEST(FillGaps, ButtonsKeepApartAtAnyScale) {
    const zentra::Vec2 sizes[] = {{1280, 800}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    for (const zentra::Vec2 size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        FillHarness h;
        h.ctx.set_display_size(size);
        h.ctx.ui_scale().current_width = size.x;
        h.ctx.ui_scale().current_height = size.y;
        h.app.ui.fill_gaps_open = true;
        const auto frame = [&] {
            h.now_ns += 16'000'000;
            h.ctx.begin_frame(h.now_ns);
            h.app.draw_fill_gaps_dialog(h.ctx, size.x, size.y);
            h.ctx.end_frame();
        };
        frame();
        float right = 0.0f;
        for (const char* id : {"filler_fill_btn", "filler_accept_btn", "filler_cancel_btn"}) {
            const zentra::WidgetState* b = h.ctx.find_widget_state(zentra::make_id(id));
            ASSERT_NE(b, nullptr) << id;
            EXPECT_GE(b->x, right) << id << " runs into the button left of it";
            right = b->x + b->w;
        }
        const zentra::WidgetState* cancel =
            h.ctx.find_widget_state(zentra::make_id("filler_cancel_btn"));
        h.ctx.input().on_cursor_pos({cancel->x + cancel->w / 2, cancel->y + cancel->h / 2});
        h.ctx.input().on_mouse_button(0, true);
        frame();
        h.ctx.input().on_mouse_button(0, false);
        frame();
        EXPECT_FALSE(h.app.ui.fill_gaps_open);
    }
}

TEST(FillGaps, AcceptKeepsTheFillersForGood) {
    FillHarness h;
    h.app.filler_presets[0].quantity = 1;
    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
    ASSERT_TRUE(h.fill());
    h.app.ui.fill_gaps_open = true;
    h.frame();
    h.click("filler_accept_btn");
    EXPECT_FALSE(h.app.ui.fill_gaps_open);
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Fillers Applied");
    // Opening the dialog again and cancelling does not undo an accepted fill.
    h.app.ui.fill_gaps_open = true;
    h.frame();
    h.click("filler_cancel_btn");
    EXPECT_EQ(h.placements_on(0), 2u);
    EXPECT_EQ(h.app.job.problem.parts.size(), 2u);
}

TEST(FillGaps, ActiveSheetPastTheEndFillsTheLastSheet) {
    FillHarness h(2);
    h.app.ui.active_sheet = 7;
    h.app.filler_presets[0].quantity = 1;
    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
    ASSERT_TRUE(h.fill());
    EXPECT_EQ(h.placements_on(0), 1u);
    EXPECT_EQ(h.placements_on(1), 2u);
}

TEST(FillGaps, UsesTheStockSheetTheUsedSheetWasCutFrom) {
    FillHarness h;
    // Two stock types; the layout's sheet was cut from the second (id 1).
    tarsk::records::SheetDefinition big;
    big.id = 1;
    big.boundary = tarsk::shapes::make_rectangle(3000, 1500).value();
    h.app.job.problem.sheets.push_back(big);
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.solution->sheets[0].sheet_id = 1;
    }
    h.app.filler_presets[0].quantity = 1;
    ASSERT_TRUE(h.fill());
    ASSERT_EQ(h.seen.sheets.size(), 1u);
    EXPECT_EQ(h.seen.sheets[0].id, 1u);
    EXPECT_NEAR(h.seen.sheets[0].boundary.area(), 3000.0 * 1500.0, 1.0);

    // A used sheet from a stock type the job no longer has: nothing happens.
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.solution->sheets[0].sheet_id = 9;
    }
    const int runs = h.runs;
    EXPECT_FALSE(h.fill());
    EXPECT_EQ(h.runs, runs);
}

TEST(FillGaps, NoFillWhileSolvingAndCancelNeverUndoesANewerLayout) {
    FillHarness h;
    h.app.filler_presets[0].quantity = 1;
    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
    ASSERT_TRUE(h.fill());

    h.app.start_solve();
    ASSERT_TRUE(h.app.solve.solving.load());
    h.app.ui.fill_gaps_open = true;
    h.frame();
    const int runs = h.runs;
    h.click("filler_fill_btn");  // disabled while solving
    h.app.fill_gaps_with_fillers();
    EXPECT_EQ(h.runs, runs);
    EXPECT_FALSE(h.app.fill_gaps.run);
    h.app.solve.cancel_and_join();

    // The layout on show was changed after the fill (here by hand): Cancel keeps it.
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.solution->sheets[0].placements[0].position.x = 50;
    }
    h.click("filler_cancel_btn");
    EXPECT_EQ(h.placements_on(0), 2u);
    EXPECT_EQ(h.app.job.problem.parts.size(), 2u);
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Fillers Kept");
}

TEST(FillGaps, ARunWhoseLayoutChangedMeanwhileIsDiscarded) {
    struct Change {
        const char* what;
        std::function<void(voskel::NestingApp&)> apply;
    };
    const Change changes[] = {
        {"layout moved",
         [](voskel::NestingApp& app) {
             std::lock_guard lock(app.solve.results_mutex);
             app.solve.results.solution->sheets[0].placements[0].position.y = 30;
         }},
        {"job edited", [](voskel::NestingApp& app) { app.job_changed(voskel::JobChange::Stock); }},
    };
    for (const Change& c : changes) {
        FillHarness h;
        h.app.filler_presets[0].quantity = 1;
        h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
        h.app.fill_gaps_with_fillers();
        ASSERT_TRUE(h.app.fill_gaps.run) << c.what;
        c.apply(h.app);
        EXPECT_FALSE(voskel::finish_fill_run(h.app, true)) << c.what;
        EXPECT_EQ(h.placements_on(0), 1u) << c.what;
        EXPECT_EQ(h.app.job.problem.parts.size(), 1u) << c.what;
        ASSERT_FALSE(h.app.ui.notice_history.empty());
        EXPECT_EQ(h.app.ui.notice_history.back().title, "Fill Discarded") << c.what;
    }
}

TEST(FillGaps, DialogStepsQuantitiesWithinLimitsAndFills) {
    FillHarness h;
    h.app.ui.fill_gaps_open = true;
    h.app.filler_presets[1].quantity = 999;
    h.frame();
    h.step(0, -1);
    EXPECT_EQ(h.app.filler_presets[0].quantity, 0);
    h.step(1, +1);
    EXPECT_EQ(h.app.filler_presets[1].quantity, 999);
    h.step(0, +1);
    EXPECT_EQ(h.app.filler_presets[0].quantity, 1);
    // The dialog, its buttons and the counts lie on the dialog layer, above the workspace.
    std::vector<std::string> dialog_texts;
    for (const auto& c : h.ctx.draw_list().layer(2))
        if (const auto* t = std::get_if<zentra::paint::Text>(&c))
            dialog_texts.emplace_back(t->text, t->length);
    for (const char* text : {"Fill Gaps", "20mm Square", "999", "Fill", "Accept", "Cancel"})
        EXPECT_NE(std::find(dialog_texts.begin(), dialog_texts.end(), text), dialog_texts.end())
            << text;
    h.app.filler_presets[1].quantity = 0;

    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
    h.click("filler_fill_btn");
    // The run works off the GUI thread; a later frame merges it.
    for (int i = 0; i < 500 && h.app.fill_gaps.run; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        h.frame();
    }
    EXPECT_FALSE(h.app.fill_gaps.run);
    EXPECT_EQ(h.placements_on(0), 2u);
    EXPECT_EQ(h.app.ui.notice_history.back().message, "1 filler parts placed");
}

// Without the mouse: Tab walks the quantity boxes row by row ("-" then "+"), then Fill, Accept
// and Cancel; Enter or Space on a box steps its quantity as a click does, so a fill can be set
// up and run from the keyboard alone.
TEST(FillGaps, KeyboardStepsQuantitiesAndFills) {
    FillHarness h;
    h.app.ui.fill_gaps_open = true;
    const auto key = [&h](std::uint16_t k, int mods = 0) {
        h.ctx.input().on_key(k, zentra::KeyAction::Press, mods);
        h.frame();
        h.ctx.input().on_key(k, zentra::KeyAction::Release, mods);
        h.frame();
    };
    h.frame();
    std::vector<std::uint32_t> order;
    for (std::size_t i = 0; i < h.app.filler_presets.size(); ++i) {
        order.push_back(zentra::make_id("fill_m").derive(static_cast<int>(i)).hash);
        order.push_back(zentra::make_id("fill_p").derive(static_cast<int>(i)).hash);
    }
    for (const char* id : {"filler_fill_btn", "filler_accept_btn", "filler_cancel_btn"})
        order.push_back(zentra::make_id(id).hash);
    for (std::size_t i = 0; i < order.size(); ++i) {
        key(zentra::kKeyTab);
        EXPECT_EQ(h.ctx.focus().hash, order[i]) << "Tab " << i + 1 << ": " << h.ctx.focus().label;
    }
    key(zentra::kKeyTab, zentra::kModShift);                               // back to Accept
    key(zentra::kKeyTab, zentra::kModShift);                               // Fill
    for (int i = 0; i < 11; ++i) key(zentra::kKeyTab, zentra::kModShift);  // row 0, "+"
    ASSERT_EQ(h.ctx.focus().hash, order[1]) << h.ctx.focus().label;
    key(zentra::kKeyEnter);
    key(zentra::kKeySpace);
    EXPECT_EQ(h.app.filler_presets[0].quantity, 2);
    key(zentra::kKeyTab, zentra::kModShift);  // row 0, "-"
    key(zentra::kKeyEnter);
    EXPECT_EQ(h.app.filler_presets[0].quantity, 1);

    h.script = {Placement{0, 0, {200, 0}, 0.0, false, 0}};
    for (int i = 0; i < 12; ++i) key(zentra::kKeyTab);  // Fill
    ASSERT_EQ(h.ctx.focus().hash, zentra::make_id("filler_fill_btn").hash);
    key(zentra::kKeyEnter);
    for (int i = 0; i < 500 && h.app.fill_gaps.run; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        h.frame();
    }
    EXPECT_EQ(h.runs, 1);
    EXPECT_EQ(h.placements_on(0), 2u);
}

TEST(FillGaps, RealEngineFillsFreeSpaceWithoutOverlap) {
    FillHarness h;
    h.app.filler_engines = voskel::nesting_manager_factory();
    h.app.filler_presets[0].quantity = 5;
    ASSERT_TRUE(h.fill());
    std::lock_guard lock(h.app.solve.results_mutex);
    const auto& placed = h.app.solve.results.solution->sheets[0].placements;
    ASSERT_EQ(placed.size(), 6u);
    const auto& parts = h.app.job.problem.parts;
    const tarsk::Polygon big = placed[0].placed_polygon(parts[0].shape);
    for (std::size_t i = 1; i < placed.size(); ++i) {
        EXPECT_TRUE(placed[i].filler);
        const tarsk::Polygon filler = placed[i].placed_polygon(parts[placed[i].part_id].shape);
        const auto a = filler.bbox();
        const auto b = big.bbox();
        const bool apart = a.min_x >= b.max_x - 1e-6 || a.max_x <= b.min_x + 1e-6 ||
                           a.min_y >= b.max_y - 1e-6 || a.max_y <= b.min_y + 1e-6;
        EXPECT_TRUE(apart) << i;
        // The sheet is 1000 x 500 around the origin.
        EXPECT_GE(a.min_x, -500 - 1e-6);
        EXPECT_LE(a.max_x, 500 + 1e-6);
        EXPECT_GE(a.min_y, -250 - 1e-6);
        EXPECT_LE(a.max_y, 250 + 1e-6);
    }
}

// Shortest distance between the rings of two polygons that do not overlap.
double ring_gap(const tarsk::Polygon& a, const tarsk::Polygon& b) {
    const auto one_way = [](const std::vector<tarsk::Vec2>& from,
                            const std::vector<tarsk::Vec2>& to) {
        double best = 1e300;
        for (const tarsk::Vec2& p : from) {
            for (std::size_t i = 0; i < to.size(); ++i) {
                const tarsk::Vec2 u = to[i];
                const tarsk::Vec2 v = to[(i + 1) % to.size()];
                const tarsk::Vec2 d = v - u;
                const double len_sq = d.length_sq();
                const double t = len_sq > 0.0 ? std::clamp((p - u).dot(d) / len_sq, 0.0, 1.0) : 0.0;
                best = std::min(best, (p - (u + d * t)).length());
            }
        }
        return best;
    };
    return std::min(one_way(a.outer, b.outer), one_way(b.outer, a.outer));
}

// Fillers nested by the real engine around a placed part keep the job's part spacing (plus
// the kerf, as between the parts of a solve) from it and the edge spacing from the sheet's
// edge, so that validating the layout afterwards finds no spacing fault.
TEST(FillGaps, RealEngineFillersKeepThePartAndEdgeSpacing) {
    struct Case {
        double part_spacing, edge_spacing, kerf;
    };
    const Case cases[] = {{5.0, 0.0, 0.0}, {5.0, 8.0, 0.0}, {3.0, 2.0, 1.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "spacing " << c.part_spacing << " edge "
                                        << c.edge_spacing << " kerf " << c.kerf);
        FillHarness h;
        h.app.filler_engines = voskel::nesting_manager_factory();
        auto& problem = h.app.job.problem;
        problem.sheets[0].boundary = tarsk::shapes::make_rectangle(220, 220).value();
        problem.settings.part_spacing = c.part_spacing;
        problem.settings.edge_spacing = c.edge_spacing;
        problem.settings.kerf_width = c.kerf;
        h.app.filler_presets[0].quantity = 60;  // more 20 mm squares than fit around the part
        ASSERT_TRUE(h.fill());
        std::lock_guard lock(h.app.solve.results_mutex);
        const auto& placed = h.app.solve.results.solution->sheets[0].placements;
        ASSERT_GT(placed.size(), 10u);
        const tarsk::Polygon big = placed[0].placed_polygon(problem.parts[0].shape);
        const tarsk::BBox sheet = problem.sheets[0].boundary.bbox();
        double nearest = 1e300;
        for (std::size_t i = 1; i < placed.size(); ++i) {
            const tarsk::Polygon filler =
                placed[i].placed_polygon(problem.parts[placed[i].part_id].shape);
            nearest = std::min(nearest, ring_gap(filler, big));
            const tarsk::BBox b = filler.bbox();
            EXPECT_GE(b.min_x - sheet.min_x, c.edge_spacing - 1e-3) << i;
            EXPECT_GE(sheet.max_x - b.max_x, c.edge_spacing - 1e-3) << i;
            EXPECT_GE(b.min_y - sheet.min_y, c.edge_spacing - 1e-3) << i;
            EXPECT_GE(sheet.max_y - b.max_y, c.edge_spacing - 1e-3) << i;
        }
        EXPECT_GE(nearest, c.part_spacing + c.kerf - 1e-2);
        // The fillers crowd the part: the spacing is kept, not exceeded by a wide margin.
        EXPECT_LT(nearest, c.part_spacing + c.kerf + 10.0);

        const tarsk::nestengine::SolutionValidator validator(
            tarsk::nestengine::standard_validation_options());
        const auto report = validator.validate(*h.app.solve.results.solution, problem);
        for (const auto& issue : report.issues) {
            if (issue.type == tarsk::nestengine::ValidationIssueType::PartGap ||
                issue.type == tarsk::nestengine::ValidationIssueType::EdgeGap)
                ADD_FAILURE() << issue.message;
        }
    }
}

}  // namespace
