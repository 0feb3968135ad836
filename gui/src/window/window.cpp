// Window wrapper over GLFW.

#include "zentra/window.hpp"

#include <array>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <unordered_map>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// The X11 native-access function, declared here because the native header pulls in Xlib, whose
// macros (CursorShape among them) collide with this file's names. Window is an XID.
extern "C" unsigned long glfwGetX11Window(GLFWwindow* window);

// Standard cursors added in GLFW 3.4, by value, so that older libraries report them as
// unavailable (and the arrow is shown) instead of failing to build.
#ifndef GLFW_RESIZE_EW_CURSOR
#define GLFW_RESIZE_EW_CURSOR 0x00036005
#define GLFW_RESIZE_NS_CURSOR 0x00036006
#define GLFW_RESIZE_NWSE_CURSOR 0x00036007
#define GLFW_RESIZE_NESW_CURSOR 0x00036008
#define GLFW_POINTING_HAND_CURSOR 0x00036004
#define GLFW_NOT_ALLOWED_CURSOR 0x0003600A
#endif

namespace zentra {

namespace {

// Set by the first successful Window::create and not cleared in destroy. The event functions test
// it, so they may be called before there is a window.
bool g_glfw_initialized = false;

// 64-bit FNV-1a over the pointer's bytes.
struct PointerHash {
    std::size_t operator()(GLFWwindow* p) const {
        std::uint64_t hash = 1469598103934665603ull;
        unsigned char bytes[sizeof(p)];
        std::memcpy(bytes, &p, sizeof(p));
        for (unsigned char b : bytes) {
            hash ^= b;
            hash *= 1099511628211ull;
        }
        return static_cast<std::size_t>(hash);
    }
};

// One callback and its argument for a window. They are kept outside GLFW because its callbacks are
// plain function pointers with no user data parameter.
struct ScaleEntry {
    ContentScaleCallback callback = nullptr;
    void* user_data = nullptr;
};

std::unordered_map<GLFWwindow*, ScaleEntry, PointerHash>& scale_registry() {
    static std::unordered_map<GLFWwindow*, ScaleEntry, PointerHash> registry;
    return registry;
}

// Numbers outside 1 to 8, 0 included, become the arrow. set_cursor relies on this when it passes
// an unknown value together with slot 0.
int glfw_cursor_shape(std::int32_t shape) {
    switch (shape) {
        case 1:
            return GLFW_RESIZE_EW_CURSOR;
        case 2:
            return GLFW_RESIZE_NS_CURSOR;
        case 3:
            return GLFW_RESIZE_NWSE_CURSOR;
        case 4:
            return GLFW_RESIZE_NESW_CURSOR;
        case 5:
            return GLFW_POINTING_HAND_CURSOR;
        case 6:
            return GLFW_IBEAM_CURSOR;
        case 7:
            return GLFW_CROSSHAIR_CURSOR;
        case 8:
            return GLFW_NOT_ALLOWED_CURSOR;
        default:
            return GLFW_ARROW_CURSOR;
    }
}

// Standard cursors, made on first use and kept for the process (GLFW frees them at termination).
// A shape the library cannot make is tried once and then shown as the arrow.
std::array<GLFWcursor*, 9> g_cursors{};
// Tells a slot that failed from one not tried yet, since both hold null in g_cursors.
std::array<bool, 9> g_cursor_tried{};
int g_cursor_count = 0;

// The slot must be below 9, which set_cursor ensures. The result is null when the shape cannot be
// made, and the caller then chooses the fallback; failures do not raise the count.
GLFWcursor* standard_cursor(std::size_t slot, std::int32_t shape) {
    if (!g_cursor_tried[slot]) {
        g_cursor_tried[slot] = true;
        g_cursors[slot] = glfwCreateStandardCursor(glfw_cursor_shape(shape));
        if (g_cursors[slot]) ++g_cursor_count;
    }
    return g_cursors[slot];
}

void glfw_error_callback(int code, const char* description) {
    std::cerr << "GLFW Error " << code << ": " << (description ? description : "") << "\n";
}

// Only raises the close flag: the window stays until its owner sees should_close and calls
// destroy. Key repeat and release are ignored.
void escape_key_callback(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    if (key == GLFW_KEY_ESCAPE && action == GLFW_PRESS) glfwSetWindowShouldClose(window, 1);
}

void content_scale_dispatch(GLFWwindow* window, float x_scale, float y_scale) {
    Window::dispatch_content_scale(window, x_scale, y_scale);
}

}  // namespace

GLFWwindow* Window::create(const WindowConfig& config) {
    if (!g_glfw_initialized) {
        // Installed before glfwInit, which GLFW permits, so that errors during initialisation are
        // printed too.
        glfwSetErrorCallback(glfw_error_callback);
        if (!glfwInit()) throw std::runtime_error("Failed to initialize GLFW");
        g_glfw_initialized = true;
        std::cout << "GLFW initialized: " << glfwGetVersionString() << "\n";
    }
    // The window is made without an OpenGL or OpenGL ES context, so rendering has to attach to it
    // through another API.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    // GLFW keeps hints from one window to the next, so each is written for both true and false.
    // Setting them only when true would let a borderless window pass its look on to the following
    // one.
    glfwWindowHint(GLFW_RESIZABLE, config.resizable ? GLFW_TRUE : GLFW_FALSE);
    borderless_ = config.borderless;
    glfwWindowHint(GLFW_DECORATED, config.borderless ? GLFW_FALSE : GLFW_TRUE);
    glfwWindowHint(GLFW_MAXIMIZED, config.maximized ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, config.transparent ? GLFW_TRUE : GLFW_FALSE);

    handle_ = glfwCreateWindow(static_cast<int>(config.width), static_cast<int>(config.height),
                               config.title ? config.title : "", nullptr, nullptr);
    if (!handle_) throw std::runtime_error("Failed to create GLFW window");
    // GLFW stores the bare address, so this object must stay where it is for as long as the user
    // pointer is read.
    glfwSetWindowUserPointer(handle_, this);
    if (!borderless_) glfwSetKeyCallback(handle_, escape_key_callback);
    std::cout << "Window created: " << config.width << "x" << config.height << " \""
              << (config.title ? config.title : "") << "\"" << (borderless_ ? " [borderless]" : "")
              << "\n";
    return handle_;
}

// A second call does nothing. Only the window goes: GLFW stays initialised and the shared cursors
// remain for other windows.
void Window::destroy() {
    if (!handle_) return;
    glfwDestroyWindow(handle_);
    handle_ = nullptr;
}

bool Window::should_close() const { return handle_ && glfwWindowShouldClose(handle_) != 0; }

void Window::poll_events() {
    if (g_glfw_initialized) glfwPollEvents();
}

// Sleeps until an event arrives or timeout_s seconds have passed. Zero or a negative timeout polls
// and returns at once, as GLFW does not accept negative waits.
void Window::wait_events(double timeout_s) {
    if (!g_glfw_initialized) return;
    if (timeout_s > 0.0)
        glfwWaitEventsTimeout(timeout_s);
    else
        glfwPollEvents();
}

// Wakes a wait_events call that is sleeping, so that a change which is not an input event can
// still lead to a new frame.
void Window::post_empty_event() {
    if (g_glfw_initialized) glfwPostEmptyEvent();
}

void Window::get_framebuffer_size(int* width, int* height) const {
    glfwGetFramebufferSize(handle_, width, height);
}

void Window::get_size(int* width, int* height) const { glfwGetWindowSize(handle_, width, height); }

void Window::get_position(int* x, int* y) const {
    if (!handle_) {
        if (x) *x = 0;
        if (y) *y = 0;
        return;
    }
    glfwGetWindowPos(handle_, x, y);
}

void Window::set_position(int x, int y) {
    if (handle_) glfwSetWindowPos(handle_, x, y);
}

void Window::set_size(int width, int height) {
    if (handle_) glfwSetWindowSize(handle_, width, height);
}

// GLFW reports the cursor relative to the content area, so the window position is added: x 10.7 in
// a window at 100 gives 110, the fraction being cut off. Without a window both results are 0, and
// either pointer may be null.
void Window::get_cursor_screen_pos(int* x, int* y) const {
    int sx = 0, sy = 0;
    if (handle_) {
        double cx = 0, cy = 0;
        glfwGetCursorPos(handle_, &cx, &cy);
        int wx = 0, wy = 0;
        glfwGetWindowPos(handle_, &wx, &wy);
        sx = static_cast<int>(cx) + wx;
        sy = static_cast<int>(cy) + wy;
    }
    if (x) *x = sx;
    if (y) *y = sy;
}

// An X11 window id is a number, not an address. It is only carried in the pointer type, so callers
// must cast it back to an integer and not dereference it.
void* Window::get_native_handle() const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(glfwGetX11Window(handle_)));
}

