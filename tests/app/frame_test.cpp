// The frame function headless: a context with synthetic input, read back through the app's
// state and the draw list's texts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "nesting_app.hpp"
#include "screen_harness.hpp"
#include "support/alloc_failure.hpp"
#include "zentra/core/context.hpp"
#include "zentra/devtools/audit.hpp"

using namespace std::chrono_literals;

namespace {

struct FrameHarness {
    voskel::NestingApp app{voskel::nesting_manager_factory(), false};
    zentra::Context ctx;
    std::uint64_t now_ns = 1'000'000'000;

    FrameHarness() {
        ctx.set_display_size({1600.0f, 1000.0f});
        app.register_commands();
        app.ui.screen = 0;
        app.import_wait = std::chrono::seconds(60);  // a drawing opened shows within the frame
    }
    void frame() {
        now_ns += 16'000'000;
        ctx.begin_frame(now_ns);
        app.draw_frame(ctx);
        ctx.end_frame();
    }
    void key(int key, int mods = 0) {
        ctx.input().on_key(key, zentra::KeyAction::Press, mods);
        frame();
        ctx.input().on_key(key, zentra::KeyAction::Release, mods);
    }
    void ctrl_k() {
        ctx.input().on_key(zentra::kKeyLeftControl, zentra::KeyAction::Press, 2);
        key('K', 2);
        ctx.input().on_key(zentra::kKeyLeftControl, zentra::KeyAction::Release, 0);
    }
    void type(const std::string& text) {
        for (char c : text) ctx.input().on_char(static_cast<unsigned char>(c));
        frame();
    }
    void click(float x, float y) {
        ctx.input().on_cursor_pos({x, y});
        ctx.input().on_mouse_button(0, true);
        frame();
        ctx.input().on_mouse_button(0, false);
        frame();
    }
    // Every text of every layer in this frame's draw list.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : ctx.draw_list().layer(layer))
                if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                    out.emplace_back(t->text, t->length);
        return out;
    }
    bool shows(const std::string& text) const {
        for (const auto& t : texts())
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    // Where this frame drew the text (its first run), a few pixels into it.
    zentra::Vec2 spot_of(const std::string& text) const {
        for (std::size_t layer = 0; layer < 4; ++layer)
            for (const auto& c : ctx.draw_list().layer(layer))
                if (const auto* t = std::get_if<zentra::paint::Text>(&c))
                    if (std::string(t->text, t->length) == text)
                        return {t->pos.x + 4, t->pos.y + 4};
        ADD_FAILURE() << "no text " << text;
        return {};
    }
};

TEST(AppFrame, SeventeenCommandsInTableOrder) {
    FrameHarness h;
    const char* ids[] = {"open_dxf",     "import_dir",   "load_demo",  "solve",      "cancel",
                         "export_nc",    "export_dxf",   "export_csv", "export_pdf", "go_import",
                         "go_workspace", "go_results",   "go_export",  "go_config",  "zoom_fit",
                         "toggle_grid",  "toggle_labels"};
    ASSERT_EQ(h.app.ui.commands.size(), 17u);
    for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(h.app.ui.commands[i].id, ids[i]);
    EXPECT_EQ(h.app.ui.commands[13].label, "Go to Settings");
}

TEST(AppFrame, CtrlKOpensThePaletteAndEnterRunsTheMatch) {
    FrameHarness h;
    h.key('K');  // K alone does nothing
    EXPECT_FALSE(h.app.ui.palette.open);
    h.key(294);  // F5 binds no key
    EXPECT_FALSE(h.app.solve.solving.load());
    h.ctrl_k();
    EXPECT_TRUE(h.app.ui.palette.open);
    h.frame();
    EXPECT_TRUE(h.shows("Type a command..."));
    h.type("settings");
    EXPECT_EQ(h.app.ui.palette.query, "settings");
    h.key(zentra::kKeyEnter);
    EXPECT_FALSE(h.app.ui.palette.open);
    EXPECT_EQ(h.app.ui.screen, 4);
    h.ctrl_k();
    h.ctrl_k();
    EXPECT_FALSE(h.app.ui.palette.open);
}

// The About dialog is modal for the palette too: Ctrl+K under it would open the palette
// beneath the dialog's dimming, where the typed query and Enter run a command unseen.
TEST(AppFrame, CtrlKOpensNoPaletteUnderTheAboutDialog) {
    FrameHarness h;
    h.app.ui.about_open = true;
    h.frame();
    h.ctrl_k();
    EXPECT_FALSE(h.app.ui.palette.open);
    h.type("settings");
    h.key(zentra::kKeyEnter);
    EXPECT_EQ(h.app.ui.screen, 0);
    EXPECT_TRUE(h.app.ui.about_open);
    h.key(zentra::kKeyEscape);
    EXPECT_FALSE(h.app.ui.about_open);
    h.ctrl_k();
    EXPECT_TRUE(h.app.ui.palette.open);
}

// The About dialog's close button is wider than its 28 pixels at most scales (a button is at
// least 60 wide at the UI scale); it still stands inside the panel and closes it.
TEST(AppFrame, AboutCloseButtonStaysInsideThePanel) {
    const zentra::Vec2 sizes[] = {{1280, 800}, {1600, 1000}, {1920, 1080}, {2560, 1440}};
    for (const zentra::Vec2 size : sizes) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        FrameHarness h;
        h.ctx.set_display_size(size);
        h.ctx.ui_scale().current_width = size.x;
        h.ctx.ui_scale().current_height = size.y;
        h.app.ui.about_open = true;
        h.frame();
        h.frame();
        const zentra::WidgetState* close = h.ctx.find_widget_state(zentra::make_id("about_close"));
        ASSERT_NE(close, nullptr);
        const float panel_right = (size.x - 580.0f) / 2.0f + 580.0f;
        EXPECT_LE(close->x + close->w, panel_right) << "the close button sticks out of the panel";
        h.click(close->x + close->w / 2.0f, close->y + close->h / 2.0f);
        EXPECT_FALSE(h.app.ui.about_open);
    }
}

