/*
 * Runs nesting solves on a background thread, one at a time, and publishes their layouts, messages
 * and statistics for the GUI to show. A start builds an engine through the factory, hooks the
 * improvement callback to it and launches the thread, which solves, works out checks and cut
 * figures without a lock, then publishes under the results lock. The job generation taken at the
 * start is compared with the current one before a layout is published, so a layout of a changed
 * job is discarded. A snapshot of the earlier layout competes with the new one and comes back when
 * the new one is worse or the solve fails. An adapter around the nesting manager hides parts of
 * quantity 0 and translates part ids both ways.
 */
#include "solve_session.hpp"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <exception>
#include <new>
#include <utility>

#include "platform/thread_priority.hpp"
#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace voskel {

using Clock = std::chrono::steady_clock;
using tarsk::nestengine::SolutionValidator;
using tarsk::nestengine::ValidationResult;

namespace {

// The job's part ids of a layout placed on the job without its parts of quantity 0: `ids`
// holds the job's id of each part the engine saw.
void restore_part_ids(NestingSolution& solution, const std::vector<std::uint32_t>& ids) {
    // An id beyond the table passes through unchanged instead of reading past its end.
    const auto job_id = [&ids](std::uint32_t id) { return id < ids.size() ? ids[id] : id; };
    for (auto& sheet : solution.sheets)
        for (auto& p : sheet.placements) {
            p.part_id = job_id(p.part_id);
            // The extra field holds a part id where flag is set; elsewhere it must not be
            // translated.
            if (p.flag) p.extra = job_id(p.extra);
        }
    for (auto& id : solution.unplaced) id = job_id(id);
}

// Translates between the job's part ids and the shorter list given to the manager. With quantities
// 2, 0, 3 the job's parts 0 and 2 become the engine's 0 and 1: engine_id is {0, 0, 1} and ids is
// {0, 2}, so a placement reported for part 1 comes back as part 2.
class ManagerEngine final : public SolveEngine {
  public:
    explicit ManagerEngine(const tarsk::nestengine::ManagerOptions& options) : manager_(options) {}
    void set_improvement_callback(ImprovementCallback callback) override {
        // An empty callback has to be passed on as an empty one: wrapped in the lambda below it
        // would look callable to the manager and throw when called.
        if (!callback) {
            manager_.set_improvement_callback({});
            return;
        }
        manager_.set_improvement_callback(
            [this, callback = std::move(callback)](const NestingSolution& s) {
                // The table is copied so that ids_mutex_ is free again before the callback runs;
                // the callback takes locks of its own and may take long.
                std::vector<std::uint32_t> ids;
                {
                    std::lock_guard lock(ids_mutex_);
                    ids = job_ids_;
                }
                if (ids.empty()) return callback(s);
                NestingSolution copy = s;
                restore_part_ids(copy, ids);
                callback(copy);
            });
    }
    void cancel() override { manager_.cancel(); }
    tarsk::Result<NestingSolution> solve(const NestingProblem& problem,
                                         const tarsk::nestengine::EngineConfig& config) override {
        // A part of quantity 0 is one the user left out of this nest; the engine refuses a
        // problem holding one, so it gets the job without them.
        const auto has_none = [](const tarsk::records::PartDefinition& part) {
            return part.quantity == 0;
        };
        if (std::none_of(problem.parts.begin(), problem.parts.end(), has_none))
            return manager_.solve(problem, config);
        NestingProblem asked = problem;
        asked.parts.clear();
        std::vector<std::uint32_t> ids;
        // The 0 kept for a left-out part is no real id; the locks of such parts are erased below
        // before this table is used for part_id.
        std::vector<std::uint32_t> engine_id(problem.parts.size(), 0);
        for (std::size_t i = 0; i < problem.parts.size(); ++i) {
            if (has_none(problem.parts[i])) continue;
            engine_id[i] = static_cast<std::uint32_t>(asked.parts.size());
            ids.push_back(static_cast<std::uint32_t>(i));
            asked.parts.push_back(problem.parts[i]);
            // The id has to follow the part's new position, because placements name parts by their
            // index in the list.
            asked.parts.back().id = engine_id[i];
        }
        // Locks of parts of quantity 0 are already gone (the quantity step removes them).
        std::erase_if(asked.preplaced, [&](const tarsk::records::Placement& p) {
            // Ids beyond the part list go too, which keeps the engine_id lookup by part_id in the
            // next loop within range.
            return p.part_id >= problem.parts.size() || has_none(problem.parts[p.part_id]);
        });
        for (auto& p : asked.preplaced) {
            p.part_id = engine_id[p.part_id];
            if (p.flag && p.extra < engine_id.size()) p.extra = engine_id[p.extra];
        }
        {
            // The table must be in place before solve runs, since improvements can be reported
            // from the engine's threads while it is still working.
            std::lock_guard lock(ids_mutex_);
            job_ids_ = ids;
        }
        tarsk::Result<NestingSolution> result = manager_.solve(asked, config);
        // An error carries no placements, so it is returned without translation.
        if (!result.is_ok()) return result;
        NestingSolution solution = std::move(result).value();
        restore_part_ids(solution, ids);
        return tarsk::Result<NestingSolution>::from_value(std::move(solution));
    }

