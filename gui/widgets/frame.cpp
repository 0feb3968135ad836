/*
 * Shared plumbing for one widget, identified by an id resolved at construction: it gets a rect,
 * reads input, registers focus and accessibility data, animates colours and records a result.
 * State that outlives a call sits in the Context, while the last item result is kept in item_.
 * Layout only moves on when advance_layout is called, and the free functions at the end handle
 * flags, colours and wrapped text.
 */
#include "zentra/widgets/frame.hpp"

#include <algorithm>

namespace zentra {

WidgetFrame::WidgetFrame(Context& ctx, const WidgetId& id)
    : ctx_(ctx), id_(ctx.resolve_id(id)), scale_(ctx.ui_scale().factor()) {}

// The returned reference points at item_, so later calls on this object change what the caller
// sees. The whole item is replaced here, including a rect stored earlier by place or record.
const ItemResult& WidgetFrame::interact(float w, float h, bool focusable, std::int32_t tab_order) {
    item_ = ctx_.item_behavior(id_, w, h, focusable, tab_order);
    return item_;
}

Rect WidgetFrame::place(float w, float h) {
    const Rect r = ctx_.next_item_rect(w, h);
    ctx_.register_widget(id_, r);
    item_.rect = r;
    return r;
}

void WidgetFrame::record(const Rect& rect) {
    ctx_.register_widget(id_, rect);
    item_.rect = rect;
}

// Needs at least one open layout frame, since back() on an empty container is undefined. The
// bounds grow on both axes, but the cursor moves on one: horizontally, x = 10 with width 80 and
// spacing 4 becomes 94.
void WidgetFrame::advance_layout(const Rect& rect) {
    LayoutFrame& f = ctx_.layout().frames.back();
    f.min_x = std::min(f.min_x, rect.min_x);
    f.min_y = std::min(f.min_y, rect.min_y);
    f.max_x = std::max(f.max_x, rect.max_x);
    f.max_y = std::max(f.max_y, rect.max_y);
    f.line_extent = std::max(f.line_extent, rect.height());
    if (f.horizontal)
        f.cursor_x += rect.width() + f.spacing;
    else
        f.cursor_y += rect.height() + f.spacing;
}

Vec2 WidgetFrame::cursor() const {
    const LayoutFrame& f = ctx_.layout().frames.back();
    return {f.cursor_x, f.cursor_y};
}

// A disabled layout makes this false, which also silences clicked and pressed.
bool WidgetFrame::hovers(const Rect& r) const {
    return !layout_disabled() && r.contains(ctx_.input().mouse_pos);
}

bool WidgetFrame::clicked(const Rect& r) const {
    return hovers(r) && ctx_.input().mouse_released[0];
}

bool WidgetFrame::pressed(const Rect& r) const {
    return hovers(r) && ctx_.input().mouse_pressed[0];
}

void WidgetFrame::focusable(const Rect& r, bool enabled, std::int32_t tab_order) {
    ctx_.register_focusable(id_, r, tab_order, enabled && !layout_disabled());
}

void WidgetFrame::focus_ring(const Rect& r, float corner_radius) {
    ctx_.draw_focus_ring(id_, r, corner_radius, 0.0f);
}

Color WidgetFrame::transition(const Color& target, std::uint32_t duration_ms, std::uint32_t part) {
    // The part number fills the low 32 bits, so one widget can run several colour animations side
    // by side.
    const std::uint64_t key = (static_cast<std::uint64_t>(id_.hash) << 32) | part;
    ColorAnimation& anim = ctx_.colour_animations().get(key);
    // A new entry starts at its target; otherwise the first sample would fade in from an unset
    // colour.
    if (!anim.valid) anim.snap_to(target);
    anim.set_target(target, duration_ms, Easing::OutCubic);
    return anim.sample(ctx_.now_ns());
}

// Weights the eased sample by 0.3 and the target by 0.7, so a channel sampled at 0.5 on its way to
// 1.0 yields 0.85.
Color WidgetFrame::animate(const Color& target, std::uint32_t part) {
    const Color sampled = transition(target, kWidgetColourMs, part);
    return {0.3f * sampled.r + 0.7f * target.r, 0.3f * sampled.g + 0.7f * target.g,
            0.3f * sampled.b + 0.7f * target.b, 0.3f * sampled.a + 0.7f * target.a};
}

float WidgetFrame::measure(std::string_view text, float size) const {
    return ctx_.text_cache().measure(text, size);
}

float WidgetFrame::descent(float size) const {
    const TextMeasureCache& m = ctx_.text_cache();
    return m.descent != nullptr ? m.descent(size, m.user) : 0.2f * size;
}

AccessibilityInfo& WidgetFrame::accessible(std::string_view label, AccessibilityRole role,
                                           std::uint16_t state) {
    // Every field below is reset because the entry may hold earlier values; callers fill in
    // specifics through the returned reference afterwards.
    AccessibilityInfo& info = ctx_.accessibility_entry(id_);
    info.label.assign(label);
    info.description.clear();
    info.value.clear();
    info.help.clear();
    info.role = role;
    info.state = state;
    info.value_min = 0.0f;
    info.value_max = 100.0f;
    info.value_now = 0.0f;
    info.item_count = 0;
    info.item_index = 0;
    info.flags = 0;
    return info;
}

WidgetResult WidgetFrame::finish(std::uint8_t flags) {
    WidgetResult result;
    // Bit 7 is dropped before recording, so 0x81 is stored and returned as 0x01.
    result.flags = static_cast<std::uint8_t>(flags & 0x7f);
    ctx_.hasher().record(id_, result);
    return result;
}

void WidgetFrame::record_interaction(std::uint8_t flags) {
    WidgetResult result;
    result.flags = static_cast<std::uint8_t>(flags & 0x7f);
    ctx_.hasher().record(id_, result);
}

std::uint8_t item_flags(const ItemResult& item) {
    return static_cast<std::uint8_t>((item.clicked ? kWidgetClicked : 0) |
                                     (item.hovered ? kWidgetHovered : 0) |
                                     (item.held ? kWidgetHeld : 0));
}

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
Color mix(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// Alpha is forced to 1, whatever c.a holds.
Color scale_rgb(const Color& c, float f) { return {c.r * f, c.g * f, c.b * f, 1.0f}; }

void add_wrapped_text(paint::DrawList& dl, Vec2 pos, std::string_view text,
                      std::span<const TextMeasureCache::Line> lines, float step,
                      const Color& colour, float size) {
    if (lines.empty()) {
        dl.add_text(pos, text, colour, size);
        return;
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Offsets must come from this same text, as substr throws when one lies past its end.
        // Empty pieces draw nothing but still take a row, because y depends on i.
        const std::string_view piece = text.substr(lines[i].offset, lines[i].length);
        if (!piece.empty())
            dl.add_text({pos.x, pos.y + static_cast<float>(i) * step}, piece, colour, size);
    }
}

}  // namespace zentra
