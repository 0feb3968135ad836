/*
 * Checks resize hit testing, cursor choice, clamped resize arithmetic, window dragging, the
 * buttons and the hover fade against a fake window. The free functions are run through tables of
 * cases. The widget itself is driven by Bar, which keeps one context, one fake window and one
 * widget state alive across frames, so a press, a move and a release in successive frames form one
 * gesture. A test places the pointer first, then calls frame, then reads the result, the state and
 * what the fake window recorded.
 */
#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "zentra/widgets/title_bar.hpp"

namespace title_bar_test {

using namespace zentra;

// A window that only records what the bar asks of it. The cursor is kept in window
// coordinates and reported on the screen as window position + cursor.
class FakeWindow final : public TitleBarHost {
  public:
    // Expected values below build on this rectangle: its right edge is at 100 + 640 = 740 and its
    // bottom edge at 50 + 480 = 530.
    int x = 100, y = 50, w = 640, h = 480;
    int cursor_x = 0, cursor_y = 0;
    bool maximized = false;
    int iconify_calls = 0, maximize_calls = 0, restore_calls = 0, move_calls = 0;
    CursorShape cursor = CursorShape::Arrow;

    void get_size(int* ow, int* oh) const override {
        *ow = w;
        *oh = h;
    }
    void get_position(int* ox, int* oy) const override {
        *ox = x;
        *oy = y;
    }
    void set_position(int nx, int ny) override {
        x = nx;
        y = ny;
        ++move_calls;
    }
    // Takes any size as given, so a minimum seen in a test comes from the code under test and not
    // from here.
    void set_size(int nw, int nh) override {
        w = nw;
        h = nh;
    }
    void get_cursor_screen_pos(int* ox, int* oy) const override {
        *ox = x + cursor_x;
        *oy = y + cursor_y;
    }
    void iconify() override { ++iconify_calls; }
    // Flips the flag but leaves the size alone, so the buttons, placed from the right edge of a
    // 640 wide window, keep their coordinates while it is maximised.
    void maximize() override {
        ++maximize_calls;
        maximized = true;
    }
    void restore() override {
        ++restore_calls;
        maximized = false;
    }
    bool is_maximized() const override { return maximized; }
    void set_cursor(CursorShape shape) override { cursor = shape; }
    void reset_cursor() override { cursor = CursorShape::Arrow; }
};

struct Bar {
    Context ctx;
    FakeWindow window;
    TitleBarState state;
    // Frame time passed to begin_frame; it advances in steps small enough for clicks in
    // neighbouring frames to count as a double click.
    std::uint64_t t = 1;

    Bar() { state.title = "Pellix Application"; }

    // Moves the pointer to window coordinates p (also on the fake screen).
    void point(Vec2 p) {
        window.cursor_x = static_cast<int>(p.x);
        window.cursor_y = static_cast<int>(p.y);
        ctx.input().on_cursor_pos(p);
    }
    // A pointer move while dragging: the window may have moved, so the window coordinate of a
    // fixed screen point changes; keep the screen point fixed at (sx, sy).
    void point_screen(int sx, int sy) {
        window.cursor_x = sx - window.x;
        window.cursor_y = sy - window.y;
        ctx.input().on_cursor_pos(
            {static_cast<float>(window.cursor_x), static_cast<float>(window.cursor_y)});
    }
    // Runs one whole frame. With button -1 no button event is sent, so a button pressed in an
    // earlier frame stays down and a drag goes on; width 0 makes the bar as wide as the window.
    TitleBarResult frame(int button = -1, bool down = false, float width = 0.0f) {
        ctx.begin_frame(t);
        t += 1000000;
        // Sent after begin_frame and before TitleBar, so that the widget reacts to the change in
        // this same frame, as the tests expect.
        if (button >= 0) ctx.input().on_mouse_button(button, down);
        const TitleBarResult r = TitleBar(ctx, make_id("title_bar"), state, window, width);
        ctx.end_frame();
        return r;
    }
};

TEST(HitTestResizeEdges, Table) {
    struct Case {
        Vec2 p;
        std::uint8_t edges;
    };
    // 640 x 480 window, 5-pixel band.
    const std::vector<Case> cases = {
        {{320, 240}, 0},
        {{4.9f, 240}, kResizeLeft},
        {{5, 240}, 0},  // the band's inner boundary is outside it
        {{635.1f, 240}, kResizeRight},
        {{635, 240}, 0},
        {{320, 0}, kResizeTop},
        {{320, 476}, kResizeBottom},
        {{0, 0}, kResizeLeft | kResizeTop},
        {{639, 479}, kResizeRight | kResizeBottom},
        {{639, 1}, kResizeRight | kResizeTop},
        {{1, 479}, kResizeLeft | kResizeBottom},
        {{-10, -10}, kResizeLeft | kResizeTop},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HitTestResizeEdges(c.p, 640, 480, 5), c.edges) << c.p.x << "," << c.p.y;
    }
    // A window narrower than two bands: both side bits.
    EXPECT_EQ(HitTestResizeEdges({4, 50}, 8, 100, 5), kResizeLeft | kResizeRight);
}

