#include <gtest/gtest.h>

#include <cstring>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;
using Line = TextMeasureCache::Line;

TEST(WidgetText, WrapLinesBreaksAtSpacesNewlinesAndInsideLongWords) {
    struct Case {
        const char* text;
        float wrap;
        std::vector<std::string> lines;
    };
    // Fake text: 7 px per byte at size 14.
    const Case cases[] = {
        {"ab cd", 25, {"ab", "cd"}},  // "ab c" (28) overflows; the space goes
        {"ab cd", 20, {"ab", "cd"}},  // "ab " (21) overflows at the space itself
        {"ab cd", 100, {"ab cd"}},
        {"a\n\nb", 100, {"a", "", "b"}},
        {"a\n", 100, {"a"}},
        {"abcdefgh", 20, {"ab", "cd", "ef", "gh"}},  // a long word breaks between bytes
        {"abc", 1, {"a", "b", "c"}},                 // at least one byte per line
        // ...but never between the bytes of one letter (a file name in Greek or with a euro
        // sign would show two unknown glyphs at the break); a broken sequence goes bytewise.
        {"\xCE\xB1\xCE\xB2\xCE\xB3", 25, {"\xCE\xB1", "\xCE\xB2", "\xCE\xB3"}},
        {"\xE2\x82\xAC\xE2\x82\xAC", 30, {"\xE2\x82\xAC", "\xE2\x82\xAC"}},
        {"\xCE\xB1\xCE", 20, {"\xCE\xB1", "\xCE"}},
        {"\xCE"
         "ab",
         10,
         {"\xCE", "a", "b"}},
        {"", 100, {}},
        {"abc", 0, {}},
    };
    Context ctx;
    ctx.text_cache().width = &zentra::test::fake_text_width;
    static int tag;
    ctx.text_cache().user = &tag;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        for (const Line& l : ctx.text_cache().wrap_lines(c.text, c.wrap, 14))
            got.emplace_back(std::string_view(c.text).substr(l.offset, l.length));
        EXPECT_EQ(got, c.lines);
    }
    EXPECT_EQ(ctx.text_cache().measure_wrapped("ab cd", 25, 14), Vec2(14, 2 * 14 * 1.2f));
    EXPECT_EQ(ctx.text_cache().measure_wrapped("", 25, 14), Vec2(0, 0));
    EXPECT_EQ(ctx.text_cache().measure_size("abc", 10), Vec2(15, 12));
}

TEST(WidgetText, FingerprintIsWyhashFinalThree) {
    // Published test vectors of the hash (seed = index).
    struct Vec {
        const char* text;
        std::uint64_t seed, hash;
    };
    const Vec vectors[] = {
        {"", 0, 0x42bc986dc5eec4d3ull},
        {"a", 1, 0x84508dc903c31551ull},
        {"abc", 2, 0x0bc54887cfc9ecb1ull},
        {"message digest", 3, 0x6e2ff3298208a67cull},
        {"abcdefghijklmnopqrstuvwxyz", 4, 0x9a64e42e897195b9ull},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", 5,
         0x9199383239c32554ull},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", 6,
         0x7c1ccf6bba30f5a5ull},
    };
    for (const Vec& v : vectors) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(detail::wyhash(v.text, std::strlen(v.text), v.seed), v.hash);
    }
    EXPECT_EQ(text_fingerprint("abc"), detail::wyhash("abc", 3, 0x0123456789ABCDEFull));
}

