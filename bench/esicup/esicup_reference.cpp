/*
 * Holds a fixed table of reference densities and turns a benchmark CSV into two text tables
 * measured against it. print_summary makes one pass over the file: split_record cuts a line into
 * fields, the latest header maps column names to positions, and a result row becomes a Cell keyed
 * by instance and mode. Nothing goes to out until the whole file has been read, so an input error
 * leaves only a message on err. Both printed tables then come from the same cells, and both leave
 * out instances for which reference_density has no value.
 */
#include "esicup_reference.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace esicup {

namespace {

struct Reference {
    std::string_view name;
    double percent;
};

// Names are matched exactly, case included, against the table's instance column. The array size is
// spelled out, so a further row needs the 13 raised or the code does not compile.
constexpr std::array<Reference, 13> kReferences{{
    {"albano", 89.47},
    {"blaz1", 84.68},
    {"dagli", 89.26},
    {"fu", 92.24},
    {"jakobs1", 89.09},
    {"jakobs2", 84.77},
    {"mao", 86.14},
    {"marques", 90.93},
    {"shapes0", 68.60},
    {"shapes1", 75.69},
    {"shirts", 89.66},
    {"swim", 78.26},
    {"trousers", 91.73},
}};

// One CSV record: fields split at commas outside double quotes, quotes removed ("" is a quote).
std::vector<std::string> split_record(const std::string& line) {
    // Starting with one empty field keeps back() valid and gives a record one field more than it
    // has unquoted commas. For example a,"b,""c""", yields a, then b,"c", then an empty field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // The doubled quote has to be tested before the single one, or its first half would
            // end the quoted part; the extra ++i steps over its second half.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else if (c != '\r') {
            fields.back() += c;
        }
    }
    return fields;
}

// Succeeds only if strtod consumes the whole text, so 12x is rejected, though value may have been
// overwritten by then. Empty text is refused up front and leaves value alone.
bool parse_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0';
}

struct Cell {
    double ratio = 0.0;
    bool complete = false;  // every piece placed and the layout verified
};

}  // namespace

std::optional<double> reference_density(std::string_view instance) {
    for (const Reference& r : kReferences) {
        if (r.name == instance) return r.percent / 100.0;
    }
    return std::nullopt;
}

