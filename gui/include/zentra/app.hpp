#pragma once

// The GUI library's application object: opens the main window, drives the renderer, owns the
// per-window context, routes the window's input into it and runs the frame loop.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zentra/backend/backend.hpp"
#include "zentra/core/context.hpp"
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
    // Called with the renderer after it is made and before it is initialised (for settings
    // that must precede initialisation, such as font folders); may be empty.
    std::function<void(backend::Backend&)> configure_backend;
};

// A keyboard shortcut fired by the frame loop (first matching entry only).
struct Hotkey {
    std::uint16_t key = 0;       // window-system key code; 0 = empty entry
    std::uint8_t modifiers = 0;  // exact modifier mask: Shift 1, Control 2, Alt 4
    bool enabled = true;         // both flags must be set
    bool allowed = true;
    std::function<void()> action;
};

// One main window with its renderer and context. Main thread only: construction, run, the
// window callbacks (delivered while events are polled) and destruction.
class App {
  public:
    // Opens the window, creates and initialises the renderer, the context, the input routing
    // and the theme from the settings file. Throws std::runtime_error: "Failed to create
    // window", "Failed to create backend: <name>", "Failed to get GLFW window for input
    // callbacks", or the renderer's own initialisation error.
    explicit App(const AppConfig& config);
    ~App();

    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs frames until the window should close, calling frame(context) once per frame.
    void run(const std::function<void(Context&)>& frame);
    // Asks the window to close; run returns after the current frame.
    void close();

    Context& context() { return *context_; }
    backend::Backend& renderer() { return *backend_; }
    Window& window() { return *window_; }
    const AppConfig& config() const { return config_; }

    // Shortcuts checked every frame; null for none. Not owned.
    std::vector<Hotkey>* hotkeys = nullptr;
    // Receives the paths of files dropped on the window during a frame.
    std::function<void(const std::vector<std::string>&)> file_drop;
    // Set to capture the next frame to screenshot_path (only paths ending in ".ppm" are
    // written); cleared after the attempt.
    bool screenshot_requested = false;
    std::string screenshot_path;

    // --- Input routing, also usable without a window (tests) ----------------------------

    // A key event into the input state: modifiers from the event, then the key recorded.
    // Returns true when it asks the window to close (Escape pressed and escape_closes).
    static bool handle_key(InputState& input, int key, int scancode, int action, int mods,
                           bool escape_closes);
    // The first entry whose key was pressed this frame with exactly the held modifiers (from the
    // down state of the Shift, Control and Alt keys) runs its action; true when one ran.
    static bool fire_hotkeys(const std::vector<Hotkey>& hotkeys, const InputState& input);
    // True when the text after the path's last '.' is exactly "ppm".
    static bool is_ppm_path(const std::string& path);
    // Writes an image as a binary PPM (P6, alpha dropped); false when it cannot.
    static bool write_ppm(const Image& image, const std::string& path);

  private:
    void build();
    void teardown();

    static void cursor_pos_callback(GLFWwindow* window, double x, double y);
    static void mouse_button_callback(GLFWwindow* window, int button, int action, int mods);
    static void scroll_callback(GLFWwindow* window, double dx, double dy);
    static void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods);
    static void char_callback(GLFWwindow* window, unsigned int code_point);
    static void drop_callback(GLFWwindow* window, int count, const char** paths);
    static void content_scale_callback(float x_scale, float y_scale, void* context);

    AppConfig config_;
    std::unique_ptr<Window> window_;
    GLFWwindow* handle_ = nullptr;
    std::unique_ptr<backend::Backend> backend_;
    std::unique_ptr<std::byte[]> arena_;
    std::unique_ptr<Context> context_;
    std::uint64_t last_frame_time_ = 0;
};

}  // namespace zentra
