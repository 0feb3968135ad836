// The viewport widget, headless: panning, zooming, the grid and what an empty document draws.

#include "tarsk/import/dxf_viewport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <variant>
#include <vector>

namespace {

using namespace tarsk::import;
namespace paint = zentra::paint;

// These tests run the viewport widget frame by frame without a window and check three things: the
// returned result, the camera kept in the document, and the commands in the draw list. Input is
// queued before a frame begins, the widget reads it while drawing, and the draw list is examined
// after the frame ends. Camera and drag state live in the document, so the frames of one test
// build on each other, while a new harness starts from a clean view. The later tests bound the
// work for extreme grids and large blocks, then compare a long-lived viewport with a freshly built
// one.
constexpr zentra::WidgetId kViewportId = zentra::make_id("dxf_preview");

// Holds everything that must outlive a frame. Cursor position and held buttons also persist in the
// context's input, so a test sends only what changes; a scroll-only frame still zooms at the last
// cursor position.
struct ViewportHarness {
    zentra::Context ctx;
    std::uint64_t now = 1'000'000'000;
    DxfPreview doc;
    DxfViewportOptions options;
    DxfViewportResult last;
    bool disabled = false;  // the layout's disabled flag during the call

    DxfViewportResult frame(const std::function<void(zentra::InputState&)>& input = {}) {
        // Input goes in before begin_frame so that this frame, not the next, sees it.
        if (input) input(ctx.input());
        now += 16'000'000;
        ctx.begin_frame(now);
        // Set only around the widget call and cleared before end_frame, so the flag affects the
        // widget alone.
        ctx.layout().disabled = disabled;
        last = DxfViewport(ctx, kViewportId, doc, 400, 300, options);
        ctx.layout().disabled = false;
        ctx.end_frame();
        return last;
    }
    template <class T>
    std::vector<T> commands() const {
        // Copies the commands of one type from layer 0 in recording order. The result is therefore
        // independent of the draw list and stays valid after later frames.
        std::vector<T> out;
        for (const auto& c : ctx.draw_list().layer(0)) {
            if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
        }
        return out;
    }
    // Adds the line without fitting the view. The widget then shows a 1000-unit area centred on
    // (500, 500), which at 400 x 300 pixels and zoom 1 gives 0.9 * 300 / 1000 = 0.27 pixels per
    // unit. Several tests below depend on these numbers.
    void add_line(double x0, double y0, double x1, double y1) {
        DxfPreviewEntity e;
        Dravik::LineEntity l;
        l.start = {x0, y0, 0};
        l.end = {x1, y1, 0};
        e.payload = make_payload<kDxfLine>(l);
        doc.add_entity(std::move(e));
    }
};

TEST(DxfViewportWidget, PanWithTheChosenButtonOverTwoFrames) {
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "right button" : "middle button");
        ViewportHarness h;
        h.options.pan_with_right_button = right;
        h.add_line(0, 0, 100, 100);
        // Button 1 is right and 2 is middle, so this picks whichever one the options do not assign
        // to panning.
        const int other = right ? 2 : 1;
        // The other button does nothing.
        h.frame([&](zentra::InputState& in) {
            in.on_cursor_pos({100, 100});
            in.on_mouse_button(other, true);
        });
        h.frame([&](zentra::InputState& in) { in.on_cursor_pos({110, 100}); });
        EXPECT_FALSE(h.last.panned);
        EXPECT_EQ(h.doc.camera.pan_x, 0.0f);
        // Releasing the wrong button, pressing the right one and moving back to x = 100 all happen
        // in one frame. The jump from 110 to 100 must not count as a pan.
        h.frame([&](zentra::InputState& in) {
            in.on_mouse_button(other, false);
            in.on_mouse_button(right ? 1 : 2, true);
            in.on_cursor_pos({100, 100});
        });
        EXPECT_FALSE(h.last.panned) << "the first frame only starts the drag";
        EXPECT_TRUE(h.doc.dragging);
        h.frame([&](zentra::InputState& in) { in.on_cursor_pos({110, 100}); });
        EXPECT_TRUE(h.last.panned);
        // The pan is the cursor movement in pixels, 110 - 100 = 10, not scaled by the zoom.
        EXPECT_EQ(h.doc.camera.pan_x, 10.0f);
        EXPECT_EQ(h.doc.camera.pan_y, 0.0f);
        // Leaving the widget ends the drag.
        h.frame([&](zentra::InputState& in) { in.on_cursor_pos({900, 100}); });
        EXPECT_FALSE(h.doc.dragging);
        EXPECT_FALSE(h.last.hovered);
        // Without hover the result carries a zero world position, so callers must check hovered
        // before using it.
        EXPECT_EQ(h.last.world_pos.x, 0.0f);
    }
}

