/*
 * Draws four data displays: a sparkline, a tree map, a statistic card and a grid of metrics. A
 * call normally opens a WidgetFrame, takes a rectangle from the layout, tests the mouse position
 * against it, adds shapes and text to the frame's draw list and then sets the accessibility text.
 * What was hovered or clicked goes back in a result struct, and nothing in the code here is kept
 * between calls. The index search, the tree map slicing and the grid arithmetic are separate
 * functions that need no Context. The two cards share the trend triangle and its colour.
 */
#include "zentra/widgets/data_views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>

#include "zentra/core/theme.hpp"
#include "zentra/widgets/frame.hpp"
#include "zentra/widgets/progress.hpp"

namespace zentra {
namespace {

// A small triangle outline of three lines: apex up for Up, down otherwise.
void trend_triangle(paint::DrawList& dl, Vec2 c, float q, bool up, const Color& colour) {
    // Screen y grows downwards, so subtracting q puts the apex above the centre.
    const float apex = up ? c.y - q : c.y + q;
    const float base = up ? c.y + q : c.y - q;
    const Vec2 a{c.x, apex};
    const Vec2 l{c.x - q, base};
    const Vec2 r{c.x + q, base};
    dl.add_line(a, r, colour, 1.5f);
    dl.add_line(r, l, colour, 1.5f);
    dl.add_line(l, a, colour, 1.5f);
}

// Anything other than Up gets the error colour, Trend::None included, so both cards test for None
// before they call this.
Color trend_colour(const Theme& theme, Trend trend) {
    const auto& colors = theme.colors;
    return trend == Trend::Up ? colors.success : colors.error;
}

// Not a number, infinity, zero and negative values all fail. The tree map uses this test both for
// its total and for each weight, so the two agree on which items count.
bool usable(float v) { return std::isfinite(v) && v > 0.0f; }

}  // namespace

// One pass finds both indices; a negative index means nothing has been chosen yet. Ties go to the
// later sample because the comparisons include equality: {2, 5, 2, 5} gives min_index 2 and
// max_index 3. An empty span returns the default indices, so a caller must check for that before
// indexing with them.
MinMaxIndex sparkline_min_max(std::span<const float> values) {
    MinMaxIndex r;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int k = static_cast<int>(i);
        if (r.min_index < 0 || values[i] <= values[static_cast<std::size_t>(r.min_index)])
            r.min_index = k;
        if (r.max_index < 0 || values[i] >= values[static_cast<std::size_t>(r.max_index)])
            r.max_index = k;
    }
    return r;
}

