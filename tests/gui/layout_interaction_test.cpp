#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zentra/core/context.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/paint/draw_list_hash.hpp"

namespace {

using namespace zentra;

TEST(LayoutScale, FactorByFitMode) {
    struct Case {
        float w, h;
        int fit;
        float content;
        float expected;
    };
    const std::vector<Case> cases = {
        {1920, 1080, 0, 1.0f, 1.0f}, {1280, 720, 0, 1.0f, 0.6666667f}, {3840, 2160, 0, 1.5f, 3.0f},
        {3840, 1080, 1, 1.0f, 1.0f}, {3840, 1080, 2, 1.0f, 2.0f},      {3840, 1080, 3, 1.0f, 1.5f},
        {100, 100, 4, 1.25f, 1.25f}, {100, 100, 4, 9.0f, 4.0f},        {100, 100, 0, 1.0f, 0.5f},
        {7680, 4320, 0, 2.0f, 4.0f},
    };
    for (const Case& c : cases) {
        UiScale s;
        s.current_width = c.w;
        s.current_height = c.h;
        s.fit_mode = c.fit;
        s.content_scale = c.content;
        EXPECT_NEAR(s.factor(), c.expected, 1e-5f) << c.w << "x" << c.h << " mode " << c.fit;
    }
    UiScale zero_ref;
    zero_ref.reference_width = 0;
    zero_ref.current_height = 540;
    EXPECT_NEAR(zero_ref.factor(), 0.5f, 1e-6f);  // rx = 1, ry = 0.5, smaller

    Context ctx;
    ctx.ui_scale().current_width = 3840;
    ctx.ui_scale().current_height = 2160;
    EXPECT_FLOAT_EQ(ctx.scaled(10.0f), 20.0f);
}

TEST(LayoutCursor, PlacementRoundsSizesAndTruncatesPosition) {
    Context ctx;
    ctx.layout().set_cursor(10.7f, 30.2f);
    const Rect r = ctx.next_item_rect(10.5f, 20.4f);
    EXPECT_EQ(r, Rect(10, 30, 21, 50));
    const LayoutFrame& f = ctx.layout().frames.back();
    EXPECT_FLOAT_EQ(f.cursor_y, 30.2f + 20 + 8);
    EXPECT_FLOAT_EQ(f.cursor_x, 10.7f);
    EXPECT_FLOAT_EQ(f.max_x, 10.7f + 11);
    EXPECT_FLOAT_EQ(f.line_extent, 20.0f);

    // A horizontal frame moves right; advance does not round.
    LayoutFrame row;
    row.horizontal = true;
    row.cursor_x = row.min_x = row.max_x = 0;
    row.cursor_y = row.min_y = row.max_y = 0;
    row.spacing = 4;
    ctx.layout().frames.push_back(row);
    EXPECT_EQ(ctx.layout().advance(2.5f, 3.5f), Vec2(0, 0));
    EXPECT_FLOAT_EQ(ctx.layout().frames.back().cursor_x, 6.5f);
    const Rect r2 = ctx.next_item_rect(-3.5f, 2.0f);  // negative sizes are allowed
    EXPECT_EQ(r2, Rect(6, 0, 2, 2));

    // end_child pops the child frame and its clip, never the root.
    ctx.draw_list().push_clip_rect(Rect(0, 0, 50, 50), false);
    ctx.end_child();
    EXPECT_EQ(ctx.layout().frames.size(), 1u);
    EXPECT_TRUE(ctx.draw_list().clip_stack().empty());
    // One more is a stack fault; repaired (and counted) when stacks are not strict.
    ctx.set_strict_stacks(false);
    ctx.end_child();
    EXPECT_EQ(ctx.layout().frames.size(), 1u);
    EXPECT_EQ(ctx.stack_faults(), 2u);  // the layout frame and the clip rectangle

    ctx.begin_frame(1);
    EXPECT_EQ(ctx.layout().frames.back().cursor_x, 10.0f);
}

// One frame of a small form: three focusable buttons in a column.
struct Form {
    Context ctx;
    WidgetId ids[3] = {make_id("first"), make_id("second"), make_id("third")};
    ItemResult results[3];

