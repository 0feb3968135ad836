/*
 * Draws read-only lists and badges plus a checkbox, each in one call that works out sizes, draws
 * and reports the result. A WidgetFrame carries each drawn widget through the call: it supplies
 * scale, input and theme, and collects the bounds, the flags and the accessibility entry. Most
 * sizes come from the layout, while a badge is drawn where the caller puts it. Content stays with
 * the caller, and the only caller data changed here is the checkbox's bool.
 */
#include "zentra/widgets/list.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace zentra {

// Fills columns from top to bottom, then left to right. Five items in two columns give three rows:
// items 0 to 2 in the first column, 3 and 4 in the second.
Rect DescriptionList(Context& ctx, const WidgetId& id, std::span<const DescriptionItem> items,
                     const DescriptionListOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const std::size_t n = items.size();
    if (n == 0) {
        const Vec2 at = ctx.layout().advance(0.0f, 0.0f);
        const Rect empty{at.x, at.y, at.x, at.y};
        f.record(empty);
        return empty;
    }
    // At least one column, since the column width and the row count below both divide by it.
    const int cols = std::max(o.columns, 1);
    const float width = o.width * s;
    // The gaps of 16 between columns come off first. At scale 1, a width of 416 with two columns
    // gives (416 - 16) / 2 = 200 each, and without a label_width the value starts 0.4 * 200 = 80
    // into its column.
    const float cw = (width - static_cast<float>(cols - 1) * 16.0f * s) / static_cast<float>(cols);
    const float tw = o.label_width > 0.0f ? o.label_width * s : 0.4f * cw;
    const std::size_t rows =
        (n + static_cast<std::size_t>(cols) - 1) / static_cast<std::size_t>(cols);
    const float pad = o.row_padding * s, font = o.font_size * s;
    const float rh = 2.0f * pad + font;
    const float height = static_cast<float>(rows) * rh;
    const Vec2 at = ctx.layout().advance(width, height);
    const Rect r{at.x, at.y, at.x + width, at.y + height};
    const ThemeColors& c = f.theme().colors;
    paint::DrawList& dl = f.draw();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t column = cols == 1 ? 0 : i / rows;
        const std::size_t row = cols == 1 ? i : i % rows;
        const float cx = r.min_x + static_cast<float>(column) * (cw + 16.0f * s);
        const float ry = r.min_y + static_cast<float>(row) * rh;
        // Stripes go by the row within a column, not by item index, so they line up across
        // columns.
        if (o.striped && row % 2 == 1)
            dl.add_rect_filled({cx, ry, cx + cw, ry + rh}, Color(1, 1, 1, 0.05f), 0.0f);
        // The divider sits on a row's top edge and is skipped for row 0, so no line is drawn above
        // the list.
        if (o.show_dividers && row > 0)
            dl.add_line({cx, ry}, {cx + cw, ry}, c.border.with_alpha(c.border.a * 0.3f), s);
        dl.add_text({cx, ry + pad}, items[i].term, c.text_secondary, font);
        dl.add_text({cx + tw, ry + pad}, items[i].value, c.text_primary, font);
    }
    f.record(r);
    f.finish(0);
    f.fold_value(static_cast<std::uint32_t>(n));
    char value[48];
    std::snprintf(value, sizeof value, "%zu items", n);
    f.accessible("Description List", AccessibilityRole::Region).value.assign(value);
    return r;
}

