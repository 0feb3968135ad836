#pragma once

// Decoded records of INSERT (and MINSERT) and 3DFACE, and their parsers. Both are plain
// field records: every group sets its field, a repeated group overwrites, and the parsers
// always return an engaged record. Only tokenizer errors escape, as Dravik::Exception.

#include <cstdint>
#include <string>

#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// INSERT or MINSERT: a placed block reference. The ATTRIB entities that follow are entities
// of their own.
struct InsertEntity {
    EntityCommon common;
    std::string block_name;           // 2
    Point3 insertion_point;           // 10, 20, 30
    Point3 extrusion{0.0, 0.0, 1.0};  // 210, 220, 230
    double x_scale = 1.0;             // 41
    double y_scale = 1.0;             // 42
    double z_scale = 1.0;             // 43
    double rotation = 0.0;            // 50, degrees
    std::int32_t column_count = 1;    // 70
    std::int32_t row_count = 1;       // 71
    double column_spacing = 0.0;      // 44
    double row_spacing = 0.0;         // 45
    bool attributes_follow = false;   // 66, true when not 0

    friend bool operator==(const InsertEntity&, const InsertEntity&) = default;
};

// 3DFACE. A missing fourth corner stays (0, 0, 0); it is not copied from the third.
struct Face3dEntity {
    EntityCommon common;
    Point3 first;                      // 10, 20, 30
    Point3 second;                     // 11, 21, 31
    Point3 third;                      // 12, 22, 32
    Point3 fourth;                     // 13, 23, 33
    std::int32_t invisible_edges = 0;  // 70

    friend bool operator==(const Face3dEntity&, const Face3dEntity&) = default;
};

// INSERT and MINSERT; always engaged.
EntityParseResult<InsertEntity> ParseInsertEntity(Tokenizer& tokenizer);
// 3DFACE; always engaged.
EntityParseResult<Face3dEntity> ParseFace3dEntity(Tokenizer& tokenizer);

}  // namespace Dravik
