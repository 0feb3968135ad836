#pragma once

// Headless driver for widget tests: a context with a fake text measure, synthetic input and
// helpers to find recorded draw commands.

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zentra/core/context.hpp"
#include "zentra/core/theme.hpp"

namespace zentra::test {

// The fake measure: every byte is 7 px wide at size 14 (0.5 x size).
inline float fake_text_width(std::string_view text, float size, void*) {
    return static_cast<float>(text.size()) * size * 0.5f;
}

struct WidgetHarness {
    Context ctx;
    std::uint64_t now_ns = 1'000'000'000;
    Theme theme = themes::dark();

    explicit WidgetHarness(float scale = 1.0f) {
        static int user_tag = 0;
        ctx.text_cache().width = &fake_text_width;
        ctx.text_cache().user = &user_tag;
        ctx.ui_scale().content_scale = scale;
        ctx.set_theme_override(&theme);
    }

    // One frame: time advances by step_ms first; the body runs between begin and end.
    void frame(const std::function<void(Context&)>& body, std::uint64_t step_ms = 16) {
        now_ns += step_ms * 1'000'000;
        ctx.begin_frame(now_ns);
        body(ctx);
        ctx.end_frame();
    }

    void move(float x, float y) { ctx.input().on_cursor_pos({x, y}); }
    void press(float x, float y) {
        move(x, y);
        ctx.input().on_mouse_button(0, true);
    }
    void release(float x, float y) {
        move(x, y);
        ctx.input().on_mouse_button(0, false);
    }
    void key(int key, int mods = 0) { ctx.input().on_key(key, KeyAction::Press, mods); }
    void focus(const WidgetId& id) { ctx.set_focus(id); }

    // Commands of one kind on a layer, in recording order.
    template <class T>
    std::vector<T> commands(std::size_t layer = 0) const {
        std::vector<T> out;
        for (const paint::DrawCommand& c : ctx.draw_list().layer(layer))
            if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
        return out;
    }
    template <class T>
    std::size_t count(std::size_t layer = 0) const {
        return commands<T>(layer).size();
    }
    // Texts of a layer as strings, in recording order.
    std::vector<std::string> texts(std::size_t layer = 0) const {
        std::vector<std::string> out;
        for (const paint::Text& t : commands<paint::Text>(layer))
            out.emplace_back(t.text, static_cast<std::size_t>(t.length));
        return out;
    }
    // The first text command with this content on a layer, or null.
    std::optional<paint::Text> text(std::string_view s, std::size_t layer = 0) const {
        for (const paint::Text& t : commands<paint::Text>(layer))
            if (std::string_view(t.text, static_cast<std::size_t>(t.length)) == s) return t;
        return std::nullopt;
    }
    bool in_focus_list(const WidgetId& id) const {
        for (const FocusEntry& e : ctx.focusables())
            if (e.id == id && e.enabled) return true;
        return false;
    }
};

// Colours equal within float rounding.
inline bool near(const Color& a, const Color& b, float eps = 1e-4f) {
    return std::abs(a.r - b.r) < eps && std::abs(a.g - b.g) < eps && std::abs(a.b - b.b) < eps &&
           std::abs(a.a - b.a) < eps;
}

}  // namespace zentra::test
