// The parts every entity parser shares: common header, extended data, the handle rule and
// the loop's end conditions. CIRCLE serves as the vehicle since it is always decoded.

#include "dravik/entity_parser.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dravik/curve_parsers.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using Dravik::XDataApplication;
using Dravik::XDataKind;
using Dravik::XDataValue;
using dxftest::Encoding;
using dxftest::Groups;

// Decodes the groups as a CIRCLE whatever type they mention. A group 0 in the list is not the
// entity's own start: it ends the record, and its value comes back as next_type.
dxftest::Parsed<Dravik::CircleEntity> Parse(const Groups& groups, Encoding encoding) {
    return dxftest::ParseGroups(Dravik::ParseCircleEntity, groups, encoding);
}

// Only the kind is set and the other fields keep their defaults, so a decoded value equals an
// expected one only if the parser left the unrelated fields alone. The cast is needed because the
// kind is stored as a plain byte, not as the enum.
XDataValue Value(XDataKind kind) {
    XDataValue value;
    value.kind = static_cast<std::uint8_t>(kind);
    return value;
}
XDataValue Text(XDataKind kind, std::string text) {
    XDataValue value = Value(kind);
    value.text = std::move(text);
    return value;
}
XDataValue Xyz(XDataKind kind, double x, double y, double z) {
    XDataValue value = Value(kind);
    value.x = x;
    value.y = y;
    value.z = z;
    return value;
}
XDataValue Real(XDataKind kind, double real) {
    XDataValue value = Value(kind);
    value.real = real;
    return value;
}
XDataValue Integer(XDataKind kind, std::int32_t integer) {
    XDataValue value = Value(kind);
    value.integer = integer;
    return value;
}

// The single group 0 ends the entity before any field group is read, so the record must exist and
// hold nothing but defaults. The circle parser hands back "LINE" as next_type, which lets a caller
// go on with the next entity.
TEST(EntityParserFrame, DefaultsOfAnEmptyEntity) {
    for (const Encoding encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        const auto p = Parse({{0, "LINE"}}, encoding);
        ASSERT_TRUE(p.record.has_value());
        // Equality with a fresh EntityCommon shows that the parser wrote nothing. The literal
        // checks below pin the defaults themselves, since a changed default would alter both sides
        // of this comparison and go unnoticed.
        EXPECT_EQ(p.record->common, Dravik::EntityCommon{});
        const auto& c = p.record->common;
        EXPECT_EQ(c.layer, "");
        EXPECT_EQ(c.colour, -1);
        EXPECT_EQ(c.lineweight, -1);
        EXPECT_EQ(c.linetype_scale, 1.0);
        EXPECT_TRUE(c.visible);
        EXPECT_FALSE(c.paper_space);
        EXPECT_EQ(p.next_type, "LINE");
    }
}

TEST(EntityParserFrame, CommonHeaderGroups) {
    // The codes come in no sorted order, and a 999 comment sits between the two layer groups: it
    // must be skipped without ending the entity or touching a field. The closing group 0 ends the
    // record.
    const Groups groups = {
        {8, "Cut Outer"},  {6, "DASHED"},      {430, "RED"}, {5, "1F"},   {48, "2.5"},
        {420, "16711680"}, {440, "33554432"},  {62, "-7"},   {370, "25"}, {60, "1"},
        {67, "1"},         {999, "a comment"}, {8, "Cut"},   {0, "ARC"}};
    // The ASCII LF result serves as the yardstick for the other encodings. Comparing whole records
    // also catches a difference in a field that has no check of its own below.
    const auto reference = Parse(groups, Encoding::AsciiLf);
    for (const Encoding encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        const auto p = Parse(groups, encoding);
        ASSERT_TRUE(p.record.has_value());
        const auto& c = p.record->common;
        EXPECT_EQ(c.layer, "Cut");  // the later group wins
        EXPECT_EQ(c.linetype, "DASHED");
        EXPECT_EQ(c.colour_name, "RED");
        // Group 5 is read as hexadecimal, so the text "1F" gives 31, while the other numbers in
        // this list are decimal.
        EXPECT_EQ(c.handle, 0x1Fu);
        EXPECT_EQ(c.linetype_scale, 2.5);
        EXPECT_EQ(c.true_colour, 16711680);
        EXPECT_EQ(c.transparency, 33554432);
        // The sign of 62 is kept as it stands, and -7 does not become 7. It does not decide
        // visibility either, which the rows of the next test show to follow group 60.
        EXPECT_EQ(c.colour, -7);
        EXPECT_EQ(c.lineweight, 25);
        EXPECT_FALSE(c.visible);
        EXPECT_TRUE(c.paper_space);
        EXPECT_TRUE(c.extended_data.empty());
        EXPECT_EQ(p.record, reference.record);
    }
}

