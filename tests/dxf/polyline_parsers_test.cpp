/*
 * Checks the parsers for POLYLINE, MLINE, MPOLYGON and MESH, which gather repeated groups into
 * lists of vertices, elements, paths and faces. Most cases run through RunPolylineCases, and their
 * callbacks look at the record and often at next_type, the type name of the record that follows,
 * which is empty when the input ends first. POLYLINE differs from the others in that its parser
 * also consumes the VERTEX and SEQEND records behind it. For that reason the last test parses one
 * through a Reader, to show that the entity index keeps the sequence together.
 */
#include "dravik/polyline_parsers.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dravik/reader.hpp"
#include "support/curve_fixtures.hpp"
#include "support/encoding_cases.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using Dravik::Point3;
using dxftest::Encoding;
using dxftest::Groups;

template <class Record>
using PolylineCase = dxftest::EncodingCase<Record>;

// Record has to be named at each call, because it cannot be deduced from a braced list of cases;
// it comes first so that Parser can still be deduced. Cases run with Required presence, as the
// callbacks dereference p.record without testing it.
template <class Record, class Parser>
void RunPolylineCases(Parser parser, const std::vector<PolylineCase<Record>>& cases) {
    dxftest::RunEncodingCases(parser, cases, dxftest::RecordPresence::Required);
}

