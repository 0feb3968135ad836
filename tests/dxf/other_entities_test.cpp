/*
 * Runs the parsers for rays, solids, tolerances, viewports, wipeouts and tables over short lists
 * of group codes and values, and checks the records they return. Most tests pass a table of cases
 * to RunRecordCases; a case holds a title, its groups and a callback that inspects the parsed
 * record. The viewport cap test builds its own bytes and tokenizer, since it needs thousands of
 * groups. Between them the cases pin down the defaults of absent groups, the groups a parser
 * passes over, and how repeated groups are collected into lists or sums.
 */
#include "dravik/other_entities.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/encoding_cases.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using Dravik::Point2;
using Dravik::Point3;
using dxftest::Groups;

template <class Record>
using OtherCase = dxftest::RecordCase<Record>;
using dxftest::RunRecordCases;

TEST(RaySolidParsers, Fields) {
    RunRecordCases<Dravik::RayEntity>(
        Dravik::ParseRayEntity,
        {{"base point and direction",
          {{10, "1"}, {20, "2"}, {30, "0"}, {11, "1"}, {21, "0"}, {31, "0"}, {8, "C"}},
          [](const Dravik::RayEntity& r, const std::string&) {
              EXPECT_EQ(r.base_point, (Point3{1, 2, 0}));
              EXPECT_EQ(r.direction, (Point3{1, 0, 0}));
              EXPECT_EQ(r.common.layer, "C");
          }}});
    RunRecordCases<Dravik::SolidEntity>(Dravik::ParseSolidEntity,
                                        {{"four corners, no extrusion, thickness 0",
                                          {{10, "0"},
                                           {20, "0"},
                                           {11, "1"},
                                           {21, "0"},
                                           {12, "0"},
                                           {22, "1"},
                                           {13, "1"},
                                           {23, "1"},
                                           {62, "3"}},
                                          [](const Dravik::SolidEntity& r, const std::string&) {
                                              // Corner n takes x from code 10 + n and y from 20 +
                                              // n, so 12 and 22 give corner 2. No z groups are
                                              // present, which leaves each z at 0.
                                              EXPECT_EQ(r.corners[0], (Point3{0, 0, 0}));
                                              EXPECT_EQ(r.corners[1], (Point3{1, 0, 0}));
                                              EXPECT_EQ(r.corners[2], (Point3{0, 1, 0}));
                                              EXPECT_EQ(r.corners[3], (Point3{1, 1, 0}));
                                              // With no extrusion group a SOLID keeps the zero
                                              // vector, while a TOLERANCE starts from (0, 0, 1).
                                              // Code that handles both cannot assume one default.
                                              EXPECT_EQ(r.extrusion, (Point3{0, 0, 0}));
                                              EXPECT_EQ(r.thickness, 0.0);
                                              EXPECT_EQ(r.common.colour, 3);
                                          }}});
}

