#include "tarsk/output/pdf_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>

namespace tarsk::output {

namespace {

constexpr double kHeaderSpace = 30.0;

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
    char small[256];
    const int n = std::snprintf(small, sizeof small, fmt, args...);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), fmt, args...);
    big.resize(static_cast<std::size_t>(n));
    return big;
}

// A value for a "%.1f"-style figure: never inf or nan in the report's text.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// 100 x a fraction, for the report's percentages; 0 where the product is not finite.
double percent(double fraction) { return finite_or_zero(100.0 * fraction); }

std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return format("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

}  // namespace

ReportPageGeometry report_page_geometry(const tarsk::Polygon& sheet_polygon, double margin) {
    if (!std::isfinite(margin)) margin = 0.0;
    const double aw = kReportPageWidth - 2.0 * margin;
    const double ah = kReportPageHeight - 2.0 * margin - kHeaderSpace;

    tarsk::BBox box = sheet_polygon.bbox();
    if (sheet_polygon.outer.empty()) box = tarsk::BBox(0.0, 0.0, 3000.0, 1500.0);
    double w = box.max_x - box.min_x;
    double h = box.max_y - box.min_y;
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
    g.offset_y = (ah - g.scale * h) / 2.0 + margin + kHeaderSpace;
    return g;
}

Peltrix::Color part_color(std::uint32_t part_id) { return kPalette[part_id % kPalette.size()]; }

void draw_polygon_outline(Peltrix::Document& document, const std::vector<tarsk::Vec2>& ring,
                          double scale, double offset_x, double offset_y, double page_height) {
    const std::size_t n = ring.size();
    if (n < 2) return;
    for (std::size_t i = 0; i < n; ++i) {
        const tarsk::Vec2& a = ring[i];
        const tarsk::Vec2& b = ring[(i + 1) % n];
        document.DrawLine(scale * a.x + offset_x, page_height - (scale * a.y + offset_y),
                          scale * b.x + offset_x, page_height - (scale * b.y + offset_y));
    }
}

tarsk::Result<void> write_pdf_report(const std::string& path,
                                     const tarsk::records::NestingSolution& solution,
                                     const std::vector<tarsk::Polygon>& part_polygons,
                                     const tarsk::Polygon& sheet_polygon,
                                     const PdfReportOptions& options) {
    try {
        const double P = kReportPageHeight;
        const double m = std::isfinite(options.margin) ? options.margin : 0.0;
        const ReportPageGeometry g = report_page_geometry(sheet_polygon, m);
        const double s = g.scale;
        const double ox = g.offset_x;
        const double oy = g.offset_y;
        const std::vector<double> utils = solution.sheet_utilizations(part_polygons, sheet_polygon);
        const std::size_t sheet_count = solution.sheets.size();

        auto doc = Peltrix::Document::Create();
        doc->SetInfo(options.title, options.author, "", "");

        const Peltrix::Color black{0.0, 0.0, 0.0, 1.0};
        for (std::size_t i = 0; i < sheet_count; ++i) {
            const auto& sheet = solution.sheets[i];
            const double util = i < utils.size() ? finite_or_zero(utils[i]) : 0.0;
            doc->AddPage(kReportPageWidth, kReportPageHeight);
            doc->SetFont("Helvetica-Bold", 12);
            doc->SetFillColor(black);
            doc->DrawText(
                m, P - m,
                format(
                    "Sheet %zu of %zu  \xE2\x80\x94  %zu parts  \xE2\x80\x94  Utilization: %.1f%%",
                    i + 1, sheet_count, sheet.placements.size(), percent(util)));

            doc->SetStrokeColor({0.6, 0.6, 0.6, 1.0});
            doc->SetLineWidth(1);
            if (sheet_polygon.outer.empty()) {
                doc->DrawRect(ox, P - (s * g.sheet_height + oy), s * g.sheet_width,
                              s * g.sheet_height, false);
            } else {
                draw_polygon_outline(*doc, sheet_polygon.outer, s, ox, oy, P);
            }

            doc->SetLineWidth(0.5);
            for (const auto& placement : sheet.placements) {
                const std::uint32_t id = placement.part_id;
                if (id >= part_polygons.size()) continue;
                const tarsk::Polygon placed = placement.placed_polygon(part_polygons[id]);
                doc->SetStrokeColor(part_color(id));
                draw_polygon_outline(*doc, placed.outer, s, ox, oy, P);
                for (const auto& hole : placed.holes)
                    draw_polygon_outline(*doc, hole, s, ox, oy, P);
                if (options.show_labels) {
                    const tarsk::Vec2 c = placed.centroid();
                    doc->SetFont("Helvetica", 6);
                    doc->SetFillColor({0.2, 0.2, 0.2, 1.0});
                    doc->DrawText(s * c.x + ox - 4, P - (s * c.y + oy) - 2, format("P%u", id));
                }
            }

            doc->SetFont("Helvetica", 7);
            doc->SetFillColor({0.5, 0.5, 0.5, 1.0});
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
                finite_or_zero(solution.average_utilization(part_polygons, sheet_polygon));
            doc->AddPage(kReportPageWidth, kReportPageHeight);
            doc->SetFont("Helvetica-Bold", 16);
            doc->SetFillColor(black);
            doc->DrawText(m, ty, options.title);
            doc->SetFont("Helvetica", 10);
            doc->SetFillColor({0.3, 0.3, 0.3, 1.0});
            doc->DrawText(m, ty - 20, "Generated: " + today());
            doc->DrawText(m, ty - 34,
                          format("Sheet: %.0f x %.0f mm", g.sheet_width, g.sheet_height));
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
            doc->DrawTable(m, ty - 80, table, style);
        }

        if (!doc->SaveToFile(path)) {
            return tarsk::Result<void>::from_error(tarsk::ErrorCode::OperationFailed,
                                                   "Failed to write PDF file");
        }
    } catch (const std::exception& e) {
        return tarsk::Result<void>::from_error(tarsk::ErrorCode::OperationFailed,
                                               std::string("PDF export failed: ") + e.what());
    }
    return tarsk::Result<void>::success();
}

}  // namespace tarsk::output
