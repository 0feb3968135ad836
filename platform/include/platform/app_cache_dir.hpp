#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Folder for one program's cached data: $LOCALAPPDATA/<app_name> when that variable holds an
// absolute path (kept for installations that carry it over from elsewhere), else
// $USERPROFILE/.<app_name> likewise, else the per-user cache folder ($XDG_CACHE_HOME, else
// ~/.cache) joined with app_name. Not created here. nullopt when no base folder is known or
// app_name is not a single plain folder name (empty, ".", "..", or containing a separator).
std::optional<std::filesystem::path> app_cache_dir(const std::string& app_name);

}  // namespace platform
