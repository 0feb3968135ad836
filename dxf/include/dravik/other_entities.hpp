#pragma once

// Decoded records of RAY and XLINE, SOLID and TRACE, ACAD_TABLE, TOLERANCE, VIEWPORT and
// WIPEOUT, and their parsers. RAY/XLINE and SOLID/TRACE share one record and one parser each;
// the caller knows which type it asked for. Some parsers read only part of the common header
// (see each record). All parsers always return an engaged record; only tokenizer errors
// escape, as Dravik::Exception.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// Caps that bound the memory one hostile entity can take; items beyond them are dropped.
inline constexpr std::size_t kMaxViewportFrozenLayers = 10'000;
inline constexpr std::size_t kMaxWipeoutBoundaryPoints = 1'000'000;
inline constexpr std::size_t kMaxTableCells = 1'000'000;
inline constexpr std::size_t kMaxTableRowsOrColumns = 100'000;  // row heights, column widths
inline constexpr std::size_t kMaxTableCellText = 1u << 20;      // bytes of one cell's text

// RAY and XLINE.
struct RayEntity {
    EntityCommon common;
    Point3 base_point;  // 10, 20, 30
    Point3 direction;   // 11, 21, 31

    friend bool operator==(const RayEntity&, const RayEntity&) = default;
};

// SOLID and TRACE: four corners in file order (the third and fourth cross over).
struct SolidEntity {
    EntityCommon common;
    Point3 corners[4];       // 10.., 11.., 12.., 13..
    double thickness = 0.0;  // 39
    Point3 extrusion;        // 210, 220, 230; (0, 0, 0) when absent

    friend bool operator==(const SolidEntity&, const SolidEntity&) = default;
};

// TOLERANCE. Of the common header only 5, 8, 60 and 67 are read.
struct ToleranceEntity {
    EntityCommon common;
    std::string dimension_style = "STANDARD";  // 3
    Point3 insertion_point;                    // 10, 20, 30
    Point3 x_axis{1.0, 0.0, 0.0};              // 11, 21, 31
    Point3 extrusion{0.0, 0.0, 1.0};           // 210, 220, 230
    std::string text;                          // 1

    friend bool operator==(const ToleranceEntity&, const ToleranceEntity&) = default;
};

// VIEWPORT. The common header without 430; colour 7 when absent; 370 read as a 32-bit value
// whose low 16 bits are kept.
struct ViewportEntity {
    EntityCommon common;
    Point3 centre;                             // 10, 20, 30
    double width = 1.0;                        // 40
    double height = 1.0;                       // 41
    Point3 view_centre;                        // 12, 22, 32
    Point3 view_direction{0.0, 0.0, 1.0};      // 16, 26, 36
    Point3 view_target;                        // 17, 27, 37
    double view_height = 1.0;                  // 45
    double twist_angle = 0.0;                  // 51
    std::int32_t status = 0;                   // 68
    std::int32_t id = 0;                       // 69
    std::int32_t ucs_per_viewport = 0;         // 71
    std::vector<std::uint64_t> frozen_layers;  // 331, at most kMaxViewportFrozenLayers
    double snap_base[2] = {0.0, 0.0};          // 13, 23
    double snap_spacing[2] = {0.0, 0.0};       // 14, 24
    double grid_spacing[2] = {0.0, 0.0};       // 15, 25
    Point3 ucs_origin;                         // 110, 120, 130
    Point3 ucs_x_axis{1.0, 0.0, 0.0};          // 111, 121, 131
    Point3 ucs_y_axis{0.0, 1.0, 0.0};          // 112, 122, 132

    ViewportEntity() { common.colour = 7; }
    friend bool operator==(const ViewportEntity&, const ViewportEntity&) = default;
};

// One point of a WIPEOUT clip boundary.
struct Point2 {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Point2&, const Point2&) = default;
};

