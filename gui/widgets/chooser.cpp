/*
 * Lays out, draws and handles input for several choosers, each in a single call per frame. The
 * choice itself lives with the caller, in an int behind a pointer or in a state struct updated in
 * place, so it must be kept between frames; the combo box keeps its open flag in the widget's own
 * frame state. The loops over segments, tabs and sidebar rows judge what is selected before they
 * handle the mouse, so a choice made by mouse is highlighted on the next call.
 */
#include "zentra/widgets/chooser.hpp"

#include <algorithm>
#include <cstdio>

#include "zentra/paint/effects.hpp"

namespace zentra {

namespace {

// Key codes the choosers read beyond the library's named ones.
constexpr std::uint16_t kKeyHomeCode = 268;
constexpr std::uint16_t kKeyEndCode = 269;

// count must be at least 1: for 0, a non-negative value would give -1, so callers leave early when
// there is nothing to choose from. With count 3, 7 becomes 2 and -4 becomes 0.
int clamp_index(int value, int count) {
    return value < 0 ? 0 : (value >= count ? count - 1 : value);
}

}  // namespace

// An empty label list returns before the frame is made, so it takes no layout space. With a null
// selected the choice lives in a local that starts at 0 on each call, and a click is reported only
// in the result.
SegmentedControlResult SegmentedControl(Context& ctx, const WidgetId& id,
                                        std::span<const std::string_view> labels, int* selected,
                                        const SegmentedControlOptions& o) {
    SegmentedControlResult result;
    int dummy = 0;
    int& sel = selected != nullptr ? *selected : dummy;
    result.selected = sel;
    const int n = static_cast<int>(labels.size());
    if (n == 0) return result;

    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float font = o.font_size * s;
    float total = o.width * s;
    // Without a given width, the widest label sets the width of all segments. With 3 labels, a
    // widest text of 50, padding 12 and scale 1, each gets max(40, 50 + 24) = 74 and the control
    // is 222 wide.
    if (o.width <= 0.0f) {
        float widest = 0.0f;
        for (std::string_view l : labels) widest = std::max(widest, f.measure(l, font));
        total = static_cast<float>(n) * std::max(40.0f * s, widest + 2.0f * o.padding * s);
    }
    const float h = o.height * s;
    const Vec2 at = ctx.layout().advance(total, h);
    const Rect r{at.x, at.y, at.x + total, at.y + h};
    result.bounds = r;
    const ThemeColors& c = f.theme().colors;
    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(r, c.input_bg, o.rounding * s);
    dl.add_rect_outline(r, c.border, s, o.rounding * s);

    // The clamped index is written back to the caller, so a selection left over from a longer list
    // is corrected without setting changed.
    sel = clamp_index(sel, n);
    result.selected = sel;
    const bool click = f.input().mouse_clicked[0];
    for (int i = 0; i < n; ++i) {
        const Rect seg{r.min_x + static_cast<float>(i) * total / static_cast<float>(n), r.min_y,
                       r.min_x + static_cast<float>(i + 1) * total / static_cast<float>(n),
                       r.max_y};
        const bool hovered = f.hovers(seg);
        const bool is_selected = i == sel;
        if (is_selected) {
            const float in = 2.0f * s;
            dl.add_rect_filled({seg.min_x + in, seg.min_y + in, seg.max_x - in, seg.max_y - in},
                               c.accent, o.rounding * s - in);
        } else if (hovered) {
            dl.add_rect_filled(seg, c.button_hover.with_alpha(0.3f), o.rounding * s);
        }
        if (hovered && click && !is_selected) {
            sel = i;
            result.selected = i;
            result.changed = true;
        }
        const std::string_view label = labels[static_cast<std::size_t>(i)];
        const float lw = f.measure(label, font);
        dl.add_text({seg.min_x + (seg.width() - lw) * 0.5f, r.min_y + (h - font) * 0.5f}, label,
                    is_selected ? c.text_primary : c.text_secondary, font);
    }
    f.record_interaction(result.changed ? kWidgetClicked : 0);
    f.fold_value(sel);
    char value[48];
    std::snprintf(value, sizeof value, "%d of %zu", sel + 1, labels.size());
    f.accessible("Segmented Control", AccessibilityRole::Group).value.assign(value);
    f.record(r);
    return result;
}

namespace detail {

// Works on a local copy of the open flag: the release on the box, the keys and then the release on
// the list may change it, in that order, and it is stored back once before drawing. Up and Down
// move the selection even while the list is closed.
WidgetResult combo_box(Context& ctx, const WidgetId& id, std::string_view label,
                       std::span<const std::string_view> items, int* selected, float width) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float size = 14.0f * s;
    const int n = static_cast<int>(items.size());
    int dummy = 0;
    int& sel = selected != nullptr ? *selected : dummy;
    const float label_part = label.empty() ? 0.0f : f.measure(label, size) + 8.0f * s;
    const float box_w = width * s;
    const Rect item = ctx.next_item_rect(label_part + box_w, 24.0f * s);
    const Rect box{item.max_x - box_w, item.min_y, item.max_x, item.max_y};
    f.record(box);
    f.focusable(box, true, 0);
    // An out-of-range selection falls back to the first item, not the nearest: 9 with 3 items
    // becomes 0. With no items it is 0 as well, so each use of items[sel] below is guarded by n >
    // 0.
    if (sel < 0 || sel >= n) sel = 0;

