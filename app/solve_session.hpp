// Running the nesting engine for the program: one solve at a time on a thread of its own,
// improved layouts shown live, the final result published with its status, validation, cut
// figures, log line and usage statistics, and the layout on show kept when the new one is
// no better.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "chart_client.hpp"
#include "settings.hpp"
#include "tarsk/cam/cut_statistics.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/nestengine/solution_validation.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace voskel {

using tarsk::records::NestingProblem;
using tarsk::records::NestingSolution;

// What the program needs of the nesting engine. The real one wraps the engine's manager;
// tests put a scripted engine in its place. cancel() and the callback may run on any thread.
class SolveEngine {
  public:
    using ImprovementCallback = std::function<void(const NestingSolution&)>;
    virtual ~SolveEngine() = default;
    // For solves that start afterwards; may be called from several threads at once.
    virtual void set_improvement_callback(ImprovementCallback callback) = 0;
    // Asks a running solve to stop at its next check; never blocks.
    virtual void cancel() = 0;
    // Runs on the solve thread; errors come back in the result.
    virtual tarsk::Result<NestingSolution> solve(const NestingProblem& problem,
                                                 const tarsk::nestengine::EngineConfig& config) = 0;
};

// Makes the engine of one solve from its manager options.
using EngineFactory =
    std::function<std::shared_ptr<SolveEngine>(const tarsk::nestengine::ManagerOptions&)>;
// The engine's own manager.
EngineFactory nesting_manager_factory();

// What one solve hands to its thread.
struct SolveParams {
    float time_budget = 0.0f;  // seconds
    tarsk::nestengine::EngineConfig config;
    NestingProblem problem;
    int machine_index = 0;
    bool chart_params_valid = false;
    ChartParameters chart_params;
    bool validation_enabled = true;
    // The job's generation when the solve started; a result for another generation is stale.
    std::uint64_t generation = 0;
};

// The layout on show when a solve started, against which its result is judged.
struct KeepSnapshot {
    bool keep_layout = false;
    std::uint64_t kept_placed_count = 0;
    double kept_utilization = 0.0;
    double kept_bbox_area = 0.0;
    NestingSolution kept_solution;
    std::uint64_t kept_problem_hash = 0;
    // The cut figures on show with it, put back with it when the solve fails.
    tarsk::cam::CutStatistics kept_cut_stats;
};

// Sum over the sheets of the area of their placements' bounding box.
double placements_bbox_area(const NestingSolution& solution,
                            const std::vector<tarsk::Polygon>& outlines);
// The snapshot of `shown` (placed on `problem`) for a solve of a job with hash `hash`; no
// keeping when nothing is on show or it has no placement.
KeepSnapshot take_keep_snapshot(const std::optional<NestingSolution>& shown,
                                const NestingProblem& problem, std::uint64_t hash);
// What a layout is placed against besides the parts: the first sheet's boundary, the part
// and edge spacings, the kerf, the lead clearance and the rotation steps. A layout placed against
// other values is no layout of the job, even when it places the same parts. Without the lead
// clearance it is part of the job's own fingerprint, where a lead change alone is no new job.
std::uint64_t layout_basis_hash(const NestingProblem& problem, bool with_lead_clearance = true);
// True when the kept layout stays on show rather than `fresh`: it places more parts, or as
// many with a utilisation higher by more than 1e-6, or within 1e-6 and the fresh layout is
// not at least 5 % more compact (bounding boxes).
bool keep_current_layout(const KeepSnapshot& snapshot, const NestingSolution& fresh,
                         const NestingProblem& problem);

// Appends to the unplaced list of `solution` each part of `problem` in order, once for every
// asked copy that no sheet of `solution` holds (the engine's rule for the list).
void list_unplaced(NestingSolution& solution, const NestingProblem& problem);

// The cut estimates of `solution` (parts taken from `problem` by id) on machine
// `machine_index`, with the chart's feeds and dwell when `chart_params_valid`.
tarsk::cam::CutStatistics estimate_cuts(const NestingSolution& solution,
                                        const NestingProblem& problem, int machine_index,
                                        bool chart_params_valid,
                                        const ChartParameters& chart_params);

// One line of the event log.
struct EventLogEntry {
    std::string time;  // "HH:MM:SS", local
    std::string source;
    std::string level;  // "INFO" or "ERROR"
    std::string message;
};
inline constexpr std::size_t kMaxEventLog = 100;