TEST(ResizeCursorFor, Table) {
    struct Case {
        std::uint8_t edges;
        CursorShape cursor;
    };
    const std::vector<Case> cases = {
        {0, CursorShape::Arrow},
        {kResizeLeft, CursorShape::ResizeEW},
        {kResizeRight, CursorShape::ResizeEW},
        {kResizeTop, CursorShape::ResizeNS},
        {kResizeBottom, CursorShape::ResizeNS},
        {kResizeLeft | kResizeTop, CursorShape::ResizeNWSE},
        {kResizeRight | kResizeBottom, CursorShape::ResizeNWSE},
        {kResizeRight | kResizeTop, CursorShape::ResizeNESW},
        {kResizeLeft | kResizeBottom, CursorShape::ResizeNESW},
        {kResizeLeft | kResizeRight, CursorShape::Arrow},
        {kResizeTop | kResizeBottom, CursorShape::Arrow},
        {0xff, CursorShape::Arrow},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResizeCursorFor(c.edges), c.cursor) << int(c.edges);
    }
}

TEST(ResizeWindowRect, EdgesAndMinimumSizeKeepTheOppositeEdge) {
    const WindowRect start{100, 50, 640, 480};
    struct Case {
        std::uint8_t edges;
        int dx, dy;
        WindowRect expected;
    };
    // The smallest size is 200 x 100. Dragging the left edge by 500 would leave 640 - 500 = 140,
    // so the width becomes 200 and x becomes 740 - 200 = 540. A delta along an axis whose edges
    // are not held is ignored, as dy 99 in the first case.
    const std::vector<Case> cases = {
        {kResizeRight, 30, 99, {100, 50, 670, 480}},
        {kResizeLeft, 500, 0, {540, 50, 200, 480}},  // right edge stays at 740
        {kResizeLeft, -20, 0, {80, 50, 660, 480}},
        {kResizeBottom, 0, -450, {100, 50, 640, 100}},
        {kResizeTop, 0, 450, {100, 430, 640, 100}},  // bottom edge stays at 530
        {kResizeLeft | kResizeTop, -10, -20, {90, 30, 650, 500}},
        {kResizeRight | kResizeBottom, -1000, -1000, {100, 50, 200, 100}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resize_window_rect(start, c.edges, c.dx, c.dy), c.expected) << int(c.edges);
    }
}

TEST(TitleBar, DraggingTheLeftEdgeStopsAtTheMinimumWidth) {
    Bar bar;
    bar.point({2, 200});
    bar.frame();
    EXPECT_EQ(bar.state.hover_edges, kResizeLeft);
    EXPECT_EQ(bar.window.cursor, CursorShape::ResizeEW);
    const int right = bar.window.x + bar.window.w;
    const int grab_x = bar.window.x + 2;
    bar.frame(0, true);
    EXPECT_TRUE(bar.state.resizing);
    bar.point_screen(grab_x + 500, bar.window.y + 200);
    const TitleBarResult r = bar.frame();
    EXPECT_TRUE(r.resized);
    EXPECT_EQ(r.resize_edges, kResizeLeft);
    EXPECT_EQ(bar.window.w, 200);
    EXPECT_EQ(bar.window.x + bar.window.w, right);
    // The pointer was at window x 502 in that frame, far outside the left band, yet the resize
    // cursor holds while the edge is grabbed.
    EXPECT_EQ(bar.window.cursor, CursorShape::ResizeEW);
    bar.frame(0, false);
    EXPECT_FALSE(bar.state.resizing);
}

