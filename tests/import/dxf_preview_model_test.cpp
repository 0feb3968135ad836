// The preview document: ids, the box of every kind, the fit to visible layers, the colour
// rules and palette, and the camera's mappings.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "tarsk/import/dxf_preview.hpp"

namespace {

using namespace tarsk::import;

// The template argument sets both the kind tag and the payload type, so the two cannot disagree.
// compute_bounds comes last because it needs the kind and payload in place, and the box test reads
// bounds straight from the result. The id is left at its default, which add_entity takes as
// missing.
template <std::int32_t K>
DxfPreviewEntity pm_entity(DxfRecord<K> record, const std::string& layer = "0") {
    DxfPreviewEntity e;
    e.kind = K;
    e.layer = layer;
    e.payload = make_payload<K>(std::move(record));
    e.compute_bounds();
    return e;
}

Dravik::LineEntity pm_line(double x0, double y0, double x1, double y1) {
    Dravik::LineEntity l;
    l.start = {x0, y0, 0};
    l.end = {x1, y1, 0};
    return l;
}

TEST(DxfPreviewModel, IdsAreAssignedOnlyWhenMissing) {
    DxfPreview p;
    EXPECT_EQ(p.add_entity(pm_entity<kDxfLine>(pm_line(0, 0, 1, 1))), 1u);
    EXPECT_EQ(p.add_entity(pm_entity<kDxfLine>(pm_line(0, 0, 1, 1))), 2u);
    auto e = pm_entity<kDxfLine>(pm_line(0, 0, 1, 1));
    // An id that is already set is kept and does not move the counter: after 1 and 2 are handed
    // out, storing 42 still leaves next_id at 3.
    e.id = 42;
    EXPECT_EQ(p.add_entity(std::move(e)), 42u);
    EXPECT_EQ(p.next_id, 3u);
    EXPECT_TRUE(p.dirty);
    p.camera.zoom = 3.0f;
    // clear restarts the ids and drops the dirty flag but leaves the camera alone; only reset also
    // puts the camera back to its defaults.
    p.clear();
    EXPECT_EQ(p.next_id, 1u);
    EXPECT_FALSE(p.dirty);
    EXPECT_EQ(p.camera.zoom, 3.0f) << "clear keeps the view";
    p.reset();
    EXPECT_EQ(p.camera.zoom, 1.0f);
    EXPECT_EQ(p.camera.world_max_x, 1000.0f);
}

TEST(DxfPreviewModel, BoundsOfTheKinds) {
    // A box without extent is inverted, with its minimum at FLT_MAX and its maximum at -FLT_MAX,
    // so taking min and max with any real point replaces it.
    const float big = FLT_MAX;
    Dravik::TextEntity text;
    // The expected width is an estimate from the character count: 5 characters * 2.5 high * 0.6 =
    // 7.5, so x runs from 10 to 17.5.
    text.text = "abcde";
    text.height = 2.5;
    text.first_alignment = {10, 20, 0};
    Dravik::MTextEntity mtext;
    // Without a reference width the box is ten heights wide, here 30; a reference width of 50
    // replaces that. In y it reaches one height both ways.
    mtext.height = 3;
    Dravik::MTextEntity wide = mtext;
    wide.reference_width = 50;
    Dravik::EllipseEntity ellipse;
    ellipse.centre = {1, 1, 0};
    // The axis (3, 4) has length 5, and the box is that length around the centre in both
    // directions, 1 - 5 = -4 to 1 + 5 = 6. The axis ratio does not narrow it.
    ellipse.major_axis = {3, 4, 0};
    ellipse.axis_ratio = 0.5;
    Dravik::LwPolylineEntity square;
    square.closed = true;
    // A bulge of 1 is a half circle, so its height over the 10 long edge is 1 * 10 / 2 = 5. The
    // box grows by 5 on all four sides, although the arc itself only leaves the square at the
    // bottom.
    square.vertices = {{0, 0, 1}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    Dravik::LwPolylineEntity flat = square;
    // This arc would rise only 0.0025 above its edge; the expected box has no growth at all, so
    // such a bulge counts as straight.
    flat.vertices[0].bulge = 0.0005;
    Dravik::ToleranceEntity tolerance;
    tolerance.text = "anything at all";
    Dravik::ArcEntity arc;
    // Only a quarter is drawn, yet the box is that of the full circle.
    arc.radius = 1;
    arc.end_angle = 90;
    Dravik::DimensionEntity dim;
    dim.point13 = {1000, 1000, 0};
    dim.point14 = {1100, 1000, 0};
    dim.text_middle_point = {1050, 1010, 0};
    // Lies far outside the other points, so the box would reach 5000 if this point took part. The
    // minimum of 0, 0 comes from values left at their defaults.
    dim.definition_point = {5000, 5000, 0};
    Dravik::ViewportEntity viewport;
    viewport.centre = {10, 10, 0};
    viewport.width = 4;
    viewport.height = 2;
    Dravik::TableEntity table;
    // The insertion point is the top left corner: x runs from 5 to 5 + 10, y from 5 - 3 up to 5.
    table.insertion_point = {5, 5, 0};
    table.width = 10;
    table.height = 3;

    struct Case {
        const char* name;
        DxfPreviewEntity entity;
        DxfBounds expected;
    };
    const Case cases[] = {
        {"text", pm_entity<kDxfText>(text), {10, 20, 17.5f, 22.5f}},
        {"mtext narrow", pm_entity<kDxfMText>(mtext), {0, -3, 30, 3}},
        {"mtext wide", pm_entity<kDxfMText>(wide), {0, -3, 50, 3}},
        {"ellipse", pm_entity<kDxfEllipse>(ellipse), {-4, -4, 6, 6}},
        {"bulged square", pm_entity<kDxfLwPolyline>(square), {-5, -5, 15, 15}},
        {"tiny bulge", pm_entity<kDxfLwPolyline>(flat), {0, 0, 10, 10}},
        {"tolerance", pm_entity<kDxfTolerance>(tolerance), {0, -5, 100, 5}},
        {"arc as circle", pm_entity<kDxfArc>(arc), {-1, -1, 1, 1}},
        {"dimension without P10", pm_entity<kDxfDimension>(dim), {0, 0, 1100, 1010}},
        {"viewport", pm_entity<kDxfViewport>(viewport), {8, 9, 12, 11}},
        {"table", pm_entity<kDxfTable>(table), {5, 2, 15, 5}},
        {"empty mpolygon", pm_entity<kDxfMPolygon>({}), {big, big, -big, -big}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.entity.bounds, c.expected);
    }
}

TEST(DxfPreviewModel, FitToVisibleLayers) {
    DxfPreview p;
    // The fit adds the same 5 on every side, which matches 5 percent of the larger extent, 100;
    // taken per axis, the margin in y would be 2.5.
    p.add_entity(pm_entity<kDxfLine>(pm_line(0, 0, 100, 50), "A"));
    p.add_entity(pm_entity<kDxfMPolygon>({}, "A"));  // no extent: takes no part
    p.camera.zoom = 4.0f;
    p.camera.pan_x = 7.0f;
    p.fit_to_visible_layers();
    EXPECT_EQ(p.camera.world_min_x, -5.0f);
    EXPECT_EQ(p.camera.world_min_y, -5.0f);
    EXPECT_EQ(p.camera.world_max_x, 105.0f);
    EXPECT_EQ(p.camera.world_max_y, 55.0f);
    EXPECT_EQ(p.camera.zoom, 1.0f);
    EXPECT_EQ(p.camera.pan_x, 0.0f);

    // A coordinate beyond the float range does not wreck the view.
    p.add_entity(pm_entity<kDxfLine>(pm_line(0, 0, 1e300, 0), "A"));
    p.fit_to_visible_layers();
    EXPECT_EQ(p.camera.world_max_x, 105.0f);

    // Hidden layer: the rectangle stays, pan and zoom are reset.
    p.set_layer_visible("A", false);
    // A marker that no fit of this drawing gives, so finding it again proves the rectangle was not
    // written.
    p.camera.world_max_x = 777.0f;
    p.camera.zoom = 2.0f;
    p.fit_to_visible_layers();
    EXPECT_EQ(p.camera.world_max_x, 777.0f);
    EXPECT_EQ(p.camera.zoom, 1.0f);

    // A drawing that spans the whole float range still fits to a finite rectangle.
    DxfPreview wide;
    // Each coordinate fits a float, but the width of 6e38 is beyond FLT_MAX (about 3.4e38), so a
    // plain float subtraction would give infinity.
    wide.add_entity(pm_entity<kDxfLine>(pm_line(-3e38, -3e38, 3e38, 3e38)));
    wide.fit_to_visible_layers();
    EXPECT_TRUE(std::isfinite(wide.camera.world_min_x));
    EXPECT_TRUE(std::isfinite(wide.camera.world_max_x));
    EXPECT_GT(wide.camera.fit_scale(1000, 500), 0.0f);
}

TEST(DxfPreviewModel, ColoursAndPalette) {
    auto rgb = [](int r, int g, int b) { return DxfRgba{r / 255.0f, g / 255.0f, b / 255.0f, 1}; };
    struct Row {
        int index;
        DxfRgba rgb;
    };
    // From 10 to 249 the tens pick the hue and the last digit the shade; odd indices are the paler
    // partner of the even one before. Halves are cut, not rounded: 165 / 2 gives 82 in row 13.
    // Indices outside the table, -1 and 300, give white.
    for (const Row& row : {Row{0, rgb(0, 0, 0)},        Row{1, rgb(255, 0, 0)},
                           Row{7, rgb(255, 255, 255)},  Row{8, rgb(128, 128, 128)},
                           Row{9, rgb(192, 192, 192)},  Row{10, rgb(255, 0, 0)},
                           Row{11, rgb(255, 127, 127)}, Row{13, rgb(165, 82, 82)},
                           Row{15, rgb(127, 63, 63)},   Row{17, rgb(76, 38, 38)},
                           Row{19, rgb(38, 19, 19)},    Row{20, rgb(255, 63, 0)},
                           Row{21, rgb(255, 159, 127)}, Row{22, rgb(165, 41, 0)},
                           Row{23, rgb(165, 103, 82)},  Row{27, rgb(76, 48, 38)},
                           Row{33, rgb(165, 124, 82)},  Row{140, rgb(0, 191, 255)},
                           Row{248, rgb(38, 0, 9)},     Row{249, rgb(38, 19, 24)},
                           Row{250, rgb(51, 51, 51)},   Row{255, rgb(255, 255, 255)},
                           Row{-1, rgb(255, 255, 255)}, Row{300, rgb(255, 255, 255)}}) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(aci_to_rgb(static_cast<std::int16_t>(row.index)), row.rgb);
    }
    EXPECT_EQ(aci_display_color(7, false), (DxfRgba{0, 0, 0, 1}));
    EXPECT_EQ(aci_display_color(7, true), (DxfRgba{1, 1, 1, 1}));
    DxfPreviewEntity e = pm_entity<kDxfLine>(pm_line(0, 0, 1, 1));
    e.color = 256;  // BYLAYER draws as 7, the layer is not consulted
    EXPECT_EQ(e.display_color(), (DxfRgba{1, 1, 1, 1}));
    // The true colour is packed as 0xRRGGBB and wins over the index, which is still 256 here.
    e.true_color = 0xFF8000;
    EXPECT_EQ(e.display_color(), rgb(255, 128, 0));
}

TEST(DxfCamera, MappingsAndZoom) {
    DxfCamera c;
    // The tighter side decides and a tenth stays free: min(1000 / 1000, 500 / 1000) * 0.9 = 0.45.
    EXPECT_FLOAT_EQ(c.fit_scale(1000, 500), 0.45f);
    auto s = c.world_to_screen(500, 500, 1000, 500);
    EXPECT_FLOAT_EQ(s.x, 500.0f);
    EXPECT_FLOAT_EQ(s.y, 250.0f);
    // World y points up and screen y down: x = 500 - 500 * 0.45 = 275, y = 250 - 500 * 0.45 = 25.
    s = c.world_to_screen(0, 1000, 1000, 500);
    EXPECT_FLOAT_EQ(s.x, 275.0f);
    EXPECT_FLOAT_EQ(s.y, 25.0f);
    auto w = c.screen_to_world(275, 25, 1000, 500);
    EXPECT_NEAR(w.x, 0.0f, 1e-3);
    EXPECT_NEAR(w.y, 1000.0f, 1e-3);

    // The cursor is at the centre of the view, so the zoom needs no pan to hold the point under
    // it.
    c.zoom_about(500, 250, 2.0f, 1000, 500);
    EXPECT_FLOAT_EQ(c.zoom, 2.0f);
    EXPECT_NEAR(c.pan_x, 0.0f, 1e-3);
    EXPECT_NEAR(c.pan_y, 0.0f, 1e-3);

    // Away from the centre the pan has to change, so that the world point under the cursor stays
    // where it is.
    const auto before = c.screen_to_world(0, 0, 1000, 500);
    c.zoom_about(0, 0, 1.5f, 1000, 500);
    const auto after = c.screen_to_world(0, 0, 1000, 500);
    EXPECT_NEAR(after.x, before.x, 1e-2);
    EXPECT_NEAR(after.y, before.y, 1e-2);

    // Zoom is held between 0.01 and 1000: a factor of 1.1 would give 1100, and -3 a negative zoom
    // that ends at the lower limit.
    c.zoom = 1000.0f;
    c.zoom_about(10, 10, 1.1f, 1000, 500);
    EXPECT_EQ(c.zoom, 1000.0f);
    c.zoom_about(10, 10, -3.0f, 1000, 500);
    EXPECT_EQ(c.zoom, 0.01f);

    DxfCamera point;
    // A rectangle without extent is scaled as if it were 1 unit wide, 100 * 0.9 = 90, instead of
    // dividing by zero.
    point.world_min_x = point.world_max_x = 5.0f;
    point.world_min_y = point.world_max_y = 5.0f;
    EXPECT_FLOAT_EQ(point.fit_scale(100, 1000), 90.0f);
    s = point.world_to_screen(5, 5, 100, 1000);
    EXPECT_FLOAT_EQ(s.x, 50.0f);
    EXPECT_FLOAT_EQ(s.y, 500.0f);
}

}  // namespace
