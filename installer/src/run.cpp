// The installer's window and frame loop.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "installer/installer.hpp"
#include "platform/executable_dir.hpp"
#include "zentra/app.hpp"
#include "zentra/core/input.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/window.hpp"

namespace installer {

namespace {

zentra::Theme installer_theme() {
    zentra::Theme theme = zentra::themes::github_dark();
    zentra::ThemeColors& c = theme.colors;
    const zentra::Color teal{26 / 255.0f, 172 / 255.0f, 184 / 255.0f, 1.0f};
    c.accent = {0.1f, 0.67f, 0.72f, 0.45f};
    c.accent_hover = {0.0815686f, 0.539608f, 0.577255f, 1.0f};
    c.accent_pressed = {0.0560784f, 0.37098f, 0.396863f, 1.0f};
    c.slider_fill = teal;
    c.success = {0.145294f, 0.591373f, 0.316078f, 1.0f};
    c.error = {232 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1.0f};
    c.focus_ring = teal;
    return theme;
}

// The clock is steady, so a change of the system time cannot make the animation jump. `start` is
// set during the first call, which therefore returns just over 1.0; later calls count up from
// there.
double seconds_now() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();
    // Never 0: a start time of 0 means "never started".
    return 1.0 + std::chrono::duration<double>(clock::now() - start).count();
}

}  // namespace

// With a given size of 640 x 520, scale 1.5 on a 1920 x 1080 screen gives 960 x 780. Scale 2 on
// 1366 x 768 gives 1280 x 1040, and the height is then cut to 768.
std::pair<int, int> scaled_window_size(int width, int height, float content_scale, int screen_width,
                                       int screen_height) {
    // A NaN would pass through clamp unchanged and have no meaningful rounding, so any non-finite
    // scale counts as 1.
    const float k = std::isfinite(content_scale) ? std::clamp(content_scale, 0.5f, 4.0f) : 1.0f;
    int w = static_cast<int>(std::lround(static_cast<float>(width) * k));
    int h = static_cast<int>(std::lround(static_cast<float>(height) * k));
    if (screen_width > 0) w = std::min(w, screen_width);
    if (screen_height > 0) h = std::min(h, screen_height);
    // Applied after the screen limit, so the given size wins even on a smaller screen. Scale 0.5
    // yields 320 x 260 here and ends up at 640 x 520 again.
    return {std::max(w, width), std::max(h, height)};
}

int run(InstallerApp& app) {
    // When the folder cannot be found, setup_dir keeps its earlier value; if that is empty,
    // list_payload_files reports an error and nothing is copied.
    if (const auto dir = platform::executable_dir()) app.setup_dir = dir->string();
    if (const char* s = std::getenv(kAnimationEnv)) {
        char* end = nullptr;
        const double v = std::strtod(s, &end);
        // Text without a leading number leaves end at s and is ignored, as are NaN, infinity,
        // zero, negatives and values from 3600 up. Trailing text is accepted: "2s" means 2
        // seconds.
        if (end != s && v > 0 && v < 3600) app.animation_seconds = v;
    }
    zentra::AppConfig config;
    config.width = 640;
    config.height = 520;
    config.title = std::string(kProductName) + " Setup";
    config.developer_tools = false;
    config.load_settings = false;
    config.borderless = false;
    // Escape closes the window, except while the folder dialog is up: there it only dismisses
    // the dialog (the frame below decides).
    config.escape_closes_window = false;
    try {
        zentra::App window_app(config);
        if (GLFWwindow* handle = window_app.window().handle()) {
            // The widgets grow with the display's content scale: so does the window, or they
            // would run past its edges.
            const GLFWvidmode* screen = glfwGetVideoMode(glfwGetPrimaryMonitor());
            // A size of 0 tells scaled_window_size that the screen is not known, which skips its
            // upper limit.
            const auto [width, height] = scaled_window_size(
                config.width, config.height, zentra::Window::get_content_scale(handle),
                screen ? screen->width : 0, screen ? screen->height : 0);
            if (width != config.width || height != config.height)
                window_app.window().set_size(width, height);
            glfwSetWindowAttrib(handle, GLFW_RESIZABLE, GLFW_FALSE);
        }
        zentra::set_theme(installer_theme());
        bool font_warned = false;
        // The actions take this flag by reference, so it must outlive the frame loop. Launching
        // sets it inside draw_frame, and the next frame then closes the window.
        bool quit = false;
        const InstallerActions actions = default_actions(quit);
        window_app.run([&](zentra::Context& ctx) {
            // The window's content scale alone sets the size of the widgets.
            ctx.ui_scale().fit_mode = 4;
            if (!font_warned && ctx.text_cache().width == nullptr) {
                font_warned = true;
                std::fprintf(stderr, "setup: Font failed to load from:\n%s/DejaVuSans.ttf\n",
                             app.setup_dir.c_str());
            }
            if (quit) {
                window_app.close();
                return;
            }
            // Read before draw_frame, which may close the dialog on Escape. Read afterwards, the
            // flag would already be false and the same key press would close the whole window too.
            const bool dialog_was_open = app.folder_dialog.open;
            draw_frame(app, ctx, seconds_now(), actions);
            if (!dialog_was_open && ctx.input().key_pressed_flags[zentra::kKeyEscape]) {
                window_app.close();
                return;
            }
            // Frames back to back only while something moves.
            window_app.set_continuous(app.installing || app.done ||
                                      !app.sparks.particles().empty());
        });
    } catch (const std::exception& e) {
        // Exceptions from creating the window as well as from any frame that lets them out arrive
        // here and become exit code 1.
        std::fprintf(stderr, "setup: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace installer
