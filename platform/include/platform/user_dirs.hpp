#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// Value of an environment variable; nullopt when it is unset or empty (an empty
// variable would otherwise turn a per-user folder into a path at the file-system root).
std::optional<std::string> env_value(const char* name);

// Home folder of the current user: $HOME, else the password database; nullopt when neither
// gives an absolute path.
std::optional<std::filesystem::path> home_dir();

// Per-user cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache;
// nullopt when no home folder is known.
std::optional<std::filesystem::path> user_cache_dir();

// Per-user configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config;
// nullopt when no home folder is known.
std::optional<std::filesystem::path> user_config_dir();

// Creates every level of a folder path; true when the folder exists afterwards.
bool create_directories(const std::filesystem::path& dir);

// Writes bytes to a temporary file beside `target` and renames it into place, so that a crash
// or a concurrent writer never leaves a torn file. True on success; on failure the old file is
// untouched and the temporary file is removed. Temporary files that earlier writers of the same
// target left behind when they were killed before their rename are removed first. A target
// that is a symbolic link is written through: the file it points to is replaced, the link stays.
bool write_file_atomic(const std::filesystem::path& target, const std::string& bytes);

}  // namespace platform
