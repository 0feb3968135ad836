/*
 * Checks how Dravik::Tokenizer splits DXF data in memory into groups of a code and a value, for
 * text and for binary with one-byte or two-byte codes. Next reads one group, and the ValueAs
 * functions then convert the value of the group read last. The end of the data is a false return
 * that repeats, while an unreadable code or a cut-off value is thrown as a Dravik::Exception; the
 * converters instead clamp or give 0. A tokenizer only points into its bytes, so each test keeps
 * their owner alive beside it.
 */
#include "dravik/tokenizer.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dravik/error.hpp"
#include "voskel_test/dxf_writer.hpp"

namespace {

using dxf_writer::Format;
using dxf_writer::GroupList;

// The width matters for binary data: Binary1 uses one byte per code, and everything else is given
// 2. The string has to outlive the returned tokenizer, so a temporary must not be passed.
Dravik::Tokenizer MakeTokenizer(const std::string& bytes, Format format) {
    const std::uint32_t width = format == Format::Binary1 ? 1 : 2;
    return Dravik::Tokenizer(bytes.data(), bytes.data() + bytes.size(),
                             dxf_writer::IsBinary(format) ? 1 : 0, width);
}

// ASCII bytes with a tokenizer over them; built in place, since the tokenizer points into them.
struct AsciiText {
    explicit AsciiText(std::string b)
        : bytes(std::move(b)), t(MakeTokenizer(bytes, Format::AsciiLf)) {}
    // A copied object would hold a tokenizer that still points into the bytes of the original.
    // Declaring these two as deleted also keeps the compiler from adding a move.
    AsciiText(const AsciiText&) = delete;
    AsciiText& operator=(const AsciiText&) = delete;
    // Must stay above t: members are initialised in declaration order, and the tokenizer takes its
    // pointers from the finished string.
    std::string bytes;
    Dravik::Tokenizer t;
};

// The typed value of the group just read, as text, by the kind its code has.
std::string TypedValue(const Dravik::Tokenizer& t, const Dravik::Token& token, bool binary) {
    // The converted value is compared, not the raw one, because a binary double or integer has no
    // text form to set against that of an ASCII file.
    switch (Dravik::GroupValueType(token.code)) {
        case Dravik::ValueType::String:
            return std::string(token.value);
        case Dravik::ValueType::Double:
            return std::to_string(t.ValueAsDouble());
        case Dravik::ValueType::Int16:
            return std::to_string(t.ValueAsInt16());
        case Dravik::ValueType::Int32:
            return std::to_string(t.ValueAsInt32());
        case Dravik::ValueType::Int64:
            return std::to_string(t.ValueAsInt64());
        case Dravik::ValueType::Bool:
            // Reduced to 0 or 1, so any non-zero value would compare as true.
            return std::to_string(t.ValueAsInt64() != 0);
        case Dravik::ValueType::BinaryChunk:
            // Text files write chunks as hex digits and binary files hold the bytes. Decoding the
            // text side makes the two comparable.
            return binary ? std::string(token.value) : dxf_writer::HexToBytes(token.value);
    }
    // Reached only for a value type that the switch does not list.
    return {};
}

// Reads groups until the data ends or a Dravik::Exception comes, and returns its message. The code
// is written only when something was thrown, so callers set it beforehand, and the fixed "no
// error" text makes a missing exception fail their comparisons.
std::string ErrorText(const std::string& bytes, Format format, Dravik::ErrorCode* code) {
    Dravik::Tokenizer t = MakeTokenizer(bytes, format);
    Dravik::Token token;
    try {
        while (t.Next(token)) {
        }
    } catch (const Dravik::Exception& e) {
        *code = e.Code();
        return e.what();
    }
    return "no error";
}

TEST(TokenizerTest, EveryEncodingReadsBackTheSameTypedGroups) {
    // The list covers each kind of value, limits such as 32767 and -32768, and an empty string.
    // Codes like 300 and 1071 and the negative one do not fit the single byte of Binary1. The 999
    // comment is expected back like any other group.
    const GroupList groups = {{0, "LINE"},        {5, "2F"},         {8, "Layer 1"},
                              {10, "1.5"},        {20, "-2.25e3"},   {70, "-12"},
                              {62, "32767"},      {90, "123456789"}, {160, "-9000000000"},
                              {290, "1"},         {291, "0"},        {310, "00FF10A5"},
                              {1004, "C0DE"},     {1000, "x data"},  {1071, "-7"},
                              {300, "wide code"}, {1070, "-32768"},  {-5, "negative"},
                              {999, "comment"},   {1, ""},           {0, "ENDSEC"}};
    // Filled by the first format; the later ones are held against it.
    std::vector<std::pair<std::int32_t, std::string>> reference;
    for (const Format format : dxf_writer::kAllFormats) {
        SCOPED_TRACE(dxf_writer::FormatName(format));
        const std::string bytes = dxf_writer::EncodeGroups(groups, format);
        Dravik::Tokenizer t = MakeTokenizer(bytes, format);
        std::vector<std::pair<std::int32_t, std::string>> read;
        Dravik::Token token;
        while (t.Next(token)) {
            read.emplace_back(token.code, TypedValue(t, token, dxf_writer::IsBinary(format)));
        }
        // The whole input must be used up, so no format may leave bytes behind after the last
        // group.
        EXPECT_EQ(t.Offset(), bytes.size());
        EXPECT_FALSE(t.Next(token));
        ASSERT_EQ(read.size(), groups.size());
        // Formats that agree could still all be wrong, so the first result is also checked against
        // two known values: the 1.5 at index 3 and the chunk at index 11.
        if (reference.empty()) {
            reference = read;
            EXPECT_EQ(read[3].second, std::to_string(1.5));
            // The length is given because the first byte is NUL, which would otherwise end the
            // string at once.
            EXPECT_EQ(read[11].second, std::string("\x00\xFF\x10\xA5", 4));
        } else {
            EXPECT_EQ(read, reference);
        }
    }
}

TEST(TokenizerTest, LinesAreTrimmedWhateverTheirEnding) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
        // Both the code line and the value line are padded on both sides, so either one left
        // untrimmed would show.
        const std::string bytes = std::string("  10  ") + eol + "  1.5  " + eol;
        AsciiText text(bytes);
        Dravik::Tokenizer& t = text.t;
        Dravik::Token token;
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(token.code, 10);
        EXPECT_EQ(token.value, "1.5");
        EXPECT_DOUBLE_EQ(t.ValueAsDouble(), 1.5);
        // The line end after the last value does not count as the start of another group.
        EXPECT_FALSE(t.Next(token));
    }
}

