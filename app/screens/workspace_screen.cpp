// The workspace screen: the part library on the left, the sheet canvas in the middle with the
// strip of used sheets under it, the properties on the right; each side panel folds to a
// 24-pixel strip. Also the part context menu of the canvas, the part-library dialogs and the
// gap-filling dialog.
#include <algorithm>
#include <cstdio>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nesting_app.hpp"
#include "panel_style.hpp"
#include "replace_question.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/file_dialog.hpp"
#include "zentra/widgets/picker.hpp"

namespace voskel {

namespace {

constexpr float kStripHeight = 96.0f;

// A folded side panel: the strip, its rule on the canvas side and the unfold mark.
bool folded_panel_strip(zentra::Context& ctx, float x, float y, float h, bool rule_right,
                        const char* mark, float mark_x) {
    auto& dl = ctx.draw_list();
    const auto r = zentra::Rect::from_xywh(x, y, 24.0f, h);
    dl.add_rect_filled(r, ui::kPanel, 0.0f, 0.999f);
    const float rule_x = rule_right ? x + 24.0f : x;
    dl.add_line({rule_x, y}, {rule_x, y + h}, ui::kBorder, 1.0f, 0.999f);
    dl.add_text({mark_x, y + h / 2.0f - 6.0f}, mark, ui::kMuted, 12.0f);
    return ui::pressed_in(ctx, r);
}

}  // namespace

void NestingApp::draw_workspace_screen(zentra::Context& ctx, float w, float h) {
    auto& ws = ui.ws;
    auto& dl = ctx.draw_list();
    const float top = ui::kTopBarBottom;

    bool two_sheets = false;
    {
        std::lock_guard lock(solve.results_mutex);
        two_sheets = solve.results.solution && solve.results.solution->sheets.size() >= 2;
    }
    // Under an open dialog the columns are drawn but do not react: the sheet canvas sees no
    // pointer either, or a press on the dialog over a placed part would select it and drag it
    // across the sheet behind the dialog (and the wheel would zoom it).
    const bool modal = ui::workspace_modal_open(ui);
    const bool was_disabled = ctx.layout().disabled;
    ctx.layout().disabled = was_disabled || modal;
    std::optional<zentra::InputState> held_input;
    if (modal) held_input = ui::withhold_input(ctx);
    const float left = settings.left_panel_collapsed ? 24.0f : 220.0f;
    const float right = settings.right_panel_collapsed ? 24.0f : 200.0f;
    // The strip's thumbnails grow with the UI scale: above 1 the strip grows with them, or
    // their labels would sink under the status bar.
    const float strip_scale = std::max(1.0f, ctx.ui_scale().factor());
    const float strip = two_sheets ? kStripHeight * strip_scale : 0.0f;
    const float column = h - top - ui::kStatusBarHeight;
    const float canvas_w = w - left - right;

    if (settings.left_panel_collapsed) {
        if (folded_panel_strip(ctx, 0.0f, top, column, true, ">", 6.0f))
            settings.left_panel_collapsed = false;
    } else {
        draw_left_panel(ctx, 0.0f, top, 220.0f, column);
    }

    const zentra::Rect canvas_area = zentra::Rect::from_xywh(left, top, canvas_w, column - strip);
    if ((ws.part_menu.open || ws.solve_menu_over_canvas) && !modal) {
        // The canvas reads the pointer itself: under the part menu or the AUTO-NEST list it is
        // drawn blind, or a press on an entry would also select and drag the part beneath it
        // and the wheel would zoom it (a press beside the menu only closes it).
        zentra::InputState held = ui::withhold_input(ctx);
        draw_sheet_canvas(ctx, canvas_area);
        ctx.input() = std::move(held);
    } else {
        draw_sheet_canvas(ctx, canvas_area);
    }

    if (settings.right_panel_collapsed) {
        if (folded_panel_strip(ctx, w - 24.0f, top, column, false, "<", w - 18.0f))
            settings.right_panel_collapsed = false;
    } else {
        draw_properties_panel(ctx, w - 200.0f, top, 200.0f, column);
    }

    zentra::InputState& in = ctx.input();
    if (in.mouse_pressed[0])
        ws.strip_press =
            strip > 0.0f && zentra::Rect::from_xywh(left, top + column - strip, canvas_w, strip)
                                .contains(in.mouse_pos);
    if (strip > 0.0f) {
        const float sy = top + column - strip;
        dl.add_rect_filled(zentra::Rect::from_xywh(left, sy, canvas_w, strip), ui::kPanel, 0.0f,
                           0.999f);
        dl.add_line({left, sy}, {left + canvas_w, sy}, ui::kBorder, 1.0f, 0.999f);
        std::vector<std::string> labels;
        std::vector<std::string> badges;
        std::vector<zentra::Color> colors;
        {
            std::lock_guard lock(solve.results_mutex);
            if (solve.results.solution) {
                const auto& sheets = solve.results.solution->sheets;
                std::vector<tarsk::Polygon> outlines;
                outlines.reserve(job.problem.parts.size());
                for (const auto& p : job.problem.parts) outlines.push_back(p.shape);
                for (std::size_t i = 0; i < sheets.size(); ++i) {
                    const double pct =
                        job.problem.sheets.empty()
                            ? 0.0
                            : 100.0 * sheets[i].utilization(outlines,
                                                            job.problem.sheets.front().boundary);
                    char text[32];
                    std::snprintf(text, sizeof text, "Sheet %zu", i + 1);
                    labels.emplace_back(text);
                    std::snprintf(text, sizeof text, "%.1f%%", pct);
                    badges.emplace_back(text);
                    colors.push_back(pct > 80.0   ? zentra::Color{0.2f, 0.8f, 0.4f, 1.0f}
                                     : pct > 50.0 ? zentra::Color{0.9f, 0.8f, 0.2f, 1.0f}
                                                  : zentra::Color{0.9f, 0.3f, 0.3f, 1.0f});
                }
            }
        }
        std::vector<zentra::ThumbnailItem> items(labels.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            items[i] = {labels[i], badges[i], colors[i], true};
        // The visible length is in unscaled pixels: above scale 1 it shrinks so that the strip
        // with its two scroll buttons spans what it spans at scale 1 instead of running under
        // the properties panel and out of the window.
        const float length = std::min(
            canvas_w - 20.0f, std::max(1.0f, (canvas_w + 20.0f) / strip_scale - 2.0f * 20.0f));
        const zentra::ThumbnailStripOptions opts{100,  64,   6,     8,     10,   9,     false,
                                                 true, true, false, false, true, length};
        // An active sheet past the layout (a re-solve that needs fewer sheets) shows the last
        // used sheet on the canvas: the strip marks and scrolls to that sheet, not to none.
        int shown = ui.active_sheet;
        if (!items.empty()) shown = std::clamp(shown, 0, static_cast<int>(items.size()) - 1);
        // A sheet made active elsewhere (a VIEW button of the results, a finding, the export
        // screen's sheet steps) is scrolled into the strip's view; the user's own scrolling
        // is left alone while the active sheet stays.
        if (shown != ws.strip_active_sheet && shown >= 0 &&
            shown < static_cast<int>(items.size())) {
            const float k = ctx.ui_scale().factor();
            const float pitch = (opts.thumb_width + opts.spacing) * k;
            const float start = pitch * static_cast<float>(shown);
            const float end = start + (opts.thumb_width + 2.0f * opts.padding) * k;
            const float visible = opts.length * k;
            if (start < ws.strip_scroll)
                ws.strip_scroll = start;
            else if (end > ws.strip_scroll + visible)
                ws.strip_scroll = end - visible;
        }
        // The strip takes a release as a click: one whose press began elsewhere (a part dragged
        // from the canvas or the library and let go over the strip) picks no sheet and does
        // not scroll.
        const bool foreign_release = in.mouse_clicked[0] && !ws.strip_press;
        if (foreign_release) in.mouse_clicked[0] = false;
        ctx.layout().set_cursor(left + 10.0f, sy + 8.0f);
        const auto r = zentra::ThumbnailStrip(ctx, zentra::make_id("sheet_strip"), items, &shown,
                                              &ws.strip_scroll, opts, nullptr);
        if (foreign_release) in.mouse_clicked[0] = true;
        if (in.mouse_released[0]) ws.strip_press = false;
        ws.strip_active_sheet = shown;
        if (r.selection_changed) {
            ui.active_sheet = shown;
            ui.selected_placement = -1;
        }
    }

    ctx.layout().disabled = was_disabled;
    if (held_input) ctx.input() = std::move(*held_input);

    if (ws.save_library_dialog.open) {
        zentra::FileDialogOptions opts;
        opts.mode = zentra::FileDialogMode::Save;
        opts.title = "Save Part Library";
        opts.filters = {{"Part Library", "*.tsklib"}, {"All Files", "*.*"}};
        opts.default_filename = "parts.tsklib";
        opts.width = 520;
        opts.height = 450;
        const auto r =
            zentra::FileDialog(ctx, zentra::make_id("save_lib_fd"), ws.save_library_dialog, opts);
        if (r.confirmed && !r.path.empty()) {
            const std::string path = part_library_save_path(r.path);
            if (ui::would_replace(path))
                ws.replace_library_path = path;
            else
                save_library_file(path);
        }
    }
    if (!ws.replace_library_path.empty()) {
        const auto answer = ui::replace_question(ctx, w, h, ws.replace_library_path,
                                                 "lib_replace_no", "lib_replace_ok");
        if (answer != ui::ReplaceAnswer::Pending) {
            const std::string path = std::move(ws.replace_library_path);
            ws.replace_library_path.clear();
            if (answer == ui::ReplaceAnswer::Replace) save_library_file(path);
        }
    }
    if (ws.load_library_dialog.open) {
        zentra::FileDialogOptions opts;
        opts.mode = zentra::FileDialogMode::Open;
        opts.title = "Load Part Library";
        opts.filters = {
            {"Part Library", "*.tsklib"}, {"JSON Files", "*.json"}, {"All Files", "*.*"}};
        opts.width = 520;
        opts.height = 450;
        const auto r = zentra::FileDialog(ctx, zentra::make_id("load_lib_ws_fd"),
                                          ws.load_library_dialog, opts);
        if (r.confirmed && !r.path.empty()) {
            load_workspace_library(r.path);
        }
    }

    if (ws.part_menu.open) {
        static constexpr zentra::MenuItem kItems[] = {
            {"Lock / Unlock", "L", {}, false, false},
            {"Rotate 90", "R", {}, false, false},
            {"Delete", "Del", {}, false, false},
        };
        // The menu takes the area it must stay inside in unscaled pixels: the window's size
        // divided by the UI scale.
        const float k = ctx.ui_scale().factor();
        const auto r = zentra::ContextMenu(ctx, zentra::make_id("part_cmenu"), ws.part_menu, kItems,
                                           {w / k, h / k});
        const int t = ws.part_menu_target;
        // The menu names its part by index on the layout the canvas drew this frame; a solve
        // may have put another one on show since, and the edit is then refused.
        const std::uint64_t serial = ws.layout_serial;
        if (r.activated && t >= 0) {
            if (r.index == 0) {
                bool locked = false;
                {
                    std::lock_guard lock(solve.results_mutex);
                    const auto& shown = solve.results.solution;
                    if (shown)
                        locked =
                            solve.results.locked_on(edit_sheet_index(*shown, ui.active_sheet), t);
                }
                set_placement_locked(t, !locked, serial);
            } else if (r.index == 1) {
                rotate_placement(t, std::numbers::pi / 2.0, serial);
            } else if (r.index == 2) {
                delete_placement(t, serial);
            }
        }
    }

    if (ui.fill_gaps_open) draw_fill_gaps_dialog(ctx, w, h);
}

}  // namespace voskel