  private:
    tarsk::nestengine::NestingManager manager_;
    // Guards job_ids_, which solve writes and the improvement callback reads on whichever thread
    // reports.
    std::mutex ids_mutex_;
    std::vector<std::uint32_t> job_ids_;  // empty while the engine's ids are the job's
};

// Outlines in part order, so that a placement's part_id indexes the result directly; parts of
// quantity 0 keep their place for that reason.
std::vector<tarsk::Polygon> outlines_of(const NestingProblem& problem) {
    std::vector<tarsk::Polygon> outlines;
    outlines.reserve(problem.parts.size());
    for (const auto& part : problem.parts) outlines.push_back(part.shape);
    return outlines;
}

tarsk::Polygon first_sheet_boundary(const NestingProblem& problem) {
    return problem.sheets.empty() ? tarsk::Polygon{} : problem.sheets.front().boundary;
}

std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The reentrant form is needed because events are logged both by the thread that starts a
    // solve and by the solve thread.
    localtime_r(&now, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Text beyond 255 characters is cut off. Arguments go straight to snprintf, so they must match the
// format and be plain values, not std::string objects.
template <typename... Args>
std::string printf_text(const char* fmt, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// Indices on the first used sheet of the placements the job locked.
std::set<int> locked_indices(const NestingSolution& shown,
                             const std::vector<tarsk::records::Placement>& preplaced) {
    // Locks are matched by part id and instance, not by position, because a layout may list the
    // same parts in another order. Without locks or sheets the set is empty.
    std::set<int> out;
    if (preplaced.empty() || shown.sheets.empty()) return out;
    const auto& placements = shown.sheets.front().placements;
    for (std::size_t i = 0; i < placements.size(); ++i)
        for (const auto& locked : preplaced)
            if (placements[i].part_id == locked.part_id &&
                placements[i].instance == locked.instance)
                out.insert(static_cast<int>(i));
    return out;
}

}  // namespace

// The engine is shared because the session, a cancel under way and the solve thread can each hold
// it; it lives until the last of them lets go.
EngineFactory nesting_manager_factory() {
    return [](const tarsk::nestengine::ManagerOptions& options) -> std::shared_ptr<SolveEngine> {
        return std::make_shared<ManagerEngine>(options);
    };
}

// Adds up the area of the box around each sheet's placements, a measure of compactness where
// smaller is better. Boxes of 100 x 50 and 40 x 50 give 7000.
double placements_bbox_area(const NestingSolution& solution,
                            const std::vector<tarsk::Polygon>& outlines) {
    double sum = 0.0;
    for (const auto& sheet : solution.sheets) {
        const auto extent = tarsk::records::placements_extent(sheet, outlines);
        sum += extent.width * extent.height;
    }
    return sum;
}

KeepSnapshot take_keep_snapshot(const std::optional<NestingSolution>& shown,
                                const NestingProblem& problem, std::uint64_t hash) {
    KeepSnapshot snap;
    // A layout with nothing placed is not worth defending, so the snapshot is returned without
    // setting keep_layout.
    if (!shown || shown->placed_count() == 0) return snap;
    const auto outlines = outlines_of(problem);
    snap.keep_layout = true;
    snap.kept_placed_count = shown->placed_count();
    // A full copy, since interim layouts of the coming solve overwrite the one on show.
    snap.kept_solution = *shown;
    snap.kept_problem_hash = hash;
    snap.kept_utilization = shown->overall_utilization(outlines, first_sheet_boundary(problem));
    snap.kept_bbox_area = placements_bbox_area(*shown, outlines);
    return snap;
}

// Identifies the first sheet's outline and the spacing and rotation settings a layout was made
// for; parts and further sheets do not enter. Each value is XORed in and then multiplied, so order
// counts: part spacing 5 with edge spacing 10 differs from 10 with 5. Floating values are hashed
// by their bits, so even the smallest change shows. Hashes compare only when made with the same
// with_lead_clearance.
std::uint64_t layout_basis_hash(const NestingProblem& problem, bool with_lead_clearance) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull; };
    mix(problem.sheets.empty() ? 0 : problem.sheets.front().boundary.shape_hash());
    const auto& s = problem.settings;
    mix(std::bit_cast<std::uint64_t>(s.part_spacing));
    mix(std::bit_cast<std::uint64_t>(s.edge_spacing));
    mix(std::bit_cast<std::uint64_t>(s.kerf_width));
    if (with_lead_clearance) mix(std::bit_cast<std::uint64_t>(s.lead_clearance));
    mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(s.rotation_steps)));
    return h;
}

