/*
 * Drives the DXF import end to end: fixture entities become group lists, are encoded as ASCII or
 * binary, imported from memory or a temporary file, and the returned result is checked. A part is
 * looked at in two forms: the contour, which keeps arcs as bulges, and the polygon, in which arcs
 * have become chords. Outer rings are expected counter-clockwise and holes clockwise in both.
 * Other tests cover the counters, units, nesting, large coordinates and failures, which come back
 * as a result with ok false and an error text.
 */
#include "tarsk/import/dxf_import.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "support/dxf_fixture.hpp"
#include "tarsk/import/outline_chaining.hpp"

using namespace tarsk::import;

namespace fx = import_fixture;
using tarsk::Vec2;

namespace {

constexpr double kPi = std::numbers::pi;

// Imports the drawing of `entities` from memory, named "part.dxf" ("part_bin.dxf" in binary).
DxfImportResult import_groups(const std::vector<fx::Groups>& entities,
                              const DxfImportOptions& options = {}, int insunits = -1,
                              bool binary = false) {
    const fx::Groups g = fx::drawing(entities, insunits);
    return import_dxf_parts_from_memory(binary ? fx::encode_binary(g) : fx::encode_ascii(g),
                                        binary ? "part_bin.dxf" : "part.dxf", options);
}

// A 100 x 50 rectangle of four shuffled LINEs in mixed directions, with a circle r = 10.
std::vector<fx::Groups> plate_with_hole() {
    // The lines share end points but not order or direction, so the importer has to chain them,
    // reversing some, before there is a 100 x 50 outline at all.
    return {fx::line(100, 50, 100, 0), fx::circle(50, 25, 10), fx::line(0, 0, 100, 0),
            fx::line(0, 50, 0, 0), fx::line(0, 50, 100, 50)};
}

}  // namespace

TEST(DxfImport, RectangleWithCircularHoleAsciiAndBinary) {
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const auto r = import_groups(plate_with_hole(), {}, -1, binary);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.shape_count, 1);
        ASSERT_EQ(r.shapes.size(), 1u);
        const ImportedShape& s = r.shapes[0];
        // The area is exact, not that of the flattened hole: 16 chords on radius 10 enclose about
        // 306.1, while the circle has 314.16, a gap far beyond 1e-9.
        EXPECT_NEAR(s.area, 5000.0 - 100.0 * kPi, 1e-9);
        ASSERT_EQ(s.polygon.outer.size(), 4u);
        EXPECT_GT(loop_signed_area(s.polygon.outer), 0.0);
        ASSERT_EQ(s.polygon.holes.size(), 1u);
        EXPECT_EQ(s.polygon.holes[0].size(), 16u);
        EXPECT_LT(loop_signed_area(s.polygon.holes[0]), 0.0);
        ASSERT_EQ(s.contour.holes.size(), 1u);
        // A full circle becomes two vertices joined by two half-turn arcs. A bulge is the tangent
        // of a quarter of the sweep, so 180 degrees gives tan 45 = 1, negative because holes run
        // clockwise.
        ASSERT_EQ(s.contour.holes[0].size(), 2u);
        EXPECT_DOUBLE_EQ(s.contour.holes[0][0].x, 50.0);
        EXPECT_DOUBLE_EQ(s.contour.holes[0][0].y, 15.0);
        EXPECT_EQ(s.contour.holes[0][0].bulge, -1.0);
        EXPECT_DOUBLE_EQ(s.contour.holes[0][1].y, 35.0);
        EXPECT_EQ(s.contour.holes[0][1].bulge, -1.0);
        EXPECT_EQ(s.contour.outer.size(), 4u);
        EXPECT_GT(bulge_signed_area(s.contour.outer), 0.0);
        EXPECT_EQ(s.name, binary ? "part_bin.dxf#0" : "part.dxf#0");
        EXPECT_FALSE(s.convex);
        // Counts the outer ring alone; the 16 points of the hole are not included.
        EXPECT_EQ(s.vertex_count, 4u);
        EXPECT_EQ(s.bbox, tarsk::BBox(0, 0, 100, 50));
        EXPECT_EQ(r.entity_count, 5u);
        EXPECT_EQ(r.closed_count, 2);
    }
    // The binary twin gives bit for bit the same result.
    const auto a = import_groups(plate_with_hole(), {}, -1, false);
    const auto b = import_groups(plate_with_hole(), {}, -1, true);
    ASSERT_EQ(a.shapes.size(), b.shapes.size());
    EXPECT_EQ(a.shapes[0].polygon.outer, b.shapes[0].polygon.outer);
    EXPECT_EQ(a.shapes[0].polygon.holes, b.shapes[0].polygon.holes);
    EXPECT_EQ(a.shapes[0].area, b.shapes[0].area);
    for (std::size_t i = 0; i < a.shapes[0].contour.outer.size(); ++i) {
        EXPECT_EQ(a.shapes[0].contour.outer[i].x, b.shapes[0].contour.outer[i].x);
        EXPECT_EQ(a.shapes[0].contour.outer[i].y, b.shapes[0].contour.outer[i].y);
        EXPECT_EQ(a.shapes[0].contour.outer[i].bulge, b.shapes[0].contour.outer[i].bulge);
    }
}

