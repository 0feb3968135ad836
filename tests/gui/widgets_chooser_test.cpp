/*
 * Drives a segmented control, combo box, context menu, tab bar and sidebar through simulated
 * input, then checks what they return, store and draw. A test queues mouse or key events on the
 * harness and then runs a frame whose callback calls the widget, so input has to be queued before
 * the frame that is to see it. The selection or open state lives in the test and is passed again
 * in each frame, which lets the widgets correct it in place. Expected positions are worked out
 * from the harness origin at (10, 10), unless a test places the widget itself.
 */
#include <gtest/gtest.h>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;

const std::string_view kViews[] = {"Grid", "List", "Table"};

// Index 7 is pulled back to the last segment, 2. Each segment is 48.5 wide, so they span 10 to
// 58.5, 58.5 to 107 and 107 to 155.5; the clicks at 130, 20 and 70 therefore hit segments 2, 0 and
// 1. The press and release are queued together and one frame must handle both.
TEST(WidgetSegmented, ClampsTheSelectionAndIgnoresClicksOnTheSelectedSegment) {
    WidgetHarness h;
    int selected = 7;
    SegmentedControlResult r;
    const SegmentedControlOptions o;  // automatic width: 3 x max(40, 5 x 6.5 + 16)
    auto run = [&] {
        h.frame([&](Context& ctx) {
            r = SegmentedControl(ctx, make_id("views"), kViews, &selected, o);
        });
    };
    run();
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(r.bounds, Rect(10, 10, 10 + 3 * 48.5f, 42));
    // The selected segment is the accent fill inset by 2.
    const auto fills = h.commands<paint::RectFilled>();
    ASSERT_EQ(fills.size(), 2u);
    EXPECT_EQ(fills[1].color, h.theme.colors.accent);
    EXPECT_FLOAT_EQ(fills[1].rect.min_x, 10 + 2 * 48.5f + 2);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("views"))->value, "3 of 3");

    struct Click {
        float x;
        bool changed;
        int selected;
    };
    const Click clicks[] = {{130, false, 2}, {20, true, 0}, {20, false, 0}, {70, true, 1}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.x);
        h.press(c.x, 20);
        h.release(c.x, 20);
        run();
        EXPECT_EQ(r.changed, c.changed);
        EXPECT_EQ(r.selected, c.selected);
        EXPECT_EQ(selected, c.selected);
    }
}

const std::array<std::string_view, 8> kSheets = {"1220 x 610",  "2000 x 1000", "2440 x 1220",
                                                 "2500 x 1250", "3000 x 1500", "4000 x 2000",
                                                 "6000 x 1500", "6000 x 2000"};

// A start of 9 is outside the eight sheets and falls back to 0, not to the last entry, and that
// correction is not reported as a change. Key 0 stands for no key press. At either end the arrow
// leaves the index alone and neither the changed nor the clicked flag is set.
TEST(WidgetComboBox, KeyboardStepsStopAtTheEnds) {
    const WidgetId id = make_id("sheet");
    struct Case {
        int start;
        int key;
        int expect;
        bool changed;
    };
    const Case cases[] = {{9, 0, 0, false},
                          {0, kKeyUp, 0, false},
                          {7, kKeyDown, 7, false},
                          {3, kKeyDown, 4, true},
                          {3, kKeyUp, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start * 1000 + c.key);
        WidgetHarness h;
        int selected = c.start;
        h.focus(id);
        if (c.key != 0) h.key(c.key);
        WidgetResult r;
        h.frame([&](Context& ctx) { r = ComboBox(ctx, id, "Sheet", kSheets, &selected, 150); });
        EXPECT_EQ(selected, c.expect);
        EXPECT_EQ(r.has(kWidgetChanged), c.changed);
        EXPECT_EQ(r.has(kWidgetClicked), c.changed);
        EXPECT_TRUE(r.has(kWidgetFocused));
    }
}

