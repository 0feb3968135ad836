/*
 * Writes a nesting solution as a text DXF drawing with the sheets side by side along x. DxfFile
 * turns each group code and its value into a pair of lines, and its methods have to be called in
 * the order of the format: header, tables, entities, end of file, then close(). write_dxf_layout()
 * drives that order, with the sheet outlines first and then the parts and labels of each sheet.
 * Both passes take their offset from dxf_sheet_shift(), which keeps parts on their own sheet.
 * Failures travel as exceptions and leave as an error result.
 */
#include "tarsk/output/dxf_layout.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/output/output_file.hpp"

namespace tarsk::output {

namespace {

// Gap between neighbouring sheets, in drawing units; it is added to the sheet width before
// multiplying by the index.
constexpr double kSheetGap = 50.0;
constexpr double kLabelHeight = 3.0;
// The file declares AutoCAD 2013 (AC1027), and readers of that version insist on subclass
// markers (group 100) in tables and entities and on a handle for the table head; the entities
// themselves need no handle. "2" is the handle AutoCAD gives its own layer table.
constexpr const char* kLayerTableHandle = "2";

// "%3d" of a group code.
void put_code(std::FILE* f, int code) { std::fprintf(f, "%3d\n", code); }

}  // namespace

// A file that cannot be opened throws here, so no caller holds a DxfFile whose opening failed.
DxfFile::DxfFile(const std::string& path) : file_(std::make_unique<OutputFile>(path)), path_(path) {
    if (!file_->open()) throw std::runtime_error("Cannot open file: " + path);
}

// Defined in this file because the unique_ptr can delete its OutputFile only where that type is
// complete.
DxfFile::~DxfFile() = default;

void DxfFile::write_text(int code, const std::string& value) {
    std::FILE* f = file_->stream();
    if (f == nullptr) return;
    put_code(f, code);
    // A value is one line: a line break inside it would start a group of its own.
    for (char c : value) std::fputc(c == '\n' || c == '\r' ? ' ' : c, f);
    std::fputc('\n', f);
}

void DxfFile::write_int(int code, std::int64_t value) {
    std::FILE* f = file_->stream();
    if (f == nullptr) return;
    // The cast matches %lld on platforms where std::int64_t is long rather than long long.
    std::fprintf(f, "%3d\n%lld\n", code, static_cast<long long>(value));
}

void DxfFile::write_real(int code, double value) {
    std::FILE* f = file_->stream();
    if (f == nullptr) return;
    // No reader accepts inf or nan; a value that is not finite stands for nothing usable.
    if (!std::isfinite(value)) value = 0.0;
    // to_chars is independent of the C locale and sizes nothing by guesswork: the buffer holds
    // the longest fixed form of a double (309 digits, sign, point, 6 decimals).
    char buf[400];
    // Six decimals are always written, so 12.5 becomes 12.500000.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    put_code(f, code);
    if (res.ec == std::errc())
        std::fwrite(buf, 1, static_cast<std::size_t>(res.ptr - buf), f);
    else
        std::fputs("0.000000", f);
    std::fputc('\n', f);
}

void DxfFile::write_header() {
    write_text(0, "SECTION");
    write_text(2, "HEADER");
    write_text(9, "$ACADVER");
    write_text(1, "AC1027");
    write_text(9, "$INSUNITS");
    // In $INSUNITS the value 4 means millimetres; coordinates are written without scaling.
    write_int(70, 4);
    write_text(0, "ENDSEC");
}

// Leaves the section open: the layer table comes next, and end_section() has to close it before
// the entities begin.
void DxfFile::begin_tables() {
    write_text(0, "SECTION");
    write_text(2, "TABLES");
}

void DxfFile::write_layer_table(const std::vector<DxfLayer>& layers) {
    write_text(0, "TABLE");
    write_text(2, "LAYER");
    write_text(5, kLayerTableHandle);
    write_text(100, "AcDbSymbolTable");
    // Group 70 announces how many layer records follow.
    write_int(70, static_cast<std::int64_t>(layers.size()));
    for (const DxfLayer& layer : layers) {
        write_text(0, "LAYER");
        write_text(100, "AcDbSymbolTableRecord");
        write_text(100, "AcDbLayerTableRecord");
        write_text(2, layer.name);
        write_int(70, 0);
        write_int(62, layer.color);
        write_text(6, "CONTINUOUS");
    }
    write_text(0, "ENDTAB");
}

void DxfFile::end_section() { write_text(0, "ENDSEC"); }

void DxfFile::begin_entities() {
    write_text(0, "SECTION");
    write_text(2, "ENTITIES");
}

void DxfFile::write_lwpolyline(const std::string& layer,
                               const std::vector<tarsk::BulgeVertex>& vertices,
                               std::uint8_t flags) {
    // A degenerate outline is dropped before its first group is written, so no entity is left half
    // finished.
    if (vertices.size() < 2) return;
    write_text(0, "LWPOLYLINE");
    write_text(100, "AcDbEntity");
    write_text(8, layer);
    write_text(100, "AcDbPolyline");
    // This count has to equal the number of 10/20 pairs written below, as readers rely on it to
    // collect the vertices.
    write_int(90, static_cast<std::int64_t>(vertices.size()));
    write_int(70, flags);
    for (const tarsk::BulgeVertex& v : vertices) {
        write_real(10, v.x);
        write_real(20, v.y);
        // A bulge belongs to the vertex just written and bends the segment that leaves it. The
        // format takes a missing group 42 as zero, so straight segments omit it.
        if (std::abs(v.bulge) > 1e-12) write_real(42, v.bulge);
    }
}

void DxfFile::write_ring(const std::vector<tarsk::Vec2>& ring, const std::string& layer) {
    if (ring.size() < 2) return;
    std::vector<tarsk::BulgeVertex> vertices;
    vertices.reserve(ring.size());
    for (const tarsk::Vec2& p : ring) vertices.push_back({p.x, p.y, 0.0});
    // Flag 1 closes the polyline from the last vertex back to the first, so the ring need not
    // repeat its starting point.
    write_lwpolyline(layer, vertices, 1);
}

void DxfFile::write_bulge_contour(const std::vector<tarsk::BulgeVertex>& ring,
                                  const std::string& layer) {
    write_lwpolyline(layer, ring, 1);
}

void DxfFile::write_text_entity(const std::string& layer, double x, double y, double height,
                                const std::string& text) {
    write_text(0, "TEXT");
    write_text(100, "AcDbEntity");
    write_text(8, layer);
    write_text(100, "AcDbText");
    write_real(10, x);
    write_real(20, y);
    write_real(30, 0.0);
    write_real(40, height);
    write_text(1, text);
    // TEXT carries its subclass marker a second time before the (absent) alignment groups.
    write_text(100, "AcDbText");
}

void DxfFile::write_eof() { write_text(0, "EOF"); }

// Has to be called explicitly after write_eof(). When an earlier step throws, write_dxf_layout()
// never gets here and the file is not committed.
void DxfFile::close() {
    if (!file_->commit())
        throw std::runtime_error("Write failed: " + path_ + " (" + file_->error() + ")");
}

double dxf_sheet_shift(const tarsk::records::NestingSolution& solution,
                       const std::vector<tarsk::Polygon>& part_polygons,
                       const tarsk::Polygon& sheet_polygon, std::size_t index) {
    if (index == 0) return 0.0;
    double width = 0.0;
    const tarsk::BBox box = sheet_polygon.bbox();
    // An empty outline, or one whose width is not finite, falls through to the width of the placed
    // parts.
    if (!sheet_polygon.outer.empty() && !box.is_empty() && std::isfinite(box.width())) {
        width = box.width();
    } else {
        // No sheet outline: make room for the widest layout, measured from x = 0 like the
        // sheets themselves.
        for (const auto& sheet : solution.sheets) {
            const tarsk::BBox parts = tarsk::records::placements_bbox(sheet, part_polygons);
            if (parts.is_empty()) continue;
            // Parts from x = -20 to 480 need a width of 500, while parts from 100 to 480 need 480,
            // because the empty strip from zero counts too.
            const double w = parts.max_x - std::min(0.0, parts.min_x);
            if (std::isfinite(w) && w > width) width = w;
        }
    }
    // For a width of 3000, the sheet at index 2 starts at (3000 + 50) * 2 = 6100.
    const double shift = (width + kSheetGap) * static_cast<double>(index);
    return std::isfinite(shift) ? shift : 0.0;
}

tarsk::Result<void> write_dxf_layout(
    const std::string& path, const tarsk::records::NestingSolution& solution,
    const std::vector<tarsk::Polygon>& part_polygons, const tarsk::Polygon& sheet_polygon,
    const std::vector<std::optional<tarsk::BulgePolygon>>& arc_geometry) {
    try {
        DxfFile dxf(path);
        dxf.write_header();
        dxf.begin_tables();
        // Names used for entities below have to match these records; the numbers are AutoCAD
        // colour indexes.
        dxf.write_layer_table({{"SHEET", 7}, {"PARTS", 2}, {"LABELS", 6}});
        dxf.end_section();
        dxf.begin_entities();

        const std::size_t sheet_count = solution.sheets.size();
        if (!sheet_polygon.outer.empty()) {
            for (std::size_t i = 0; i < sheet_count; ++i) {
                const double dx = dxf_sheet_shift(solution, part_polygons, sheet_polygon, i);
                dxf.write_ring(sheet_polygon.translated({dx, 0.0}).outer, "SHEET");
            }
        }

        for (std::size_t i = 0; i < sheet_count; ++i) {
            const double dx = dxf_sheet_shift(solution, part_polygons, sheet_polygon, i);
            for (const auto& placement : solution.sheets[i].placements) {
                const std::uint32_t id = placement.part_id;
                // A placement that refers to no known part is left out together with its label.
                if (id >= part_polygons.size()) continue;
                const tarsk::Polygon placed =
                    placement.placed_polygon(part_polygons[id]).translated({dx, 0.0});

                // The arc list may be shorter than the part list or hold empty entries; such parts
                // are drawn from their straight-edged polygon instead.
                const bool has_arcs = id < arc_geometry.size() && arc_geometry[id].has_value() &&
                                      !arc_geometry[id]->outer.empty();
                if (has_arcs) {
                    // The sheet shift is added to the placement's x, which matches the translation
                    // already applied to the polygon above.
                    const tarsk::BulgePolygon moved = tarsk::transform_bulge_polygon(
                        *arc_geometry[id], placement.rotation, dx + placement.position.x,
                        placement.position.y);
                    dxf.write_bulge_contour(moved.outer, "PARTS");
                    for (const auto& hole : moved.holes) dxf.write_bulge_contour(hole, "PARTS");
                } else {
                    dxf.write_ring(placed.outer, "PARTS");
                    for (const auto& hole : placed.holes) dxf.write_ring(hole, "PARTS");
                }

                // The label position comes from the straight-edged polygon even when arcs were
                // drawn. Part 3 is labelled P3.
                const tarsk::Vec2 c = placed.centroid();
                dxf.write_text_entity("LABELS", c.x, c.y, kLabelHeight,
                                      std::string("P").append(std::to_string(id)));
            }
        }

        dxf.end_section();
        dxf.write_eof();
        dxf.close();
    } catch (const std::exception& e) {
        // Catches failures from opening, writing and committing alike, so callers only have to
        // check the result.
        return tarsk::Result<void>::from_error(tarsk::ErrorCode::OperationFailed,
                                               std::string("DXF export failed: ") + e.what());
    }
    return tarsk::Result<void>::success();
}

}  // namespace tarsk::output