TEST(PolylineParser, VertexSequence) {
    using P = dxftest::Parsed<Dravik::PolylineEntity>;
    RunPolylineCases<Dravik::PolylineEntity>(
        Dravik::ParsePolylineEntity,
        {
            {"two vertices, SEQEND, next entity",
             {{70, "1"},
              {0, "VERTEX"},
              {10, "0"},
              {20, "0"},
              {0, "VERTEX"},
              {10, "5"},
              {20, "0"},
              {42, "1"},
              {0, "SEQEND"},
              {8, "0"},
              {0, "LINE"}},
             [](const P& p) {
                 // The 70 comes before the first VERTEX, so it belongs to the polyline. After a
                 // VERTEX the same code sets the flags of that vertex.
                 EXPECT_EQ(p.record->flags, 1);
                 ASSERT_EQ(p.record->vertices.size(), 2u);
                 EXPECT_EQ(p.record->vertices[0].bulge, 0.0);
                 EXPECT_EQ(p.record->vertices[1].x, 5.0);
                 EXPECT_EQ(p.record->vertices[1].bulge, 1.0);
                 // The 8 after SEQEND belongs to the SEQEND record. The parser has to read past it
                 // to reach the type name of the next entity.
                 EXPECT_EQ(p.next_type, "LINE");
             }},
            {"no vertices and no SEQEND",
             {{8, "Cut"}, {0, "LINE"}},
             [](const P& p) {
                 // The first record after the polyline's own groups is neither VERTEX nor SEQEND,
                 // so the entity ends there with no vertices.
                 EXPECT_TRUE(p.record->vertices.empty());
                 EXPECT_EQ(p.record->common.layer, "Cut");
                 EXPECT_EQ(p.next_type, "LINE");
             }},
            {"a range ending inside a VERTEX keeps it",
             {{0, "VERTEX"}, {10, "1"}, {20, "2"}},
             [](const P& p) {
                 // The end of the input closes the open vertex just as a following record would.
                 ASSERT_EQ(p.record->vertices.size(), 1u);
                 EXPECT_EQ(p.record->vertices[0].y, 2.0);
                 EXPECT_EQ(p.next_type, "");
             }},
            {"a range ending in the POLYLINE's own groups",
             {{70, "8"}},
             [](const P& p) {
                 EXPECT_TRUE(p.record->vertices.empty());
                 EXPECT_EQ(p.next_type, "");
             }},
            {"SEQEND at the range end",
             {{0, "VERTEX"}, {0, "SEQEND"}, {8, "0"}},
             [](const P& p) {
                 // A VERTEX with no groups of its own still counts as a vertex, with default
                 // values.
                 EXPECT_EQ(p.record->vertices.size(), 1u);
                 EXPECT_EQ(p.next_type, "");
             }},
            {"VERTEX without SEQEND: the next record is the next type",
             {{0, "VERTEX"}, {10, "1"}, {0, "CIRCLE"}},
             [](const P& p) {
                 EXPECT_EQ(p.record->vertices.size(), 1u);
                 // A missing SEQEND costs nothing: CIRCLE closes the open vertex and is reported
                 // as the next type.
                 EXPECT_EQ(p.next_type, "CIRCLE");
             }},
            {"a vertex keeps only its own fields, handle, layer and colour",
             {{0, "VERTEX"},
              {5, "2A"},
              {8, "L"},
              {62, "-32768"},
              {6, "DASHED"},
              {1001, "APP"},
              {1000, "x"},
              {30, "3"},
              {40, "0.5"},
              {41, "0.25"},
              {50, "90"},
              {70, "128"},
              {71, "1"},
              {72, "-2"},
              {73, "3"},
              {74, "4"},
              {0, "SEQEND"},
              {0, "EOF"}},
             [](const P& p) {
                 ASSERT_EQ(p.record->vertices.size(), 1u);
                 const Dravik::PolylineVertex& v = p.record->vertices[0];
                 EXPECT_EQ(v.common.handle, 0x2Au);
                 EXPECT_EQ(v.common.layer, "L");
                 // -32768 is the lowest value of a signed 16-bit number, and it comes through
                 // unchanged.
                 EXPECT_EQ(v.common.colour, -32768);
                 // The linetype and the extended data in the input are dropped for a vertex,
                 // although the polyline itself keeps both.
                 EXPECT_EQ(v.common.linetype, "");
                 EXPECT_TRUE(v.common.extended_data.empty());
                 EXPECT_EQ(v.z, 3.0);
                 EXPECT_EQ(v.start_width, 0.5);
                 EXPECT_EQ(v.end_width, 0.25);
                 EXPECT_EQ(v.tangent_direction, 90.0);
                 EXPECT_EQ(v.flags, 128);
                 // Face indices are signed, and the sign has to survive: 72 with "-2" stays -2.
                 EXPECT_EQ(v.face_index2, -2);
                 EXPECT_EQ(v.face_index4, 4);
                 EXPECT_EQ(p.next_type, "EOF");
             }},
            {"polyline fields and common header",
             {{5, "FF"},
              {6, "DASHED"},
              {62, "2"},
              {39, "1.5"},
              {40, "0.1"},
              {41, "0.2"},
              {71, "3"},
              {72, "4"},
              {75, "6"},
              {220, "-1"},
              {1001, "APP"},
              {1070, "7"},
              {0, "SEQEND"},
              {0, "ARC"}},
             [](const P& p) {
                 const Dravik::PolylineEntity& e = *p.record;
                 EXPECT_EQ(e.common.handle, 0xFFu);
                 EXPECT_EQ(e.common.linetype, "DASHED");
                 EXPECT_EQ(e.common.colour, 2);
                 EXPECT_EQ(e.thickness, 1.5);
                 EXPECT_EQ(e.default_start_width, 0.1);
                 EXPECT_EQ(e.default_end_width, 0.2);
                 EXPECT_EQ(e.mesh_m_vertex_count, 3);
                 EXPECT_EQ(e.mesh_n_vertex_count, 4);
                 EXPECT_EQ(e.smooth_surface_type, 6);
                 // Only the y component is given, in 220. The other two stay at 0, since the
                 // extrusion of a POLYLINE starts as the zero vector.
                 EXPECT_EQ(e.extrusion, (Point3{0, -1, 0}));
                 // The 1001 opens an entry for the application and the 1070 goes into it, so the
                 // two groups make one item.
                 EXPECT_EQ(e.common.extended_data.size(), 1u);
                 EXPECT_EQ(p.next_type, "ARC");
             }},
        });
}

TEST(PolylineParser, DefaultsWhenGroupsAreAbsent) {
    // The input starts with the next record, so the parser finds no group of its own.
    const auto p =
        dxftest::ParseGroups(Dravik::ParsePolylineEntity, {{0, "LINE"}}, Encoding::AsciiLf);
    ASSERT_TRUE(p.record.has_value());
    // Comparing whole records covers fields that are not listed here, but it would pass whatever
    // the defaults were. The lines below pin some of the actual values.
    EXPECT_EQ(*p.record, Dravik::PolylineEntity{});
    EXPECT_EQ(p.record->common.colour, -1);
    EXPECT_EQ(p.record->flags, 0);
    EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 0}));
}