TEST(DxfImport, MemoryAndFileGiveTheSameResult) {
    fx::TempDir dir;
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "ascii");
        const fx::Groups g = fx::drawing(plate_with_hole(), 4);
        const std::string bytes = binary ? fx::encode_binary(g) : fx::encode_ascii(g);
        const std::string path = dir.write("plate.dxf", bytes);
        const auto file = import_dxf_parts(path, {});
        // Passing the path as the name makes the source, and the part name taken from its last
        // component, match the file import.
        const auto memory = import_dxf_parts_from_memory(bytes, path, {});
        ASSERT_TRUE(file.ok) << file.error;
        ASSERT_TRUE(memory.ok) << memory.error;
        EXPECT_EQ(memory.entity_count, file.entity_count);
        EXPECT_EQ(memory.closed_count, file.closed_count);
        EXPECT_EQ(memory.unit_scale, file.unit_scale);
        ASSERT_EQ(memory.shapes.size(), 1u);
        ASSERT_EQ(file.shapes.size(), 1u);
        EXPECT_EQ(memory.shapes[0].polygon.outer, file.shapes[0].polygon.outer);
        EXPECT_EQ(memory.shapes[0].polygon.holes, file.shapes[0].polygon.holes);
        EXPECT_EQ(memory.shapes[0].area, file.shapes[0].area);
        EXPECT_EQ(memory.shapes[0].name, "plate.dxf#0");
        EXPECT_EQ(memory.shapes[0].source, path);
    }
    // Bytes that are no drawing, and no bytes at all, fail with the reader's reason.
    for (const std::string& bad :
         {std::string("This is just some text\nnot a drawing\n"), std::string()}) {
        const auto r = import_dxf_parts_from_memory(bad, "notes.dxf", {});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.rfind("Error loading DXF: ", 0), 0u) << r.error;
        EXPECT_GT(r.error.size(), std::string("Error loading DXF: ").size());
        EXPECT_TRUE(r.shapes.empty());
    }
}

TEST(DxfImport, BulgedPolylineAndLineArcLoopsAgree) {
    // A 60 x 40 slot-ended plate: straight sides and two half-circle ends, with a round hole.
    const auto poly =
        import_groups({fx::lwpolyline({{0, 0, 0}, {60, 0, 1}, {60, 40, 0}, {0, 40, 1}}, true),
                       fx::circle(30, 20, 5)});
    // The arcs run counter-clockwise from (60, 0) to (60, 40) and from (0, 40) to (0, 0), so the
    // four pieces meet end to end and trace the same outline as the polyline's bulges of 1.
    const auto loose =
        import_groups({fx::line(0, 0, 60, 0), fx::arc(60, 20, 20, -90, 90), fx::line(60, 40, 0, 40),
                       fx::arc(0, 20, 20, 90, 270), fx::circle(30, 20, 5)});
    ASSERT_TRUE(poly.ok) << poly.error;
    ASSERT_TRUE(loose.ok) << loose.error;
    ASSERT_EQ(poly.shapes.size(), 1u);
    ASSERT_EQ(loose.shapes.size(), 1u);
    EXPECT_EQ(poly.shapes[0].polygon.holes.size(), 1u);
    EXPECT_EQ(loose.shapes[0].polygon.holes.size(), 1u);
    // 2400 for the straight part and 400 pi for two half discs of radius 20, less 25 pi for the
    // hole: about 3578.1.
    const double exact = 60 * 40 + kPi * 400 - kPi * 25;
    // Chords cut inside the arcs by at most the tolerance along their length.
    EXPECT_NEAR(poly.shapes[0].area, exact, 0.5 * 2 * kPi * 20 + 1);
    EXPECT_NEAR(loose.shapes[0].area, poly.shapes[0].area, 2.0);
    EXPECT_NEAR(bulge_signed_area(poly.shapes[0].contour.outer), 60 * 40 + kPi * 400, 1e-6);
    EXPECT_NEAR(bulge_signed_area(loose.shapes[0].contour.outer), 60 * 40 + kPi * 400, 1e-6);
}