// Compares in three steps, and each later one decides only on a tie: placed parts, utilization
// with a tolerance of 1e-6, then box area. True means the earlier layout stays.
bool keep_current_layout(const KeepSnapshot& snap, const NestingSolution& fresh,
                         const NestingProblem& problem) {
    if (!snap.keep_layout) return false;
    const std::uint64_t f = fresh.placed_count();
    if (f != snap.kept_placed_count) return f < snap.kept_placed_count;
    const auto outlines = outlines_of(problem);
    const double t = fresh.overall_utilization(outlines, first_sheet_boundary(problem));
    if (t > snap.kept_utilization + 1e-6) return false;
    if (t < snap.kept_utilization - 1e-6) return true;
    // On a tie the new layout must be more than 5% more compact. Against a kept area of 1000000,
    // 960000 keeps the old layout and 940000 replaces it. The negated form also keeps the old one
    // when both areas are 0 or the comparison involves a NaN.
    return !(placements_bbox_area(fresh, outlines) < snap.kept_bbox_area * 0.95);
}

// The statistics are held by reference and written at the end of a solve, so they must outlive the
// session.
SolveSession::SolveSession(EngineFactory factory, SolveStatistics& stats)
    : factory_(std::move(factory)), stats_(stats) {}

// The thread works on this object's members, so it has to end before they are destroyed;
// destroying a joinable std::thread would also end the program.
SolveSession::~SolveSession() { cancel_and_join(); }

void SolveSession::cancel() {
    // Set before the engine is told, so that by the time the solve returns because of it,
    // thread_main reads the flag as set.
    cancel_requested.store(true);
    std::shared_ptr<SolveEngine> engine;
    {
        std::lock_guard lock(manager_mutex_);
        // The copy keeps the engine alive even if the solve thread resets manager_ meanwhile, and
        // lets cancel run outside the lock.
        engine = manager_;
    }
    if (engine) engine->cancel();
}

void SolveSession::cancel_and_join() {
    cancel();
    join();
}

void SolveSession::join() {
    // Joining a thread that was not started, or was joined already, would throw.
    if (thread_.joinable()) thread_.join();
}

