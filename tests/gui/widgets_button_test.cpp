/*
 * Checks the push button, split button, toggle and info icon through simulated frames. Each test
 * posts pointer or key events to a harness, runs a frame that calls the widget, then reads the
 * returned flags, the stored widget state, the accessibility entry and the paint commands. The
 * open flag and the toggle value belong to the test and change through the pointer it passes in,
 * so they carry over from frame to frame. Geometry starts at (10, 10), and popups are looked for
 * on layer 1, above the widgets on layer 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::near;
using zentra::test::WidgetHarness;

const WidgetId kOk = make_id("ok");

// Runs one frame with a single button and returns its result.
WidgetResult button_frame(WidgetHarness& h, ButtonVariant v = ButtonVariant::Primary,
                          bool disabled = false) {
    // The disabled flag is written on every call, so a call with the default argument also clears
    // what an earlier frame may have set.
    WidgetResult r;
    h.frame([&](Context& ctx) {
        ctx.layout().disabled = disabled;
        r = Button(ctx, kOk, "OK", 100, 30, v);
    });
    return r;
}

// The button body: the fill whose rect is the widget's own.
Color body_fill(const WidgetHarness& h) {
    // The shadow is a fill of the same size at a shifted position, so only an exact match with the
    // stored rect picks the body. A frame that draws kOk must have run first, since the state
    // pointer is used without a check.
    const WidgetState* s = h.ctx.find_widget_state(kOk);
    const Rect r = Rect::from_xywh(s->x, s->y, s->w, s->h);
    for (const paint::RectFilled& f : h.commands<paint::RectFilled>())
        if (f.rect == r) return f.color;
    ADD_FAILURE() << "no body";
    return {};
}

TEST(WidgetButton, SizesFollowLabelScaleAndMinimums) {
    struct Case {
        float width, height, scale;
        const char* label;
        float expect_w, expect_h;
    };
    // Fake text: 7 px per byte at 14 px; line ratio 1.2.
    const Case cases[] = {
        {30, 10, 1, "OK", 60, 10},              // the minimum width holds for a given width
        {0, 0, 1, "Hello World", 77 + 24, 29},  // tw + 2 x 12; max(24, 16.8 + 12) rounded
        {0, 0, 1, "A", 60, 29},                 // short label: the minimum
        {0, 0, 2, "Hello World", 154 + 48, 58},
        {50, 20, 2, "OK", 120, 40},
    };
    // Given sizes are multiplied by the scale before the minimum width applies: 50 at scale 2 is
    // 100 and grows to 2 x 60 = 120. A given height is kept, even at 10. A zero asks for the size
    // from the label: 11 bytes x 7 + 24 = 101 wide, and 16.8 + 12 = 28.8 rounds to 29 high. At
    // scale 2 the rounding comes last, 57.6 to 58.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WidgetHarness h(c.scale);
        h.frame([&](Context& ctx) { Button(ctx, kOk, c.label, c.width, c.height); });
        const WidgetState* s = h.ctx.find_widget_state(kOk);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->w, c.expect_w);
        EXPECT_EQ(s->h, c.expect_h);
    }
}

TEST(WidgetButton, ClicksOnReleaseOrKeyboardAndNeverWhenDisabled) {
    WidgetHarness h;
    // The press arrives before the button was ever drawn and still counts as held in the first
    // frame.
    h.press(50, 20);  // the button spans (10, 10)-(110, 40)
    WidgetResult r = button_frame(h);
    EXPECT_TRUE(r.has(kWidgetHeld));
    EXPECT_FALSE(r.has(kWidgetClicked));
    EXPECT_EQ(h.ctx.find_accessibility(kOk)->state, kAccessiblePressed);
    h.release(50, 20);
    r = button_frame(h);
    EXPECT_TRUE(r.has(kWidgetClicked));
    EXPECT_TRUE(r.has(kWidgetHovered));
    EXPECT_FALSE(button_frame(h).has(kWidgetClicked));  // one frame only

    // Keyboard: focus + Enter.
    h.move(500, 500);
    // With the pointer moved away, the click below can come only from the key.
    h.focus(kOk);
    h.key(kKeyEnter);
    EXPECT_TRUE(button_frame(h).has(kWidgetClicked));
    EXPECT_TRUE(h.in_focus_list(kOk));

    // Disabled: no click by pointer or key, no glow, the disabled text colour, not focusable.
    h.press(50, 20);
    h.ctx.input().on_mouse_button(0, false);
    h.key(kKeyEnter);
    r = button_frame(h, ButtonVariant::Primary, true);
    // Zero flags means that even hovered and held stay off, although the pointer is over the
    // button.
    EXPECT_EQ(r.flags, 0);
    EXPECT_EQ(h.count<paint::GaussianSplat>(), 0u);
    EXPECT_FALSE(h.in_focus_list(kOk));
    ASSERT_TRUE(h.text("OK").has_value());
    EXPECT_EQ(h.text("OK")->color, h.theme.colors.text_disabled);
    EXPECT_EQ(h.ctx.find_accessibility(kOk)->state, kAccessibleDisabled);
    EXPECT_EQ(h.ctx.find_accessibility(kOk)->role, AccessibilityRole::Button);
    EXPECT_EQ(h.ctx.find_accessibility(kOk)->label, "OK");
    // Its 2-pixel shadow stays.
    bool shadow = false;
    // The shadow is the body (10, 10)-(110, 40) moved by 2 pixels on both axes.
    for (const paint::RectFilled& f : h.commands<paint::RectFilled>())
        shadow |= f.rect == Rect(12, 12, 112, 42);
    EXPECT_TRUE(shadow);
}

TEST(WidgetButton, HoverColourAnimatesOverOneHundredMilliseconds) {
    WidgetHarness h;
    h.move(500, 500);
    button_frame(h);
    EXPECT_TRUE(near(body_fill(h), h.theme.colors.accent));

    h.move(50, 20);
    button_frame(h);
    const Color old = h.theme.colors.accent, hover = h.theme.colors.accent_hover;
    // In the first frame after the pointer arrives, the colour is already 70 % of the way from
    // accent to hover. Another 100 ms later it has arrived at the hover colour.
    const Color expect(0.3f * old.r + 0.7f * hover.r, 0.3f * old.g + 0.7f * hover.g,
                       0.3f * old.b + 0.7f * hover.b, 1);
    EXPECT_TRUE(near(body_fill(h), expect));
    EXPECT_EQ(h.count<paint::GaussianSplat>(), 1u);  // the hover glow

    h.frame([&](Context& ctx) { Button(ctx, kOk, "OK", 100, 30); }, 100);
    EXPECT_TRUE(near(body_fill(h), hover));
}

TEST(WidgetButton, VariantsDrawTheirColours) {
    WidgetHarness h;
    h.move(500, 500);
    // An unknown variant draws exactly as Primary.
    button_frame(h, static_cast<ButtonVariant>(9));
    // The fills are compared by position in draw order, so the sizes must match before the loop
    // may index both lists.
    const std::vector<paint::RectFilled> nine = h.commands<paint::RectFilled>();
    WidgetHarness p;
    p.move(500, 500);
    button_frame(p, ButtonVariant::Primary);
    const std::vector<paint::RectFilled> primary = p.commands<paint::RectFilled>();
    ASSERT_EQ(nine.size(), primary.size());
    for (std::size_t i = 0; i < nine.size(); ++i) EXPECT_EQ(nine[i].color, primary[i].color);

    // Ghost: transparent at rest, no shadow, outlined at 1.5 x scale.
    WidgetHarness g(2.0f);
    g.move(900, 900);
    g.frame([&](Context& ctx) { Button(ctx, kOk, "OK", 100, 30, ButtonVariant::Ghost); });
    const auto fills = g.commands<paint::RectFilled>();
    // The one fill left is the body itself, still emitted but with alpha 0. A shadow would make it
    // two.
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].color.a, 0.0f);
    const auto outlines = g.commands<paint::RectOutline>();
    ASSERT_EQ(outlines.size(), 1u);
    EXPECT_FLOAT_EQ(outlines[0].thickness, 3.0f);

    // The colour table can be asked directly, without a frame. Pressed is the base colour with its
    // channels scaled by 0.9, and warning uses dark text instead of the theme's.
    const ButtonColors warning = GetButtonColors(ButtonVariant::Warning, h.theme);
    EXPECT_EQ(warning.text, Color(0.1f, 0.1f, 0.1f, 1));
    EXPECT_TRUE(near(warning.pressed,
                     Color(h.theme.colors.warning.r * 0.9f, h.theme.colors.warning.g * 0.9f,
                           h.theme.colors.warning.b * 0.9f, 1)));
    EXPECT_EQ(GetButtonColors(ButtonVariant::Danger, h.theme).background, h.theme.colors.error);
}

TEST(WidgetButton, EqualLabelsInTwoScopesAreTwoWidgets) {
    WidgetHarness h;
    WidgetId second;
    WidgetResult a, b;
    auto body = [&](Context& ctx) {
        {
            // The inner braces end this scope before the second opens. Otherwise panel_b would be
            // nested in panel_a rather than stand beside it.
            IdScope scope(ctx, "panel_a");
            a = Button(ctx, kOk, "OK");
        }
        IdScope scope(ctx, "panel_b");
        // The id must be resolved while the scope is open, because the same kOk gives another id
        // outside it. Focus later needs this resolved id.
        second = ctx.resolve_id(kOk);
        b = Button(ctx, kOk, "OK");
    };
    h.frame(body);
    // The first frame had to run to learn the id. Enter then goes to the focused button alone,
    // although both share label and local id.
    h.focus(second);
    h.key(kKeyEnter);
    h.frame(body);
    EXPECT_FALSE(a.has(kWidgetClicked));
    EXPECT_TRUE(b.has(kWidgetClicked));
    EXPECT_EQ(h.ctx.focusables().size(), 2u);
}

// The second member marks an entry as disabled. The position in this array is what selected_item
// reports, with -1 for no choice.
const SplitButtonItem kSplitItems[] = {
    {"Nest all", false}, {"Nest selected", true}, {"Fill", false}};

TEST(WidgetSplitButton, ListOpensChoosesAndCloses) {
    for (float scale : {1.0f, 2.0f}) {  // the split button ignores the UI scale
        SCOPED_TRACE(scale);
        WidgetHarness h(scale);
        bool open = false;
        SplitButtonResult r;
        const WidgetId id = make_id("auto_nest");
        // Press and release are both posted before one call of this helper, and the widget still
        // sees a full click.
        auto run = [&] {
            h.frame([&](Context& ctx) { r = SplitButton(ctx, id, "Run", kSplitItems, &open); });
        };
        // "Run" is 21 px wide: w = 21 + 56 = 77; the arrow covers x 59..87.
        run();
        EXPECT_EQ(r.bounds, Rect(10, 10, 87, 42));
        h.press(70, 20);
        h.release(70, 20);
        run();
        EXPECT_TRUE(open);
        run();
        // The bounds grow to cover the open list: 32 for the button, a gap of 2, three rows of 30
        // and 8 of padding, 132 in all. The list begins at y 44 and its rows at 48, so row 1 is 78
        // to 108 and row 2 is 108 to 138.
        EXPECT_EQ(r.bounds.height(), 32 + 2 + 3 * 30 + 8);
        // The list is drawn on the layer above, over what the frame draws after the button.
        EXPECT_EQ(h.count<paint::RectOutline>(1), 1u);
        EXPECT_TRUE(h.text("Nest all", 1).has_value());
        EXPECT_FALSE(h.text("Nest all", 0).has_value());

        // A click on the disabled entry (row 1: y 78..108) neither selects nor closes.
        h.press(30, 90);
        h.release(30, 90);
        run();
        EXPECT_TRUE(open);
        EXPECT_EQ(r.selected_item, -1);
        EXPECT_EQ(h.ctx.hasher().records, 4u);

        // An enabled entry is chosen and closes the list.
        h.press(30, 115);
        h.release(30, 115);
        run();
        // The index counts disabled entries too: y 115 falls in row 2, "Fill", although it is only
        // the second entry that can be chosen.
        EXPECT_EQ(r.selected_item, 2);
        EXPECT_FALSE(open);

        // A main click while open reports main_clicked without an entry and closes.
        open = true;
        h.press(20, 20);
        h.release(20, 20);
        run();
        EXPECT_TRUE(r.main_clicked);
        EXPECT_EQ(r.selected_item, -1);
        EXPECT_FALSE(open);
        // The closing click is handled before drawing, so the list is already gone in the same
        // frame.
        EXPECT_EQ(h.count<paint::RectOutline>(1), 0u);  // no list drawn

        // A click outside closes.
        open = true;
        // The point lies outside both the button and the list below it.
        h.press(600, 600);
        h.release(600, 600);
        run();
        EXPECT_FALSE(open);
        EXPECT_EQ(h.ctx.find_accessibility(id)->label, "Split button");
    }
}

ToggleOptions screen_toggle(const Theme& t) {
    // The values are positional and must follow the member order of ToggleOptions. The tests below
    // build on the 44 x 24 track and the gap of 8 before the label.
    return {44,
            24,
            2,
            8,
            true,
            "ON",
            "OFF",
            false,
            1,
            t.colors.button_bg,
            t.colors.success,
            t.colors.text_primary,
            Color(0, 0, 0, 0.25f),
            t.colors.text_secondary,
            t.colors.text_disabled};
}

TEST(WidgetToggle, FlipsOnTrackClickOrFocusedSpaceOnly) {
    WidgetHarness h;
    const WidgetId id = make_id("wifi");
    bool value = false;
    bool enabled = true;
    WidgetResult r;
    // The helper captures value and enabled by reference, so changing them between calls affects
    // the next frame.
    auto run = [&] {
        h.frame([&](Context& ctx) {
            r = Toggle(ctx, id, "Wi-Fi", &value, enabled, screen_toggle(h.theme));
        });
    };
    run();  // track (10, 10)-(54, 34), label from x 62
    h.press(70, 20);
    h.release(70, 20);
    run();
    EXPECT_FALSE(value);  // a label click does nothing

    h.press(20, 20);
    h.release(20, 20);
    run();
    EXPECT_TRUE(value);
    // A flip raises both flags in the frame of the click; the next idle frame no longer reports a
    // change.
    EXPECT_EQ(r.flags & (kWidgetClicked | kWidgetChanged), kWidgetClicked | kWidgetChanged);
    EXPECT_EQ(h.ctx.find_accessibility(id)->state, kAccessibleChecked);
    run();
    EXPECT_FALSE(r.has(kWidgetChanged));

    // The pointer leaves the track so that only the space key can cause the next flip.
    h.move(500, 500);
    h.focus(id);
    h.key(kKeySpace);
    run();
    EXPECT_FALSE(value);
    EXPECT_TRUE(r.has(kWidgetFocused));

    enabled = false;
    // Key and click are posted together. If both got through, two flips would bring the value back
    // to false, which is why the changed flag is checked as well.
    h.key(kKeySpace);
    h.press(20, 20);
    h.release(20, 20);
    run();
    EXPECT_FALSE(value);
    EXPECT_EQ(r.flags & kWidgetChanged, 0);
}

TEST(WidgetToggle, ReservesEightPixelsPerLabelByteAndAdvancesTheLayout) {
    for (float scale : {1.0f, 2.0f}) {
        WidgetHarness h(scale);
        bool value = true;
        h.frame([&](Context& ctx) {
            Toggle(ctx, make_id("a"), "Wi-Fi", &value, true, screen_toggle(h.theme));
            Toggle(ctx, make_id("b"), "", &value, true, screen_toggle(h.theme));
        });
        const WidgetState* a = h.ctx.find_widget_state(make_id("a"));
        const WidgetState* b = h.ctx.find_widget_state(make_id("b"));
        // "Wi-Fi" has 5 bytes, so the width is 44 + 8 + 40 = 92, or 184 at scale 2. An empty label
        // drops the gap as well, leaving just the track.
        EXPECT_FLOAT_EQ(a->w, (44 + 8 + 5 * 8) * scale);
        EXPECT_FLOAT_EQ(b->w, 44 * scale);
        // The spacing of 8 between widgets isn't scaled: the second toggle starts at 42 at scale 1
        // and at 66 at scale 2.
        EXPECT_FLOAT_EQ(b->y, 10 + 24 * scale + 8);      // below the first, plus the spacing
        EXPECT_EQ(h.count<paint::GaussianSplat>(), 2u);  // the knob glow when on
    }
}

TEST(WidgetInfoIcon, TooltipOnLayerOneFlipsBelowNearTheTop) {
    WidgetHarness h;
    InfoIconResult r;
    h.move(18, 18);
    h.frame([&](Context& ctx) { r = InfoIcon(ctx, make_id("info"), "Kerf width", {16, 300}); });
    EXPECT_TRUE(r.hovered);
    EXPECT_EQ(r.rect, Rect(10, 10, 26, 26));
    const auto boxes = h.commands<paint::RectFilled>(1);
    ASSERT_EQ(boxes.size(), 1u);
    // The box is 24 high with a gap of 4 to the marker. Above the marker it would start at 10 - 28
    // = -18, so it goes below, at 26 + 4 = 30.
    EXPECT_EQ(boxes[0].rect.min_y, 30.0f);  // above would leave the window
    EXPECT_FLOAT_EQ(boxes[0].rect.width(), 10 * 6 + 20);
    // Drawing the tooltip must put the layer back, or whatever follows in the frame would land on
    // layer 1.
    EXPECT_EQ(h.ctx.draw_list().current_layer(), 0u);

    // Further down it sits above the marker.
    h.frame([&](Context& ctx) {
        ctx.layout().set_cursor(10, 200);
        r = InfoIcon(ctx, make_id("info"), "Kerf width", {16, 300});
    });
    // The marker moved down to y 200 while the pointer stayed at (18, 18), so there is no hover
    // until the pointer follows.
    EXPECT_FALSE(r.hovered);
    h.move(18, 208);
    h.frame([&](Context& ctx) {
        ctx.layout().set_cursor(10, 200);
        r = InfoIcon(ctx, make_id("info"), "Kerf width", {16, 300});
    });
    ASSERT_EQ(h.count<paint::RectFilled>(1), 1u);
    EXPECT_EQ(h.commands<paint::RectFilled>(1)[0].rect.min_y, 200 - 28.0f);
}

TEST(WidgetInfoIcon, LongTooltipBreaksAtSpacesInsideItsBox) {
    // The rotation step's hint on the configuration screen: far wider than its 240 px box.
    const std::string text =
        "Rotation increment in degrees. 90 = 4 orientations, 45 = 8. More rotations improve "
        "fit but slow the solver.";
    WidgetHarness h;
    h.move(18, 308);
    h.frame([&](Context& ctx) {
        ctx.layout().set_cursor(10, 300);
        InfoIcon(ctx, make_id("info"), text, {16, 240});
    });
    const auto boxes = h.commands<paint::RectFilled>(1);
    ASSERT_EQ(boxes.size(), 1u);
    const Rect box = boxes[0].rect;
    // The text has 107 bytes, 642 pixels at 6 each, so the box is held at its 240 maximum and has
    // to grow in height past the 24 of a single line.
    EXPECT_FLOAT_EQ(box.width(), 240.0f);
    EXPECT_GT(box.height(), 24.0f);
    EXPECT_FLOAT_EQ(box.max_y, 300 - 4.0f);  // still above the marker
    std::string joined;
    // Every wrapped line is a text command of its own. The string is built from pointer and
    // length, so it doesn't depend on a terminator at the end of the line.
    for (const paint::Text& t : h.commands<paint::Text>(1)) {
        const std::string piece(t.text, t.length);
        SCOPED_TRACE(piece);
        EXPECT_LE(t.pos.x + h.ctx.text_cache().measure(piece, 12.0f), box.max_x - 10.0f);
        EXPECT_GE(t.pos.y, box.min_y);
        EXPECT_LE(t.pos.y + 12.0f, box.max_y);
        // A break swallows the space it falls on, so one space is put back between lines. Equality
        // with the source then proves that no word was lost, repeated or split.
        joined += (joined.empty() ? "" : " ") + piece;
    }
    EXPECT_EQ(joined, text);
}

}  // namespace
