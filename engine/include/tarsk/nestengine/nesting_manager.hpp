// The object through which the application runs a nesting job: options, improvement callback
// and cancellation around the solve. A solve's parallel work runs as tasks (tarsk::tasks) that
// end before the solve returns.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/nestengine/post_pass_totals.hpp"
#include "tarsk/nestengine/solution_validation.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

class SolutionCache;
class ThrottledSink;
class RunControl;
struct RunModel;

// The application's receiver of improved solutions. It may be called from several threads at
// once and must copy what it keeps; it may be empty.
using ImprovementCallback = std::function<void(const records::NestingSolution&)>;

// Threads: `solve` runs on the application's solver thread; `cancel`, `set_improvement_callback`
// and destruction may come from any other thread at any time. Everything a solve uses lives in
// state shared with the solve (a RunContext taken as its first step), so destroying the manager
// while a solve runs is safe: the destructor cancels and returns without waiting for the solve,
// which stops at its next check and finishes on its own.
class NestingManager {
  public:
    // What one solve works with, taken once at its start. Holding a context keeps the manager's
    // shared state (cancel flag, options, cache) alive, whatever happens to the manager object.
    // Copyable; every member is safe to call from any thread.
    class RunContext {
      public:
        const ManagerOptions& options() const;
        // The run control every stage of the solve takes: the manager's cancel flag, the run's
        // one deadline (the time limit plus the finishing steps' share; none for a solve
        // without a usable limit and for contexts made by begin_run()) and the one progress
        // sink, which reaches the callback and never goes backwards in monotonic mode.
        const RunControl& control() const { return *control_; }
        // The callback as it was when the solve started (empty when none was set).
        const ImprovementCallback& callback() const;
        // A throttling sink of its own over this run's callback for the sheet with id
        // `sheet_id`, with the manager's monotonic-progress setting; null without a callback.
        // A solve itself reports only through control().progress().
        std::unique_ptr<ThrottledSink> make_sink(std::uint32_t sheet_id) const;
        // The solution cache, null unless the options enable it.
        std::shared_ptr<SolutionCache> cache() const;

      private:
        friend class NestingManager;
        struct Shared;
        RunContext(std::shared_ptr<const Shared> shared, ImprovementCallback callback);
        // A control over this context's cancel flag with `deadline` and a progress sink (when
        // there is a callback) for the sheet `sheet_id`, whose snapshots show the `locked`
        // placements in front of the run's own.
        void set_control(std::chrono::steady_clock::time_point deadline, std::uint32_t sheet_id,
                         std::vector<records::Placement> locked);
        std::shared_ptr<const Shared> shared_;
        ImprovementCallback callback_;
        std::shared_ptr<const RunControl> control_;
    };

    // Seconds the finishing steps (post passes, clean-up, further sheets, validation) may run
    // past the time limit: a fixed share, 0.25 s plus 5 % of the limit.
    static double finishing_share(double time_limit);

    // Copies the options and creates the solution cache when enabled.
    explicit NestingManager(const ManagerOptions& options = ManagerOptions{});
    // Cancels; never waits for a running solve.
    ~NestingManager();
    NestingManager(const NestingManager&) = delete;
    NestingManager& operator=(const NestingManager&) = delete;

    // Replaces the callback for solves that start afterwards; a running solve keeps the one it
    // started with. The callback may be called from several threads at once.
    void set_improvement_callback(ImprovementCallback callback);
    // Raises the cancel flag; never blocks on the solve. There is no reset: every later solve of
    // this manager stops at its first check.
    void cancel();
    bool is_cancelled() const;
    // True when cancelled or the steady clock has reached `deadline`.
    bool should_stop(std::chrono::steady_clock::time_point deadline) const;

    const ManagerOptions& options() const;

    // The context a solve starts with: the shared state and a snapshot of the callback.
    RunContext begin_run() const;

