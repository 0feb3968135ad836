/*
 * Draws text labels and delayed hover hints for a UI that is rebuilt each frame, and computes the
 * 64-bit hash that stands for a string when widget content is folded into a frame. A label is
 * measured through the context's text cache, given space by the layout, recorded, folded and then
 * drawn, so the drawn position depends on the measured size. A tooltip takes no layout space: it
 * keeps its hover start time in the widget's state between frames and draws in a separate layer
 * once the delay has passed.
 */
#include "zentra/widgets/label.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zentra/paint/effects.hpp"

namespace zentra {

namespace {

// wyhash, final version 3.
constexpr std::uint64_t kWyp[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull,
                                   0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull};

// Multiplies to the full 128 bits and xors the two halves, so the high bits of the product, which
// a plain 64-bit multiply drops, also reach the result.
std::uint64_t wymix(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
}
// memcpy makes the read valid at any address. Bytes are taken in the machine's own order, so hash
// values differ between little-endian and big-endian machines.
std::uint64_t wyr8(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
std::uint64_t wyr4(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Takes the first, middle and last byte, which covers every byte for k from 1 to 3; k = 1 uses
// p[0] three times. k must not be 0, since p[k - 1] is read.
std::uint64_t wyr3(const unsigned char* p, std::size_t k) {
    return (static_cast<std::uint64_t>(p[0]) << 16) | (static_cast<std::uint64_t>(p[k >> 1]) << 8) |
           p[k - 1];
}

}  // namespace

namespace detail {

std::uint64_t wyhash(const void* key, std::size_t len, std::uint64_t seed) {
    const auto* p = static_cast<const unsigned char*>(key);
    seed ^= kWyp[0];
    std::uint64_t a = 0, b = 0;
    if (len <= 16) {
        if (len >= 4) {
            // Four 4-byte reads cover 4 to 16 bytes by overlapping. With len 10 the shift gives 4,
            // so a reads offsets 0 and 4, and b reads 6 and 2: all ten bytes are used and none
            // past the end.
            a = (wyr4(p) << 32) | wyr4(p + ((len >> 3) << 2));
            b = (wyr4(p + len - 4) << 32) | wyr4(p + len - 4 - ((len >> 3) << 2));
        } else if (len > 0) {
            a = wyr3(p, len);
        }
    } else {
        std::size_t i = len;
        // Long input runs through three independent lanes of 16 bytes each, joined afterwards. The
        // loop stops with 1 to 48 bytes left, so the tail below has something to read.
        if (i > 48) {
            std::uint64_t see1 = seed, see2 = seed;
            do {
                seed = wymix(wyr8(p) ^ kWyp[1], wyr8(p + 8) ^ seed);
                see1 = wymix(wyr8(p + 16) ^ kWyp[2], wyr8(p + 24) ^ see1);
                see2 = wymix(wyr8(p + 32) ^ kWyp[3], wyr8(p + 40) ^ see2);
                p += 48;
                i -= 48;
            } while (i > 48);
            seed ^= see1 ^ see2;
        }
        while (i > 16) {
            seed = wymix(wyr8(p) ^ kWyp[1], wyr8(p + 8) ^ seed);
            i -= 16;
            p += 16;
        }
        // Reads the last 16 bytes of the input, overlapping bytes already mixed when fewer than 16
        // remain. For len 20, i is 4 here and the reads start at offset 4. This stays inside the
        // buffer because len is above 16.
        a = wyr8(p + i - 16);
        b = wyr8(p + i - 8);
    }
    return wymix(kWyp[1] ^ len, wymix(a ^ kWyp[1], b ^ seed));
}

}  // namespace detail

std::uint64_t text_fingerprint(std::string_view text) {
    return detail::wyhash(text.data(), text.size(), 0x0123456789ABCDEFull);
}

WidgetResult Label(Context& ctx, const WidgetId& id, std::string_view text) {
    return LabelEx(ctx, id, text, ctx.style().colors.text_primary);
}

// Only the text size follows the UI scale; wrap_width and width are used as passed. The reserved
// width is width if given, else wrap_width, else the measured width. With wrap_width 150 and width
// 200, lines break at 150 but are aligned within 200.
WidgetResult LabelEx(Context& ctx, const WidgetId& id, std::string_view text, const Color& color,
                     std::optional<float> wrap_width, std::optional<float> width, int align) {
    WidgetFrame f(ctx, id);
    const float size = kWidgetTextSize * f.scale();
    TextMeasureCache& metrics = ctx.text_cache();
    const Vec2 measured = wrap_width ? metrics.measure_wrapped(text, *wrap_width, size)
                                     : metrics.measure_size(text, size);
    const float w = std::round(width ? *width : (wrap_width ? *wrap_width : measured.x));
    const float h = std::round(measured.y);
    const Vec2 pos = ctx.layout().advance(w, h);
    f.record(Rect::from_xywh(pos.x, pos.y, w, h));

    const WidgetResult result = f.finish(0);
    f.fold_value(text_fingerprint(text));
    f.fold_value(color);
    if (wrap_width) f.fold_value(*wrap_width);
    if (width) f.fold_value(*width);
    f.fold_value(align);

    paint::DrawList& dl = f.draw();
    // For 200 available and a line of 120, centre gives 40, right gives 80 and any other align
    // value 0. A line wider than the space gets a negative offset when centred or right-aligned.
    auto offset = [&](float available, float line_width) {
        if (align == kAlignCenter) return (available - line_width) * 0.5f;
        if (align == kAlignRight) return available - line_width;
        return 0.0f;
    };
    if (!wrap_width) {
        float x = pos.x;
        if (width) x += offset(*width, measured.x);
        if (!text.empty()) dl.add_text({std::trunc(x), std::trunc(pos.y)}, text, color, size);
    } else {
        const float available = width ? *width : *wrap_width;
        const float top = std::trunc(pos.y);
        float k = 0.0f;
        // k also counts empty lines, so a blank line in the text keeps its height although nothing
        // is drawn for it.
        metrics.for_each_wrapped_line(
            text, *wrap_width, size, [&](const TextMeasureCache::Line& line) {
                const std::string_view piece = text.substr(line.offset, line.length);
                const float lw = metrics.measure(piece, size);
                if (!piece.empty())
                    dl.add_text({pos.x + offset(available, lw), top + k * size * f.line_ratio()},
                                piece, color, size);
                k += 1.0f;
            });
    }
    f.accessible(text, AccessibilityRole::Label);
    return result;
}

bool Tooltip(Context& ctx, const WidgetId& id, std::string_view text, const Rect& target,
             float delay_ms) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    // Under a disabled layout (a dialog open over the target) the target is not hovered: its
    // tooltip would be drawn over the dialog.
    const bool hovered = f.hovers(target);
    bool shown = false;
    {
        // Leaving the target clears the start time, so the next hover waits the full delay again.
        WidgetState& st = f.state();
        if (hovered) {
            if (!st.hover_started) {
                st.hover_started = true;
                st.hover_start = f.now();
            }
            // Milliseconds become nanoseconds to match f.now(): 500 ms is 5e8. Delays of 1e18 ns
            // or more request no frame, which keeps the conversion to an unsigned 64-bit integer
            // in range.
            const double delay_ns = static_cast<double>(delay_ms) * 1e6;
            shown = static_cast<double>(f.now() - st.hover_start) >= delay_ns;
            // A pointer at rest sends no input, and the loop sleeps until it is asked for a
            // frame: ask for the one that shows the hint.
            if (!shown && delay_ns < 1e18)
                ctx.frame_requests().frame_at(st.hover_start +
                                              static_cast<std::uint64_t>(std::ceil(delay_ns)));
        } else {
            st.hover_started = false;
            st.hover_start = 0;
        }
    }
    f.finish(hovered ? kWidgetHovered : 0);
    f.fold(text.data(), text.size());
    f.fold_value(target);
    f.accessible(text, AccessibilityRole::Tooltip);
    if (!shown) return false;

    LayerScope layer(ctx, 3);
    const float pad = 3.0f * s;
    float w = f.measure(text, 14.0f) + 2.0f * pad;
    float h = 14.0f + 2.0f * pad;
    float x = target.center().x - w * 0.5f;
    float y = target.max_y + 10.0f * s;
    const float m = 4.0f * s;
    const Vec2 display = ctx.display_size();
    // The box is centred on the target, then moved inside the margin. At scale 1 on a display 800
    // wide, a box of 120 centred at 780 would end at 840, so x becomes 676.
    if (x < m)
        x = m;
    else if (x + w > display.x - m)
        x = display.x - w - m;
    // Without room below, the box goes above the target. The max that follows keeps its top edge
    // on the display even if it then covers the target.
    if (y + h > display.y - m) y = target.min_y - h - 10.0f * s;
    y = std::max(m, y);
    x = std::round(x), y = std::round(y), w = std::round(w), h = std::round(h);
    const Rect box{x, y, x + w, y + h};
    paint::ShadowStyle shadow;
    shadow.blur = 6.0f * s;
    shadow.offset_x = 0.0f;
    shadow.offset_y = 2.0f * s;
    shadow.opacity = 0.3f;
    shadow.color = Color(0, 0, 0, 1);
    paint::DrawList& dl = f.draw();
    paint::draw_shadow(dl, box, 3.0f * s, shadow);
    const ThemeColors& c = f.theme().colors;
    dl.add_rect_filled(box, c.input_bg.with_alpha(0.9f), 3.0f * s);
    dl.add_rect_outline(box, c.border, 1.0f, 3.0f * s);
    dl.add_text({x + pad, y + pad}, text, c.text_primary, 14.0f);
    return true;
}

}  // namespace zentra
