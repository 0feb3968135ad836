// The solver's one way to start work beside the calling thread. The engine and the optimizers
// start nothing else: no std::async, no threads of their own.
//
// Tasks run in arenas of oneTBB made for the call, never in the implicit arena the GUI's own
// parallel loops use, and the solver raises oneTBB's process-wide worker limit so that its
// long tasks (a run that searches for the whole time limit) each get a thread, as they did on
// threads of their own: a GUI loop never waits for workers held by the solver.
//
// Priority: a task adopts the nice value of the thread that started it (the program lowers its
// solve thread), as a thread started by that thread would inherit it. A worker keeps the lower
// priority afterwards (an ordinary process cannot raise it again); the GUI thread itself always
// takes part in its own loops, so a lowered worker never holds the GUI up.
//
// Waiting never blocks a thread on a task that has not started: a caller that waits runs the
// waited tasks itself when no worker has taken them, so a task may start and await tasks of its
// own.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace tarsk::tasks {

// Hardware threads this process may run on: the machine's, fewer when the process is held to a
// subset of the cores (taskset, a container's CPU set); 4 when the system does not say.
std::size_t hardware_threads();

// Runs body(0), ..., body(count - 1) as tasks, at most `concurrency` of them at once (0: all of
// them at once), the calling thread among the runners, and returns once every one has ended.
// One body's exception does not cancel the others: every body runs, then the exception of the
// lowest index is rethrown. A caller that wants the rest skipped after a failure says so in its
// body (a shared flag).
void run_indexed(std::size_t count, const std::function<void(std::size_t)>& body,
                 std::size_t concurrency = 0);

// One task started now that runs beside the caller until the caller needs its end: a GREEDY
// run beside an optimizer, one side of a race. wait() returns when the task has ended (running
// it on the calling thread when no worker took it) and rethrows its exception once; the
// destructor waits as well (dropping the exception), so the task never outlives its owner.
class Background {
  public:
    explicit Background(std::function<void()> body);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    void wait();

    // The task's state (arena, group, exception), opaque to callers.
    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace tarsk::tasks
