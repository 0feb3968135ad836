#include "tarsk/nestengine/nesting_manager.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "dispatch/strategy_dispatch.hpp"
#include "dispatch/strategy_selection.hpp"
#include "dispatch/throttled_sink.hpp"
#include "finish/flagged_layout.hpp"
#include "finish/invariants.hpp"
#include "finish/solution_cache.hpp"
#include "optimize/order_optimizer_modes.hpp"
#include "optimize/ots_modes.hpp"
#include "pipeline/nesting_engine.hpp"
#include "post/post_pass_cache.hpp"
#include "prepare/preprocessing.hpp"
#include "prepare/problem_validation.hpp"
#include "run/run_control.hpp"
#include "run/run_model.hpp"
#include "tarsk/assert.hpp"
#include "tarsk/nestengine/log.hpp"

namespace tarsk::nestengine {

namespace {
constexpr std::uint64_t kSolutionCacheCapacity = 100;
}  // namespace

// State that outlives the manager object for as long as a solve (or a stop predicate) holds it.
struct NestingManager::RunContext::Shared {
    explicit Shared(const ManagerOptions& o) : options(o) {}

    const ManagerOptions options;
    std::atomic<bool> cancelled{false};
    std::mutex cancel_mutex;  // serialises cancel

    mutable std::mutex callback_mutex;  // guards callback
    ImprovementCallback callback;

    std::shared_ptr<SolutionCache> cache;

    // The validation of the last finished solve; written by the solving thread only through
    // the run's context, so a manager destroyed meanwhile is never touched.
    mutable std::mutex validation_mutex;
    mutable std::optional<ValidationResult> last_validation;

    // The post passes' totals over the finished solves, each solve's taken from its own
    // post-pass state when it ends.
    mutable std::mutex post_pass_mutex;
    mutable PostPassTotals post_pass_totals;
    void add_post_pass_totals(const PostPassTotals& t) const {
        std::lock_guard<std::mutex> lock(post_pass_mutex);
        post_pass_totals += t;
    }

