#pragma once

// What every decoded entity record shares: the common header, extended data (XDATA), the
// parse result and the handle rule. Records are plain values owned by whoever holds them;
// nothing here depends on the tokenizer, so decoded records can outlive the reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Dravik {

// A point or vector in drawing units, read from the groups 1x, 2x, 3x of one last digit.
struct Point3 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    friend bool operator==(const Point3&, const Point3&) = default;
};

// Kind of one extended-data value; the value is also the group it came from (see XDataValue).
enum class XDataKind : std::uint8_t {
    String = 0,             // 1000
    ControlOpen = 1,        // 1002 whose text contains "{"
    ControlClose = 2,       // 1002 whose text holds no "{"
    LayerName = 3,          // 1003
    BinaryData = 4,         // 1004, raw value bytes
    Handle = 5,             // 1005, text kept unconverted
    Point = 6,              // 1010
    WorldPosition = 7,      // 1011
    WorldDisplacement = 8,  // 1012
    WorldDirection = 9,     // 1013
    Real = 10,              // 1040
    Distance = 11,          // 1041
    ScaleFactor = 12,       // 1042
    Int16 = 13,             // 1070, sign-extended
    Int32 = 14,             // 1071
};

// One extended-data value. Only the members of its kind are set; the others stay 0 / empty.
// x, y, z of the point kinds come from 1010-1013 and the 1020-1023 / 1030-1033 that follow.
struct XDataValue {
    std::uint8_t kind = 0;  // an XDataKind
    std::string text;       // String, LayerName, BinaryData, Handle
    double x = 0.0;         // point kinds
    double y = 0.0;
    double z = 0.0;
    double real = 0.0;         // Real, Distance, ScaleFactor
    std::int32_t integer = 0;  // Int16, Int32

    friend bool operator==(const XDataValue&, const XDataValue&) = default;
};

// One application's block of extended data, opened by a group 1001. Values met before any
// 1001 land in a block with an empty application name.
struct XDataApplication {
    std::string application;
    std::vector<XDataValue> values;

    friend bool operator==(const XDataApplication&, const XDataApplication&) = default;
};

// The header every entity record begins with. Defaults are those of an entity whose file
// omits the groups (colour -1 and lineweight -1 mean "not given", not "by layer").
struct EntityCommon {
    std::string layer;                            // 8
    std::string linetype;                         // 6
    std::string colour_name;                      // 430
    std::vector<XDataApplication> extended_data;  // 1000-1071
    std::uint64_t handle = 0;                     // 5, hexadecimal (ParseHandle)
    double linetype_scale = 1.0;                  // 48
    std::int32_t true_colour = 0;                 // 420
    std::int32_t transparency = 0;                // 440
    std::int16_t colour = -1;                     // 62
    std::int16_t lineweight = -1;                 // 370
    bool visible = true;                          // 60: visible when the value is 0
    bool paper_space = false;                     // 67: paper space when the value is not 0

    friend bool operator==(const EntityCommon&, const EntityCommon&) = default;
};

// Result of every entity parser. `record` is engaged when an entity was decoded (a LINE
// without an end point is not). `next_type` is the value of the group 0 that ended the
// entity, empty when the range ended first; it points into the reader's mapping and is
// valid only while that reader lives.
template <class Record>
struct EntityParseResult {
    std::optional<Record> record;
    std::string_view next_type;
};

// Handle text to a 64-bit handle: the leading run of hexadecimal digits. No digit gives 0,
// and so does a run that overflows 64 bits (an overflowing handle is garbage, and 0 is the
// value every caller already treats as "no handle"). Never reads past text.size().
std::uint64_t ParseHandle(std::string_view text);

}  // namespace Dravik
