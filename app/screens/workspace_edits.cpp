// The workspace's edits of the job and of the layout on show. Every edit moves the job
// generation on before it touches the layout, so an improvement of a running solve either
// lands before the edit or is discarded; none can bring back part ids or placements the edit
// removed.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "fill_gaps.hpp"
#include "nesting_app.hpp"
#include "tables.hpp"

namespace voskel {

using tarsk::records::Placement;

namespace {

bool ends_with(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool same_instance(const Placement& a, const Placement& b) {
    return a.part_id == b.part_id && a.instance == b.instance;
}

// Drops the layout on show (results_mutex taken here).
void drop_solution(SolveSession& solve) {
    std::lock_guard lock(solve.results_mutex);
    solve.results.solution.reset();
    solve.results.validation = {};
    solve.results.cut_stats = {};
    solve.results.locked_placements.clear();
    solve.render_cache_ready.store(false);
}

}  // namespace

std::string part_library_save_path(std::string path) {
    if (!ends_with(path, ".tsklib") && !ends_with(path, ".json")) path += ".tsklib";
    return path;
}

int NestingApp::edit_sheet_index(const NestingSolution& solution, int active_sheet) {
    const int used = static_cast<int>(solution.sheets.size());
    return std::clamp(active_sheet, 0, std::max(0, used - 1));
}

namespace {

// Placement `index` of the sheet being edited, or null when there is none or the layout on show
// is not the one with `layout_serial` (0: any); const for const results. The caller holds
// results_mutex for as long as it uses the placement.
template <class Results>
auto edited_placement(Results& results, int active_sheet, int index, std::uint64_t layout_serial)
    -> decltype(&results.solution->sheets[0].placements[0]) {
    if (layout_serial != 0 && results.layout_serial != layout_serial) return nullptr;
    auto& solution = results.solution;
    if (!solution || solution->sheets.empty() || index < 0) return nullptr;
    auto& placements = solution
                           ->sheets[static_cast<std::size_t>(
                               NestingApp::edit_sheet_index(*solution, active_sheet))]
                           .placements;
    if (index >= static_cast<int>(placements.size())) return nullptr;
    return &placements[static_cast<std::size_t>(index)];
}

}  // namespace

// --- Job edits ------------------------------------------------------------------------

void NestingApp::delete_part(int row) {
    if (row < 0 || row >= static_cast<int>(job.part_list.size())) return;
    const auto erased = static_cast<std::uint32_t>(row);
    auto& parts = job.problem.parts;
    if (erased < parts.size()) parts.erase(parts.begin() + row);
    job.part_list.erase(job.part_list.begin() + row);
    for (std::size_t i = 0; i < parts.size(); ++i) parts[i].id = static_cast<std::uint32_t>(i);
    for (std::size_t i = 0; i < job.part_list.size(); ++i)
        job.part_list[i].definition_index = static_cast<std::uint32_t>(i);
    // Locks follow their parts: those of the erased part go, later ones move down one id.
    auto& locks = job.problem.preplaced;
    std::erase_if(locks, [&](const Placement& p) { return p.part_id == erased; });
    for (auto& p : locks)
        if (p.part_id > erased) p.part_id -= 1;
    ui.ws.library_drag = LibraryDragState{};
    job_changed(JobChange::Parts);
}

void NestingApp::set_part_quantity(int row, std::uint32_t quantity) {
    if (row < 0 || row >= static_cast<int>(job.part_list.size())) return;
    // No cap here: the "+" step stops at 999 itself, and a larger quantity from a part library
    // steps down by one like any other.
    auto& entry = job.part_list[static_cast<std::size_t>(row)];
    if (entry.quantity == quantity) return;
    entry.quantity = quantity;
    if (entry.definition_index < job.problem.parts.size()) {
        job.problem.parts[entry.definition_index].quantity = quantity;
        // A lock of an instance that no longer exists would ask the next solve for it.
        std::erase_if(job.problem.preplaced, [&](const Placement& p) {
            return p.part_id == entry.definition_index && p.instance >= quantity;
        });
    }
    job_changed(JobChange::Quantities);
    drop_solution(solve);
    drop_refused_locks();
    ui.selected_placement = -1;
}

void NestingApp::select_library_row(int row) {
    job.selected_part = row;
    if (ui.selected_placement < 0) return;
    // The panel shows the row's code, area and quantity above the selected placement's
    // position, dial and lock: a placement of another part would be turned or locked under
    // this part's name.
    bool same_part = false;
    if (row >= 0 && static_cast<std::size_t>(row) < job.part_list.size()) {
        const std::uint32_t part = job.part_list[static_cast<std::size_t>(row)].definition_index;
        std::lock_guard lock(solve.results_mutex);
        const Placement* shown =
            edited_placement(solve.results, ui.active_sheet, ui.selected_placement, 0);
        same_part = shown != nullptr && shown->part_id == part;
    }
    if (!same_part) ui.selected_placement = -1;
}

void NestingApp::apply_stock_entry(int index) {
    const StockEntry& e = settings.stock_list[static_cast<std::size_t>(index)];
    settings.active_stock_idx = index;
    settings.sheet_width = e.width;
    settings.sheet_height = e.height;
    settings.material_selection = std::clamp(e.material, 0, kMaterialCount - 1);
    settings.thickness_selection = std::clamp(e.thickness, 0, kThicknessCount - 1);
    settings.sheet_preset_idx = sheet_preset_index(e.width, e.height);
}

void NestingApp::choose_stock_entry(int index) {
    if (index < 0 || index >= static_cast<int>(settings.stock_list.size())) return;
    apply_stock_entry(index);
    job_changed(JobChange::Stock);
    sync_problem_from_settings();
    // Another material on a sheet of the same size is another job as well.
    leave_old_sheet();
    apply_chart_parameters();
}

void NestingApp::leave_old_sheet() {
    // A lock that does not lie on the new sheet would make every solve refuse the job, with no
    // placement left on show to unlock it from.
    drop_solution(solve);
    drop_refused_locks();
    ui.selected_placement = -1;
    ui.ws.part_menu.open = false;
    ui.ws.part_menu_target = -1;
}

void NestingApp::add_part(tarsk::Polygon outline, std::string code, std::string name) {
    const auto k = static_cast<std::uint32_t>(job.problem.parts.size());
    tarsk::records::PartDefinition def;
    def.id = k;
    def.quantity = 1;
    const double area = outline.area();
    def.shape = std::move(outline);
    job.problem.parts.push_back(std::move(def));
    tarsk::import::PartEntry entry;
    entry.code = std::move(code);
    entry.name = std::move(name);
    entry.definition_index = k;
    entry.quantity = 1;
    entry.area = area;
    job.part_list.push_back(std::move(entry));
    // The canvas fills parts (and the ghost of one dragged in from the library) from the
    // triangles it keeps per part: the new part needs its own.
    solve.render_cache_ready.store(false);
    // New ids only extend the job, so the layout on show stays valid; a running solve of the
    // smaller job is still stopped by the generation rule.
    job_changed(JobChange::Quantities);
    {
        // The layout on show does not place the new part: it is one of the layout's unplaced
        // instances, as a solve would list it, so that the report's placed-of-asked count and
        // the quantity check count it.
        std::lock_guard lock(solve.results_mutex);
        if (solve.results.solution) solve.results.solution->unplaced.push_back(k);
    }
    sync_problem_from_settings();
}

void NestingApp::append_library(tarsk::import::PartLibrary library) {
    if (!library.error.empty()) {
        notify(NoticeKind::Error, "Load Failed", library.error);
        return;
    }
    auto& parts = job.problem.parts;
    const std::size_t n = std::min(library.entries.size(), library.definitions.size());
    for (std::size_t k = 0; k < n; ++k) {
        const auto id = static_cast<std::uint32_t>(parts.size());
        auto def = std::move(library.definitions[k]);
        def.id = id;
        parts.push_back(std::move(def));
        auto entry = std::move(library.entries[k]);
        entry.definition_index = id;
        job.part_list.push_back(std::move(entry));
    }
    if (job.problem.sheets.empty()) {
        const double w = settings.sheet_width;
        const double h = settings.sheet_height;
        if (auto ring = tarsk::Polygon::create({{0, 0}, {w, 0}, {w, h}, {0, h}})) {
            tarsk::records::SheetDefinition sheet;
            sheet.id = 0;
            sheet.boundary = std::move(ring).value();
            sheet.quantity = 5;
            job.problem.sheets.push_back(std::move(sheet));
        }
    }
    clear_export_previews();
    job_changed(JobChange::Parts);
    notify(NoticeKind::Success, "Library Loaded", std::to_string(n) + " parts");
    log_event("Library", "INFO", "Loaded " + std::to_string(n) + " parts");
}

// --- Layout edits -----------------------------------------------------------------------

void NestingApp::refresh_layout_figures() {
    auto& results = solve.results;
    if (!results.solution) {
        results.cut_stats = {};
        results.validation = {};
        return;
    }
    // A turn or a drop can make an overlap the last solve's findings know nothing of.
    const tarsk::nestengine::SolutionValidator validator(
        tarsk::nestengine::standard_validation_options());
    results.validation = validator.validate(*results.solution, job.problem);
    results.cut_stats = estimate_cuts(*results.solution, job.problem, settings.machine_selection,
                                      chart.chart_params_valid, chart.chart_params);
}

bool NestingApp::placement_exists(int index, std::uint64_t layout_serial) const {
    std::lock_guard lock(solve.results_mutex);
    return edited_placement(solve.results, ui.active_sheet, index, layout_serial) != nullptr;
}

bool NestingApp::delete_placement(int index, std::uint64_t layout_serial) {
    if (!placement_exists(index, layout_serial)) return false;
    // From here on no improvement of a running solve lands any more; one that landed since
    // the check above shows in the serial.
    job_changed(JobChange::Layout);
    std::lock_guard lock(solve.results_mutex);
    if (!edited_placement(solve.results, ui.active_sheet, index, layout_serial)) return false;
    auto& solution = solve.results.solution;
    const auto sheet = static_cast<std::size_t>(edit_sheet_index(*solution, ui.active_sheet));
    auto& placements = solution->sheets[sheet].placements;
    const Placement gone = placements[static_cast<std::size_t>(index)];
    placements.erase(placements.begin() + index);
    // A sheet left without parts is no longer used, as a solve never hands back an empty one:
    // it leaves the layout, so that the sheet count, the mean yield, the report pages and the
    // NC sheets count only sheets that are cut.
    if (placements.empty()) {
        // The free-space records, where there is one per sheet, go with their sheet.
        if (solution->sheet_gaps.size() == solution->sheets.size())
            solution->sheet_gaps.erase(solution->sheet_gaps.begin() +
                                       static_cast<std::ptrdiff_t>(sheet));
        solution->sheets.erase(solution->sheets.begin() + static_cast<std::ptrdiff_t>(sheet));
        ui.active_sheet = edit_sheet_index(*solution, ui.active_sheet);
    }
    // The job still asks for the part: it is now one of the layout's unplaced instances, as
    // the report's placed-of-asked count and the quantity check read them.
    if (gone.part_id < job.problem.parts.size()) solution->unplaced.push_back(gone.part_id);
    // The lock marks name placements of the first used sheet: when the deleted one was there,
    // the indices above it move down with their placements; a delete on another sheet leaves
    // them alone.
    if (sheet == 0) {
        std::set<int> renumbered;
        for (int i : solve.results.locked_placements) {
            if (i < index) renumbered.insert(i);
            if (i > index) renumbered.insert(i - 1);
        }
        solve.results.locked_placements = std::move(renumbered);
    }
    std::erase_if(job.problem.preplaced,
                  [&](const Placement& p) { return same_instance(p, gone); });
    refresh_layout_figures();
    ui.selected_placement = -1;
    solve.render_cache_ready.store(false);
    return true;
}

bool NestingApp::rotate_placement(int index, double delta, std::uint64_t layout_serial) {
    if (!placement_exists(index, layout_serial)) return false;
    job_changed(JobChange::Layout);
    std::lock_guard lock(solve.results_mutex);
    Placement* edited = edited_placement(solve.results, ui.active_sheet, index, layout_serial);
    if (!edited) return false;
    Placement& p = *edited;
    p.rotation += delta;
    follow_lock(p);
    refresh_layout_figures();
    solve.render_cache_ready.store(false);
    return true;
}

bool NestingApp::set_placement_rotation(int index, double t, std::uint64_t layout_serial) {
    if (!placement_exists(index, layout_serial)) return false;
    job_changed(JobChange::Layout);
    std::lock_guard lock(solve.results_mutex);
    Placement* edited = edited_placement(solve.results, ui.active_sheet, index, layout_serial);
    if (!edited) return false;
    Placement& p = *edited;
    tarsk::Vec2 c{0.0, 0.0};
    if (p.part_id < job.problem.parts.size()) c = job.problem.parts[p.part_id].shape.centroid();
    const double o = p.rotation;
    const double dc = std::cos(o) - std::cos(t);
    const double ds = std::sin(o) - std::sin(t);
    p.position.x += dc * c.x - ds * c.y;
    p.position.y += dc * c.y + ds * c.x;
    // The dial hands over its angle negated, which is -0 at 12 o'clock: the layout keeps a
    // plain 0, or the panel, the CSV and the report would print "-0.0".
    p.rotation = t == 0.0 ? 0.0 : t;
    follow_lock(p);
    refresh_layout_figures();
    solve.render_cache_ready.store(false);
    return true;
}

void NestingApp::follow_lock(const Placement& p) {
    for (auto& locked : job.problem.preplaced)
        if (same_instance(locked, p)) locked = p;
}

bool NestingApp::set_placement_locked(int index, bool locked, std::uint64_t layout_serial) {
    if (!placement_exists(index, layout_serial)) return false;
    bool other_sheet = false;
    {
        // A locked placement is kept on the first used sheet by the next solve, and the lock
        // marks are indices there: a part on another sheet cannot be locked where it lies.
        std::lock_guard lock(solve.results_mutex);
        const auto& shown = solve.results.solution;
        other_sheet = shown && edit_sheet_index(*shown, ui.active_sheet) != 0;
    }
    if (other_sheet) {
        if (locked)
            notify(NoticeKind::Warning, "Not Locked",
                   "Only parts on the first sheet can be locked");
        return false;
    }
    job_changed(JobChange::Layout);
    std::lock_guard lock(solve.results_mutex);
    const Placement* edited =
        edited_placement(solve.results, ui.active_sheet, index, layout_serial);
    if (!edited) return false;
    const Placement& p = *edited;
    auto& preplaced = job.problem.preplaced;
    std::erase_if(preplaced, [&](const Placement& q) { return same_instance(q, p); });
    if (locked) {
        solve.results.locked_placements.insert(index);
        preplaced.push_back(p);
    } else {
        solve.results.locked_placements.erase(index);
    }
    solve.render_cache_ready.store(false);
    return true;
}

void NestingApp::drop_refused_locks() {
    auto& locks = job.problem.preplaced;
    if (locks.empty()) return;
    std::vector<bool> refused(locks.size(), false);
    for (const auto& c : tarsk::nestengine::locked_placement_conflicts(job.problem)) {
        refused[c.a] = true;
        if (!c.off_sheet) refused[c.b] = true;
    }
    std::vector<Placement> kept;
    for (std::size_t k = 0; k < locks.size(); ++k)
        if (!refused[k]) kept.push_back(locks[k]);
    locks = std::move(kept);
}

// --- Filler presets ---------------------------------------------------------------------

void NestingApp::ensure_filler_presets() {
    if (filler_presets.empty()) filler_presets = make_filler_presets();
}

}  // namespace voskel