TEST(EntityParserFrame, VisibilityAndPaperSpaceFlags) {
    struct Row {
        Groups groups;
        bool visible;
        bool paper_space;
    };
    // The two flags follow different rules. A 60 that is no number reads as not hidden, so "abc"
    // leaves the entity visible. For 67 a value of 2 does not mean paper space, so a simple test
    // for non-zero would break that row.
    const std::vector<Row> rows = {
        {{{60, "1"}}, false, false}, {{{60, "0"}}, true, false}, {{{60, "abc"}}, true, false},
        {{{67, "2"}}, true, true},   {{{67, "0"}}, true, false},
    };
    for (const auto& row : rows) {
        for (const Encoding encoding : dxftest::kAllEncodings) {
            // Each row holds exactly one group, so its value is enough to name the row in a
            // failure message.
            SCOPED_TRACE(row.groups[0].value + " / " + dxftest::EncodingName(encoding));
            // Binary DXF cannot hold a malformed number; that row is about ASCII text only.
            if (dxftest::IsBinary(encoding) && row.groups[0].value == "abc") continue;
            const auto p = Parse(row.groups, encoding);
            ASSERT_TRUE(p.record.has_value());
            EXPECT_EQ(p.record->common.visible, row.visible);
            EXPECT_EQ(p.record->common.paper_space, row.paper_space);
        }
    }
}

TEST(EntityParserFrame, HandleRule) {
    // Sixteen F digits fill all 64 bits, which makes this the largest handle that can be read. One
    // more significant digit has to give 0.
    constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
    struct Row {
        std::string text;
        std::uint64_t handle;
    };
    // Digits of either case count, and reading stops at the first character that is not
    // hexadecimal, keeping what came before: "1A3Z9" gives 0x1A3. A value beyond 64 bits gives 0
    // and is not cut down: if "1FFFFFFFFFFFFFFFF" merely lost its top digit, it would come out as
    // all ones and look like a valid handle.
    const std::vector<Row> rows = {
        {"1A3", 0x1A3},
        {"1a3", 0x1A3},
        {"1A3Z9", 0x1A3},
        {"Z", 0},
        {"", 0},
        {"0", 0},
        {"FFFFFFFFFFFFFFFF", kAllOnes},
        {"FFFFFFFFFFFFFFFFF", 0},
        {"1FFFFFFFFFFFFFFFF", 0},
        {"00000000000000000000FF", 0xFF},  // leading zeros never overflow
        {" 1A", 0},                        // no whitespace skipping in the handle rule
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("'" + row.text + "'");
        EXPECT_EQ(Dravik::ParseHandle(row.text), row.handle);
        // The view need not be NUL-terminated: digits right after it must not be read.
        const std::string padded = row.text + "7";
        // For "1A3" the buffer holds "1A37" but the view ends after three characters. Reading one
        // too many would give 0x1A37, and for the sixteen F digits it would overflow to 0.
        EXPECT_EQ(Dravik::ParseHandle(std::string_view(padded).substr(0, row.text.size())),
                  row.handle);
        // The same texts go through group 5 as well, so the entity parser has to apply the same
        // rule as the direct call above.
        for (const Encoding encoding : dxftest::kAllEncodings) {
            SCOPED_TRACE(dxftest::EncodingName(encoding));
            // Leading blanks are trimmed from ASCII value lines, so skip that row there.
            if (!dxftest::IsBinary(encoding) && row.text.starts_with(' ')) continue;
            const auto p = Parse({{5, row.text}, {0, "EOF"}}, encoding);
            ASSERT_TRUE(p.record.has_value());
            EXPECT_EQ(p.record->common.handle, row.handle);
        }
    }
}

