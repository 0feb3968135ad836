/*
 * Checks the pan and zoom canvas from the inside out: the mapping between world and screen, the
 * adaptive grid, the interactive widget, and the painter that draws outlines with it. SheetView
 * holds the pan, zoom and world rect; the mapping reads them, and the widget changes them in
 * response to input. The widget tests keep one view and context across frames, post input and then
 * run a frame, so each step builds on the one before. The grid and painter tests skip the widget
 * and count or inspect the commands in the draw list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "zentra/widgets/canvas.hpp"

namespace canvas_test {

using namespace zentra;

SheetView view_of(Rect world, float zoom = 1.0f, float pan_x = 0.0f, float pan_y = 0.0f) {
    SheetView v{};
    v.pan_x = pan_x;
    v.pan_y = pan_y;
    v.zoom = zoom;
    v.world = world;
    v.panning = false;
    return v;
}

struct LineCount {
    int major = 0;
    int minor = 0;
    int dots = 0;
};

// Lines are told apart by exact colour, so the major and minor colours in the options must differ.
// Only layer 0 is searched, and each filled circle counts as a grid dot.
LineCount count_grid(const Context& ctx, const CanvasOptions& o) {
    LineCount n;
    for (const auto& c : ctx.draw_list().layer(0)) {
        if (const auto* l = std::get_if<paint::Line>(&c)) {
            if (l->color == o.grid_color) ++n.major;
            if (l->color == o.grid_minor_color) ++n.minor;
        }
        if (std::holds_alternative<paint::CircleFilled>(c)) ++n.dots;
    }
    return n;
}

CanvasOptions grid_options(float spacing = 100.0f, int subdivisions = 5) {
    CanvasOptions o;
    o.grid_style = CanvasGridStyle::LinesAndMinor;
    o.grid_spacing = spacing;
    o.grid_subdivisions = subdivisions;
    // With no margin the scale is simply canvas pixels over world extent, 600 / 6000 = 0.1 for
    // example, which keeps the expected line counts easy to work out.
    o.fit_margin = 0.0f;
    o.grid_color = Color(0.5f, 0.5f, 0.5f, 1.0f);
    o.grid_minor_color = Color(0.2f, 0.2f, 0.2f, 1.0f);
    return o;
}

TEST(SheetViewMapping, RoundTripsAndKeepsThePointUnderTheCursorWhenZooming) {
    struct Case {
        Rect world;
        float zoom, pan_x, pan_y;
        Vec2 size;
        float margin;
    };
    const std::vector<Case> cases = {
        {{0, 0, 3000, 1500}, 1.0f, 0, 0, {800, 600}, 20},
        {{-500, -200, 500, 800}, 3.7f, 120, -45, {1024, 700}, 0},
        {{10, 10, 10, 10}, 1.0f, 0, 0, {300, 200}, 20},  // zero-size world
        {{0, 0, 60, 20}, 0.25f, -3, 2, {30, 20}, 20},    // canvas below twice the margin
    };
    const std::vector<Vec2> points = {{0, 0}, {1234.5f, 678.25f}, {-50, 99}, {10, 10}};
    // The round trip runs for both y directions before zoom_about changes the view. Points outside
    // the world rect are included, since the mapping doesn't stop at its edge.
    for (const Case& c : cases) {
        SheetView v = view_of(c.world, c.zoom, c.pan_x, c.pan_y);
        for (bool flip : {true, false}) {
            for (Vec2 p : points) {
                const Vec2 q = v.world_to_screen(p, c.size, flip, c.margin);
                const Vec2 back = v.screen_to_world(q, c.size, flip, c.margin);
                // The tolerance grows with the coordinate but never drops below 0.001, as float
                // error is relative and a point at 0 would otherwise allow none.
                EXPECT_NEAR(back.x, p.x, 1e-3f * std::max(1.0f, std::fabs(p.x)));
                EXPECT_NEAR(back.y, p.y, 1e-3f * std::max(1.0f, std::fabs(p.y)));
            }
        }
        const Vec2 cursor{c.size.x * 0.3f, c.size.y * 0.6f};
        const Vec2 before = v.screen_to_world(cursor, c.size, true, c.margin);
        // The second argument is a relative change: 0.5 multiplies the zoom by 1.5, so 0.25
        // becomes 0.375. The limits 0.01 and 100 are wide enough not to interfere. The pan has to
        // change too, or the world point under the cursor would slide away.
        v.zoom_about(cursor, 0.5f, c.size, 0.01f, 100.0f, c.margin);
        EXPECT_FLOAT_EQ(v.zoom, c.zoom * 1.5f);
        const Vec2 after = v.screen_to_world(cursor, c.size, true, c.margin);
        EXPECT_NEAR(after.x, before.x, 1e-2f);
        EXPECT_NEAR(after.y, before.y, 1e-2f);
    }
}

TEST(SheetViewMapping, FitScaleTreatsDegenerateExtentsAsOne) {
    // The smaller of the two axis scales wins: 200 / 1 across and 100 / 100 down give 1.
    const SheetView zero_width = view_of({5, 0, 5, 100});
    // Free height 100 over 100 units; the zero width counts as one unit over 200 pixels.
    EXPECT_FLOAT_EQ(zero_width.fit_scale({200, 100}, 0), 1.0f);
    // Two margins of 20 leave less than nothing of a 10 pixel canvas. The free extent counts as 1
    // pixel, so the scale is 1 / 10 and never zero or negative, which would make the mapping
    // impossible to invert.
    const SheetView tiny_canvas = view_of({0, 0, 10, 10});
    EXPECT_FLOAT_EQ(tiny_canvas.fit_scale({10, 10}, 20), 0.1f);  // free extent counts as 1 px
    // The view is already at its maximum zoom. The pan must follow the zoom really applied, here
    // none, or the view would creep with every wheel notch at the limit.
    SheetView clamp = view_of({0, 0, 100, 100}, 2.0f);
    const float pan_x = clamp.pan_x;
    clamp.zoom_about({10, 10}, 1.0f, {100, 100}, 0.1f, 2.0f, 0);  // already at the maximum
    EXPECT_EQ(clamp.zoom, 2.0f);
    EXPECT_EQ(clamp.pan_x, pan_x);
}

TEST(CanvasGrid, SpacingAdaptsToThePixelsPerUnit) {
    struct Case {
        float world_extent;  // square world centred on 0, shown in a 600 x 600 canvas
        float spacing;
        int subdivisions;
        int majors;
        int minors;
    };
    const std::vector<Case> cases = {
        // 0.297 px/mm: majors every 100 (30 px) from -1100 (the step at or below the visible
        // -1010) to 1000; minors of 20 (6 px) are too dense.
        {2020, 100, 5, 2 * 22, 0},
        // 0.1 px/mm: majors every 500 (50 px), minors every 100 (10 px).
        {6000, 100, 5, 2 * 13, 2 * (61 - 13)},
        // 3 px/mm: 100 is 300 px, too wide: majors every 20 (60 px), minors of 4 (12 px).
        {200, 100, 5, 2 * 11, 2 * (51 - 11)},
        // Subdivisions 1: the spacing doubles (200 = 20 px) and there are no minor lines.
        {6000, 100, 1, 2 * 31, 0},
    };
    // Expected counts cover vertical and horizontal lines together, hence the factor 2. A minor
    // position that falls on a major line isn't drawn twice: for 6000 mm there are 61 steps of 100
    // per direction, 13 of them major, so 48 minor lines remain.
    for (const Case& c : cases) {
        Context ctx;
        ctx.begin_frame(1);
        const float h = c.world_extent / 2;
        const SheetView v = view_of({-h, -h, h, h});
        const CanvasOptions o = grid_options(c.spacing, c.subdivisions);
        // The grid is drawn directly, without the widget, so no background, border or axis gets
        // into the counts.
        draw_canvas_grid(ctx, v, {0, 0, 600, 600}, o, true);
        const LineCount n = count_grid(ctx, o);
        EXPECT_EQ(n.major, c.majors) << c.world_extent << " / " << c.subdivisions;
        EXPECT_EQ(n.minor, c.minors) << c.world_extent << " / " << c.subdivisions;
    }
}

TEST(CanvasGrid, StylesAndBoundsOnBadInput) {
    const SheetView v = view_of({-1010, -1010, 1010, 1010});
    CanvasOptions dots = grid_options();
    dots.grid_style = CanvasGridStyle::Dots;
    Context ctx;
    ctx.begin_frame(1);
    draw_canvas_grid(ctx, v, {0, 0, 600, 600}, dots, true);
    // Dots sit where the major lines would cross, 22 x 22 = 484, and replace the lines entirely.
    EXPECT_EQ(count_grid(ctx, dots).dots, 22 * 22);
    EXPECT_EQ(count_grid(ctx, dots).major, 0);

    // A zero, negative, NaN or infinite spacing gives no usable step, so nothing at all may be
    // drawn. begin_frame empties the list, so the dots from the first part don't count here.
    for (float spacing : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()}) {
        ctx.begin_frame(2);
        draw_canvas_grid(ctx, v, {0, 0, 600, 600}, grid_options(spacing), true);
        EXPECT_EQ(ctx.draw_list().command_count(), 0u) << spacing;
    }
    // Below 0.0001 px per unit: no grid.
    ctx.begin_frame(3);
    // 600 pixels over 1e9 units is 6e-7 pixels per unit, far under the 0.0001 limit.
    draw_canvas_grid(ctx, view_of({0, 0, 1e9f, 1e9f}), {0, 0, 600, 600}, grid_options(), true);
    EXPECT_EQ(ctx.draw_list().command_count(), 0u);
    // Far from the origin, where one float step is coarser than the grid step, the grid stays
    // bounded (and the call returns).
    for (float centre : {1e7f, 1e9f, 1e12f}) {
        ctx.begin_frame(4);
        // Neighbouring floats are 1 apart at 1e7, 64 apart at 1e9 and 65536 apart at 1e12. Adding
        // a smaller grid step to such a coordinate can leave it unchanged, so a loop that only
        // adds the step until it passes the end would never finish.
        const SheetView far = view_of({centre, centre, centre + 1.0f, centre + 1.0f}, 1.0f);
        draw_canvas_grid(ctx, far, {0, 0, 600, 600}, grid_options(), true);
        // The bound leaves room for the maximum number of lines for majors and minors in both
        // directions.
        EXPECT_LE(ctx.draw_list().command_count(), 4u * kCanvasMaxGridLines) << centre;
    }
    // Huge pan: the visible range lies far away but the grid is as dense as at the origin.
    ctx.begin_frame(5);
    // Pan is in pixels. At 600 / 2000 = 0.3 pixels per unit, 3e6 pixels move the visible range
    // about 1e7 units away from the world rect.
    const SheetView panned = view_of({-1000, -1000, 1000, 1000}, 1.0f, 3e6f, -2e6f);
    draw_canvas_grid(ctx, panned, {0, 0, 600, 600}, grid_options(), true);
    EXPECT_LE(ctx.draw_list().command_count(), 4u * kCanvasMaxGridLines);
}

// Keeps context, view and options alive between frames, since a drag or a zoom spans several of
// them. The 800 x 400 rect has the same shape as the 1000 x 500 world and doesn't start at 0, so a
// forgotten origin shows up in the results.
struct CanvasFrame {
    Context ctx;
    SheetView view = view_of({0, 0, 1000, 500});
    CanvasOptions options;
    std::uint64_t t = 1;
    const Rect rect{100, 50, 900, 450};

    CanvasResult frame(std::uint32_t flags = 0) {
        // The time handed to begin_frame rises with every call. Input posted before the call is
        // seen by the canvas in that frame.
        ctx.begin_frame(t++);
        const CanvasResult r = Canvas(ctx, make_id("canvas"), view, rect, flags, options);
        ctx.end_frame();
        return r;
    }
};

TEST(Canvas, HoverResultsAndMouseWorld) {
    CanvasFrame f;
    f.ctx.input().on_cursor_pos({500, 250});  // the canvas centre
    CanvasResult r = f.frame();
    EXPECT_TRUE(r.hovered);
    EXPECT_EQ(r.origin, Vec2(100, 50));
    EXPECT_EQ(r.size, Vec2(800, 400));
    EXPECT_EQ(r.mouse_local, Vec2(400, 200));
    // The centre of the canvas maps to the centre of the world whatever the margin. That both
    // happen to be (500, 250) is due to the numbers chosen here; no mapping is skipped.
    EXPECT_NEAR(r.mouse_world.x, 500.0f, 1e-3f);
    EXPECT_NEAR(r.mouse_world.y, 250.0f, 1e-3f);
    // World y up: above the centre is a larger y; with YDown a smaller one.
    f.ctx.input().on_cursor_pos({500, 150});
    r = f.frame();
    EXPECT_GT(r.mouse_world.y, 250.0f);
    r = f.frame(kCanvasYDown);
    EXPECT_LT(r.mouse_world.y, 250.0f);
    f.ctx.input().on_cursor_pos({50, 20});
    r = f.frame();
    EXPECT_FALSE(r.hovered);
    // Off the canvas the world position is reported as (0, 0), which is also a valid point, so
    // callers have to look at hovered first. The local position is still computed: 50 - 100 = -50
    // and 20 - 50 = -30.
    EXPECT_EQ(r.mouse_world, Vec2(0, 0));
    EXPECT_EQ(r.mouse_local, Vec2(-50, -30));
    EXPECT_EQ(f.ctx.find_accessibility(make_id("canvas"))->label, "Canvas");
    EXPECT_EQ(f.ctx.last_item().rect, f.rect);
}

TEST(Canvas, BorderIsFourLinesInOrderAndFlagsTurnPartsOff) {
    CanvasFrame f;
    f.options.grid_style = CanvasGridStyle::None;
    f.frame();
    const auto& cmds = f.ctx.draw_list().layer(0);
    // One background fill comes first, then four border lines. They run round the rect from its
    // top left corner, and the last one ends there again.
    ASSERT_EQ(cmds.size(), 5u);
    EXPECT_TRUE(std::holds_alternative<paint::RectFilled>(cmds[0]));
    const auto& top = std::get<paint::Line>(cmds[1]);
    EXPECT_EQ(top.p0, Vec2(100, 50));
    EXPECT_EQ(top.p1, Vec2(900, 50));
    EXPECT_EQ(std::get<paint::Line>(cmds[4]).p1, Vec2(100, 50));
    f.frame(kCanvasNoBackground | kCanvasNoBorder);
    EXPECT_EQ(f.ctx.draw_list().command_count(), 0u);
    f.options.grid_style = CanvasGridStyle::Lines;
    // The flag wins over the style: Lines is set in the options, yet nothing is drawn.
    f.frame(kCanvasNoGrid | kCanvasNoBorder | kCanvasNoBackground);
    EXPECT_EQ(f.ctx.draw_list().command_count(), 0u);
    // Axes through the world origin, which is visible in this view.
    f.view = view_of({-500, -250, 500, 250});
    f.frame(kCanvasNoGrid | kCanvasNoBorder | kCanvasNoBackground | kCanvasShowAxes);
    // One line for each axis, as the view is centred on the origin.
    EXPECT_EQ(f.ctx.draw_list().command_count(), 2u);
}

TEST(Canvas, PanDragStartsInsideContinuesOutsideEndsOnRelease) {
    CanvasFrame f;
    f.ctx.input().on_cursor_pos({50, 20});  // outside
    f.ctx.input().on_mouse_button(1, true);
    CanvasResult r = f.frame();
    EXPECT_FALSE(f.view.panning);
    // The button has to be released before moving in, because a held button is enough to start a
    // pan without a fresh press, as the kCanvasPanWithLeft frame below shows.
    f.ctx.input().on_mouse_button(1, false);
    f.frame();

    f.ctx.input().on_cursor_pos({300, 200});
    f.ctx.input().on_mouse_button(1, true);
    r = f.frame();
    EXPECT_TRUE(r.panning);
    // The first frame of a drag only takes hold of the pointer position; there is no movement to
    // apply yet.
    EXPECT_FALSE(r.pan_changed);
    f.ctx.input().on_cursor_pos({1000, 600});  // far outside
    r = f.frame();
    EXPECT_TRUE(r.pan_changed);
    // The pan follows the pointer pixel for pixel, 1000 - 300 = 700 and 600 - 200 = 400, and isn't
    // cut off at the canvas edge.
    EXPECT_EQ(f.view.pan_x, 700.0f);
    EXPECT_EQ(f.view.pan_y, 400.0f);
    // The release comes while the pointer is still outside, and the drag must end all the same, or
    // the view would stick to the pointer.
    f.ctx.input().on_mouse_button(1, false);
    r = f.frame();
    EXPECT_FALSE(r.panning);
    EXPECT_FALSE(f.view.panning);

    // The left button pans only with PanWithLeft; NoPan stops everything.
    f.ctx.input().on_cursor_pos({300, 200});
    f.ctx.input().on_mouse_button(0, true);
    f.frame();
    EXPECT_FALSE(f.view.panning);
    f.frame(kCanvasPanWithLeft);
    EXPECT_TRUE(f.view.panning);
    // The left button is let go first, so that the next frames test the other button alone.
    f.ctx.input().on_mouse_button(0, false);
    f.frame(kCanvasPanWithLeft);
    f.ctx.input().on_mouse_button(2, true);
    f.frame(kCanvasNoPan);
    EXPECT_FALSE(f.view.panning);
}

TEST(Canvas, WheelZoomsAboutTheMouseAndReportsAtTheLimit) {
    CanvasFrame f;
    // The low maximum makes a single notch reach the limit, so the second notch below tests a zoom
    // that can't go further.
    f.options.max_zoom = 1.1f;
    f.ctx.input().on_cursor_pos({250, 120});
    const Vec2 before = f.frame().mouse_world;
    f.ctx.begin_frame(f.t++);
    // Here the scroll arrives between begin_frame and the widget call, which is why the frame is
    // spelled out instead of using the helper.
    f.ctx.input().on_scroll(0, 1);
    CanvasResult r = Canvas(f.ctx, make_id("canvas"), f.view, f.rect, 0, f.options);
    f.ctx.end_frame();
    EXPECT_TRUE(r.zoom_changed);
    EXPECT_FLOAT_EQ(f.view.zoom, 1.1f);
    const Vec2 after = f.frame().mouse_world;
    EXPECT_NEAR(after.x, before.x, 1e-2f);
    EXPECT_NEAR(after.y, before.y, 1e-2f);
    // At the limit: nothing moves, the change is still reported.
    const float pan_x = f.view.pan_x;
    f.ctx.begin_frame(f.t++);
    f.ctx.input().on_scroll(0, 1);
    r = Canvas(f.ctx, make_id("canvas"), f.view, f.rect, 0, f.options);
    // The flag means that the wheel was used over the canvas, not that the zoom has a new value.
    // Callers that need the difference must compare the zoom themselves.
    EXPECT_TRUE(r.zoom_changed);
    EXPECT_FLOAT_EQ(f.view.zoom, 1.1f);
    EXPECT_EQ(f.view.pan_x, pan_x);
}

TEST(Canvas, WheelNotchesInOneFrameZoomAsFarAsOneNotchPerFrame) {
    // A fast wheel turn (or a free-spinning wheel) brings many notches to one frame.
    for (const int notches : {3, -3, -10, 40, -40}) {
        CanvasFrame slow, fast;
        for (CanvasFrame* f : {&slow, &fast}) f->ctx.input().on_cursor_pos({250, 120});
        slow.frame();
        fast.frame();
        // Notches have to compound as they do one by one. With a step of 0.1, for instance, three
        // of them give 1.1 x 1.1 x 1.1 = 1.331 and not 1.3, and a plain sum over ten notches down
        // would reach 0.
        for (int i = 0; i < std::abs(notches); ++i) {
            slow.ctx.input().on_scroll(0, notches > 0 ? 1.0f : -1.0f);
            slow.frame();
        }
        fast.ctx.input().on_scroll(0, static_cast<float>(notches));
        fast.frame();
        EXPECT_GE(fast.view.zoom, fast.options.min_zoom) << notches;
        EXPECT_NEAR(fast.view.zoom, slow.view.zoom, 1e-4f * slow.view.zoom) << notches;
        // The pan is compared too, since it depends on the ratio of zooms really applied around
        // the same cursor position.
        EXPECT_NEAR(fast.view.pan_x, slow.view.pan_x, 0.05f) << notches;
        EXPECT_NEAR(fast.view.pan_y, slow.view.pan_y, 0.05f) << notches;
    }
}

// A dialog over the canvas disables the layout: the canvas is drawn but the press, the drag
// and the wheel there are the dialog's.
TEST(Canvas, DisabledLayoutDrawsButNeitherHoversPansNorZooms) {
    CanvasFrame f;
    // The flag is set after begin_frame and cleared before end_frame, so it covers just the
    // canvas, and the plain helper can be used again afterwards.
    const auto disabled_frame = [&f] {
        f.ctx.begin_frame(f.t++);
        f.ctx.layout().disabled = true;
        const CanvasResult r = Canvas(f.ctx, make_id("canvas"), f.view, f.rect, 0, f.options);
        f.ctx.layout().disabled = false;
        f.ctx.end_frame();
        return r;
    };
    f.ctx.input().on_cursor_pos({300, 200});
    f.ctx.input().on_mouse_button(1, true);
    f.ctx.input().on_scroll(0, 2);
    CanvasResult r = disabled_frame();
    EXPECT_FALSE(r.hovered);
    EXPECT_FALSE(r.zoom_changed);
    EXPECT_GT(f.ctx.draw_list().command_count(), 0u);
    // The pointer moves 100 pixels both ways with the button held, which would be a visible pan if
    // the disabled canvas had taken hold of the drag.
    f.ctx.input().on_cursor_pos({400, 300});
    r = disabled_frame();
    EXPECT_FALSE(r.panning);
    EXPECT_FALSE(f.view.panning);
    EXPECT_EQ(f.view.zoom, 1.0f);
    EXPECT_EQ(f.view.pan_x, 0.0f);
    EXPECT_EQ(f.view.pan_y, 0.0f);
    // Enabled again, the held button starts a pan.
    r = f.frame();
    EXPECT_TRUE(r.hovered);
    EXPECT_TRUE(f.view.panning);
}

TEST(CanvasPainter, MapsLikeTheViewAndCullsOffScreenOutlines) {
    const SheetView v = view_of({0, 0, 3000, 1500}, 2.5f, 40, -30);
    const Rect rect{10, 20, 810, 620};
    for (bool flip : {true, false}) {
        const CanvasPainter painter(v, rect, flip, 20);
        for (Vec2 p : {Vec2(0, 0), Vec2(1500, 750), Vec2(2999, 17)}) {
            // The view maps to positions inside the canvas, while the painter returns window
            // positions. The rect's corner (10, 20) is therefore added before comparing. Flip and
            // margin must be the same on both sides.
            const Vec2 expected = v.world_to_screen(p, rect.size(), flip, 20) + Vec2(10, 20);
            const Vec2 got = painter.to_screen(p);
            EXPECT_NEAR(got.x, expected.x, 1e-2f);
            EXPECT_NEAR(got.y, expected.y, 1e-2f);
        }
    }
    const CanvasPainter painter(v, rect, true, 20);
    const Rect visible = painter.visible_world();
    paint::DrawList dl;
    const std::vector<Vec2> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // Shifts the square by a world offset, so that the same shape can be placed inside and outside
    // the visible range.
    auto moved = [&](Vec2 d) {
        std::vector<Vec2> out;
        for (Vec2 p : square) out.push_back(p + d);
        return out;
    };
    const Vec2 inside = visible.center();
    const auto in_pts = moved(inside);
    // The caller supplies the bounding box, and culling relies on it, so it has to enclose the
    // points. The return value says whether anything was added to the list.
    EXPECT_TRUE(painter.add_outline(dl, in_pts, {inside.x, inside.y, inside.x + 10, inside.y + 10},
                                    Color(1, 0, 0, 1), 1.0f));
    const Vec2 off{visible.max_x + 100, inside.y};
    const auto off_pts = moved(off);
    // The box starts 100 units right of the visible range, so the outline is dropped before any
    // command is made; the count of 1 below is the first square.
    EXPECT_FALSE(painter.add_outline(dl, off_pts, {off.x, off.y, off.x + 10, off.y + 10},
                                     Color(1, 0, 0, 1), 1.0f));
    ASSERT_EQ(dl.command_count(), 1u);
    const auto& poly = std::get<paint::Polyline>(dl.layer(0)[0]);
    // The outline is closed by a flag, so four corners stay four points and the first isn't
    // repeated.
    EXPECT_TRUE(poly.closed);
    EXPECT_EQ(poly.points.size(), 4u);
    // Points closer than half a pixel on screen merge.
    const std::vector<Vec2> dense = {{inside.x, inside.y},
                                     {inside.x + 0.01f, inside.y},
                                     {inside.x + 0.02f, inside.y},
                                     {inside.x + 50, inside.y + 50}};
    painter.add_outline(dl, dense, {inside.x, inside.y, inside.x + 50, inside.y + 50},
                        Color(1, 0, 0, 1), 1.0f);
    // The scale is 760 / 3000 x 2.5, about 0.63 pixels per unit. Steps of 0.01 units are far below
    // half a pixel and merge into the first point, while the last one is some 32 pixels away and
    // stays.
    EXPECT_EQ(std::get<paint::Polyline>(dl.layer(0)[1]).points.size(), 2u);
}

TEST(CanvasPainter, SmallOutlinesKeepAboutFourPointsPerPixel) {
    // A 1000-point circle of radius 50 mm, centred in the world.
    std::vector<Vec2> circle;
    // The last point stops one step short of the first, because the outline is closed when it is
    // drawn.
    for (int k = 0; k < 1000; ++k) {
        const float a = 6.2831853f * static_cast<float>(k) / 1000.0f;
        circle.push_back({500 + 50 * std::cos(a), 500 + 50 * std::sin(a)});
    }
    const Rect box{450, 450, 550, 550};
    const Rect rect{0, 0, 500, 500};
    struct Case {
        float world;  // square world edge: the circle's size on screen follows
        std::size_t at_most;
        std::size_t at_least;
    };
    const std::vector<Case> cases = {
        {200, 1000, 1000},  // 250 px across: every point is kept
        {1000, 209, 150},   // 50 px across: at most 4 x 50 + 8 walked
        {20000, 19, 6},     // 2.5 px across: a handful
    };
    // The scale is 500 / world, so the 100 mm circle is 250, 50 or 2.5 pixels across. Four points
    // per pixel plus 8 gives 1008, 208 and 18: the first is above the 1000 points there are, so
    // none is skipped, and the other limits allow one more. The lower bounds make sure that
    // thinning doesn't ruin the shape.
    for (const Case& c : cases) {
        const SheetView v =
            view_of({500 - c.world / 2, 500 - c.world / 2, 500 + c.world / 2, 500 + c.world / 2});
        const CanvasPainter painter(v, rect, true, 0);
        paint::DrawList dl;
        ASSERT_TRUE(painter.add_outline(dl, circle, box, Color(1, 1, 1, 1), 1.0f));
        const auto& poly = std::get<paint::Polyline>(dl.layer(0)[0]);
        EXPECT_LE(poly.points.size(), c.at_most) << c.world;
        EXPECT_GE(poly.points.size(), c.at_least) << c.world;
    }
}

}  // namespace canvas_test
