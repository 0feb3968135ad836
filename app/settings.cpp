/*
 * Turns the program's settings into the key/value entries of a zentra::AppSettings and back,
 * checking whatever comes out of the file. Reading repairs instead of failing: a bad scalar gives
 * way to its default or nearest allowed value, and a bad list to an empty or default one. Lists
 * are packed into single strings by paired format and parse functions, which must agree on
 * separators and escapes. On saving, the caller's changes since a baseline are merged over what
 * the file holds by then, so that two running copies do not undo each other's edits.
 */
#include "settings.hpp"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include "tables.hpp"
#include "zentra/app_settings.hpp"

namespace voskel {
namespace {

// Both counts serve as exclusive upper bounds for stored indexes: a machine index of 0 to 14 is
// accepted, and a preset index of -1 to 7.
constexpr std::int32_t kMachineCount = 15;
constexpr std::int32_t kSheetPresetCount = 8;
// A stock quantity above this is lowered to it when the list is read; the row itself stays.
constexpr std::int32_t kMaxStockQuantity = 1000000;
constexpr std::size_t kMaxPathBytes = 4096;

// Returns a view into the caller's text, so the result lives no longer than that text. A carriage
// return is dropped only at the end, where a line ending would leave it.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The whole piece must be one number: "12abc" or "" do not convert.
template <typename T>
bool parse_number(std::string_view text, T& out) {
    // std::from_chars skips no leading blanks and accepts no plus sign, so both are removed first.
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check turns down trailing characters, and the error check a number too large for T.
    // On failure `out` keeps its earlier value, which callers may rely on as their default.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = value;
    return true;
}

// std::from_chars also reads "inf" and "nan" as floats, so a size that converted can still be
// unusable. NaN and infinity are refused here along with zero, negative and oversized sides.
bool usable_side(float v) { return std::isfinite(v) && v > 0.0f && v <= kMaxSheetSide; }

// The longest prefix of at most `max_bytes` that does not cut a UTF-8 sequence apart.
std::string cut_utf8(std::string text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    // Here the text is longer than the limit, so text[n] is a valid index: it is the first byte to
    // be cut off. While that byte is a continuation byte (10xxxxxx), the cut moves back. With a
    // limit of 4 and "abc" followed by a two-byte character, text[4] is a continuation byte, n
    // becomes 3 and "abc" remains.
    std::size_t n = max_bytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
    return text;
}

std::string format(const char* fmt, double a, double b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Scalar readers: the default for an absent, unreadable or out-of-range value.
float read_float(const zentra::AppSettings& f, const char* key, float def, float lo, float hi) {
    const float v = f.get_custom_float(key, def);
    // Written as a negated range test so that NaN, for which every comparison is false, also ends
    // in the default.
    if (!(std::isfinite(v) && v >= lo && v <= hi)) return def;
    // "-0" is in range, but its sign would follow the value into every field and file that
    // shows it ("-0.0" in the steppers, "Kerf: -0.00 mm" in the NC header).
    return v == 0.0f ? 0.0f : v;
}

std::int32_t read_int(const zentra::AppSettings& f, const char* key, std::int32_t def,
                      std::int32_t lo, std::int32_t hi) {
    const std::int32_t v = f.get_custom_int(key, def);
    // An out-of-range value gives the default, not the nearest bound: for a range of 0 to 3, a
    // stored 7 becomes `def`.
    return (v >= lo && v <= hi) ? v : def;
}

// Unlike read_int, this moves an out-of-range index to the nearest end: with a count of 5, a
// stored 9 becomes 4 and -2 becomes 0. `count` must be at least 1, or the bounds given to
// std::clamp would be reversed.
std::int32_t read_clamped_index(const zentra::AppSettings& f, const char* key, std::int32_t def,
                                std::int32_t count) {
    return std::clamp(f.get_custom_int(key, def), 0, count - 1);
}

std::string read_text(const zentra::AppSettings& f, const char* key) {
    std::string v = f.get_custom(key);
    // An overlong text is dropped whole, because a shortened path would point to a different
    // place.
    return v.size() <= kMaxPathBytes ? v : std::string();
}

}  // namespace

// The list read_settings falls back on when the stored one is malformed or yields no usable row,
// so the stock list is not empty after reading.
std::vector<StockEntry> default_stock_list() {
    return {{3000, 1500, 0, 5, 12, "M.Steel 6mm"},
            {2500, 1250, 0, 2, 8, "M.Steel 3mm"},
            {3000, 1500, 1, 2, 4, "S.Steel 3mm"},
            {2440, 1220, 2, 1, 6, "Alum 2mm"}};
}

// Encodes the two separators of the stock list, '|' and ';', so that a name cannot split its own
// row. The percent sign must be encoded too, or a name that literally contains "%7C" would come
// back with a bar in it. "A|B%" becomes "A%7CB%25".
std::string escape_stock_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
            case '%':
                out += "%25";
                break;
            case '|':
                out += "%7C";
                break;
            case ';':
                out += "%3B";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescape_stock_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two characters must follow the percent sign; one nearer the end, as in "50%", is copied
        // as it is. So is any sequence escape_stock_name does not produce, apart from the
        // lower-case spellings accepted below.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            if (code == "25" || code == "7C" || code == "7c" || code == "3B" || code == "3b") {
                out += code == "25" ? '%' : (code[0] == '7' ? '|' : ';');
                // Skips the two code characters, and the loop step skips the percent sign. Decoded
                // output is not scanned again, so "%257C" gives "%7C" and not a bar.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Reads "width,height" pairs separated by semicolons, up to kMaxRecentSheets usable ones. In
// "3000,1500;2500,1250" the first comma is at 4 and the semicolon at 9, so the height is the 4
// characters from position 5 and the next pair starts at 10.
std::vector<SheetSize> parse_recent_sheets(std::string_view text) {
    std::vector<SheetSize> sizes;
    std::size_t pos = 0;
    while (sizes.size() < kMaxRecentSheets && pos < text.size()) {
        const std::size_t comma = text.find(',', pos);
        const std::size_t semi = text.find(';', pos);
        // A pair without a comma or without a width ends the reading, but the sizes found so far
        // are kept. The next test does the same when the comma found belongs to a later pair.
        if (comma == std::string_view::npos || comma == pos) break;
        if (semi != std::string_view::npos && semi < comma) break;
        float w = 0.0f;
        float h = 0.0f;
        const std::size_t end = semi == std::string_view::npos ? text.size() : semi;
        if (!parse_number(text.substr(pos, comma - pos), w) ||
            !parse_number(text.substr(comma + 1, end - comma - 1), h)) {
            // A side that is not a number discards the whole list, while a number that is merely
            // unusable as a side only loses its own pair.
            sizes.clear();
            break;
        }
        if (usable_side(w) && usable_side(h)) sizes.push_back({w, h});
        if (semi == std::string_view::npos) break;
        pos = semi + 1;
    }
    return sizes;
}

std::string format_recent_sheets(const std::vector<SheetSize>& sizes) {
    std::string out;
    for (const auto& s : sizes) {
        if (!out.empty()) out += ';';
        out += format("%.0f,%.0f", s.width, s.height);
    }
    return out;
}

// Returns no value when a row has fewer than five fields or a field that is not a number, and an
// empty list when the text simply holds no usable rows. Blank rows, such as the one after a
// trailing semicolon, are skipped.
std::optional<std::vector<StockEntry>> parse_stock_list(std::string_view text) {
    std::vector<StockEntry> list;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t stop = text.find(';', start);
        if (stop == std::string_view::npos) stop = text.size();
        const std::string_view row = text.substr(start, stop - start);
        // At the last row `stop` is the text's length, so `start` ends up one past it and the loop
        // condition fails.
        start = stop + 1;
        if (trim(row).empty()) continue;
        // Five numeric fields, then the name up to the next '|' or the end of the row.
        std::string_view fields[5];
        std::string_view name;
        std::size_t p = 0;
        for (int i = 0; i < 5; ++i) {
            const std::size_t bar = row.find('|', p);
            // The first four fields must each be closed by a bar. The fifth, the quantity, may end
            // the row, which leaves the name empty.
            if (bar == std::string_view::npos && i < 4) return std::nullopt;
            if (bar == std::string_view::npos) {
                fields[i] = row.substr(p);
            } else {
                fields[i] = row.substr(p, bar - p);
                p = bar + 1;
                // Without a further bar, find returns npos and the huge count is clipped by substr
                // to the rest of the row. `p` is at most the row's length, so an empty name after
                // the last bar is fine.
                if (i == 4) name = row.substr(p, row.find('|', p) - p);
            }
        }
        StockEntry e;
        if (!parse_number(fields[0], e.width) || !parse_number(fields[1], e.height) ||
            !parse_number(fields[2], e.material) || !parse_number(fields[3], e.thickness) ||
            !parse_number(fields[4], e.quantity))
            return std::nullopt;
        // Skipping a row moves the later ones up, so a stored row index may no longer fit;
        // drop_active_stock_of_another_size deals with that after reading.
        if (!usable_side(e.width) || !usable_side(e.height)) continue;
        if (list.size() >= kMaxStockRows) break;
        // Material and thickness are forced into the range of valid table indexes; an unknown one
        // costs the row its original choice but not its place in the list.
        e.material = std::clamp(e.material, 0, kMaterialCount - 1);
        e.thickness = std::clamp(e.thickness, 0, kThicknessCount - 1);
        e.quantity = std::clamp(e.quantity, 0, kMaxStockQuantity);
        // Decoding comes before cutting: the limit then counts the bytes of the real name, and an
        // escape such as "%7C" cannot be cut in half.
        e.name = cut_utf8(unescape_stock_name(name), kMaxStockNameBytes);
        list.push_back(std::move(e));
    }
    return list;
}

std::string format_stock_list(const std::vector<StockEntry>& list) {
    std::string out;
    for (const auto& e : list) {
        if (!out.empty()) out += ';';
        char buf[160];
        // The buffer holds just the numeric fields. The name is appended to the string directly,
        // so its length is not limited by the buffer, and it must be escaped to keep the
        // separators unambiguous.
        std::snprintf(buf, sizeof buf, "%.0f|%.0f|%d|%d|%d|", e.width, e.height, e.material,
                      e.thickness, e.quantity);
        out += buf;
        out += escape_stock_name(e.name);
    }
    return out;
}

// One bad, negative or non-finite value empties the whole history. An empty piece counts as bad,
// so "1,2," is refused where the stock list would tolerate a trailing separator. Reading stops at
// kMaxHistory values, and what follows is not looked at.
std::vector<float> parse_history(std::string_view text) {
    std::vector<float> values;
    if (text.empty()) return values;
    std::size_t start = 0;
    while (values.size() < kMaxHistory && start <= text.size()) {
        std::size_t stop = text.find(',', start);
        if (stop == std::string_view::npos) stop = text.size();
        float v = 0.0f;
        if (!parse_number(text.substr(start, stop - start), v) || !std::isfinite(v) || v < 0.0f)
            return {};
        values.push_back(v);
        start = stop + 1;
    }
    return values;
}

std::string format_history(const std::vector<float>& values, int decimals) {
    std::string out;
    for (float v : values) {
        if (!out.empty()) out += ',';
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
        out += buf;
    }
    return out;
}

// Keeps the list free of duplicates with the latest size first: remembering B in A, B, C gives B,
// A, C. The old entry is removed before the insertion, so a repeated size does not push another
// one out at the limit. The sides are passed by value, so they stay valid even if they came from
// an element being erased.
void remember_recent_sheet(std::vector<SheetSize>& sizes, float width, float height) {
    std::erase_if(sizes,
                  [&](const SheetSize& s) { return s.width == width && s.height == height; });
    sizes.insert(sizes.begin(), SheetSize{width, height});
    if (sizes.size() > kMaxRecentSheets) sizes.resize(kMaxRecentSheets);
}

// Overwrites the fields of `s` from `f`, with a default-built Settings supplying most fallbacks.
// `now` is used only when no valid first-use time is stored. The order matters near the end: the
// active stock index is checked against the stock list and the sheet size, so both must be read
// before it.
void read_settings(const zentra::AppSettings& f, Settings& s, std::int64_t now) {
    const Settings d;
    constexpr float kBig = std::numeric_limits<float>::max();
    s.sheet_width = read_float(f, "sheet_width", d.sheet_width, 1e-3f, kMaxSheetSide);
    s.sheet_height = read_float(f, "sheet_height", d.sheet_height, 1e-3f, kMaxSheetSide);
    s.part_spacing = read_float(f, "part_spacing", d.part_spacing, 0.0f, 1000.0f);
    s.edge_spacing = read_float(f, "edge_spacing", d.edge_spacing, 0.0f, 1000.0f);
    s.kerf_width = read_float(f, "kerf_width", d.kerf_width, 0.0f, 100.0f);
    s.lead_clearance = read_float(f, "lead_clearance", d.lead_clearance, 0.0f, 1000.0f);
    // The range is wide open because zero and negative steps are legitimate; only the narrow band
    // between 0 and 0.1 is turned down afterwards. A stored 0.05 becomes the default, while -1
    // stays.
    s.rotation_step = read_float(f, "rotation_step", d.rotation_step, -kBig, kBig);
    // A step finer than 0.1 degrees asks the solver for more orientations than it takes (every
    // solve would fail); 0 and below mean no turning.
    if (s.rotation_step > 0.0f && s.rotation_step < 0.1f) s.rotation_step = d.rotation_step;
    s.time_budget = read_float(f, "time_budget", d.time_budget, 0.1f, 86400.0f);
    s.algo_selection = read_int(f, "algo_selection", d.algo_selection, 0, 3);
    s.machine_selection =
        read_int(f, "machine_selection", d.machine_selection, 0, kMachineCount - 1);
    s.monotonic_progress = f.get_custom_bool("monotonic_progress", d.monotonic_progress);
    s.validation_enabled = f.get_custom_bool("validation_enabled", d.validation_enabled);
    s.last_import_dir = read_text(f, "last_import_dir");
    s.last_library_dir = read_text(f, "last_library_dir");
    s.output_dir_nc = read_text(f, "output_dir_nc");
    s.output_dir_dxf = read_text(f, "output_dir_dxf");
    s.output_dir_pdf = read_text(f, "output_dir_pdf");
    s.output_dir_csv = read_text(f, "output_dir_csv");
    s.output_dir_logs = read_text(f, "output_dir_logs");
    s.material_selection =
        read_clamped_index(f, "material_selection", d.material_selection, kMaterialCount);
    s.thickness_selection =
        read_clamped_index(f, "thickness_selection", d.thickness_selection, kThicknessCount);
    s.chart_db_path = read_text(f, "chart_db_path");
    s.stats.stat_solves = read_int(f, "stat_solves", 0, 0, std::numeric_limits<int>::max());
    s.stats.stat_placed = read_int(f, "stat_placed", 0, 0, std::numeric_limits<int>::max());
    s.stat_exports = read_int(f, "stat_exports", 0, 0, std::numeric_limits<int>::max());
    s.stats.stat_solve_ms = read_float(f, "stat_solve_ms", 0.0f, 0.0f, kBig);
    s.stats.stat_best_util = read_float(f, "stat_best_util", 0.0f, 0.0f, 100.0f);
    // A 64-bit count of seconds: a 32-bit field would lose every time after 2038.
    std::int64_t first_use = 0;
    if (!parse_number(f.get_custom("stat_first_use"), first_use) || first_use <= 0) first_use = now;
    s.stat_first_use = first_use;
    s.stats.stat_solve_hist = parse_history(f.get_custom("stat_solve_hist"));
    s.stats.stat_util_hist = parse_history(f.get_custom("stat_util_hist"));
    s.sheet_preset_idx =
        read_int(f, "sheet_preset_idx", d.sheet_preset_idx, -1, kSheetPresetCount - 1);
    // The range is checked before the narrowing cast; otherwise a stored 257 would wrap round to 1
    // and look valid.
    s.param_source = static_cast<std::uint8_t>(read_int(f, "param_source", 0, 0, 2));
    s.show_splash = f.get_custom_bool("show_splash", d.show_splash);
    s.multi_sheet_enabled = f.get_custom_bool("multi_sheet_enabled", d.multi_sheet_enabled);
    s.max_sheets = read_int(f, "max_sheets", d.max_sheets, 1, 100);
    s.config_sub_tab = read_int(f, "config_sub_tab", d.config_sub_tab, 0, 15);
    s.left_panel_collapsed = f.get_custom_bool("left_panel_collapsed", false);
    s.right_panel_collapsed = f.get_custom_bool("right_panel_collapsed", false);
    s.stock_panel_collapsed = f.get_custom_bool("stock_panel_collapsed", false);
    s.nfp_greedy_enabled = f.get_custom_bool("nfp_greedy_enabled", d.nfp_greedy_enabled);
    s.gap_relocation_enabled =
        f.get_custom_bool("gap_relocation_enabled", d.gap_relocation_enabled);
    s.envelope_shrink_enabled =
        f.get_custom_bool("envelope_shrink_enabled", d.envelope_shrink_enabled);
    s.simplification_enabled =
        f.get_custom_bool("simplification_enabled", d.simplification_enabled);
    s.simplification_tolerance =
        read_float(f, "simplification_tolerance", d.simplification_tolerance, 0.0f, 100.0f);
    s.solution_cache_enabled =
        f.get_custom_bool("solution_cache_enabled", d.solution_cache_enabled);
    s.hole_filling_enabled = f.get_custom_bool("hole_filling_enabled", d.hole_filling_enabled);
    s.gravity_preset = read_int(f, "gravity_preset", d.gravity_preset, 0, 2);
    s.recent_sheets = parse_recent_sheets(f.get_custom("recent_sheets"));
    auto stock = parse_stock_list(f.get_custom("stock_list"));
    // A malformed list and one without usable rows meet here: both become empty and are then
    // replaced by the default entries.
    s.stock_list = stock ? std::move(*stock) : std::vector<StockEntry>{};
    if (s.stock_list.empty()) s.stock_list = default_stock_list();
    // -1 means no active row. The upper bound follows the list just read: with the four default
    // entries, indexes 0 to 3 pass and 4 becomes -1.
    s.active_stock_idx =
        read_int(f, "active_stock_idx", -1, -1, static_cast<std::int32_t>(s.stock_list.size()) - 1);
    // The index names a row of the list that was written: a list read only in part (rows of no
    // usable size skipped) or replaced by the default entries may hold another sheet there.
    drop_active_stock_of_another_size(s);
}

// Clears the active row when its size differs from the current sheet. If the index is 1 and that
// row is 2500 by 1250 while the sheet is 3000 by 1500, the index becomes -1. An index outside the
// list is left untouched.
void drop_active_stock_of_another_size(Settings& s) {
    if (s.active_stock_idx < 0 || s.active_stock_idx >= static_cast<int>(s.stock_list.size()))
        return;
    const StockEntry& e = s.stock_list[static_cast<std::size_t>(s.active_stock_idx)];
    if (e.width != s.sheet_width || e.height != s.sheet_height) s.active_stock_idx = -1;
}

// The counterpart of read_settings: a key renamed or added here must be changed there as well, or
// the value silently falls back to its default on the next start. Values are written unchecked,
// since the range checks happen on reading.
void write_settings(const Settings& s, zentra::AppSettings& f) {
    f.set_custom_float("sheet_width", s.sheet_width);
    f.set_custom_float("sheet_height", s.sheet_height);
    f.set_custom_float("part_spacing", s.part_spacing);
    f.set_custom_float("edge_spacing", s.edge_spacing);
    f.set_custom_float("kerf_width", s.kerf_width);
    f.set_custom_float("lead_clearance", s.lead_clearance);
    f.set_custom_float("rotation_step", s.rotation_step);
    f.set_custom_float("time_budget", s.time_budget);
    f.set_custom_int("algo_selection", s.algo_selection);
    f.set_custom_int("machine_selection", s.machine_selection);
    f.set_custom_bool("monotonic_progress", s.monotonic_progress);
    f.set_custom_bool("validation_enabled", s.validation_enabled);
    f.set_custom("last_import_dir", s.last_import_dir);
    f.set_custom("last_library_dir", s.last_library_dir);
    f.set_custom("output_dir_nc", s.output_dir_nc);
    f.set_custom("output_dir_dxf", s.output_dir_dxf);
    f.set_custom("output_dir_pdf", s.output_dir_pdf);
    f.set_custom("output_dir_csv", s.output_dir_csv);
    f.set_custom("output_dir_logs", s.output_dir_logs);
    f.set_custom_int("material_selection", s.material_selection);
    f.set_custom_int("thickness_selection", s.thickness_selection);
    f.set_custom("chart_db_path", s.chart_db_path);
    f.set_custom_int("stat_solves", s.stats.stat_solves);
    f.set_custom_int("stat_placed", s.stats.stat_placed);
    f.set_custom_int("stat_exports", s.stat_exports);
    f.set_custom_float("stat_solve_ms", static_cast<float>(s.stats.stat_solve_ms));
    f.set_custom_float("stat_best_util", static_cast<float>(s.stats.stat_best_util));
    // Stored as text because the integer entries are read back as 32-bit values; read_settings
    // parses it as a 64-bit number.
    f.set_custom("stat_first_use", std::to_string(s.stat_first_use));
    f.set_custom("stat_solve_hist", format_history(s.stats.stat_solve_hist, 2));
    f.set_custom("stat_util_hist", format_history(s.stats.stat_util_hist, 1));
    f.set_custom_int("sheet_preset_idx", s.sheet_preset_idx);
    f.set_custom_int("param_source", s.param_source);
    f.set_custom_bool("show_splash", s.show_splash);
    f.set_custom_bool("multi_sheet_enabled", s.multi_sheet_enabled);
    f.set_custom_int("max_sheets", s.max_sheets);
    f.set_custom_int("config_sub_tab", s.config_sub_tab);
    f.set_custom_bool("left_panel_collapsed", s.left_panel_collapsed);
    f.set_custom_bool("right_panel_collapsed", s.right_panel_collapsed);
    f.set_custom_bool("stock_panel_collapsed", s.stock_panel_collapsed);
    f.set_custom_bool("nfp_greedy_enabled", s.nfp_greedy_enabled);
    f.set_custom_bool("gap_relocation_enabled", s.gap_relocation_enabled);
    f.set_custom_bool("envelope_shrink_enabled", s.envelope_shrink_enabled);
    f.set_custom_bool("simplification_enabled", s.simplification_enabled);
    f.set_custom_float("simplification_tolerance", s.simplification_tolerance);
    f.set_custom_bool("solution_cache_enabled", s.solution_cache_enabled);
    f.set_custom_bool("hole_filling_enabled", s.hole_filling_enabled);
    f.set_custom_int("gravity_preset", s.gravity_preset);
    f.set_custom("recent_sheets", format_recent_sheets(s.recent_sheets));
    f.set_custom_int("active_stock_idx", s.active_stock_idx);
    f.set_custom("stock_list", format_stock_list(s.stock_list));
}

// A three-way merge. With a kerf of 0.2 in `baseline` and 0.3 on disk, the disk value stays if
// `mine` still says 0.2, and 0.5 is written if `mine` says 0.5. When both sides changed the same
// setting, `mine` wins.
zentra::AppSettings merge_settings_changes(const zentra::AppSettings& baseline,
                                           const zentra::AppSettings& mine,
                                           zentra::AppSettings on_disk) {
    if (mine.theme_index != baseline.theme_index) on_disk.theme_index = mine.theme_index;
    // Position, size and maximized state travel as one group, so the result is never one copy's
    // position with another copy's size. The recent files and their count are kept together below
    // for the same reason.
    if (mine.x != baseline.x || mine.y != baseline.y || mine.width != baseline.width ||
        mine.height != baseline.height || mine.maximized != baseline.maximized) {
        on_disk.x = mine.x;
        on_disk.y = mine.y;
        on_disk.width = mine.width;
        on_disk.height = mine.height;
        on_disk.maximized = mine.maximized;
    }
    if (mine.scale != baseline.scale) on_disk.scale = mine.scale;
    if (mine.vsync != baseline.vsync) on_disk.vsync = mine.vsync;
    if (mine.show_fps != baseline.show_fps) on_disk.show_fps = mine.show_fps;
    if (mine.recent_count != baseline.recent_count || mine.recent_files != baseline.recent_files) {
        on_disk.recent_count = mine.recent_count;
        on_disk.recent_files = mine.recent_files;
    }
    // Entries are compared one by one, and those found only on disk survive. A key missing from
    // `mine` is not removed from the file. The active stock index and the stock list may thus come
    // from different copies, which the size check in read_settings is able to notice.
    for (const auto& [key, value] : mine.custom) {
        const auto before = baseline.custom.find(key);
        if (before == baseline.custom.end() || before->second != value) on_disk.custom[key] = value;
    }
    return on_disk;
}

// Returns whether the save succeeded. `baseline` has to be the state from which this copy's
// changes are counted: a setting equal in `baseline` and `mine` is taken as unchanged and leaves
// the file's value alone.
bool write_settings_file(const std::string& path, const zentra::AppSettings& baseline,
                         const zentra::AppSettings& mine) {
    // Another copy of the program may have saved its changes since this one read the file:
    // those stay, and only what this copy changed is written over them. A file that cannot be
    // read (or none) is replaced by this copy's settings as they are.
    zentra::AppSettings on_disk;
    if (!on_disk.load_from_file(path)) return mine.save_to_file(path);
    return merge_settings_changes(baseline, mine, std::move(on_disk)).save_to_file(path);
}

std::string settings_file_path() {
    return zentra::AppSettings::file_path(kSettingsAppName, kSettingsFileName);
}

}  // namespace voskel