void SolveSession::start(std::shared_ptr<const SolveParams> params,
                         const tarsk::nestengine::ManagerOptions& options, KeepSnapshot snapshot) {
    // A finished thread stays joinable until joined, and assigning a new one to thread_ in that
    // state would end the program.
    if (thread_.joinable()) cancel_and_join();
    solving.store(true);
    // Cleared only after the join, because cancel_and_join has just set it for the previous solve.
    cancel_requested.store(false);
    progress.store(0.0f);
    {
        std::lock_guard lock(results_mutex);
        results.status_text = "Solving...";
        results.error_text.clear();
        // The cut figures on show belong to the kept layout. They are saved now because the first
        // interim layout blanks them.
        if (snapshot.keep_layout) snapshot.kept_cut_stats = results.cut_stats;
    }

    // The engine or the solve's own thread could not start (no memory or no thread left):
    // reported like a failed solve, and the layout on show stays.
    const auto cannot_start = [&](const std::exception& e) {
        std::lock_guard lock(results_mutex);
        results.status_text = "Failed";
        results.error_text = std::string("Cannot start the solver: ") + e.what();
        results.error_generation = params->generation;
        results.result_message = results.error_text;
        results.last_solve_ok = false;
        log_event("Solve", "ERROR", results.error_text);
        result_toast_pending.store(true);
        solving.store(false);
        progress.store(1.0f);
    };
    std::shared_ptr<SolveEngine> engine;
    try {
        engine = factory_(options);
    } catch (const std::exception& e) {
        cannot_start(e);
        return;
    }
    {
        // Stored before the thread starts, so a cancel can reach the engine from the beginning.
        std::lock_guard lock(manager_mutex_);
        manager_ = engine;
    }
    const auto start = Clock::now();
    const double budget_ns = static_cast<double>(params->time_budget) * 1e9;
    const std::uint64_t generation = params->generation;
    const std::uint64_t basis = layout_basis_hash(params->problem);
    try {
        // The callback holds params by shared pointer, so the problem it reads stays valid as long
        // as the engine holds the callback.
        engine->set_improvement_callback(
            [this, params, generation, basis, start, budget_ns](const NestingSolution& s) {
                on_improvement(s, params->problem, generation, basis, start, budget_ns);
            });
        thread_ = std::thread(&SolveSession::thread_main, this, params, engine, start,
                              std::move(snapshot));
    } catch (const std::exception& e) {
        {
            // No thread will run this engine, so a later cancel must not find it.
            std::lock_guard lock(manager_mutex_);
            manager_.reset();
        }
        cannot_start(e);
    }
}

void SolveSession::on_improvement(const NestingSolution& solution, const NestingProblem& problem,
                                  std::uint64_t generation, std::uint64_t basis,
                                  Clock::time_point start, double budget_ns) {
    // A layout of an earlier job would show part ids that no longer match it.
    if (generation != job_generation_.load()) return;
    // The engine's snapshots leave their unplaced list empty; the layout on show lists the
    // instances it leaves out, as a finished one does, so that a report saved from it does
    // not count them as asked for and placed.
    NestingSolution shown = solution;
    // Done on the local copy before the lock is taken, so the GUI does not wait for the counting.
    if (shown.unplaced.empty()) list_unplaced(shown, problem);
    std::lock_guard lock(results_mutex);
    // The job may have changed while the layout was being copied, so the earlier test is repeated
    // now that the lock is held.
    if (generation != job_generation_.load()) return;
    results.solution = std::move(shown);
    results.layout_basis = basis;
    // The cut figures on show were worked out for the layout this one replaces; the final
    // layout of the solve brings its own.
    results.cut_stats = {};
    // The marks follow the locked parts to wherever this layout lists them.
    results.locked_placements = locked_indices(*results.solution, problem.preplaced);
    results.layout_serial += 1;
    render_cache_ready.store(false);
    const double elapsed_ns = static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
    // The bar shows the share of the time budget used and stops at 0.95; the end of the solve sets
    // 1. With a budget of 10 s, 4 s gives 0.4 and 12 s gives 0.95. Without a budget it goes to
    // 0.95 at once.
    const float p =
        static_cast<float>(std::min(budget_ns > 0.0 ? elapsed_ns / budget_ns : 0.95, 0.95));
    // Several engine threads report: never let a later, smaller value move the bar back.
    float current = progress.load();
    // A failed exchange reloads current, so the value is compared again with what another thread
    // stored; the loop ends once the bar is at or past p.
    while (p > current && !progress.compare_exchange_weak(current, p)) {
    }
}

