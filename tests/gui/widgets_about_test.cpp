/*
 * Checks the small informational widgets (relative times, key caps, a copy button and tag chips)
 * by running them through a harness frame and reading back the result struct, the recorded text
 * and the paint commands. Pointer events are posted first and take effect in the next frame, so
 * the order of press, frame, release and frame matters. Positions assume the layout starts at (10,
 * 10). Expected widths come from the harness's fake text measure, a fixed number of pixels per
 * byte, which lets them be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/widget_harness.hpp"
#include "zentra/widgets/about_widgets.hpp"

namespace about_test {

using namespace zentra;
using zentra::test::WidgetHarness;

// Ages are cut down to whole units, never rounded up: 119 seconds is still "1 minute" and 172799
// is still "1 day". A month counts as 30 days (2592000 s) and a year as 365 (31536000 s). Anything
// below 5 seconds, negative ages included, reads "just now". INT64_MAX checks that the largest age
// still divides cleanly into years.
TEST(FormatRelativeTime, Table) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    };
    const std::vector<Case> cases = {
        {-100, "just now"},    {0, "just now"},
        {4, "just now"},       {5, "5 seconds"},
        {59, "59 seconds"},    {60, "1 minute"},
        {119, "1 minute"},     {120, "2 minutes"},
        {3599, "59 minutes"},  {3600, "1 hour"},
        {7200, "2 hours"},     {86399, "23 hours"},
        {86400, "1 day"},      {172799, "1 day"},
        {172800, "2 days"},    {2592000, "1 month"},
        {5184000, "2 months"}, {31536000, "1 year"},
        {63072000, "2 years"}, {INT64_MAX, "292471208677 years"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        FormatRelativeTime(c.seconds, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << c.seconds;
    }
    // Four bytes hold three characters and the terminator, so "2 minutes" is cut to "2 m" and
    // stays a valid string.
    char small[4];
    FormatRelativeTime(120, small, sizeof small);
    EXPECT_STREQ(small, "2 m");
    FormatRelativeTime(120, nullptr, 0);  // nothing written, no crash
}

TEST(TimeAgo, SuffixAndColourByAge) {
    struct Case {
        std::int64_t seconds;
        const char* text;
        Color color;
    };
    const Color green(0.4f, 0.7f, 0.45f, 1.0f);
    const Color normal(0.6f, 0.6f, 0.65f, 1.0f);
    const Color old(0.55f, 0.55f, 0.6f, 1.0f);
    const std::vector<Case> cases = {
        {4, "just now", green},         {5, "5 seconds ago", green},  {119, "1 minute ago", normal},
        {120, "2 minutes ago", normal}, {86400, "1 day ago", normal}, {86401, "1 day ago", old},
    };
    // Each age gets a fresh harness, so the text found can only come from this call. The age of
    // exactly one day still has the normal colour; one second more turns it old.
    for (const Case& c : cases) {
        WidgetHarness h;
        Rect r;
        h.frame([&](Context& ctx) { r = TimeAgo(ctx, make_id("age"), c.seconds, {}); });
        const auto t = h.text(c.text);
        ASSERT_TRUE(t.has_value()) << c.seconds;
        EXPECT_EQ(t->color, c.color) << c.seconds;
        // The 20 pixels on the left are the room kept for the icon. The widget's rect is 180 x 20
        // for every text here, so it doesn't follow the text width.
        EXPECT_FLOAT_EQ(t->pos.x, r.min_x + 20.0f);
        EXPECT_EQ(r, Rect(10, 10, 190, 30));
    }
    WidgetHarness h;
    TimeAgoOptions o;
    o.prefix = "Saved ";
    o.suffix = " back";
    o.show_icon = false;
    o.color_by_age = false;
    h.frame([&](Context& ctx) { TimeAgo(ctx, make_id("age"), 30, o); });
    const auto t = h.text("Saved 30 seconds back");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->color, Color(0.6f, 0.6f, 0.65f, 1.0f));
    // Without the icon its 20 pixels are given up and the text starts at the widget's left edge, x
    // 10.
    EXPECT_FLOAT_EQ(t->pos.x, 10.0f);
    EXPECT_EQ(h.count<paint::CircleOutline>(), 0u);
}

// Plus signs only separate: empty pieces between, before or after them are dropped, so "+" yields
// no caps at all. At most eight pieces are kept, and the ninth and tenth of the long case are
// lost.
TEST(KeyCap, SplittingAndCaps) {
    struct Case {
        const char* keys;
        std::vector<std::string> pieces;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Shift+K", {"Ctrl", "Shift", "K"}},
        {"A++", {"A"}},
        {"+", {}},
        {"", {}},
        {"++A++B+", {"A", "B"}},
        {"1+2+3+4+5+6+7+8+9+10", {"1", "2", "3", "4", "5", "6", "7", "8"}},
    };
    for (const Case& c : cases) {
        const KeyCapPieces p = split_key_caps(c.keys);
        ASSERT_EQ(p.count, c.pieces.size()) << c.keys;
        for (std::size_t i = 0; i < p.count; ++i) EXPECT_EQ(p.pieces[i], c.pieces[i]) << c.keys;
    }

    WidgetHarness h;
    const KeyCapOptions o{12, 6, 3, 3, true};
    KeyCapResult r;
    h.frame([&](Context& ctx) { r = KeyCap(ctx, make_id("keys"), "Ctrl+Shift+K", o); });
    int caps = 0;
    int plus = 0;
    // A "+" is drawn between neighbouring caps only, so three caps give two of them.
    for (const std::string& t : h.texts()) {
        if (t == "+")
            ++plus;
        else
            ++caps;
    }
    EXPECT_EQ(caps, 3);
    EXPECT_EQ(plus, 2);
    // Widths with the fake measure (6 px per byte at 12): keys 12 + 24, 12 + 30, 12 + 6;
    // between keys "+" (5) and two gaps of 4.
    EXPECT_FLOAT_EQ(r.rect.width(), 36 + 42 + 18 + 2 * 13);
    EXPECT_FLOAT_EQ(r.rect.height(), 6 + 12 + 2);

    // The trailing separators of "A++" leave one cap, and with no neighbour no "+" is drawn
    // either.
    h.frame([&](Context& ctx) { r = KeyCap(ctx, make_id("keys"), "A++", o); });
    EXPECT_EQ(h.texts().size(), 1u);
    // The pointer rests just inside the spot where caps would start, so the missing hover comes
    // from the empty rect and not from a distant pointer.
    h.move(12, 12);
    h.frame([&](Context& ctx) { r = KeyCap(ctx, make_id("keys"), "++", o); });
    EXPECT_EQ(r.rect.width(), 0.0f);
    EXPECT_FALSE(r.hovered);
    EXPECT_EQ(h.ctx.draw_list().command_count(), 0u);
}

TEST(CopyButton, ShowsCopiedForTwoSecondsAndRestartsOnClick) {
    WidgetHarness h;
    // The caller keeps this state between frames; the time of the last click lives in it.
    CopyButtonState state;
    const CopyButtonOptions o{"Copy", "Copied!", false};
    CopyButtonResult r;
    auto frame = [&](std::uint64_t step_ms) {
        h.frame([&](Context& ctx) { r = CopyButton(ctx, make_id("copy"), state, o); }, step_ms);
    };
    frame(16);
    EXPECT_TRUE(h.text("Copy").has_value());
    EXPECT_EQ(r.rect.width(), 4 * 6 + 38.0f);
    h.press(20, 20);
    frame(16);
    h.release(20, 20);
    frame(16);
    EXPECT_TRUE(r.clicked);
    EXPECT_TRUE(r.showing_copied);
    // After a frame, now_ns still holds the time that frame ran at, so it equals the stamp the
    // click left in the state.
    const std::uint64_t clicked_at = h.now_ns;
    EXPECT_EQ(state.copied_at, static_cast<std::int64_t>(clicked_at));
    EXPECT_EQ(h.ctx.find_accessibility(make_id("copy"))->label, "Copied to clipboard");
    // The label covers a half-open span: at 1999 ms after the click it still shows, at 2000 ms it
    // is gone.
    frame(1999);
    EXPECT_TRUE(r.showing_copied);
    EXPECT_TRUE(h.text("Copied!").has_value());
    frame(1);  // exactly two seconds later
    EXPECT_FALSE(r.showing_copied);
    EXPECT_TRUE(h.text("Copy").has_value());

    // Clicking again while copied restarts the two seconds.
    h.press(20, 20);
    frame(16);
    h.release(20, 20);
    frame(16);
    frame(1500);
    h.press(20, 20);
    frame(16);
    h.release(20, 20);
    frame(16);
    // This frame is 1500 + 16 + 16 + 1500 = 3032 ms after the earlier click but only 1500 ms after
    // the latest one. Without the restart the label would have ended by now.
    frame(1500);
    EXPECT_TRUE(r.showing_copied);
}

TEST(TagChip, StylesRemoveAndClick) {
    WidgetHarness h;
    TagChipOptions o;
    o.style = 2;
    TagChipResult r;
    // The pointer is parked far away, because the checks below describe the chip at rest.
    h.move(500, 500);
    h.frame([&](Context& ctx) { r = TagChip(ctx, make_id("tag"), "GREEDY", o); });
    // Outline style at rest: only the outline and the text.
    EXPECT_EQ(h.count<paint::RectFilled>(), 0u);
    EXPECT_EQ(h.count<paint::RectOutline>(), 1u);
    EXPECT_EQ(r.rect.width(), 6 * 5.5f + 16.0f);

    o.style = 1;
    o.removable = true;
    // Text 33 wide from x 18: the remove area starts at 18 + 33 + 4 = 55.
    h.press(60, 20);
    h.frame([&](Context& ctx) { r = TagChip(ctx, make_id("tag"), "GREEDY", o); });
    h.release(60, 20);
    h.frame([&](Context& ctx) { r = TagChip(ctx, make_id("tag"), "GREEDY", o); });
    // The remove area takes the click for itself: x 60 lies right of its start at 55 and reports
    // only removed, while x 20 lies on the text and reports only clicked.
    EXPECT_TRUE(r.removed);
    EXPECT_FALSE(r.clicked);
    h.press(20, 20);
    h.frame([&](Context& ctx) { r = TagChip(ctx, make_id("tag"), "GREEDY", o); });
    h.release(20, 20);
    h.frame([&](Context& ctx) { r = TagChip(ctx, make_id("tag"), "GREEDY", o); });
    EXPECT_TRUE(r.clicked);
    EXPECT_FALSE(r.removed);
    EXPECT_EQ(h.ctx.find_accessibility(make_id("tag"))->role, AccessibilityRole::Button);

    o.style = 7;  // unknown: a black pill with black text
    h.frame([&](Context& ctx) { TagChip(ctx, make_id("tag"), "GREEDY", o); });
    EXPECT_EQ(h.commands<paint::RectFilled>()[0].color, Color(0, 0, 0, 1));
    EXPECT_EQ(h.text("GREEDY")->color, Color(0, 0, 0, 1));
}

}  // namespace about_test
