/*
 * Draws controls for picking a number, an angle or an item from a strip. Each call reads the
 * input, changes the caller's value or state and then draws, so most edits show in the same frame.
 * Drags last over several frames: the angle picker keeps its drag in the caller's state and the
 * context's active id, the strip in the caller's drag record and the context's drag. Picker angles
 * are in degrees, 0 at the top and clockwise, while arc_points and arc_segments work in radians.
 */
#include "zentra/widgets/picker.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zentra {

namespace {

constexpr float kDegToRad = 0.0174533f;

// The point at angle a (degrees, 0 at 12 o'clock, clockwise) and distance r from c.
Vec2 polar(Vec2 c, float r, float a_deg) {
    // y grows downwards on screen, so the cosine is subtracted: 0 gives the point straight above c
    // and 90 the point to its right.
    const float a = a_deg * kDegToRad;
    return {c.x + r * std::sin(a), c.y - r * std::cos(a)};
}

// The shorter way round the circle: for 350 and 10 the plain difference is 340, so the result is
// 20. Both angles must lie within one turn of each other.
float angular_distance(float a, float b) {
    const float d = std::fabs(a - b);
    return d > 180.0f ? 360.0f - d : d;
}

// Segment count of an arc of the given sweep (radians) and radius.
int arc_segments(float radius, float sweep) {
    // The square root term gives the larger count for radii below 4, the linear one above. A
    // quarter circle of radius 50 gives 6 and 20, so 20 segments. The clamp keeps tiny arcs round
    // and limits the cost of large ones.
    const float a = std::fabs(sweep);
    const float n =
        std::max(std::ceil(std::sqrt(radius * 0.25f) * a), std::ceil(a * radius * 0.25f));
    return static_cast<int>(std::clamp(n, 8.0f, 64.0f));
}

}  // namespace

WidgetResult NumberStepper(Context& ctx, const WidgetId& id, float* value, float step, float min,
                           float max, int decimals, float width) {
    const float w = ctx.scaled(width);
    const Rect r = ctx.next_item_rect(w, ctx.scaled(24.0f));
    return NumberStepperBox(ctx, id, value, {r.min_x, r.min_y}, r.width(), step, min, max, decimals,
                            ctx.input().mouse_pos, ctx.input().mouse_clicked[0]);
}

