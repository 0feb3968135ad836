// The export screen's text previews: the CSV summary of the current solution (which is also
// the CSV file format) and plain-text descriptions of the DXF layout and PDF report exports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::output {

// One row of the application's part list.
struct PartEntry {
    std::string code;
    std::string name;
    std::uint32_t part_id = 0;  // index of the part in the job
    std::uint32_t quantity = 0;
    double area = 0.0;  // mm^2
};

// A text view of the export screen; raising content_changed makes it take the new text.
struct PreviewView {
    bool content_changed = false;
};

// The application fields the previews read and write, under the application's own names.
struct ExportAppFields {
    bool has_solution = false;
    tarsk::records::NestingSolution solution;
    tarsk::records::NestingProblem problem;
    std::vector<PartEntry> part_list;
    double last_solve_ms = 0.0;

    std::string csv_text;
    std::string dxf_summary_text;
    std::string pdf_summary_text;
    PreviewView csv_view;
    PreviewView summary_view;  // shared by the DXF and the PDF summary
};

// Each generator does nothing without a solution; otherwise it stores its text in the field
// named after it and raises the content-changed flag of the view that shows it.
void generate_csv(ExportAppFields& app);
void generate_dxf_summary(ExportAppFields& app);
void generate_pdf_summary(ExportAppFields& app);

// The texts themselves. The part polygons are the job's outlines in part order, the sheet
// polygon the first stock sheet's boundary (empty without stock sheets).
std::string build_csv_summary(const tarsk::records::NestingSolution& solution,
                              const tarsk::records::NestingProblem& problem,
                              const std::vector<PartEntry>& part_list, double last_solve_ms);
std::string build_dxf_summary(const tarsk::records::NestingSolution& solution,
                              const tarsk::records::NestingProblem& problem);
std::string build_pdf_summary(const tarsk::records::NestingSolution& solution,
                              const tarsk::records::NestingProblem& problem,
                              const std::vector<PartEntry>& part_list, double last_solve_ms);

// One CSV field as RFC 4180 wants it: quoted, with quotes doubled, when it holds a comma, a
// quote or a line break; otherwise unchanged.
std::string csv_field(std::string_view value);

// Saves the CSV text (or any text) to a file through a temporary file and a rename.
// Failure: code 7 (OperationFailed) with the path and the reason; an existing file is kept.
tarsk::Result<void> save_csv_summary(const std::string& path, std::string_view text);

}  // namespace tarsk::output
