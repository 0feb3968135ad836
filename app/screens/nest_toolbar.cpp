// The top bar under the title bar: the screen tabs with their badges and the About button on
// every screen; on the workspace also the canvas switches, the solve controls (AUTO-NEST with
// its algorithm list, or progress and Cancel), the part-library buttons and Fill Gaps.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "config_sections.hpp"
#include "nesting_app.hpp"
#include "panel_style.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/core/frame_clock.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/list.hpp"
#include "zentra/widgets/progress.hpp"

namespace voskel {

using tarsk::nestengine::OptimizationMode;

namespace {

constexpr float kSolveGroupX = 520.0f;
constexpr std::uint64_t kSolvingFrameNs = 100'000'000;

// The library buttons and Fill Gaps are laid out leftwards from the About button, 78 pixels
// apart. Their widths follow the UI scale, and so do the steps: unscaled, in a window of
// 1280 x 800 Fill Gaps lay across "Results >>" and the AUTO-NEST button, and above full scale
// each button lay across the one right of it.
float library_button_step(const zentra::Context& ctx) { return 78.0f * ctx.ui_scale().factor(); }

// Above full scale the bar's fixed spacings grow with the controls they separate: the switches
// and the solve group step rightwards from the first switch, the About button stands further
// left of the tabs (its width grows past the 74 pixels between them at 124 %, and a press on
// the IMPORT tab then also opened the About dialog). Below full scale they stay as they are.
float bar_spread(const zentra::Context& ctx) { return std::max(1.0f, ctx.ui_scale().factor()); }
float about_gap(const zentra::Context& ctx) { return 74.0f * bar_spread(ctx); }
constexpr float kFirstToggleX = 140.0f;

// The bar is 36 pixels high at any scale and the screen below is drawn over whatever runs past
// its bottom (y 68), where a hidden control would still take presses: above full scale a
// control's height stops growing once it fills the room below its top edge (y 36 or 38).
constexpr float kBarRoomBelow36 = 30.0f;
float bar_height(const zentra::Context& ctx, float height, float room = kBarRoomBelow36) {
    const float s = std::max(0.01f, ctx.ui_scale().factor());
    return std::min(height, room / s);
}
float bar_x(const zentra::Context& ctx, float x) {
    return kFirstToggleX + (x - kFirstToggleX) * bar_spread(ctx);
}

struct SolveChoice {
    const char* label;
    OptimizationMode mode;
    int algo_selection;
};
// Tournament runs every optimizer against each other; the saved choice stays Auto, which is
// what a fresh solve of the same job falls back to.
constexpr SolveChoice kSolveChoices[] = {
    {"Auto (Recommended)", OptimizationMode::AUTO, 0},
    {"Greedy (Quick)", OptimizationMode::GREEDY, 1},
    {"Tabu Search", OptimizationMode::TABU, 2},
    {"Simulated Annealing", OptimizationMode::SA, 3},
    {"Tournament (Best)", OptimizationMode::TOURNAMENT, 0},
};

zentra::ToggleOptions bar_toggle_options() {
    const auto& t = zentra::current_theme();
    return {44.0f,
            24.0f,
            2.0f,
            8.0f,
            true,
            "ON",
            "OFF",
            false,
            1,
            t.colors.button_bg,
            t.colors.success,
            t.colors.text_primary,
            zentra::Color(0, 0, 0, 0.25f),
            t.colors.text_secondary,
            t.colors.text_disabled};
}

// The start folder of a library dialog: the library folder, else the import folder.
void open_library_dialog(zentra::FileDialogState& dialog, const Settings& settings) {
    dialog.Reset();
    if (!settings.last_library_dir.empty())
        dialog.current_dir = settings.last_library_dir;
    else if (!settings.last_import_dir.empty())
        dialog.current_dir = settings.last_import_dir;
    dialog.stale = true;
    dialog.open = true;
}

// A dialog of the screen shown (a file or folder dialog, a "Replace File?" question) covers
// the bar too.
bool screen_dialog_open(const NestingApp& app) {
    switch (app.ui.screen) {
        case 0:
            return ui::import_modal_open(app.import_state);
        case 1:
            return ui::workspace_modal_open(app.ui);
        case 3:
            return ui::export_modal_open(app.ui.export_state);
        case 4:
            return config::dialog_open(app);
        default:
            return false;
    }
}

}  // namespace

void NestingApp::draw_nest_toolbar(zentra::Context& ctx, float w, float) {
    auto& dl = ctx.draw_list();
    auto& ws = ui.ws;
    const float y0 = ui::kTitleBarHeight;
    dl.add_rect_filled(zentra::Rect::from_xywh(0, y0, w, ui::kTopBarBottom - y0), ui::kCard);
    dl.add_line({0, ui::kTopBarBottom}, {w, ui::kTopBarBottom}, ui::kBorder);

    // Under a dialog the bar does not react and takes no keyboard focus; restored at the end
    // of the bar.
    const bool was_disabled = ctx.layout().disabled;
    if (screen_dialog_open(*this)) ctx.layout().disabled = true;
    struct RestoreLayout {
        zentra::Context& ctx;
        bool disabled;
        ~RestoreLayout() { ctx.layout().disabled = disabled; }
    } restore{ctx, was_disabled};

    bool has_solution = false;
    std::uint64_t placed = 0;
    std::string error_text;
    {
        std::lock_guard lock(solve.results_mutex);
        if (solve.results.solution) {
            has_solution = true;
            placed = solve.results.solution->placed_count();
        }
        // The reason a solve of an earlier job failed says nothing of the job now edited.
        if (solve.results.error_generation == job.generation) error_text = solve.results.error_text;
    }
    const bool solving = solve.solving.load();
    // The algorithm list belongs to the AUTO-NEST button: it closes while the button is not
    // shown (another screen, a solve running, no parts in the job), or it would spring open
    // again unasked when the button comes back.
    if (ui.screen != 1 || solving || job.problem.parts.empty()) ws.solve_menu_open = false;
    ws.solve_menu_over_canvas = false;
    // The loop sleeps without input; while a solve publishes improvements (at most two a
    // second) and its progress moves, wake it ten times a second on every screen.
    if (solving) ctx.frame_requests().frame_at(zentra::steady_now_ns() + kSolvingFrameNs);

    if (ui.screen == 1) {
        auto opts = bar_toggle_options();
        opts.height = bar_height(ctx, opts.height, 28.0f);
        // Each switch also keeps clear of the label drawn left of it, measured in the font in
        // use: at full scale "Leads" is wider than its 90 pixels leave for it.
        const float s = ctx.ui_scale().factor();
        float clear_x = 0.0f;
        const auto place_toggle = [&](float at, std::string_view label) {
            const float x = std::max(bar_x(ctx, at), clear_x);
            ctx.layout().set_cursor(x, 38);
            clear_x = x + (opts.width + opts.label_gap + 8.0f) * s +
                      ctx.text_cache().measure(label, 14.0f * s);
        };
        place_toggle(140, "Grid");
        zentra::Toggle(ctx, zentra::make_id("tgl_grid"), "Grid", &ui.show_grid, true, opts);
        place_toggle(230, "Labels");
        zentra::Toggle(ctx, zentra::make_id("tgl_labels"), "Labels", &ui.show_labels, true, opts);
        place_toggle(330, "Leads");
        zentra::Toggle(ctx, zentra::make_id("tgl_leads"), "Leads", &ws.show_leads, true, opts);
        bool drawing = ws.canvas_tool == 1;
        place_toggle(420, "Draw");
        zentra::Toggle(ctx, zentra::make_id("tgl_draw"), "Draw", &drawing, true, opts);
        if (drawing != (ws.canvas_tool == 1)) {
            ws.canvas_tool = drawing ? 1 : 0;
            ws.draw_points.clear();
        }

        // The solve group follows the switches; centred on a 1600-pixel window it would run
        // into the library buttons, which are laid out from the tabs leftwards.
        const float x = std::min(w / 2.0f - 60.0f, std::max(bar_x(ctx, kSolveGroupX), clear_x));
        if (solving) {
            char label[48];
            if (has_solution)
                std::snprintf(label, sizeof label, "%" PRIu64 " placed", placed);
            else
                std::snprintf(label, sizeof label, "SOLVING...");
            zentra::ProgressBarOptions bar;
            bar.width = 120;
            bar.height = 6;
            bar.variant = 2;
            ctx.layout().set_cursor(x, 36);
            zentra::ProgressBar(ctx, zentra::make_id("solving_prog"), solve.progress.load(), 1.0f,
                                label, bar);
            ctx.layout().set_cursor(x + 130, 36);
            if (zentra::Button(ctx, zentra::make_id("cancel_btn"), "Cancel", 64,
                               bar_height(ctx, 28), zentra::ButtonVariant::Danger)
                    .has(zentra::kWidgetClicked))
                cancel_solve();
        } else {
            ctx.layout().set_cursor(x, 36);
            float status_x = x + 140.0f;
            if (job.problem.parts.empty()) {
                zentra::Button(ctx, zentra::make_id("solve_btn"), "Import Parts First", 140,
                               ctx.ui_scale().factor() > 1.0f ? bar_height(ctx, 28) : 0.0f,
                               zentra::ButtonVariant::Ghost);
            } else {
                std::array<zentra::SplitButtonItem, 5> items;
                for (std::size_t i = 0; i < items.size(); ++i)
                    items[i].label = kSolveChoices[i].label;
                zentra::SplitButtonStyle style;
                style.normal = ui::kGreen;
                style.hover = {0.15f, 0.72f, 0.42f, 1.0f};
                style.text = {1.0f, 1.0f, 1.0f, 1.0f};
                ws.solve_menu_over_canvas = ws.solve_menu_open;
                const auto r = zentra::SplitButton(ctx, zentra::make_id("solve_split"), "AUTO-NEST",
                                                   items, &ws.solve_menu_open, style);
                // The split button sizes itself to its label at the UI scale.
                status_x = std::max(status_x, r.bounds.max_x + 8.0f);
                if (r.selected_item >= 0 && r.selected_item < 5) {
                    const SolveChoice& c = kSolveChoices[r.selected_item];
                    settings.algo_selection = c.algo_selection;
                    job.engine_config.mode = c.mode;
                    ws.validation_expanded = false;
                    start_solve(c.mode);
                } else if (r.main_clicked) {
                    ws.validation_expanded = false;
                    start_solve();
                }
            }
            if (!error_text.empty() && !has_solution) {
                // The message ends before the library buttons (laid out below from the tabs
                // leftwards); the whole of it is in the failure toast.
                const float tabs_x = w - 450.0f * ctx.ui_scale().factor() - 16.0f;
                const float buttons_x =
                    tabs_x - about_gap(ctx) -
                    (job.part_list.empty() ? 1.0f : 2.0f) * library_button_step(ctx);
                // At most 60 bytes, not cutting a letter of a file name apart.
                std::size_t cut = std::min<std::size_t>(error_text.size(), 60);
                while (cut > 0 && cut < error_text.size() &&
                       (static_cast<unsigned char>(error_text[cut]) & 0xC0) == 0x80)
                    --cut;
                const std::string_view shown = std::string_view(error_text).substr(0, cut);
                dl.add_text({status_x, 38},
                            ctx.text_cache().fitted_text(shown, buttons_x - 8.0f - status_x, 11.0f),
                            ui::rgb(220, 60, 60), 11);
            }
            if (has_solution) {
                ctx.layout().set_cursor(status_x, 36);
                if (zentra::Button(ctx, zentra::make_id("view_res_btn"), "Results >>", 90,
                                   bar_height(ctx, 28), zentra::ButtonVariant::Secondary)
                        .has(zentra::kWidgetClicked))
                    ui.screen = 2;
            }
        }
    }

    // Screen tabs with their badges.
    static constexpr std::string_view kTabs[] = {"IMPORT", "NEST", "RESULTS", "EXPORT", "CONFIG"};
    zentra::SegmentedControlOptions tab_opts;
    tab_opts.width = 450;
    tab_opts.height = bar_height(ctx, 28);
    tab_opts.font_size = std::min(tab_opts.font_size, bar_height(ctx, 28) * 13.0f / 28.0f);
    ctx.layout().set_cursor(w - 450.0f * ctx.ui_scale().factor() - 16.0f, 36);
    int tab = ui.screen < 0 ? 0 : ui.screen;
    const auto tabs =
        zentra::SegmentedControl(ctx, zentra::make_id("screen_tabs"), kTabs, &tab, tab_opts);
    if (tabs.changed) ui.screen = tabs.selected;
    const float rx = tabs.bounds.min_x;
    const float ry = tabs.bounds.min_y;
    const float seg = tabs.bounds.size().x / 5.0f;
    if (import_state.parts_imported && !import_state.parts.empty()) {
        const int imported = static_cast<int>(import_state.parts.size());
        zentra::BadgeOptions badge;
        badge.shape = zentra::BadgeShape::Round;
        badge.variant = zentra::BadgeVariant::Success;
        zentra::Badge(ctx, zentra::make_id("tab_imp_badge"), imported, {rx + seg - 10, ry - 2},
                      badge);
    }
    if (has_solution) {
        const auto total = job.problem.total_quantity();
        if (total > placed) {
            zentra::BadgeOptions badge;
            badge.variant = zentra::BadgeVariant::Warning;
            zentra::Badge(ctx, zentra::make_id("tab_res_badge"), static_cast<int>(total - placed),
                          {rx + 3 * seg - 10, ry - 2}, badge);
        }
        dl.add_circle_filled({rx + 4 * seg - 10, ry + 4}, 4, ui::kGreen);
    }

    ctx.layout().set_cursor(rx - about_gap(ctx), 36);
    if (zentra::Button(ctx, zentra::make_id("about_btn"), "?", 30, bar_height(ctx, 30),
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked))
        ui.about_open = true;

    if (ui.screen != 1) return;
    const float t = rx - about_gap(ctx);
    const float step = library_button_step(ctx);
    float last = t - step;
    ctx.layout().set_cursor(last, 36);
    if (zentra::Button(ctx, zentra::make_id("load_lib_btn"), "Load Lib", 72, bar_height(ctx, 28),
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked))
        open_library_dialog(ws.load_library_dialog, settings);
    if (!job.part_list.empty()) {
        last = t - 2.0f * step;
        ctx.layout().set_cursor(last, 36);
        if (zentra::Button(ctx, zentra::make_id("save_lib_btn"), "Save Lib", 72,
                           bar_height(ctx, 28), zentra::ButtonVariant::Ghost)
                .has(zentra::kWidgetClicked))
            open_library_dialog(ws.save_library_dialog, settings);
    }
    if (has_solution && !solving) {
        ctx.layout().set_cursor(last - step, 36);
        if (zentra::Button(ctx, zentra::make_id("fill_gaps_btn"), "Fill Gaps", 72,
                           bar_height(ctx, 28), zentra::ButtonVariant::Ghost)
                .has(zentra::kWidgetClicked)) {
            ensure_filler_presets();
            ui.fill_gaps_open = true;
        }
    }
}

}  // namespace voskel
