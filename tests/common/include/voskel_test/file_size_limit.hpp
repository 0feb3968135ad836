// A write that runs out of room part-way, as on a full disk: the write runs in a child
// process whose files may grow only to a given size.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <functional>

namespace voskel_test {

// Runs `write` in a child process whose files cannot grow past `bytes` (a write past that
// fails with EFBIG instead of raising SIGXFSZ). Returns the value `write` returned as the
// child's exit status, or -1 when the fork failed or the child did not exit normally.
inline int exit_status_with_file_size_limit(std::size_t bytes, const std::function<int()>& write) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(write());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace voskel_test
