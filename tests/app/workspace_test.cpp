// The workspace screen headless: top bar, side panels, part menu and the job and layout edits,
// on a context with synthetic input and a scripted engine; read back through the app's state
// and the draw list's texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nesting_app.hpp"
#include "tarsk/import/part_library.hpp"
#include "tarsk/import/shapes.hpp"
#include "tarsk/output/export_previews.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/file_dialog.hpp"

using tarsk::nestengine::OptimizationMode;
using tarsk::nestengine::ValidationIssue;
using tarsk::nestengine::ValidationIssueType;
using tarsk::nestengine::ValidationSeverity;
using tarsk::records::NestingSolution;
using tarsk::records::Placement;
using tarsk::records::SheetResult;

namespace {

// An engine that reports what it was asked and, when told to, holds the solve until cancelled.
struct WsEngine final : voskel::SolveEngine {
    void set_improvement_callback(ImprovementCallback cb) override { callback = std::move(cb); }
    void cancel() override {
        std::lock_guard lock(mutex);
        cancelled = true;
        cv.notify_all();
    }
    tarsk::Result<NestingSolution> solve(const voskel::NestingProblem&,
                                         const tarsk::nestengine::EngineConfig& config) override {
        mode = config.mode;
        {
            std::lock_guard lock(mutex);
            started = true;
            cv.notify_all();
        }
        if (hold) {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return cancelled; });
        }
        if (!error.empty())
            return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown, error);
        NestingSolution copy = result;
        return tarsk::Result<NestingSolution>::from_value(std::move(copy));
    }
    void wait_started() {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return started; });
    }
    bool hold = false;
    NestingSolution result;
    std::string error;  // when set, the solve fails with it
    ImprovementCallback callback;
    OptimizationMode mode = OptimizationMode::GREEDY;
    std::mutex mutex;
    std::condition_variable cv;
    bool cancelled = false;
    bool started = false;
};

// `count` placements of part `part` in a row, instances 0, 1, ...
SheetResult ws_row(std::size_t count, std::uint32_t part = 0) {
    SheetResult sheet;
    for (std::size_t i = 0; i < count; ++i) {
        Placement p;
        p.part_id = part;
        p.instance = static_cast<std::uint32_t>(i);
        p.position = {100.0 + 150.0 * static_cast<double>(i), 100.0};
        sheet.placements.push_back(p);
    }
    return sheet;
}

// The same row moved to the middle of the 3000 x 1500 sheet, where dialogs and menus lie.
SheetResult ws_middle_row(std::size_t count) {
    SheetResult sheet = ws_row(count);
    for (auto& p : sheet.placements) p.position += tarsk::Vec2{1200.0, 600.0};
    return sheet;
}

struct WsHarness {
    bool hold = false;
    NestingSolution engine_result;
    std::string engine_error;
    std::vector<std::shared_ptr<WsEngine>> engines;
    voskel::NestingApp app{[this](const tarsk::nestengine::ManagerOptions&) {
                               auto e = std::make_shared<WsEngine>();
                               e->hold = hold;
                               e->result = engine_result;
                               e->error = engine_error;
                               engines.push_back(e);
                               return e;
                           },
                           false};
    zentra::Context ctx;
    std::uint64_t now_ns = 1'000'000'000;

    WsHarness() {
        ctx.set_display_size({1600.0f, 1000.0f});
        app.ui.screen = 1;
        app.library_wait = std::chrono::seconds(60);  // a part library is done within the frame
    }
    ~WsHarness() { app.solve.cancel_and_join(); }

    // A window of the given size, as the frame loop reports it to the context.
    void resize(zentra::Vec2 size) {
        ctx.set_display_size(size);
        ctx.ui_scale().current_width = size.x;
        ctx.ui_scale().current_height = size.y;
    }

    void frame() {
        now_ns += 16'000'000;
        ctx.begin_frame(now_ns);
        app.draw_frame(ctx);
        ctx.end_frame();
    }
    void move(float x, float y) {
        ctx.input().on_cursor_pos({x, y});
        frame();
    }
    void press(float x, float y) {
        ctx.input().on_cursor_pos({x, y});
        ctx.input().on_mouse_button(0, true);
        frame();
    }
    void release() {
        ctx.input().on_mouse_button(0, false);
        frame();
    }
    void click(float x, float y) {
        press(x, y);
        release();
    }
    // Where an exact text is drawn this frame (the first match, any layer).
    std::optional<zentra::Vec2> text_at(const std::string& text) const {
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : ctx.draw_list().layer(layer))
                if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                    if (std::string(t->text, t->length) == text) return t->pos;
        return std::nullopt;
    }
    bool shows(const std::string& text) const { return text_at(text).has_value(); }
    bool click_text(const std::string& text) {
        const auto at = text_at(text);
        if (!at) return false;
        click(at->x + 4, at->y + 5);
        return true;
    }
    // Clicks the middle of a focusable widget of the last frame; false when it was not drawn.
    bool click_widget(std::uint32_t hash) {
        for (const auto& e : ctx.focusables()) {
            if (e.id.hash != hash) continue;
            click((e.rect.min_x + e.rect.max_x) / 2, (e.rect.min_y + e.rect.max_y) / 2);
            return true;
        }
        return false;
    }

    // A job of `n` square parts of 100 mm, each of quantity `quantity`.
    void square_job(int n, std::uint32_t quantity = 5) {
        for (int i = 0; i < n; ++i) {
            app.add_part(tarsk::shapes::make_square(100).value(), "P" + std::to_string(i),
                         "Square");
            app.set_part_quantity(i, quantity);
        }
    }
    // Puts a layout on show: one used sheet per entry of `sheets`.
    void show(std::vector<SheetResult> sheets) {
        std::lock_guard lock(app.solve.results_mutex);
        NestingSolution s;
        s.sheets = std::move(sheets);
        app.solve.results.solution = std::move(s);
    }
    std::vector<Placement> shown_placements(std::size_t sheet = 0) {
        std::lock_guard lock(app.solve.results_mutex);
        if (!app.solve.results.solution || app.solve.results.solution->sheets.size() <= sheet)
            return {};
        return app.solve.results.solution->sheets[sheet].placements;
    }
    // A sheet point on screen in a 1600 x 1000 window: the canvas fills the column between
    // the panels.
    zentra::Vec2 on_screen(double x, double y) const {
        const zentra::Vec2 at = app.ui.sheet_view.world_to_screen(
            {static_cast<float>(x), static_cast<float>(y)},
            {1600.0f - 220.0f - 200.0f, 1000.0f - 68.0f - 24.0f}, true, 50.0f);
        return zentra::Vec2{at.x + 220.0f, at.y + 68.0f};
    }
    // The middle of a placement of the job's first part on screen.
    zentra::Vec2 middle_of(const Placement& p) const {
        const auto box = p.placed_polygon(app.job.problem.parts[0].shape).bbox();
        return on_screen((box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2);
    }
    bool has_solution() {
        std::lock_guard lock(app.solve.results_mutex);
        return app.solve.results.solution.has_value();
    }
    std::set<int> locks() {
        std::lock_guard lock(app.solve.results_mutex);
        return app.solve.results.locked_placements;
    }
};

// --- Top bar ------------------------------------------------------------------------------

TEST(WorkspaceTopBar, SolveControlsFollowTheJob) {
    WsHarness h;
    h.frame();
    EXPECT_TRUE(h.shows("Import Parts First"));
    EXPECT_FALSE(h.shows("AUTO-NEST"));
    h.click_text("Import Parts First");
    EXPECT_FALSE(h.app.solve.solving.load());
    h.app.ui.screen = 0;
    h.frame();
    EXPECT_FALSE(h.shows("Import Parts First"));
    EXPECT_FALSE(h.shows("Grid"));
    for (const char* tab : {"IMPORT", "NEST", "RESULTS", "EXPORT", "CONFIG", "?"})
        EXPECT_TRUE(h.shows(tab)) << tab;
    // The IMPORT tab counts the parts waiting on the import screen.
    h.app.import_state.parts.resize(7);
    h.app.import_state.parts_imported = true;
    h.frame();
    EXPECT_TRUE(h.shows("7"));
    h.app.import_state.parts_imported = false;
    h.frame();
    EXPECT_FALSE(h.shows("7"));
    h.app.ui.screen = 1;
    h.app.load_demo_data();
    h.frame();
    EXPECT_TRUE(h.shows("AUTO-NEST"));
    EXPECT_TRUE(h.shows("Load Lib"));
    EXPECT_TRUE(h.shows("Save Lib"));
    EXPECT_FALSE(h.shows("Fill Gaps"));  // only with a layout on show
}

