/*
 * Helpers for writing a file by way of a temporary beside it: one follows symbolic links to the
 * real path, one builds a name ending in a suffix, and one fills that name's last six characters
 * and creates the file.
 */
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <random>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

fs::path link_destination(const fs::path& path) {
    fs::path target = path;
    std::error_code ec;
    // A relative link counts from the directory holding it. A dangling link yields the missing
    // path it names, and the 40-step cap ends a cycle.
    for (int depth = 0; depth < 40 && fs::is_symlink(fs::symlink_status(target, ec)); ++depth) {
        const fs::path to = fs::read_symlink(target, ec);
        if (ec) break;
        target = to.is_absolute() ? to : target.parent_path() / to;
    }
    return target;
}

std::string temporary_template(const std::string& target, std::string_view suffix) {
    const std::size_t slash = target.find_last_of('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    // Only the file name is shortened, never the directory: with NAME_MAX 255, a 7-byte suffix
    // leaves 248 bytes.
    const std::size_t room = NAME_MAX > suffix.size() ? NAME_MAX - suffix.size() : 0;
    std::string out = target.substr(0, name_start + std::min(target.size() - name_start, room));
    out += suffix;
    return out;
}

int create_temporary(std::string& templ) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static std::atomic<std::uint64_t> counter{0};
    if (templ.size() < 6) {
        errno = EINVAL;
        return -1;
    }
    std::random_device entropy;
    const std::size_t first = templ.size() - 6;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t v = (static_cast<std::uint64_t>(entropy()) << 32) ^ entropy() ^
                          (counter.fetch_add(1) * 0x9e3779b97f4a7c15ull);
        // Base-62 digits, lowest first: v = 63 gives "bbaaaa".
        for (std::size_t i = 0; i < 6; ++i, v /= 62) templ[first + i] = kLetters[v % 62];
        const int fd = ::open(templ.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL makes a taken name fail with EEXIST, the only error worth another draw; on
        // success templ holds the created name.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace platform
