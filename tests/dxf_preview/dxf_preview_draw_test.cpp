// Drawing of preview entities, dimensions, leaders and block references into a draw list.

#include "tarsk/import/dxf_preview_draw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

namespace {

using namespace tarsk::import;
using zentra::Color;
using zentra::Vec2;
namespace paint = zentra::paint;

// A camera of one pixel per world unit in a 1000 x 1000 widget: world (x, y) maps to
// (x + 50, 950 - y).
DxfCamera pd_unit_camera() {
    DxfCamera c;
    // 900 world units centred in 1000 pixels leave a margin of 50 on either side, which is where
    // the 50 and the 950 come from. World (100, 100) therefore lands on (150, 850), a point many
    // checks below use.
    c.world_max_x = 900.0f;
    c.world_max_y = 900.0f;
    return c;
}
constexpr float kW = 1000.0f, kH = 1000.0f;

// T has to be one of the command types held by the list's variant. Matches are copied out in
// recorded order, which lets tests index a given segment; commands outside layer 0 are not seen.
template <class T>
std::vector<T> pd_commands(const paint::DrawList& list) {
    std::vector<T> out;
    for (const auto& c : list.layer(0)) {
        if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
    }
    return out;
}

Dravik::LineEntity pd_line(double x0, double y0, double x1, double y1) {
    Dravik::LineEntity l;
    l.start = {x0, y0, 0};
    l.end = {x1, y1, 0};
    return l;
}

// K picks the record type, the kind and the payload alternative together, so an entity built here
// cannot carry a kind that disagrees with its payload.
template <std::int32_t K>
DxfPreviewEntity pd_entity(DxfRecord<K> record, const std::string& layer = "0") {
    DxfPreviewEntity e;
    e.kind = K;
    e.layer = layer;
    e.payload = make_payload<K>(std::move(record));
    return e;
}

TEST(DxfEntityDrawing, CirclesArcsAndTheirSegmentCounts) {
    const DxfCamera cam = pd_unit_camera();
    const Color red(1, 0, 0);
    struct Case {
        double radius;
        std::size_t dots, lines;
    };
    // At one pixel per unit the radius is also the size in pixels. 0.9 falls below one pixel and
    // becomes a single dot of fixed radius 2, while exactly 1.0 already gets the full 64 segments.
    for (const Case& c : {Case{0.9, 1, 0}, Case{1.0, 0, 64}, Case{50, 0, 64}}) {
        paint::DrawList list;
        Dravik::CircleEntity circle;
        circle.centre = {100, 100, 0};
        circle.radius = c.radius;
        draw_preview_circle(list, circle, cam, kW, kH, red, 1.0f, 64);
        const auto dots = pd_commands<paint::CircleFilled>(list);
        EXPECT_EQ(dots.size(), c.dots) << c.radius;
        EXPECT_EQ(pd_commands<paint::Line>(list).size(), c.lines) << c.radius;
        if (!dots.empty()) {
            EXPECT_EQ(dots[0].radius, 2.0f);
            EXPECT_FLOAT_EQ(dots[0].center.x, 150.0f);
            EXPECT_FLOAT_EQ(dots[0].center.y, 850.0f);
        }
    }

    // 90 -> 0 sweeps 270 degrees counter-clockwise: from the top of the circle round to the
    // right; 30 -> 30 is a whole circle.
    Dravik::ArcEntity arc;
    arc.centre = {100, 100, 0};
    arc.radius = 10;
    arc.start_angle = 90;
    arc.end_angle = 0;
    paint::DrawList list;
    draw_preview_arc(list, arc, cam, kW, kH, red, 1.0f, 32);
    auto lines = pd_commands<paint::Line>(list);
    // 270 degrees in 32 segments is 8.4375 degrees apiece. Segment 15 ends after 16 steps, or 135
    // degrees, so it stops at 90 + 135 = 225 degrees.
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_NEAR(lines.front().p0.x, 150.0f, 1e-3);
    EXPECT_NEAR(lines.front().p0.y, 840.0f, 1e-3);
    EXPECT_NEAR(lines.back().p1.x, 160.0f, 1e-3);
    EXPECT_NEAR(lines.back().p1.y, 850.0f, 1e-3);
    // Half way round is 225 degrees: left of and below the centre on screen.
    EXPECT_NEAR(lines[15].p1.x, 150.0f - 7.0710678f, 1e-3);
    EXPECT_NEAR(lines[15].p1.y, 850.0f + 7.0710678f, 1e-3);
    // Equal angles give a sweep of zero, which has to be read as a full turn and not as an empty
    // arc. The ends must then meet.
    arc.start_angle = arc.end_angle = 30;
    paint::DrawList full;
    draw_preview_arc(full, arc, cam, kW, kH, red, 1.0f, 32);
    lines = pd_commands<paint::Line>(full);
    ASSERT_EQ(lines.size(), 32u);
    EXPECT_NEAR(lines.front().p0.x, lines.back().p1.x, 1e-3);
    EXPECT_NEAR(lines.front().p0.y, lines.back().p1.y, 1e-3);
}

TEST(DxfEntityDrawing, LightweightPolylineBulgesAndStraightShapes) {
    const DxfCamera cam = pd_unit_camera();
    const Color c(1, 1, 1);
    struct Case {
        double bulge;
        std::size_t lines;
        float side;  // +1: the arc lies below the chord on screen (larger y)
    };
    // A bulge is the tangent of a quarter of the arc's angle. Bulge 1 is 180 degrees, half of the
    // 32 segments of a full circle, so 16. Bulge 2 is about 253.7 degrees, or 22.55 segments, and
    // 22 are expected. Bulge 0 is a straight line.
    for (const Case& k : {Case{1, 16, 1}, Case{-1, 16, -1}, Case{2, 22, 1}, Case{0, 1, 0}}) {
        SCOPED_TRACE(k.bulge);
        Dravik::LwPolylineEntity p;
        // The bulge of the first vertex shapes the segment that leaves it. The chord runs from (0,
        // 0) to (10, 0), which is y = 950 on screen.
        p.vertices = {{0, 0, k.bulge}, {10, 0, 0}};
        paint::DrawList list;
        draw_preview_lwpolyline(list, p, cam, kW, kH, c, 1.0f, 32);
        const auto lines = pd_commands<paint::Line>(list);
        ASSERT_EQ(lines.size(), k.lines);
        for (const auto& l : lines) {
            // Multiplying by the side lets one inequality serve both signs of bulge; for the
            // straight case the side is 0 and the check holds trivially. The small tolerance is
            // for rounding at the chord's ends.
            EXPECT_GE((l.p1.y - 950.0f) * k.side, -1e-3f);
        }
        if (k.bulge == 1) {
            // Counter-clockwise from start to end in world terms: below the chord, radius 5.
            EXPECT_NEAR(lines[8].p0.x, 55.0f, 1e-3);
            // Segment 8 of 16 starts at the middle of the half circle: world (5, -5), which is
            // (55, 955) on screen.
            EXPECT_NEAR(lines[8].p0.y, 955.0f, 1e-3);
        }
    }
    Dravik::LwPolylineEntity quad;
    quad.vertices = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // With four vertices, closing adds one segment from the last back to the first: 4 lines
    // against 3.
    for (const bool closed : {true, false}) {
        quad.closed = closed;
        paint::DrawList list;
        draw_preview_lwpolyline(list, quad, cam, kW, kH, c, 1.0f, 32);
        EXPECT_EQ(pd_commands<paint::Line>(list).size(), closed ? 4u : 3u);
    }
    Dravik::PolylineEntity two;
    // Bit 1 of the flags marks the polyline as closed. With two vertices a closing segment would
    // only retrace the first one, so a single line is expected.
    two.flags = 1;
    two.vertices.resize(2);
    two.vertices[1].x = 5;
    paint::DrawList poly_list;
    draw_preview_polyline(poly_list, two, cam, kW, kH, c, 1.0f);
    EXPECT_EQ(pd_commands<paint::Line>(poly_list).size(), 1u) << "closing needs 3 vertices";

    Dravik::SolidEntity solid;
    solid.corners[0] = {0, 0, 0};
    solid.corners[1] = {10, 0, 0};
    solid.corners[2] = {10, 10, 0};
    // The fourth corner repeats the third, the usual way to store a triangle as a solid. It must
    // give one triangle, without a second one of no area.
    solid.corners[3] = {10, 10, 0};
    paint::DrawList tri;
    draw_preview_solid(tri, solid, cam, kW, kH, c);
    EXPECT_EQ(pd_commands<paint::TriFilled>(tri).size(), 1u);
    // With a fourth corner of its own the shape is a square and takes two triangles.
    solid.corners[3] = {0, 10, 0};
    paint::DrawList quad_fill;
    draw_preview_solid(quad_fill, solid, cam, kW, kH, c);
    EXPECT_EQ(pd_commands<paint::TriFilled>(quad_fill).size(), 2u);
}

// An outline sampled far finer than a pixel (an imported contour of 50 000 vertices at a
// fitted view): the renderer leaves out every segment shorter than a tenth of a pixel, so what
// is recorded must still run all the way round in segments it keeps.
TEST(DxfEntityDrawing, FinelySampledOutlinesStayVisible) {
    const DxfCamera cam = pd_unit_camera();
    // The ring is about 1256.6 pixels round, so 50000 vertices lie some 0.025 pixels apart, a
    // quarter of the shortest segment that counts below. Recording the vertices one by one would
    // leave nothing to see.
    constexpr std::size_t kVertices = 50000;
    constexpr double kRadius = 200.0;
    std::vector<Vec2> ring;
    for (std::size_t i = 0; i < kVertices; ++i) {
        const double t = 6.283185307179586 * static_cast<double>(i) / kVertices;
        ring.push_back({static_cast<float>(400 + kRadius * std::cos(t)),
                        static_cast<float>(400 + kRadius * std::sin(t))});
    }
    Dravik::LwPolylineEntity lw;
    lw.closed = true;
    Dravik::PolylineEntity heavy;
    heavy.flags = 1;
    Dravik::SplineEntity spline;
    spline.closed = true;
    // The same ring goes into three entity types, so one expected length serves for the three.
    for (const Vec2& v : ring) {
        lw.vertices.push_back({v.x, v.y, 0});
        Dravik::PolylineVertex pv;
        pv.x = v.x;
        pv.y = v.y;
        heavy.vertices.push_back(pv);
        spline.control_points.push_back({v.x, v.y, 0});
    }
    for (const std::int32_t kind : {kDxfLwPolyline, kDxfPolyline, kDxfSpline}) {
        SCOPED_TRACE(kind);
        DxfPreview one;
        // A preview of its own for one entity keeps the other outlines from adding to the measured
        // length.
        if (kind == kDxfLwPolyline) one.add_entity(pd_entity<kDxfLwPolyline>(lw));
        if (kind == kDxfPolyline) one.add_entity(pd_entity<kDxfPolyline>(heavy));
        if (kind == kDxfSpline) one.add_entity(pd_entity<kDxfSpline>(spline));
        paint::DrawList list;
        draw_preview_entities(list, one, cam, kW, kH, DxfRenderStyle{});
        double kept = 0.0;
        for (const auto& l : pd_commands<paint::Line>(list)) {
            const double len = std::hypot(l.p1.x - l.p0.x, l.p1.y - l.p0.y);
            // This applies the renderer's rule by hand: a segment under a tenth of a pixel adds
            // nothing, so thinning that is too weak shows up as missing length.
            if (len >= 0.1) kept += len;
        }
        // The sum should be close to the circumference. The slack of 5 pixels allows for chords
        // being shorter than the arc and for a few short pieces that are dropped, but not for a
        // visible gap.
        EXPECT_NEAR(kept, 6.283185307179586 * kRadius, 5.0);
    }
}

TEST(DxfEntityDrawing, SmallCurvesFarFromTheOriginAreDrawnAndFitted) {
    // A part with a round hole and a half-round hole closed by a line, drawn where a float
    // step is 8, 32 and 256 drawing units: fitted to the view, every one of its curves shows.
    for (const double off : {0.0, 1e8, 5e8, 2e9}) {
        SCOPED_TRACE(off);
        DxfPreview doc;
        Dravik::LwPolylineEntity outline;
        outline.closed = true;
        outline.vertices = {
            {off, off, 0}, {off + 40, off, 0}, {off + 40, off + 20, 0}, {off, off + 20, 0}};
        Dravik::CircleEntity hole;
        hole.centre = {off + 10, off + 10, 0};
        hole.radius = 5;
        Dravik::ArcEntity half;
        half.centre = {off + 25, off + 10, 0};
        // The start angle keeps its default, and the sweep ends at 180 degrees: the upper half of
        // a circle, with its top at off + 13. The line added below closes it from off + 22 to off
        // + 28.
        half.radius = 3;
        half.end_angle = 180;
        doc.add_entity(pd_entity<kDxfLwPolyline>(outline));
        doc.add_entity(pd_entity<kDxfCircle>(hole));
        doc.add_entity(pd_entity<kDxfArc>(half));
        doc.add_entity(pd_entity<kDxfLine>(pd_line(off + 22, off + 10, off + 28, off + 10)));
        // Fitting sets doc.camera, which the drawing and the projections below then share, so it
        // has to come after the last entity is added.
        doc.fit_to_visible_layers();

        paint::DrawList list;
        list.push_clip_rect(zentra::Rect(0, 0, kW, kH), true);
        draw_preview_entities(list, doc, doc.camera, kW, kH, DxfRenderStyle{});
        list.pop_clip_rect();
        const auto lines = pd_commands<paint::Line>(list);
        // Looks for a segment end within 1.5 pixels of where the camera puts a world point.
        // Segment interiors are not tested, so the points asked for must be places where a segment
        // ends, such as a corner or the middle of the half circle.
        auto drawn_near = [&](double wx, double wy) {
            const DxfScreenPoint s = doc.camera.world_to_screen(wx, wy, kW, kH);
            for (const auto& l : lines) {
                for (const Vec2 p : {l.p0, l.p1}) {
                    if (std::hypot(p.x - s.x, p.y - s.y) < 1.5) return true;
                }
            }
            return false;
        };
        const struct {
            const char* what;
            double x, y;
        } points[] = {{"outline corner", off + 40, off + 20},
                      {"circle's right", off + 15, off + 10},
                      {"arc's top", off + 25, off + 13},
                      {"line's end", off + 22, off + 10}};
        for (const auto& p : points) {
            EXPECT_TRUE(drawn_near(p.x, p.y)) << p.what;
            const DxfScreenPoint s = doc.camera.world_to_screen(p.x, p.y, kW, kH);
            // Being drawn is not enough: the point must also lie inside the widget, which shows
            // that the fit framed the part.
            EXPECT_TRUE(s.x >= 0 && s.x <= kW && s.y >= 0 && s.y <= kH) << p.what;
        }
        // A wheel notch over the arc's top keeps it under the pointer.
        const DxfScreenPoint at = doc.camera.world_to_screen(off + 25, off + 13, kW, kH);
        // The zoom doubles about the screen position of the arc's top. Projecting the same world
        // point again should give the same pixel, to within 1, even where floats are far too
        // coarse for the part.
        doc.camera.zoom_about(at.x, at.y, 2.0f, kW, kH);
        const DxfScreenPoint after = doc.camera.world_to_screen(off + 25, off + 13, kW, kH);
        EXPECT_NEAR(after.x, at.x, 1.0f);
        EXPECT_NEAR(after.y, at.y, 1.0f);
    }
}

TEST(DxfEntityDrawing, DispatcherHonoursLayersAndStyle) {
    DxfPreview doc;
    Dravik::PointEntity point;
    Dravik::TextEntity text;
    text.text = "hello";
    // At one pixel per unit this height would be 0.01 pixels and the other text's 1000. The drawn
    // sizes expected below, 6 and 200, show that both ends are clamped.
    text.height = 0.01;
    Dravik::MTextEntity mtext;
    // The expected result is "word {x}": the height and font codes go up to their semicolons, the
    // braces stay, and the text stops at the paragraph break, so "gone" is not drawn.
    mtext.text = "\\H2.5;word {\\fArial;x}\\Pgone";
    mtext.height = 1000;
    Dravik::LineEntity line;
    line.end = {5, 5, 0};
    doc.add_entity(pd_entity<kDxfPoint>(point));
    doc.add_entity(pd_entity<kDxfText>(text));
    doc.add_entity(pd_entity<kDxfMText>(mtext));
    doc.add_entity(pd_entity<kDxfLine>(line, "Hidden"));
    // This layer gets no visibility setting of its own, and its line is still expected: a layer is
    // shown unless it has been hidden.
    doc.add_entity(pd_entity<kDxfLine>(line, "Unlisted"));
    doc.set_layer_visible("Hidden", false);
    const DxfCamera cam = pd_unit_camera();

    paint::DrawList list;
    DxfRenderStyle style;
    draw_preview_entities(list, doc, cam, kW, kH, style);
    // The point's cross takes two lines and the entity on "Unlisted" one; the line on "Hidden"
    // adds none.
    EXPECT_EQ(pd_commands<paint::Line>(list).size(), 3u) << "a cross and the visible line";
    const auto texts = pd_commands<paint::Text>(list);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].size, 6.0f);
    EXPECT_EQ(texts[1].size, 200.0f);
    EXPECT_EQ(std::string(texts[1].text, texts[1].length), "word {x}");

    // With points and text switched off, what remains is the single line on "Unlisted".
    style.show_points = false;
    style.show_text = false;
    paint::DrawList bare;
    draw_preview_entities(bare, doc, cam, kW, kH, style);
    EXPECT_EQ(pd_commands<paint::Line>(bare).size(), 1u);
    EXPECT_TRUE(pd_commands<paint::Text>(bare).empty());
}