void SolveSession::thread_main(std::shared_ptr<const SolveParams> params,
                               std::shared_ptr<SolveEngine> engine, Clock::time_point start,
                               KeepSnapshot snapshot) {
    // The solve must never starve the GUI thread that shows it.
    platform::lower_current_thread_priority();
    std::optional<tarsk::Result<NestingSolution>> result;
    // An exception leaving a thread's function would end the program, so it becomes an ordinary
    // error result.
    try {
        result.emplace(engine->solve(params->problem, params->config));
    } catch (const std::exception& e) {
        result.emplace(tarsk::Result<NestingSolution>::from_error(
            tarsk::ErrorCode::Unknown, std::string("Solver error: ") + e.what()));
    }
    // Taken right after the engine returns, so the checks below do not count as solve time.
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const bool cancelled = cancel_requested.load();

    // A layout's findings and cut figures take long for a large job: they are worked out here,
    // before the lock the frame takes every frame, and only published under it.
    // Memory can run out here too (the checks of a large layout): that fails the solve like an
    // engine error instead of ending the program.
    std::optional<LayoutFigures> figures;
    if (result->is_ok() && params->generation == job_generation_.load()) {
        try {
            // This moves the layout out of result. If it throws, the handlers replace result with
            // an error, so the emptied layout is not published as a success.
            figures.emplace(layout_figures(*params, std::move(*result).value(), snapshot));
        } catch (const std::bad_alloc&) {
            result.emplace(tarsk::Result<NestingSolution>::from_error(
                tarsk::ErrorCode::OutOfMemory, "Solve failed: out of memory"));
        } catch (const std::exception& e) {
            result.emplace(tarsk::Result<NestingSolution>::from_error(
                tarsk::ErrorCode::Unknown, std::string("Solver error: ") + e.what()));
        }
    }

    // A failed solve leaves a layout on show (the kept one, or the one shown when it started):
    // its findings are worked out here too, or the panel would report a layout with parts over
    // one another as passing every check.
    std::optional<ValidationResult> shown_findings;
    if (!result->is_ok() && params->generation == job_generation_.load()) {
        try {
            const SolutionValidator validator(tarsk::nestengine::standard_validation_options());
            if (snapshot.keep_layout) {
                // The kept solution is still whole here: layout_figures only copies from the
                // snapshot, and it is moved out further down.
                shown_findings = validator.validate(snapshot.kept_solution, params->problem);
            } else {
                std::optional<NestingSolution> shown;
                {
                    // Only the copy is made under the lock; validating a large layout there would
                    // hold up the frame.
                    std::lock_guard lock(results_mutex);
                    shown = results.solution;
                }
                if (shown) shown_findings = validator.validate(*shown, params->problem);
            }
        } catch (const std::bad_alloc&) {
            shown_findings.reset();
        }
    }

    // Decided once under the first lock and reused under the second, so the message and statistics
    // match what was published even if the job changes in between.
    enum class Outcome { Stale, Error, Layout } outcome;
    {
        std::lock_guard lock(results_mutex);
        // The second condition covers a good result whose figures were skipped because the
        // generation differed; without it the Layout branch would dereference an empty optional. A
        // stale result leaves the layout on show untouched.
        if (params->generation != job_generation_.load() || (result->is_ok() && !figures)) {
            outcome = Outcome::Stale;
            results.status_text = cancelled ? "Cancelled (job changed)" : "Discarded (job changed)";
            results.error_text.clear();
        } else if (!result->is_ok()) {
            outcome = Outcome::Error;
            results.error_text = result->error_message();
            results.error_generation = params->generation;
            if (snapshot.keep_layout) {
                // Interim layouts may have replaced the kept one on show, so it is put back
                // together with its saved cut figures.
                results.solution = std::move(snapshot.kept_solution);
                results.cut_stats = snapshot.kept_cut_stats;
                results.layout_basis = layout_basis_hash(params->problem);
                results.locked_placements =
                    locked_indices(*results.solution, params->problem.preplaced);
                results.layout_serial += 1;
                results.status_text =
                    cancelled ? "Cancelled (kept current layout)" : "Failed (kept current layout)";
            } else {
                results.status_text = cancelled ? "Cancelled" : "Failed";
            }
            results.validation = shown_findings ? std::move(*shown_findings) : ValidationResult{};
        } else {
            outcome = Outcome::Layout;
            publish_layout(std::move(*figures), elapsed_ms);
        }
        // Taken while results_mutex is held. Code that needs both must take them in this order, or
        // two threads could block each other. The engine itself lives on through this function's
        // own pointer.
        std::lock_guard manager_lock(manager_mutex_);
        manager_.reset();
    }
    {
        std::lock_guard lock(results_mutex);
        if (outcome == Outcome::Stale) {
            results.result_message = "The job changed while solving; the result was discarded";
            results.last_solve_ok = false;
            log_event("Solve", "INFO", "Solve result discarded: the job changed while solving");
        } else if (outcome == Outcome::Error) {
            results.result_message = results.error_text;
            results.last_solve_ok = false;
            log_event(
                "Solve", "ERROR",
                results.error_text.empty() ? "Solve failed (unknown error)" : results.error_text);
        } else {
            const auto& problem = params->problem;
            // Counted on the layout on show, so when the earlier layout was kept, the message and
            // statistics give its parts and yield.
            const std::uint64_t n = results.solution ? results.solution->placed_count() : 0;
            const double t = elapsed_ms / 1000.0;
            // Still valid after figures was moved into publish_layout: moving a double leaves its
            // value in place.
            const double y = figures->first_sheet_yield;
            results.result_message = printf_text("%" PRIu64 " parts placed in %.1fs", n, t);
            results.last_solve_ok = true;
            log_event("Solve", "INFO",
                      printf_text("%" PRIu64 "/%" PRIu64 " parts placed, %.1f%% yield, %.1fs", n,
                                  problem.total_quantity(), y, t));
            add_to_count(stats_.stat_solves, 1);
            add_to_count(stats_.stat_placed, n);
            stats_.stat_solve_ms += elapsed_ms;
            if (y > stats_.stat_best_util) stats_.stat_best_util = y;
            stats_.stat_solve_hist.push_back(static_cast<float>(t));
            stats_.stat_util_hist.push_back(static_cast<float>(y));
            // One value is added per solve, so removing one is enough to hold the limit: the 21st
            // pushes out the oldest.
            if (stats_.stat_solve_hist.size() > kMaxHistory)
                stats_.stat_solve_hist.erase(stats_.stat_solve_hist.begin());
            if (stats_.stat_util_hist.size() > kMaxHistory)
                stats_.stat_util_hist.erase(stats_.stat_util_hist.begin());
        }
    }
    result_toast_pending.store(true);
    // Cleared after the results and the toast flag are written, so a thread that sees solving as
    // false finds them complete.
    solving.store(false);
    progress.store(1.0f);
}