// For callers that place the box and supply the pointer themselves: it reserves no layout space
// and uses the mouse and clicked arguments instead of the context's input. With a null value it
// works on a local zero that is lost on return.
WidgetResult NumberStepperBox(Context& ctx, const WidgetId& id, float* value, Vec2 pos, float width,
                              float step, float min, float max, int decimals, Vec2 mouse,
                              bool clicked) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float x = pos.x, y = pos.y, W = width;
    const Rect minus{x, y, x + 24.0f, y + 24.0f};
    const Rect area{x + 24.0f, y, x + W - 24.0f, y + 24.0f};
    const Rect plus{x + W - 24.0f, y, x + W, y + 24.0f};
    const bool live = !f.layout_disabled();
    const bool minus_over = live && minus.contains(mouse);
    const bool plus_over = live && plus.contains(mouse);
    const bool minus_clicked = minus_over && clicked;
    const bool plus_clicked = plus_over && clicked;
    float dummy = 0.0f;
    float& val = value != nullptr ? *value : dummy;
    const float old = val;
    float v = old;
    if (minus_clicked) v = std::max(v - step, min);
    if (plus_clicked) v = std::min(v + step, max);
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    // Rounding and limits apply on each call, not just after a click. With two decimals a stored
    // 1.2345 becomes 1.23 and is reported as changed. The limits come after the rounding because
    // it can cross them: with a max of 0.25 and one decimal, 0.25 rounds to 0.3 and is pulled
    // back.
    v = std::round(v * scale) / scale;
    if (v < min) v = min;
    if (v > max) v = max;
    val = v;

    const bool hovered = minus_over || plus_over || (live && area.contains(mouse));
    if (hovered) ctx.set_hot(f.id());
    const bool changed = !(val == old);
    std::uint8_t flags = 0;
    if (minus_clicked || plus_clicked) flags |= kWidgetClicked;
    if (hovered) flags |= kWidgetHovered;
    if (changed) flags |= kWidgetChanged;
    f.record({x, y, x + W, y + 24.0f});
    const WidgetResult result = f.finish(flags);
    f.fold_value(val);
    f.fold_value(min);
    f.fold_value(max);
    AccessibilityInfo& info = f.accessible(f.id().label, AccessibilityRole::Slider);
    info.value_min = min;
    info.value_max = max;
    info.value_now = val;
    char text[32];
    // The accessible value has six decimals whatever decimals says; the buffer is then reused for
    // the text drawn between the buttons.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(val));
    info.value.assign(text);

    const ThemeColors& c = f.theme().colors;
    paint::DrawList& dl = f.draw();
    // Both buttons get the horizontal bar, and the vertical one turns minus into plus. The pressed
    // colour shows only in the frame of the click.
    auto button = [&](const Rect& r, bool over, bool hit, bool with_vertical) {
        dl.add_rect_filled(r, hit ? c.accent_pressed : (over ? c.button_hover : c.input_bg), 3.0f);
        dl.add_rect_outline(r, c.border, 1.0f, 3.0f);
        const Vec2 m = r.center();
        const float half = 5.0f * s;
        dl.add_line({m.x - half, m.y}, {m.x + half, m.y}, c.text_primary, 2.0f * s);
        if (with_vertical)
            dl.add_line({m.x, m.y - half}, {m.x, m.y + half}, c.text_primary, 2.0f * s);
    };
    button(minus, minus_over, minus_clicked, false);
    dl.add_rect_filled(area, c.button_bg, 0.0f);
    dl.add_rect_outline(area, c.border, 1.0f, 0.0f);
    button(plus, plus_over, plus_clicked, true);
    const int n =
        std::snprintf(text, sizeof text, "%.*f", std::max(decimals, 0), static_cast<double>(val));
    // snprintf returns the length the whole text would need, which can exceed the buffer, so the
    // view is limited to the 31 characters that fit.
    const std::string_view shown(text, static_cast<std::size_t>(std::clamp(n, 0, 31)));
    float text_size = 14.0f;
    // A first guess at 8 scaled units per character, replaced below when the measured text would
    // leave the middle area.
    float text_x = x + 24.0f + ((W - 48.0f) - static_cast<float>(shown.size()) * 8.0f * s) * 0.5f;
    // A value wider than the room between the buttons (a narrow stepper, a small UI scale, many
    // digits) would run under the buttons: it is drawn smaller, centred between them.
    const float room = std::max(0.0f, area.width() - 4.0f);
    const float measured = ctx.text_cache().measure(shown, text_size);
    if (measured > 0.0f && (text_x < area.min_x || text_x + measured > area.max_x)) {
        // Shrinks in proportion to the overflow: a text measuring 64 with room for 48 goes from
        // size 14 to 10.5. It is measured again at the new size to centre it, and the size never
        // drops below 1.
        text_size = std::max(1.0f, std::min(text_size, text_size * room / measured));
        text_x = area.min_x + (area.width() - ctx.text_cache().measure(shown, text_size)) * 0.5f;
    }
    dl.add_text({text_x, y + 5.0f + (14.0f - text_size) * 0.5f}, shown, c.text_primary, text_size);
    return result;
}