// The badge is drawn at the given position and takes no layout space. A count of zero or less
// returns the default result before a frame is opened, except in the Dot style, which ignores the
// count.
BadgeResult Badge(Context& ctx, const WidgetId& id, int count, Vec2 position,
                  const BadgeOptions& o) {
    BadgeResult result;
    if (o.style != BadgeStyle::Dot && count <= 0) return result;
    WidgetFrame f(ctx, id);
    const ThemeColors& tc = f.theme().colors;
    // An alpha of 0 means that no custom colour is set, so a fully transparent one can't be
    // chosen. Variants other than Success and Warning use the error colour.
    const Color colour = o.custom_color.a != 0.0f             ? o.custom_color
                         : o.variant == BadgeVariant::Success ? tc.success
                         : o.variant == BadgeVariant::Warning ? tc.warning
                                                              : tc.error;
    const Vec2 m = f.input().mouse_pos;
    paint::DrawList& dl = f.draw();
    const float x = position.x, y = position.y;
    if (o.style == BadgeStyle::Dot) {
        const Vec2 c{x + 4.0f, y + 4.0f};
        const float dx = m.x - c.x, dy = m.y - c.y;
        // Compares squared distances to avoid a square root: 16 is the dot's radius of 4 squared.
        // The corners of its 8 by 8 bounds therefore don't count as hovered.
        result.hovered = dx * dx + dy * dy <= 16.0f;
        result.bounds = {x, y, x + 8.0f, y + 8.0f};
        dl.add_circle_filled(c, 4.0f, colour);
        f.record(result.bounds);
        f.finish(result.hovered ? kWidgetHovered : 0);
        f.accessible("Notification indicator", AccessibilityRole::Region);
        return result;
    }
    char text[16];
    const int max_count = static_cast<int>(o.max_count);
    int len = count > o.max_count ? std::snprintf(text, sizeof text, "%d+", max_count)
                                  : std::snprintf(text, sizeof text, "%d", count);
    // snprintf returns a negative value on failure, which becomes an empty text here. At most
    // seven characters are kept, well within the buffer. A count of 150 with a max_count of 99
    // shows as "99+".
    len = std::clamp(len, 0, 7);
    const std::string_view shown(text, static_cast<std::size_t>(len));
    const float tw = static_cast<float>(len) * o.font_size * 0.6f;
    // The text width is an estimate of 0.6 of the font size per character. The width never drops
    // below the height, so a single digit in a non-square badge gives a circle rather than a
    // narrow pill.
    const float width = std::max(2.0f * o.padding + tw, o.height);
    result.bounds = {x, y, x + width, y + o.height};
    result.hovered = result.bounds.contains(m);
    dl.add_rect_filled(result.bounds, colour,
                       o.shape == BadgeShape::Square ? 3.0f * f.scale() : o.height * 0.5f);
    dl.add_text({x + (width - tw) * 0.5f, y + (o.height - o.font_size) * 0.5f}, shown, o.text_color,
                o.font_size);
    f.record(result.bounds);
    f.finish(result.hovered ? kWidgetHovered : 0);
    // The real count is folded, not the shown text, so 100 and 150 differ even when both read
    // "99+".
    f.fold_value(count);
    f.accessible("Badge", AccessibilityRole::Region).value.assign(shown);
    return result;
}

// Levels without a case here, such as 0, 2 and those above 5, share the default blue.
Color activity_level_color(std::uint8_t level) {
    switch (level) {
        case 1:
            return {0.3f, 0.75f, 0.45f, 1};
        case 3:
            return {0.9f, 0.35f, 0.3f, 1};
        case 4:
            return {0.8f, 0.65f, 0.2f, 1};
        case 5:
            return {0.5f, 0.5f, 0.55f, 1};
        default:
            return {0.35f, 0.55f, 0.9f, 1};
    }
}

ActivityFeedResult ActivityFeed(Context& ctx, const WidgetId& id,
                                std::span<const ActivityItem> items, const ActivityFeedOptions& o) {
    WidgetFrame f(ctx, id);
    ActivityFeedResult result;
    std::size_t k = items.size();
    // A max_items of 0 or less means no limit. The items kept are the first ones of the span.
    if (o.max_items > 0) k = std::min(k, static_cast<std::size_t>(o.max_items));
    if (k == 0) {
        result.bounds = f.place(o.width, 20.0f);
        f.finish(0);
        f.accessible("Activity feed", AccessibilityRole::Group);
        return result;
    }
    // Used for both the total and the drawing, so the rows exactly fill the placed rect. The
    // heights follow the drawing below: 10 above, 16 for the title, 11 for the time and 10 under
    // it make 47, and a detail line adds 15. An avatar of 32 with the same margins needs 52.
    auto row_height = [&](const ActivityItem& it) {
        float h = it.detail.empty() ? 47.0f : 62.0f;
        if (o.show_avatar) h = std::max(h, 52.0f);
        return h;
    };
    float total = 0.0f;
    for (std::size_t i = 0; i < k; ++i) total += row_height(items[i]);
    const Rect r = f.place(o.width, total);
    result.bounds = r;
    const InputState& in = f.input();
    paint::DrawList& dl = f.draw();
    float t0 = r.min_y;
    for (std::size_t i = 0; i < k; ++i) {
        const ActivityItem& it = items[i];
        const float t1 = t0 + row_height(it);
        const Rect row{r.min_x, t0, r.min_x + o.width, t1};
        if (f.hovers(row)) {
            dl.add_rect_filled(row, Color(0.16f, 0.16f, 0.2f, 0.5f), 4.0f);
            if (in.mouse_clicked[0]) result.clicked = static_cast<int>(i);
        }
        float ty = t0 + 10.0f;
        float tx = r.min_x;
        if (o.show_timeline) {
            // The dot is centred on the avatar, 16 being half of 32, or on the 13-high title line
            // when there is no avatar.
            const float cy = o.show_avatar ? ty + 16.0f : ty + 6.5f;
            const float cx = r.min_x + 4.0f;
            dl.add_rect_filled({cx - 4.0f, cy - 4.0f, cx + 4.0f, cy + 4.0f},
                               activity_level_color(it.level), 4.0f);
            // The connector runs from the dot to the row's lower edge. The last row has none, so
            // the timeline ends at its dot.
            if (i + 1 < k)
                dl.add_line({cx, cy + 4.0f}, {cx, t1}, Color(0.22f, 0.22f, 0.28f, 1), 2.0f);
            tx = r.min_x + 18.0f;
        }
        if (o.show_avatar) {
            dl.add_rect_filled({tx, ty, tx + 32.0f, ty + 32.0f}, it.avatar_color, 16.0f);
            if (!it.avatar_text.empty())
                dl.add_text({tx + 16.0f - f.measure(it.avatar_text, 13.0f) * 0.5f, ty + 9.5f},
                            it.avatar_text, Color(0.95f, 0.95f, 1, 1), 13.0f);
            tx += 42.0f;
        }
        // Each line ends inside the row, cut to "..." when too long (an error message naming a
        // file runs far wider than a card); Copy Log and the toasts carry the whole text.
        const float room = row.max_x - tx;
        // tx and ty are captured by reference, so each change to ty between calls moves the next
        // line down.
        const auto line = [&](std::string_view text, const Color& colour, float size) {
            dl.add_text({tx, ty}, ctx.text_cache().fitted_text(text, room, size), colour, size);
        };
        line(it.title, Color(0.9f, 0.9f, 0.95f, 1), 13.0f);
        ty += 16.0f;
        if (!it.detail.empty()) {
            line(it.detail, Color(0.6f, 0.6f, 0.65f, 1), 12.0f);
            ty += 15.0f;
        }
        line(it.time, Color(0.45f, 0.45f, 0.5f, 1), 11.0f);
        t0 = t1;
    }
    f.finish(result.clicked >= 0 ? kWidgetClicked : 0);
    f.accessible("Activity feed", AccessibilityRole::Group);
    return result;
}