// Values of every length with every line end, mixed line by line, read back exactly (the line
// reader works on 8-byte words, so every position of the end within a word matters).
TEST(TokenizerTest, RandomLinesWithMixedEndsReadBack) {
    // A fixed seed gives the same lines in every run, so a failing round can be repeated. The
    // numbers are reduced with % and not with a standard distribution, whose results may differ
    // between libraries.
    std::mt19937 rng(77);
    const char* ends[] = {"\n", "\r\n", "\r"};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        std::vector<std::pair<std::int32_t, std::string>> expected;
        const int groups = 1 + static_cast<int>(rng() % 20);
        for (int g = 0; g < groups; ++g) {
            // Codes run from -50 to 1049, so negative ones are covered as well.
            const std::int32_t code = static_cast<std::int32_t>(rng() % 1100) - 50;
            // Never empty: an empty value line after a lone CR would read as part of a CR LF.
            std::string value(1 + rng() % 40, 'x');
            // The characters run from '!' to 'z' (33 to 33 + 89). None is a blank, a line end or a
            // SUB, any of which would change how the value reads back.
            for (char& c : value) c = static_cast<char>('!' + rng() % 90);
            expected.emplace_back(code, value);
            bytes += std::to_string(code) + ends[rng() % 3] + value;
            // The last value may end the data without a line end.
            if (g + 1 < groups || rng() % 2 == 0) bytes += ends[rng() % 3];
        }
        AsciiText text(bytes);
        Dravik::Token token;
        for (const auto& [code, value] : expected) {
            ASSERT_TRUE(text.t.Next(token)) << round;
            EXPECT_EQ(token.code, code);
            EXPECT_EQ(token.value, value);
        }
        EXPECT_FALSE(text.t.Next(token));
    }
}