TEST(MLineParser, VerticesAndElements) {
    using P = dxftest::Parsed<Dravik::MLineEntity>;
    RunPolylineCases<Dravik::MLineEntity>(
        Dravik::ParseMLineEntity,
        {
            {"defaults",
             {{0, "LINE"}},
             [](const P& p) {
                 EXPECT_EQ(p.record->style_name, "STANDARD");
                 EXPECT_EQ(p.record->scale, 1.0);
                 EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 1}));
                 EXPECT_TRUE(p.record->vertices.empty());
                 EXPECT_EQ(p.next_type, "LINE");
             }},
            {"two vertices, the first with two elements",
             {{11, "0"},
              {74, "2"},
              {41, "0.5"},
              {41, "0"},
              {75, "0"},
              {74, "2"},
              {41, "-0.5"},
              {41, "0"},
              {75, "0"},
              {11, "10"}},
             [](const P& p) {
                 ASSERT_EQ(p.record->vertices.size(), 2u);
                 const Dravik::MLineVertex& v = p.record->vertices[0];
                 ASSERT_EQ(v.elements.size(), 2u);
                 // A 74 opens an element and the next 74 or 11 closes it. The 41 values in
                 // between, 0.5 and 0, become its parameters.
                 EXPECT_EQ(v.elements[0].parameters, (std::vector<double>{0.5, 0}));
                 EXPECT_EQ(v.elements[1].parameters, (std::vector<double>{-0.5, 0}));
                 // The vertex also keeps one flat list of the 41 values from all its elements, in
                 // file order.
                 EXPECT_EQ(v.parameters, (std::vector<double>{0.5, 0, -0.5, 0}));
                 // The second 11 closes the first vertex and opens this one, which has no elements
                 // because no 74 follows.
                 EXPECT_EQ(p.record->vertices[1].position.x, 10.0);
                 EXPECT_TRUE(p.record->vertices[1].elements.empty());
             }},
            {"fill values of an element without parameters move on",
             {{11, "0"}, {74, "0"}, {42, "1"}, {74, "1"}, {41, "3"}, {74, "0"}},
             [](const P& p) {
                 ASSERT_EQ(p.record->vertices.size(), 1u);
                 // The first 74 opens an element that gets a fill value but no 41, so the next 74
                 // does not store it. The final 74 stores the element holding 3 and opens one that
                 // stays empty and is not stored either.
                 ASSERT_EQ(p.record->vertices[0].elements.size(), 1u);
                 EXPECT_EQ(p.record->vertices[0].elements[0].parameters, (std::vector<double>{3}));
                 // The fill value 1 was read under the first 74. It was kept when that element was
                 // skipped, and it ends up with the next stored one.
                 EXPECT_EQ(p.record->vertices[0].elements[0].area_fill_parameters,
                           (std::vector<double>{1}));
             }},
            {"groups before the first 11 belong to the first vertex; header fields",
             {{2, "DOUBLE"}, {340, "1F"}, {40, "20"},    {70, "1"}, {71, "3"},
              {72, "99"},    {73, "2"},   {10, "1"},     {20, "2"}, {30, "3"},
              {230, "-1"},   {12, "1"},   {21, "7"},     {11, "4"}, {13, "0.5"},
              {33, "2"},     {62, "5"},   {6, "DASHED"}, {8, "M"},  {0, "EOF"}},
             [](const P& p) {
                 const Dravik::MLineEntity& e = *p.record;
                 EXPECT_EQ(e.style_name, "DOUBLE");
                 EXPECT_EQ(e.style_handle, 0x1Fu);
                 EXPECT_EQ(e.scale, 20.0);
                 EXPECT_EQ(e.justification, 1);
                 EXPECT_EQ(e.flags, 3);
                 EXPECT_EQ(e.vertex_count, 99);  // as stated, not as found
                 EXPECT_EQ(e.element_count, 2);
                 EXPECT_EQ(e.start_point, (Point3{1, 2, 3}));
                 EXPECT_EQ(e.extrusion, (Point3{0, 0, -1}));
                 // The vertex list follows the 11 groups found, so there is one vertex although 72
                 // states 99.
                 ASSERT_EQ(e.vertices.size(), 1u);
                 // The 21 arrives before the first 11 and is held for it: x is 4 from the 11 and y
                 // is 7 from the earlier group.
                 EXPECT_EQ(e.vertices[0].position, (Point3{4, 7, 0}));
                 EXPECT_EQ(e.vertices[0].direction, (Point3{1, 0, 0}));
                 // The 13 and 33 follow the 11 and fill x and z. There is no 23, so y stays at 0.
                 EXPECT_EQ(e.vertices[0].miter_direction, (Point3{0.5, 0, 2}));
                 EXPECT_EQ(e.common.colour, -1);  // not read by MLINE
                 EXPECT_EQ(e.common.linetype, "");
                 EXPECT_EQ(e.common.layer, "M");
             }},
            {"no 11: no vertex",
             {{41, "1"}, {21, "5"}},
             [](const P& p) { EXPECT_TRUE(p.record->vertices.empty()); }},
        });
}

