/*
 * Draws the clickable widgets, button, split button and toggle, and an icon that shows a tooltip.
 * Each call runs through one WidgetFrame: it sizes and places itself, reads this frame's input,
 * draws, and returns what happened. The open flag of the split button and the value of the toggle
 * belong to the caller and are changed through pointers, before the part that shows them is drawn.
 * Lists and tooltips go to a higher layer so that they cover their neighbours.
 */
#include "zentra/widgets/button.hpp"

#include <algorithm>
#include <vector>

namespace zentra {

// Gives background, hover, pressed, text and border, in that order. Success, Warning, Danger and
// Info derive hover and pressed by scaling one theme colour up and down, while Primary and
// Secondary use separate theme entries. An unknown variant is treated as Primary.
ButtonColors GetButtonColors(ButtonVariant variant, const Theme& theme) {
    const ThemeColors& c = theme.colors;
    const Color white(1, 1, 1, 1);
    switch (variant) {
        case ButtonVariant::Secondary:
            return {c.button_bg, c.button_hover, c.button_pressed, c.text_primary, c.border};
        case ButtonVariant::Success:
            return {c.success, scale_rgb(c.success, 1.15f), scale_rgb(c.success, 0.85f), white,
                    c.success};
        case ButtonVariant::Warning:
            // The text is nearly black here, where the other variants with a coloured fill use
            // white.
            return {c.warning, scale_rgb(c.warning, 1.1f), scale_rgb(c.warning, 0.9f),
                    Color(0.1f, 0.1f, 0.1f, 1), c.warning};
        case ButtonVariant::Danger:
            return {c.error, scale_rgb(c.error, 1.15f), scale_rgb(c.error, 0.85f), white, c.error};
        case ButtonVariant::Info:
            return {c.info, scale_rgb(c.info, 1.15f), scale_rgb(c.info, 0.85f), white, c.info};
        case ButtonVariant::Ghost:
            // The background is fully transparent, so hover and press appear as thin veils of the
            // text colour over whatever lies behind.
            return {Color(0, 0, 0, 0), c.text_primary.with_alpha(0.1f),
                    c.text_primary.with_alpha(0.15f), c.text_primary, c.border};
        case ButtonVariant::Primary:
        default:
            return {c.accent, c.accent_hover, c.accent_pressed, white, c.accent};
    }
}

ButtonColors GetButtonColors(ButtonVariant variant) {
    return GetButtonColors(variant, current_theme());
}

// A width or height of zero or less means automatic size. The interaction runs before the drawing,
// so colours and shadow follow this frame's input.
WidgetResult Button(Context& ctx, const WidgetId& id, std::string_view label, float width,
                    float height, ButtonVariant variant) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float size = kWidgetTextSize * s;
    const float tw = f.measure(label, size);
    float w = width > 0.0f ? f.px(width) : tw + 2.0f * 12.0f * s;
    // The minimum also holds for a width the caller gave. At scale 1 a 30 wide label needs 30 + 24
    // = 54 and gets 60, while a 100 wide one gets 124.
    w = std::max(w, 60.0f * s);
    const float h =
        height > 0.0f ? f.px(height) : std::max(24.0f * s, size * f.line_ratio() + 2.0f * 6.0f * s);
    const ItemResult& item = f.interact(w, h, true, 0);
    const Rect& r = item.rect;
    const bool disabled = item.disabled;

    // Reported before drawing; the result is kept and returned at the end.
    const WidgetResult result = f.finish(item_flags(item));
    f.accessible(label, AccessibilityRole::Button,
                 disabled ? kAccessibleDisabled : (item.held ? kAccessiblePressed : 0));

    const ButtonColors colors = GetButtonColors(variant, f.theme());
    // Disabled is tested first, then held, then hovered, so a pressed button shows its pressed
    // colour although the mouse is also over it.
    Color target = colors.background;
    if (disabled)
        target = Color(colors.background.r * 0.5f, colors.background.g * 0.5f,
                       colors.background.b * 0.5f, colors.background.a * 0.6f);
    else if (item.held)
        target = colors.pressed;
    else if (item.hovered)
        target = colors.hover;
    // Everything below paints with the animated colour, not with the target.
    const Color fill = f.animate(target);