TEST(TokenizerTest, BlankLinesBeforeACodeAreSkippedAndABlankValueIsEmpty) {
    // Three blank lines, one of them holding a space, are skipped while a code is awaited. The
    // empty line after the 8 stands where a value is due and is taken as one; skipping it too
    // would make the following 0 the value and throw every later pair out of step.
    AsciiText text("\n\n \r\n8\n\n0\nLINE\n");
    Dravik::Tokenizer& t = text.t;
    Dravik::Token token;
    ASSERT_TRUE(t.Next(token));
    EXPECT_EQ(token.code, 8);
    EXPECT_EQ(token.value, "");
    ASSERT_TRUE(t.Next(token));
    EXPECT_EQ(token.code, 0);
    EXPECT_EQ(token.value, "LINE");
}

TEST(TokenizerTest, LenientGroupCodes) {
    // The number is read from the front after an optional sign, and whatever follows the digits is
    // ignored: "8abc" gives 8 and "10.0" gives 10. Numbers out of range stop at the 32-bit limits.
    // A line with no digits at all is an error, as the malformed cases show.
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"+8", 8},
        {"08", 8},
        {"8abc", 8},
        {"10.0", 10},
        {"-3", -3},
        {"99999999999", std::numeric_limits<std::int32_t>::max()},
        {"-99999999999", std::numeric_limits<std::int32_t>::min()}};
    for (const auto& [line, code] : cases) {
        AsciiText text(line + "\nvalue\n");
        Dravik::Tokenizer& t = text.t;
        Dravik::Token token;
        ASSERT_TRUE(t.Next(token)) << line;
        EXPECT_EQ(token.code, code) << line;
    }
}

TEST(TokenizerTest, SubByteEndsTheDataForGood) {
    // SUB (0x1A) is an old end-of-file mark, here at the start of a line and after blanks. The
    // literals are split after it because a hex escape takes in all hex digits that follow, so the
    // next 0 would become part of it.
    for (const std::string& bytes : {std::string("0\nLINE\n\x1a"
                                                 "0\nARC\n"),
                                     std::string("0\nLINE\n  \x1a"
                                                 "0\nARC\n")}) {
        AsciiText text(bytes);
        Dravik::Tokenizer& t = text.t;
        Dravik::Token token;
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(token.value, "LINE");
        EXPECT_FALSE(t.Next(token));
        EXPECT_FALSE(t.Next(token));
        EXPECT_EQ(token.value, "LINE");  // left as it was
        // The offset moves to the very end although the ARC group was never read, so it marks the
        // data as finished and not the place of the SUB.
        EXPECT_EQ(t.Offset(), bytes.size());
    }
    // A SUB inside a value line ends the value and the data.
    AsciiText text(std::string("0\nLI\x1aNE\n0\nARC\n"));
    Dravik::Tokenizer& t = text.t;
    Dravik::Token token;
    ASSERT_TRUE(t.Next(token));
    // The part before the SUB is still delivered as a complete group; only what comes after it is
    // lost.
    EXPECT_EQ(token.value, "LI");
    EXPECT_FALSE(t.Next(token));
}

