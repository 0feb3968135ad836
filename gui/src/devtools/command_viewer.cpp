/*
 * Turns a frame's draw list into a table that can be browsed on screen. capture_draw_commands
 * reduces each command to a snapshot of kind, bounds, colour and preview text, and
 * draw_command_viewer builds its chips, rows and highlight from those snapshots alone. The capture
 * therefore has to run before overlays add their own commands, or they would be listed too.
 * Filter, selection and scroll live in DrawCommandViewerState and carry over from one call to the
 * next.
 */
#include "zentra/devtools/command_viewer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "overlay_draw.hpp"

namespace zentra::devtools {

using detail::textf;

namespace {

// The command's own colour for the kinds that have one; transparent for the rest.
Color snapshot_color(const paint::DrawCommand& cmd) {
    return std::visit(
        [](const auto& c) -> Color {
            using T = std::decay_t<decltype(c)>;
            // The branch is chosen at compile time, because c.color has to compile for the listed
            // types only. A type left out of the list falls to alpha 0, which the table takes as
            // "no swatch".
            if constexpr (std::is_same_v<T, paint::RectFilled> ||
                          std::is_same_v<T, paint::RectOutline> || std::is_same_v<T, paint::Text> ||
                          std::is_same_v<T, paint::Line> || std::is_same_v<T, paint::DashedLine> ||
                          std::is_same_v<T, paint::CircleFilled> ||
                          std::is_same_v<T, paint::CircleOutline> ||
                          std::is_same_v<T, paint::Arc> || std::is_same_v<T, paint::TriFilled> ||
                          std::is_same_v<T, paint::Polyline> ||
                          std::is_same_v<T, paint::LinesBatch> ||
                          std::is_same_v<T, paint::PointMarker> ||
                          std::is_same_v<T, paint::TriBatch>)
                return c.color;
            else
                return Color(0, 0, 0, 0);
        },
        cmd);
}

}  // namespace

std::string command_preview(const paint::DrawCommand& cmd) {
    const auto* text = std::get_if<paint::Text>(&cmd);
    if (text == nullptr || text->text == nullptr) return {};
    const auto length = static_cast<std::size_t>(text->length);
    // Lengths count bytes. A text of 30 bytes is kept whole; one of 31 is cut by utf8_prefix with
    // a limit of 27 and gets three dots.
    if (length < 31) return std::string(text->text, length);
    return std::string(detail::utf8_prefix(std::string_view(text->text, length), 27)) + "...";
}

void capture_draw_commands(Context& ctx, DrawCommandViewerState& state) {
    // While the viewer is closed the old snapshots, counts and total stay as they were.
    if (!state.enabled) return;
    state.snapshots.clear();
    std::fill(std::begin(state.kind_counts), std::end(state.kind_counts), 0u);
    const auto& all = ctx.draw_list().get_all_commands();
    state.total = all.size();
    state.snapshots.reserve(all.size());
    for (const auto& cmd : all) {
        CommandSnapshot s;
        s.kind = static_cast<std::uint8_t>(paint::command_kind(cmd));
        s.bounds = paint::command_bounds(cmd);
        s.color = snapshot_color(cmd);
        s.preview = command_preview(cmd);
        // A kind beyond the known range is still listed below, but it must not index the counters.
        if (s.kind < paint::kCommandKindCount) ++state.kind_counts[s.kind];
        state.snapshots.push_back(std::move(s));
    }
}

void draw_command_viewer(Context& ctx, DrawCommandViewerState& state,
                         const DrawCommandViewerConfig& config) {
    // Runs before the enabled test, so that the key is followed while the panel is closed as well.
    if (key_toggled(ctx.input(), config.toggle_key, state.key_was_down)) {
        state.enabled = !state.enabled;
        if (state.enabled) {
            // Selection and scroll are positions in a list that has since been replaced. The kind
            // filter is kept, since a kind number means the same in any list.
            state.selected = -1;
            state.scroll = 0;
        }
    }
    if (!state.enabled) return;
    // Serves a caller that has not captured yet. A capture that found no commands looks the same,
    // so it is repeated here.
    if (state.snapshots.empty() && state.total == 0) capture_draw_commands(ctx, state);

    const InputState& input = ctx.input();
    paint::DrawList& dl = ctx.draw_list();
    // Maps table rows to snapshot indices. If the filter lets through snapshots 2, 5 and 9, row 1
    // holds 5. Selection and hover store the snapshot index, so changing the filter does not move
    // them to another command.
    std::vector<std::int32_t> visible;
    visible.reserve(state.snapshots.size());
    for (std::size_t i = 0; i < state.snapshots.size(); ++i)
        if (state.kind_filter < 0 || state.snapshots[i].kind == state.kind_filter)
            visible.push_back(static_cast<std::int32_t>(i));

    // The index survives new captures, and the new list may be shorter, so it is checked against
    // the current size. It marks whatever command now stands at that position.
    if (state.selected >= 0 && static_cast<std::size_t>(state.selected) < state.snapshots.size()) {
        const Rect& b = state.snapshots[static_cast<std::size_t>(state.selected)].bounds;
        if (b.width() > 0 && b.height() > 0) {
            dl.add_rect_filled(b, config.selection_fill);
            dl.add_rect_outline(b, config.selection_outline, 2.0f);
        }
    }

    // The panel is 420 wide and starts 430 from the right edge, which leaves a margin of 10. Chips
    // and table columns are placed relative to b, the inner left edge.
    const float x = ctx.display_size().x - 430;
    const float b = x + 10;

    // At most six chips, in kind order, wrapping onto further lines; laid out first, since the
    // lines they take push the table down and the panel must still hold its 25 rows. The kind
    // filtered by always has its chip, even when this screen draws none of it or it is not
    // among the first six kinds: its chip is the only way back to the whole list.
    std::uint32_t kinds[6];
    int chip_count = 0;
    for (std::uint32_t kind = 0; kind < paint::kCommandKindCount && chip_count < 6; ++kind)
        if (state.kind_counts[kind] != 0) kinds[chip_count++] = kind;
    if (state.kind_filter >= 0 &&
        state.kind_filter < static_cast<std::int32_t>(paint::kCommandKindCount)) {
        const auto filter = static_cast<std::uint32_t>(state.kind_filter);
        if (std::find(kinds, kinds + chip_count, filter) == kinds + chip_count) {
            // With room left the filtered kind is appended; with six chips it replaces the last
            // one. Kinds 1 3 4 5 6 7 with filter 2 become 1 3 4 5 6 2, and the sort restores kind
            // order.
            kinds[chip_count < 6 ? chip_count++ : 5] = filter;
            std::sort(kinds, kinds + chip_count);
        }
    }
    struct Chip {
        std::uint32_t kind;
        char text[48];
        float x, y, width;
    } chips[6];
    float cx = b, cy = 76;
    for (int i = 0; i < chip_count; ++i) {
        const std::uint32_t kind = kinds[i];
        Chip& c = chips[i];
        c.kind = kind;
        // snprintf returns the length it wanted to write, which can exceed the buffer, hence the
        // cap at 47 below. The width is an estimate of 6.5 per character, so "Line:12" takes 45.5.
        const int n = std::snprintf(c.text, sizeof c.text, "%s:%u",
                                    paint::get_command_type_name(kind), state.kind_counts[kind]);
        c.width = static_cast<float>(std::min<int>(n, sizeof c.text - 1)) * 6.5f;
        // A chip is at most 47 * 6.5 = 305.5 wide and a line has room for 400, so the first chip
        // of a line fits.
        if (cx + c.width > x + 410) {
            cx = b;
            cy += 16;
        }
        c.x = cx;
        c.y = cy;
        cx += c.width + 12;
    }
    const float h = cy + 24;

    // With one line of chips h is 100 and the bottom edge is 100 + 16 + 400 + 6 = 522. Each
    // further line of chips adds 16.
    const Rect panel(x, 10, x + 420, std::max(510.0f, h + 16 + 25 * 16 + 6));
    // Kept for DevTools::panel_under, which tests the pointer against the panel as last drawn.
    state.panel = panel;
    dl.add_rect_filled(panel, config.background, 6);
    dl.add_rect_outline(panel, config.border, 1.0f);
    detail::text(dl, b, 20, config.accent, 13, "Draw Command Viewer (F5)");
    textf(dl, b, 36, config.label, 11, "Total: %llu commands | Showing: %zu",
          static_cast<unsigned long long>(state.total), visible.size());
    detail::text(dl, b, 60, config.label, 11, "Type Breakdown:");

    // A click on a chip filters by its kind, or clears the filter.
    for (int i = 0; i < chip_count; ++i) {
        const Chip& c = chips[i];
        const bool current = state.kind_filter == static_cast<std::int32_t>(c.kind);
        detail::text(dl, c.x, c.y, current ? config.accent : config.text, 11, c.text);
        // The visible rows were collected before this point, so a new filter changes the list from
        // the next call on.
        if (input.mouse_clicked[0] &&
            Rect(c.x, c.y, c.x + c.width, c.y + 16).contains(input.mouse_pos))
            state.kind_filter = current ? -1 : static_cast<std::int32_t>(c.kind);
    }

    detail::text(dl, b, h, config.label, 11, "#");
    detail::text(dl, b + 35, h, config.label, 11, "Type");
    detail::text(dl, b + 130, h, config.label, 11, "Bounds");
    detail::text(dl, b + 280, h, config.label, 11, "Color");
    detail::text(dl, b + 320, h, config.label, 11, "Text");
    dl.add_line({b, h + 14}, {x + 410, h + 14}, config.label, 0.5f);

    // Scroll is measured in rows: 40 visible entries give a maximum of 15, and 25 or fewer give 0.
    const float max_scroll = std::max(0.0f, static_cast<float>(visible.size()) - 25.0f);
    if (panel.contains(input.mouse_pos)) state.scroll -= input.scroll.y * 3.0f;
    // Clamped on every call, not only after the wheel moves, because a new capture or filter can
    // shorten the list.
    state.scroll = std::clamp(state.scroll, 0.0f, max_scroll);

    state.hovered = -1;
    // The fraction is dropped, so the table moves by whole rows: a scroll of 4.7 starts at entry
    // 4.
    const auto first = static_cast<std::size_t>(state.scroll);
    for (std::size_t r = 0; r < 25 && first + r < visible.size(); ++r) {
        const std::int32_t n = visible[first + r];
        const CommandSnapshot& s = state.snapshots[static_cast<std::size_t>(n)];
        const float ry = h + 16 + static_cast<float>(r) * 16;
        const Rect row(b, ry, x + 410, ry + 16);
        if (row.contains(input.mouse_pos)) {
            state.hovered = n;
            // A second click on the selected row clears the selection. The highlight over the
            // interface was drawn above, so it follows on the next call.
            if (input.mouse_clicked[0]) state.selected = state.selected == n ? -1 : n;
        }
        const bool selected = state.selected == n;
        if (selected)
            dl.add_rect_filled(row, config.selected_row);
        else if (state.hovered == n)
            dl.add_rect_filled(row, config.hovered_row);
        textf(dl, b, ry, config.label, 11, "%d", n);
        detail::text(dl, b + 35, ry, selected ? config.accent : config.text, 11,
                     paint::get_command_type_name(s.kind));
        textf(dl, b + 130, ry, config.label, 11, "%.0f,%.0f %.0fx%.0f",
              static_cast<double>(s.bounds.min_x), static_cast<double>(s.bounds.min_y),
              static_cast<double>(s.bounds.width()), static_cast<double>(s.bounds.height()));
        if (s.color.a > 0) {
            const Rect swatch(b + 280, ry + 2, b + 290, ry + 12);
            dl.add_rect_filled(swatch, s.color, 1);
            dl.add_rect_outline(swatch, Color(0.5f, 0.5f, 0.5f, 0.8f), 0.5f);
        }
        if (!s.preview.empty()) detail::text(dl, b + 320, ry, config.label, 11, s.preview);
    }
}

}  // namespace zentra::devtools