    bool should_stop(std::chrono::steady_clock::time_point deadline) const {
        return cancelled.load() || std::chrono::steady_clock::now() >= deadline;
    }
};

// ---- RunContext ----

NestingManager::RunContext::RunContext(std::shared_ptr<const Shared> shared,
                                       ImprovementCallback callback)
    : shared_(std::move(shared)), callback_(std::move(callback)) {
    set_control(std::chrono::steady_clock::time_point::max(), 0, {});
}

void NestingManager::RunContext::set_control(std::chrono::steady_clock::time_point deadline,
                                             std::uint32_t sheet_id,
                                             std::vector<records::Placement> locked) {
    // The flag lives in the shared state: the control's pointer keeps that state alive.
    std::shared_ptr<const std::atomic<bool>> flag(shared_, &shared_->cancelled);
    std::shared_ptr<ThrottledSink> sink;
    if (callback_) {
        sink = std::make_shared<ThrottledSink>(callback_, sheet_id,
                                               shared_->options.monotonic_progress, SteadyNanos{},
                                               std::move(locked));
    }
    control_ = std::make_shared<const RunControl>(std::move(flag), deadline, std::move(sink));
}

const ManagerOptions& NestingManager::RunContext::options() const { return shared_->options; }

const ImprovementCallback& NestingManager::RunContext::callback() const { return callback_; }

double NestingManager::finishing_share(double time_limit) {
    return 0.25 + 0.05 * (std::isfinite(time_limit) && time_limit > 0.0 ? time_limit : 0.0);
}

std::unique_ptr<ThrottledSink> NestingManager::RunContext::make_sink(std::uint32_t sheet_id) const {
    if (!callback_) return nullptr;
    return std::make_unique<ThrottledSink>(callback_, sheet_id,
                                           shared_->options.monotonic_progress);
}

std::shared_ptr<SolutionCache> NestingManager::RunContext::cache() const { return shared_->cache; }

// ---- NestingManager ----

NestingManager::NestingManager(const ManagerOptions& options)
    : shared_(std::make_shared<RunContext::Shared>(options)) {
    if (options.solution_cache_enabled) {
        shared_->cache = std::make_shared<SolutionCache>(kSolutionCacheCapacity, true);
    }
}

NestingManager::~NestingManager() { cancel(); }

void NestingManager::set_improvement_callback(ImprovementCallback callback) {
    std::lock_guard<std::mutex> lock(shared_->callback_mutex);
    shared_->callback = std::move(callback);
}

void NestingManager::cancel() {
    std::lock_guard<std::mutex> lock(shared_->cancel_mutex);
    shared_->cancelled.store(true);
}

bool NestingManager::is_cancelled() const { return shared_->cancelled.load(); }

bool NestingManager::should_stop(std::chrono::steady_clock::time_point deadline) const {
    return shared_->should_stop(deadline);
}

const ManagerOptions& NestingManager::options() const { return shared_->options; }

NestingManager::RunContext NestingManager::begin_run() const {
    ImprovementCallback callback;
    {
        std::lock_guard<std::mutex> lock(shared_->callback_mutex);
        callback = shared_->callback;
    }
    return RunContext(shared_, std::move(callback));
}

// What one solve carries between the dispatch and its end: the caller's problem (validation
// measures against it, not against the preprocessed copy) and a fresh solution waiting for the
// cache, which takes it only once it has passed validation.
struct NestingManager::SolveState {
    const records::NestingProblem* original = nullptr;
    bool store_pending = false;
    std::uint64_t store_key = 0;
    double store_score = 0.0;
    // Set when the solution was validated already (a cache hit).
    std::optional<ValidationResult> validation;
    // The run model of the preprocessed problem, built once for the whole solve.
    std::shared_ptr<const RunModel> model;
};

namespace {

using SolveResult = tarsk::Result<records::NestingSolution>;

// The layout of a solve cancelled before anything was placed: the locked placements stay on
// the first sheet (where every run keeps them) and every other instance is listed unplaced.
records::NestingSolution nothing_placed(const records::NestingProblem& problem) {
    records::NestingSolution solution;
    std::vector<std::uint64_t> locked(problem.parts.size(), 0);
    std::vector<records::Placement> kept;
    for (const records::Placement& p : problem.preplaced) {
        if (p.part_id >= problem.parts.size()) continue;
        ++locked[p.part_id];
        kept.push_back(p);
    }
    if (!kept.empty() && !problem.sheets.empty()) {
        solution.sheets.push_back({problem.sheets.front().id, 0, std::move(kept)});
    }
    for (std::size_t i = 0; i < problem.parts.size(); ++i) {
        for (std::uint64_t q = locked[i]; q < problem.parts[i].quantity; ++q) {
            solution.unplaced.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return solution;
}

ValidationOptions solve_validation_options() {
    // All checks; the overlap slack is the validator's exact limit (a caller may not widen it)
    // and the spacing is held to within the standard few micrometres.
    return standard_validation_options();
}

// The layout optimizers of modes GA to HYBRID: each runs here on the prepared inputs and a
// configured copy of its section (configure_genetic, ...) and returns its one-sheet placements.
// GA and SA are part of this build.
tarsk::Result<std::vector<records::Placement>> run_optimizer_mode(
    const NestingManager::RunContext& run, const records::NestingProblem& problem,
    const EngineConfig& config, const OptimizerInputs& inputs,
    tarsk::records::ImprovementSink* sink) {
    // The configuration records get the run control's flag, its sink and the time left to
    // its deadline less the finishing steps' share.
    OptimizerWiring wiring = make_optimizer_wiring(run.control().stop_flag(), sink, inputs);
    if (run.control().has_deadline()) {
        const double share = NestingManager::finishing_share(config.time_limit);
        wiring.time_left = std::max(0.0, run.control().seconds_left() - share);
        wiring.deadline = run.control().deadline() -
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(share));
    }
    if (is_order_optimizer_mode(config.mode)) {
        return run_order_optimizer_mode(config, problem, inputs, wiring);
    }
    if (is_ots_mode(config.mode)) {
        return run_ots_mode(config, problem, inputs, wiring, run.options().verbose);
    }
    (void)run;
    (void)problem;
    (void)inputs;
    (void)sink;
    return tarsk::Result<std::vector<records::Placement>>::from_error(
        tarsk::ErrorCode::OperationFailed, mode_unavailable_message(config.mode));
}

}  // namespace

tarsk::Result<records::NestingSolution> NestingManager::solve(
    const records::NestingProblem& problem, const EngineConfig& config) {
    return solve(problem, config, nullptr);
}

tarsk::Result<records::NestingSolution> NestingManager::solve(
    const records::NestingProblem& problem, const EngineConfig& requested,
    std::optional<ValidationResult>* validation) {
    if (validation != nullptr) validation->reset();
    // One check before any mode: whatever the mode, a defective problem gets the same messages.
    try {
        const std::vector<std::string> faults = check_solve_input(problem, requested.time_limit);
        if (!faults.empty()) {
            return SolveResult::from_error(tarsk::ErrorCode::InvalidInput,
                                           invalid_problem_text(faults));
        }
    } catch (const std::bad_alloc&) {
        return SolveResult::from_error(tarsk::ErrorCode::OutOfMemory,
                                       "Solve failed: out of memory");
    }
    EngineConfig config = requested;
    config.time_limit = effective_time_limit(requested.time_limit);
    // Taken first: from here on the solve needs nothing of the manager object.
    RunContext run = begin_run();
    {
        // The run control: one deadline for every stage, one progress sink for every report.
        auto deadline = std::chrono::steady_clock::time_point::max();
        if (std::isfinite(config.time_limit) && config.time_limit > 0.0 &&
            config.time_limit < 1e7) {
            deadline = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(config.time_limit +
                                                         finishing_share(config.time_limit)));
        }
        std::vector<records::Placement> locked;
        for (const records::Placement& p : problem.preplaced) {
            if (p.part_id < problem.parts.size()) locked.push_back(p);
        }
        run.set_control(deadline, problem.sheets.empty() ? 0 : problem.sheets.front().id, locked);
    }
    std::optional<ValidationResult> checked;
    SolveResult result = [&]() -> SolveResult {
        try {
            return solve_run(run, problem, config, checked);
        } catch (const std::bad_alloc&) {
            return SolveResult::from_error(tarsk::ErrorCode::OutOfMemory,
                                           "Solve failed: out of memory");
        } catch (const std::exception& e) {
            // An optimizer worker's exception arrives here too (the multi-start rethrows it).
            return SolveResult::from_error(tarsk::ErrorCode::Unknown,
                                           std::string("Solve failed: ") + e.what());
        } catch (...) {
            return SolveResult::from_error(tarsk::ErrorCode::Unknown,
                                           "Solve failed: unknown exception");
        }
    }();
    try {
        std::lock_guard<std::mutex> lock(run.shared_->validation_mutex);
        run.shared_->last_validation = checked;
        if (validation != nullptr) *validation = std::move(checked);
    } catch (...) {
        // Copying the findings ran out of memory: the solution itself still goes back.
    }
    return result;
}

PostPassTotals NestingManager::post_pass_totals() const {
    std::lock_guard<std::mutex> lock(shared_->post_pass_mutex);
    return shared_->post_pass_totals;
}

std::optional<ValidationResult> NestingManager::last_validation() const {
    std::lock_guard<std::mutex> lock(shared_->validation_mutex);
    return shared_->last_validation;
}

tarsk::Result<records::NestingSolution> NestingManager::solve_run(
    const RunContext& run, const records::NestingProblem& problem, const EngineConfig& config,
    std::optional<ValidationResult>& validation) {
    const ManagerOptions& options = run.options();
    // Locked copies beyond a part's quantity stay where the user put them, so the solution
    // holds more of that part than asked for: say so instead of letting it pass unnoticed.
    {
        std::vector<std::uint64_t> locked(problem.parts.size(), 0);
        for (const records::Placement& p : problem.preplaced) {
            if (p.part_id < locked.size()) ++locked[p.part_id];
        }
        for (std::size_t i = 0; i < locked.size(); ++i) {
            if (locked[i] > problem.parts[i].quantity) {
                log_printf(
                    "[NestingManager] Part %zu: %llu locked copies exceed its quantity %u; "
                    "nothing more of it is placed\n",
                    i, static_cast<unsigned long long>(locked[i]), problem.parts[i].quantity);
            }
        }
    }
    // Preprocessing a large job takes seconds: it watches the cancel flag (not the deadline: a
    // budget spent here still owes the caller a layout), and a cancel there ends the solve with
    // nothing new placed; the half-prepared copy is never placed on. Notch filling, the
    // costliest step on many concave parts (seconds for 500 parts of 150 vertices), is only a
    // refinement: it stops at a quarter of the budget, so that the placing has the rest.
    auto notch_deadline = RunDeadline::max();
    if (run.control().has_deadline()) {
        const auto now = RunClock::now();
        notch_deadline = now + (run.control().deadline() - now) / 4;
    }
    const records::NestingProblem work =
        preprocessed_copy(problem, options, run.control().stop_flag(), notch_deadline);
    if (run.control().is_cancelled()) return SolveResult::from_value(nothing_placed(problem));
    SolveState state;
    state.original = &problem;
    // The pipeline modes work from the problem itself; every other mode shares one model.
    if (static_cast<std::uint32_t>(config.mode) <=
        static_cast<std::uint32_t>(OptimizationMode::HYBRID)) {
        state.model = build_run_model(work);
    }
    SolveResult result = run_strategy(run, work, config, "default", state);
    if (state.model && state.model->post_passes) {
        run.shared_->add_post_pass_totals(state.model->post_passes->totals());
    }
    if (!result.is_ok()) return result;

    const records::NestingSolution& solution = result.value();
    if (options.verbose) log_printf("[NestingManager] validation starts\n");
    const std::shared_ptr<SolutionCache> cache = run.cache();
    // A cancelled run holds a partial layout: stored, it would answer every later full solve.
    const bool store = state.store_pending && cache && !run.control().is_cancelled();
    if (state.validation) {
        validation = std::move(state.validation);
    } else if (options.validation_enabled || store) {
        validation = SolutionValidator(solve_validation_options()).validate(solution, problem);
    }
    if (options.verbose) log_printf("[NestingManager] validation done\n");
    if (validation && options.validation_enabled) {
        if (!validation->valid || (options.verbose && !validation->issues.empty())) {
            log_printf("[NestingManager] %s\n", validation->summary().c_str());
        }
    }
    // A layout the validation rejects is never handed back as a plain success: the flagged
    // placements come off (their parts are listed as unplaced) until what remains is clean.
    // The findings of the mended layout replace the first ones; the caller sees the fewer
    // placed parts, and last_validation() tells no error that is still in the layout.
    for (int round = 0; round < 3 && validation && !validation->valid; ++round) {
        const std::size_t dropped =
            drop_flagged_placements(result.value(), *validation, problem.preplaced);
        log_printf("[NestingManager] %zu flagged placement(s) taken off the layout\n", dropped);
        if (dropped == 0) break;
        validation =
            SolutionValidator(solve_validation_options()).validate(result.value(), problem);
    }
    if (validation && !validation->valid) {
        return SolveResult::from_error(tarsk::ErrorCode::OperationFailed,
                                       "Layout failed validation: " + validation->summary());
    }
    // Only a layout without errors is remembered.
    if (store && validation && validation->valid) {
        if (cache->store(state.store_key, solution, state.store_score, solution.placed_count())) {
            cache->save_to_disk(state.store_key);
        }
    }
    return result;
}

tarsk::Result<records::NestingSolution> NestingManager::run_strategy(
    const RunContext& run, const records::NestingProblem& problem, const EngineConfig& config,
    const std::string& run_name, SolveState& state) {
    const ManagerOptions& options = run.options();
    const OptimizationMode mode = config.mode;
    const auto mode_value = static_cast<std::uint32_t>(mode);

    if (mode == OptimizationMode::AUTO) {
        StrategyChoice choice = select_strategy(problem, config.time_limit);
        if (options.verbose) {
            log_printf("[NestingManager] AUTO: %s\n",
                       characterize_problem(problem, config.time_limit).describe().c_str());
            log_printf("[NestingManager] AUTO -> %s (confidence=%.0f%%): %s\n", choice.name.c_str(),
                       choice.confidence * 100.0, choice.reason.c_str());
        }
        if (!optimizer_mode_available(choice.mode)) {
            // The chosen optimizer is not part of this build: GREEDY always is, and AUTO must
            // answer with a layout rather than an error for a mode the user never asked for.
            EngineConfig fallback = make_greedy_preset();
            fallback.time_limit = config.time_limit;
            if (options.verbose) {
                log_printf("[NestingManager] AUTO: %s is not available, using GREEDY\n",
                           choice.name.c_str());
            }
            return run_strategy(run, problem, fallback, "GREEDY", state);
        }
        return run_strategy(run, problem, choice.config, choice.name, state);
    }

    const std::shared_ptr<SolutionCache> cache = run.cache();
    std::uint64_t key = 0;
    if (cache) {
        key = SolutionCache::compute_key(problem, config, &options);
        cache->load_from_disk(key);
        if (std::optional<CacheEntry> hit = cache->lookup_for(key, problem)) {
            // The entry is checked against the caller's problem like a fresh result: a file
            // written by another build or for a look-alike job never comes back as a layout.
            ValidationResult checked = SolutionValidator(solve_validation_options())
                                           .validate(hit->solution, *state.original);
            if (checked.valid) {
                if (options.verbose) {
                    log_printf("[NestingManager] Cache hit for %s: %zu parts, %.1f%% util\n",
                               run_name.c_str(), static_cast<std::size_t>(hit->placed_count),
                               hit->utilization * 100.0);
                }
                state.validation = std::move(checked);
                return SolveResult::from_value(std::move(hit->solution));
            }
            if (options.verbose) {
                log_printf("[NestingManager] Cache entry for %s ignored: %s\n", run_name.c_str(),
                           checked.summary().c_str());
            }
            // The fresh result takes its place (and its file), whatever the entry claimed.
            cache->forget(key);
        }
    }
    // Modes chosen by AUTO share the model built for the solve; a solve that had none (the
    // pipeline modes do not need it) builds it here, once.
    if (!state.model) state.model = build_run_model(problem);
    const auto remember = [&](const records::NestingSolution& solution) {
        if (!cache) return;
        state.store_pending = true;
        state.store_key = key;
        state.store_score = solution_score(solution, problem);
    };

    if (mode == OptimizationMode::GREEDY) {
        SolveResult greedy = run_greedy_blf(run, *state.model);
        if (!greedy.is_ok()) return greedy;
        records::NestingSolution solution = std::move(greedy).value();
        // The greedy sheet came through the exact clean-up: feasible by the collision rule.
        TARSK_ASSERT_NO_FAULT(solution_feasibility_fault(solution, problem));
        solve_multi_sheet(run, solution, problem, *state.model);
        remember(solution);
        return SolveResult::from_value(std::move(solution));
    }

    if (mode_value > static_cast<std::uint32_t>(OptimizationMode::HYBRID)) {
        // The strategy pipeline: one engine per solve on this run's control, placing until the
        // time limit (the finishing share after it is the run's, as for every mode); it checks
        // the problem itself first.
        NestingEngine engine(config);
        const double share = finishing_share(config.time_limit);
        const RunControl& control = run.control();
        return engine.solve(
            problem,
            control.has_deadline()
                ? control.until(control.deadline() - std::chrono::duration_cast<RunClock::duration>(
                                                         std::chrono::duration<double>(share)))
                : control);
    }

    // GA to HYBRID.
    if (problem.parts.empty() || problem.sheets.empty()) {
        return SolveResult::from_error(tarsk::ErrorCode::InvalidInput,
                                       "Problem has no parts or sheets");
    }
    if (!optimizer_mode_available(mode)) {
        return SolveResult::from_error(tarsk::ErrorCode::OperationFailed,
                                       mode_unavailable_message(mode));
    }
    const OptimizerInputs inputs = prepare_optimizer_inputs(state.model, config);
    const std::uint32_t sheet_id = problem.sheets.front().id;
    // Optimizer snapshots, the floor's layout and the final report share the run's one sink.
    ThrottledSink* const sink = run.control().progress();
    std::optional<GreedyFloorTask> floor;
    if (options.greedy_floor_enabled && config.time_limit >= options.greedy_floor_min_time) {
        floor.emplace(run, state.model);
    }
    // An optimizer that fails (an error, or an exception of one of its threads) leaves the
    // floor's layout standing; without one the failure is the answer.
    tarsk::Result<std::vector<records::Placement>> layout =
        [&]() -> tarsk::Result<std::vector<records::Placement>> {
        try {
            return run_optimizer_mode(run, problem, config, inputs, sink);
        } catch (const std::bad_alloc&) {
            return tarsk::Result<std::vector<records::Placement>>::from_error(
                tarsk::ErrorCode::OutOfMemory, "Solve failed: out of memory");
        } catch (const std::exception& e) {
            return tarsk::Result<std::vector<records::Placement>>::from_error(
                tarsk::ErrorCode::Unknown, std::string("Solve failed: ") + e.what());
        } catch (...) {
            return tarsk::Result<std::vector<records::Placement>>::from_error(
                tarsk::ErrorCode::Unknown, "Solve failed: unknown exception");
        }
    }();
    if (!layout.is_ok() && !(floor && floor->wait().has_value())) {
        return SolveResult::from_error(layout.error_code(), layout.error_message());
    }
    records::NestingSolution solution;
    records::SheetResult sheet;
    sheet.sheet_id = sheet_id;
    sheet.sheet_index = 0;
    if (layout.is_ok()) sheet.placements = std::move(layout).value();
    solution.sheets.push_back(std::move(sheet));
    if (options.verbose) {
        log_printf("[NestingManager] %s: %zu parts placed\n", run_name.c_str(),
                   static_cast<std::size_t>(solution.placed_count()));
    }
    finish_optimizer_layout(run, problem, inputs, solution, floor ? &*floor : nullptr, run_name);
    remember(solution);
    return SolveResult::from_value(std::move(solution));
}

}  // namespace tarsk::nestengine
