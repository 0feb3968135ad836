/*
 * Draws progress bars, rings, a circular indicator and status banners into a test harness, then
 * checks the recorded paint commands, returned rectangles, layout cursor and accessibility
 * entries. Widgets run inside h.frame, which steps a simulated clock and replaces the commands of
 * the frame before, so checks must come right after the frame they concern. Draw order matters
 * too: for a progress bar the first filled rectangle is the track and the second the fill or
 * sliding segment. The dither test calls its function directly, without a harness.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/widget_harness.hpp"
#include "zentra/paint/effects.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;

TEST(WidgetProgressBar, FractionTextAndGlow) {
    struct Case {
        float value, max;
        const char* text;
        float fill_width;  // 0: no fill drawn
    };
    // The fraction is clamped to 0..1: 150 of 100 fills the whole 200 px, -4 of 100 nothing. A max
    // of zero or less reads as 0% instead of being divided by.
    const Case cases[] = {
        {5, 0, "0%", 0},       {5, -3, "0%", 0},   {150, 100, "100%", 200},
        {50, 100, "50%", 100}, {-4, 100, "0%", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WidgetHarness h;
        ProgressBarOptions o;
        o.show_percent = true;
        o.animated = true;
        ProgressBarResult r;
        const WidgetId id = make_id("bar");
        h.frame([&](Context& ctx) { r = ProgressBar(ctx, id, c.value, c.max, "Nesting", o); });
        EXPECT_TRUE(h.text(c.text).has_value());
        EXPECT_EQ(r.rect, Rect(10, 10, 210, 10 + 16 + 8 + 16));
        const auto fills = h.commands<paint::RectFilled>();
        // The track is drawn even at 0%, so an empty bar leaves one rectangle and index 1 exists
        // only with a fill.
        EXPECT_EQ(fills.size(), c.fill_width > 0 ? 2u : 1u);
        if (c.fill_width > 0) {
            EXPECT_FLOAT_EQ(fills[1].rect.width(), c.fill_width);
        }
        // The glow only on a bar that is not (nearly) full.
        EXPECT_EQ(h.count<paint::GaussianSplat>(), c.fill_width == 100 ? 1u : 0u);
        EXPECT_EQ(h.ctx.find_accessibility(id)->value, c.text);
        EXPECT_EQ(h.ctx.find_accessibility(id)->role, AccessibilityRole::ProgressBar);
        // The cursor moves from 10 past the bar's 40 px and a gap of 8, to 58.
        EXPECT_FLOAT_EQ(h.ctx.layout().frames.back().cursor_y, 10 + 40 + 8);
    }
}

// With indeterminate set, show_percent has no effect: neither a painted text nor an accessibility
// value may claim a percentage.
TEST(WidgetProgressBar, IndeterminateSegmentSlidesWithoutText) {
    WidgetHarness h;
    ProgressBarOptions o;
    o.indeterminate = true;
    o.show_percent = true;
    const WidgetId id = make_id("busy");
    // The clock starts at 1 s: phase 0.5 + 16 ms; the segment (60) lies inside the track.
    h.frame([&](Context& ctx) { ProgressBar(ctx, id, 0, 1, "", o); });
    const auto fills = h.commands<paint::RectFilled>();
    ASSERT_EQ(fills.size(), 2u);
    // The segment runs 260 px, the 200 px track plus its own 60, so it enters and leaves fully
    // hidden. Here p is 0.508 and the left edge is 10 - 60 + 132.08 = 82.08.
    const float p = std::fmod(1.016f * 0.5f, 1.0f);
    EXPECT_NEAR(fills[1].rect.min_x, 10 - 60 + p * 260, 1e-3);
    EXPECT_EQ(h.count<paint::Text>(), 0u);
    EXPECT_TRUE(h.ctx.find_accessibility(id)->value.empty());
}

// The steady clock counts from boot. Both animations repeat within 2 s, and 40 days are a
// whole number of their periods: a machine up for 40 days must draw the same moving picture as
// one just started, not a segment and stripes that step only a few times a second.
TEST(WidgetProgressBar, AnimationsKeepMovingOnAMachineUpForWeeks) {
    struct Drawn {
        float segment = 0.0f;  // left edge of the indeterminate segment
        float stripe = 0.0f;   // left end of the second stripe of the striped bar
    };
    const auto draw_frames = [](std::uint64_t uptime_ns) {
        WidgetHarness h;
        // The clock must be set before the first frame, as each frame steps on from it.
        h.now_ns = uptime_ns;
        ProgressBarOptions busy;
        busy.indeterminate = true;
        ProgressBarOptions striped;
        striped.striped = true;
        striped.animated = true;
        std::vector<Drawn> frames;
        for (int i = 0; i < 3; ++i) {
            h.frame([&](Context& ctx) {
                ProgressBar(ctx, make_id("busy"), 0, 1, "", busy);
                ProgressBar(ctx, make_id("striped"), 0.5f, 1, "", striped);
            });
            const auto fills = h.commands<paint::RectFilled>();
            const auto lines = h.commands<paint::Line>();
            // ASSERT macros need a void function, so this lambda records the failure and returns
            // early; the size checks on the returned vectors then stop the test before indexing.
            if (fills.size() < 2 || lines.size() < 2) {
                ADD_FAILURE() << "bars not drawn";
                return frames;
            }
            // The busy bar is drawn first, so fills[1] is its segment. A line may run either way,
            // hence the smaller x of its two ends.
            frames.push_back({fills[1].rect.min_x, std::min(lines[1].p0.x, lines[1].p1.x)});
        }
        return frames;
    };
    constexpr std::uint64_t kSecond = 1'000'000'000;
    const std::vector<Drawn> fresh = draw_frames(1 * kSecond);
    // At 3,456,001 s a float can only step by 0.25 s, so a clock kept in float seconds would stand
    // still over several 16 ms frames. The extra second gives both runs the same phase.
    const std::vector<Drawn> weeks = draw_frames((40ull * 86400 + 1) * kSecond);
    ASSERT_EQ(fresh.size(), 3u);
    ASSERT_EQ(weeks.size(), 3u);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(weeks[i].segment, fresh[i].segment, 0.01f);
        EXPECT_NEAR(weeks[i].stripe, fresh[i].stripe, 0.01f);
    }
    // 16 ms a frame: the segment moves 0.008 of its 260-pixel run, the stripes 30 px a second.
    EXPECT_NEAR(fresh[1].segment - fresh[0].segment, 0.008f * 260.0f, 0.01f);
    // Two equally frozen pictures would pass the loop above, so the movement itself is checked as
    // well: 30 px/s over 0.016 s is 0.48 px.
    EXPECT_NEAR(fresh[1].stripe - fresh[0].stripe, 0.48f, 0.01f);
}

TEST(WidgetProgressRing, CentreTextPrecisionAndClamping) {
    struct Case {
        float value;
        int precision;
        const char* centre;
        const char* access;
        bool arc;
    };
    // Precision affects only the centre text: 0.4567 shows as 45.7% with one decimal, while the
    // accessibility value stays rounded to 46%. Out-of-range values clamp, and at zero only the
    // track's arc remains.
    const Case cases[] = {{0.4567f, 1, "45.7%", "46%", true},
                          {0.4567f, 0, "46%", "46%", true},
                          {-0.5f, 0, "0%", "0%", false},
                          {1.7f, 0, "100%", "100%", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        WidgetHarness h;
        ProgressRingOptions o;
        o.precision = c.precision;
        const WidgetId id = make_id("ring");
        h.frame([&](Context& ctx) { ProgressRing(ctx, id, c.value, o); });
        EXPECT_TRUE(h.text(c.centre).has_value());
        EXPECT_EQ(h.ctx.find_accessibility(id)->value, c.access);
        EXPECT_EQ(h.count<paint::Arc>(), c.arc ? 2u : 1u);
    }
}

TEST(WidgetCircularProgress, SegmentsFromTwelveOClock) {
    WidgetHarness h;
    const CircularProgressOptions o{
        40, 4, true, 12, Color(0.2f, 0.2f, 0.2f, 1), Color(0, 1, 0, 1), Color(1, 1, 1, 1)};
    CircularProgressResult r;
    h.frame([&](Context& ctx) {
        r = CircularProgress(ctx, make_id("splash"), {100, 100}, 0.25f, o);
    });
    const auto lines = h.commands<paint::Line>();
    ASSERT_EQ(lines.size(), 8u);
    // The 40 px box at (100, 100) has its centre at (120, 120), and the lines run on a radius of
    // 16: the start is y 120 - 16 = 104, the quarter turn x 120 + 16 = 136.
    EXPECT_NEAR(lines[0].p0.x, 120, 1e-3);  // 12 o'clock: straight above the centre
    EXPECT_NEAR(lines[0].p0.y, 104, 1e-3);
    EXPECT_NEAR(lines.back().p1.x, 136, 1e-3);  // a quarter turn: 3 o'clock
    EXPECT_TRUE(h.text("25%").has_value());
    EXPECT_EQ(r.rect, Rect(100, 100, 140, 140));
    EXPECT_EQ(h.ctx.layout().frames.back().cursor_y, 10);  // the layout is untouched
    h.frame([&](Context& ctx) { CircularProgress(ctx, make_id("splash"), {100, 100}, 0.0f, o); });
    EXPECT_EQ(h.count<paint::Line>(), 1u);
}

TEST(WidgetStatusBanner, PaletteLinesAndDismiss) {
    WidgetHarness h;
    StatusBannerOptions o;
    o.kind = StatusKind::Error;
    o.text_color = Color(1, 1, 0, 1);
    StatusBannerResult r;
    const WidgetId id = make_id("banner");
    h.frame([&](Context& ctx) { r = StatusBanner(ctx, id, "Sheet too small", o); });
    Color bg, border, text, icon;
    // Index 3 has to match StatusKind::Error. Only the background is compared with the palette,
    // since text_color in the options overrides the palette's text colour.
    status_palette(3, 0, &bg, &border, &text, &icon);
    EXPECT_EQ(h.commands<paint::RectFilled>()[0].color, bg);
    EXPECT_EQ(h.text("Sheet too small")->color, Color(1, 1, 0, 1));
    EXPECT_TRUE(h.text("x").has_value());
    EXPECT_EQ(r.rect.height(), 32 + 18);

    struct Case {
        float width;
        const char* message;
        float lines;
    };
    // Text area 400 - 32 - 32 = 336: 40 characters of 8.4 per line. A banner too narrow for one
    // character still shows one per line instead of an undefined count.
    const Case cases[] = {{400, "", 1}, {400, "abc", 1}, {200, "", 1}, {40, "abcd", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        StatusBannerOptions n;
        n.width = c.width;
        h.frame([&](Context& ctx) { r = StatusBanner(ctx, id, c.message, n); });
        // An empty message still takes one line, 50 px in all; "abcd" at width 40 takes four, 32 +
        // 72 = 104.
        EXPECT_EQ(r.rect.height(), 32 + c.lines * 18);
    }
    // One character more than two full lines of 40, with no space to break at, so the word itself
    // is split and a third line holds the last character.
    std::string long_text(81, 'a');
    h.frame([&](Context& ctx) { r = StatusBanner(ctx, id, long_text, {}); });
    EXPECT_EQ(r.rect.height(), 32 + 3 * 18);

    StatusBannerOptions d;
    d.dismissible = true;
    // The press at x 400 is outside the square and the release at x 385 inside it, so the
    // dismissal goes by where the button comes up. Both events are queued before the single frame
    // that reports it.
    h.press(400, 35);  // the close square: (374, 25)-(394, 45)
    h.release(385, 35);
    h.frame([&](Context& ctx) { r = StatusBanner(ctx, id, "Done", d); });
    EXPECT_TRUE(r.dismissed);
}

TEST(WidgetStatusBanner, LongMessageBreaksAtSpacesInsideTheBox) {
    // The results screen's banner: 208 wide, a message longer than its text area.
    WidgetHarness h;
    StatusBannerOptions o;
    o.kind = StatusKind::Warning;
    o.width = 208;
    const std::string message = "12 parts could not be placed on any sheet";
    StatusBannerResult r;
    h.frame([&](Context& ctx) { r = StatusBanner(ctx, make_id("warn"), message, o); });
    // Text runs from 48 to 192 px inside the banner. Those 144 px hold 17 characters of 8.4, so
    // the message breaks after "could" and "on" into three lines.
    const float text_x = r.rect.min_x + 16 + 12 + 20;
    std::string joined;
    float last_y = -1;
    for (const paint::Text& t : h.commands<paint::Text>()) {
        // The command carries a pointer and a length, so the piece is built from both rather than
        // read up to a terminator.
        const std::string piece(t.text, t.length);
        if (piece == "!") continue;  // the icon's glyph
        SCOPED_TRACE(piece);
        EXPECT_EQ(t.pos.x, text_x);
        EXPECT_GT(t.pos.y, last_y);
        last_y = t.pos.y;
        EXPECT_LE(text_x + h.ctx.text_cache().measure(piece, 14), r.rect.max_x - 16);
        EXPECT_LE(t.pos.y + 18, r.rect.max_y - 16 + 0.01f);
        EXPECT_NE(piece.front(), ' ');
        // The space at a break is not drawn. Putting one back between pieces must give the exact
        // message, which shows that nothing was lost, repeated or reordered.
        joined += (joined.empty() ? "" : " ") + piece;
    }
    EXPECT_EQ(joined, message);
    EXPECT_GE(r.rect.height(), 32 + 3 * 18);
    // Assistive tools get the message whole, not line by line.
    EXPECT_EQ(h.ctx.find_accessibility(make_id("warn"))->label, message);
}

TEST(WidgetDither, AddsCentredNoise) {
    const float* table = paint::get_dither_noise_table();
    // The noise table is 64 wide and repeats, so pixel (65, 130) reads column 1 of row 2.
    // Subtracting 0.5 lets the noise darken as well as brighten.
    const Color c = dither_color(Color(0.5f, 0.5f, 0.5f, 1), 65, 130, 1.0f / 255);
    const float d = (table[2 * 64 + 1] - 0.5f) / 255;
    EXPECT_FLOAT_EQ(c.r, 0.5f + d);
    // A strength of 10 could push white far above 1, so the result must be clamped; alpha stays as
    // given.
    const Color high = dither_color(Color(1, 1, 1, 0.5f), 0, 0, 10);
    EXPECT_LE(high.r, 1.0f);
    EXPECT_EQ(high.a, 0.5f);
}

}  // namespace
