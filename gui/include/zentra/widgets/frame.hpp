#pragma once

// The frame every widget is built on. A widget function creates one WidgetFrame for its id and
// then only computes its sizes, draws and applies its own logic; the frame does what all
// widgets share: the id stack, scaled sizes, placement through the layout, hit testing and
// keyboard focus, the per-id colour animation, the accessibility entry and the packed result
// with its interaction record.
//
//     WidgetResult MyWidget(Context& ctx, const WidgetId& id, ...) {
//         WidgetFrame f(ctx, id);
//         const ItemResult& item = f.interact(f.px(120), f.px(24));
//         f.draw().add_rect_filled(item.rect, f.animate(target_colour), f.px(4));
//         f.accessible(label, AccessibilityRole::Button);
//         return f.finish(flags_from(item));
//     }
//
// Widgets know nothing of the program that uses them. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "zentra/core/context.hpp"
#include "zentra/core/theme.hpp"

namespace zentra {

// Text size of widgets before scaling.
inline constexpr float kWidgetTextSize = 14.0f;
// Length of a widget's colour transition.
inline constexpr std::uint32_t kWidgetColourMs = 100;

// The shared part of one widget call. Holds references into the context: create it at the top
// of the widget function and let it go out of scope at its end.
class WidgetFrame {
  public:
    // Starts a widget call: the id is resolved through the context's id stack (so the same
    // label in two scopes gives two widgets) and the UI scale factor is read once.
    WidgetFrame(Context& ctx, const WidgetId& id);

    WidgetFrame(const WidgetFrame&) = delete;
    WidgetFrame& operator=(const WidgetFrame&) = delete;

    Context& ctx() const { return ctx_; }
    // The resolved id: use it for every state lookup and sub-id (derive) of the widget.
    const WidgetId& id() const { return id_; }
    // The UI scale factor of this call.
    float scale() const { return scale_; }
    // A logical length in pixels at the UI scale.
    float px(float logical) const { return logical * scale_; }
    paint::DrawList& draw() const { return ctx_.draw_list(); }
    const InputState& input() const { return ctx_.input(); }
    // The theme the widget draws with (the context's override, else the current theme).
    const Theme& theme() const { return ctx_.style(); }
    // The frame's time (ns).
    std::uint64_t now() const { return ctx_.now_ns(); }
    // True while the layout is disabled: widgets are placed and drawn but do not react.
    bool layout_disabled() const { return ctx_.layout().disabled; }

    // --- Placement -------------------------------------------------------------------------

    // An interactive widget: takes the next layout rect of w x h pixels (rounded), resolves
    // hover, hold and click (and Enter or Space under keyboard focus), records the widget state
    // and last item, and registers it for keyboard focus when focusable and not disabled.
    const ItemResult& interact(float w, float h, bool focusable = true, std::int32_t tab_order = 0);
    // A passive widget: the next layout rect of w x h pixels (rounded), recorded as the
    // widget's state and the last item.
    Rect place(float w, float h);
    // Records a rect the widget placed itself (state and last item); the layout is untouched.
    void record(const Rect& rect);
    // Grows the innermost layout frame to include rect and moves its cursor past it, as if it
    // had been placed there (for widgets that place themselves at the cursor).
    void advance_layout(const Rect& rect);
    // The innermost layout frame's cursor.
    Vec2 cursor() const;
    // What interact resolved (all false before it is called).
    const ItemResult& item() const { return item_; }

    // --- Hit testing and focus ---------------------------------------------------------------

    // The pointer lies inside r (edges included) and the layout is not disabled.
    bool hovers(const Rect& r) const;
    // The left button went up this frame with the pointer inside r.
    bool clicked(const Rect& r) const;
    // The left button went down this frame with the pointer inside r.
    bool pressed(const Rect& r) const;
    // The left button went up this frame (anywhere).
    bool released_anywhere() const { return ctx_.input().mouse_released[0]; }
    // The widget holds keyboard focus.
    bool focused() const { return ctx_.is_focused(id_); }
    // The widget holds keyboard focus and the key was pressed (or repeated) this frame.
    bool key(std::uint16_t key) const { return focused() && ctx_.input().key_pressed(key); }
    // The widget holds keyboard focus and Enter or Space was pressed this frame.
    bool key_activated() const { return key(kKeyEnter) || key(kKeySpace); }
    // Registers the widget for keyboard navigation (for widgets that do not use interact).
    void focusable(const Rect& r, bool enabled, std::int32_t tab_order = 0);
    // Draws the focus ring (only while the widget holds focus), not pulsing.
    void focus_ring(const Rect& r, float corner_radius);

    // --- State -------------------------------------------------------------------------------

    // The widget's persistent state (created on first use); valid until the next lookup.
    WidgetState& state() { return ctx_.widget_state(id_); }

    // --- Colours -------------------------------------------------------------------------------

    // The colour to draw for a target colour: the widget's colour animation (snapped to the
    // target on first use) is retargeted over 100 ms, sampled now, and mixed 0.3 sampled +
    // 0.7 target per channel. `part` tells several animated parts of one widget apart.
    Color animate(const Color& target, std::uint32_t part = 0);
    // The widget's colour animation itself: snapped to the target on first use, retargeted over
    // duration_ms (out-cubic) and sampled now, without the mix of animate.
    Color transition(const Color& target, std::uint32_t duration_ms, std::uint32_t part = 0);

    // --- Text ----------------------------------------------------------------------------------

    // Width of a single line of text at a pixel size (cached).
    float measure(std::string_view text, float size) const;
    // The text metrics' line-height-to-size ratio.
    float line_ratio() const { return ctx_.text_cache().line_height_ratio; }
    // The descent of text at a size: the metrics' callback, else 0.2 x size.
    float descent(float size) const;
    // The top of a single line of text centred vertically in a box [top, top + height].
    float text_top(float top, float height, float size) const {
        return top + (height - (size + descent(size))) * 0.5f;
    }

    // --- Accessibility and result --------------------------------------------------------------

    // Fills the widget's accessibility entry for this frame in place (no allocation once its
    // strings have grown) and returns it for further fields.
    AccessibilityInfo& accessible(std::string_view label, AccessibilityRole role,
                                  std::uint16_t state = 0);

    // Packs the result flags and records (id, result) in the interaction hasher.
    WidgetResult finish(std::uint8_t flags);
    // Records (id, flags) in the interaction hasher, for widgets whose record differs from the
    // result they return.
    void record_interaction(std::uint8_t flags);
    // Folds the bytes of a value the widget holds into the interaction hasher (after finish).
    void fold(const void* bytes, std::size_t size) { ctx_.hasher().update(bytes, size); }
    template <class T>
    void fold_value(const T& value) {
        fold(&value, sizeof value);
    }

  private:
    Context& ctx_;
    WidgetId id_;
    float scale_;
    ItemResult item_;
};

// Result flags of an interactive item: clicked, hovered and held.
std::uint8_t item_flags(const ItemResult& item);

// a and b mixed per channel: a + (b - a) x t.
Color mix(const Color& a, const Color& b, float t);

// r, g and b multiplied by f (clamped), alpha 1.
Color scale_rgb(const Color& c, float f);

// Draws the text broken into `lines` (TextMeasureCache::wrap_lines), a line every `step` down
// from pos, empty lines left out; the whole text on one line when there are no lines.
void add_wrapped_text(paint::DrawList& dl, Vec2 pos, std::string_view text,
                      std::span<const TextMeasureCache::Line> lines, float step,
                      const Color& colour, float size);

}  // namespace zentra
