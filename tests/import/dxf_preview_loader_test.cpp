// The preview loader: one accepted and one rejected entity of every kind, ids in converter
// order, the paper-space flag, colours, layers, failures and block definitions.

#include "tarsk/import/dxf_preview_loader.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "support/preview_drawing.hpp"
#include "voskel_test/temp_dir.hpp"

namespace {

using namespace preview_fixture;
using namespace tarsk::import;

// A DXF point spreads its coordinates over three groups: x under code, y under code + 10 and z
// under code + 20, so 11 gives 11, 21 and 31.
PvGroups pv_point3(int code, double x, double y, double z = 0.0) {
    return {{code, pv_num(x)}, {code + 10, pv_num(y)}, {code + 20, pv_num(z)}};
}

PvGroups pv_cat(std::initializer_list<PvGroups> parts) {
    PvGroups out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Writes the four corners under codes 10 to 13. The loop reads c[0] to c[3] whatever the size of
// c, so callers must pass at least four pairs.
PvGroups pv_corners(const std::vector<std::pair<double, double>>& c) {
    PvGroups out;
    for (int i = 0; i < 4; ++i) {
        const auto g = pv_point3(10 + i, c[i].first, c[i].second);
        out.insert(out.end(), g.begin(), g.end());
    }
    return out;
}

PvEntity pv_polyline(int vertices) {
    // An R12 POLYLINE with its VERTEX records and SEQEND, written as one entity text.
    PvGroups g = {{8, "0"}, {66, "1"}, {70, "0"}};
    // A code 0 group starts a new record, so the vertices and SEQEND travel inside one PvEntity.
    // Vertex i lies at (i, 2i), which keeps neighbours distinct.
    for (int i = 0; i < vertices; ++i) {
        g.push_back({0, "VERTEX"});
        g.push_back({8, "0"});
        g.push_back({10, pv_num(i)});
        g.push_back({20, pv_num(i * 2)});
    }
    g.push_back({0, "SEQEND"});
    return {"POLYLINE", g};
}

// One row per entity kind: an entity the loader must keep and, where one exists, one it must drop
// and count as rejected.
struct PvKindCase {
    std::int32_t kind;
    PvEntity accepted;
    // Empty type: the kind has no rejectable input that survives the tokenizer (it turns
    // non-finite numbers into 0).
    PvEntity rejected;
};

std::vector<PvKindCase> pv_kind_cases() {
    // Puts the layer group in front, because the colour test inserts its groups at index 1 and
    // expects to land right after the layer.
    auto e = [](const char* type, PvGroups g) {
        g.insert(g.begin(), {8, "0"});
        return PvEntity{type, g};
    };
    const PvGroups tri = pv_corners({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    // The first and third corners coincide. That is fatal for SOLID but accepted for TRACE, whose
    // rejected sample repeats the first corner as the second instead.
    const PvGroups tri_bad13 = pv_corners({{0, 0}, {10, 0}, {0, 0}, {0, 10}});
    const PvGroups tri_bad12 = pv_corners({{0, 0}, {0, 0}, {10, 10}, {0, 10}});
    PvGroups face = {{70, "0"}};
    for (int i = 0; i < 4; ++i) {
        const double xy[4][2] = {{0, 0}, {5, 0}, {5, 5}, {0, 5}};
        const auto g = pv_point3(10 + i, xy[i][0], xy[i][1]);
        face.insert(face.end(), g.begin(), g.end());
    }
    PvGroups bad_face = pv_cat(
        {pv_point3(10, 0, 0), pv_point3(11, 0, 0), pv_point3(12, 1, 1), pv_point3(13, 0, 1)});
    // Degree 3 with four control points, the fewest a cubic allows. There are no knots, and the
    // preview still accepts it, while the part import counts a spline without knots as invalid.
    PvGroups spline = {{71, "3"}, {70, "0"}};
    for (int i = 0; i < 4; ++i) {
        const auto g = pv_point3(10, i, i % 2);
        spline.insert(spline.end(), g.begin(), g.end());
    }
    PvGroups short_spline = {
        {71, "3"}, pv_point3(10, 0, 0)[0], pv_point3(10, 0, 0)[1], {10, "1"}, {20, "1"}};
    // One boundary path stored as a polyline: group 72 says no bulges, 73 closed and 93 four
    // vertices, so four pairs of groups 10 and 20 must follow.
    PvGroups hatch = {{2, "SOLID"}, {70, "1"}, {91, "1"}, {92, "2"},
                      {72, "0"},    {73, "1"}, {93, "4"}};
    for (int i = 0; i < 4; ++i) {
        hatch.push_back({10, pv_num(i)});
        hatch.push_back({20, pv_num(i % 2)});
    }
    PvGroups bad_hatch = hatch;
    // Group 41 is the pattern scale; a value of 0 is what turns the accepted hatch into the
    // rejected one.
    bad_hatch.push_back({41, "0"});
    const PvGroups mpolygon = {{91, "1"}, {92, "1"}, {10, "0"}, {20, "0"},
                               {10, "4"}, {20, "0"}, {10, "4"}, {20, "4"}};
    const PvGroups mline = pv_cat({pv_point3(10, 0, 0),
                                   {{72, "2"}},
                                   pv_point3(11, 0, 0),
                                   pv_point3(12, 1, 0),
                                   pv_point3(13, 0, 1),
                                   pv_point3(11, 10, 0),
                                   pv_point3(12, 1, 0),
                                   pv_point3(13, 0, 1)});
    const PvGroups one_vertex_mline =
        pv_cat({pv_point3(10, 0, 0), pv_point3(11, 0, 0), pv_point3(12, 1, 0)});
    // Two rows and one column, with a height in group 141 for each row and a width in group 142
    // for the column, so the counts in 91 and 92 agree with the sizes listed.
    const PvGroups table = {{100, "AcDbEntity"}, {100, "AcDbBlockReference"},
                            {2, "*T1"},          {10, "5"},
                            {20, "5"},           {30, "0"},
                            {100, "AcDbTable"},  {91, "2"},
                            {92, "1"},           {141, "1"},
                            {141, "2"},          {142, "4"}};
    const PvGroups wipeout = pv_cat({pv_point3(10, 1, 1),
                                     {{13, "2"}, {23, "2"}},
                                     {{14, "0"}, {24, "0"}},
                                     {{14, "1"}, {24, "0"}},
                                     {{14, "1"}, {24, "1"}}});
    // Many rejected entities differ from the accepted one in a single respect. An arc from 350 to
    // 10 degrees crosses zero and sweeps 20, while 0 to 360 is refused; an ellipse ratio of 0.5
    // passes and 1.5 does not; a dimension fails when its two measured points coincide, MTEXT with
    // a height of 0 and INSERT with an x scale of 0.
    return {
        {kDxfLine, pv_line(0, 0, 1, 1), pv_line(2, 2, 2, 2)},
        {kDxfCircle, pv_circle(0, 0, 5), pv_circle(0, 0, 0)},
        {kDxfArc, pv_arc(0, 0, 1, 350, 10), pv_arc(0, 0, 1, 0, 360)},
        {kDxfLwPolyline, pv_lwpolyline({{0, 0}, {1, 0}}, false), pv_lwpolyline({{0, 0}}, false)},
        {kDxfPolyline, pv_polyline(2), pv_polyline(1)},
        {kDxfPoint, e("POINT", pv_point3(10, 3, 4)), {}},
        {kDxfSolid, e("SOLID", tri), e("SOLID", tri_bad13)},
        {kDxfTrace, e("TRACE", tri_bad13), e("TRACE", tri_bad12)},
        {kDxfRay, e("RAY", pv_cat({pv_point3(10, 0, 0), pv_point3(11, 1, 0)})),
         e("RAY", pv_point3(10, 0, 0))},
        {kDxfXLine, e("XLINE", pv_cat({pv_point3(10, 0, 0), pv_point3(11, 0, 1)})),
         e("XLINE", pv_point3(10, 0, 0))},
        {kDxfEllipse,
         e("ELLIPSE", pv_cat({pv_point3(10, 0, 0), pv_point3(11, 3, 4), {{40, "0.5"}}})),
         e("ELLIPSE", pv_cat({pv_point3(10, 0, 0), pv_point3(11, 3, 4), {{40, "1.5"}}}))},
        {kDxfSpline, e("SPLINE", spline), e("SPLINE", short_spline)},
        {kDxfText, e("TEXT", pv_cat({pv_point3(10, 1, 1), {{40, "2.5"}, {1, "abc"}}})),
         e("TEXT", pv_cat({pv_point3(10, 1, 1), {{40, "2.5"}}}))},
        {kDxfMText, e("MTEXT", pv_cat({pv_point3(10, 1, 1), {{40, "2.5"}, {1, "abc"}}})),
         e("MTEXT", pv_cat({pv_point3(10, 1, 1), {{40, "0"}, {1, "abc"}}}))},
        {kDxfLeader, e("LEADER", pv_cat({pv_point3(10, 0, 0), pv_point3(10, 5, 5)})),
         e("LEADER", pv_point3(10, 0, 0))},
        {kDxfMLeader, e("MLEADER", {{172, "1"}}), e("MLEADER", {{172, "2"}})},
        {kDxfDimension,
         e("DIMENSION", pv_cat({{{70, "1"}}, pv_point3(13, 0, 0), pv_point3(14, 3, 4)})),
         e("DIMENSION", pv_cat({{{70, "1"}}, pv_point3(13, 1, 1), pv_point3(14, 1, 1)}))},
        {kDxfArcDimension, e("ARC_DIMENSION", pv_point3(10, 1, 1)), {}},
        {kDxfTolerance, e("TOLERANCE", pv_cat({pv_point3(10, 0, 0), {{1, "%%v"}}})),
         e("TOLERANCE", pv_point3(10, 0, 0))},
        {kDxfHatch, e("HATCH", hatch), e("HATCH", bad_hatch)},
        {kDxfMPolygon, e("MPOLYGON", mpolygon), e("MPOLYGON", {{91, "1"}, {92, "1"}, {10, "0"}})},
        {kDxf3dFace, e("3DFACE", face), e("3DFACE", bad_face)},
        {kDxfMesh, e("MESH", {{5, "1F"}}), e("MESH", {{92, "0"}})},
        {kDxfInsert, pv_insert("B", 1, 2), pv_insert("B", 1, 2, 0.0)},
        {kDxfViewport, e("VIEWPORT", {{40, "10"}, {41, "5"}}), e("VIEWPORT", {{40, "0"}})},
        {kDxfWipeout, e("WIPEOUT", wipeout), e("WIPEOUT", pv_point3(10, 0, 0))},
        {kDxfMLine, e("MLINE", mline), e("MLINE", one_vertex_mline)},
        {kDxfTable, e("ACAD_TABLE", table), e("ACAD_TABLE", {{10, "5"}, {91, "0"}})},
    };
}

TEST(DxfPreviewLoader, OneAcceptedAndOneRejectedEntityOfEveryKind) {
    const auto cases = pv_kind_cases();
    ASSERT_EQ(cases.size(), static_cast<std::size_t>(kDxfEntityKindCount));
    std::vector<PvEntity> entities;
    // Written in reverse kind order, so that ids can only follow the converter order.
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
        // A kind with no rejected sample gets its accepted one twice. Of the 28 kinds, POINT and
        // ARC_DIMENSION have none, so 56 entities are written, 30 kept and 26 rejected.
        entities.push_back(it->rejected.type.empty() ? it->accepted : it->rejected);
        entities.push_back(it->accepted);
    }
    DxfPreview preview;
    const DxfLoadResult r = pv_load(pv_drawing(entities), preview);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(
        preview.entity_count(), cases.size() + [&] {
            std::size_t n = 0;
            for (const auto& c : cases) n += c.rejected.type.empty();
            return n;
        }());
    std::uint64_t last_id = 0;
    std::int32_t last_kind = -1;
    std::vector<int> per_kind(kDxfEntityKindCount, 0);
    for (const auto& e : preview.entities) {
        // The kind doubles as the index of the payload's variant alternative, so the order of the
        // constants and that of the variant must change together.
        EXPECT_EQ(e.kind, static_cast<std::int32_t>(e.payload.index()));
        EXPECT_GT(e.id, last_id);
        EXPECT_GE(e.kind, last_kind) << "ids follow the converter order";
        last_id = e.id;
        last_kind = e.kind;
        ++per_kind[e.kind];
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(dxf_entity_kind_name(c.kind));
        EXPECT_EQ(per_kind[c.kind], c.rejected.type.empty() ? 2 : 1);
        EXPECT_EQ(r.rejected[c.kind], c.rejected.type.empty() ? 0u : 1u);
    }
}

TEST(DxfPreviewLoader, IdsFollowConverterOrderAndPaperSpaceComesFromTheFirst67) {
    auto with_67 = [](PvEntity e, const char* v1, const char* v2) {
        e.groups.push_back({67, v1});
        if (v2 != nullptr) e.groups.push_back({67, v2});
        return e;
    };
    DxfPreview preview;
    const auto r =
        pv_load(pv_drawing({with_67(pv_circle(0, 0, 1), "1", "0"),
                            with_67(pv_circle(5, 5, 1), "2", nullptr), pv_line(0, 0, 1, 0)}),
                preview);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(preview.entities.size(), 3u);
    // The line is written last yet gets id 1, because lines are converted before circles. The
    // circles keep their file order.
    EXPECT_EQ(preview.entities[0].kind, kDxfLine);
    EXPECT_EQ(preview.entities[0].id, 1u);
    EXPECT_EQ(preview.entities[1].id, 2u);
    EXPECT_EQ(preview.entities[2].id, 3u);
    EXPECT_FALSE(preview.entities[0].paper_space);
    // The first circle carries 67 twice, as 1 and then 0, and counts as paper space, so the first
    // value wins. The second circle's value of 2 does not count as paper space.
    EXPECT_TRUE(preview.entities[1].paper_space);
    EXPECT_FALSE(preview.entities[2].paper_space);
    EXPECT_FALSE(preview.dirty);
    EXPECT_EQ(preview.next_id, 4u);
}

TEST(DxfPreviewLoader, ColoursFromTheRecordExceptForFiveKinds) {
    // Group 62 is the indexed colour and group 420 the 24-bit true colour: 16711680 is 0xFF0000,
    // pure red.
    auto coloured = [](PvEntity e) {
        // Right after the layer: a POLYLINE's own groups end at its first VERTEX.
        e.groups.insert(e.groups.begin() + 1, {{62, "3"}, {420, "16711680"}});
        return e;
    };
    const auto cases = pv_kind_cases();
    std::vector<PvEntity> entities;
    for (const auto& c : cases) entities.push_back(coloured(c.accepted));
    entities.push_back(pv_line(0, 0, 5, 5, ""));  // no colour, no layer
    // The first group is the layer; erasing it leaves an entity with neither layer nor colour, to
    // check the defaults.
    entities.back().groups.erase(entities.back().groups.begin());
    DxfPreview preview;
    ASSERT_TRUE(pv_load(pv_drawing(entities), preview).ok);
    bool saw_plain = false;
    for (const auto& e : preview.entities) {
        SCOPED_TRACE(dxf_entity_kind_name(e.kind));
        if (e.kind == kDxfLine && e.color == -1) {
            saw_plain = true;
            EXPECT_EQ(e.layer, "");
            EXPECT_EQ(e.true_color, 0);
            EXPECT_EQ(e.display_color(), (DxfRgba{1, 1, 1, 1}));
            continue;
        }
        // These five kinds keep colour 7 and no true colour whatever the record says. MPOLYGON
        // takes the indexed colour but not the true one.
        const bool fixed = e.kind == kDxfMLine || e.kind == kDxfTable || e.kind == kDxfTolerance ||
                           e.kind == kDxfViewport || e.kind == kDxfWipeout;
        EXPECT_EQ(e.color, fixed ? 7 : 3);
        EXPECT_EQ(e.true_color, fixed || e.kind == kDxfMPolygon ? 0 : 0xFF0000);
    }
    EXPECT_TRUE(saw_plain);
}

TEST(DxfPreviewLoader, LayersVisibilityAndColours) {
    DxfPreview preview;
    // Each layer is a name, a colour and flags. A negative colour marks a layer as off and its
    // absolute value is the colour, so -5 gives a hidden layer of colour 5; flag bit 1 means
    // frozen.
    const auto r = pv_load(
        pv_drawing(
            {pv_line(0, 0, 1, 1, "Off")},
            {{"Off", -5, 0}, {"Frozen", 3, 1}, {"Twice", 2, 0}, {"Twice", 4, 0}, {"Plain", 1, 0}}),
        preview);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(preview.layer_names, (std::vector<std::string>{"Off", "Frozen", "Twice", "Plain"}));
    EXPECT_EQ(preview.layer_color("Off"), 5);
    EXPECT_EQ(preview.layer_color("Frozen"), 3);
    // A repeated name is listed once, and the later colour, 4, replaces 2.
    EXPECT_EQ(preview.layer_color("Twice"), 4);
    EXPECT_EQ(preview.layer_color("Elsewhere"), 7);
    EXPECT_FALSE(preview.is_layer_visible("Off"));
    EXPECT_FALSE(preview.is_layer_visible("Frozen"));
    EXPECT_TRUE(preview.is_layer_visible("Twice"));
    // A visible layer needs no entry: a name absent from this map counts as visible.
    EXPECT_EQ(preview.layer_visible.count("Plain"), 0u);
    EXPECT_EQ(preview.entity_count(), 1u) << "entities on hidden layers are loaded";

    // Without a LAYER table everything counts as visible.
    const auto r2 = pv_load(pv_drawing({pv_line(0, 0, 1, 1, "X")}, {}, {}, false), preview);
    ASSERT_TRUE(r2.ok) << r2.error;
    // The same preview object is loaded a second time, so the names and flags of the first drawing
    // must have been cleared.
    EXPECT_TRUE(preview.layer_names.empty());
    EXPECT_TRUE(preview.layer_visible.empty());
    EXPECT_TRUE(preview.is_layer_visible("X"));
}

TEST(DxfPreviewLoader, FailuresLeaveAClearedPreview) {
    voskel_test::TempDir dir("dxf_preview");
    const std::string good = pv_drawing({pv_line(0, 0, 10, 10)}, {{"L", 1, 0}});
    const std::string good_path = dir.write("good.dxf", good);
    // The cut falls at about two thirds of the text, so the file begins like a sound drawing and
    // then breaks off.
    const std::string cut_path = dir.write("cut.dxf", good.substr(0, good.size() * 2 / 3 + 3));

    DxfPreview preview;
    DxfLoadResult r = preview.load_and_fit(good_path);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.entity_count, 1u);
    EXPECT_EQ(preview.path, good_path);
    EXPECT_FLOAT_EQ(preview.camera.world_max_x, 10.5f);

    for (const std::string& bad : {cut_path, dir.file("missing.dxf")}) {
        SCOPED_TRACE(bad);
        // Loads the good drawing afresh before each failure, because the checks for emptiness
        // prove nothing unless there was something to clear.
        ASSERT_TRUE(preview.load_and_fit(good_path).ok);
        r = load_dxf_preview(bad, preview);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.rfind("Dravik error: ", 0), 0u) << r.error;
        EXPECT_EQ(r.entity_count, 0u);
        EXPECT_FALSE(preview.has_entities());
        EXPECT_TRUE(preview.path.empty());
        EXPECT_TRUE(preview.layer_names.empty());
        EXPECT_TRUE(preview.layer_colors.empty());
    }
}

TEST(DxfPreviewBlocks, WhichBlocksAreKeptAndTheirBounds) {
    auto ent = [](const PvEntity& e) { return e; };
    // Each block is a name, a base point and its entities. Case matters in the names: *MODEL_SPACE
    // and *PAPER_SPACE are dropped although they hold a line, *Model_Space is kept, and
    // *Paper_Space goes because it is empty.
    const std::vector<PvBlock> blocks = {
        {"*MODEL_SPACE", 0, 0, {pv_line(0, 0, 1, 1)}},
        {"*PAPER_SPACE", 0, 0, {pv_line(0, 0, 1, 1)}},
        {"*Model_Space", 0, 0, {pv_line(0, 0, 1, 1)}},
        {"*Paper_Space", 0, 0, {}},
        {"*U3", 0, 0, {pv_circle(1, 1, 1)}},
        {"Arc", 5, 6, {pv_arc(0, 0, 2, 0, 90)}},
        {"OpenBulge", 0, 0, {pv_lwpolyline({{0, 0, 1}, {10, 0, 0}}, false)}},
        {"OpenBoth", 0, 0, {pv_lwpolyline({{0, 0, 1}, {10, 0, 1}}, false)}},
        {"ClosedBoth", 0, 0, {pv_lwpolyline({{0, 0, 1}, {10, 0, 1}}, true)}},
        {"TextOnly",
         0,
         0,
         {{"TEXT", {{8, "0"}, {10, "0"}, {20, "0"}, {40, "1"}, {1, "x"}}},
          {"POINT", {{8, "0"}, {10, "3"}, {20, "3"}}}}},
        {"Mixed",
         0,
         0,
         {{"3DFACE", {{8, "0"}, {10, "0"}, {11, "1"}, {12, "1"}, {22, "1"}, {13, "0"}}},
          ent(pv_line(0, 0, 4, 0)),
          ent(pv_line(3, 3, 3, 3)),
          ent(pv_insert("Arc", 1, 1))}},
    };
    DxfPreview preview;
    const auto r = pv_load(pv_drawing({pv_insert("Arc", 0, 0)}, {}, blocks), preview);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(preview.blocks.count("*MODEL_SPACE"), 0u);
    EXPECT_EQ(preview.blocks.count("*PAPER_SPACE"), 0u);
    EXPECT_EQ(preview.blocks.count("*Paper_Space"), 0u) << "no entities";
    ASSERT_EQ(preview.blocks.count("*Model_Space"), 1u);
    ASSERT_EQ(preview.blocks.count("*U3"), 1u);
    EXPECT_EQ(r.block_count, preview.blocks.size());

    struct Expect {
        const char* name;
        DxfBounds bounds;
    };
    // The largest float. A box with no points is (big, big, -big, -big), inverted so that a first
    // point would replace the limits; text and points leave it so.
    const float big = 3.4028235e38f;
    // Bounds are rough. The arc is given its full circle. A bulged segment widens the box on all
    // sides by 5, half its chord of 10 at bulge 1: OpenBoth ignores the bulge of its last vertex,
    // which starts no segment, while ClosedBoth adds its closing segment and grows by 10. In Mixed
    // the line from (0, 0) to (4, 0) alone counts, not the face or the nested reference.
    for (const Expect& x :
         {Expect{"Arc", {-2, -2, 2, 2}}, Expect{"OpenBulge", {-5, -5, 15, 5}},
          Expect{"OpenBoth", {-5, -5, 15, 5}}, Expect{"ClosedBoth", {-10, -10, 20, 10}},
          Expect{"TextOnly", {big, big, -big, -big}}, Expect{"Mixed", {0, 0, 4, 0}}}) {
        SCOPED_TRACE(x.name);
        ASSERT_EQ(preview.blocks.count(x.name), 1u);
        EXPECT_EQ(preview.blocks.at(x.name).bounds, x.bounds);
    }
    const DxfPreviewBlock& arc = preview.blocks.at("Arc");
    // The base point is stored apart; the bounds above stay in block coordinates and are not
    // shifted by it.
    EXPECT_EQ(arc.base_x, 5.0);
    EXPECT_EQ(arc.base_y, 6.0);
    const DxfPreviewBlock& text = preview.blocks.at("TextOnly");
    EXPECT_EQ(text.texts.size(), 1u);
    EXPECT_EQ(text.points.size(), 1u);
    const DxfPreviewBlock& mixed = preview.blocks.at("Mixed");
    EXPECT_EQ(mixed.lines.size(), 1u) << "the zero-length line is dropped";
    EXPECT_EQ(mixed.inserts.size(), 1u);
}

TEST(DxfPreviewLoader, FlatReferencesWithAnyZScaleAreKeptAtTopLevelAndInBlocks) {
    // 2D drafting programs write group 43 as 0; the z scale is never applied to the view.
    auto with_z = [](PvEntity e, const char* z) {
        for (auto& g : e.groups) {
            // Overwrites a group 43 that is already there and adds none, so it relies on pv_insert
            // writing that group.
            if (g.first == 43) g.second = z;
        }
        return e;
    };
    for (const char* z : {"0", "-1", "1"}) {
        SCOPED_TRACE(z);
        const std::vector<PvBlock> blocks = {
            {"Arrow", 0, 0, {pv_line(0, 0, 6, 0)}},
            {"Outer", 0, 0, {pv_line(0, 0, 1, 0), with_z(pv_insert("Arrow", 2, 2), z)}},
        };
        DxfPreview preview;
        const auto r = pv_load(
            pv_drawing({with_z(pv_insert("Arrow", 7, 6.5), z), pv_line(0, 0, 0, 15)}, {}, blocks),
            preview);
        ASSERT_TRUE(r.ok) << r.error;
        std::size_t inserts = 0;
        for (const auto& e : preview.entities) inserts += e.kind == kDxfInsert;
        EXPECT_EQ(inserts, 1u);
        EXPECT_EQ(preview.entity_count(), 2u);
        ASSERT_EQ(preview.blocks.count("Outer"), 1u);
        EXPECT_EQ(preview.blocks.at("Outer").inserts.size(), 1u);
    }
}

TEST(DxfPreviewLoader, EntitiesSeenFromBelowAreReadInWorldCoordinates) {
    // A part mirrored in its CAD program: arcs, circles, polylines and references whose
    // extrusion points towards -Z, whose object x runs the other way. The preview shows them
    // where the part import puts them.
    auto below = [](PvEntity e) {
        // Groups 210, 220 and 230 are the extrusion direction. For (0, 0, -1) the DXF rules for
        // object coordinates turn a point (x, y) into (-x, y) in the world.
        e.groups.insert(e.groups.end(), {{210, "0"}, {220, "0"}, {230, "-1"}});
        return e;
    };
    // Written out by hand because the extrusion belongs to the POLYLINE record and has to stand
    // before its first VERTEX; below() would append it after SEQEND.
    const PvEntity polyline{
        "POLYLINE", {{8, "0"},      {66, "1"},     {70, "1"},    {210, "0"},   {220, "0"},
                     {230, "-1"},   {0, "VERTEX"}, {8, "0"},     {10, "-300"}, {20, "0"},
                     {42, "0.5"},   {0, "VERTEX"}, {8, "0"},     {10, "-310"}, {20, "0"},
                     {0, "VERTEX"}, {8, "0"},      {10, "-310"}, {20, "10"},   {0, "SEQEND"}}};
    const std::vector<PvBlock> blocks = {
        {"B", 0, 0, {pv_line(0, 0, 10, 0), below(pv_circle(-5, 0, 1))}}};
    DxfPreview preview;
    const auto r = pv_load(
        pv_drawing(
            {below(pv_circle(-50, 20, 8)), below(pv_arc(-100, 20, 20, 90, 270)),
             below(pv_lwpolyline({{-150, 0, 1}, {-200, 0}, {-200, 40}}, true)), polyline,
             below(pv_insert("B", 30, 5, 2, 1, 30)),
             below({"ELLIPSE", pv_cat({{{8, "0"}},
                                       pv_point3(10, 0, 100),
                                       pv_point3(11, 30, 0),
                                       {{40, "0.5"}, {41, "0"}, {42, "3.14159265358979"}}})})},
            {}, blocks),
        preview);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(preview.entities.size(), 6u);

    const auto* circle = payload_record<kDxfCircle>(preview.entities[0]);
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->centre.x, 50.0);
    EXPECT_EQ(preview.entities[0].bounds, (DxfBounds{42, 12, 58, 28}));