SparklineResult Sparkline(Context& ctx, const WidgetId& id, std::span<const float> values,
                          const SparklineOptions& options) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float w = options.width * s;
    const float h = options.height * s;
    const Vec2 pos = ctx.layout().advance(w, h);
    SparklineResult result;
    const std::size_t n = values.size();
    // The space is already reserved, so an empty series still takes its place in the layout.
    // Leaving here also protects the code below, which indexes with the minimum and maximum and
    // divides by n.
    if (n == 0) {
        f.finish(0);
        return result;
    }
    const float x = pos.x;
    const float y = pos.y;
    const Rect rect(x, y, x + w, y + h);
    result.bounds = rect;
    const Vec2 mouse = f.input().mouse_pos;
    result.hovered = rect.contains(mouse);

    const MinMaxIndex mm = sparkline_min_max(values);
    result.min = values[static_cast<std::size_t>(mm.min_index)];
    result.max = values[static_cast<std::size_t>(mm.max_index)];
    const float lo = options.auto_range ? result.min : options.range_min;
    const float hi = options.auto_range ? result.max : options.range_max;
    float span = hi - lo;
    // A flat series would divide by zero in Y. The negated test also catches a reversed range and
    // not-a-number. With every value at 5 and auto range, span becomes 1 and the line runs along
    // the bottom edge.
    if (!(span >= 0.0001f)) span = 1.0f;
    // Maps a value to a screen height, with lo at the bottom edge and hi at the top. For h = 40
    // and a range of 0 to 10, the value 2.5 lands at y + 30.
    auto Y = [&](float v) { return y + h - (v - lo) / span * h; };

    paint::DrawList& dl = f.draw();
    if (options.background.a > 0.0f) dl.add_rect_filled(rect, options.background, 2.0f * s);
    if (options.show_baseline) {
        // Zero may lie outside the range, and the line is then held at the nearer edge. For a
        // range of 5 to 10, Y(0) is y + 2h, which is clamped to y + h.
        const float by = std::clamp(Y(0.0f), y, y + h);
        dl.add_line({x, by}, {x + w, by}, options.baseline_color, 1.0f * s);
    }
    const float fn = static_cast<float>(n);
    if (result.hovered) {
        // The width is split into n equal slots, whatever the style. With w = 100 and n = 4, a
        // pointer 60 in gives 2.4 and so index 2. The clamp covers the right edge, where t reaches
        // n.
        const float t = (mouse.x - x) / w * fn;
        result.index = std::clamp(static_cast<int>(t), 0, static_cast<int>(n) - 1);
        result.value = values[static_cast<std::size_t>(result.index)];
    }

    // Points sit on both edges, so n of them leave n - 1 intervals: five points over 100 are 25
    // apart. A single point has no interval and stays at x.
    const float step = n > 1 ? w / (fn - 1.0f) : 0.0f;
    // The n bars and the n - 1 gaps between them fill the width exactly. For w = 100, five bars
    // and a scaled gap of 2, each bar is 18.4 wide with a pitch of 20.4, and the last ends at 4 *
    // 20.4 + 18.4 = 100.
    const float bw = (w - (fn - 1.0f) * options.bar_gap * s) / fn;
    const float bar_pitch = bw + options.bar_gap * s;
    // Shared by the Line and Area styles. A single value has no segment, so nothing is drawn for
    // it here.
    auto draw_line = [&] {
        for (std::size_t i = 0; i + 1 < n; ++i) {
            dl.add_line({x + static_cast<float>(i) * step, Y(values[i])},
                        {x + static_cast<float>(i + 1) * step, Y(values[i + 1])},
                        options.line_color, options.line_width * s);
        }
    };
    switch (options.style) {
        case SparklineStyle::Line:
            draw_line();
            break;
        case SparklineStyle::Area:
            for (std::size_t i = 0; i + 1 < n; ++i) {
                const float x0 = x + static_cast<float>(i) * step;
                const float x1 = x + static_cast<float>(i + 1) * step;
                const float y0 = Y(values[i]);
                const float y1 = Y(values[i + 1]);
                // Whole columns counted by an integer, so the walk ends even where float
                // steps of one pixel would not advance.
                const float columns = std::clamp(std::ceil(x1 - x0), 0.0f, 65536.0f);
                for (int col = 0; col < static_cast<int>(columns); ++col) {
                    const float px = x0 + static_cast<float>(col);
                    // Interpolates the top of this column between the two samples. The division is
                    // reached only when x1 is greater than x0, since otherwise columns is zero.
                    const float cy = y0 + (y1 - y0) * ((px - x0) / (x1 - x0));
                    // The noise is looked up by pixel position and scaled to one step of an 8-bit
                    // channel, which breaks up visible bands in the fill.
                    const Color c = dither_color(options.fill_color, static_cast<int>(px),
                                                 static_cast<int>(cy), 1.0f / 255.0f);
                    dl.add_line({px, cy}, {px, y + h}, c, 1.0f * s);
                }
            }
            // The outline comes after the fill, which would otherwise cover its lower half.
            draw_line();
            break;
        case SparklineStyle::Bars:
            for (std::size_t i = 0; i < n; ++i) {
                const float bx = x + static_cast<float>(i) * bar_pitch;
                dl.add_rect_filled({bx, Y(values[i]), bx + bw, y + h}, options.line_color,
                                   1.0f * s);
            }
            break;
        case SparklineStyle::Points:
            for (std::size_t i = 0; i < n; ++i) {
                dl.add_circle_filled({x + static_cast<float>(i) * step, Y(values[i])},
                                     options.point_radius * s, options.line_color);
            }
            break;
        default:
            break;
    }

    const bool bars = options.style == SparklineStyle::Bars;
    const float d = bars ? bar_pitch : step;
    // Bars are placed by their left edge, points by their centre. Half a pitch moves the marker to
    // roughly the middle of its bar: 10.2 for the pitch of 20.4 above, where the exact middle is
    // 9.2.
    const float marker_offset = bars ? d * 0.5f : 0.0f;
    if (options.show_min_max) {
        dl.add_circle_filled(
            {x + static_cast<float>(mm.min_index) * d + marker_offset, Y(result.min)}, 3.0f * s,
            options.min_color);
        dl.add_circle_filled(
            {x + static_cast<float>(mm.max_index) * d + marker_offset, Y(result.max)}, 3.0f * s,
            options.max_color);
    }
    if (options.show_last) {
        dl.add_circle_filled({x + w, Y(values[n - 1])}, 3.0f * s, options.line_color);
    }
    if (result.hovered) {
        // Equals step when there are two or more samples. The lower bound of 1 avoids a division
        // by zero for a single sample, whose index 0 puts the line at x.
        const float e = bars ? bar_pitch : w / std::max(fn - 1.0f, 1.0f);
        const float hx = x + static_cast<float>(result.index) * e;
        dl.add_line({hx, y}, {hx, y + h}, Color(1.0f, 1.0f, 1.0f, 0.3f), 1.0f * s);
        dl.add_circle_filled({hx, Y(result.value)}, 4.0f * s, options.line_color);
    }

    f.record(rect);
    f.finish(0);
    f.fold(values.data(), values.size_bytes());
    const auto style_byte = static_cast<std::uint8_t>(options.style);
    f.fold(&style_byte, 1);
    AccessibilityInfo& info = f.accessible("Sparkline", AccessibilityRole::Group);
    info.item_count = static_cast<std::int32_t>(n);
    if (result.hovered) {
        // Even the longest text fits: 18 characters up to the value, then a sign, 39 digits and
        // two decimals with their point make 61, plus the terminator.
        char text[64];
        std::snprintf(text, sizeof text, "Point %d: %.2f", result.index,
                      static_cast<double>(result.value));
        info.value = text;
    }
    return result;
}

