#include "zentra/app.hpp"

#include <GLFW/glfw3.h>

#include <cstdio>
#include <stdexcept>

#include "zentra/app_settings.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/window.hpp"

namespace zentra {

namespace {

// The window's user pointer is the App; the callbacks reach the context through it.
App* app_of(GLFWwindow* window) { return static_cast<App*>(glfwGetWindowUserPointer(window)); }

}  // namespace

App::App(const AppConfig& config) : config_(config) {
    try {
        build();
    } catch (...) {
        // The destructor does not run for a half-built object: release what exists.
        teardown();
        throw;
    }
}

void App::build() {
    window_ = std::make_unique<Window>();
    WindowConfig wc;
    wc.width = static_cast<std::uint32_t>(config_.width > 0 ? config_.width : 1);
    wc.height = static_cast<std::uint32_t>(config_.height > 0 ? config_.height : 1);
    wc.title = config_.title.c_str();
    wc.borderless = config_.borderless;
    wc.resizable = true;
    wc.maximized = false;
    wc.transparent = false;
    GLFWwindow* created = nullptr;
    try {
        created = window_->create(wc);
    } catch (const std::exception&) {
        created = nullptr;
    }
    if (created == nullptr) throw std::runtime_error("Failed to create window");

    // create_backend throws its own message for names it does not serve.
    backend_ = backend::create_backend(config_.backend.c_str());
    if (!backend_) throw std::runtime_error("Failed to create backend: " + config_.backend);
    if (config_.configure_backend) config_.configure_backend(*backend_);
    int fb_width = 0, fb_height = 0;
    window_->get_framebuffer_size(&fb_width, &fb_height);
    backend_->init(created, fb_width, fb_height);
    if (config_.gpu_timing) backend_->set_gpu_profiler_enabled(true);

    arena_ = std::make_unique<std::byte[]>(static_cast<std::size_t>(config_.arena_size));
    FrameArenaView view;
    view.base = arena_.get();
    view.capacity = config_.arena_size;
    context_ = std::make_unique<Context>(view, config_.seed);

    backend_->install_text_metrics(*context_);

    handle_ = window_->handle();
    if (handle_ == nullptr)
        throw std::runtime_error("Failed to get GLFW window for input callbacks");
    glfwSetWindowUserPointer(handle_, this);
    glfwSetCursorPosCallback(handle_, cursor_pos_callback);
    glfwSetMouseButtonCallback(handle_, mouse_button_callback);
    glfwSetScrollCallback(handle_, scroll_callback);
    glfwSetKeyCallback(handle_, key_callback);
    glfwSetCharCallback(handle_, char_callback);
    glfwSetDropCallback(handle_, drop_callback);

    window_->install_clipboard(context_->input());
    context_->ui_scale().content_scale = Window::get_content_scale(handle_);
    Window::set_content_scale_callback(handle_, content_scale_callback, context_.get());

    if (config_.load_settings) {
        AppSettings settings;
        settings.load("Pellix");  // a missing file keeps theme 0
        set_theme(theme_preset(settings.theme_index).factory());
    }
}

App::~App() { teardown(); }

void App::teardown() {
    if (handle_ != nullptr) {
        // No callback may reach the context once it is gone.
        glfwSetWindowUserPointer(handle_, nullptr);
        Window::set_content_scale_callback(handle_, nullptr, nullptr);
    }
    file_drop = nullptr;
    context_.reset();
    arena_.reset();
    if (backend_) backend_->shutdown();
    backend_.reset();
    if (window_) window_->destroy();
    window_.reset();
    handle_ = nullptr;
}

void App::close() {
    if (handle_ != nullptr) glfwSetWindowShouldClose(handle_, GLFW_TRUE);
}

bool App::handle_key(InputState& input, int key, int /*scancode*/, int action, int mods,
                     bool escape_closes) {
    const bool close = escape_closes && key == kKeyEscape && action == GLFW_PRESS;
    KeyAction a = KeyAction::Release;
    if (action == GLFW_PRESS)
        a = KeyAction::Press;
    else if (action == GLFW_REPEAT)
        a = KeyAction::Repeat;
    input.on_key(key, a, mods);
    return close;
}

bool App::fire_hotkeys(const std::vector<Hotkey>& hotkeys, const InputState& input) {
    auto down = [&](int a, int b) { return input.key_down[a] || input.key_down[b]; };
    std::uint8_t mask = 0;
    if (down(kKeyLeftShift, kKeyRightShift)) mask |= kModShift;
    if (down(kKeyLeftControl, kKeyRightControl)) mask |= kModControl;
    if (down(kKeyLeftAlt, kKeyRightAlt)) mask |= kModAlt;
    for (const Hotkey& h : hotkeys) {
        if (h.key == 0 || !h.enabled || !h.allowed || h.key >= InputState::kKeyCount) continue;
        if (!input.key_pressed_flags[h.key] || h.modifiers != mask || !h.action) continue;
        h.action();
        return true;
    }
    return false;
}

bool App::is_ppm_path(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot != std::string::npos && path.compare(dot, std::string::npos, ".ppm") == 0;
}

bool App::write_ppm(const Image& image, const std::string& path) {
    if (!image.valid()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fprintf(f, "P6\n%u %u\n255\n", image.width, image.height) > 0;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 3);
    for (std::uint32_t y = 0; ok && y < image.height; ++y) {
        const std::uint8_t* src =
            image.pixels.data() + static_cast<std::size_t>(y) * image.width * 4;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            row[x * 3 + 0] = src[x * 4 + 0];
            row[x * 3 + 1] = src[x * 4 + 1];
            row[x * 3 + 2] = src[x * 4 + 2];
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok) std::remove(path.c_str());
    return ok;
}

void App::run(const std::function<void(Context&)>& frame) {
    Context& ctx = *context_;
    last_frame_time_ = steady_now_ns();
    while (!window_->should_close()) {
        const std::uint64_t now = steady_now_ns();
        last_frame_time_ = now;

        // Frame start: arena, frame number, draw list, layout, focusables, then the clock.
        ctx.begin_frame(now);

        int width = 0, height = 0;
        backend_->get_size(&width, &height);
        ctx.set_display_size(Vec2(static_cast<float>(width), static_cast<float>(height)));
        ctx.ui_scale().current_width = static_cast<float>(width);
        ctx.ui_scale().current_height = static_cast<float>(height);

        window_->poll_events();

        if (file_drop && !ctx.input().dropped_paths.empty()) file_drop(ctx.input().dropped_paths);
        if (hotkeys != nullptr) fire_hotkeys(*hotkeys, ctx.input());

        if (frame) frame(ctx);

        ctx.end_frame();

        backend_->begin_frame();
        backend_->render(ctx.draw_list());
        if (screenshot_requested) {
            Image image;
            if (backend_->capture_screenshot(image) && is_ppm_path(screenshot_path))
                write_ppm(image, screenshot_path);
            screenshot_requested = false;
        }
        backend_->end_frame();
    }
}

void App::cursor_pos_callback(GLFWwindow* window, double x, double y) {
    if (App* app = app_of(window))
        app->context_->input().on_cursor_pos(Vec2(static_cast<float>(x), static_cast<float>(y)));
}

void App::mouse_button_callback(GLFWwindow* window, int button, int action, int /*mods*/) {
    if (App* app = app_of(window))
        app->context_->input().on_mouse_button(button, action == GLFW_PRESS);
}

void App::scroll_callback(GLFWwindow* window, double dx, double dy) {
    if (App* app = app_of(window))
        app->context_->input().on_scroll(static_cast<float>(dx), static_cast<float>(dy));
}

void App::key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    App* app = app_of(window);
    if (app == nullptr) return;
    if (handle_key(app->context_->input(), key, scancode, action, mods,
                   app->config_.escape_closes_window))
        glfwSetWindowShouldClose(window, GLFW_TRUE);
}

void App::char_callback(GLFWwindow* window, unsigned int code_point) {
    if (App* app = app_of(window)) app->context_->input().on_char(code_point);
}

void App::drop_callback(GLFWwindow* window, int count, const char** paths) {
    App* app = app_of(window);
    if (app == nullptr || paths == nullptr) return;
    for (int i = 0; i < count; ++i)
        if (paths[i] != nullptr) app->context_->input().on_drop(paths[i]);
}

void App::content_scale_callback(float x_scale, float y_scale, void* context) {
    if (context == nullptr) return;
    static_cast<Context*>(context)->ui_scale().content_scale = x_scale > y_scale ? x_scale : y_scale;
}

}  // namespace zentra
