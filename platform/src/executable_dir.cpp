/*
 * Takes the parent of the path the link names; the error_code overload makes a failed read
 * nullopt, not an exception.
 */
#include "platform/executable_dir.hpp"

#include <system_error>

namespace platform {

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty() || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace platform