// Cuts the area into strips, largest item first, giving each a share of the space in proportion to
// its value. The caller must supply room for items.size() rectangles in out, and total should be
// the sum of the usable values. For 6, 3 and 1 in an area of 100 by 50, the first two become
// columns 60 and 30 wide; the direction then flips and the last fills the remaining 10 by 50.
void layout_tree_map_slices(std::span<const TreeMapItem> items, float total, const Rect& area,
                            Rect* out) {
    const std::size_t n = items.size();
    // Nothing is written to out on this path, so a caller that reads the cells afterwards has to
    // pass a positive total.
    if (n == 0 || !(total > 0.0f)) return;
    // A small fixed buffer keeps the common case free of allocation; larger maps sort indices
    // in a vector.
    constexpr std::size_t kInline = 64;
    std::size_t inline_order[kInline];
    std::vector<std::size_t> heap_order;
    std::size_t* order = inline_order;
    if (n > kInline) {
        heap_order.resize(n);
        order = heap_order.data();
    }
    std::iota(order, order + n, std::size_t{0});
    // Unusable values weigh zero. This also keeps not-a-number out of the sort, whose comparison
    // needs a consistent order.
    auto weight = [&](std::size_t i) { return usable(items[i].value) ? items[i].value : 0.0f; };
    // Only indices are sorted, so out[i] still belongs to items[i]. The stable sort keeps equal
    // items in the caller's order, so they don't swap places between frames.
    std::stable_sort(order, order + n,
                     [&](std::size_t a, std::size_t b) { return weight(a) > weight(b); });

    float left = area.min_x;
    float top = area.min_y;
    const float right = area.max_x;
    const float bottom = area.max_y;
    // Strips first run across the longer side, which keeps the large leading cells from becoming
    // needlessly thin.
    bool horizontal = (right - left) >= (bottom - top);
    float remaining_area = (bottom - top) * (right - left);
    float remaining_total = total;
    const std::size_t mid = n / 2;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        const float v = weight(i);
        // Rounding can leave the running total at or below zero before the last items; they
        // then get an empty strip rather than a division by zero.
        const float share = remaining_total > 0.0f ? v / remaining_total * remaining_area : 0.0f;
        if (horizontal) {
            const float height = bottom - top;
            const float strip = height > 0.0f ? share / height : 0.0f;
            // The strip is capped at the space left, so rounding can't push a cell past the area's
            // edge.
            out[i] = {left, top, left + std::min(right - left, strip), bottom};
            left = out[i].max_x;
        } else {
            const float width = right - left;
            const float strip = width > 0.0f ? share / width : 0.0f;
            out[i] = {left, top, right, top + std::min(bottom - top, strip)};
            top = out[i].max_y;
        }
        // The direction changes once, after the item at the middle of the sorted order; the
        // smaller items are then stacked the other way in what remains.
        if (k == mid && n > 2) horizontal = !horizontal;
        // Each share is taken from what is left rather than from the whole, so the last item with
        // weight gets v / v of the remaining area, apart from rounding.
        remaining_area -= share;
        remaining_total -= v;
    }
}

