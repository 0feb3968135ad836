#include "tarsk/tasks/tasks.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread_priority.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer cannot see oneTBB's (uninstrumented) task hand-off and reports it as
// races; its builds run the tasks on plain threads of their own instead, with the same rules.
#define TARSK_TASKS_PLAIN_THREADS 1
#else
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>
#endif

namespace tarsk::tasks {

namespace {

// No call makes more tasks run at once than this, whatever it asks for.
constexpr std::size_t kMaxConcurrency = 256;

// Gives the calling worker the nice value of the thread that handed the work over. The lowest
// nice value known to hold on this thread saves the system call on every later task.
void adopt_priority(int nice) {
    thread_local int known = INT_MIN;
    if (nice <= known) return;
    platform::lower_current_thread_priority_to(nice);
    known = nice;
}

std::size_t width_of(std::size_t count, std::size_t concurrency) {
    const std::size_t w = concurrency == 0 ? count : std::min(count, concurrency);
    return std::clamp<std::size_t>(w, 1, kMaxConcurrency);
}

#if !defined(TARSK_TASKS_PLAIN_THREADS)
// oneTBB starts at most one worker fewer than the hardware threads for the whole process by
// default, shared with the GUI's loops. The solver's tasks are long (a run may search for the
// whole time limit), so they would hold every worker and delay each other past their deadlines;
// the limit is raised once, and oneTBB still starts workers only when arenas ask for them.
void allow_solver_workers() {
    static tbb::global_control control(tbb::global_control::max_allowed_parallelism,
                                       kMaxConcurrency);
}
#endif

}  // namespace

std::size_t hardware_threads() {
    const unsigned n = std::thread::hardware_concurrency();
    const std::size_t all = n == 0 ? 4 : n;
#if defined(__linux__)
    // Held to fewer cores, a worker per core of the machine would only share the cores it has.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int usable = CPU_COUNT(&set);
        if (usable > 0) return std::min(all, static_cast<std::size_t>(usable));
    }
#endif
    return all;
}

void run_indexed(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t concurrency) {
    if (count == 0) return;
    std::vector<std::exception_ptr> errors(count);
    const int nice = platform::current_thread_nice();
    auto one = [&](std::size_t k) {
        try {
            adopt_priority(nice);
            body(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    const std::size_t width = width_of(count, concurrency);
    if (count == 1 || width == 1) {
        for (std::size_t k = 0; k < count; ++k) one(k);
    } else {
#if defined(TARSK_TASKS_PLAIN_THREADS)
        std::atomic<std::size_t> next{0};
        auto runner = [&] {
            for (std::size_t k = next.fetch_add(1); k < count; k = next.fetch_add(1)) one(k);
        };
        std::vector<std::thread> threads;
        threads.reserve(width - 1);
        for (std::size_t t = 1; t < width; ++t) {
            try {
                threads.emplace_back(runner);
            } catch (const std::system_error&) {
                break;  // the runners already started, and this thread, take the rest
            }
        }
        runner();
        for (std::thread& t : threads) t.join();
#else
        allow_solver_workers();
        tbb::task_arena arena(static_cast<int>(width));
        arena.execute([&] {
            tbb::task_group group;
            for (std::size_t k = 0; k < count; ++k) {
                try {
                    group.run([&one, k] { one(k); });
                } catch (...) {
                    // Out of memory for a task: this thread runs the rest after the others.
                    group.wait();
                    for (std::size_t j = k; j < count; ++j) one(j);
                    break;
                }
            }
            group.wait();
        });
#endif
    }
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

struct Background::State {
    std::function<void()> body;
    int nice = 0;
    std::exception_ptr error;
    bool waited = false;
    bool started = false;  // false: wait() runs the body on its own thread
    // Whoever comes first runs the body: the task, or the owner in wait() when no worker has
    // taken the task yet. The owner then waits only for the body's end, never for its start.
    std::atomic<bool> claimed{false};
#if defined(TARSK_TASKS_PLAIN_THREADS)
    std::thread thread;
#else
    // Two slots: the worker that takes the task and the owner when it waits.
    tbb::task_arena arena{2, 1};
    tbb::task_group group;
#endif

    void run() noexcept {
        if (claimed.exchange(true)) return;
        try {
            adopt_priority(nice);
            body();
        } catch (...) {
            error = std::current_exception();
        }
    }

    void finish() noexcept {
        if (waited) return;
        waited = true;
        run();
        if (!started) return;
#if defined(TARSK_TASKS_PLAIN_THREADS)
        thread.join();
#else
        // The task is either running the body or, the body claimed here, about to return at
        // once: oneTBB hands an enqueued task to a worker even when every other one is busy.
        arena.execute([this] { group.wait(); });
#endif
    }
};

Background::Background(std::function<void()> body) : state_(std::make_unique<State>()) {
    State* s = state_.get();
    s->body = std::move(body);
    s->nice = platform::current_thread_nice();
    try {
#if defined(TARSK_TASKS_PLAIN_THREADS)
        s->thread = std::thread([s] { s->run(); });
#else
        allow_solver_workers();
        // Enqueued, not spawned: an enqueued task is taken by a worker even while the owner
        // does something else (a thread waiting inside the arena runs only tasks spawned there).
        s->arena.enqueue(s->group.defer([s] { s->run(); }));
#endif
        s->started = true;
    } catch (...) {
        s->started = false;  // no thread or no memory for a task: wait() runs the body
    }
}

Background::~Background() { state_->finish(); }

void Background::wait() {
    state_->finish();
    if (std::exception_ptr e = std::exchange(state_->error, nullptr)) std::rethrow_exception(e);
}

}  // namespace tarsk::tasks
