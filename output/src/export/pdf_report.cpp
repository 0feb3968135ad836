/*
 * Draws a nesting solution as a PDF: one page per sheet with its parts, labels and figures, then
 * an optional summary with a table. For each sheet, report_page_geometry gives the scale and
 * offsets that turn sheet coordinates into page points, and the outlines and labels both go
 * through them. Labels are placed by label_spot, which works in sheet units, so text sizes are
 * divided by the scale on the way in. The document is built in memory and saved at the end, and
 * failures come back as a Result.
 */
#include "tarsk/output/pdf_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "tarsk/output/export_inputs.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::output {

namespace {

// Height left free above the sheet for the header line, in points.
constexpr double kHeaderSpace = 30.0;
// Part labels: font size and the height of their capitals and digits, points.
constexpr double kLabelSize = 6.0;
// This comes to 4.32 points. It is both the height a label must find room for and what centres it
// vertically.
constexpr double kLabelCapHeight = 0.72 * kLabelSize;

// The fourth component has no effect on the outlines, since the document writes only the first
// three.
constexpr std::array<Peltrix::Color, 8> kPalette = {{
    {0.2, 0.56, 0.9, 1.0},
    {0.9, 0.3, 0.3, 1.0},
    {0.2, 0.75, 0.4, 1.0},
    {0.95, 0.65, 0.15, 1.0},
    {0.6, 0.35, 0.8, 1.0},
    {0.15, 0.7, 0.7, 1.0},
    {0.85, 0.45, 0.65, 1.0},
    {0.55, 0.55, 0.2, 1.0},
}};

// printf into a string; the texts here are short, but the buffer grows to whatever is needed.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
    // The arguments are used twice when the text is long, and they go through C varargs, so
    // strings must be passed as c_str().
    char small[256];
    const int n = std::snprintf(small, sizeof small, fmt, args...);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    // The count from snprintf leaves out the terminator: a text of 255 characters fits the small
    // buffer, while 256 needs a big one of 257, cut back to 256 afterwards.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, args...);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// A value for a "%.1f"-style figure: never inf or nan in the report's text.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// 100 x a fraction, for the report's percentages; 0 where the product is not finite.
double percent(double fraction) { return finite_or_zero(100.0 * fraction); }

// Gives the local date. The fields count years from 1900 and months from 0, hence the additions.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return format("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

// Fits a sheet into the page area left by the margins and the header. With an area of 500 x 700
// points, a 3000 x 1500 sheet gets the smaller of 700/1500 and 500/3000, about 0.167. It then
// fills the width and is 250 points high, and the spare 450 points are split into 225 below and
// 225 above.
ReportPageGeometry report_page_geometry(const tarsk::Polygon& sheet_polygon, double margin) {
    if (!std::isfinite(margin)) margin = 0.0;
    const double aw = kReportPageWidth - 2.0 * margin;
    const double ah = kReportPageHeight - 2.0 * margin - kHeaderSpace;

    tarsk::BBox box = sheet_polygon.bbox();
    // A sheet without an outline is laid out as 3000 x 1500.
    if (sheet_polygon.outer.empty()) box = tarsk::BBox(0.0, 0.0, 3000.0, 1500.0);
    double w = box.max_x - box.min_x;
    double h = box.max_y - box.min_y;
    // A side below 1 or not finite is raised to 1, because the scale divides by both sides.
    if (!std::isfinite(w) || w < 1.0) w = 1.0;
    if (!std::isfinite(h) || h < 1.0) h = 1.0;

    ReportPageGeometry g;
    g.sheet_width = w;
    g.sheet_height = h;
    g.scale = std::min(ah / h, aw / w);
    // A margin that leaves no room on the page would make the scale 0 or negative, and the
    // footer's scale figure infinite: draw at a tiny positive scale instead.
    if (!std::isfinite(g.scale) || g.scale <= 0.0) g.scale = 1e-6;
    g.offset_x = (aw - g.scale * w) / 2.0 + margin;
    // The page's y runs up, as the drawing's and the machine's do: the sheet sits in the
    // area below the header line, centred.
    g.offset_y = (ah - g.scale * h) / 2.0 + margin;
    return g;
}

// The colour depends only on the id, so a part looks the same on each sheet. Ids eight apart share
// a colour: 1 and 9 both take the second entry.
Peltrix::Color part_color(std::uint32_t part_id) { return kPalette[part_id % kPalette.size()]; }

// Strokes a ring edge by edge. The index wraps round, so the last point joins the first and the
// ring need not repeat its starting point. A ring with fewer than two points draws nothing.
void draw_polygon_outline(Peltrix::Document& document, const std::vector<tarsk::Vec2>& ring,
                          double scale, double offset_x, double offset_y) {
    const std::size_t n = ring.size();
    if (n < 2) return;
    for (std::size_t i = 0; i < n; ++i) {
        const tarsk::Vec2& a = ring[i];
        const tarsk::Vec2& b = ring[(i + 1) % n];
        document.DrawLine(scale * a.x + offset_x, scale * a.y + offset_y, scale * b.x + offset_x,
                          scale * b.y + offset_y);
    }
}

// Width and height are in the polygon's units, not in page points. The comparisons are negated so
// that nan is refused along with zero and negative sizes.
bool label_fits(const tarsk::Polygon& placed, tarsk::Vec2 centre, double width, double height) {
    if (!(width > 0.0) || !(height > 0.0)) return false;
    const double hw = width / 2.0, hh = height / 2.0;
    // The corners and edge midpoints of the label's box all lie in the part's material.
    for (const double fx : {-1.0, 0.0, 1.0})
        for (const double fy : {-1.0, 0.0, 1.0})
            if (!placed.contains({centre.x + fx * hw, centre.y + fy * hh})) return false;
    return true;
}

// Finds a centre for a label box, in the polygon's units. The centroid is tried first, as it suits
// most compact shapes; for a part with a hole or a bent outline a grid over the bounding box is
// searched, favouring points far from any edge. The result is empty when no point tried has room,
// and the caller then draws no label.
std::optional<tarsk::Vec2> label_spot(const tarsk::Polygon& placed, double width, double height) {
    const tarsk::Vec2 centroid = placed.centroid();
    if (label_fits(placed, centroid, width, height)) return centroid;
    // A part smaller than the label in either direction cannot hold it, and a box that is not
    // finite would give useless grid points, so both stop here.
    const tarsk::BBox box = placed.bbox();
    if (box.is_empty() || !std::isfinite(box.width()) || !std::isfinite(box.height()) ||
        !(width > 0.0) || !(height > 0.0) || box.width() < width || box.height() < height)
        return std::nullopt;
    // Distance from a point to the nearest edge of the part's rings.
    auto clearance = [&placed](tarsk::Vec2 p) {
        // Starts at infinity so that the first edge measured replaces it. Holes count as well as
        // the outer ring, since a label must not run into either.
        double best = std::numeric_limits<double>::infinity();
        auto ring_clearance = [&](const std::vector<tarsk::Vec2>& ring) {
            for (std::size_t i = 0; i < ring.size(); ++i)
                best = std::min(
                    best, tarsk::point_segment_distance(p, ring[i], ring[(i + 1) % ring.size()]));
        };
        ring_clearance(placed.outer);
        for (const auto& hole : placed.holes) ring_clearance(hole);
        return best;
    };
    // A box whose shorter half-side reaches past the nearest edge cannot fit.
    const double needed = std::min(width, height) / 2.0;
    // Points are taken at the middle of each grid cell, which keeps them off the border of the
    // bounding box. Across a part 240 wide they lie at 5, 15 and so on up to 235.
    constexpr int kGrid = 24;
    std::vector<std::pair<double, tarsk::Vec2>> candidates;
    for (int iy = 0; iy < kGrid; ++iy) {
        for (int ix = 0; ix < kGrid; ++ix) {
            const tarsk::Vec2 p{box.min_x + box.width() * (ix + 0.5) / kGrid,
                                box.min_y + box.height() * (iy + 0.5) / kGrid};
            if (!placed.contains(p)) continue;
            const double c = clearance(p);
            // This cheap test drops hopeless points before label_fits: a 40 x 20 label needs at
            // least 10 to the nearest edge. Passing it is not enough, as the longer side may still
            // stick out.
            if (c >= needed) candidates.emplace_back(c, p);
        }
    }
    // Only the clearance is compared, and the sort is stable, so equal points stay in grid order
    // and the same part gets the same label position on each run.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // The first candidate that fits is the one with the most clearance.
    for (const auto& [c, p] : candidates)
        if (label_fits(placed, p, width, height)) return p;
    return std::nullopt;
}

// Serves layouts where all sheets share one shape. The polygon is repeated for each sheet, because
// the other overload looks up polygons by sheet index.
tarsk::Result<void> write_pdf_report(const std::string& path,
                                     const tarsk::records::NestingSolution& solution,
                                     const std::vector<tarsk::Polygon>& part_polygons,
                                     const tarsk::Polygon& sheet_polygon,
                                     const PdfReportOptions& options) {
    // At least one entry: the summary page of a layout that uses no sheet names this one.
    return write_pdf_report(path, solution, part_polygons,
                            std::vector<tarsk::Polygon>(
                                std::max<std::size_t>(solution.sheets.size(), 1), sheet_polygon),
                            options);
}

// Builds the whole report before anything is written, so an exception on the way leaves an
// existing file at the path as it was. Part ids index part_polygons and sheet positions index
// sheet_polygons.
tarsk::Result<void> write_pdf_report(const std::string& path,
                                     const tarsk::records::NestingSolution& solution,
                                     const std::vector<tarsk::Polygon>& part_polygons,
                                     const std::vector<tarsk::Polygon>& sheet_polygons,
                                     const PdfReportOptions& options) {
    try {
        const double P = kReportPageHeight;
        // The same rule as in report_page_geometry, so that the text and the drawing use the same
        // margin.
        const double m = std::isfinite(options.margin) ? options.margin : 0.0;
        const tarsk::Polygon no_sheet;
        // A sheet without a polygon of its own gets the empty one, which is laid out at the
        // default size. The written return type keeps this a reference; no_sheet is declared
        // outside the lambda so that it outlives the call.
        auto sheet_of = [&](std::size_t i) -> const tarsk::Polygon& {
            return i < sheet_polygons.size() ? sheet_polygons[i] : no_sheet;
        };
        const std::vector<double> utils =
            used_sheet_yields(solution, part_polygons, sheet_polygons);
        const std::size_t sheet_count = solution.sheets.size();

        auto doc = Peltrix::Document::Create();
        doc->SetInfo(options.title, options.author, "", "");

        const Peltrix::Color black{0.0, 0.0, 0.0, 1.0};
        for (std::size_t i = 0; i < sheet_count; ++i) {
            const auto& sheet = solution.sheets[i];
            const tarsk::Polygon& sheet_polygon = sheet_of(i);
            const ReportPageGeometry g = report_page_geometry(sheet_polygon, m);
            const double s = g.scale;
            const double ox = g.offset_x;
            const double oy = g.offset_y;
            // A missing or non-finite yield is shown as 0.
            const double util = i < utils.size() ? finite_or_zero(utils[i]) : 0.0;
            doc->AddPage(kReportPageWidth, kReportPageHeight);
            // Font and colour are set before the text, as DrawText uses whatever is current.
            doc->SetFont("Helvetica-Bold", 12);
            doc->SetFillColor(black);
            // The escaped bytes are a UTF-8 dash, which DrawText converts to its Windows-1252
            // code.
            doc->DrawText(
                m, P - m,
                format(
                    "Sheet %zu of %zu  \xE2\x80\x94  %zu parts  \xE2\x80\x94  Utilization: %.1f%%",
                    i + 1, sheet_count, sheet.placements.size(), percent(util)));

            doc->SetStrokeColor({0.6, 0.6, 0.6, 1.0});
            doc->SetLineWidth(1);
            // Without an outline to follow, the sheet is drawn as a plain rectangle of the size
            // the geometry chose.
            if (sheet_polygon.outer.empty()) {
                doc->DrawRect(ox, oy, s * g.sheet_width, s * g.sheet_height, false);
            } else {
                draw_polygon_outline(*doc, sheet_polygon.outer, s, ox, oy);
            }

            doc->SetLineWidth(0.5);
            for (const auto& placement : sheet.placements) {
                const std::uint32_t id = placement.part_id;
                // A placement whose id has no polygon is not drawn, though the header's part count
                // includes it.
                if (id >= part_polygons.size()) continue;
                // The outline is now in sheet coordinates, so the page's scale and offsets apply
                // to it directly.
                const tarsk::Polygon placed = placement.placed_polygon(part_polygons[id]);
                doc->SetStrokeColor(part_color(id));
                draw_polygon_outline(*doc, placed.outer, s, ox, oy);
                for (const auto& hole : placed.holes) draw_polygon_outline(*doc, hole, s, ox, oy);
                if (options.show_labels) {
                    // A label that does not fit inside its part is left out: at small scales
                    // the labels of small parts would pile up over their neighbours.
                    const std::string label = format("P%u", id);
                    // The font has to be set before measuring, since TextWidth uses the current
                    // one.
                    doc->SetFont("Helvetica", kLabelSize);
                    const double width = doc->TextWidth(label);
                    // Dividing by the scale turns points into sheet units: at 0.2 points per mm, a
                    // label 8 points wide needs 40 mm and its 4.32 points of height need 21.6 mm.
                    if (const auto c = label_spot(placed, width / s, kLabelCapHeight / s)) {
                        doc->SetFillColor({0.2, 0.2, 0.2, 1.0});
                        // Text starts at the left end of its baseline, so half the width and half
                        // the capital height are taken off to centre it on the spot.
                        doc->DrawText(s * c->x + ox - width / 2.0,
                                      s * c->y + oy - kLabelCapHeight / 2.0, label);
                    }
                }
            }

            doc->SetFont("Helvetica", 7);
            doc->SetFillColor({0.5, 0.5, 0.5, 1.0});
            // The scale is in points per mm, and 72 points make 25.4 mm. At 0.2 this gives 72 /
            // 5.08, printed as 1:14.2.
            const double scale_number = 72.0 / (25.4 * s);
            doc->DrawText(
                m, 20,
                format("Sheet: %.0f x %.0f mm  |  Scale: 1:%.1f  |  %s", g.sheet_width,
                       g.sheet_height, finite_or_zero(scale_number), options.title.c_str()));
        }

        if (options.include_summary) {
            const double ty = P - m;
            const std::uint64_t placed = solution.placed_count();
            const double avg =
                finite_or_zero(average_yield(solution, part_polygons, sheet_polygons));
            doc->AddPage(kReportPageWidth, kReportPageHeight);
            doc->SetFont("Helvetica-Bold", 16);
            doc->SetFillColor(black);
            doc->DrawText(m, ty, options.title);
            doc->SetFont("Helvetica", 10);
            doc->SetFillColor({0.3, 0.3, 0.3, 1.0});
            doc->DrawText(m, ty - 20, "Generated: " + today());
            // Every stock size used, in the order of first use.
            std::vector<std::string> sizes;
            // With no sheets used, the loop still runs once, so the summary names a size.
            for (std::size_t i = 0; i < std::max<std::size_t>(sheet_count, 1); ++i) {
                const ReportPageGeometry g = report_page_geometry(sheet_of(i), m);
                const std::string size = format("%.0f x %.0f mm", g.sheet_width, g.sheet_height);
                // Sizes are compared as printed, so widths of 2999.8 and 3000.2 count as one size.
                if (std::find(sizes.begin(), sizes.end(), size) == sizes.end())
                    sizes.push_back(size);
            }
            std::string size_text = sizes.size() == 1 ? "Sheet: " : "Sheets: ";
            for (std::size_t k = 0; k < sizes.size(); ++k) size_text += (k ? ", " : "") + sizes[k];
            doc->DrawText(m, ty - 34, size_text);
            doc->SetFont("Helvetica-Bold", 10);
            doc->SetFillColor(black);
            doc->DrawText(m, ty - 54,
                          format("Sheets: %zu  |  Parts placed: %llu / %llu  |  Avg. yield: %.1f%%",
                                 sheet_count, static_cast<unsigned long long>(placed),
                                 static_cast<unsigned long long>(placed + solution.unplaced.size()),
                                 percent(avg)));

            Peltrix::Table table;
            table.headers = {"Sheet", "Parts", "Utilization %", "Placed Area (mm2)"};
            table.column_widths = {60, 60, 100, 120};
            double total_area = 0.0;
            for (std::size_t i = 0; i < sheet_count; ++i) {
                const auto& sheet = solution.sheets[i];
                const double util = i < utils.size() ? finite_or_zero(utils[i]) : 0.0;
                const double area = finite_or_zero(sheet.placed_area(part_polygons));
                total_area += area;
                table.rows.push_back({format("%zu", i + 1), format("%zu", sheet.placements.size()),
                                      format("%.1f", percent(util)), format("%.0f", area)});
            }
            // The total is an ordinary last row, so it is paged with the others and the table has
            // a row even without sheets. Its yield is the average printed above, not a sum of the
            // column.
            table.rows.push_back({"TOTAL", format("%llu", static_cast<unsigned long long>(placed)),
                                  format("%.1f", percent(avg)),
                                  format("%.0f", finite_or_zero(total_area))});

            Peltrix::TableStyle style;
            style.header_background = {0.15, 0.15, 0.45, 1.0};
            style.header_text = {1.0, 1.0, 1.0, 1.0};
            style.row_background = {1.0, 1.0, 1.0, 1.0};
            style.alternate_row_background = {0.95, 0.95, 0.95, 1.0};
            style.border = black;
            style.body_text = black;
            style.header_font = "Helvetica-Bold";
            style.body_font = "Helvetica";
            style.header_font_size = 9;
            style.body_font_size = 9;
            style.cell_padding = 5;
            style.border_width = 0.5;
            style.draw_borders = true;
            style.alternate_rows = true;
            // A long job's table runs on over as many pages as it needs, each part of it
            // under its own header row and none below the bottom margin.
            const double row_height =
                2.0 * style.cell_padding + std::max(style.body_font_size, style.header_font_size);
            // The first part of the table starts below the summary text; later pages start at the
            // top margin.
            double top = ty - 80;
            std::size_t next = 0;
            while (true) {
                // A margin that leaves a whole page no room for a row keeps the rest on it.
                const double room = top - m - row_height;
                // The room already leaves out the header row. Rows are 2 x 5 + 9 = 19 points high,
                // so with the top at 700 and a margin of 40 there are 641 points for 33 rows. The
                // fallback is at least one row, so the loop moves on; comparing top with ty tells
                // a fresh page from the first one.
                const std::size_t fit = room >= row_height
                                            ? static_cast<std::size_t>(room / row_height)
                                            : (top == ty ? table.rows.size() : 1);
                const std::size_t end = std::min(table.rows.size(), next + fit);
                Peltrix::Table part;
                part.headers = table.headers;
                part.column_widths = table.column_widths;
                part.rows.assign(table.rows.begin() + static_cast<std::ptrdiff_t>(next),
                                 table.rows.begin() + static_cast<std::ptrdiff_t>(end));
                doc->DrawTable(m, top, part, style);
                next = end;
                // Tested before the page is added, so a table that ends exactly at the bottom
                // leaves no blank page behind.
                if (next >= table.rows.size()) break;
                doc->AddPage(kReportPageWidth, kReportPageHeight);
                top = ty;
            }
        }

        // SaveToFile reports only success or failure, so the message here gives no system reason.
        if (!doc->SaveToFile(path)) {
            return tarsk::Result<void>::from_error(tarsk::ErrorCode::OperationFailed,
                                                   "Failed to write PDF file");
        }
    } catch (const std::exception& e) {
        // Exceptions from the drawing and yield code end here, so callers have just the Result to
        // check.
        return tarsk::Result<void>::from_error(tarsk::ErrorCode::OperationFailed,
                                               std::string("PDF export failed: ") + e.what());
    }
    return tarsk::Result<void>::success();
}

}  // namespace tarsk::output
