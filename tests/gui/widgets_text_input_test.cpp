#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;

const WidgetId kField = make_id("field");
// The body's rectangle in these tests: text starts at x 5, 7 px per byte.
const Rect kFieldRect = Rect::from_xywh(0, 0, 200, 24);

// A field driven with synthetic events, with a fake clipboard.
struct FieldRig {
    WidgetHarness h;
    std::string text;
    std::string clipboard;
    TextInputOptions opt;
    WidgetResult last;

    FieldRig() {
        h.ctx.input().get_clipboard = [this] { return clipboard; };
        h.ctx.input().set_clipboard = [this](const std::string& t) { clipboard = t; };
        h.focus(kField);
    }
    WidgetResult run(TextInputEvents ev = {}) {
        if (ev.pointer.x == 0 && ev.pointer.y == 0) ev.pointer = Vec2(500, 500);
        h.frame([&](Context& ctx) {
            last = TextInputBox(ctx, kField, &text, kFieldRect, ev, true, opt);
        });
        return last;
    }
    WidgetResult type(const std::vector<std::uint32_t>& cps) {
        TextInputEvents ev;
        ev.typed = cps;
        return run(ev);
    }
    void type_each(std::u32string_view s) {
        for (char32_t c : s) type({static_cast<std::uint32_t>(c)});
    }
    const WidgetState& st() const { return *h.ctx.find_widget_state(kField); }
    std::string selected() const {
        const std::size_t a = std::min(st().selection_anchor, st().selection_end);
        const std::size_t b = std::max(st().selection_anchor, st().selection_end);
        return text.substr(a, b - a);
    }
};