// WIPEOUT. Of the common header only 5, 8, 60 and 67 are read. A boundary point is a 14
// followed by its 24; a 14 without its 24 takes the last y read.
struct WipeoutEntity {
    EntityCommon common;
    Point3 insertion_point;             // 10, 20, 30
    Point3 u_vector{1.0, 0.0, 0.0};     // 11, 21, 31
    Point3 v_vector{0.0, 1.0, 0.0};     // 12, 22, 32
    double image_size[2] = {1.0, 1.0};  // 13, 23
    std::vector<Point2> clip_boundary;  // 14, 24; at most kMaxWipeoutBoundaryPoints
    std::int32_t clipping_state = 1;    // 280
    std::int32_t display_flags = 0;     // 70

    friend bool operator==(const WipeoutEntity&, const WipeoutEntity&) = default;
};

// One cell of an ACAD_TABLE, opened by its group 171.
struct TableCell {
    std::string text;                       // 1 replaces, 302 appends
    std::int32_t cell_type = 1;             // 171
    std::int32_t alignment = 0;             // 170
    std::int32_t merged_value = 0;          // 173
    std::int16_t colour = 256;              // 62, low 16 bits
    std::int16_t background_colour = 256;   // 63, low 16 bits
    double block_scale = 0.0;               // 144
    std::string value_text300;              // 300
    std::uint64_t block_record_handle = 0;  // 340
    std::uint64_t field_handle = 0;         // 344
    std::int32_t flags90 = 0;               // 90
    std::int32_t flags93 = 0;               // 93
    std::int32_t flags94 = 0;               // 94
    std::int16_t autofit = 0;               // 174
    std::int16_t merged_width = 0;          // 175
    std::int16_t merged_height = 0;         // 176
    std::int16_t override_flag = 0;         // 177
    std::string value_text301;              // 301
    std::string value_text304;              // 304
    std::uint64_t handle331 = 0;            // 331

    friend bool operator==(const TableCell&, const TableCell&) = default;
};

// ACAD_TABLE. Of the common header only 5, 8, 60, 62 (outside cells) and 67 are read. Groups
// mean different things before any subclass marker (section 0), after AcDbBlockReference (1)
// and after AcDbTable (2).
struct TableEntity {
    EntityCommon common;
    Point3 insertion_point;                      // 10, 20, 30 (sections 0, 1)
    Point3 horizontal_direction{1.0, 0.0, 0.0};  // 11, 21, 31 (sections 0, 2)
    std::string table_style;                     // 342, or 2 in section 0
    std::string block_name;                      // 2 in section 1
    std::string owner_block_record;              // 343
    std::int32_t rows = 0;                       // the first 91
    std::int32_t columns = 0;                    // 92 while still 0
    double height = 0.0;                         // sum of the row heights
    double width = 0.0;                          // sum of the column widths
    std::vector<double> row_heights;             // 141
    std::vector<double> column_widths;           // 142 after the row count
    std::vector<TableCell> cells;                // at most kMaxTableCells

    friend bool operator==(const TableEntity&, const TableEntity&) = default;
};

// RAY and XLINE; always engaged.
EntityParseResult<RayEntity> ParseRayEntity(Tokenizer& tokenizer);
// SOLID and TRACE; always engaged.
EntityParseResult<SolidEntity> ParseSolidEntity(Tokenizer& tokenizer);
// ACAD_TABLE; always engaged.
EntityParseResult<TableEntity> ParseTableEntity(Tokenizer& tokenizer);
// TOLERANCE; always engaged.
EntityParseResult<ToleranceEntity> ParseToleranceEntity(Tokenizer& tokenizer);
// VIEWPORT; always engaged.
EntityParseResult<ViewportEntity> ParseViewportEntity(Tokenizer& tokenizer);
// WIPEOUT; always engaged.
EntityParseResult<WipeoutEntity> ParseWipeoutEntity(Tokenizer& tokenizer);

}  // namespace Dravik
