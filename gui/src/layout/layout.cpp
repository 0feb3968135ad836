// UI scale, the layout cursor and the context's interaction services.

#include <algorithm>
#include <cmath>

#include "zentra/core/context.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/paint/effects.hpp"

namespace zentra {

// Turns the current and reference sizes into one scale. A reference of zero or less counts as a
// ratio of 1, which avoids the division. For a 1920x1080 reference shown at 2560x1080 the ratios
// are 1.333 and 1: modes 0 and 1 give 1, mode 2 gives 1.333 and mode 3 gives about 1.167.
float UiScale::factor() const {
    const float rx = reference_width > 0.0f ? current_width / reference_width : 1.0f;
    const float ry = reference_height > 0.0f ? current_height / reference_height : 1.0f;
    float f = 1.0f;
    switch (fit_mode) {
        case 0:
        case 1:
            f = std::min(rx, ry);
            break;
        case 2:
            f = std::max(rx, ry);
            break;
        case 3:
            f = (rx + ry) * 0.5f;
            break;
        default:
            f = 1.0f;
            break;
    }
    // The content scale goes in before the clamp, so the limits hold for the final factor.
    // std::clamp requires minimum to be no greater than maximum.
    f *= content_scale;
    return std::clamp(f, minimum, maximum);
}

namespace {

// Steps 2 and 3 of placement: grows the frame's bounds and moves its cursor past the item.
void place(LayoutFrame& f, float w, float h) {
    // The bounds are taken before the cursor moves, and they use the item's own size, so the
    // spacing after the last item does not count. An item 50 wide at x 10 with spacing 8 gives
    // max_x 60 and, in a horizontal frame, a cursor at 68.
    f.min_x = std::min(f.min_x, f.cursor_x);
    f.min_y = std::min(f.min_y, f.cursor_y);
    f.max_x = std::max(f.max_x, f.cursor_x + w);
    f.max_y = std::max(f.max_y, f.cursor_y + h);
    f.line_extent = std::max(f.line_extent, h);
    if (f.horizontal)
        f.cursor_x += w + f.spacing;
    else
        f.cursor_y += h + f.spacing;
}

// A float truncated towards zero, kept as a float; values beyond the integer range (and NaN)
// pass through unchanged instead of overflowing a conversion.
float truncate_to_int(float v) { return std::trunc(v); }

}  // namespace

// Places an item at the cursor without any rounding, unlike next_item_rect. The position is copied
// first because place() moves the cursor. There must be at least one frame.
Vec2 LayoutState::advance(float w, float h) {
    LayoutFrame& f = frames.back();
    const Vec2 at{f.cursor_x, f.cursor_y};
    place(f, w, h);
    return at;
}

// Moves the cursor alone; the frame's bounds take in the new position when the next item is placed
// there.
void LayoutState::set_cursor(float x, float y) {
    frames.back().cursor_x = x;
    frames.back().cursor_y = y;
}

const Theme& Context::style() const {
    return theme_override_ != nullptr ? *theme_override_ : current_theme();
}

// Sizes are rounded and the corner is truncated, so the rectangle has whole coordinates, while the
// cursor itself keeps its fraction. With a horizontal cursor at 10.7, a width of 20.5 and spacing
// 4, the rectangle runs from 10 to 31 and the cursor moves to 35.7.
Rect Context::next_item_rect(float w, float h) {
    LayoutFrame& f = layout_.frames.back();
    const float W = std::round(w);  // halves away from zero
    const float H = std::round(h);
    const float X = truncate_to_int(f.cursor_x);
    const float Y = truncate_to_int(f.cursor_y);
    place(f, W, H);
    return {X, Y, X + W, Y + H};
}

// The child's bounds start as a single point at its cursor, so they grow from there and not from
// some unrelated origin. Items placed until end_child go into this frame, clipped to the overlap
// of clip and the enclosing clip.
void Context::begin_child(const Rect& clip, Vec2 cursor, float spacing) {
    LayoutFrame child;
    child.cursor_x = child.min_x = child.max_x = cursor.x;
    child.cursor_y = child.min_y = child.max_y = cursor.y;
    child.spacing = spacing;
    layout_.frames.push_back(child);
    push_clip_rect(clip, true);
}

void Context::end_child() {
    // The outermost frame stays in place even on an unmatched call, because placement reads
    // frames.back() without a check.
    if (layout_.frames.size() > 1)
        layout_.frames.pop_back();
    else
        stack_fault("end_child without an open child region");
    pop_clip_rect();
}

// Works out the pointer state from the input and active_ without changing either; item_behavior
// stores the outcome. A widget that is already active stays held when the pointer is dragged off
// it, but letting go out there gives no click, since a click needs hovered as well.
HoverResult Context::resolve_hover(const WidgetId& id, const Rect& rect) const {
    HoverResult r;
    r.hovered = rect.contains(input_.mouse_pos);
    const bool down = input_.mouse_down[0];
    r.was_active = id.hash == active_.hash;
    r.held = down && (r.hovered || r.was_active);
    r.clicked = !down && r.was_active && r.hovered;
    // A press and release that both fall between two frames (a quick tap, or a slow frame)
    // never shows the button down; it still clicks the widget under the pointer unless another
    // widget holds the pointer.
    const bool tapped = !down && input_.mouse_pressed[0] && input_.mouse_released[0];
    if (tapped && r.hovered && (active_.hash == 0 || r.was_active)) r.clicked = true;
    return r;
}

// Places the item, then resolves its pointer and keyboard state, then registers it. A disabled
// item still takes up its space and is registered as a widget, so the layout does not shift, but
// it reports no interaction and cannot receive focus.
ItemResult Context::item_behavior(const WidgetId& id, float w, float h, bool focusable,
                                  std::int32_t tab_order) {
    ItemResult result;
    result.disabled = layout_.disabled;
    result.rect = next_item_rect(w, h);
    if (!result.disabled) {
        const HoverResult r = resolve_hover(id, result.rect);
        // Each hovered item overwrites hot_, so among overlapping items the one submitted last
        // wins.
        if (r.hovered) hot_ = id;
        // The active widget gives up active_ on its first call with the button up. The released
        // flag below still works after that, because r.was_active was read before this change.
        if (r.held)
            active_ = id;
        else if (r.was_active)
            active_ = kNoId;
        result.hovered = r.hovered;
        result.held = r.held;
        result.clicked = r.clicked;
        result.was_active = r.was_active;
        result.released = r.was_active && !r.held;
        // Enter or Space on the focused widget counts as a click. It sets the result alone and
        // leaves active_ as it was, so no release follows.
        if (focusable && id.hash == focus_.hash &&
            (input_.key_pressed(kKeyEnter) || input_.key_pressed(kKeySpace))) {
            result.held = true;
            result.clicked = true;
        }
    }
    register_widget(id, result.rect);
    if (focusable && !result.disabled) register_focusable(id, result.rect, tab_order, true);
    return result;
}

void Context::register_focusable(const WidgetId& id, const Rect& rect, std::int32_t tab_order,
                                 bool enabled) {
    // Entries are unique by hash: registering an id again refreshes its entry in place and keeps
    // its position in the list.
    for (FocusEntry& e : focusables_) {
        if (e.id.hash == id.hash) {
            e.rect = rect;
            e.tab_order = tab_order;
            e.enabled = enabled;
            return;
        }
    }
    focusables_.push_back({id, rect, tab_order, enabled});
}

// Picks the next focus from its arguments alone and returns the id without storing it. Tab takes
// precedence over the arrows and steps through the sorted order, while arrows go to the nearest
// center on the requested side. Without a navigation key or an enabled entry, current comes back
// unchanged.
WidgetId Context::navigate_focus(const std::vector<FocusEntry>& focusables, const InputState& input,
                                 WidgetId current) {
    const bool tab = input.key_pressed(kKeyTab);
    int direction = -1;  // 0 down, 1 up, 2 right, 3 left
    if (!tab) {
        if (input.key_pressed(kKeyDown))
            direction = 0;
        else if (input.key_pressed(kKeyUp))
            direction = 1;
        else if (input.key_pressed(kKeyRight))
            direction = 2;
        else if (input.key_pressed(kKeyLeft))
            direction = 3;
        else
            return current;
    }

    std::vector<FocusEntry> sorted;
    sorted.reserve(focusables.size());
    for (const FocusEntry& e : focusables)
        if (e.enabled) sorted.push_back(e);
    // Explicit tab order comes first, then top to bottom, then left to right. The sort is stable,
    // so entries equal in all three keep their registration order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const FocusEntry& a, const FocusEntry& b) {
        if (a.tab_order != b.tab_order) return a.tab_order < b.tab_order;
        if (a.rect.min_y != b.rect.min_y) return a.rect.min_y < b.rect.min_y;
        return a.rect.min_x < b.rect.min_x;
    });
    if (sorted.empty()) return current;

    const auto it = std::find_if(sorted.begin(), sorted.end(),
                                 [&](const FocusEntry& e) { return e.id.hash == current.hash; });
    const bool found = it != sorted.end();
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(sorted.size());

    if (tab) {
        const bool back = input.has_modifiers(kModShift);
        if (!found) return back ? sorted.back().id : sorted.front().id;
        // The index is signed so that stepping back from 0 can reach -1 before it wraps. With
        // three entries, Tab on index 2 goes to 0 and Shift+Tab on index 0 goes to 2.
        std::ptrdiff_t i = (it - sorted.begin()) + (back ? -1 : 1);
        if (i < 0) i = n - 1;
        if (i >= n) i = 0;
        return sorted[static_cast<std::size_t>(i)].id;
    }

    if (!found) return sorted.front().id;
    const Vec2 c = it->rect.center();
    const FocusEntry* best = nullptr;
    float best_d2 = 0.0f;
    for (const FocusEntry& e : sorted) {
        if (&e == &*it) continue;
        const Vec2 p = e.rect.center();
        // The test compares centers strictly, so an entry level with the current one does not
        // qualify. From (50, 50) going down, (90, 70) at squared distance 2000 beats (50, 100) at
        // 2500, although it lies further to the side.
        const bool ok = direction == 0   ? p.y > c.y
                        : direction == 1 ? p.y < c.y
                        : direction == 2 ? p.x > c.x
                                         : p.x < c.x;
        if (!ok) continue;
        const float dx = p.x - c.x, dy = p.y - c.y;
        const float d2 = dx * dx + dy * dy;
        // The strict comparison leaves a tie with the entry that sorts first.
        if (best == nullptr || d2 < best_d2) {
            best = &e;
            best_d2 = d2;
        }
    }
    return best != nullptr ? best->id : current;
}

void Context::draw_focus_ring(const WidgetId& id, const Rect& rect, float corner_radius,
                              float time) {
    if (id.hash != focus_.hash) return;
    // The process-wide theme on purpose: the ring looks the same in every context.
    const Color c = current_theme().colors.focus_ring;
    // The glow is submitted before the ring. Its opacity swings between 0.1 and 0.5 as time
    // advances, and the zero offsets keep it centered on the widget.
    paint::ShadowStyle shadow;
    shadow.blur = 8.0f;
    shadow.offset_x = 0.0f;
    shadow.offset_y = 0.0f;
    shadow.opacity = 0.3f + 0.2f * std::sin(3.0f * time);
    shadow.spread = 2.0f;
    shadow.color = c;
    paint::draw_shadow(draw_list_, rect, corner_radius, shadow);
    paint::RingStyle ring;
    ring.width = 2.0f;
    ring.gap = 2.0f;
    ring.corner_radius = corner_radius;
    ring.color = c;
    ring.pulse = 0.2f;
    paint::draw_sdf_ring(draw_list_, rect, ring, time);
}

}  // namespace zentra
