#include "zentra/app.hpp"

#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "zentra/app_settings.hpp"
#include "zentra/backend/glfw_surface.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/window.hpp"

// The X connection of the windowing library, declared here: the native headers' macros (None,
// Bool, Status, ...) would clash with names of this library in a unity build.
struct _XDisplay;
extern "C" {
using XIOErrorHandlerFn = int (*)(_XDisplay*);
_XDisplay* glfwGetX11Display();
int XConnectionNumber(_XDisplay* display);
XIOErrorHandlerFn XSetIOErrorHandler(XIOErrorHandlerFn handler);
}

namespace zentra {

namespace {

// When the display server goes away, Xlib ends the process as soon as the loop next talks to
// it. A frame being presented at that moment never gets there: the software renderer's present
// loops on the broken connection for good, at full load. This watch sees the connection hang
// up and, when the process has not ended a few seconds later, ends it. Whichever comes first,
// the hang-up or Xlib's fatal error, runs the program's display-lost call once; the other waits
// for it to finish before the process ends.
class DisplayHangUpWatch {
  public:
    explicit DisplayHangUpWatch(const std::function<void()>& lost) : lost_(lost) {
        _XDisplay* display = glfwGetX11Display();
        if (display == nullptr || ::pipe2(stop_, O_CLOEXEC) != 0) return;
        const int fd = XConnectionNumber(display);
        if (lost_) {
            current_.store(this);
            previous_handler_ = XSetIOErrorHandler(&on_fatal_io_error);
        }
        try {
            watcher_ = std::thread([this, fd] { watch(fd); });
        } catch (const std::system_error&) {
            // No thread for it: the program runs without the watch.
        }
    }
    ~DisplayHangUpWatch() {
        if (watcher_.joinable()) {
            const char byte = 0;
            while (::write(stop_[1], &byte, 1) < 0 && errno == EINTR) {
            }
            watcher_.join();
        }
        if (current_.load() == this) {
            XSetIOErrorHandler(previous_handler_);
            current_.store(nullptr);
        }
        for (const int fd : stop_)
            if (fd >= 0) ::close(fd);
    }
    DisplayHangUpWatch(const DisplayHangUpWatch&) = delete;
    DisplayHangUpWatch& operator=(const DisplayHangUpWatch&) = delete;

  private:
    static constexpr int kGraceMs = 5000;