TEST(TitleBar, TopLeftCornerGrowsAndMovesTheOrigin) {
    Bar bar;
    bar.point({1, 1});
    bar.frame();
    bar.frame(0, true);
    // The grab was at screen (101, 51), so this is a move by (-30, -20): the origin goes to (70,
    // 30) and the size grows to 670 x 500, leaving the bottom-right corner at (740, 530).
    bar.point_screen(bar.window.x + 1 - 30, bar.window.y + 1 - 20);
    bar.frame();
    EXPECT_EQ(bar.window.x, 70);
    EXPECT_EQ(bar.window.y, 30);
    EXPECT_EQ(bar.window.w, 670);
    EXPECT_EQ(bar.window.h, 500);
    EXPECT_FALSE(bar.state.moving);  // a press in the top band resizes, never moves
}

TEST(TitleBar, DragAreaMovesTheWindowButtonsNever) {
    Bar bar;
    bar.point({200, 16});
    bar.frame();
    bar.frame(0, true);
    EXPECT_TRUE(bar.state.moving);
    bar.point_screen(100 + 200 + 40, 50 + 16 + 25);
    TitleBarResult r = bar.frame();
    EXPECT_TRUE(r.moved);
    EXPECT_EQ(bar.window.x, 140);
    EXPECT_EQ(bar.window.y, 75);
    bar.frame(0, false);
    EXPECT_FALSE(bar.state.moving);

    // Minimise button (640 - 138 .. 640 - 92): press iconifies and starts no move.
    Bar buttons;
    buttons.point({520, 16});
    buttons.frame();
    r = buttons.frame(0, true);
    EXPECT_TRUE(r.minimize_clicked);
    EXPECT_EQ(buttons.window.iconify_calls, 1);
    EXPECT_FALSE(buttons.state.moving);
    EXPECT_EQ(buttons.state.hovered_button, 0);
    buttons.frame(0, false);
    // Close only reports.
    buttons.point({620, 16});
    buttons.frame();
    r = buttons.frame(0, true);
    EXPECT_TRUE(r.close_clicked);
    EXPECT_FALSE(buttons.state.moving);
    EXPECT_EQ(buttons.window.move_calls, 0);
}

TEST(TitleBar, MaximisedShowsRestoreCannotMoveOrResizeAndDoubleClickRestores) {
    Bar bar;
    bar.window.maximized = true;
    bar.point({2, 2});  // corner band
    bar.frame();
    // The same point would give the left and top edges on a normal window; a maximised one offers
    // no edges, so the cursor stays an arrow too.
    EXPECT_EQ(bar.state.hover_edges, 0);
    EXPECT_EQ(bar.window.cursor, CursorShape::Arrow);
    bar.frame(0, true);
    EXPECT_FALSE(bar.state.resizing);
    EXPECT_FALSE(bar.state.moving);
    bar.frame(0, false);
    // The restore glyph fills its front square with the bar's background.
    bool has_fill_in_button = false;
    // The draw list still holds the last frame after end_frame. The maximise button spans x 548 to
    // 594 (640 - 92 to 640 - 46), and the width limit of 10 keeps out a background filling most of
    // that button.
    for (const auto& c : bar.ctx.draw_list().layer(0)) {
        if (const auto* f = std::get_if<paint::RectFilled>(&c)) {
            if (f->rect.min_x > 548 && f->rect.max_x < 594 && f->rect.width() < 10)
                has_fill_in_button = true;
        }
    }
    EXPECT_TRUE(has_fill_in_button);

    bar.point({200, 16});
    bar.frame(0, true);
    EXPECT_FALSE(bar.state.moving);
    bar.frame(0, false);
    bar.frame(0, true);
    const TitleBarResult r = bar.frame(0, false);  // second release within 400 ms
    EXPECT_TRUE(r.double_click_toggled);
    EXPECT_FALSE(bar.window.maximized);
    EXPECT_EQ(bar.window.restore_calls, 1);
    EXPECT_EQ(bar.window.move_calls, 0);
}