// Runs on the solve thread without results_mutex and touches no shared results. The snapshot is
// only read, because a failure in here still needs its layout.
SolveSession::LayoutFigures SolveSession::layout_figures(const SolveParams& params,
                                                         NestingSolution fresh,
                                                         const KeepSnapshot& snapshot) {
    const NestingProblem& problem = params.problem;
    LayoutFigures f;
    f.kept = keep_current_layout(snapshot, fresh, problem);
    // From here on every figure describes the layout that will be shown, so a kept layout is
    // checked and estimated afresh against the current job.
    f.shown = f.kept ? snapshot.kept_solution : std::move(fresh);
    f.layout_basis = layout_basis_hash(problem);
    f.locked_placements = locked_indices(f.shown, problem.preplaced);
    if (params.validation_enabled) {
        const SolutionValidator validator(tarsk::nestengine::standard_validation_options());
        f.validation = validator.validate(f.shown, problem);
        if (!f.validation.issues.empty()) {
            std::fprintf(stderr, "[Validation] %s\n", f.validation.summary().c_str());
            for (const auto& issue : f.validation.issues)
                std::fprintf(stderr, "  %s: %s\n",
                             issue.severity == tarsk::nestengine::ValidationSeverity::Error
                                 ? "ERROR"
                                 : "WARN",
                             issue.message.c_str());
        }
    }
    f.cut_stats = estimate_cuts(f.shown, problem, params.machine_index, params.chart_params_valid,
                                params.chart_params);
    // Both front() calls need a non-empty list. The utilization is a fraction, so 0.5 becomes 50
    // percent.
    if (!f.shown.sheets.empty() && !problem.sheets.empty())
        f.first_sheet_yield = f.shown.sheets.front().utilization(outlines_of(problem),
                                                                 problem.sheets.front().boundary) *
                              100.0;
    return f;
}

