#include "platform/open_with_desktop.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace platform {

namespace {

// xdg-open processes still running when their caller stopped waiting; reaped later so that
// they do not stay behind as zombies.
std::mutex g_children_mutex;
std::vector<pid_t> g_children;

void reap_finished_children() {
    std::lock_guard lock(g_children_mutex);
    std::erase_if(g_children, [](pid_t pid) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

}  // namespace

std::string open_with_desktop(const std::string& target, std::chrono::milliseconds wait) {
    reap_finished_children();
    if (target.empty()) return "nothing to open";
    if (target.front() == '-') return "refusing a target that starts with '-'";

    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // This program ignores SIGPIPE; xdg-open and what it starts expect the default.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    const int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::string("cannot start xdg-open: ") + std::strerror(rc);

    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(status)) {
                if (WEXITSTATUS(status) == 0) return "";
                // 127: the exec inside the spawn failed (xdg-open is not installed).
                if (WEXITSTATUS(status) == 127) return "xdg-open is not installed";
                return "xdg-open failed with exit status " + std::to_string(WEXITSTATUS(status));
            }
            if (WIFSIGNALED(status))
                return "xdg-open was killed by signal " + std::to_string(WTERMSIG(status));
            return "xdg-open ended abnormally";
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            // SIGCHLD ignored by the process: the status cannot be known; it did start.
            return "";
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Still running (a handler kept in the foreground): it started, leave it.
    std::lock_guard lock(g_children_mutex);
    g_children.push_back(pid);
    return "";
}

}  // namespace platform
