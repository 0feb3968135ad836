#pragma once

// The application's top-level window: a thin wrapper over the windowing library, created
// without a client graphics API (the renderer draws through WebGPU).

#include <cstdint>

struct GLFWwindow;

namespace zentra {

// Arguments of Window::create.
struct WindowConfig {
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    const char* title = "";
    bool borderless = false;
    bool resizable = true;
    bool maximized = false;
    bool transparent = false;
};

// Mouse cursor shapes; other values show the arrow.
enum class CursorShape : std::int32_t {
    Arrow = 0,
    ResizeEW = 1,
    ResizeNS = 2,
    ResizeNWSE = 3,
    ResizeNESW = 4,
    Hand = 5,
    IBeam = 6,
    Crosshair = 7,
    NotAllowed = 8,
};

// Called with the new content scale (x, y) of a window and the registered user data.
using ContentScaleCallback = void (*)(float x_scale, float y_scale, void* user_data);

// One top-level window. Main thread only. Operations other than create do nothing (or give
// zeros) without a window, except get_framebuffer_size and get_size, which need one.
class Window {
  public:
    Window() = default;
    ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Initialises the windowing library on first use in the process, then opens the window.
    // Throws std::runtime_error ("Failed to initialize GLFW", "Failed to create GLFW window").
    GLFWwindow* create(const WindowConfig& config);
    void destroy();
    bool should_close() const;
    // Processes the events of all windows.
    void poll_events();
    // Sleeps until an event arrives (an input event, or an empty event posted from any thread)
    // or timeout_s seconds pass, then processes the events of all windows.
    void wait_events(double timeout_s);
    // Wakes a wait_events in progress; callable from any thread.
    static void post_empty_event();
    void get_framebuffer_size(int* width, int* height) const;
    void get_size(int* width, int* height) const;
    void get_position(int* x, int* y) const;
    void set_position(int x, int y);
    void set_size(int width, int height);
    // Cursor position in screen coordinates (window position plus the truncated cursor
    // position inside the window).
    void get_cursor_screen_pos(int* x, int* y) const;
    // The native window (an X11 Window id as a pointer-sized value); null without a window.
    void* get_native_handle() const;
    void iconify();
    void maximize();
    void restore();
    bool is_maximized() const;
    // Shows a standard cursor; the cursor objects are made once per process and reused.
    void set_cursor(CursorShape shape);
    // Back to the system default cursor.
    void reset_cursor();

    GLFWwindow* handle() const { return handle_; }
    bool borderless() const { return borderless_; }
    // The shape last set (also values outside the enumeration).
    std::int32_t cursor() const { return cursor_; }

    // Larger of the window's x and y content scale; 1.0 for a null window.
    static float get_content_scale(GLFWwindow* window);
    // Routes content-scale changes of the window to the callback (replacing an earlier one).
    static void set_content_scale_callback(GLFWwindow* window, ContentScaleCallback callback,
                                           void* user_data);
    // Delivers a content-scale change as the windowing library would (used by the library's
    // callback and by tests).
    static void dispatch_content_scale(GLFWwindow* window, float x_scale, float y_scale);

    // Number of standard cursor objects made so far in this process.
    static int created_cursor_count();
    // Whether the windowing library was initialised in this process.
    static bool library_initialized();

  private:
    GLFWwindow* handle_ = nullptr;
    bool borderless_ = false;
    std::int32_t cursor_ = 0;
};

}  // namespace zentra