    bool open = f.state().open;
    bool changed = false;
    bool toggled_by_mouse = false;
    const InputState& in = f.input();
    const bool released = !f.layout_disabled() && in.mouse_released[0];
    const bool hovered = f.hovers(box);
    // Keeps the context's active widget in step with the flag. The is_active test avoids clearing
    // the active mark of another widget.
    auto set_open = [&](bool v) {
        open = v;
        if (v)
            ctx.set_active(f.id());
        else if (ctx.is_active(f.id()))
            ctx.clear_active();
    };
    if (released && box.contains(in.mouse_pos)) {
        set_open(!open);
        toggled_by_mouse = true;
    }
    if (f.focused()) {
        ctx.capture_arrow_keys();
        if (in.key_pressed(kKeyEnter) || in.key_pressed(kKeySpace)) set_open(!open);
        if (open && in.key_pressed(kKeyEscape)) set_open(false);
        // Tab takes the focus on: the list would stay open over the widgets below, out of
        // reach of Escape.
        if (open && in.key_pressed(kKeyTab)) set_open(false);
        if (in.key_pressed(kKeyUp) && sel > 0) {
            --sel;
            changed = true;
        }
        if (in.key_pressed(kKeyDown) && sel < n - 1) {
            ++sel;
            changed = true;
        }
    }

    const float row_h = 20.0f * s;
    const float list_h = static_cast<float>(n) * row_h;
    const Vec2 display = ctx.display_size();
    // The list opens downwards, moves above the box if it would pass the lower margin, and is then
    // kept at least 4 pixels from the top. With a display height of 600, a box from 500 to 524 and
    // 6 rows of 20, 644 exceeds 596, so top becomes 380.
    float top = box.max_y;
    if (top + list_h > display.y - 4.0f) top = box.min_y - list_h;
    float left = box.min_x;
    if (box.max_x > display.x - 4.0f) left = display.x - box_w - 4.0f;
    left = std::max(left, 4.0f);
    top = std::max(top, 4.0f);
    const Rect list{left, top, left + box_w, top + list_h};
    // A release that toggled the box is spent. When the top margin pushes the list down over the
    // box, the same release would otherwise also pick the row under it and close the list.
    if (open && released && !toggled_by_mouse) {
        if (list.contains(in.mouse_pos) && n > 0) {
            // With top 380, rows of 20 and a mouse y of 435, 55 / 20 gives row 2. The min keeps a
            // release on the very bottom edge, which divides to n, inside the list. Picking the
            // current row closes the list without reporting a change.
            const int row = std::min(n - 1, static_cast<int>((in.mouse_pos.y - top) / row_h));
            changed = changed || row != sel;
            sel = row;
            set_open(false);
        } else if (!box.contains(in.mouse_pos)) {
            set_open(false);
        }
    }
    f.state().open = open;

