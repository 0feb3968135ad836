#include "nesting_app.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/app_settings_dir.hpp"
#include "tarsk/import/demo_data.hpp"

namespace voskel {

using tarsk::nestengine::ManagerOptions;
using tarsk::nestengine::OptimizationMode;

namespace {

constexpr std::size_t kMaxNoticeHistory = 64;

std::vector<tarsk::Vec2> sheet_ring(double w, double h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

}  // namespace

NestingApp::NestingApp(EngineFactory engines, bool use_file)
    : use_settings_file(use_file), solve(std::move(engines), settings.stats) {
    init_title_bar();
    if (use_settings_file) load_settings();
    // What this copy starts with, chart values included: a save writes only what differs.
    settings_baseline = gui_settings;
    write_settings(settings, settings_baseline);
    publish_settings_file();
    sync_problem_from_settings();
    if (!settings.show_splash) ui.screen = 0;
}

NestingApp::~NestingApp() { solve.cancel_and_join(); }

// --- Settings -------------------------------------------------------------------------

void NestingApp::load_settings() {
    const std::string path = settings_file_path();
    std::error_code ec;
    if (path.empty()) {
        // No folder to keep the file in (no home folder, or a file, a read-only disk or a link
        // loop where the folder should be): what the user sets now is gone when the program
        // closes, and they should know that before they start changing things.
        const auto dir = platform::app_settings_dir(kSettingsAppName);
        const std::string where = dir ? " " + dir->string() : "";
        notify(NoticeKind::Error, "Settings Not Kept",
               "Cannot create the settings folder" + where +
                   "; defaults are in use and changes are lost at exit");
        log_event("Settings", "ERROR", "Cannot create the settings folder" + where);
    } else if (!gui_settings.load_from_file(path) && std::filesystem::exists(path, ec)) {
        // The file is there but cannot be read (no permission, not a plain file): the user's
        // settings are still in it, so closing the program must not replace it with defaults.
        settings_file_unreadable = true;
        notify(NoticeKind::Error, "Settings Not Loaded",
               "Cannot read the settings file " + path + "; defaults are in use");
        log_event("Settings", "ERROR", "Cannot read the settings file " + path);
    }
    read_settings(gui_settings, settings, static_cast<std::int64_t>(std::time(nullptr)));
    if (settings.chart_db_path.empty()) return;
    const bool loaded = chart.charts->load(settings.chart_db_path);
    // Also after a failed load: the source kept in the settings may still say "chart", and
    // without a chart the values in use are the settings' own.
    apply_chart_parameters();
    if (loaded) return;
    // The path stays in the settings (the file may come back, or be mended).
    notify(NoticeKind::Error, "Chart Load Failed",
           "Cannot load the chart file " + settings.chart_db_path);
    log_event("Charts", "ERROR", "Cannot load the chart file " + settings.chart_db_path);
}

bool NestingApp::save_settings() {
    {
        // A solve may be adding to the statistics right now.
        std::lock_guard lock(solve.results_mutex);
        write_settings(settings, gui_settings);
    }
    const std::string path = settings_file_path();
    if (path.empty() || !write_settings_file(path, settings_baseline, gui_settings)) {
        log_event("Settings", "ERROR", "Cannot write the settings file " + path);
        return false;
    }
    settings_baseline = gui_settings;
    settings_file_unreadable = false;
    publish_settings_file();
    return true;
}

void NestingApp::save_settings_on_close() {
    if (settings_file_unreadable) {
        log_event("Settings", "INFO", "The settings file that could not be read is left as it is");
        return;
    }
    save_settings();
}

void NestingApp::publish_settings_file() {
    std::lock_guard published(settings_at_exit.mutex);
    settings_at_exit.keep = use_settings_file && !settings_file_unreadable;
    settings_at_exit.file = gui_settings;
    settings_at_exit.baseline = settings_baseline;
}

void NestingApp::publish_settings_for_exit() {
    std::lock_guard published(settings_at_exit.mutex);
    // The statistics a solve adds to are read under the results lock.
    std::lock_guard lock(solve.results_mutex);
    if (!(settings_at_exit.settings == settings)) settings_at_exit.settings = settings;
}

bool NestingApp::save_published_settings() const {
    zentra::AppSettings file;
    zentra::AppSettings baseline;
    {
        std::lock_guard published(settings_at_exit.mutex);
        if (!settings_at_exit.keep) return false;
        file = settings_at_exit.file;
        baseline = settings_at_exit.baseline;
        write_settings(settings_at_exit.settings, file);
    }
    const std::string path = settings_file_path();
    return !path.empty() && write_settings_file(path, baseline, file);
}

void NestingApp::remember_recent_sheet(float width, float height) {
    voskel::remember_recent_sheet(settings.recent_sheets, width, height);
}

// --- Job operations -------------------------------------------------------------------

void NestingApp::sync_problem_from_settings() {
    const std::uint64_t before = problem_hash();
    const double w = settings.sheet_width;
    const double h = settings.sheet_height;
    auto boundary = tarsk::Polygon::create(sheet_ring(w, h));
    if (boundary && w > 0.0 && h > 0.0) {
        auto& sheets = job.problem.sheets;
        if (sheets.empty()) {
            tarsk::records::SheetDefinition sheet;
            sheet.id = 0;
            sheet.boundary = std::move(boundary).value();
            sheet.quantity = 5;
            sheets.push_back(std::move(sheet));
        } else {
            // A size chosen in CONFIG reaches the job with whichever edit syncs it first (a new
            // shape, a solve): the layout on show was placed on the old sheet.
            const tarsk::BBox was = sheets.front().boundary.bbox();
            const bool resized = was.max_x - was.min_x != w || was.max_y - was.min_y != h;
            sheets.front().boundary = std::move(boundary).value();
            if (resized) leave_old_sheet();
        }
        ui.sheet_view.world = {-100.0f, -100.0f, settings.sheet_width + 100.0f,
                               settings.sheet_height + 100.0f};
    }
    auto& ps = job.problem.settings;
    ps.part_spacing = settings.part_spacing;
    ps.edge_spacing = settings.edge_spacing;
    ps.kerf_width = settings.kerf_width;
    ps.lead_clearance = settings.lead_clearance;
    ps.allow_rotation = true;
    const float step = settings.rotation_step;
    ps.rotation_steps = (step > 0.0f && step <= 180.0f)
                            ? std::max(1, static_cast<int>(std::trunc(360.0f / step)))
                            : 1;
    static constexpr OptimizationMode kModes[] = {OptimizationMode::AUTO, OptimizationMode::GREEDY,
                                                  OptimizationMode::TABU, OptimizationMode::SA};
    if (settings.algo_selection >= 0 && settings.algo_selection <= 3)
        job.engine_config.mode = kModes[settings.algo_selection];
    if (problem_hash() != before) job_changed(JobChange::Settings);
}

std::uint64_t NestingApp::problem_hash() const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    const auto& p = job.problem;
    mix(p.parts.size());
    for (const auto& part : p.parts) {
        mix(part.shape.shape_hash());
        mix(part.quantity);
    }
    // The lead clearance is left out: a change of it alone is no new job (it does not stop a
    // solve), though a layout placed with another one is not kept.
    mix(layout_basis_hash(p, false));
    return h;
}

void NestingApp::load_demo_data() {
    auto demo = tarsk::import::make_demo_job(settings.sheet_width, settings.sheet_height);
    if (!demo) {
        job.problem = NestingProblem{};
        job.part_list.clear();
        job_changed(JobChange::Parts);
        return;
    }
    job.problem = std::move(demo->problem);
    job.part_list = std::move(demo->entries);
    job_changed(JobChange::Parts);
    sync_problem_from_settings();
}

void NestingApp::job_changed(JobChange change) {
    job.generation += 1;
    solve.set_job_generation(job.generation);
    // The running solve works on the old job: stop it, its result will be discarded.
    if (solve.solving.load()) solve.cancel();
    if (change == JobChange::Parts) {
        job.selected_part = -1;
        ui.selected_placement = -1;
        // The part menu names a placement of the layout dropped below.
        ui.ws.part_menu.open = false;
        ui.ws.part_menu_target = -1;
        std::lock_guard lock(solve.results_mutex);
        solve.results.solution.reset();
        solve.results.validation = {};
        solve.results.cut_stats = {};
        solve.results.locked_placements.clear();
        solve.render_cache_ready.store(false);
    }
    if (change == JobChange::Parts) drop_refused_locks();
}

// --- Solve ----------------------------------------------------------------------------

void NestingApp::start_solve(std::optional<OptimizationMode> mode) {
    // The previous solve publishes first; the snapshot is taken from what it left on show.
    solve.cancel_and_join();
    ui.selected_placement = -1;
    clear_export_previews();

    const std::uint64_t hash = problem_hash();
    KeepSnapshot snapshot;
    std::uint64_t shown_basis = 0;
    {
        std::lock_guard lock(solve.results_mutex);
        // A part held on the canvas (AUTO-NEST pressed from the keyboard mid-drag) goes back where
        // it was picked up: the solve starts from, and may keep, the layout as it was, and the drag
        // ends here, since the layout the solve puts on show lists other parts at the index it
        // names.
        auto& shown = solve.results.solution;
        if (ui.ws.sheet_drag.active && shown && !shown->sheets.empty() &&
            solve.results.layout_serial == ui.ws.layout_serial) {
            end_sheet_drag(
                shown->sheets[static_cast<std::size_t>(edit_sheet_index(*shown, ui.active_sheet))],
                true);
            solve.render_cache_ready.store(false);
        }
        ui.ws.sheet_drag = SheetDragState{};
        snapshot = take_keep_snapshot(solve.results.solution, job.problem, hash);
        // A layout whose check finds errors (a part turned onto another or off the sheet by
        // hand) is not one to come back over the new one: the solve is what mends it.
        if (solve.results.validation.error_count() > 0) snapshot.keep_layout = false;
        solve.results.validation = {};
        shown_basis = solve.results.layout_basis;
    }
    sync_problem_from_settings();
    // The settings may have come into the job before this call ("Apply & Re-Nest", a loaded
    // chart): the layout on show must also have been placed on this sheet with these spacings.
    if (snapshot.keep_layout && (problem_hash() != snapshot.kept_problem_hash ||
                                 shown_basis != layout_basis_hash(job.problem)))
        snapshot.keep_layout = false;

    auto params = std::make_shared<SolveParams>();
    params->time_budget = settings.time_budget;
    params->config = job.engine_config;
    if (mode) params->config.mode = *mode;
    const double budget = settings.time_budget;
    params->config.time_limit = budget;
    params->config.annealing.time_limit = budget;
    params->config.ots.time_limit = budget;
    params->config.lahc.time_limit = budget;
    params->config.tabu.time_limit = budget;
    params->config.ils.time_limit = budget;
    params->config.memetic.time_limit = budget;
    params->problem = job.problem;
    params->machine_index = settings.machine_selection;
    params->chart_params_valid = chart.chart_params_valid;
    params->chart_params = chart.chart_params;
    params->validation_enabled = settings.validation_enabled;
    params->generation = job.generation;

    ManagerOptions options;
    options.multi_sheet_enabled = settings.multi_sheet_enabled;
    options.max_sheets = static_cast<std::uint64_t>(std::max(1, settings.max_sheets));
    // The stock entry nested onto holds only so many sheets: a solve never uses more of them,
    // whichever way the entry was chosen and whatever Max Sheets allows.
    const int active_stock = settings.active_stock_idx;
    if (active_stock >= 0 && active_stock < static_cast<int>(settings.stock_list.size())) {
        const StockEntry& stock = settings.stock_list[static_cast<std::size_t>(active_stock)];
        if (stock.quantity > 0 && stock.width == settings.sheet_width &&
            stock.height == settings.sheet_height)
            options.max_sheets =
                std::min(options.max_sheets, static_cast<std::uint64_t>(stock.quantity));
    }
    options.nfp_greedy_enabled = settings.nfp_greedy_enabled;
    options.gap_relocation_enabled = settings.gap_relocation_enabled;
    options.envelope_shrink_enabled = settings.envelope_shrink_enabled;
    options.simplification_enabled = settings.simplification_enabled;
    options.simplification_tolerance = settings.simplification_tolerance;
    options.solution_cache_enabled = settings.solution_cache_enabled;
    options.validation_enabled = settings.validation_enabled;
    options.hole_filling_enabled = settings.hole_filling_enabled;
    options.monotonic_progress = settings.monotonic_progress;
    options.gravity_preset = static_cast<std::uint32_t>(std::max(0, settings.gravity_preset));
    switch (settings.gravity_preset) {
        case 0:
            options.gravity_direction_x = 0.0, options.gravity_direction_y = 1.0;
            break;
        case 1:
            options.gravity_direction_x = 1.0, options.gravity_direction_y = 0.0;
            break;
        case 2:
            options.gravity_direction_x = 0.5, options.gravity_direction_y = 0.5;
            break;
        default:
            break;
    }
    // The job's stock sheet carries a nominal quantity the user never sets, and the engine
    // stops at a stock sheet's quantity as well as at the sheet limit: a multi-sheet solve may
    // use as many sheets as Max Sheets allows.
    if (options.multi_sheet_enabled)
        for (auto& sheet : params->problem.sheets)
            if (sheet.quantity > 0) sheet.quantity = std::max(sheet.quantity, settings.max_sheets);
    // A layout on more sheets than this solve may use is no layout of the job any more,
    // however many parts it places.
    const std::size_t sheet_limit = options.multi_sheet_enabled ? options.max_sheets : 1;
    if (snapshot.keep_layout && snapshot.kept_solution.sheets.size() > sheet_limit)
        snapshot.keep_layout = false;
    solve.start(std::move(params), options, std::move(snapshot));
}

void NestingApp::cancel_solve() { solve.cancel(); }

void NestingApp::log_event(const std::string& source, const std::string& level,
                           const std::string& message) {
    solve.log_event(source, level, message);
}

zentra::ToastKind NestingApp::toast_kind(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::Success:
            return zentra::ToastKind::Success;
        case NoticeKind::Warning:
            return zentra::ToastKind::Warning;
        case NoticeKind::Error:
            return zentra::ToastKind::Error;
        default:
            return zentra::ToastKind::Info;
    }
}

