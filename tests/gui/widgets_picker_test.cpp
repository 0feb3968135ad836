#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;

TEST(WidgetNumberStepper, StepsRoundsAndClamps) {
    struct Case {
        float start;
        int click;  // -1 minus, +1 plus, 0 none
        float step, min, max;
        int decimals;
        float expect;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {4.96f, +1, 0.1f, 0, 5, 1, 5.0f, kWidgetClicked | kWidgetHovered | kWidgetChanged},
        {7.0f, 0, 1, 0, 5, 0, 5.0f, kWidgetChanged},
        {-3.0f, 0, 1, 0, 5, 0, 0.0f, kWidgetChanged},
        {2.5f, 0, 1, 0, 5, 0, 3.0f, kWidgetChanged},  // halves away from zero
        {1.0f, -1, 0.25f, 0, 5, 2, 0.75f, kWidgetClicked | kWidgetHovered | kWidgetChanged},
        {0.0f, -1, 1, 0, 5, 0, 0.0f, kWidgetClicked | kWidgetHovered},  // at min: no change
        {3.0f, 0, 1, 0, 5, 0, 3.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        WidgetHarness h;
        float value = c.start;
        const WidgetId id = make_id("qty");
        // The stepper spans (10, 10)-(130, 34): minus 10..34, plus 106..130.
        if (c.click != 0) {
            const float x = c.click < 0 ? 20 : 120;
            h.press(x, 20);
            h.release(x, 20);
        } else {
            h.move(500, 500);
        }
        WidgetResult r;
        h.frame([&](Context& ctx) {
            r = NumberStepper(ctx, id, &value, c.step, c.min, c.max, c.decimals, 120);
        });
        EXPECT_FLOAT_EQ(value, c.expect);
        EXPECT_EQ(r.flags, c.flags);
        const AccessibilityInfo* a = h.ctx.find_accessibility(id);
        EXPECT_EQ(a->role, AccessibilityRole::Slider);
        EXPECT_EQ(a->value_now, value);
        EXPECT_EQ(a->value_max, c.max);
    }
    // The value text is printed with the decimals.
    WidgetHarness h;
    float v = 4.96f;
    h.frame([&](Context& ctx) { NumberStepper(ctx, make_id("qty"), &v, 0.1f, 0, 10, 1, 120); });
    EXPECT_TRUE(h.text("5.0").has_value());
}

TEST(WidgetNumberStepper, ValueTextStaysBetweenTheButtons) {
    // The buttons are 24 px at any UI scale: a narrow stepper (the shape form's are 68 px wide
    // at the program's usual scale) leaves 20 px for the value. The fake measure gives 7 px a
    // byte at size 14.
    struct Case {
        float width;
        float value;
        int decimals;
        bool full_size;  // drawn at 14 where it is centred by the estimate
    };
    const Case cases[] = {
        {120, 100, 0, true}, {120, 2.5f, 1, true},    {68, 5, 0, true},
        {68, 100, 0, false}, {68, 9999, 0, false},    {56, 9999, 0, false},
        {40, 12, 0, false},  {120, 1234.5f, 1, true}, {90, 1234.5f, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.value);
        WidgetHarness h;
        h.move(500, 500);
        float value = c.value;
        h.frame([&](Context& ctx) {
            NumberStepperBox(ctx, make_id("dim"), &value, {10, 10}, c.width, 5, 0, 99999,
                             c.decimals, {500, 500}, false);
        });
        char shown[32];
        std::snprintf(shown, sizeof shown, "%.*f", c.decimals, static_cast<double>(c.value));
        const auto t = h.text(shown);
        ASSERT_TRUE(t.has_value());
        const float left = 10 + 24;
        const float right = 10 + c.width - 24;
        const float end = t->pos.x + test::fake_text_width(shown, t->size, nullptr);
        if (c.full_size) {
            EXPECT_EQ(t->size, 14.0f);
            EXPECT_FLOAT_EQ(
                t->pos.x,
                left + ((c.width - 48) - 8.0f * static_cast<float>(std::strlen(shown))) / 2);
        } else {
            EXPECT_LT(t->size, 14.0f);
        }
        if (right > left) {
            EXPECT_GE(t->pos.x, left);
            EXPECT_LE(end, right + 1e-3f);
        }
    }
}

// Pointer 30 px from the dial centre (70, 70) at angle a (degrees, clockwise from 12 o'clock).
Vec2 at_angle(float a) {
    const float r = a * 3.14159265f / 180;
    return {70 + 30 * std::sin(r), 70 - 30 * std::cos(r)};
}

TEST(WidgetAnglePicker, DragSnapsToDivisionsWithinTolerance) {
    struct Case {
        float pointer;
        float expect;
    };
    const Case cases[] = {{47, 45}, {30, 30}, {358, 0}, {93, 90}, {100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        WidgetHarness h;
        AnglePickerState state;
        state.angle = 200;
        AnglePickerOptions o;
        o.divisions = 8;
        o.snap_tolerance = 5;
        AnglePickerResult r;
        const Vec2 p = at_angle(c.pointer);
        h.press(p.x, p.y);
        h.frame([&](Context& ctx) { r = AnglePicker(ctx, make_id("rot"), state, o); });
        EXPECT_NEAR(state.angle, c.expect, 1e-3);
        EXPECT_TRUE(r.changed);
        EXPECT_EQ(h.ctx.active(), make_id("rot"));
        h.release(p.x, p.y);
        h.frame([&](Context& ctx) { r = AnglePicker(ctx, make_id("rot"), state, o); });
        EXPECT_FALSE(state.dragging_start);
        EXPECT_EQ(h.ctx.active(), kNoId);
    }
    EXPECT_FLOAT_EQ(snap_angle(47, 0, 5), 47);
    char buf[32];
    EXPECT_EQ(format_fixed(buf, sizeof buf, 45, 12), 12);  // 9 decimals
    EXPECT_STREQ(buf, "45.000000000");
    EXPECT_EQ(format_fixed(buf, sizeof buf, 45.4f, -1), 2);
    EXPECT_EQ(format_fixed(nullptr, 4, 1, 1), 0);
}

TEST(WidgetAnglePicker, RangeRunsCounterClockwiseWhenTheEndIsSmaller) {
    WidgetHarness h;
    AnglePickerState state;
    state.angle = 350;
    state.end_angle = 10;
    AnglePickerOptions o;
    o.mode = AnglePickerMode::Range;
    h.move(500, 500);
    h.frame([&](Context& ctx) { AnglePicker(ctx, make_id("range"), state, o); });
    // The arc passes 180 degrees: some arc point lies straight below the centre.
    bool through_bottom = false;
    for (const paint::Line& l : h.commands<paint::Line>())
        if (l.thickness == 4.0f && l.p1.y > 70 + 40 && std::fabs(l.p1.x - 70) < 5)
            through_bottom = true;
    EXPECT_TRUE(through_bottom);
    const auto pts = arc_points({0, 0}, 10, 350 * 0.0174533f, 10 * 0.0174533f);
    EXPECT_GE(pts.size(), 9u);
    EXPECT_NEAR(pts[pts.size() / 2].y, 10, 0.5);  // halfway round: 180 degrees
    EXPECT_EQ(h.ctx.find_accessibility(make_id("range"))->value, "350.0 degrees");
}

const ThumbnailStripOptions kSheetStrip{100,  64,   6,    8,     10,    9, false,
                                        true, true, true, false, false, 0};

TEST(WidgetThumbnailStrip, DisabledItemsReorderAndScroll) {
    WidgetHarness h;
    const ThumbnailItem items[] = {{"Sheet 1", "", Color(), true},
                                   {"Sheet 2", "3", Color(0, 1, 0, 1), false},
                                   {"Sheet 3", "", Color(), true}};
    int selected = 0;
    float scroll = 0;
    ThumbnailDragState drag;
    ThumbnailStripResult r;
    auto run = [&] {
        h.frame([&](Context& ctx) {
            r = ThumbnailStrip(ctx, make_id("sheets"), items, &selected, &scroll, kSheetStrip,
                               &drag);
        });
    };
    // Items at x 18 + i x 106, y 18..82 (the strip starts at (10, 10)).
    h.move(150, 40);
    h.ctx.input().on_scroll(0, -3);
    run();
    EXPECT_EQ(scroll, 0);            // the whole content is visible
    EXPECT_EQ(r.hovered_index, -1);  // a disabled item is never hovered
    h.press(150, 40);
    h.release(150, 40);
    run();
    EXPECT_EQ(selected, 0);
    EXPECT_FALSE(r.selection_changed);
    h.press(250, 40);
    h.release(250, 40);
    run();
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(r.selection_changed);

    // A drag released over its own slot reports nothing; one onto slot 2 reports 0 -> 2.
    h.press(40, 40);
    run();
    h.move(52, 40);
    run();
    EXPECT_TRUE(drag.active);
    EXPECT_TRUE(h.ctx.drag().active);
    h.release(52, 40);
    run();
    EXPECT_EQ(r.reorder_from, -1);
    EXPECT_FALSE(h.ctx.drag().active);
    h.press(40, 40);
    run();
    h.move(250, 40);
    run();
    EXPECT_EQ(drag.target, 2);
    h.release(250, 40);
    run();
    EXPECT_EQ(r.reorder_from, 0);
    EXPECT_EQ(r.reorder_to, 2);
    EXPECT_EQ(drag.index, -1);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("sheets"))->value, "3 items, selected 2");
}