TEST(DxfDimensionDrawing, MeasuredValuesAndLabels) {
    Dravik::DimensionEntity d;
    // A stored measurement other than zero is used as it stands. Setting it to 0 below makes the
    // value come from the definition points instead.
    d.measurement = 25.4;
    EXPECT_EQ(format_dimension_value(measure_dimension(d), d.text, 0), "25.40");
    d.measurement = 0;
    d.point13 = {0, 0, 0};
    d.point14 = {3, 4, 0};
    struct Case {
        Dravik::DimensionKind kind;
        const char* label;
    };
    // The points (0, 0) and (3, 4) are 5 apart for the three kinds. The kind changes just the
    // prefix: none, D or R.
    for (const Case& c : {Case{Dravik::DimensionKind::Aligned, "5.00"},
                          Case{Dravik::DimensionKind::Diameter, "D5.00"},
                          Case{Dravik::DimensionKind::Radius, "R5.00"}}) {
        d.kind = c.kind;
        EXPECT_EQ(
            format_dimension_value(measure_dimension(d), d.text, static_cast<std::int32_t>(c.kind)),
            c.label);
    }
    // Angular: the directions P13 -> P14 and P15 -> P16 at 90 and at 270 degrees.
    d.kind = Dravik::DimensionKind::Angular;
    d.point13 = {0, 0, 0};
    d.point14 = {1, 0, 0};
    d.point15 = {0, 0, 0};
    d.point16 = {0, 1, 0};
    EXPECT_EQ(format_dimension_value(measure_dimension(d), "", 2), "90.00 deg");
    // P15 -> P16 now points to 270 degrees and P13 -> P14 to almost 180. Taken as -90 and 180 they
    // differ by 270, which has to be folded to 90 so that the smaller angle is reported.
    d.point16 = {0, -1, 0};
    d.point14 = {-1, 0.0000001, 0};
    EXPECT_EQ(format_dimension_value(measure_dimension(d), "<>", 2), "90.00 deg");
    // An empty text or a bare "<>" stands for the measured value, as above. Here the text holds
    // more than the marker and comes back unchanged, without the 5.0.
    EXPECT_EQ(format_dimension_value(5.0, "L=<>", 1), "L=<>");
    // Smaller values get more decimals: four for 0.005, three for 0.5, two for 5 or 25.4, and one
    // for 250.
    EXPECT_EQ(format_dimension_value(0.005, "", 0), "0.0050");
    EXPECT_EQ(format_dimension_value(0.5, "", 0), "0.500");
    EXPECT_EQ(format_dimension_value(250.0, "", 0), "250.0");
    d.kind = Dravik::DimensionKind::Linear;
    // A linear dimension measures along its own direction. At 90 degrees the offset (7, 3) counts
    // with its y part, 3, and not with its length of about 7.6.
    d.rotation_angle = 90;
    d.point13 = {0, 0, 0};
    d.point14 = {7, 3, 0};
    EXPECT_NEAR(measure_dimension(d), 3.0, 1e-6);
}