    // Solves `problem` with `config` on the calling thread. Never throws: errors come back
    // inside the result (InvalidInput "Problem has no parts or sheets", a mode this build lacks,
    // an exception of a run as Unknown / OutOfMemory). Before any mode runs, the problem and the
    // time limit pass check_solve_input: a defect gives InvalidInput "Invalid problem: <msg>; "
    // in every mode. A time limit of 0 runs with one second (effective_time_limit).
    // A layout whose validation finds errors is not returned as it is: the flagged placements
    // are taken off and their parts listed as unplaced; should errors remain even so, the result
    // is OperationFailed "Layout failed validation: ...". Warnings stay in the findings, which
    // are in `validation` (when not null) and in last_validation(). `validation` is reset first
    // and filled whenever the solution was validated (with validation_enabled, or when the cache
    // needed the check).
    tarsk::Result<records::NestingSolution> solve(const records::NestingProblem& problem,
                                                  const EngineConfig& config);
    tarsk::Result<records::NestingSolution> solve(const records::NestingProblem& problem,
                                                  const EngineConfig& config,
                                                  std::optional<ValidationResult>* validation);
    // The validation of the last finished solve of this manager (none when it was not validated).
    std::optional<ValidationResult> last_validation() const;
    // What the post passes cost over this manager's finished solves (each solve keeps its own
    // post-pass state; this only sums their counts), for benchmarks.
    PostPassTotals post_pass_totals() const;

    // The GREEDY run: places the problem's instances on one copy of its first stock sheet and
    // returns a solution with that one sheet (locked placements in front), or with no sheet
    // when the first stock sheet has no stock. Never lists unplaced instances: the caller
    // (solve_multi_sheet) does. InvalidInput "Problem has no parts or sheets" for an empty
    // problem. Every placement lies inside the sheet, clear of its obstacles, of the locked
    // placements and of every other placement (exact test). Runs on the calling thread and
    // stops early on the run's cancel flag. Public for the dispatch and for tests.
    static tarsk::Result<records::NestingSolution> run_greedy_blf(
        const RunContext& run, const records::NestingProblem& problem);
    // The same on the solve's run model (built from the problem once per solve).
    static tarsk::Result<records::NestingSolution> run_greedy_blf(const RunContext& run,
                                                                  const RunModel& model);

    // Continues `solution` onto further copies of the first stock sheet while instances remain
    // and the sheet limit allows (max_sheets, and the stock quantity), moves parts of later
    // sheets back to earlier ones where they fit, drops emptied sheets and renumbers the rest.
    // Sheets are added only with multi_sheet_enabled; the unplaced list is always rewritten,
    // so an instance is either placed or listed, never lost.
    static void solve_multi_sheet(const RunContext& run, records::NestingSolution& solution,
                                  const records::NestingProblem& problem);
    // The same with the solve's run model of `problem`: further sheets reuse its prepared shapes
    // and rotation plan instead of preparing a sub-problem of their own.
    static void solve_multi_sheet(const RunContext& run, records::NestingSolution& solution,
                                  const records::NestingProblem& problem, const RunModel& model);

    // The rank of a solution for the solution cache: average utilisation over its sheets with
    // the full part shapes and the first stock sheet's boundary; 0 for an empty solution or an
    // empty problem.
    static double solution_score(const records::NestingSolution& solution,
                                 const records::NestingProblem& problem);

  private:
    // The body of solve. Static on purpose: it works only through `run`, never through the
    // manager object, which may be destroyed while it runs.
    struct SolveState;
    static tarsk::Result<records::NestingSolution> solve_run(
        const RunContext& run, const records::NestingProblem& problem, const EngineConfig& config,
        std::optional<ValidationResult>& validation);
    // Runs the configuration's mode on the preprocessed `problem`; `run_name` appears in logs.
    static tarsk::Result<records::NestingSolution> run_strategy(
        const RunContext& run, const records::NestingProblem& problem, const EngineConfig& config,
        const std::string& run_name, SolveState& state);

    std::shared_ptr<RunContext::Shared> shared_;
};

}  // namespace tarsk::nestengine
