#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// Folder of the running program's executable (resolved through /proc/self/exe); nullopt when
// it cannot be found. Resources shipped beside the program are looked up here, never at a
// fixed absolute path.
std::optional<std::filesystem::path> executable_dir();

}  // namespace platform