bool print_summary(const std::string& csv_path, std::FILE* out, std::FILE* err) {
    std::ifstream in(csv_path);
    if (!in) {
        std::fprintf(err, "esicup summary: cannot read %s\n", csv_path.c_str());
        return false;
    }
    std::string line;
    // Field position by column name, rebuilt at each header, so concatenated tables may order
    // their columns differently.
    std::map<std::string, std::size_t> column;
    const char* needed[] = {"instance", "mode", "budget_s", "placed", "total", "density", "valid"};
    std::vector<std::string> modes;      // in the table's order
    std::vector<std::string> instances;  // sorted below
    std::map<std::string, std::string> budget_of;
    std::map<std::pair<std::string, std::string>, Cell> cells;  // (instance, mode)
    std::size_t line_no = 0;
    while (std::getline(in, line)) {
        ++line_no;
        if (line.empty() || line == "\r") continue;
        const std::vector<std::string> f = split_record(line);
        // A header (the first line, and again wherever tables were concatenated whole).
        if (!f.empty() && f[0] == "instance") {
            column.clear();
            for (std::size_t i = 0; i < f.size(); ++i) column[f[i]] = i;
            for (const char* name : needed) {
                // Checking here means that column.at in the field lookup below cannot throw.
                // Columns beyond these seven are ignored.
                if (column.count(name) == 0) {
                    std::fprintf(err, "esicup summary: %s has no column %s\n", csv_path.c_str(),
                                 name);
                    return false;
                }
            }
            continue;
        }
        if (column.empty()) {
            std::fprintf(err, "esicup summary: %s line %zu comes before any header\n",
                         csv_path.c_str(), line_no);
            return false;
        }
        const auto field = [&](const char* name) -> const std::string& {
            // Static because a reference to it is returned. A row shorter than its header reads as
            // empty in the missing columns, and a missing number then makes the cell incomplete.
            static const std::string empty;
            const std::size_t i = column.at(name);
            return i < f.size() ? f[i] : empty;
        };
        const std::string& instance = field("instance");
        const std::string& mode = field("mode");
        if (instance.empty() || mode.empty()) continue;
        double density = 0.0;
        double placed = 0.0;
        double total = 0.0;
        double valid = 0.0;
        const bool numbers =
            parse_number(field("density"), density) && parse_number(field("placed"), placed) &&
            parse_number(field("total"), total) && parse_number(field("valid"), valid);
        if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
        if (std::find(instances.begin(), instances.end(), instance) == instances.end())
            instances.push_back(instance);
        // emplace leaves an existing entry alone, so a mode shows the budget of its first row even
        // if later rows differ.
        budget_of.emplace(mode, field("budget_s"));
        Cell cell;
        // The test on total keeps a row with 0 of 0 pieces from counting as complete.
        cell.complete = numbers && valid != 0.0 && placed == total && total > 0.0;
        const std::optional<double> ref = reference_density(instance);
        // A density of 0.88 for albano gives 0.88 / 0.8947, printed as 0.984. Otherwise the ratio
        // keeps its default of 0.
        if (cell.complete && ref) cell.ratio = density / *ref;
        // Assignment replaces an earlier cell, so the last row wins when an instance and mode
        // occur again.
        cells[{instance, mode}] = cell;
    }
    if (modes.empty()) {
        std::fprintf(err, "esicup summary: %s holds no results\n", csv_path.c_str());
        return false;
    }
    std::sort(instances.begin(), instances.end());

    std::fprintf(out,
                 "ESICUP summary: density / reference density (- not run, x incomplete or "
                 "invalid)\n");
    std::fprintf(out, "%-10s", "instance");
    for (const std::string& m : modes) std::fprintf(out, " %9s", m.c_str());
    std::fprintf(out, "\n");
    for (const std::string& inst : instances) {
        if (!reference_density(inst)) continue;
        std::fprintf(out, "%-10s", inst.c_str());
        for (const std::string& m : modes) {
            const auto it = cells.find({inst, m});
            if (it == cells.end())
                std::fprintf(out, " %9s", "-");
            else if (!it->second.complete)
                std::fprintf(out, " %9s", "x");
            else
                std::fprintf(out, " %9.3f", it->second.ratio);
        }
        std::fprintf(out, "\n");
    }
    std::fprintf(out, "\n%-8s %8s %9s %6s %9s %-10s %s\n", "mode", "budget_s", "instances",
                 "failed", "mean", "weakest", "ratio");
    for (const std::string& m : modes) {
        double sum = 0.0;
        std::size_t n = 0;
        std::size_t failed = 0;
        double worst = std::numeric_limits<double>::infinity();
        std::string worst_name;
        for (const std::string& inst : instances) {
            const auto it = cells.find({inst, m});
            // Only instances this mode has a row for enter its mean, so modes run on different
            // sets are averaged over different sets.
            if (it == cells.end() || !reference_density(inst)) continue;
            ++n;
            if (!it->second.complete) ++failed;
            // A failed cell adds 0 but is still counted in n: ratios 0.98 and 0.96 plus one
            // failure give 1.94 / 3 = 0.647.
            sum += it->second.ratio;
            if (it->second.ratio < worst) {
                worst = it->second.ratio;
                worst_name = inst;
            }
        }
        // Reached when a mode ran only on instances without a reference; leaving here avoids a
        // division by zero below.
        if (n == 0) {
            std::fprintf(out, "%-8s %8s %9d %6s %9s\n", m.c_str(), budget_of[m].c_str(), 0, "-",
                         "-");
            continue;
        }
        std::fprintf(out, "%-8s %8s %9zu %6zu %9.3f %-10s %.3f\n", m.c_str(), budget_of[m].c_str(),
                     n, failed, sum / static_cast<double>(n), worst_name.c_str(), worst);
    }
    return true;
}

}  // namespace esicup
