#include "tarsk/nestengine/nesting_manager.hpp"

#include <exception>
#include <mutex>
#include <new>
#include <string>

#include "tarsk/nestengine/solution_cache.hpp"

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

    bool should_stop(std::chrono::steady_clock::time_point deadline) const {
        return cancelled.load() || std::chrono::steady_clock::now() >= deadline;
    }
};

// ---- RunContext ----

NestingManager::RunContext::RunContext(std::shared_ptr<const Shared> shared,
                                       ImprovementCallback callback)
    : shared_(std::move(shared)), callback_(std::move(callback)) {}

const ManagerOptions& NestingManager::RunContext::options() const { return shared_->options; }

const std::atomic<bool>* NestingManager::RunContext::stop_flag() const {
    return &shared_->cancelled;
}

bool NestingManager::RunContext::is_cancelled() const { return shared_->cancelled.load(); }

bool NestingManager::RunContext::should_stop(std::chrono::steady_clock::time_point deadline) const {
    return shared_->should_stop(deadline);
}

std::function<bool()> NestingManager::RunContext::stop_predicate(
    std::chrono::steady_clock::time_point deadline) const {
    return [shared = shared_, deadline] { return shared->should_stop(deadline); };
}

const ImprovementCallback& NestingManager::RunContext::callback() const { return callback_; }

void NestingManager::RunContext::report(const NestingSolution& solution) const {
    invoke_improvement_callback(callback_, solution);
}

std::unique_ptr<ThrottledSink> NestingManager::RunContext::make_sink(std::uint32_t sheet_id) const {
    if (!callback_) return nullptr;
    return std::make_unique<ThrottledSink>(callback_, sheet_id,
                                           shared_->options.monotonic_progress);
}

std::shared_ptr<SolutionCache> NestingManager::RunContext::cache() const { return shared_->cache; }

// ---- NestingManager ----

NestingManager::NestingManager(const ManagerOptions& options)
    : shared_(std::make_shared<RunContext::Shared>(options)), pool_(options.worker_threads) {
    if (options.solution_cache_enabled) {
        shared_->cache = std::make_shared<SolutionCache>(kSolutionCacheCapacity, true);
    }
}

NestingManager::~NestingManager() {
    cancel();
    pool_.stop();
}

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

std::size_t NestingManager::worker_count() const { return pool_.thread_count(); }

WorkerPool& NestingManager::pool() { return pool_; }

NestingManager::RunContext NestingManager::begin_run() const {
    ImprovementCallback callback;
    {
        std::lock_guard<std::mutex> lock(shared_->callback_mutex);
        callback = shared_->callback;
    }
    return RunContext(shared_, std::move(callback));
}

tarsk::Result<NestingSolution> NestingManager::solve(const NestingProblem& problem,
                                                     const EngineConfig& config) {
    // Taken first: from here on the solve needs nothing of the manager object.
    const RunContext run = begin_run();
    try {
        return solve_run(run, problem, config);
    } catch (const std::bad_alloc&) {
        return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::OutOfMemory,
                                                          "Solve failed: out of memory");
    } catch (const std::exception& e) {
        // An optimizer worker's exception arrives here too (the multi-start rethrows it).
        return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown,
                                                          std::string("Solve failed: ") + e.what());
    } catch (...) {
        return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::Unknown,
                                                          "Solve failed: unknown exception");
    }
}

tarsk::Result<NestingSolution> NestingManager::solve_run(const RunContext& run,
                                                         const NestingProblem& problem,
                                                         const EngineConfig& config) {
    (void)run;
    (void)config;
    if (problem.parts.empty() || problem.sheets.empty()) {
        return tarsk::Result<NestingSolution>::from_error(tarsk::ErrorCode::InvalidInput,
                                                          "Problem has no parts or sheets");
    }
    return tarsk::Result<NestingSolution>::from_error(
        tarsk::ErrorCode::OperationFailed,
        "NestingManager::solve: the strategy dispatch is not available in this build");
}

}  // namespace tarsk::nestengine
