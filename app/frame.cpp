#include <algorithm>
#include <stdexcept>

#include "nesting_app.hpp"
#include "resources.hpp"
#include "ui_colors.hpp"
#include "zentra/app.hpp"
#include "zentra/backend/wgpu_backend.hpp"
#include "zentra/core/context.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/window.hpp"

namespace voskel {

namespace {

constexpr std::uint16_t kKeyK = 'K';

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
    zentra::App window_app(config);
    app = &window_app;
    window_app.window().maximize();
    zentra::set_theme(app_theme());
    window_app.file_drop = [this](const std::vector<std::string>& paths) {
        import_dxf_files(paths);
    };
    register_commands();
    ui.last_frame_time = std::chrono::steady_clock::now();
    window_app.run([this, &after_frame](zentra::Context& ctx) {
        draw_frame(ctx);
        if (after_frame) after_frame(*this);
    });
    app = nullptr;
    // The solve thread adds to the statistics: it has ended before they are written.
    solve.cancel_and_join();
    save_settings();
}

void NestingApp::request_close() {
    ui.quit_requested = true;
    if (app) app->close();
}

void NestingApp::draw_frame(zentra::Context& ctx) {
    const float w = ctx.display_size().x;
    const float h = ctx.display_size().y;
    const auto now = std::chrono::steady_clock::now();
    if (ui.last_frame_time == std::chrono::steady_clock::time_point{}) ui.last_frame_time = now;
    const float dt = std::chrono::duration<float>(now - ui.last_frame_time).count();
    ui.last_frame_time = now;

    if (solve.result_toast_pending.exchange(false)) {
        std::lock_guard lock(solve.results_mutex);
        if (solve.results.last_solve_ok)
            notify(NoticeKind::Success, "Solve Complete", solve.results.result_message);
        else
            notify(NoticeKind::Error, "Solve Failed", solve.results.result_message);
    }
    update_toasts(std::min(dt, 0.1f));

    if (!draw_title_bar(ctx, w, h)) return;
    if (ui.screen == -1) {
        draw_splash(ctx, w, h);
        return;
    }
    ctx.draw_list().add_rect_filled(
        zentra::Rect::from_xywh(0, ui::kTopBarBottom, w,
                                std::max(0.0f, h - ui::kTopBarBottom - ui::kStatusBarHeight)),
        ui::kBackground);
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
    draw_status_bar(ctx, w, h);

    const auto& input = ctx.input();
    // A quick Ctrl+K can press and release both keys between two frames: Ctrl counts when it
    // is held or went down or up in this frame.
    const auto ctrl_in_frame = [&input](int key) {
        return input.key_down[key] || input.key_pressed_flags[key] || input.key_released[key];
    };
    const bool ctrl =
        ctrl_in_frame(zentra::kKeyLeftControl) || ctrl_in_frame(zentra::kKeyRightControl);
    bool toggled = false;
    if (ctrl && input.key_pressed_flags[kKeyK]) {
        ui.palette.open = !ui.palette.open;
        ui.palette.query.clear();
        ui.palette.selection = 0;
        toggled = true;
    }
    if (ui.palette.open && !toggled) draw_palette(ctx, w, h);
    draw_toasts(ctx, w, h);
    draw_about_dialog(ctx, w, h);
}

bool NestingApp::draw_title_bar(zentra::Context& ctx, float w, float) {
    auto& dl = ctx.draw_list();
    dl.add_rect_filled(zentra::Rect::from_xywh(0, 0, w, ui::kTitleBarHeight), ui::kTitleBar);
    dl.add_line({0, ui::kTitleBarHeight - 0.5f}, {w, ui::kTitleBarHeight - 0.5f},
                ui::with_alpha(ui::kTeal, 0.15f));
    draw_app_icon(ctx, zentra::Rect::from_xywh(10, 7, 18, 18));
    dl.add_text({34, 9}, "Velmora2D", ui::kSecondary, 13);
    // The close button: the program's only way out besides the window manager.
    const zentra::Rect close = zentra::Rect::from_xywh(w - 46, 0, 46, ui::kTitleBarHeight);
    const auto& input = ctx.input();
    const bool over = close.contains(input.mouse_pos);
    if (over) dl.add_rect_filled(close, zentra::Color{0.9f, 0.2f, 0.2f, 1.0f});
    const zentra::Vec2 c{w - 23, ui::kTitleBarHeight / 2};
    const zentra::Color icon = over ? ui::kPrimary : ui::kSecondary;
    dl.add_line({c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}, icon, 1.2f);
    dl.add_line({c.x - 5, c.y + 5}, {c.x + 5, c.y - 5}, icon, 1.2f);
    if (over && input.mouse_released[0]) {
        request_close();
        return false;
    }
    return true;
}

}  // namespace voskel