TEST(WidgetComboBox, KeepsFocusWhileTheArrowsStepItsSelection) {
    WidgetHarness h;
    const WidgetId id = make_id("sheet");
    int selected = 0;
    auto run = [&] {
        h.frame([&](Context& ctx) {
            ComboBox(ctx, id, "", kSheets, &selected, 150);
            Button(ctx, make_id("below"), "Next");
        });
    };
    run();
    h.focus(id);
    h.key(kKeyDown);
    run();
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(h.ctx.focus(), id);  // Down stepped the list instead of moving the focus
    // Tab still has to leave the box although the arrows are kept by it, so the button drawn after
    // it receives the focus.
    h.key(kKeyTab);
    run();
    EXPECT_EQ(h.ctx.focus(), make_id("below"));
}

// A list opened from the keyboard closes when Tab takes the focus on: left open it would lie
// over the widgets below, and Escape (which only the focused box hears) could not close it.
TEST(WidgetComboBox, TabClosesTheListItsKeysOpened) {
    WidgetHarness h;
    const WidgetId id = make_id("sheet");
    int selected = 0;
    WidgetResult r;
    auto run = [&] {
        h.frame([&](Context& ctx) {
            r = ComboBox(ctx, id, "", kSheets, &selected, 150);
            Button(ctx, make_id("below"), "Next");
        });
    };
    run();
    h.focus(id);
    h.key(kKeySpace);
    run();
    // The release goes straight to the input, so Space is no longer down when the Tab frame runs.
    h.ctx.input().on_key(kKeySpace, KeyAction::Release, 0);
    ASSERT_TRUE(r.has(kWidgetHeld));  // open
    h.key(kKeyTab);
    run();
    h.ctx.input().on_key(kKeyTab, KeyAction::Release, 0);
    EXPECT_EQ(h.ctx.focus(), make_id("below"));
    // The Tab frame is checked for the new focus alone; the closed list is checked after one more
    // frame, in which the box is drawn without the focus.
    run();
    EXPECT_FALSE(r.has(kWidgetHeld));
    EXPECT_FALSE(h.ctx.is_active(id));
    EXPECT_EQ(selected, 0);
}

TEST(WidgetComboBox, OpensAboveNearTheBottomAndAReleaseSelectsARow) {
    WidgetHarness h;
    const WidgetId id = make_id("sheet");
    int selected = 0;
    WidgetResult r;
    auto run = [&] {
        h.frame([&](Context& ctx) {
            ctx.layout().set_cursor(100, 1000);
            r = ComboBox(ctx, id, "", kSheets, &selected, 150);
        });
    };
    run();  // box (100, 1000)-(250, 1024); the list (160 tall) must open above: 840..1000
    h.press(120, 1010);
    h.release(120, 1010);
    run();
    EXPECT_TRUE(h.ctx.find_widget_state(id)->open);
    EXPECT_EQ(h.ctx.active(), id);
    // The list is drawn on layer 1. Its eight rows are 20 tall and start at 840, so the last one
    // covers 980 to 1000 and touches the top of the box.
    const auto rows = h.commands<paint::RectFilled>(1);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().rect, Rect(100, 980, 250, 1000));
    EXPECT_EQ(h.ctx.find_accessibility(id)->state, kAccessibleExpanded);

    // A release over row 3 (y 900..920) selects it and closes.
    h.move(120, 905);
    // This frame sees the pointer over the row with no button down, before the click arrives.
    run();
    h.press(120, 905);
    h.release(120, 905);
    run();
    EXPECT_EQ(selected, 3);
    EXPECT_TRUE(r.has(kWidgetChanged));
    EXPECT_FALSE(h.ctx.find_widget_state(id)->open);
    // The open list kept the box active; closing must give that up.
    EXPECT_EQ(h.ctx.active(), kNoId);
    EXPECT_EQ(h.ctx.find_accessibility(id)->value, "2500 x 1250");

    // A release over the box while open closes without a selection.
    h.press(120, 1010);
    h.release(120, 1010);
    run();
    // The click before this one opened the list again, so this second click is the one that lands
    // on the box while the list is up.
    h.press(120, 1010);
    h.release(120, 1010);
    run();
    EXPECT_FALSE(h.ctx.find_widget_state(id)->open);
    EXPECT_EQ(selected, 3);
}

