/*
 * Draws small immediate-mode widgets: a tag chip, a copy button, key caps and a relative time
 * label. Each call opens a WidgetFrame, works out its size, reserves a rectangle, draws into it,
 * and then records the rectangle, reports its flags and sets its accessible text. The time label
 * ignores the mouse, while the others test it against their rectangle. What must outlast a frame,
 * such as the copy confirmation, lives in state owned by the caller. Splitting the key names and
 * wording the time are done by plain functions that need no context.
 */
#include "zentra/widgets/about_widgets.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "zentra/core/theme.hpp"
#include "zentra/widgets/frame.hpp"

namespace zentra {
namespace {}  // namespace

TagChipResult TagChip(Context& ctx, const WidgetId& id, std::string_view text,
                      const TagChipOptions& options) {
    WidgetFrame f(ctx, id);
    const float tw = f.measure(text, 11.0f);
    // The parts add up to the offsets used when drawing. A 40 wide text with dot and cross gives
    // 40 + 16 + 11 + 14 = 81: the text starts at 19, the cross area spans 63 to 73, and 8 remain
    // on the right.
    float width = tw + 16.0f;
    if (options.show_dot) width += 11.0f;
    if (options.removable) width += 14.0f;
    const Rect rect = ctx.next_item_rect(width, 22.0f);
    TagChipResult result;
    result.rect = rect;
    const Vec2 mouse = f.input().mouse_pos;
    const bool click = f.input().mouse_clicked[0];
    result.hovered = rect.contains(mouse);

    const Color& c = options.color;
    Color fill(0.0f, 0.0f, 0.0f, 1.0f);
    Color text_colour(0.0f, 0.0f, 0.0f, 1.0f);
    bool outline = false;
    switch (options.style) {
        case 0:
            fill = c;
            text_colour = Color(0.95f, 0.95f, 1.0f, 1.0f);
            break;
        case 1:
            fill = c.with_alpha(result.hovered ? 0.25f : 0.15f);
            text_colour = c;
            break;
        case 2:
            // Alpha 0 makes the fill test below skip the rectangle, so at rest only the outline
            // and text are drawn.
            fill = c.with_alpha(result.hovered ? 0.1f : 0.0f);
            text_colour = c;
            outline = true;
            break;
        default:
            break;
    }
    paint::DrawList& dl = f.draw();
    if (fill.a > 0.0f) dl.add_rect_filled(rect, fill, 11.0f);
    if (outline) dl.add_rect_outline(rect, c.with_alpha(0.5f), 1.0f, 11.0f);

    float tx = rect.min_x + 8.0f;
    if (options.show_dot) {
        dl.add_rect_filled({tx, rect.min_y + 8.0f, tx + 6.0f, rect.min_y + 14.0f}, c, 3.0f);
        tx += 11.0f;
    }
    dl.add_text({tx, rect.min_y + 5.5f}, text, text_colour, 11.0f);
    if (options.removable) {
        const float bx = tx + tw + 4.0f;
        // The target for removal is as tall as the chip, so it is easier to hit than the 5 unit
        // cross drawn in it.
        const Rect area(bx, rect.min_y, bx + 10.0f, rect.max_y);
        const bool over = area.contains(mouse);
        const Color cross = text_colour.with_alpha(over ? 1.0f : 0.6f);
        const Vec2 m{bx + 5.0f, rect.min_y + 11.0f};
        dl.add_line({m.x - 2.5f, m.y - 2.5f}, {m.x + 2.5f, m.y + 2.5f}, cross, 1.5f);
        dl.add_line({m.x + 2.5f, m.y - 2.5f}, {m.x - 2.5f, m.y + 2.5f}, cross, 1.5f);
        if (over && click) result.removed = true;
    }
    // The cross lies inside the chip, so a click on it also hits the chip. Testing removed first
    // makes one click report either a removal or a click, not both.
    if (result.hovered && click && !result.removed) result.clicked = true;

    f.record(rect);
    f.finish(result.clicked ? kWidgetClicked : 0);
    f.accessible(std::string(text), AccessibilityRole::Button);
    return result;
}

// Shows a button that turns into a confirmation for kCopyConfirmNs after a click. No clipboard
// call is made here; the caller learns of the click from the result. The same state object must be
// passed on every frame, as it holds the time of the click.
CopyButtonResult CopyButton(Context& ctx, const WidgetId& id, CopyButtonState& state,
                            const CopyButtonOptions& options) {
    WidgetFrame f(ctx, id);
    const auto now = static_cast<std::int64_t>(f.now());
    // Expiry is checked before the label is chosen, because label, width and colours all follow
    // from state.copied.
    if (state.copied && now - state.copied_at >= kCopyConfirmNs) state.copied = false;
    CopyButtonResult result;
    result.showing_copied = state.copied;

    const std::string_view shown = state.copied ? options.copied_label : options.label;
    // The 28 is where the text starts, after the icon, and the 10 is the space to its right. The
    // width follows the label shown, so it can change when the confirmation appears or ends.
    const float width = options.icon_only ? 24.0f : f.measure(shown, 12.0f) + 28.0f + 10.0f;
    const float height = options.icon_only ? 24.0f : 28.0f;
    const Rect rect = ctx.next_item_rect(width, height);
    result.rect = rect;
    const bool hovered = rect.contains(f.input().mouse_pos);

    const Color background = state.copied ? Color(0.2f, 0.55f, 0.35f, 1.0f)
                             : hovered    ? Color(0.2f, 0.2f, 0.25f, 1.0f)
                                          : Color(0.16f, 0.16f, 0.2f, 1.0f);
    const Color e = state.copied ? Color(0.85f, 1.0f, 0.9f, 1.0f) : Color(0.75f, 0.75f, 0.8f, 1.0f);
    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(rect, background, 4.0f);
    if (!state.copied) dl.add_rect_outline(rect, Color(0.25f, 0.25f, 0.3f, 1.0f), 1.0f, 4.0f);

    const Vec2 c = options.icon_only ? Vec2{rect.min_x + 12.0f, rect.min_y + 12.0f}
                                     : Vec2{rect.min_x + 17.0f, rect.min_y + 14.0f};
    if (state.copied) {
        const float k = options.icon_only ? 4.2f : 3.5f;
        // The low point of the tick. With k at 3.5 the stroke runs from 3.5 left of the centre,
        // down to 1.05 left and 2.45 below it, then up to 3.5 right and 1.75 above it.
        const Vec2 mid{c.x - 0.3f * k, c.y + 0.7f * k};
        dl.add_line({c.x - k, c.y}, mid, e, 1.5f);
        dl.add_line(mid, {c.x + k, c.y - 0.5f * k}, e, 1.5f);
    } else {
        const float k = options.icon_only ? 4.2f : 3.5f;
        const float d = options.icon_only ? 2.0f : 1.5f;
        // The rear sheet is drawn first, shifted right and down by d. The front one is then filled
        // with the button colour to hide the lines it overlaps.
        dl.add_rect_outline({c.x - k + d, c.y - k + d, c.x + k, c.y + k}, e, 1.0f, 1.0f);
        const Rect front(c.x - k, c.y - k, c.x + k - d, c.y + k - d);
        dl.add_rect_filled(front, background, 1.0f);
        dl.add_rect_outline(front, e, 1.0f, 1.0f);
    }
    if (!options.icon_only) {
        dl.add_text({rect.min_x + 28.0f, rect.min_y + (28.0f - 12.0f) * 0.5f}, shown, e, 12.0f);
    }

    if (hovered && f.input().mouse_clicked[0]) {
        result.clicked = true;
        // A click during the confirmation restarts its time. The drawing above has already been
        // done, so the new look appears on the next frame, while the result and accessible text
        // change now.
        state.copied_at = now;
        state.copied = true;
        result.showing_copied = true;
    }

    f.record(rect);
    f.finish(result.clicked ? kWidgetClicked : 0);
    f.accessible(state.copied ? "Copied to clipboard" : "Copy to clipboard",
                 AccessibilityRole::Button);
    return result;
}

// Splits at plus signs and drops empty pieces, so "Ctrl++S" gives Ctrl and S, and an empty string
// gives none. The pieces are views into keys, which must outlive them. Once the array is full, the
// rest of the text is ignored.
KeyCapPieces split_key_caps(std::string_view keys) {
    KeyCapPieces out;
    std::size_t start = 0;
    // A plus at the very end leaves start equal to the size. That pass finds an empty piece and
    // ends the loop.
    while (start <= keys.size() && out.count < out.pieces.size()) {
        const std::size_t plus = keys.find('+', start);
        const std::size_t end = plus == std::string_view::npos ? keys.size() : plus;
        if (end > start) out.pieces[out.count++] = keys.substr(start, end - start);
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    return out;
}

KeyCapResult KeyCap(Context& ctx, const WidgetId& id, std::string_view keys,
                    const KeyCapOptions& options) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float font = options.font_size * s;
    const float pad_x = options.pad_x * s;
    const float pad_y = options.pad_y * s;
    const float rounding = options.rounding * s;
    const float gap = 4.0f * s;
    const float plus_size = 10.0f * s;
    const KeyCapPieces pieces = split_key_caps(keys);

    const float h = 2.0f * pad_y + font;
    float total_w = 0.0f;
    float total_h = 0.0f;
    const float plus_w = f.measure("+", plus_size);
    // The step from one cap to the next. The drawing loop advances x by the same amounts, gap,
    // sign, gap, so a change here must be made there too.
    const float between = options.show_plus ? plus_w + 2.0f * gap : gap;
    // Indexed by piece, so it needs at least as many entries as KeyCapPieces can hold.
    std::array<float, 8> key_w{};
    // With no pieces the size stays zero, and count - 1 is not reached, where it would wrap round
    // to a huge unsigned value.
    if (pieces.count > 0) {
        for (std::size_t i = 0; i < pieces.count; ++i) {
            key_w[i] = 2.0f * pad_x + f.measure(pieces.pieces[i], font);
            total_w += key_w[i];
        }
        total_w += static_cast<float>(pieces.count - 1) * between;
        // The extra 2 units, scaled, leave room for the shadow drawn below each cap.
        total_h = h + 2.0f * s;
    }
    const Vec2 pos = ctx.layout().advance(total_w, total_h);
    const Rect rect(pos.x, pos.y, pos.x + total_w, pos.y + total_h);
    KeyCapResult result;
    result.rect = rect;
    result.hovered = pieces.count > 0 && rect.contains(f.input().mouse_pos);

    const auto& colors = f.theme().colors;
    paint::DrawList& dl = f.draw();
    float x = pos.x;
    const float y = pos.y;
    for (std::size_t i = 0; i < pieces.count; ++i) {
        const float r = x + key_w[i];
        dl.add_rect_filled({x + 1.0f, y + 2.0f * s, r - 1.0f, y + h + 2.0f * s},
                           Color(0.0f, 0.0f, 0.0f, 0.25f), rounding);
        dl.add_rect_filled({x, y, r, y + h}, colors.button_bg, rounding);
        dl.add_rect_outline({x, y, r, y + h}, colors.border, 1.0f * s, rounding);
        dl.add_text({x + pad_x, y + pad_y}, pieces.pieces[i], colors.text_primary, font);
        x = r + gap;
        if (i + 1 < pieces.count && options.show_plus) {
            dl.add_text({x, y + (h - plus_size) * 0.5f}, "+", colors.text_secondary, plus_size);
            x += plus_w + gap;
        }
    }

    f.record(rect);
    f.finish(result.hovered ? kWidgetHovered : 0);
    f.accessible(std::string(keys), AccessibilityRole::Label);
    return result;
}

// Writes a rounded-down age in the largest fitting unit: 200000 seconds is 2.3 days and gives "2
// days". Negative ages count as 0. Output longer than the buffer is cut but still terminated, and
// a null or empty buffer is left alone.
void FormatRelativeTime(std::int64_t seconds, char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) return;
    // long long matches the %lld format on platforms where std::int64_t is a plain long.
    const long long s = std::max<std::int64_t>(seconds, 0);
    if (s < 5) {
        std::snprintf(buffer, size, "just now");
    } else if (s < 60) {
        std::snprintf(buffer, size, "%lld seconds", s);
    } else if (s < 120) {
        std::snprintf(buffer, size, "1 minute");
    } else if (s < 3600) {
        std::snprintf(buffer, size, "%lld minutes", s / 60);
    } else if (s < 7200) {
        std::snprintf(buffer, size, "1 hour");
    } else if (s < 86400) {
        std::snprintf(buffer, size, "%lld hours", s / 3600);
    } else if (s < 172800) {
        std::snprintf(buffer, size, "1 day");
    } else if (s < 2592000) {
        std::snprintf(buffer, size, "%lld days", s / 86400);
    } else if (s < 5184000) {
        std::snprintf(buffer, size, "1 month");
    } else if (s < 31536000) {
        std::snprintf(buffer, size, "%lld months", s / 2592000);
    } else if (s < 63072000) {
        std::snprintf(buffer, size, "1 year");
    } else {
        std::snprintf(buffer, size, "%lld years", s / 31536000);
    }
}

