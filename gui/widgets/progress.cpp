/*
 * Draws progress indicators and a status banner from the values passed in on each call; none of
 * them stores progress or visibility of its own. Each widget opens a WidgetFrame, works out its
 * rectangle, sends shapes and text to the frame's draw list, then finishes the frame, fills in its
 * accessibility entry and records the rectangle. ProgressBar and StatusBanner read the cursor
 * first and advance the layout after drawing, ProgressRing takes its position from the advance
 * itself, and CircularProgress draws where the caller puts it.
 */
#include "zentra/widgets/progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "zentra/paint/effects.hpp"

namespace zentra {

namespace {

Color bar_fill(const ProgressBarOptions& o) {
    switch (o.variant) {
        case 1:
            return {0.3f, 0.8f, 0.4f, 1};
        case 2:
            return {0.9f, 0.7f, 0.2f, 1};
        case 3:
            return {0.9f, 0.3f, 0.3f, 1};
        default:
            return o.fill_color;
    }
}

// Writes a formatted text into buf and returns a view of it.
template <class... Args>
std::string_view format(char (&buf)[64], const char* fmt, Args... args) {
    // snprintf returns the length the whole text would have had, or a negative number on error.
    // The clamp keeps the view inside buf either way: a result of 70 characters gives a view of
    // the 63 that fit. The next format into the same buffer changes what the view shows.
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return {buf, static_cast<std::size_t>(std::clamp(n, 0, 63))};
}

// Where a repeating animation of `period` seconds stands at the frame's time, in [0, period).
float animation_phase(const Context& ctx, double period) {
    return static_cast<float>(std::fmod(ctx.clock().seconds(), period));
}

}  // namespace

ProgressBarResult ProgressBar(Context& ctx, const WidgetId& id, float value, float max,
                              std::string_view label, const ProgressBarOptions& o) {
    WidgetFrame f(ctx, id);
    const Vec2 at = f.cursor();
    const float x = at.x, y = at.y;
    const bool with_label = o.show_label && !label.empty();
    const float lh = with_label ? o.font_size + 4.0f : 0.0f;
    // The percent row is reserved in indeterminate mode too, although no number is drawn there, so
    // the height does not jump when the mode changes.
    const float ph = o.show_percent ? o.font_size + 4.0f : 0.0f;
    const float total = lh + o.height + ph;
    ProgressBarResult result;
    result.rect = {x, y, x + o.width, y + total};
    result.hovered = result.rect.contains(f.input().mouse_pos);
    // A max of 0 or less gives 0 instead of a division; 30 of 40 gives 0.75, and 50 of 40 is held
    // at 1.
    const float frac = max > 0.0f ? std::clamp(value / max, 0.0f, 1.0f) : 0.0f;
    const Color fill = bar_fill(o);
    paint::DrawList& dl = f.draw();

    if (with_label) dl.add_text({x, y}, label, o.label_color, o.font_size);
    const float top = y + lh;
    const float bottom = top + o.height;
    dl.add_rect_filled({x, top, x + o.width, bottom}, o.track_color, o.corner_radius);
    if (o.indeterminate) {
        const float seg = 0.3f * o.width;
        const float p = animation_phase(ctx, 2.0) * 0.5f;
        // As p goes from 0 towards 1 the segment moves from just outside the left edge to just
        // outside the right one. For a width of 200, seg is 60 and p = 0.5 gives x - 60 + 130 = x
        // + 70.
        float start = x - seg + p * (seg + o.width);
        // end has to be taken from start before start is clipped. At p = 0.1 the segment spans x -
        // 34 to x + 26 and shows 26 wide; clipping start first would show all 60.
        const float end = std::min(start + seg, x + o.width);
        start = std::max(start, x);
        if (end > start) dl.add_rect_filled({start, top, end, bottom}, fill, o.corner_radius);
    } else if (frac > 0.001f) {
        const float fill_end = x + frac * o.width;
        dl.add_rect_filled({x, top, fill_end, bottom}, fill, o.corner_radius);
        if (o.animated && frac < 0.99f) {
            const float rgb[3] = {fill.r, fill.g, fill.b};
            // The glow pulses as sin(4 t): one period is pi / 2 seconds.
            dl.add_pulsing_glow({fill_end, top + o.height * 0.5f}, 1.5f * o.height, rgb,
                                animation_phase(ctx, std::numbers::pi / 2.0), 4.0f, 0.08f, 0.4f);
        }
        if (o.striped) {
            const Color stripe(std::min(fill.r + 0.15f, 1.0f), std::min(fill.g + 0.15f, 1.0f),
                               std::min(fill.b + 0.15f, 1.0f), 0.3f);
            // The phase covers [0, 2/3) seconds, so the offset covers [0, 20), exactly one stripe
            // spacing, and the pattern wraps without a jump.
            const float offset = o.animated ? animation_phase(ctx, 20.0 / 30.0) * 30.0f : 0.0f;
            const float length = fill_end - x;
            // Starting one spacing to the left lets a stripe slide in at the edge. Each is cut to
            // the filled part: g = -5 leaves x to x + 5.
            for (float g = offset - 20.0f; g < length + 10.0f; g += 20.0f) {
                const float sx0 = std::max(x + g, x);
                const float sx1 = std::min(x + g + 10.0f, fill_end);
                if (sx1 > sx0) dl.add_line({sx0, bottom}, {sx1, top}, stripe, 5.0f);
            }
        }
    }
    char text[64];
    const std::string_view percent = format(text, "%.0f%%", static_cast<double>(frac * 100.0f));
    if (o.show_percent && !o.indeterminate)
        dl.add_text(
            {x + o.width - static_cast<float>(percent.size()) * o.font_size * 0.6f, bottom + 4.0f},
            percent, o.percent_color, o.font_size);

    ctx.layout().advance(o.width, total);
    f.finish(0);
    AccessibilityInfo& info = f.accessible(label, AccessibilityRole::ProgressBar);
    if (!o.indeterminate) info.value.assign(percent);
    info.value_now = frac * 100.0f;
    f.record(result.rect);
    return result;
}

CircularProgressResult CircularProgress(Context& ctx, const WidgetId& id, Vec2 position,
                                        float value, const CircularProgressOptions& o) {
    WidgetFrame f(ctx, id);
    const float S = f.px(o.size), w = f.px(o.thickness);
    const Vec2 c{position.x + S * 0.5f, position.y + S * 0.5f};
    // Taking off a whole stroke width keeps the ring inside the S by S box, whichever side of r
    // the stroke falls on.
    const float r = S * 0.5f - w;
    paint::DrawList& dl = f.draw();
    dl.add_circle_outline(c, r, o.track_color, w);
    // A full turn has 32 segments, so 0.5 gives 16. At least one is kept because point() divides
    // by n; at value 0 both its ends coincide.
    const int n = std::max(1, static_cast<int>(value * 32.0f));
    const float sweep = value * 2.0f * std::numbers::pi_v<float>;
    auto point = [&](int i) {
        // Taking off a quarter turn starts the arc at the top; with y growing downwards it then
        // runs clockwise.
        const float a = static_cast<float>(i) / static_cast<float>(n) * sweep -
                        std::numbers::pi_v<float> * 0.5f;
        return Vec2{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    };
    for (int i = 0; i < n; ++i) dl.add_line(point(i), point(i + 1), o.fill_color, w);
    char text[64];
    if (o.show_text) {
        const float font = f.px(o.font_size);
        const std::string_view t = format(text, "%d%%", static_cast<int>(value * 100.0f));
        dl.add_text({c.x - static_cast<float>(t.size()) * font * 0.6f * 0.5f, c.y - font * 0.5f}, t,
                    o.text_color, font);
    }
    f.finish(0);
    f.fold_value(value);
    f.accessible("Progress", AccessibilityRole::ProgressBar)
        .value.assign(format(text, "%.0f%%", static_cast<double>(value * 100.0f)));
    CircularProgressResult result;
    result.rect = {position.x, position.y, position.x + S, position.y + S};
    result.value = value;
    f.record(result.rect);
    return result;
}

ProgressRingResult ProgressRing(Context& ctx, const WidgetId& id, float value,
                                const ProgressRingOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float S = o.size * s;
    const float v = std::clamp(value, 0.0f, 1.0f);
    const float lh = o.label.empty() ? 0.0f : 6.0f * s + o.label_font_size * s;
    const Vec2 at = ctx.layout().advance(S, S + lh);
    const float x = at.x, y = at.y;
    ProgressRingResult result;
    result.rect = {x, y, x + S, y + S + lh};
    result.hovered = f.hovers(result.rect);
    // The wider stroke sets the radius that track and arc share, so both fit: a size of 64 with
    // widths 4 and 6 gives (64 - 6) / 2 = 29.
    const float r = (S - std::max(o.track_width * s, o.arc_width * s)) * 0.5f;
    const Vec2 c{x + S * 0.5f, y + S * 0.5f};
    const ThemeColors& tc = f.theme().colors;
    paint::DrawList& dl = f.draw();
    constexpr float kPi = std::numbers::pi_v<float>;
    dl.add_arc(c, r, 0.0f, 2.0f * kPi, tc.border.with_alpha(tc.border.a * 0.4f), o.track_width * s);
    const Color arc = o.variant == 1   ? tc.success
                      : o.variant == 2 ? tc.warning
                      : o.variant == 3 ? tc.error
                                       : tc.accent;
    if (v > 0.0f) dl.add_arc(c, r, -kPi * 0.5f, v * 2.0f * kPi - kPi * 0.5f, arc, o.arc_width * s);
    char text[64];
    std::string_view centre = o.center_text;
    // The caller's text wins over the percentage. Below a precision of 1 the value is rounded by
    // adding 0.5, so 0.756 shows as 76%; a precision of 1 shows 75.6%.
    if (centre.empty() && o.show_percent)
        centre = o.precision < 1
                     ? format(text, "%d%%", static_cast<int>(v * 100.0f + 0.5f))
                     : format(text, "%.*f%%", o.precision, static_cast<double>(v * 100.0f));
    const float font = o.font_size * s;
    if (!centre.empty())
        dl.add_text({c.x - f.measure(centre, font) * 0.5f, c.y - font * 0.5f}, centre,
                    tc.text_primary, font);
    if (!o.label.empty()) {
        const float lf = o.label_font_size * s;
        dl.add_text({c.x - f.measure(o.label, lf) * 0.5f, y + S + 6.0f * s}, o.label,
                    tc.text_secondary, lf);
    }
    f.finish(result.hovered ? kWidgetHovered : 0);
    f.fold_value(v);
    char access[64];
    f.accessible(o.label.empty() ? std::string_view("Progress") : o.label,
                 AccessibilityRole::ProgressBar)
        .value.assign(format(access, "%d%%", static_cast<int>(v * 100.0f + 0.5f)));
    f.record(result.rect);
    return result;
}

// Copies one palette row to the outputs; a null pointer skips that colour. The row order of both
// tables has to match the kinds in status_glyph.
void status_palette(std::uint8_t kind, std::uint8_t prominent, Color* background, Color* border,
                    Color* text, Color* icon) {
    struct Palette {
        Color background, border, text, icon;
    };
    static const Palette subdued[4] = {
        {{0.12f, 0.16f, 0.2f}, {0.25f, 0.4f, 0.6f}, {0.75f, 0.85f, 0.95f}, {0.35f, 0.6f, 0.9f}},
        {{0.1f, 0.2f, 0.15f}, {0.2f, 0.6f, 0.3f}, {0.7f, 0.9f, 0.75f}, {0.3f, 0.8f, 0.4f}},
        {{0.2f, 0.18f, 0.1f}, {0.6f, 0.5f, 0.2f}, {0.9f, 0.85f, 0.7f}, {0.9f, 0.75f, 0.25f}},
        {{0.2f, 0.12f, 0.12f}, {0.6f, 0.25f, 0.25f}, {0.9f, 0.75f, 0.75f}, {0.9f, 0.35f, 0.35f}},
    };
    static const Palette bright[4] = {
        {{0.15f, 0.25f, 0.35f}, {0.2f, 0.35f, 0.5f}, {0.85f, 0.9f, 0.95f}, {0.4f, 0.7f, 0.95f}},
        {{0.15f, 0.35f, 0.2f}, {0.2f, 0.5f, 0.3f}, {0.85f, 0.95f, 0.85f}, {0.4f, 0.9f, 0.5f}},
        {{0.35f, 0.3f, 0.15f}, {0.5f, 0.45f, 0.2f}, {0.95f, 0.9f, 0.8f}, {0.95f, 0.8f, 0.3f}},
        {{0.35f, 0.15f, 0.15f}, {0.5f, 0.2f, 0.2f}, {0.95f, 0.85f, 0.85f}, {0.95f, 0.4f, 0.4f}},
    };
    // A kind above 3 falls back to row 0, just as status_glyph falls back to its default, so it
    // cannot index past the tables.
    const Palette& p = (prominent != 0 ? bright : subdued)[kind <= 3 ? kind : 0];
    if (background != nullptr) *background = p.background;
    if (border != nullptr) *border = p.border;
    if (text != nullptr) *text = p.text;
    if (icon != nullptr) *icon = p.icon;
}

const char* status_glyph(std::uint8_t kind) {
    switch (kind) {
        case 1:
            return "v";
        case 2:
            return "!";
        case 3:
            return "x";
        default:
            return "i";
    }
}

// The message is laid out before anything is drawn, since the box height, the icon and the close
// button depend on its number of lines. dismissed only reports a click on the button; hiding the
// banner is up to the caller.
StatusBannerResult StatusBanner(Context& ctx, const WidgetId& id, std::string_view message,
                                const StatusBannerOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const auto kind = static_cast<std::uint8_t>(o.kind);
    Color background, border, text, icon;
    status_palette(kind, o.prominent, &background, &border, &text, &icon);
    if (!is_unset_status_color(o.background_color)) background = o.background_color;
    if (!is_unset_status_color(o.border_color)) border = o.border_color;
    if (!is_unset_status_color(o.text_color)) text = o.text_color;
    if (!is_unset_status_color(o.icon_color)) icon = o.icon_color;

    const float width = o.width * s, pad = o.padding * s, icon_size = o.icon_size * s;
    const float font = o.font_size * s;
    const float B = 20.0f * s, G = 12.0f * s;
    const float line_h = font + 4.0f * s;
    // These deductions have to match the drawing below, where tx moves by G + icon_size and the
    // button sits inside the right padding. At scale 1, a width of 400 with padding 12, icon 20
    // and a close button leaves 400 - 24 - 32 - 24 = 320.
    float avail = width - 2.0f * pad;
    if (o.show_icon) avail -= G + icon_size;
    if (o.dismissible) avail -= 4.0f * s + B;
    // A text area narrower than one estimated character still takes one per line.
    const long k = std::max(1L, static_cast<long>(avail / (font * 0.6f)));
    // Rounds up: 100 bytes at k = 38 give 137 / 38 = 3 lines. An empty message still gets one.
    long lines = std::max(1L, (static_cast<long>(message.size()) + k - 1) / k);
    // The message is broken at spaces to the text area's width, so that it stays inside the
    // box; the box grows when the measured lines outnumber the estimate.
    TextMeasureCache& metrics = ctx.text_cache();
    std::vector<TextMeasureCache::Line> wrapped;
    if (avail > 0.0f) wrapped = metrics.wrap_lines(message, avail, font);
    lines = std::max(lines, static_cast<long>(wrapped.size()));
    const float D = static_cast<float>(lines) * line_h;
    const float H = 2.0f * pad + D;
    const Vec2 at = f.cursor();
    const float x = at.x, y = at.y;
    StatusBannerResult result;
    result.rect = {x, y, x + width, y + H};

    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(result.rect, background, o.corner_radius * s);
    dl.add_rect_outline(result.rect, border, 1.5f * s, o.corner_radius * s);
    float tx = x + pad;
    const ThemeColors& tc = f.theme().colors;
    if (o.show_icon) {
        // The y terms reduce to y + pad + D / 2, which centres the icon on the whole text block,
        // not on its first line.
        const Vec2 c{x + pad + icon_size * 0.5f,
                     y + pad + (D - icon_size) * 0.5f + icon_size * 0.5f};
        dl.add_circle_filled(c, icon_size * 0.5f, icon);
        dl.add_text({c.x - 0.3f * font, c.y - 0.5f * font}, status_glyph(kind), tc.text_primary,
                    font);
        tx += G + icon_size;
    }
    add_wrapped_text(dl, {tx, y + pad}, message, wrapped, line_h, text, font);
    if (o.dismissible) {
        const Rect button{x + width - pad - B, y + (H - B) * 0.5f, x + width - pad,
                          y + (H + B) * 0.5f};
        const bool over = f.hovers(button);
        const Vec2 c = button.center();
        const float e = B * 0.25f;
        const Color col = over ? tc.text_primary : tc.text_secondary;
        dl.add_line({c.x - e, c.y - e}, {c.x + e, c.y + e}, col, 2.0f * s);
        dl.add_line({c.x + e, c.y - e}, {c.x - e, c.y + e}, col, 2.0f * s);
        result.dismissed = over && f.input().mouse_clicked[0];
    }
    ctx.layout().advance(width, H);
    f.finish(result.dismissed ? kWidgetClicked : 0);
    f.accessible(message, AccessibilityRole::Region);
    f.record(result.rect);
    return result;
}

Color dither_color(const Color& color, int x, int y, float amount) {
    const float* table = paint::get_dither_noise_table();
    // The table is read as a 64 by 64 tile, row by row. The mask repeats it in both directions and
    // also handles negative coordinates: x = -1 reads column 63.
    const float n = table[(y & 63) * 64 + (x & 63)];
    const float d = (n - 0.5f) * amount;
    return {color.r + d, color.g + d, color.b + d, color.a};
}

}  // namespace zentra
