#include "platform/app_settings_dir.hpp"

#include "platform/user_dirs.hpp"

namespace platform {

std::optional<std::filesystem::path> app_settings_dir(const std::string& app_name) {
    // The name comes from the program, but a separator or a dot folder would still move the
    // settings out of the per-user folder.
    if (app_name.empty() || app_name == "." || app_name == ".." ||
        app_name.find('/') != std::string::npos || app_name.find('\0') != std::string::npos)
        return std::nullopt;
    std::optional<std::filesystem::path> base;
    // Only an absolute APPDATA: a relative one would put the settings below whatever folder
    // the program happens to be started from.
    if (auto appdata = env_value("APPDATA");
        appdata && std::filesystem::path(*appdata).is_absolute())
        base = std::filesystem::path(*appdata);
    else
        base = user_config_dir();
    if (!base) return std::nullopt;
    return *base / app_name;
}

}  // namespace platform