TEST(MPolygonParser, Paths) {
    using P = dxftest::Parsed<Dravik::MPolygonEntity>;
    RunPolylineCases<Dravik::MPolygonEntity>(
        Dravik::ParseMPolygonEntity,
        {
            {"defaults: colour 256",
             {{0, "LINE"}},
             [](const P& p) {
                 // An MPOLYGON without a 62 gets 256, whereas POLYLINE and MLINE report -1.
                 EXPECT_EQ(p.record->common.colour, 256);
                 EXPECT_EQ(p.record->pattern_scale, 1.0);
                 EXPECT_EQ(p.record->solid_fill, 1);
                 EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 1}));
                 EXPECT_TRUE(p.record->paths.empty());
             }},
            {"elevation only before the first 91",
             {{30, "2"}, {91, "1"}, {30, "7"}},
             [](const P& p) {
                 // The 30 before the 91 sets both fields to 2. The 30 after it, with value 7,
                 // changes neither.
                 EXPECT_EQ(p.record->elevation_point_z, 2.0);
                 EXPECT_EQ(p.record->elevation, 2.0);
             }},
            {"two paths",
             {{91, "2"},
              {92, "1"},
              {10, "0"},
              {20, "0"},
              {10, "1"},
              {20, "0"},
              {10, "1"},
              {20, "1"},
              {92, "1"},
              {10, "2"},
              {20, "2"}},
             [](const P& p) {
                 // Each 92 starts a new path, and the 10 and 20 pairs after it are its vertices:
                 // three in the first path, one in the second.
                 ASSERT_EQ(p.record->paths.size(), 2u);
                 EXPECT_EQ(p.record->paths[0].vertices.size(), 3u);
                 // Both paths have the same 92 value, so the difference between them comes from
                 // their order: the first is outer and the second is not.
                 EXPECT_TRUE(p.record->paths[0].outer);
                 ASSERT_EQ(p.record->paths[1].vertices.size(), 1u);
                 EXPECT_EQ(p.record->paths[1].vertices[0], (Dravik::MPolygonVertex{2, 2}));
                 EXPECT_FALSE(p.record->paths[1].outer);
             }},
            {"a vertex keeps the previous y until a 20",
             {{10, "1"}, {10, "2"}, {20, "3"}},
             [](const P& p) {
                 // A 10 is enough to start a path; neither a 91 nor a 92 is needed.
                 ASSERT_EQ(p.record->paths.size(), 1u);
                 // The first vertex has no 20 and takes the starting y of 0. The second gets its
                 // own y of 3.
                 EXPECT_EQ(p.record->paths[0].vertices,
                           (std::vector<Dravik::MPolygonVertex>{{1, 0}, {2, 3}}));
             }},
            {"bulges of an empty path wait for the next",
             {{92, "1"}, {42, "0.5"}, {92, "1"}, {10, "1"}, {42, "1"}, {92, "1"}, {10, "4"}},
             [](const P& p) {
                 // Three 92 groups give two paths, because the first has no vertices and is not
                 // stored.
                 ASSERT_EQ(p.record->paths.size(), 2u);
                 // The 0.5 of the skipped path is held back and comes before the 1 that the next
                 // path brings.
                 EXPECT_EQ(p.record->paths[0].bulges, (std::vector<double>{0.5, 1}));
                 // Storing a path empties the list of waiting bulges, so the last path does not
                 // inherit those of the one before it.
                 EXPECT_TRUE(p.record->paths[1].bulges.empty());
             }},
            {"header fields; colour keeps the low 16 bits",
             {{5, "3C"},
              {8, "H"},
              {62, "7"},
              {6, "DASHED"},
              {370, "50"},
              {71, "1"},
              {2, "ANSI31"},
              {52, "45"},
              {41, "2.5"},
              {70, "0"},
              {210, "1"},
              {0, "EOF"}},
             [](const P& p) {
                 const Dravik::MPolygonEntity& e = *p.record;
                 EXPECT_EQ(e.common.handle, 0x3Cu);
                 EXPECT_EQ(e.common.layer, "H");
                 EXPECT_EQ(e.common.colour, 7);
                 // The 6 and 370 groups are in the input, but the parser takes neither, so
                 // linetype and lineweight keep their defaults.
                 EXPECT_EQ(e.common.linetype, "");
                 EXPECT_EQ(e.common.lineweight, -1);
                 EXPECT_EQ(e.flag71, 1);
                 EXPECT_EQ(e.pattern_name, "ANSI31");
                 EXPECT_EQ(e.pattern_angle, 45.0);
                 EXPECT_EQ(e.pattern_scale, 2.5);
                 EXPECT_EQ(e.solid_fill, 0);
                 // The 210 replaces x alone and z keeps its default 1. The result is stored as
                 // read, without being scaled to unit length.
                 EXPECT_EQ(e.extrusion, (Point3{1, 0, 1}));
                 EXPECT_EQ(p.next_type, "EOF");
             }},
        });
}