TEST(DxfDimensionDrawing, RotatedDimensionAndLeaderShapes) {
    const DxfCamera cam = pd_unit_camera();
    Dravik::DimensionEntity d;
    d.point13 = {0, 10, 0};
    d.point14 = {40, 10, 0};
    // The measured points lie at y = 10 and this one at y = 0, so the dimension line is drawn 10
    // units below them, at 950 on screen.
    d.definition_point = {0, 0, 0};
    paint::DrawList list;
    draw_preview_dimension(list, d, cam, kW, kH, Color(1, 1, 1), 2.0f);
    const auto lines = pd_commands<paint::Line>(list);
    ASSERT_EQ(lines.size(), 9u) << "2 extension lines, the dimension line, 2 arrows of 3";
    // The call passes a width of 2, and the extension line is expected at half of that.
    EXPECT_EQ(lines[0].thickness, 1.0f);
    EXPECT_FLOAT_EQ(lines[0].p0.x, lines[0].p1.x) << "vertical extension line";
    EXPECT_FLOAT_EQ(lines[2].p0.y, 950.0f) << "dimension line through P10";
    EXPECT_FLOAT_EQ(lines[2].p1.y, 950.0f);
    const auto texts = pd_commands<paint::Text>(list);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(std::string(texts[0].text, texts[0].length), "40.00");
    EXPECT_EQ(texts[0].size, 8.0f);

    Dravik::LeaderEntity leader;
    // Three vertices make two segments; the arrowhead adds two strokes, hence 4 lines with the
    // flag and 2 without.
    leader.vertices = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    for (const int flag : {1, 0}) {
        leader.arrowhead_flag = flag;
        paint::DrawList l;
        draw_preview_leader(l, leader, cam, kW, kH, Color(1, 1, 1), 1.0f);
        EXPECT_EQ(pd_commands<paint::Line>(l).size(), flag ? 4u : 2u);
    }
}

