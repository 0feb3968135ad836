// The program's persisted working settings: the "[Custom]" keys of settings.ini, their
// defaults, their text formats and the checks applied when they are read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentra {
struct AppSettings;
}

namespace voskel {

// Folder name of the settings file under the per-user configuration folder.
inline constexpr const char* kSettingsAppName = "Tarsk2D";
inline constexpr const char* kSettingsFileName = "settings.ini";

// One row of the stock list. Lengths in mm; material and thickness index the material and
// thickness tables; quantity 0 means "not given".
struct StockEntry {
    float width = 0.0f;
    float height = 0.0f;
    std::int32_t material = 0;
    std::int32_t thickness = 0;
    std::int32_t quantity = 0;
    std::string name;  // at most kMaxStockNameBytes bytes

    bool operator==(const StockEntry&) const = default;
};

struct SheetSize {
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const SheetSize&) const = default;
};

inline constexpr std::size_t kMaxStockNameBytes = 47;
inline constexpr std::size_t kMaxStockRows = 256;
inline constexpr std::size_t kMaxRecentSheets = 5;
inline constexpr std::size_t kMaxHistory = 20;
// Longest sheet side accepted from the file (mm); anything larger is a corrupt value.
inline constexpr float kMaxSheetSide = 100000.0f;

// The usage figures a finished solve adds to (written by the solve thread under the results
// lock, saved with the settings).
struct SolveStatistics {
    std::int32_t stat_solves = 0;
    std::int32_t stat_placed = 0;
    double stat_solve_ms = 0.0;
    double stat_best_util = 0.0;         // best first-sheet yield, percent
    std::vector<float> stat_solve_hist;  // seconds, oldest first
    std::vector<float> stat_util_hist;   // percent, oldest first

    bool operator==(const SolveStatistics&) const = default;
};

// Adds to a usage count, stopping at the largest value the count can hold (a count read from a
// hand-edited settings file may already stand there).
inline void add_to_count(std::int32_t& count, std::uint64_t amount) {
    constexpr auto kTop = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    const auto now = static_cast<std::uint64_t>(std::max<std::int32_t>(count, 0));
    count = static_cast<std::int32_t>(amount >= kTop - now ? kTop : now + amount);
}

// The stock list a fresh installation starts with (and any list that reads empty).
std::vector<StockEntry> default_stock_list();

// Every persisted key, named as in the file.
struct Settings {
    float sheet_width = 3000.0f;
    float sheet_height = 1500.0f;
    float part_spacing = 5.0f;
    float edge_spacing = 10.0f;
    float kerf_width = 1.5f;
    float lead_clearance = 3.0f;
    float rotation_step = 90.0f;      // degrees
    float time_budget = 10.0f;        // seconds
    std::int32_t algo_selection = 0;  // 0 Auto, 1 Greedy, 2 Tabu, 3 SA
    std::int32_t machine_selection = 0;
    bool monotonic_progress = true;
    bool validation_enabled = true;
    std::string last_import_dir;
    std::string last_library_dir;
    std::string output_dir_nc;
    std::string output_dir_dxf;
    std::string output_dir_pdf;
    std::string output_dir_csv;
    std::string output_dir_logs;
    std::int32_t material_selection = 0;
    std::int32_t thickness_selection = 5;
    std::string chart_db_path;
    SolveStatistics stats;
    std::int32_t stat_exports = 0;
    std::int64_t stat_first_use = 0;  // seconds since 1970
    std::int32_t sheet_preset_idx = 4;
    std::uint8_t param_source = 0;
    bool show_splash = true;
    bool multi_sheet_enabled = true;
    std::int32_t max_sheets = 5;
    std::int32_t config_sub_tab = 0;
    bool left_panel_collapsed = false;
    bool right_panel_collapsed = false;
    bool stock_panel_collapsed = false;
    bool nfp_greedy_enabled = false;
    bool gap_relocation_enabled = true;
    bool envelope_shrink_enabled = true;
    bool simplification_enabled = true;
    float simplification_tolerance = 0.5f;
    bool solution_cache_enabled = false;
    bool hole_filling_enabled = false;
    std::int32_t gravity_preset = 0;       // 0 Bottom, 1 Left, 2 Corner
    std::vector<SheetSize> recent_sheets;  // newest first
    std::int32_t active_stock_idx = -1;
    std::vector<StockEntry> stock_list = default_stock_list();

    bool operator==(const Settings&) const = default;
};

// Reads every key from the file's "[Custom]" map into `out`. A key that is absent, does not
// parse or holds a value outside its sensible range takes its default; the others keep what
// was read. `now` (seconds since 1970) replaces a missing or unusable first-use time.
void read_settings(const zentra::AppSettings& file, Settings& out, std::int64_t now);
// The active stock entry is always the sheet's size: one of another size (the sheet was sized
// by hand, or the list read is not the one written) is not in use, and the index becomes -1.
void drop_active_stock_of_another_size(Settings& settings);
// Writes every key into the file's "[Custom]" map, leaving its other sections alone.
void write_settings(const Settings& settings, zentra::AppSettings& file);

// The file to write when this copy's settings go to disk over a file another copy of the
// program may have saved meanwhile: `on_disk` with every value this copy changed since
// `baseline` (what it read or last wrote) taken from `mine`. A value this copy left alone
// keeps what the other copy wrote, so closing one copy does not undo the other's changes.
// The window sections and the recent-file list each count as one value.
zentra::AppSettings merge_settings_changes(const zentra::AppSettings& baseline,
                                           const zentra::AppSettings& mine,
                                           zentra::AppSettings on_disk);
// Writes `mine` to the settings file at `path`, merged as above over the file there when it can
// be read (else whole). False when nothing could be written.
bool write_settings_file(const std::string& path, const zentra::AppSettings& baseline,
                         const zentra::AppSettings& mine);

// "w,h;w,h": at most five sizes in file order; sizes that are not positive and finite are
// skipped; reading stops at an entry without a ',' before the next ';'; a number that does not
// convert empties the list.
std::vector<SheetSize> parse_recent_sheets(std::string_view text);
std::string format_recent_sheets(const std::vector<SheetSize>& sizes);
// "w|h|material|thickness|quantity|name" rows joined by ';'. nullopt when a row's numbers do
// not convert (a missing field included). Rows whose size is not positive and finite are
// skipped, indices are clamped into their tables, names are unescaped and cut to 47 bytes, and
// rows past kMaxStockRows are dropped.
std::optional<std::vector<StockEntry>> parse_stock_list(std::string_view text);
std::string format_stock_list(const std::vector<StockEntry>& list);
// ',' separated values; at most 20 kept (the first ones). Empty when a piece does not convert
// or is not a finite value of at least 0.
std::vector<float> parse_history(std::string_view text);
// Values with `decimals` digits after the point, joined by ','.
std::string format_history(const std::vector<float>& values, int decimals);
// Stock names may hold any text: '%', '|' and ';' are written as %25, %7C and %3B so that they
// cannot split a row, and read back.
std::string escape_stock_name(std::string_view name);
std::string unescape_stock_name(std::string_view text);

// Puts a size at the front, removing equal sizes, and keeps at most five.
void remember_recent_sheet(std::vector<SheetSize>& sizes, float width, float height);

// Path of settings.ini in the program's per-user folder; "" when there is none.
std::string settings_file_path();

}  // namespace voskel
