// The workspace's right column: PROPERTIES of the selected part type and of the selected
// placement (position, a dial that turns it about its centroid, Lock), and SHEET STATS with the
// validation summary and the findings grouped by kind; a finding selects its placement.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "nesting_app.hpp"
#include "panel_style.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/container.hpp"
#include "zentra/widgets/data_views.hpp"
#include "zentra/widgets/label.hpp"
#include "zentra/widgets/list.hpp"
#include "zentra/widgets/picker.hpp"

namespace voskel {

using tarsk::nestengine::ValidationIssue;
using tarsk::nestengine::ValidationSeverity;

namespace {

// Indexed by the numeric value of a finding's type, so the order must follow that enum; the first
// four also match cases 0 to 3 in validation_finding_line.
constexpr const char* kFindingGroups[8] = {"OVERLAP", "SPACING",  "EDGE",      "BOUNDS",
                                           "BAD ID",  "ROTATION", "DUPLICATE", "QUANTITY"};

// A copy of the placement on show, read under the lock.
struct ShownPlacement {
    tarsk::records::Placement placement;
    bool locked = false;
};

}  // namespace

// Builds one short line for a finding. Types 0 to 3 are put together from indices and figures,
// because the list is narrow; the rest show their message, shortened if need be. The sheet prefix
// appears only on those four types, and only when the layout has several sheets.
std::string validation_finding_line(const ValidationIssue& v, bool several_sheets,
                                    float inner_width) {
    // Sixteen bytes hold the longest prefix: the letter, up to ten digits, the colon and the
    // ending null make 13.
    char prefix[16] = "";
    if (several_sheets) std::snprintf(prefix, sizeof prefix, "S%u:", v.sheet_index);
    char text[160];
    switch (static_cast<int>(v.type)) {
        case 0:
            std::snprintf(text, sizeof text, "%s[%u]<>[%u] %.1fmm2", prefix, v.placement_a,
                          v.placement_b, v.value);
            return text;
        case 1:
            // The measured value comes first and the limit second, so "[3]<>[7] 1.2/2.0mm" says
            // that placements 3 and 7 are 1.2 mm apart where 2.0 mm is asked for.
            std::snprintf(text, sizeof text, "%s[%u]<>[%u] %.1f/%.1fmm", prefix, v.placement_a,
                          v.placement_b, v.value, v.limit);
            return text;
        case 2:
            std::snprintf(text, sizeof text, "%s[%u] %.1f/%.1fmm", prefix, v.placement_a, v.value,
                          v.limit);
            return text;
        case 3:
            std::snprintf(text, sizeof text, "%s[%u] outside sheet", prefix, v.placement_a);
            return text;
        default: {
            // Messages are cut to what fits at about 5.2 px a character.
            const auto fits =
                static_cast<std::size_t>(std::max(0.0f, std::trunc(inner_width / 5.2f)));
            if (v.message.size() <= fits) return v.message;
            // The dots count towards the width: at 200 pixels 38 characters fit, so a message of
            // 50 keeps 35 plus the three dots. Below a width of three characters just the dots
            // remain, and the subtraction cannot wrap.
            return v.message.substr(0, fits >= 3 ? fits - 3 : 0) + "...";
        }
    }
}

// Draws from top to bottom, with each block moving the running y position on by its own height.
// The solver's results are read twice, each time under the lock and into local copies, so the
// widgets work on copies. Changes to a placement go through set_placement_rotation and
// set_placement_locked and are not written to the copy.
void NestingApp::draw_properties_panel(zentra::Context& ctx, float x, float y, float w, float h) {
    auto& dl = ctx.draw_list();
    auto& ws = ui.ws;
    const auto& in = ctx.input();
    const float e = x + 10;
    const float c = w - 20;
    float b = y + 34;

    dl.add_rect_filled(zentra::Rect::from_xywh(x, y, w, h), ui::kPanel, 0.0f, 0.999f);
    dl.add_line({x, y}, {x, y + h}, ui::kBorder, 1.0f, 0.999f);
    ctx.layout().set_cursor(x + 30, y + 10);
    zentra::LabeledSeparator(ctx, zentra::make_id("prop_hdr"), "PROPERTIES", w - 40,
                             ui::section_header_style(w - 40));
    const auto collapse = zentra::Rect::from_xywh(x + 4, y + 6, 18, 18);
    dl.add_rect_filled(collapse, ui::hovered(ctx, collapse) ? ui::kCard : ui::kBackground, 3.0f);
    dl.add_text({collapse.min_x + 5, collapse.min_y + 2}, ">", ui::kMuted, 11.0f);
    // Only the setting changes here; the rest of the panel is still drawn in this frame.
    if (ui::pressed_in(ctx, collapse)) settings.right_panel_collapsed = true;

    zentra::DescriptionListOptions list_opts;
    list_opts.width = c;
    list_opts.row_padding = 4;
    list_opts.show_dividers = false;
    list_opts.striped = false;

    // --- PROPERTIES ---
    const int row = job.selected_part;
    // The range check also covers a row left over from a longer part list, which is treated like
    // no selection.
    if (row < 0 || row >= static_cast<int>(job.part_list.size())) {
        zentra::EmptyStateOptions empty;
        empty.width = c;
        empty.message = "Click a part on the canvas";
        ctx.layout().set_cursor(e, b);
        const auto r =
            zentra::EmptyState(ctx, zentra::make_id("prop_empty"), "Select a Part", empty);
        // At least 100 px; more when the UI scale makes the placeholder taller.
        b += std::max(100.0f, r.bounds.size().y + 8.0f);
    } else {
        const auto& entry = job.part_list[static_cast<std::size_t>(row)];
        // A code from a long file name ends inside the panel, not past the window's edge.
        ui::add_fitted_mono_text(dl, {e, b}, entry.code, c, ui::part_color(row), 12.0f);
        const std::string area = ui::area_text(entry.area);
        const std::string qty = std::to_string(entry.quantity);
        const zentra::DescriptionItem basic[] = {{"Area", area}, {"Quantity", qty}};
        ctx.layout().set_cursor(e, b + 20);
        const auto r =
            zentra::DescriptionList(ctx, zentra::make_id("prop_basic"), basic, list_opts);
        b += 20 + r.size().y + 8;

        std::optional<ShownPlacement> shown;
        if (ui.selected_placement >= 0) {
            // The lock lasts just for this block. It is released before the dial and the button
            // below are drawn, so it is not held while they call back into the application.
            std::lock_guard lock(solve.results_mutex);
            const auto& solution = solve.results.solution;
            if (solution && !solution->sheets.empty()) {
                const int k = edit_sheet_index(*solution, ui.active_sheet);
                const auto& sheet = solution->sheets[static_cast<std::size_t>(k)];
                // The selected index may be left over from a layout with more placements on this
                // sheet. In that case nothing is shown, and the dial and the lock button are left
                // out.
                if (ui.selected_placement < static_cast<int>(sheet.placements.size()))
                    shown = ShownPlacement{
                        sheet.placements[static_cast<std::size_t>(ui.selected_placement)],
                        solve.results.locked_on(k, ui.selected_placement)};
            }
        }
        if (shown) {
            const auto& p = shown->placement;
            // The placement stores radians; the text and the dial use degrees.
            const double a = p.rotation * 180.0 / std::numbers::pi;
            char px[32], py[32], pr[32];
            std::snprintf(px, sizeof px, "%.1f mm", p.position.x);
            std::snprintf(py, sizeof py, "%.1f mm", p.position.y);
            std::snprintf(pr, sizeof pr, "%.1f deg", a);
            const zentra::DescriptionItem pos[] = {{"X", px}, {"Y", py}, {"Rotation", pr}};
            ctx.layout().set_cursor(e, b);
            const auto pr_rect =
                zentra::DescriptionList(ctx, zentra::make_id("prop_pos"), pos, list_opts);
            b += pr_rect.size().y + 8;

            // While a part is being dragged on the sheet the dial is left out, so that it cannot
            // set a rotation at the same time. It takes no space then, and the lock button moves
            // up.
            if (!ws.sheet_drag.active) {
                // The dial runs opposite to the stored rotation, so the angle is taken from 360
                // and folded into 0 to 360. A rotation of 90 gives 270 and -90 gives 90. For 400,
                // fmod returns -40 because it keeps the sign of its input, and the line below
                // lifts that to 320.
                float dial = static_cast<float>(std::fmod(360.0 - a, 360.0));
                if (dial < 0.0f) dial += 360.0f;
                // Written from the placement each time the dial is drawn, so a turn lasts only if
                // set_placement_rotation accepts it; otherwise the dial goes back.
                ws.rotation_picker.angle = dial;
                zentra::AnglePickerOptions opts;
                opts.size = 80;
                opts.mode = zentra::AnglePickerMode::Single;
                // A step of 15 degrees gives 24 divisions. A step of 0 must not reach the division
                // and gives 0 divisions instead, and a step that does not divide 360 evenly is cut
                // to a whole count: 7 gives 51.
                opts.divisions = settings.rotation_step > 0.0f
                                     ? static_cast<int>(360.0f / settings.rotation_step)
                                     : 0;
                opts.show_value = true;
                opts.show_ticks = true;
                ctx.layout().set_cursor(e + (c - 80) / 2, b);
                const auto turned = zentra::AnglePicker(ctx, zentra::make_id("rot_picker"),
                                                        ws.rotation_picker, opts);
                // Turns the dial's angle back by negating it. A dial at 270 becomes -270 degrees,
                // the same direction as the rotation of 90 it was shown for. The layout serial
                // goes along because a placement index has meaning only within one layout.
                if (turned.changed)
                    set_placement_rotation(
                        ui.selected_placement,
                        -static_cast<double>(turned.angle) * std::numbers::pi / 180.0,
                        ws.layout_serial);
                b += 88;
            }
            ctx.layout().set_cursor(e, b);
            // The label, the colour and the value passed on come from the same copy, so the button
            // does what its text says.
            const bool locked = shown->locked;
            if (zentra::Button(
                    ctx, zentra::make_id("prop_lock"), locked ? "Unlock Position" : "Lock Position",
                    c, 0,
                    locked ? zentra::ButtonVariant::Warning : zentra::ButtonVariant::Secondary)
                    .has(zentra::kWidgetClicked))
                set_placement_locked(ui.selected_placement, !locked, ws.layout_serial);
            b += 36;
        }
    }

    // --- SHEET STATS ---
    ctx.layout().set_cursor(e, b + 4);
    zentra::LabeledSeparator(ctx, zentra::make_id("stats_hdr"), "SHEET STATS", c,
                             ui::section_header_style(c));
    const float d = b + 28;

    bool has_layout = false;
    bool several_sheets = false;
    // These buffers are filled only when there is a layout. They are read after the branch without
    // one has returned, so that early return has to stay ahead of the figures.
    char yield[32], parts[48], sheets[24], time[32];
    tarsk::nestengine::ValidationResult validation;
    {
        std::lock_guard lock(solve.results_mutex);
        const auto& solution = solve.results.solution;
        if (solution && !solution->sheets.empty()) {
            has_layout = true;
            several_sheets = solution->sheets.size() > 1;
            std::vector<tarsk::Polygon> outlines;
            outlines.reserve(job.problem.parts.size());
            // The shapes are copied in the order of job.problem.parts, so that a part's index
            // there is also its index in the list handed to average_utilization.
            for (const auto& p : job.problem.parts) outlines.push_back(p.shape);
            // Without a sheet in the problem there is no boundary to measure against, and front()
            // on an empty list is undefined, so the yield is reported as 0. Otherwise the first
            // sheet's boundary is the measure for the whole layout; a result of 0.825 is printed
            // as 82.5.
            const double u =
                job.problem.sheets.empty()
                    ? 0.0
                    : solution->average_utilization(outlines, job.problem.sheets.front().boundary);
            std::snprintf(yield, sizeof yield, "%.1f", 100.0 * u);
            std::snprintf(parts, sizeof parts, "%llu / %llu",
                          static_cast<unsigned long long>(solution->placed_count()),
                          static_cast<unsigned long long>(job.problem.total_quantity()));
            std::snprintf(sheets, sizeof sheets, "%zu", solution->sheets.size());
            std::snprintf(time, sizeof time, "%.0f", solve.results.last_solve_ms);
            // Copied so that the findings can be drawn after the lock is released. With validation
            // off the copy stays empty, and the function returns before using it.
            if (settings.validation_enabled) validation = solve.results.validation;
        }
    }
    if (!has_layout) {
        zentra::EmptyStateOptions empty;
        empty.width = c;
        empty.message = "Press AUTO-NEST to solve";
        empty.action_label = "Solve";
        ctx.layout().set_cursor(e, d);
        if (zentra::EmptyState(ctx, zentra::make_id("stats_empty"), "No Solution", empty)
                .action_clicked) {
            // Folds the findings away before solving, so the next layout starts with its list
            // closed.
            ws.validation_expanded = false;
            start_solve();
        }
        return;
    }
    const zentra::KpiMetric metrics[] = {
        {"YIELD", yield, "%", zentra::Trend::None, 0.0f, {}, {0.2f, 0.8f, 0.4f, 1.0f}},
        {"PARTS", parts, {}, zentra::Trend::None, 0.0f, {}, ui::kGreen},
        {"SHEETS", sheets, {}, zentra::Trend::None, 0.0f, {}, ui::kGreen},
        {"TIME", time, "ms", zentra::Trend::None, 0.0f, {}, ui::kMuted},
    };
    zentra::KpiCardOptions kpi;
    kpi.width = c;
    kpi.metric_height = 48;
    kpi.value_size = 18;
    kpi.label_size = 9;
    kpi.columns = 1;
    kpi.show_charts = false;
    kpi.show_trends = false;
    kpi.show_dividers = true;
    ctx.layout().set_cursor(e, d);
    // The drawn height is measured, not assumed, because the summary button and the list of
    // findings are placed below it.
    const float k =
        zentra::KpiCard(ctx, zentra::make_id("stats_kpi"), metrics, kpi).bounds.size().y;

    if (!settings.validation_enabled) return;
    const auto errors = validation.error_count();
    const auto warnings = validation.warning_count();
    const char* marker = ws.validation_expanded ? "[-]" : "[+]";
    char summary[80];
    zentra::ButtonVariant look = zentra::ButtonVariant::Success;
    // Errors decide the look first, then warnings, so a layout with both shows red and still names
    // the two counts.
    if (errors > 0) {
        std::snprintf(summary, sizeof summary, "%llu error(s), %llu warn(s) %s",
                      static_cast<unsigned long long>(errors),
                      static_cast<unsigned long long>(warnings), marker);
        look = zentra::ButtonVariant::Danger;
    } else if (warnings > 0) {
        std::snprintf(summary, sizeof summary, "%llu warning(s) %s",
                      static_cast<unsigned long long>(warnings), marker);
        look = zentra::ButtonVariant::Warning;
    } else {
        std::snprintf(summary, sizeof summary, "All checks passed");
    }
    const bool has_findings = !validation.issues.empty();
    ctx.layout().set_cursor(e, d + k + 4);
    // A click does nothing when there is nothing to list, so an empty result cannot leave the
    // section marked as expanded.
    if (zentra::Button(ctx, zentra::make_id("validation_status"), summary, c, 0, look)
            .has(zentra::kWidgetClicked) &&
        has_findings)
        ws.validation_expanded = !ws.validation_expanded;
    if (!ws.validation_expanded || !has_findings) return;

    // Findings by kind, each group in the order found.
    std::array<std::vector<std::size_t>, 8> groups;
    for (std::size_t i = 0; i < validation.issues.size(); ++i) {
        // Converted to an unsigned number so that one comparison rejects anything outside the
        // eight groups; such findings do not appear in the list. The groups keep indices into the
        // issues, which the tooltips and the selection below use again.
        const auto kind = static_cast<std::uint32_t>(validation.issues[i].type);
        if (kind < 8) groups[kind].push_back(i);
    }
    // This sum must match the drawing loop below, which moves 18 pixels for a heading and 14 for a
    // line. Two groups, one of them open with three findings, need 4 + 18 + 42 + 18 = 82; a wrong
    // total would cut off the last lines or leave empty space to scroll.
    float content = 4;
    for (int g = 0; g < 8; ++g)
        if (!groups[g].empty())
            content += 18 + ((ws.validation_groups_open >> g & 1) ? 14.0f * groups[g].size() : 0);
    // The list ends above the status bar and scrolls in what is left of the panel: under a
    // selected placement its 240 pixels reached past the window's edge in a window of
    // 1280 x 720, and the last findings could not be scrolled into view.
    const float top = d + k + 32;
    const float room = std::max(36.0f, y + h - top);
    ctx.layout().set_cursor(e, top);
    const auto sv = ui::panel_scroll_view(ctx, zentra::make_id("val_scroll"), &ws.validation_scroll,
                                          content, c, std::min({240.0f, content, room}));
    const float wl = c - 12;
    const float vx = sv.content_origin.x;
    float ry = sv.content_origin.y + 2;
    // Lines scrolled out of the view still have their rectangles, so a click counts only with the
    // pointer inside the visible area.
    const bool in_view = sv.viewport.contains(in.mouse_pos);
    int select = -1;
    for (int g = 0; g < 8; ++g) {
        if (groups[g].empty()) continue;
        // Bit g tells whether group g is open. It is read before a click on the heading flips it,
        // so this frame is still drawn at the height computed above and the change shows in the
        // next one.
        const bool open = ws.validation_groups_open >> g & 1;
        const auto header = zentra::Rect::from_xywh(vx, ry - 1, wl + 8, 18);
        if (in_view && header.contains(in.mouse_pos)) {
            dl.add_rect_filled(header, {1, 1, 1, 0.1f});
            if (ui::pressed_in(ctx, header))
                ws.validation_groups_open ^= static_cast<std::uint8_t>(1u << g);
        }
        char text[48];
        std::snprintf(text, sizeof text, "%s %s (%zu)", open ? "-" : ">", kFindingGroups[g],
                      groups[g].size());
        dl.add_text({vx + 4, ry}, text, ui::kSecondary, 9.0f);
        ry += 18;
        if (!open) continue;
        for (std::size_t i : groups[g]) {
            const auto& v = validation.issues[i];
            const auto line_rect = zentra::Rect::from_xywh(vx, ry - 1, wl + 8, 14);
            if (in_view && line_rect.contains(in.mouse_pos)) {
                dl.add_rect_filled(line_rect, {1, 1, 1, 0.08f});
                // The choice is only noted here and carried out after the scroll view is closed,
                // once all the lines have been drawn.
                if (ui::pressed_in(ctx, line_rect)) select = static_cast<int>(i);
            }
            const zentra::Color color = v.severity == ValidationSeverity::Error
                                            ? zentra::Color{1.0f, 0.35f, 0.35f, 1.0f}
                                            : zentra::Color{1.0f, 0.8f, 0.2f, 1.0f};
            dl.add_text({vx + 4, ry}, validation_finding_line(v, several_sheets, wl), color, 8.0f);
            // Gives the full message, since the line itself shows only figures or a shortened
            // text. The id comes from the issue's index, so it stays the same when other groups
            // open or close.
            zentra::Tooltip(ctx, zentra::make_id("val_err").derive(static_cast<int>(i)), v.message,
                            line_rect, 500);
            ry += 14;
        }
    }
    ctx.end_child();
    if (select >= 0) {
        const auto& v = validation.issues[static_cast<std::size_t>(select)];
        // A quantity finding counts a part type over the whole layout: its sheet and index
        // are zeros, which would pick the first part of the first sheet, no copy of that type.
        if (v.type == tarsk::nestengine::ValidationIssueType::CountMismatch) {
            ui.selected_placement = -1;
        } else {
            ui.active_sheet = static_cast<int>(v.sheet_index);
            // A finding about two placements selects the first of them. The sheet is switched
            // along with it, because the placement index counts within that sheet.
            ui.selected_placement = static_cast<int>(v.placement_a);
        }
        job.selected_part = -1;
    }
}

}  // namespace voskel