TEST(MeshParser, VerticesAndFaces) {
    using P = dxftest::Parsed<Dravik::MeshEntity>;
    using Faces = std::vector<std::vector<std::int32_t>>;
    // In a face list a 90 is either a face size or an index, depending on how far the current face
    // has got. A face is stored once it has as many indices as its size. In the incomplete case
    // the size is 4 and just three indices follow; with a size of -2 the number of indices can
    // never match. After a 94 the 90 groups belong to the edges and make no faces.
    RunPolylineCases<Dravik::MeshEntity>(
        Dravik::ParseMeshEntity,
        {
            {"two faces; a 90 past the count is ignored",
             {{93, "8"},
              {90, "3"},
              {90, "0"},
              {90, "1"},
              {90, "2"},
              {90, "3"},
              {90, "2"},
              {90, "3"},
              {90, "4"},
              {90, "9"}},
             [](const P& p) {
                 // The 93 counts the numbers that follow, sizes included. Two triangles take 4 + 4
                 // = 8 of them, so the ninth 90, with value 9, is outside the list.
                 EXPECT_EQ(p.record->faces, (Faces{{0, 1, 2}, {2, 3, 4}}));
             }},
            {"an incomplete face is not stored",
             {{93, "4"}, {90, "4"}, {90, "0"}, {90, "1"}, {90, "2"}},
             [](const P& p) { EXPECT_TRUE(p.record->faces.empty()); }},
            {"edges mode ignores 90",
             {{94, "1"}, {90, "0"}, {90, "1"}},
             [](const P& p) { EXPECT_TRUE(p.record->faces.empty()); }},
            {"a negative face size never completes",
             {{93, "5"}, {90, "-2"}, {90, "0"}, {90, "1"}, {90, "2"}, {90, "3"}},
             [](const P& p) { EXPECT_TRUE(p.record->faces.empty()); }},
            {"vertices",
             {{10, "1"}, {20, "2"}, {10, "3"}},
             [](const P& p) {
                 // The second vertex has no 20 and gets y = 0, not the 2 of the vertex before it.
                 EXPECT_EQ(p.record->vertices, (std::vector<Point3>{{1, 2, 0}, {3, 0, 0}}));
             }},
            {"a 20 before the first 10 belongs to the first vertex",
             {{20, "5"}, {30, "6"}, {10, "1"}, {10, "2"}},
             [](const P& p) {
                 // The 20 and 30 before the first 10 are held for that vertex. They are used once,
                 // so the second vertex is back at 0 for both.
                 EXPECT_EQ(p.record->vertices, (std::vector<Point3>{{1, 5, 6}, {2, 0, 0}}));
             }},
            {"counts, level, proxy graphics and common header",
             {{8, "Mesh"},
              {62, "3"},
              {91, "2"},
              {92, "8"},
              {160, "-4"},
              {310, "0AFF"},
              {310, "10"},
              {140, "1"},
              {95, "1"},
              {0, "EOF"}},
             [](const P& p) {
                 const Dravik::MeshEntity& e = *p.record;
                 EXPECT_EQ(e.common.layer, "Mesh");
                 EXPECT_EQ(e.common.colour, 3);
                 EXPECT_EQ(e.subdivision_level, 2);
                 // This is the number stated in 92. No vertex group is present, so it says nothing
                 // about the length of the vertex list.
                 EXPECT_EQ(e.vertex_count, 8);
                 // A negative size is passed on as read, so code that uses it as a length has to
                 // check it first.
                 EXPECT_EQ(e.proxy_graphics_size, -4);
                 // Each 310 stays a separate hexadecimal string; the pieces are neither joined nor
                 // decoded.
                 EXPECT_EQ(e.proxy_graphics, (std::vector<std::string>{"0AFF", "10"}));
                 EXPECT_EQ(p.next_type, "EOF");
             }},
        });
}

