// Gap filling: the Fill Gaps dialog nests small filler parts into the free space of the used
// sheet on show. The filler nesting runs on a thread of its own so that the window keeps
// drawing; its result is merged on the GUI thread under the results lock. Cancel puts the
// whole job back as it was before the last Fill: layout, part definitions and part list.
#include "fill_gaps.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "tarsk/import/shapes.hpp"
#include "tarsk/nestengine/offset_shape.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"

namespace voskel {

using tarsk::records::PartDefinition;
using tarsk::records::Placement;

FillGapsRun::~FillGapsRun() {
    if (engine) engine->cancel();
    if (thread.joinable()) thread.join();
}

std::vector<FillerPreset> make_filler_presets() {
    struct Shape {
        const char* name;
        tarsk::Result<tarsk::Polygon> outline;
    };
    Shape shapes[] = {
        {"20mm Square", tarsk::shapes::make_square(20)},
        {"30mm Square", tarsk::shapes::make_square(30)},
        {"50mm Square", tarsk::shapes::make_square(50)},
        {"R15 Circle", tarsk::shapes::make_circle(15, 16)},
        {"R25 Circle", tarsk::shapes::make_circle(25, 24)},
        {"40x20 Rect", tarsk::shapes::make_rectangle(40, 20)},
    };
    std::vector<FillerPreset> presets;
    for (Shape& shape : shapes) {
        if (!shape.outline) continue;
        FillerPreset preset;
        preset.name = shape.name;
        preset.outline = std::move(shape.outline).value();
        preset.area = std::abs(preset.outline.area());
        presets.push_back(std::move(preset));
    }
    return presets;
}

std::uint64_t layout_fingerprint(const NestingSolution& solution) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    const auto bits = [](double d) {
        std::uint64_t u = 0;
        std::memcpy(&u, &d, sizeof u);
        return u;
    };
    mix(solution.sheets.size());
    for (const auto& sheet : solution.sheets) {
        mix(sheet.sheet_id);
        mix(sheet.placements.size());
        for (const Placement& p : sheet.placements) {
            mix(p.part_id);
            mix(p.instance);
            mix(bits(p.position.x));
            mix(bits(p.position.y));
            mix(bits(p.rotation));
            mix(p.filler ? 1u : 0u);
        }
    }
    return h;
}

