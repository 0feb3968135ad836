// The results screen: the yield, counts and times of the layout on show, one row per used
// sheet, an area breakdown by part, and a guide to the first solve while there is no layout.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "nesting_app.hpp"
#include "panel_style.hpp"
#include "results_format.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/data_views.hpp"
#include "zentra/widgets/progress.hpp"

namespace voskel {

namespace results {

// Takes a fraction, not a percentage: 0.8 becomes 80 and gives 1, 0.65 gives 2. Both limits belong
// to the better variant, and a NaN fails both tests and ends as 3.
std::uint8_t yield_variant(double yield) {
    const double percent = 100.0 * yield;
    if (percent >= 80.0) return 1;
    if (percent >= 60.0) return 2;
    return 3;
}

std::string solve_time_text(double ms) {
    // Without this branch 40 ms would print as "0.0s". From 100 ms on the division gives seconds,
    // so 1230 becomes "1.2s".
    if (ms < 100.0) return "< 0.1s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1fs", ms / 1000.0);
    return text;
}

// "a:bb" of a whole count split in sixties. The count is kept in a double: a chart with a
// near-zero cutting speed or a pierce time of years gives times far beyond any integer.
std::string sixties_text(double count) {
    // Rounding down before the split keeps the second field between 00 and 59 and both fields in
    // step: 125.7 becomes 125, then 2 and 5, printed as "2:05".
    const double whole = std::floor(count);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f:%02d", std::floor(whole / 60.0),
                  static_cast<int>(std::fmod(whole, 60.0)));
    return text;
}

ValueWithUnit cut_time_text(double seconds) {
    const double minutes = seconds / 60.0;
    char text[32];
    // The count handed over is in minutes, so the two fields read as hours and minutes: 5400 s is
    // 90 minutes and gives "1:30" with "h". Below an hour, 90 s gives "1.5" with "min".
    if (minutes >= 60.0) return {sixties_text(minutes), "h"};
    std::snprintf(text, sizeof text, "%.1f", minutes);
    return {text, "min"};
}

std::string sheet_line_text(std::size_t parts, double seconds) {
    char text[64];
    // Written as a negated test so that a NaN time also takes the branch without a time, as zero
    // and negative ones do.
    if (!(seconds > 0.0)) {
        std::snprintf(text, sizeof text, "%zu parts", parts);
    } else if (seconds >= 60.0) {
        // With 12 parts and 125 s this gives "12 parts  |  2:05 cut". The temporary string behind
        // c_str() lives until the snprintf call has finished.
        std::snprintf(text, sizeof text, "%zu parts  |  %s cut", parts,
                      sixties_text(seconds).c_str());
    } else {
        std::snprintf(text, sizeof text, "%zu parts  |  %.0fs cut", parts, seconds);
    }
    return text;
}

// Takes a percentage, unlike yield_variant, and its limits are exclusive: exactly 70 is amber and
// exactly 50 is red.
zentra::Color sheet_yield_color(double percent) {
    if (percent > 70.0) return ui::kGreen;
    if (percent > 50.0) return ui::kAmber;
    return ui::kRed;
}

}  // namespace results