TreeMapResult TreeMap(Context& ctx, const WidgetId& id, std::span<const TreeMapItem> items,
                      const TreeMapOptions& options) {
    WidgetFrame f(ctx, id);
    const Rect rect = ctx.next_item_rect(options.width, options.height);
    TreeMapResult result;
    result.bounds = rect;
    paint::DrawList& dl = f.draw();
    if (items.empty()) {
        dl.add_rect_filled(rect, Color(0.15f, 0.15f, 0.18f, 1.0f), 2.0f);
        dl.add_text({rect.min_x + 10.0f, rect.min_y + 10.0f}, "No data",
                    Color(1.0f, 1.0f, 1.0f, 0.9f), 11.0f);
        f.record(rect);
        f.finish(0);
        f.accessible("Empty tree map", AccessibilityRole::Group);
        return result;
    }
    float total = 0.0f;
    for (const TreeMapItem& item : items) {
        if (usable(item.value)) total += item.value;
    }
    // With no usable item the layout would return early and leave the cells unwritten. A total of
    // 1 lets it run; every weight is zero, so each cell has no extent in one direction and is
    // skipped below.
    if (!(total > 0.0f)) total = 1.0f;

    constexpr std::size_t kInline = 64;
    Rect inline_cells[kInline];
    std::vector<Rect> heap_cells;
    Rect* cells = inline_cells;
    if (items.size() > kInline) {
        heap_cells.resize(items.size());
        cells = heap_cells.data();
    }
    const Rect inner(rect.min_x + 2.0f, rect.min_y + 2.0f, rect.max_x - 2.0f, rect.max_y - 2.0f);
    layout_tree_map_slices(items, total, inner, cells);

    const Vec2 mouse = f.input().mouse_pos;
    const bool click = f.input().mouse_clicked[0];
    char text[64];
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Rect& cell = cells[i];
        if (cell.width() < 1.0f || cell.height() < 1.0f) continue;
        // The inset leaves a gap of 2 between neighbours, and a pointer in that gap hits neither
        // of them.
        const Rect r(cell.min_x + 1.0f, cell.min_y + 1.0f, cell.max_x - 1.0f, cell.max_y - 1.0f);
        dl.add_rect_filled(r, items[i].color, 2.0f);
        if (r.contains(mouse)) {
            dl.add_rect_filled(r, Color(1.0f, 1.0f, 1.0f, 0.15f), 2.0f);
            result.hovered = static_cast<int>(i);
            if (click) result.clicked = static_cast<int>(i);
        }
        // A label stays inside its cell: cut to "..." in a narrow one, left out of a cell too
        // small for a line, or it would run over its neighbours' labels and out of the map.
        const float room = r.width() - 8.0f;
        // The area test wants at least the equivalent of 50 by 50. The value line is nested in
        // this branch, so an item without a label shows no value either.
        if (options.show_labels && r.width() * r.height() >= 2500.0f && !items[i].label.empty() &&
            r.height() >= 3.0f + 13.0f) {
            const std::string_view label = items[i].label;
            const std::size_t kept = ctx.text_cache().fitting_prefix(label, room, 11.0f);
            const Color ink(1.0f, 1.0f, 1.0f, 0.9f);
            if (kept == label.size()) {
                dl.add_text({r.min_x + 4.0f, r.min_y + 3.0f}, label, ink, 11.0f);
            } else if (kept > 0) {
                dl.add_text({r.min_x + 4.0f, r.min_y + 3.0f},
                            std::string(label.substr(0, kept)) + "...", ink, 11.0f);
            }
            std::snprintf(text, sizeof text, "%.0f", static_cast<double>(items[i].value));
            // The value starts 16 below the top and needs 12 for its line, so a cell shorter than
            // 28 shows only the label. A value too wide is left out rather than cut, since a
            // shortened number would mislead.
            if (options.show_values && r.height() >= 16.0f + 12.0f &&
                f.measure(text, 10.0f) <= room) {
                dl.add_text({r.min_x + 4.0f, r.min_y + 16.0f}, text, Color(1.0f, 1.0f, 1.0f, 0.6f),
                            10.0f);
            }
        }
    }
    // Drawn after the loop so that no later cell covers it.
    if (options.show_tooltip && result.hovered >= 0) {
        const TreeMapItem& item = items[static_cast<std::size_t>(result.hovered)];
        char tip[160];
        // The label is passed with its length, because a string view need not end in a terminator.
        // Longer text is cut at 159 bytes, and that cut text is what gets measured and drawn.
        std::snprintf(tip, sizeof tip, "%.*s: %.1f", static_cast<int>(item.label.size()),
                      item.label.data(), static_cast<double>(item.value));
        const float tw = f.measure(tip, 12.0f);
        // Right of the pointer and above it, unless that leaves the window: a cell at the
        // map's right or top edge would show its tooltip, the one place its whole label is
        // read, out of sight.
        const Vec2 display = ctx.display_size();
        float left = mouse.x + 12.0f;
        // With a display 800 wide, the pointer at 750 and text 100 wide, the box would end at 878.
        // It moves to 622 and ends at 738, still 12 clear of the pointer.
        if (left + tw + 16.0f > display.x) left = std::max(0.0f, mouse.x - 12.0f - tw - 16.0f);
        float top = mouse.y - 32.0f;
        if (top < 0.0f) top = mouse.y + 20.0f;
        dl.add_rect_filled({left, top, left + tw + 16.0f, top + 28.0f},
                           Color(0.1f, 0.1f, 0.12f, 0.95f), 4.0f);
        dl.add_text({left + 8.0f, top + 8.0f}, tip, Color(0.9f, 0.9f, 0.95f, 1.0f), 12.0f);
    }

    f.record(rect);
    f.finish(result.clicked >= 0 ? kWidgetClicked : 0);
    std::snprintf(text, sizeof text, "Tree map with %d items", static_cast<int>(items.size()));
    f.accessible(text, AccessibilityRole::Group);
    return result;
}