TEST(TitleBar, MaximiseButtonTogglesAndScaleModeIsSaved) {
    Bar bar;
    bar.ctx.ui_scale().fit_mode = 2;
    bar.point({570, 16});
    TitleBarResult r = bar.frame();
    // TitleBar sets the mode to 4 and hands back the earlier one. Nothing in the frame undoes
    // this, so a caller needs saved_scale_mode to put 2 back.
    EXPECT_EQ(r.saved_scale_mode, 2);
    EXPECT_EQ(bar.ctx.ui_scale().fit_mode, 4);
    r = bar.frame(0, true);
    EXPECT_TRUE(r.maximize_clicked);
    EXPECT_TRUE(bar.window.maximized);
    bar.frame(0, false);
    r = bar.frame(0, true);
    EXPECT_TRUE(r.maximize_clicked);
    EXPECT_FALSE(bar.window.maximized);
}

TEST(TitleBar, WidthBorderAndLayoutCursor) {
    Bar bar;
    bar.point({300, 300});
    bar.frame(-1, false, 0.0f);
    EXPECT_EQ(bar.ctx.last_item().rect, Rect(0, 0, 640, 32));
    EXPECT_EQ(bar.ctx.find_accessibility(make_id("title_bar"))->role, AccessibilityRole::Window);
    EXPECT_EQ(bar.ctx.find_accessibility(make_id("title_bar"))->label, "Pellix Application");

    // The frame is opened by hand so that the layout can be read before end_frame. An explicit
    // width of 500 replaces the window's 640, and the layout cursor ends one pixel below the 32
    // high bar.
    bar.ctx.begin_frame(99);
    TitleBar(bar.ctx, make_id("title_bar"), bar.state, bar.window, 500.0f);
    EXPECT_EQ(bar.ctx.last_item().rect, Rect(0, 0, 500, 32));
    EXPECT_FLOAT_EQ(bar.ctx.layout().frames.back().cursor_y, 33.0f);
    bar.ctx.end_frame();

    // No border at opacity 0, even while resizing: count the four border lines.
    auto border_lines = [](const Context& ctx) {
        int n = 0;
        for (const auto& c : ctx.draw_list().layer(0)) {
            if (const auto* l = std::get_if<paint::Line>(&c)) {
                if (l->thickness >= 2.0f) ++n;
            }
        }
        return n;
    };
    Bar plain;
    plain.point({300, 300});
    plain.frame();
    EXPECT_EQ(border_lines(plain.ctx), 4);
    Bar none;
    none.state.style.border_opacity = 0.0f;
    none.point({1, 200});
    none.frame();
    none.frame(0, true);
    EXPECT_TRUE(none.state.resizing);
    EXPECT_EQ(border_lines(none.ctx), 0);
}

TEST(TitleBar, HoverFadeEasesTowardsTheEdgeHighlight) {
    Bar bar;
    bar.point({1, 200});
    bar.frame();
    // The first frame covers 0.18 of the way from 0 to 1. Repeating that share for 41 frames would
    // still leave about 0.0003, so the exact comparisons below need the value to snap to its
    // target.
    EXPECT_NEAR(bar.state.hover_fade, 0.18f, 1e-6f);
    for (int i = 0; i < 40; ++i) bar.frame();
    EXPECT_EQ(bar.state.hover_fade, 1.0f);  // snapped
    bar.point({300, 200});
    for (int i = 0; i < 40; ++i) bar.frame();
    EXPECT_EQ(bar.state.hover_fade, 0.0f);
}

}  // namespace title_bar_test
