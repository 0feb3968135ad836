#pragma once

// The decoded HATCH record and its parser. The common hatch (one polyline boundary of at most
// 16 vertices, solid or a built-in pattern) lives wholly inside the record; larger or richer
// hatches (more paths, edge paths, pattern lines, a pattern outside the built-in table) keep
// that data in a separately allocated extended block, owned by the record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// Caps that bound what one hostile hatch can take; items beyond them are dropped.
inline constexpr std::size_t kHatchInlineVertices = 16;
inline constexpr std::size_t kMaxHatchPathVertices = 1'000'000;
inline constexpr std::size_t kMaxHatchEdgesPerPath = 100'000;
inline constexpr std::size_t kMaxHatchSplineControlPoints = 100'000;
inline constexpr std::size_t kMaxHatchSplineKnots = 1'000'000;
inline constexpr std::size_t kMaxHatchPatternLines = 1'000;
inline constexpr std::size_t kMaxHatchDashes = 100;
inline constexpr std::size_t kMaxHatchPaths = 100'000;

enum class HatchFillKind : std::uint8_t {
    Solid = 0,     // solid fill, no extended block
    Pattern = 1,   // built-in pattern, no extended block
    Extended = 2,  // the extended block holds boundary data or a pattern name of its own
};

enum class HatchEdgeType : std::uint8_t { Line = 0, CircularArc = 1, EllipticArc = 2, Spline = 3 };

// A boundary vertex; also a spline control point (bulge unused).
struct HatchVertex {
    double x = 0.0;
    double y = 0.0;
    double bulge = 0.0;

    friend bool operator==(const HatchVertex&, const HatchVertex&) = default;
};

// One edge of an edge path; only the members of its type are set. Angles in radians.
struct HatchEdge {
    HatchEdgeType type = HatchEdgeType::Line;
    double line_start_x = 0.0;                // 10
    double line_start_y = 0.0;                // 20
    double line_end_x = 0.0;                  // 11
    double line_end_y = 0.0;                  // 21
    double arc_centre_x = 0.0;                // 10
    double arc_centre_y = 0.0;                // 20
    double arc_radius = 0.0;                  // 40
    double arc_start_angle = 0.0;             // 50
    double arc_end_angle = 0.0;               // 51
    bool arc_counter_clockwise = true;        // 73
    double ellipse_centre_x = 0.0;            // 10
    double ellipse_centre_y = 0.0;            // 20
    double ellipse_major_x = 1.0;             // 11, relative to the centre
    double ellipse_major_y = 0.0;             // 21
    double ellipse_axis_ratio = 1.0;          // 40
    double ellipse_start_angle = 0.0;         // 50
    double ellipse_end_angle = 0.0;           // 51
    bool ellipse_counter_clockwise = true;    // 73
    std::vector<HatchVertex> control_points;  // 10, 20 (bulge 0)
    std::vector<double> knots;                // 40
    std::vector<double> weights;              // no group fills it
    std::int32_t degree = 3;                  // 94
    bool rational = false;                    // no group sets it
    bool periodic = false;                    // no group sets it

    friend bool operator==(const HatchEdge&, const HatchEdge&) = default;
};

struct HatchPolylinePath {
    std::vector<HatchVertex> vertices;
    bool closed = true;     // 73
    bool external = false;  // bit 0 of the path's 92

    friend bool operator==(const HatchPolylinePath&, const HatchPolylinePath&) = default;
};

struct HatchEdgePath {
    std::vector<HatchEdge> edges;
    bool external = false;  // bit 0 of the path's 92

    friend bool operator==(const HatchEdgePath&, const HatchEdgePath&) = default;
};

// One line of a pattern definition.
struct HatchPatternLine {
    double angle = 0.0;          // 53
    double base_x = 0.0;         // 43
    double base_y = 0.0;         // 44
    double offset_x = 0.0;       // 45
    double offset_y = 0.0;       // 46
    std::vector<double> dashes;  // 49

    friend bool operator==(const HatchPatternLine&, const HatchPatternLine&) = default;
};

struct HatchExtendedData {
    std::vector<HatchPolylinePath> polyline_paths;
    std::vector<HatchEdgePath> edge_paths;
    std::string pattern_name;  // only for a name outside the built-in table
    std::vector<HatchPatternLine> pattern_lines;

    friend bool operator==(const HatchExtendedData&, const HatchExtendedData&) = default;
};

// HATCH. Move-only: it owns its extended block (null for the common hatch).
struct HatchEntity {
    EntityCommon common;
    HatchFillKind fill_kind = HatchFillKind::Solid;
    std::array<double, 6> reserved{};
    std::array<HatchVertex, kHatchInlineVertices> inline_vertices{};  // the first path only
    std::uint8_t inline_vertex_count = 0;
    bool has_boundary = false;
    std::uint8_t pattern_index = 0;  // into HatchPatternNames; 255 for a name outside it
    double pattern_angle = 0.0;      // 52
    double pattern_scale = 1.0;      // 41
    bool gradient = false;           // 450 == 1
    std::int32_t group452 = 0;
    std::int32_t group453 = 0;
    double gradient_angle = 0.0;    // 460
    bool gradient_shifted = false;  // 461 == 1
    double gradient_tint = 0.0;     // 462
    std::string gradient_name;      // 470
    bool group451 = false;          // 451 != 0
    std::int32_t group463_first = 0;
    std::int32_t group463_second = 0;
    std::unique_ptr<HatchExtendedData> extended;

    // Deep comparison: the extended blocks are compared by value.
    friend bool operator==(const HatchEntity& a, const HatchEntity& b);
};

// The built-in pattern names (SOLID 0, ANSI31 1 ... CROSS 19), compared exactly. Built on
// first use, safely under concurrent first use, and only read afterwards.
const std::unordered_map<std::string_view, std::uint8_t>& HatchPatternNames();

// HATCH; always engaged. Never rejects input; only tokenizer errors escape.
EntityParseResult<HatchEntity> ParseHatchEntity(Tokenizer& tokenizer);

}  // namespace Dravik
