// The results screen headless: its thresholds and formats, and what it draws for layouts of
// one and several sheets, with and without cutting figures, in narrow and wide windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "screen_harness.hpp"
#include "screens/results_format.hpp"
#include "tarsk/output/export_inputs.hpp"
#include "ui_colors.hpp"

namespace {

using screen_test::grid_layout;
using screen_test::ScreenHarness;
namespace results = voskel::results;

bool results_same_colour(const zentra::Color& a, const zentra::Color& b) {
    return std::abs(a.r - b.r) < 1e-4f && std::abs(a.g - b.g) < 1e-4f &&
           std::abs(a.b - b.b) < 1e-4f;
}

TEST(ResultsFormat, YieldRingVariantAtItsBoundaries) {
    const struct {
        double yield;
        int variant;
    } cases[] = {{1.0, 1}, {0.80, 1}, {0.799, 2}, {0.60, 2}, {0.599, 3}, {0.0, 3}};
    for (const auto& c : cases) EXPECT_EQ(results::yield_variant(c.yield), c.variant) << c.yield;
}

TEST(ResultsFormat, SolveAndCutTimes) {
    EXPECT_EQ(results::solve_time_text(99), "< 0.1s");
    EXPECT_EQ(results::solve_time_text(100), "0.1s");
    EXPECT_EQ(results::solve_time_text(1234), "1.2s");

    const struct {
        double seconds;
        const char* value;
        const char* unit;
    } cut[] = {{5400, "1:30", "h"},
               {3600, "1:00", "h"},
               {600, "10.0", "min"},
               {90, "1.5", "min"},
               // Beyond the range of an int: a chart with a cutting speed near zero.
               {1e12, "277777777:46", "h"}};
    for (const auto& c : cut) {
        const auto t = results::cut_time_text(c.seconds);
        EXPECT_EQ(t.value, c.value) << c.seconds;
        EXPECT_STREQ(t.unit, c.unit) << c.seconds;
    }

    const struct {
        double seconds;
        const char* line;
    } sheet[] = {{75, "7 parts  |  1:15 cut"},
                 {42.4, "7 parts  |  42s cut"},
                 {0, "7 parts"},
                 {1e10, "7 parts  |  166666666:40 cut"},
                 {std::nan(""), "7 parts"}};
    for (const auto& c : sheet) EXPECT_EQ(results::sheet_line_text(7, c.seconds), c.line);
}

TEST(ResultsFormat, SheetYieldColours) {
    EXPECT_TRUE(results_same_colour(results::sheet_yield_color(71), voskel::ui::kGreen));
    EXPECT_TRUE(results_same_colour(results::sheet_yield_color(70), voskel::ui::kAmber));
    EXPECT_TRUE(results_same_colour(results::sheet_yield_color(50.01), voskel::ui::kAmber));
    EXPECT_TRUE(results_same_colour(results::sheet_yield_color(50), voskel::ui::kRed));
}

struct ResultsScreen : ::testing::Test {
    ScreenHarness h;
    void SetUp() override {
        h.app.ui.screen = 2;
        h.body = [this](zentra::Context& ctx) {
            h.app.draw_results_screen(ctx, h.size.x, h.size.y);
        };
    }
};

TEST_F(ResultsScreen, GuideBeforeAnyLayout) {
    voskel::NestingApp& app = h.app;
    app.job.part_list.clear();
    h.frame();
    EXPECT_TRUE(h.shows("Ready to Nest"));
    EXPECT_TRUE(h.shows("Import parts, then run AUTO-NEST"));
    EXPECT_TRUE(h.shows("Import Parts"));
    EXPECT_FALSE(h.shows("NESTING SUMMARY"));
    ASSERT_TRUE(h.click_widget("res_go_nest"));
    EXPECT_EQ(app.ui.screen, 0);

    // With the demo job's parts in the job the guide leads to the workspace.
    app.load_demo_data();
    app.ui.screen = 2;
    h.frame();
    EXPECT_TRUE(h.shows_part("parts imported"));
    EXPECT_TRUE(h.shows("Go to Workspace"));
    ASSERT_TRUE(h.click_widget("res_go_nest"));
    EXPECT_EQ(app.ui.screen, 1);
}

TEST_F(ResultsScreen, OneSheetHasNoSparklineAndCardsStartHigher) {
    // The cards' labels sit 48 px lower when the per-sheet yield block is shown.
    float label_y[2] = {0, 0};
    for (int sheets : {1, 2}) {
        h.solve_with(grid_layout(sheets, 6));
        h.frame();
        EXPECT_EQ(h.shows("PER-SHEET YIELD"), sheets >= 2);
        const auto label = h.text("SHEETS");
        ASSERT_TRUE(label.has_value());
        label_y[sheets - 1] = label->pos.y;
        EXPECT_TRUE(h.shows("Sheet " + std::to_string(sheets)));
    }
    EXPECT_GE(label_y[0], 214.0f);
    EXPECT_LT(label_y[0], 214.0f + 40.0f);
    EXPECT_FLOAT_EQ(label_y[1] - label_y[0], 48.0f);
}

TEST_F(ResultsScreen, CutFiguresShowOnlyWithACuttingTime) {
    h.solve_with(grid_layout(1, 4));
    const struct {
        double total_time;
        const char* value;  // nullptr: the cut cards are hidden
        const char* unit;
    } cases[] = {{5400, "1:30", "h"}, {600, "10.0", "min"}, {0, nullptr, nullptr}};
    for (const auto& c : cases) {
        h.edit_results([&](voskel::SolveResults& r) {
            r.cut_stats = {};
            r.cut_stats.total_time = c.total_time;
            r.cut_stats.cut_length = 12345;
            r.cut_stats.pierce_count = 17;
            r.last_solve_ms = 1234;
        });
        h.frame();
        EXPECT_TRUE(h.shows("1.2s"));
        EXPECT_EQ(h.shows("CUT TIME"), c.value != nullptr) << c.total_time;
        EXPECT_EQ(h.shows("PIERCES"), c.value != nullptr);
        if (c.value) {
            EXPECT_TRUE(h.shows_part(c.value)) << c.total_time;
            EXPECT_TRUE(h.shows_part("12.3"));
        }
    }
}

TEST_F(ResultsScreen, PerSheetTimeAndShortfall) {
    // 20 of 100 demo instances are laid out: the shortfall is reported in amber and a banner.
    h.solve_with(grid_layout(2, 10));
    h.edit_results([](voskel::SolveResults& r) {
        r.cut_stats = {};
        r.cut_stats.total_time = 200;
        r.cut_stats.sheet_times = {75, 42.4};
    });
    h.frame();
    EXPECT_TRUE(h.shows("10 parts  |  1:15 cut"));
    EXPECT_TRUE(h.shows("10 parts  |  42s cut"));
    const auto asked = h.app.job.problem.total_quantity();
    const std::string placed = "20 / " + std::to_string(asked) + " placed";
    ASSERT_TRUE(h.text(placed).has_value());
    EXPECT_TRUE(results_same_colour(h.text(placed)->color, voskel::ui::kAmber));
    EXPECT_TRUE(h.labelled(std::to_string(asked - 20) + " parts could not be placed"));

    // The yields are those of the exports: per sheet in the rows, their mean in the ring.
    tarsk::records::NestingSolution shown;
    h.edit_results([&](voskel::SolveResults& r) { shown = *r.solution; });
    const auto& problem = h.app.job.problem;
    const auto parts = tarsk::output::part_outlines(problem);
    const auto sheets = tarsk::output::used_sheet_boundaries(problem, shown);
    char text[32];
    for (double y : tarsk::output::used_sheet_yields(shown, parts, sheets)) {
        std::snprintf(text, sizeof text, "%.1f%%", 100.0 * y);
        EXPECT_TRUE(h.shows(text)) << text;
    }
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * tarsk::output::average_yield(shown, parts, sheets));
    EXPECT_TRUE(h.shows(text)) << text;
}

