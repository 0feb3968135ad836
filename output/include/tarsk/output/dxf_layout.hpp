// The DXF layout export: every used sheet as a closed outline, the sheets side by side along x
// (50 mm apart), every placed part as closed lightweight polylines (arcs kept where the part
// was imported with them) and a "P<part id>" label at each part. Plain ASCII DXF R2013
// (AC1027): subclass markers as that version requires, one handle (the layer table's), no
// blocks or objects.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::output {

class OutputFile;

// A layer record: name and colour number in the AutoCAD Colour Index.
struct DxfLayer {
    std::string name;
    std::int32_t color = 7;
};

// Group-code emitter over one output file. Reals are written with six decimals in the classic
// locale; a real that is not finite is written as 0 so that no reader meets "inf" or "nan".
// Not copyable; one thread at a time.
class DxfFile {
  public:
    // Opens the file for writing (through a temporary file, see OutputFile).
    // Throws std::runtime_error("Cannot open file: <path>") when it cannot be created.
    explicit DxfFile(const std::string& path);
    // Discards what was written unless close() succeeded.
    ~DxfFile();
    DxfFile(const DxfFile&) = delete;
    DxfFile& operator=(const DxfFile&) = delete;

    // A text value; line breaks inside it are written as spaces.
    void write_text(int code, const std::string& value);
    void write_int(int code, std::int64_t value);
    void write_real(int code, double value);

    // 0 SECTION, 2 HEADER, $ACADVER AC1027, $INSUNITS 4 (millimetres), 0 ENDSEC.
    void write_header();
    void begin_tables();
    // The LAYER table with one record per layer, in order; the caller closes the section.
    void write_layer_table(const std::vector<DxfLayer>& layers);
    void end_section();
    void begin_entities();
    // One LWPOLYLINE; nothing for fewer than 2 vertices. Group 42 only where |bulge| > 1e-12.
    void write_lwpolyline(const std::string& layer, const std::vector<tarsk::BulgeVertex>& vertices,
                          std::uint8_t flags);
    // A closed polyline of straight edges; nothing for fewer than 2 points.
    void write_ring(const std::vector<tarsk::Vec2>& ring, const std::string& layer);
    // A closed polyline with bulges; nothing for fewer than 2 vertices.
    void write_bulge_contour(const std::vector<tarsk::BulgeVertex>& ring, const std::string& layer);
    // A TEXT entity with its left baseline at (x, y), height in millimetres.
    void write_text_entity(const std::string& layer, double x, double y, double height,
                           const std::string& text);
    void write_eof();

    // Flushes and puts the file in place. Throws std::runtime_error("Write failed: <path>
    // (<reason>)") when any write, the close or the rename failed; the target is then unchanged.
    void close();

  private:
    std::unique_ptr<OutputFile> file_;
    std::string path_;
};

// Writes the layout. `part_polygons` and `arc_geometry` are indexed by part identifier (an
// absent or short arc list means straight-edge outlines); `sheet_polygon` is used for every
// sheet. A placement whose part identifier is out of range is left out. Failure: code 7
// (OperationFailed), "DXF export failed: " and the reason; an existing file is then unchanged.
tarsk::Result<void> write_dxf_layout(
    const std::string& path, const tarsk::records::NestingSolution& solution,
    const std::vector<tarsk::Polygon>& part_polygons, const tarsk::Polygon& sheet_polygon,
    const std::vector<std::optional<tarsk::BulgePolygon>>& arc_geometry);

// The x shift of sheet `index` in the layout: (sheet width + 50) x index. Without a usable
// sheet outline the width is that of the widest layout of placed parts measured from x = 0,
// so that sheets never overlap and the shift is always a finite number.
double dxf_sheet_shift(const tarsk::records::NestingSolution& solution,
                       const std::vector<tarsk::Polygon>& part_polygons,
                       const tarsk::Polygon& sheet_polygon, std::size_t index);

}  // namespace tarsk::output
