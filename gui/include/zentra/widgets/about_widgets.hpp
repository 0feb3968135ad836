#pragma once

// Small display widgets of the About dialog: a rounded tag, a copy button that confirms for two
// seconds, a keyboard shortcut drawn as key caps and a relative time ("5 minutes ago"). Lengths
// are plain pixels unless a comment says they are scaled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zentra/core/color.hpp"
#include "zentra/core/context.hpp"

namespace zentra {

// Look of a tag chip. Styles: 0 solid, 1 soft, 2 outline; others draw a black pill.
struct TagChipOptions {
    Color color{0.35f, 0.55f, 0.9f, 1.0f};
    std::uint8_t style = 1;
    bool show_dot = false;
    bool removable = false;  // a cross that reports `removed`
};

struct TagChipResult {
    bool clicked = false;
    bool removed = false;  // the remove cross was clicked (then not clicked)
    bool hovered = false;
    Rect rect;
};

TagChipResult TagChip(Context& ctx, const WidgetId& id, std::string_view text,
                      const TagChipOptions& options);

// One copy button's state, owned by the caller.
struct CopyButtonState {
    std::int64_t copied_at = 0;  // frame time (ns) of the last click
    bool copied = false;
};

struct CopyButtonOptions {
    std::string_view label;
    std::string_view copied_label;
    bool icon_only;
};

struct CopyButtonResult {
    bool clicked = false;
    bool showing_copied = false;
    Rect rect;
};

// Two seconds after a click the copied look ends (from the first frame at or after that time).
inline constexpr std::int64_t kCopyConfirmNs = 2000000000;

// A button that shows copied_label for two seconds after a click. It does not touch the
// clipboard: the caller copies when the result says clicked.
CopyButtonResult CopyButton(Context& ctx, const WidgetId& id, CopyButtonState& state,
                            const CopyButtonOptions& options);

// Key caps options; lengths are logical pixels (multiplied by the UI scale).
struct KeyCapOptions {
    float font_size;
    float pad_x;
    float pad_y;
    float rounding;
    bool show_plus;  // draw "+" between the keys
};

struct KeyCapResult {
    bool hovered = false;
    Rect rect;
};

// The key names of a shortcut text: split at every "+", empty pieces skipped, at most eight.
struct KeyCapPieces {
    std::array<std::string_view, 8> pieces{};
    std::size_t count = 0;
};
KeyCapPieces split_key_caps(std::string_view keys);

// A shortcut such as "Ctrl+Shift+K" drawn as key caps; an empty text is a 0 x 0 item.
KeyCapResult KeyCap(Context& ctx, const WidgetId& id, std::string_view keys,
                    const KeyCapOptions& options);

struct TimeAgoOptions {
    float width = 180.0f;
    bool show_icon = true;
    bool color_by_age = true;  // green under a minute, grey beyond a day
    std::string_view prefix;   // before the time
    std::string_view suffix;   // after it; empty means " ago"
};

// "just now", "5 seconds", "1 minute", ... "3 years" for an age in seconds (negative: just
// now); cut to the buffer (nothing written when size is 0).
void FormatRelativeTime(std::int64_t seconds, char* buffer, std::size_t size);

// The colour TimeAgo draws an age in.
Color time_ago_color(std::int64_t seconds, bool color_by_age);

// A clock icon and the relative time of an age in seconds; returns the rectangle it took.
Rect TimeAgo(Context& ctx, const WidgetId& id, std::int64_t seconds, const TimeAgoOptions& options);

}  // namespace zentra