TEST_F(ResultsScreen, PartDotsStopAtElevenAndDimPartsLeftOut) {
    h.solve_with(grid_layout(1, 9));  // one of each demo part: most are short of their quantity
    auto& rows = h.app.job.part_list;
    const auto first = rows.front();
    while (rows.size() < 15) rows.push_back(first);
    h.frame();
    std::vector<zentra::paint::CircleFilled> dots;
    for (const auto& cmd : h.ctx.draw_list().layer(0))
        if (const auto* c = std::get_if<zentra::paint::CircleFilled>(&cmd))
            if (c->radius == 3.5f) dots.push_back(*c);
    ASSERT_EQ(dots.size(), 11u);
    EXPECT_LE(dots.back().center.x, 124.0f);
    // Row 6 (two asked, one placed) is dimmed; the text follows the last dot.
    EXPECT_FLOAT_EQ(dots[6].color.a, 0.4f);
    const auto placed =
        h.text("9 / " + std::to_string(h.app.job.problem.total_quantity()) + " placed");
    ASSERT_TRUE(placed.has_value());
    EXPECT_FLOAT_EQ(placed->pos.x, 20.0f + 10.0f * 11);
}

TEST_F(ResultsScreen, NarrowWindowsHideTheSheetBars) {
    h.solve_with(grid_layout(1, 4));
    // The bar's track is the only rect of its colour on the screen.
    const zentra::Color track{0.2f, 0.2f, 0.22f, 1.0f};
    const struct {
        float width;
        bool bar;
    } cases[] = {{470, false}, {480, false}, {482, true}, {1600, true}};
    for (const auto& c : cases) {
        h.size.x = c.width;
        h.ctx.set_display_size(h.size);
        h.frame();
        bool found = false;
        for (const auto& cmd : h.ctx.draw_list().layer(0))
            if (const auto* r = std::get_if<zentra::paint::RectFilled>(&cmd))
                found = found || (results_same_colour(r->color, track) && r->rect.min_x >= 360);
        EXPECT_EQ(found, c.bar) << c.width;
    }
}

