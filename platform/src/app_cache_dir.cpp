#include "platform/app_cache_dir.hpp"

#include "platform/user_dirs.hpp"

namespace platform {

namespace fs = std::filesystem;

namespace {

// A variable's value as a folder, only when it is an absolute path: a relative value would
// put the cache wherever the program happens to be started.
std::optional<fs::path> absolute_env_dir(const char* name) {
    if (auto v = env_value(name); v && fs::path(*v).is_absolute()) return fs::path(*v);
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> app_cache_dir(const std::string& app_name) {
    if (app_name.empty() || app_name == "." || app_name == ".." ||
        app_name.find('/') != std::string::npos || app_name.find('\0') != std::string::npos)
        return std::nullopt;
    if (auto base = absolute_env_dir("LOCALAPPDATA")) return *base / app_name;
    if (auto base = absolute_env_dir("USERPROFILE")) return *base / ("." + app_name);
    if (auto base = user_cache_dir()) return *base / app_name;
    return std::nullopt;
}

}  // namespace platform