// The flag set on "Rotate 90" accounts for the extra 9 in the menu height: 8 + 3 x 28 + 9 = 101
// before scaling.
const MenuItem kPartMenu[] = {{"Lock / Unlock", "L", "", false, false},
                              {"Rotate 90", "R", "", false, true},
                              {"Delete", "Del", "", false, false}};

TEST(WidgetContextMenu, KeyboardWalkActivationAndEdges) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        WidgetHarness h(scale);
        ContextMenuState state{true, 100, 100, -1, -1};
        ContextMenuResult r;
        const Vec2 area(1920, 1080);
        auto run = [&] {
            h.frame([&](Context& ctx) {
                r = ContextMenu(ctx, make_id("menu"), state, kPartMenu, area);
            });
        };
        // The menu opens at (100, 100), so a pointer at the origin is outside it and the keys
        // alone choose the entry.
        h.move(0, 0);
        h.key(kKeyDown);
        run();
        EXPECT_EQ(r.bounds.width(), 160 * scale);
        EXPECT_EQ(r.bounds.height(), (8 + 3 * 28 + 9) * scale);
        EXPECT_EQ(state.keyboard, 0);
        // With the index cleared, Up has no entry to step from and must begin at the last one,
        // index 2.
        state.keyboard = -1;
        h.key(kKeyUp);
        run();
        EXPECT_EQ(state.keyboard, 2);
        EXPECT_TRUE(r.open);
        EXPECT_EQ(h.ctx.draw_list().layer(0).size(), 0u);  // all on layer 1
        h.key(kKeyEnter);
        run();
        EXPECT_TRUE(r.activated);
        EXPECT_EQ(r.index, 2);
        EXPECT_FALSE(r.open);
        EXPECT_FALSE(state.open);
    }

    // Near the right and bottom edges the menu opens to the left and upwards.
    WidgetHarness h;
    // Opened rightwards the menu would reach 1900 + 160 = 2060, past 1920, and downwards 1070 +
    // 101 = 1171, past 1080. Both axes flip, so the given point becomes its bottom right corner.
    ContextMenuState state{true, 1900, 1070, -1, -1};
    ContextMenuResult r;
    h.move(0, 0);
    h.frame([&](Context& ctx) {
        r = ContextMenu(ctx, make_id("menu"), state, kPartMenu, {1920, 1080});
    });
    EXPECT_EQ(r.bounds.min_x, 1900 - 160);
    EXPECT_EQ(r.bounds.max_y, 1070);

    // A right click outside closes it; a click on a disabled entry does nothing.
    const MenuItem disabled[] = {{"Paste", "", "", true, false}};
    ContextMenuState d{true, 100, 100, -1, -1};
    h.press(120, 110);
    h.release(120, 110);
    h.frame([&](Context& ctx) { r = ContextMenu(ctx, make_id("d"), d, disabled, {1920, 1080}); });
    EXPECT_TRUE(d.open);
    EXPECT_FALSE(r.activated);
    h.move(500, 500);
    // Button 1 is the right button. The point (500, 500) is well clear of a menu that starts at
    // (100, 100) and is 160 wide.
    h.ctx.input().on_mouse_button(1, true);
    h.ctx.input().on_mouse_button(1, false);
    h.frame([&](Context& ctx) { r = ContextMenu(ctx, make_id("d"), d, disabled, {1920, 1080}); });
    EXPECT_FALSE(d.open);
}

// The values are positional and must follow the field order of TabBarOptions; two numbers swapped
// by mistake would still compile. The width sums in the tab test depend on them.
TabBarOptions about_tabs() {
    return {32,
            10,
            4,
            60,
            0,
            4,
            false,
            Color(0.2f, 0.2f, 0.2f, 1),
            Color(0.3f, 0.3f, 0.3f, 1),
            Color(0.2f, 0.4f, 0.8f, 1),
            Color(0.7f, 0.7f, 0.7f, 1),
            Color(1, 1, 1, 1),
            Color(0.1f, 0.1f, 0.1f, 1)};
}

