// Drawings as shop drawings really come: title blocks in paper space, outlines drawn twice,
// holes that touch their outline, drawings that give nothing, drawings without units, and the
// card's way into the engine's part record.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/dxf_fixture.hpp"
#include "tarsk/import/dxf_import.hpp"
#include "tarsk/import/dxf_preview_loader.hpp"
#include "tarsk/import/imported_part.hpp"
#include "tarsk/import/outline_chaining.hpp"

using namespace tarsk::import;

namespace fx = import_fixture;

namespace {

DxfImportResult findings_import(const std::vector<fx::Groups>& entities, int insunits = -1,
                                const DxfImportOptions& options = {}) {
    return import_dxf_parts_from_memory(fx::encode_ascii(fx::drawing(entities, insunits)),
                                        "part.dxf", options);
}

// The same entity flagged as paper space (group 67 after the layer).
fx::Groups in_paper(fx::Groups g) {
    g.insert(g.begin() + 2, {67, "1"});
    return g;
}

std::vector<fx::Groups> findings_rect(double x0, double y0, double x1, double y1,
                                      const std::string& layer = "0") {
    return {fx::line(x0, y0, x1, y0, layer), fx::line(x1, y0, x1, y1, layer),
            fx::line(x1, y1, x0, y1, layer), fx::line(x0, y1, x0, y0, layer)};
}

std::vector<fx::Groups> joined(std::vector<std::vector<fx::Groups>> parts) {
    std::vector<fx::Groups> out;
    for (auto& p : parts)
        for (auto& g : p) out.push_back(std::move(g));
    return out;
}

}  // namespace

TEST(ImportFindings, PaperSpaceIsNeverImported) {
    // A title-block frame with two holes drawn in paper space beside one model-space part.
    std::vector<fx::Groups> entities = {fx::circle(500, 500, 20)};
    for (auto& g : findings_rect(0, 0, 165, 106)) entities.push_back(in_paper(g));
    entities.push_back(in_paper(fx::circle(20, 20, 5)));
    entities.push_back(in_paper(fx::lwpolyline({{40, 40}, {60, 40}, {60, 60}, {40, 60}}, true)));
    const auto r = findings_import(entities);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    EXPECT_NEAR(r.shapes[0].area, std::numbers::pi * 400.0, 1.0);
    EXPECT_TRUE(r.shapes[0].polygon.holes.empty());
    EXPECT_EQ(r.paper_space_count, 6);
}

TEST(ImportFindings, OutlineDrawnTwiceGivesOnePartWithItsRealArea) {
    struct Case {
        const char* what;
        std::vector<fx::Groups> entities;
        double area;
        int duplicates;
    };
    const std::vector<Case> cases = {
        {"lines drawn twice", joined({findings_rect(0, 0, 100, 50), findings_rect(0, 0, 100, 50)}),
         5000.0, 4},
        {"polyline over lines, other layer",
         joined({findings_rect(0, 0, 100, 50),
                 {fx::lwpolyline({{0, 0}, {100, 0}, {100, 50}, {0, 50}}, true, "CUT")}}),
         5000.0, 1},
        {"copy off by a hundredth",
         joined({findings_rect(0, 0, 100, 50), findings_rect(0.01, 0, 100.01, 50)}), 5000.0, 1},
        {"circle drawn twice with its hole",
         joined({findings_rect(0, 0, 100, 50), {fx::circle(50, 25, 10), fx::circle(50, 25, 10)}}),
         5000.0 - std::numbers::pi * 100.0, 1},
        {"a real hole of nearly the same size stays",
         joined({findings_rect(0, 0, 100, 50), findings_rect(2, 2, 98, 48)}), 5000.0 - 96.0 * 46.0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = findings_import(c.entities);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.shapes.size(), 1u);
        EXPECT_NEAR(r.shapes[0].area, c.area, 2.0);
        EXPECT_EQ(r.duplicate_count, c.duplicates);
        EXPECT_TRUE(r.shapes[0].invalid_reason.empty()) << r.shapes[0].invalid_reason;
        EXPECT_EQ(make_imported_part(r.shapes[0], "p#0", LayerCategory::Cut).status,
                  ImportStatus::Warning);  // no material yet, but not invalid
    }
}

