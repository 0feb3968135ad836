#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Folder for one program's settings file: $APPDATA when it is set (kept for installations that
// carry it over from elsewhere), else the per-user configuration folder ($XDG_CONFIG_HOME, else
// ~/.config), joined with app_name. Not created here. nullopt when no base folder is known or
// app_name is not a single plain folder name (empty, ".", "..", or containing a separator).
std::optional<std::filesystem::path> app_settings_dir(const std::string& app_name);

}  // namespace platform