TEST(TokenizerTest, MalformedAndTruncatedAsciiGroups) {
    // The parts are looked for one at a time, so a case can pin the lines that matter without
    // fixing the whole message.
    struct Case {
        std::string bytes;
        Dravik::ErrorCode code;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases = {
        {"0\nLINE\nabc\n1\n",
         Dravik::ErrorCode::ParseError,
         {"DXF parse error at line 3, column 1:\n", "  Malformed group code\n",
          "  Expected: Integer group code (0-999)\n", "  Found:    abc\n"}},
        {"0\nLINE\n10",
         Dravik::ErrorCode::TruncatedData,
         {"DXF parse error at line 3, column 1:\n  group code 10\n",
          "  Truncated file: group code without value\n",
          "  Expected: Value line for group code 10\n  Found:    End of file\n",
          "    \xE2\x80\xA2 File was truncated during write/download\n"
          "      Fix: Re-export file from CAD software\n"}},
        {"0\nLINE\n10\n",
         Dravik::ErrorCode::TruncatedData,
         {"Truncated file: group code without value"}},
        {"0\nLINE\n10\x1a"
         "1.5\n",
         Dravik::ErrorCode::TruncatedData,
         {"Truncated file: group code without value"}},
    };
    for (const Case& c : cases) {
        // Set to a known value first, since ErrorText leaves it alone when nothing is thrown.
        Dravik::ErrorCode code{};
        const std::string text = ErrorText(c.bytes, Format::AsciiLf, &code);
        EXPECT_EQ(code, c.code) << text;
        for (const std::string& part : c.parts)
            EXPECT_NE(text.find(part), std::string::npos) << text;
    }
}

TEST(TokenizerTest, HugeMalformedCodeLineIsReportedWithBoundedFacts) {
    // The bad code line is 100000 characters long, and the message may quote only its first 256,
    // followed by three dots.
    const std::string bytes = "0\nLINE\n" + std::string(100000, 'Q') + "\n1\n";
    Dravik::ErrorCode code{};
    const std::string text = ErrorText(bytes, Format::AsciiLf, &code);
    EXPECT_EQ(code, Dravik::ErrorCode::ParseError);
    EXPECT_NE(text.find("  Found:    " + std::string(256, 'Q') + "...\n"), std::string::npos);
    // Keeps the size of the message independent of the input: a second, uncut quotation elsewhere
    // in it would exceed this limit.
    EXPECT_LT(text.size(), 2000u);
}

TEST(TokenizerTest, TruncatedBinaryValuesReportTheValueOffset) {
    // "LINE" group first: 2 code bytes + 5 string bytes, so the next value starts at 7 + 2.
    const std::string head = std::string("\0\0LINE\0", 7);
    // Writes a code as two bytes, low byte first: 310 is 0x136 and becomes 0x36, 0x01.
    const auto code2 = [](std::int16_t c) {
        return std::string{static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF)};
    };
    struct Case {
        std::int16_t code;
        std::string tail;
        std::string message;
    };
    // The numeric tails stop one byte short, such as 7 of 8 for a double or 3 of 4 for an int32. A
    // chunk has a length byte first: if that is absent the offset is 9, and if 5 bytes are
    // promised and 2 follow, the data is reported from offset 10. The string message carries no
    // offset.
    const std::vector<Case> cases = {
        {10, std::string(7, '\x01'), "Binary DXF: truncated double value at offset 9"},
        {70, "\x01", "Binary DXF: truncated int16 value at offset 9"},
        {90, "\x01\x02\x03", "Binary DXF: truncated int32 value at offset 9"},
        {160, std::string(7, '\x01'), "Binary DXF: truncated int64 value at offset 9"},
        {290, "", "Binary DXF: truncated boolean value at offset 9"},
        {310, "", "Binary DXF: truncated binary chunk length at offset 9"},
        {310, "\x05\x01\x02", "Binary DXF: truncated binary chunk data at offset 10"},
        {1, "abc", "Binary DXF: string value not null-terminated (truncated file)"},
    };
    for (const Case& c : cases) {
        Dravik::ErrorCode code{};
        const std::string text = ErrorText(head + code2(c.code) + c.tail, Format::Binary2, &code);
        EXPECT_EQ(code, Dravik::ErrorCode::TruncatedData) << c.message;
        // The message is compared as a whole, so rewording it in the tokenizer means changing the
        // table above.
        EXPECT_EQ(text, c.message);
    }
}

TEST(TokenizerTest, IncompleteBinaryCodeEndsTheData) {
    {
        // Code 10 in one byte, then the double 1.5 with its low byte first, then a single 255. In
        // this form 255 announces a two-byte code, which never comes; that ends the data quietly
        // and does not throw.
        const std::string bytes = std::string("\x0a\x00\x00\x00\x00\x00\x00\xf8\x3f\xff", 10);
        Dravik::Tokenizer t = MakeTokenizer(bytes, Format::Binary1);
        Dravik::Token token;
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(token.code, 10);
        EXPECT_DOUBLE_EQ(t.ValueAsDouble(), 1.5);
        EXPECT_FALSE(t.Next(token));  // a lone 255 escape
        EXPECT_FALSE(t.Next(token));
    }
    {
        // The same group written with the escape: 255, then the code 10 in two bytes, then the
        // double. It must read exactly like the short form.
        const std::string bytes = std::string("\xff\x0a\x00\x00\x00\x00\x00\x00\x00\xf8\x3f", 11);
        Dravik::Tokenizer t = MakeTokenizer(bytes, Format::Binary1);
        Dravik::Token token;
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(token.code, 10);
        EXPECT_DOUBLE_EQ(t.ValueAsDouble(), 1.5);
    }
    {
        // A full group 0 with the value A, then half a code. Cutting a code short is treated as
        // the end of the data, while cutting a value short is an error.
        const std::string bytes = std::string("\0\0A\0\x08", 5);
        Dravik::Tokenizer t = MakeTokenizer(bytes, Format::Binary2);
        Dravik::Token token;
        ASSERT_TRUE(t.Next(token));
        EXPECT_FALSE(t.Next(token));  // one byte of a two-byte code
    }
}