namespace {

void bump_generation(NestingApp& app) {
    // Part definitions were added or taken away: a layout computed for the job before must
    // not be shown any more, but the layout on show was edited with the job and stays.
    app.job.generation += 1;
    app.solve.set_job_generation(app.job.generation);
}

void drop_backup(NestingApp& app) {
    app.fill_backup = NestingSolution{};
    app.fill_gaps.has_backup = false;
    app.fill_gaps.problem_backup = NestingProblem{};
    app.fill_gaps.part_list_backup.clear();
}

void close_dialog(NestingApp& app) {
    app.ui.fill_gaps_open = false;
    app.filler_presets.clear();
}

// Cancel: back to the job before the last Fill, when nothing has changed it since.
void restore_backup(NestingApp& app) {
    FillGapsState& fg = app.fill_gaps;
    if (!fg.has_backup || app.fill_backup.sheets.empty()) return;
    bool restored = false;
    {
        std::lock_guard lock(app.solve.results_mutex);
        const auto& shown = app.solve.results.solution;
        if (!app.solve.solving.load() && shown && app.job.generation == fg.generation_after_fill &&
            layout_fingerprint(*shown) == fg.layout_after_fill) {
            app.solve.results.solution = app.fill_backup;
            // The fill only appended placements, so the lock marks (indices on the first used
            // sheet) still name the same placements of the restored layout, whose job keeps
            // those locks; only marks beyond its first sheet go.
            auto& locks = app.solve.results.locked_placements;
            const auto kept = static_cast<int>(app.fill_backup.sheets.front().placements.size());
            locks.erase(locks.lower_bound(kept), locks.end());
            app.job.problem = std::move(fg.problem_backup);
            app.job.part_list = std::move(fg.part_list_backup);
            app.refresh_layout_figures();
            restored = true;
        }
    }
    if (restored) {
        bump_generation(app);
        app.ui.selected_placement = -1;
        // A filler row picked in the part library went with the fill.
        if (app.job.selected_part >= static_cast<int>(app.job.part_list.size()))
            app.job.selected_part = -1;
        app.solve.render_cache_ready.store(false);
    } else {
        app.notify(NoticeKind::Info, "Fillers Kept",
                   "The layout changed since the fill; the filler parts stay");
    }
}

// A small quantity box of the dialog (the button widget has a minimum width that would
// cover the count between the two boxes); it reacts when the left button goes down over it,
// and, like a button, to Enter or Space while it holds the keyboard focus: without that the
// quantities could not be set from the keyboard, and Fill would have nothing to place.
bool step_box(zentra::Context& ctx, const zentra::WidgetId& id, const zentra::Rect& box,
              std::string_view sign) {
    auto& dl = ctx.draw_list();
    const auto& input = ctx.input();
    const bool live = !ctx.layout().disabled;
    const bool over = live && box.contains(input.mouse_pos);
    const zentra::WidgetId wid = ctx.resolve_id(id);
    if (live) ctx.register_focusable(wid, box, 0, true);
    const bool keyed =
        live && ctx.is_focused(wid) &&
        (input.key_pressed(zentra::kKeyEnter) || input.key_pressed(zentra::kKeySpace));
    dl.add_rect_filled(box, over ? ui::kHover : ui::kCard, 4.0f);
    dl.add_rect_outline(box, ui::kBorder, 1.0f, 4.0f);
    dl.add_text_centered({box.min_x, box.min_y + 4.0f}, sign, ui::kPrimary, 12.0f, box.width());
    ctx.draw_focus_ring(wid, box, 4.0f, 0.0f);
    return (over && input.mouse_pressed[0]) || keyed;
}

void run_filler_nesting(FillGapsRun& run, tarsk::nestengine::EngineConfig config) {
    try {
        const auto& ps = run.filler_problem.settings;
        const auto amount = [](double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; };
        const double grow = 0.5 * (amount(ps.part_spacing) + amount(ps.kerf_width));
        auto& obstacles = run.filler_problem.sheets.front().obstacles;
        // The run grows the fillers by half the spacing and kerf, as a solve does for every
        // part, but takes its obstacles as they are: the placed outlines are grown by the
        // other half, or a filler would keep only half the spacing from them.
        if (grow > 0.01)
            for (std::size_t i = run.stock_obstacles; i < obstacles.size(); ++i)
                obstacles[i] = tarsk::nestengine::offset_shape(obstacles[i], grow);
        run.result.emplace(run.engine->solve(run.filler_problem, config));
    } catch (const std::exception& e) {
        run.result.emplace(
            tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown, e.what()));
    }
    run.done.store(true);
}

}  // namespace

void NestingApp::fill_gaps_with_fillers() {
    if (fill_gaps.run || solve.solving.load()) return;
    std::uint64_t total = 0;
    for (const FillerPreset& preset : filler_presets)
        total += static_cast<std::uint64_t>(std::max(0, preset.quantity));
    if (total == 0) return;

    auto run = std::make_shared<FillGapsRun>();
    {
        std::lock_guard lock(solve.results_mutex);
        const auto& shown = solve.results.solution;
        if (!shown || shown.value().sheets.empty()) return;
        const auto& sheets = shown.value().sheets;
        run->sheet = static_cast<std::size_t>(
            std::clamp(ui.active_sheet, 0, static_cast<int>(sheets.size()) - 1));
        const auto& used = sheets[run->sheet];
        // The stock sheet this used sheet was cut from (by its id), not the definition that
        // happens to sit at the same position in the stock list.
        const auto stock = std::find_if(
            job.problem.sheets.begin(), job.problem.sheets.end(),
            [&used](const tarsk::records::SheetDefinition& s) { return s.id == used.sheet_id; });
        if (stock == job.problem.sheets.end()) return;

        tarsk::records::SheetDefinition sheet = *stock;
        sheet.quantity = 1;
        run->stock_obstacles = sheet.obstacles.size();
        for (const Placement& p : used.placements)
            if (p.part_id < job.problem.parts.size())
                sheet.obstacles.push_back(p.placed_polygon(job.problem.parts[p.part_id].shape));
        run->filler_problem.sheets.push_back(std::move(sheet));
        run->layout = layout_fingerprint(*shown);
    }
    run->filler_problem.settings = job.problem.settings;
    std::uint32_t id = 0;
    for (const FillerPreset& preset : filler_presets) {
        if (preset.quantity <= 0) continue;
        PartDefinition part;
        part.id = id++;
        part.shape = preset.outline;
        part.quantity = static_cast<std::uint32_t>(preset.quantity);
        part.allow_rotation = true;
        part.priority = 0;
        part.grain_angle = -1.0;
        part.grain_tolerance = 0.01;
        run->filler_problem.parts.push_back(std::move(part));
    }
    run->generation = job.generation;

    tarsk::nestengine::ManagerOptions options;
    options.validation_enabled = false;
    tarsk::nestengine::EngineConfig config;
    config.mode = tarsk::nestengine::OptimizationMode::GREEDY;
    config.time_limit = 5.0;
    run->engine = filler_engines(options);
    if (!run->engine) return;
    try {
        run->thread = std::thread(run_filler_nesting, std::ref(*run), config);
    } catch (const std::exception& e) {
        // No memory or thread left for the run: the layout stays as it is.
        notify(NoticeKind::Error, "Fill Failed",
               std::string("Cannot start the filler run: ") + e.what());
        return;
    }
    fill_gaps.run = std::move(run);
}

