#pragma once

// Toast notifications: short messages stacked in a corner of the window that go away after a
// few seconds or when their close cross is clicked. The caller owns the queue, advances it once
// per frame and draws it with ToastStack.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/context.hpp"

namespace zentra {

// Look of a toast; values outside 0..3 draw as Info.
enum class ToastKind : std::uint8_t { Info = 0, Success = 1, Warning = 2, Error = 3 };

// One message of the queue.
struct Toast {
    std::string title;
    std::string message;  // may be empty: the toast is then one line shorter
    std::uint8_t kind = 0;
    float duration = 0.0f;  // seconds; 0 or less: stays until closed
    std::uint32_t id = 0;
    float remaining = 0.0f;  // seconds left
    bool dismissed = false;
};

// The caller-owned list of toasts, oldest first. GUI thread only.
struct ToastQueue {
    std::vector<Toast> toasts;
    std::uint32_t next_id = 1;

    // Appends a toast and returns its id (ids keep increasing across removals).
    std::uint32_t Push(std::string title, std::string message, ToastKind kind, float duration);
    // Push with the kind and a duration of 5 seconds.
    std::uint32_t Success(std::string title, std::string message);
    std::uint32_t Warning(std::string title, std::string message);
    std::uint32_t Error(std::string title, std::string message);

    // Runs the clocks of the timed toasts by dt seconds (hidden ones too) and removes every
    // toast that expired or was closed.
    void Update(float dt);
};

// Placement of the stack; the lengths are logical pixels.
struct ToastOptions {
    std::uint8_t corner = 0;  // 0 top-right, 1 top-left, 2 bottom-right, 3 bottom-left
    float width = 320.0f;
    float margin = 16.0f;  // distance from the window edges
    float spacing = 8.0f;  // gap between toasts
    std::int32_t max_visible = 5;
};

// What ToastStack did this frame.
struct ToastStackResult {
    Rect rect;  // union of the toasts drawn; all zero when none was drawn
    bool dismissed = false;
    std::uint32_t dismissed_id = 0;
};

// The background colour and icon text of a kind.
Color toast_color(std::uint8_t kind);
std::string_view toast_icon(std::uint8_t kind);

// Draws the oldest visible toasts in the chosen corner, newer ones stacking away from it. A
// click on a close cross marks that toast dismissed; it disappears at the next Update.
ToastStackResult ToastStack(Context& ctx, const WidgetId& id, ToastQueue& queue, float viewport_w,
                            float viewport_h, const ToastOptions& options);

}  // namespace zentra
