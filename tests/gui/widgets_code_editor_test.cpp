/*
 * Checks the code editor at two levels: the text and token helpers called directly, and the whole
 * widget driven frame by frame through a small rig. The rig owns the text, the editor state, the
 * options and a fake clipboard, and passes the same text and state to every frame, so caret,
 * scroll position, undo history and line index carry over between steps. Events are queued first
 * and take effect in the next run. Tests that type or use shortcuts give the editor the focus
 * beforehand.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/widget_harness.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;
using zentra::test::WidgetHarness;

const WidgetId kEditor = make_id("editor");

// An editor at (10, 10), 600 x 400, font 10 (line height 14), 8 px per character: 27 lines show.
struct EditorRig {
    WidgetHarness h;
    std::string text;
    CodeEditorState st;
    CodeEditorOptions opt;
    std::string clipboard;
    CodeEditorResult last;

    EditorRig() {
        opt.font_size = 10;
        opt.char_width = 8;
        // Both clipboard handlers hold the rig's own address, so a rig must stay where it was
        // built; a copy would still read and write the clipboard of the first one.
        h.ctx.input().get_clipboard = [this] { return clipboard; };
        h.ctx.input().set_clipboard = [this](const std::string& t) { clipboard = t; };
    }
    // The step is the time the frame advances the clock by, which decides whether neighbouring
    // edits share an undo step.
    CodeEditorResult run(std::uint64_t step_ms = 16) {
        h.frame([&](Context& ctx) { last = CodeEditor(ctx, kEditor, &text, st, opt); }, step_ms);
        return last;
    }
    // The keys go down with the modifier first and one frame handles them. The releases are queued
    // after that frame, so a repeated shortcut such as forty undos in a row begins with the keys
    // up each time.
    void ctrl_key(int key, bool shift = false) {
        h.key(kKeyLeftControl, kModControl);
        if (shift) h.key(kKeyLeftShift, kModControl | kModShift);
        h.key(key, kModControl | (shift ? kModShift : 0));
        run();
        h.ctx.input().on_key(key, KeyAction::Release, 0);
        h.ctx.input().on_key(kKeyLeftControl, KeyAction::Release, 0);
        if (shift) h.ctx.input().on_key(kKeyLeftShift, KeyAction::Release, 0);
    }
    void type(char c, std::uint64_t step_ms = 16) {
        h.ctx.input().on_char(static_cast<std::uint32_t>(c));
        run(step_ms);
    }
    // The line numbers drawn.
    std::vector<std::string> mono_texts() const {
        std::vector<std::string> out;
        for (const paint::Text& t : h.commands<paint::Text>()) {
            const std::string s(t.text, static_cast<std::size_t>(t.length));
            // Keeps any drawn text made up of digits alone. Code text that is a bare number would
            // be counted too, so the programs used with this have words such as X12, which are
            // drawn as one token.
            if (s.find_first_not_of("0123456789") == std::string::npos) out.push_back(s);
        }
        return out;
    }
};

std::string token_text(std::string_view line, const CodeToken& t) {
    return std::string(line.substr(t.start, t.length));
}

TEST(CodeEditorText, LinesAndOffsets) {
    EXPECT_EQ(split_lines("").size(), 1u);
    EXPECT_EQ(split_lines("a\n").size(), 2u);
    EXPECT_EQ(split_lines("a\r\nb")[0], "a\r");
    const std::string t = "ab\ncde\n";
    EXPECT_EQ(line_col_to_offset(t, 1, 2), 5u);
    EXPECT_EQ(line_col_to_offset(t, 1, 99), 6u);
    EXPECT_EQ(line_col_to_offset(t, 9, 0), t.size());
    EXPECT_EQ(offset_to_line_col(t, 5), (std::pair<std::size_t, std::size_t>{1, 2}));
    // Going forward skips the leading spaces and stops after "foo", at 5; going back skips the
    // trailing spaces and stops at the "b" of "bar", at 4.
    EXPECT_EQ(next_word_end("  foo bar", 0), 5u);
    EXPECT_EQ(prev_word_start("foo bar  ", 9), 4u);
}

TEST(CodeEditorText, GcodeTokens) {
    using K = CodeTokenKind;
    struct Case {
        const char* line;
        std::vector<std::pair<std::string, K>> expect;  // spaces left out
    };
    const Case cases[] = {
        {"g01 x 10.5 (rapid)",
         {{"g01", K::Keyword},
          {"x", K::SecondaryKeyword},
          {"10.5", K::Number},
          {"(rapid)", K::Comment}}},
        {"X10.5", {{"X10", K::Default}, {".5", K::Number}}},
        {"0x1Fz", {{"0x1F", K::Number}, {"z", K::SecondaryKeyword}}},  // Z is an axis word
        {"%", {{"%", K::Directive}}},
        {"M30 ; end", {{"M30", K::Keyword}, {"; end", K::Comment}}},
    };
    const CodeEditorLanguage& g = make_gcode_language();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Starts as true so that the check below proves the call wrote false. The state going into
        // the line is the separate false argument.
        bool in_comment = true;
        const auto tokens = tokenize_code_line(c.line, &g, false, &in_comment);
        std::vector<std::pair<std::string, K>> got;
        for (const CodeToken& t : tokens)
            if (token_text(c.line, t).find_first_not_of(' ') != std::string::npos)
                got.emplace_back(token_text(c.line, t), static_cast<K>(t.kind));
        EXPECT_EQ(got, c.expect);
        EXPECT_FALSE(in_comment);
    }
    // An open comment carries over to the next line.
    bool open = false;
    tokenize_code_line("G1 (start", &g, false, &open);
    EXPECT_TRUE(open);
    // The state left by the previous line is passed in by hand as true; the comment token ends
    // with the closing bracket, and the call reports that no comment is open any more.
    const auto next = tokenize_code_line("still) X1", &g, true, &open);
    EXPECT_FALSE(open);
    EXPECT_EQ(static_cast<K>(next[0].kind), K::Comment);
    EXPECT_EQ(token_text("still) X1", next[0]), "still)");
    // A C-like language: functions, strings, operators.
    CodeEditorLanguage c;
    c.keywords = {"int"};
    // Spaces are tokens of their own: 0 is "int", 1 a space, 2 "foo", 3 a space, 4 the bracket and
    // 5 the string. "foo" counts as a function despite the space before its bracket, and the
    // escaped quote does not end the string.
    const std::string line = "int foo (\"a\\\"b\") += 1;";
    const auto tk = tokenize_code_line(line, &c, false, nullptr);
    EXPECT_EQ(static_cast<K>(tk[0].kind), K::Keyword);
    EXPECT_EQ(static_cast<K>(tk[2].kind), K::Function);
    EXPECT_EQ(token_text(line, tk[5]), "\"a\\\"b\"");
    EXPECT_EQ(static_cast<K>(tk[5].kind), K::String);
    // The same text as in the G-code cases, but this language has no axis words, so the "z" is
    // plain.
    const auto hex = tokenize_code_line("0x1Fz", &c, false, nullptr);
    ASSERT_EQ(hex.size(), 2u);
    EXPECT_EQ(static_cast<K>(hex[0].kind), K::Number);
    EXPECT_EQ(hex[0].length, 4u);
    EXPECT_EQ(static_cast<K>(hex[1].kind), K::Default);
}

TEST(CodeEditorWidget, LineNumbersAndGutterWidth) {
    struct Case {
        std::string text;
        std::vector<std::string> numbers;
        float gutter;
    };
    // The names give the line count, not the newlines: 98 newlines make 99 lines and a gutter of 2
    // x 8 + 20 = 36, and one more makes 100 lines and 44. Their number lists are empty, which
    // skips that check.
    std::string l99, l100;
    for (int i = 0; i < 98; ++i) l99 += "\n";
    l100 = l99 + "\n";
    const Case cases[] = {
        {"", {"1"}, 1 * 8 + 20},
        {"a\n", {"1", "2"}, 1 * 8 + 20},
        {l99, {}, 2 * 8 + 20},
        {l100, {}, 3 * 8 + 20},
    };
    for (const Case& c : cases) {
        EditorRig e;
        e.text = c.text;
        e.run();
        EXPECT_EQ(e.st.gutter_width, c.gutter);
        if (!c.numbers.empty()) {
            EXPECT_EQ(e.mono_texts(), c.numbers);
        }
    }
}

TEST(CodeEditorWidget, TabReachesTheNextMultipleOfFour) {
    for (const auto& [col, spaces] : {std::pair{0, 4}, std::pair{5, 3}, std::pair{8, 4}}) {
        EditorRig e;
        e.text = std::string(static_cast<std::size_t>(col), 'a');
        e.h.focus(kEditor);
        // The caret starts at column 0, so End takes it behind the text first. From column 5 Tab
        // then adds 3 spaces to reach 8, and from column 8 a full 4 to reach 12.
        e.h.key(kKeyEnd);
        e.run();
        e.h.key(kKeyTab);
        EXPECT_TRUE(e.run().changed);
        EXPECT_EQ(e.text.size(), static_cast<std::size_t>(col + spaces));
        EXPECT_EQ(e.st.cursor_col % 4, 0u);
    }
}

TEST(CodeEditorWidget, EditsCloseInTimeFormOneUndoStep) {
    EditorRig e;
    e.h.focus(kEditor);
    e.run();
    e.type('a', 100);
    e.type('b', 100);
    e.type('c', 100);
    // The gap of 400 ms closes the step that a, b and c share at 100 ms apart, so the first undo
    // takes off "d" alone and the second the other three. A third finds nothing left to undo.
    e.type('d', 400);
    ASSERT_EQ(e.text, "abcd");
    e.ctrl_key(kKeyZ);
    EXPECT_EQ(e.text, "abc");
    e.ctrl_key(kKeyZ);
    EXPECT_EQ(e.text, "");
    e.ctrl_key(kKeyZ);
    EXPECT_EQ(e.text, "");
    e.ctrl_key(kKeyZ, true);  // Ctrl+Shift+Z redoes
    EXPECT_EQ(e.text, "abc");
    e.ctrl_key(kKeyY);
    EXPECT_EQ(e.text, "abcd");

    EditorRig f;
    f.h.focus(kEditor);
    f.run();
    // At 400 ms apart each letter is its own step. Forty undos leave eight letters, so the history
    // holds the latest 32 steps and drops the oldest.
    for (int i = 0; i < 40; ++i) f.type('x', 400);
    for (int i = 0; i < 40; ++i) f.ctrl_key(kKeyZ);
    EXPECT_EQ(f.text, std::string(8, 'x'));
}

TEST(CodeEditorWidget, ShortcutsFireOnTheLetterKeys) {
    EditorRig e;
    e.text = "G1 X1\nG1 Y2";
    e.opt.read_only = true;
    e.h.focus(kEditor);
    e.run();
    e.ctrl_key(kKeyA);
    e.ctrl_key(kKeyC);
    EXPECT_EQ(e.clipboard, e.text);
    // A different clipboard text makes a paste into the read-only editor visible, should one get
    // through.
    e.clipboard = "M30";
    e.ctrl_key(kKeyV);
    EXPECT_EQ(e.text, "G1 X1\nG1 Y2");
    EXPECT_FALSE(e.last.changed);
    // Editable: paste replaces the selection and cut takes it.
    e.opt.read_only = false;
    e.ctrl_key(kKeyA);
    e.ctrl_key(kKeyV);
    EXPECT_EQ(e.text, "M30");
    e.ctrl_key(kKeyA);
    e.ctrl_key(kKeyX);
    EXPECT_EQ(e.text, "");
    EXPECT_EQ(e.clipboard, "M30");
}

TEST(CodeEditorWidget, BackspaceJoinsLinesAndClickPlacesTheCaret) {
    EditorRig e;
    e.text = "one\ntwo\nthree";
    // Click on line 2 (index 2), 0.4 and 0.6 of a character right of column 2.
    const float x_text = 10 + e.opt.char_width * 1 + 20 + 6;  // rect x + gutter + 6
    struct Case {
        float frac;
        std::size_t col;
    };
    for (const Case c : {Case{0.4f, 2}, Case{0.6f, 3}}) {
        const float x = x_text + (2 + c.frac) * 8;
        e.h.press(x, 10 + 6 + 2 * 14 + 5);
        e.h.release(x, 10 + 6 + 2 * 14 + 5);
        e.run();
        EXPECT_EQ(e.st.cursor_line, 2u);
        EXPECT_EQ(e.st.cursor_col, c.col);
    }
    e.h.key(kKeyHome);
    e.run();
    e.h.key(kKeyBackspace);
    e.run();
    EXPECT_EQ(e.text, "one\ntwothree");
    EXPECT_EQ(e.st.cursor_line, 1u);
    EXPECT_EQ(e.st.cursor_col, 3u);
}

// A long program read through the line index: frames of an unchanged text, whatever they do,
// read only the lines they draw; each way of changing the text is seen, and so is a line
// changed in place behind the editor's back.
TEST(CodeEditorWidget, AnUnchangedTextIsIndexedOnceAndOnlyItsVisibleLinesAreDrawn) {
    EditorRig e;
    e.opt.read_only = true;
    e.opt.language = &make_gcode_language();
    // The final newline leaves an empty last line, so there are 5001 lines and the last index is
    // 5000.
    for (int i = 0; i < 5000; ++i) e.text += "G1 X" + std::to_string(i) + " Y1\n";
    const auto accessible_value = [&] {
        const AccessibilityInfo* info = e.h.ctx.find_accessibility(kEditor);
        return info != nullptr ? info->value : std::string("(none)");
    };
    e.h.focus(kEditor);
    e.run();
    ASSERT_EQ(e.st.index_builds, 1u);
    EXPECT_EQ(accessible_value(), e.text);

    // Frames that scroll, move the caret, click and select, on the same text.
    e.h.move(300, 200);
    for (int i = 0; i < 10; ++i) {
        e.h.ctx.input().on_scroll(0, -3);
        e.run();
    }
    e.h.key(267);  // Page Down
    e.run();
    e.h.press(300, 100);
    e.h.release(300, 100);
    e.run();
    e.ctrl_key(kKeyEnd);
    e.ctrl_key(kKeyA);
    e.ctrl_key(kKeyC);
    for (int i = 0; i < 20; ++i) e.run();
    EXPECT_EQ(e.st.index_builds, 1u);
    EXPECT_EQ(e.clipboard, e.text);
    EXPECT_EQ(e.st.cursor_line, 5000u);
    EXPECT_EQ(e.st.first_line, 5001u - 27u);
    // The view holds the last 27 lines: their numbers, and each line in a few tokens.
    std::vector<std::string> numbers;
    for (int n = 5001 - 26; n <= 5001; ++n) numbers.push_back(std::to_string(n));
    EXPECT_EQ(e.mono_texts(), numbers);
    // An upper bound of 216 texts for 27 lines, which drawing the lines outside the view would
    // exceed by far.
    EXPECT_LE(e.h.commands<paint::Text>().size(), 27u * 8u);

    struct Change {
        const char* what;
        std::function<void(EditorRig&)> apply;
        std::size_t lines;
    };
    // The three changes build on each other. The last one swaps a space for a newline, so the
    // length stays the same and no flag is set, yet the editor has to notice it.
    const Change changes[] = {
        {"replaced, marked dirty",
         [](EditorRig& r) {
             r.text = "G0 X0\nM30";
             r.st.dirty = true;
         },
         2},
        {"replaced by another buffer, tokens handed over",
         [](EditorRig& r) {
             std::string next = "G0 X0\nG1 X5\nM30";
             // The tokens have to be built before the buffer is moved from. With dirty set to
             // false the index must still be rebuilt for the new text.
             build_code_tokens(split_lines(next), &make_gcode_language(), r.st.line_tokens,
                               r.st.comment_state);
             r.text = std::move(next);
             r.st.dirty = false;
         },
         3},
        {"a line broken in place", [](EditorRig& r) { r.text[r.text.find(' ')] = '\n'; }, 4},
    };
    std::uint64_t builds = e.st.index_builds;
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        c.apply(e);
        e.run();
        EXPECT_EQ(e.st.index_builds, builds + 1);
        EXPECT_EQ(e.st.line_starts.size(), c.lines);
        EXPECT_EQ(accessible_value(), e.text);
        // A second frame on the same text must not build the index again.
        e.run();
        EXPECT_EQ(e.st.index_builds, builds + 1);
        builds = e.st.index_builds;
    }
    // An edit of its own.
    e.opt.read_only = false;
    // Moving the caret alone builds nothing, so the single extra build checked below comes from
    // the typed character.
    e.ctrl_key(kKeyEnd);
    e.type('1');
    EXPECT_EQ(e.text, "G0\nX0\nG1 X5\nM301");
    EXPECT_EQ(e.st.index_builds, builds + 1);
    EXPECT_EQ(accessible_value(), e.text);
    EXPECT_TRUE(e.h.text("M301").has_value());
}

TEST(CodeEditorWidget, WheelAndScrollBarPositionsLast) {
    EditorRig e;
    for (int i = 0; i < 200; ++i) e.text += "G1 X" + std::to_string(i) + "\n";
    e.h.focus(kEditor);
    e.run();
    // The wheel scrolls the caret line out of view and it stays there.
    e.h.move(300, 200);
    e.h.ctx.input().on_scroll(0, -2);
    e.run();
    EXPECT_EQ(e.st.first_line, 6u);
    e.run();
    EXPECT_EQ(e.st.first_line, 6u);
    // A drag of the thumb moves the view and the position holds after the release.
    const float right = 610;
    const float th = std::max(20.0f, 27.0f * 396 / 201);
    const float thumb_top = 12 + 6.0f * (396 - th) / (201 - 27);
    e.h.press(right - 3, thumb_top + 5);
    // The press gets a frame of its own so that the drag has begun before the pointer moves.
    e.run();
    e.h.move(right - 3, thumb_top + 5 + 188);  // half the track's travel
    e.run();
    const std::size_t dragged = e.st.first_line;
    EXPECT_EQ(dragged, static_cast<std::size_t>((thumb_top + 188 - 12) / (396 - th) * 174));
    e.h.release(right - 3, thumb_top + 5 + 188);
    e.run();
    e.run();
    EXPECT_EQ(e.st.first_line, dragged);
    EXPECT_TRUE(e.h.text(std::to_string(dragged + 1)).has_value());  // drawn from there
    // A caret move brings the caret back into view.
    e.h.key(kKeyDown);
    e.run();
    EXPECT_EQ(e.st.cursor_line, 1u);
    EXPECT_EQ(e.st.first_line, 1u);
}

}  // namespace