TEST(TextUtf8, CharLengthValidatesEveryForm) {
    struct Case {
        std::string text;
        std::size_t offset, expect;
    };
    const Case cases[] = {
        {"a", 0, 1},
        {"a", 1, 0},                 // at the end
        {"\xC3\xA4", 0, 2},          // ä
        {"\xC3\xA4", 1, 0},          // continuation byte
        {"\xC1\xBF", 0, 0},          // overlong two-byte form
        {"\xE2\x82\xAC", 0, 3},      // €
        {"\xE0\x9F\xBF", 0, 0},      // overlong three-byte form
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xE2\x82", 0, 0},          // cut short
        {"\xF0\x9F\x98\x80", 0, 4},  // an emoji
        {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
        {"\xF0\x9F\x98", 0, 0},      // cut short
        {"\xF8\x80\x80\x80\x80", 0, 0},
        {"\xC3\x41", 0, 0},  // lead byte without its continuation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(utf8_char_length(c.text, c.offset), c.expect);
    }
}

TEST(TextUtf8, IndexOffsetBoundariesAndEncodingAgree) {
    const std::string t = "h\xC3\xA9llo \xE2\x82\xAC\xFFx";  // h é l l o ' ' € <invalid> x
    EXPECT_EQ(utf8_length(t), 9u);
    EXPECT_EQ(utf8_byte_offset(t, 2), 3u);
    EXPECT_EQ(utf8_byte_offset(t, 100), t.size());
    EXPECT_EQ(utf8_char_index(t, 3), 2u);
    EXPECT_EQ(utf8_char_index(t, 2), 2u);  // inside é: counts é
    // Walking forward and back visits the same boundaries, invalid bytes one at a time.
    std::vector<std::size_t> fwd{0};
    while (fwd.back() < t.size()) fwd.push_back(utf8_next_boundary(t, fwd.back()));
    EXPECT_EQ(fwd, (std::vector<std::size_t>{0, 1, 3, 4, 5, 6, 7, 10, 11, 12}));
    std::vector<std::size_t> back{t.size()};
    while (back.back() > 0) back.push_back(utf8_prev_boundary(t, back.back()));
    EXPECT_EQ(std::vector<std::size_t>(back.rbegin(), back.rend()), fwd);
    // A stray continuation byte is a character of its own, never joined to what precedes it.
    const std::string stray = "a\x80\x80";
    EXPECT_EQ(utf8_prev_boundary(stray, 3), 2u);
    EXPECT_EQ(utf8_floor_boundary(t, 2), 1u);
    EXPECT_EQ(utf8_encode(0x41), "A");
    EXPECT_EQ(utf8_encode(0xE9), "\xC3\xA9");
    EXPECT_EQ(utf8_encode(0x20AC), "\xE2\x82\xAC");
    EXPECT_EQ(utf8_encode(0x1F600), "\xF0\x9F\x98\x80");
    EXPECT_EQ(utf8_encode(0x110000), "");
}

TEST(TextUtf8, WordBoundaries) {
    const std::string t = "foo bar, b\xC3\xA4z";
    EXPECT_EQ(next_word_boundary(t, 0), 4u);
    EXPECT_EQ(next_word_boundary(t, 4), 9u);  // over "bar, "
    EXPECT_EQ(next_word_boundary(t, 9), t.size());
    EXPECT_EQ(prev_word_boundary(t, t.size()), 9u);
    EXPECT_EQ(prev_word_boundary(t, 9), 4u);
    EXPECT_EQ(prev_word_boundary(t, 2), 0u);
    EXPECT_EQ(prev_word_boundary("foo bar ", 8), 4u);
}

TEST(TextUtf8, PasteCleaningForOneLine) {
    EXPECT_EQ(clean_single_line_paste("a\r\nb\tc\x01\x7F"
                                      "d\xFF\xC3\xA9\xC2\x85"),
              "a b cd\xC3\xA9");
    EXPECT_EQ(clean_single_line_paste("\xE2\x82"), "");
}

TEST(TextInputField, MaxLengthCountsCharactersAndKeepsEveryTypedCodePoint) {
    FieldRig f;
    f.opt.max_length = 3;
    // All code points of one frame go in, in order, each under the limit.
    EXPECT_TRUE(f.type({U'ä', U'ö', U'ü', U'x'}).has(kWidgetChanged));
    EXPECT_EQ(f.text, "äöü");
    EXPECT_FALSE(f.type({U'y'}).has(kWidgetChanged));
    EXPECT_EQ(f.text, "äöü");
    // A selected character in a full field is replaced.
    TextInputEvents sel;
    sel.left = sel.shift = true;
    f.run(sel);
    f.type({U'z'});
    EXPECT_EQ(f.text, "äöz");

    FieldRig g;  // no limit: two characters in one frame both land
    g.type({U'a', U'b'});
    EXPECT_EQ(g.text, "ab");
    g.type({0x110000, 0xD800, 0x07});  // no encoding, a surrogate, a control character
    EXPECT_EQ(g.text, "ab");
}

TEST(TextInputField, PasteIsCutToTheRoomLeft) {
    struct Case {
        std::string start, clip;
        std::size_t max;
        bool select_last_two;
        std::string expect;
    };
    const Case cases[] = {
        {"", "abcdef", 4, false, "abcd"},
        {"wxyz", "abcdef", 4, true, "wxab"},
        {"wxyz", "abc", 4, false, "wxyz"},
        {"", "\xC3\xA4\xC3\xB6\xC3\xBC", 2, false, "\xC3\xA4\xC3\xB6"},  // never splits ö
        {"", "one\ntwo", 0, false, "one two"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        FieldRig f;
        f.text = c.start;
        f.clipboard = c.clip;
        f.opt.max_length = c.max;
        TextInputEvents end;
        end.end = true;
        f.run(end);
        if (c.select_last_two) {
            TextInputEvents sel;
            sel.left = sel.shift = true;
            f.run(sel);
            f.run(sel);
        }
        TextInputEvents paste;
        paste.paste = true;
        const bool changed = f.run(paste).has(kWidgetChanged);
        EXPECT_EQ(f.text, c.expect);
        EXPECT_EQ(changed, c.start != c.expect);
    }
}

TEST(TextInputField, UndoKeepsThirtyTwoStepsAndRedoRestores) {
    FieldRig f;
    f.type_each(U"abcdefghijklmnopqrstuvwxyz0123456");  // 33 characters
    ASSERT_EQ(f.text.size(), 33u);
    TextInputEvents undo;
    undo.undo = true;
    for (int i = 0; i < 32; ++i) f.run(undo);
    EXPECT_EQ(f.text, "a");
    EXPECT_FALSE(f.run(undo).has(kWidgetChanged));
    EXPECT_EQ(f.text, "a");
    TextInputEvents redo;
    redo.redo = true;
    f.run(redo);
    EXPECT_EQ(f.text, "ab");
    EXPECT_EQ(f.st().caret, 2u);
    f.run(undo);
    f.type({U'Q'});  // a new edit clears the redo history
    EXPECT_FALSE(f.run(redo).has(kWidgetChanged));
    EXPECT_EQ(f.text, "aQ");
}

TEST(TextInputField, TextReplacedByTheCallerDropsTheHistories) {
    // "abc" typed, then one step undone (a redo step left); then the caller may put other text
    // in the field, while it is shown or while it is not.
    struct Case {
        const char* what;
        const char* caller_text;  // nullptr: the caller leaves the text alone
        bool submitted_meanwhile;
        const char* after_undo;
        const char* after_redo;
    };
    const Case cases[] = {
        {"text left alone", nullptr, true, "a", "abc"},
        {"text left alone while the field is not shown", nullptr, false, "a", "abc"},
        {"text replaced", "output.nc", true, "output.nc", "output.nc"},
        {"text replaced while the field is not shown", "7", false, "7", "7"},
        {"text emptied", "", true, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FieldRig f;
        f.type_each(U"abc");
        TextInputEvents undo;
        undo.undo = true;
        TextInputEvents redo;
        redo.redo = true;
        f.run(undo);
        ASSERT_EQ(f.text, "ab");
        if (c.caller_text != nullptr) f.text = c.caller_text;
        if (c.submitted_meanwhile)
            f.run();
        else
            f.h.frame([](Context&) {});
        f.run(undo);
        EXPECT_EQ(f.text, c.after_undo);
        f.run(redo);
        f.run(redo);
        EXPECT_EQ(f.text, c.after_redo);
    }
    // Typing after a replacement starts a history of the new text.
    FieldRig f;
    f.type_each(U"ab");
    f.text = "x";
    TextInputEvents end;
    end.end = true;
    f.run(end);
    f.type({U'y'});
    TextInputEvents undo;
    undo.undo = true;
    f.run(undo);
    EXPECT_EQ(f.text, "x");
    EXPECT_FALSE(f.run(undo).has(kWidgetChanged));
    EXPECT_EQ(f.text, "x");
}

TEST(TextInputField, PasswordMasksCharactersAndRefusesCopyAndCut) {
    FieldRig f;
    f.opt.password = true;
    f.text = "h\xC3\xA9llo";
    f.clipboard = "keep";
    TextInputEvents ev;
    ev.select_all = ev.copy = true;
    f.run(ev);
    EXPECT_EQ(f.clipboard, "keep");
    TextInputEvents cut;
    cut.cut = true;
    f.run(cut);
    EXPECT_EQ(f.text, "h\xC3\xA9llo");
    EXPECT_EQ(f.clipboard, "keep");
    EXPECT_TRUE(f.h.text("*****").has_value());
    EXPECT_EQ(f.h.ctx.find_accessibility(kField)->value, "*****");
    // The caret after "hé" stands after two '*': x = 5 + 2 x 7.
    TextInputEvents home;
    home.home = true;
    f.run(home);
    TextInputEvents right;
    right.right = true;
    f.run(right);
    f.run(right);
    EXPECT_EQ(f.st().caret, 3u);
    f.h.now_ns = 4'000'000'000;  // the caret's visible half-second
    f.run();
    const auto lines = f.h.commands<paint::Line>();
    ASSERT_FALSE(lines.empty());
    EXPECT_FLOAT_EQ(lines.back().p0.x, 5.0f + 14.0f);
}

// A text wider than the field (190 px of room, 27 bytes) is cut at the field's edges and
// scrolled so that the caret stays inside it; a click hits the text where it was drawn.
TEST(TextInputField, LongTextScrollsToTheCaretAndStaysInsideTheField) {
    FieldRig f;
    f.h.now_ns = 4'000'000'000;                                // the caret's visible half-second
    f.type_each(U"abcdefghijklmnopqrstuvwxyz0123456789ABCD");  // 40 bytes, 280 px
    f.h.now_ns = 4'000'000'000;
    f.run();
    struct Case {
        const char* step;
        TextInputEvents ev;
        float text_x;  // where the text command starts
        std::size_t caret;
    };
    TextInputEvents home;
    home.home = true;
    TextInputEvents end;
    end.end = true;
    TextInputEvents left;
    left.left = true;
    for (const Case& c : {Case{"typed to the end", {}, 5.0f - 90.0f, 40},
                          Case{"home", home, 5.0f, 0}, Case{"end", end, 5.0f - 90.0f, 40},
                          Case{"left stays in sight", left, 5.0f - 90.0f, 39}}) {
        SCOPED_TRACE(c.step);
        f.h.now_ns = 4'000'000'000;
        f.run(c.ev);
        EXPECT_EQ(f.st().caret, c.caret);
        const auto texts = f.h.commands<paint::Text>();
        ASSERT_FALSE(texts.empty());
        EXPECT_FLOAT_EQ(texts.back().pos.x, c.text_x);
        const auto lines = f.h.commands<paint::Line>();
        ASSERT_FALSE(lines.empty());
        EXPECT_GE(lines.back().p0.x, kFieldRect.min_x);
        EXPECT_LE(lines.back().p0.x, kFieldRect.max_x);
        const auto clips = f.h.commands<paint::SetClipRect>();
        ASSERT_FALSE(clips.empty());
        EXPECT_LE(clips.back().rect.max_x, kFieldRect.max_x);
        EXPECT_EQ(f.h.count<paint::SetClipRect>(), f.h.count<paint::PopClipRect>());
    }
    // Scrolled by 90 px, a click at x 100 lands on the boundary after 26 bytes (x 182 in the
    // text), not after 13 as in the unscrolled text.
    TextInputEvents click;
    click.pointer = Vec2(100, 12);
    click.click = true;
    f.run(click);
    EXPECT_EQ(f.st().caret, 26u);
    // A short text is drawn at the field's inset without a clip.
    f.text = "short";
    f.run(home);
    EXPECT_FLOAT_EQ(f.h.commands<paint::Text>().back().pos.x, 5.0f);
    EXPECT_EQ(f.h.count<paint::SetClipRect>(), 0u);
}

TEST(TextInputField, KeysEditAndMoveByCharacterAndWord) {
    struct Case {
        const char* name;
        std::string start;
        TextInputEvents ev;
        std::string expect_text;
        std::size_t expect_caret;
    };
    const auto keys = [](auto set) {
        TextInputEvents e;
        set(e);
        return e;
    };
    const Case cases[] = {
        {"ctrl+backspace", "foo bar ", keys([](auto& e) { e.backspace = e.ctrl = true; }), "foo ",
         4},
        {"backspace a character", "h\xC3\xA9", keys([](auto& e) { e.backspace = true; }), "h", 1},
        {"ctrl+left", "foo bar", keys([](auto& e) { e.left = e.ctrl = true; }), "foo bar", 4},
        {"left", "h\xC3\xA9", keys([](auto& e) { e.left = true; }), "h\xC3\xA9", 1},
        {"home", "abc", keys([](auto& e) { e.home = true; }), "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FieldRig f;
        f.text = c.start;
        TextInputEvents end;
        end.end = true;
        f.run(end);
        f.run(c.ev);
        EXPECT_EQ(f.text, c.expect_text);
        EXPECT_EQ(f.st().caret, c.expect_caret);
    }
    // Delete at the end and Backspace at the start take no snapshot.
    FieldRig f;
    f.text = "ab";
    TextInputEvents end;
    end.end = true;
    f.run(end);
    TextInputEvents del;
    del.del = true;
    EXPECT_FALSE(f.run(del).has(kWidgetChanged));
    TextInputEvents home;
    home.home = true;
    f.run(home);
    TextInputEvents bs;
    bs.backspace = true;
    EXPECT_FALSE(f.run(bs).has(kWidgetChanged));
    EXPECT_TRUE(f.st().undo_texts.empty());
    EXPECT_EQ(f.text, "ab");
    // Shift+Left selects the character before the caret; Left then collapses to its start.
    f.run(end);
    TextInputEvents sl;
    sl.left = sl.shift = true;
    f.run(sl);
    EXPECT_EQ(f.selected(), "b");
    TextInputEvents l;
    l.left = true;
    f.run(l);
    EXPECT_EQ(f.selected(), "");
    EXPECT_EQ(f.st().caret, 1u);
}

TEST(TextInputField, EnterReportsAndDropsTheFocus) {
    FieldRig f;
    f.text = "x";
    f.h.now_ns = 3'000'000'000;
    TextInputEvents ev;
    ev.enter = true;
    const WidgetResult r = f.run(ev);
    EXPECT_TRUE(r.has(kWidgetEnterPressed));
    EXPECT_FALSE(r.has(kWidgetFocused));
    EXPECT_FALSE(f.h.ctx.is_focused(kField));
    EXPECT_EQ(f.h.count<paint::Line>(), 0u);  // no caret in that frame
}

TEST(TextInputField, ClicksPlaceCaretAndSelectWordsOrAll) {
    // "foo bar baz": bytes at 5 + 7 i.
    FieldRig f;
    f.text = "foo bar baz";
    f.h.ctx.set_focus(kNoId);
    TextInputEvents click;
    click.click = true;
    click.pointer = Vec2(5 + 7 * 5 + 2, 12);  // nearest boundary 5
    EXPECT_TRUE(f.run(click).has(kWidgetFocused));
    EXPECT_EQ(f.st().caret, 5u);

    TextInputEvents dbl = click;
    dbl.double_click = true;
    dbl.pointer = Vec2(5 + 7 * 7 + 5, 12);  // on the space after "bar": the next word
    f.run(dbl);
    EXPECT_EQ(f.selected(), "baz");
    dbl.pointer = Vec2(5 + 7 * 3, 12);  // just after "foo": that word
    f.run(dbl);
    EXPECT_EQ(f.selected(), "foo");

    TextInputEvents tri = dbl;
    tri.triple_click = true;
    f.run(tri);
    EXPECT_EQ(f.selected(), "foo bar baz");
    EXPECT_EQ(f.st().caret, f.text.size());

    // A press, a drag and a release keep the dragged selection.
    TextInputEvents press;
    press.pressed = press.button_down = true;
    press.pointer = Vec2(5, 12);
    f.run(press);
    TextInputEvents drag;
    drag.button_down = true;
    drag.pointer = Vec2(5 + 7 * 3, 12);
    f.run(drag);
    TextInputEvents up;
    up.click = true;
    up.pointer = drag.pointer;
    f.run(up);
    EXPECT_EQ(f.selected(), "foo");
}

TEST(TextInputField, ReadOnlyRefusesEditsButCopies) {
    FieldRig f;
    f.opt.read_only = true;
    f.text = "abc";
    TextInputEvents ev;
    ev.select_all = ev.copy = true;
    f.run(ev);
    EXPECT_EQ(f.clipboard, "abc");
    f.clipboard = "zz";
    TextInputEvents edits;
    edits.paste = edits.cut = edits.backspace = true;
    std::vector<std::uint32_t> typed{U'q'};
    edits.typed = typed;
    EXPECT_FALSE(f.run(edits).has(kWidgetChanged));
    EXPECT_EQ(f.text, "abc");
}

TEST(TextInputField, ShortenedTextNeverLeavesTheCaretInsideACharacter) {
    FieldRig f;
    f.text = "abcdef";
    TextInputEvents end;
    end.end = true;
    f.run(end);
    f.text = "a\xE2\x82\xAC";  // the caller replaced it: offset 6 is past the end, 2 inside €
    f.run();
    EXPECT_EQ(f.st().caret, 4u);
    f.text =
        "a\xE2\x82\xAC"
        "bcd";
    f.h.ctx.widget_state(kField).caret = 2;
    f.type({U'x'});
    EXPECT_EQ(f.text,
              "ax\xE2\x82\xAC"
              "bcd");
}

TEST(TextInputField, PlacedFieldReadsTheContextInput) {
    WidgetHarness h;
    std::string text;
    std::string clip = "pasted";
    h.ctx.input().get_clipboard = [&] { return clip; };
    h.ctx.input().set_clipboard = [&](const std::string& t) { clip = t; };
    const auto frame = [&] {
        WidgetResult r;
        h.frame([&](Context& ctx) { r = TextInput(ctx, kField, &text, 200, false, "Name"); });
        return r;
    };
    frame();
    EXPECT_TRUE(h.text("Name").has_value());  // the placeholder while empty and unfocused
    EXPECT_TRUE(h.in_focus_list(kField));
    const WidgetState* s = h.ctx.find_widget_state(kField);
    const float cx = s->x + 10, cy = s->y + 10;
    EXPECT_EQ(s->h, 24.0f);
    h.press(cx, cy);
    frame();
    h.release(cx, cy);
    EXPECT_TRUE(frame().has(kWidgetFocused));
    h.ctx.input().on_char(U'h');
    h.ctx.input().on_char(U'i');
    frame();
    EXPECT_EQ(text, "hi");
    h.key(kKeyLeftControl, kModControl);
    h.key(kKeyV, kModControl);
    frame();
    EXPECT_EQ(text, "hipasted");
    h.key(kKeyZ, kModControl);
    frame();
    EXPECT_EQ(text, "hi");
    h.ctx.input().on_key(kKeyLeftControl, KeyAction::Release, 0);
    h.key(kKeyEnter);
    EXPECT_TRUE(frame().has(kWidgetEnterPressed));
}

TEST(TextInputField, ArrowKeysMoveTheCaretNotTheFocus) {
    // A field with neighbours on every side: the arrows edit in the field, and what is typed
    // next still goes into it. Tab still moves on.
    WidgetHarness h;
    std::string texts[5] = {"ab", "", "", "", ""};
    const WidgetId ids[5] = {kField, make_id("left"), make_id("right"), make_id("above"),
                             make_id("below")};
    const Vec2 at[5] = {{200, 100}, {0, 100}, {400, 100}, {200, 0}, {200, 200}};
    const auto frame = [&] {
        h.frame([&](Context& ctx) {
            for (int i = 0; i < 5; ++i) {
                ctx.layout().set_cursor(at[i].x, at[i].y);
                TextInput(ctx, ids[i], &texts[i], 150);
            }
        });
    };
    frame();
    h.focus(kField);
    h.key(kKeyEnd);
    frame();
    const int keys[4] = {kKeyLeft, kKeyUp, kKeyRight, kKeyDown};
    for (const int key : keys) {
        SCOPED_TRACE(key);
        h.key(key);
        frame();
        h.ctx.input().on_key(key, KeyAction::Release, 0);
        EXPECT_TRUE(h.ctx.is_focused(kField));
    }
    EXPECT_EQ(h.ctx.find_widget_state(kField)->caret, 2u);  // left once, right once
    h.key(kKeyLeft);
    frame();
    h.ctx.input().on_char(U'x');
    frame();
    EXPECT_EQ(texts[0], "axb");
    h.key(kKeyTab);
    frame();
    EXPECT_FALSE(h.ctx.is_focused(kField));
}

TEST(TextInputField, TabIntoAFieldSelectsItsTextAndTypingReplacesIt) {
    // Two quantity fields: the second is reached by Tab, not by a click that places the caret.
    WidgetHarness h;
    std::string first = "25", second = "1";
    const WidgetId other = make_id("other");
    const auto frame = [&] {
        h.frame([&](Context& ctx) {
            ctx.layout().set_cursor(0, 0);
            TextInput(ctx, kField, &first, 50);
            ctx.layout().set_cursor(0, 40);
            TextInput(ctx, other, &second, 50);
        });
    };
    frame();
    h.focus(kField);
    frame();
    h.key(kKeyTab);
    frame();
    ASSERT_TRUE(h.ctx.is_focused(other));
    h.ctx.input().on_char(U'9');
    frame();
    EXPECT_EQ(second, "9");
    // Only on arrival: the next character goes after it.
    h.ctx.input().on_char(U'0');
    frame();
    EXPECT_EQ(second, "90");
    // A click into a field places the caret and selects nothing.
    h.ctx.input().on_key(kKeyTab, KeyAction::Release, 0);
    const WidgetState* s = h.ctx.find_widget_state(kField);
    h.press(s->x + 5 + 7, s->y + 10);  // after the "2"
    frame();
    h.release(s->x + 5 + 7, s->y + 10);
    frame();
    ASSERT_TRUE(h.ctx.is_focused(kField));
    h.ctx.input().on_char(U'7');
    frame();
    EXPECT_EQ(first, "275");
}

}  // namespace
