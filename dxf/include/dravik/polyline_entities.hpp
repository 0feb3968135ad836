#pragma once

// Decoded records of the entities that carry lists of vertices: the old-style POLYLINE with
// its VERTEX records, the multiline MLINE, the multi-path MPOLYGON and the subdivision MESH.
// Every field has a deterministic default, also those whose group the file may omit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dravik/entity_common.hpp"

namespace Dravik {

// Caps that bound the memory one hostile entity can take; items beyond them are dropped.
inline constexpr std::size_t kMaxPolylineVertices = 1'000'000;
inline constexpr std::size_t kMaxMeshVertices = 1'000'000;
inline constexpr std::size_t kMaxMeshFaces = 1'000'000;
inline constexpr std::size_t kMaxMeshFaceIndices = 10'000;
inline constexpr std::size_t kMaxMeshProxyChunks = 100'000;
inline constexpr std::size_t kMaxMLineVertices = 1'000'000;
inline constexpr std::size_t kMaxMLineValuesPerVertex = 10'000;  // parameters, elements
inline constexpr std::size_t kMaxMLineElementValues = 10'000;    // parameters, fill values
inline constexpr std::size_t kMaxMPolygonPaths = 100'000;
inline constexpr std::size_t kMaxMPolygonPathValues = 1'000'000;  // vertices, bulges per path

// One VERTEX record of a POLYLINE. Its common header holds only the handle (5), layer (8)
// and colour (62); a vertex keeps no linetype or extended data.
struct PolylineVertex {
    EntityCommon common;
    double x = 0.0;                  // 10
    double y = 0.0;                  // 20
    double z = 0.0;                  // 30
    double start_width = 0.0;        // 40
    double end_width = 0.0;          // 41
    double bulge = 0.0;              // 42
    double tangent_direction = 0.0;  // 50
    std::int32_t flags = 0;          // 70
    std::int32_t face_index1 = 0;    // 71, polyface mesh faces only
    std::int32_t face_index2 = 0;    // 72
    std::int32_t face_index3 = 0;    // 73
    std::int32_t face_index4 = 0;    // 74

    friend bool operator==(const PolylineVertex&, const PolylineVertex&) = default;
};

// POLYLINE with its VERTEX records (in file order). Bit 0 of the flags (1) marks a closed
// polyline. The extrusion stays (0, 0, 0) when 210-230 are absent: callers must treat a zero
// extrusion as "not given", i.e. +Z.
struct PolylineEntity {
    EntityCommon common;
    std::vector<PolylineVertex> vertices;
    std::int32_t flags = 0;                // 70
    double default_start_width = 0.0;      // 40
    double default_end_width = 0.0;        // 41
    double thickness = 0.0;                // 39
    Point3 extrusion;                      // 210, 220, 230
    std::int32_t mesh_m_vertex_count = 0;  // 71
    std::int32_t mesh_n_vertex_count = 0;  // 72
    std::int32_t smooth_surface_type = 0;  // 75

    friend bool operator==(const PolylineEntity&, const PolylineEntity&) = default;
};

// One element (line) of an MLINE vertex.
struct MLineElement {
    std::vector<double> parameters;            // 41
    std::vector<double> area_fill_parameters;  // 42

    friend bool operator==(const MLineElement&, const MLineElement&) = default;
};

// One vertex of an MLINE; `parameters` holds every 41 of the vertex, of all its elements.
struct MLineVertex {
    Point3 position;         // 11, 21, 31
    Point3 direction;        // 12, 22, 32
    Point3 miter_direction;  // 13, 23, 33
    std::vector<double> parameters;
    std::vector<MLineElement> elements;

    friend bool operator==(const MLineVertex&, const MLineVertex&) = default;
};

// MLINE. The counts 72 and 73 are kept as the file states them; the lists hold what the file
// actually gives. Its common header holds only 5, 8, 60 and 67.
struct MLineEntity {
    EntityCommon common;
    std::string style_name = "STANDARD";  // 2
    std::uint64_t style_handle = 0;       // 340
    double scale = 1.0;                   // 40
    std::int32_t justification = 0;       // 70
    std::int32_t flags = 0;               // 71
    std::int32_t vertex_count = 0;        // 72
    std::int32_t element_count = 0;       // 73
    Point3 start_point;                   // 10, 20, 30
    Point3 extrusion{0.0, 0.0, 1.0};      // 210, 220, 230
    std::vector<MLineVertex> vertices;

    friend bool operator==(const MLineEntity&, const MLineEntity&) = default;
};

// A vertex of an MPOLYGON path.
struct MPolygonVertex {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const MPolygonVertex&, const MPolygonVertex&) = default;
};

// One boundary path of an MPOLYGON. The bulges are the 42 groups read while the path was
// current, in order; they are not paired with the vertices.
struct MPolygonPath {
    std::vector<MPolygonVertex> vertices;
    std::vector<double> bulges;
    bool outer = false;  // true for the first path stored

    friend bool operator==(const MPolygonPath&, const MPolygonPath&) = default;
};

// MPOLYGON. Its common header holds only 5, 8, 60, 62 and 67; the colour defaults to 256
// (by layer).
struct MPolygonEntity {
    EntityCommon common;
    double elevation_point_x = 0.0;
    double elevation_point_y = 0.0;
    double elevation_point_z = 0.0;   // 30 before the first 91
    double elevation = 0.0;           // the same 30
    Point3 extrusion{0.0, 0.0, 1.0};  // 210, 220, 230
    std::int32_t flag71 = 0;          // 71
    std::string pattern_name;         // 2
    double pattern_angle = 0.0;       // 52
    double pattern_scale = 1.0;       // 41
    std::int32_t solid_fill = 1;      // 70, the last of the entity
    std::vector<MPolygonPath> paths;

    friend bool operator==(const MPolygonEntity&, const MPolygonEntity&) = default;
};

// MESH (subdivision mesh). A face is the list of its vertex indices.
struct MeshEntity {
    EntityCommon common;
    std::vector<Point3> vertices;                  // 10, 20, 30
    std::vector<std::vector<std::int32_t>> faces;  // 93 then 90s: size, indices, ...
    std::vector<std::string> proxy_graphics;       // 310, value text of each chunk
    std::int64_t proxy_graphics_size = 0;          // 160
    std::int32_t vertex_count = 0;                 // 92
    std::int32_t subdivision_level = 0;            // 91

    friend bool operator==(const MeshEntity&, const MeshEntity&) = default;
};

}  // namespace Dravik