// One text and what each converter must make of it. The numeric converters read decimal digits and
// as_handle reads hexadecimal, so the same text often gives different numbers: "40000" is 40000
// for one and 0x40000 for the other.
struct ConvCase {
    std::string text;
    double as_double;
    std::int32_t as_int32;
    std::int16_t as_int16;
    std::uint16_t as_uint16;
    std::int64_t as_int64;
    std::uint64_t as_handle;
};

TEST(TokenizerTest, AsciiConvertersAreLenientAndNeverFail) {
    constexpr auto kI32Max = std::numeric_limits<std::int32_t>::max();
    constexpr auto kI32Min = std::numeric_limits<std::int32_t>::min();
    constexpr auto kI64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto kI64Min = std::numeric_limits<std::int64_t>::min();
    constexpr auto kU64Max = std::numeric_limits<std::uint64_t>::max();
    // Conversion uses the longest valid start of the text and gives 0 if there is none. Integers
    // stop at a point or an exponent, so "-2.5e3" is -2500 as a double and -2 as an int32. A
    // second sign, as in "+-1", leaves no number at all, and a comma ends the number.
    const std::vector<ConvCase> cases = {
        {"", 0, 0, 0, 0, 0, 0},
        {"nan", 0, 0, 0, 0, 0, 0},
        {"inf", 0, 0, 0, 0, 0, 0},
        {"1e999", 0, 1, 1, 1, 1, 0x1e999},
        {"-1e999", 0, -1, -1, 0, -1, 0ull - 0x1e999ull},
        {"+1.5", 1.5, 1, 1, 1, 1, 0x1},
        {"1.5abc", 1.5, 1, 1, 1, 1, 0x1},
        {"0x10", 0, 0, 0, 0, 0, 0},
        {".5", 0.5, 0, 0, 0, 0, 0},
        {"+-1", 0, 0, 0, 0, 0, 0},
        {"1,5", 1, 1, 1, 1, 1, 1},
        {"-2.5e3", -2500, -2, -2, 0, -2, 0xFFFFFFFFFFFFFFFEull},
        {"40000", 40000, 40000, 32767, 40000, 40000, 0x40000},
        {"-5", -5, -5, -5, 0, -5, 0xFFFFFFFFFFFFFFFBull},
        {"70000", 70000, 70000, 32767, 65535, 70000, 0x70000},
        {"-40000", -40000, -40000, -32768, 0, -40000, 0xFFFFFFFFFFFC0000ull},
        {"99999999999", 99999999999.0, kI32Max, 32767, 65535, 99999999999, 0x99999999999},
        {"-99999999999", -99999999999.0, kI32Min, -32768, 0, -99999999999, 0ull - 0x99999999999ull},
        {"9223372036854775808", 9223372036854775808.0, kI32Max, 32767, 65535, kI64Max, kU64Max},
        {"-9223372036854775808", -9223372036854775808.0, kI32Min, -32768, 0, kI64Min, kU64Max},
        {"+7", 7, 7, 7, 7, 7, 7},
        {"12abc", 12, 12, 12, 12, 12, 0x12abc},
        {"1F", 1, 1, 1, 1, 1, 31},
        {"1f", 1, 1, 1, 1, 1, 31},
        {"zz", 0, 0, 0, 0, 0, 0},
        {"1A3Z9", 1, 1, 1, 1, 1, 0x1A3},
        {std::string(16, 'F'), 0, 0, 0, 0, 0, kU64Max},
        {std::string(17, 'F'), 0, 0, 0, 0, 0, kU64Max},
        {"00000000000000000000001", 1, 1, 1, 1, 1, 1},
        {"\xC3\xA9", 0, 0, 0, 0, 0, 0},
    };
    for (const ConvCase& c : cases) {
        SCOPED_TRACE("value '" + c.text + "'");
        // All the texts are stored under code 1, a string group. In text files the converters work
        // on the value itself, whatever type the code stands for.
        AsciiText text("1\n" + c.text + "\n");
        Dravik::Tokenizer& t = text.t;
        Dravik::Token token;
        ASSERT_TRUE(t.Next(token));
        // Results that are not finite become 0: that holds for "nan" and "inf" as well as for
        // "1e999", which is too large for a double.
        EXPECT_EQ(t.ValueAsDouble(), c.as_double);
        EXPECT_EQ(t.ValueAsInt32(), c.as_int32);
        // Clamped, not wrapped: 40000 gives 32767, where wrapping to 16 bits would give -25536.
        EXPECT_EQ(t.ValueAsInt16(), c.as_int16);
        // Negative numbers become 0 and 70000 becomes 65535, so the unsigned result never wraps
        // either.
        EXPECT_EQ(t.ValueAsUInt16(), c.as_uint16);
        EXPECT_EQ(t.ValueAsInt64(), c.as_int64);
        // A minus sign wraps, so "-5" gives 2^64 - 5, but digits beyond 64 bits give the maximum
        // with either sign. Leading zeros do not count as overflow, an "0x" prefix is not
        // understood and leaves 0, and reading stops at the first character that is not a hex
        // digit: "1A3Z9" gives 0x1A3.
        EXPECT_EQ(t.ValueAsHandle(), c.as_handle);
    }
}

