#include "tarsk/import/demo_data.hpp"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace tarsk::import {
namespace {

using tarsk::records::PartDefinition;

std::vector<Vec2> rect_ring(double x0, double y0, double w, double h) {
    return {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
}

// Appends a part when its outline is valid; a degenerate one is left out silently, as the
// demo's dimensions are fixed and only a broken build could make one fail.
void add_part(DemoJob& job, const char* code, const char* name, Result<Polygon> outline,
              std::uint32_t quantity) {
    if (!outline) return;
    PartDefinition def;
    def.id = static_cast<std::uint32_t>(job.problem.parts.size());
    def.shape = std::move(outline).value();
    def.quantity = quantity;
    def.allow_rotation = true;
    def.priority = 0;
    def.grain_angle = -1.0;
    def.grain_tolerance = 0.01;
    PartEntry entry;
    entry.code = code;
    entry.name = name;
    entry.definition_index = def.id;
    entry.quantity = quantity;
    entry.area = def.shape.area();
    job.problem.parts.push_back(std::move(def));
    job.entries.push_back(std::move(entry));
}

void add_rect(DemoJob& job, const char* code, const char* name, double w, double h,
              std::uint32_t quantity) {
    add_part(job, code, name, Polygon::create(rect_ring(0, 0, w, h)), quantity);
}

// The cut-out takes the top-right corner: a foot of w x (h - c) with an upright of
// (w - b) x c at its left end.
void add_l(DemoJob& job, const char* code, const char* name, double w, double h, double b, double c,
           std::uint32_t quantity) {
    add_part(job, code, name,
             Polygon::create({{0, 0}, {w, 0}, {w, h - c}, {w - b, h - c}, {w - b, h}, {0, h}}),
             quantity);
}

void add_triangle(DemoJob& job, const char* code, const char* name, double base, double height,
                  std::uint32_t quantity) {
    add_part(job, code, name, Polygon::create({{0, 0}, {base, 0}, {base / 2.0, height}}), quantity);
}

// The hole is listed in the outer ring's counter-clockwise order, as the stored job has it.
void add_holed(DemoJob& job, const char* code, const char* name, double w, double h, double hole_w,
               double hole_h, std::uint32_t quantity) {
    const double x0 = (w - hole_w) / 2.0;
    const double y0 = (h - hole_h) / 2.0;
    add_part(job, code, name,
             Polygon::create_with_holes(rect_ring(0, 0, w, h), {rect_ring(x0, y0, hole_w, hole_h)}),
             quantity);
}

}  // namespace

std::optional<DemoJob> make_demo_job(double sheet_width, double sheet_height) {
    if (!std::isfinite(sheet_width) || !std::isfinite(sheet_height) || !(sheet_width > 0.0) ||
        !(sheet_height > 0.0))
        return std::nullopt;
    auto boundary = Polygon::create(rect_ring(0, 0, sheet_width, sheet_height));
    if (!boundary) return std::nullopt;
    DemoJob job;
    tarsk::records::SheetDefinition sheet;
    sheet.id = 0;
    sheet.boundary = std::move(boundary).value();
    sheet.quantity = 5;
    job.problem.sheets.push_back(std::move(sheet));

    add_rect(job, "PL-001", "Base Plate", 180, 120, 12);
    add_rect(job, "PL-003", "Side Panel", 200, 80, 18);
    add_l(job, "BK-044", "Bracket", 150, 100, 80, 60, 4);
    add_rect(job, "FR-012", "Frame Rail", 120, 200, 8);
    add_triangle(job, "GS-007", "Gusset", 100, 120, 6);
    add_rect(job, "SP-020", "Spacer", 60, 40, 24);
    add_rect(job, "CAL-100", "Cal Square 100", 100, 100, 2);
    add_rect(job, "CAL-050", "Cal Square 50", 50, 50, 2);
    add_holed(job, "CAL-H50", "Cal 100 Hole", 100, 100, 50, 50, 2);
    return job;
}

}  // namespace tarsk::import
