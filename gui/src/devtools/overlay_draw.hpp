#pragma once

// Drawing helpers of the overlays: formatted text into fixed buffers, the widgets of the
// current frame.

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "zentra/core/context.hpp"
#include "zentra/paint/draw_list.hpp"

namespace zentra::devtools::detail {

// Formatted text (at most 127 bytes) at (x, y).
[[gnu::format(printf, 6, 7)]] inline void textf(paint::DrawList& dl, float x, float y,
                                                const Color& color, float size, const char* fmt,
                                                ...) {
    char buffer[128];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    if (n <= 0) return;
    const std::size_t len = static_cast<std::size_t>(n) < sizeof buffer
                                ? static_cast<std::size_t>(n)
                                : sizeof buffer - 1;
    dl.add_text({x, y}, std::string_view(buffer, len), color, size);
}

// The longest start of s of at most max bytes that does not end inside a UTF-8 sequence, so
// that a shortened name never shows half a character.
inline std::string_view utf8_prefix(std::string_view s, std::size_t max) {
    if (s.size() <= max) return s;
    std::size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

inline void text(paint::DrawList& dl, float x, float y, const Color& color, float size,
                 std::string_view s) {
    dl.add_text({x, y}, s, color, size);
}

// The widget's rectangle (x, y, x + w, y + h).
inline Rect widget_rect(const WidgetState& s) { return Rect(s.x, s.y, s.x + s.w, s.y + s.h); }

// True when the widget was submitted in the context's current frame.
inline bool submitted_now(const Context& ctx, const WidgetState& s) {
    return s.frame == ctx.frame();
}

// Widgets submitted in the current frame.
inline std::size_t count_submitted(const Context& ctx) {
    std::size_t n = 0;
    for (const auto& slot : ctx.widgets())
        if (submitted_now(ctx, slot.value)) ++n;
    return n;
}

// Two rectangles overlap with positive area.
inline bool overlaps(const Rect& a, const Rect& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

inline Color with_alpha(Color c, float a) {
    c.a = a;
    return c;
}

}  // namespace zentra::devtools::detail