// Text is measured before the layout is asked for space, because the card's own size may depend on
// it. The label, the value and an optional trend row are then stacked downwards with the same
// sizes and gaps that made up the height.
StatCardResult StatCard(Context& ctx, const WidgetId& id, std::string_view label,
                        std::string_view value, const StatCardOptions& options) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float pad = 8.0f * s;
    const float gap = 4.0f * s;
    const float label_size = options.label_size * s;
    const float value_size = options.value_size * s;
    const float delta_size = options.delta_size * s;
    const bool has_trend = options.trend != Trend::None;

    char text[128];
    // The joined text serves for measuring, drawing and the accessibility value, so all three
    // agree. It is cut at 127 bytes.
    std::snprintf(text, sizeof text, "%.*s%.*s%.*s", static_cast<int>(options.prefix.size()),
                  options.prefix.data(), static_cast<int>(value.size()), value.data(),
                  static_cast<int>(options.suffix.size()), options.suffix.data());
    char dtext[32] = "";
    if (has_trend) std::snprintf(dtext, sizeof dtext, "%.1f%%", static_cast<double>(options.delta));

    float width = options.width * s;
    // Zero, negative and not-a-number widths all mean that the card fits its content.
    if (!(options.width > 0.0f)) {
        float content = std::max(f.measure(label, label_size), f.measure(text, value_size));
        // The extra gap and pad are the room for the triangle: the trend text starts at 2 * pad +
        // gap, not at pad like the other rows.
        if (has_trend) content = std::max(content, f.measure(dtext, delta_size) + gap + pad);
        width = 2.0f * pad + content;
    }
    // At scale 1 with sizes of 12, 24 and 12, this gives 8 + 12 + 4 + 24 + 8 = 56, and the trend
    // row raises it to 72.
    float height = pad + label_size + gap + value_size + pad;
    if (has_trend) height += gap + delta_size;

    const Vec2 pos = ctx.layout().advance(width, height);
    const Rect rect(pos.x, pos.y, pos.x + width, pos.y + height);
    StatCardResult result;
    result.bounds = rect;
    result.hovered = rect.contains(f.input().mouse_pos);

    const auto& colors = f.theme().colors;
    paint::DrawList& dl = f.draw();
    dl.add_text({pos.x + pad, pos.y + pad}, label, colors.text_secondary, label_size);
    const float vy = pos.y + pad + label_size + gap;
    dl.add_text({pos.x + pad, vy}, text, colors.text_primary, value_size);
    if (has_trend) {
        const float dy = vy + value_size + gap;
        const Color c = trend_colour(f.theme(), options.trend);
        // The triangle is centred in a slot one pad wide and reaches 0.4 * pad each way, so at
        // scale 1 it covers 6.4 of 8.
        trend_triangle(dl, {pos.x + pad + pad * 0.5f, dy + delta_size * 0.5f}, 0.4f * pad,
                       options.trend == Trend::Up, c);
        dl.add_text({pos.x + 2.0f * pad + gap, dy}, dtext, c, delta_size);
    }

    f.record(rect);
    f.finish(result.hovered ? kWidgetHovered : 0);
    AccessibilityInfo& info = f.accessible(label, AccessibilityRole::Region);
    info.value = text;
    return result;
}