// With colour by age, ages under a minute are green and those over a day a duller grey. Exactly
// 86400 seconds still has the normal grey.
Color time_ago_color(std::int64_t seconds, bool color_by_age) {
    if (color_by_age) {
        if (seconds < 60) return {0.4f, 0.7f, 0.45f, 1.0f};
        if (seconds > 86400) return {0.55f, 0.55f, 0.6f, 1.0f};
    }
    return {0.6f, 0.6f, 0.65f, 1.0f};
}

Rect TimeAgo(Context& ctx, const WidgetId& id, std::int64_t seconds,
             const TimeAgoOptions& options) {
    WidgetFrame f(ctx, id);
    // The width comes from the options and not from the text, so the caller must leave enough room
    // for prefix, age and suffix.
    const Rect rect = ctx.next_item_rect(options.width, 20.0f);
    paint::DrawList& dl = f.draw();
    float text_x = rect.min_x;
    if (options.show_icon) {
        const Color grey(0.5f, 0.5f, 0.55f, 1.0f);
        const Vec2 c{rect.min_x + 7.0f, rect.min_y + 10.0f};
        dl.add_circle_outline(c, 5.6f, grey, 1.0f);
        dl.add_line(c, {c.x, c.y - 2.8f}, grey, 1.0f);
        dl.add_line(c, {c.x + 2.24f, c.y}, grey, 1.0f);
        text_x = rect.min_x + 20.0f;
    }
    char rel[64];
    FormatRelativeTime(seconds, rel, sizeof rel);
    const std::string_view suffix = options.suffix.empty() ? " ago" : options.suffix;
    char text[128];
    // The limit must match the "just now" limit in FormatRelativeTime, or the label would read
    // "just now ago". With the default suffix and the prefix "Updated ", 130 seconds gives
    // "Updated 2 minutes ago".
    if (seconds >= 5) {
        // Prefix and suffix are string views that need not end in a zero byte, so their lengths
        // are passed along. Text beyond 127 bytes is cut.
        std::snprintf(text, sizeof text, "%.*s%s%.*s", static_cast<int>(options.prefix.size()),
                      options.prefix.data(), rel, static_cast<int>(suffix.size()), suffix.data());
    } else {
        std::snprintf(text, sizeof text, "%.*s%s", static_cast<int>(options.prefix.size()),
                      options.prefix.data(), rel);
    }
    dl.add_text({text_x, rect.min_y + 3.5f}, text, time_ago_color(seconds, options.color_by_age),
                13.0f);

    f.record(rect);
    f.finish(0);
    f.accessible(text, AccessibilityRole::Label);
    return rect;
}

}  // namespace zentra