// A face that declares more indices than the per-face cap is kept with the first indices
// only, and a run of vertices beyond what one face may hold costs no unbounded memory.
TEST(MeshParser, FaceIndicesAreCapped) {
    std::string bytes;
    const auto put = [&](std::int32_t code, const std::string& value) {
        dxftest::AppendGroup(bytes, code, value, Encoding::AsciiLf);
    };
    // The face declares five indices more than the parser keeps for one face.
    const std::int32_t size = static_cast<std::int32_t>(Dravik::kMaxMeshFaceIndices) + 5;
    // The 93 covers the size entry as well as the indices, hence the extra 1. Without it the last
    // index would fall outside the list and the face would never be complete.
    put(93, std::to_string(size + 1));
    put(90, std::to_string(size));
    // Each index equals its own position, so the last value that was kept shows which part of the
    // face survived.
    for (std::int32_t i = 0; i < size; ++i) put(90, std::to_string(i));
    const dxftest::GroupBytes encoded(std::move(bytes), Encoding::AsciiLf);
    Dravik::Tokenizer tokenizer = encoded.MakeTokenizer();
    const auto result = Dravik::ParseMeshEntity(tokenizer);
    ASSERT_TRUE(result.record.has_value());
    ASSERT_EQ(result.record->faces.size(), 1u);
    // The extra indices are counted but not stored: the face still completes and goes into the
    // list, cut to the cap.
    EXPECT_EQ(result.record->faces[0].size(), Dravik::kMaxMeshFaceIndices);
    // The value cap - 1 at the end shows that the first indices were kept and the last five
    // dropped.
    EXPECT_EQ(result.record->faces[0].back(),
              static_cast<std::int32_t>(Dravik::kMaxMeshFaceIndices) - 1);
}

// The entity index folds the VERTEX and SEQEND records into the POLYLINE's range, so one
// parse through the reader sees the whole sequence.
TEST(PolylineParser, ThroughTheReader) {
    for (const Encoding encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        Dravik::Reader reader = Dravik::Reader::OpenMemory(
            dxftest::MakeDxfFile(dxftest::CurveFixtureEntities(), encoding));
        reader.BuildIndex();
        const std::vector<std::uint64_t> found = reader.GetEntitiesByType("POLYLINE");
        // One match is expected although the fixture's polyline is spread over several records.
        ASSERT_EQ(found.size(), 1u);
        Dravik::Tokenizer tokenizer = reader.OpenEntity(found[0]);
        const auto result = Dravik::ParsePolylineEntity(tokenizer);
        ASSERT_TRUE(result.record.has_value());
        EXPECT_EQ(result.record->flags, 1);
        // Both vertices are read from the range opened for the one POLYLINE entry. If the index
        // treated VERTEX records as entities of their own, they could be cut off from it.
        ASSERT_EQ(result.record->vertices.size(), 2u);
        EXPECT_EQ(result.record->vertices[1].x, 5.0);
        // The next type is the entity after the whole sequence, so the parser got past SEQEND and
        // did not stop at a VERTEX.
        EXPECT_EQ(result.next_type, "TEXT");
    }
}

}  // namespace
