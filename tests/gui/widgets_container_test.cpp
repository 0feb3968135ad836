#include <gtest/gtest.h>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;

const WidgetId kList = make_id("list");

// One frame with a 200 x 100 ScrollView at (10, 10) over content of the given height.
ScrollAreaResult scroll_frame(WidgetHarness& h, float* scroll_y, float content_height) {
    ScrollAreaResult r;
    h.frame([&](Context& ctx) {
        r = ScrollView(ctx, kList, scroll_y, content_height, 200, 100);
        Label(ctx, make_id("row"), "row");
        ctx.end_child();
    });
    return r;
}

TEST(WidgetScrollArea, ShortContentHasNoBarAndNoScroll) {
    WidgetHarness h;
    float y = 35;
    h.move(50, 50);
    h.ctx.input().on_scroll(0, -2);
    const ScrollAreaResult r = scroll_frame(h, &y, 60);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.content_origin, Vec2(10, 10));
    EXPECT_EQ(r.viewport, Rect(10, 10, 210, 110));
    EXPECT_EQ(h.count<paint::RectFilled>(), 1u);  // the background only
    // The content went into the clipped child frame, and the clip was closed.
    EXPECT_EQ(h.ctx.find_widget_state(make_id("row"))->y, 10);
    EXPECT_EQ(h.ctx.stack_faults(), 0u);
    EXPECT_EQ(h.ctx.find_accessibility(kList)->value, "Scroll: 0, 0");
}

TEST(WidgetScrollArea, WheelTrackPressAndThumbDrag) {
    WidgetHarness h;
    float y = 0;
    // Content 500, view 100: max 400; thumb 20 long on a 100 track; bar at x 200..210.
    h.move(50, 50);
    h.ctx.input().on_scroll(0, -2);
    scroll_frame(h, &y, 500);
    EXPECT_EQ(y, 60);  // 2 wheel units x 30

    // A press on the track below the thumb pages down by 0.9 x the view, once per press.
    h.press(205, 100);
    scroll_frame(h, &y, 500);
    EXPECT_FLOAT_EQ(y, 150);
    scroll_frame(h, &y, 500);
    EXPECT_FLOAT_EQ(y, 150);
    h.release(205, 100);
    scroll_frame(h, &y, 500);
    h.press(205, 11);  // above the thumb
    scroll_frame(h, &y, 500);
    EXPECT_FLOAT_EQ(y, 60);
    h.release(205, 11);
    scroll_frame(h, &y, 500);

    // Drag: the thumb (at 10 + 60/400 x 80 = 22) follows the mouse; far beyond clamps.
    h.press(205, 30);
    scroll_frame(h, &y, 500);
    EXPECT_EQ(h.ctx.active(), kList);
    h.move(205, 60);
    scroll_frame(h, &y, 500);
    EXPECT_FLOAT_EQ(y, (60 - 10 - 10) / 80.0f * 400);
    h.move(205, 5000);
    scroll_frame(h, &y, 500);
    EXPECT_FLOAT_EQ(y, 400);
    h.move(205, -5000);
    scroll_frame(h, &y, 500);
    EXPECT_FLOAT_EQ(y, 0);
    h.release(600, 600);  // releasing anywhere ends the drag
    scroll_frame(h, &y, 500);
    EXPECT_EQ(h.ctx.active(), kNoId);
}

TEST(WidgetScrollArea, DisabledLayoutIgnoresTheWheelTrackAndThumb) {
    // A dialog over the view disables the layout: its wheel turns and presses stay with it.
    WidgetHarness h;
    float y = 60;
    const auto disabled_frame = [&] {
        h.frame([&](Context& ctx) {
            ctx.layout().disabled = true;
            ScrollView(ctx, kList, &y, 500, 200, 100);
            ctx.end_child();
            ctx.layout().disabled = false;
        });
    };
    h.move(50, 50);
    h.ctx.input().on_scroll(0, -2);
    disabled_frame();
    EXPECT_EQ(y, 60);
    h.press(205, 100);  // the track below the thumb
    disabled_frame();
    h.release(205, 100);
    disabled_frame();
    EXPECT_EQ(y, 60);
    EXPECT_EQ(h.ctx.active(), kNoId);
    // Enabled again, the same wheel turn scrolls.
    h.move(50, 50);
    h.ctx.input().on_scroll(0, -2);
    scroll_frame(h, &y, 500);
    EXPECT_EQ(y, 120);
}