bool finish_fill_run(NestingApp& app, bool wait) {
    FillGapsState& fg = app.fill_gaps;
    if (!fg.run) return false;
    if (!wait && !fg.run->done.load()) return false;
    if (fg.run->thread.joinable()) fg.run->thread.join();
    const std::shared_ptr<FillGapsRun> run = std::move(fg.run);
    fg.run.reset();
    if (!run->result || !run->result->is_ok()) {
        app.notify(NoticeKind::Error, "Fill Failed",
                   run->result ? "The filler nesting failed: " + run->result->error_message()
                               : std::string("The filler nesting ended without a layout"));
        return false;
    }
    const NestingSolution& fillers = run->result->value();
    // No filler fits anywhere: the run's layout uses no sheet.
    if (fillers.sheets.empty()) {
        app.notify(NoticeKind::Warning, "No Fillers Placed",
                   "None of the filler parts fits in the gaps of this sheet");
        return false;
    }

    std::size_t added = 0;
    {
        std::lock_guard lock(app.solve.results_mutex);
        auto& shown = app.solve.results.solution;
        // A solve or an edit of the job since the run started: its fillers were nested
        // around a layout that is gone.
        if (app.solve.solving.load() || app.job.generation != run->generation || !shown ||
            run->sheet >= shown->sheets.size() || layout_fingerprint(*shown) != run->layout) {
            app.notify(NoticeKind::Warning, "Fill Discarded",
                       "The layout changed while the fillers were nested");
            return false;
        }
        app.fill_backup = *shown;
        fg.problem_backup = app.job.problem;
        fg.part_list_backup = app.job.part_list;
        fg.has_backup = true;

        auto& problem = app.job.problem;
        auto& target = shown->sheets[run->sheet].placements;
        for (const Placement& p : fillers.sheets.front().placements) {
            if (p.part_id >= run->filler_problem.parts.size()) continue;
            const tarsk::Polygon& outline = run->filler_problem.parts[p.part_id].shape;
            PartDefinition part;
            part.id = static_cast<std::uint32_t>(problem.parts.size());
            part.shape = outline;
            part.quantity = 1;
            part.allow_rotation = true;
            part.priority = 0;
            part.grain_angle = -1.0;
            part.grain_tolerance = 0.01;
            tarsk::import::PartEntry row;
            row.code = "FILL";
            row.name = "Filler";
            row.definition_index = part.id;
            row.quantity = 1;
            row.area = outline.area();
            Placement placed = p;
            placed.part_id = part.id;
            placed.filler = true;
            problem.parts.push_back(std::move(part));
            app.job.part_list.push_back(std::move(row));
            target.push_back(placed);
            ++added;
        }
        fg.layout_after_fill = layout_fingerprint(*shown);
        app.refresh_layout_figures();
    }
    bump_generation(app);
    fg.generation_after_fill = app.job.generation;
    app.solve.render_cache_ready.store(false);
    char message[64];
    std::snprintf(message, sizeof message, "%zu filler parts placed", added);
    app.notify(NoticeKind::Success, "Fillers Placed", message);
    return true;
}