TEST(DxfViewportWidget, WheelZoomIsClampedAndHoverIncludesEdges) {
    ViewportHarness h;
    h.add_line(0, 0, 100, 100);
    h.frame([](zentra::InputState& in) {
        in.on_cursor_pos({400, 300});  // the bottom-right corner
        in.on_scroll(0, 1);
    });
    EXPECT_TRUE(h.last.hovered);
    EXPECT_TRUE(h.last.zoomed);
    EXPECT_FLOAT_EQ(h.doc.camera.zoom, 1.1f);
    // Starts at the upper limit, so one more notch up has to leave the zoom unchanged.
    h.doc.camera.zoom = 1000.0f;
    h.frame([](zentra::InputState& in) { in.on_scroll(0, 1); });
    EXPECT_EQ(h.doc.camera.zoom, 1000.0f);
    // Going from 1000 to 0.01 is a factor of 100,000. At 1.1 per notch that takes about 121
    // notches, so 200 reach the lower limit with some to spare.
    for (int i = 0; i < 200; ++i) h.frame([](zentra::InputState& in) { in.on_scroll(0, -1); });
    EXPECT_EQ(h.doc.camera.zoom, 0.01f);
    h.frame([](zentra::InputState& in) { in.on_scroll(0, -20); });  // factor below 0
    EXPECT_EQ(h.doc.camera.zoom, 0.01f);
    const auto* info = h.ctx.find_accessibility(h.ctx.resolve_id(kViewportId));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->label, "DXF Viewport");
    EXPECT_EQ(info->role, zentra::AccessibilityRole::Image);
}

TEST(DxfViewportWidget, WheelNotchesInOneFrameZoomAsFarAsOneNotchPerFrame) {
    // A fast wheel turn brings many notches to one frame.
    for (const int notches : {3, -3, -10, 40}) {
        // The cursor at (120, 80) is away from the centre (200, 150), so zooming about it also
        // moves the pan, and the pan comparison covers the anchor point. No case reaches a zoom
        // limit: even 40 notches up give about 1.1^40 = 45.
        ViewportHarness slow, fast;
        for (ViewportHarness* h : {&slow, &fast}) {
            h->add_line(0, 0, 100, 100);
            h->frame([](zentra::InputState& in) { in.on_cursor_pos({120, 80}); });
        }
        for (int i = 0; i < std::abs(notches); ++i)
            slow.frame(
                [&](zentra::InputState& in) { in.on_scroll(0, notches > 0 ? 1.0f : -1.0f); });
        fast.frame([&](zentra::InputState& in) { in.on_scroll(0, static_cast<float>(notches)); });
        // The tolerance scales with the zoom because repeated multiplication in float gathers
        // rounding error that a single step does not.
        EXPECT_NEAR(fast.doc.camera.zoom, slow.doc.camera.zoom, 1e-4f * slow.doc.camera.zoom)
            << notches;
        EXPECT_NEAR(fast.doc.camera.pan_x, slow.doc.camera.pan_x, 0.05f) << notches;
        EXPECT_NEAR(fast.doc.camera.pan_y, slow.doc.camera.pan_y, 0.05f) << notches;
    }
}

