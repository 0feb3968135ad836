/*
 * Turns a solved nesting into text: a CSV table and two readable summaries for the DXF and PDF
 * exports. The build functions work from their arguments alone and return a string. The generate
 * functions run them on the application's fields, store the text and flag the view as changed, but
 * do nothing until a solution exists. The DXF and PDF texts are stored separately yet share the
 * flag of one summary view.
 */
#include "tarsk/output/export_previews.hpp"

#include <cmath>
#include <cstdio>

#include "tarsk/output/export_inputs.hpp"
#include "tarsk/output/output_file.hpp"

namespace tarsk::output {

namespace {

using tarsk::records::NestingProblem;
using tarsk::records::NestingSolution;

constexpr double kPi = 3.141592653589793;

// A real in fixed notation with the given decimals; grows past any magnitude.
std::string fixed(double value, int decimals) {
    char small[64];
    // snprintf returns the length the full text needs, without its terminator, even when the
    // buffer is too small. A result of 64 therefore does not fit, and 1e70 with two decimals needs
    // 74 characters.
    const int n = std::snprintf(small, sizeof small, "%.*f", decimals, value);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    // The extra character makes room for the terminator and is trimmed off again below.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), "%.*f", decimals, value);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

std::vector<tarsk::Polygon> part_polygons(const NestingProblem& problem) {
    return part_outlines(problem);
}

tarsk::Polygon sheet_polygon(const NestingProblem& problem) {
    return first_sheet_boundary(problem);
}

// The first entry with the id wins. The pointer refers into the list, so it is valid only while
// the list stays unchanged; null means no entry.
const PartEntry* find_entry(const std::vector<PartEntry>& list, std::uint32_t part_id) {
    for (const auto& e : list) {
        if (e.part_id == part_id) return &e;
    }
    return nullptr;
}

}  // namespace

std::string csv_field(std::string_view value) {
    // Only text holding a comma, quote or line break is quoted, with inner quotes doubled: 5",A
    // becomes "5"",A".
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string build_csv_summary(const NestingSolution& solution, const NestingProblem& problem,
                              const std::vector<PartEntry>& part_list, double last_solve_ms) {
    const auto parts = part_polygons(problem);
    const auto sheet = sheet_polygon(problem);
    std::string out = "Sheet,Part ID,Part Code,X,Y,Rotation (deg),Area (mm2)\n";
    for (std::size_t i = 0; i < solution.sheets.size(); ++i) {
        for (const auto& p : solution.sheets[i].placements) {
            // A placement without a list entry still gets its row, with code ? and area 0.0.
            const PartEntry* entry = find_entry(part_list, p.part_id);
            out += std::to_string(i + 1);
            out += ',';
            out += std::to_string(p.part_id);
            out += ',';
            out += csv_field(entry != nullptr ? entry->code : "?");
            out += ',';
            out += fixed(p.position.x, 2);
            out += ',';
            out += fixed(p.position.y, 2);
            out += ',';
            // Rotations are held in radians: pi / 2 is printed as 90.0.
            out += fixed(p.rotation * 180.0 / kPi, 1);
            out += ',';
            out += fixed(entry != nullptr ? entry->area : 0.0, 1);
            out += '\n';
        }
    }
    // The summary rows have two fields instead of the table's seven, so a program reading this
    // text has to stop at the blank line.
    out += "\nSummary\n";
    out += "Sheets Used," + std::to_string(solution.sheets.size()) + "\n";
    out += "Parts Placed," + std::to_string(solution.placed_count()) + "\n";
    out += "Total Parts," + std::to_string(problem.total_quantity()) + "\n";
    // Utilization is a fraction: 0.873 is printed as 87.3%.
    out += "Average Yield," + fixed(100.0 * solution.average_utilization(parts, sheet), 1) + "%\n";
    out += "Solve Time," + fixed(last_solve_ms / 1000.0, 1) + " s\n";
    return out;
}

std::string build_dxf_summary(const NestingSolution& solution, const NestingProblem& problem) {
    std::string out = "DXF Layout Export Summary\n";
    out += "========================\n\n";
    // Only the first sheet's size is reported, and the line is left out when the problem has no
    // sheets.
    if (!problem.sheets.empty()) {
        const auto extent = tarsk::records::layout_extent(problem.sheets.front().boundary.bbox());
        out += "Sheet Size: " + fixed(extent.width, 1) + " x " + fixed(extent.height, 1) + " mm\n";
    }
    out += "Sheets Used: " + std::to_string(solution.sheets.size()) + "\n";
    out += "Parts Placed: " + std::to_string(solution.placed_count()) + "\n\n";
    out += "DXF Layers:\n";
    out += "  - 0 (sheet boundary)\n";
    out += "  - CutPaths (part contours)\n";
    out += "  - Labels (part ID labels)\n\n";
    for (std::size_t i = 0; i < solution.sheets.size(); ++i) {
        out += "Sheet " + std::to_string(i + 1) + ": " +
               std::to_string(solution.sheets[i].placements.size()) + " parts\n";
    }
    out += "\nFormat: AutoCAD DXF R2013 (AC1027)\n";
    out += "Units: Millimeters\n";
    return out;
}

std::string build_pdf_summary(const NestingSolution& solution, const NestingProblem& problem,
                              const std::vector<PartEntry>& part_list, double last_solve_ms) {
    const auto parts = part_polygons(problem);
    const auto sheet = sheet_polygon(problem);
    std::string out = "PDF Nesting Report Summary\n";
    out += "==========================\n\n";
    out += "Average Yield: " + fixed(100.0 * solution.average_utilization(parts, sheet), 1) + "%\n";
    out += "Sheets Used: " + std::to_string(solution.sheets.size()) + "\n";
    out += "Parts Placed: " + std::to_string(solution.placed_count()) + " / " +
           std::to_string(problem.total_quantity()) + "\n";
    out += "Solve Time: " + fixed(last_solve_ms / 1000.0, 2) + " s\n\n";
    out += "Per-Sheet Breakdown:\n";
    for (std::size_t i = 0; i < solution.sheets.size(); ++i) {
        const auto& s = solution.sheets[i];
        out += "  Sheet " + std::to_string(i + 1) + ": " + std::to_string(s.placements.size()) +
               " parts, " + fixed(100.0 * s.utilization(parts, sheet), 1) + "% yield\n";
    }
    out += "\nPart Counts:\n";
    for (const auto& entry : part_list) {
        // Counted afresh over all sheets for each list entry, so the cost grows with entries times
        // placements. Three of five copies placed reads 3 / 5, and an entry with none placed still
        // gets its row.
        std::uint64_t placed = 0;
        for (const auto& s : solution.sheets) {
            for (const auto& p : s.placements) {
                if (p.part_id == entry.part_id) ++placed;
            }
        }
        out += "  " + entry.code + ": " + std::to_string(placed) + " / " +
               std::to_string(entry.quantity) + "  (" + fixed(entry.area, 0) + " mm2)\n";
    }
    out += "\nFormat: PDF 1.4\n";
    out += "Page Size: A4 Landscape\n";
    return out;
}

void generate_csv(ExportAppFields& app) {
    // Without a solution the earlier text stays in place and the view is not flagged.
    if (!app.has_solution) return;
    app.csv_text = build_csv_summary(app.solution, app.problem, app.part_list, app.last_solve_ms);
    app.csv_view.content_changed = true;
}

void generate_dxf_summary(ExportAppFields& app) {
    if (!app.has_solution) return;
    app.dxf_summary_text = build_dxf_summary(app.solution, app.problem);
    app.summary_view.content_changed = true;
}

void generate_pdf_summary(ExportAppFields& app) {
    if (!app.has_solution) return;
    app.pdf_summary_text =
        build_pdf_summary(app.solution, app.problem, app.part_list, app.last_solve_ms);
    app.summary_view.content_changed = true;
}

// Writes the text it is given rather than building it again, and hands any write error back to the
// caller.
tarsk::Result<void> save_csv_summary(const std::string& path, std::string_view text) {
    return write_file_atomically(path, text);
}

}  // namespace tarsk::output