int NestingApp::placed_instance_count(const std::vector<tarsk::records::SheetResult>& sheets,
                                      std::uint32_t part_id) {
    int count = 0;
    for (const auto& sheet : sheets)
        for (const auto& p : sheet.placements)
            if (p.part_id == part_id) ++count;
    return count;
}

std::vector<int> NestingApp::placed_instance_counts(
    const std::vector<tarsk::records::SheetResult>& sheets, std::size_t part_count) {
    std::vector<int> counts(part_count, 0);
    for (const auto& sheet : sheets)
        for (const auto& p : sheet.placements)
            if (p.part_id < part_count) ++counts[p.part_id];
    return counts;
}

void NestingApp::notify(NoticeKind kind, std::string title, std::string message) {
    Notice notice{kind, std::move(title), std::move(message)};
    ui.notice_history.push_back(notice);
    if (ui.notice_history.size() > kMaxNoticeHistory)
        ui.notice_history.erase(ui.notice_history.begin());
    ui.toasts.Push(std::move(notice.title), std::move(notice.message), toast_kind(notice.kind),
                   5.0f);
}

// --- Charts -----------------------------------------------------------------------------

void NestingApp::apply_chart_parameters() {
    voskel::apply_chart_parameters(chart, settings);
    // The cut figures of the layout on show are estimates for a machine and its cutting
    // values: with another machine, material or thickness they are worked out again, or the
    // results would give the old machine's times next to the new machine's NC program. A
    // running solve brings its own figures with its result.
    if (solve.solving.load()) return;
    std::lock_guard lock(solve.results_mutex);
    auto& results = solve.results;
    if (!results.solution) return;
    results.cut_stats = estimate_cuts(*results.solution, job.problem, settings.machine_selection,
                                      chart.chart_params_valid, chart.chart_params);
}

bool NestingApp::load_chart(const std::string& path) {
    if (!chart.charts->load(path)) {
        apply_chart_parameters();
        notify(NoticeKind::Error, "Chart Load Failed", "Cannot load the chart file " + path);
        log_event("Charts", "ERROR", "Cannot load the chart file " + path);
        return false;
    }
    settings.chart_db_path = path;
    apply_chart_parameters();
    sync_problem_from_settings();
    notify(NoticeKind::Success, "Chart Loaded", path);
    return true;
}

}  // namespace voskel