TEST_F(ResultsScreen, ViewOpensTheSheetInTheWorkspaceAndExportFollows) {
    h.solve_with(grid_layout(3, 5));
    h.frame();
    ASSERT_TRUE(h.click_widget(zentra::make_id("view_sheet").derive(1).hash));
    EXPECT_EQ(h.app.ui.active_sheet, 1);
    EXPECT_EQ(h.app.ui.screen, 1);

    h.app.ui.screen = 2;
    h.frame();
    ASSERT_TRUE(h.click_widget("res_go_export"));
    EXPECT_EQ(h.app.ui.screen, 3);
}

// A job of many sheets: the sheet rows scroll in their own view above the area breakdown, which
// stays on the window; the wheel brings the last sheet's row in, and its VIEW opens it.
TEST_F(ResultsScreen, ManySheetsScrollAboveTheAreaBreakdown) {
    for (const int sheets : {4, 12, 45}) {
        SCOPED_TRACE(sheets);
        h.app.ui.results_sheet_scroll = 0.0f;
        h.solve_with(grid_layout(sheets, 2));
        h.app.ui.screen = 2;
        h.frame();
        const auto area = h.text("AREA BREAKDOWN");
        ASSERT_TRUE(area.has_value());
        EXPECT_LT(area->pos.y, h.size.y - 200.0f);
        // Rows showing lie between the header and the area breakdown.
        for (int i = 1; i <= sheets; ++i)
            if (const auto row = h.text("Sheet " + std::to_string(i))) {
                EXPECT_GE(row->pos.y, 106.0f) << i;
                EXPECT_LT(row->pos.y, area->pos.y) << i;
            }
        const std::string last = "Sheet " + std::to_string(sheets);
        EXPECT_EQ(h.shows(last), sheets <= 8);
        for (int turn = 0; turn < 200 && !h.shows(last); ++turn) {
            h.ctx.input().on_cursor_pos({600.0f, 300.0f});
            h.ctx.input().on_scroll(0.0f, -1.0f);
            h.frame();
        }
        ASSERT_TRUE(h.shows(last));
        // On to the end: the row that came in last stands whole above the area breakdown.
        for (int turn = 0; turn < 3; ++turn) {
            h.ctx.input().on_scroll(0.0f, -1.0f);
            h.frame();
        }
        h.frame();
        ASSERT_TRUE(h.click_widget(zentra::make_id("view_sheet").derive(sheets - 1).hash));
        EXPECT_EQ(h.app.ui.active_sheet, sheets - 1);
        EXPECT_EQ(h.app.ui.screen, 1);
    }
}

