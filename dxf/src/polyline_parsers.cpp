#include "dravik/polyline_parsers.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "group_table.hpp"
#include "hex_text.hpp"

namespace Dravik {
namespace {

using detail::AppendCapped;
using detail::AxisOf;
using detail::Engaged;
using detail::ReadEntityGroups;
using detail::SetAxis;

// A chunk's text: ASCII DXF writes it as hexadecimal; binary DXF holds the bytes, which are
// written out the same way so that both encodings of one file decode alike.
std::string ChunkText(const Tokenizer& tokenizer, const Token& token) {
    if (!tokenizer.IsBinary() || GroupValueType(token.code) != ValueType::BinaryChunk) {
        return std::string(token.value);
    }
    return detail::HexText(token.value);
}

using detail::AsInt16;
using detail::AsLow16;
using detail::AsTokenHandle;
using detail::GroupReader;
using detail::Int32;
using detail::Real;
using detail::SetIn;
using detail::Skip;
using detail::Text;

// A VERTEX keeps only its own fields and handle, layer and colour of the common header.
using V = PolylineVertex;
constexpr auto kVertexGroups = detail::Table<V>({
    {5, &SetIn<V, detail::AsHandle, &V::common, &EntityCommon::handle>},
    {8, &SetIn<V, detail::AsText, &V::common, &EntityCommon::layer>},
    {62, &SetIn<V, AsInt16, &V::common, &EntityCommon::colour>},
    {10, Real<V, &V::x>},
    {20, Real<V, &V::y>},
    {30, Real<V, &V::z>},
    {40, Real<V, &V::start_width>},
    {41, Real<V, &V::end_width>},
    {42, Real<V, &V::bulge>},
    {50, Real<V, &V::tangent_direction>},
    {70, Int32<V, &V::flags>},
    {71, Int32<V, &V::face_index1>},
    {72, Int32<V, &V::face_index2>},
    {73, Int32<V, &V::face_index3>},
    {74, Int32<V, &V::face_index4>},
});

using P = PolylineEntity;
constexpr auto kPolylineGroups = detail::Join(detail::PointGroups<P, &P::extrusion, 210>,
                                              detail::Table<P>({
                                                  {39, Real<P, &P::thickness>},
                                                  {40, Real<P, &P::default_start_width>},
                                                  {41, Real<P, &P::default_end_width>},
                                                  {70, Int32<P, &P::flags>},
                                                  {71, Int32<P, &P::mesh_m_vertex_count>},
                                                  {72, Int32<P, &P::mesh_n_vertex_count>},
                                                  {75, Int32<P, &P::smooth_surface_type>},
                                              }));

// The MLINE's own fields; its vertices and elements are read by ParseMLineEntity. 62 and the
// other common groups an MLINE does not keep are dropped.
using ML = MLineEntity;
constexpr auto kMLineGroups =
    detail::Join(detail::DroppedStyleGroups<ML>, detail::PointGroups<ML, &ML::start_point, 10>,
                 detail::PointGroups<ML, &ML::extrusion, 210>,
                 detail::Table<ML>({
                     {2, Text<ML, &ML::style_name>},
                     {340, detail::Handle<ML, &ML::style_handle>},
                     {40, Real<ML, &ML::scale>},
                     {70, Int32<ML, &ML::justification>},
                     {71, Int32<ML, &ML::flags>},
                     {72, Int32<ML, &ML::vertex_count>},
                     {73, Int32<ML, &ML::element_count>},
                     {62, Skip<ML>},
                     {75, Skip<ML>},
                 }));

// The MPOLYGON's own fields; its paths are read by ParseMPolygonEntity. The common groups it
// does not keep are dropped.
using MP = MPolygonEntity;
constexpr auto kMPolygonGroups =
    detail::Join(detail::DroppedStyleGroups<MP>, detail::PointGroups<MP, &MP::extrusion, 210>,
                 detail::Table<MP>({
                     {5, &SetIn<MP, AsTokenHandle, &MP::common, &EntityCommon::handle>},
                     {62, &SetIn<MP, AsLow16, &MP::common, &EntityCommon::colour>},
                     {71, Int32<MP, &MP::flag71>},
                     {2, Text<MP, &MP::pattern_name>},
                     {52, Real<MP, &MP::pattern_angle>},
                     {41, Real<MP, &MP::pattern_scale>},
                     {70, Int32<MP, &MP::solid_fill>},
                     {72, Skip<MP>},
                     {93, Skip<MP>},
                 }));

// The mesh's own counts; vertices, faces and proxy graphics are read by ParseMeshEntity.
using Mesh = MeshEntity;
constexpr auto kMeshGroups = detail::Table<Mesh>({
    {91, Int32<Mesh, &Mesh::subdivision_level>},
    {92, Int32<Mesh, &Mesh::vertex_count>},
    {160, Int32<Mesh, &Mesh::proxy_graphics_size>},
    {140, Skip<Mesh>},
});

// Reads the groups of one VERTEX record into `vertex`: only its own fields and handle, layer
// and colour; every other group, extended data included, is dropped.
std::string_view ReadVertex(Tokenizer& tokenizer, PolylineVertex& vertex) {
    GroupReader own(kVertexGroups);
    return ReadEntityGroups(tokenizer, vertex, [&](const Token& token) {
        own(vertex, tokenizer, token);
        return true;
    });
}

}  // namespace

EntityParseResult<PolylineEntity> ParsePolylineEntity(Tokenizer& tokenizer) {
    PolylineEntity polyline;
    GroupReader own(kPolylineGroups);
    std::string_view type = ReadEntityGroups(
        tokenizer, polyline, [&](const Token& token) { return own(polyline, tokenizer, token); });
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
    GroupReader own(kMLineGroups);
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
        if (own(mline, tokenizer, token)) return true;
        switch (code) {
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
            default:
                return false;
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
    GroupReader own(kMPolygonGroups);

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
        if (own(mpolygon, tokenizer, token)) return true;
        switch (code) {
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
            default:
                return false;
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
    GroupReader own(kMeshGroups);

    const std::string_view next = ReadEntityGroups(tokenizer, mesh, [&](const Token& token) {
        if (own(mesh, tokenizer, token)) return true;
        switch (token.code) {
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