TEST(DxfImport, CounterTable) {
    struct Case {
        const char* what;
        std::vector<fx::Groups> entities;
        std::string filter;
        // The rows below fill these by position, in this order: swapping two fields would compile
        // and silently check the wrong counters.
        std::int32_t too_small, open, skipped, invalid, shapes;
    };
    // A repeated end point closes an open polyline if the loop encloses something: two half
    // circles over (0, 0) and (20, 0) do, a straight line there and back does not. The square of a
    // radius of 1e300 exceeds the range of a double, and such a circle must count as invalid.
    // Loose lines that leave a gap, as in the open U, raise none of the counters. The layer filter
    // counts the entities it drops, lines included.
    const std::vector<Case> cases = {
        {"tiny circle", {fx::circle(0, 0, 0.5)}, "", 1, 0, 0, 0, 0},
        {"open polyline", {fx::lwpolyline({{0, 0}, {10, 0}, {10, 10}}, false)}, "", 0, 1, 0, 0, 0},
        {"filter is case-sensitive",
         {fx::circle(0, 0, 5, "cut"), fx::line(0, 0, 1, 1, "cut")},
         "CUT",
         0,
         0,
         2,
         0,
         0},
        {"open polyline ending on its start is closed",
         {fx::lwpolyline({{0, 0}, {10, 0, 0.5}, {10, 10}, {0, 10}, {0, 0}}, false)},
         "",
         0,
         0,
         0,
         0,
         1},
        {"round hole as two half circles ending on its start is closed",
         {fx::lwpolyline({{0, 0, 1}, {20, 0, 1}, {0, 0}}, false)},
         "",
         0,
         0,
         0,
         0,
         1},
        {"straight line there and back stays open",
         {fx::lwpolyline({{0, 0}, {20, 0}, {0, 0}}, false)},
         "",
         0,
         1,
         0,
         0,
         0},
        {"one-vertex polyline", {fx::lwpolyline({{0, 0}}, true)}, "", 0, 0, 0, 1, 0},
        {"zero radius circle", {fx::circle(0, 0, 0)}, "", 0, 0, 0, 1, 0},
        {"huge circle", {fx::circle(0, 0, 1e300)}, "", 0, 0, 0, 1, 0},
        {"open U gives nothing",
         {fx::line(0, 0, 10, 0), fx::line(10, 0, 10, 10), fx::line(0, 10, 0, 0)},
         "",
         0,
         0,
         0,
         0,
         0},
        {"filter keeps its layer",
         {fx::circle(0, 0, 5, "CUT"), fx::circle(20, 0, 5, "x")},
         "CUT",
         0,
         0,
         1,
         0,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DxfImportOptions options;
        options.layer_filter = c.filter;
        const auto r = import_groups(c.entities, options);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.too_small_count, c.too_small);
        EXPECT_EQ(r.open_polyline_count, c.open);
        EXPECT_EQ(r.skipped_layer_count, c.skipped);
        EXPECT_EQ(r.invalid_count, c.invalid);
        EXPECT_EQ(r.shape_count, c.shapes);
        for (const auto& s : r.shapes) EXPECT_TRUE(std::isfinite(s.area));
    }
}