TEST(DxfBlockDrawing, ReferencesAreTransformedColouredAndFiltered) {
    DxfPreviewBlock block;
    block.name = "B";
    Dravik::LineEntity line;
    line.end = {10, 0, 0};
    block.lines.push_back(line);
    Dravik::InsertEntity insert;
    insert.block_name = "B";
    insert.insertion_point = {100, 100, 0};
    insert.x_scale = 2;
    insert.rotation = 90;
    // The block's origin has to land on the insertion point. (10, 0) is first scaled to (20, 0)
    // and then turned to (0, 20), giving (100, 120). Turning before scaling would give (100, 110),
    // so the check fixes the order.
    const auto [x0, y0] = block_insert_transform(insert, block, 0, 0);
    const auto [x1, y1] = block_insert_transform(insert, block, 10, 0);
    EXPECT_NEAR(x0, 100, 1e-4);
    EXPECT_NEAR(y0, 100, 1e-4);
    EXPECT_NEAR(x1, 100, 1e-4);
    EXPECT_NEAR(y1, 120, 1e-4);

    DxfPreview doc;
    doc.blocks["B"] = block;
    DxfPreviewBlock points;
    points.name = "P";
    points.points.emplace_back();
    doc.blocks["P"] = points;
    // Each call copies the shared insert and then replaces the block name in the payload, so the
    // references differ in block, layer and colour but keep the same place, scale and turn.
    auto insert_of = [&](const std::string& name, const std::string& layer, int true_colour) {
        DxfPreviewEntity e = pd_entity<kDxfInsert>(insert, layer);
        std::get<kDxfInsert>(e.payload).block_name = name;
        e.true_color = true_colour;
        return e;
    };
    doc.add_entity(insert_of("B", "0", 0xFF0000));
    doc.add_entity(insert_of("B", "Hidden", 0));
    doc.add_entity(insert_of("Missing", "0", 0));
    doc.add_entity(insert_of("P", "0", 0));
    doc.set_layer_visible("Hidden", false);
    const DxfCamera cam = pd_unit_camera();
    DxfRenderStyle style;
    style.show_points = false;
    paint::DrawList list;
    draw_preview_inserts(list, doc, cam, kW, kH, style);
    const auto lines = pd_commands<paint::Line>(list);
    // The references on the hidden layer and to the missing block add nothing. That leaves one
    // line from B and the two strokes of the cross from P.
    ASSERT_EQ(lines.size(), 3u) << "the line, and the point's cross despite show_points";
    EXPECT_NEAR(lines[0].p0.x, 150.0f, 1e-3);
    EXPECT_NEAR(lines[0].p0.y, 850.0f, 1e-3);
    EXPECT_NEAR(lines[0].p1.x, 150.0f, 1e-3);
    EXPECT_NEAR(lines[0].p1.y, 830.0f, 1e-3);
    EXPECT_EQ(lines[0].color.r, 1.0f);
    EXPECT_EQ(lines[0].color.g, 0.0f);
    // The reference is scaled by 2 and turned by 90 degrees, yet the cross's first stroke is still
    // 8 pixels wide and horizontal: the marker keeps its size and direction on screen.
    EXPECT_EQ(lines[1].p1.x - lines[1].p0.x, 8.0f);
    EXPECT_EQ(lines[1].thickness, 1.0f);
}