TEST(AppFrame, EscapeClosesDialogsButNeverTheProgram) {
    FrameHarness h;
    h.key(zentra::kKeyEscape);
    h.ctrl_k();
    h.frame();
    h.key(zentra::kKeyEscape);
    EXPECT_FALSE(h.app.ui.palette.open);
    h.app.ui.about_open = true;
    h.frame();
    EXPECT_TRUE(h.shows("About Velmora2D"));
    h.key(zentra::kKeyEscape);
    EXPECT_FALSE(h.app.ui.about_open);
    EXPECT_FALSE(h.app.ui.quit_requested);
}

// Records what the title bar asks of the window.
struct FrameFakeWindow final : zentra::TitleBarHost {
    int w = 1600, h = 1000, x = 100, y = 50;
    int cursor_x = 0, cursor_y = 0;
    bool maximized = false;
    int iconified = 0;
    void get_size(int* ow, int* oh) const override {
        *ow = w;
        *oh = h;
    }
    void get_position(int* ox, int* oy) const override {
        *ox = x;
        *oy = y;
    }
    void set_position(int nx, int ny) override {
        x = nx;
        y = ny;
    }
    void set_size(int nw, int nh) override {
        w = nw;
        h = nh;
    }
    void get_cursor_screen_pos(int* cx, int* cy) const override {
        *cx = cursor_x;
        *cy = cursor_y;
    }
    void iconify() override { ++iconified; }
    void maximize() override { maximized = true; }
    void restore() override { maximized = false; }
    bool is_maximized() const override { return maximized; }
    void set_cursor(zentra::CursorShape) override {}
    void reset_cursor() override {}
};

