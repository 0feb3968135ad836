/*
 * Checks how an imported shape becomes a part: layer names are sorted into categories,
 * make_imported_part builds the part, and compute_status judges it. Most part tests build an
 * ImportedShape by hand through shape_of, so polygon and contour can be chosen separately; the
 * last one writes a DXF file and takes its shape from import_dxf_parts. On the way the outline is
 * moved to the origin, thinned when it has more than 20 points, and triangulated if it is concave
 * and not too large. Material and thickness are filled in afterwards, so a valid new part starts
 * as Warning.
 */
#include "tarsk/import/imported_part.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/dxf_fixture.hpp"
#include "tarsk/import/outline_chaining.hpp"

using namespace tarsk::import;

namespace fx = import_fixture;
using tarsk::Vec2;

namespace {

constexpr double kPiPart = std::numbers::pi;

// Leaves the shape's area unset, so the areas these tests read back from a part have to come from
// its polygon.
ImportedShape shape_of(tarsk::Polygon polygon, tarsk::BulgePolygon contour = {}) {
    ImportedShape s;
    s.name = "a.dxf#0";
    s.layer = "CUT";
    s.polygon = std::move(polygon);
    s.contour = std::move(contour);
    return s;
}

// The first point is not repeated at the end. With ccw false the angle runs negative, which gives
// the clockwise winding that holes have.
std::vector<Vec2> circle_ring(Vec2 c, double r, int n, bool ccw = true) {
    std::vector<Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = (ccw ? 1 : -1) * 2 * kPiPart * i / n;
        ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return ring;
}

}  // namespace

TEST(LayerCategory, ClassifyTable) {
    struct Case {
        std::string name;
        LayerCategory expected;
    };
    // Keywords count inside a word and in either case, as "recut" and "PUNCH" show. Where a name
    // holds two, the row fixes which one wins: "cut_text" is Cut, "marking_holes" is Mark. The
    // names with raw bytes are split into two literals because a hex escape swallows all hex
    // digits after it, so a B or b joined on would become part of the byte.
    const Case cases[] = {
        {"CUT", LayerCategory::Cut},
        {"0_Schnitt", LayerCategory::Cut},
        {"LaserProfile", LayerCategory::Cut},
        {"recut", LayerCategory::Cut},
        {"KONTUR-A", LayerCategory::Cut},
        {"Engraving", LayerCategory::Mark},
        {"TEXT", LayerCategory::Mark},
        {"Contexts", LayerCategory::Mark},
        {"Biegelinie", LayerCategory::Bend},
        {"Kantung", LayerCategory::Bend},
        {"Bohrungen", LayerCategory::Drill},
        {"PUNCH", LayerCategory::Drill},
        {"0", LayerCategory::Other},
        {"Defpoints", LayerCategory::Other},
        {"Tabs", LayerCategory::Other},
        {"", LayerCategory::Other},
        {"cut_text", LayerCategory::Cut},
        {"marking_holes", LayerCategory::Mark},
        {"\xC3\x9C"
         "BERSCHRIFT",
         LayerCategory::Other},  // "Ü" stays as it is
        {"\xC3\xBC"
         "bertext",
         LayerCategory::Mark},
        {"\xFF\x80\xC4"
         "BOHR",
         LayerCategory::Drill},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_layer_name(c.name), c.expected) << c.name;
}