    void frame(const std::function<void(InputState&)>& feed = {}) {
        ctx.begin_frame(ctx.clock().now + 16000000);
        if (feed) feed(ctx.input());
        for (int i = 0; i < 3; ++i) results[i] = ctx.item_behavior(ids[i], 100, 30, true, 0);
        ctx.end_frame();
    }
};

TEST(LayoutInteraction, ClickNeedsPressAndReleaseOverTheActiveWidget) {
    Form f;
    f.frame([](InputState& in) { in.on_cursor_pos({50, 20}); });  // over "first" (10..40)
    EXPECT_TRUE(f.results[0].hovered);
    EXPECT_FALSE(f.results[0].held);
    EXPECT_EQ(f.ctx.hot(), f.ids[0]);

    f.frame([](InputState& in) { in.on_mouse_button(0, true); });
    EXPECT_TRUE(f.results[0].held);
    EXPECT_FALSE(f.results[0].clicked);
    EXPECT_EQ(f.ctx.active(), f.ids[0]);

    int clicks = 0;
    f.frame([](InputState& in) { in.on_mouse_button(0, false); });
    clicks += f.results[0].clicked;
    EXPECT_TRUE(f.results[0].was_active);
    EXPECT_EQ(f.ctx.active(), kNoId);
    f.frame();
    clicks += f.results[0].clicked;
    EXPECT_EQ(clicks, 1);  // exactly one clicked frame

    // Pressed on "first", moved away and released elsewhere: no click; the held widget stays
    // held while the pointer is outside it.
    f.frame([](InputState& in) { in.on_mouse_button(0, true); });
    f.frame([](InputState& in) { in.on_cursor_pos({500, 20}); });
    EXPECT_TRUE(f.results[0].held);
    EXPECT_FALSE(f.results[0].hovered);
    f.frame([](InputState& in) { in.on_mouse_button(0, false); });
    EXPECT_FALSE(f.results[0].clicked);
    EXPECT_EQ(f.ctx.active(), kNoId);

    // Press and release between two frames (a quick tap or a slow frame): one click.
    f.frame([](InputState& in) {
        in.on_cursor_pos({50, 20});
        in.on_mouse_button(0, true);
        in.on_mouse_button(0, false);
    });
    EXPECT_TRUE(f.results[0].clicked);
    EXPECT_FALSE(f.results[1].clicked);
    f.frame();
    EXPECT_FALSE(f.results[0].clicked);
    // ... but not while another widget holds the pointer.
    f.ctx.set_active(f.ids[1]);
    f.frame([](InputState& in) {
        in.on_mouse_button(0, true);
        in.on_mouse_button(0, false);
    });
    EXPECT_FALSE(f.results[0].clicked);

    // Disabled: no reaction under a pressed pointer, but the state is still recorded.
    f.ctx.begin_frame(f.ctx.clock().now + 1);
    f.ctx.input().on_cursor_pos({50, 20});
    f.ctx.input().on_mouse_button(0, true);
    f.ctx.layout().disabled = true;
    const ItemResult d = f.ctx.item_behavior(make_id("off"), 100, 30, true, 0);
    EXPECT_TRUE(d.disabled);
    EXPECT_FALSE(d.hovered || d.held || d.clicked);
    EXPECT_EQ(f.ctx.find_widget_state(make_id("off"))->frame, f.ctx.frame());
    EXPECT_TRUE(f.ctx.focusables().empty());
    EXPECT_EQ(d.select(3, 2, 1), 1.0f);
}

TEST(LayoutFocus, TabOrderWrapsAndEnterActivatesTheFocusedWidget) {
    Form f;
    auto press = [](int key, int mods = 0) {
        return [=](InputState& in) {
            in.on_key(key, KeyAction::Press, mods);
            in.on_key(key, KeyAction::Release, mods);
        };
    };
    f.frame(press(kKeyTab));
    EXPECT_EQ(f.ctx.focus(), f.ids[0]);  // no focus: the first entry
    f.frame(press(kKeyTab));
    EXPECT_EQ(f.ctx.focus(), f.ids[1]);
    f.frame(press(kKeyTab));
    f.frame(press(kKeyTab));
    EXPECT_EQ(f.ctx.focus(), f.ids[0]);  // wrapped
    f.frame(press(kKeyTab, kModShift));
    EXPECT_EQ(f.ctx.focus(), f.ids[2]);  // Shift+Tab from the first: the last

    f.frame(press(kKeyEnter));
    EXPECT_TRUE(f.results[2].clicked);
    EXPECT_TRUE(f.results[2].held);
    EXPECT_FALSE(f.results[1].clicked);
    f.frame(press(kKeySpace));
    EXPECT_TRUE(f.results[2].clicked);
}

TEST(LayoutFocus, MousePressClearsTheFocusSoEnterPressesNothingLeftBehind) {
    // Form: "first" (10, 10)-(110, 40), "second" (10, 44)-(110, 74), "third" (10, 78)-(110, 108).
    // Tab puts the focus on "first"; a click of any button anywhere but on "first" then takes it
    // away, so the Enter of the next frame presses nothing (the click acts on what it pressed
    // itself). A click on "first" leaves the focus there.
    struct Case {
        const char* what;
        Vec2 at;
        int button;
        bool withheld;  // the pointer hidden from the widgets (a modal dialog over them)
        int clicked;    // widget the click itself presses, -1 none
    };
    const Case cases[] = {
        {"left press on empty space", {500, 500}, 0, false, -1},
        {"right press on empty space (a canvas's context menu)", {500, 500}, 1, false, -1},
        {"middle press on empty space", {500, 500}, 2, false, -1},
        {"left press on another button", {50, 90}, 0, false, 2},
        {"right press on another button", {50, 60}, 1, false, -1},
        {"press on the focused button, which keeps the focus", {50, 20}, 0, false, 0},
        {"press over a button hidden under a dialog", {50, 90}, 0, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Form f;
        f.frame([](InputState& in) {
            in.on_key(kKeyTab, KeyAction::Press, 0);
            in.on_key(kKeyTab, KeyAction::Release, 0);
        });
        ASSERT_EQ(f.ctx.focus(), f.ids[0]);
        // A click (press and release) of the frame, then an Enter of the next one.
        f.ctx.begin_frame(f.ctx.clock().now + 16000000);
        InputState& in = f.ctx.input();
        in.on_cursor_pos(c.at);
        in.on_mouse_button(c.button, true);
        in.on_mouse_button(c.button, false);
        const InputState held = in;
        if (c.withheld) in.mouse_pos = {-1.0e6f, -1.0e6f};
        bool clicked[3] = {};
        for (int i = 0; i < 3; ++i)
            clicked[i] = f.ctx.item_behavior(f.ids[i], 100, 30, true, 0).clicked;
        f.ctx.input() = held;
        f.ctx.end_frame();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(clicked[i], i == c.clicked) << i;
        const bool keeps = c.clicked == 0;
        EXPECT_EQ(f.ctx.focus(), keeps ? f.ids[0] : kNoId);
        f.frame([](InputState& in) {
            in.on_cursor_pos({500, 500});
            in.on_key(kKeyEnter, KeyAction::Press, 0);
            in.on_key(kKeyEnter, KeyAction::Release, 0);
        });
        for (int i = 0; i < 3; ++i) EXPECT_EQ(f.results[i].clicked, keeps && i == 0) << i;
    }

    // A widget that takes the focus itself on the press (a text field) keeps it; one that
    // drops it (a field committing its text) leaves none.
    const WidgetId field = make_id("field");
    for (const bool claim : {true, false}) {
        SCOPED_TRACE(claim ? "field focuses itself" : "field lets go");
        Form f;
        f.ctx.set_focus(f.ids[0]);
        f.ctx.begin_frame(f.ctx.clock().now + 16000000);
        f.ctx.input().on_cursor_pos({50, 60});
        f.ctx.input().on_mouse_button(0, true);
        f.ctx.set_focus(claim ? field : kNoId);
        for (int i = 0; i < 3; ++i) f.ctx.item_behavior(f.ids[i], 100, 30, true, 0);
        f.ctx.end_frame();
        EXPECT_EQ(f.ctx.focus(), claim ? field : kNoId);
    }
}

TEST(LayoutFocus, NavigationTable) {
    // Entries: tab order first, then top, then left.
    const WidgetId a = make_id("a"), b = make_id("b"), c = make_id("c"), d = make_id("d"),
                   e = make_id("e"), off = make_id("off");
    const std::vector<FocusEntry> list = {
        {c, Rect(200, 0, 250, 20), 0, true},   // top right
        {a, Rect(0, 0, 50, 20), 0, true},      // top left
        {d, Rect(0, 100, 50, 120), 0, true},   // below a
        {b, Rect(100, 0, 150, 20), 0, true},   // same height as a
        {e, Rect(0, 500, 50, 520), -1, true},  // first by tab order although lowest
        {off, Rect(0, 50, 50, 70), 0, false},  // disabled: never chosen
    };
    struct Case {
        int key;
        int mods;
        WidgetId from;
        WidgetId to;
    };
    const std::vector<Case> cases = {
        {kKeyTab, 0, kNoId, e}, {kKeyTab, kModShift, kNoId, d},
        {kKeyTab, 0, e, a},     {kKeyTab, 0, a, b},
        {kKeyTab, 0, b, c},     {kKeyTab, 0, c, d},
        {kKeyTab, 0, d, e},     {kKeyTab, kModShift, e, d},
        {kKeyDown, 0, a, d},    {kKeyDown, 0, b, d},
        {kKeyUp, 0, a, a},      {kKeyUp, 0, b, b},  // same height is never "above"
        {kKeyRight, 0, a, b},   {kKeyRight, 0, b, c},
        {kKeyLeft, 0, a, a},    {kKeyDown, 0, kNoId, e},
        {kKeyDown, 0, off, e},  {kKeyDown, 0, e, e},
        {0, 0, b, b},
    };
    for (const Case& k : cases) {
        InputState in;
        if (k.key) in.on_key(k.key, KeyAction::Press, k.mods);
        const WidgetId got = Context::navigate_focus(list, in, k.from);
        EXPECT_EQ(got.label, k.to.label) << "key " << k.key << " from " << k.from.label;
    }
    InputState tab;
    tab.on_key(kKeyTab, KeyAction::Press, 0);
    EXPECT_EQ(Context::navigate_focus({}, tab, b), b);

    // Re-registering replaces the entry instead of adding one.
    Context ctx;
    ctx.register_focusable(a, Rect(0, 0, 1, 1), 0, true);
    ctx.register_focusable(a, Rect(5, 5, 6, 6), 3, false);
    ASSERT_EQ(ctx.focusables().size(), 1u);
    EXPECT_EQ(ctx.focusables()[0].tab_order, 3);
    EXPECT_FALSE(ctx.focusables()[0].enabled);
}

TEST(LayoutFocus, RingDrawsOnlyForTheFocusedWidget) {
    Context ctx;
    const WidgetId id = make_id("ring");
    ctx.draw_focus_ring(id, Rect(10, 10, 60, 30), 4, 0.0f);
    EXPECT_EQ(ctx.draw_list().command_count(), 0u);
    ctx.set_focus(id);
    ctx.draw_focus_ring(id, Rect(10, 10, 60, 30), 4, 0.0f);
    ASSERT_GT(ctx.draw_list().command_count(), 0u);
    // Drawn in the theme's focus-ring colour.
    const Color ring = current_theme().colors.focus_ring;
    bool found = false;
    for (const auto& cmd : ctx.draw_list().layer(0)) {
        if (const auto* r = std::get_if<paint::RectRing>(&cmd))
            found = found || (r->color.r == ring.r && r->color.g == ring.g && r->color.b == ring.b);
    }
    EXPECT_TRUE(found);
}

float fake_width(std::string_view text, float size, void*) {
    return static_cast<float>(text.size()) * size;
}

TEST(LayoutTextMeasure, CacheHitsMissesAndEviction) {
    TextMeasureCache cache;
    EXPECT_FLOAT_EQ(cache.measure("abcd", 14), 4 * 7.5f);  // estimate without hooks
    EXPECT_EQ(cache.misses, 1u);
    cache.measure("abcd", 14);
    EXPECT_EQ(cache.hits, 1u);
    cache.measure("abcd", 15);  // another size: another entry
    EXPECT_EQ(cache.misses, 2u);

    int seen = 0;
    int user = 0;
    cache.width = [](std::string_view t, float s, void* u) {
        ++*static_cast<int*>(u);
        return fake_width(t, s, u);
    };
    cache.user = &user;
    EXPECT_FLOAT_EQ(cache.measure("xyz", 10), 30.0f);
    EXPECT_FLOAT_EQ(cache.measure("xyz", 10), 30.0f);
    EXPECT_EQ(user, 1);  // measured once
    (void)seen;

    // Fill far beyond the cache: every set evicts its least recently stamped way.
    for (int i = 0; i < 2000; ++i) cache.measure("t" + std::to_string(i), 12);
    EXPECT_GT(cache.evictions, 0u);
    EXPECT_EQ(cache.hits + cache.misses, 2005u);

    TextMeasureCache off;
    off.enabled = false;
    off.measure("abc", 14);
    off.measure("abc", 14);
    EXPECT_EQ(off.hits + off.misses + off.evictions, 0u);
}

TEST(LayoutFrameClock, ReplayReproducesDrawListHashes) {
    // A frame whose drawing depends on the frame time.
    auto run = [](Context& ctx, int frames, std::uint64_t start) {
        std::vector<std::uint64_t> hashes;
        for (int i = 0; i < frames; ++i) {
            ctx.begin_frame(start + static_cast<std::uint64_t>(i) * 16666667ull + i * 31);
            const float t = ctx.clock().seconds();
            ctx.draw_list().add_rect_filled(Rect(t * 100, 0, t * 100 + 10, 10), Color(1, 0, 0));
            hashes.push_back(paint::compute_draw_list_hash(ctx.draw_list()));
            ctx.end_frame();
        }
        return hashes;
    };
    Context live;
    const auto recorded = run(live, 20, 123456789);
    Context replay;
    replay.clock().set_recorded(live.clock().recorded());
    replay.clock().replay = true;
    EXPECT_EQ(run(replay, 20, 999), recorded);
}

}  // namespace