TEST(AppFrame, TitleBarMinimisesMaximisesAndMovesTheWindow) {
    FrameHarness h;
    FrameFakeWindow window;
    h.app.ui.window_host = &window;
    h.frame();
    h.click(1600 - 138 + 23, 16);  // minimise
    EXPECT_EQ(window.iconified, 1);
    h.click(1600 - 92 + 23, 16);  // maximise
    EXPECT_TRUE(window.maximized);
    h.click(1600 - 92 + 23, 16);  // restore
    EXPECT_FALSE(window.maximized);

    // Dragging the bar moves the window by the pointer's travel on the screen.
    window.cursor_x = 500;
    window.cursor_y = 60;
    h.ctx.input().on_cursor_pos({400, 10});
    h.ctx.input().on_mouse_button(0, true);
    h.frame();
    window.cursor_x = 560;
    window.cursor_y = 90;
    h.ctx.input().on_cursor_pos({460, 40});
    h.frame();
    h.ctx.input().on_mouse_button(0, false);
    h.frame();
    EXPECT_EQ(window.x, 160);
    EXPECT_EQ(window.y, 80);
    EXPECT_FALSE(h.app.ui.quit_requested);
    h.app.ui.window_host = nullptr;
}

TEST(AppFrame, AWindowResizeEndingOverAControlDoesNotClickIt) {
    // The window's edge is dragged inwards and the button released with the pointer over a
    // control inside (the window lags behind the pointer): the Demo Data tile, the NEST tab.
    struct Case {
        const char* target;
        zentra::Vec2 press;  // on the right or the bottom edge band
    };
    const Case cases[] = {{"Demo Data", {1598, 500}}, {"NEST", {800, 998}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        FrameHarness h;
        FrameFakeWindow window;
        h.app.ui.window_host = &window;
        h.frame();
        const zentra::Vec2 target = h.spot_of(c.target);
        auto pointer = [&](zentra::Vec2 p) {
            window.cursor_x = window.x + static_cast<int>(p.x);
            window.cursor_y = window.y + static_cast<int>(p.y);
            h.ctx.input().on_cursor_pos(p);
        };
        pointer(c.press);
        h.frame();  // the edge is hovered
        h.ctx.input().on_mouse_button(0, true);
        h.frame();
        pointer(target);
        h.frame();
        EXPECT_LT(window.w + window.h, 2600);  // the window follows the pointer
        h.ctx.input().on_mouse_button(0, false);
        h.frame();
        h.frame();
        EXPECT_EQ(h.app.ui.screen, 0);
        EXPECT_TRUE(h.app.job.problem.parts.empty());
        // Once the window is back to its size, the next click there is the control's.
        window.w = 1600;
        window.h = 1000;
        h.click(target.x, target.y);
        EXPECT_TRUE(h.app.ui.screen == 1 || !h.app.job.problem.parts.empty());
        h.app.ui.window_host = nullptr;
    }
}

TEST(AppFrame, TitleBarCloseEndsTheFrameThere) {
    FrameHarness h;
    h.frame();
    EXPECT_TRUE(h.shows("IMPORT"));
    h.ctx.input().on_cursor_pos({1600 - 23, 16});
    h.ctx.input().on_mouse_button(0, true);
    h.frame();
    h.ctx.input().on_mouse_button(0, false);
    h.frame();
    EXPECT_TRUE(h.app.ui.quit_requested);
    EXPECT_FALSE(h.shows("IMPORT"));
}

TEST(AppFrame, DroppedFilesWithoutDxfWarn) {
    FrameHarness h;
    h.app.import_dxf_files({"a.txt"});
    ASSERT_EQ(h.app.ui.notice_history.size(), 1u);
    EXPECT_EQ(h.app.ui.notice_history[0].title, "No DXF Files");
    EXPECT_EQ(h.app.ui.notice_history[0].message, "Only .dxf files are supported");
}

// A drop leads to the import screen from a dialog the top bar could not leave: the dialog and
// any "Replace File?" question are closed, not shown again when the user goes back.
TEST(AppFrame, DroppedDxfClosesTheDialogsLeftOpen) {
    struct Case {
        const char* name;
        int screen;
        std::function<bool&(voskel::NestingApp&)> open;
        const char* title;  // drawn while open on its screen; nullptr: not drawn here
    };
    const std::vector<Case> cases = {
        {"import open", 0, [](auto& a) -> bool& { return a.import_state.open_dialog.open; },
         "Open DXF File"},
        {"config folder", 4, [](auto& a) -> bool& { return a.config_ui.output_dir_nc_dialog.open; },
         "Select NC Output Folder"},
        {"config chart", 4, [](auto& a) -> bool& { return a.config_ui.chart_dialog.open; },
         nullptr},
        {"save library", 1, [](auto& a) -> bool& { return a.ui.ws.save_library_dialog.open; },
         "Save Part Library"},
        {"AUTO-NEST list", 1, [](auto& a) -> bool& { return a.ui.ws.solve_menu_open; },
         "Tournament (Best)"},
        {"export save", 3, [](auto& a) -> bool& { return a.ui.export_state.save_dialogs[2].open; },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        h.app.load_demo_data();  // the AUTO-NEST button shows only with parts in the job
        h.app.ui.screen = c.screen;
        c.open(h.app) = true;
        h.frame();
        if (c.title) {
            EXPECT_TRUE(h.shows(c.title));
        }
        h.app.import_dxf_files({"/nowhere/part.dxf"});
        EXPECT_EQ(h.app.ui.screen, 0);
        EXPECT_FALSE(c.open(h.app));
        h.frame();
        h.app.ui.screen = c.screen;
        h.frame();
        if (c.title) {
            EXPECT_FALSE(h.shows(c.title));
        }
    }

    FrameHarness h;
    h.app.ui.screen = 3;
    h.app.ui.export_state.replace_format = 0;
    h.app.ui.export_state.replace_path = "/tmp/out.nc";
    h.app.ui.ws.replace_library_path = "/tmp/parts.tsklib";
    h.app.import_dxf_files({"/nowhere/part.dxf"});
    EXPECT_EQ(h.app.ui.export_state.replace_format, -1);
    EXPECT_TRUE(h.app.ui.export_state.replace_path.empty());
    EXPECT_TRUE(h.app.ui.ws.replace_library_path.empty());

    // A drop without a drawing leaves the screen and its dialog as they were.
    h.app.ui.screen = 4;
    h.app.config_ui.chart_dialog.open = true;
    h.app.import_dxf_files({"/nowhere/chart.tvx"});
    EXPECT_EQ(h.app.ui.screen, 4);
    EXPECT_TRUE(h.app.config_ui.chart_dialog.open);
}

TEST(AppFrame, FinishedSolveGivesExactlyOneToast) {
    FrameHarness h;
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.last_solve_ok = true;
        h.app.solve.results.result_message = "5 parts placed in 1.0s";
    }
    h.app.solve.result_toast_pending.store(true);
    h.frame();
    h.frame();
    ASSERT_EQ(h.app.ui.notice_history.size(), 1u);
    EXPECT_EQ(h.app.ui.notice_history[0].title, "Solve Complete");
    EXPECT_TRUE(h.shows("Solve Complete"));
}

// Memory refused in the middle of a frame ends that frame only: the program goes on with the
// job it had, and the user is told why the action did nothing.
TEST(AppFrame, MemoryRefusedInAFrameKeepsTheJobAndSaysSo) {
    const struct {
        const char* name;
        int screen;
    } cases[] = {{"import", 0}, {"workspace", 1}, {"results", 2}, {"export", 3}, {"config", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenHarness h;
        h.solve_with(grid_layout(1, 4));
        h.app.ui.screen = c.screen;
        h.frame();
        const std::size_t parts = h.app.job.problem.parts.size();
        const std::size_t sheets = h.app.job.problem.sheets.size();
        ASSERT_GT(parts, 0u);

        h.body = [&h](zentra::Context& ctx) {
            apptest::fail_next_allocation_on_this_thread();
            h.app.draw_frame(ctx);
        };
        EXPECT_NO_THROW(h.frame());
        h.body = nullptr;
        ASSERT_FALSE(h.app.ui.notice_history.empty());
        EXPECT_EQ(h.app.ui.notice_history.back().title, "Out of Memory");
        EXPECT_EQ(h.app.job.problem.parts.size(), parts);
        EXPECT_EQ(h.app.job.problem.sheets.size(), sheets);
        {
            std::lock_guard lock(h.app.solve.results_mutex);
            EXPECT_TRUE(h.app.solve.results.solution.has_value());
        }
        h.frame();
        EXPECT_TRUE(h.shows("Out of Memory"));
        EXPECT_EQ(h.app.ui.screen, c.screen);
    }
}

TEST(AppFrame, ToastsShowAndExpire) {
    FrameHarness h;
    h.app.notify(voskel::NoticeKind::Warning, "Low Stock", "2 sheets left");
    h.frame();
    EXPECT_TRUE(h.shows("Low Stock"));
    EXPECT_TRUE(h.shows("2 sheets left"));
    // A stalled frame advances the toast clock by at most 0.1 s.
    h.app.ui.last_frame_time = std::chrono::steady_clock::now() - 10s;
    h.frame();
    EXPECT_TRUE(h.shows("Low Stock"));
    h.app.ui.toasts.Update(5.0f);
    h.frame();
    EXPECT_FALSE(h.shows("Low Stock"));
}

TEST(AppFrame, AboutDialogDimsTheWindowBehindIt) {
    FrameHarness h;
    h.app.ui.about_open = true;
    h.frame();
    EXPECT_TRUE(h.shows("IMPORT"));
    const zentra::paint::RectFilled* backdrop = nullptr;
    for (const auto& c : h.ctx.draw_list().layer(2))
        if (const auto* r = std::get_if<zentra::paint::RectFilled>(&c))
            if (r->rect.min_x == 0 && r->rect.min_y == 0 && r->rect.max_x == 1600 &&
                r->rect.max_y == 1000) {
                backdrop = r;
                break;
            }
    ASSERT_NE(backdrop, nullptr);
    EXPECT_GT(backdrop->color.a, 0.2f);
    EXPECT_LT(backdrop->color.a, 0.9f);
}

TEST(AppFrame, TheWindowUnderTheAboutDialogAndThePaletteDoesNotReact) {
    // The top bar's NEST tab, and the Demo Data tile of the import screen below it.
    FrameHarness h;
    h.frame();
    const zentra::Vec2 nest = h.spot_of("NEST"), demo = h.spot_of("Demo Data");
    h.app.ui.about_open = true;
    h.frame();
    h.click(nest.x, nest.y);
    h.click(demo.x, demo.y);
    EXPECT_TRUE(h.app.ui.about_open);
    EXPECT_EQ(h.app.ui.screen, 0);
    EXPECT_TRUE(h.app.job.problem.parts.empty());
    // The dialog itself still reacts: its Stats tab.
    const float x0 = (1600 - 580) / 2.0f, y0 = (1000 - 460) / 2.0f;
    h.click(x0 + 16 + 548 * 3 / 8.0f, y0 + 58);
    EXPECT_EQ(h.app.ui.about_tab, 1);
    h.key(zentra::kKeyEscape);
    EXPECT_FALSE(h.app.ui.about_open);

    // A press outside the palette closes it; its release is no click on the tab below.
    h.ctrl_k();
    ASSERT_TRUE(h.app.ui.palette.open);
    h.click(nest.x, nest.y);
    EXPECT_FALSE(h.app.ui.palette.open);
    EXPECT_EQ(h.app.ui.screen, 0);
    h.click(nest.x, nest.y);
    EXPECT_EQ(h.app.ui.screen, 1);
}

// Tab and the arrows under a modal panel move the keyboard focus only among the panel's own
// controls: the About dialog keeps it on its close button and tabs, the palette (which has
// none) leaves it where it was, and neither hands it to a control hidden under the dimming.
TEST(AppFrame, KeyboardFocusStaysInTheAboutDialogAndThePalette) {
    const std::uint32_t about_own[] = {zentra::make_id("about_close").hash,
                                       zentra::make_id("about_tabs").hash};
    const int keys[] = {zentra::kKeyTab, zentra::kKeyTab, zentra::kKeyDown, zentra::kKeyTab,
                        zentra::kKeyUp,  zentra::kKeyTab, zentra::kKeyDown};
    for (const bool about : {true, false}) {
        SCOPED_TRACE(about ? "About" : "palette");
        FrameHarness h;
        h.app.load_demo_data();
        h.app.ui.screen = 1;  // the workspace: many focusable controls under the panel
        h.frame();
        h.key(zentra::kKeyTab);
        h.frame();
        const std::uint32_t before = h.ctx.focus().hash;
        ASSERT_NE(before, 0u);
        if (about) {
            h.app.ui.about_open = true;
        } else {
            h.ctrl_k();
            ASSERT_TRUE(h.app.ui.palette.open);
        }
        h.frame();
        for (const int k : keys) {
            h.key(k);
            const std::uint32_t f = h.ctx.focus().hash;
            if (about) {
                EXPECT_TRUE(f == about_own[0] || f == about_own[1]) << h.ctx.focus().label;
            } else {
                EXPECT_EQ(f, before) << h.ctx.focus().label;
            }
        }
        h.key(zentra::kKeyEscape);
        EXPECT_FALSE(h.app.ui.about_open || h.app.ui.palette.open);
        if (!about) {
            EXPECT_EQ(h.ctx.focus().hash, before);
        }
    }
}

TEST(AppFrame, AboutTabsSwitchAndSystemNamesTheRealOs) {
    FrameHarness h;
    h.app.ui.about_open = true;
    h.frame();
    EXPECT_TRUE(h.shows("Zentra / Pellix"));
    // The panel is 580 x 460 in the middle; four equal tabs share 548 px at its top.
    h.click(510 + 16 + 2 * 137.5f + 60, 270 + 44 + 14);
    EXPECT_EQ(h.app.ui.about_tab, 2);
    h.frame();
    EXPECT_FALSE(h.shows("Zentra / Pellix"));
    EXPECT_FALSE(h.shows("Windows"));
    EXPECT_TRUE(h.shows("Linux"));
    h.click(510 + 16 + 3 * 137.5f + 60, 270 + 44 + 14);
    EXPECT_EQ(h.app.ui.about_tab, 3);
    EXPECT_TRUE(h.shows("Cmd Palette"));
    h.click(510 + 536 + 14, 270 + 4 + 14);  // the close button
    EXPECT_FALSE(h.app.ui.about_open);
    EXPECT_EQ(h.app.ui.about_tab, 3);  // kept for the next opening
}

TEST(AppFrame, StatusBarStates) {
    FrameHarness h;
    h.frame();
    EXPECT_TRUE(h.shows("IDLE"));
    EXPECT_TRUE(h.shows("Sheet: 3000x1500 mm"));
    h.app.solve.solving.store(true);
    h.frame();
    EXPECT_TRUE(h.shows("SOLVING"));
    h.app.solve.solving.store(false);
    {
        std::lock_guard lock(h.app.solve.results_mutex);
        h.app.solve.results.solution = tarsk::records::NestingSolution{};
    }
    h.frame();
    EXPECT_TRUE(h.shows("READY"));
    h.app.job_changed(voskel::JobChange::Parts);  // drops the layout
    h.app.job.problem.sheets.clear();
    h.frame();
    EXPECT_TRUE(h.shows("IDLE"));
    EXPECT_FALSE(h.shows("Sheet:"));
}

TEST(AppSplash, ParticlesAndSkipTiming) {
    FrameHarness h;
    h.app.init_splash_particles();
    const auto& p0 = h.app.ui.splash.particles[0];
    EXPECT_NEAR(p0.x, 0.8731f, 1e-4);
    EXPECT_NEAR(p0.y, 0.0976f, 1e-4);
    EXPECT_NEAR(p0.speed, 0.0372f, 1e-4);
    EXPECT_NEAR(p0.size, 1.262f, 1e-3);
    EXPECT_NEAR(p0.alpha, 0.168f, 1e-3);
    EXPECT_FALSE(h.app.ui.splash.particles[39].teal);
    EXPECT_TRUE(h.app.ui.splash.particles[1].teal);

    h.app.ui.screen = -1;
    h.app.ui.splash = {};
    h.app.ui.start_time = std::chrono::steady_clock::now() - 200ms;
    h.key(zentra::kKeySpace);
    EXPECT_FALSE(h.app.ui.splash.skipping);  // too early
    h.app.ui.start_time = std::chrono::steady_clock::now() - 310ms;
    h.key(zentra::kKeySpace);
    EXPECT_TRUE(h.app.ui.splash.skipping);
    EXPECT_EQ(h.app.ui.screen, -1);
    std::this_thread::sleep_for(550ms);
    h.frame();
    EXPECT_EQ(h.app.ui.screen, 0);

    h.app.ui.screen = -1;
    h.app.ui.start_time = std::chrono::steady_clock::now() - 4700ms;
    h.ctx.frame_requests().clear();
    h.frame();
    EXPECT_EQ(h.app.ui.screen, 0);
    // The frame that ends the splash is blank below the title bar; the loop sleeps until input
    // unless a frame is asked for, so the first screen must be asked for at once.
    EXPECT_TRUE(h.ctx.frame_requests().immediate);

    // Toasts do not age behind the splash: one raised at start-up is there when it ends.
    h.app.ui.screen = -1;
    h.app.ui.splash = {};
    h.app.ui.toasts.Push("Chart Load Failed", "broken.tvx", zentra::ToastKind::Error, 5.0f);
    for (int k = 0; k < 80; ++k) {  // 8 s of frames at the 0.1 s a frame may age toasts
        h.app.ui.start_time = std::chrono::steady_clock::now() - 1s;
        h.app.ui.last_frame_time = std::chrono::steady_clock::now() - 1s;
        h.frame();
    }
    EXPECT_EQ(h.app.ui.screen, -1);
    EXPECT_EQ(h.app.ui.toasts.toasts.size(), 1u);
}

// The progress bars of the part library and of the results' sheet rows draw no label, but a
// screen reader still names each of them: the accessibility audit finds none without a name.
TEST(AppFrame, ProgressBarsOnEveryScreenHaveAccessibleNames) {
    screen_test::ScreenHarness h;
    h.solve_with(screen_test::grid_layout(2, 6));
    int bars = 0;
    for (const int screen : {1, 2}) {
        SCOPED_TRACE(screen);
        h.app.ui.screen = screen;
        h.frame();
        h.frame();
        zentra::devtools::AccessibilityAuditState audit;
        zentra::devtools::audit_accessibility(h.ctx, audit);
        for (const auto& e : audit.entries) {
            if (e.role_text != "progressbar" || e.bounds.width() <= 0) continue;
            ++bars;
            EXPECT_EQ(e.status, zentra::devtools::AuditStatus::Pass) << e.message;
        }
    }
    EXPECT_GE(bars, 11);  // 9 library rows and 2 sheet rows
    const auto* sheet_bar =
        h.ctx.accessibility().find(h.ctx.resolve_id(zentra::make_id("sheet_bar").derive(1)));
    ASSERT_NE(sheet_bar, nullptr);
    EXPECT_EQ(sheet_bar->label, "Sheet 2 yield");
}

}  // namespace