void NestingApp::draw_fill_gaps_dialog(zentra::Context& ctx, float w, float h) {
    if (filler_presets.empty()) filler_presets = make_filler_presets();
    finish_fill_run(*this, false);
    const bool running = static_cast<bool>(fill_gaps.run);
    const bool solving = solve.solving.load();

    auto& dl = ctx.draw_list();
    dl.push_layer(2);
    const auto n = static_cast<float>(filler_presets.size());
    dl.add_rect_filled(zentra::Rect(0, 0, w, h), zentra::Color{0.0f, 0.0f, 0.0f, 0.45f});
    // The buttons grow with the UI scale, 83 pixels apart at full scale; above it the pitch and,
    // once the row needs it, the panel grow with them, or each button lay across the next.
    const float button_w = ctx.scaled(75.0f);
    const float pitch = std::max(83.0f, button_w + 8.0f);
    const float row_w = 2.0f * pitch + button_w;
    const float pw = std::max(320.0f, row_w + 79.0f);
    const float ph = 28.0f * n + 130.0f;
    const float x = (w - pw) / 2.0f;
    const float y = (h - ph) / 2.0f;
    const zentra::Rect panel = zentra::Rect::from_xywh(x, y, pw, ph);
    dl.add_rect_filled(panel, ui::kPanel, 8.0f);
    dl.add_rect_outline(panel, ui::kBorder, 1.0f, 8.0f);
    dl.add_text({x + 16.0f, y + 14.0f}, "Fill Gaps", ui::kPrimary, 14.0f);
    const char* subtitle = running   ? "Nesting filler parts..."
                           : solving ? "Wait for the solve to finish"
                                     : "Select filler shapes and quantities";
    dl.add_text({x + 16.0f, y + 34.0f}, subtitle, running ? ui::kAmber : ui::kMuted, 10.0f);

    for (std::size_t i = 0; i < filler_presets.size(); ++i) {
        FillerPreset& preset = filler_presets[i];
        const float r = y + 60.0f + 28.0f * static_cast<float>(i);
        dl.add_text({x + 16.0f, r + 6.0f}, preset.name, ui::kSecondary, 10.0f);
        const int row = static_cast<int>(i);
        if (step_box(ctx, zentra::make_id("fill_m").derive(row),
                     zentra::Rect::from_xywh(x + 200.0f, r + 2.0f, 22.0f, 22.0f), "-") &&
            preset.quantity > 0)
            --preset.quantity;
        char qty[16];
        std::snprintf(qty, sizeof qty, "%u", static_cast<unsigned>(std::max(0, preset.quantity)));
        dl.add_text({x + 228.0f, r + 6.0f}, qty, ui::kPrimary, 10.0f);
        if (step_box(ctx, zentra::make_id("fill_p").derive(row),
                     zentra::Rect::from_xywh(x + 252.0f, r + 2.0f, 22.0f, 22.0f), "+") &&
            preset.quantity < 999)
            ++preset.quantity;
    }

    const float b = y + 60.0f + 28.0f * n + 10.0f;
    // Fill and Accept wait for a running filler nesting and for a solve.
    const bool was_disabled = ctx.layout().disabled;
    ctx.layout().disabled = was_disabled || running || solving;
    const float bx = x + (pw - std::max(row_w, 241.0f)) / 2.0f;  // x + 39.5 up to full scale
    ctx.layout().set_cursor(bx, b);
    const bool fill = zentra::Button(ctx, zentra::make_id("filler_fill_btn"), "Fill", 75.0f, 28.0f,
                                     zentra::ButtonVariant::Primary)
                          .has(zentra::kWidgetClicked);
    ctx.layout().set_cursor(bx + pitch, b);
    const bool accept = zentra::Button(ctx, zentra::make_id("filler_accept_btn"), "Accept", 75.0f,
                                       28.0f, zentra::ButtonVariant::Success)
                            .has(zentra::kWidgetClicked);
    ctx.layout().disabled = was_disabled;
    ctx.layout().set_cursor(bx + 2.0f * pitch, b);
    const bool cancel = zentra::Button(ctx, zentra::make_id("filler_cancel_btn"), "Cancel", 75.0f,
                                       28.0f, zentra::ButtonVariant::Ghost)
                            .has(zentra::kWidgetClicked);
    dl.pop_layer();

    if (fill && !running && !solving) {
        fill_gaps_with_fillers();
    } else if (accept && !running) {
        drop_backup(*this);
        close_dialog(*this);
        notify(NoticeKind::Success, "Fillers Applied", "Filler parts accepted");
    } else if (cancel) {
        // A Fill still nesting is the last Fill: stopping it undoes it, and the backup (the
        // job before an earlier, finished Fill) is not put back over that Fill's fillers.
        const bool stopped = static_cast<bool>(fill_gaps.run);
        fill_gaps.run.reset();  // cancels and joins a filler nesting in flight
        if (!stopped) restore_backup(*this);
        drop_backup(*this);
        close_dialog(*this);
    }
}

}  // namespace voskel