    paint::DrawList& dl = f.draw();
    if (!disabled)
        dl.add_state_glow(r.center(), 0.4f * r.width(), fill, item.hovered, item.held, 0.15f,
                          0.25f);
    const bool ghost = variant == ButtonVariant::Ghost;
    // The shadow offset: 5 under the mouse, 2 at rest, and none while held, so the button seems to
    // sink when pressed. Ghost buttons have no solid body and cast no shadow.
    const float elevation = ghost || item.held ? 0.0f : (item.hovered ? 5.0f * s : 2.0f * s);
    if (elevation > 0.5f)
        dl.add_rect_filled(
            {r.min_x + elevation, r.min_y + elevation, r.max_x + elevation, r.max_y + elevation},
            Color(0, 0, 0, 0.25f), 5.0f * s);
    dl.add_rect_filled(r, fill, 4.0f * s);
    if (ghost) dl.add_rect_outline(r, colors.border, f.px(1.5f), 4.0f * s);
    f.focus_ring(r, 4.0f * s);
    const Color text = disabled ? f.theme().colors.text_disabled : colors.text;
    dl.add_text({r.min_x + (r.width() - tw) * 0.5f, f.text_top(r.min_y, r.height(), size)}, label,
                text, size);
    return result;
}

// A button with a separate arrow that opens a list. The caller owns the open flag; if it is null,
// only the main part works and no list appears. A selected_item below zero means that no row was
// chosen.
SplitButtonResult SplitButton(Context& ctx, const WidgetId& id, std::string_view label,
                              std::span<const SplitButtonItem> items, bool* open,
                              const SplitButtonStyle& style) {
    constexpr float kHeight = 32.0f;
    constexpr float kArrow = 28.0f;
    constexpr float kRow = 30.0f;
    WidgetFrame f(ctx, id);
    SplitButtonResult result;
    const bool has_items = !items.empty();
    // One arrow width is for the arrow part and the other gives 14 on each side of the label.
    const float w = f.measure(label, 14.0f) + 2.0f * kArrow;
    // Rows plus 4 of padding above and below: three items give 98, which makes the whole widget 32
    // + 2 + 98 = 132 high when open.
    const float d = static_cast<float>(items.size()) * kRow + 8.0f;
    // The reserved height uses the flag as it was when the call began, so a click on the arrow
    // changes the layout from the next frame on, though the list is drawn at once.
    const bool was_open = open != nullptr && *open;
    const float h = was_open && has_items ? kHeight + 2.0f + d : kHeight;
    const Rect bounds = f.place(w, h);
    result.bounds = bounds;
    const float x = bounds.min_x;
    const float y = bounds.min_y;
    const Rect main_part{x, y, x + w - kArrow, y + kHeight};
    const Rect arrow{x + w - kArrow, y, x + w, y + kHeight};
    const Rect dropdown{x, y + 34.0f, x + w, y + 34.0f + d};
    const bool main_hovered = f.hovers(main_part);
    const bool arrow_hovered = f.hovers(arrow);

    // Clicks are releases of the left button this frame.
    const bool click = !f.layout_disabled() && f.input().mouse_released[0];
    // At most one branch runs. A click inside the open list matches none of them and is left for
    // the row loop, which needs the flag still set to be reached. A click anywhere else closes the
    // list.
    if (click && open != nullptr) {
        if (main_hovered) {
            result.main_clicked = true;
            *open = false;
        } else if (arrow_hovered) {
            *open = !*open;
        } else if (*open && (!has_items || !f.hovers(dropdown))) {
            *open = false;
        }
    } else if (click && main_hovered) {
        result.main_clicked = true;
    }

    paint::DrawList& dl = f.draw();
    dl.add_rect_filled({x, y, x + w, y + kHeight},
                       main_hovered || arrow_hovered ? style.hover : style.normal, 4.0f);
    dl.add_line({x + w - kArrow, y + 6.0f}, {x + w - kArrow, y + 26.0f},
                Color(0.2f, 0.45f, 0.8f, 1), 1.0f);
    dl.add_text({x + 14.0f, y + 9.0f}, label, style.text, 14.0f);
    const float c = x + w - 14.0f;
    dl.add_line({c - 5.0f, y + 14.0f}, {c, y + 18.0f}, style.text, 1.5f);
    dl.add_line({c + 5.0f, y + 14.0f}, {c, y + 18.0f}, style.text, 1.5f);

    if (open != nullptr && *open && has_items) {
        // The list hangs below the button over whatever is drawn there later in the frame.
        LayerScope layer(ctx, 1);
        dl.add_rect_filled(dropdown, Color(0.18f, 0.18f, 0.22f, 1), 6.0f);
        dl.add_rect_outline(dropdown, Color(0.3f, 0.3f, 0.35f, 1), 1.0f, 6.0f);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // 38 is the button height, the gap of 2 and the top padding of 4, so the rows fit
            // inside the dropdown rectangle.
            const float top = y + 38.0f + kRow * static_cast<float>(i);
            const Rect row{x + 4.0f, top, x + w - 4.0f, top + kRow};
            const bool enabled = !items[i].disabled;
            // A disabled row never counts as hovered, so clicking it, or the padding round the
            // rows, leaves the list open.
            const bool row_hovered = enabled && f.hovers(row);
            if (row_hovered) {
                dl.add_rect_filled(row, Color(0.25f, 0.28f, 0.35f, 1), 3.0f);
                // Neighbouring rows share an edge. The test on selected_item lets only the first
                // match count if the mouse is on it.
                if (click && result.selected_item < 0) {
                    result.selected_item = static_cast<int>(i);
                    *open = false;
                }
            }
            dl.add_text({x + 12.0f, top + 8.5f}, items[i].label,
                        enabled ? Color(0.9f, 0.9f, 0.95f, 1) : Color(0.5f, 0.5f, 0.55f, 1), 13.0f);
        }
    }

    const bool chosen = result.main_clicked || result.selected_item >= 0;
    f.finish(chosen ? kWidgetClicked : 0);
    f.accessible("Split button", AccessibilityRole::Button);
    return result;
}