    const ThemeColors& c = f.theme().colors;
    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(box, hovered ? c.button_hover : c.button_bg, 2.0f);
    dl.add_rect_outline(box, c.border, 1.0f, 2.0f);
    ctx.draw_focus_ring(f.id(), box, 2.0f, 0.0f);
    if (!label.empty())
        dl.add_text({item.min_x, item.min_y + (24.0f * s - size) * 0.5f}, label, c.text_primary,
                    size);
    if (n > 0)
        dl.add_text({box.min_x + 5.0f * s, box.min_y + (box.height() - size) * 0.5f},
                    items[static_cast<std::size_t>(sel)], c.text_primary, size);
    const Vec2 tip{box.max_x - 12.0f * s, box.center().y};
    dl.add_tri_filled({tip.x - 5.0f * s, tip.y - 2.5f * s}, {tip.x + 5.0f * s, tip.y - 2.5f * s},
                      {tip.x, tip.y + 2.5f * s}, c.text_secondary);
    if (open) {
        LayerScope layer(ctx, 1);
        paint::draw_shadow(dl, list, 2.0f, paint::ShadowStyle{});
        for (int i = 0; i < n; ++i) {
            const Rect row{left, top + static_cast<float>(i) * row_h, left + box_w,
                           top + static_cast<float>(i + 1) * row_h};
            dl.add_rect_filled(row, row.contains(in.mouse_pos) ? c.accent_hover : c.button_bg,
                               0.0f);
            dl.add_rect_outline(row, c.border, 1.0f, 0.0f);
            dl.add_text({left + 5.0f * s, row.min_y + (row_h - size) * 0.5f},
                        items[static_cast<std::size_t>(i)], c.text_primary, size);
        }
    }

    // The recorded flags differ from the returned ones: here clicked means that the box was
    // toggled by mouse and held that the widget is active, while the caller gets clicked for a
    // changed selection and held for an open list.
    f.record_interaction(static_cast<std::uint8_t>((toggled_by_mouse ? kWidgetClicked : 0) |
                                                   (hovered ? kWidgetHovered : 0) |
                                                   (ctx.is_active(f.id()) ? kWidgetHeld : 0)));
    f.fold(label.data(), label.size());
    f.fold_value(sel);
    f.fold_value(open);
    for (std::string_view it : items) f.fold(it.data(), it.size());
    AccessibilityInfo& info =
        f.accessible(label, AccessibilityRole::Combobox, open ? kAccessibleExpanded : 0);
    if (n > 0) info.value.assign(items[static_cast<std::size_t>(sel)]);

    WidgetResult result;
    result.flags = static_cast<std::uint8_t>(
        (changed ? kWidgetClicked | kWidgetChanged : 0) | (hovered ? kWidgetHovered : 0) |
        (open ? kWidgetHeld : 0) | (f.focused() ? kWidgetFocused : 0));
    return result;
}

}  // namespace detail