TEST(WidgetScrollArea, AlwaysBarOnFittingContentFillsTheTrack) {
    WidgetHarness h;
    Vec2 scroll{0, 0};
    const ScrollAreaOptions o{200,
                              100,
                              ScrollMode::Never,
                              ScrollMode::Always,
                              10,
                              30,
                              Color(0, 0, 0, 1),
                              Color(0.2f, 0.2f, 0.2f, 1),
                              Color(0.4f, 0.4f, 0.4f, 1),
                              Color(0.5f, 0.5f, 0.5f, 1),
                              Color(0.6f, 0.6f, 0.6f, 1),
                              4,
                              3};
    h.frame([&](Context& ctx) {
        ScrollArea(ctx, kList, &scroll, 190, 50, o);
        ctx.end_child();
    });
    const auto fills = h.commands<paint::RectFilled>();
    ASSERT_EQ(fills.size(), 3u);  // background, track, thumb
    EXPECT_EQ(fills[2].rect, Rect(202, 10, 208, 110));
}

SeparatorOptions rule(float length, bool vertical = false) {
    return {length,
            1,
            4,
            0,
            12,
            vertical,
            SeparatorLineStyle::Solid,
            SeparatorLabelAlign::Center,
            Color(0.3f, 0.3f, 0.3f, 1),
            Color(1, 1, 1, 1)};
}

TEST(WidgetSeparator, DefaultLengthsAndTheLabelGap) {
    WidgetHarness h;
    Rect horizontal, vertical, labelled;
    h.frame([&](Context& ctx) {
        horizontal = Separator(ctx, make_id("h"), "", rule(0));
        vertical = Separator(ctx, make_id("v"), "", rule(0, true));
        labelled = LabeledSeparator(ctx, make_id("l"), "NESTING SUMMARY", 400, rule(0));
    });
    EXPECT_EQ(horizontal.width(), 400);
    EXPECT_EQ(horizontal.height(), 9);
    EXPECT_EQ(vertical.height(), 200);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("h"))->label, "Separator");
    EXPECT_EQ(h.ctx.find_accessibility(make_id("h"))->role, AccessibilityRole::Separator);

    // The labelled rule: two pieces, 12 before the text and 24 after its estimated end.
    const auto lines = h.commands<paint::Line>();
    ASSERT_EQ(lines.size(), 4u);
    const paint::Text t = *h.text("NESTING SUMMARY");
    const float w = 15 * 12 * 0.6f + 24;
    EXPECT_FLOAT_EQ(t.pos.x, 10 + (400 - w + 24) / 2);
    EXPECT_FLOAT_EQ(lines[2].p1.x, t.pos.x - 12);
    EXPECT_FLOAT_EQ(lines[3].p0.x, t.pos.x + w);
    EXPECT_FLOAT_EQ(lines[3].p1.x, 410);
}

TEST(WidgetEmptyState, HeightAndAction) {
    struct Case {
        const char* message;
        const char* action;
        float height;
    };
    const Case cases[] = {{"", "", 124},
                          {"Import a drawing", "", 124 + 8 + 13},
                          {"", "Import", 124 + 48},
                          {"Import a drawing", "Import", 124 + 21 + 48}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        WidgetHarness h;
        EmptyStateOptions o;
        o.message = c.message;
        o.action_label = c.action;
        EmptyStateResult r;
        h.frame([&](Context& ctx) { r = EmptyState(ctx, make_id("empty"), "No parts", o); });
        EXPECT_EQ(r.bounds.height(), c.height);
        if (*c.action == '\0') continue;
        // The button sits 16 below the text, centred: a click inside reports the action.
        const float top = r.bounds.max_y - 24 - 32;
        h.press(160, top + 16);
        h.release(160, top + 16);
        h.frame([&](Context& ctx) { r = EmptyState(ctx, make_id("empty"), "No parts", o); });
        EXPECT_TRUE(r.action_clicked);
    }
}