TEST(ToleranceViewportParsers, DefaultsAndCommonGroups) {
    RunRecordCases<Dravik::ToleranceEntity>(
        Dravik::ParseToleranceEntity, {{"defaults; 62 is not read",
                                        {{62, "1"}, {8, "Dim"}, {6, "DASHED"}, {1, "{\\Fgdt;j}"}},
                                        [](const Dravik::ToleranceEntity& r, const std::string&) {
                                            EXPECT_EQ(r.dimension_style, "STANDARD");
                                            EXPECT_EQ(r.x_axis, (Point3{1, 0, 0}));
                                            EXPECT_EQ(r.extrusion, (Point3{0, 0, 1}));
                                            // The input has 62 and 6, yet colour and linetype keep
                                            // their defaults. Of the three common groups given
                                            // here, the layer is the one this parser reads.
                                            EXPECT_EQ(r.common.colour, -1);
                                            EXPECT_EQ(r.common.linetype, "");
                                            EXPECT_EQ(r.common.layer, "Dim");
                                            // Formatting codes in the text are returned as they
                                            // stand, not interpreted. The doubled backslash is C++
                                            // escaping for a single one.
                                            EXPECT_EQ(r.text, "{\\Fgdt;j}");
                                        }}});
    RunRecordCases<Dravik::ViewportEntity>(
        Dravik::ParseViewportEntity,
        {{"defaults",
          {{10, "5"}},
          [](const Dravik::ViewportEntity& r, const std::string&) {
              EXPECT_EQ(r.width, 1.0);
              EXPECT_EQ(r.height, 1.0);
              EXPECT_EQ(r.view_height, 1.0);
              // An absent 62 gives 7 here, not the -1 that TOLERANCE and WIPEOUT use, so the
              // default colour depends on the entity type.
              EXPECT_EQ(r.common.colour, 7);
              EXPECT_EQ(r.view_direction, (Point3{0, 0, 1}));
              EXPECT_EQ(r.ucs_y_axis, (Point3{0, 1, 0}));
          }},
         {"fields; 430 not read",
          {{430, "RED"},
           {62, "2"},
           {40, "10"},
           {41, "20"},
           {12, "1"},
           {111, "0"},
           {121, "1"},
           {14, "5"},
           {24, "6"},
           {69, "3"},
           {331, "1A"},
           {331, "1B"}},
          [](const Dravik::ViewportEntity& r, const std::string&) {
              // The colour name in 430 is passed over, while the colour number in 62 is read.
              EXPECT_EQ(r.common.colour_name, "");
              EXPECT_EQ(r.common.colour, 2);
              // Code 40 is the width and 41 the height. The two values differ so that a swap would
              // show.
              EXPECT_EQ(r.width, 10.0);
              EXPECT_EQ(r.height, 20.0);
              EXPECT_EQ(r.view_centre, (Point3{1, 0, 0}));
              EXPECT_EQ(r.ucs_x_axis, (Point3{0, 1, 0}));
              EXPECT_EQ(r.snap_spacing[0], 5.0);
              EXPECT_EQ(r.snap_spacing[1], 6.0);
              EXPECT_EQ(r.id, 3);
              // Each 331 adds one handle in file order, read as hexadecimal: "1A" is 26 and "1B"
              // is 27.
              EXPECT_EQ(r.frozen_layers, (std::vector<std::uint64_t>{0x1A, 0x1B}));
          }}});
}

