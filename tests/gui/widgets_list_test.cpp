/*
 * Runs the description list, badge, activity feed and checkbox through a widget harness and
 * compares what they leave behind with numbers worked out by hand. Input is queued on the harness
 * first, then a frame runs the widget inside its lambda, so a press and release queued together
 * reach the same frame. After the frame the tests read the widget's result, the recorded paint
 * commands and the accessibility record. Layout starts at (10, 10), which is why the expected
 * coordinates carry a 10.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;

const DescriptionItem kFive[] = {
    {"Parts", "12"}, {"Sheets", "3"}, {"Utilisation", "81%"}, {"Kerf", "0.2"}, {"Time", "4 s"}};

TEST(WidgetDescriptionList, ColumnsFillTopToBottom) {
    WidgetHarness h;
    DescriptionListOptions o;
    o.columns = 2;
    Rect r;
    h.frame([&](Context& ctx) { r = DescriptionList(ctx, make_id("props"), kFive, o); });
    // Five items in two columns need three rows of 29, so the list is 87 high and ends at y 97; x
    // runs from 10 to 410 for a width of 400.
    EXPECT_EQ(r, Rect(10, 10, 410, 10 + 3 * 29));
    // Column width (400 - 16) / 2 = 192: column 1 starts at 10 + 208.
    struct Where {
        const char* term;
        float x, y;
    };
    // Items fill a column before moving right: with three rows, "Kerf" (index 3) opens column 1 at
    // the height of "Parts". Rows step by 29: 18, 47, 76.
    const Where where[] = {{"Parts", 10, 18},
                           {"Sheets", 10, 47},
                           {"Utilisation", 10, 76},
                           {"Kerf", 218, 18},
                           {"Time", 218, 47}};
    for (const Where& w : where) {
        SCOPED_TRACE(w.term);
        ASSERT_TRUE(h.text(w.term).has_value());
        EXPECT_EQ(h.text(w.term)->pos, Vec2(w.x, w.y));
    }
    // Dividers above rows 1 and 2 of column 0 and row 1 of column 1 only.
    EXPECT_EQ(h.count<paint::Line>(), 3u);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("props"))->value, "5 items");

    // Columns 0 is one full-width column.
    o.columns = 0;
    h.frame([&](Context& ctx) { r = DescriptionList(ctx, make_id("props"), kFive, o); });
    EXPECT_EQ(r.height(), 5 * 29);
    // The value starts at 40% of the column width, here 10 + 160 = 170.
    EXPECT_FLOAT_EQ(h.text("12")->pos.x, 10 + 0.4f * 400);
}

TEST(WidgetBadge, CountTextDotAndColours) {
    struct Case {
        int count;
        BadgeStyle style;
        const char* text;  // null: nothing shown
        float width;
    };
    // Counts above 99 are capped to "99+", whose width is padding plus three glyphs: 8 + 19.8 =
    // 27.8. By the same sum "7" would need only 14.6, so the expected 18 is a minimum width. Zero
    // and negative counts draw nothing, but a dot appears even at 0.
    const Case cases[] = {{150, BadgeStyle::Count, "99+", 2 * 4 + 3 * 11 * 0.6f},
                          {7, BadgeStyle::Count, "7", 18},
                          {0, BadgeStyle::Count, nullptr, 0},
                          {-2, BadgeStyle::Count, nullptr, 0},
                          {0, BadgeStyle::Dot, "", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        WidgetHarness h;
        BadgeOptions o;
        o.style = c.style;
        BadgeResult r;
        h.frame([&](Context& ctx) { r = Badge(ctx, make_id("count"), c.count, {100, 50}, o); });
        if (c.text == nullptr) {
            EXPECT_EQ(h.ctx.draw_list().command_count(), 0u);
            EXPECT_EQ(r.bounds, Rect());
            continue;
        }
        EXPECT_FLOAT_EQ(r.bounds.width(), c.width);
        // An empty text, unlike null, means the badge is visible without a label: the dot, drawn
        // as a circle instead of a filled rectangle.
        if (*c.text != '\0') {
            EXPECT_TRUE(h.text(c.text).has_value());
            EXPECT_EQ(h.commands<paint::RectFilled>()[0].color, h.theme.colors.error);
        } else {
            EXPECT_EQ(h.count<paint::CircleFilled>(), 1u);
        }
    }
    // A custom colour with a tiny alpha is used as it is.
    WidgetHarness h;
    BadgeOptions o;
    o.custom_color = Color(0, 1, 0, 0.001f);
    // The variant is set as well, to show that the custom colour wins over it.
    o.variant = BadgeVariant::Success;
    h.frame([&](Context& ctx) { Badge(ctx, make_id("count"), 3, {0, 0}, o); });
    EXPECT_EQ(h.commands<paint::RectFilled>()[0].color, Color(0, 1, 0, 0.001f));
}

TEST(WidgetActivityFeed, RowHeightsLimitAndClick) {
    std::vector<ActivityItem> events(100);
    for (ActivityItem& e : events) e.title = "Solve finished";
    events[1].detail = "3 sheets";
    ActivityFeedOptions o;
    o.max_items = 20;
    WidgetHarness h;
    ActivityFeedResult r;
    h.frame([&](Context& ctx) { r = ActivityFeed(ctx, make_id("log"), events, o); });
    // Only 20 of the 100 events get a row. A plain row is 52 high and the one with a detail 62, so
    // 988 + 62 = 1050.
    EXPECT_EQ(r.bounds.height(), 19 * 52 + 62);
    EXPECT_EQ(h.texts().size(), 20u * 2 + 1);  // title and time each, plus one detail
    o.show_avatar = false;
    o.max_items = 2;
    // Without the avatar a plain row shrinks to 47, while the row with a detail stays at 62. The
    // second row therefore starts at y 57, and the click at y 62 lands 5 px inside it, giving
    // index 1.
    h.press(50, 10 + 47 + 5);
    h.release(50, 10 + 47 + 5);
    h.frame([&](Context& ctx) { r = ActivityFeed(ctx, make_id("log"), events, o); });
    EXPECT_EQ(r.bounds.height(), 47 + 62);
    EXPECT_EQ(r.clicked, 1);
    EXPECT_EQ(activity_level_color(0), activity_level_color(2));
}

TEST(WidgetActivityFeed, LongLinesEndInsideTheRow) {
    // The configuration screen's event log: a card 532 wide, an engine message far wider.
    const std::string message =
        "Invalid problem: Part 1 has zero quantity; Total quantity 100012 exceeds the limit of "
        "100000 part instances;";
    const std::string source = "Import " + std::string(120, 's');
    std::vector<ActivityItem> events(2);
    events[0].title = message;
    events[0].detail = source;
    events[0].time = "02:09:32";
    events[1].title = "Solve finished";
    events[1].time = "02:09:40";
    ActivityFeedOptions o;
    o.width = 532;
    WidgetHarness h;
    ActivityFeedResult r;
    h.frame([&](Context& ctx) { r = ActivityFeed(ctx, make_id("log"), events, o); });
    bool cut = false;
    for (const paint::Text& t : h.commands<paint::Text>()) {
        const std::string text(t.text, static_cast<std::size_t>(t.length));
        SCOPED_TRACE(text);
        EXPECT_LE(t.pos.x + h.ctx.text_cache().measure(text, t.size), r.bounds.max_x);
        if (text.size() > 3 && text.substr(text.size() - 3) == "...") {
            const std::string head = text.substr(0, text.size() - 3);
            // What precedes the dots must be an unaltered beginning of the title or the detail, so
            // text is shortened only at its end.
            EXPECT_TRUE(message.rfind(head, 0) == 0 || source.rfind(head, 0) == 0);
            cut = true;
        }
    }
    // Without this the loop would also pass if no line had been shortened.
    EXPECT_TRUE(cut);
    EXPECT_TRUE(h.text("Solve finished").has_value());  // a short line stays whole
    EXPECT_TRUE(h.text("02:09:32").has_value());
}

TEST(WidgetCheckbox, TogglesOnceByClickOrKeyAndNotWhenDisabled) {
    WidgetHarness h;
    const WidgetId id = make_id("shortcut");
    bool value = false;
    bool disabled = false;
    WidgetResult r;
    auto run = [&] {
        h.frame([&](Context& ctx) {
            ctx.layout().disabled = disabled;
            r = Checkbox(ctx, id, "Create desktop shortcut", &value);
        });
    };
    h.press(20, 20);
    h.release(20, 20);
    run();
    EXPECT_TRUE(value);
    EXPECT_EQ(r.flags & (kWidgetClicked | kWidgetChanged), kWidgetClicked | kWidgetChanged);
    EXPECT_EQ(h.count<paint::GaussianSplat>(), 1u);
    EXPECT_EQ(h.ctx.find_accessibility(id)->state, kAccessibleChecked);
    // A frame without new input must not toggle again: the earlier click counts once.
    run();
    EXPECT_EQ(r.flags & (kWidgetClicked | kWidgetChanged), 0);
    EXPECT_TRUE(value);

    // The pointer moves off the box first, so the toggle can only come from the focused widget and
    // the space key.
    h.move(600, 600);
    h.focus(id);
    h.key(kKeySpace);
    run();
    EXPECT_FALSE(value);
    EXPECT_TRUE(r.has(kWidgetChanged));
    EXPECT_EQ(h.count<paint::GaussianSplat>(), 0u);

    value = true;
    disabled = true;
    h.press(20, 20);
    h.release(20, 20);
    run();
    EXPECT_TRUE(value);
    // The state equals the disabled value exactly, although the box is still ticked.
    EXPECT_EQ(h.ctx.find_accessibility(id)->state, kAccessibleDisabled);
    EXPECT_EQ(h.text("Create desktop shortcut")->color, h.theme.colors.text_disabled);
    // The fill reaches the dimmed accent after its 120 ms transition.
    h.frame(
        [&](Context& ctx) {
            ctx.layout().disabled = true;
            Checkbox(ctx, id, "Create desktop shortcut", &value);
        },
        120);
    const Color accent = h.theme.colors.accent;
    EXPECT_TRUE(zentra::test::near(h.commands<paint::RectFilled>()[1].color,
                                   Color(accent.r * 0.5f, accent.g * 0.5f, accent.b * 0.5f, 0.6f)));

    // An empty label: the box and the gap.
    h.frame([&](Context& ctx) { Checkbox(ctx, make_id("bare"), "", &value); });
    EXPECT_EQ(h.ctx.find_widget_state(make_id("bare"))->w, 32);
}

}  // namespace
