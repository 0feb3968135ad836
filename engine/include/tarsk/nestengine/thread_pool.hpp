// The nesting manager's worker pool: a fixed set of threads that run queued tasks for the pool's
// lifetime. Task results and exceptions travel back through futures, so a throwing task never
// ends the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarsk::nestengine {

// A pool never starts more threads than this, whatever the configuration asks for.
inline constexpr std::size_t kMaxPoolThreads = 256;

// Threads for a requested count: the count itself, or the hardware concurrency when 0, or 4 when
// the system reports none; capped at kMaxPoolThreads.
std::size_t resolve_pool_threads(std::uint64_t requested);

class WorkerPool {
  public:
    // Starts resolve_pool_threads(requested) threads. If a thread cannot be started, the threads
    // already running are stopped and the system's resource error (std::system_error) is thrown.
    explicit WorkerPool(std::uint64_t requested);
    // Stops the pool (see stop()).
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a task; the future yields its value or rethrows its exception. Throws
    // std::runtime_error when the pool has been stopped.
    template <class F>
    auto submit(F&& task) -> std::future<std::invoke_result_t<std::decay_t<F>>> {
        using R = std::invoke_result_t<std::decay_t<F>>;
        auto packaged = std::make_shared<std::packaged_task<R()>>(std::forward<F>(task));
        std::future<R> result = packaged->get_future();
        enqueue([packaged] { (*packaged)(); });
        return result;
    }

    // Number of running pool threads (0 after stop()).
    std::size_t thread_count() const;
    // Tasks being executed right now.
    std::int64_t active_tasks() const;
    // Blocks until the queue is empty and no task runs. Not for use from inside a pool task.
    void wait_idle() const;
    // Runs the queued tasks, then ends and joins every thread. Safe to call more than once and
    // from a pool thread itself: that thread is detached instead of joined (it keeps the shared
    // pool state alive until it returns), so a pool thread never joins itself.
    void stop();

    // Queue, locks and threads, shared with the pool threads (opaque to callers).
    struct State;

  private:
    void enqueue(std::function<void()> task);

    std::shared_ptr<State> state_;
};

}  // namespace tarsk::nestengine
