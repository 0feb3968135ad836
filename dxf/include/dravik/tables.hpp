#pragma once

// Records of the TABLES section (layers, block records, dimension styles, linetypes, text
// styles, views, user coordinate systems, viewports and application ids) and the parser that
// reads them. Values are stored as the file gives them; nothing is interpreted.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/block.hpp"
#include "dravik/layer.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// DIMSTYLE. The defaults of a record that omits a group are the format's own defaults for
// the tolerance and text-placement variables, 0 elsewhere.
struct DimStyleRecord {
    std::string name;                             // 2
    double scale = 0.0;                           // 40  DIMSCALE
    double arrow_size = 0.0;                      // 41  DIMASZ
    double text_height = 0.0;                     // 140 DIMTXT
    double extension_line_offset = 0.0;           // 42  DIMEXO
    double extension_line_extension = 0.0;        // 44  DIMEXE
    double text_gap = 0.0;                        // 147 DIMGAP
    std::int16_t decimal_places = 0;              // 271 DIMDEC
    std::int16_t linear_unit_format = 0;          // 277 DIMLUNIT
    std::uint16_t flags = 0;                      // 70
    std::int16_t tolerances_shown = 0;            // 71  DIMTOL
    std::int16_t tolerance_decimal_places = 4;    // 272 DIMTDEC
    double tolerance_text_scale = 1.0;            // 146 DIMTFAC
    std::int16_t tolerance_zero_suppression = 0;  // 284 DIMTZIN
    std::int16_t text_above_line = 0;             // 77  DIMTAD
    std::int16_t text_inside_horizontal = 1;      // 73  DIMTIH
    std::int16_t text_outside_horizontal = 1;     // 74  DIMTOH

    friend bool operator==(const DimStyleRecord&, const DimStyleRecord&) = default;
};

// Most dash elements kept per linetype; a real pattern has a dozen at most.
inline constexpr std::size_t kMaxLineTypeElements = 10'000;

// LTYPE. Pattern lengths in file order, one per group 49 (negative: a gap).
struct LTypeRecord {
    std::string name;                     // 2
    std::string description;              // 3
    std::vector<double> pattern_lengths;  // 49, appended

    friend bool operator==(const LTypeRecord&, const LTypeRecord&) = default;
};

// STYLE (text style). A width factor of 0 means the file gave none.
struct StyleRecord {
    std::string name;            // 2
    std::string font_file;       // 3
    std::string big_font_file;   // 4
    double fixed_height = 0.0;   // 40
    double width_factor = 0.0;   // 41
    double oblique_angle = 0.0;  // 50, degrees
    std::uint16_t flags = 0;     // 70

    friend bool operator==(const StyleRecord&, const StyleRecord&) = default;
};

// VIEW (named view).
struct ViewRecord {
    std::string name;          // 2
    double centre_x = 0.0;     // 10
    double centre_y = 0.0;     // 20
    double height = 0.0;       // 40
    double width = 0.0;        // 41
    Point3 view_direction;     // 11, 21, 31
    Point3 target;             // 12, 22, 32
    double lens_length = 0.0;  // 42
    double twist_angle = 0.0;  // 50
    std::uint16_t flags = 0;   // 70

    friend bool operator==(const ViewRecord&, const ViewRecord&) = default;
};

// UCS (user coordinate system).
struct UcsRecord {
    std::string name;                    // 2
    Point3 origin;                       // 10, 20, 30
    Point3 x_axis;                       // 11, 21, 31
    Point3 y_axis;                       // 12, 22, 32
    std::int16_t orthographic_type = 0;  // 71
    std::uint16_t flags = 0;             // 70

    friend bool operator==(const UcsRecord&, const UcsRecord&) = default;
};

// VPORT (viewport configuration).
struct VPortRecord {
    std::string name;             // 2
    double lower_left_x = 0.0;    // 10
    double lower_left_y = 0.0;    // 20
    double upper_right_x = 0.0;   // 11
    double upper_right_y = 0.0;   // 21
    double view_centre_x = 0.0;   // 12
    double view_centre_y = 0.0;   // 22
    double snap_base_x = 0.0;     // 13
    double snap_base_y = 0.0;     // 23
    double view_height = 0.0;     // 40
    double aspect_ratio = 0.0;    // 41
    double snap_spacing_x = 0.0;  // 14
    double snap_spacing_y = 0.0;  // 24
    double grid_spacing_x = 0.0;  // 15
    double grid_spacing_y = 0.0;  // 25
    Point3 view_direction;        // 16, 26, 36
    double snap_rotation = 0.0;   // 51
    std::uint16_t flags = 0;      // 70

    friend bool operator==(const VPortRecord&, const VPortRecord&) = default;
};

// APPID (registered application name).
struct AppIdRecord {
    std::string name;         // 2
    std::uint16_t flags = 0;  // 70

    friend bool operator==(const AppIdRecord&, const AppIdRecord&) = default;
};

// Records of one table type in file order, and the position of the last record of each name
// (an earlier record of the name stays in the list).
template <class Record>
struct NamedRecords {
    std::vector<Record> records;
    NamePositions positions;

    // The last record of `name`, or nullptr; the pointer dies with the next change.
    const Record* Find(std::string_view name) const {
        const auto it = positions.find(name);
        return it == positions.end() ? nullptr : &records[it->second];
    }

    friend bool operator==(const NamedRecords&, const NamedRecords&) = default;
};

// Most records kept per table type. Each record takes a few bytes of the file at least, so
// only a hostile file reaches it; records beyond it are dropped without a message.
inline constexpr std::size_t kMaxTableRecords = 1'000'000;

// Everything the TABLES section defines. Layers keep every record (equal and empty names
// too) without a name map; block records go into the block table that BLOCKS completes.
struct SymbolTables {
    std::vector<Layer> layers;
    BlockTable blocks;
    NamedRecords<DimStyleRecord> dim_styles;
    NamedRecords<LTypeRecord> line_types;
    NamedRecords<StyleRecord> text_styles;
    NamedRecords<ViewRecord> views;
    NamedRecords<UcsRecord> ucs;
    NamedRecords<VPortRecord> viewports;
    NamedRecords<AppIdRecord> app_ids;

    friend bool operator==(const SymbolTables&, const SymbolTables&) = default;
};

// Reads a TABLES section into `tables` (appending). The record type is chosen by each
// record's group 0 alone, not by the table's name. Never rejects input: unknown records and
// groups are skipped and malformed numbers convert leniently. Tokenizer errors pass through.
void ParseTablesSection(Tokenizer& tokenizer, SymbolTables& tables);

}  // namespace Dravik
