#pragma once

// Layout and focus records the context keeps: UI scale inputs, the layout cursor stack, the
// frame's focusable widgets and the text-width cache. (The operations on them are the
// context's layout and interaction services.)

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zentra/core/geometry.hpp"
#include "zentra/core/id.hpp"

namespace zentra {

struct LayoutDebugHooks;

// Inputs of the UI scale factor.
struct UiScale {
    float reference_width = 1920.0f;
    float reference_height = 1080.0f;
    float current_width = 1920.0f;  // the render size, set every frame
    float current_height = 1080.0f;
    std::int32_t fit_mode = 0;   // 0, 1 smaller ratio; 2 larger; 3 mean; other: none
    float content_scale = 1.0f;  // the window's content scale
    float minimum = 0.5f;
    float maximum = 4.0f;

    // The factor widget sizes are multiplied by: the fit of the current size to the reference
    // size (by fit mode) times the content scale, clamped to [minimum, maximum].
    float factor() const;
};

// One level of the layout cursor stack.
struct LayoutFrame {
    float cursor_x = 10.0f;  // where the next item goes
    float cursor_y = 10.0f;
    float min_x = 10.0f;  // bounds of the items placed so far, including the start
    float min_y = 10.0f;
    float max_x = 10.0f;
    float max_y = 10.0f;
    float line_extent = 0.0f;  // tallest item seen
    bool horizontal = false;   // false: items go downwards
    float spacing = 8.0f;      // gap added after each item
};

// The layout cursor stack; never empty (the root frame stays).
struct LayoutState {
    std::vector<LayoutFrame> frames{LayoutFrame{}};
    bool disabled = false;                    // while true, placed widgets do not react
    LayoutDebugHooks* debug_hooks = nullptr;  // installed by developer tools for a frame

    // Back to the root frame only, not disabled. Run at every frame start.
    void reset() {
        frames.clear();
        frames.push_back(LayoutFrame{});
        disabled = false;
    }

    // Places an item of w x h (unrounded) in the innermost frame; returns its top-left corner.
    Vec2 advance(float w, float h);
    // Moves the innermost frame's cursor.
    void set_cursor(float x, float y);
};

// What item_behavior reports for a widget this frame.
struct ItemResult {
    Rect rect;
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    bool was_active = false;  // the widget was active when the interaction was resolved
    bool released = false;    // it was held and the button went up this frame (over it or not)
    bool disabled = false;

    // held_value when held, else hovered_value when hovered, else normal_value.
    float select(float held_value, float hovered_value, float normal_value) const {
        return held ? held_value : (hovered ? hovered_value : normal_value);
    }
};

// Pointer interaction of one widget rectangle.
struct HoverResult {
    bool hovered = false;
    bool held = false;
    bool clicked = false;
    bool was_active = false;
};

// One focusable widget of the frame.
struct FocusEntry {
    WidgetId id;
    Rect rect;
    std::int32_t tab_order = 0;
    bool enabled = true;
};

// Text metrics: the renderer's hooks, width estimates and a cache of measured widths.
struct TextMeasureCache {
    using WidthFn = float (*)(std::string_view text, float size, void* user);
    using MetricFn = float (*)(float size, void* user);

    // Hooks installed by the renderer; null until then. `user` is passed back to each.
    WidthFn width = nullptr;
    WidthFn advance_width = nullptr;
    MetricFn ascent = nullptr;
    MetricFn descent = nullptr;
    void* user = nullptr;

    float average_char_width = 7.5f;  // at size 14
    float line_height_ratio = 1.2f;   // line height / font size

    struct Entry {
        std::uint64_t key = 0;
        float width = 0.0f;
        std::uint32_t stamp = 0;
        bool valid = false;
    };
    // 512 sets of 2 ways: a screen of a few hundred distinct labels stays cached.
    static constexpr std::size_t kSets = 512;
    std::array<Entry, 2 * kSets> entries{};
    std::uint32_t stamp = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::uint64_t evictions = 0;
    bool enabled = true;

    // Width of text at a pixel size: the width hook's result when installed, else an estimate
    // from the average character width; cached by (text, size) when enabled.
    float measure(std::string_view text, float size);
    // Width of text straight from the width hook (with its user data), bypassing the cache;
    // measure() when no hook is installed. For callers that measure many prefixes of one text.
    float measure_uncached(std::string_view text, float size) {
        return width != nullptr ? width(text, size, user) : measure(text, size);
    }

    // Bytes of the longest head of the text that, with `suffix` after it, is at most max_width
    // wide, cut between UTF-8 sequences; text.size() when the whole text fits without it. For a
    // one-line text that must end inside its box ("Long name...").
    std::size_t fitting_prefix(std::string_view text, float max_width, float size,
                               std::string_view suffix = "...");
    // The text as one line that ends within max_width: whole when it fits, else its longest
    // head and "...".
    std::string fitted_text(std::string_view text, float max_width, float size);

    // (width of the text on one line, size x line ratio).
    Vec2 measure_size(std::string_view text, float size);
    // (largest line width, line count x size x line ratio) of the text wrapped at wrap_width;
    // (0, 0) when there are no lines.
    Vec2 measure_wrapped(std::string_view text, float wrap_width, float size);

    // One line of wrapped text: bytes [offset, offset + length) of the text.
    struct Line {
        std::size_t offset = 0;
        std::size_t length = 0;
        bool operator==(const Line&) const = default;
    };
    // Greedy word wrap: a newline ends a line; a line that grows wider than wrap_width breaks
    // at its last space (the space dropped), or before the letter that overflowed when it has
    // none, keeping at least one letter per line. No lines for empty text or wrap_width <= 0;
    // no empty last line after a final newline. Each letter (a whole UTF-8 sequence; a broken
    // one byte by byte) is measured alone, and a line never ends inside one.
    std::vector<Line> wrap_lines(std::string_view text, float wrap_width, float size);
    // The same lines, handed to visit(line) in order without building a vector.
    template <class Visit>
    void for_each_wrapped_line(std::string_view text, float wrap_width, float size, Visit&& visit);
};

template <class Visit>
void TextMeasureCache::for_each_wrapped_line(std::string_view text, float wrap_width, float size,
                                             Visit&& visit) {
    if (text.empty() || wrap_width <= 0.0f) return;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // Bytes of the letter at i: a whole UTF-8 sequence, or 1 for ASCII and broken bytes. A
    // break between the bytes of one letter would draw both halves as unknown glyphs.
    const auto letter = [&text](std::size_t i) -> std::size_t {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0xC2 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 1;
        if (n == 1 || i + n > text.size()) return 1;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 1;
        return n;
    };
    std::size_t b = 0;
    std::size_t sp = kNone;
    float w = 0.0f;
    for (std::size_t i = 0, n = 1; i < text.size(); i += n) {
        const char c = text[i];
        n = letter(i);
        if (c == '\n') {
            visit(Line{b, i - b});
            b = i + 1;
            sp = kNone;
            w = 0.0f;
            continue;
        }
        w += measure(text.substr(i, n), size);
        if (c == ' ') sp = i;
        if (w > wrap_width && b < i) {
            if (sp == kNone || sp <= b) {
                visit(Line{b, i - b});
                b = i;
                w = measure(text.substr(i, n), size);
            } else {
                visit(Line{b, sp - b});
                b = sp + 1;
                w = 0.0f;
                for (std::size_t k = b, m = 1; k < i + n; k += m) {
                    m = letter(k);
                    w += measure(text.substr(k, m), size);
                }
            }
            sp = kNone;
        }
    }
    if (b < text.size()) visit(Line{b, text.size() - b});
}

}  // namespace zentra
