/*
 * Collects flex and grid containers while a LayoutCapture is enabled and draws them as a debug
 * overlay. on_flex_container and on_grid_container each append one record per call;
 * layout_debugger then walks the records, outlines containers, children and gaps in the context's
 * draw list, and notes which container lies under the mouse. The two hover indices it keeps in
 * LayoutDebuggerState choose the height and content of the details panel at the bottom left. The
 * capture has to be filled before that call, which reads it without changing it.
 */
#include "zentra/devtools/layout_debugger.hpp"

#include "overlay_draw.hpp"

namespace zentra::devtools {

using detail::textf;

// A null or disabled capture makes this a no-op, so the caller needs no check of its own. The
// place of the new record in capture->flex is the index that layout_debugger stores in
// hovered_flex. In the overlay, bounds is outlined and tested against the mouse, while origin only
// appears as the position text.
void on_flex_container(LayoutCapture* capture, const FlexDescription& flex, const Rect& bounds,
                       const std::vector<Vec2>& child_positions,
                       const std::vector<Vec2>& child_sizes) {
    if (capture == nullptr || !capture->enabled) return;
    FlexContainerInfo info;
    info.origin = flex.origin;
    info.direction = flex.direction;
    info.justify = flex.justify;
    info.align = flex.align;
    info.wrap = flex.wrap;
    info.gap = flex.gap;
    info.items = flex.items;
    info.child_positions = child_positions;
    info.child_sizes = child_sizes;
    info.bounds = bounds;
    capture->flex.push_back(std::move(info));
}

// Same guard and append as for flex. Here origin matters for drawing too: the debugger adds up
// column widths and row heights from it to place labels and gap strips, so it has to use the same
// coordinates as bounds.
void on_grid_container(LayoutCapture* capture, const GridDescription& grid, const Rect& bounds,
                       const std::vector<Vec2>& child_positions,
                       const std::vector<Vec2>& child_sizes) {
    if (capture == nullptr || !capture->enabled) return;
    GridContainerInfo info;
    info.origin = grid.origin;
    info.column_widths = grid.column_widths;
    info.row_heights = grid.row_heights;
    info.column_gap = grid.column_gap;
    info.row_gap = grid.row_gap;
    info.items = grid.items;
    info.child_positions = child_positions;
    info.child_sizes = child_sizes;
    info.bounds = bounds;
    capture->grid.push_back(std::move(info));
}

// Zero is a row and any other value a column, the same split layout_debugger uses for its colours
// and outline labels.
const char* flex_direction_name(std::uint8_t direction) {
    return direction == 0 ? "row" : "column";
}

// The value indexes kNames, so the order of the names has to follow the numbering of justify: 3
// gives "space-between". The size check turns 6 and above into "?" instead of reading past the
// array.
const char* flex_justify_name(std::uint8_t justify) {
    static constexpr const char* kNames[] = {"start",         "end",          "center",
                                             "space-between", "space-around", "space-evenly"};
    return justify < std::size(kNames) ? kNames[justify] : "?";
}

// Works like flex_justify_name with four entries: 3 gives "stretch", 4 and above give "?".
const char* flex_align_name(std::uint8_t align) {
    static constexpr const char* kNames[] = {"start", "end", "center", "stretch"};
    return align < std::size(kNames) ? kNames[align] : "?";
}

std::uint64_t count_flex_rows(const std::vector<FlexContainerInfo>& flex) {
    std::uint64_t n = 0;
    for (const auto& f : flex) n += f.direction == 0 ? 1 : 0;
    return n;
}

std::uint64_t count_flex_columns(const std::vector<FlexContainerInfo>& flex) {
    std::uint64_t n = 0;
    for (const auto& f : flex) n += f.direction == 1 ? 1 : 0;
    return n;
}

namespace {

// Positions and sizes are paired by index and the shorter list sets the count, so 3 positions with
// 2 sizes draw two boxes. A child at (10, 20) of size (30, 40) becomes the rectangle from (10, 20)
// to (40, 60).
void draw_layout_children(paint::DrawList& dl, const std::vector<Vec2>& positions,
                          const std::vector<Vec2>& sizes, const LayoutDebuggerConfig& config) {
    const std::size_t n = std::min(positions.size(), sizes.size());
    for (std::size_t j = 0; j < n; ++j) {
        const Rect r(positions[j].x, positions[j].y, positions[j].x + sizes[j].x,
                     positions[j].y + sizes[j].y);
        dl.add_rect_filled(r, config.item_fill);
        dl.add_rect_outline(r, config.item_outline, 1.0f);
    }
}

}  // namespace

void layout_debugger(Context& ctx, LayoutDebuggerState& state, const LayoutCapture& capture,
                     const LayoutDebuggerConfig& config) {
    // The key is checked before the enabled test, otherwise a hidden overlay could not be switched
    // on again. It also has to be checked on frames without a press, so that key_was_down falls
    // back to false and the next press counts.
    if (key_toggled(ctx.input(), config.toggle_key, state.key_was_down))
        state.enabled = !state.enabled;
    if (!state.enabled) return;
    paint::DrawList& dl = ctx.draw_list();
    const Vec2 mouse = ctx.input().mouse_pos;
    // -1 means that nothing is hovered. Resetting both on each drawn frame keeps an index found in
    // an earlier capture from being used on a newer, possibly shorter one.
    state.hovered_flex = state.hovered_grid = -1;

    for (std::size_t i = 0; i < capture.flex.size(); ++i) {
        const FlexContainerInfo& f = capture.flex[i];
        const Color c = f.direction != 0 ? config.flex_column : config.flex_row;
        dl.add_rect_outline(f.bounds, c, 2.0f);
        detail::text(dl, f.bounds.min_x + 2, f.bounds.min_y - 13, c, 10,
                     f.direction != 0 ? "flex-col" : "flex-row");
        if (state.show_items) {
            draw_layout_children(dl, f.child_positions, f.child_sizes, config);
            const std::size_t n = std::min(f.child_positions.size(), f.child_sizes.size());
            // A label also needs an entry in f.items, hence the extra bound. An item with grow
            // above 0 shows that factor, such as "g:2"; the others show their size, such as
            // "120x40".
            for (std::size_t j = 0; state.show_labels && j < n && j < f.items.size(); ++j) {
                const Vec2 p = f.child_positions[j];
                if (f.items[j].grow > 0)
                    textf(dl, p.x + 2, p.y + 1, config.item_outline, 10, "g:%.0f",
                          static_cast<double>(f.items[j].grow));
                else
                    textf(dl, p.x + 2, p.y + 1, config.item_outline, 10, "%.0fx%.0f",
                          static_cast<double>(f.child_sizes[j].x),
                          static_cast<double>(f.child_sizes[j].y));
            }
        }
        const std::size_t n = std::min(f.child_positions.size(), f.child_sizes.size());
        if (state.show_gaps && f.gap > 0 && n >= 2) {
            for (std::size_t j = 1; j < n; ++j) {
                const Vec2 a = f.child_positions[j - 1], as = f.child_sizes[j - 1];
                const Vec2 b = f.child_positions[j];
                // The strip runs from the end of one child to the start of the next, and across
                // the whole container in the other direction. In a row, a child at x 0 with width
                // 50 followed by one at x 60 gives a strip from 50 to 60.
                const Rect gap = f.direction != 0
                                     ? Rect(f.bounds.min_x, a.y + as.y, f.bounds.max_x, b.y)
                                     : Rect(a.x + as.x, f.bounds.min_y, b.x, f.bounds.max_y);
                // Neighbours in the list need not be neighbours on screen. When a wrapped row
                // starts again at x 0 after a child that ended at 200, the strip would run from
                // 200 back to 0, so it is dropped.
                if (gap.width() > 0 && gap.height() > 0) dl.add_rect_filled(gap, config.gap);
            }
        }
        // Later matches overwrite the index, so with nested or overlapping containers the last one
        // in the capture fills the panel, while each one under the mouse is highlighted.
        if (f.bounds.contains(mouse)) {
            state.hovered_flex = static_cast<std::int32_t>(i);
            dl.add_rect_filled(f.bounds, config.hover_fill);
            dl.add_rect_outline(f.bounds, config.hover_outline, 1.5f);
        }
    }

    for (std::size_t i = 0; i < capture.grid.size(); ++i) {
        const GridContainerInfo& g = capture.grid[i];
        dl.add_rect_outline(g.bounds, config.grid, 2.0f);
        detail::text(dl, g.bounds.min_x + 2, g.bounds.min_y - 13, config.grid, 10, "grid");
        if (state.show_labels) {
            // x walks along the column starts. With origin 0, widths 100 and 50 and a gap of 10,
            // the labels land at 42 and 127, which is the middle of each column less 8 for the
            // text.
            float x = g.origin.x;
            for (float width : g.column_widths) {
                textf(dl, x + width / 2 - 8, g.bounds.min_y - 13, config.grid, 10, "%.0f",
                      static_cast<double>(width));
                x += width + g.column_gap;
            }
        }
        if (state.show_items) {
            draw_layout_children(dl, g.child_positions, g.child_sizes, config);
            const std::size_t n = std::min(g.child_positions.size(), g.child_sizes.size());
            for (std::size_t j = 0; state.show_labels && j < n; ++j)
                textf(dl, g.child_positions[j].x + 2, g.child_positions[j].y + 1,
                      config.item_outline, 10, "%.0fx%.0f", static_cast<double>(g.child_sizes[j].x),
                      static_cast<double>(g.child_sizes[j].y));
        }
        if (state.show_gaps) {
            float x = g.origin.x;
            // x passes a column, then its gap. Widths 100 and 50 with a gap of 10 give one strip
            // from 100 to 110; the k + 1 test leaves out a strip after the last column. A gap of 0
            // skips the loop.
            for (std::size_t k = 0; g.column_gap > 0 && k < g.column_widths.size(); ++k) {
                x += g.column_widths[k];
                if (k + 1 < g.column_widths.size())
                    dl.add_rect_filled(Rect(x, g.bounds.min_y, x + g.column_gap, g.bounds.max_y),
                                       config.gap);
                x += g.column_gap;
            }
            float y = g.origin.y;
            for (std::size_t k = 0; g.row_gap > 0 && k < g.row_heights.size(); ++k) {
                y += g.row_heights[k];
                if (k + 1 < g.row_heights.size())
                    dl.add_rect_filled(Rect(g.bounds.min_x, y, g.bounds.max_x, y + g.row_gap),
                                       config.gap);
                y += g.row_gap;
            }
        }
        if (g.bounds.contains(mouse)) {
            state.hovered_grid = static_cast<std::int32_t>(i);
            dl.add_rect_filled(g.bounds, config.hover_fill);
            dl.add_rect_outline(g.bounds, config.hover_outline, 1.5f);
        }
    }

    const float display_h = ctx.display_size().y;
    // Each height fits the rows written below for that case. A hovered flex container wins over a
    // hovered grid, and the if chain at the end has to keep the same priority or the text would
    // not match the panel.
    const float height =
        state.hovered_flex >= 0 ? 196.0f : (state.hovered_grid >= 0 ? 180.0f : 76.0f);
    // The panel hangs from the bottom edge: on a display 720 high with flex details, top is 720 -
    // 196 - 10 = 514.
    const float top = display_h - height - 10;
    const Rect panel(10, top, 310, display_h - 10);
    dl.add_rect_filled(panel, config.background, 6);
    dl.add_rect_outline(panel, config.border, 1.0f);
    detail::text(dl, 20, top + 10, config.title, 13, "Layout Debugger (F4)");
    textf(dl, 20, top + 26, config.text, 11, "Flex: %zu (row:%llu col:%llu) | Grid: %zu",
          capture.flex.size(), static_cast<unsigned long long>(count_flex_rows(capture.flex)),
          static_cast<unsigned long long>(count_flex_columns(capture.flex)), capture.grid.size());
    textf(dl, 20, top + 42, config.label, 11, "Active widgets: %zu", detail::count_submitted(ctx));
    if (state.hovered_flex >= 0) {
        // The index is in range because the loop above set it from this same capture during this
        // call.
        const FlexContainerInfo& f = capture.flex[static_cast<std::size_t>(state.hovered_flex)];
        detail::text(dl, 20, top + 66, config.title, 11, "Hovered Flex Container:");
        textf(dl, 20, top + 82, config.text, 11, "Direction: %s", flex_direction_name(f.direction));
        textf(dl, 20, top + 98, config.text, 11, "Justify: %s | Align: %s",
              flex_justify_name(f.justify), flex_align_name(f.align));
        textf(dl, 20, top + 114, config.text, 11, "Size: %.0f x %.0f",
              static_cast<double>(f.bounds.width()), static_cast<double>(f.bounds.height()));
        textf(dl, 20, top + 130, config.text, 11, "Gap: %.0f | Items: %zu",
              static_cast<double>(f.gap), f.items.size());
        textf(dl, 20, top + 146, config.label, 11, "Position: (%.0f, %.0f)",
              static_cast<double>(f.origin.x), static_cast<double>(f.origin.y));
        textf(dl, 20, top + 162, config.label, 11, "Wrap: %s",
              f.wrap == 1 ? "wrap" : (f.wrap == 2 ? "wrap-reverse" : "nowrap"));
    } else if (state.hovered_grid >= 0) {
        const GridContainerInfo& g = capture.grid[static_cast<std::size_t>(state.hovered_grid)];
        detail::text(dl, 20, top + 66, config.title, 11, "Hovered Grid Container:");
        textf(dl, 20, top + 82, config.text, 11, "Size: %.0f x %.0f",
              static_cast<double>(g.bounds.width()), static_cast<double>(g.bounds.height()));
        textf(dl, 20, top + 98, config.text, 11, "Columns: %zu | Rows: %zu", g.column_widths.size(),
              g.row_heights.size());
        textf(dl, 20, top + 114, config.text, 11, "Col gap: %.0f | Row gap: %.0f",
              static_cast<double>(g.column_gap), static_cast<double>(g.row_gap));
        textf(dl, 20, top + 130, config.text, 11, "Items: %zu", g.items.size());
        textf(dl, 20, top + 146, config.label, 11, "Position: (%.0f, %.0f)",
              static_cast<double>(g.origin.x), static_cast<double>(g.origin.y));
    }
}

}  // namespace zentra::devtools