// The caller must hold results_mutex. A cancelled solve can still deliver a layout, which is
// published like a complete one and differs only in its status text.
void SolveSession::publish_layout(LayoutFigures figures, double elapsed_ms) {
    const bool cancelled = cancel_requested.load();
    if (figures.kept)
        results.status_text =
            cancelled ? "Cancelled (kept current layout)" : "Complete (kept current layout)";
    else
        results.status_text = cancelled ? "Cancelled" : "Complete";
    results.solution = std::move(figures.shown);
    results.layout_basis = figures.layout_basis;
    results.layout_serial += 1;
    render_cache_ready.store(false);
    results.last_solve_ms = elapsed_ms;
    results.zoom_to_fit_requested = true;
    results.locked_placements = std::move(figures.locked_placements);
    results.validation = std::move(figures.validation);
    results.cut_stats = figures.cut_stats;
}

// Appends a part's index once per missing instance: with quantities 3 and 2 and 1 and 2 placed, it
// adds 0 twice. Entries already in the list are not taken into account, so it should be empty on
// entry. Parts placed as often as asked, or more, add nothing.
void list_unplaced(NestingSolution& solution, const NestingProblem& problem) {
    std::vector<std::uint64_t> placed(problem.parts.size(), 0);
    for (const auto& sheet : solution.sheets)
        for (const auto& p : sheet.placements)
            if (p.part_id < placed.size()) ++placed[p.part_id];
    for (std::size_t j = 0; j < problem.parts.size(); ++j)
        for (std::uint64_t k = placed[j]; k < problem.parts[j].quantity; ++k)
            solution.unplaced.push_back(static_cast<std::uint32_t>(j));
}

tarsk::cam::CutStatistics estimate_cuts(const NestingSolution& solution,
                                        const NestingProblem& problem, int machine_index,
                                        bool chart_params_valid,
                                        const ChartParameters& chart_params) {
    // A copy, so the chart values applied below affect this estimate alone.
    tarsk::cam::MachineProfile profile = tarsk::cam::machine_profile_at(machine_index);
    // As for the NC program: chart values that cannot be cut with (a feed of 0, a negative
    // dwell) would give the results infinite or negative times; the machine's own are used.
    if (chart_params_valid && usable_for_cutting(chart_params)) chart_params.apply_to(profile);
    return tarsk::cam::compute_cut_statistics(solution, outlines_of(problem), profile);
}

void SolveSession::log_event(const std::string& source, const std::string& level,
                             const std::string& message) {
    // The log has its own lock and takes no other inside it, so events can be logged while
    // results_mutex is held.
    std::lock_guard lock(event_log_mutex_);
    // Newest first; the oldest entries drop off the back once the limit is passed.
    event_log_.push_front({local_time_text(), source, level, message});
    while (event_log_.size() > kMaxEventLog) event_log_.pop_back();
}

// Returns a copy, so the caller can walk the entries without the lock while the solve thread adds
// more.
std::deque<EventLogEntry> SolveSession::event_log() const {
    std::lock_guard lock(event_log_mutex_);
    return event_log_;
}

void SolveSession::clear_event_log() {
    std::lock_guard lock(event_log_mutex_);
    event_log_.clear();
}

}  // namespace voskel