// Escape, a click outside and Enter end the menu before any drawing, so it vanishes in that same
// call; a mouse choice still draws it once more. An open menu without items draws nothing and
// keeps state.open set.
ContextMenuResult ContextMenu(Context& ctx, const WidgetId& id, ContextMenuState& state,
                              std::span<const MenuItem> items, const Vec2& area) {
    WidgetFrame f(ctx, id);
    ContextMenuResult result;
    result.open = state.open;
    if (!state.open || items.empty()) {
        f.record_interaction(0);
        return result;
    }
    const float s = f.scale();
    const int n = static_cast<int>(items.size());
    float widest = 0.0f;
    float height = 2.0f * 4.0f;
    for (const MenuItem& it : items) {
        // Text width is estimated from the string length, not measured. A label of 10 with a
        // shortcut of 6 needs 71.5 + 24 + 39.6 + 32 = 167.1, which lies between the limits of 160
        // and 280 applied below before scaling.
        float need = static_cast<float>(it.label.size()) * 13.0f * 0.55f + 2.0f * 12.0f;
        if (!it.icon.empty()) need += 8.0f + 16.0f;
        if (!it.shortcut.empty())
            need += static_cast<float>(it.shortcut.size()) * 12.0f * 0.55f + 32.0f;
        widest = std::max(widest, need);
        // This sum must match how far top moves in the drawing loop, or the rows run out of the
        // bounds. Three items with one separator need 8 + 3 * 28 + 9 = 101.
        height += 28.0f + (it.separator_after ? 2.0f * 4.0f + 1.0f : 0.0f);
    }
    const float width = std::min(280.0f, std::max(160.0f, widest)) * s;
    height *= s;
    float x = state.x, y = state.y;
    // A menu that would pass the right edge moves left by its whole width, so its right side meets
    // the requested point: x 700, width 200 and a scaled area of 800 give 500. The state keeps the
    // requested point, so this is worked out anew on each call.
    if (x + width > area.x * s) x = std::max(0.0f, x - width);
    if (y + height > area.y * s) y = std::max(0.0f, y - height);
    const Rect bounds{x, y, x + width, y + height};
    result.bounds = bounds;

    const InputState& in = f.input();
    auto close = [&] {
        state.open = false;
        state.hovered = -1;
        state.keyboard = -1;
        result.open = false;
    };
    auto finish = [&] {
        f.record(bounds);
        f.record_interaction(result.activated ? kWidgetClicked : 0);
        f.fold_value(result.index);
        f.accessible("Context menu", AccessibilityRole::Menu);
    };
    // Either button closes the menu when clicked outside, but only the left one activates a row. A
    // click inside that hits no enabled row leaves the menu open.
    const bool any_click = in.mouse_clicked[0] || in.mouse_clicked[1];
    if ((any_click && !bounds.contains(in.mouse_pos)) || in.key_pressed(kKeyEscape)) {
        close();
        finish();
        return result;
    }

    // Keyboard: walk the enabled entries with wrap-around (the arrows are the menu's while open).
    ctx.capture_arrow_keys();
    // Guards the two loops below, which would never end if all entries were disabled.
    const bool any_enabled =
        std::any_of(items.begin(), items.end(), [](const MenuItem& it) { return !it.disabled; });
    if (any_enabled && in.key_pressed(kKeyDown)) {
        int k = state.keyboard;
        do k = (k + 1) % n;
        while (items[static_cast<std::size_t>(k)].disabled);
        state.keyboard = k;
    }
    if (any_enabled && in.key_pressed(kKeyUp)) {
        // Raising -1, the value while no key has been used, to 0 makes the first Up land on the
        // last entry: with n = 4, (0 - 1 + 4) % 4 is 3, where -1 would give 2.
        int k = std::max(state.keyboard, 0);
        do k = (k - 1 + n) % n;
        while (items[static_cast<std::size_t>(k)].disabled);
        state.keyboard = k;
    }
    // The range check matters because the list may have become shorter since the index was stored.
    if (in.key_pressed(kKeyEnter) && state.keyboard >= 0 && state.keyboard < n &&
        !items[static_cast<std::size_t>(state.keyboard)].disabled) {
        result.activated = true;
        result.index = state.keyboard;
        close();
        finish();
        return result;
    }

    LayerScope layer(ctx, 1);
    paint::DrawList& dl = f.draw();
    dl.add_rect_filled({x + 2.0f * s, y + 2.0f * s, x + width + 2.0f * s, y + height + 2.0f * s},
                       Color(0, 0, 0, 0.35f), 6.0f * s);
    dl.add_rect_filled(bounds, Color(0.18f, 0.18f, 0.22f, 0.98f), 6.0f * s);
    dl.add_rect_outline(bounds, Color(0.3f, 0.3f, 0.35f, 0.6f), 1.0f, 6.0f * s);
    state.hovered = -1;
    const int keyboard = state.keyboard;
    float top = y + 4.0f * s;
    for (int i = 0; i < n; ++i) {
        const MenuItem& it = items[static_cast<std::size_t>(i)];
        const Rect row{x, top, x + width, top + 28.0f * s};
        const bool hovered = !it.disabled && row.contains(in.mouse_pos);
        if (hovered || (i == keyboard && !it.disabled)) {
            dl.add_rect_filled(row, Color(0.28f, 0.4f, 0.65f, 1), 0.0f);
            if (hovered) state.hovered = i;
        }
        const Color text =
            it.disabled ? Color(0.45f, 0.45f, 0.48f, 1) : Color(0.9f, 0.9f, 0.92f, 1);
        float lx = x + 12.0f * s;
        if (!it.icon.empty()) {
            dl.add_text({lx, top + (28.0f - 16.0f) * 0.5f * s}, it.icon, text, 16.0f * s);
            lx += (8.0f + 16.0f) * s;
        }
        dl.add_text({lx, top + (28.0f - 13.0f) * 0.5f * s}, it.label, text, 13.0f * s);
        if (!it.shortcut.empty())
            dl.add_text(
                {x + width - 12.0f * s - static_cast<float>(it.shortcut.size()) * 12.0f * 0.55f * s,
                 top + (28.0f - 12.0f) * 0.5f * s},
                it.shortcut,
                it.disabled ? Color(0.45f, 0.45f, 0.48f, 1) : Color(0.55f, 0.55f, 0.6f, 1),
                12.0f * s);
        // Only the first row hit counts. The loop goes on so that the rest of the menu is still
        // drawn, and close waits until after it.
        if (hovered && in.mouse_clicked[0] && !result.activated) {
            result.activated = true;
            result.index = i;
        }
        top += 28.0f * s;
        if (it.separator_after) {
            dl.add_line({x + 12.0f * s, top + 4.0f * s}, {x + width - 12.0f * s, top + 4.0f * s},
                        Color(0.3f, 0.3f, 0.35f, 1), s);
            top += (4.0f + 1.0f + 4.0f) * s;
        }
    }
    if (result.activated) close();
    finish();
    return result;
}