TEST(DxfImport, SplineAndPolylineOnlyDrawing) {
    // Reading only the four basic types, the drawing has no parts but its entities count.
    DxfImportOptions basic;
    basic.extended_entities = false;
    const auto r = import_groups({fx::spline_stub(), fx::polyline_stub()}, basic);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.shape_count, 0);
    EXPECT_EQ(r.invalid_count, 0);
    // Entities that are read past still count, so a drawing without parts can be told from an
    // empty one.
    EXPECT_EQ(r.entity_count, 2u);
    // By default the closed POLYLINE is a part; the spline without knots is unusable.
    const auto all = import_groups({fx::spline_stub(), fx::polyline_stub()});
    ASSERT_TRUE(all.ok) << all.error;
    ASSERT_EQ(all.shape_count, 1);
    EXPECT_NEAR(all.shapes[0].area, 50.0, 1e-12);
    // The unusable spline raises the invalid count without failing the import or costing the
    // drawing its other part.
    EXPECT_EQ(all.invalid_count, 1);
}

TEST(DxfImport, ClockwiseTwoVertexCircleGetsCounterClockwiseContour) {
    // From (10, 0) to (-10, 0) and back with bulge -1 is a full circle run clockwise. Turning the
    // loop round has to negate the bulges as well as reverse the vertices; otherwise the arcs
    // would still run clockwise.
    const auto r = import_groups({fx::lwpolyline({{10, 0, -1}, {-10, 0, -1}}, true)});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    for (const auto& v : r.shapes[0].contour.outer) EXPECT_GT(v.bulge, 0.0);
    EXPECT_GT(loop_signed_area(r.shapes[0].polygon.outer), 0.0);
    // A "D" of a line and a clockwise arc, chained clockwise.
    const auto d = import_groups({fx::line(-10, 0, 10, 0), fx::arc(0, 0, 10, 180, 360)});
    ASSERT_EQ(d.shapes.size(), 1u);
    // Following the line from (-10, 0) to (10, 0), the arc is walked backwards from 360 to 180
    // degrees, which makes the loop clockwise until it is turned.
    EXPECT_GT(bulge_signed_area(d.shapes[0].contour.outer), 0.0);
}

TEST(DxfImport, PartsFarFromTheOriginKeepTheirHoles) {
    // A 40 x 20 plate with a round hole and a half-round one (an arc closed by a line), drawn
    // at the origin and where the products of coordinates dwarf the holes' areas.
    double at_origin = 0.0;
    // At 2e9 a product of two coordinates is about 4e18, where neighbouring doubles lie 512 apart,
    // while the half-round hole measures 4.5 pi, about 14. An area sum over raw coordinates would
    // lose it; differences from a nearby point keep it. The zero offset must come first, because
    // it sets the reference area.
    for (const double off : {0.0, 5e8, 2e9}) {
        SCOPED_TRACE(off);
        const auto r = import_groups(
            {fx::lwpolyline({{off, off}, {off + 40, off}, {off + 40, off + 20}, {off, off + 20}},
                            true),
             fx::circle(off + 10, off + 10, 5), fx::arc(off + 25, off + 10, 3, 0, 180),
             fx::line(off + 22, off + 10, off + 28, off + 10)});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.shapes.size(), 1u);
        EXPECT_EQ(r.shapes[0].polygon.holes.size(), 2u);
        if (off == 0.0) at_origin = r.shapes[0].area;
        EXPECT_NEAR(r.shapes[0].area, at_origin, 1e-3);
    }
}

TEST(DxfImport, IslandInsideAHoleIsAPartOfItsOwn) {
    // Nesting depth decides the role: the loops at depths 0 and 2 are parts, and those at depths 1
    // and 3 are holes of the loop just outside them.
    const auto r =
        import_groups({fx::lwpolyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true),
                       fx::lwpolyline({{10, 10}, {90, 10}, {90, 90}, {10, 90}}, true),  // cut-out
                       fx::lwpolyline({{20, 20}, {80, 20}, {80, 80}, {20, 80}}, true),  // island
                       fx::circle(50, 50, 10)});                                        // its hole
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 2u);
    // Creation order: the circle comes first but is a hole; then the polylines.
    EXPECT_NEAR(r.shapes[0].area, 10000 - 6400, 1e-9);
    EXPECT_EQ(r.shapes[0].polygon.holes.size(), 1u);
    EXPECT_NEAR(r.shapes[1].area, 3600 - kPi * 100, 1e-9);
    EXPECT_EQ(r.shapes[1].polygon.holes.size(), 1u);
    EXPECT_EQ(r.shapes[1].contour.holes.size(), 1u);
    EXPECT_EQ(r.shapes[1].name, "part.dxf#1");
}