// Pulls t to the nearest division only when it is within the tolerance, otherwise returns it
// unchanged. With 12 divisions and a tolerance of 5, 57 becomes 60 but 50 stays. 358 rounds to
// 360, which the fmod turns into 0. Zero or negative divisions switch snapping off.
float snap_angle(float t, std::int32_t divisions, float tolerance) {
    if (divisions <= 0) return t;
    const float step = 360.0f / static_cast<float>(divisions);
    const float k = std::round(t / step);
    if (std::fabs(t - k * step) <= tolerance) return std::fmod(k * step + 360.0f, 360.0f);
    return t;
}

// Returns the characters actually stored, without the terminator, where snprintf would return the
// length needed. Writing 123.45 with precision 1 into 4 bytes stores "123" and returns 3. A null
// or empty buffer gives 0.
int format_fixed(char* buffer, std::size_t size, float value, int precision) {
    if (buffer == nullptr || size == 0) return 0;
    const int n = std::snprintf(buffer, size, "%.*f", std::clamp(precision, 0, 9),
                                static_cast<double>(value));
    return std::clamp(n, 0, static_cast<int>(size) - 1);
}

// start and end are in radians, with 0 at the top and clockwise as in polar. Both ends are
// included, so the result has one point more than there are segments. An end below start runs
// anticlockwise.
std::vector<Vec2> arc_points(Vec2 center, float radius, float start, float end) {
    const float sweep = end - start;
    const int count = arc_segments(radius, sweep);
    std::vector<Vec2> points;
    points.reserve(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i <= count; ++i) {
        const float a = start + static_cast<float>(i) / static_cast<float>(count) * sweep;
        points.push_back({center.x + radius * std::sin(a), center.y - radius * std::cos(a)});
    }
    return points;
}