// Arrow, Home and End keys act before the drawing loop, so their new tab is highlighted in the
// same call. Pressing a close mark only reports the index; removing the tab is left to the caller.
TabBarResult TabBar(Context& ctx, const WidgetId& id, std::span<const std::string_view> tabs,
                    int* selected, float width, const TabBarOptions& o) {
    TabBarResult result;
    int dummy = 0;
    int& sel = selected != nullptr ? *selected : dummy;
    result.selected = sel;
    const int n = static_cast<int>(tabs.size());
    if (n == 0) return result;
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    sel = clamp_index(sel, n);
    const Vec2 at = ctx.layout().advance(width, o.height);
    const float x = at.x, y = at.y;
    const Rect bar{x, y, x + width, y + o.height};
    f.record(bar);
    f.focusable(bar, true, 0);

    // The bar width, less the gaps and an inset on both sides, is split evenly. With width 600, 3
    // tabs, spacing 4 and scale 1: (600 - 8 - 4) / 3 = 196. The maximum is applied last and so
    // wins over a larger minimum; zero or less means no maximum.
    float w =
        (width - static_cast<float>(n - 1) * o.spacing - 2.0f * 2.0f * s) / static_cast<float>(n);
    w = std::max(w, o.min_tab_width);
    if (o.max_tab_width > 0.0f && o.max_tab_width < w) w = o.max_tab_width;

    if (f.focused()) {
        ctx.capture_arrow_keys();
        const InputState& in = f.input();
        int next = sel;
        if (in.key_pressed(kKeyLeft)) next = std::max(0, next - 1);
        if (in.key_pressed(kKeyRight)) next = std::min(n - 1, next + 1);
        if (in.key_pressed(kKeyHomeCode)) next = 0;
        if (in.key_pressed(kKeyEndCode)) next = n - 1;
        if (next != sel) {
            sel = next;
            result.changed = true;
        }
    }

    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(bar, o.background, o.rounding);
    f.focus_ring(bar, o.rounding);
    const float size = 14.0f * s;
    const bool press = !f.layout_disabled() && f.input().mouse_pressed[0];
    for (int i = 0; i < n; ++i) {
        const float left = x + 2.0f * s + static_cast<float>(i) * (w + o.spacing);
        const Rect tab{left, y + 2.0f * s, left + w, y + o.height - 2.0f * s};
        const bool hovered = f.hovers(tab);
        bool is_selected = i == sel;
        if (hovered && press && !is_selected) {
            sel = i;
            result.changed = true;
        }
        if (is_selected) {
            dl.add_gaussian_splat(tab.center(), o.height * 0.5f, o.selected_color.with_alpha(0.15f),
                                  1.0f, 1.0f);
            dl.add_rect_filled(tab, o.selected_color, o.rounding);
        } else {
            dl.add_rect_filled(tab, hovered ? o.tab_hover_color : o.tab_color, o.rounding);
        }
        dl.add_text({left + o.text_padding, y + (o.height - size) * 0.5f},
                    tabs[static_cast<std::size_t>(i)],
                    is_selected ? o.selected_text_color : o.text_color, size);
        if (o.closable && (hovered || is_selected)) {
            const float edge = 12.0f * s;
            const Rect mark{tab.max_x - 4.0f * s - edge, y + (o.height - edge) * 0.5f,
                            tab.max_x - 4.0f * s, y + (o.height + edge) * 0.5f};
            const bool over = f.hovers(mark);
            const Vec2 c = mark.center();
            const float e = 0.3f * edge;
            const Color col = over ? f.theme().colors.error : f.theme().colors.text_secondary;
            dl.add_line({c.x - e, c.y - e}, {c.x + e, c.y + e}, col, 2.0f * s);
            dl.add_line({c.x + e, c.y - e}, {c.x - e, c.y + e}, col, 2.0f * s);
            // On a tab that was not yet selected, the same press has already selected it above, so
            // the caller can get changed and close_clicked together. The index refers to the tabs
            // as passed to this call.
            if (over && press) result.close_clicked = i;
        }
        if (is_selected)
            dl.add_rect_filled(
                {tab.min_x, y + o.height - 2.0f * s - s, tab.max_x, y + o.height - s},
                o.selected_color, 0.0f);
    }
    result.selected = sel;
    f.record_interaction(result.changed ? kWidgetClicked | kWidgetChanged : 0);
    f.fold_value(sel);
    f.fold_value(static_cast<std::uint32_t>(n));
    f.accessible("Tab Bar", AccessibilityRole::Tab)
        .value.assign(tabs[static_cast<std::size_t>(sel)]);
    return result;
}