// A row longer than the strip, scrolled: a thumbnail half scrolled out lies under a scroll
// button, and neither a click on the button picks it nor is it drawn beyond the strip's
// visible part.
TEST(WidgetThumbnailStrip, ItemsScrolledHalfOutStayInTheVisiblePart) {
    WidgetHarness h;
    std::vector<std::string> labels;
    for (int i = 1; i <= 12; ++i) labels.push_back("Sheet " + std::to_string(i));
    std::vector<ThumbnailItem> items;
    for (const auto& l : labels) items.push_back({l, "50.0%", Color(0, 1, 0, 1), true});
    ThumbnailStripOptions o = kSheetStrip;
    o.allow_reorder = false;
    o.show_scroll_buttons = true;
    o.length = 500;
    int selected = 0;
    float scroll = 0;
    ThumbnailStripResult r;
    auto run = [&] {
        h.frame([&](Context& ctx) {
            r = ThumbnailStrip(ctx, make_id("sheets"), items, &selected, &scroll, o, nullptr);
        });
    };
    auto click = [&](float x, float y) {
        h.press(x, y);
        run();
        h.release(x, y);
        run();
    };
    // The strip at (10, 10): the left button over x 10..30, the items' part 30..530, the
    // right button 530..550; items at 38 + i x 106 - scroll.
    for (int k = 0; k < 3; ++k) click(540, 50);
    EXPECT_EQ(scroll, 318);
    for (const float scrolled : {318.0f, 212.0f, 106.0f}) {
        EXPECT_EQ(scroll, scrolled);
        // Each click on the left button finds an item scrolled half out beneath it.
        click(20, 50);
        EXPECT_EQ(selected, 0) << scrolled;
        EXPECT_FALSE(r.selection_changed) << scrolled;
        EXPECT_EQ(r.hovered_index, -1) << scrolled;

        // Every label is drawn clipped to the visible part.
        std::vector<Rect> clips;
        int labels_drawn = 0;
        for (const paint::DrawCommand& c : h.ctx.draw_list().layer(0)) {
            if (const auto* set = std::get_if<paint::SetClipRect>(&c)) clips.push_back(set->rect);
            if (std::holds_alternative<paint::PopClipRect>(c) && !clips.empty()) clips.pop_back();
            const auto* t = std::get_if<paint::Text>(&c);
            if (t == nullptr || std::string_view(t->text, t->length).rfind("Sheet ", 0) != 0)
                continue;
            ++labels_drawn;
            ASSERT_FALSE(clips.empty()) << std::string_view(t->text, t->length);
            EXPECT_GE(clips.back().min_x, 30.0f);
            EXPECT_LE(clips.back().max_x, 530.0f);
        }
        EXPECT_GE(labels_drawn, 5);
    }
    // A thumbnail in the visible part is still picked.
    click(300, 50);
    EXPECT_TRUE(r.selection_changed);
    EXPECT_EQ(selected, 2);  // scroll 0: item 2 spans 250..350
}

}  // namespace
