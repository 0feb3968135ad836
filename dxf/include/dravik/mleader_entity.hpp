#pragma once

// The decoded record of MLEADER (also MULTILEADER) and its parser. A multileader's groups
// come in nested blocks opened and closed by marker groups: CONTEXT_DATA (the content), a
// LEADER per leader and a LEADER_LINE per line with its vertices. One group code means
// different things at different depths, so the parser tracks the block it is in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// Caps that bound the memory one hostile entity can take; items beyond them are dropped.
inline constexpr std::size_t kMaxMLeaderLineVertices = 1'000'000;
inline constexpr std::size_t kMaxMLeaderLines = 100'000;  // per leader
inline constexpr std::size_t kMaxMLeaderLeaders = 100'000;

// One LEADER_LINE block: only vertices closed by their group 30 are kept.
struct MLeaderLine {
    std::vector<Point3> vertices;  // 10, 20, 30
    std::int32_t value90 = -1;     // 90
    std::int32_t line_index = -1;  // 91
    std::int32_t value92 = 0;      // 92

    friend bool operator==(const MLeaderLine&, const MLeaderLine&) = default;
};

// One LEADER block; kept only when it holds at least one line.
struct MLeaderLeader {
    std::vector<MLeaderLine> lines;
    Point3 last_leader_point;               // 10, 20, 30
    Point3 dogleg_vector;                   // 11, 21, 31
    double dogleg_length = 0.0;             // 40
    bool has_last_leader_point = true;      // 290
    bool has_dogleg_vector = false;         // 291
    std::int32_t branch_index = 0;          // 90
    std::int32_t attachment_direction = 0;  // 271

    friend bool operator==(const MLeaderLeader&, const MLeaderLeader&) = default;
};

// Colour values meaning "by block" (C0000000) and "by layer" (C1000000).
inline constexpr std::int32_t kMLeaderColourByBlock = -1073741824;
inline constexpr std::int32_t kMLeaderColourByLayer = -1056964608;

// MLEADER. "Top" groups are read outside CONTEXT_DATA, "context" groups inside it but outside
// any LEADER.
struct MLeaderEntity {
    EntityCommon common;
    std::vector<MLeaderLeader> leaders;
    std::string text_contents;            // 304 at top or context level
    std::int32_t content_type = 2;        // top 172
    std::string context_text;             // context 302
    Point3 content_base_point;            // context 10, 20, 30
    double content_scale = 1.0;           // context 40
    double text_height = 0.0;             // context 41
    double text_rotation = 0.0;           // context 42
    Point3 text_location;                 // context 12, 22, 32
    Point3 text_direction;                // context 13, 23, 33
    std::string value3;                   // top 3
    std::uint64_t style_handle = 0;       // top and context 340, the last read
    std::int32_t leader_line_type = 1;    // top 170
    std::int32_t leader_line_weight = 1;  // top 171
    double arrowhead_size = 0.0;          // context 140
    double landing_gap = 0.0;             // context 145
    bool reserved_flag = true;
    std::uint64_t block_content_handle = 0;                   // context 341
    Point3 block_location;                                    // context 15, 25, 35
    double block_scale = 1.0;                                 // context 16
    double block_rotation = 0.0;                              // context 46
    double boundary_width = 0.0;                              // context 43
    double boundary_height = 0.0;                             // context 44
    double line_spacing_factor = 1.0;                         // context 45
    std::int32_t line_spacing_style = 1;                      // context 170
    std::int32_t text_colour = kMLeaderColourByBlock;         // context 90
    std::int32_t text_alignment = 1;                          // context 171
    std::int32_t flow_direction = 1;                          // context 172
    std::int32_t background_colour = kMLeaderColourByBlock;   // context 91
    double background_scale = 0.0;                            // context 141
    std::int32_t background_transparency = 0;                 // context 92
    bool has_text = true;                                     // context 290
    bool background_colour_on = false;                        // context 291
    bool background_fill_on = false;                          // context 292
    std::int32_t column_type = 0;                             // context 173
    bool auto_height = false;                                 // context 293
    double column_width = 0.0;                                // context 142
    double column_gutter = 0.0;                               // context 143
    bool column_flow_reversed = false;                        // context 294
    bool word_break = false;                                  // context 295
    bool has_block = false;                                   // context 296
    Point3 plane_origin;                                      // context 110, 120, 130
    Point3 plane_x_axis;                                      // context 111, 121, 131
    Point3 plane_y_axis;                                      // context 112, 122, 132
    bool plane_normal_reversed = false;                       // context 297
    Point3 text_normal;                                       // context 11, 21, 31
    std::int32_t version = 2;                                 // top 270
    std::int32_t property_override_flags = 0;                 // top 90
    std::int32_t leader_line_colour = kMLeaderColourByLayer;  // top 91
    std::uint64_t leader_line_type_handle = 0;                // top 341
    std::uint64_t text_style_handle = 0;                      // top 343
    std::uint64_t reserved_handle = 0;
    bool enable_landing = true;             // top 290
    bool enable_dogleg = true;              // top 291
    std::int32_t text_left_attachment = 0;  // top 173
    std::int32_t text_angle_type = 1;       // top 174
    std::int32_t text_alignment_type = 0;   // top 175
    std::int32_t reserved_colour = kMLeaderColourByLayer;
    std::uint64_t reserved_values[4] = {0, 0, 0, 0};
    std::int32_t bottom_text_attachment = 9;  // top 272
    std::int32_t top_text_attachment = 9;     // top 273
    bool extend_leader_to_text = false;       // top 295

    friend bool operator==(const MLeaderEntity&, const MLeaderEntity&) = default;
};

// MLEADER and MULTILEADER; always engaged. Unbalanced markers are tolerated: a block left
// open is closed when the entity ends.
EntityParseResult<MLeaderEntity> ParseMLeaderEntity(Tokenizer& tokenizer);

}  // namespace Dravik
