/*
 * Holds two tools: an event log and a style inspector. EventLog::capture turns input and changes
 * of the hot, active and focused widget into text records in a fixed ring, and event_log draws
 * that ring as a filtered, scrolling panel. style_inspector picks the widget under the pointer, or
 * a pinned one, and describes it with the help of analyze_widget_commands, which sums up the draw
 * commands touching its rectangle. Both tools draw into the context's draw list and keep their
 * state between calls in the objects passed in.
 */
#include "zentra/devtools/event_log.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "overlay_draw.hpp"

namespace zentra::devtools {

using detail::textf;

// write_index is the slot to fill next. Once count has reached kCapacity it stays there, and each
// new record replaces the oldest.
void EventLog::add(std::uint64_t frame, std::uint8_t kind, const char* text) {
    EventLogRecord& r = records[write_index];
    r.frame = frame;
    r.kind = kind;
    // The text goes in as an argument, not as the format, so a percent sign in a widget label
    // stays literal. Text too long for the record is cut and still terminated.
    std::snprintf(r.text, sizeof r.text, "%s", text);
    write_index = (write_index + 1) % kCapacity;
    if (count < kCapacity) ++count;
}

void EventLog::capture(const Context& ctx) {
    // While paused, the last seen ids are not updated either. After resuming, a widget id that
    // differs from the one before the pause gives a single record, however often it changed
    // meanwhile.
    if (!enabled || paused) return;
    const InputState& in = ctx.input();
    const std::uint64_t frame = ctx.frame();
    char text[128];
    static constexpr const char* kButtons[] = {"Left", "Right", "Middle"};
    for (int b = 0; b < 3; ++b)
        if (in.mouse_clicked[b]) {
            std::snprintf(text, sizeof text, "Mouse %s click at (%.0f, %.0f)", kButtons[b],
                          static_cast<double>(in.mouse_pos.x), static_cast<double>(in.mouse_pos.y));
            add(frame, 0, text);
        }
    if (in.scroll.x != 0.0f || in.scroll.y != 0.0f) {
        std::snprintf(text, sizeof text, "Scroll (%.1f, %.1f)", static_cast<double>(in.scroll.x),
                      static_cast<double>(in.scroll.y));
        add(frame, 0, text);
    }
    // Several keys pressed in the same frame give one record each, in order of key number, not in
    // the order they were pressed.
    for (int k = 0; k < InputState::kKeyCount; ++k)
        if (in.key_pressed_flags[k]) {
            std::snprintf(text, sizeof text, "Key pressed: %d", k);
            add(frame, 0, text);
        }
    if (!in.typed.empty()) {
        // Only the number of codepoints is recorded, not the text typed.
        std::snprintf(text, sizeof text, "Text input: %zu codepoint(s)", in.typed.size());
        add(frame, 0, text);
    }
    // last refers to the log's own members, so the assignment at the end of the loop below is what
    // carries the ids over to the next capture.
    const struct {
        WidgetId now;
        WidgetId& last;
        std::uint8_t kind;
        const char* name;
    } ids[] = {{ctx.hot(), last_hot, 1, "Hot"},
               {ctx.active(), last_active, 2, "Active"},
               {ctx.focus(), last_focus, 2, "Focus"}};
    for (const auto& id : ids) {
        // Ids are compared by hash, and hash 0 means no widget. Going from 2A to nothing logs "Hot
        // cleared (was 0000002A)"; going straight from one widget to another logs only the arrow
        // to the new one.
        if (id.now.hash == id.last.hash) continue;
        if (id.now.hash != 0)
            std::snprintf(text, sizeof text, "%s -> %08X \"%s\"", id.name, id.now.hash,
                          id.now.label != nullptr ? id.now.label : "");
        else
            std::snprintf(text, sizeof text, "%s cleared (was %08X)", id.name, id.last.hash);
        add(frame, id.kind, text);
        id.last = id.now;
    }
}

// These are the colours of the filter chips in event_log, so a row matches the chip that hides it.
// Kind 0 takes the grey at the end, as would any other value.
Color event_kind_color(const EventLogRecord& record) {
    if (record.kind == 1) return Color(0.4f, 0.7f, 1.0f, 1.0f);
    if (record.kind == 2) return Color(1.0f, 0.85f, 0.3f, 1.0f);
    return Color(0.7f, 0.7f, 0.7f, 1.0f);
}

bool event_log(Context& ctx, EventLog& log, const EventLogConfig& config) {
    // Checked before the early return, since the key has to be followed while the panel is closed
    // too.
    if (key_toggled(ctx.input(), config.toggle_key, log.key_was_down)) log.enabled = !log.enabled;
    if (!log.enabled) return false;
    paint::DrawList& dl = ctx.draw_list();
    const InputState& input = ctx.input();
    const Vec2 mouse = input.mouse_pos;
    const bool click = input.mouse_clicked[0];
    const float x = ctx.display_size().x - config.width - 10;
    const Rect panel(x, 10, x + config.width, config.height + 10);
    // Stored for DevTools::panel_under, which decides from it whether the pointer belongs to the
    // tools.
    log.panel = panel;
    dl.add_rect_filled(panel, config.background, 6);
    dl.add_rect_outline(panel, config.border, 1.0f, 6);
    const float h = x + config.padding;
    detail::text(dl, h, config.padding + 10, config.text, 13, "Event Log");
    detail::text(dl, x + config.width - 55, config.padding + 10, Color(0.5f, 0.5f, 0.5f, 0.6f), 10,
                 "[F8]");

    const float y = config.padding + 28;
    // Draws the button and reports its click in one go, so the actions below take effect before
    // the rows are drawn.
    auto button = [&](float x0, float x1, const char* label) {
        const Rect r(x0, y, x1, y + 16);
        const bool over = r.contains(mouse);
        dl.add_rect_filled(r, over ? config.button_hover : config.button, 3);
        detail::text(dl, x0 + 4, y + 2, config.text, 10, label);
        return over && click;
    };
    if (button(h, h + 60, log.paused ? "> Resume" : "|| Pause")) log.paused = !log.paused;
    if (button(h + 64, h + 108, "Clear")) {
        // The records themselves are left in place; with count at 0 none of them is read before it
        // is written again.
        log.count = 0;
        log.write_index = 0;
        log.scroll = 0;
    }
    // Each flag is a reference to the log's own filter, so a click changes the stored setting.
    const struct {
        const char* name;
        Color colour;
        bool& flag;
    } chips[] = {{"Inp", Color(0.7f, 0.7f, 0.7f, 1), log.show_input},
                 {"Int", Color(0.4f, 0.7f, 1.0f, 1), log.show_interaction},
                 {"Sta", Color(1.0f, 0.85f, 0.3f, 1), log.show_state}};
    float cx = h + 112;
    for (const auto& chip : chips) {
        const Rect r(cx, y, cx + 36, y + 16);
        const bool over = r.contains(mouse);
        // An enabled chip is filled with its colour at 40 percent, so a channel of 1.0 becomes 0.4
        // and the full-strength label stays readable on it.
        Color fill = chip.flag ? Color(chip.colour.r * 0.4f, chip.colour.g * 0.4f,
                                       chip.colour.b * 0.4f, 0.8f)
                               : config.button;
        if (over) fill.a = 1.0f;
        dl.add_rect_filled(r, fill, 3);
        // Flipped after the fill and before the label: on the frame of the click the label already
        // shows the new setting, and the fill follows on the next.
        if (over && click) chip.flag = !chip.flag;
        detail::text(dl, cx + 4, y + 2, chip.flag ? chip.colour : Color(0.5f, 0.5f, 0.5f, 0.6f), 10,
                     chip.name);
        cx += 40;
    }
    dl.add_line({h, y + 22}, {x + config.width - config.padding, y + 22},
                Color(0.3f, 0.3f, 0.4f, 0.5f), 1.0f);

    // top and bottom bound the row area. Scroll is measured in pixels here, not in rows.
    const float top = y + 26;
    const float bottom = config.height + 10 - config.padding;
    std::size_t visible = 0;
    // Counted with the filters as they are after this frame's clicks, so the scroll range fits the
    // rows drawn below.
    for (std::size_t i = 0; i < log.count; ++i) visible += log.shows(log.oldest(i).kind) ? 1 : 0;
    // For example, 100 shown rows of height 14 in a view of 400 give 1400 - 400 = 1000. If the
    // rows fit the view, the result is 0.
    const float max_scroll =
        std::max(0.0f, static_cast<float>(visible) * config.row_height - (bottom - top));
    if (panel.contains(mouse) && input.scroll.y != 0.0f) {
        // Any wheel movement over the panel stops following, or the next line would put the view
        // straight back at the end.
        log.scroll -= config.row_height * input.scroll.y * 3.0f;
        log.follow = false;
    }
    // Order matters here: following picks the end first, the clamp then corrects a position left
    // over from a longer list, and only the corrected position decides whether following resumes.
    // Within one pixel of the end counts as being there, so scrolling back down is enough to
    // follow again.
    if (log.follow) log.scroll = max_scroll;
    log.scroll = std::clamp(log.scroll, 0.0f, max_scroll);
    if (log.scroll >= max_scroll - 1.0f) log.follow = true;

    float ry = top - log.scroll;
    // Runs from oldest to newest, so the latest record is at the bottom.
    for (std::size_t i = 0; i < log.count; ++i) {
        const EventLogRecord& r = log.oldest(i);
        if (!log.shows(r.kind)) continue;
        // Rows outside the view are not drawn but still advance ry, which keeps the others in
        // place. A row partly inside is drawn whole.
        if (ry < bottom && ry + config.row_height > top) {
            const Color c = event_kind_color(r);
            // Only the last five digits of the frame are shown, to keep the column narrow: frame
            // 1234567 reads 34567.
            textf(dl, h, ry, Color(0.45f, 0.45f, 0.5f, 0.8f), config.text_size, "%5llu",
                  static_cast<unsigned long long>(r.frame % 100000));
            dl.add_circle_filled({h + 40, ry + 6}, 3, c);
            detail::text(dl, h + 48, ry, c, config.text_size, r.text);
        }
        ry += config.row_height;
    }
    // The second number counts the entries that pass the filters, not those they hide.
    textf(dl, h, bottom + 2, Color(0.5f, 0.5f, 0.5f, 0.7f), 10, "%llu entries (%zu filtered)",
          static_cast<unsigned long long>(log.count), visible);
    return true;
}

// Sorts a command into one of five groups. It leaves stats.total alone, which
// analyze_widget_commands raises itself. Kinds not named here, such as TriFilled or PointMarker,
// land in other.
void count_command_kind(WidgetCommandStats& stats, const paint::DrawCommand& cmd) {
    using namespace paint;
    if (std::holds_alternative<RectFilled>(cmd) || std::holds_alternative<RectOutline>(cmd))
        ++stats.rect;
    else if (std::holds_alternative<Text>(cmd) || std::holds_alternative<RichText>(cmd))
        ++stats.text;
    else if (std::holds_alternative<Line>(cmd) || std::holds_alternative<DashedLine>(cmd) ||
             std::holds_alternative<Polyline>(cmd) || std::holds_alternative<LinesBatch>(cmd))
        ++stats.line;
    else if (std::holds_alternative<CircleFilled>(cmd) ||
             std::holds_alternative<CircleOutline>(cmd) || std::holds_alternative<Arc>(cmd))
        ++stats.circle;
    else
        ++stats.other;
}

namespace {

// The colour of the kinds the style inspector lists colours of.
bool inspected_color(const paint::DrawCommand& cmd, Color& out) {
    return std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            using namespace paint;
            // For kinds outside this list out is left untouched, so the caller must test the
            // result before reading the colour.
            if constexpr (std::is_same_v<T, RectFilled> || std::is_same_v<T, RectOutline> ||
                          std::is_same_v<T, Text> || std::is_same_v<T, Line> ||
                          std::is_same_v<T, CircleFilled> || std::is_same_v<T, CircleOutline> ||
                          std::is_same_v<T, TriFilled> || std::is_same_v<T, Polyline> ||
                          std::is_same_v<T, PointMarker>) {
                out = c.color;
                return true;
            } else {
                return false;
            }
        },
        cmd);
}

}  // namespace