AnglePickerResult AnglePicker(Context& ctx, const WidgetId& id, AnglePickerState& st,
                              const AnglePickerOptions& o) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float S = o.size * s;
    const Rect rect = ctx.next_item_rect(S, S + (o.show_value ? (4.0f + 14.0f) * s : 0.0f));
    const Vec2 c{rect.min_x + S * 0.5f, rect.min_y + S * 0.5f};
    const float R = S * 0.5f - 4.0f * s;
    const float needle = R * o.needle_ratio;
    const InputState& in = f.input();
    const float dx = in.mouse_pos.x - c.x, dy = in.mouse_pos.y - c.y;
    const bool live = !f.layout_disabled();
    const bool inside = live && dx * dx + dy * dy <= R * R;
    // With x first and y negated, atan2 measures clockwise from the top: a pointer to the right
    // gives 90. One to the left gives -90, which the next line turns into 270.
    float t = std::atan2(dx, -dy) / kDegToRad;
    if (t < 0.0f) t += 360.0f;
    const bool down = in.mouse_down[0];
    // Read before the switch, so it tells whether a drag was already running before this call.
    const bool active = ctx.is_active(f.id());
    const std::int32_t n = o.divisions;
    bool changed = false;

    switch (o.mode) {
        case AnglePickerMode::Single: {
            if (inside && down && !active) {
                ctx.set_active(f.id());
                st.dragging_start = true;
            }
            // Once the picker is active the pointer may leave the dial and still turn the needle.
            // Releasing the button ends the drag and gives up the active id, so other widgets can
            // take it.
            if (st.dragging_start && ((inside && down) || ctx.is_active(f.id()))) {
                if (down) {
                    const float snapped = snap_angle(t, n, o.snap_tolerance);
                    if (snapped != st.angle) {
                        st.angle = snapped;
                        changed = true;
                    }
                } else {
                    st.dragging_start = false;
                    if (ctx.is_active(f.id())) ctx.clear_active();
                }
            }
            // The wheel moves by one division, or by 1 degree without divisions, and is ignored
            // during a drag. Adding 360 before fmod keeps small backward steps positive: angle 10
            // with 12 divisions and a scroll of -1 gives 340.
            if (inside && !st.dragging_start && std::fabs(in.scroll.y) > 0.001f) {
                const float step = n > 0 ? 360.0f / static_cast<float>(n) : 1.0f;
                st.angle = std::fmod(step * in.scroll.y + st.angle + 360.0f, 360.0f);
                changed = true;
            }
            break;
        }
        case AnglePickerMode::Marks: {
            // Keeps one mark per division before a click indexes the list. When the number of
            // divisions grows, new marks start unset; when it shrinks, the marks past the end are
            // dropped.
            if (n > 0 && st.marks.size() != static_cast<std::size_t>(n))
                st.marks.resize(static_cast<std::size_t>(n), false);
            if (inside && in.mouse_clicked[0] && n > 0) {
                // Toggles the nearest mark however far off the pointer is; snap_tolerance has no
                // part here. The modulo wraps the top: with 12 divisions, 358 rounds to 12 and
                // becomes mark 0.
                int k = static_cast<int>(std::round(t / (360.0f / static_cast<float>(n)))) % n;
                if (k < 0) k += n;
                st.marks[static_cast<std::size_t>(k)] = !st.marks[static_cast<std::size_t>(k)];
                changed = true;
            }
            break;
        }
        case AnglePickerMode::Range: {
            if (inside && down && !active) {
                // The end nearer to the pointer is chosen once, when the drag starts, and kept
                // until release, so the ends don't swap when one is dragged past the other. A tie
                // picks the start.
                const bool end = angular_distance(t, st.angle) > angular_distance(t, st.end_angle);
                ctx.set_active(f.id());
                st.dragging_end = end;
                st.dragging_start = !end;
            }
            if (ctx.is_active(f.id())) {
                if (down) {
                    const float snapped = snap_angle(t, n, o.snap_tolerance);
                    float& target = st.dragging_end ? st.end_angle : st.angle;
                    if (snapped != target) {
                        target = snapped;
                        changed = true;
                    }
                } else {
                    st.dragging_start = st.dragging_end = false;
                    ctx.clear_active();
                }
            }
            break;
        }
        default:
            break;
    }

    paint::DrawList& dl = f.draw();
    dl.add_circle_filled(c, R + 2.0f * s, Color(0.12f, 0.12f, 0.14f, 1));
    dl.add_circle_outline(c, R, Color(0.25f, 0.25f, 0.28f, 1), 2.0f * s);
    const float tick = o.tick_length * s;
    if (o.show_ticks && n > 0) {
        const float step = 360.0f / static_cast<float>(n);
        for (std::int32_t i = 0; i < n; ++i) {
            const float a = static_cast<float>(i) * step;
            // In Marks mode a tick is lit by its stored mark. Otherwise the tick closest to the
            // start angle is lit: with 12 divisions and an angle of 40, the tick at 30 is 10 away,
            // under the limit of 15, while the one at 60 is not.
            const bool lit = o.mode == AnglePickerMode::Marks
                                 ? (static_cast<std::size_t>(i) < st.marks.size() &&
                                    st.marks[static_cast<std::size_t>(i)])
                                 : angular_distance(a, st.angle) < step * 0.5f;
            dl.add_line(polar(c, R - tick, a), polar(c, R, a),
                        lit ? Color(0.3f, 0.6f, 0.9f, 1) : Color(0.4f, 0.4f, 0.45f, 0.8f),
                        1.5f * s);
        }
    }
    if (o.mode == AnglePickerMode::Range) {
        const float start = st.angle * kDegToRad, sweep = (st.end_angle - st.angle) * kDegToRad;
        const float radius = R - tick * 0.5f;
        // arc_segments needs radians and polar takes degrees, so each step is worked out in
        // radians and converted back. The arc is drawn as short chords through the middle of the
        // ticks.
        const int count = arc_segments(radius, sweep);
        Vec2 prev = polar(c, radius, st.angle);
        for (int i = 1; i <= count; ++i) {
            const float a =
                (start + static_cast<float>(i) / static_cast<float>(count) * sweep) / kDegToRad;
            const Vec2 p = polar(c, radius, a);
            dl.add_line(prev, p, Color(0.3f, 0.6f, 0.9f, 0.5f), 4.0f * s);
            prev = p;
        }
    }
    if (o.mode != AnglePickerMode::Marks) {
        const Color needle_colour(0.9f, 0.9f, 0.95f, 1);
        const Color knob(0.3f, 0.6f, 0.9f, 1);
        if (o.show_back_needle)
            dl.add_line(c, polar(c, needle, st.angle + 180.0f), needle_colour.with_alpha(0.5f),
                        2.0f * s);
        const Vec2 tip = polar(c, needle, st.angle);
        dl.add_line(c, tip, needle_colour, 2.0f * s);
        dl.add_circle_filled(tip, 6.0f * s, knob);
        // The end needle is thinner and its knob smaller, which tells the two ends of the range
        // apart.
        if (o.mode == AnglePickerMode::Range) {
            const Vec2 end_tip = polar(c, needle, st.end_angle);
            dl.add_line(c, end_tip, needle_colour, 2.0f * s * 0.7f);
            dl.add_circle_filled(end_tip, 6.0f * s * 0.8f, knob);
        }
    }
    // Drawn after the needles so the hub covers their inner ends.
    dl.add_circle_filled(c, 4.0f * s, Color(0.9f, 0.9f, 0.95f, 1));
    if (o.show_value) {
        char text[32];
        int len = format_fixed(text, sizeof text, st.angle, o.precision);
        // Appends the degree sign as its two UTF-8 bytes, and only when both fit. They overwrite
        // the terminator, so from here the text is valid only through its length.
        if (len + 2 < 32) {
            text[len++] = '\xC2';
            text[len++] = '\xB0';
        }
        const std::string_view shown(text, static_cast<std::size_t>(len));
        const float size = 14.0f * s;
        dl.add_text({c.x - f.measure(shown, size) * 0.5f, rect.min_y + S + 2.0f * s}, shown,
                    f.theme().colors.text_primary, size);
    }

    AnglePickerResult result;
    result.changed = changed;
    result.angle = st.angle;
    result.radians = st.angle * kDegToRad;
    result.range_start = st.angle;
    result.range_end = st.end_angle;
    result.hovered = inside;
    result.rect = rect;
    // A changed angle or mark is reported with the clicked flag, also when the wheel caused it.
    f.finish(
        static_cast<std::uint8_t>((changed ? kWidgetClicked : 0) | (inside ? kWidgetHovered : 0)));
    f.fold_value(st.angle);
    f.fold_value(static_cast<std::uint8_t>(o.mode));
    char value[48];
    std::snprintf(value, sizeof value, "%.1f degrees", static_cast<double>(st.angle));
    f.accessible("Angle Picker", o.mode == AnglePickerMode::Marks ? AccessibilityRole::Group
                                                                  : AccessibilityRole::Slider)
        .value.assign(value);
    f.record(rect);
    return result;
}