// A job of many part types, each placed once: the placed count of every part row (results
// table, workspace part library) comes from one pass over the layout. Counted row by row it
// cost rows x placements per frame, seconds at 10,000 parts, with the results lock held.
TEST(PlacedCounts, ManyPartRowsStayCheapPerFrame) {
    ScreenHarness h;
    constexpr std::uint32_t kParts = 10000;
    auto& job = h.app.job;
    const auto square = tarsk::Polygon::create({{0, 0}, {5, 0}, {5, 5}, {0, 5}}).value();
    job.problem.parts.clear();
    job.part_list.clear();
    for (std::uint32_t i = 0; i < kParts; ++i) {
        tarsk::records::PartDefinition def;
        def.id = i;
        def.shape = square;
        def.quantity = 1;
        job.problem.parts.push_back(def);
        job.part_list.push_back({"P" + std::to_string(i), "square", i, 1, 25.0});
    }
    h.edit_results([&](auto& results) {
        tarsk::records::NestingSolution s;
        tarsk::records::SheetResult sheet;
        for (std::uint32_t i = 0; i < kParts; ++i) {
            tarsk::records::Placement p;
            p.part_id = (i * 7) % kParts;  // every id once, out of row order
            p.position = {10.0 + 6.0 * (i % 400), 10.0 + 6.0 * (i / 400)};
            sheet.placements.push_back(p);
        }
        // An id the job does not have is counted for no row.
        tarsk::records::Placement stray;
        stray.part_id = kParts + 3;
        sheet.placements.push_back(stray);
        s.sheets.push_back(sheet);
        results.solution = std::move(s);
    });

    const auto counts = voskel::NestingApp::placed_instance_counts(
        h.app.solve.results.solution->sheets, job.problem.parts.size());
    ASSERT_EQ(counts.size(), kParts);
    for (const std::uint32_t id : {0u, 1u, 7u, kParts - 1}) EXPECT_EQ(counts[id], 1) << id;
    EXPECT_EQ(
        voskel::NestingApp::placed_instance_count(h.app.solve.results.solution->sheets, kParts + 3),
        1);

    // The results screen and the workspace's part library, each drawn alone.
    const struct {
        const char* name;
        std::function<void(zentra::Context&)> body;
    } screens[] = {
        {"results", [&h](zentra::Context& ctx) { h.app.draw_results_screen(ctx, 1600, 1000); }},
        {"part library",
         [&h](zentra::Context& ctx) { h.app.draw_left_panel(ctx, 0, 68, 220, 900); }},
    };
    for (const auto& c : screens) {
        h.body = c.body;
        h.frame();  // first frame: caches and layout
        const auto t0 = std::chrono::steady_clock::now();
        h.frame();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        // Far above what a frame of this job costs, far below rows x placements.
        EXPECT_LT(ms, 400.0) << c.name;
    }
}

}  // namespace