// The label is part of the click area. With a null value a click is still reported, but the state
// lives only for this call.
WidgetResult Checkbox(Context& ctx, const WidgetId& id, std::string_view label, bool* value) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float B = 24.0f * s, G = 8.0f * s, R = 4.0f * s, F = 14.0f * s;
    const float tw = f.measure(label, F);
    const ItemResult& item = f.interact(B + G + tw, B, true, 0);
    bool dummy = false;
    bool& v = value != nullptr ? *value : dummy;
    const bool toggled = item.clicked && !item.disabled;
    // Flipped before the state is folded, described and drawn, so the new state shows in the same
    // frame as the click.
    if (toggled) v = !v;

    f.record_interaction(item_flags(item));
    f.fold_value(static_cast<std::uint8_t>(v ? 1 : 0));
    f.accessible(label, AccessibilityRole::Checkbox,
                 item.disabled ? kAccessibleDisabled : (v ? kAccessibleChecked : 0));

    const ThemeColors& c = f.theme().colors;
    paint::DrawList& dl = f.draw();
    const Rect box{item.rect.min_x, item.rect.min_y, item.rect.min_x + B, item.rect.min_y + B};
    const Vec2 centre = box.center();
    if (v) {
        const float rgb[3] = {c.accent.r, c.accent.g, c.accent.b};
        dl.add_soft_glow(centre, 0.6f * B, rgb, true, 0.15f);
    }
    // The shadow offset shrinks while the box is held and grows on hover, which makes the box look
    // pressed or raised.
    const float shadow = item.held ? 1.0f : (item.hovered ? 2.5f : 1.5f);
    dl.add_rect_filled(
        {box.min_x + shadow, box.min_y + shadow, box.max_x + shadow, box.max_y + shadow},
        Color(0, 0, 0, 0.25f), R);
    Color target = v ? c.accent : c.button_bg;
    if (!item.disabled && item.hovered)
        target = Color(target.r + 0.1f, target.g + 0.1f, target.b + 0.1f, target.a);
    if (item.disabled)
        target = Color(target.r * 0.5f, target.g * 0.5f, target.b * 0.5f, target.a * 0.6f);
    // Only the fill colour goes through the transition; the outline, glow and tick switch at once.
    dl.add_rect_filled(box, f.transition(target, 120), R);
    dl.add_rect_outline(box, c.border, s, R);
    f.focus_ring(box, R);
    if (v) {
        // The tick is two strokes sharing point b. At scale 1, k is 8.4: the tick starts 6.72 left
        // of the centre, dips 5.04 below it and ends 7.56 to the right and 5.88 above.
        const float k = 0.35f * B;
        const Vec2 a{centre.x - 0.8f * k, centre.y};
        const Vec2 b{centre.x - 0.2f * k, centre.y + 0.6f * k};
        const Vec2 e{centre.x + 0.9f * k, centre.y - 0.7f * k};
        dl.add_line(a, b, c.text_primary, 2.5f * s);
        dl.add_line(b, e, c.text_primary, 2.5f * s);
    }
    dl.add_text({box.min_x + B + G, box.min_y + (B - (f.descent(F) + F)) * 0.5f}, label,
                item.disabled ? c.text_disabled : c.text_primary, F);

    WidgetResult result;
    result.flags = static_cast<std::uint8_t>((toggled ? kWidgetClicked | kWidgetChanged : 0) |
                                             (item.hovered ? kWidgetHovered : 0) |
                                             (item.held ? kWidgetHeld : 0));
    return result;
}

}  // namespace zentra