// Flips the caller's value on a mouse release over the track or on key activation. A null value
// shows as off and cannot change. The label is not part of the mouse target.
WidgetResult Toggle(Context& ctx, const WidgetId& id, std::string_view label, bool* value,
                    bool enabled, const ToggleOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    float W = o.width, H = o.height, inset = o.knob_inset;
    // Size classes 0 and 2 replace the sizes from the options; any other class keeps them. Scaling
    // comes afterwards, so it applies to both.
    if (o.size_class == 0) {
        W = 32.0f, H = 18.0f, inset = 1.5f;
    } else if (o.size_class == 2) {
        W = 56.0f, H = 30.0f, inset = 3.0f;
    }
    W *= s, H *= s, inset *= s;
    const float gap = o.label_gap * s;
    const bool with_label = o.show_label && !label.empty();
    // The label width is an estimate of 8 units per byte, not a measurement: "Wi-Fi" counts as 40
    // at scale 1.
    const float total = W + (with_label ? gap + static_cast<float>(label.size()) * 8.0f * s : 0.0f);

    const Vec2 at = f.cursor();
    const float x = at.x, y = at.y;
    const Rect whole{x, y, x + total, y + H};
    const Rect track{x, y, x + W, y + H};
    f.record(whole);
    const bool live = enabled && !f.layout_disabled();
    const bool hovered = live && f.hovers(track);

    bool on = value != nullptr && *value;
    bool changed = false;
    // Done before drawing, so the new position shows in the same frame. The key path does not need
    // the mouse to be over the track.
    if (value != nullptr && live &&
        ((hovered && f.input().mouse_released[0]) || f.key_activated())) {
        *value = !*value;
        on = *value;
        changed = true;
    }

    paint::DrawList& dl = f.draw();
    Color track_colour = on ? o.track_on : o.track_off;
    if (hovered)
        track_colour = Color(track_colour.r + 0.1f, track_colour.g + 0.1f, track_colour.b + 0.1f,
                             track_colour.a);
    if (!live) track_colour = track_colour.with_alpha(track_colour.a * 0.5f);
    dl.add_rect_filled(track, track_colour, H * 0.5f);

    // Registered before focused is asked, and with live, so that a disabled toggle is declared as
    // not focusable.
    f.focusable(track, live, 0);
    if (f.focused())
        dl.add_rect_outline({x - 2.0f, y - 2.0f, x + W + 2.0f, y + H + 2.0f},
                            f.theme().colors.focus_ring, 2.0f, H * 0.5f + 2.0f);

    // The knob fills the track height less the inset on both sides. In size class 2 at scale 1
    // that is 30 - 6 = 24, with its left edge at 3 when off and at 56 - 24 - 3 = 29 when on.
    const float D = H - 2.0f * inset;
    const float knob_left = x + (on ? W - D - inset : inset);
    const Vec2 centre{knob_left + D * 0.5f, y + H * 0.5f};
    dl.add_circle_filled({centre.x + s, centre.y + s}, D * 0.5f, o.knob_shadow);
    const float glow[3] = {o.track_on.r, o.track_on.g, o.track_on.b};
    dl.add_soft_glow(centre, 0.8f * D, glow, on && live, 0.4f);
    dl.add_circle_filled(centre, D * 0.5f, live ? o.knob : o.knob.with_alpha(o.knob.a * 0.7f));

    if (o.show_state_text) {
        const std::string_view text = on ? o.on_text : o.off_text;
        // The text goes in the part of the track that the knob leaves free: the left when on, the
        // right when off.
        const float tx = on ? x + inset + 2.0f : x + inset + D + 2.0f;
        dl.add_text({tx, y + (H - 10.0f * s) * 0.5f}, text,
                    o.label_color.with_alpha(o.label_color.a * 0.8f), 10.0f * s);
    }
    if (with_label)
        dl.add_text({x + W + gap, y + (H - 14.0f * s) * 0.5f}, label,
                    live ? o.label_color : o.label_color.with_alpha(o.label_color.a * 0.5f),
                    14.0f * s);

    f.advance_layout(whole);

    std::uint8_t flags = 0;
    if (hovered) flags |= kWidgetHovered;
    if (hovered && f.input().mouse_down[0]) flags |= kWidgetHeld;
    if (f.focused()) flags |= kWidgetFocused;
    // A flip by key sets these flags too, so callers need not tell mouse and keyboard apart.
    if (changed) flags |= kWidgetClicked | kWidgetChanged;
    const WidgetResult result = f.finish(flags);
    f.fold_value(static_cast<std::uint8_t>(on ? 1 : 0));
    f.accessible(label, AccessibilityRole::Checkbox,
                 static_cast<std::uint16_t>((on ? kAccessibleChecked : 0) |
                                            (live ? 0 : kAccessibleDisabled)));
    return result;
}