// A file dialog open over the preview disables the layout: the wheel and the pan button used
// on the dialog leave the view as it is.
TEST(DxfViewportWidget, DisabledLayoutNeitherHoversPansNorZooms) {
    ViewportHarness h;
    h.add_line(0, 0, 100, 100);
    h.disabled = true;
    h.frame([](zentra::InputState& in) {
        in.on_cursor_pos({200, 150});
        in.on_mouse_button(1, true);
        in.on_scroll(0, 3);
    });
    EXPECT_FALSE(h.last.hovered);
    EXPECT_FALSE(h.last.zoomed);
    // The button from the previous frame is still held, so this movement would be a drag if the
    // layout were enabled.
    h.frame([](zentra::InputState& in) { in.on_cursor_pos({230, 170}); });
    EXPECT_FALSE(h.last.panned);
    EXPECT_FALSE(h.doc.dragging);
    EXPECT_EQ(h.doc.camera.zoom, 1.0f);
    EXPECT_EQ(h.doc.camera.pan_x, 0.0f);
    EXPECT_EQ(h.doc.camera.pan_y, 0.0f);
    EXPECT_GT(h.last.drawn.primitives, 0u) << "the drawing is still shown";
    h.disabled = false;
    // One notch must give exactly 1.1. The three notches sent while disabled are discarded, not
    // saved up for the first enabled frame.
    h.frame([](zentra::InputState& in) { in.on_scroll(0, 1); });
    EXPECT_TRUE(h.last.zoomed);
    EXPECT_FLOAT_EQ(h.doc.camera.zoom, 1.1f);
}