namespace {

// Everything the screen shows of the layout, read in one go under the results lock so that
// a publication in between cannot mix two layouts; widgets are drawn after the lock is gone.
struct ResultFigures {
    // While this is false the other fields hold just their defaults, and the screen draws the
    // guide instead of the figures.
    bool has_layout = false;
    // Plain mean of sheet_yields, as a fraction; 0 when no sheet is used.
    double yield = 0.0;
    std::vector<double> sheet_yields;      // fractions, one per used sheet
    std::vector<std::size_t> sheet_parts;  // placements per used sheet
    std::uint64_t placed = 0;
    std::uint64_t asked = 0;
    // Same order and length as job.part_list, so one index serves both.
    std::vector<int> row_placed;  // placed instances per part-list row
    double last_solve_ms = 0.0;
    tarsk::cam::CutStatistics cut;
};

// Copies what the screen needs into a value the caller owns. The lock is held from before the
// solution is looked at until the return, so nothing in the result points into data that another
// thread may replace.
ResultFigures read_figures(SolveSession& solve, const Job& job) {
    ResultFigures f;
    std::lock_guard lock(solve.results_mutex);
    const auto& solution = solve.results.solution;
    if (!solution) return f;
    f.has_layout = true;
    // The yields as the exports compute them (each used sheet against its own stock sheet, the
    // first one for an id the job lacks), from areas rather than copies of the outlines, since
    // this runs every frame.
    const auto& problem = job.problem;
    // Worked out once per part definition and indexed by part_id, so the placements below need
    // just a lookup. fabs keeps the sum independent of the sign that area() returns.
    std::vector<double> part_area(problem.parts.size());
    for (std::size_t i = 0; i < problem.parts.size(); ++i)
        part_area[i] = std::fabs(problem.parts[i].shape.area());
    for (const auto& sheet : solution->sheets) {
        const tarsk::records::SheetDefinition* stock =
            problem.sheets.empty() ? nullptr : &problem.sheets.front();
        for (const auto& def : problem.sheets)
            if (def.id == sheet.sheet_id) {
                stock = &def;
                break;
            }
        // A job without stock sheets gives area 0 here, which the threshold below turns into a
        // yield of 0.
        const double sheet_area = stock != nullptr ? stock->boundary.area() : 0.0;
        double placed = 0.0;
        // A placement whose part_id lies outside the job's parts adds no area rather than reading
        // past the vector.
        for (const auto& p : sheet.placements)
            if (p.part_id < part_area.size()) placed += part_area[p.part_id];
        // The threshold keeps a missing or degenerate sheet from causing a division by zero. One
        // entry is pushed in either case, so the list stays aligned with sheet_parts. Parts of
        // 600000 on a sheet of 1000000 give 0.6.
        f.sheet_yields.push_back(sheet_area >= 1e-6 ? placed / sheet_area : 0.0);
    }
    // Sheets count equally whatever their size: yields of 0.9 and 0.3 average to 0.6 even if the
    // first sheet is much larger.
    for (double y : f.sheet_yields) f.yield += y;
    if (!f.sheet_yields.empty()) f.yield /= static_cast<double>(f.sheet_yields.size());
    for (const auto& s : solution->sheets) f.sheet_parts.push_back(s.placements.size());
    f.placed = solution->placed_count();
    f.asked = job.problem.total_quantity();
    const std::vector<int> counts =
        NestingApp::placed_instance_counts(solution->sheets, problem.parts.size());
    // The counts are per part definition, so each row looks its own up through definition_index.
    // An index out of range gives 0 instead of skipping the row, which would shift the entries
    // after it.
    for (const auto& row : job.part_list)
        f.row_placed.push_back(row.definition_index < counts.size() ? counts[row.definition_index]
                                                                    : 0);
    f.last_solve_ms = solve.results.last_solve_ms;
    f.cut = solve.results.cut_stats;
    return f;
}

}  // namespace

