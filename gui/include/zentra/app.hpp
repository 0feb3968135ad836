#pragma once

// The GUI library's application object: opens the main window, drives the renderer, owns the
// per-window context, routes the window's input into it and runs the frame loop.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zentra/backend/backend.hpp"
#include "zentra/core/context.hpp"
#include "zentra/frame_driver.hpp"
#include "zentra/image.hpp"

struct GLFWwindow;

namespace zentra {

class Window;

// Settings of an App, fixed at construction.
struct AppConfig {
    std::int32_t width = 800;  // initial window size in screen units
    std::int32_t height = 600;
    std::string title = "Pellix Application";
    std::string backend = "wgpu";        // renderer name for create_backend
    std::uint64_t seed = 12345;          // the context's random generator
    std::uint64_t arena_size = 1048576;  // bytes of per-frame scratch memory
    bool gpu_timing = false;             // switch the renderer's GPU timing on at start-up
    bool developer_tools = true;         // developer overlays on the function keys (when built in)
    bool load_settings = true;           // apply the theme of the library's settings file
    bool borderless = false;             // no system decorations
    // Escape closes the window and ends the loop. Programs whose widgets use Escape to dismiss
    // popups, dialogs and drags turn this off, so that a stray Escape cannot end them.
    bool escape_closes_window = true;
    // Longest sleep between two frames when nothing asks for one: the loop waits for input,
    // posted work or a frame request, and draws back to back only while something animates, the
    // program asks for it (set_continuous) or input is still queued.
    std::uint32_t idle_wait_ms = 1000;
    // Draw frames back to back from the start (benchmarks, demos).
    bool continuous = false;
    // Called with the renderer after it is made and before it is initialised (for settings
    // that must precede initialisation, such as font folders); may be empty.
    std::function<void(backend::Backend&)> configure_backend;
    // Called once when the connection to the display server is lost during run, just before
    // the process ends. It runs on a thread of the library's own or inside the window system's
    // error handler, while the main thread may be stuck in a frame: it may touch only what is
    // safe from any thread (for example a copy of the work to keep that the frames publish
    // under a lock). May be empty.
    std::function<void()> on_display_lost;
};

// One main window with its renderer and context: the frame driver with a window. Main thread
// only (construction, run, the window callbacks, destruction), except the driver's post,
// request_frame and set_continuous, which wake the loop from any thread.
class App : public FrameDriver {
  public:
    // Opens the window, creates and initialises the renderer, the context, the input routing
    // and the theme from the settings file. Throws std::runtime_error: "Failed to create
    // window", "Failed to create backend: <name>", "Failed to get GLFW window for input
    // callbacks", or the renderer's own initialisation error.
    explicit App(const AppConfig& config);
    ~App();

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs frames until the window should close, calling frame(context) once per frame, and
    // sleeps between frames while nothing needs drawing (see FrameDriver::wait_budget_ns).
    // SIGTERM, SIGINT and SIGHUP end it like the window's close (see EndSignalWatch).
    void run(const std::function<void(Context&)>& frame);
    // Asks the window to close; run returns after the current frame.
    void close();

    backend::Backend& renderer() { return *backend_; }
    Window& window() { return *window_; }
    const AppConfig& config() const { return config_; }

    // --- Input routing, also usable without a window (tests) ----------------------------

    // A key event into the input state: modifiers from the event, then the key recorded.
    // Returns true when it asks the window to close (Escape pressed and escape_closes).
    static bool handle_key(InputState& input, int key, int scancode, int action, int mods,
                           bool escape_closes);
    // The key a shortcut sees for a key event. The window system names keys by their place on
    // a US keyboard; name is the character the user's layout puts on that key. Where that is
    // a Latin letter, the letter's key is reported, so Ctrl+Z is the key marked Z on a German,
    // French or Dvorak keyboard too. Other keys (and other scripts) keep their place.
    static int layout_key(int key, const char* name);
    // The pointer left the window: nothing in it is under the pointer any more (hover, tooltips),
    // so the pointer is put far outside. A drag that holds a button goes on outside the window,
    // whose motion keeps coming, and keeps its position.
    static void pointer_left(InputQueue& events, bool button_held);

  private:
    void build();
    void teardown();

    static void cursor_pos_callback(GLFWwindow* window, double x, double y);
    static void cursor_enter_callback(GLFWwindow* window, int entered);
    static void mouse_button_callback(GLFWwindow* window, int button, int action, int mods);
    static void scroll_callback(GLFWwindow* window, double dx, double dy);
    static void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void char_callback(GLFWwindow* window, unsigned int code_point);
    static void drop_callback(GLFWwindow* window, int count, const char** paths);
    static void refresh_callback(GLFWwindow* window);
    static void iconify_callback(GLFWwindow* window, int iconified);
    static void content_scale_callback(float x_scale, float y_scale, void* context);

    AppConfig config_;
    std::unique_ptr<Window> window_;
    GLFWwindow* handle_ = nullptr;
    std::unique_ptr<backend::Backend> backend_;
    // The key each scan code was reported as when pressed: its release (and repeats) report
    // the same key even if the layout changed while it was held, or that key stayed down.
    std::array<int, 256> pressed_as_{};
};

}  // namespace zentra