TEST(ImportedPart, StatusTable) {
    struct Case {
        double area;
        int vertices;
        LayerCategory category;
        std::string material;
        float thickness;
        ImportStatus expected;
    };
    // The second row is the Ready baseline; each other row changes one value of it. NaN has its
    // own row because ordered comparisons with it are false, so a plain "area <= 0" check would
    // let it through.
    const Case cases[] = {
        {0.5, 4, LayerCategory::Cut, "S235", 2.0f, ImportStatus::Warning},
        {2.0, 4, LayerCategory::Cut, "S235", 2.0f, ImportStatus::Ready},
        {2.0, 3, LayerCategory::Cut, "S235", 2.0f, ImportStatus::Warning},
        {0.0, 4, LayerCategory::Cut, "S235", 2.0f, ImportStatus::Invalid},
        {2.0, 4, LayerCategory::Cut, "", 2.0f, ImportStatus::Warning},
        {2.0, 4, LayerCategory::Mark, "S235", 2.0f, ImportStatus::Warning},
        {2.0, 4, LayerCategory::Cut, "S235", 0.0f, ImportStatus::Warning},
        {2.0, 2, LayerCategory::Cut, "S235", 2.0f, ImportStatus::Invalid},
        {std::nan(""), 4, LayerCategory::Cut, "S235", 2.0f, ImportStatus::Invalid},
    };
    for (const Case& c : cases) {
        // The polygon stays empty: the status follows from the fields set here, not from the
        // geometry.
        ImportedPart p;
        p.area = c.area;
        p.vertex_count = c.vertices;
        p.category = c.category;
        p.material = c.material;
        p.thickness = c.thickness;
        EXPECT_EQ(p.compute_status(), c.expected) << c.area << " " << c.vertices;
    }
}

TEST(ImportedPart, MovedToTheOriginWithItsContour) {
    tarsk::BulgePolygon contour;
    contour.outer = {{100, 50, 0}, {110, 50, 0.5}, {110, 60, 0}, {100, 60, 0}};
    contour.holes = {{{105, 55, 1}, {106, 55, 1}}};
    const auto part = make_imported_part(
        shape_of(tarsk::Polygon({{100, 50}, {110, 50}, {110, 60}, {100, 60}}), contour), "a#0",
        LayerCategory::Cut);
    EXPECT_EQ(part.polygon.bbox(), tarsk::BBox(0, 0, 10, 10));
    // The contour moves by the polygon's own offset, its lower left corner (100, 50), so (110, 50)
    // lands on (10, 0). The bulge stays 0.5 because it is a ratio that a shift does not change.
    EXPECT_EQ(part.contour.outer[1].x, 10.0);
    EXPECT_EQ(part.contour.outer[1].y, 0.0);
    EXPECT_EQ(part.contour.outer[1].bulge, 0.5);
    EXPECT_EQ(part.contour.holes[0][0].x, 5.0);
    EXPECT_EQ(part.source, "a.dxf#0");
    EXPECT_EQ(part.name, "a#0");
    EXPECT_EQ(part.quantity, 1);
    EXPECT_TRUE(part.convex);
    EXPECT_TRUE(part.triangles.empty());
    EXPECT_EQ(part.status, ImportStatus::Warning);  // no material yet

    // Already at the origin within 1e-6: not moved.
    const tarsk::Polygon near_origin({{5e-7, -5e-7}, {10, -5e-7}, {10, 10}, {5e-7, 10}});
    EXPECT_EQ(normalize_imported_polygon(near_origin).outer, near_origin.outer);
}

TEST(ImportedPart, DenseOutlinesAreSimplifiedAndKeepTheirHoles) {
    // 20 points stay, 21 are simplified (a 21-gon of radius 100 loses nothing at 0.5 mm, but
    // collinear extra points are dropped).
    std::vector<Vec2> twenty = circle_ring({50, 50}, 40, 20);
    EXPECT_EQ(make_imported_part(shape_of(tarsk::Polygon(twenty)), "p", LayerCategory::Cut)
                  .polygon.outer.size(),
              20u);
    std::vector<Vec2> square21 = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Adds 17 points along the bottom edge between the first two corners, in order from x = 0.56
    // to 9.44, so the ring has 4 + 17 = 21 points, one past the limit.
    for (int i = 1; i <= 17; ++i) square21.insert(square21.begin() + i, {10.0 * i / 18, 0});
    ASSERT_EQ(square21.size(), 21u);
    const auto simplified =
        make_imported_part(shape_of(tarsk::Polygon(square21)), "p", LayerCategory::Cut);
    EXPECT_EQ(simplified.polygon.outer.size(), 4u);
    EXPECT_NEAR(simplified.area, 100.0, 1e-9);

    // A 40-point plate with two holes keeps both holes, clockwise, in polygon and contour.
    tarsk::BulgePolygon contour;
    // This contour does not follow the plate. Only its number of holes is checked, so holes of one
    // point will do.
    contour.outer = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    contour.holes = {{{30, 30, 0}}, {{70, 70, 0}}};
    const tarsk::Polygon plate(
        circle_ring({200, 200}, 100, 40),
        {circle_ring({170, 200}, 10, 16, false), circle_ring({230, 200}, 10, 24, false)});
    const auto part = make_imported_part(shape_of(plate, contour), "p", LayerCategory::Cut);
    ASSERT_EQ(part.polygon.holes.size(), 2u);
    EXPECT_EQ(part.contour.holes.size(), 2u);
    for (const auto& h : part.polygon.holes) EXPECT_LT(loop_signed_area(h), 0.0);
    EXPECT_GT(loop_signed_area(part.polygon.outer), 0.0);
    // Simplification moves edges by at most the tolerance.
    EXPECT_NEAR(part.area, plate.area(), 0.5 * (2 * kPiPart * 100 + 2 * 2 * kPiPart * 10));
}

