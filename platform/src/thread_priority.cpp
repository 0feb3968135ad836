#include "platform/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void lower_current_thread_priority() {
    // On Linux a nice value belongs to a thread (the kernel's task), so this leaves the GUI
    // thread alone. Five steps give the GUI roughly three times the workers' share of a core.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0) return;
    if (current >= 5) return;
    ::setpriority(PRIO_PROCESS, tid, 5);
}

}  // namespace platform
