#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "nesting_app.hpp"
#include "resources.hpp"
#include "screens/panel_style.hpp"
#include "ui_colors.hpp"
#include "zentra/app.hpp"
#include "zentra/backend/wgpu_backend.hpp"
#include "zentra/core/context.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/widgets/title_bar.hpp"
#include "zentra/widgets/toast.hpp"
#include "zentra/window.hpp"

namespace voskel {

namespace {

constexpr std::uint16_t kKeyK = 'K';

// The title bar's window when there is none (headless frames): as large as the drawing
// surface, maximised, and deaf to moves, resizes and cursor changes.
class SurfaceTitleBarHost final : public zentra::TitleBarHost {
  public:
    explicit SurfaceTitleBarHost(zentra::Vec2 size) : size_(size) {}
    void get_size(int* w, int* h) const override {
        *w = static_cast<int>(size_.x);
        *h = static_cast<int>(size_.y);
    }
    void get_position(int* x, int* y) const override { *x = *y = 0; }
    void set_position(int, int) override {}
    void set_size(int, int) override {}
    void get_cursor_screen_pos(int* x, int* y) const override { *x = *y = 0; }
    void iconify() override {}
    void maximize() override {}
    void restore() override {}
    bool is_maximized() const override { return true; }
    void set_cursor(zentra::CursorShape) override {}
    void reset_cursor() override {}

