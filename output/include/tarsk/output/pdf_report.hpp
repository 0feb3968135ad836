// The PDF nesting report: one A4 landscape page per used sheet with the sheet outline and every
// placed part outline in its part's colour (optionally labelled), a header line with the
// sheet's counts and a footer with size and scale; optionally a closing summary page with the
// job's figures and a per-sheet table.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "peltrix/document.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::output {

// What the report shows besides the layout.
struct PdfReportOptions {
    std::string title = "Nesting Report";  // information dictionary, footer, summary heading
    std::string author;                    // information dictionary
    double margin = 36.0;                  // page margin in points
    bool show_labels = true;               // "P<part id>" at each part
    bool include_summary = true;           // the closing summary page
};

// The page geometry of a sheet: sheet millimetres (x, y) are drawn at the page point
// (scale * x + offset_x, scale * y + offset_y). The page's y runs up like the drawing's, so
// the report shows the layout as the DXF layout and the machine see it, not mirrored.
struct ReportPageGeometry {
    double sheet_width = 1.0;   // millimetres, at least 1
    double sheet_height = 1.0;  // millimetres, at least 1
    double scale = 1.0;         // points per millimetre, always finite and above 0
    double offset_x = 0.0;
    double offset_y = 0.0;
};

// A4 landscape in points.
inline constexpr double kReportPageWidth = 841.89;
inline constexpr double kReportPageHeight = 595.28;

// The geometry of a report page for the sheet polygon (3000 x 1500 mm when it has no outer
// ring) and margin.
ReportPageGeometry report_page_geometry(const tarsk::Polygon& sheet_polygon, double margin);

// The outline colour of a part: entry (part id mod 8) of the report's palette.
Peltrix::Color part_color(std::uint32_t part_id);

// Draws a closed ring as one line per edge, including the closing edge, each point (x, y) at
// (scale * x + offset_x, scale * y + offset_y); nothing for fewer than 2 points.
void draw_polygon_outline(Peltrix::Document& document, const std::vector<tarsk::Vec2>& ring,
                          double scale, double offset_x, double offset_y);

// True when a label box of `width` x `height` mm centred at `centre` lies inside the part's
// material (corners and edge midpoints): only such labels are drawn.
bool label_fits(const tarsk::Polygon& placed, tarsk::Vec2 centre, double width, double height);

// Where the label box of a placed part goes: its centroid when the box fits there, else the
// point of a grid over the part lying deepest in its material where the box fits (a ring, a
// frame or an L has its centroid in the hole or outside the part). None when it fits nowhere.
std::optional<tarsk::Vec2> label_spot(const tarsk::Polygon& placed, double width, double height);

// Writes the report, each page with the boundary of its own sheet (`sheet_polygons`, one per
// used sheet in order: used_sheet_boundaries; for a layout that uses no sheet, the stock's
// boundary as the one entry, which the summary page names). Labels that do not fit inside their
// part are left out (label_spot). Placements whose part identifier is out of range are not drawn
// but still counted. Failure: code 7 (OperationFailed) with "Failed to write PDF file" when the
// file could not be written (an existing file is then unchanged), or "PDF export failed: " and the
// reason.
tarsk::Result<void> write_pdf_report(const std::string& path,
                                     const tarsk::records::NestingSolution& solution,
                                     const std::vector<tarsk::Polygon>& part_polygons,
                                     const std::vector<tarsk::Polygon>& sheet_polygons,
                                     const PdfReportOptions& options);

// The same with one boundary for every sheet (a job on one stock size).
tarsk::Result<void> write_pdf_report(const std::string& path,
                                     const tarsk::records::NestingSolution& solution,
                                     const std::vector<tarsk::Polygon>& part_polygons,
                                     const tarsk::Polygon& sheet_polygon,
                                     const PdfReportOptions& options);

}  // namespace tarsk::output
