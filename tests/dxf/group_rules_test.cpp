// Rules of single groups: which occurrence of a repeated code goes where, that the count of
// occurrences starts afresh with every record, and flag groups that decide a record's kind.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dravik/hatch_entity.hpp"
#include "dravik/objects.hpp"
#include "support/encoding_cases.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using dxftest::Groups;
using dxftest::RunRecordCases;

// Each record type has its own way of sharing out a repeated code, so every block below pairs one
// parser with groups whose values differ. A value that lands in the wrong field therefore shows up
// at once.
TEST(GroupRules, OccurrencesGoToTheirFields) {
    using SS = Dravik::SectionSettingsObject;
    RunRecordCases<SS>(Dravik::ParseSectionSettingsObject,
                       {{"three 90s fill the array, the fourth its own field, a fifth is dropped",
                         {{90, "1"}, {90, "2"}, {90, "3"}, {90, "4"}, {90, "5"}, {63, "7"}},
                         [](const SS& s, const std::string&) {
                             // Copies the three array elements into a vector so that they are
                             // compared together and a failure prints all of them. The 63 after
                             // the surplus 90 must still be read, as dropping a group does not end
                             // the record.
                             EXPECT_EQ(std::vector<std::int32_t>(s.value90, s.value90 + 3),
                                       (std::vector<std::int32_t>{1, 2, 3}));
                             EXPECT_EQ(s.fourth90, 4);
                             EXPECT_EQ(s.colour, 7);
                         }}});

    using DVS = Dravik::DetailViewStyleObject;
    RunRecordCases<DVS>(
        Dravik::ParseDetailViewStyleObject,
        {{"first and last of each repeated code; other codes do not count",
          {{62, "1"}, {40, "0.5"}, {340, "A"}, {62, "2"}, {62, "3"}, {340, "B"}, {40, "4.5"}},
          [](const DVS& s, const std::string&) {
              EXPECT_EQ(s.first62, 1);
              // Later occurrences overwrite each other, so of 2 and 3 the 3 remains. The 40 and
              // the 340 between the first and second 62 must not advance its count, which is kept
              // per code.
              EXPECT_EQ(s.later62, 3);
              EXPECT_EQ(s.first40, 0.5);
              EXPECT_EQ(s.later40, 4.5);
              // Group 340 holds a handle, so its text is read as hexadecimal and "A" gives 10.
              EXPECT_EQ(s.first340, 0xAu);
              EXPECT_EQ(s.later340, 0xBu);
          }}});

    using SVS = Dravik::SectionViewStyleObject;
    RunRecordCases<SVS>(Dravik::ParseSectionViewStyleObject,
                        {{"the first 2 names the style, the last later one is kept",
                          {{2, "Section"}, {2, "B"}, {2, "C"}, {40, "1"}, {40, "2"}},
                          [](const SVS& s, const std::string&) {
                              EXPECT_EQ(s.name, "Section");
                              EXPECT_EQ(s.later2, "C");
                              EXPECT_EQ(s.first40, 1.0);
                              EXPECT_EQ(s.second40, 2.0);
                              // The row has only two 40s, so this is the default of third40 and
                              // not a copy of the first value, although both are 1.
                              EXPECT_EQ(s.third40, 1.0);
                          }}});

    using RE = Dravik::RenderEnvironmentObject;
    RunRecordCases<RE>(Dravik::ParseRenderEnvironmentObject, {{"fog, then the fog background",
                                                               {{290, "0"}, {290, "1"}},
                                                               [](const RE& r, const std::string&) {
                                                                   // The two 290s carry opposite values, so a swap of
                                                                   // the two fields cannot pass.
                                                                   EXPECT_FALSE(r.fog);
                                                                   EXPECT_TRUE(r.fog_background);
                                                               }}});
}

TEST(GroupRules, CountsStartAfreshWithEveryRecord) {
    // Each call decodes a list of its own and returns the record by value, which keeps the first
    // result intact while the second is made.
    const auto parse = [](const Groups& groups) {
        return *dxftest::ParseGroups(Dravik::ParseBasicObject, groups, dxftest::Encoding::AsciiLf)
                    .record;
    };
    const auto first = parse({{90, "1"}, {90, "2"}});
    const auto second = parse({{90, "3"}});
    EXPECT_EQ(first.first90, 1);
    EXPECT_EQ(first.later90, 2);
    EXPECT_EQ(second.first90, 3);
    // A count left over from the first call would send the 3 here and leave first90 unset.
    // Comparing with a default object keeps the test right if that default changes.
    EXPECT_EQ(second.later90, Dravik::BasicObject{}.later90);
}

TEST(GroupRules, SolidFlagOverridesThePatternName) {
    using H = Dravik::HatchEntity;
    RunRecordCases<H>(Dravik::ParseHatchEntity,
                      {{"bit 0 of 70 fills solid whatever the name",
                        {{2, "ANSI31"}, {70, "1"}},
                        [](const H& h, const std::string&) {
                            // The name comes first in the groups and would by itself give pattern
                            // index 1, as the next row shows. With bit 0 set, the index goes back
                            // to 0, which is also the index of "SOLID" in the pattern table.
                            EXPECT_EQ(h.fill_kind, Dravik::HatchFillKind::Solid);
                            EXPECT_EQ(h.pattern_index, 0);
                        }},
                       {"other bits of 70 keep the pattern",
                        {{2, "ANSI31"}, {70, "2"}},
                        [](const H& h, const std::string&) {
                            // The value 2 has bit 0 clear, so only that bit is tested and not
                            // whether 70 is non-zero.
                            EXPECT_EQ(h.fill_kind, Dravik::HatchFillKind::Pattern);
                            EXPECT_EQ(h.pattern_index, 1);
                        }}});
}

}  // namespace
