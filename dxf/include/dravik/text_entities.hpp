#pragma once

// Decoded records of the annotation entities TEXT, MTEXT, DIMENSION, ARC_DIMENSION and
// LEADER, and their parsers. Numbers and text are stored as the file gives them: MTEXT
// formatting codes and field codes are not interpreted. Every field has a deterministic
// default, also those whose group a file may omit, so that two decodes of one entity compare
// equal. The parsers always return an engaged record; only tokenizer errors escape, as
// Dravik::Exception.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// Most LEADER vertices kept; later ones are dropped.
inline constexpr std::size_t kMaxLeaderVertices = 1'000'000;

// TEXT (also the shape of ATTRIB and ATTDEF text). With a horizontal justification other
// than 0 and an alignment point read from group 11, the parser moves the first alignment
// point onto the second (1, 2, 4) or derives the rotation from the two points (3 aligned,
// 5 fit).
struct TextEntity {
    EntityCommon common;
    std::string text;                           // 1
    Point3 first_alignment;                     // 10, 20, 30
    Point3 second_alignment;                    // 11, 21, 31
    double height = 0.0;                        // 40
    double rotation = 0.0;                      // 50, degrees, or derived
    double width_factor = 1.0;                  // 41
    double oblique_angle = 0.0;                 // 51
    double thickness = 0.0;                     // 39
    Point3 extrusion;                           // 210, 220, 230; (0, 0, 0) when absent
    std::string style;                          // 7
    std::int32_t horizontal_justification = 0;  // 72
    std::int32_t vertical_justification = 0;    // 73
    std::int32_t generation_flags = 0;          // 71

    friend bool operator==(const TextEntity&, const TextEntity&) = default;
};

// MTEXT. The text is every group 3 and 1 joined in file order, nothing between.
struct MTextEntity {
    EntityCommon common;
    std::string text;                          // 3 and 1
    Point3 insertion_point;                    // 10, 20, 30
    Point3 extrusion;                          // 210, 220, 230; (0, 0, 0) when absent
    double height = 0.0;                       // 40
    double reference_width = 0.0;              // 41
    double rotation = 0.0;                     // 50, degrees
    std::int32_t attachment_point = 1;         // 71 (1 top left)
    std::string style;                         // 7
    std::int32_t drawing_direction = 1;        // 72
    std::int32_t line_spacing_style = 1;       // 73
    double spacing_factor = 1.0;               // no group sets it
    double defined_height = 0.0;               // 43
    std::int32_t background_fill_flags = 0;    // 90
    std::int16_t background_colour = 0;        // 63
    double fill_box_scale = 1.5;               // 45
    std::int32_t background_true_colour = 0;   // 421
    std::string background_colour_name;        // 431
    std::int32_t background_transparency = 0;  // 441
    std::int32_t column_type = 0;              // 75
    std::int32_t column_count = 0;             // 76
    double value44 = 0.0;                      // 44
    double value46 = 0.0;                      // 46
    bool column_auto_height = false;           // 79, true when not 0

    friend bool operator==(const MTextEntity&, const MTextEntity&) = default;
};

// The kind of a DIMENSION: the low four bits of its group 70.
enum class DimensionKind : std::int32_t {
    Linear = 0,  // rotated, horizontal or vertical
    Aligned = 1,
    Angular = 2,
    Diameter = 3,
    Radius = 4,
    Angular3Point = 5,
    Ordinate = 6,
};

// DIMENSION. Group 48 is this record's own value: the common linetype scale stays 1.0.
struct DimensionEntity {
    EntityCommon common;
    DimensionKind kind = DimensionKind::Linear;  // 70 & 0x0F when 0..6
    Point3 point13;                              // 13, 23, 33
    Point3 point14;                              // 14, 24, 34
    Point3 point15;                              // 15, 25, 35
    Point3 point16;                              // 16, 26, 36
    Point3 definition_point;                     // 10, 20, 30
    Point3 text_middle_point;                    // 11, 21, 31
    std::string text;                            // 1
    double measurement = 0.0;                    // 42
    double value47 = 0.0;                        // 47
    double value48 = 0.0;                        // 48
    double rotation_angle = 0.0;                 // 50
    double text_rotation = 0.0;                  // 53
    double oblique_angle = 0.0;                  // 52
    double leader_length = 0.0;                  // 40
    double horizontal_direction = 0.0;           // 51
    std::string block_name;                      // 2
    std::int16_t attachment_point = 0;           // 71
    std::int16_t line_spacing_style = 0;         // 72
    double line_spacing_factor = 1.0;            // 41
    Point3 extrusion{0.0, 0.0, 1.0};             // 210, 220, 230
    std::string dimension_style;                 // 3
    bool ordinate_x_type = false;                // bit 6 of 70, ordinate only
    std::int32_t flags = 0;                      // 70, the whole value
    std::int16_t version = 0;                    // 280
    std::int16_t value73 = 0;                    // 73
    std::int16_t value74 = 0;                    // 74
    std::int16_t value75 = 0;                    // 75

    friend bool operator==(const DimensionEntity&, const DimensionEntity&) = default;
};

// ARC_DIMENSION.
struct ArcDimensionEntity {
    EntityCommon common;
    Point3 definition_point;      // 10, 20, 30
    Point3 point13;               // 13, 23, 33
    Point3 point14;               // 14, 24, 34
    Point3 point15;               // 15, 25, 35
    Point3 point16;               // 16, 26, 36
    Point3 text_middle_point;     // 11, 21, 31
    std::string text;             // 1
    double measurement = 0.0;     // 42
    std::string dimension_style;  // 3
    std::int32_t arc_flags = 0;   // 90
    bool flag288 = false;         // 288, true when not 0

    friend bool operator==(const ArcDimensionEntity&, const ArcDimensionEntity&) = default;
};

// LEADER. A vertex starts at each group 10; 20 and 30 set the vertex being read. The fields
// without a group are never read from the file and keep their defaults.
struct LeaderEntity {
    EntityCommon common;
    std::vector<Point3> vertices;          // 10, 20, 30; at most kMaxLeaderVertices
    std::string annotation_handle;         // 340, the text as read
    std::int32_t arrowhead_flag = 1;       // 71
    std::int32_t path_type = 0;            // 72 (0 straight segments)
    std::int32_t creation_flag = 0;        // 73
    std::int32_t hook_line_direction = 1;  // 74
    std::int32_t hook_line_flag = 0;       // 75
    std::string dimension_style;           // 3
    double text_height = 0.0;
    double text_width = 0.0;
    std::int32_t vertex_count = 0;
    std::int32_t colour = 0;
    Point3 normal{0.0, 0.0, 1.0};
    Point3 horizontal_direction{1.0, 0.0, 0.0};
    Point3 block_offset;

    friend bool operator==(const LeaderEntity&, const LeaderEntity&) = default;
};

// TEXT; always engaged.
EntityParseResult<TextEntity> ParseTextEntity(Tokenizer& tokenizer);
// MTEXT; always engaged.
EntityParseResult<MTextEntity> ParseMTextEntity(Tokenizer& tokenizer);
// DIMENSION; always engaged.
EntityParseResult<DimensionEntity> ParseDimensionEntity(Tokenizer& tokenizer);
// ARC_DIMENSION; always engaged.
EntityParseResult<ArcDimensionEntity> ParseArcDimensionEntity(Tokenizer& tokenizer);
// LEADER; always engaged.
EntityParseResult<LeaderEntity> ParseLeaderEntity(Tokenizer& tokenizer);

}  // namespace Dravik