TEST(EntityParserFrame, ExtendedData) {
    using K = XDataKind;
    using Blocks = std::vector<XDataApplication>;
    struct Row {
        std::string name;
        Groups groups;
        Blocks expected;
    };
    // A value that arrives before any 1001 opens an application with an empty name, and so do the
    // ignored codes, though they add no value to it. A 1010 to 1013 starts a new point whose y and
    // z stay 0 until the matching groups fill them. For 1002 the expected kinds show that a text
    // containing "{" opens, so "a{b" does, and one without it closes, so "x" does.
    const std::vector<Row> rows = {
        {"point without any 1001",
         {{1010, "1"}, {1020, "2"}, {1030, "3"}},
         {{"", {Xyz(K::Point, 1, 2, 3)}}}},
        {"1020 with nothing pending", {{1001, "APP"}, {1020, "5"}}, {{"APP", {}}}},
        {"control strings",
         {{1001, "APP"}, {1002, "{"}, {1002, "}"}, {1002, "x"}, {1002, "a{b"}},
         {{"APP",
           {Value(K::ControlOpen), Value(K::ControlClose), Value(K::ControlClose),
            Value(K::ControlOpen)}}}},
        {"numbers",
         {{1001, "APP"}, {1040, "1.5"}, {1041, "2"}, {1042, "0.5"}, {1070, "-5"}, {1071, "70000"}},
         {{"APP",
           {Real(K::Real, 1.5), Real(K::Distance, 2), Real(K::ScaleFactor, 0.5),
            Integer(K::Int16, -5), Integer(K::Int32, 70000)}}}},
        {"texts and world points",
         {{1001, "A"},
          {1000, "hello"},
          {1003, "LAYER1"},
          {1005, "2F"},
          {1011, "1"},
          {1021, "2"},
          {1031, "3"},
          {1012, "4"},
          {1013, "5"},
          {1033, "6"}},
         {{"A",
           {Text(K::String, "hello"), Text(K::LayerName, "LAYER1"), Text(K::Handle, "2F"),
            Xyz(K::WorldPosition, 1, 2, 3), Xyz(K::WorldDisplacement, 4, 0, 0),
            Xyz(K::WorldDirection, 5, 0, 6)}}}},
        {"1020 sets y of the last value whatever its kind",
         {{1001, "A"}, {1040, "1"}, {1020, "9"}},
         {{"A", {[] {
               // Built by hand because none of the helpers sets both real and y. The 1020 that
               // follows a 1040 writes y into that value and leaves its kind and its real number
               // as they were.
               XDataValue v = Real(K::Real, 1);
               v.y = 9;
               return v;
           }()}}}},
        {"ignored codes of the range",
         {{1006, "x"},
          {1009, "x"},
          {1014, "1"},
          {1024, "1"},
          {1035, "1"},
          {1043, "1"},
          {1069, "1"}},
         {{"", {}}}},
        {"two applications",
         {{1001, "A"}, {1000, "a"}, {1001, "B"}, {1000, "b"}},
         {{"A", {Text(K::String, "a")}}, {"B", {Text(K::String, "b")}}}},
    };
    for (const auto& row : rows) {
        Groups groups = row.groups;
        // A radius in front of the extended data and another behind it differ on purpose: the
        // result must be 2, so the check fails if the trailing 40 is swallowed by the extended
        // data or if the first one wins.
        groups.insert(groups.begin(), {40, "1"});
        groups.push_back({40, "2"});  // own groups after extended data are still read
        groups.push_back({0, "LINE"});
        const auto reference = Parse(groups, Encoding::AsciiLf);
        for (const Encoding encoding : dxftest::kAllEncodings) {
            SCOPED_TRACE(row.name + " / " + dxftest::EncodingName(encoding));
            const auto p = Parse(groups, encoding);
            ASSERT_TRUE(p.record.has_value());
            EXPECT_EQ(p.record->common.extended_data, row.expected);
            EXPECT_EQ(p.record->radius, 2.0);
            EXPECT_EQ(p.record, reference.record);
        }
    }
}