// What a solve publishes, guarded by SolveSession::results_mutex.
struct SolveResults {
    std::optional<NestingSolution> solution;  // the layout on show
    std::uint64_t layout_basis = 0;           // layout_basis_hash of the problem it was placed on
    std::string status_text;
    std::string error_text;              // the engine's message of the last failed solve
    std::uint64_t error_generation = 0;  // the job generation error_text was given for
    std::string result_message;          // body of the result toast
    bool last_solve_ok = true;
    double last_solve_ms = 0.0;
    bool zoom_to_fit_requested = false;
    std::set<int> locked_placements;  // indices on the first used sheet
    // Whether placement `index` of used sheet `sheet` is locked: the indices above name
    // placements of the first used sheet only.
    bool locked_on(int sheet, int index) const {
        return sheet == 0 && locked_placements.contains(index);
    }
    // Moves on with every layout a solve puts on show (live, final or restored); edits on the
    // workspace leave it alone.
    std::uint64_t layout_serial = 0;
    tarsk::nestengine::ValidationResult validation;
    tarsk::cam::CutStatistics cut_stats;
};

// The solve thread, its locks and what it publishes. Lock order: results_mutex before
// manager_mutex, results_mutex before event_log_mutex.
class SolveSession {
  public:
    // `stats` (the saved usage statistics) is updated under results_mutex by each solve that
    // returns a layout; it must outlive the session.
    SolveSession(EngineFactory factory, SolveStatistics& stats);
    // Cancels and joins a running solve.
    ~SolveSession();
    SolveSession(const SolveSession&) = delete;
    SolveSession& operator=(const SolveSession&) = delete;

    // Starts a solve and returns at once. A solve still running is cancelled and joined first,
    // so that its own result is published before the new one starts. GUI thread.
    void start(std::shared_ptr<const SolveParams> params,
               const tarsk::nestengine::ManagerOptions& options, KeepSnapshot snapshot);
    // Asks the running solve to stop; harmless when none runs. Any thread.
    void cancel();
    // Cancels and waits for the solve thread to end (its result published). GUI thread.
    void cancel_and_join();
    // Waits for the solve thread to end without cancelling it. GUI thread.
    void join();

    // The job's generation: every edit of the job moves it on, and a solve or improvement of
    // another generation is discarded instead of shown.
    void set_job_generation(std::uint64_t generation) { job_generation_.store(generation); }
    std::uint64_t job_generation() const { return job_generation_.load(); }

    // Adds an event-log line (newest first, at most 100). Any thread.
    void log_event(const std::string& source, const std::string& level, const std::string& message);
    std::deque<EventLogEntry> event_log() const;
    // Empties the event log. Any thread.
    void clear_event_log();

    std::atomic<bool> solving{false};
    std::atomic<bool> cancel_requested{false};
    std::atomic<float> progress{0.0f};
    std::atomic<bool> render_cache_ready{false};
    std::atomic<bool> result_toast_pending{false};

    mutable std::mutex results_mutex;
    SolveResults results;  // guarded by results_mutex

  private:
    void thread_main(std::shared_ptr<const SolveParams> params, std::shared_ptr<SolveEngine> engine,
                     std::chrono::steady_clock::time_point start, KeepSnapshot snapshot);
    void on_improvement(const NestingSolution& solution, const NestingProblem& problem,
                        std::uint64_t generation, std::uint64_t basis,
                        std::chrono::steady_clock::time_point start, double budget_ns);
    // What a solve that returned a layout puts on show, worked out without any lock.
    struct LayoutFigures {
        bool kept = false;  // the layout on show when the solve started stays
        NestingSolution shown;
        std::uint64_t layout_basis = 0;
        std::set<int> locked_placements;
        tarsk::nestengine::ValidationResult validation;  // empty when validation is off
        tarsk::cam::CutStatistics cut_stats;
        double first_sheet_yield = 0.0;  // percent
    };
    static LayoutFigures layout_figures(const SolveParams& params, NestingSolution fresh,
                                        const KeepSnapshot& snapshot);
    // Publication of a layout (results_mutex held).
    void publish_layout(LayoutFigures figures, double elapsed_ms);

    EngineFactory factory_;
    SolveStatistics& stats_;
    std::atomic<std::uint64_t> job_generation_{0};

    std::mutex manager_mutex_;
    std::shared_ptr<SolveEngine> manager_;  // guarded by manager_mutex_

    mutable std::mutex event_log_mutex_;
    std::deque<EventLogEntry> event_log_;  // guarded by event_log_mutex_

    std::thread thread_;
};

}  // namespace voskel