TEST(ImportFindings, PartsDrawnTouchingAlongAnEdgeAreAllParts) {
    // Each part drawn whole (as copies placed side by side or arrays of a block are), so the
    // edge they share is drawn once by each.
    struct Case {
        const char* what;
        std::vector<fx::Groups> entities;
        std::vector<double> areas;  // by the left edge of the part
    };
    const double plate = 5000.0 - std::numbers::pi * 100.0;
    const std::vector<Case> cases = {
        {"two plates side by side, each with a hole",
         joined({findings_rect(0, 0, 100, 50),
                 {fx::circle(50, 25, 10)},
                 findings_rect(100, 0, 200, 50),
                 {fx::circle(150, 25, 10)}}),
         {plate, plate}},
        {"three plates in a row",
         joined({findings_rect(0, 0, 100, 50),
                 {fx::circle(50, 25, 10)},
                 findings_rect(100, 0, 200, 50),
                 {fx::circle(150, 25, 10)},
                 findings_rect(200, 0, 300, 50),
                 {fx::circle(250, 25, 10)}}),
         {plate, plate, plate}},
        {"one on the other",
         joined({findings_rect(0, 0, 100, 50), findings_rect(0, 50, 100, 100)}),
         {5000.0, 5000.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = findings_import(c.entities);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.shapes.size(), c.areas.size());
        std::vector<ImportedShape> shapes = r.shapes;
        std::sort(shapes.begin(), shapes.end(), [](const auto& a, const auto& b) {
            return a.bbox.min_x < b.bbox.min_x || (a.bbox.min_x == b.bbox.min_x && a.area > b.area);
        });
        for (std::size_t i = 0; i < shapes.size(); ++i) {
            EXPECT_NEAR(shapes[i].area, c.areas[i], 25.0) << i;
            EXPECT_TRUE(shapes[i].invalid_reason.empty()) << shapes[i].invalid_reason;
        }
        EXPECT_EQ(r.duplicate_count, 0);
        EXPECT_EQ(r.open_chain_count, 0);
    }
}

TEST(ImportFindings, AFieldDrawnInsideItsFrameAlongOneEdgeIsNotWoundRoundTwice) {
    // A drawing sheet's frame with its title block and a small field drawn inside it, lines in
    // the order a drafting program wrote them: the frame's bottom and left edges are drawn
    // once more (the second time reversed) where the title block runs along them. The chain
    // ran round the title block and on along the copy of the bottom edge round the frame, one
    // ring of 64,250 mm2 in a frame of 53,095 mm2.
    std::vector<fx::Groups> entities;
    const double lines[][4] = {
        {20, 292, 90, 292}, {20, 278, 20, 292},  {205, 5, 20, 5},   {20, 5, 20, 60},
        {205, 60, 205, 5},  {205, 292, 20, 292}, {20, 292, 20, 5},  {205, 5, 205, 292},
        {90, 292, 90, 278}, {90, 278, 20, 278},  {20, 60, 205, 60}, {20, 5, 205, 5},
        {20, 5, 20, 292},
    };
    for (const auto& l : lines) entities.push_back(fx::line(l[0], l[1], l[2], l[3]));
    const auto r = findings_import(entities);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    const ImportedShape& frame = r.shapes[0];
    EXPECT_EQ(frame.vertex_count, 4u);
    ASSERT_EQ(frame.polygon.holes.size(), 2u);  // the title block and the field
    EXPECT_NEAR(frame.area, 185.0 * 287.0 - 185.0 * 55.0 - 70.0 * 14.0, 1e-6);
    EXPECT_FALSE(frame.invalid_reason.empty()) << "the holes meet the frame";
    EXPECT_EQ(r.closed_count, 3);
}

TEST(ImportFindings, HoleTouchingOrCrossingTheOutlineIsInvalidWithAReason) {
    const double s = 100.0 / std::sqrt(2.0);
    struct Case {
        const char* what;
        std::vector<fx::Groups> entities;
        bool invalid;
    };
    const std::vector<Case> cases = {
        {"square inscribed in a circle",
         joined({{fx::circle(0, 0, 100)}, findings_rect(-s, -s, s, s)}), true},
        {"circle inscribed in a square",
         joined({findings_rect(-50, -50, 50, 50), {fx::circle(0, 0, 50)}}), true},
        {"hole sharing an edge",
         joined({findings_rect(0, 0, 100, 50), findings_rect(0, 10, 20, 40)}), true},
        {"hole with clearance",
         joined({findings_rect(0, 0, 100, 50), findings_rect(1, 10, 20, 40)}), false},
        {"circle hole with clearance",
         joined({findings_rect(-50, -50, 50, 50), {fx::circle(0, 0, 49)}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = findings_import(c.entities);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_GE(r.shapes.size(), 1u);
        const auto& shape = r.shapes[0];
        EXPECT_EQ(!shape.invalid_reason.empty(), c.invalid) << shape.invalid_reason;
        const ImportedPart part = [&] {
            ImportedPart p = make_imported_part(shape, "p#0", LayerCategory::Cut);
            p.material = "Mild Steel";
            p.thickness = 2.0f;
            return p;
        }();
        EXPECT_EQ(part.compute_status() == ImportStatus::Invalid, c.invalid);
        EXPECT_EQ(part.invalid_reason, shape.invalid_reason);
    }
}

TEST(ImportFindings, ZeroPartDrawingsSayWhy) {
    struct Case {
        const char* what;
        std::vector<fx::Groups> entities;
        std::string reason;
    };
    std::vector<fx::Groups> open_and_small;
    for (int i = 0; i < 3; ++i) {
        open_and_small.push_back(fx::line(i * 100, 0, i * 100 + 10, 0));
        open_and_small.push_back(fx::line(i * 100 + 10, 0, i * 100 + 10, 10));
    }
    open_and_small.push_back(fx::circle(0, 0, 0.2));
    open_and_small.push_back(fx::circle(5, 0, 0.2));
    const std::vector<Case> cases = {
        {"open chains and tiny circles", open_and_small,
         "no closed outline: 3 open chains, 2 too small"},
        {"one open polyline",
         {fx::lwpolyline({{0, 0}, {10, 0}, {10, 10}}, false)},
         "no closed outline: 1 open chain"},
        {"nothing at all", {}, "no closed outline: the drawing has no entities"},
        {"paper space only",
         {in_paper(fx::circle(0, 0, 10))},
         "no closed outline: 1 in paper space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = findings_import(c.entities);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.shapes.empty());
        EXPECT_EQ(describe_no_parts(r), c.reason);
    }
}

TEST(ImportFindings, FirstLineOfAMultiLineError) {
    EXPECT_EQ(first_line("Error loading DXF: bad group code  \nCauses:\n - truncated file"),
              "Error loading DXF: bad group code");
    EXPECT_EQ(first_line("one line"), "one line");
    EXPECT_EQ(first_line("a\r\nb"), "a");
    EXPECT_EQ(first_line(""), "");
}

TEST(ImportFindings, UnitFlagTellsMillimetresFromNoUnits) {
    struct Case {
        int insunits;  // -1: no $INSUNITS in the header
        bool unitless;
        double scale;
    };
    for (const Case c : {Case{-1, true, 1.0}, Case{0, true, 1.0}, Case{4, false, 1.0},
                         Case{1, false, 25.4}, Case{3, true, 1.0}}) {
        SCOPED_TRACE(c.insunits);
        const auto r = findings_import({fx::circle(0, 0, 10)}, c.insunits);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.unitless, c.unitless);
        EXPECT_DOUBLE_EQ(r.unit_scale, c.scale);
        ASSERT_EQ(r.shapes.size(), 1u);
        EXPECT_EQ(r.shapes[0].unitless, c.unitless);
        EXPECT_EQ(make_imported_part(r.shapes[0], "c#0", LayerCategory::Cut).unitless, c.unitless);
    }
}

TEST(ImportFindings, DrawingBeginningWithAByteOrderMarkReadsAsWritten) {
    // Some writers begin their UTF-8 text with a byte-order mark; the drawing is no less a
    // DXF, and its header (the units here) counts as well.
    const std::string text =
        fx::encode_ascii(fx::drawing(findings_rect(0, 0, 2, 1, "CUT"), /*inches*/ 1));
    fx::TempDir dir("bom");
    for (const std::string& bytes : {text, "\xEF\xBB\xBF" + text}) {
        SCOPED_TRACE(bytes.size() - text.size());
        const auto r = import_dxf_parts_from_memory(bytes, "part.dxf", {});
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.shapes.size(), 1u);
        EXPECT_NEAR(r.shapes[0].area, 2 * 25.4 * 25.4, 1e-9);
        const std::string path = dir.write("part.dxf", bytes);
        EXPECT_EQ(import_dxf_parts(path, {}).shapes.size(), 1u);
        DxfPreview preview;
        const DxfLoadResult loaded = load_dxf_preview(path, preview);
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(preview.entity_count(), 4u);
        EXPECT_EQ(preview.entities.front().layer, "CUT");
    }
}

TEST(ImportFindings, PartDefinitionCarriesPolygonContourQuantityAndId) {
    const auto r =
        findings_import(joined({findings_rect(10, 10, 110, 60), {fx::circle(60, 35, 10)}}));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    ImportedPart part = make_imported_part(r.shapes[0], "plate#0", LayerCategory::Cut);
    part.quantity = 7;
    const auto def = to_part_definition(part, 12);
    EXPECT_EQ(def.id, 12u);
    EXPECT_EQ(def.quantity, 7u);
    EXPECT_TRUE(def.allow_rotation);
    EXPECT_LT(def.grain_angle, 0.0);
    EXPECT_TRUE(def.shape.same_shape_as(part.polygon, 1e-12));
    ASSERT_TRUE(def.arc_outline.has_value());
    EXPECT_EQ(def.arc_outline->outer.size(), part.contour.outer.size());
    ASSERT_EQ(def.arc_outline->holes.size(), 1u);
    // The card's outline sits at the origin and the contour moved with it.
    EXPECT_NEAR(def.shape.bbox().min_x, 0.0, 1e-9);
    double min_x = 1e9;
    for (const auto& v : def.arc_outline->outer) min_x = std::min(min_x, v.x);
    EXPECT_NEAR(min_x, 0.0, 1e-6);

    part.contour = {};
    part.quantity = -3;
    const auto bare = to_part_definition(part, 0);
    EXPECT_FALSE(bare.arc_outline.has_value());
    EXPECT_EQ(bare.quantity, 0u);
}

TEST(ImportFindings, CircleDrawnAsTwoHalvesStaysAHole) {
    const auto r =
        findings_import(joined({findings_rect(0, 0, 100, 50),
                                {fx::arc(50, 25, 10, 0, 180), fx::arc(50, 25, 10, 180, 360),
                                 fx::arc(50, 25, 10, 0, 180)}}));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.shapes.size(), 1u);
    EXPECT_EQ(r.shapes[0].polygon.holes.size(), 1u);
    EXPECT_NEAR(r.shapes[0].area, 5000.0 - std::numbers::pi * 100.0, 25.0);  // chords of 0.5 mm
    EXPECT_EQ(r.duplicate_count, 1);  // the upper half drawn twice
}

TEST(ImportFindings, FullEllipseWrittenWithRoundedParametersIsAPart) {
    // Writers that print their numbers with six digits put a full turn as 0 to 6.28319 (past
    // the turn) or 6.28318 (short of it, a gap too wide to close on a large ellipse).
    struct Case {
        double start, end, major;
        bool part;
    };
    const Case cases[] = {
        {0.0, 6.28319, 30.0, true},       {0.0, 6.28318, 500.0, true},
        {-3.14159, 3.14159, 500.0, true}, {1.5708, 7.85399, 40.0, true},
        {0.0, 3.14159, 30.0, false},   // half an ellipse alone closes nothing
        {1.0, 1.000005, 30.0, false},  // a sliver, not a turn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " to " + std::to_string(c.end));
        const fx::Groups ellipse = {
            {0, "ELLIPSE"},         {8, "0"},  {10, "100"}, {20, "50"},  {30, "0"},
            {11, fx::num(c.major)}, {21, "0"}, {31, "0"},   {40, "0.5"}, {41, fx::num(c.start)},
            {42, fx::num(c.end)}};
        DxfImportOptions fine;
        fine.chord_tolerance = 0.01;
        const auto r = findings_import({ellipse}, 4, fine);
        EXPECT_TRUE(r.ok) << r.error;
        if (!c.part) {
            EXPECT_TRUE(r.shapes.empty());
            continue;
        }
        EXPECT_EQ(r.shapes.size(), 1u);
        if (r.shapes.size() != 1) continue;
        const double area = std::numbers::pi * c.major * c.major * 0.5;
        EXPECT_NEAR(r.shapes[0].area, area, 2e-3 * area);
        EXPECT_NEAR(r.shapes[0].bbox.min_x, 100.0 - c.major, 0.05);
        EXPECT_NEAR(r.shapes[0].bbox.max_x, 100.0 + c.major, 0.05);
        EXPECT_NEAR(r.shapes[0].bbox.max_y, 50.0 + c.major * 0.5, 0.05);
    }
}

TEST(ImportFindings, CurvesWithoutAnArcFormAreCutAlongTheDrawnCurve) {
    // Ellipses, and circles stretched by a block reference, reach the cut as flattened
    // points: at the screens' chord tolerance of 0.5 mm their chords would cut an ellipse of
    // 60 x 30 mm short by 0.45 mm between the points.
    const fx::Groups block = {{0, "SECTION"}, {2, "BLOCKS"}, {0, "BLOCK"}, {8, "0"},  {2, "HOLE"},
                              {70, "0"},      {10, "0"},     {20, "0"},    {30, "0"}, {3, "HOLE"}};
    const fx::Groups block_end = {{0, "ENDBLK"}, {8, "0"}, {0, "ENDSEC"}};
    auto ellipse = [](double start, double end) {
        return fx::Groups{
            {0, "ELLIPSE"},    {8, "0"},  {10, "0"}, {20, "0"},   {30, "0"},
            {11, "30"},        {21, "0"}, {31, "0"}, {40, "0.5"}, {41, fx::num(start)},
            {42, fx::num(end)}};
    };
    const fx::Groups stretched = {{0, "INSERT"}, {8, "0"},  {2, "HOLE"}, {10, "0"},
                                  {20, "0"},     {41, "3"}, {42, "1"}};
    struct Case {
        const char* what;
        std::vector<fx::Groups> entities;
        bool in_block;
        double area;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {"full ellipse", {ellipse(0, 2 * pi)}, false, pi * 30 * 15},
        {"half ellipse and its line",
         {ellipse(0, pi), fx::line(-30, 0, 30, 0)},
         false,
         pi * 30 * 15 / 2},
        {"circle stretched three times as wide", {stretched}, true, pi * 30 * 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::Groups g = {{0, "SECTION"}, {2, "HEADER"}, {9, "$INSUNITS"}, {70, "4"}, {0, "ENDSEC"}};
        if (c.in_block) {
            g.insert(g.end(), block.begin(), block.end());
            const fx::Groups circle = fx::circle(0, 0, 10);
            g.insert(g.end(), circle.begin(), circle.end());
            g.insert(g.end(), block_end.begin(), block_end.end());
        }
        g.insert(g.end(), {{0, "SECTION"}, {2, "ENTITIES"}});
        for (const auto& e : c.entities) g.insert(g.end(), e.begin(), e.end());
        g.insert(g.end(), {{0, "ENDSEC"}, {0, "EOF"}});
        const auto r = import_dxf_parts_from_memory(fx::encode_ascii(g), "part.dxf", {});
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.shapes.size(), 1u);
        if (r.shapes.size() != 1) continue;
        // Chords 0.5 mm deep lose about 1.4 % of these areas; the cut may lose 0.1 %.
        EXPECT_NEAR(bulge_signed_area(r.shapes[0].contour.outer), c.area, 1e-3 * c.area);
    }
}

TEST(ImportFindings, SplinesAreCutAlongTheDrawnCurve) {
    // A spline reaches the cut as flattened points, like an ellipse. Sampled a fixed number of
    // times per knot span, a long span put its chords far inside the curve: 0.7 mm for one
    // cubic span 1000 mm wide, 0.5 mm for a quarter of a rational circle of radius 1400 mm.
    auto spline = [](int degree, bool rational, const std::vector<double>& knots,
                     const std::vector<std::array<double, 3>>& points) {
        fx::Groups g = {{0, "SPLINE"},
                        {8, "0"},
                        {70, rational ? "12" : "8"},
                        {71, std::to_string(degree)},
                        {72, std::to_string(knots.size())},
                        {73, std::to_string(points.size())},
                        {74, "0"}};
        for (double k : knots) g.push_back({40, fx::num(k)});
        for (const auto& p : points) {
            g.push_back({10, fx::num(p[0])});
            g.push_back({20, fx::num(p[1])});
            g.push_back({30, "0"});
            if (rational) g.push_back({41, fx::num(p[2])});
        }
        return g;
    };
    const double pi = std::numbers::pi;
    const double w = std::sqrt(0.5);
    const double R = 1400.0;
    struct Case {
        const char* what;
        std::vector<fx::Groups> entities;
        double area;
    };
    const Case cases[] = {
        // The area between a cubic Bezier curve (0,0) (0,a) (a,a) (a,0) and its chord: 0.6 a^2.
        {"one cubic span closed by a line",
         {spline(3, false, {0, 0, 0, 0, 1, 1, 1, 1},
                 {{0, 0, 1}, {0, 1000, 1}, {1000, 1000, 1}, {1000, 0, 1}}),
          fx::line(1000, 0, 0, 0)},
         0.6 * 1000.0 * 1000.0},
        {"rational circle of four quarter spans",
         {spline(2, true, {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4},
                 {{R, 0, 1},
                  {R, R, w},
                  {0, R, 1},
                  {-R, R, w},
                  {-R, 0, 1},
                  {-R, -R, w},
                  {0, -R, 1},
                  {R, -R, w},
                  {R, 0, 1}})},
         pi * R * R},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = findings_import(c.entities, 4);
        ASSERT_TRUE(r.ok) << r.error;
        ASSERT_EQ(r.shapes.size(), 1u);
        // Chords 0.5 mm deep lose about 0.1 % of these areas; the cut may lose 0.01 %.
        EXPECT_NEAR(bulge_signed_area(r.shapes[0].contour.outer), c.area, 1e-4 * c.area);
        EXPECT_GE(r.shapes[0].polygon.area(), c.area * (1.0 - 1e-4));
    }
}