TEST(TokenizerTest, BinaryConvertersUseTheReadValue) {
    // Besides the usual limits, the list has 32-bit values that are then asked for as 16-bit ones,
    // to show that binary numbers are clamped just as text is.
    const GroupList groups = {{70, "-32768"}, {90, "-2147483648"},
                              {90, "70000"},  {160, "-9223372036854775808"},
                              {10, "-0.125"}, {5, "ABC"}};
    const std::string bytes = dxf_writer::EncodeGroups(groups, Format::Binary2);
    Dravik::Tokenizer t = MakeTokenizer(bytes, Format::Binary2);
    Dravik::Token token;
    ASSERT_TRUE(t.Next(token));
    EXPECT_EQ(t.ValueAsInt16(), -32768);
    // The stored number is negative, so the unsigned reading is 0 and not the 32768 that its bits
    // would give.
    EXPECT_EQ(t.ValueAsUInt16(), 0);
    ASSERT_TRUE(t.Next(token));
    EXPECT_EQ(t.ValueAsInt32(), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(t.ValueAsInt16(), -32768);
    ASSERT_TRUE(t.Next(token));
    // 70000 does not fit; cutting it to its low 16 bits would give 4464.
    EXPECT_EQ(t.ValueAsInt16(), 32767);
    EXPECT_EQ(t.ValueAsUInt16(), 65535);
    ASSERT_TRUE(t.Next(token));
    EXPECT_EQ(t.ValueAsInt64(), std::numeric_limits<std::int64_t>::min());
    ASSERT_TRUE(t.Next(token));
    EXPECT_EQ(t.ValueAsDouble(), -0.125);
    ASSERT_TRUE(t.Next(token));
    // Code 5 holds a string in binary files too, so the handle is still parsed from hex digits.
    EXPECT_EQ(t.ValueAsHandle(), 0xABCu);

    // NaN and infinities stored in binary doubles read as 0.
    for (const std::uint64_t bits :
         {0x7FF8000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull}) {
        // The group is built by hand from the exact bit patterns of a NaN and the two infinities:
        // first code 10 in two bytes, with an explicit length because of the NUL.
        std::string b = std::string("\x0a\x00", 2);
        // Appends the eight bytes low end first, as binary DXF stores them.
        for (int i = 0; i < 8; ++i) b.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
        Dravik::Tokenizer d = MakeTokenizer(b, Format::Binary2);
        ASSERT_TRUE(d.Next(token));
        EXPECT_EQ(d.ValueAsDouble(), 0.0);
    }
}

// A value that ends exactly where the readable memory ends: any conversion that looked for a
// terminating NUL would fault on the guard page.
TEST(TokenizerTest, ValuesAtTheEndOfReadableMemoryConvertInBounds) {
    const long page = ::sysconf(_SC_PAGESIZE);
    // Two pages are mapped and the second is then made inaccessible, so the first byte past the
    // text lies in memory that faults on any read.
    void* region = ::mmap(nullptr, static_cast<std::size_t>(2 * page), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(
        ::mprotect(static_cast<char*>(region) + page, static_cast<std::size_t>(page), PROT_NONE),
        0);
    char* guard = static_cast<char*>(region) + page;
    // Places the text flush against the guard page, without a NUL. Every call writes over the same
    // page, so a tokenizer must be done with before the next call; the separate blocks below see
    // to that.
    const auto at_end = [&](const std::string& text) {
        std::memcpy(guard - text.size(), text.data(), text.size());
        return Dravik::Tokenizer(guard - text.size(), guard, 0, 2);
    };
    Dravik::Token token;
    {
        Dravik::Tokenizer t = at_end("10\n1.5");
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(t.ValueAsDouble(), 1.5);
    }
    {
        // The exponent runs up to the last readable byte, where a parser looking for another digit
        // would step over the edge.
        Dravik::Tokenizer t = at_end("10\n1.5e3");
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(t.ValueAsDouble(), 1500.0);
    }
    {
        Dravik::Tokenizer t = at_end("90\n123456");
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(t.ValueAsInt32(), 123456);
        EXPECT_EQ(t.ValueAsInt64(), 123456);
    }
    {
        // More digits than 64 bits can hold: the overflow has to be noticed without reading past
        // the last F.
        Dravik::Tokenizer t = at_end("5\n" + std::string(20, 'F'));
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(t.ValueAsHandle(), std::numeric_limits<std::uint64_t>::max());
    }
    {
        // A plus sign before hex digits is accepted, and 1F is 31.
        Dravik::Tokenizer t = at_end("5\n+1F");
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(t.ValueAsHandle(), 31u);
    }
    {
        // The value is nothing but blanks up to the edge. Trimming must stop there and still
        // deliver a group with an empty value.
        Dravik::Tokenizer t = at_end("1\n  ");
        ASSERT_TRUE(t.Next(token));
        EXPECT_EQ(token.value, "");
    }
    ::munmap(region, static_cast<std::size_t>(2 * page));
}

TEST(TokenizerTest, ConversionsIgnoreACommaDecimalLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE"};
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because later setlocale calls may overwrite the string that was returned.
    const std::string saved = previous != nullptr ? previous : "C";
    bool set = false;
    for (const char* name : names) {
        // A null return means the name is not installed and leaves the current locale as it was,
        // so the next spelling can be tried.
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            set = true;
            break;
        }
    }
    // Without such a locale the test could not show anything, so it is reported as skipped and not
    // as passed.
    if (!set) GTEST_SKIP() << "no comma-decimal locale installed";
    AsciiText text("10\n1.5\n20\n2,5\n");
    Dravik::Tokenizer& t = text.t;
    Dravik::Token token;
    ASSERT_TRUE(t.Next(token));
    const double a = t.ValueAsDouble();
    ASSERT_TRUE(t.Next(token));
    const double b = t.ValueAsDouble();
    // The values were converted while the comma locale was active; the old one is put back before
    // they are compared.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // Under comma rules the point would end the number and this would be 1.
    EXPECT_EQ(a, 1.5);
    // The comma ends the number, so 2 is right; 2.5 would mean that the locale had been used.
    EXPECT_EQ(b, 2.0);
}

// Walks one short list with each helper in turn. They all move the same read position, so each
// expectation depends on the calls before it.
TEST(TokenizerTest, NavigationHelpers) {
    const std::string bytes = dxf_writer::EncodeGroups(
        {{0, "LINE"}, {8, "A"}, {10, "1"}, {0, "CIRCLE"}, {40, "2"}, {0, "ENDSEC"}},
        Format::AsciiCrLf);
    AsciiText text(bytes);
    Dravik::Tokenizer& t = text.t;
    Dravik::Token token;
    ASSERT_TRUE(t.Next(token));
    // Reads past LINE's remaining groups 8 and 10 to the next group 0 and returns its value.
    EXPECT_EQ(t.NextEntityName(), "CIRCLE");
    // Stops on the group it was looking for, so the value can be taken directly afterwards.
    EXPECT_TRUE(t.SkipToCode(40));
    EXPECT_EQ(t.ValueAsDouble(), 2.0);
    // Leaves CIRCLE and returns the name at the next group 0, which is already read at that point.
    EXPECT_EQ(Dravik::SkipEntity(t), "ENDSEC");
    EXPECT_EQ(t.NextEntityName(), "");
    // The search only goes forward. Code 8 lies behind the current position, so it is not found
    // until Rewind.
    EXPECT_FALSE(t.SkipToCode(8));
    EXPECT_EQ(t.Offset(), bytes.size());
    EXPECT_EQ(t.End(), text.bytes.data() + text.bytes.size());
    t.Rewind();
    EXPECT_EQ(t.Offset(), 0u);
    // Rewind also drops the current value, so nothing from before can be mistaken for a group just
    // read.
    EXPECT_EQ(t.Value(), "");
    EXPECT_TRUE(t.SkipToCode(8));
    EXPECT_EQ(t.Value(), "A");

    // A tokenizer made without data acts as one that has reached its end.
    Dravik::Tokenizer empty;
    EXPECT_FALSE(empty.Next(token));
    EXPECT_EQ(empty.NextEntityName(), "");
}

TEST(TokenizerTest, GroupValueTypeTable) {
    using VT = Dravik::ValueType;
    // Most pairs sit at the edge of a code range, where an off-by-one would show, such as 59 and
    // 60 or 79 and 80. Exceptions inside a range are listed too: 1004 holds a chunk while 999 and
    // 1005 hold strings, and 1071 is 32 bits wide next to the 16 bits of 1070. Codes that fit no
    // range, -1 included, count as strings.
    const std::vector<std::pair<std::int32_t, VT>> cases = {
        {0, VT::String},    {9, VT::String},         {10, VT::Double},       {59, VT::Double},
        {60, VT::Int16},    {79, VT::Int16},         {80, VT::String},       {90, VT::Int32},
        {99, VT::Int32},    {100, VT::String},       {110, VT::Double},      {149, VT::Double},
        {160, VT::Int64},   {169, VT::Int64},        {170, VT::Int16},       {210, VT::Double},
        {239, VT::Double},  {270, VT::Int16},        {289, VT::Int16},       {290, VT::Bool},
        {299, VT::Bool},    {300, VT::String},       {310, VT::BinaryChunk}, {319, VT::BinaryChunk},
        {320, VT::String},  {370, VT::Int16},        {390, VT::String},      {400, VT::Int16},
        {410, VT::String},  {420, VT::Int32},        {430, VT::String},      {440, VT::Int32},
        {459, VT::Int32},   {460, VT::Double},       {469, VT::Double},      {470, VT::String},
        {999, VT::String},  {1004, VT::BinaryChunk}, {1005, VT::String},     {1010, VT::Double},
        {1059, VT::Double}, {1060, VT::Int16},       {1070, VT::Int16},      {1071, VT::Int32},
        {1072, VT::String}, {-1, VT::String}};
    for (const auto& [code, type] : cases) EXPECT_EQ(Dravik::GroupValueType(code), type) << code;
}

TEST(TokenizerTest, DetectBinaryCodeWidthTable) {
    // Width 1 needs ten matching bytes: a single zero, SECTION with its NUL, and the following
    // code 2. With two-byte codes a second zero stands where the S would be. Nine bytes, another
    // first byte or a misspelt name are not enough, and the answer falls back to 2.
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {std::string("\0SECTION\0\x02", 10), 1}, {std::string("\0\0SECTION\0\x02\0", 12), 2},
        {std::string("\0SECTION\0", 9), 2},      {std::string("\x01SECTION\0\x02", 10), 2},
        {std::string("\0SECTIOM\0\x02", 10), 2}, {std::string(), 2},
    };
    for (const auto& [bytes, width] : cases) {
        EXPECT_EQ(Dravik::DetectBinaryCodeWidth(bytes.data(), bytes.size()), width);
    }
    // A null pointer is accepted when the size is 0 and gives the same fallback.
    EXPECT_EQ(Dravik::DetectBinaryCodeWidth(nullptr, 0), 2u);
}

}  // namespace
