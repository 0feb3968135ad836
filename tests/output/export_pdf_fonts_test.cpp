// Standard-font metrics, UTF-8 to WinAnsi conversion and literal-string escaping.
#include <gtest/gtest.h>

#include <string>

#include "peltrix/fonts.hpp"

namespace {

using Peltrix::EscapeString;
using Peltrix::StandardFontMetrics;
using Peltrix::Utf8ToWinAnsi;

// Widths are in thousandths of the font size and are looked up by WinAnsi code, so the table has
// one entry for each byte value.
TEST(ExportPdfFonts, TellingWidthsOfTheLatinFonts) {
    struct Case {
        const char* font;
        // An int, because codes above 127 would be negative where char is signed.
        int code;
        int width;
    };
    // Beyond plain letters this covers the euro (128), the em dash (151), an accented letter
    // (0xE9) and the no-break space (160), which is as wide as a space. Courier has 600 even at
    // the unassigned codes 127 and 141, but 0 for a tab.
    const Case cases[] = {
        {"Helvetica", ' ', 278},
        {"Helvetica", '5', 556},
        {"Helvetica", 'A', 667},
        {"Helvetica", 'a', 556},
        {"Helvetica", 'i', 222},
        {"Helvetica", 128, 556},
        {"Helvetica", 151, 1000},
        {"Helvetica", 0xE9, 556},
        {"Helvetica", 160, 278},
        {"Helvetica-Bold", ' ', 278},
        {"Helvetica-Bold", 'A', 722},
        {"Helvetica-Bold", 'a', 556},
        {"Helvetica-Bold", 'i', 278},
        {"Times-Roman", ' ', 250},
        {"Times-Roman", 'A', 722},
        {"Times-Roman", 'a', 444},
        {"Courier", ' ', 600},
        {"Courier", 255, 600},
        {"Courier", 9, 0},
        {"Courier", 127, 600},
        {"Courier", 141, 600},
    };
    for (const auto& c : cases) {
        const auto m = StandardFontMetrics(c.font);
        // Fatal, since the next line indexes the table with codes up to 255.
        ASSERT_EQ(m.widths.size(), 256u);
        EXPECT_EQ(m.widths[static_cast<std::size_t>(c.code)], c.width)
            << c.font << " code " << c.code;
    }
}

// Courier is left out because it gives 600 at unassigned codes such as 127 and 141.
TEST(ExportPdfFonts, UnassignedCodesAreZeroInEveryLatinTableButCourier) {
    const char* fonts[] = {"Helvetica", "Helvetica-Bold", "Times-Roman", "Times-Bold",
                           "Times-Italic"};
    for (const char* f : fonts) {
        const auto m = StandardFontMetrics(f);
        // Samples of the control range, then the codes from 127 up to which WinAnsi assigns no
        // character.
        for (int code : {0, 9, 31, 127, 129, 141, 143, 144, 157}) {
            EXPECT_EQ(m.widths[static_cast<std::size_t>(code)], 0) << f << " code " << code;
        }
        // The printable ASCII range; a 0 here would make characters overlap in the text.
        for (int code = 32; code < 127; ++code) {
            EXPECT_GT(m.widths[static_cast<std::size_t>(code)], 0) << f << " code " << code;
        }
    }
}

TEST(ExportPdfFonts, NamesResolveToTheirTablesAndUnknownNamesToHelvetica) {
    const auto helv = StandardFontMetrics("Helvetica");
    EXPECT_EQ(helv.units_per_em, 1000);
    EXPECT_EQ(helv.default_width, 0);
    EXPECT_FALSE(helv.bold);

    // Six capital letters and a plus sign mark an embedded subset in PDF. The mark is ignored for
    // the lookup but kept in name.
    const auto subset = StandardFontMetrics("ABCDEF+Helvetica");
    EXPECT_EQ(subset.name, "ABCDEF+Helvetica");
    EXPECT_EQ(subset.base_name, "Helvetica");
    EXPECT_EQ(subset.widths, helv.widths);

    // Matching is exact: lower case does not count, and a five-letter mark is no subset mark. The
    // widths fall back to Helvetica's, while name keeps what was asked for.
    for (const char* other : {"helvetica", "Arial", "", "ABCDE+Helvetica"}) {
        const auto m = StandardFontMetrics(other);
        EXPECT_EQ(m.widths, helv.widths) << other;
        EXPECT_FALSE(m.bold) << other;
        EXPECT_FALSE(m.italic) << other;
        EXPECT_EQ(m.name, other);
    }

    const auto bi = StandardFontMetrics("Times-BoldItalic");
    // The italic bold face shares the table of the upright bold one; only the italic flag tells
    // them apart.
    EXPECT_EQ(bi.widths, StandardFontMetrics("Times-Bold").widths);
    EXPECT_TRUE(bi.bold);
    EXPECT_TRUE(bi.italic);
    EXPECT_TRUE(StandardFontMetrics("Courier-Oblique").italic);
    EXPECT_TRUE(StandardFontMetrics("Courier").fixed_pitch);
    EXPECT_TRUE(StandardFontMetrics("Symbol").symbolic);
    // Symbol fonts have tables of their own. Equal widths would mean that the name had fallen
    // through to Helvetica.
    EXPECT_NE(StandardFontMetrics("Symbol").widths, helv.widths);
    EXPECT_NE(StandardFontMetrics("ZapfDingbats").widths, helv.widths);
    EXPECT_EQ(StandardFontMetrics("Symbol").widths['a'], 631);  // alpha
}

TEST(ExportPdfFonts, TextWidthSumsTheCodesWidths) {
    // 722 + 556 + 222 + 222 + 556 = 2278, a plain sum without kerning.
    EXPECT_EQ(StandardFontMetrics("Helvetica").TextWidthUnits("Hello"), 2278);
    EXPECT_EQ(StandardFontMetrics("Helvetica-Bold").TextWidthUnits("TOTAL"), 3333);
    // Three letters of 600 each; the tab adds 0.
    EXPECT_EQ(StandardFontMetrics("Courier").TextWidthUnits("ab\tc"), 1800);
    EXPECT_EQ(StandardFontMetrics("Helvetica").TextWidthUnits(""), 0);
    Peltrix::FontMetrics empty;  // default record: no widths at all
    // Codes outside the table count as 0, so a record that was never filled in is still usable.
    EXPECT_EQ(empty.TextWidthUnits("abc"), 0);
}

// A character without a WinAnsi code becomes one question mark, however many bytes it took, and
// broken input never stops the conversion.
TEST(ExportPdfFonts, Utf8ToWinAnsiTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Two bytes give 5 + 6 bits: C3 A9 is (3 << 6) + 0x29 = 0xE9. The over-long C1 81 gives (1 <<
    // 6) + 1 = 0x41, the letter A. Some literals are split in two because a hex escape would
    // swallow a following b as another digit.
    const Case cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"\xC3\xA9", "\xE9"},       // e acute
        {"\xE2\x80\x94", "\x97"},   // em dash
        {"\xE2\x80\x93", "\x96"},   // en dash
        {"\xE2\x82\xAC", "\x80"},   // euro
        {"\xE2\x80\xA2", "\x95"},   // bullet
        {"\xE2\x84\xA2", "\x99"},   // trade mark
        {"\xC5\xB8", "\x9F"},       // Y diaeresis
        {"\xC4\x80", "?"},          // U+0100
        {"\xC2\x80", "?"},          // U+0080, a C1 control
        {"\xC2\xA0", "\xA0"},       // no-break space
        {"\xF0\x9F\x98\x80", "?"},  // four-byte emoji
        {"ab\xC3", "ab?"},          // cut short at the end
        {"ab\xE2\x82", "ab?"},      // cut short at the end
        {"a\x80"
         "b",
         "a?b"},  // stray continuation byte
        {"a\xFF"
         "b",
         "a?b"},            // never a lead byte
        {"\xC1\x81", "A"},  // over-long form accepted
        {"x\xC3\xA9y\xE2\x80\x94z", "x\xE9y\x97z"},
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWinAnsi(c.in), c.out) << c.in;
}

// Parentheses delimit a PDF literal string and the backslash starts an escape, so these three get
// a backslash in front.
TEST(ExportPdfFonts, EscapeString) {
    EXPECT_EQ(EscapeString("a(b)c\\d"), "a\\(b\\)c\\\\d");
    // Line breaks and bytes above 127 pass through unchanged, so text already converted to WinAnsi
    // keeps its codes.
    EXPECT_EQ(EscapeString("plain\ntext \xE9"), "plain\ntext \xE9");
    EXPECT_EQ(EscapeString(""), "");
}

}  // namespace