// Goes by geometry, not by ownership: a command counts if its bounds overlap the rectangle, so the
// background of a surrounding container is included.
WidgetCommandStats analyze_widget_commands(Context& ctx, const Rect& widget) {
    WidgetCommandStats stats;
    for (const auto& cmd : ctx.draw_list().get_all_commands()) {
        if (!detail::overlaps(paint::command_bounds(cmd), widget)) continue;
        ++stats.total;
        count_command_kind(stats, cmd);
        Color c;
        // Commands without a listed or visible colour still count in the totals above. The list
        // keeps the first six distinct colours in drawing order, so later ones are dropped.
        if (!inspected_color(cmd, c) || !(c.a > 0) || stats.colors.size() >= 6) continue;
        const bool known = std::any_of(
            stats.colors.begin(), stats.colors.end(),
            [&](const Color& k) { return k.r == c.r && k.g == c.g && k.b == c.b && k.a == c.a; });
        if (!known) stats.colors.push_back(c);
    }
    return stats;
}

void draw_color_swatch(Context& ctx, Vec2 pos, float size, const Color& color) {
    paint::DrawList& dl = ctx.draw_list();
    const Rect square(pos.x, pos.y, pos.x + size, pos.y + size);
    // A translucent colour gets a checkerboard beneath it, so that its transparency shows. Two
    // lighter quarters go over a darker square: at size 14 they are 7 by 7, top left and bottom
    // right.
    if (color.a < 1.0f) {
        dl.add_rect_filled(square, Color(0.4f, 0.4f, 0.4f, 1));
        dl.add_rect_filled(Rect(pos.x, pos.y, pos.x + size / 2, pos.y + size / 2),
                           Color(0.6f, 0.6f, 0.6f, 1));
        dl.add_rect_filled(Rect(pos.x + size / 2, pos.y + size / 2, pos.x + size, pos.y + size),
                           Color(0.6f, 0.6f, 0.6f, 1));
    }
    dl.add_rect_filled(square, color);
    dl.add_rect_outline(square, Color(0.5f, 0.5f, 0.5f, 0.8f), 1.0f);
}