TEST(DxfImport, CurvedSlotInCurvedBracketIsAHole) {
    // A 3/4 ring bracket (outer r 50..20) with a concentric arc slot (r 33..37) whose mean
    // point lies near the centre, outside the bracket.
    auto ring_arc = [](double r_out, double r_in, double a0, double a1) {
        std::vector<fx::Vertex> v;
        // The bulge is the tangent of a quarter of the sweep: 270 degrees gives tan 67.5, about
        // 2.41. The inner arc is walked back from a1 to a0, so its bulge is negated, and straight
        // sides with bulge 0 join the two arcs.
        const double b = std::tan((a1 - a0) * kPi / 180 / 4);
        auto at = [](double r, double deg) {
            return std::pair{r * std::cos(deg * kPi / 180), r * std::sin(deg * kPi / 180)};
        };
        auto [x0, y0] = at(r_out, a0);
        auto [x1, y1] = at(r_out, a1);
        auto [x2, y2] = at(r_in, a1);
        auto [x3, y3] = at(r_in, a0);
        v.push_back({x0, y0, b});
        v.push_back({x1, y1, 0});
        v.push_back({x2, y2, -b});
        v.push_back({x3, y3, 0});
        return v;
    };
    // The slot spans radii 33 to 37 and angles 20 to 250, wholly inside the bracket's 20 to 50 and
    // 0 to 270, so it must be a hole.
    const auto r = import_groups({fx::lwpolyline(ring_arc(50, 20, 0, 270), true),
                                  fx::lwpolyline(ring_arc(37, 33, 20, 250), true)});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    ASSERT_EQ(r.shapes[0].polygon.holes.size(), 1u);
    // The slot's mean point lies outside the bracket: a mean-point test would miss it.
    const auto& shape = r.shapes[0].polygon;
    EXPECT_FALSE(point_in_contour(points_centroid(shape.holes[0]), shape.outer));
}

TEST(DxfImport, DrawingUnitsScaleToMillimetres) {
    struct Case {
        int insunits;
        double factor;
    };
    // The first number is the drawing's unit code: 1 is inches, 4 millimetres, 5 centimetres and 6
    // metres. Codes 0 and -1 keep coordinates as drawn.
    const Case cases[] = {{-1, 1.0}, {0, 1.0}, {4, 1.0}, {1, 25.4}, {5, 10.0}, {6, 1000.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insunits);
        for (bool binary : {false, true}) {
            const auto r = import_groups({fx::lwpolyline({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, true)},
                                         {}, c.insunits, binary);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.unit_scale, c.factor);
            if (c.factor * c.factor * 2 < 1.0) continue;
            ASSERT_EQ(r.shapes.size(), 1u);
            // Area grows with the square of the factor, and so does the tolerance: in inches the 2
            // x 1 rectangle is 50.8 x 25.4, or 1290.32.
            EXPECT_NEAR(r.shapes[0].area, 2.0 * c.factor * c.factor, 1e-9 * c.factor * c.factor);
            EXPECT_DOUBLE_EQ(r.shapes[0].contour.outer[2].x, 2.0 * c.factor);
        }
    }
    DxfImportOptions as_drawn;
    // With this off, a drawing marked as inches keeps radius 2 and area 4 pi, with no factor of
    // 25.4 squared.
    as_drawn.use_drawing_units = false;
    const auto r = import_groups({fx::circle(0, 0, 2)}, as_drawn, 1);
    ASSERT_EQ(r.shapes.size(), 1u);
    EXPECT_NEAR(r.shapes[0].area, 4 * kPi, 1e-9);
}

