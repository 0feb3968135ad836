#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// On Linux a nice value belongs to a thread (the kernel's task), so these leave the GUI thread
// alone.
id_t this_thread_task_id() { return static_cast<id_t>(::syscall(SYS_gettid)); }

}  // namespace

void lower_current_thread_priority() {
    // Five steps below the program's main thread (the GUI) give it roughly three times the
    // workers' share of a core, also when the program itself was started with a nice value.
    errno = 0;
    const int program = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    const int base = program == -1 && errno != 0 ? 0 : program;
    lower_current_thread_priority_to(std::min(base + 5, 19));
}

int current_thread_nice() {
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, this_thread_task_id());
    if (current == -1 && errno != 0) return 0;
    return current;
}

void lower_current_thread_priority_to(int nice) {
    const id_t tid = this_thread_task_id();
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return;
    if (current >= nice) return;
    ::setpriority(PRIO_PROCESS, tid, nice);
}

}  // namespace platform
