/*
 * Exercises the tree map, sparkline, stat card and KPI card on two levels. The geometry helpers
 * behind them are called directly and compared with hand-computed numbers, while the widgets run
 * inside a harness frame and are judged by their result struct, the draw commands and the
 * accessibility entries. Pointer input is given to the harness before the frame that should react
 * to it, and the drawing that is read back is that of the latest frame. Pointer position carries
 * over between frames of one harness, so a later step has to move the pointer away if hover
 * drawing would disturb its counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/widget_harness.hpp"
#include "zentra/widgets/data_views.hpp"

namespace data_views_test {

using namespace zentra;
using zentra::test::WidgetHarness;

// Every item gets the same label and colour, so a test can tell the cells apart only by index or
// by value.
std::vector<TreeMapItem> items_of(const std::vector<float>& values) {
    std::vector<TreeMapItem> items;
    for (float v : values) items.push_back({"cell", v, Color(0.2f, 0.4f, 0.6f, 1.0f)});
    return items;
}

// The tolerance of 0.01 absorbs thirds such as 66.6667; `what` names the rectangle in a failure
// message.
void expect_rect_near(const Rect& a, const Rect& b, const char* what) {
    EXPECT_NEAR(a.min_x, b.min_x, 0.01f) << what;
    EXPECT_NEAR(a.min_y, b.min_y, 0.01f) << what;
    EXPECT_NEAR(a.max_x, b.max_x, 0.01f) << what;
    EXPECT_NEAR(a.max_y, b.max_y, 0.01f) << what;
}

// In the first case the total is 15 and the widths are 5/15 x 150 = 50, 4/10 x 100 = 40 and 3/6 x
// 60 = 30. The last 30 x 100 strip is then split vertically, 2/3 x 100 = 66.67 for the fourth
// item. The 3 is still cut sideways although its remainder, 60 x 100, is already taller than wide,
// so the direction is not chosen afresh for each cut.
TEST(TreeMapSlices, WorkedLayouts) {
    struct Case {
        std::vector<float> values;
        Rect area;
        std::vector<Rect> cells;  // indexed like the values
    };
    const std::vector<Case> cases = {
        {{5, 4, 3, 2, 1},
         {0, 0, 150, 100},
         {{0, 0, 50, 100},
          {50, 0, 90, 100},
          {90, 0, 120, 100},
          {120, 0, 150, 66.6667f},
          {120, 66.6667f, 150, 100}}},
        {{6, 3, 1}, {0, 0, 100, 50}, {{0, 0, 60, 50}, {60, 0, 90, 50}, {90, 0, 100, 50}}},
        // Unsorted input keeps its indices; a tall area starts vertically.
        {{1, 3}, {0, 0, 10, 40}, {{0, 30, 10, 40}, {0, 0, 10, 30}}},
        // Two items never change direction.
        {{2, 2}, {0, 0, 40, 10}, {{0, 0, 20, 10}, {20, 0, 40, 10}}},
    };
    for (const Case& c : cases) {
        const auto items = items_of(c.values);
        float total = 0;
        for (float v : c.values) total += v;
        // The layout writes through a plain pointer, one rectangle per item, so the buffer must
        // have its full size before the call.
        std::vector<Rect> out(items.size());
        layout_tree_map_slices(items, total, c.area, out.data());
        for (std::size_t i = 0; i < out.size(); ++i) expect_rect_near(out[i], c.cells[i], "cell");
    }
}

TEST(TreeMapSlices, BadValuesTakeNoAreaAndNothingIsWrittenForNoTotal) {
    // Zero, negative and NaN weights: no division by zero, no NaN, nothing outside the area.
    const auto items = items_of({4, 0, -3, std::numeric_limits<float>::quiet_NaN(), 4});
    // The buffer starts at -1 so that an entry the layout skipped would fail the lower bound
    // checks below; a bad item must still receive a finite rectangle inside the area.
    std::vector<Rect> out(items.size(), Rect(-1, -1, -1, -1));
    // The total is given by hand as 4 + 4 = 8, the good weights only, because adding up this list
    // would yield NaN. The first item then takes 4/8 of the width of 80, which is 40.
    layout_tree_map_slices(items, 8.0f, {0, 0, 80, 40}, out.data());
    for (const Rect& r : out) {
        EXPECT_TRUE(std::isfinite(r.min_x) && std::isfinite(r.max_x) && std::isfinite(r.min_y) &&
                    std::isfinite(r.max_y));
        EXPECT_GE(r.min_x, 0.0f);
        EXPECT_LE(r.max_x, 80.0f);
        EXPECT_GE(r.min_y, 0.0f);
        EXPECT_LE(r.max_y, 40.0f);
    }
    expect_rect_near(out[0], {0, 0, 40, 40}, "first");
    // The value 7 is a marker: with a total of zero there are no shares to compute, and the buffer
    // must come back exactly as it was passed in.
    std::vector<Rect> untouched(2, Rect(7, 7, 7, 7));
    layout_tree_map_slices(items_of({1, 2}), 0.0f, {0, 0, 10, 10}, untouched.data());
    EXPECT_EQ(untouched[0], Rect(7, 7, 7, 7));
}

TEST(TreeMap, EmptyShowsNoDataAndCellsReactToTheMouse) {
    WidgetHarness h;
    TreeMapResult r;
    h.frame([&](Context& ctx) {
        // The three flags switch labels, values and the tooltip, in that order. With no items the
        // map shows a message instead of cells, and no index can be hovered.
        r = TreeMap(ctx, make_id("empty"), {}, TreeMapOptions{200, 100, true, true, true});
    });
    EXPECT_TRUE(h.text("No data").has_value());
    EXPECT_EQ(h.ctx.find_accessibility(make_id("empty"))->label, "Empty tree map");
    EXPECT_EQ(r.hovered, -1);

    // 10,10 is the default cursor; the area is shrunk by 2, cells by 1 more.
    const auto items = items_of({6, 3, 1});
    h.move(50, 50);  // inside the first cell (12 .. 128 wide)
    h.frame([&](Context& ctx) {
        r = TreeMap(ctx, make_id("map"), items, TreeMapOptions{200, 100, true, true, true});
    });
    EXPECT_EQ(r.hovered, 0);
    EXPECT_EQ(r.clicked, -1);
    EXPECT_EQ(r.bounds, Rect(10, 10, 210, 110));
    EXPECT_TRUE(h.text("cell").has_value());
    EXPECT_TRUE(h.text("6").has_value());
    EXPECT_TRUE(h.text("cell: 6.0").has_value());  // the tooltip
    EXPECT_EQ(h.ctx.find_accessibility(make_id("map"))->label, "Tree map with 3 items");
    // A click takes two frames: the first sees the press, the second sees the release over the
    // same cell and reports its index. Both use the same widget id.
    h.press(50, 50);
    h.frame([&](Context& ctx) {
        TreeMap(ctx, make_id("map"), items, TreeMapOptions{200, 100, false, false, false});
    });
    h.release(50, 50);
    h.frame([&](Context& ctx) {
        r = TreeMap(ctx, make_id("map"), items, TreeMapOptions{200, 100, false, false, false});
    });
    EXPECT_EQ(r.clicked, 0);
    EXPECT_TRUE(h.texts().empty());  // labels and tooltip off
}

TEST(TreeMap, LabelsAndValuesStayInsideTheirCells) {
    // The results screen's area breakdown: a few large parts and a strip of small ones whose
    // codes come from long file names.
    WidgetHarness h;
    const Color c(0.2f, 0.4f, 0.6f, 1.0f);
    const std::vector<TreeMapItem> items = {
        {"PL-003", 400, c},
        {"PL-001", 300, c},
        {"a very long part name with spaces and more words", 40, c},
        {"mixed#4", 30, c},
        {"CAL-H50", 30, c},
        {"blocks#2", 20, c},
    };
    h.frame([&](Context& ctx) {
        TreeMap(ctx, make_id("map"), items, TreeMapOptions{600, 300, true, true, false});
    });
    const auto fills = h.commands<paint::RectFilled>();
    bool elided = false;
    std::size_t labels = 0;
    for (const paint::Text& t : h.commands<paint::Text>()) {
        const std::string text(t.text, static_cast<std::size_t>(t.length));
        SCOPED_TRACE(text);
        const paint::RectFilled* cell = nullptr;
        // The map's background contains every text position as well, so it is excluded by its
        // exact rectangle; what remains is the cell the text was drawn in.
        for (const paint::RectFilled& f : fills)
            if (f.rect.contains(t.pos) && f.rect != Rect(10, 10, 610, 310)) cell = &f;
        ASSERT_NE(cell, nullptr);
        EXPECT_LE(t.pos.x + h.ctx.text_cache().measure(text, t.size), cell->rect.max_x);
        EXPECT_LE(t.pos.y + t.size, cell->rect.max_y);
        // Size 11 singles out the labels. Value texts use another size and are not counted, but
        // they pass through the same bounds checks.
        if (t.size == 11.0f) ++labels;
        // The length test comes first because size() - 3 would wrap around for a shorter text and
        // make substr throw.
        elided |= text.size() > 3 && text.substr(text.size() - 3) == "...";
    }
    EXPECT_GE(labels, 3u);
    EXPECT_TRUE(elided);
}

TEST(TreeMap, TooltipStaysInTheWindowAtItsEdges) {
    // A map reaching the window's right edge, as on the results screen; the pointer over its
    // last cell at the right and then over the top left corner of a map at the window's top.
    struct Case {
        const char* label;
        Vec2 map_at;
        Vec2 pointer;
    };
    // The first map spans x 1000 .. 1600, so with the pointer at 1595 a tooltip to its right would
    // leave the window; in the second, a pointer at y 10 leaves little room above it.
    const Case cases[] = {
        {"right edge", {1000, 400}, {1595, 500}},
        {"top edge", {0, 0}, {20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WidgetHarness h;
        h.ctx.set_display_size({1600, 1000});
        // A single item fills the whole map, so the pointer is over a cell in both cases.
        const std::vector<TreeMapItem> items = {
            {"a very long part name with spaces", 10, Color(0.2f, 0.4f, 0.6f, 1.0f)}};
        h.move(c.pointer.x, c.pointer.y);
        h.frame([&](Context& ctx) {
            ctx.layout().set_cursor(c.map_at.x, c.map_at.y);
            TreeMap(ctx, make_id("map"), items, TreeMapOptions{600, 300, false, false, true});
        });
        const auto tip = h.text("a very long part name with spaces: 10.0");
        ASSERT_TRUE(tip.has_value());
        EXPECT_GE(tip->pos.x, 0.0f);
        EXPECT_GE(tip->pos.y, 0.0f);
        EXPECT_LE(tip->pos.x +
                      h.ctx.text_cache().measure("a very long part name with spaces: 10.0", 12.0f),
                  1600.0f);
    }
}

TEST(TreeMap, SmallCellsShowNoLabel) {
    WidgetHarness h;
    const auto items = items_of({100, 1});
    h.frame([&](Context& ctx) {
        TreeMap(ctx, make_id("map"), items, TreeMapOptions{300, 60, true, false, false});
    });
    // The large cell (about 291 x 54) is labelled, the small one (about 2 x 54) is not.
    EXPECT_EQ(h.texts().size(), 1u);
}

TEST(Sparkline, MarkersHoverAndRange) {
    // Ties go to the last occurrence: the maximum 3 at indices 1 and 2 gives 2, and the minimum 1
    // at indices 1 and 3 gives 3. An empty series gives -1, which callers must not use as an
    // index.
    EXPECT_EQ(sparkline_min_max(std::vector<float>{1, 3, 3, 2}).max_index, 2);
    EXPECT_EQ(sparkline_min_max(std::vector<float>{1, 3, 3, 2}).min_index, 0);
    EXPECT_EQ(sparkline_min_max(std::vector<float>{2, 1, 5, 1}).min_index, 3);
    EXPECT_EQ(sparkline_min_max(std::vector<float>{}).max_index, -1);

    WidgetHarness h;
    const std::vector<float> values{1, 3, 3, 2};
    SparklineOptions o;
    o.show_min_max = true;
    h.move(95, 20);  // x 10 .. 110: 85 / 100 x 4 = 3.4 -> index 3
    SparklineResult r;
    h.frame([&](Context& ctx) { r = Sparkline(ctx, make_id("spark"), values, o); });
    EXPECT_TRUE(r.hovered);
    EXPECT_EQ(r.index, 3);
    EXPECT_EQ(r.value, 2.0f);
    EXPECT_EQ(r.min, 1.0f);
    EXPECT_EQ(r.max, 3.0f);
    EXPECT_EQ(r.bounds, Rect(10, 10, 110, 34));
    const auto dots = h.commands<paint::CircleFilled>();
    ASSERT_EQ(dots.size(), 3u);  // min, max, hover
    // Points are spread over the gaps between them, four points on three gaps, while the hover
    // lookup divides the width by the number of values. That is why x 95 already selects index 3,
    // whose point is drawn at x 110.
    const float step = 100.0f / 3.0f;
    EXPECT_NEAR(dots[1].center.x, 10 + 2 * step, 1e-3f);  // the last of the equal maxima
    // The vertical scale runs from the minimum at the bottom edge, 34, to the maximum at the top
    // edge, 10.
    EXPECT_NEAR(dots[1].center.y, 10.0f, 1e-3f);
    EXPECT_NEAR(dots[0].center.y, 34.0f, 1e-3f);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("spark"))->value, "Point 3: 2.00");
    EXPECT_EQ(h.count<paint::Line>(), 3u + 1u);  // three segments and the hover line

    // Over the right edge: the last index. All values equal: the line lies on the bottom.
    h.move(110, 20);
    const std::vector<float> flat{4, 4, 4};
    h.frame([&](Context& ctx) { r = Sparkline(ctx, make_id("flat"), flat, SparklineOptions{}); });
    // Here 100 / 100 x 3 = 3 would be one past the end, so the index is held at 2.
    EXPECT_EQ(r.index, 2);
    // The hover line is drawn in this frame too; the colour test keeps the check to the curve's
    // own segments.
    for (const auto& l : h.commands<paint::Line>()) {
        if (l.color == SparklineOptions{}.line_color) {
            EXPECT_FLOAT_EQ(l.p0.y, 34.0f);
        }
    }
}

TEST(Sparkline, EmptyAndSingleValueAndStyles) {
    WidgetHarness h;
    SparklineResult r;
    h.frame([&](Context& ctx) {
        // An empty series draws nothing but still takes its height of 24 plus the spacing of 8, so
        // the widgets below keep their place.
        r = Sparkline(ctx, make_id("none"), std::span<const float>(), SparklineOptions{});
        EXPECT_FLOAT_EQ(ctx.layout().frames.back().cursor_y, 10 + 24 + 8);
    });
    EXPECT_EQ(r.index, -1);
    EXPECT_EQ(h.ctx.draw_list().command_count(), 0u);

    // One value leaves no gap to divide the width by, so no segment is drawn and the point sits at
    // the left edge.
    const std::vector<float> one{5};
    h.move(60, 20);
    h.frame([&](Context& ctx) { r = Sparkline(ctx, make_id("one"), one, SparklineOptions{}); });
    EXPECT_EQ(r.index, 0);
    ASSERT_EQ(h.count<paint::Line>(), 1u);  // only the hover line, at the left edge
    EXPECT_FLOAT_EQ(h.commands<paint::Line>()[0].p0.x, 10.0f);

    const std::vector<float> values{0, 10, 5};
    SparklineOptions bars;
    bars.style = SparklineStyle::Bars;
    // The pointer leaves the widget so that no hover line or dot is added to the command counts of
    // the styles below.
    h.move(500, 500);
    h.frame([&](Context& ctx) { Sparkline(ctx, make_id("bars"), values, bars); });
    const auto rects = h.commands<paint::RectFilled>();
    ASSERT_EQ(rects.size(), 3u);
    // Three bars share the width of 100 less two gaps of 1, about 32.67 each. The zero value still
    // produces a rectangle, and the largest value reaches the top edge.
    EXPECT_NEAR(rects[1].rect.width(), (100.0f - 2.0f) / 3.0f, 1e-3f);
    EXPECT_FLOAT_EQ(rects[1].rect.min_y, 10.0f);

    SparklineOptions area;
    area.style = SparklineStyle::Area;
    h.frame([&](Context& ctx) { Sparkline(ctx, make_id("area"), values, area); });
    // One fill column per pixel (100) plus the two line segments on top.
    EXPECT_EQ(h.count<paint::Line>(), 100u + 2u);

    // A style value outside the enumeration draws nothing at all, with no fallback to the plain
    // line.
    SparklineOptions unknown;
    unknown.style = static_cast<SparklineStyle>(9);
    h.frame([&](Context& ctx) { Sparkline(ctx, make_id("unknown"), values, unknown); });
    EXPECT_EQ(h.ctx.draw_list().command_count(), 0u);
}

TEST(StatCard, ValueTextTrendAndSize) {
    WidgetHarness h;
    StatCardOptions o;
    o.prefix = "$";
    o.suffix = "k";
    o.trend = Trend::Up;
    o.delta = 12.345f;
    StatCardResult r;
    h.frame([&](Context& ctx) { r = StatCard(ctx, make_id("stat"), "Revenue", "1,234", o); });
    EXPECT_TRUE(h.text("$1,234k").has_value());
    const auto delta = h.text("12.3%");
    ASSERT_TRUE(delta.has_value());
    EXPECT_EQ(delta->color, h.theme.colors.success);
    // Width: 2 x 8 + widest of label (7 x 6), value (7 x 14) and delta (5 x 6 + 4 + 8).
    EXPECT_FLOAT_EQ(r.bounds.width(), 16.0f + 98.0f);
    // From top to bottom: padding 8, label 12, gap 4, value 28, gap 4, delta row 12 and padding 8,
    // together 76.
    EXPECT_FLOAT_EQ(r.bounds.height(), 8 + 12 + 4 + 28 + 4 + 12 + 8);
    EXPECT_EQ(h.count<paint::Line>(), 3u);  // the trend triangle
    EXPECT_EQ(h.ctx.find_accessibility(make_id("stat"))->value, "$1,234k");

    // The delta text stays "12.3%" without a sign, so the direction shows in the colour and not in
    // the text.
    o.trend = static_cast<Trend>(7);  // any other value is Down
    h.frame([&](Context& ctx) { StatCard(ctx, make_id("stat"), "Revenue", "1,234", o); });
    EXPECT_EQ(h.text("12.3%")->color, h.theme.colors.error);
}

TEST(KpiCard, GridFromWidthAndDividers) {
    struct Case {
        std::size_t count;
        int columns;
        float width;
        int expect_columns;
        int expect_rows;
    };
    // Zero columns means choosing them from the width, but never more than there are metrics: two
    // metrics at 800 get two columns, not six. A given count is used as it is. Rows round up, so
    // five metrics in three columns need two rows.
    const std::vector<Case> cases = {
        {5, 0, 360, 2, 3}, {1, 0, 360, 1, 1}, {5, 0, 100, 1, 5},
        {5, 3, 360, 3, 2}, {7, 0, 800, 6, 2}, {2, 0, 800, 2, 1},
    };
    for (const Case& c : cases) {
        const KpiGrid g = kpi_card_grid(c.count, c.columns, c.width, 12.0f, 1.0f);
        EXPECT_EQ(g.columns, c.expect_columns) << c.count << " at " << c.width;
        EXPECT_EQ(g.rows, c.expect_rows) << c.count << " at " << c.width;
    }

    WidgetHarness h;
    const std::vector<float> history{1, 2, 3};
    std::vector<KpiMetric> metrics;
    for (int i = 0; i < 5; ++i) {
        KpiMetric m;
        m.label = "Util";
        m.value = "87";
        m.unit = "%";
        m.trend = Trend::Up;
        m.delta = 1.0f;
        m.history = history;
        metrics.push_back(m);
    }
    KpiCardOptions o;
    o.title = "Summary";
    KpiCardResult r;
    // Metrics are numbered row by row. The inner width runs from x 22 to 358 and splits near 190,
    // so x 200 is in column 1; with row 1 of two columns the index is 1 x 2 + 1 = 3.
    h.move(200, 150);
    h.frame([&](Context& ctx) { r = KpiCard(ctx, make_id("kpi"), metrics, o); });
    // 3 rows x 72 + 24 + (12 + 13) title + 2 dividers.
    EXPECT_EQ(r.bounds, Rect(10, 10, 370, 10 + 216 + 24 + 25 + 2));
    EXPECT_TRUE(r.hovered);
    // Grid top 10 + 12 + 6 + 13 = 41, then + 7 after the title rule: row 1 spans 120 .. 192.
    EXPECT_EQ(r.hovered_metric, 3);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("kpi"))->value, "5 metrics");
    EXPECT_EQ(h.ctx.find_accessibility(make_id("kpi"))->label, "Summary");

    h.frame([&](Context& ctx) {
        r = KpiCard(ctx, make_id("none"), std::span<const KpiMetric>(), KpiCardOptions{});
    });
    // Without metrics only the padding of 12 above and below remains as height, and not even the
    // background is drawn.
    EXPECT_EQ(r.bounds.height(), 24.0f);
    EXPECT_EQ(h.ctx.draw_list().command_count(), 0u);
}

}  // namespace data_views_test