TEST(ViewportParser, FrozenLayerCap) {
    const auto encoding = dxftest::Encoding::AsciiLf;
    std::string bytes;
    // Writes 10,001 handles, one more than the viewport keeps.
    for (int i = 0; i < 10'001; ++i)
        dxftest::AppendGroup(bytes, 331, std::to_string(i + 1), encoding);
    dxftest::GroupBytes group_bytes(std::move(bytes), encoding);
    Dravik::Tokenizer tokenizer = group_bytes.MakeTokenizer();
    const auto result = Dravik::ParseViewportEntity(tokenizer);
    // A fatal check, because the lines after it dereference the optional record.
    ASSERT_TRUE(result.record.has_value());
    ASSERT_EQ(result.record->frozen_layers.size(), 10'000u);
    // The last handle kept is the 10,000th. Had the cap dropped the oldest handle instead of the
    // newest, this would be 0x10001.
    EXPECT_EQ(result.record->frozen_layers.back(), 0x10000u);  // "10000" read as hexadecimal
}

TEST(WipeoutParser, ClipBoundary) {
    using R = Dravik::WipeoutEntity;
    using Points = std::vector<Point2>;
    RunRecordCases<R>(Dravik::ParseWipeoutEntity,
                      {
                          {"pairs",
                           {{14, "0"}, {24, "0"}, {14, "1"}, {24, "0"}, {14, "1"}, {24, "1"}},
                           [](const R& r, const std::string&) {
                               EXPECT_EQ(r.clip_boundary, (Points{{0, 0}, {1, 0}, {1, 1}}));
                           }},
                          {"a 14 without its 24 takes the last y; trailing 14 dropped",
                           {{14, "0"}, {14, "1"}, {24, "5"}, {14, "2"}},
                           [](const R& r, const std::string&) {
                               // The first 14 is still waiting when the second arrives, so it is
                               // stored with y at its starting 0. The 24 then completes (1, 5).
                               // The final 14 never gets a 24 and adds no point.
                               EXPECT_EQ(r.clip_boundary, (Points{{0, 0}, {1, 5}}));
                           }},
                          {"a 24 with no 14 is ignored; defaults",
                           {{24, "3"}, {62, "4"}},
                           [](const R& r, const std::string&) {
                               EXPECT_TRUE(r.clip_boundary.empty());
                               EXPECT_EQ(r.clipping_state, 1);
                               // The 62 in the input is not read, so the colour stays at -1.
                               EXPECT_EQ(r.common.colour, -1);
                               EXPECT_EQ(r.u_vector, (Point3{1, 0, 0}));
                               EXPECT_EQ(r.image_size[0], 1.0);
                           }},
                      });
}

TEST(TableParser, SectionsCellsAndSums) {
    using R = Dravik::TableEntity;
    // A table up to its first cell. The 100 markers split it into sections, and they decide what
    // codes such as 2 and 10 mean. The two 141 heights match the 2 rows in 91, and the three 142
    // widths match the 3 columns in 92.
    const Groups base = {{100, "AcDbEntity"}, {8, "0"},           {100, "AcDbBlockReference"},
                         {2, "*T1"},          {10, "5"},          {20, "5"},
                         {30, "0"},           {100, "AcDbTable"}, {91, "2"},
                         {92, "3"},           {141, "1"},         {141, "1.5"},
                         {142, "4"},          {142, "4"},         {142, "2"}};
    // Copies the shared start before adding the tail, so no case sees the groups of another.
    auto with = [&](Groups tail) {
        Groups out = base;
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    };
    RunRecordCases<R>(Dravik::ParseTableEntity,
                      {
                          {"the example table", with({{171, "1"}, {1, "A"}, {171, "1"}, {1, "B"}}),
                           [](const R& r, const std::string&) {
                               EXPECT_EQ(r.block_name, "*T1");
                               EXPECT_EQ(r.insertion_point, (Point3{5, 5, 0}));
                               EXPECT_EQ(r.rows, 2);
                               EXPECT_EQ(r.columns, 3);
                               // The size is summed from the repeated groups: 1 + 1.5 = 2.5 for
                               // the height and 4 + 4 + 2 = 10 for the width.
                               EXPECT_EQ(r.height, 2.5);
                               EXPECT_EQ(r.width, 10.0);
                               // Cells are counted by their 171 groups, not by rows times columns,
                               // so this 2 by 3 table holds two cells instead of six.
                               ASSERT_EQ(r.cells.size(), 2u);
                               EXPECT_EQ(r.cells[0].text, "A");
                               EXPECT_EQ(r.cells[1].text, "B");
                           }},
                          {"10 in the table section and 91 in a cell change nothing",
                           with({{10, "99"}, {171, "1"}, {91, "7"}, {1, "Hello"}, {302, "World"}}),
                           [](const R& r, const std::string&) {
                               // The 10 with value 99 comes after the AcDbTable marker, so it
                               // leaves the insertion point from the block reference section
                               // alone.
                               EXPECT_EQ(r.insertion_point, (Point3{5, 5, 0}));
                               // Once a 171 has opened a cell, 91 no longer means the row count.
                               EXPECT_EQ(r.rows, 2);
                               ASSERT_EQ(r.cells.size(), 1u);
                               // Text from 1 and 302 is joined in file order with nothing put
                               // between the parts.
                               EXPECT_EQ(r.cells[0].text, "HelloWorld");
                           }},
                          {"62 before and after 171; 302 before any cell ignored",
                           {{302, "x"}, {62, "5"}, {171, "2"}, {62, "3"}, {63, "7"}, {340, "1F"}},
                           [](const R& r, const std::string&) {
                               // The 171 decides who owns a 62: the 5 before it colours the table
                               // and the 3 after it colours the cell.
                               EXPECT_EQ(r.common.colour, 5);
                               ASSERT_EQ(r.cells.size(), 1u);
                               EXPECT_EQ(r.cells[0].colour, 3);
                               EXPECT_EQ(r.cells[0].cell_type, 2);
                               // The 302 came while no cell was open. It is dropped, not held back
                               // for the next cell.
                               EXPECT_EQ(r.cells[0].text, "");
                               EXPECT_EQ(r.cells[0].background_colour, 7);
                               EXPECT_EQ(r.cells[0].block_record_handle, 0x1Fu);
                           }},
                          {"no 141/142: height and width 0; 2 in section 0 is the style",
                           {{2, "Style0"}, {343, "1C"}},
                           [](const R& r, const std::string&) {
                               EXPECT_EQ(r.height, 0.0);
                               EXPECT_EQ(r.width, 0.0);
                               // There is no 100 marker, so the parser is still in its first
                               // section, where 2 names the style. In the base groups the same
                               // code under AcDbBlockReference names the block.
                               EXPECT_EQ(r.table_style, "Style0");
                               // The 343 value is kept as text, unlike the 340 of a cell, which
                               // becomes a number.
                               EXPECT_EQ(r.owner_block_record, "1C");
                               EXPECT_TRUE(r.cells.empty());
                           }},
                      });
}

}  // namespace