TEST(ImportedPart, TrianglesForConcaveOutlinesOnly) {
    const tarsk::Polygon l_shape({{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}});
    const auto l = make_imported_part(shape_of(l_shape), "l", LayerCategory::Cut);
    EXPECT_FALSE(l.convex);
    // A simple outline of n points splits into n - 2 triangles: 6 points give 4 triangles of 3
    // indices each.
    EXPECT_EQ(l.triangles.size(), 12u);
    for (auto i : l.triangles) EXPECT_LT(i, 6);
    const auto tri = make_imported_part(shape_of(tarsk::Polygon({{0, 0}, {5, 0}, {0, 5}})), "t",
                                        LayerCategory::Cut);
    EXPECT_TRUE(tri.convex);
    EXPECT_TRUE(tri.triangles.empty());

    // A star of 6,000 points is not triangulated (the card falls back to its outline).
    std::vector<Vec2> star;
    for (int i = 0; i < 6000; ++i) {
        const double a = 2 * kPiPart * i / 6000;
        // Neighbouring points are about 1 mm apart but 10 mm different in radius, so simplifying
        // at 0.5 mm cannot flatten the spikes and the outline stays above the limit.
        const double r = i % 2 ? 1000 : 990;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    const auto big = make_imported_part(shape_of(tarsk::Polygon(star)), "s", LayerCategory::Cut);
    EXPECT_GT(big.polygon.outer.size(), kMaxTriangulatedPoints);
    EXPECT_FALSE(big.convex);
    EXPECT_TRUE(big.triangles.empty());
}

TEST(ImportedPart, FromTheImportedRectangleWithHole) {
    fx::TempDir dir;
    const std::string path = dir.write(
        "plate.dxf", fx::encode_ascii(fx::drawing(
                         {fx::line(100, 50, 100, 0), fx::circle(50, 25, 10), fx::line(0, 0, 100, 0),
                          fx::line(0, 50, 0, 0), fx::line(0, 50, 100, 50)})));
    const auto r = import_dxf_parts(path, {});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    const auto part = make_imported_part(r.shapes[0], "plate#0", classify_layer_name("0"));
    // The part's area is that of its flattened polygon, where the hole is 16 triangles of 0.5 * 10
    // * 10 * sin(22.5 degrees) = 19.13 mm2. The imported shape's area below counts the true
    // circle, 314.16 mm2 instead of 306.15.
    const double sixteen_gon = 0.5 * 16 * 100 * std::sin(2 * kPiPart / 16);
    EXPECT_NEAR(sixteen_gon, 306.147, 1e-3);
    EXPECT_NEAR(part.area, 5000 - sixteen_gon, 1e-9);
    EXPECT_NEAR(r.shapes[0].area, 5000 - 100 * kPiPart, 1e-9);
    EXPECT_EQ(part.polygon.holes.size(), 1u);
    EXPECT_EQ(part.category, LayerCategory::Other);
}