TEST(WidgetLabel, PlacesAlignsAndRecords) {
    WidgetHarness h;
    const WidgetId id = make_id("lbl");
    // A wrapped, right-aligned label is as wide as the wrap width; each line is aligned in it.
    h.frame([&](Context& ctx) {
        LabelEx(ctx, id, "ab cd", Color(1, 0, 0, 1), 100.0f, std::nullopt, kAlignRight);
    });
    const WidgetState* s = h.ctx.find_widget_state(id);
    EXPECT_EQ(s->w, 100);
    EXPECT_EQ(s->h, std::round(14 * 1.2f));
    auto texts = h.commands<paint::Text>();
    ASSERT_EQ(texts.size(), 1u);  // "ab cd" fits in 100
    EXPECT_FLOAT_EQ(texts[0].pos.x, 10 + 100 - 35);

    h.frame([&](Context& ctx) {
        LabelEx(ctx, id, "ab cd", Color(1, 0, 0, 1), 20.0f, std::nullopt, kAlignCenter);
    });
    texts = h.commands<paint::Text>();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FLOAT_EQ(texts[0].pos.x, 10 + (20 - 14) / 2.0f);
    EXPECT_FLOAT_EQ(texts[1].pos.y - texts[0].pos.y, 14 * 1.2f);

    // Fixed width centred, no wrap; empty text still takes one line; wrap width 0 is 0 x 0.
    h.frame([&](Context& ctx) {
        LabelEx(ctx, id, "abc", Color(1, 1, 1, 1), std::nullopt, 61.0f, kAlignCenter);
        Label(ctx, make_id("empty"), "");
        LabelEx(ctx, make_id("zero"), "abc", Color(1, 1, 1, 1), 0.0f);
    });
    ASSERT_EQ(h.count<paint::Text>(), 1u);
    EXPECT_FLOAT_EQ(h.commands<paint::Text>()[0].pos.x, std::trunc(10 + (61 - 21) / 2.0f));
    EXPECT_EQ(h.ctx.find_widget_state(make_id("empty"))->h, 17);
    EXPECT_EQ(h.ctx.find_widget_state(make_id("zero"))->w, 0);
    EXPECT_EQ(h.ctx.find_widget_state(make_id("zero"))->h, 0);
    EXPECT_EQ(h.ctx.find_accessibility(id)->role, AccessibilityRole::Label);
    EXPECT_EQ(h.ctx.find_accessibility(id)->label, "abc");

    // The same id and text in another colour changes the interaction record differently.
    std::uint64_t states[2];
    for (int i = 0; i < 2; ++i) {
        WidgetHarness k;
        k.frame([&](Context& ctx) { LabelEx(ctx, id, "abc", Color(i, 0, 0, 1)); });
        states[i] = k.ctx.hasher().state;
    }
    EXPECT_NE(states[0], states[1]);
}

TEST(WidgetTooltip, NotShownWhileTheLayoutIsDisabled) {
    // A dialog over the target disables the layout: resting the pointer there, however long,
    // shows no hint over the dialog, and the wait starts afresh once the dialog is gone.
    WidgetHarness h;
    const WidgetId id = make_id("tip");
    const Rect target(100, 100, 140, 120);
    bool shown = true;
    auto run = [&](std::uint64_t step_ms, bool disabled) {
        h.frame(
            [&](Context& ctx) {
                ctx.layout().disabled = disabled;
                shown = Tooltip(ctx, id, "Hint", target, 500);
                ctx.layout().disabled = false;
            },
            step_ms);
    };
    h.move(110, 110);
    run(16, true);
    run(2000, true);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(h.text("Hint", 3).has_value());
    EXPECT_EQ(h.count<paint::RectFilled>(3), 0u);
    run(16, false);
    EXPECT_FALSE(shown);
    run(500, false);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(h.text("Hint", 3).has_value());
}

TEST(WidgetTooltip, ShowsAfterTheDelayAndStaysInsideTheWindow) {
    WidgetHarness h;
    const WidgetId id = make_id("tip");
    const Rect target(100, 100, 140, 120);
    bool shown = false;
    auto run = [&](std::uint64_t step_ms, const Rect& t) {
        h.frame([&](Context& ctx) { shown = Tooltip(ctx, id, "Hint", t, 500); }, step_ms);
    };
    h.move(110, 110);
    run(16, target);
    EXPECT_FALSE(shown);
    run(499, target);
    EXPECT_FALSE(shown);
    run(1, target);
    EXPECT_TRUE(shown);
    ASSERT_EQ(h.count<paint::RectFilled>(3) > 0, true);
    EXPECT_TRUE(h.text("Hint", 3).has_value());
    EXPECT_EQ(h.ctx.draw_list().current_layer(), 0u);
    // Box: width 28 + 6, height 20, centred under the target, 10 below.
    const paint::Text t = *h.text("Hint", 3);
    EXPECT_EQ(t.pos, Vec2(std::round(120 - 17.0f) + 3, 130 + 3));

    // Leaving restarts the delay.
    h.move(10, 10);
    run(16, target);
    EXPECT_FALSE(shown);
    h.move(110, 110);
    run(16, target);
    run(400, target);
    EXPECT_FALSE(shown);
    run(100, target);
    EXPECT_TRUE(shown);

    // Near the bottom it flips above; near the right it keeps a 4 px margin.
    const Rect corner(1900, 1070, 1915, 1078);
    h.move(1905, 1075);
    run(16, corner);
    run(600, corner);
    ASSERT_TRUE(shown);
    const paint::Text c = *h.text("Hint", 3);
    EXPECT_EQ(c.pos.x - 3 + 34, 1920 - 4);
    EXPECT_EQ(c.pos.y - 3 + 20, 1070 - 10);
    EXPECT_EQ(h.ctx.find_accessibility(id)->role, AccessibilityRole::Tooltip);
}

}  // namespace