    // The arc on the left of its centre in object coordinates is the right half in the world,
    // still drawn counter-clockwise: from the bottom (100, 0) up to the top (100, 40).
    const auto* arc = payload_record<kDxfArc>(preview.entities[1]);
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->centre.x, 100.0);
    const double to_rad = 3.14159265358979 / 180.0;
    // Mirroring turns an angle a into 180 - a and swaps the ends: 90 to 270 becomes -90 to 90.
    // Comparing points instead of angles accepts -90 and 270 alike.
    EXPECT_NEAR(arc->centre.x + 20 * std::cos(arc->start_angle * to_rad), 100.0, 1e-9);
    EXPECT_NEAR(arc->centre.y + 20 * std::sin(arc->start_angle * to_rad), 0.0, 1e-9);
    EXPECT_NEAR(arc->centre.x + 20 * std::cos(arc->end_angle * to_rad), 100.0, 1e-9);
    EXPECT_NEAR(arc->centre.y + 20 * std::sin(arc->end_angle * to_rad), 40.0, 1e-9);

    // Polylines: x mirrored, and a bulge turns the other way.
    const auto* lw = payload_record<kDxfLwPolyline>(preview.entities[2]);
    ASSERT_NE(lw, nullptr);
    EXPECT_EQ(lw->vertices[0].x, 150.0);
    EXPECT_EQ(lw->vertices[0].bulge, -1.0);
    // The bulged segment is 50 long, so the box grows by 25 past 150 and 200.
    EXPECT_EQ(preview.entities[2].bounds.min_x, 150.0f - 25.0f);
    EXPECT_EQ(preview.entities[2].bounds.max_x, 200.0f + 25.0f);
    const auto* pl = payload_record<kDxfPolyline>(preview.entities[3]);
    ASSERT_NE(pl, nullptr);
    ASSERT_EQ(pl->vertices.size(), 3u);
    EXPECT_EQ(pl->vertices[1].x, 310.0);
    EXPECT_EQ(pl->vertices[0].bulge, -0.5);
    // Unlike the lightweight polyline, this one's box is not widened by its bulge and begins at
    // the vertex itself.
    EXPECT_EQ(preview.entities[3].bounds.min_x, 300.0f);

    // The reference: a block point lands where mirroring the object-space placement puts it.
    const DxfPreviewEntity* insert_entity = nullptr;
    for (const auto& e : preview.entities)
        if (e.kind == kDxfInsert) insert_entity = &e;
    ASSERT_NE(insert_entity, nullptr);
    const auto* insert = payload_record<kDxfInsert>(*insert_entity);
    ASSERT_NE(insert, nullptr);
    // Places a block point from the stored record: scale, then rotate, then move to the insertion
    // point. The base point of B is (0, 0) and drops out.
    auto place = [&](double x, double y) {
        const double a = insert->rotation * to_rad;
        const double px = x * insert->x_scale, py = y * insert->y_scale;
        return std::pair{insert->insertion_point.x + std::cos(a) * px - std::sin(a) * py,
                         insert->insertion_point.y + std::sin(a) * px + std::cos(a) * py};
    };
    const double c30 = std::cos(30 * to_rad), s30 = std::sin(30 * to_rad);
    // Three points not on one line fix the whole placement. For (10, 0) the object-space result is
    // x = 30 + 20 cos 30, about 47.32, and y = 5 + 20 sin 30 = 15, so the world point is (-47.32,
    // 15). The test leaves open how scale and rotation share the mirroring.
    for (const auto& [bx, by] : {std::pair{0.0, 0.0}, std::pair{10.0, 0.0}, std::pair{0.0, 4.0}}) {
        SCOPED_TRACE(bx + by);
        const auto [wx, wy] = place(bx, by);
        EXPECT_NEAR(wx, -(30 + c30 * 2 * bx - s30 * by), 1e-9);
        EXPECT_NEAR(wy, 5 + s30 * 2 * bx + c30 * by, 1e-9);
    }

    // Half an ellipse: its centre and axis are world points, but seen from below its
    // parameters run clockwise, so it is the lower half from (30, 100) to (-30, 100).
    const DxfPreviewEntity* ellipse_entity = nullptr;
    for (const auto& e : preview.entities)
        if (e.kind == kDxfEllipse) ellipse_entity = &e;
    ASSERT_NE(ellipse_entity, nullptr);
    const auto* ellipse = payload_record<kDxfEllipse>(*ellipse_entity);
    ASSERT_NE(ellipse, nullptr);
    auto on_ellipse = [&](double t) {
        // Minor axis a quarter turn counter-clockwise of the major one, as drawn.
        return std::pair{ellipse->centre.x + 30 * std::cos(t),
                         ellipse->centre.y + 15 * std::sin(t)};
    };
    const double t0 = ellipse->start_parameter, t1 = ellipse->end_parameter;
    // Half-way along the arc, counted counter-clockwise; an end below the start has passed zero,
    // so a full turn is added. Both pi to 2 pi and pi to 0 give 1.5 pi, the lowest point, at 100 -
    // 15 = 85.
    const double mid = (t0 < t1 ? t0 + t1 : t0 + t1 + 2 * 3.14159265358979) / 2;
    EXPECT_NEAR(on_ellipse(mid).second, 85.0, 1e-9);
    EXPECT_NEAR(std::fabs(on_ellipse(t0).first), 30.0, 1e-9);
    EXPECT_NEAR(on_ellipse(t0).second, 100.0, 1e-9);
    EXPECT_NEAR(on_ellipse(t0).first + on_ellipse(t1).first, 0.0, 1e-9);

    // Inside a block too.
    ASSERT_EQ(preview.blocks.count("B"), 1u);
    const DxfPreviewBlock& block = preview.blocks.at("B");
    ASSERT_EQ(block.circles.size(), 1u);
    EXPECT_EQ(block.circles[0].centre.x, 5.0);
    // The line covers x from 0 to 10 and the mirrored circle y from -1 to 1; left at x = -5, the
    // circle would pull the box out to -6.
    EXPECT_EQ(block.bounds, (DxfBounds{0, -1, 10, 1}));
}

}  // namespace
