#include "zentra/app_settings.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>
#include <vector>

#include "platform/app_settings_dir.hpp"
#include "platform/user_dirs.hpp"

namespace zentra {

namespace {

// Base-10 integer at the start of text (leading white space skipped, trailing text ignored);
// false when none can be read or it does not fit in 32 bits.
bool parse_int(const std::string& text, std::int32_t& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<std::int32_t>(v);
    return true;
}

bool parse_float(const std::string& text, float& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const float v = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE) return false;
    out = v;
    return true;
}

bool parse_bool(const std::string& text) { return text == "true" || text == "1"; }

const char* bool_text(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string AppSettings::trim(const std::string& text) {
    const char* ws = " \t\r\n";
    const std::size_t first = text.find_first_not_of(ws);
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(ws);
    return text.substr(first, last - first + 1);
}

std::string AppSettings::escape_value(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

std::string AppSettings::unescape_value(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size()) {
            const char n = text[i + 1];
            if (n == '\\') {
                out += '\\';
                ++i;
                continue;
            }
            if (n == 'n') {
                out += '\n';
                ++i;
                continue;
            }
            if (n == 'r') {
                out += '\r';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string AppSettings::app_data_dir(const std::string& app_name) {
    const auto dir = platform::app_settings_dir(app_name);
    if (!dir || !platform::create_directories(*dir)) return {};
    return dir->string();
}

std::string AppSettings::file_path(const std::string& app_name, const std::string& file_name) {
    const std::string dir = app_data_dir(app_name);
    if (dir.empty()) return {};
    return (std::filesystem::path(dir) / file_name).string();
}

bool AppSettings::load(const std::string& app_name) {
    const std::string path = file_path(app_name, "settings.ini");
    if (path.empty()) return false;
    return load_from_file(path);
}

bool AppSettings::load_from_file(const std::string& path) {
    // Only a regular file (or a link to one) is read: a folder opens as a stream on this
    // platform but reads nothing, and opening a FIFO waits for a writer that never comes.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string section;
    std::string raw;
    bool first_line = true;
    while (std::getline(in, raw)) {
        if (first_line) {
            // Editors that save UTF-8 may put a byte order mark in front of the first line.
            if (raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
            // A UTF-16 text (its mark, either byte order) cannot be read line by line here.
            if (raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0)
                return false;
            first_line = false;
        }
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = unescape_value(trim(line.substr(eq + 1)));

        if (section == "Theme") {
            if (key == "theme_index") parse_int(value, theme_index);
        } else if (section == "Window") {
            if (key == "x")
                parse_int(value, x);
            else if (key == "y")
                parse_int(value, y);
            else if (key == "width")
                parse_int(value, width);
            else if (key == "height")
                parse_int(value, height);
            else if (key == "maximized")
                maximized = parse_bool(value);
        } else if (section == "UI") {
            if (key == "scale")
                parse_float(value, scale);
            else if (key == "vsync")
                vsync = parse_bool(value);
            else if (key == "show_fps")
                show_fps = parse_bool(value);
        } else if (section == "RecentFiles") {
            if (key == "count") {
                std::int32_t n = 0;
                if (parse_int(value, n)) recent_count = n < kMaxRecentFiles ? n : kMaxRecentFiles;
            } else if (key.compare(0, 4, "file") == 0) {
                std::int32_t n = 0;
                if (parse_int(key.substr(4), n) && n >= 0 && n < kMaxRecentFiles)
                    recent_files[static_cast<std::size_t>(n)] = value;
            }
        } else if (section == "Custom") {
            custom[unescape_value(key)] = value;
        }
    }
    return true;
}

std::string AppSettings::serialize() const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "# Pellix Application Settings\n"
        << "# Auto-generated - do not edit manually\n"
        << "\n"
        << "[Theme]\n"
        << "theme_index=" << theme_index << "\n"
        << "\n"
        << "[Window]\n"
        << "x=" << x << "\n"
        << "y=" << y << "\n"
        << "width=" << width << "\n"
        << "height=" << height << "\n"
        << "maximized=" << bool_text(maximized) << "\n"
        << "\n"
        << "[UI]\n"
        << "scale=" << scale << "\n"
        << "vsync=" << bool_text(vsync) << "\n"
        << "show_fps=" << bool_text(show_fps) << "\n"
        << "\n"
        << "[RecentFiles]\n"
        << "count=" << recent_count << "\n";
    // The count may have been set past the ten slots in memory: never read beyond them.
    const std::int32_t files = recent_count < kMaxRecentFiles ? recent_count : kMaxRecentFiles;
    for (std::int32_t i = 0; i < files; ++i)
        out << "file" << i << "=" << escape_value(recent_files[static_cast<std::size_t>(i)])
            << "\n";
    out << "\n";
    if (!custom.empty()) {
        out << "[Custom]\n";
        // Sorted, so that the same settings always give the same file.
        std::vector<const std::pair<const std::string, std::string>*> entries;
        entries.reserve(custom.size());
        for (const auto& entry : custom) entries.push_back(&entry);
        std::sort(entries.begin(), entries.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* entry : entries)
            out << escape_value(entry->first) << "=" << escape_value(entry->second) << "\n";
    }
    return out.str();
}

bool AppSettings::save_to_file(const std::string& path) const {
    if (path.empty()) return false;
    return platform::write_file_atomic(path, serialize());
}

std::string AppSettings::get_custom(const std::string& key) const {
    const auto it = custom.find(key);
    return it == custom.end() ? std::string() : it->second;
}

bool AppSettings::get_custom_bool(const std::string& key, bool def) const {
    const auto it = custom.find(key);
    return it == custom.end() ? def : parse_bool(it->second);
}

float AppSettings::get_custom_float(const std::string& key, float def) const {
    const auto it = custom.find(key);
    float v = def;
    if (it == custom.end() || !parse_float(it->second, v)) return def;
    return v;
}

std::int32_t AppSettings::get_custom_int(const std::string& key, std::int32_t def) const {
    const auto it = custom.find(key);
    std::int32_t v = def;
    if (it == custom.end() || !parse_int(it->second, v)) return def;
    return v;
}

void AppSettings::set_custom(const std::string& key, const std::string& value) {
    custom[key] = value;
}

void AppSettings::set_custom_bool(const std::string& key, bool value) {
    custom[key] = bool_text(value);
}

void AppSettings::set_custom_float(const std::string& key, float value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
    custom[key] = buf;
}

void AppSettings::set_custom_int(const std::string& key, std::int32_t value) {
    custom[key] = std::to_string(value);
}

}  // namespace zentra