// selected, scroll and drag may each be null. Without them the strip uses local values that are
// lost on return, so it can't remember a selection or a scroll position, and without drag there is
// no reordering.
ThumbnailStripResult ThumbnailStrip(Context& ctx, const WidgetId& id,
                                    std::span<const ThumbnailItem> items, int* selected,
                                    float* scroll, const ThumbnailStripOptions& o,
                                    ThumbnailDragState* drag) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float tw = o.thumb_width * s, th = o.thumb_height * s;
    const float spacing = o.spacing * s, pad = o.padding * s;
    const float label_size = o.label_font_size * s, badge_size = o.badge_font_size * s;
    const float h = th + (o.show_labels ? 2.0f * s + label_size : 0.0f);
    const float pitch = o.vertical ? h + spacing : tw + spacing;
    const int count = static_cast<int>(items.size());
    const int slots = count + (o.show_add_tile ? 1 : 0);
    // The last slot has no spacing after it. At scale 1, five slots of 64 with spacing 8 and
    // padding 6 need 5 * 72 - 8 + 12 = 364; a length of 200 then leaves 164 to scroll. A length of
    // 0 or less makes the strip as long as its content, with no scrolling.
    const float content =
        slots > 0 ? static_cast<float>(slots) * pitch - spacing + 2.0f * pad : 2.0f * pad;
    const float length = o.length > 0.0f ? o.length * s : content;
    const float strip_w = o.vertical ? 2.0f * pad + tw : length;
    const float strip_h = o.vertical ? length : 2.0f * pad + h;
    const float buttons = o.show_scroll_buttons ? 2.0f * 20.0f * s : 0.0f;
    const Rect rect = ctx.next_item_rect(strip_w + buttons, strip_h);
    const bool row_buttons = o.show_scroll_buttons && !o.vertical;
    const float x0 = rect.min_x + (row_buttons ? 20.0f * s : 0.0f);
    const float y0 = rect.min_y;
    const float visible = length;
    const float max_scroll = std::max(content - visible, 0.0f);

    float dummy_scroll = 0.0f;
    float& off = scroll != nullptr ? *scroll : dummy_scroll;
    int dummy_sel = -1;
    int& sel = selected != nullptr ? *selected : dummy_sel;
    const InputState& in = f.input();
    ThumbnailStripResult result;
    result.hovered = f.hovers(rect);
    if (result.hovered && std::fabs(in.scroll.y) > 0.001f) off -= (tw + spacing) * in.scroll.y;
    // Clamped on each call, so a stored position comes back into range when items are removed or
    // the strip gets longer.
    off = std::clamp(off, 0.0f, max_scroll);

    const ThemeColors& c = f.theme().colors;
    paint::DrawList& dl = f.draw();
    dl.add_rect_filled(rect, c.button_bg, 4.0f * s);
    const bool click = !f.layout_disabled() && in.mouse_clicked[0];
    if (row_buttons) {
        const Rect left{rect.min_x, y0, rect.min_x + 20.0f * s, rect.max_y};
        const Rect right{x0 + visible, y0, x0 + visible + 20.0f * s, rect.max_y};
        for (int side = 0; side < 2; ++side) {
            const Rect& b = side == 0 ? left : right;
            const bool over = f.hovers(b);
            dl.add_rect_filled(b, over ? c.button_hover : c.button_bg, 4.0f * s);
            const Vec2 m = b.center();
            const float hw = 2.4f * s, hh = 4.0f * s;
            // dir mirrors the two strokes, so one piece of code draws both arrows. A click changes
            // the scroll offset before the items are placed, so they move in the same frame.
            const float dir = side == 0 ? -1.0f : 1.0f;
            dl.add_line({m.x - dir * hw, m.y - hh}, {m.x + dir * hw, m.y}, c.text_primary, 1.5f);
            dl.add_line({m.x - dir * hw, m.y + hh}, {m.x + dir * hw, m.y}, c.text_primary, 1.5f);
            if (over && click)
                off = side == 0 ? std::max(off - (tw + spacing), 0.0f)
                                : std::min(off + (tw + spacing), max_scroll);
        }
    }

    // The items show and take the pointer only in the visible part of the strip: one scrolled
    // half out would lie over the scroll buttons (a click there would also pick it) or over
    // whatever is beside the strip.
    const Rect view = o.vertical ? Rect{x0, y0, x0 + strip_w, y0 + visible}
                                 : Rect{x0, y0, x0 + visible, rect.max_y};
    const bool pointer_in_view = view.contains(in.mouse_pos);
    // off is captured by reference, so positions include the scroll made by the buttons above. An
    // index equal to count gives the slot of the add tile.
    auto item_origin = [&](int i) {
        const float along = pad + static_cast<float>(i) * pitch - off;
        return o.vertical ? Vec2{x0 + pad, y0 + along} : Vec2{x0 + along, y0 + pad};
    };
    const float pointer_along = o.vertical ? in.mouse_pos.y - y0 : in.mouse_pos.x - x0;
    // Reordering.
    if (o.allow_reorder && drag != nullptr) {
        // A press only notes which enabled item was hit and where. The drag becomes active later,
        // so a plain click can still select. A negative index means that no item is held.
        if (drag->index < 0 && in.mouse_pressed[0] && !f.layout_disabled()) {
            for (int i = 0; i < count; ++i) {
                const Vec2 p = item_origin(i);
                if (items[static_cast<std::size_t>(i)].enabled && pointer_in_view &&
                    Rect(p.x, p.y, p.x + tw, p.y + th).contains(in.mouse_pos)) {
                    drag->index = i;
                    drag->start = in.mouse_pos;
                    drag->active = false;
                    drag->target = -1;
                    break;
                }
            }
        }
        if (drag->index >= 0 && in.mouse_down[0]) {
            const float ddx = in.mouse_pos.x - drag->start.x, ddy = in.mouse_pos.y - drag->start.y;
            // The drag starts once the pointer is 5 units from the press point, compared as a
            // square: moving 3 across and 4 down gives 25 and is enough.
            if (!drag->active && ddx * ddx + ddy * ddy >= 25.0f) {
                drag->active = true;
                ctx.drag().active = true;
                ctx.drag().source = f.id();
            }
            // The slot under the pointer becomes the target. With a pitch of 72, padding 6 and no
            // scroll, a pointer 160 along gives 154 / 72, so slot 2. The clamp keeps the target
            // among real items, never the add tile.
            if (drag->active && count > 0)
                drag->target =
                    std::clamp(static_cast<int>((pointer_along - pad + off) / pitch), 0, count - 1);
        } else if (drag->index >= 0 && !in.mouse_down[0]) {
            // The strip doesn't move items itself: it reports from and to, and the caller must
            // reorder its own data. Dropping an item on its own slot reports nothing. The record
            // is reset last because these lines still read it.
            if (drag->active && drag->target >= 0 && drag->target != drag->index) {
                result.reorder_from = drag->index;
                result.reorder_to = drag->target;
            }
            if (drag->active) ctx.drag().clear();
            *drag = ThumbnailDragState{};
        }
    }
    const bool dragging = drag != nullptr && drag->active && drag->index >= 0;
    dl.push_clip_rect(view);

    for (int i = 0; i < count; ++i) {
        const ThumbnailItem& it = items[static_cast<std::size_t>(i)];
        Vec2 p = item_origin(i);
        const bool is_dragged = dragging && i == drag->index;
        // The held item follows the pointer only along the strip's axis.
        if (is_dragged) {
            if (o.vertical)
                p.y += in.mouse_pos.y - drag->start.y;
            else
                p.x += in.mouse_pos.x - drag->start.x;
        }
        const float a0 = o.vertical ? p.y - y0 : p.x - x0;
        const float extent = o.vertical ? h : tw;
        // Items wholly outside the visible length are skipped, so they cost no text measuring or
        // drawing.
        if (a0 + extent < 0.0f || a0 > visible) continue;
        const Rect thumb{p.x, p.y, p.x + tw, p.y + th};
        const bool hovered = it.enabled && !dragging && pointer_in_view && f.hovers(thumb);
        const float alpha = is_dragged ? 0.8f : (it.enabled ? 1.0f : 0.5f);
        // The first match wins: held, then selected, then hovered. The alpha above is multiplied
        // in afterwards, so a disabled item is faded in whichever colour it has.
        Color fill = is_dragged ? c.accent_pressed
                     : i == sel ? c.accent
                     : hovered  ? c.button_hover
                                : c.input_bg;
        dl.add_rect_filled(thumb, fill.with_alpha(fill.a * alpha), 4.0f * s);
        if (i == sel && !is_dragged) dl.add_rect_outline(thumb, c.accent, 2.0f * s, 4.0f * s);
        if (o.show_badges && !it.badge.empty()) {
            const float bw = f.measure(it.badge, badge_size) + 2.0f * 3.0f * s;
            const float bh = badge_size + 2.0f * 3.0f * s;
            const Rect chip{thumb.max_x - 2.0f * s - bw, thumb.min_y + 2.0f * s,
                            thumb.max_x - 2.0f * s, thumb.min_y + 2.0f * s + bh};
            dl.add_rect_filled(chip, it.badge_color.with_alpha(it.badge_color.a * alpha), 2.0f * s);
            dl.add_text({chip.min_x + 3.0f * s, chip.min_y + 3.0f * s}, it.badge,
                        c.text_primary.with_alpha(c.text_primary.a * alpha), badge_size);
        }
        if (o.show_labels && !it.label.empty())
            dl.add_text({p.x, p.y + th + 1.0f * s}, it.label,
                        c.text_secondary.with_alpha(c.text_secondary.a * alpha), label_size);
        // A click on the item already selected is not reported as a change. This item's fill is
        // already drawn, so its highlight appears on the next call.
        if (hovered) {
            result.hovered_index = i;
            if (click) {
                result.selection_changed = sel != i;
                sel = i;
            }
        }
    }
    if (dragging && drag->target >= 0) {
        float boundary = pad + static_cast<float>(drag->target) * pitch - off;
        // When moving forward the item lands after the target, so the line goes to the target's
        // far side. With pitch 72, padding 6, spacing 8 and no scroll, dragging item 1 to 3 gives
        // 6 + 216 + 72 - 4 = 290, the middle of the gap after item 3.
        if (drag->index < drag->target) boundary += pitch;
        boundary = std::clamp(boundary - spacing * 0.5f, 0.0f, visible);
        if (o.vertical)
            dl.add_line({x0 + pad, y0 + boundary}, {x0 + pad + tw, y0 + boundary}, c.accent,
                        2.0f * s);
        else
            dl.add_line({x0 + boundary, y0 + pad}, {x0 + boundary, y0 + pad + th}, c.accent,
                        2.0f * s);
    }
    if (o.show_add_tile) {
        const Vec2 p = item_origin(count);
        const Rect tile{p.x, p.y, p.x + tw, p.y + th};
        const bool over = pointer_in_view && f.hovers(tile);
        dl.add_rect_filled(tile, over ? c.button_hover : c.input_bg, 4.0f * s);
        dl.add_rect_outline(tile, c.border, 1.0f, 4.0f * s);
        const float ps = 24.0f * s;
        dl.add_text({tile.center().x - f.measure("+", ps) * 0.5f, tile.center().y - ps * 0.5f}, "+",
                    c.text_secondary, ps);
        // Clicks on the add tile are ignored while an item is being dragged.
        if (over && click && !dragging) result.add_clicked = true;
    }
    // Matches the push before the item loop; without it, later drawing would stay clipped to this
    // strip.
    dl.pop_clip_rect();

    result.selected = sel;
    result.rect = rect;
    // Selecting, adding and reordering all raise the same clicked flag; the result's own fields
    // tell them apart.
    const bool acted = result.selection_changed || result.add_clicked || result.reorder_from >= 0;
    f.finish(static_cast<std::uint8_t>((acted ? kWidgetClicked : 0) |
                                       (result.hovered ? kWidgetHovered : 0)));
    f.fold_value(static_cast<std::int32_t>(count));
    f.fold_value(static_cast<std::int32_t>(sel));
    char value[64];
    std::snprintf(value, sizeof value, "%zu items, selected %d", items.size(), sel);
    f.accessible("Thumbnail Strip", AccessibilityRole::Group).value.assign(value);
    f.record(rect);
    return result;
}

}  // namespace zentra