// Draws one frame from a snapshot taken at the top: the guide alone if there is no layout, else
// the summary on the left and the sheets, areas and export button on the right. Clicks take effect
// by changing ui.screen and the selection fields.
void NestingApp::draw_results_screen(zentra::Context& ctx, float w, float h) {
    auto& dl = ctx.draw_list();
    const ResultFigures f = read_figures(solve, job);
    if (!f.has_layout) {
        // The guide to a first layout.
        const float p = h - 92.0f;
        const float cx = (w - 340.0f) / 2.0f;
        // Puts the card 45 % of the way down the spare height, a little above the middle. With h =
        // 800, p is 708 and c is 418 * 0.45 + 68 = 256.1.
        const float c = (p - 290.0f) * 0.45f + 68.0f;
        dl.add_rect_filled(zentra::Rect::from_xywh(cx, c, 340, 290), ui::kCard, 8);
        dl.add_rect_outline(zentra::Rect::from_xywh(cx, c, 340, 290), ui::kBorder, 1, 8);
        const float ix = cx + 110.0f;
        const float iy = c + 28.0f;
        dl.add_rect_outline(zentra::Rect::from_xywh(ix, iy, 120, 60),
                            ui::with_alpha(ui::kMuted, 0.3f), 1, 3);
        // x, y, width and height of five sample parts, relative to the 120 x 60 outline drawn
        // above; a changed entry has to stay within that size.
        static constexpr float kIllustration[5][4] = {
            {6, 6, 36, 22}, {48, 6, 28, 22}, {82, 6, 32, 48}, {6, 34, 44, 20}, {56, 34, 20, 20}};
        for (const auto& r : kIllustration) {
            const auto rect = zentra::Rect::from_xywh(ix + r[0], iy + r[1], r[2], r[3]);
            dl.add_rect_filled(rect, ui::with_alpha(ui::kGreen, 0.12f), 2);
            dl.add_rect_outline(rect, ui::with_alpha(ui::kGreen, 0.25f), 1, 2);
        }
        dl.add_text_centered({cx, c + 108}, "Ready to Nest", ui::kPrimary, 16, 340);
        // The job's part list stands for what was imported: the import screen moves its parts
        // there, and the demo job fills it too.
        const bool imported = !job.part_list.empty();
        // Sums the quantities rather than the rows, so one row of 50 counts as 50 parts.
        long long count = 0;
        for (const auto& row : job.part_list) count += row.quantity;
        char line[96];
        if (count >= 1)
            std::snprintf(line, sizeof line, "%lld parts imported \u2014 run AUTO-NEST", count);
        else
            std::snprintf(line, sizeof line, "Import parts, then run AUTO-NEST");
        dl.add_text_centered({cx, c + 130}, line, ui::kSecondary, 11, 340);
        static constexpr const char* kSteps[3] = {"Import DXF parts", "Go to Workspace",
                                                  "Run AUTO-NEST"};
        const float s = cx + 80.0f;
        for (int i = 0; i < 3; ++i) {
            const float y = c + 158.0f + 24.0f * static_cast<float>(i);
            // The highlight follows progress: before an import step 1 stands out, afterwards step
            // 1 turns green and step 2 stands out. Step 3 stays muted, since this branch is left
            // as soon as a layout exists.
            const zentra::Color colour = i == 0   ? (imported ? ui::kGreen : ui::kPrimary)
                                         : i == 1 ? (imported ? ui::kPrimary : ui::kMuted)
                                                  : ui::kMuted;
            // A finished first step gets a tick made of two lines in place of its numbered circle.
            if (i == 0 && imported) {
                dl.add_line({s + 1, y + 10}, {s + 5, y + 14}, ui::kGreen, 2);
                dl.add_line({s + 5, y + 14}, {s + 11, y + 7}, ui::kGreen, 2);
            } else {
                dl.add_circle_filled({s + 6, y + 10}, 9, ui::with_alpha(colour, 0.15f));
                char number[16];
                std::snprintf(number, sizeof number, "%d", i + 1);
                dl.add_text({s + 3, y + 4}, number, colour, 10);
            }
            dl.add_text({s + 22, y + 4}, kSteps[i], colour, 11);
        }
        ctx.layout().set_cursor(s, c + 244);
        // Label and target both follow from imported, so they have to change together: screen 1
        // with parts present, screen 0 without.
        if (zentra::Button(ctx, zentra::make_id("res_go_nest"),
                           imported ? "Go to Workspace" : "Import Parts", 180, 36,
                           zentra::ButtonVariant::Success)
                .has(zentra::kWidgetClicked))
            ui.screen = imported ? 1 : 0;
        // The rest of the function relies on a layout being there.
        return;
    }

    // --- Left column: summary ------------------------------------------------------------
    ctx.layout().set_cursor(16, 82);
    zentra::LabeledSeparator(ctx, zentra::make_id("res_sum_hdr"), "NESTING SUMMARY", 208,
                             ui::section_header_style(208));
    ctx.layout().set_cursor(75, 106);
    zentra::ProgressRingOptions ring;
    ring.size = 90;
    ring.track_width = 7;
    ring.arc_width = 7;
    ring.font_size = 20;
    ring.precision = 1;
    ring.label = "MATERIAL YIELD";
    ring.variant = results::yield_variant(f.yield);
    zentra::ProgressRing(ctx, zentra::make_id("kpi_yield_ring"), static_cast<float>(f.yield), ring);

    // Top of the stat cards. The bar chart, when drawn, moves it from 210 to 258, and all that
    // follows in this column is placed relative to it.
    float g = 210.0f;
    // With a single sheet the ring already shows the same figure, so a chart would add nothing.
    if (f.sheet_yields.size() >= 2) {
        dl.add_text({16, 210}, "PER-SHEET YIELD", ui::kMuted, 8);
        std::vector<float> values;
        values.reserve(f.sheet_yields.size());
        for (double y : f.sheet_yields) values.push_back(static_cast<float>(100.0 * y));
        zentra::SparklineOptions spark;
        spark.width = 208;
        spark.height = 28;
        spark.style = zentra::SparklineStyle::Bars;
        // A fixed range of 0 to 100 makes bar heights absolute, hence the values scaled to percent
        // above. Two sheets at 80 and 82 look nearly alike instead of being stretched apart.
        spark.auto_range = false;
        spark.range_min = 0;
        spark.range_max = 100;
        spark.line_color = ui::kGreen;
        spark.fill_color = ui::with_alpha(ui::kGreen, 0.5f);
        spark.show_min_max = true;
        spark.show_last = true;
        ctx.layout().set_cursor(16, 222);
        zentra::Sparkline(ctx, zentra::make_id("kpi_spark"), values, spark);
        g = 258.0f;
    }

    // Decides both whether the cutting cards are drawn and how far down the part dots start.
    const bool has_cut = f.cut.total_time > 0.0;
    // Widgets are placed at the layout cursor, so the cursor is set right before the card. The
    // columns start at 16 and 124, which leaves a gap of 8 between cards 100 wide.
    auto card = [&](const char* id, const char* label, const std::string& value, float x, float y,
                    const char* suffix) {
        zentra::StatCardOptions o;
        o.width = 100;
        o.value_size = 14;
        o.suffix = suffix;
        ctx.layout().set_cursor(x, y);
        zentra::StatCard(ctx, zentra::make_id(id), label, value, o);
    };
    // One buffer shared by the texts below; each is used before the next snprintf overwrites it.
    char text[96];
    std::snprintf(text, sizeof text, "%zu", f.sheet_parts.size());
    card("kpi_sheets", "SHEETS", text, 16, g + 4, "");
    std::snprintf(text, sizeof text, "%llu / %llu", static_cast<unsigned long long>(f.placed),
                  static_cast<unsigned long long>(f.asked));
    card("kpi_parts", "PARTS PLACED", text, 124, g + 4, "");
    card("kpi_time", "SOLVE TIME", results::solve_time_text(f.last_solve_ms), 16, g + 44, "");
    if (has_cut) {
        const auto cut_time = results::cut_time_text(f.cut.total_time);
        card("kpi_cut_time", "CUT TIME", cut_time.value, 124, g + 44, cut_time.unit);
        // The division by 1000 matches the "m" suffix: a length of 12500 shows as 12.5.
        std::snprintf(text, sizeof text, "%.1f", f.cut.cut_length / 1000.0);
        card("kpi_cut_len", "CUT LENGTH", text, 16, g + 84, "m");
        std::snprintf(text, sizeof text, "%zu", f.cut.pierce_count);
        card("kpi_pierces", "PIERCES", text, 124, g + 84, "");
    }

    // Clears the card rows, which start 40 apart: two rows end the block at 88, the two further
    // cutting cards need 128. With the chart shown and no cut data, y0 is 258 + 88 = 346.
    const float y0 = g + (has_cut ? 128.0f : 88.0f);
    std::size_t dots = 0;
    // The limit on x leaves room for the text after the dots: i = 10 gives 120 and is drawn, i =
    // 11 gives 130 and is not, so at most 11 rows get a dot.
    for (std::size_t i = 0; i < job.part_list.size() && 20.0f + 10.0f * i <= 124.0f; ++i) {
        const auto& row = job.part_list[i];
        const bool short_of =
            i < f.row_placed.size() && f.row_placed[i] < static_cast<long long>(row.quantity);
        // The index wraps over eight colours, and a row with fewer placed than ordered is drawn
        // faded.
        dl.add_circle_filled(
            {20.0f + 10.0f * i, y0 + 5}, 3.5f,
            ui::with_alpha(ui::part_color(static_cast<int>(i & 7)), short_of ? 0.4f : 1.0f));
        ++dots;
    }
    const bool all_placed = f.placed >= f.asked;
    if (all_placed)
        std::snprintf(text, sizeof text, "All %zu placed", job.part_list.size());
    else
        std::snprintf(text, sizeof text, "%llu / %llu placed",
                      static_cast<unsigned long long>(f.placed),
                      static_cast<unsigned long long>(f.asked));
    // Starts one dot pitch after the last dot: three dots put the text at x = 50.
    dl.add_text({20.0f + 10.0f * static_cast<float>(dots), y0 + 1}, text,
                all_placed ? ui::kGreen : ui::kAmber, 9);
    if (!all_placed) {
        // Both counts are unsigned. The subtraction cannot wrap, because this branch is entered
        // only when placed is below asked.
        std::snprintf(text, sizeof text, "%llu parts could not be placed",
                      static_cast<unsigned long long>(f.asked - f.placed));
        zentra::StatusBannerOptions banner;
        banner.kind = zentra::StatusKind::Warning;
        banner.width = 208;
        ctx.layout().set_cursor(16, y0 + 18);
        zentra::StatusBanner(ctx, zentra::make_id("unplaced_warn"), text, banner);
    }
    dl.add_line({240, 82}, {240, h - 84}, ui::kBorder);

    // --- Right column: sheets and area breakdown ------------------------------------------
    const float a = w - 270.0f;
    // The right column runs from x = 250 to 20 short of the window's edge, which makes its width a
    // = w - 270.
    ctx.layout().set_cursor(250, 82);
    zentra::LabeledSeparator(ctx, zentra::make_id("res_sheet_hdr"), "SHEET BREAKDOWN", a,
                             ui::section_header_style(a));
    // The rows scroll where they would push the area breakdown below its least height (or
    // off the window): a job of many sheets keeps every row and its VIEW button in reach.
    const float rows_height = 80.0f * static_cast<float>(f.sheet_parts.size());
    // What the rows may take while the area map keeps its least height of 120. With h = 800 the
    // room is 458, so ten sheets (800 high) scroll within 458, and the map gets 800 - 222 - 458 =
    // 120. The floor of 80 keeps one row visible in a low window.
    const float rows_room = std::max(80.0f, h - 236.0f - 106.0f);
    const float rows_view = std::min(rows_height, rows_room);
    ctx.layout().set_cursor(250, 106);
    const zentra::ScrollAreaOptions rows_scroll =
        ui::vertical_scroll_options(a + 12.0f, rows_view, 40.0f, {0.0f, 0.0f, 0.0f, 0.0f});
    // The offset goes in from the ui state and is stored back after the call, which keeps the
    // scroll position from one frame to the next.
    zentra::Vec2 rows_offset{0.0f, ui.results_sheet_scroll};
    const auto rows_area = zentra::ScrollArea(ctx, zentra::make_id("res_sheet_scroll"),
                                              &rows_offset, a, rows_height, rows_scroll);
    ui.results_sheet_scroll = rows_offset.y;
    const bool pointer_in_rows = rows_area.viewport.contains(ctx.input().mouse_pos);
    for (std::size_t i = 0; i < f.sheet_parts.size(); ++i) {
        const float b = rows_area.content_origin.y + 80.0f * static_cast<float>(i);
        // Rows wholly above the view are skipped. Positions grow with i, so the first row below
        // the view ends the loop, and a job of many sheets costs just its visible rows.
        if (b + 70.0f < rows_area.viewport.min_y) continue;
        if (b > rows_area.viewport.max_y) break;
        const auto row = zentra::Rect::from_xywh(250, b, a, 70);
        dl.add_rect_filled(row, ui::kCard, 6);
        dl.add_rect_outline(row, ui::kBorder, 1, 6);
        const double e = i < f.sheet_yields.size() ? 100.0 * f.sheet_yields[i] : 0.0;
        std::snprintf(text, sizeof text, "Sheet %zu", i + 1);
        dl.add_text_mono({262, b + 8}, text, ui::kPrimary, 12);
        // A sheet without a recorded time gets 0, for which sheet_line_text leaves the time out.
        const double t = i < f.cut.sheet_times.size() ? f.cut.sheet_times[i] : 0.0;
        dl.add_text({262, b + 26}, results::sheet_line_text(f.sheet_parts[i], t), ui::kSecondary,
                    10);
        std::snprintf(text, sizeof text, "%.1f%%", e);
        dl.add_text_mono({262, b + 44}, text, results::sheet_yield_color(e), 14);
        // Drawn only when a is above 210, which also keeps the width below positive. The bar runs
        // from 370 to a + 162, 8 short of the button at a + 170.
        if (a - 160.0f > 50.0f) {
            zentra::ProgressBarOptions bar;
            // Ends short of the VIEW button rather than running under it.
            bar.width = a - 208.0f;
            bar.height = 8;
            bar.show_label = false;
            bar.show_percent = false;
            ctx.layout().set_cursor(370, b + 48);
            // Not drawn (show_label is off), but the name a screen reader gives the bar.
            std::snprintf(text, sizeof text, "Sheet %zu yield", i + 1);
            // The row index is mixed into the id, as the rows would otherwise share one.
            zentra::ProgressBar(ctx, zentra::make_id("sheet_bar").derive(static_cast<int>(i)),
                                static_cast<float>(e), 100.0f, text, bar);
        }
        ctx.layout().set_cursor(a + 170.0f, b + 24);
        // A button scrolled half out of the rows reacts only where it shows.
        if (zentra::Button(ctx, zentra::make_id("view_sheet").derive(static_cast<int>(i)), "VIEW",
                           60, 0, zentra::ButtonVariant::Ghost)
                .has(zentra::kWidgetClicked) &&
            pointer_in_rows) {
            // The selection is an index into a sheet's placements, so it is cleared when the
            // active sheet changes.
            ui.active_sheet = static_cast<int>(i);
            ui.selected_placement = -1;
            ui.screen = 1;
        }
    }
    // Closes the scroll area opened above. The loop has no return, so this is reached however many
    // rows were drawn; what follows belongs to the window again.
    ctx.end_child();
    const float b = 106.0f + rows_view;

    ctx.layout().set_cursor(250, b + 16);
    zentra::LabeledSeparator(ctx, zentra::make_id("res_area_hdr"), "AREA BREAKDOWN", a,
                             ui::section_header_style(a));
    std::vector<zentra::TreeMapItem> items;
    for (std::size_t i = 0; i < job.part_list.size() && i < f.row_placed.size(); ++i) {
        // Rows with nothing placed have no area to show.
        if (f.row_placed[i] < 1) continue;
        const auto& row = job.part_list[i];
        // The same colour index as the dots on the left, so a part can be matched between the two;
        // the factor 0.6 darkens it.
        const zentra::Color base = ui::part_color(static_cast<int>(i & 7));
        items.push_back({row.code, static_cast<float>(f.row_placed[i] * row.area),
                         zentra::Color{std::clamp(base.r * 0.6f, 0.0f, 1.0f),
                                       std::clamp(base.g * 0.6f, 0.0f, 1.0f),
                                       std::clamp(base.b * 0.6f, 0.0f, 1.0f), 1.0f}});
    }
    if (!items.empty()) {
        ctx.layout().set_cursor(250, b + 40);
        // The height fills the space down to h - 76, which is 8 above the export button, but is
        // never less than 120.
        zentra::TreeMap(ctx, zentra::make_id("kpi_treemap"), items,
                        {a, std::max(120.0f, h - 32.0f - (b + 40.0f) - 44.0f), true, false, true});
    }

    // Placed from the bottom edge, so the button stays put whatever the number of sheets.
    ctx.layout().set_cursor(250, h - 68);
    if (zentra::Button(ctx, zentra::make_id("res_go_export"), "Go to Export", 140, 32,
                       zentra::ButtonVariant::Success)
            .has(zentra::kWidgetClicked))
        ui.screen = 3;
}

}  // namespace voskel
