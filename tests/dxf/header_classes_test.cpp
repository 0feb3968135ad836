/*
 * Feeds lists of DXF groups to the header and classes section parsers and checks what comes back.
 * Each table row pairs a name and its input groups with a lambda that inspects the parsed value,
 * and two small runners bind each table to its parser and to the shared case driver. Header
 * results are compared as whole name-to-text maps and class results as whole record vectors, so an
 * extra entry fails a case just as a missing one does. The last test parses ASCII input directly,
 * one small section per row.
 */
#include "dravik/header_classes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/section_cases.hpp"

namespace {

using Dravik::ClassRecord;
using Dravik::HeaderVariables;
using dxftest::Encoding;
using dxftest::Groups;

void RunHeader(const std::vector<dxftest::SectionCase<HeaderVariables>>& cases) {
    dxftest::RunSectionCases<HeaderVariables>(Dravik::ParseHeaderSection, cases);
}

using Classes = std::vector<ClassRecord>;
void RunClasses(const std::vector<dxftest::SectionCase<Classes>>& cases) {
    dxftest::RunSectionCases<Classes>(Dravik::ParseClassesSection, cases);
}

TEST(HeaderParser, Variables) {
    RunHeader({
        {"a plain variable",
         {{9, "$ACADVER"}, {1, "AC1027"}},
         [](const HeaderVariables& h) {
             EXPECT_EQ(h, (HeaderVariables{{"$ACADVER", "AC1027"}}));
         }},
        {"a point variable of the five is split",
         {{9, "$EXTMIN"}, {10, "1.5"}, {20, "2"}, {30, "0"}},
         [](const HeaderVariables& h) {
             // Group codes 10, 20 and 30 become the suffixes _X, _Y and _Z, and no entry is left
             // under the bare name. Values stay text, so "2" is not turned into "2.0".
             EXPECT_EQ(h, (HeaderVariables{
                              {"$EXTMIN_X", "1.5"}, {"$EXTMIN_Y", "2"}, {"$EXTMIN_Z", "0"}}));
         }},
        {"another point variable keeps its first value",
         {{9, "$INSBASE"}, {10, "1"}, {20, "2"}, {30, "3"}},
         [](const HeaderVariables& h) {
             // Once group 10 has given the variable its value, groups 20 and 30 neither overwrite
             // it nor add entries.
             EXPECT_EQ(h, (HeaderVariables{{"$INSBASE", "1"}}));
         }},
        {"a name without a value gets no entry",
         {{9, "$A"}, {9, "$B"}, {70, "1"}},
         [](const HeaderVariables& h) {
             // The name $B replaces the pending $A, so the 70 that follows belongs to $B alone.
             EXPECT_EQ(h, (HeaderVariables{{"$B", "1"}}));
         }},
        {"a value before any name is ignored",
         {{70, "5"}},
         [](const HeaderVariables& h) { EXPECT_TRUE(h.empty()); }},
        {"a 2D point variable ends at the next name",
         {{9, "$EXTMAX"}, {10, "4"}, {20, "5"}, {9, "$X"}, {70, "2"}},
         [](const HeaderVariables& h) {
             // No group 30 arrived before $X, so there is no $EXTMAX_Z entry, not even one with a
             // zero.
             EXPECT_EQ(h, (HeaderVariables{{"$EXTMAX_X", "4"}, {"$EXTMAX_Y", "5"}, {"$X", "2"}}));
         }},
        {"a repeated variable keeps the later value; other codes in a point are skipped",
         {{9, "$LUNITS"},
          {70, "2"},
          {9, "$UCSORG"},
          {40, "9"},
          {10, "-0.25"},
          {30, "1e+20"},
          {9, "$LUNITS"},
          {70, "4"},
          {9, "$HANDSEED"},
          {5, "20000"}},
         [](const HeaderVariables& h) {
             // Group 40 inside $UCSORG leaves no trace and does not end the point, so 10 and 30
             // are still taken. The absent 20 leaves out _Y, and $LUNITS goes from "2" to "4".
             EXPECT_EQ(h, (HeaderVariables{{"$HANDSEED", "20000"},
                                           {"$LUNITS", "4"},
                                           {"$UCSORG_X", "-0.25"},
                                           {"$UCSORG_Z", "1e+20"}}));
         }},
    });
}

TEST(ClassesParser, Records) {
    RunClasses({
        {"one class",
         {{0, "CLASS"},
          {1, "ACDBDICTIONARYWDFLT"},
          {2, "AcDbDictionaryWithDefault"},
          {3, "ObjectDBX Classes"},
          {90, "0"},
          {91, "1"},
          {280, "0"},
          {281, "0"},
          {0, "ENDSEC"}},
         [](const Classes& c) {
             EXPECT_EQ(c, (Classes{{"ACDBDICTIONARYWDFLT", "AcDbDictionaryWithDefault",
                                    "ObjectDBX Classes", 0, 1, false, false}}));
         }},
        {"a class without a record name is dropped; stray groups ignored",
         {{1, "BEFORE"},
          {0, "CLASS"},
          {2, "NoRecordName"},
          {0, "CLASS"},
          {1, "R"},
          {0, "XYZ"},
          {90, "4095"},
          {280, "1"},
          {281, "1"},
          {0, "CLASS"},
          {2, "Last"},
          {0, "ENDSEC"},
          {0, "CLASS"},
          {1, "AFTER"}},
         [](const Classes& c) {
             // Only R has a group 1, so the classes before and after it are dropped. The stray
             // 0/XYZ does not close R, which still receives 90, 280 and 281. Reading stops at
             // ENDSEC, so AFTER is never seen.
             EXPECT_EQ(c, (Classes{{"R", "", "", 4095, 0, true, true}}));
         }},
    });
}

// Texts that only ASCII DXF can carry: the numbers and flags follow the text rules.
TEST(ClassesParser, AsciiValueText) {
    struct Row {
        std::string value90;
        std::uint32_t expected90;
        std::string value280;
        bool expected280;
    };
    // Numbers use their leading digits ("12abc" gives 12), fall back to 0 without any, and clamp
    // to the 32-bit range: "-5" gives 0 and "99999999999" gives UINT32_MAX. A flag is true just
    // for "1" and lower-case "true"; "2" and "TRUE" are false.
    const Row rows[] = {
        {"4095", 4095, "true", true},
        {"abc", 0, "1", true},
        {"12abc", 12, "TRUE", false},
        {"+7", 7, "yes", false},
        {"-5", 0, "2", false},
        {"99999999999", UINT32_MAX, "", false},
        {"4294967295", UINT32_MAX, "0", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value90 + " / " + row.value280);
        const Classes c = dxftest::ParseSectionGroups<Classes>(
            Dravik::ParseClassesSection,
            {{0, "CLASS"}, {1, "R"}, {90, row.value90}, {280, row.value280}, {0, "ENDSEC"}},
            Encoding::AsciiLf);
        // Must be fatal, because the next lines index c[0].
        ASSERT_EQ(c.size(), 1u);
        EXPECT_EQ(c[0].proxy_capabilities, row.expected90);
        EXPECT_EQ(c[0].was_a_proxy, row.expected280);
    }
}

}  // namespace