  private:
    zentra::Vec2 size_;
};

// The application's accents over the dark preset.
zentra::Theme app_theme() {
    zentra::Theme theme = zentra::themes::github_dark();
    auto scaled = [](zentra::Color c, float f) {
        return zentra::Color{c.r * f, c.g * f, c.b * f, 1};
    };
    zentra::ThemeColors& c = theme.colors;
    c.accent = scaled(ui::kTeal, 0.65f);
    c.accent_hover = scaled(ui::kTeal, 0.8f);
    c.accent_pressed = scaled(ui::kTeal, 0.55f);
    c.slider_fill = ui::kTeal;
    c.success = scaled(ui::kGreen, 0.65f);
    c.warning = ui::kAmber;
    c.error = ui::kRed;
    c.info = ui::kBlue;
    return theme;
}

}  // namespace

void NestingApp::run(const std::function<void(NestingApp&)>& after_frame) {
    const auto font_dir = dejavu_font_dir();
    if (!font_dir)
        throw std::runtime_error(
            "no DejaVu font found through the font configuration (install fonts-dejavu-core)");
    zentra::AppConfig config;
    config.width = 1600;
    config.height = 1000;
    config.title = "Velmora2D";
    config.backend = "wgpu";
    config.seed = 12345;
    config.arena_size = 0x100000;
    config.gpu_timing = false;
    config.developer_tools = true;
    config.load_settings = false;  // the program keeps the settings file itself
    config.borderless = true;      // the program draws its own title bar
    // Escape dismisses dialogs, the palette and the splash; it must never end the program
    // and lose the job.
    config.escape_closes_window = false;
    config.configure_backend = [dir = *font_dir](zentra::backend::Backend& backend) {
        if (auto* wgpu = dynamic_cast<zentra::backend::WGPUBackend*>(&backend))
            wgpu->set_system_font_dirs({dir});
    };
    // A lost display ends the process without finish_session: the settings of the last frame
    // are saved from the watch that sees it.
    config.on_display_lost = [this] { save_published_settings(); };
    publish_settings_for_exit();
    zentra::App window_app(config);
    app = &window_app;
    zentra::WindowTitleBarHost window_host(window_app.window());
    zentra::TitleBarHost* const test_host = ui.window_host;
    if (!ui.window_host) ui.window_host = &window_host;
    window_app.window().maximize();
    zentra::set_theme(app_theme());
    window_app.file_drop = [this](const std::vector<std::string>& paths) {
        import_dxf_files(paths);
    };
    register_commands();
    ui.last_frame_time = std::chrono::steady_clock::now();
    window_app.run([this, &after_frame](zentra::Context& ctx) {
        draw_frame(ctx);
        publish_settings_for_exit();
        if (after_frame) after_frame(*this);
    });
    app = nullptr;
    ui.window_host = test_host;
    finish_session();
}

void NestingApp::finish_session() {
    // The solve thread adds to the statistics: it has ended before they are written.
    solve.cancel_and_join();
    // A save asked for just before the end waits for its program, as it would on screen; the
    // worker finishes the program under way before the program ends in any case.
    if (!ui.export_state.nc_save_paths.empty()) poll_nc_program(std::chrono::seconds(60));
    // Files still being written are finished and counted before the settings are saved; so
    // are part libraries (a save sets the library folder the settings keep).
    poll_saves(std::chrono::seconds(60));
    poll_library_work(std::chrono::seconds(60));
    save_settings_on_close();
}

void NestingApp::request_close() {
    ui.quit_requested = true;
    if (app) app->close();
}

void NestingApp::draw_frame(zentra::Context& ctx) {
    try {
        draw_frame_contents(ctx);
    } catch (const std::bad_alloc&) {
        // Left to the frame loop, the failure would end the program and take the unsaved job
        // with it. The frame's drawing is incomplete; the toast's own frames draw everything
        // again.
        try {
            notify(NoticeKind::Error, "Out of Memory",
                   "The last action could not finish for lack of memory; close other programs"
                   " or make the job smaller");
        } catch (const std::bad_alloc&) {
            // Not even the message fits: the next frame is drawn without it.
        }
    }
}

void NestingApp::draw_frame_contents(zentra::Context& ctx) {
    const float w = ctx.display_size().x;
    const float h = ctx.display_size().y;
    const auto now = std::chrono::steady_clock::now();
    if (ui.last_frame_time == std::chrono::steady_clock::time_point{}) ui.last_frame_time = now;
    const float dt = std::chrono::duration<float>(now - ui.last_frame_time).count();
    ui.last_frame_time = now;

    // Toasts age once the screens show: one raised at start-up (a chart file that cannot be
    // read) is still there when the splash ends.
    if (ui.screen != -1) ui.toasts.Update(std::min(dt, 0.1f));
    if (solve.result_toast_pending.exchange(false)) {
        std::lock_guard lock(solve.results_mutex);
        if (solve.results.last_solve_ok)
            notify(NoticeKind::Success, "Solve Complete", solve.results.result_message);
        else
            notify(NoticeKind::Error, "Solve Failed", solve.results.result_message);
    }

    // An NC program, a written export file, a drawing or a part library read or written off
    // the GUI thread lands here, whichever screen shows (a save that waited for the program is
    // written then).
    poll_nc_program(std::chrono::microseconds(0));
    poll_saves(std::chrono::microseconds(0));
    poll_import(std::chrono::microseconds(0));
    poll_library_work(std::chrono::microseconds(0));

    if (!draw_title_bar(ctx, w, h)) return;
    // The program's icon and name at the left of the title bar.
    draw_app_icon(ctx, zentra::Rect::from_xywh(10, 7, 18, 18));
    ctx.draw_list().add_text({34, 9}, "Velmora2D", ui::kSecondary, 13);
    if (ui.screen == -1) {
        draw_splash(ctx, w, h);
        // Also when the splash has just ended: that frame drew nothing below the title bar,
        // and the first screen must follow without waiting for input.
        ctx.frame_requests().next_frame();
        return;
    }
    ctx.draw_list().add_rect_filled(
        zentra::Rect::from_xywh(0, ui::kTopBarBottom, w,
                                std::max(0.0f, h - ui::kTopBarBottom - ui::kStatusBarHeight)),
        ui::kBackground);
    // The About dialog and the command palette are modal: the window under them is drawn but
    // sees no pointer, button, key or typed text, or a click on the dimmed backdrop would
    // switch screens or start a solve behind the dialog. A press made over them is held back
    // until its release.
    std::optional<zentra::InputState> held_input;
    const bool modal = ui.about_open || ui.palette.open;
    if (modal && (ctx.input().mouse_pressed[0] || ctx.input().mouse_down[0]))
        ui.modal_press_held = true;
    if (modal || ui.modal_press_held) held_input = ui::withhold_input(ctx);
    // Nor does it take the keyboard focus: Tab and the arrows would walk it over the controls
    // under the dimming, where it cannot be seen and Enter does nothing.
    const bool was_disabled = ctx.layout().disabled;
    if (modal) ctx.layout().disabled = true;
    // The canvas's part menu answers Up, Down and Enter: while it is open no other control
    // keeps the keyboard focus, or Tab would walk it over the bar and the panels and Enter,
    // meant for the menu's entry, would press a button there too ("Results >>" leaving the
    // screen, AUTO-NEST starting a solve).
    if (ui.screen == 1 && ui.ws.part_menu.open) ctx.set_focus(zentra::kNoId);
    draw_nest_toolbar(ctx, w, h);
    switch (ui.screen) {
        case 0:
            draw_import_screen(ctx, w, h);
            break;
        case 1:
            draw_workspace_screen(ctx, w, h);
            break;
        case 2:
            draw_results_screen(ctx, w, h);
            break;
        case 3:
            draw_export_screen(ctx, w, h);
            break;
        case 4:
            draw_config_screen(ctx, w, h);
            break;
        default:
            ui.screen = 0;
            break;
    }
    // A part library being read or written: the screen says which, below the pill of a
    // drawing being read.
    const bool reading_drawing = ui.screen == 0 && import_state.read_ticket != 0;
    draw_library_work_pill(ctx, w, ui::kTopBarBottom + (reading_drawing ? 46.0f : 10.0f));
    draw_status_bar(ctx, w, h);
    ctx.layout().disabled = was_disabled;
    if (held_input) ctx.input() = std::move(*held_input);
    if (!ctx.input().mouse_down[0]) ui.modal_press_held = false;

    const auto& input = ctx.input();
    // A quick Ctrl+K can press and release both keys between two frames: Ctrl counts when it
    // is held or went down or up in this frame.
    const auto ctrl_in_frame = [&input](int key) {
        return input.key_down[key] || input.key_pressed_flags[key] || input.key_released[key];
    };
    const bool ctrl =
        ctrl_in_frame(zentra::kKeyLeftControl) || ctrl_in_frame(zentra::kKeyRightControl);
    // Not under the About dialog: the palette would open beneath its dimming and run what is
    // typed there unseen.
    if (ctrl && input.key_pressed_flags[kKeyK] && !ui.about_open) ui.palette.Toggle();
    if (ui.palette.open) draw_palette(ctx, w, h);
    zentra::ToastOptions toast_options;
    toast_options.corner = 2;  // bottom right
    zentra::ToastStack(ctx, zentra::make_id("app_toasts"), ui.toasts, w, h, toast_options);
    draw_about_dialog(ctx, w, h);
    request_frames(ctx);
}

void NestingApp::request_frames(zentra::Context& ctx) const {
    // The loop sleeps until input arrives unless asked: the splash animates, a running solve
    // moves the progress bar and publishes layouts, an NC program being made, an export file
    // being written, a drawing being read, a part library being read or written or fillers
    // being nested is looked for, and toasts age by frame time.
    if (ui.screen == -1 || solve.solving.load() || solve.result_toast_pending.load() ||
        ui.export_state.nc_ticket != 0 || !ui.export_state.saves.empty() ||
        import_state.read_ticket != 0 || !library_work.empty() || fill_gaps.run) {
        ctx.frame_requests().next_frame();
    } else if (!ui.toasts.toasts.empty()) {
        ctx.frame_requests().frame_at(ctx.now_ns() + 50'000'000);
    }
}

void NestingApp::init_title_bar() {
    zentra::TitleBarState& bar = ui.titlebar;
    bar.title.clear();  // the logo names the program
    bar.style = zentra::TitleBarStyle{};
    bar.style.border_opacity = 0.15f;
    bar.style.background_color = ui::kTitleBar;
    bar.style.title_color = ui::kSecondary;
    bar.style.separator_color = ui::kBorder;
    bar.style.border_color = ui::kTeal;
}

bool NestingApp::draw_title_bar(zentra::Context& ctx, float, float) {
    SurfaceTitleBarHost surface(ctx.display_size());
    zentra::TitleBarHost& host = ui.window_host ? *ui.window_host : surface;
    const zentra::TitleBarResult r =
        zentra::TitleBar(ctx, zentra::make_id("titlebar"), ui.titlebar, host, 0.0f);
    ctx.ui_scale().fit_mode = r.saved_scale_mode;
    if (r.close_clicked) request_close();
    // A press that moves or resizes the window is the bar's until its release. The edge band
    // lies over the screens, and a resize can end with the pointer inside the window (it
    // follows the pointer a frame late, or has reached its smallest size): that release must
    // not end as a click on whatever lies there, AUTO-NEST or a part's delete button.
    if (ui.titlebar.moving || ui.titlebar.resizing) ui.modal_press_held = true;
    // A closing window shows nothing more than its bar.
    return !ui.quit_requested;
}

}  // namespace voskel