TEST(DxfViewportWidget, CentreOfTheWidgetIsTheWorldCentre) {
    ViewportHarness h;
    h.add_line(0, 0, 100, 100);
    // The first frame only supplies the widget's rectangle, from which the second frame computes
    // the centre.
    h.frame();
    const zentra::Rect r = h.last.rect;
    EXPECT_EQ(r.max_x - r.min_x, 400.0f);
    h.frame([&](zentra::InputState& in) {
        in.on_cursor_pos({(r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2});
    });
    EXPECT_NEAR(h.last.world_pos.x, 500.0f, 1e-3);
    EXPECT_NEAR(h.last.world_pos.y, 500.0f, 1e-3);
}

TEST(DxfViewportWidget, EmptyDocumentDrawsOnlyBackgroundAndBorder) {
    ViewportHarness h;
    // The grid is switched on deliberately: with no entities it must still record no lines and set
    // no clip rectangle.
    h.options.show_grid = true;
    h.frame();
    EXPECT_EQ(h.commands<paint::RectFilled>().size(), 1u);
    EXPECT_EQ(h.commands<paint::RectOutline>().size(), 1u);
    EXPECT_TRUE(h.commands<paint::Line>().empty());
    EXPECT_TRUE(h.commands<paint::SetClipRect>().empty());
}

TEST(DxfViewportWidget, GridSpacingAndMajorLines) {
    ViewportHarness h;
    h.options.show_grid = true;
    h.add_line(0, 0, 100, 100);
    // At this zoom a world unit is 0.27 * 0.05 = 0.0135 pixels, so 500 units are 6.75 pixels and
    // 2500 units are 33.75.
    h.doc.camera.zoom = 0.05f;
    h.frame();
    const zentra::Color major(0.25f, 0.25f, 0.28f, 1.0f);
    std::size_t majors = 0, minors = 0;
    std::vector<float> xs;
    for (const auto& l : h.commands<paint::Line>()) {
        if (l.color.r == major.r && l.color.g == major.g) {
            ++majors;
        } else if (l.color.r < 0.19f) {
            ++minors;
        }
        // Keeps the first few vertical lines; the spacing check needs neighbouring ones recorded
        // one after the other.
        if (l.p0.x == l.p1.x && xs.size() < 3) xs.push_back(l.p0.x);
        if (l.p0.x == l.p1.x && l.color.r == major.r) {
            // A major vertical line lies on a multiple of 2500 world units.
            const float world_x = (l.p0.x - h.last.rect.min_x - 200.0f) / (0.27f * 0.05f) + 500.0f;
            // Adding 1 before fmod keeps rounding from wrapping the remainder. A line at 2499.9
            // gives 0.9, close to 1, where without the shift it would give 2499.9.
            EXPECT_NEAR(std::fmod(std::fabs(world_x) + 1.0f, 2500.0f), 1.0f, 0.5f) << world_x;
        }
    }
    ASSERT_GE(xs.size(), 2u);
    // 500 world units at 0.9 * 300 / 1000 * 0.05 pixels per unit.
    EXPECT_NEAR(xs[1] - xs[0], 500.0f * 0.27f * 0.05f, 1e-2);
    EXPECT_GT(majors, 0u);
    // Every fifth line is major, which makes about four minor lines for each; the factor 3 leaves
    // room for uneven edges.
    EXPECT_GT(minors, 3 * majors);
}

TEST(DxfViewportWidget, GridStaysBoundedFarOutAndWithBadSpacing) {
    struct Case {
        float spacing;
        float centre;
        float zoom;
    };
    // At 1e12 neighbouring floats are 65,536 apart, so adding a spacing of 100 changes nothing and
    // a loop stepping that way would not end. The tiny spacing and the extreme zooms push the line
    // count the other ways.
    for (const Case& c :
         {Case{100.0f, 1e12f, 1.0f}, Case{0.0f, 0.0f, 1.0f}, Case{-5.0f, 0.0f, 1.0f},
          Case{NAN, 0.0f, 1.0f}, Case{1e-30f, 0.0f, 0.01f}, Case{100.0f, 0.0f, 1000.0f}}) {
        SCOPED_TRACE(c.spacing);
        ViewportHarness h;
        h.options.show_grid = true;
        h.options.grid_spacing = c.spacing;
        h.add_line(c.centre, c.centre, c.centre + 1e6, c.centre + 1e6);
        h.doc.fit_to_visible_layers();
        h.doc.camera.zoom = c.zoom;
        h.frame();
        EXPECT_LE(h.last.grid_lines, 2 * kMaxGridLinesPerAxis);
        // Written as a negation so that NaN, for which every comparison is false, falls in with
        // zero and negative spacing.
        if (!(c.spacing > 0.0f)) {
            EXPECT_EQ(h.last.grid_lines, 0u);
        }
    }
}

TEST(DxfViewportWidget, ManyReferencesOfALargeBlockStayWithinTheBudget) {
    ViewportHarness h;
    DxfPreviewBlock block;
    block.name = "Big";
    // Lays the lines on a 100 x 100 lattice: i = 250 starts at (50, 2) and ends at (50.5, 2.5).
    for (int i = 0; i < 10000; ++i) {
        Dravik::LineEntity l;
        l.start = {static_cast<double>(i % 100), static_cast<double>(i / 100), 0};
        l.end = {l.start.x + 0.5, l.start.y + 0.5, 0};
        block.lines.push_back(l);
    }
    // The block is filled directly, so its bounds are given by hand; they enclose the furthest
    // line end at 99.5.
    block.bounds = {0, 0, 100.5f, 100.5f};
    h.doc.blocks["Big"] = block;
    // Expanded in full, 10,000 references of 10,000 lines would be 100 million primitives. The
    // budget of 200,000 covers only 20 whole blocks.
    for (int i = 0; i < 10000; ++i) {
        Dravik::InsertEntity insert;
        insert.block_name = "Big";
        insert.insertion_point = {static_cast<double>(i % 100) * 1.0, 0, 0};
        DxfPreviewEntity e;
        e.kind = kDxfInsert;
        e.payload = make_payload<kDxfInsert>(insert);
        h.doc.add_entity(std::move(e));
    }
    h.doc.fit_to_visible_layers();
    h.options.style.primitive_budget = 200'000;
    h.frame();
    EXPECT_LE(h.last.drawn.primitives, 200'000u);
    EXPECT_GT(h.last.drawn.over_budget, 0u);
    // The extra 100 commands allow for what is drawn besides the entities, such as background and
    // border.
    EXPECT_LE(h.ctx.draw_list().command_count(), 200'100u);
}

// Every stroke point and dot centre the viewport recorded this frame, in recording order
// within each kind.
std::vector<zentra::Vec2> vp_stroke_points(const ViewportHarness& h) {
    std::vector<zentra::Vec2> out;
    for (const auto& b : h.commands<paint::LinesBatch>()) {
        out.insert(out.end(), b.points.begin(), b.points.end());
    }
    for (const auto& d : h.commands<paint::CircleFilled>()) out.push_back(d.center);
    return out;
}

void vp_fill(ViewportHarness& h) {
    // Lines on two layers, a circle that turns into a dot when zoomed out, a bulged polyline.
    for (int i = 0; i < 40; ++i) {
        DxfPreviewEntity e;
        Dravik::LineEntity l;
        l.start = {i * 25.0, 0, 0};
        l.end = {i * 25.0 + 10, 300.0 - i * 5, 0};
        // Alternating layers put 20 lines on each, so hiding "Marks" later removes half of them
        // and leaves strokes to compare.
        e.layer = i % 2 == 0 ? "Cut" : "Marks";
        e.payload = make_payload<kDxfLine>(l);
        h.doc.add_entity(std::move(e));
    }
    DxfPreviewEntity c;
    Dravik::CircleEntity circle;
    circle.centre = {500, 150, 0};
    circle.radius = 0.2;
    c.payload = make_payload<kDxfCircle>(circle);
    h.doc.add_entity(std::move(c));
    h.doc.fit_to_visible_layers();
}

TEST(DxfViewportWidget, FramesThatOnlyPanMatchAFreshDrawing) {
    ViewportHarness kept;
    vp_fill(kept);
    kept.frame();
    // Each step changes the view the way a user would; the kept viewport may reuse what it
    // recorded before, a fresh one with the same view cannot.
    const std::vector<std::pair<const char*, std::function<void(DxfPreview&)>>> steps = {
        {"small pan", [](DxfPreview& d) { d.camera.pan(37.0f, -21.5f); }},
        {"pan beyond the recorded margin", [](DxfPreview& d) { d.camera.pan(-150.0f, 110.0f); }},
        {"pan back", [](DxfPreview& d) { d.camera.pan(113.0f, -88.5f); }},
        {"zoom", [](DxfPreview& d) { d.camera.zoom_about(120.0f, 80.0f, 3.0f, 400, 300); }},
        {"pan after zoom", [](DxfPreview& d) { d.camera.pan(-15.0f, 9.0f); }},
        {"layer hidden", [](DxfPreview& d) { d.set_layer_visible("Marks", false); }},
        {"zoom far out",
         [](DxfPreview& d) {
             d.camera.zoom = 0.02f;
             d.camera.pan_x = d.camera.pan_y = 0.0f;
         }},
        {"pan far out", [](DxfPreview& d) { d.camera.pan(3.0f, 4.0f); }},
    };
    // The steps accumulate on the kept viewport, so their order matters. The first three pans add
    // up to zero (37 - 150 + 113 and -21.5 + 110 - 88.5), which brings the view back to its start.
    for (const auto& [name, change] : steps) {
        SCOPED_TRACE(name);
        change(kept.doc);
        kept.frame();
        ViewportHarness fresh;
        vp_fill(fresh);
        // View and visibility are copied after vp_fill, so both documents were fitted before any
        // layer was hidden and only the recording history differs.
        fresh.doc.camera = kept.doc.camera;
        fresh.doc.layer_visible = kept.doc.layer_visible;
        fresh.frame();
        // Both may hold strokes in a margin beyond the widget (recorded for later pans), and
        // their margins differ; inside the widget they must agree point for point.
        const zentra::Rect r = kept.last.rect;
        auto inside = [&](zentra::Vec2 q) {
            return q.x >= r.min_x && q.x <= r.max_x && q.y >= r.min_y && q.y <= r.max_y;
        };
        // Matches by position, not index, because different margins can shift where the same point
        // sits in each list.
        auto contains = [](const std::vector<zentra::Vec2>& in, zentra::Vec2 q) {
            for (const auto& p : in) {
                if (std::fabs(p.x - q.x) < 1e-3f && std::fabs(p.y - q.y) < 1e-3f) return true;
            }
            return false;
        };
        const auto a = vp_stroke_points(kept);
        const auto b = vp_stroke_points(fresh);
        std::size_t shown = 0;
        for (const auto& q : b) {
            if (!inside(q)) continue;
            ++shown;
            EXPECT_TRUE(contains(a, q)) << "missing " << q.x << ", " << q.y;
        }
        // Guards against an empty comparison: without a visible point the loop above would check
        // nothing.
        EXPECT_GT(shown, 0u);
        // The reverse direction catches leftovers, such as strokes of a hidden layer still shown
        // from an earlier recording.
        for (const auto& q : a) {
            if (inside(q)) {
                EXPECT_TRUE(contains(b, q)) << "extra " << q.x << ", " << q.y;
            }
        }
    }
}

}  // namespace