// state.selected is not clamped: an index outside the items, such as -1, simply highlights no row.
// Unlike in TabBar, a click on the row already selected still sets changed.
NavigationSidebarResult NavigationSidebar(Context& ctx, const WidgetId& id,
                                          NavigationSidebarState& state,
                                          std::span<const NavItem> items, Vec2 position,
                                          const NavigationSidebarOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    NavigationSidebarResult result;
    // The width is fixed here for the whole call. The toggle changes state.collapsed further down,
    // and the new width applies from the next call on.
    const float W = (state.collapsed ? o.collapsed_width : o.width) * s;
    const float H = o.height * s;
    const float px = position.x, py = position.y;
    const Rect bounds{px, py, px + W, py + H};
    result.width = W;
    result.bounds = bounds;
    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(bounds, o.background, 0.0f);
    dl.add_line({px + W - 1.0f, py}, {px + W - 1.0f, py + H}, Color(0.22f, 0.22f, 0.25f, 1), 1.0f);
    const bool click = !f.layout_disabled() && f.input().mouse_clicked[0];

    float top = py;
    if (o.show_toggle) {
        const float b = 24.0f * s;
        const Rect button{px + 16.0f * s, py + (40.0f * s - b) * 0.5f, px + 16.0f * s + b,
                          py + (40.0f * s + b) * 0.5f};
        const bool over = f.hovers(button);
        const Color col = over ? Color(0.8f, 0.8f, 0.85f, 1) : Color(0.55f, 0.55f, 0.6f, 1);
        const Vec2 c = button.center();
        if (!state.collapsed) {
            for (float dy : {-0.15f * b, 0.0f, 0.15f * b})
                dl.add_line({c.x - b * 0.5f, c.y + dy}, {c.x + b * 0.5f, c.y + dy}, col, 2.0f);
        } else {
            dl.add_line({c.x - 3.0f, c.y - 5.0f}, {c.x + 3.0f, c.y}, col, 2.0f);
            dl.add_line({c.x - 3.0f, c.y + 5.0f}, {c.x + 3.0f, c.y}, col, 2.0f);
        }
        if (over && click) {
            state.collapsed = !state.collapsed;
            result.toggled = true;
        }
        top = py + 40.0f * s;
    }

    // Compares with the drawn width rather than state.collapsed, which the toggle may just have
    // flipped; otherwise labels could be drawn into a narrow bar for one frame. Both sides come
    // from the same expression, so the exact float comparison holds.
    const bool expanded = W == o.width * s;
    const float row_h = 40.0f * s;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const NavItem& it = items[i];
        // Rows that do not fit whole are neither drawn nor clickable. With height 400, scale 1,
        // the toggle shown and no separators, 40 + 9 * 40 = 400 leaves room for 9 rows.
        if (top + row_h > bounds.max_y) break;
        const Rect row{px, top, px + W, top + row_h};
        const bool hovered = !it.disabled && f.hovers(row);
        const bool is_selected = static_cast<int>(i) == state.selected;
        const Rect plate{px + 4.0f, top + 2.0f, px + W - 4.0f, row.max_y - 2.0f};
        if (is_selected)
            dl.add_rect_filled(plate, Color(0.22f, 0.35f, 0.55f, 0.5f), 6.0f * s);
        else if (hovered)
            dl.add_rect_filled(plate, Color(0.18f, 0.18f, 0.22f, 1), 6.0f * s);
        const Color text = it.disabled   ? Color(0.5f, 0.5f, 0.55f, 1)
                           : is_selected ? Color(0.55f, 0.75f, 1.0f, 1)
                                         : Color(0.78f, 0.78f, 0.8f, 1);
        if (!it.icon.empty())
            dl.add_text({px + 12.0f * s, top + (40.0f - 20.0f) * 0.5f * s}, it.icon, text,
                        20.0f * s);
        if (expanded) {
            dl.add_text({px + (12.0f + 20.0f + 12.0f) * s, top + (40.0f - 14.0f) * 0.5f * s},
                        it.label, text, 14.0f * s);
            if (it.badge > 0) {
                char count[16];
                const int chars = std::snprintf(count, sizeof count, "%d", it.badge);
                // Pill and text are sized by estimate: at scale 1 a badge of 12 gives 8 + 2 * 7 =
                // 22 for the pill and 10 for the text, which leaves 6 on either side.
                const float pw = (8.0f + static_cast<float>(chars) * 10.0f * 0.7f) * s;
                const float ph = 16.0f * s;
                const Rect pill{px + W - 12.0f * s - pw, top + (row_h - ph) * 0.5f,
                                px + W - 12.0f * s, top + (row_h + ph) * 0.5f};
                dl.add_rect_filled(pill, Color(0.85f, 0.25f, 0.25f, 1), 8.0f * s);
                dl.add_text(
                    {pill.min_x + (pw - static_cast<float>(chars) * 10.0f * 0.5f * s) * 0.5f,
                     pill.min_y + (16.0f - 10.0f) * 0.5f * s},
                    std::string_view(count, static_cast<std::size_t>(chars)), Color(1, 1, 1, 1),
                    10.0f * s);
            }
        }
        if (hovered && click) {
            state.selected = static_cast<int>(i);
            result.changed = true;
            result.clicked = static_cast<int>(i);
        }
        top = row.max_y;
        if (it.separator_after) {
            dl.add_line({px + 12.0f * s, top + 4.0f * s}, {px + W - 12.0f * s, top + 4.0f * s},
                        Color(0.22f, 0.22f, 0.25f, 1), 1.0f);
            top += 8.0f * s;
        }
    }
    f.record(bounds);
    f.record_interaction(result.changed ? kWidgetClicked : 0);
    f.fold_value(state.selected);
    f.fold_value(state.collapsed);
    f.accessible("Navigation sidebar", AccessibilityRole::Menu);
    return result;
}

}  // namespace zentra