TEST(WidgetCard, FrameEnclosesHeaderAndBodyBehindThem) {
    WidgetHarness h;
    CardOptions o;
    o.min_height = 50;
    CardContent content;
    CardResult r;
    h.frame([&](Context& ctx) {
        ctx.layout().set_cursor(20, 30);
        content = CardHeader(ctx, make_id("hdr"), "Machine", "Cutting head", o);
        ctx.layout().set_cursor(content.x, content.y);
        Label(ctx, make_id("body"), "Kerf 0.2 mm");
        content.bottom = content.bottom + 17 + 8;
        content.height = content.bottom - content.y;
        // The cursor is below the body now; the card still starts at the header's origin.
        r = Card(ctx, make_id("card"), content, o);
    });
    EXPECT_EQ(r.card.min_x, 20);
    EXPECT_EQ(r.card.min_y, 30);
    EXPECT_FLOAT_EQ(r.card.max_y, content.bottom + 16);
    EXPECT_EQ(r.content_bottom, content.bottom);
    // The body header sits below title (16 + 2), subtitle (12 + 2), gap 12 and the rule (1).
    EXPECT_FLOAT_EQ(content.y, 30 + 12 + 18 + 14 + 12 + 1 + 16);

    // Draw order on layer 0: the card's background comes before the title and the body text.
    const auto& cmds = h.ctx.draw_list().layer(0);
    std::ptrdiff_t background = -1, title = -1, body = -1;
    for (std::size_t i = 0; i < cmds.size(); ++i) {
        if (const auto* f = std::get_if<paint::RectFilled>(&cmds[i]); f && f->rect == r.card)
            background = static_cast<std::ptrdiff_t>(i);
        if (const auto* t = std::get_if<paint::Text>(&cmds[i])) {
            const std::string_view s(t->text, t->length);
            if (s == "Machine") title = static_cast<std::ptrdiff_t>(i);
            if (s == "Kerf 0.2 mm") body = static_cast<std::ptrdiff_t>(i);
        }
    }
    ASSERT_GE(background, 0);
    EXPECT_LT(background, title);
    EXPECT_LT(background, body);
    // The layout continues below the card.
    EXPECT_FLOAT_EQ(h.ctx.layout().frames.back().cursor_y, r.card.max_y + 8);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("card"))->role, AccessibilityRole::Group);
    // Only the widgets drawn count as submitted in the frame (the developer overlays outline,
    // inspect and audit those): the label and the card, each inside the card and described.
    int submitted = 0;
    for (const auto& slot : h.ctx.widgets()) {
        if (slot.value.frame != h.ctx.frame()) continue;
        ++submitted;
        SCOPED_TRACE(slot.key.label);
        EXPECT_GE(slot.value.x, r.card.min_x);
        EXPECT_GE(slot.value.y, r.card.min_y);
        EXPECT_LE(slot.value.x + slot.value.w, r.card.max_x);
        EXPECT_LE(slot.value.y + slot.value.h, r.card.max_y);
        EXPECT_NE(h.ctx.find_accessibility(slot.key), nullptr);
    }
    EXPECT_EQ(submitted, 2);

    // A hand-made content (no header): the card starts at the cursor, never below min_height.
    h.frame([&](Context& ctx) {
        ctx.layout().set_cursor(0, 100);
        r = Card(ctx, make_id("card"), CardContent{16, 116, 268, 120, 4}, o);
    });
    EXPECT_EQ(r.card, Rect(0, 100, 300, 150));
}

}  // namespace