// ASCII DXF writes binary chunks as hexadecimal text, binary DXF as raw bytes; the value is
// kept as the file holds it.
TEST(EntityParserFrame, ExtendedBinaryDataKeepsTheRawValue) {
    const Groups groups = {{1001, "A"}, {1004, "DEAD00"}, {0, "EOF"}};
    const auto ascii = Parse(groups, Encoding::AsciiLf);
    ASSERT_TRUE(ascii.record.has_value());
    EXPECT_EQ(ascii.record->common.extended_data[0].values.at(0),
              Text(XDataKind::BinaryData, "DEAD00"));
    const auto binary = Parse(groups, Encoding::Binary1);
    ASSERT_TRUE(binary.record.has_value());
    // The explicit length of 3 matters: the last byte is zero, and a string built from the bare
    // literal would stop before it. The six hexadecimal characters of the ASCII form stand for
    // these three bytes.
    EXPECT_EQ(binary.record->common.extended_data[0].values.at(0),
              Text(XDataKind::BinaryData, std::string("\xDE\xAD\x00", 3)));
}

// Drives the function token by token, as a parser's loop would. True means that the group was
// taken as extended data; false, here for the 999 comment, leaves it to the caller. The 1071 that
// follows still joins the block opened by the 1000, so a refused group in between does not close
// that block.
TEST(EntityParserFrame, ParseExtendedDataReportsWhatItHandles) {
    const std::string bytes = "1000\nx\n999\nnote\n1071\n3\n";
    Dravik::Tokenizer tokenizer(bytes.data(), bytes.data() + bytes.size(), 0, 2);
    Dravik::EntityCommon common;
    Dravik::Token token;
    ASSERT_TRUE(tokenizer.Next(token));
    EXPECT_TRUE(Dravik::ParseExtendedData(tokenizer, token, common));
    ASSERT_TRUE(tokenizer.Next(token));
    EXPECT_FALSE(Dravik::ParseExtendedData(tokenizer, token, common));
    ASSERT_TRUE(tokenizer.Next(token));
    EXPECT_TRUE(Dravik::ParseExtendedData(tokenizer, token, common));
    ASSERT_EQ(common.extended_data.size(), 1u);
    EXPECT_EQ(
        common.extended_data[0].values,
        (std::vector<XDataValue>{Text(XDataKind::String, "x"), Integer(XDataKind::Int32, 3)}));
    // The count covers applications as well as values: one unnamed application plus two values
    // makes 3.
    EXPECT_EQ(Dravik::ExtendedDataItemCount(common), 3u);
}

// A flood of extended data is capped; once full, a new application is dropped too, so no value
// lands under the wrong application.
TEST(EntityParserFrame, ExtendedDataCap) {
    std::string bytes;
    // Ten more values than the cap, with no 1001 before them. The first one opens the unnamed
    // application, which uses up one item itself, so one value less than the cap fits and the last
    // eleven are dropped.
    for (std::size_t i = 0; i < Dravik::kMaxExtendedDataItems + 10; ++i) bytes += "1070\n1\n";
    // Arrives when the cap is already reached. "LATE" and its string must vanish, but the 40 after
    // them is an ordinary group and still has to set the radius, and group 0 still has to end the
    // entity.
    bytes += "1001\nLATE\n1000\nlost\n40\n4\n0\nEOF\n";
    Dravik::Tokenizer tokenizer(bytes.data(), bytes.data() + bytes.size(), 0, 2);
    const auto result = Dravik::ParseCircleEntity(tokenizer);
    ASSERT_TRUE(result.record.has_value());
    const auto& blocks = result.record->common.extended_data;
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].application, "");
    EXPECT_EQ(blocks[0].values.size(), Dravik::kMaxExtendedDataItems - 1);
    EXPECT_EQ(Dravik::ExtendedDataItemCount(result.record->common), Dravik::kMaxExtendedDataItems);
    EXPECT_EQ(result.record->radius, 4.0);
    EXPECT_EQ(result.next_type, "EOF");
}

// Both tokenizers start at the beginning of the same bytes. Unequal records would mean that the
// first run left something behind, either in the parser or in the shared buffer.
TEST(EntityParserFrame, DecodingTwiceGivesEqualRecords) {
    const Groups groups = {{8, "L"}, {1001, "A"}, {1000, "x"}, {10, "1"}, {40, "2"}, {0, "EOF"}};
    for (const Encoding encoding : dxftest::kAllEncodings) {
        dxftest::GroupBytes bytes(groups, encoding);
        Dravik::Tokenizer first = bytes.MakeTokenizer();
        Dravik::Tokenizer second = bytes.MakeTokenizer();
        EXPECT_EQ(Dravik::ParseCircleEntity(first).record,
                  Dravik::ParseCircleEntity(second).record);
    }
}

}  // namespace