    void watch(int fd) {
        // No event is asked for on the connection but its hang-up, so nothing is read from it.
        pollfd fds[2] = {{fd, POLLRDHUP, 0}, {stop_[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[1].revents != 0) return;
            if ((fds[0].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0) break;
        }
        display_lost();
        pollfd stop = {stop_[0], POLLIN, 0};
        while (::poll(&stop, 1, kGraceMs) < 0 && errno == EINTR) {
        }
        if (stop.revents != 0) return;
        std::fputs("The display connection was lost; the program ends.\n", stderr);
        std::_Exit(1);
    }

    void display_lost() {
        if (!lost_) return;
        std::call_once(lost_once_, [this] {
            try {
                lost_();
            } catch (...) {
                // The process ends in any case; what could not be kept is lost.
            }
        });
    }

    // Xlib's fatal error on the main thread: the process ends when this returns (through the
    // handler that was there before, which reports the error).
    static int on_fatal_io_error(_XDisplay* display) {
        if (DisplayHangUpWatch* watch = current_.load()) watch->display_lost();
        return previous_handler_ != nullptr ? previous_handler_(display) : 0;
    }

    const std::function<void()>& lost_;
    std::once_flag lost_once_;
    int stop_[2] = {-1, -1};
    std::thread watcher_;
    static inline std::atomic<DisplayHangUpWatch*> current_{nullptr};
    static inline XIOErrorHandlerFn previous_handler_ = nullptr;
};

// The window's user pointer is the App; the callbacks reach the context through it.
App* app_of(GLFWwindow* window) { return static_cast<App*>(glfwGetWindowUserPointer(window)); }

FrameDriverConfig driver_config_of(const AppConfig& config) {
    FrameDriverConfig d;
    d.seed = config.seed;
    d.arena_size = config.arena_size;
    d.escape_closes_window = config.escape_closes_window;
    d.idle_wait_ms = config.idle_wait_ms;
    d.continuous = config.continuous;
    d.developer_tools = config.developer_tools;
    return d;
}

// Modifier bits of a window-system event (Shift, Control, Alt).
std::uint8_t modifier_bits(int mods) {
    return static_cast<std::uint8_t>(mods & (kModShift | kModControl | kModAlt));
}

}  // namespace

App::App(const AppConfig& config) : FrameDriver(driver_config_of(config)), config_(config) {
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
    backend_->init(backend::surface_for_window(created, fb_width, fb_height));
    if (config_.gpu_timing) backend_->set_gpu_profiler_enabled(true);

    set_renderer(backend_.get());  // also installs the renderer's text metrics

    handle_ = window_->handle();
    if (handle_ == nullptr)
        throw std::runtime_error("Failed to get GLFW window for input callbacks");
    glfwSetWindowUserPointer(handle_, this);
    glfwSetCursorPosCallback(handle_, cursor_pos_callback);
    glfwSetCursorEnterCallback(handle_, cursor_enter_callback);
    glfwSetMouseButtonCallback(handle_, mouse_button_callback);
    glfwSetScrollCallback(handle_, scroll_callback);
    glfwSetKeyCallback(handle_, key_callback);
    glfwSetCharCallback(handle_, char_callback);
    glfwSetDropCallback(handle_, drop_callback);
    glfwSetWindowRefreshCallback(handle_, refresh_callback);
    glfwSetWindowIconifyCallback(handle_, iconify_callback);
    // Posting an empty event is the one thread-safe way to end a wait for events.
    set_waker([] { Window::post_empty_event(); });

    // The platform's accessibility service, when a factory for one is installed.
    set_accessibility_bridge(make_accessibility_bridge());
    accessibility_bridge().initialize(window_->get_native_handle());

    window_->install_clipboard(context().input());
    context().ui_scale().content_scale = Window::get_content_scale(handle_);
    Window::set_content_scale_callback(handle_, content_scale_callback, &context());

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
    set_waker(nullptr);
    file_drop = nullptr;
    // The context outlives the window: its clipboard hooks must not reach a destroyed window.
    context().input().get_clipboard = nullptr;
    context().input().set_clipboard = nullptr;
    set_renderer(nullptr);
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

void App::run(const std::function<void(Context&)>& frame) {
    // A session's end (or Ctrl+C in a terminal) closes the window as its close box would.
    const EndSignalWatch end_signals(*this);
    const DisplayHangUpWatch display_hang_up(config_.on_display_lost);
    while (!window_->should_close() && !EndSignalWatch::received()) {
        run_frame(frame);
        // The frame may have closed the window: never sleep before the check.
        if (close_requested() || window_->should_close() || EndSignalWatch::received()) break;
        const std::uint64_t budget = wait_budget_ns(steady_now_ns());
        if (budget == 0)
            window_->poll_events();
        else
            window_->wait_events(static_cast<double>(budget) / 1e9);
    }
    if (close_requested() || EndSignalWatch::received())
        glfwSetWindowShouldClose(handle_, GLFW_TRUE);
}

// The callbacks only queue the events; each frame takes its share of them in order.

void App::cursor_pos_callback(GLFWwindow* window, double x, double y) {
    if (App* app = app_of(window))
        app->events().push(InputEvent::cursor(Vec2(static_cast<float>(x), static_cast<float>(y)),
                                              steady_now_ns()));
}

void App::pointer_left(InputQueue& events, bool button_held) {
    if (button_held) return;
    events.push(InputEvent::cursor(kPointerAway, steady_now_ns()));
}

void App::cursor_enter_callback(GLFWwindow* window, int entered) {
    App* app = app_of(window);
    if (app == nullptr || entered == GLFW_TRUE) return;
    bool held = false;
    for (int b = GLFW_MOUSE_BUTTON_1; b <= GLFW_MOUSE_BUTTON_3; ++b)
        held = held || glfwGetMouseButton(window, b) == GLFW_PRESS;
    pointer_left(app->events(), held);
}

void App::mouse_button_callback(GLFWwindow* window, int button, int action, int mods) {
    if (App* app = app_of(window))
        app->events().push(
            InputEvent::button(button, action == GLFW_PRESS, modifier_bits(mods), steady_now_ns()));
}

void App::scroll_callback(GLFWwindow* window, double dx, double dy) {
    if (App* app = app_of(window))
        app->events().push(InputEvent::wheel(static_cast<float>(dx), static_cast<float>(dy)));
}

int App::layout_key(int key, const char* name) {
    if (key < GLFW_KEY_APOSTROPHE || key > GLFW_KEY_GRAVE_ACCENT || name == nullptr) return key;
    const char c = name[0];
    if (c == '\0' || name[1] != '\0') return key;
    if (c >= 'a' && c <= 'z') return c - 'a' + GLFW_KEY_A;
    if (c >= 'A' && c <= 'Z') return c - 'A' + GLFW_KEY_A;
    return key;
}

void App::key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    App* app = app_of(window);
    if (app == nullptr) return;
    if (scancode >= 0 && scancode < static_cast<int>(app->pressed_as_.size())) {
        int& as = app->pressed_as_[static_cast<std::size_t>(scancode)];
        if (action == GLFW_PRESS || as == 0) {
            const bool printable = key >= GLFW_KEY_APOSTROPHE && key <= GLFW_KEY_GRAVE_ACCENT;
            as = layout_key(key, printable ? glfwGetKeyName(key, scancode) : nullptr);
        }
        key = as;
        if (action == GLFW_RELEASE) as = 0;
    }
    KeyAction a = KeyAction::Release;
    if (action == GLFW_PRESS)
        a = KeyAction::Press;
    else if (action == GLFW_REPEAT)
        a = KeyAction::Repeat;
    app->events().push(InputEvent::key(key, a, modifier_bits(mods), steady_now_ns()));
}

void App::char_callback(GLFWwindow* window, unsigned int code_point) {
    if (App* app = app_of(window)) app->events().push(InputEvent::character(code_point));
}

void App::drop_callback(GLFWwindow* window, int count, const char** paths) {
    App* app = app_of(window);
    if (app == nullptr || paths == nullptr) return;
    for (int i = 0; i < count; ++i)
        if (paths[i] != nullptr) app->events().push(InputEvent::drop(paths[i]));
}

void App::refresh_callback(GLFWwindow* window) {
    // Exposed or resized: the waiting loop must draw again even without input.
    if (App* app = app_of(window)) app->request_frame();
}

void App::iconify_callback(GLFWwindow* window, int iconified) {
    // Minimised: the loop neither draws nor runs frames back to back for what cannot be seen.
    if (App* app = app_of(window)) app->set_window_hidden(iconified == GLFW_TRUE);
}

void App::content_scale_callback(float x_scale, float y_scale, void* context) {
    if (context == nullptr) return;
    static_cast<Context*>(context)->ui_scale().content_scale =
        x_scale > y_scale ? x_scale : y_scale;
}

}  // namespace zentra
