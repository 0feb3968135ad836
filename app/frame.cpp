#include <stdexcept>

#include "nesting_app.hpp"
#include "zentra/app.hpp"
#include "zentra/core/context.hpp"

namespace voskel {

void NestingApp::run() {
    zentra::AppConfig config;
    config.width = 1600;
    config.height = 1000;
    config.title = "Velmora2D";
    config.backend = "wgpu";
    config.seed = 12345;
    config.arena_size = 0x100000;
    config.gpu_timing = false;
    config.developer_tools = true;
    config.load_settings = false;
    config.borderless = true;
    // Escape dismisses dialogs, the palette and the splash; it must never end the program
    // and lose the job.
    config.escape_closes_window = false;
    zentra::App window_app(config);
    app = &window_app;
    ui.last_frame_time = std::chrono::steady_clock::now();
    window_app.run([this](zentra::Context& ctx) { draw_frame(ctx); });
    app = nullptr;
    // The solve thread adds to the statistics: it has ended before they are written.
    solve.cancel_and_join();
    save_settings();
}

void NestingApp::draw_frame(zentra::Context& ctx) {
    const float w = ctx.display_size.x;
    const float h = ctx.display_size.y;
    if (ui.screen == -1) {
        draw_splash(ctx, w, h);
        return;
    }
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
    draw_about_dialog(ctx, w, h);
}

}  // namespace voskel