TEST(WorkspaceTopBar, FailedSolveMessageEndsBeforeTheLibraryButtons) {
    // The engine's reason for a failed solve, as it came from a loaded library.
    const std::string reason =
        "Invalid problem: Part 10 has zero quantity; Total quantity 100090 exceeds the limit of "
        "100000 part instances;";
    struct Case {
        const char* label;
        bool parts;  // with parts "Save Lib" sits left of "Load Lib"
        std::string error;
        std::string shown;
    };
    const Case cases[] = {
        {"long message", true, reason, ""},
        {"no parts", false, reason, ""},
        {"short message", true, "no sheet fits", "no sheet fits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WsHarness h;
        if (c.parts) h.square_job(1);
        {
            std::lock_guard lock(h.app.solve.results_mutex);
            h.app.solve.results.error_text = c.error;
            h.app.solve.results.error_generation = h.app.job.generation;
        }
        h.frame();
        const char* leftmost = c.parts ? "save_lib_btn" : "load_lib_btn";
        const zentra::WidgetState* button = h.ctx.find_widget_state(zentra::make_id(leftmost));
        ASSERT_NE(button, nullptr);
        std::optional<std::string> drawn;
        for (const auto& cmd : h.ctx.draw_list().layer(0)) {
            const auto* t = std::get_if<zentra::paint::Text>(&cmd);
            if (t == nullptr || t->size != 11.0f || t->pos.y != 38.0f) continue;
            const std::string text(t->text, t->length);
            if (c.error.compare(0, 4, text, 0, 4) != 0) continue;
            drawn = text;
            EXPECT_LE(t->pos.x + h.ctx.text_cache().measure(text, 11.0f), button->x);
        }
        ASSERT_TRUE(drawn.has_value());
        if (!c.shown.empty()) {
            EXPECT_EQ(*drawn, c.shown);
        } else {
            ASSERT_GT(drawn->size(), 3u);
            EXPECT_EQ(drawn->substr(drawn->size() - 3), "...");
            EXPECT_EQ(c.error.rfind(drawn->substr(0, drawn->size() - 3), 0), 0u);
        }
    }
}

TEST(WorkspaceTopBar, FailedSolveMessageGoesWhenTheJobChanges) {
    struct Case {
        const char* label;
        std::function<void(voskel::NestingApp&)> edit;
        bool still_shown;
    };
    const Case cases[] = {
        {"no edit", [](voskel::NestingApp&) {}, true},
        {"demo data", [](voskel::NestingApp& app) { app.load_demo_data(); }, false},
        {"quantity", [](voskel::NestingApp& app) { app.set_part_quantity(0, 7); }, false},
        {"part deleted", [](voskel::NestingApp& app) { app.delete_part(1); }, false},
        {"stock entry", [](voskel::NestingApp& app) { app.choose_stock_entry(1); }, false},
    };
    // In the top bar, not in the failure toast that says the same.
    const auto in_top_bar = [](const WsHarness& h) {
        const auto at = h.text_at("no sheet fits");
        return at && at->y < 60.0f;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WsHarness h;
        h.square_job(2);
        h.engine_error = "no sheet fits";
        h.app.start_solve();
        h.app.solve.join();
        h.frame();
        ASSERT_TRUE(in_top_bar(h));
        c.edit(h.app);
        h.frame();
        EXPECT_EQ(in_top_bar(h), c.still_shown);
    }
}

TEST(WorkspaceTopBar, EachAlgorithmChoiceSolvesInItsModeAndSavesItsSetting) {
    struct Case {
        const char* item;
        OptimizationMode mode;
        int algo;
    };
    const Case cases[] = {{"Auto (Recommended)", OptimizationMode::AUTO, 0},
                          {"Greedy (Quick)", OptimizationMode::GREEDY, 1},
                          {"Tabu Search", OptimizationMode::TABU, 2},
                          {"Simulated Annealing", OptimizationMode::SA, 3},
                          {"Tournament (Best)", OptimizationMode::TOURNAMENT, 0}};
    for (const Case& c : cases) {
        WsHarness h;
        h.app.load_demo_data();
        h.app.settings.algo_selection = 1;
        h.app.ui.ws.solve_menu_open = true;
        h.frame();
        ASSERT_TRUE(h.click_text(c.item)) << c.item;
        h.app.solve.join();
        ASSERT_EQ(h.engines.size(), 1u) << c.item;
        EXPECT_EQ(h.engines[0]->mode, c.mode) << c.item;
        EXPECT_EQ(h.app.settings.algo_selection, c.algo) << c.item;
    }
}

TEST(WorkspaceTopBar, TheOpenSolveListHidesThePointerFromTheCanvasUnderIt) {
    WsHarness h;
    h.square_job(1, 5);
    h.show({ws_row(1)});
    h.app.ui.ws.solve_menu_open = true;
    h.frame();
    const auto entry = h.text_at("Greedy (Quick)");
    ASSERT_TRUE(entry);
    const zentra::Vec2 at{entry->x + 4, entry->y + 5};
    // A placement right under the entry (the canvas fills the column between the panels).
    const zentra::Vec2 size{1600.0f - 220.0f - 200.0f, 1000.0f - 68.0f - 24.0f};
    const zentra::Vec2 world =
        h.app.ui.sheet_view.screen_to_world({at.x - 220.0f, at.y - 68.0f}, size, true, 50.0f);
    SheetResult sheet = ws_row(1);
    const auto box = sheet.placements[0].placed_polygon(h.app.job.problem.parts[0].shape).bbox();
    sheet.placements[0].position +=
        tarsk::Vec2{world.x - (box.min_x + box.max_x) / 2, world.y - (box.min_y + box.max_y) / 2};
    h.show({sheet});
    h.frame();

    // Pressed and released in one frame, as a quick click arrives.
    h.ctx.input().on_cursor_pos(at);
    h.ctx.input().on_mouse_button(0, true);
    h.ctx.input().on_mouse_button(0, false);
    h.frame();
    EXPECT_FALSE(h.app.ui.ws.solve_menu_open);
    EXPECT_EQ(h.app.ui.selected_placement, -1);  // the part under the entry is not picked
    EXPECT_EQ(h.app.job.selected_part, -1);
    h.app.solve.join();
    ASSERT_EQ(h.engines.size(), 1u);
    EXPECT_EQ(h.engines[0]->mode, OptimizationMode::GREEDY);

    // The wheel over the open list leaves the canvas's zoom alone.
    h.app.ui.ws.solve_menu_open = true;
    h.frame();
    const float zoom = h.app.ui.sheet_view.zoom;
    h.ctx.input().on_scroll(0.0f, 3.0f);
    h.frame();
    EXPECT_EQ(h.app.ui.sheet_view.zoom, zoom);
    EXPECT_TRUE(h.app.ui.ws.solve_menu_open);
}

// The algorithm list closes with its AUTO-NEST button: left open while the button was away (a
// solve run from the command palette, another screen, a job without parts), it sprang open
// again unasked when the button came back.
TEST(WorkspaceTopBar, TheSolveListDoesNotComeBackWithItsButton) {
    struct Case {
        const char* name;
        std::function<void(WsHarness&)> away;  // the button goes ...
        std::function<void(WsHarness&)> back;  // ... and comes back
    };
    const Case cases[] = {
        {"palette solve", [](WsHarness& h) { h.app.run_command("solve"); },
         [](WsHarness& h) {
             h.app.cancel_solve();
             h.app.solve.join();
         }},
        {"settings screen", [](WsHarness& h) { h.app.run_command("go_config"); },
         [](WsHarness& h) { h.app.run_command("go_workspace"); }},
        {"results screen", [](WsHarness& h) { h.app.run_command("go_results"); },
         [](WsHarness& h) { h.app.run_command("go_workspace"); }},
        {"no parts", [](WsHarness& h) { h.app.delete_part(0); },
         [](WsHarness& h) { h.square_job(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsHarness h;
        h.hold = true;
        h.square_job(1);
        h.app.ui.ws.solve_menu_open = true;
        h.frame();
        ASSERT_TRUE(h.shows("Tournament (Best)"));
        c.away(h);
        h.frame();
        h.frame();
        EXPECT_FALSE(h.shows("AUTO-NEST"));
        c.back(h);
        h.frame();
        h.frame();
        EXPECT_TRUE(h.shows("AUTO-NEST"));
        EXPECT_FALSE(h.shows("Tournament (Best)"));
        EXPECT_FALSE(h.app.ui.ws.solve_menu_open);
    }
}

TEST(WorkspaceTopBar, ProgressAndCancelWhileSolving) {
    WsHarness h;
    h.hold = true;
    h.square_job(1);
    h.frame();
    ASSERT_TRUE(h.click_text("AUTO-NEST"));
    ASSERT_EQ(h.engines.size(), 1u);
    h.engines[0]->wait_started();
    h.frame();
    EXPECT_TRUE(h.shows("SOLVING..."));
    EXPECT_FALSE(h.shows("AUTO-NEST"));
    // A live improvement is counted in the bar's label.
    NestingSolution live;
    live.sheets.push_back(ws_row(3));
    h.engines[0]->callback(live);
    h.frame();
    EXPECT_TRUE(h.shows("3 placed"));
    ASSERT_TRUE(h.click_text("Cancel"));
    EXPECT_TRUE(h.engines[0]->cancelled);
    h.app.solve.join();
    h.frame();
    EXPECT_TRUE(h.shows("AUTO-NEST"));
}

TEST(WorkspaceTopBar, ResultsBadgeExportDotAndFillGaps) {
    WsHarness h;
    h.square_job(2, 10);  // 20 instances
    h.show({ws_row(7)});
    h.frame();
    EXPECT_TRUE(h.shows("13"));  // unplaced instances on the RESULTS tab
    EXPECT_TRUE(h.shows("Results >>"));
    ASSERT_TRUE(h.click_text("Fill Gaps"));
    EXPECT_TRUE(h.app.ui.fill_gaps_open);
    ASSERT_EQ(h.app.filler_presets.size(), 6u);
    EXPECT_EQ(h.app.filler_presets[0].name, "20mm Square");
    EXPECT_DOUBLE_EQ(h.app.filler_presets[5].area, 800.0);
    EXPECT_NEAR(h.app.filler_presets[3].area, std::abs(h.app.filler_presets[3].outline.area()),
                1e-9);
    h.app.ui.fill_gaps_open = false;
    h.frame();
    h.click_text("Fill Gaps");
    EXPECT_EQ(h.app.filler_presets.size(), 6u);  // filled once
    h.app.ui.fill_gaps_open = false;             // the dialog covers the bar

    h.show({ws_row(10), ws_row(10, 1)});  // every instance placed
    h.frame();
    h.click_text("Results >>");
    EXPECT_EQ(h.app.ui.screen, 2);
}

TEST(WorkspaceTopBar, ButtonsKeepApartInCommonWindowSizes) {
    // Left to right: the solve button, "Results >>", Fill Gaps, the library buttons, About.
    static constexpr const char* kOrder[] = {"solve_split",  "view_res_btn", "fill_gaps_btn",
                                             "save_lib_btn", "load_lib_btn", "about_btn"};
    const zentra::Vec2 sizes[] = {{1280, 800}, {1280, 720},  {1366, 768},
                                  {1440, 900}, {1600, 1000}, {1920, 1080}};
    for (const zentra::Vec2 size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        WsHarness h;
        h.resize(size);
        h.square_job(1, 10);
        h.show({ws_row(7)});
        h.frame();
        float right = 0.0f;
        for (const char* id : kOrder) {
            const zentra::WidgetState* button = h.ctx.find_widget_state(zentra::make_id(id));
            ASSERT_NE(button, nullptr) << id;
            EXPECT_GE(button->x, right) << id << " runs into the button left of it";
            right = button->x + button->w;
        }
    }
}

// From 1920 x 1080 up the bar's controls are drawn at full scale or larger; they still keep
// apart, the switches' labels included, and the About button keeps off the screen tabs.
TEST(WorkspaceTopBar, ControlsKeepApartInLargeWindows) {
    static constexpr const char* kToggles[] = {"Grid", "Labels", "Leads", "Draw"};
    static constexpr const char* kToggleIds[] = {"tgl_grid", "tgl_labels", "tgl_leads", "tgl_draw",
                                                 "solve_split"};
    static constexpr const char* kButtons[] = {"view_res_btn", "fill_gaps_btn", "save_lib_btn",
                                               "load_lib_btn", "about_btn"};
    const zentra::Vec2 sizes[] = {{1920, 1080}, {2560, 1440}, {2560, 1600}, {3840, 2160}};
    for (const zentra::Vec2 size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        WsHarness h;
        h.resize(size);
        // Text as wide as the renderer's sans serif font draws it (the layout's estimate is
        // narrower).
        h.ctx.text_cache().width = [](std::string_view text, float px, void*) {
            return static_cast<float>(text.size()) * px * 0.62f;
        };
        h.ctx.text_cache().user = &h;
        h.square_job(1, 10);
        h.show({ws_row(7)});
        h.frame();
        const float s = h.ctx.ui_scale().factor();
        auto state = [&](const char* id) { return h.ctx.find_widget_state(zentra::make_id(id)); };
        for (std::size_t i = 0; i < std::size(kToggles); ++i) {
            const auto label = h.text_at(kToggles[i]);
            const zentra::WidgetState* next = state(kToggleIds[i + 1]);
            ASSERT_TRUE(label) << kToggles[i];
            ASSERT_NE(next, nullptr) << kToggleIds[i + 1];
            EXPECT_LE(label->x + h.ctx.text_cache().measure(kToggles[i], 14.0f * s), next->x)
                << "the label " << kToggles[i] << " runs under " << kToggleIds[i + 1];
        }
        float right = 0.0f;
        for (const char* id : kButtons) {
            const zentra::WidgetState* button = state(id);
            ASSERT_NE(button, nullptr) << id;
            EXPECT_GE(button->x, right) << id << " runs into the button left of it";
            right = button->x + button->w;
        }
        const float tabs_x = size.x - 450.0f * s - 16.0f;
        EXPECT_LE(right, tabs_x) << "the About button lies over the IMPORT tab";

        // A press on the left end of the IMPORT tab only changes the screen.
        h.click(tabs_x + 3.0f, 36.0f + 14.0f * s);
        EXPECT_EQ(h.app.ui.screen, 0);
        EXPECT_FALSE(h.app.ui.about_open);
    }
}

// The bar is 36 pixels high whatever the scale, and the screen below draws over anything that
// runs past its bottom edge: in a window of 3840 x 2160 (scale 2) the lower half of the tabs
// was hidden there and still took presses, so a press on the screen switched screens.
TEST(WorkspaceTopBar, ControlsStayInsideTheBarAtLargeScales) {
    static constexpr const char* kIds[] = {"tgl_grid",     "tgl_labels",   "tgl_leads",
                                           "tgl_draw",     "view_res_btn", "fill_gaps_btn",
                                           "save_lib_btn", "load_lib_btn", "about_btn"};
    const zentra::Vec2 sizes[] = {{1600, 1000}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    for (const zentra::Vec2 size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        WsHarness h;
        h.resize(size);
        h.square_job(1, 10);
        h.show({ws_row(7)});
        h.frame();
        for (const char* id : kIds) {
            const zentra::WidgetState* w = h.ctx.find_widget_state(zentra::make_id(id));
            ASSERT_NE(w, nullptr) << id;
            EXPECT_LE(w->y + w->h, 68.0f) << id << " runs under the screen";
        }
        // Just below the bar, under the middle of the IMPORT tab: the workspace, not the tab.
        const float s = h.ctx.ui_scale().factor();
        const float tabs_x = size.x - 450.0f * s - 16.0f;
        h.click(tabs_x + 45.0f * s, 72.0f);
        EXPECT_EQ(h.app.ui.screen, 1);
    }
}

TEST(WorkspaceTopBar, DrawToggleSwitchesTheToolAndDropsThePoints) {
    WsHarness h;
    h.app.ui.ws.draw_points = {{1, 2}, {3, 4}};
    h.frame();
    const auto at = h.text_at("Draw");
    ASSERT_TRUE(at);
    h.click(at->x - 20, at->y + 6);  // the track left of the label
    EXPECT_EQ(h.app.ui.ws.canvas_tool, 1);
    EXPECT_TRUE(h.app.ui.ws.draw_points.empty());
    h.click(at->x - 20, at->y + 6);
    EXPECT_EQ(h.app.ui.ws.canvas_tool, 0);
}

TEST(WorkspaceLibraryFile, SavePathGetsTheLibraryExtension) {
    const std::pair<const char*, const char*> cases[] = {{"x", "x.tsklib"},
                                                         {"x.json", "x.json"},
                                                         {"x.tsklib", "x.tsklib"},
                                                         {"x.txt", "x.txt.tsklib"},
                                                         {"lib", "lib.tsklib"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(voskel::part_library_save_path(in), out) << in;
}

TEST(WorkspaceLibraryFile, LoadAppendsBehindTheJobWithFreshIds) {
    WsHarness h;
    const auto dir = std::filesystem::temp_directory_path() / "voskel_ws_lib";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "three.tsklib").string();
    {
        WsHarness source;
        source.square_job(3, 2);
        ASSERT_TRUE(tarsk::import::save_part_library(path, source.app.job.part_list,
                                                     source.app.job.problem.parts));
    }
    h.square_job(2);
    h.show({ws_row(3)});
    h.app.job.selected_part = 1;
    h.app.append_library(tarsk::import::load_part_library(path));
    ASSERT_EQ(h.app.job.problem.parts.size(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(h.app.job.problem.parts[i].id, i);
        EXPECT_EQ(h.app.job.part_list[i].definition_index, i);
    }
    EXPECT_FALSE(h.has_solution());
    EXPECT_EQ(h.app.job.selected_part, -1);
    ASSERT_FALSE(h.app.ui.notice_history.empty());
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Library Loaded");
    EXPECT_EQ(h.app.ui.notice_history.back().message, "3 parts");

    // A broken file changes nothing.
    const std::string bad = (dir / "bad.tsklib").string();
    { std::ofstream(bad) << "{ not a library"; }
    h.show({ws_row(2)});
    h.app.append_library(tarsk::import::load_part_library(bad));
    EXPECT_EQ(h.app.job.problem.parts.size(), 5u);
    EXPECT_TRUE(h.has_solution());
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Load Failed");
    std::filesystem::remove_all(dir);
}

TEST(WorkspaceLibraryFile, AnExistingLibraryIsReplacedOnlyAfterConfirming) {
    WsHarness h;
    h.square_job(2);
    const auto dir = std::filesystem::temp_directory_path() / "voskel_ws_lib_replace";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "parts.tsklib").string();
    const auto read = [&] {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    { std::ofstream(path) << "the library of another job"; }
    const auto save_as_parts = [&] {
        auto& dialog = h.app.ui.ws.save_library_dialog;
        dialog.open = true;
        dialog.current_dir = dir.string();
        dialog.filename = "parts";  // the extension is added: the existing file's name
        dialog.stale = true;
        h.frame();
        ASSERT_TRUE(h.click_widget(zentra::make_id("save_lib_fd").hash ^ zentra::kFileDialogOk));
        h.frame();
    };
    save_as_parts();
    ASSERT_TRUE(h.shows("Replace File?"));
    EXPECT_TRUE(h.shows("parts.tsklib already exists."));
    EXPECT_EQ(read(), "the library of another job");
    EXPECT_TRUE(h.click_widget(zentra::make_id("lib_replace_no").hash));
    h.frame();
    EXPECT_FALSE(h.shows("Replace File?"));
    EXPECT_EQ(read(), "the library of another job");

    save_as_parts();
    ASSERT_TRUE(h.click_widget(zentra::make_id("lib_replace_ok").hash));
    h.frame();
    EXPECT_FALSE(h.shows("Replace File?"));
    const auto saved = tarsk::import::load_part_library(path);
    EXPECT_TRUE(saved.error.empty()) << saved.error;
    EXPECT_EQ(saved.entries.size(), 2u);
    ASSERT_FALSE(h.app.ui.notice_history.empty());
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Library Saved");

    // A name not taken is saved at once.
    auto& dialog = h.app.ui.ws.save_library_dialog;
    dialog.open = true;
    dialog.current_dir = dir.string();
    dialog.filename = "new";
    dialog.stale = true;
    h.frame();
    ASSERT_TRUE(h.click_widget(zentra::make_id("save_lib_fd").hash ^ zentra::kFileDialogOk));
    h.frame();
    EXPECT_FALSE(h.shows("Replace File?"));
    EXPECT_TRUE(std::filesystem::exists(dir / "new.tsklib"));
    std::filesystem::remove_all(dir);
}

// A library of some thousand parts takes the file work a good part of a second: it is read
// and written while the frames go on, the screen says meanwhile what it reads or writes, and
// the outcome comes as from work done within the frame, behind the edits made meanwhile.
TEST(WorkspaceLibraryFile, LargeLibrariesAreReadAndWrittenWhileTheFramesGoOn) {
    const auto dir = std::filesystem::temp_directory_path() / "voskel_ws_lib_big";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    constexpr std::uint32_t kParts = 3000;
    const std::string big = (dir / "big.tsklib").string();
    const std::string small = (dir / "small.tsklib").string();
    {
        std::vector<tarsk::import::PartEntry> entries;
        std::vector<tarsk::records::PartDefinition> definitions;
        for (std::uint32_t i = 0; i < kParts; ++i) {
            entries.push_back({"B" + std::to_string(i), "Disc", i, 2, 0});
            tarsk::records::PartDefinition def;
            def.id = i;
            def.shape = tarsk::shapes::make_circle(40.0 + static_cast<double>(i % 50), 96).value();
            definitions.push_back(std::move(def));
        }
        ASSERT_TRUE(tarsk::import::save_part_library(big, entries, definitions));
        definitions.resize(2);
        entries = {{"S0", "Small", 0, 1, 0}, {"S1", "Small", 1, 1, 0}};
        ASSERT_TRUE(tarsk::import::save_part_library(small, entries, definitions));
    }
    WsHarness h;
    h.square_job(2);
    h.app.library_wait = std::chrono::microseconds(0);
    auto& work = h.app.library_work;
    const auto noticed = [&](const char* title) {
        return std::any_of(h.app.ui.notice_history.begin(), h.app.ui.notice_history.end(),
                           [&](const auto& n) { return n.title == title; });
    };
    // Frames until the library work is done, as the loop draws them when asked; how many.
    const auto settle = [&] {
        int frames = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!work.empty() && std::chrono::steady_clock::now() < until) {
            h.ctx.frame_requests().clear();
            h.frame();
            ++frames;
            EXPECT_TRUE(work.empty() || h.ctx.frame_requests().immediate);
            h.app.poll_library_work(std::chrono::milliseconds(2));
        }
        return frames;
    };
    const auto confirm = [&](zentra::FileDialogState& dialog, const char* id, const char* name) {
        dialog.open = true;
        dialog.current_dir = dir.string();
        dialog.filename = name;
        dialog.stale = true;
        h.frame();
        ASSERT_TRUE(h.click_widget(zentra::make_id(id).hash ^ zentra::kFileDialogOk));
    };

    confirm(h.app.ui.ws.load_library_dialog, "load_lib_ws_fd", "big.tsklib");
    EXPECT_FALSE(h.app.ui.ws.load_library_dialog.open) << "the dialog waited for the read";
    ASSERT_EQ(work.size(), 1u) << "the library was read within the frame";
    EXPECT_TRUE(h.shows("Reading big.tsklib ..."));
    EXPECT_EQ(h.app.job.part_list.size(), 2u);
    // Meanwhile the user edits the job and asks for another library: it joins behind the first.
    h.app.set_part_quantity(0, 7);
    h.app.delete_part(1);
    h.app.load_workspace_library(small);
    ASSERT_EQ(work.size(), 2u);
    h.frame();
    EXPECT_TRUE(h.shows("Reading big.tsklib ... (1 more)"));
    const int load_frames = settle();
    std::printf("[ frames  ] %d frames drawn while %u parts were read\n", load_frames, kParts);
    EXPECT_GT(load_frames, 1);
    ASSERT_EQ(h.app.job.part_list.size(), 1 + kParts + 2);
    EXPECT_EQ(h.app.job.part_list[0].code, "P0");
    EXPECT_EQ(h.app.job.part_list[0].quantity, 7u) << "the edit made during the read was lost";
    EXPECT_EQ(h.app.job.part_list[1].code, "B0");
    EXPECT_EQ(h.app.job.part_list[kParts].code, "B2999");
    EXPECT_EQ(h.app.job.part_list[kParts + 1].code, "S0");
    for (std::uint32_t i = 0; i < h.app.job.part_list.size(); ++i) {
        ASSERT_EQ(h.app.job.problem.parts[i].id, i);
        ASSERT_EQ(h.app.job.part_list[i].definition_index, i);
    }
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Library Loaded");
    EXPECT_EQ(h.app.ui.notice_history.back().message, "2 parts");
    EXPECT_EQ(h.app.settings.last_library_dir, dir.string());
    h.frame();
    EXPECT_FALSE(h.shows("Reading big.tsklib ..."));

    // The save writes the parts as they were when it was asked for.
    const std::size_t asked = h.app.job.part_list.size();
    confirm(h.app.ui.ws.save_library_dialog, "save_lib_fd", "copy");
    EXPECT_FALSE(h.app.ui.ws.save_library_dialog.open) << "the dialog waited for the write";
    ASSERT_EQ(work.size(), 1u) << "the library was written within the frame";
    EXPECT_TRUE(h.shows("Writing copy.tsklib ..."));
    EXPECT_FALSE(noticed("Library Saved"));
    h.app.delete_part(0);
    const int save_frames = settle();
    std::printf("[ frames  ] %d frames drawn while %zu parts were written\n", save_frames, asked);
    EXPECT_GT(save_frames, 1);
    EXPECT_EQ(h.app.ui.notice_history.back().title, "Library Saved");
    EXPECT_EQ(h.app.ui.notice_history.back().message, "copy.tsklib");
    const auto copy = tarsk::import::load_part_library((dir / "copy.tsklib").string());
    EXPECT_TRUE(copy.error.empty()) << copy.error;
    EXPECT_EQ(copy.entries.size(), asked);

    // A library still being written when the program ends is finished first.
    h.app.settings.last_library_dir.clear();
    h.app.save_library_file((dir / "last.tsklib").string());
    ASSERT_EQ(work.size(), 1u);
    h.app.finish_session();
    EXPECT_TRUE(work.empty());
    EXPECT_EQ(tarsk::import::load_part_library((dir / "last.tsklib").string()).entries.size(),
              asked - 1);
    EXPECT_EQ(h.app.settings.last_library_dir, dir.string());
    std::filesystem::remove_all(dir);
}

TEST(WorkspaceLibraryFile, LoadIntoAJobWithoutStockAddsTheDefaultSheet) {
    WsHarness h;
    h.app.job.problem.sheets.clear();
    tarsk::import::PartLibrary lib;
    lib.entries.resize(1);
    lib.definitions.resize(1);
    lib.definitions[0].shape = tarsk::shapes::make_square(10).value();
    h.app.append_library(std::move(lib));
    ASSERT_EQ(h.app.job.problem.sheets.size(), 1u);
    EXPECT_EQ(h.app.job.problem.sheets[0].quantity, 5u);
    const auto box = h.app.job.problem.sheets[0].boundary.bbox();
    EXPECT_DOUBLE_EQ(box.max_x, h.app.settings.sheet_width);
    EXPECT_DOUBLE_EQ(box.max_y, h.app.settings.sheet_height);
}

// --- Layout and sheet strip ------------------------------------------------------------------

TEST(WorkspaceLayout, PanelsFoldToStripsAndUnfoldFromThem) {
    WsHarness h;
    h.frame();
    EXPECT_TRUE(h.shows("STOCK"));
    EXPECT_TRUE(h.shows("PROPERTIES"));
    h.click(220 - 24 + 9, 68 + 6 + 9);  // the left panel's "<" box
    EXPECT_TRUE(h.app.settings.left_panel_collapsed);
    h.click(1600 - 200 + 4 + 9, 68 + 6 + 9);  // the right panel's ">" box
    EXPECT_TRUE(h.app.settings.right_panel_collapsed);
    h.frame();
    EXPECT_FALSE(h.shows("STOCK"));
    EXPECT_FALSE(h.shows("PROPERTIES"));
    EXPECT_TRUE(h.shows(">"));
    EXPECT_TRUE(h.shows("<"));
    h.click(12, 500);
    EXPECT_FALSE(h.app.settings.left_panel_collapsed);
    h.click(1590, 500);
    EXPECT_FALSE(h.app.settings.right_panel_collapsed);
}

TEST(WorkspaceLayout, SheetStripOnlyWithTwoSheetsAndItsClickSelectsASheet) {
    WsHarness h;
    h.square_job(1, 20);
    h.show({ws_row(4)});
    h.frame();
    EXPECT_FALSE(h.shows("Sheet 1"));
    h.show({ws_row(4), ws_row(3)});
    h.app.ui.selected_placement = 2;
    h.frame();
    ASSERT_TRUE(h.shows("Sheet 1"));
    const auto at = h.text_at("Sheet 2");
    ASSERT_TRUE(at);
    h.click(at->x + 10, at->y - 20);  // the thumbnail above its label
    EXPECT_EQ(h.app.ui.active_sheet, 1);
    EXPECT_EQ(h.app.ui.selected_placement, -1);
}

// An active sheet past the layout (left by a layout of more sheets) shows the last used sheet:
// the strip marks that sheet and scrolls to it, and a click on another still picks that one.
TEST(WorkspaceLayout, TheSheetStripMarksTheLastSheetWhenTheActiveOneIsPastTheLayout) {
    struct Case {
        int sheets;
        int active;
    };
    for (const Case c : {Case{2, 4}, Case{4, 9}, Case{30, 44}}) {
        SCOPED_TRACE(c.sheets);
        WsHarness h;
        h.square_job(1, 100);
        h.show(std::vector<SheetResult>(static_cast<std::size_t>(c.sheets), ws_row(2)));
        h.app.ui.active_sheet = c.active;
        h.frame();
        h.frame();
        const auto strip =
            h.ctx.accessibility().find(h.ctx.resolve_id(zentra::make_id("sheet_strip")));
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->value,
                  std::to_string(c.sheets) + " items, selected " + std::to_string(c.sheets - 1));
        const auto last = h.text_at("Sheet " + std::to_string(c.sheets));
        ASSERT_TRUE(last);
        EXPECT_GE(last->x, 250.0f);
        EXPECT_LE(last->x + 100.0f, 1410.0f);  // in the strip's view
        const auto before = h.text_at("Sheet " + std::to_string(c.sheets - 1));
        ASSERT_TRUE(before);
        h.click(before->x + 10, before->y - 20);
        EXPECT_EQ(h.app.ui.active_sheet, c.sheets - 2);
    }
}

// A release over the strip picks a sheet only when the press began on the strip: a part dragged
// from the canvas or the library, or a pan of the canvas, let go over a thumbnail or a scroll
// button leaves the sheet on show and the strip where it was.
TEST(WorkspaceLayout, AReleaseOverTheSheetStripAfterAPressElsewherePicksNoSheet) {
    WsHarness h;
    h.square_job(1, 100);
    h.show(std::vector<SheetResult>(20, ws_middle_row(2)));
    h.frame();
    const auto thumb = h.text_at("Sheet 2");
    const auto row = h.text_at("P0");  // the part library's row (drawn before the canvas)
    ASSERT_TRUE(thumb && row);
    std::optional<zentra::Vec2> part;  // a placed part's label on the canvas
    for (std::size_t layer = 0; layer < 4 && !part; ++layer)
        for (const auto& c : h.ctx.draw_list().layer(layer))
            if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                if (std::string(t->text, t->length) == "P0" && t->pos.x > 230.0f) {
                    part = t->pos;
                    break;
                }
    ASSERT_TRUE(part);
    const auto strip = h.ctx.widget_state(h.ctx.resolve_id(zentra::make_id("sheet_strip")));
    struct Case {
        const char* name;
        zentra::Vec2 press;
        zentra::Vec2 release;
    };
    const Case cases[] = {
        {"part to thumbnail", {part->x + 2, part->y + 2}, {thumb->x + 10, thumb->y - 20}},
        {"library row to thumbnail", {row->x, row->y + 8}, {thumb->x + 10, thumb->y - 20}},
        {"canvas to thumbnail", {700.0f, 150.0f}, {thumb->x + 10, thumb->y - 20}},
        {"canvas to scroll button",
         {700.0f, 150.0f},
         {strip.x + strip.w - 10.0f, strip.y + strip.h / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.app.ui.active_sheet = 0;
        h.app.ui.ws.strip_scroll = 0.0f;
        h.press(c.press.x, c.press.y);
        for (int i = 1; i <= 4; ++i)
            h.move(c.press.x + (c.release.x - c.press.x) * static_cast<float>(i) / 4.0f,
                   c.press.y + (c.release.y - c.press.y) * static_cast<float>(i) / 4.0f);
        h.release();
        h.frame();
        EXPECT_EQ(h.app.ui.active_sheet, 0);
        EXPECT_FLOAT_EQ(h.app.ui.ws.strip_scroll, 0.0f);
    }
    // A press and release on the strip still picks the sheet.
    h.click(thumb->x + 10, thumb->y - 20);
    EXPECT_EQ(h.app.ui.active_sheet, 1);
}

// On a scaled display the strip's thumbnails grow: the strip grows with them, so the sheet
// labels stay above the status bar, and it stays as wide as at scale 1, its right scroll
// button inside the window; a click on a thumbnail still picks its sheet.
TEST(WorkspaceLayout, SheetStripKeepsItsLabelsAndButtonsInTheWindowWhenScaled) {
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        WsHarness h;
        h.ctx.ui_scale().content_scale = scale;
        h.square_job(1, 20);
        h.show({ws_row(4), ws_row(3)});
        h.frame();
        const auto strip = h.ctx.widget_state(h.ctx.resolve_id(zentra::make_id("sheet_strip")));
        EXPECT_LE(strip.x + strip.w, 1600.0f - 200.0f + 30.0f);  // as at scale 1
        for (const char* label : {"Sheet 1", "Sheet 2"}) {
            const auto at = h.text_at(label);
            ASSERT_TRUE(at) << label;
            EXPECT_LE(at->y + 10.0f * scale, 1000.0f - 24.0f) << label;  // above the status bar
            EXPECT_LE(at->x, strip.x + strip.w) << label;
        }
        const auto at = h.text_at("Sheet 2");
        h.click(at->x + 10, at->y - 20 * scale);  // the thumbnail above its label
        EXPECT_EQ(h.app.ui.active_sheet, 1);
    }
}

// A sheet made active away from the strip (a VIEW button of the results, a finding) comes
// into the strip's view; the strip's own scrolling stays while the active sheet does.
TEST(WorkspaceLayout, TheSheetStripScrollsToASheetMadeActiveElsewhere) {
    WsHarness h;
    h.square_job(1, 100);
    std::vector<SheetResult> sheets;
    for (int i = 0; i < 45; ++i) sheets.push_back(ws_row(2));
    h.show(sheets);
    h.frame();
    // The strip's thumbnails show between x 250 and 1410 (after its "<" button).
    auto in_view = [&h](const std::string& label) {
        const auto at = h.text_at(label);
        return at && at->x >= 250.0f && at->x + 100.0f <= 1410.0f;
    };
    EXPECT_TRUE(in_view("Sheet 1"));
    EXPECT_FALSE(in_view("Sheet 45"));
    for (const int sheet : {44, 20, 0, 30}) {
        h.app.ui.active_sheet = sheet;
        h.frame();
        h.frame();
        EXPECT_TRUE(in_view("Sheet " + std::to_string(sheet + 1))) << sheet;
    }
    // The wheel over the strip moves it away from the active sheet, and it stays there.
    const float scrolled = h.app.ui.ws.strip_scroll;
    h.ctx.input().on_cursor_pos({700.0f, 1000.0f - 24.0f - 50.0f});
    h.ctx.input().on_scroll(0.0f, 5.0f);
    h.frame();
    h.frame();
    EXPECT_FLOAT_EQ(h.app.ui.ws.strip_scroll, scrolled - 5.0f * 106.0f);
    EXPECT_FALSE(in_view("Sheet 31"));
    EXPECT_EQ(h.app.ui.active_sheet, 30);
}

// --- Part menu and placement edits (locks follow their placements) ---------------------------

// The lock marks are indices on the first used sheet: on another sheet the placement with the
// same index is not locked, its menu and its delete leave the first sheet's lock alone, and a
// part there cannot be locked (the next solve would move the lock onto the first sheet).
TEST(WorkspacePartMenu, LocksOfTheFirstSheetDoNotShowOrChangeOnAnother) {
    WsHarness h;
    h.square_job(1, 6);
    SheetResult second = ws_row(3);
    for (auto& p : second.placements) p.instance += 3;
    h.show({ws_row(3), second});
    ASSERT_TRUE(h.app.set_placement_locked(1, true));
    const auto first_lock_kept = [&h] {
        EXPECT_EQ(h.locks(), (std::set<int>{1}));
        ASSERT_EQ(h.app.job.problem.preplaced.size(), 1u);
        EXPECT_EQ(h.app.job.problem.preplaced[0].instance, 1u);
    };

    h.app.ui.active_sheet = 1;
    h.app.job.selected_part = 0;
    h.app.ui.selected_placement = 1;
    h.frame();
    EXPECT_TRUE(h.app.canvas_cache.shown_locked.empty());
    EXPECT_TRUE(h.shows("Lock Position"));
    EXPECT_FALSE(h.shows("Unlock Position"));

    h.app.ui.ws.part_menu_target = 1;
    h.app.ui.ws.part_menu = {true, 700, 400, -1, -1};
    h.frame();
    ASSERT_TRUE(h.click_text("Lock / Unlock"));
    first_lock_kept();
    EXPECT_FALSE(h.app.set_placement_locked(2, true));
    first_lock_kept();

    ASSERT_TRUE(h.app.delete_placement(0));
    first_lock_kept();
    h.app.ui.active_sheet = 0;
    h.frame();
    EXPECT_EQ(h.app.canvas_cache.shown_locked, (std::set<int>{1}));
}

TEST(WorkspacePartMenu, DeleteShiftsLaterPlacementsAndTheirLocks) {
    WsHarness h;
    h.square_job(1, 5);
    h.show({ws_row(5)});
    for (int i : {1, 2, 3}) ASSERT_TRUE(h.app.set_placement_locked(i, true));
    ASSERT_EQ(h.app.job.problem.preplaced.size(), 3u);
    h.app.ui.selected_placement = 2;
    h.app.ui.ws.part_menu_target = 2;
    h.app.ui.ws.part_menu = {true, 700, 400, -1, -1};
    h.frame();
    ASSERT_TRUE(h.click_text("Delete"));
    const auto left = h.shown_placements();
    ASSERT_EQ(left.size(), 4u);
    const std::uint32_t instances[] = {0, 1, 3, 4};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(left[i].instance, instances[i]);
    // The locks of instances 1 and 3 stay on them (now at 1 and 2); 2's lock is gone.
    EXPECT_EQ(h.locks(), (std::set<int>{1, 2}));
    ASSERT_EQ(h.app.job.problem.preplaced.size(), 2u);
    for (const auto& p : h.app.job.problem.preplaced) EXPECT_NE(p.instance, 2u);
    EXPECT_EQ(h.app.ui.selected_placement, -1);
    EXPECT_FALSE(h.app.solve.render_cache_ready.load());
    // The job still asks for five: the deleted one is unplaced (the PDF report counts placed of
    // placed + unplaced), and the quantity check finds nothing amiss.
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        EXPECT_EQ(h.app.solve.results.solution->unplaced, std::vector<std::uint32_t>{0});
        for (const auto& issue : h.app.solve.results.validation.issues)
            EXPECT_NE(issue.type, ValidationIssueType::CountMismatch) << issue.message;
    }
}

// A sheet whose last part is deleted is no longer used: the sheet count, the mean yield and the
// exports see only the sheets left, and the view stays on a sheet that exists.
// While the part menu is open its Up, Down and Enter are the menu's alone: neither a button
// focused before it opened nor one Tab reaches while it is open takes the Enter that picks the
// entry ("Results >>" would leave the screen, AUTO-NEST start a solve, Save Lib open a dialog).
TEST(WorkspacePartMenu, EnterOnAnEntryPressesNoOtherControl) {
    struct Case {
        const char* name;
        const char* focused;  // focused before the menu opens, or null
        int tabs;             // Tab presses while it is open
    };
    const Case cases[] = {
        {"focused before", "view_res_btn", 0},
        {"focused before", "solve_split", 0},
        {"focused before", "save_lib_btn", 0},
        {"Tab once", nullptr, 1},
        {"Tab twice", nullptr, 2},
        {"Tab thrice", nullptr, 3},
        {"Tab four times", nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.focused ? c.focused : ""));
        WsHarness h;
        h.square_job(1, 5);
        h.show({ws_row(5)});
        h.frame();
        const auto key = [&h](std::uint16_t k) {
            h.ctx.input().on_key(k, zentra::KeyAction::Press, 0);
            h.frame();
            h.ctx.input().on_key(k, zentra::KeyAction::Release, 0);
            h.frame();
        };
        if (c.focused) h.ctx.set_focus(zentra::make_id(c.focused));
        h.app.ui.ws.part_menu_target = 2;
        h.app.ui.ws.part_menu = {true, 700, 400, -1, -1};
        h.frame();
        for (int i = 0; i < c.tabs; ++i) key(zentra::kKeyTab);
        key(zentra::kKeyDown);  // "Lock / Unlock"
        key(zentra::kKeyEnter);
        EXPECT_FALSE(h.app.ui.ws.part_menu.open);
        EXPECT_EQ(h.locks(), (std::set<int>{2}));
        EXPECT_EQ(h.app.ui.screen, 1);
        EXPECT_FALSE(h.app.solve.solving.load());
        EXPECT_FALSE(h.app.ui.ws.save_library_dialog.open);
        EXPECT_FALSE(h.app.ui.ws.load_library_dialog.open);
        EXPECT_FALSE(h.app.ui.fill_gaps_open);
        EXPECT_FALSE(h.app.ui.about_open);
    }
}

TEST(WorkspacePartMenu, DeletingTheLastPartOfASheetDropsTheSheet) {
    struct Case {
        const char* name;
        std::vector<std::size_t> before;  // placements per used sheet
        int active;
        std::vector<std::size_t> after;
        int active_after;
    };
    const Case cases[] = {
        {"middle sheet", {2, 1, 2}, 1, {2, 2}, 1},
        {"last sheet", {2, 2, 1}, 2, {2, 2}, 1},
        {"first sheet", {1, 3}, 0, {3}, 0},
        {"only sheet", {1}, 0, {}, 0},
        {"a sheet keeping parts", {2, 2}, 1, {2, 1}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsHarness h;
        h.square_job(1, 10);
        std::vector<SheetResult> sheets;
        for (std::size_t n : c.before) sheets.push_back(ws_row(n));
        h.show(sheets);
        h.app.ui.active_sheet = c.active;
        ASSERT_TRUE(h.app.delete_placement(0));
        std::vector<std::size_t> after;
        std::string csv;
        {
            std::lock_guard lock(h.app.solve.results_mutex);
            const auto& solution = *h.app.solve.results.solution;
            for (const auto& s : solution.sheets) after.push_back(s.placements.size());
            csv = tarsk::output::build_csv_summary(solution, h.app.job.problem, {}, 0.0);
        }
        EXPECT_EQ(after, c.after);
        EXPECT_EQ(h.app.ui.active_sheet, c.active_after);
        EXPECT_NE(csv.find("Sheets Used," + std::to_string(c.after.size()) + "\n"),
                  std::string::npos)
            << csv;
        // Each sheet left holds 100 x 100 squares on 3000 x 1500: the mean over used sheets.
        std::size_t placed = 0;
        for (std::size_t n : c.after) placed += n;
        const double mean = c.after.empty() ? 0.0 : 100.0 * 1e4 * placed / (4.5e6 * c.after.size());
        char yield[48];
        std::snprintf(yield, sizeof yield, "Average Yield,%.1f%%\n", mean);
        EXPECT_NE(csv.find(yield), std::string::npos) << csv;
        h.frame();  // the workspace draws the sheet left on show
    }
}

// The menu opens at the pointer where it fits and turns left or upwards only at the window's
// edges, at every window size: widgets grow with windows larger than 1920 x 1080.
TEST(WorkspacePartMenu, TheMenuStaysInsideTheWindowAtEverySize) {
    struct Case {
        float w, h;     // window
        float x, y;     // where the menu is opened
        bool left, up;  // it must open leftwards / upwards
    };
    const Case cases[] = {
        {1600, 1000, 1250, 400, false, false},  // room to the right and below
        {1600, 1000, 1500, 960, true, true},    // the bottom right corner
        {2560, 1440, 2350, 1410, true, true},   // larger windows, larger menus
        {3840, 2160, 3630, 2130, true, true},   // a 4K screen
        {1200, 800, 900, 600, false, false},    // a smaller one, with room
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.x << ", " << c.y);
        WsHarness h;
        h.resize({c.w, c.h});
        const float s = h.ctx.ui_scale().factor();
        h.square_job(1, 5);
        h.show({ws_row(5)});
        h.app.ui.ws.part_menu_target = 2;
        h.app.ui.ws.part_menu = {true, c.x, c.y, -1, -1};
        h.frame();
        const auto first = h.text_at("Lock / Unlock");
        const auto last = h.text_at("Delete");
        const auto hint = h.text_at("Del");
        ASSERT_TRUE(first && last && hint);
        EXPECT_GE(first->x, 0.0f);
        EXPECT_GE(first->y, 0.0f);
        EXPECT_LE(hint->x + 3 * 12.0f * 0.55f * s, c.w);
        EXPECT_LE(last->y + 13.0f * s, c.h);
        EXPECT_EQ(first->x < c.x, c.left);
        EXPECT_EQ(first->y < c.y, c.up);
        // Still the menu that acts: its last entry deletes the part.
        ASSERT_TRUE(h.click_text("Delete"));
        EXPECT_EQ(h.shown_placements().size(), 4u);
    }
}

TEST(WorkspacePartMenu, AnEntryOverAnotherPartActsOnlyOnTheTarget) {
    WsHarness h;
    h.square_job(1, 5);
    h.show({ws_middle_row(5)});
    h.frame();
    const auto before = h.shown_placements();
    // Placement 2's box on screen (the canvas fills the column between the panels).
    const auto box = before[2].placed_polygon(h.app.job.problem.parts[0].shape).bbox();
    const auto screen = [&](double x, double y) { return h.on_screen(x, y); };
    const zentra::Vec2 a = screen(box.min_x, box.min_y), b = screen(box.max_x, box.max_y);
    const zentra::Vec2 mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    // The menu of placement 0, opened so that its first entry lies over placement 2.
    h.app.ui.selected_placement = 0;
    h.app.ui.ws.part_menu_target = 0;
    h.app.ui.ws.part_menu = {true, mid.x - 12, mid.y - 10, -1, -1};
    h.frame();
    const auto entry = h.text_at("Lock / Unlock");
    ASSERT_TRUE(entry);
    const zentra::Vec2 press{entry->x + 4, entry->y + 5};
    ASSERT_TRUE(press.x > std::min(a.x, b.x) && press.x < std::max(a.x, b.x) &&
                press.y > std::min(a.y, b.y) && press.y < std::max(a.y, b.y));
    ASSERT_TRUE(h.click_text("Lock / Unlock"));
    EXPECT_EQ(h.locks(), (std::set<int>{0}));
    EXPECT_EQ(h.app.ui.selected_placement, 0);  // the part under the entry is not picked
    EXPECT_EQ(h.shown_placements(), before);
    EXPECT_FALSE(h.app.ui.ws.part_menu.open);
}

TEST(WorkspacePartMenu, RotateAndLockActOnTheClampedSheetAndIgnoreBadTargets) {
    WsHarness h;
    h.square_job(1, 5);
    h.show({ws_row(2), ws_row(3)});
    h.app.ui.active_sheet = 7;  // beyond the last used sheet: acts on sheet 1
    for (int i = 0; i < 4; ++i) {
        h.app.ui.ws.part_menu_target = 2;
        h.app.ui.ws.part_menu = {true, 700, 400, -1, -1};
        h.frame();
        ASSERT_TRUE(h.click_text("Rotate 90"));
    }
    EXPECT_NEAR(h.shown_placements(1)[2].rotation, 2.0 * std::numbers::pi, 1e-12);
    EXPECT_EQ(h.shown_placements(0)[1].rotation, 0.0);

    // Locks are kept on the first used sheet: one asked for on sheet 1 is refused.
    h.app.ui.ws.part_menu_target = 2;
    h.app.ui.ws.part_menu = {true, 700, 400, -1, -1};
    h.frame();
    ASSERT_TRUE(h.click_text("Lock / Unlock"));
    EXPECT_TRUE(h.locks().empty());
    EXPECT_TRUE(h.app.job.problem.preplaced.empty());
    h.app.ui.active_sheet = -3;  // below the first used sheet: acts on sheet 0
    h.app.ui.ws.part_menu_target = 1;
    h.app.ui.ws.part_menu = {true, 700, 400, -1, -1};
    h.frame();
    ASSERT_TRUE(h.click_text("Lock / Unlock"));
    EXPECT_EQ(h.locks(), (std::set<int>{1}));
    ASSERT_EQ(h.app.job.problem.preplaced.size(), 1u);
    EXPECT_EQ(h.app.job.problem.preplaced[0].instance, 1u);
    h.app.ui.active_sheet = 7;

    const auto generation = h.app.job.generation;
    for (int bad : {-1, 3, 99}) {
        EXPECT_FALSE(h.app.delete_placement(bad));
        EXPECT_FALSE(h.app.rotate_placement(bad, 1.0));
        EXPECT_FALSE(h.app.set_placement_locked(bad, true));
    }
    EXPECT_EQ(h.shown_placements(1).size(), 3u);
    EXPECT_EQ(h.app.job.generation, generation);  // nothing changed, nothing cancelled
}

// --- Left panel ------------------------------------------------------------------------------

TEST(WorkspaceLeftPanel, AddShapeNumbersStandardPartsAndKeepsTheFormOnBadSizes) {
    WsHarness h;
    h.app.ui.ws.add_shape_open = true;
    h.app.ui.ws.shape_type = 1;  // Square
    h.frame();
    ASSERT_TRUE(h.click_text("Create"));
    ASSERT_EQ(h.app.job.part_list.size(), 1u);
    EXPECT_EQ(h.app.job.part_list[0].code, "STD-001");
    EXPECT_EQ(h.app.job.part_list[0].name, "Square");
    EXPECT_EQ(h.app.job.part_list[0].quantity, 1u);
    EXPECT_NEAR(h.app.job.part_list[0].area, 10000.0, 1e-6);
    EXPECT_FALSE(h.app.ui.ws.add_shape_open);

    h.app.ui.ws.add_shape_open = true;
    h.frame();
    h.click_text("Create");
    ASSERT_EQ(h.app.job.part_list.size(), 2u);
    EXPECT_EQ(h.app.job.part_list[1].code, "STD-002");
    EXPECT_EQ(h.app.job.problem.parts[1].id, 1u);

    // A ring whose hole is not smaller than its outline is refused; the form stays open.
    h.app.ui.ws.add_shape_open = true;
    h.app.ui.ws.shape_type = 4;
    h.app.ui.ws.shape_w = 30;
    h.app.ui.ws.shape_p1 = 30;
    h.frame();
    EXPECT_TRUE(h.shows("P1:"));
    h.click_text("Create");
    EXPECT_EQ(h.app.job.part_list.size(), 2u);
    EXPECT_TRUE(h.app.ui.ws.add_shape_open);
}

// On a scaled display the shape form's buttons and steppers stay inside the 220-pixel panel:
// a press on the sheet canvas beside them neither opens the form nor creates a part nor steps
// a size.
TEST(WorkspaceLeftPanel, TheShapeFormKeepsToThePanelWhenScaled) {
    for (const float scale : {1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        WsHarness h;
        h.ctx.ui_scale().content_scale = scale;
        h.app.ui.ws.shape_type = 4;  // a ring: both rows of sizes
        h.frame();
        const auto right_edge = [&h](const char* name) {
            const auto st = h.ctx.widget_state(h.ctx.resolve_id(zentra::make_id(name)));
            return st.x + st.w;
        };
        EXPECT_LE(right_edge("add_shape_btn"), 220.0f);
        const auto add = h.text_at("+ Add Shape");
        ASSERT_TRUE(add);
        h.click(260, add->y + 5);  // on the canvas, level with the button
        EXPECT_FALSE(h.app.ui.ws.add_shape_open);

        h.app.ui.ws.add_shape_open = true;
        h.frame();
        for (const char* name :
             {"add_shape_btn", "shape_type_btn", "sb_w", "sb_h", "sb_p1", "sb_p2", "sb_create"})
            EXPECT_LE(right_edge(name), 220.0f) << name;
        const float h_before = h.app.ui.ws.shape_h;
        const auto create = h.text_at("Create");
        const auto height = h.text_at("H:");
        ASSERT_TRUE(create && height);
        h.click(128 + 82 * scale - 12, height->y + 5);  // where its plus box would run to
        h.click(260, create->y + 5);
        EXPECT_TRUE(h.app.job.part_list.empty());
        EXPECT_EQ(h.app.ui.ws.shape_h, h_before);
    }
}

// A part made while a layout is on show keeps that layout, and is one of its unplaced
// instances as a solve would list it: the report counts it among the parts asked for, and the
// quantity check of the layout stays clean.
TEST(WorkspaceLeftPanel, APartMadeUnderALayoutIsOneOfItsUnplacedInstances) {
    WsHarness h;
    h.square_job(1, 3);
    h.show({ws_row(3)});
    h.app.ui.ws.add_shape_open = true;
    h.app.ui.ws.shape_type = 1;
    h.frame();
    ASSERT_TRUE(h.click_text("Create"));
    ASSERT_EQ(h.app.job.problem.parts.size(), 2u);
    std::optional<NestingSolution> shown;
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        shown = h.app.solve.results.solution;
    }
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->placed_count(), 3u);
    EXPECT_EQ(shown->unplaced, (std::vector<std::uint32_t>{1}));
    const tarsk::nestengine::SolutionValidator validator(
        tarsk::nestengine::standard_validation_options());
    for (const ValidationIssue& issue : validator.validate(*shown, h.app.job.problem).issues)
        EXPECT_NE(issue.type, ValidationIssueType::CountMismatch) << issue.message;
}

// A tap (a touchpad's tap, or a click while a slow frame is drawn) brings the press and the
// release in one frame. Create closes the form and the list moves up under the pointer: the
// tap made the part and must not also select the row that came under it.
TEST(WorkspaceLeftPanel, ATapOnCreateSelectsNoRowThatMovesUnderIt) {
    WsHarness h;
    h.square_job(8, 1);
    h.app.ui.ws.add_shape_open = true;
    h.app.ui.ws.shape_type = 1;
    h.frame();
    const auto create = h.text_at("Create");
    ASSERT_TRUE(create);
    h.ctx.input().on_cursor_pos({create->x + 4, create->y + 5});
    h.ctx.input().on_mouse_button(0, true);
    h.ctx.input().on_mouse_button(0, false);
    h.frame();
    h.frame();
    ASSERT_EQ(h.app.job.part_list.size(), 9u);
    EXPECT_FALSE(h.app.ui.ws.add_shape_open);
    EXPECT_EQ(h.app.job.selected_part, -1);
    EXPECT_FALSE(h.app.ui.ws.library_drag.pending);
    EXPECT_FALSE(h.app.ui.ws.library_drag.active);
}

TEST(WorkspaceLeftPanel, FormMakesEveryShapeFromSensibleSizes) {
    // The steppers start at 100, 100, 30 and 0.
    WsHarness h;
    // L and U shapes need a positive P2 (arm height, slot depth); 0 is refused quietly.
    for (int type = 0; type < 12; ++type) {
        h.app.ui.ws.add_shape_open = true;
        h.app.ui.ws.shape_type = type;
        h.frame();
        const auto before = h.app.job.part_list.size();
        ASSERT_TRUE(h.click_text("Create")) << type;
        EXPECT_EQ(h.app.job.part_list.size() - before, (type == 7 || type == 9) ? 0u : 1u) << type;
    }
    h.app.ui.ws.shape_p2 = 30;
    for (int type : {7, 9}) {
        h.app.ui.ws.add_shape_open = true;
        h.app.ui.ws.shape_type = type;
        h.frame();
        const auto before = h.app.job.part_list.size();
        h.click_text("Create");
        EXPECT_EQ(h.app.job.part_list.size(), before + 1) << type;
    }
}

TEST(WorkspaceLeftPanel, DeletingARowRenumbersPartsAndTheirLocks) {
    WsHarness h;
    h.square_job(3, 2);
    Placement lock0, lock2;
    lock0.part_id = 0;
    lock0.position = {300, 300};
    lock2.part_id = 2;
    lock2.instance = 1;
    lock2.position = {600, 300};
    h.app.job.problem.preplaced = {lock0, lock2};
    h.show({ws_row(2)});
    h.app.job.selected_part = 1;
    h.app.delete_part(0);
    ASSERT_EQ(h.app.job.part_list.size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(h.app.job.part_list[i].definition_index, i);
        EXPECT_EQ(h.app.job.problem.parts[i].id, i);
    }
    EXPECT_EQ(h.app.job.part_list[0].code, "P1");
    ASSERT_EQ(h.app.job.problem.preplaced.size(), 1u);
    EXPECT_EQ(h.app.job.problem.preplaced[0].part_id, 1u);  // was part 2
    EXPECT_EQ(h.app.job.selected_part, -1);
    EXPECT_FALSE(h.has_solution());
}

// The layout on show goes with a quantity step, a deleted row or another stock entry. A lock
// the solve refuses (a part turned over another locked one, or past the sheet's edge) goes
// with it, or every solve would fail with no placement left to unlock it from; good locks stay.
TEST(WorkspaceLeftPanel, LocksTheSolveRefusesGoWithTheLayout) {
    struct Case {
        const char* label;
        void (*change)(voskel::NestingApp&);
    };
    const Case cases[] = {
        {"a quantity step", [](voskel::NestingApp& a) { a.set_part_quantity(0, 6); }},
        {"another row deleted", [](voskel::NestingApp& a) { a.delete_part(1); }},
        {"a stock entry chosen", [](voskel::NestingApp& a) { a.choose_stock_entry(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WsHarness h;
        h.app.settings.stock_list = {{3000, 1500, 0, 5, 0, "big"}};
        h.square_job(2, 5);
        h.show({ws_row(4)});
        // Copies 0 and 1 lie over one another, copy 2 hangs past the left edge, copy 3 is fine.
        const tarsk::Vec2 spots[] = {{300, 300}, {330, 300}, {20, 300}, {900, 300}};
        std::uint32_t instance = 0;
        for (const tarsk::Vec2& at : spots) {
            Placement p;
            p.part_id = 0;
            p.instance = instance++;
            p.position = at;
            h.app.job.problem.preplaced.push_back(p);
        }
        c.change(h.app);
        EXPECT_FALSE(h.has_solution());
        std::vector<std::uint32_t> kept;
        for (const Placement& p : h.app.job.problem.preplaced) kept.push_back(p.instance);
        EXPECT_EQ(kept, (std::vector<std::uint32_t>{3}));
    }
}

TEST(WorkspaceLeftPanel, RowPressesSelectDragDeleteAndStepQuantities) {
    WsHarness h;
    h.square_job(3, 1);
    h.show({ws_row(1)});
    h.frame();
    const auto code = h.text_at("P1");
    ASSERT_TRUE(code);
    const float row_y = code->y + 8;

    // Press and release in place selects the row.
    h.press(code->x, row_y);
    EXPECT_TRUE(h.app.ui.ws.library_drag.pending);
    h.release();
    EXPECT_EQ(h.app.job.selected_part, 1);
    EXPECT_FALSE(h.app.ui.ws.library_drag.pending);

    // Moving 6 px with the button held starts a drag and keeps the selection.
    h.app.job.selected_part = 0;
    h.press(code->x, row_y);
    h.move(code->x + 6, row_y);
    EXPECT_TRUE(h.app.ui.ws.library_drag.active);
    EXPECT_EQ(h.app.ui.ws.library_drag.entry, 1);
    EXPECT_EQ(h.app.job.selected_part, 0);
    h.release();
    h.app.ui.ws.library_drag = voskel::LibraryDragState{};

    // The quantity boxes: "+" then "-" twice (stops at 0; the second press keeps the layout).
    const float rx = code->x - 44;  // the row's left edge
    const float w = 220;
    h.click(rx + w - 42 + 8, code->y - 2 + 15 + 7);
    EXPECT_EQ(h.app.job.part_list[1].quantity, 2u);
    EXPECT_EQ(h.app.job.problem.parts[1].quantity, 2u);
    EXPECT_FALSE(h.has_solution());
    h.click(rx + w - 84 + 8, code->y - 2 + 15 + 7);
    h.click(rx + w - 84 + 8, code->y - 2 + 15 + 7);
    EXPECT_EQ(h.app.job.part_list[1].quantity, 0u);
    h.show({ws_row(1)});
    h.click(rx + w - 84 + 8, code->y - 2 + 15 + 7);
    EXPECT_EQ(h.app.job.part_list[1].quantity, 0u);
    EXPECT_TRUE(h.has_solution());
    EXPECT_FALSE(h.app.ui.ws.library_drag.pending);  // boxes never arm a drag

    // The delete box erases the row.
    h.click(rx + w - 38 + 8, code->y - 2 + 8);
    ASSERT_EQ(h.app.job.part_list.size(), 2u);
    EXPECT_EQ(h.app.job.part_list[1].code, "P2");
}

TEST(WorkspaceLeftPanel, ARowOfAnotherPartLeavesNoPlacementOfTheOldOneInItsProperties) {
    // A placement of P0 selected on the sheet, then a row pressed in the library: the
    // properties panel names the row's part, so its position, dial and lock must be those of
    // a copy of that part or none.
    struct Case {
        const char* row;
        int kept;  // selected placement afterwards
    };
    for (const Case c : {Case{"P1", -1}, Case{"P0", 0}}) {
        SCOPED_TRACE(c.row);
        WsHarness h;
        h.square_job(2, 1);
        SheetResult sheet = ws_row(1);
        sheet.placements.push_back(ws_row(1, 1).placements.front());
        sheet.placements.back().position = {400.0, 400.0};
        h.show({sheet});
        h.app.job.selected_part = 0;
        h.app.ui.selected_placement = 0;
        h.frame();
        ASSERT_TRUE(h.shows("Lock Position"));
        const auto code = h.text_at(c.row);
        ASSERT_TRUE(code);
        h.press(code->x, code->y + 8);
        h.release();
        h.frame();
        EXPECT_EQ(h.app.job.selected_part, c.row == std::string("P1") ? 1 : 0);
        EXPECT_EQ(h.app.ui.selected_placement, c.kept);
        EXPECT_EQ(h.shows("Lock Position"), c.kept >= 0);
    }
}

TEST(WorkspaceLeftPanel, QuantityStepsMoveByOneAtAnyQuantity) {
    // A part library may hold quantities past the 999 where "+" stops; "-" still takes one away.
    struct Case {
        std::uint32_t quantity;
        bool plus;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {10000, false, 9999}, {1000, false, 999}, {4294967295u, false, 4294967294u},
        {10000, true, 10000}, {999, true, 999},   {998, true, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.quantity) + (c.plus ? " +" : " -"));
        WsHarness h;
        h.square_job(1, 1);
        h.app.job.part_list[0].quantity = c.quantity;
        h.app.job.problem.parts[0].quantity = c.quantity;
        h.frame();
        const auto code = h.text_at("P0");
        ASSERT_TRUE(code);
        const float rx = code->x - 44;  // the row's left edge, as in the test above
        h.click(rx + 220 - (c.plus ? 42 : 84) + 8, code->y - 2 + 15 + 7);
        EXPECT_EQ(h.app.job.part_list[0].quantity, c.expected);
        EXPECT_EQ(h.app.job.problem.parts[0].quantity, c.expected);
    }
}

TEST(WorkspaceLeftPanel, LongCodesAndAreasEndBeforeTheRowsBoxes) {
    // Imported parts take their code from the file name, which may be long and not ASCII.
    struct Case {
        const char* label;
        std::string code;
        double area;  // mm²
    };
    std::string accented;
    while (accented.size() < 60)
        accented +=
            "Bl\xC3\xA4"
            "ch-";
    const Case cases[] = {
        {"long file name", "a very long part name with spaces and more words", 10'000.0},
        {"accented file name", accented, 10'000.0},
        {"huge part", "BIG", 1e18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WsHarness h;
        h.app.add_part(tarsk::shapes::make_square(100).value(), c.code, "Part");
        h.app.job.part_list[0].area = c.area;
        h.frame();
        // The row's boxes, as laid out in the panel of 220 pixels (see the quantity test).
        std::optional<zentra::paint::Text> code;
        std::optional<zentra::paint::Text> area;
        for (const auto& cmd : h.ctx.draw_list().layer(0)) {
            const auto* t = std::get_if<zentra::paint::Text>(&cmd);
            if (t == nullptr) continue;
            const std::string text(t->text, t->length);
            if (t->size == 11.0f && text.compare(0, 2, c.code, 0, 2) == 0) code = *t;
            const bool is_area = text.find("m\xC2\xB2") != std::string::npos ||
                                 (text.size() > 3 && text.substr(text.size() - 3) == "...");
            if (t->size == 9.0f && is_area && text[0] >= '0' && text[0] <= '9') area = *t;
        }
        ASSERT_TRUE(code.has_value());
        ASSERT_TRUE(area.has_value());
        const float rx = code->pos.x - 44;
        const float del_x = rx + 220 - 38;
        const float minus_x = rx + 220 - 84;
        const std::string shown(code->text, code->length);
        std::size_t chars = 0;
        for (const char ch : shown)
            if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++chars;
        EXPECT_LE(code->pos.x + 0.6f * 11.0f * static_cast<float>(chars), del_x) << shown;
        if (shown != c.code) {
            ASSERT_GT(shown.size(), 3u);
            const std::string head = shown.substr(0, shown.size() - 3);
            EXPECT_EQ(c.code.compare(0, head.size(), head), 0) << shown;
            EXPECT_NE(static_cast<unsigned char>(c.code[head.size()]) & 0xC0, 0x80) << shown;
        }
        const std::string area_text(area->text, area->length);
        EXPECT_LE(area->pos.x + h.ctx.text_cache().measure(area_text, 9.0f), minus_x) << area_text;
    }
}

TEST(WorkspaceLeftPanel, QuantitiesOfAnyLengthEndBetweenTheirStepBoxes) {
    // The steps stop at 999; a part library may hold any quantity up to four billion. Up to six
    // digits are drawn whole (smaller past three); drawn small enough to fit whole, ten digits
    // would be a dash of about three pixels, so longer ones are cut and end in "...".
    for (const std::uint32_t quantity :
         {7u, 999u, 12345u, 100000u, 1234567u, 4000000000u, 4294967295u}) {
        SCOPED_TRACE(quantity);
        WsHarness h;
        h.app.add_part(tarsk::shapes::make_square(100).value(), "Q", "Part");
        h.app.job.part_list[0].quantity = quantity;
        h.frame();
        const std::string digits = std::to_string(quantity);
        const bool whole = digits.size() <= 6;
        std::optional<zentra::paint::Text> qty;
        std::optional<zentra::paint::Text> code;
        for (const auto& cmd : h.ctx.draw_list().layer(0)) {
            const auto* t = std::get_if<zentra::paint::Text>(&cmd);
            if (t == nullptr) continue;
            const std::string shown(t->text, t->length);
            const bool cut = shown.size() > 3 && shown.compare(shown.size() - 3, 3, "...") == 0 &&
                             digits.compare(0, shown.size() - 3, shown, 0, shown.size() - 3) == 0;
            if (whole ? shown == digits && t->size <= 10.0f : cut) qty = *t;
            if (shown == "Q" && t->size == 11.0f) code = *t;
        }
        ASSERT_TRUE(qty.has_value());
        ASSERT_TRUE(code.has_value());
        const std::string shown(qty->text, qty->length);
        const float rx = code->pos.x - 44;
        EXPECT_GE(qty->pos.x, rx + 220 - 84 + 16);  // after the "-" box
        EXPECT_LE(qty->pos.x + 0.6f * qty->size * static_cast<float>(shown.size()),
                  rx + 220 - 42);  // before the "+" box
        if (quantity <= 999) {
            EXPECT_EQ(qty->size, 10.0f);
        } else {
            EXPECT_GE(qty->size, 5.5f);
        }
        if (!whole) {
            EXPECT_GE(shown.size(), 4u) << shown;  // at least one digit before "..."
        }
    }
}

TEST(WorkspaceLayout, NothingUnderAnOpenDialogReacts) {
    WsHarness h;
    h.square_job(2, 1);
    h.show({ws_row(1)});
    h.frame();
    const auto code = h.text_at("P0");
    const auto solve = h.text_at("AUTO-NEST");
    ASSERT_TRUE(code && solve);
    const float rx = code->x - 44;
    const zentra::Vec2 targets[] = {{rx + 220 - 38 + 8, code->y - 2 + 8},       // delete box
                                    {rx + 220 - 42 + 8, code->y - 2 + 15 + 7},  // "+"
                                    {solve->x + 4, solve->y + 5},
                                    {220 - 24 + 9, 68 + 6 + 9}};  // fold box
    for (int dialog = 0; dialog < 2; ++dialog) {
        for (const auto& at : targets) {
            h.app.ui.fill_gaps_open = dialog == 0;
            h.app.ui.ws.load_library_dialog.open = dialog == 1;
            h.frame();
            h.click(at.x, at.y);
        }
        EXPECT_EQ(h.app.job.part_list.size(), 2u) << dialog;
        EXPECT_EQ(h.app.job.part_list[0].quantity, 1u) << dialog;
        EXPECT_TRUE(h.engines.empty()) << dialog;
        EXPECT_FALSE(h.app.settings.left_panel_collapsed) << dialog;
    }
    h.app.ui.fill_gaps_open = false;
    h.app.ui.ws.load_library_dialog.open = false;
    h.frame();
    h.click(rx + 220 - 42 + 8, code->y - 2 + 15 + 7);
    EXPECT_EQ(h.app.job.part_list[0].quantity, 2u);
}

TEST(WorkspaceLayout, TheCanvasUnderAnOpenDialogIgnoresThePointer) {
    WsHarness h;
    h.square_job(1, 3);
    // Three squares in the middle of the sheet, under the Fill Gaps dialog.
    h.show({ws_middle_row(3)});
    h.frame();
    const auto before = h.shown_placements();
    const float zoom = h.app.ui.sheet_view.zoom;
    const auto middle = [&](const Placement& p) { return h.middle_of(p); };
    for (int dialog = 0; dialog < 3; ++dialog) {
        for (const auto& p : before) {
            const zentra::Vec2 at = middle(p);
            h.app.ui.fill_gaps_open = dialog == 0;
            h.app.ui.ws.load_library_dialog.open = dialog == 1;
            h.app.ui.ws.save_library_dialog.open = dialog == 2;
            h.frame();
            h.press(at.x, at.y);  // a drag of the part...
            h.move(at.x + 60.0f, at.y - 40.0f);
            h.release();
            h.ctx.input().on_cursor_pos(at);  // ...its menu...
            h.ctx.input().on_mouse_button(1, true);
            h.frame();
            h.ctx.input().on_mouse_button(1, false);
            h.ctx.input().on_scroll(0.0f, 3.0f);  // ...and a zoom
            h.frame();
        }
        EXPECT_EQ(h.app.ui.selected_placement, -1) << dialog;
        EXPECT_EQ(h.shown_placements(), before) << dialog;
        EXPECT_FALSE(h.app.ui.ws.part_menu.open) << dialog;
        EXPECT_EQ(h.app.ui.sheet_view.zoom, zoom) << dialog;
    }
    // With the dialogs closed the same press picks the part.
    h.app.ui.fill_gaps_open = false;
    h.app.ui.ws.load_library_dialog.open = false;
    h.app.ui.ws.save_library_dialog.open = false;
    h.frame();
    const zentra::Vec2 at = middle(before[1]);
    h.click(at.x, at.y);
    EXPECT_EQ(h.app.ui.selected_placement, 1);
}

// A dialog over the sheet: a press on it over a placed part, dragged off and released, a
// right press and the wheel there leave the layout, the selection and the view behind it as
// they were; with the dialog closed the same press selects the part and drags it.
TEST(WorkspaceLayout, TheSheetUnderAnOpenDialogIsNeitherEditedNorZoomed) {
    WsHarness h;
    h.square_job(1, 1);
    h.app.settings.validation_enabled = false;
    h.show({ws_row(1)});
    h.frame();
    const zentra::WidgetState* canvas = h.ctx.find_widget_state(zentra::make_id("sheet_canvas"));
    ASSERT_NE(canvas, nullptr);
    // The part's middle goes under the window's middle, where both dialogs lie.
    const zentra::Vec2 middle{800.0f, 500.0f};
    const zentra::Vec2 world = h.app.ui.sheet_view.screen_to_world(
        {middle.x - canvas->x, middle.y - canvas->y}, {canvas->w, canvas->h}, true, 50.0f);
    SheetResult sheet = ws_row(1);
    sheet.placements[0].position = {world.x - 50.0, world.y - 50.0};
    h.show({sheet});
    const Placement before = h.shown_placements()[0];

    for (int dialog = 0; dialog < 2; ++dialog) {
        SCOPED_TRACE(dialog == 0 ? "fill gaps" : "load library");
        h.app.ui.fill_gaps_open = dialog == 0;
        h.app.ui.ws.load_library_dialog.open = dialog == 1;
        const zentra::SheetView view = h.app.ui.sheet_view;
        h.move(middle.x, middle.y);
        h.press(middle.x, middle.y);
        h.move(middle.x, middle.y - 70.0f);
        h.move(middle.x, middle.y - 140.0f);  // still on the dialog
        h.release();
        h.ctx.input().on_mouse_button(1, true);
        h.frame();
        h.ctx.input().on_mouse_button(1, false);
        h.ctx.input().on_scroll(0.0f, 3.0f);
        h.move(middle.x, middle.y);
        ASSERT_TRUE(h.app.ui.fill_gaps_open || h.app.ui.ws.load_library_dialog.open);
        const Placement after = h.shown_placements()[0];
        EXPECT_EQ(after.position, before.position);
        EXPECT_EQ(after.rotation, before.rotation);
        EXPECT_EQ(h.app.ui.selected_placement, -1);
        EXPECT_FALSE(h.app.ui.ws.sheet_drag.active);
        EXPECT_FALSE(h.app.ui.ws.part_menu.open);
        EXPECT_EQ(h.app.ui.sheet_view.zoom, view.zoom);
        EXPECT_EQ(h.app.ui.sheet_view.pan_x, view.pan_x);
        EXPECT_EQ(h.app.ui.sheet_view.pan_y, view.pan_y);
    }
    h.app.ui.fill_gaps_open = false;
    h.app.ui.ws.load_library_dialog.open = false;
    h.move(middle.x, middle.y);
    h.press(middle.x, middle.y);
    EXPECT_EQ(h.app.ui.selected_placement, 0);
    EXPECT_TRUE(h.app.ui.ws.sheet_drag.active);
    h.release();
}

TEST(WorkspaceLeftPanel, NoDragStartsWhileSolvingButARowStillSelects) {
    WsHarness h;
    h.hold = true;
    h.square_job(2, 1);
    h.app.start_solve();
    h.engines[0]->wait_started();
    h.frame();
    const auto code = h.text_at("P1");
    ASSERT_TRUE(code);
    h.press(code->x, code->y + 8);
    h.move(code->x + 20, code->y + 8);
    EXPECT_FALSE(h.app.ui.ws.library_drag.pending);
    EXPECT_FALSE(h.app.ui.ws.library_drag.active);
    EXPECT_EQ(h.app.job.selected_part, 1);
    h.release();
}

// A row scrolled half out of the list is cut at the list's edge: the pointer resting above the
// list (on "+ Add Shape") or below it (on the status bar) is not over that row.
TEST(WorkspaceLeftPanel, ARowsNameShowsOnlyOverItsVisiblePart) {
    WsHarness h;
    for (int i = 0; i < 40; ++i)
        h.app.add_part(tarsk::shapes::make_square(100).value(), "P" + std::to_string(i),
                       "name of P" + std::to_string(i));
    h.frame();
    const auto first = h.text_at("P0");
    const auto button = h.text_at("+ Add Shape");
    ASSERT_TRUE(first && button);
    const float list_top = first->y - 6;  // the code is 6 px below the list's top at scroll 0
    const float bottom = 1000.0f - voskel::ui::kStatusBarHeight;
    // Rows are 44 px apart; a row's box reaches 2 px above its code's row and 38 px below.
    const auto scroll_for_top = [&](int row, float top) {
        return list_top + 2 + 44.0f * static_cast<float>(row) - top;
    };
    struct Case {
        const char* label;
        float scroll;
        zentra::Vec2 pointer;
        const char* name;
        bool shown;
    };
    const Case cases[] = {
        {"on + Add Shape, row 0 cut above",
         scroll_for_top(0, list_top - 30),
         {button->x, button->y + 4},
         "name of P0",
         false},
        {"on the visible part of row 0",
         scroll_for_top(0, list_top - 30),
         {first->x, list_top + 4},
         "name of P0",
         true},
        {"on the status bar, row 30 cut below",
         scroll_for_top(30, bottom - 12),
         {first->x, bottom + 6},
         "name of P30",
         false},
        {"on the visible part of row 30",
         scroll_for_top(30, bottom - 12),
         {first->x, bottom - 4},
         "name of P30",
         true},
    };
    for (const Case& c : cases) {
        h.move(800, 500);
        h.app.ui.ws.library_scroll = c.scroll;
        for (int f = 0; f < 40; ++f) h.move(c.pointer.x, c.pointer.y);  // past the 500 ms delay
        EXPECT_EQ(h.shows(c.name), c.shown) << c.label;
    }
}

TEST(WorkspaceLeftPanel, StockEntriesSetTheSheetPresetAndClampedMaterial) {
    struct Case {
        float width, height;
        int material, thickness;
        int preset, applied_material, applied_thickness;
    };
    const Case cases[] = {
        {2440, 1220, 1, 3, 2, 1, 3}, {2450, 1220, 12, 40, -1, 7, 9}, {1220, 610, -3, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        WsHarness h;
        h.app.settings.stock_list = {{c.width, c.height, c.material, c.thickness, 0, "s"}};
        h.square_job(1);
        h.show({ws_row(1)});
        h.frame();
        char size[32];
        std::snprintf(size, sizeof size, "%.0fx%.0f", c.width, c.height);
        ASSERT_TRUE(h.click_text(size)) << size;
        EXPECT_EQ(h.app.settings.active_stock_idx, 0);
        EXPECT_EQ(h.app.settings.sheet_preset_idx, c.preset) << size;
        EXPECT_EQ(h.app.settings.material_selection, c.applied_material) << size;
        EXPECT_EQ(h.app.settings.thickness_selection, c.applied_thickness) << size;
        EXPECT_FLOAT_EQ(h.app.settings.sheet_width, c.width);
        EXPECT_DOUBLE_EQ(h.app.job.problem.sheets[0].boundary.bbox().max_x, c.width);
        EXPECT_FALSE(h.has_solution());
    }
    WsHarness empty;
    empty.app.settings.stock_list.clear();
    empty.frame();
    EXPECT_TRUE(empty.shows("Add stock in Config >>"));
}

// Another stock entry drops the layout the locks are marked on: a lock off the new sheet goes
// (every solve would refuse it, and nothing on show could unlock it), one still on it stays.
TEST(WorkspaceLeftPanel, AStockEntryDropsOnlyTheLocksOffItsSheet) {
    WsHarness h;
    h.app.settings.stock_list = {{3000, 1500, 0, 5, 0, "big"}, {2440, 1220, 0, 5, 0, "small"}};
    h.square_job(1, 3);
    h.show({ws_row(3)});
    const std::pair<double, double> spots[] = {{300, 300}, {2900, 1400}, {2380, 600}};
    std::uint32_t instance = 0;
    for (const auto& [x, y] : spots) {
        Placement p;
        p.part_id = 0;
        p.instance = instance++;
        p.position = {x, y};
        h.app.job.problem.preplaced.push_back(p);
    }
    h.frame();
    ASSERT_TRUE(h.click_text("2440x1220"));
    ASSERT_DOUBLE_EQ(h.app.job.problem.sheets[0].boundary.bbox().max_x, 2440.0);
    std::vector<std::uint32_t> kept;
    for (const Placement& p : h.app.job.problem.preplaced) kept.push_back(p.instance);
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{0, 2}));
}

// A stock entry chosen in CONFIG sets the sheet size only; the job takes it with the next edit
// that syncs it (a new shape, a solve). The layout on show was placed on the old sheet: shown on
// the new one its parts lay past the sheet's edges (a yield of 365%) and went so into the NC
// program, the DXF and the PDF.
TEST(WorkspaceLeftPanel, ASheetSizeFromConfigTakesTheOldSheetsLayoutWithIt) {
    struct Case {
        const char* name;
        void (*act)(WsHarness&);
    };
    const Case cases[] = {
        {"new shape",
         [](WsHarness& h) {
             h.app.ui.ws.add_shape_open = true;
             h.app.ui.ws.shape_type = 1;
             h.frame();
             ASSERT_TRUE(h.click_text("Create"));
         }},
        {"solve",
         [](WsHarness& h) {
             h.hold = true;
             h.app.start_solve();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsHarness h;
        h.app.settings.stock_list = {{3000, 1500, 0, 5, 0, "big"}, {400, 300, 0, 5, 0, "small"}};
        h.square_job(1, 3);
        h.show({ws_row(3)});
        std::uint32_t instance = 0;
        for (const auto& [x, y] : {std::pair{150.0, 150.0}, std::pair{2900.0, 1400.0}}) {
            Placement p;
            p.part_id = 0;
            p.instance = instance++;
            p.position = {x, y};
            h.app.job.problem.preplaced.push_back(p);
        }
        h.app.apply_stock_entry(1);  // what a click on the CONFIG stock list does
        h.frame();
        ASSERT_TRUE(h.has_solution());  // not yet in the job
        c.act(h);
        ASSERT_DOUBLE_EQ(h.app.job.problem.sheets[0].boundary.bbox().max_x, 400.0);
        EXPECT_FALSE(h.has_solution());
        ASSERT_EQ(h.app.job.problem.preplaced.size(), 1u);
        EXPECT_EQ(h.app.job.problem.preplaced[0].instance, 0u);
        h.app.solve.cancel_and_join();
    }
}

TEST(WorkspaceLeftPanel, StockViewStopsAt120PixelsAndScrolls) {
    // 24 px a row plus 4, at most 120 (from five rows on): the PART LIBRARY header moves down with
    // the view.
    const auto header_y = [](std::size_t rows) {
        WsHarness h;
        h.app.settings.stock_list.assign(rows, {1000, 500, 0, 0, 0, "s"});
        h.frame();
        const auto at = h.text_at("PART LIBRARY");
        return at ? at->y : -1.0f;
    };
    const float three = header_y(3);
    ASSERT_GT(three, 0.0f);
    EXPECT_FLOAT_EQ(header_y(4) - three, 24.0f);
    EXPECT_FLOAT_EQ(header_y(6) - three, 120.0f - 76.0f);  // content 148, view 120
    EXPECT_FLOAT_EQ(header_y(9), header_y(6));
}

// The material texts are right-aligned by their drawn width, clear of the scroll bar that five
// rows and more bring.
TEST(WorkspaceLeftPanel, StockMaterialTextsEndBeforeTheScrollBar) {
    const auto right_end = [](std::size_t rows) {
        WsHarness h;
        h.app.settings.stock_list.assign(rows, {2440, 1220, 2, 0, 0, "s"});
        h.frame();
        float end = -1.0f;
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : h.ctx.draw_list().layer(layer))
                if (const auto* t = std::get_if<zentra::paint::Text>(&c)) {
                    const std::string text(t->text, t->length);
                    if (text.rfind("Alum ", 0) == 0)
                        end = std::max(end, t->pos.x + h.ctx.text_cache().measure(text, t->size));
                }
        return end;
    };
    const float plain = right_end(3);
    ASSERT_GT(plain, 0.0f);
    const float scrolled = right_end(6);
    ASSERT_GT(scrolled, 0.0f);
    EXPECT_NEAR(plain - scrolled, 10.0f, 0.01f);  // the bar is 10 px wide
}

// --- Properties panel ------------------------------------------------------------------------

TEST(WorkspaceProperties, SelectedPlacementShowsPositionRotationAndDial) {
    WsHarness h;
    h.square_job(1, 3);
    auto sheet = ws_row(3);
    sheet.placements[1].rotation = std::numbers::pi / 2;
    h.show({sheet});
    h.frame();
    EXPECT_TRUE(h.shows("Select a Part"));
    EXPECT_TRUE(h.shows("Click a part on the canvas"));
    h.app.job.selected_part = 0;
    h.app.ui.selected_placement = 1;
    h.frame();
    EXPECT_TRUE(h.shows("P0"));
    EXPECT_TRUE(h.shows("90.0 deg"));
    EXPECT_TRUE(h.shows("250.0 mm"));
    EXPECT_FLOAT_EQ(h.app.ui.ws.rotation_picker.angle, 270.0f);
    EXPECT_TRUE(h.shows("Lock Position"));

    // Turning the dial to 180 (needle down) sets the rotation to -pi about the centroid (the
    // square's centroid is its origin, so the position stays).
    const auto rotation_text = h.text_at("90.0 deg");
    ASSERT_TRUE(rotation_text);
    const float dial_centre_y = rotation_text->y + 13 + 4 + 8 + 40;
    h.press(1500, dial_centre_y + 25);
    h.release();
    const auto p = h.shown_placements()[1];
    EXPECT_NEAR(p.rotation, -std::numbers::pi, 1e-6);
    EXPECT_NEAR(p.position.x, 250.0, 1e-9);
    h.frame();
    EXPECT_TRUE(h.shows("-180.0 deg"));
}

TEST(WorkspaceProperties, LongCodeEndsInsideThePanel) {
    WsHarness h;
    const std::string code = "a very long part name with spaces and more words to overflow #0";
    h.app.add_part(tarsk::shapes::make_square(100).value(), code, "Part");
    h.app.job.selected_part = 0;
    h.frame();
    std::optional<zentra::paint::Text> shown;
    for (const auto& cmd : h.ctx.draw_list().layer(0))
        if (const auto* t = std::get_if<zentra::paint::Text>(&cmd))
            if (t->size == 12.0f && std::string(t->text, t->length).rfind("a very", 0) == 0)
                shown = *t;
    ASSERT_TRUE(shown.has_value());
    const std::string text(shown->text, shown->length);
    EXPECT_LE(shown->pos.x + 0.6f * 12.0f * static_cast<float>(text.size()), 1600.0f - 10.0f)
        << text;
    EXPECT_EQ(text.substr(text.size() - 3), "...");
}

TEST(WorkspaceProperties, DialTurnedBackToNoughtGivesAPlainZeroRotation) {
    // The dial's angle is the rotation turned the other way: at 12 o'clock it is 0, and its
    // negation must not reach the layout as -0 (the panel, the CSV and the report print it).
    WsHarness h;
    h.square_job(1, 3);
    auto sheet = ws_row(3);
    sheet.placements[1].rotation = std::numbers::pi / 2;
    h.show({sheet});
    h.app.job.selected_part = 0;
    h.app.ui.selected_placement = 1;
    h.frame();
    const auto rotation_text = h.text_at("90.0 deg");
    ASSERT_TRUE(rotation_text);
    const float dial_centre_y = rotation_text->y + 13 + 4 + 8 + 40;
    h.press(1500, dial_centre_y - 25);
    h.release();
    const auto p = h.shown_placements()[1];
    EXPECT_EQ(p.rotation, 0.0);
    EXPECT_FALSE(std::signbit(p.rotation));
    h.frame();
    EXPECT_TRUE(h.shows("0.0 deg"));
    EXPECT_FALSE(h.shows("-0.0 deg"));
}

TEST(WorkspaceProperties, DialRotationKeepsTheCentroidOnTheSheet) {
    // An off-centre part (its centroid at (30, 20) in its own coordinates).
    WsHarness h;
    h.app.add_part(tarsk::Polygon::create({{10, 10}, {50, 10}, {50, 30}, {10, 30}}).value(), "R",
                   "Rect");
    const double turns[][2] = {
        {std::numbers::pi / 2, -std::numbers::pi}, {0.0, -std::numbers::pi / 2}, {1.0, 2.5}};
    for (const auto& t : turns) {
        auto sheet = ws_row(1);
        sheet.placements[0].rotation = t[0];
        h.show({sheet});
        const auto where = [](const Placement& p) {
            const double c = std::cos(p.rotation), s = std::sin(p.rotation);
            return tarsk::Vec2{p.position.x + c * 30 - s * 20, p.position.y + s * 30 + c * 20};
        };
        const auto before = where(h.shown_placements()[0]);
        ASSERT_TRUE(h.app.set_placement_rotation(0, t[1]));
        const auto p = h.shown_placements()[0];
        EXPECT_DOUBLE_EQ(p.rotation, t[1]);
        EXPECT_NEAR(where(p).x, before.x, 1e-9);
        EXPECT_NEAR(where(p).y, before.y, 1e-9);
    }
    h.app.job.selected_part = 0;
    h.app.ui.selected_placement = 0;
    h.frame();
    EXPECT_TRUE(h.shows("143.2 deg"));  // 2.5 rad
}

TEST(WorkspaceProperties, LockButtonAddsAndUnlockRemovesEveryMatchingEntry) {
    WsHarness h;
    h.square_job(1, 5);
    h.show({ws_row(5)});
    h.app.job.selected_part = 0;
    h.app.ui.selected_placement = 3;
    h.frame();
    ASSERT_TRUE(h.click_text("Lock Position"));
    EXPECT_EQ(h.locks(), (std::set<int>{3}));
    ASSERT_EQ(h.app.job.problem.preplaced.size(), 1u);
    EXPECT_EQ(h.app.job.problem.preplaced[0].instance, 3u);
    EXPECT_DOUBLE_EQ(h.app.job.problem.preplaced[0].position.x, 550.0);
    h.frame();
    EXPECT_TRUE(h.shows("Unlock Position"));
    // A stale duplicate of the same instance goes too.
    h.app.job.problem.preplaced.push_back(h.app.job.problem.preplaced[0]);
    ASSERT_TRUE(h.click_text("Unlock Position"));
    EXPECT_TRUE(h.locks().empty());
    EXPECT_TRUE(h.app.job.problem.preplaced.empty());
}

TEST(WorkspaceProperties, FindingLines) {
    ValidationIssue overlap;
    overlap.type = ValidationIssueType::Overlap;
    overlap.sheet_index = 1;
    overlap.placement_a = 4;
    overlap.placement_b = 7;
    overlap.value = 12.5;
    ValidationIssue gap = overlap;
    gap.type = ValidationIssueType::PartGap;
    gap.value = 2.0;
    gap.limit = 5.0;
    ValidationIssue edge = gap;
    edge.type = ValidationIssueType::EdgeGap;
    ValidationIssue out = overlap;
    out.type = ValidationIssueType::OutOfBounds;
    ValidationIssue bad_id;
    bad_id.type = ValidationIssueType::InvalidPartId;
    bad_id.message = std::string(60, 'm');
    ValidationIssue short_id = bad_id;
    short_id.message = std::string(32, 'k');
    struct Case {
        const ValidationIssue* issue;
        bool several;
        std::string line;
    };
    const Case cases[] = {
        {&overlap, true, "S1:[4]<>[7] 12.5mm2"}, {&overlap, false, "[4]<>[7] 12.5mm2"},
        {&gap, true, "S1:[4]<>[7] 2.0/5.0mm"},   {&edge, false, "[4] 2.0/5.0mm"},
        {&out, true, "S1:[4] outside sheet"},    {&bad_id, true, std::string(29, 'm') + "..."},
        {&short_id, false, std::string(32, 'k')}};
    for (const Case& c : cases)
        EXPECT_EQ(voskel::validation_finding_line(*c.issue, c.several, 168.0f), c.line);
}

TEST(WorkspaceProperties, ValidationSummaryOpensTheFindingsAndAPressSelects) {
    WsHarness h;
    h.square_job(1, 10);
    h.show({ws_row(3), ws_row(9)});
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        auto& issues = h.app.solve.results.validation.issues;
        ValidationIssue e1;
        e1.type = ValidationIssueType::Overlap;
        e1.sheet_index = 1;
        e1.placement_a = 4;
        e1.placement_b = 7;
        e1.value = 12.5;
        ValidationIssue e2 = e1;
        e2.placement_a = 5;
        ValidationIssue warn;
        warn.type = ValidationIssueType::EdgeGap;
        warn.severity = ValidationSeverity::Warning;
        warn.placement_a = 2;
        warn.value = 1.0;
        warn.limit = 10.0;
        issues = {e1, warn, e2};
        h.app.solve.results.validation.valid = false;
    }
    h.frame();
    ASSERT_TRUE(h.shows("2 error(s), 1 warn(s) [+]"));
    ASSERT_TRUE(h.click_text("2 error(s), 1 warn(s) [+]"));
    EXPECT_TRUE(h.app.ui.ws.validation_expanded);
    h.frame();
    EXPECT_TRUE(h.shows("2 error(s), 1 warn(s) [-]"));
    EXPECT_TRUE(h.shows("- OVERLAP (2)"));
    EXPECT_TRUE(h.shows("- EDGE (1)"));
    h.app.job.selected_part = 0;
    h.frame();
    ASSERT_TRUE(h.click_text("S1:[4]<>[7] 12.5mm2"));
    EXPECT_EQ(h.app.ui.active_sheet, 1);
    EXPECT_EQ(h.app.ui.selected_placement, 4);
    EXPECT_EQ(h.app.job.selected_part, -1);
    // Folding a group hides its lines.
    ASSERT_TRUE(h.click_text("- OVERLAP (2)"));
    h.frame();
    EXPECT_TRUE(h.shows("> OVERLAP (2)"));
    EXPECT_FALSE(h.shows("S1:[4]<>[7] 12.5mm2"));

    h.app.settings.validation_enabled = false;
    h.frame();
    EXPECT_FALSE(h.shows("2 error(s), 1 warn(s) [-]"));
}

// A quantity finding is about a part type: its sheet and placement fields are zeros, and
// pressing it picks no part (the first part of the first sheet is no copy of it) and leaves
// the sheet on show.
TEST(WorkspaceProperties, AQuantityFindingSelectsNoPlacement) {
    WsHarness h;
    h.square_job(2, 1);
    h.show({ws_row(2, 1), ws_row(2, 0)});
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        ValidationIssue count;
        count.type = ValidationIssueType::CountMismatch;
        count.severity = ValidationSeverity::Warning;
        count.message = "Part id=0: placed=2";
        h.app.solve.results.validation.issues = {count};
    }
    h.app.settings.validation_enabled = true;
    h.app.ui.ws.validation_expanded = true;
    h.app.ui.active_sheet = 1;
    h.app.ui.selected_placement = 1;
    h.app.job.selected_part = 0;
    h.frame();
    ASSERT_TRUE(h.click_text("Part id=0: placed=2"));
    EXPECT_EQ(h.app.ui.active_sheet, 1);
    EXPECT_EQ(h.app.ui.selected_placement, -1);
    EXPECT_EQ(h.app.job.selected_part, -1);
}

TEST(WorkspaceProperties, LongFindingListEndsAboveTheStatusBar) {
    // A selected placement fills the upper panel; twenty findings would fill the 240 pixels.
    const zentra::Vec2 sizes[] = {{1280, 800}, {1280, 720}, {1600, 1000}};
    for (const zentra::Vec2 size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        WsHarness h;
        h.resize(size);
        h.square_job(1, 30);
        h.show({ws_row(30)});
        {
            std::lock_guard lock(h.app.solve.results_mutex);
            auto& issues = h.app.solve.results.validation.issues;
            for (std::uint32_t i = 0; i < 20; ++i) {
                ValidationIssue overlap;
                overlap.type = ValidationIssueType::Overlap;
                overlap.placement_a = i;
                overlap.placement_b = i + 1;
                overlap.value = 1.0;
                issues.push_back(overlap);
            }
            h.app.solve.results.validation.valid = false;
        }
        h.app.job.selected_part = 0;
        h.app.ui.selected_placement = 0;
        h.app.ui.ws.validation_expanded = true;
        h.frame();
        ASSERT_TRUE(h.shows("20 error(s), 0 warn(s) [-]"));
        // Scrolled to its end over the list, the last finding shows above the status bar.
        const auto first = h.text_at("[0]<>[1] 1.0mm2");
        ASSERT_TRUE(first);
        h.ctx.input().on_cursor_pos({first->x + 10, first->y + 4});
        for (int i = 0; i < 40; ++i) {
            h.ctx.input().on_scroll(0.0f, -1.0f);
            h.frame();
        }
        const auto last = h.text_at("[19]<>[20] 1.0mm2");
        ASSERT_TRUE(last);
        EXPECT_LE(last->y + 10.0f, size.y - 24.0f);
    }
}

TEST(WorkspaceProperties, CleanLayoutPassesAndNoLayoutOffersASolve) {
    WsHarness h;
    h.square_job(1, 2);
    h.frame();
    EXPECT_TRUE(h.shows("No Solution"));
    EXPECT_TRUE(h.shows("Press AUTO-NEST to solve"));
    h.show({ws_row(2)});
    h.frame();
    EXPECT_TRUE(h.shows("All checks passed"));
    EXPECT_TRUE(h.shows("2 / 2"));
    h.click_text("All checks passed");
    EXPECT_FALSE(h.app.ui.ws.validation_expanded);
}

// --- Edits while a solve runs ------------------------------------------------------------------

// Every job or layout edit during a solve stops it, and neither its late improvements nor its
// result replace what the edit left on show.
TEST(WorkspaceSolveEdits, EditsDuringASolveNeverBringBackTheOldJob) {
    struct Case {
        const char* name;
        void (*edit)(voskel::NestingApp&);
        bool keeps_layout;  // the edit leaves the (edited) layout on show
    };
    const Case cases[] = {
        {"delete part", [](voskel::NestingApp& a) { a.delete_part(0); }, false},
        {"quantity", [](voskel::NestingApp& a) { a.set_part_quantity(1, 4); }, false},
        {"stock", [](voskel::NestingApp& a) { a.choose_stock_entry(0); }, false},
        {"lock", [](voskel::NestingApp& a) { a.set_placement_locked(1, true); }, true},
        {"delete placement", [](voskel::NestingApp& a) { a.delete_placement(1); }, true},
        {"rotate", [](voskel::NestingApp& a) { a.rotate_placement(0, 1.0); }, true},
    };
    for (const Case& c : cases) {
        WsHarness h;
        h.hold = true;
        h.square_job(2, 3);
        h.engine_result.sheets.push_back(ws_row(6, 1));  // the old job's answer
        h.app.start_solve();
        ASSERT_EQ(h.engines.size(), 1u);
        h.engines[0]->wait_started();
        NestingSolution live;
        live.sheets.push_back(ws_row(3));
        h.engines[0]->callback(live);
        ASSERT_EQ(h.shown_placements().size(), 3u) << c.name;
        c.edit(h.app);
        EXPECT_TRUE(h.engines[0]->cancelled) << c.name;
        NestingSolution late;
        late.sheets.push_back(ws_row(5, 1));
        h.engines[0]->callback(late);  // an improvement already on its way
        h.app.solve.join();
        h.frame();
        const auto shown = h.shown_placements();
        if (c.keeps_layout) {
            EXPECT_LE(shown.size(), 3u) << c.name;
            EXPECT_GE(shown.size(), 2u) << c.name;
            for (const auto& p : shown) EXPECT_EQ(p.part_id, 0u) << c.name;
        } else {
            EXPECT_TRUE(shown.empty()) << c.name;
        }
        for (const auto& p : h.app.job.problem.preplaced)
            EXPECT_LT(p.part_id, h.app.job.problem.parts.size()) << c.name;
    }
}

// A held solve of a row of five squares, its first live layout shown.
NestingSolution show_live_row(WsHarness& h) {
    h.hold = true;
    h.square_job(1, 5);
    h.engine_result.sheets.push_back(ws_middle_row(5));
    h.app.start_solve();
    h.engines[0]->wait_started();
    NestingSolution live;
    live.sheets.push_back(ws_middle_row(5));
    h.engines[0]->callback(live);
    h.frame();
    return live;
}

// The same parts listed in another order.
NestingSolution reordered(NestingSolution layout) {
    auto& order = layout.sheets[0].placements;
    std::rotate(order.begin(), order.begin() + 2, order.end());
    return layout;
}

// The selection and the part menu name a placement by its index: when the solve shows another
// layout they end, or a Lock, Delete or dial turn meant for the part picked would go to whatever
// part that layout lists at the index.
TEST(WorkspaceSolveEdits, ASelectionOrPartMenuEndsWhenTheSolveShowsAnotherLayout) {
    WsHarness h;
    const NestingSolution live = show_live_row(h);
    const NestingSolution next = reordered(live);

    h.app.ui.selected_placement = 2;
    h.app.job.selected_part = 0;
    h.frame();
    EXPECT_EQ(h.app.ui.selected_placement, 2);  // frames alone keep it
    h.engines[0]->callback(next);
    h.frame();
    EXPECT_EQ(h.app.ui.selected_placement, -1);
    EXPECT_FALSE(h.shows("Lock Position"));

    h.app.ui.selected_placement = 1;
    h.app.ui.ws.part_menu_target = 1;
    h.app.ui.ws.part_menu = {true, 700, 400, -1, -1};
    h.frame();
    ASSERT_TRUE(h.shows("Delete"));
    h.engines[0]->callback(live);
    h.frame();
    EXPECT_FALSE(h.app.ui.ws.part_menu.open);
    EXPECT_FALSE(h.click_text("Delete"));
    EXPECT_EQ(h.shown_placements(), live.sheets[0].placements);
    EXPECT_TRUE(h.app.solve.solving.load());  // no edit stopped the solve

    // The final layout ends a selection made on the last live one, and later ones stay.
    h.app.ui.selected_placement = 3;
    h.app.solve.cancel();
    h.app.solve.join();
    h.frame();
    EXPECT_EQ(h.app.ui.selected_placement, -1);
    h.app.ui.selected_placement = 3;
    h.frame();
    h.frame();
    EXPECT_EQ(h.app.ui.selected_placement, 3);
}

// A part menu open when the command palette replaces the job (demo data) names a placement
// of a layout that is gone: it closes rather than stay over the empty sheet offering edits.
TEST(WorkspaceSolveEdits, ThePartMenuClosesWhenTheJobIsReplaced) {
    WsHarness h;
    h.square_job(1);
    h.show({ws_middle_row(3)});
    h.app.ui.ws.part_menu_target = 1;
    h.app.ui.ws.part_menu = {true, 700, 400, -1, -1};
    h.frame();
    ASSERT_TRUE(h.shows("Delete"));
    h.app.run_command("load_demo");
    h.frame();
    EXPECT_FALSE(h.has_solution());
    EXPECT_FALSE(h.app.ui.ws.part_menu.open);
    EXPECT_EQ(h.app.ui.ws.part_menu_target, -1);
    EXPECT_FALSE(h.shows("Delete"));
}

// The part menu and the properties panel act after the canvas in the same frame: a layout the
// solve publishes in between lists another part at the index picked. Their edits name the
// layout the canvas drew and leave any other one (and the solve) alone.
TEST(WorkspaceSolveEdits, AnEditOfTheLayoutDrawnIsRefusedOnALayoutPublishedSince) {
    struct Case {
        const char* name;
        bool (*edit)(voskel::NestingApp&, std::uint64_t serial);
    };
    const Case cases[] = {
        {"delete", [](voskel::NestingApp& a, std::uint64_t s) { return a.delete_placement(1, s); }},
        {"rotate 90",
         [](voskel::NestingApp& a, std::uint64_t s) { return a.rotate_placement(1, 1.5, s); }},
        {"dial", [](voskel::NestingApp& a,
                    std::uint64_t s) { return a.set_placement_rotation(1, 0.5, s); }},
        {"lock",
         [](voskel::NestingApp& a, std::uint64_t s) { return a.set_placement_locked(1, true, s); }},
    };
    for (const Case& c : cases) {
        WsHarness h;
        const NestingSolution live = show_live_row(h);
        const std::uint64_t drawn = h.app.ui.ws.layout_serial;
        const NestingSolution next = reordered(live);
        h.engines[0]->callback(next);

        EXPECT_FALSE(c.edit(h.app, drawn)) << c.name;
        EXPECT_EQ(h.shown_placements(), next.sheets[0].placements) << c.name;
        EXPECT_TRUE(h.app.job.problem.preplaced.empty()) << c.name;
        EXPECT_TRUE(h.locks().empty()) << c.name;
        EXPECT_FALSE(h.engines[0]->cancelled) << c.name;

        // Once drawn, the new layout takes the edit.
        h.frame();
        EXPECT_TRUE(c.edit(h.app, h.app.ui.ws.layout_serial)) << c.name;
        EXPECT_TRUE(h.engines[0]->cancelled) << c.name;
        h.app.solve.join();
    }
}

// AUTO-NEST pressed from the keyboard while a part is held on the canvas: the layout the solve then
// puts on show lists another part at the dragged index. The drag ends with the part back where it
// was picked up; neither the old start position nor the pointer moves whatever the new layout lists
// there.
TEST(WorkspaceSolveEdits, APartHeldWhenASolveStartsIsPutBackAndTheNextLayoutKeptAsPublished) {
    struct Case {
        const char* name;
        bool live;  // the solve publishes an improvement and runs on; else it finishes at once
    };
    for (const Case c : {Case{"improvement", true}, Case{"finished solve", false}}) {
        SCOPED_TRACE(c.name);
        WsHarness h;
        h.hold = c.live;
        h.square_job(1, 5);
        h.show({ws_middle_row(5)});
        h.frame();
        const auto before = h.shown_placements();
        const zentra::Vec2 mid = h.middle_of(before[2]);
        h.press(mid.x, mid.y);
        ASSERT_TRUE(h.app.ui.ws.sheet_drag.active);
        h.move(mid.x + 3.0f, mid.y + 90.0f);
        ASSERT_NE(h.shown_placements()[2].position, before[2].position);

        // The next layout: the same row, a little lower and listed in another order.
        NestingSolution next;
        next.sheets.push_back(ws_middle_row(5));
        for (auto& p : next.sheets[0].placements) p.position.y += 200.0;
        next = reordered(next);
        h.engine_result = next;
        h.app.start_solve();
        if (c.live) {
            h.engines[0]->wait_started();
            h.engines[0]->callback(next);
        } else {
            h.app.solve.join();
        }
        h.move(mid.x + 6.0f, mid.y + 140.0f);
        h.release();
        EXPECT_FALSE(h.app.ui.ws.sheet_drag.active);
        EXPECT_EQ(h.shown_placements(), next.sheets[0].placements);
        EXPECT_EQ(h.app.ui.selected_placement, -1);
    }
}

// Lock Position pressed from the keyboard while the part is still held: the lock is taken
// where the part lies at that moment, and the drag goes on. Where the drag leaves the part
// (dropped further on, or put back by Escape or an invalid drop) is where the next solve
// must keep it, not the point it passed when the button was pressed.
TEST(WorkspaceSolveEdits, ALockTakenMidDragHoldsThePartWhereTheDragLeavesIt) {
    struct Case {
        const char* name;
        float end_dy;  // last pointer move in pixels below the press
        bool escape;
    };
    const Case cases[] = {{"dropped further on", 140.0f, false}, {"escape", 140.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WsHarness h;
        h.square_job(1, 5);
        h.show({ws_middle_row(5)});
        h.frame();
        const auto before = h.shown_placements();
        const zentra::Vec2 mid = h.middle_of(before[2]);
        h.press(mid.x, mid.y);
        h.move(mid.x + 3.0f, mid.y + 70.0f);
        ASSERT_TRUE(h.app.ui.ws.sheet_drag.active);
        ASSERT_TRUE(h.app.set_placement_locked(2, true, h.app.ui.ws.layout_serial));
        h.move(mid.x + 6.0f, mid.y + c.end_dy);
        if (c.escape) {
            h.ctx.input().on_key(zentra::kKeyEscape, zentra::KeyAction::Press, 0);
            h.frame();
            h.ctx.input().on_key(zentra::kKeyEscape, zentra::KeyAction::Release, 0);
        }
        h.release();
        const Placement shown = h.shown_placements()[2];
        if (c.escape) {
            EXPECT_EQ(shown.position, before[2].position);
        }
        ASSERT_EQ(h.app.job.problem.preplaced.size(), 1u);
        EXPECT_EQ(h.app.job.problem.preplaced[0].position, shown.position);
        EXPECT_EQ(h.app.job.problem.preplaced[0].rotation, shown.rotation);
    }
}

}  // namespace
