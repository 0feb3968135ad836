#pragma once

// Widgets that show numbers: the sparkline (a small line chart), the tree map with its slice
// layout, the single-figure stat card and the multi-figure KPI card.

#include <cstdint>
#include <span>
#include <string_view>

#include "zentra/core/color.hpp"
#include "zentra/core/context.hpp"

namespace zentra {

// How a sparkline draws its data; other values draw no data.
enum class SparklineStyle : std::uint8_t { Line = 0, Area = 1, Bars = 2, Points = 3 };

// Look of a sparkline; lengths are logical pixels.
struct SparklineOptions {
    float width = 100.0f;
    float height = 24.0f;
    float line_width = 1.5f;
    float bar_gap = 1.0f;
    float point_radius = 2.0f;
    SparklineStyle style = SparklineStyle::Line;
    bool show_min_max = false;   // markers on the (last) lowest and highest value
    bool show_last = false;      // marker on the last value
    bool show_baseline = false;  // line at value 0
    bool auto_range = true;      // scale between the data's minimum and maximum
    float range_min = 0.0f;      // scale when auto_range is off
    float range_max = 1.0f;
    Color line_color{0.3f, 0.6f, 0.9f, 1.0f};
    Color fill_color{0.3f, 0.6f, 0.9f, 0.3f};
    Color min_color{0.9f, 0.4f, 0.4f, 1.0f};
    Color max_color{0.4f, 0.9f, 0.4f, 1.0f};
    Color baseline_color{0.4f, 0.4f, 0.45f, 0.5f};
    Color text_color{0.7f, 0.7f, 0.75f, 1.0f};  // not read by the sparkline
    Color background{0.0f, 0.0f, 0.0f, 0.0f};   // drawn when its alpha is above 0
};

struct SparklineResult {
    bool hovered = false;
    int index = -1;  // value under the mouse, -1 none
    float value = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
    Rect bounds;
};

// Index of the last occurrence of the smallest and of the largest value (-1 for no values).
struct MinMaxIndex {
    int min_index = -1;
    int max_index = -1;
};
MinMaxIndex sparkline_min_max(std::span<const float> values);

SparklineResult Sparkline(Context& ctx, const WidgetId& id, std::span<const float> values,
                          const SparklineOptions& options);

// One cell of a tree map.
struct TreeMapItem {
    std::string_view label;
    float value = 0.0f;  // area weight
    Color color;
};

// Tree map size (pixels, not scaled) and what it shows.
struct TreeMapOptions {
    float width;
    float height;
    bool show_labels;
    bool show_values;
    bool show_tooltip;
};

struct TreeMapResult {
    int hovered = -1;
    int clicked = -1;
    Rect bounds;
};

// Slice layout: the items sorted by value, largest first; the larger half (positions 0 .. n/2)
// side by side along the longer side of the area, the rest stacked the other way in what
// remains. Writes one rectangle per item into out, indexed like items; nothing when there are
// no items or total <= 0. Negative, NaN or infinite values take no area.
void layout_tree_map_slices(std::span<const TreeMapItem> items, float total, const Rect& area,
                            Rect* out);

TreeMapResult TreeMap(Context& ctx, const WidgetId& id, std::span<const TreeMapItem> items,
                      const TreeMapOptions& options);

// Direction of a change: Up draws in the success colour, any other value but None in error.
enum class Trend : std::uint8_t { None = 0, Up = 1, Down = 2 };

// Look of a stat card; lengths are logical pixels.
struct StatCardOptions {
    float width = 0.0f;  // 0 or less: fit the content
    float value_size = 28.0f;
    float label_size = 12.0f;
    float delta_size = 12.0f;
    std::string_view prefix;  // before the value (a currency sign)
    std::string_view suffix;  // after the value (a unit)
    Trend trend = Trend::None;
    float delta = 0.0f;  // change in percent
};

struct StatCardResult {
    bool hovered = false;
    Rect bounds;
};

// A label over a large value, with an optional trend mark and percentage change.
StatCardResult StatCard(Context& ctx, const WidgetId& id, std::string_view label,
                        std::string_view value, const StatCardOptions& options);

// One figure of a KPI card.
struct KpiMetric {
    std::string_view label;
    std::string_view value;  // already formatted
    std::string_view unit;   // empty for none
    Trend trend = Trend::None;
    float delta = 0.0f;                   // percent
    std::span<const float> history;       // mini chart values, may be empty
    Color color{0.3f, 0.6f, 0.9f, 1.0f};  // mini chart line
};

// Look of a KPI card; lengths are logical pixels.
struct KpiCardOptions {
    float width = 360.0f;
    float metric_height = 72.0f;
    float value_size = 24.0f;
    float label_size = 11.0f;
    float title_size = 13.0f;
    float chart_width = 60.0f;
    float chart_height = 20.0f;
    int columns = 0;  // cells per row; below 1: automatic
    bool reserved = false;
    bool show_charts = true;
    bool show_trends = true;
    bool show_dividers = true;
    float rounding = 6.0f;
    std::string_view title;
};

struct KpiCardResult {
    bool hovered = false;
    int hovered_metric = -1;
    Rect bounds;
};

// Columns and rows of a KPI card's grid for `count` metrics (count >= 1) at a scaled width and
// padding.
struct KpiGrid {
    int columns = 1;
    int rows = 1;
};
KpiGrid kpi_card_grid(std::size_t count, int columns_option, float width, float pad, float scale);

KpiCardResult KpiCard(Context& ctx, const WidgetId& id, std::span<const KpiMetric> metrics,
                      const KpiCardOptions& options);

}  // namespace zentra