TEST(DxfBlockDrawing, ArcsFollowMirroredAndTurnedReferences) {
    // A quarter circle from 0 to 90 degrees about the block origin: the middle of the drawn
    // arc shows which quarter the reference put it in (signs of world x and y).
    DxfPreviewBlock block;
    block.name = "Q";
    Dravik::ArcEntity arc;
    arc.radius = 10;
    arc.start_angle = 0;
    arc.end_angle = 90;
    block.arcs.push_back(arc);
    struct Case {
        double sx, sy, rotation;
        int qx, qy;
    };
    // In the last case the arc's middle (7.07, 7.07) is mirrored to (-7.07, 7.07) and then turned
    // by 90 degrees to (-7.07, -7.07), the quarter (-1, -1).
    const Case cases[] = {
        {1, 1, 0, 1, 1},     {-1, 1, 0, -1, 1}, {1, -1, 0, 1, -1},
        {-1, -1, 0, -1, -1}, {1, 1, 90, -1, 1}, {-1, 1, 90, -1, -1},
    };
    const DxfCamera cam = pd_unit_camera();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + " " + std::to_string(c.sy) + " " +
                     std::to_string(c.rotation));
        Dravik::InsertEntity insert;
        insert.block_name = "Q";
        insert.insertion_point = {400, 400, 0};
        insert.x_scale = c.sx;
        insert.y_scale = c.sy;
        insert.rotation = c.rotation;
        paint::DrawList list;
        draw_preview_block(list, insert, block, cam, kW, kH, Color{1, 1, 1, 1}, 1.0f, 0);
        const auto lines = pd_commands<paint::Line>(list);
        // With 32 segments, number 16 starts at the middle of the arc. That holds whichever end
        // the arc is drawn from, so the quarter checks do not depend on the direction a mirror
        // gives it.
        ASSERT_EQ(lines.size(), 32u);
        // Screen (450 + x, 550 - y) for world (400 + x, 400 + y).
        const float mx = lines[16].p0.x - 450.0f, my = 550.0f - lines[16].p0.y;
        EXPECT_NEAR(std::fabs(mx), 7.07f, 0.05f);
        EXPECT_NEAR(std::fabs(my), 7.07f, 0.05f);
        EXPECT_EQ(mx > 0 ? 1 : -1, c.qx);
        EXPECT_EQ(my > 0 ? 1 : -1, c.qy);
        // Its ends lie on the axes.
        for (const Vec2 end : {lines.front().p0, lines.back().p1}) {
            // An end lies 10 units from the centre along one axis, so its offset along the other
            // must be near 0. The smaller of the two offsets tests this without knowing which axis
            // it is.
            EXPECT_NEAR(std::min(std::fabs(end.x - 450.0f), std::fabs(550.0f - end.y)), 0.0f,
                        0.01f);
        }
    }
}