// Draws a round icon and, while the mouse is over it, a tooltip. An empty text shows the icon
// alone.
InfoIconResult InfoIcon(Context& ctx, const WidgetId& id, std::string_view text,
                        const InfoIconOptions& o) {
    WidgetFrame f(ctx, id);
    InfoIconResult result;
    const Rect r = f.place(o.size, o.size);
    result.rect = r;
    result.hovered = f.hovers(r);
    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(
        r, result.hovered ? Color(0.2f, 0.2f, 0.25f, 0.8f) : Color(0.2f, 0.2f, 0.25f, 1),
        o.size * 0.5f);
    const float iw = f.measure("i", 11.0f);
    const Vec2 c = r.center();
    dl.add_text({c.x - iw * 0.5f, c.y - 5.5f}, "i",
                result.hovered ? Color(0.55f, 0.65f, 0.9f, 1) : Color(0.45f, 0.45f, 0.5f, 1),
                11.0f);
    if (result.hovered && !text.empty()) {
        LayerScope layer(ctx, 1);
        const float one_line = f.measure(text, 12.0f) + 20.0f;
        // The 20 is 10 of padding on each side, which is taken off again to get the width for
        // wrapping.
        const float tw = std::min(o.max_tooltip_width, one_line);
        // A text wider than the widest box breaks at spaces, and the box grows by a line for
        // each: on one line it would run out of its box and across the widgets beside it.
        constexpr float kLineStep = 16.0f;
        const float wrap = tw - 20.0f;
        std::vector<TextMeasureCache::Line> lines;
        // A text that fits skips the wrapping and leaves lines empty, which the height below
        // counts as one line.
        if (one_line > tw) lines = ctx.text_cache().wrap_lines(text, wrap, 12.0f);
        const float th =
            24.0f + static_cast<float>(std::max<std::size_t>(lines.size(), 1) - 1) * kLineStep;
        const float left = c.x - tw * 0.5f;
        float top = r.min_y - th - 4.0f;
        // The box normally sits 4 above the icon. For an icon at y 20 with one line that would be
        // 20 - 24 - 4 = -8, outside the window, so it moves below instead.
        if (top < 0.0f) top = r.max_y + 4.0f;
        const Rect box{left, top, left + tw, top + th};
        dl.add_rect_filled(box, Color(0.18f, 0.18f, 0.24f, 1), 4.0f);
        dl.add_rect_outline(box, Color(0.28f, 0.28f, 0.35f, 1), 1.0f, 4.0f);
        add_wrapped_text(dl, {left + 10.0f, top + 6.0f}, text, lines, kLineStep,
                         Color(0.85f, 0.85f, 0.9f, 1), 12.0f);
    }
    f.finish(0);
    f.accessible(text, AccessibilityRole::Button);
    return result;
}

}  // namespace zentra
