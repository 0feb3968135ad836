#include "dravik/polyline_parsers.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "entity_parser_frame.hpp"
#include "hex_text.hpp"

namespace Dravik {
namespace {

using detail::AxisOf;
using detail::Engaged;
using detail::ExtrusionAxis;
using detail::IsExtrusionGroup;
using detail::ReadEntityGroups;
using detail::SetAxis;

template <class T>
void AppendCapped(std::vector<T>& list, T value, std::size_t cap) {
    if (list.size() < cap) list.push_back(std::move(value));
}

// Common header groups that MLINE and MPOLYGON do not keep: taken here so that the shared
// loop does not store them, and dropped.
bool IsUnkeptCommonGroup(std::int32_t code) {
    return code == 6 || code == 48 || code == 370 || code == 420 || code == 430 || code == 440;
}

// A chunk's text: ASCII DXF writes it as hexadecimal; binary DXF holds the bytes, which are
// written out the same way so that both encodings of one file decode alike.
std::string ChunkText(const Tokenizer& tokenizer, const Token& token) {
    if (!tokenizer.IsBinary() || GroupValueType(token.code) != ValueType::BinaryChunk) {
        return std::string(token.value);
    }
    return detail::HexText(token.value);
}

// Reads the groups of one VERTEX record into `vertex`: only its own fields and handle, layer
// and colour; every other group, extended data included, is dropped.
std::string_view ReadVertex(Tokenizer& tokenizer, PolylineVertex& vertex) {
    return ReadEntityGroups(tokenizer, vertex, [&](const Token& token) {
        switch (token.code) {
            case 5:
                vertex.common.handle = ParseHandle(token.value);
                break;
            case 8:
                vertex.common.layer.assign(token.value);
                break;
            case 62:
                vertex.common.colour = tokenizer.ValueAsInt16();
                break;
            case 10:
                vertex.x = tokenizer.ValueAsDouble();
                break;
            case 20:
                vertex.y = tokenizer.ValueAsDouble();
                break;
            case 30:
                vertex.z = tokenizer.ValueAsDouble();
                break;
            case 40:
                vertex.start_width = tokenizer.ValueAsDouble();
                break;
            case 41:
                vertex.end_width = tokenizer.ValueAsDouble();
                break;
            case 42:
                vertex.bulge = tokenizer.ValueAsDouble();
                break;
            case 50:
                vertex.tangent_direction = tokenizer.ValueAsDouble();
                break;
            case 70:
                vertex.flags = tokenizer.ValueAsInt32();
                break;
            case 71:
                vertex.face_index1 = tokenizer.ValueAsInt32();
                break;
            case 72:
                vertex.face_index2 = tokenizer.ValueAsInt32();
                break;
            case 73:
                vertex.face_index3 = tokenizer.ValueAsInt32();
                break;
            case 74:
                vertex.face_index4 = tokenizer.ValueAsInt32();
                break;
            default:
                break;
        }
        return true;
    });
}

}  // namespace

EntityParseResult<PolylineEntity> ParsePolylineEntity(Tokenizer& tokenizer) {
    PolylineEntity polyline;
    std::string_view type = ReadEntityGroups(tokenizer, polyline, [&](const Token& token) {
        const std::int32_t code = token.code;
        switch (code) {
            case 39:
                polyline.thickness = tokenizer.ValueAsDouble();
                break;
            case 40:
                polyline.default_start_width = tokenizer.ValueAsDouble();
                break;
            case 41:
                polyline.default_end_width = tokenizer.ValueAsDouble();
                break;
            case 70:
                polyline.flags = tokenizer.ValueAsInt32();
                break;
            case 71:
                polyline.mesh_m_vertex_count = tokenizer.ValueAsInt32();
                break;
            case 72:
                polyline.mesh_n_vertex_count = tokenizer.ValueAsInt32();
                break;
            case 75:
                polyline.smooth_surface_type = tokenizer.ValueAsInt32();
                break;
            default:
                if (!IsExtrusionGroup(code)) return false;
                SetAxis(polyline.extrusion, ExtrusionAxis(code), tokenizer.ValueAsDouble());
                break;
        }
        return true;
    });
    while (type == "VERTEX") {
        PolylineVertex vertex;
        type = ReadVertex(tokenizer, vertex);
        AppendCapped(polyline.vertices, std::move(vertex), kMaxPolylineVertices);
    }
    if (type == "SEQEND") type = tokenizer.NextEntityName();
    return Engaged(std::move(polyline), type);
}

EntityParseResult<MLineEntity> ParseMLineEntity(Tokenizer& tokenizer) {
    MLineEntity mline;
    MLineVertex vertex;
    bool vertex_open = false;
    MLineElement element;

    // An element without parameters is not stored; its fill values wait for the next one.
    const auto close_element = [&] {
        if (element.parameters.empty()) return;
        AppendCapped(vertex.elements, std::move(element), kMaxMLineValuesPerVertex);
        element = MLineElement{};
    };
    const auto close_vertex = [&] {
        close_element();
        AppendCapped(mline.vertices, std::move(vertex), kMaxMLineVertices);
        vertex = MLineVertex{};
    };

    const std::string_view next = ReadEntityGroups(tokenizer, mline, [&](const Token& token) {
        const std::int32_t code = token.code;
        switch (code) {
            case 2:
                mline.style_name.assign(token.value);
                break;
            case 340:
                mline.style_handle = ParseHandle(token.value);
                break;
            case 40:
                mline.scale = tokenizer.ValueAsDouble();
                break;
            case 70:
                mline.justification = tokenizer.ValueAsInt32();
                break;
            case 71:
                mline.flags = tokenizer.ValueAsInt32();
                break;
            case 72:
                mline.vertex_count = tokenizer.ValueAsInt32();
                break;
            case 73:
                mline.element_count = tokenizer.ValueAsInt32();
                break;
            case 10:
            case 20:
            case 30:
                SetAxis(mline.start_point, AxisOf(code), tokenizer.ValueAsDouble());
                break;
            case 11:
                if (vertex_open) close_vertex();
                vertex.position.x = tokenizer.ValueAsDouble();
                vertex_open = true;
                break;
            case 21:
            case 31:
                SetAxis(vertex.position, AxisOf(code), tokenizer.ValueAsDouble());
                break;
            case 12:
            case 22:
            case 32:
                SetAxis(vertex.direction, AxisOf(code), tokenizer.ValueAsDouble());
                break;
            case 13:
            case 23:
            case 33:
                SetAxis(vertex.miter_direction, AxisOf(code), tokenizer.ValueAsDouble());
                break;
            case 41: {
                const double value = tokenizer.ValueAsDouble();
                AppendCapped(vertex.parameters, value, kMaxMLineValuesPerVertex);
                AppendCapped(element.parameters, value, kMaxMLineElementValues);
                break;
            }
            case 42:
                AppendCapped(element.area_fill_parameters, tokenizer.ValueAsDouble(),
                             kMaxMLineElementValues);
                break;
            case 74:
                close_element();
                break;
            case 75:
                break;
            default:
                if (IsExtrusionGroup(code)) {
                    SetAxis(mline.extrusion, ExtrusionAxis(code), tokenizer.ValueAsDouble());
                    break;
                }
                // 62 and the other common groups an MLINE does not keep are dropped.
                return code == 62 || IsUnkeptCommonGroup(code);
        }
        return true;
    });
    // Groups before the first 11 wait in the first vertex, which only an 11 makes real.
    if (vertex_open) close_vertex();
    return Engaged(std::move(mline), next);
}

EntityParseResult<MPolygonEntity> ParseMPolygonEntity(Tokenizer& tokenizer) {
    MPolygonEntity mpolygon;
    mpolygon.common.colour = 256;
    MPolygonPath path;
    path.outer = true;
    MPolygonVertex vertex;
    bool vertex_open = false;
    bool in_boundary = false;

    const auto close_vertex = [&] {
        if (!vertex_open) return;
        AppendCapped(path.vertices, vertex, kMaxMPolygonPathValues);
        vertex_open = false;
    };
    // A path without vertices is not stored; its bulges stay for the next path.
    const auto store_path = [&] {
        if (path.vertices.empty()) return;
        AppendCapped(mpolygon.paths, std::move(path), kMaxMPolygonPaths);
        path = MPolygonPath{};
    };

    const std::string_view next = ReadEntityGroups(tokenizer, mpolygon, [&](const Token& token) {
        const std::int32_t code = token.code;
        switch (code) {
            case 5:
                mpolygon.common.handle = tokenizer.ValueAsHandle();
                break;
            case 62:
                mpolygon.common.colour = static_cast<std::int16_t>(
                    static_cast<std::uint16_t>(tokenizer.ValueAsInt32() & 0xFFFF));
                break;
            case 10:
                close_vertex();
                vertex.x = tokenizer.ValueAsDouble();  // y stays until a 20 sets it
                vertex_open = true;
                break;
            case 20:
                vertex.y = tokenizer.ValueAsDouble();
                break;
            case 30:
                if (!in_boundary) {
                    mpolygon.elevation_point_z = tokenizer.ValueAsDouble();
                    mpolygon.elevation = mpolygon.elevation_point_z;
                }
                break;
            case 91:
                in_boundary = true;
                break;
            case 42:
                AppendCapped(path.bulges, tokenizer.ValueAsDouble(), kMaxMPolygonPathValues);
                break;
            case 92:
                if (vertex_open) {
                    close_vertex();
                    vertex = MPolygonVertex{};
                }
                store_path();
                path.outer = mpolygon.paths.empty();
                break;
            case 72:
            case 93:
                break;
            case 71:
                mpolygon.flag71 = tokenizer.ValueAsInt32();
                break;
            case 2:
                mpolygon.pattern_name.assign(token.value);
                break;
            case 52:
                mpolygon.pattern_angle = tokenizer.ValueAsDouble();
                break;
            case 41:
                mpolygon.pattern_scale = tokenizer.ValueAsDouble();
                break;
            case 70:
                mpolygon.solid_fill = tokenizer.ValueAsInt32();
                break;
            default:
                if (IsExtrusionGroup(code)) {
                    SetAxis(mpolygon.extrusion, ExtrusionAxis(code), tokenizer.ValueAsDouble());
                    break;
                }
                return IsUnkeptCommonGroup(code);
        }
        return true;
    });
    close_vertex();
    store_path();
    return Engaged(std::move(mpolygon), next);
}

EntityParseResult<MeshEntity> ParseMeshEntity(Tokenizer& tokenizer) {
    enum class Mode { None, Faces, Edges, Creases };
    MeshEntity mesh;
    Point3 vertex;
    bool vertex_open = false;
    Mode mode = Mode::None;
    std::int32_t remaining = 0;
    std::int32_t expected = 0;  // declared size of the face being read; 0 between faces
    std::int64_t read = 0;      // indices read for it, also those beyond the cap
    std::vector<std::int32_t> face;

    const std::string_view next = ReadEntityGroups(tokenizer, mesh, [&](const Token& token) {
        const std::int32_t code = token.code;
        switch (code) {
            case 10:
                // A 20 or 30 before the first 10 belongs to the first vertex, so y and z are
                // reset only once a vertex has been stored.
                if (vertex_open) {
                    AppendCapped(mesh.vertices, vertex, kMaxMeshVertices);
                    vertex.y = 0.0;
                    vertex.z = 0.0;
                }
                vertex.x = tokenizer.ValueAsDouble();
                vertex_open = true;
                break;
            case 20:
                vertex.y = tokenizer.ValueAsDouble();
                break;
            case 30:
                vertex.z = tokenizer.ValueAsDouble();
                break;
            case 93:
                remaining = tokenizer.ValueAsInt32();
                mode = Mode::Faces;
                break;
            case 94:
                mode = Mode::Edges;
                break;
            case 95:
                mode = Mode::Creases;
                break;
            case 140:
                break;
            case 90: {
                if (mode != Mode::Faces || remaining <= 0) break;
                --remaining;
                const std::int32_t value = tokenizer.ValueAsInt32();
                if (expected != 0) {
                    AppendCapped(face, value, kMaxMeshFaceIndices);
                    if (++read == expected) {
                        AppendCapped(mesh.faces, std::move(face), kMaxMeshFaces);
                        face.clear();
                        expected = 0;
                    }
                } else {
                    // A negative size never completes: its indices are read and dropped.
                    expected = value;
                    read = 0;
                    face.clear();
                }
                break;
            }
            case 91:
                mesh.subdivision_level = tokenizer.ValueAsInt32();
                break;
            case 92:
                mesh.vertex_count = tokenizer.ValueAsInt32();
                break;
            case 160:
                mesh.proxy_graphics_size = tokenizer.ValueAsInt32();
                break;
            case 310:
                AppendCapped(mesh.proxy_graphics, ChunkText(tokenizer, token), kMaxMeshProxyChunks);
                break;
            default:
                return false;
        }
        return true;
    });
    if (vertex_open) AppendCapped(mesh.vertices, vertex, kMaxMeshVertices);
    return Engaged(std::move(mesh), next);
}

}  // namespace Dravik