void Window::iconify() {
    if (handle_) glfwIconifyWindow(handle_);
}

void Window::maximize() {
    if (handle_) glfwMaximizeWindow(handle_);
}

void Window::restore() {
    if (handle_) glfwRestoreWindow(handle_);
}

bool Window::is_maximized() const {
    return handle_ && glfwGetWindowAttrib(handle_, GLFW_MAXIMIZED) == 1;
}

void Window::set_cursor(CursorShape shape) {
    const auto value = static_cast<std::int32_t>(shape);
    if (!handle_ || value == cursor_) return;
    // Stored before the cursor is made, so a shape that is unavailable is not looked up again on
    // each call that asks for it.
    cursor_ = value;
    // Values outside the table share slot 0, where the arrow lives; this keeps the array index in
    // range.
    const std::size_t slot = (value >= 0 && value <= 8) ? static_cast<std::size_t>(value) : 0;
    GLFWcursor* cursor = standard_cursor(slot, value);
    // The wanted shape could not be made, so the arrow stands in. If that is missing too, the
    // present cursor stays.
    if (!cursor && slot != 0) cursor = standard_cursor(0, 0);
    if (cursor) glfwSetCursor(handle_, cursor);
}

// Clearing cursor_ matters as much as the GLFW call: if it still held 5, a later set_cursor with
// shape 5 would return early and leave the default cursor showing.
void Window::reset_cursor() {
    if (!handle_) return;
    glfwSetCursor(handle_, nullptr);
    cursor_ = 0;
}

// Takes the larger axis, so scales of 1.25 and 1.5 give 1.5. A null window counts as unscaled.
float Window::get_content_scale(GLFWwindow* window) {
    if (!window) return 1.0f;
    float x = 1.0f, y = 1.0f;
    glfwGetWindowContentScale(window, &x, &y);
    return x > y ? x : y;
}

// A second call for the same window replaces the earlier callback. GLFW is given the shared
// dispatcher, which finds the entry again by window.
void Window::set_content_scale_callback(GLFWwindow* window, ContentScaleCallback callback,
                                        void* user_data) {
    if (!window) return;
    scale_registry()[window] = ScaleEntry{callback, user_data};
    glfwSetWindowContentScaleCallback(window, content_scale_dispatch);
}

void Window::dispatch_content_scale(GLFWwindow* window, float x_scale, float y_scale) {
    auto& registry = scale_registry();
    // Uses find because operator[] would add an empty entry for a window that was not registered.
    auto it = registry.find(window);
    if (it != registry.end() && it->second.callback)
        it->second.callback(x_scale, y_scale, it->second.user_data);
}

int Window::created_cursor_count() { return g_cursor_count; }

bool Window::library_initialized() { return g_glfw_initialized; }

}  // namespace zentra
