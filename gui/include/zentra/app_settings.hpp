#pragma once

// The GUI settings record and its text file, settings.ini, in a per-program folder.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace zentra {

// Window, UI and recent-file settings plus an application's own keys ([Custom]). A plain value:
// loading and saving happen only when the owner calls them. GUI thread.
//
// File form: "# ..." header lines, then the sections [Theme], [Window], [UI], [RecentFiles] and,
// when there are custom keys, [Custom], one "key=value" per line (LF line ends; CR LF files
// are read too). Recent file paths and custom keys and values are escaped (backslash, line
// feed and carriage return as \\, \n and \r).
struct AppSettings {
    static constexpr int kMaxRecentFiles = 10;

    std::int32_t theme_index = 0;
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::int32_t width = 1280;
    std::int32_t height = 720;
    bool maximized = false;
    float scale = 1.0f;
    bool vsync = true;
    bool show_fps = false;
    std::array<std::string, kMaxRecentFiles> recent_files;
    // Entries of recent_files in use; values above 10 are written as 10.
    std::int32_t recent_count = 0;
    std::unordered_map<std::string, std::string> custom;

    // The program's settings folder ($APPDATA, else $XDG_CONFIG_HOME, else ~/.config, joined
    // with app_name), created when missing; "" when none is known or it cannot be created.
    static std::string app_data_dir(const std::string& app_name);
    // app_data_dir(app_name) joined with file_name; "" when the folder is "".
    static std::string file_path(const std::string& app_name, const std::string& file_name);

    // Loads settings.ini of the program's folder; false when there is none or it cannot be read.
    bool load(const std::string& app_name);
    // Reads a settings file onto this record: lines that name a field set it, malformed lines
    // are skipped, fields no line mentions keep their values. False (record unchanged) when the
    // file cannot be opened or is UTF-16 text.
    bool load_from_file(const std::string& path);
    // Writes the settings file through a temporary file renamed into place, so a crash never
    // leaves a truncated file. False when it cannot be written.
    bool save_to_file(const std::string& path) const;
    // The file's text as save_to_file writes it.
    std::string serialize() const;

    // Custom value, or "" when the key is absent.
    std::string get_custom(const std::string& key) const;
    // Absent: def; else true only for exactly "true" or "1".
    bool get_custom_bool(const std::string& key, bool def) const;
    // Absent, unreadable or out of range: def; trailing text after the number is ignored.
    float get_custom_float(const std::string& key, float def) const;
    std::int32_t get_custom_int(const std::string& key, std::int32_t def) const;
    void set_custom(const std::string& key, const std::string& value);
    void set_custom_bool(const std::string& key, bool value);
    // Stored with six decimals ("0.100000").
    void set_custom_float(const std::string& key, float value);
    void set_custom_int(const std::string& key, std::int32_t value);

    // Removes spaces, tabs, CR and LF at both ends.
    static std::string trim(const std::string& text);
    static std::string escape_value(const std::string& text);
    static std::string unescape_value(const std::string& text);
};

}  // namespace zentra
