/*
 * Checks how parse errors are located and rendered: a byte offset in a text becomes a line and
 * column, then a context window with a caret, facts and suggestions. One test goes through
 * Tokenizer and compares the whole exception message; the others build a ParseDiagnostic directly
 * or call the free detectors. A diagnostic points into the caller's text, so Make keeps its texts
 * alive, while the large-text test passes its own buffers so that the allocation counter sees no
 * copy of them.
 */
#include "dravik/diagnostic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "dravik/error.hpp"
#include "dravik/tokenizer.hpp"
#include "support/alloc_hooks.hpp"

namespace {

using Dravik::ParseDiagnostic;

// A diagnostic does not own its text: keep every text given here alive for the whole program.
ParseDiagnostic Make(const std::string& text, std::uint64_t offset,
                     Dravik::DiagnosticOptions options = {}) {
    // A deque does not move its elements when it grows at the end, so pointers held by earlier
    // diagnostics stay valid. In a vector, growth would move the strings, and a short string
    // stored inside its own object would change address.
    static std::deque<std::string> texts;
    const std::string& kept = texts.emplace_back(text);
    return ParseDiagnostic(kept.data(), kept.size(), offset, options);
}

TEST(DiagnosticTest, MalformedGroupCodeMessageIsByteExact) {
    std::string text = "0\nSECTION\n2\nENTITIES\n0\nLINE\nABC\n0\nLINE\n";
    // Twenty groups of 8 bytes put 160 bytes between the error and the closing groups. The
    // expected message accordingly has no suggestion about a missing end.
    for (int i = 0; i < 20; ++i) text += "8\nLayer\n";
    text += "0\nENDSEC\n0\nEOF\n";
    const std::string expected =
        "DXF parse error at line 7, column 1:\n"
        "  Malformed group code\n"
        "\n"
        "  Expected: Integer group code (0-999)\n"
        "  Found:    ABC\n"
        "\n"
        "  Context:\n"
        "    5 | 0\n"
        "    6 | LINE\n"
        "    7 | ABC\n"
        "        ^ <-- Error here\n"
        "    8 | 0\n"
        "\n"
        "  Suggestions:\n"
        "    \xE2\x80\xA2 Expected a numeric group code, found text\n"
        "      Fix: Group codes must be integers between 0 and 999\n"
        "    \xE2\x80\xA2 Group codes must be integers (0-999)\n"
        "      Fix: Check that the value is a number and not a string\n"
        "    \xE2\x80\xA2 Verify this is an ASCII DXF file (not DWG or binary DXF)\n"
        "      Fix: Re-export from original CAD software as ASCII DXF R2000\n"
        "\n";
    Dravik::Tokenizer t(text.data(), text.data() + text.size(), 0, 2);
    Dravik::Token token;
    try {
        while (t.Next(token)) {
        }
        // Reached only if the tokenizer runs to the end without throwing.
        FAIL() << "no error";
    } catch (const Dravik::Exception& e) {
        EXPECT_EQ(e.Code(), Dravik::ErrorCode::ParseError);
        EXPECT_EQ(std::string(e.what()), expected);
    }
}

TEST(DiagnosticTest, LineAndColumn) {
    struct Case {
        std::string text;
        std::uint64_t offset;
        std::uint64_t line, column;
    };
    const std::vector<Case> cases = {
        {"abc", 0, 1, 1},  {"A\r\nB", 3, 2, 1},   {"A\rB", 2, 2, 1},
        {"A\nB", 2, 2, 1}, {"AB\nCDE", 5, 2, 3},  {"A\n", 2, 2, 1},
        {"AB", 99, 1, 3},  {"\r\r\n\n", 4, 4, 1}, {"", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ParseDiagnostic d = Make(c.text, c.offset);
        EXPECT_EQ(d.Line(), c.line) << c.offset;
        EXPECT_EQ(d.Column(), c.column) << c.offset;
    }
    EXPECT_EQ(Make("", 0).Format(), "DXF parse error:\n\n");
    // A null text counts as empty whatever size is passed, so the title carries no line or column.
    EXPECT_EQ(ParseDiagnostic(nullptr, 10, 3).Format(), "DXF parse error:\n\n");
}

TEST(DiagnosticTest, ContextWindow) {
    const auto context = [](const std::string& text, std::uint64_t offset) {
        return Make(text, offset).FormatContext();
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(context("A\rB", 2), (V{"A", "B"}));
    EXPECT_EQ(context("one\ntwo\nthree", 0), (V{"one", "two"}));
    EXPECT_EQ(context("one\ntwo\nthree", 4), (V{"one", "two", "three"}));
    EXPECT_EQ(context("1\n2\n3\n4\n5\n", 6), (V{"2", "3", "4", "5"}));
    // Before the error line every line is shown; after it, an empty line ends the list.
    EXPECT_EQ(context("a\n\nc\nd\n", 4), (V{"a", "", "c", "d"}));
    EXPECT_EQ(context("a\nb\n\nd\n", 2), (V{"a", "b"}));
    // An error at the very end of a text that ends with a line break is on the empty last line.
    const ParseDiagnostic end = Make("0\nLINE\n", 7);
    EXPECT_EQ(end.Line(), 3u);
    EXPECT_EQ(end.FormatContext(), (V{"0", "LINE", ""}));
    EXPECT_NE(end.Format().find("    3 | \n        ^ <-- Error here\n"), std::string::npos);
}

TEST(DiagnosticTest, LongLinesAreShortened) {
    const std::string line120(120, 'x');
    const std::string line121(121, 'y');
    const ParseDiagnostic d = Make(line120 + "\n" + line121 + "\n", 0);
    EXPECT_EQ(d.LineText(1), line120);
    EXPECT_EQ(d.LineText(2), std::string(117, 'y') + "...");
    EXPECT_EQ(d.LineText(3), "");
    EXPECT_EQ(d.LineText(0), "");
    EXPECT_EQ(d.TruncateLine(line121), std::string(117, 'y') + "...");
    EXPECT_EQ(d.TruncateLine(line120), line120);
}

TEST(DiagnosticTest, MarkerEntityAndFacts) {
    std::string text;
    for (int i = 1; i < 12; ++i) text += "x\n";
    const std::uint64_t offset = text.size() + 4;  // line 12, column 5
    text += "abcdefg\n";
    ParseDiagnostic d = Make(text, offset);
    EXPECT_EQ(d.FormatErrorMarker(), std::string(13, ' ') + "^ <-- Error here\n");
    // The caret stays exact wherever the failing byte is shown.
    EXPECT_EQ(Make(std::string(120, 'x'), 120).FormatErrorMarker(),
              std::string(1 + 121 + 6, ' ') + "^ <-- Error here\n");
    EXPECT_EQ(Make(std::string(121, 'x'), 50).FormatErrorMarker(),
              std::string(1 + 51 + 6, ' ') + "^ <-- Error here\n");
    // Column 121 is cut away, so the caret stops at 118, the first of the three dots. At offset 50
    // the byte is still shown and the caret keeps its true column, 51.
    EXPECT_EQ(Make(std::string(121, 'x'), 120).FormatErrorMarker(),
              std::string(1 + 118 + 6, ' ') + "^ <-- Error here\n");
    // The handle is printed in decimal, unlike the hexadecimal handles in a DXF file. Without
    // entity info, the group code stands alone with no leading comma.
    d.SetEntityInfo(255, "LINE");
    d.SetGroupCode(-10);
    EXPECT_EQ(d.FormatEntityInfo(), "  In entity LINE (handle 255), group code -10");
    ParseDiagnostic code_only = Make(text, offset);
    code_only.SetGroupCode(10);
    EXPECT_EQ(code_only.FormatEntityInfo(), "  group code 10");

    ParseDiagnostic expected_only = Make("a", 0);
    expected_only.SetExpectedFound("this", "");
    EXPECT_NE(expected_only.Format().find("\n  Expected: this\n\n"), std::string::npos);
    // A found text is printed only together with an expected one; alone it is left out entirely.
    ParseDiagnostic found_only = Make("a", 0);
    found_only.SetExpectedFound("", "that");
    EXPECT_EQ(found_only.Format().find("that"), std::string::npos);
    EXPECT_EQ(found_only.Format().find("Expected"), std::string::npos);

    // Facts are capped without splitting a UTF-8 character.
    ParseDiagnostic capped = Make("a", 0);
    // Lead bytes without continuation bytes are malformed UTF-8. This call has only to return,
    // since the next one replaces its values.
    capped.SetExpectedFound("e", "a" + std::string(300, '\xC3'));
    std::string found = "a";
    for (int i = 0; i < 200; ++i) found += "\xC3\xA9";
    capped.SetExpectedFound("e", found);
    // After the one-byte 'a', each character takes two bytes starting at an odd index. A cut at
    // 256 would split the one that starts at index 255, so 255 bytes are kept.
    EXPECT_EQ(capped.Found(), found.substr(0, 255) + "...");
}

TEST(DiagnosticTest, ColoursAndOffset) {
    Dravik::DiagnosticOptions colours;
    colours.use_colors = true;
    colours.show_offset = true;
    const std::string coloured = Make("ab\ncd\n", 4, colours).Format();
    EXPECT_EQ(coloured.rfind("\033[31mDXF parse error\033[0m at line \033[1m2\033[0m, column "
                             "\033[1m2\033[0m (offset 4):\n",
                             0),
              0u)
        << coloured;
    EXPECT_NE(coloured.find("\033[36m2\033[0m | \033[1mcd\033[0m\n"), std::string::npos);
    // Fills the message, facts, entity and suggestion, so the search for an escape byte covers
    // each of those parts under the default options.
    ParseDiagnostic plain = Make("ab\ncd\n", 4);
    plain.SetMessage("m");
    plain.SetExpectedFound("e", "f");
    plain.SetEntityInfo(1, "ARC");
    plain.AddSuggestion({"s", "f"});
    EXPECT_EQ(plain.Format().find('\033'), std::string::npos);
}

// Binary data around an error must not end what() early at a NUL byte.
TEST(DiagnosticTest, ControlBytesAreShownAsQuestionMarks) {
    // The explicit length keeps the bytes after the first NUL, where a plain C string would end.
    // The literal is split because \x05 followed directly by FF would be read as one long hex
    // escape.
    ParseDiagnostic d = Make(std::string("\0LINE\0\x05"
                                         "FF\0\nx",
                                         12),
                             2);
    d.SetMessage("m");
    d.SetExpectedFound("e", std::string("\0LINE", 5));
    d.AddSuggestion({"last", ""});
    const std::string text = d.Format();
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_NE(text.find("  Found:    ?LINE\n"), std::string::npos);
    EXPECT_NE(text.find("    1 | ?LINE??FF?\n"), std::string::npos) << text;
    // The suggestion comes last in the message, so finding it shows that nothing was cut off after
    // the control bytes.
    EXPECT_NE(text.find("    \xE2\x80\xA2 last\n"), std::string::npos);
    // A tab and the bytes of a UTF-8 character pass through unchanged; only the DEL byte becomes a
    // question mark.
    EXPECT_EQ(Dravik::Printable("a\tb\x7f\xC3\xA9"), "a\tb?\xC3\xA9");
}

TEST(DiagnosticTest, SuggestionsCanBeSwitchedOff) {
    Dravik::DiagnosticOptions off;
    off.show_suggestions = false;
    ParseDiagnostic d = Make("abc", 0, off);
    // With suggestions off the text is dropped on adding, not merely hidden by Format.
    d.AddSuggestion({"text", "fix"});
    EXPECT_TRUE(d.Suggestions().empty());
    EXPECT_EQ(d.Format().find("Suggestions:"), std::string::npos);

    ParseDiagnostic on = Make("abc", 0);
    on.AddSuggestion({"no fix", ""});
    EXPECT_EQ(on.FormatSuggestions(), "  Suggestions:\n    \xE2\x80\xA2 no fix\n\n");
}

TEST(DiagnosticTest, Detectors) {
    // Detectors take the text, the offset and then the size, in that order.
    const auto has = [](auto detector, const std::string& text, std::uint64_t offset) {
        return detector(text.data(), offset, text.size()).has_value();
    };
    EXPECT_TRUE(has(Dravik::DetectMissingZeroBeforeSection, "2\nENTITIES\n", 2));
    // The section word must be complete: "ENTITIE" does not match. What follows is not checked, so
    // "ENDSECx" below still counts as ENDSEC.
    EXPECT_FALSE(has(Dravik::DetectMissingZeroBeforeSection, "2\nENTITIE", 2));
    EXPECT_FALSE(has(Dravik::DetectMissingZeroBeforeSection, "SECTION", 7));
    EXPECT_EQ(Dravik::DetectMissingZeroBeforeSection("ENDSECx", 0, 7)->fix,
              "Add a line with '0' before 'ENDSEC'");
    EXPECT_TRUE(has(Dravik::DetectNonIntegerGroupCode, "x\nABC\n", 2));
    EXPECT_FALSE(has(Dravik::DetectNonIntegerGroupCode, "A1\n", 0));
    EXPECT_FALSE(has(Dravik::DetectNonIntegerGroupCode, "\xC3\xA9\n", 0));  // not letters
    EXPECT_FALSE(has(Dravik::DetectNonIntegerGroupCode, "\n", 0));
    EXPECT_TRUE(has(Dravik::DetectMultipleDecimalPoints, "1.2.3\n4", 0));
    // The check stops at the line break, so a point on the next line is not counted.
    EXPECT_FALSE(has(Dravik::DetectMultipleDecimalPoints, "1.2\n.3", 0));

    std::string complete(200, 'x');
    complete += "0\nENDSEC\n0\nEOF\n";
    EXPECT_FALSE(has(Dravik::DetectMissingEof, complete, complete.size() - 5));
    // Keeps 200 filler bytes and "0\nEND", so the closing words are incomplete and the offset 5
    // bytes from the end is close enough to report.
    const std::string cut = complete.substr(0, 205);
    EXPECT_TRUE(has(Dravik::DetectMissingEof, cut, cut.size() - 5));
    EXPECT_FALSE(has(Dravik::DetectMissingEof, cut, 10));  // not near the end
    // The largest offset counts as near the end; adding anything to it would wrap around to a
    // small number.
    EXPECT_TRUE(has(Dravik::DetectMissingEof, cut, ~std::uint64_t{0}));

    const auto all = ParseDiagnostic::GenerateSuggestions("IN_SECTION_NAME", "", "x", 0, 1);
    ASSERT_EQ(all.size(), 3u);  // non-integer code, missing end, section kind
    EXPECT_EQ(all[2].fix, "Add '0\\nSECTION\\n' before the section name");
}

// The line and column, and every line text, agree with a plain table of line starts over random
// texts mixing all three line ends.
TEST(DiagnosticTest, AgreesWithALineStartTable) {
    // The seed is fixed and the standard defines this generator's sequence, so a failing round can
    // be repeated exactly.
    std::mt19937 rng(1234);
    const char alphabet[] = {'a', 'b', '\n', '\r', ' '};
    for (int round = 0; round < 300; ++round) {
        std::string text(rng() % 40, ' ');
        for (char& c : text) c = alphabet[rng() % 5];
        std::vector<std::uint64_t> starts = {0};
        // A line starts after each LF and after a CR that no LF follows. For "a\r\nb" the table is
        // {0, 3}: the CR adds nothing because the LF after it does.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n' ||
                (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
                starts.push_back(i + 1);
        }
        for (std::uint64_t offset = 0; offset <= text.size(); ++offset) {
            const ParseDiagnostic d = Make(text, offset);
            if (text.empty()) {
                EXPECT_EQ(d.Line(), 0u);
                continue;
            }
            std::uint64_t line = 0;
            while (line < starts.size() && starts[line] <= offset) ++line;
            // A CR right before an LF belongs to the line it ends; its offset is on that line.
            EXPECT_EQ(d.Line(), line) << round << " " << offset;
            // Runs one number past the last line, so a line that does not exist is also checked to
            // give an empty text.
            for (std::uint64_t n = 1; n <= starts.size() + 1; ++n) {
                std::string expected;
                if (n <= starts.size() && starts[n - 1] < text.size()) {
                    const std::size_t b = starts[n - 1];
                    std::size_t e = b;
                    while (e < text.size() && text[e] != '\n' && text[e] != '\r') ++e;
                    expected = text.substr(b, e - b);
                }
                EXPECT_EQ(d.LineText(n), expected) << round << " " << offset << " " << n;
            }
        }
    }
}

// A diagnostic over tens of megabytes costs one walk to the error and small copies, whether the
// text is made of many short lines or one giant line.
TEST(DiagnosticTest, LargeTextsFormatFastWithSmallCopies) {
    constexpr std::size_t kSize = 20u << 20;
    std::string short_lines;
    short_lines.reserve(kSize + 256);
    while (short_lines.size() < kSize) short_lines += "10\n1.5\n";
    // The tail is 153 bytes, over the 120 limit, so it is shortened to ABC, 114 z's and three
    // dots.
    const std::string tail = "ABC" + std::string(150, 'z');
    std::string giant(kSize, 'g');
    for (std::string* text : {&short_lines, &giant}) {
        text->append(tail);
        const std::uint64_t offset = text->size() - tail.size();
        const auto start = std::chrono::steady_clock::now();
        // Read just before the diagnostic is built and again right after Format. One copy of the
        // 20 MiB text would exceed the 64 KiB bound many times over.
        const std::size_t before = dxftest::g_allocated.load();
        ParseDiagnostic d(text->data(), text->size(), offset);
        d.SetMessage("Malformed group code");
        d.SetExpectedFound("Integer group code (0-999)", "ABC");
        for (auto& s : ParseDiagnostic::GenerateSuggestions("GROUP_CODE", "ABC", text->data(),
                                                            offset, text->size()))
            d.AddSuggestion(std::move(s));
        const std::string message = d.Format();
        const std::size_t copied = dxftest::g_allocated.load() - before;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(copied, 64u * 1024u);
        EXPECT_LT(seconds, 5.0);
        if (text == &giant) {
            // The column stays exact; the caret points at the "..." standing for the rest.
            EXPECT_EQ(d.Line(), 1u);
            EXPECT_EQ(d.Column(), kSize + 1);
            EXPECT_NE(message.find("    1 | " + std::string(117, 'g') + "...\n" +
                                   std::string(1 + 118 + 6, ' ') + "^"),
                      std::string::npos)
                << message;
        } else {
            EXPECT_EQ(d.Column(), 1u);
            EXPECT_NE(message.find(" | 1.5\n"), std::string::npos);
            EXPECT_NE(message.find(" | ABC" + std::string(114, 'z') + "...\n" +
                                   std::string(7 + 1 + 6, ' ') + "^"),
                      std::string::npos)
                << message;
        }
    }
}

}  // namespace