bool style_inspector(Context& ctx, StyleInspectorState& s, const StyleInspectorConfig& config) {
    if (key_toggled(ctx.input(), config.toggle_key, s.key_was_down)) {
        s.enabled = !s.enabled;
        if (!s.enabled) {
            // Closing the inspector drops the pin, so it opens again in hover mode.
            s.pinned = false;
            s.hovered_valid = false;
        }
    }
    if (!s.enabled) return false;
    const InputState& input = ctx.input();
    s.hovered_valid = false;
    float best = 0.0f;
    for (const auto& slot : ctx.widgets()) {
        const WidgetState& ws = slot.value;
        // Widget states can outlast their widgets, so only those submitted this frame can be
        // hovered. The negated tests also reject a size that is not a number.
        if (!detail::submitted_now(ctx, ws) || !(ws.w > 0) || !(ws.h > 0)) continue;
        if (!detail::widget_rect(ws).contains(input.mouse_pos)) continue;
        const float area = ws.w * ws.h;
        // The smallest rectangle wins, so a control is preferred to the container around it: a
        // button of 80 by 24 has area 1920 and beats a panel of 300 by 200 with 60000. On equal
        // areas the first one met stays.
        if (!s.hovered_valid || area < best) {
            s.hovered = slot.key;
            s.hovered_valid = true;
            best = area;
        }
    }
    const bool click = input.mouse_clicked[0];
    // Clicking the pinned widget releases it, clicking another moves the pin there, and clicking
    // where there is no widget changes nothing. click_was_set makes a click flag that stays set
    // over several calls act once.
    if (click && !s.click_was_set && s.hovered_valid) {
        if (s.pinned && s.hovered.hash == s.pinned_id.hash) {
            s.pinned = false;
        } else {
            s.pinned_id = s.hovered;
            s.pinned = true;
        }
    }
    s.click_was_set = click;

    paint::DrawList& dl = ctx.draw_list();
    // Widget states outlive their widgets: a pinned widget of a dialog that has closed, or of a
    // card that was removed, keeps its last rectangle. Only one drawn this frame is shown.
    const WidgetState* target = s.is_active() ? ctx.find_widget_state(s.target_id()) : nullptr;
    if (target != nullptr && !detail::submitted_now(ctx, *target)) target = nullptr;
    if (target != nullptr) {
        const Rect r = detail::widget_rect(*target);
        const Color outline = s.pinned ? config.pinned_outline : config.hover_outline;
        dl.add_rect_outline(r, outline, config.outline_thickness);
        textf(dl, r.min_x, r.min_y - 14, outline, 10, "%.0f", static_cast<double>(target->w));
        textf(dl, r.max_x + 4, r.min_y, outline, 10, "%.0f", static_cast<double>(target->h));

        const WidgetId id = s.target_id();
        const WidgetCommandStats stats = analyze_widget_commands(ctx, r);
        const AccessibilityInfo* info = ctx.find_accessibility(id);
        const bool has_label = info != nullptr && !info->label.empty();
        // Has to agree with the optional rows below: the label line and the row of swatches take
        // space only when they are present. The panel grows upwards, as its bottom edge stays 10
        // above the display's.
        const float height =
            200 + (has_label ? config.line_height : 0) + (stats.colors.empty() ? 0 : 20);
        const float display_h = ctx.display_size().y;
        const Rect panel(10, display_h - height - 10, 10 + config.panel_width, display_h - 10);
        dl.add_rect_filled(panel, config.background, 6);
        dl.add_rect_outline(panel, config.border, 1.0f, 6);
        const float t = 10 + config.padding;
        const float y0 = panel.min_y + config.padding;
        textf(dl, t, y0, config.text, 13, "Style Inspector%s", s.pinned ? " (pinned)" : "");
        detail::text(dl, config.panel_width - 45, y0, Color(0.5f, 0.5f, 0.5f, 0.6f), 10, "[F9]");
        float y = y0 + config.line_height + 4;
        const float ts = config.text_size;
        textf(dl, t, y, config.value, ts, "ID: %08X \"%s\"", id.hash,
              id.label != nullptr ? id.label : "");
        y += config.line_height;
        if (info != nullptr && info->role != AccessibilityRole::None)
            textf(dl, t, y, Color(0.6f, 0.9f, 0.6f, 1), ts, "Type: %s", role_name(info->role));
        else
            detail::text(dl, t, y, config.label, ts, "Type: (unknown)");
        y += config.line_height;
        if (has_label) {
            const std::string_view label = detail::utf8_prefix(info->label, 35);
            // The label is a view that need not end in a null byte, so its length is passed along.
            textf(dl, t, y, Color(0.7f, 0.85f, 1, 1), ts, "Label: %.*s",
                  static_cast<int>(label.size()), label.data());
            y += config.line_height;
        }
        textf(dl, t, y, config.value, ts, "Bounds: (%.0f,%.0f) %.0f x %.0f",
              static_cast<double>(target->x), static_cast<double>(target->y),
              static_cast<double>(target->w), static_cast<double>(target->h));
        y += config.line_height;
        // Several of these can hold at once, and the first match wins: a widget both active and
        // hot reads "active".
        const char* state = ctx.is_active(id)    ? "active"
                            : ctx.is_hot(id)     ? "hot"
                            : ctx.is_focused(id) ? "focused"
                                                 : "normal";
        textf(dl, t, y, config.value, ts, "State: %s", state);
        y += config.line_height;
        textf(dl, t, y, config.value, ts, "Draw commands: %llu",
              static_cast<unsigned long long>(stats.total));
        y += config.line_height;
        // The group called other is not printed, so these four can add up to less than the total
        // above.
        textf(dl, t, y, config.label, 10, "  rect:%llu  text:%llu  line:%llu  circle:%llu",
              static_cast<unsigned long long>(stats.rect),
              static_cast<unsigned long long>(stats.text),
              static_cast<unsigned long long>(stats.line),
              static_cast<unsigned long long>(stats.circle));
        y += config.line_height;
        if (!stats.colors.empty()) {
            detail::text(dl, t, y, config.label, ts, "Colors:");
            // Swatches are 14 wide and 18 apart. With at most six, the last ends at 50 + 5 * 18 +
            // 14 = 154 from the text margin.
            for (std::size_t i = 0; i < stats.colors.size(); ++i)
                draw_color_swatch(ctx, {t + 50 + static_cast<float>(i) * 18, y}, 14,
                                  stats.colors[i]);
        }
    }
    // Drawn whenever the inspector is on, even with no widget to describe, so that its mode stays
    // visible.
    dl.add_rect_filled(Rect(0, 0, 200, 20), Color(0.1f, 0.1f, 0.2f, 0.8f));
    detail::text(dl, 6, 4, Color(0.7f, 0.7f, 0.8f, 1), 11,
                 s.pinned ? "[F9] Style Inspector (pinned)" : "[F9] Style Inspector (hover)");
    return true;
}

}  // namespace zentra::devtools