// An explicit column count is used as given, even above the number of metrics. Otherwise as many
// columns of 120 scaled units as fit are used, but no more than there are metrics. A width of 400
// with pad 12 at scale 1 gives 376 / 120, so 3 columns, and five metrics then need 2 rows.
KpiGrid kpi_card_grid(std::size_t count, int columns_option, float width, float pad, float scale) {
    KpiGrid grid;
    if (columns_option >= 1) {
        grid.columns = columns_option;
    } else {
        const float fit = (width - 2.0f * pad) / (120.0f * scale);
        // The upper bound keeps the conversion to int in range, and a width too small for one
        // column, or not a number, still gives one.
        grid.columns = fit >= 1.0f ? static_cast<int>(std::min(fit, 1.0e6f)) : 1;
        // Treating a count of zero as one keeps columns at least 1, so the division below can't be
        // by zero.
        grid.columns =
            std::min<int>(grid.columns, static_cast<int>(std::max<std::size_t>(count, 1)));
    }
    const auto c = static_cast<std::size_t>(grid.columns);
    // Integer division rounded up: (5 + 3 - 1) / 3 = 2.
    grid.rows = static_cast<int>((count + c - 1) / c);
    return grid;
}

KpiCardResult KpiCard(Context& ctx, const WidgetId& id, std::span<const KpiMetric> metrics,
                      const KpiCardOptions& options) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float pad = 12.0f * s;
    const float cp = 8.0f * s;
    const float width = options.width * s;
    KpiCardResult result;
    if (metrics.empty()) {
        const Rect rect = ctx.next_item_rect(width, 2.0f * pad);
        result.bounds = rect;
        f.record(rect);
        return result;
    }
    const float metric_h = options.metric_height * s;
    const float title_size = options.title_size * s;
    const float label_size = options.label_size * s;
    const float value_size = options.value_size * s;
    const KpiGrid grid = kpi_card_grid(metrics.size(), options.columns, width, pad, s);
    const bool has_title = !options.title.empty();
    float height = static_cast<float>(grid.rows) * metric_h + 2.0f * pad;
    if (has_title) height += 12.0f * s + title_size;
    // One pixel for each line between rows, matching the extra t in the row pitch below. The lines
    // don't scale, so neither does this.
    if (options.show_dividers && grid.rows > 1) height += static_cast<float>(grid.rows - 1);

    const Rect rect = ctx.next_item_rect(width, height);
    result.bounds = rect;
    const Vec2 mouse = f.input().mouse_pos;
    result.hovered = rect.contains(mouse);
    const float x = rect.min_x;
    const float y = rect.min_y;
    const float card_w = rect.width();

    const auto& colors = f.theme().colors;
    paint::DrawList& dl = f.draw();
    const float rounding = options.rounding * s;
    dl.add_rect_filled(rect, colors.button_bg, rounding);
    dl.add_rect_outline(rect, colors.border, 1.0f, rounding);

    float gy = y + pad;
    if (has_title) {
        dl.add_text({x + pad, y + pad}, options.title, colors.text_primary, title_size);
        gy = y + pad + pad * 0.5f + title_size;
        if (options.show_dividers) {
            dl.add_line({x + pad, gy}, {x + card_w - pad, gy}, colors.border, 1.0f);
            gy += pad * 0.5f + 1.0f;
        }
    }

    // Cell widths follow the rectangle the layout returned, while the column count was chosen from
    // the requested width.
    const float cw = (card_w - 2.0f * pad) / static_cast<float>(grid.columns);
    const float t = options.show_dividers ? 1.0f : 0.0f;
    char text[32];
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const KpiMetric& m = metrics[i];
        const auto cols = static_cast<std::size_t>(grid.columns);
        const float row = static_cast<float>(i / cols);
        const float col = static_cast<float>(i % cols);
        const float cx = x + pad + col * cw;
        const float cy = gy + row * (metric_h + t);
        const Rect cell(cx, cy, cx + cw, cy + metric_h);
        if (cell.contains(mouse)) result.hovered_metric = static_cast<int>(i);

        dl.add_text({cx + cp, cy + cp}, m.label, colors.text_secondary, label_size);
        const float vy = cy + cp + label_size + 2.0f * s;
        dl.add_text({cx + cp, vy}, m.value, colors.text_primary, value_size);
        if (!m.unit.empty()) {
            const float vw = f.measure(m.value, value_size);
            // Lines up the bottom of the smaller unit text with that of the value: at scale 1 and
            // a value size of 20 it starts 8 lower, and both end at vy + 20.
            dl.add_text({cx + cp + vw + 3.0f * s, vy + value_size - 12.0f * s}, m.unit,
                        colors.text_secondary, 12.0f * s);
        }
        // Two samples are the minimum, since the step divides by the size minus one.
        if (options.show_charts && m.history.size() >= 2) {
            const auto [lo_it, hi_it] = std::minmax_element(m.history.begin(), m.history.end());
            const float lo = *lo_it;
            float span = *hi_it - lo;
            // As in the sparkline, a flat history is drawn along the bottom of its chart instead
            // of dividing by zero.
            if (!(span >= 0.0001f)) span = 1.0f;
            const float chart_w = options.chart_width * s;
            const float chart_h = options.chart_height * s;
            const float right = cell.max_x - cp;
            const float left = right - chart_w;
            const float bottom = cy + cp + chart_h;
            const float step = chart_w / static_cast<float>(m.history.size() - 1);
            auto point = [&](std::size_t k) {
                return Vec2{left + static_cast<float>(k) * step,
                            bottom - (m.history[k] - lo) / span * chart_h};
            };
            for (std::size_t k = 0; k + 1 < m.history.size(); ++k) {
                dl.add_line(point(k), point(k + 1), m.color, 1.5f);
            }
        }
        if (options.show_trends && m.trend != Trend::None) {
            const Color c = trend_colour(f.theme(), m.trend);
            const float ty = vy + value_size + 2.0f * s;
            trend_triangle(dl, {cx + cp + 3.5f * s, ty + 5.5f * s}, 0.4f * 7.0f * s,
                           m.trend == Trend::Up, c);
            std::snprintf(text, sizeof text, "%.1f%%", static_cast<double>(m.delta));
            dl.add_text({cx + cp + 10.0f * s, ty}, text, c, 11.0f * s);
        }
        if (options.show_dividers) {
            // A divider separates two metrics in the same row, so none follows the last column or
            // the last metric. With 3 columns and five metrics, lines follow metrics 0, 1 and 3.
            const bool last_of_row = (i % cols) == cols - 1;
            const bool last_metric = i + 1 == metrics.size();
            if (!last_of_row && !last_metric) {
                dl.add_line({cell.max_x, cy + cp}, {cell.max_x, cell.max_y - cp}, colors.border,
                            1.0f);
            }
        }
    }
    if (options.show_dividers) {
        for (int j = 1; j < grid.rows; ++j) {
            // Each line falls in the one-pixel gap above row j. With metric_h = 60, row 2 starts
            // at gy + 122 and its line is at gy + 121.
            const float ly = gy + static_cast<float>(j) * metric_h + static_cast<float>(j - 1);
            dl.add_line({x + pad, ly}, {x + card_w - pad, ly}, colors.border, 1.0f);
        }
    }

    f.finish(result.hovered ? kWidgetHovered : 0);
    const auto count = static_cast<std::uint32_t>(metrics.size());
    // The count is split by shifts, lowest byte first, so the folded bytes don't depend on the
    // machine's byte order: 300 becomes 44, 1, 0, 0.
    const std::uint8_t bytes[4] = {
        static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
        static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
    f.fold(bytes, sizeof bytes);
    AccessibilityInfo& info = f.accessible(has_title ? options.title : std::string_view("KPI Card"),
                                           AccessibilityRole::Group);
    std::snprintf(text, sizeof text, "%zu metrics", metrics.size());
    info.value = text;
    f.record(rect);
    return result;
}

}  // namespace zentra
