#include "tarsk/nestengine/thread_pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/thread_priority.hpp"

namespace tarsk::nestengine {

// Shared between the pool object and its threads, so that a thread detached by a stop() from
// inside the pool still finds its queue and locks after the pool object is gone.
struct WorkerPool::State {
    mutable std::mutex mutex;  // guards tasks, stopping, workers and active
    std::condition_variable work;
    mutable std::condition_variable idle;  // broadcast after every finished task
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    std::vector<std::thread> workers;
    std::int64_t active = 0;
};

namespace {

void worker_loop(const std::shared_ptr<WorkerPool::State>& keep_alive) {
    // Solver work must never starve the GUI thread of the same program.
    platform::lower_current_thread_priority();
    auto& s = *keep_alive;
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        s.work.wait(lock, [&] { return s.stopping || !s.tasks.empty(); });
        if (s.tasks.empty()) return;  // stopping, and every queued task has run
        std::function<void()> task = std::move(s.tasks.front());
        s.tasks.pop_front();
        // Counted before the lock is released so that wait_idle never sees an empty queue and
        // no active task while this one is about to run.
        ++s.active;
        lock.unlock();
        task();  // a packaged task: it stores its own exception
        lock.lock();
        --s.active;
        s.idle.notify_all();
    }
}

}  // namespace

std::size_t resolve_pool_threads(std::uint64_t requested) {
    std::uint64_t n = requested;
    if (n == 0) {
        n = std::thread::hardware_concurrency();
        if (n == 0) n = 4;
    }
    return static_cast<std::size_t>(std::min<std::uint64_t>(n, kMaxPoolThreads));
}

WorkerPool::WorkerPool(std::uint64_t requested) : state_(std::make_shared<State>()) {
    const std::size_t count = resolve_pool_threads(requested);
    std::vector<std::thread> started;
    started.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i) {
            auto keep_alive = state_;
            started.emplace_back([keep_alive] { worker_loop(keep_alive); });
        }
    } catch (...) {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->stopping = true;
        }
        state_->work.notify_all();
        for (auto& t : started) t.join();
        throw;
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->workers = std::move(started);
}

WorkerPool::~WorkerPool() { stop(); }

void WorkerPool::enqueue(std::function<void()> task) {
    // Notified under the lock: once it is released the task may run and destroy the pool
    // (and with it this object's state), so nothing here may touch the pool afterwards.
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->stopping) throw std::runtime_error("WorkerPool: the pool has been stopped");
    state_->tasks.push_back(std::move(task));
    state_->work.notify_one();
}

std::size_t WorkerPool::thread_count() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->workers.size();
}

std::int64_t WorkerPool::active_tasks() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->active;
}

void WorkerPool::wait_idle() const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->tasks.empty() && state_->active == 0; });
}

void WorkerPool::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->stopping = true;
        workers = std::move(state_->workers);
        state_->workers.clear();
    }
    state_->work.notify_all();
    const auto self = std::this_thread::get_id();
    for (auto& t : workers) {
        if (!t.joinable()) continue;
        if (t.get_id() == self) {
            t.detach();
        } else {
            t.join();
        }
    }
}

}  // namespace tarsk::nestengine
