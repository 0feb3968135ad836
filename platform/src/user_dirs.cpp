#include "platform/user_dirs.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/replace_file.hpp"

namespace platform {

namespace fs = std::filesystem;

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

std::optional<fs::path> home_dir() {
    if (auto home = env_value("HOME"); home && fs::path(*home).is_absolute())
        return fs::path(*home);
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr && fs::path(result->pw_dir).is_absolute()) {
        return fs::path(result->pw_dir);
    }
    return std::nullopt;
}

static std::optional<fs::path> xdg_dir(const char* var, const char* fallback) {
    if (auto v = env_value(var); v && fs::path(*v).is_absolute()) return fs::path(*v);
    if (auto home = home_dir()) return *home / fallback;
    return std::nullopt;
}

std::optional<fs::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::optional<fs::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

bool create_directories(const fs::path& dir) {
    if (dir.empty()) return false;
    std::error_code ec;
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
}

// Temporary files "<name>.tmp.<pid>.<n>" beside `target` whose process is gone: a writer
// killed between writing and renaming leaves its file behind, and without this every such
// crash would add one more beside the settings or the cache files for good. Files of a live
// process (this one or another instance writing the same file) are left alone.
static void remove_orphaned_temporaries(const fs::path& target) {
    const std::string prefix = target.filename().string() + ".tmp.";
    std::error_code ec;
    fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(),
                              ec);
    if (ec) return;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const std::size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || dot + 1 == rest.size()) continue;
        if (rest.find_first_not_of("0123456789", 0) != dot ||
            rest.find_first_not_of("0123456789", dot + 1) != std::string::npos)
            continue;
        if (dot > 9) continue;  // not a process id
        const long pid = std::stol(rest.substr(0, dot));
        if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code remove_ec;
        if (entry.is_regular_file(remove_ec)) fs::remove(entry.path(), remove_ec);
    }
}

bool write_file_atomic(const fs::path& link_or_target, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    // A file kept elsewhere and linked here (dotfiles) is written where it is: a rename over
    // the link would put a plain file in its place and cut it off from the linked file.
    const fs::path target = link_destination(link_or_target);
    remove_orphaned_temporaries(target);
    fs::path tmp = target;
    tmp += ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    // The file put in place keeps the permissions of the one it replaces: settings the user
    // made private stay private instead of becoming readable by everyone at the next save.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        ::fchmod(fd, existing.st_mode & 07777) != 0)
        ok = false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace platform