const std::string_view kTabs[] = {"About", "Licences", "System"};

TEST(WidgetTabBar, EqualTabsAndKeyboardSelection) {
    for (float scale : {1.0f, 2.0f}) {
        WidgetHarness h(scale);
        const WidgetId id = make_id("tabs");
        int selected = 0;
        TabBarResult r;
        auto run = [&] {
            h.frame(
                [&](Context& ctx) { r = TabBar(ctx, id, kTabs, &selected, 300, about_tabs()); });
        };
        run();
        // The 8 is two gaps of 4, which do not grow with the scale, while the inset of 2 at both
        // ends does. Scale 1 gives (300 - 8 - 4) / 3 = 96 and puts the second tab at 10 + 2 + 96 +
        // 4 = 112.
        const float w = (300 - 8 - 4 * scale) / 3;
        // Tab 1 is the second plain tab fill after the bar, the selected tab and its underline.
        const auto fills = h.commands<paint::RectFilled>();
        ASSERT_GE(fills.size(), 4u);
        EXPECT_FLOAT_EQ(fills[1].rect.width(), w);
        EXPECT_FLOAT_EQ(fills[3].rect.min_x, 10 + 2 * scale + w + 4);
        h.focus(id);
        h.key(269);  // End
        run();
        EXPECT_EQ(selected, 2);
        EXPECT_TRUE(r.changed);
        // The last tab is already selected, so Right must neither wrap round to the first nor
        // report a change.
        h.key(kKeyRight);
        run();
        EXPECT_FALSE(r.changed);
        h.key(kKeyLeft);
        run();
        EXPECT_EQ(selected, 1);
        EXPECT_EQ(h.ctx.find_accessibility(id)->value, "Licences");
    }
}

TEST(WidgetNavigationSidebar, CollapsedShowsIconsOnlyAndStopsAtItsHeight) {
    WidgetHarness h;
    const NavItem items[] = {{"Machine", "M", false, false, 3},
                             {"Output", "O", false, true, 0},
                             {"General", "G", true, false, 0},
                             {"Support", "S", false, false, 0}};
    NavigationSidebarState state{true, 0};
    NavigationSidebarOptions o;
    // The panel ends at 68 + 200 = 268. The last row would run from 236 to 276, so it is left out
    // whole and its "S" is missing from both text lists.
    o.height = 200;  // the toggle row and 4 rows of 40 with a separator: the last row is cut
    NavigationSidebarResult r;
    auto run = [&] {
        h.frame([&](Context& ctx) {
            r = NavigationSidebar(ctx, make_id("nav"), state, items, {0, 68}, o);
        });
    };
    run();
    EXPECT_EQ(r.width, 56);
    EXPECT_EQ(h.texts(), (std::vector<std::string>{"M", "O", "G"}));

    // Expanded, the labels appear along with the count of 3 on the first item; a count of 0 draws
    // nothing.
    state.collapsed = false;
    run();
    EXPECT_EQ(h.texts(),
              (std::vector<std::string>{"M", "Machine", "3", "O", "Output", "G", "General"}));
    // A click on a disabled entry does nothing; on an enabled one selects it.
    h.press(100, 68 + 40 + 80 + 8 + 20);
    h.release(100, 68 + 40 + 80 + 8 + 20);
    run();
    EXPECT_FALSE(r.changed);
    // The toggle row covers 68 to 108 and the first item 108 to 148, so 168 falls on "Output",
    // index 1. The earlier click at 216 adds 8 for the separator and hits the disabled "General".
    h.press(100, 68 + 40 + 60);
    h.release(100, 68 + 40 + 60);
    run();
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(state.selected, 1);
    // The toggle collapses it.
    h.press(28, 68 + 20);
    h.release(28, 68 + 20);
    run();
    EXPECT_TRUE(r.toggled);
    EXPECT_TRUE(state.collapsed);
}

}  // namespace