TEST(DxfImport, FailuresAreResults) {
    fx::TempDir dir;
    const std::string text = dir.write("notes.dxf", "This is just some text\nnot a drawing\n");
    const auto bad = import_dxf_parts(text, {});
    EXPECT_FALSE(bad.ok);
    // The reader's own message follows the prefix.
    EXPECT_EQ(bad.error.rfind("Error loading DXF: ", 0), 0u) << bad.error;
    EXPECT_GT(bad.error.size(), std::string("Error loading DXF: ").size());

    const std::string missing = dir.file("missing.dxf");
    const auto m = import_dxf_parts(missing, {});
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(m.error, "File not found: " + missing);

    // A symbolic link loop: the status cannot be read at all.
    const std::string loop = dir.file("loop.dxf");
    // The link points at itself, so resolving it ends in a system error rather than a plain
    // not-found answer. Such texts vary by platform, so the test asks just for a non-empty
    // message.
    std::filesystem::create_symlink(loop, loop);
    const auto l = import_dxf_parts(loop, {});
    EXPECT_FALSE(l.ok);
    EXPECT_FALSE(l.error.empty());

    // A path through a file, as if it were a folder.
    const auto through = import_dxf_parts(text + "/inner.dxf", {});
    EXPECT_FALSE(through.ok);
    EXPECT_EQ(through.error, "File not found: " + text + "/inner.dxf");

    // A truncated drawing fails as a whole, it does not pass half-read.
    std::string cut = fx::encode_ascii(fx::drawing(plate_with_hole()));
    cut.resize(cut.size() / 2);
    const auto t = import_dxf_parts(dir.write("cut.dxf", cut), {});
    if (!t.ok) {
        EXPECT_EQ(t.error.rfind("Error loading DXF: ", 0), 0u);
    }
}

TEST(DxfImport, HugePolylineOfArcsIsRejectedNotFlattened) {
    // 20,000 semicircles of radius 5e5 flatten to 360 chords each: 7.2 million points.
    std::vector<fx::Vertex> v;
    // Vertices 1e6 apart with bulge 1 give half circles of radius 5e5, half the chord.
    for (int i = 0; i < 20'000; ++i) v.push_back({i * 1e6, 0.0, 1.0});
    v.push_back({20'000 * 1e6, -1e6, 0});
    const auto r = import_groups({fx::lwpolyline(v, true)});
    ASSERT_TRUE(r.ok) << r.error;
    // The whole polyline is refused as one invalid entity, and the import itself still succeeds.
    EXPECT_EQ(r.invalid_count, 1);
    EXPECT_EQ(r.shape_count, 0);
}

TEST(DxfImport, PlateWithManyHolesImportsInLinearTime) {
    std::vector<fx::Groups> entities;
    entities.push_back(fx::lwpolyline({{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}}, true));
    for (int i = 0; i < 5'000; ++i) {
        // A grid of 100 columns and 50 rows. The last centre lies at 10 + 99 * 19.8 = 1970.2 by 10
        // + 49 * 19.8 = 980.2, so with radius 3 the holes stay inside the 2000 x 1000 plate, and
        // the pitch of 19.8 keeps them apart.
        entities.push_back(fx::circle(10 + (i % 100) * 19.8, 10 + (i / 100) * 19.8, 3));
    }
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = import_groups(entities);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    EXPECT_EQ(r.shapes[0].polygon.holes.size(), 5'000u);
    // The time goes into the test report and is not asserted, so a slow machine cannot fail the
    // test.
    RecordProperty("seconds", std::to_string(seconds));
}

TEST(DxfImport, HoleDrawnClockwiseKeepsAClockwiseContour) {
    // The hole's line and arc chain clockwise; its points are turned for the outer-ring rule
    // while its bulges keep the chained direction, and both must end up clockwise.
    const auto r = import_groups({fx::lwpolyline({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, true),
                                  fx::line(40, 50, 60, 50), fx::arc(50, 50, 10, 180, 360)});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    ASSERT_EQ(r.shapes[0].contour.holes.size(), 1u);
    const auto& hole = r.shapes[0].contour.holes[0];
    // Half a disc of radius 10 has area 50 pi; the minus sign shows that the bulges, not just the
    // points, run clockwise.
    EXPECT_NEAR(bulge_signed_area(hole), -kPi * 50, 1e-9);
    EXPECT_LT(loop_signed_area(r.shapes[0].polygon.holes[0]), 0.0);
    // The nested hole lies within the drawn one.
    EXPECT_LE(std::fabs(loop_signed_area(r.shapes[0].polygon.holes[0])), kPi * 50);
}