TEST(DxfHostileDrawing, BudgetsAndCapsBoundAFrame) {
    DxfPreview doc;
    Dravik::SplineEntity spline;
    spline.control_points.resize(100000);
    // The control points fill rows of 1000, with x from 0 to 999 and y from 0 to 99, so neighbours
    // lie a full pixel apart and long jumps join the rows.
    for (std::size_t i = 0; i < spline.control_points.size(); ++i) {
        spline.control_points[i].x = static_cast<double>(i % 1000);
        spline.control_points[i].y = static_cast<double>(i / 1000);
    }
    doc.add_entity(pd_entity<kDxfSpline>(spline));
    Dravik::TextEntity text;
    text.text = std::string(3'000'000, 'x');
    text.height = 10;
    doc.add_entity(pd_entity<kDxfText>(text));
    Dravik::LineEntity far;
    // 1e300 is finite as a double but far above the largest float, about 3.4e38, so converting it
    // to a screen coordinate needs a check.
    far.end = {1e300, 0, 0};
    doc.add_entity(pd_entity<kDxfLine>(far));

    DxfRenderStyle style;
    style.primitive_budget = 1000;
    paint::DrawList list;
    DxfDrawStats stats;
    draw_preview_entities(list, doc, pd_unit_camera(), kW, kH, style, &stats);
    EXPECT_LE(list.command_count(), 1000u);
    // The budget has to be used up exactly, and what did not fit is reported in over_budget
    // instead of vanishing silently.
    EXPECT_EQ(stats.primitives, 1000u);
    EXPECT_GT(stats.over_budget, 0u);

    // A budget of 0 means no limit, so the checks that follow rest on the per-entity caps alone.
    style.primitive_budget = 0;
    doc.entities.erase(doc.entities.begin());
    // The draw index refers to entities by position, and erasing the first one shifts the rest.
    // The vector is changed directly here, so the revision has to be raised by hand.
    ++doc.revision;
    paint::DrawList unlimited;
    draw_preview_entities(unlimited, doc, pd_unit_camera(), kW, kH, style);
    const auto texts = pd_commands<paint::Text>(unlimited);
    ASSERT_EQ(texts.size(), 1u);
    // The text of 3,000,000 bytes is cut to the cap even though no budget applies.
    EXPECT_EQ(texts[0].length, kMaxDrawnTextBytes);
    for (const auto& l : pd_commands<paint::Line>(unlimited)) {
        EXPECT_TRUE(std::isfinite(l.p1.x)) << "a point beyond the float range is not drawn";
    }
}

}  // namespace
