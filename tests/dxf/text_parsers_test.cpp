/*
 * Gives the parsers of text, dimension and leader entities short group lists and checks the fields
 * of the records they return. A list starts with the entity's own groups, without the group 0 that
 * names it; a later group 0 ends the entity and comes back as the next type. RunRecordCases calls
 * the parser and hands each check the record and that next type. The vertex cap test builds its
 * own bytes and tokenizer, because its input is one group repeated many times.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dravik/text_entities.hpp"
#include "support/encoding_cases.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using Dravik::Point3;
using dxftest::Groups;

// Names the case type for a list that is built up in steps, as in the dimension test. Tests that
// pass one braced list only name the record type.
template <class Record>
using TextCase = dxftest::RecordCase<Record>;
using dxftest::RunRecordCases;

// Groups 72, 10, 11 and 50 may come in varying order, so the alignment can only be settled once
// the entity's last group has been read. The cases cover what that closing step changes and when
// it must leave the values alone.
TEST(TextParser, AlignmentClosingStep) {
    using R = Dravik::TextEntity;
    RunRecordCases<R>(Dravik::ParseTextEntity,
                      {
                          {"no groups: defaults",
                           {{0, "LINE"}},
                           [](const R& r, const std::string& next) {
                               // The list opens with the next entity's group 0, so the record gets
                               // no groups at all but is still returned, equal to a default one.
                               EXPECT_EQ(r, R{});
                               EXPECT_EQ(r.width_factor, 1.0);
                               // The default here is the zero vector, unlike the (0, 0, 1) that
                               // the dimension and leader tests expect.
                               EXPECT_EQ(r.extrusion, (Point3{0, 0, 0}));
                               EXPECT_EQ(next, "LINE");
                           }},
                          {"72/1 with 11 moves the first point onto the second",
                           {{1, "Cut"},
                            {72, "1"},
                            {10, "0"},
                            {20, "0"},
                            {30, "4"},
                            {11, "5"},
                            {21, "7"},
                            {31, "9"}},
                           [](const R& r, const std::string&) {
                               EXPECT_EQ(r.text, "Cut");
                               // Groups 11 and 21 give the 5 and 7, while the 4 from group 30
                               // stays and the 9 from group 31 is not used.
                               EXPECT_EQ(r.first_alignment, (Point3{5, 7, 4}));  // z as read
                               // With 72/1 no angle is derived, even though the two points differ.
                               EXPECT_EQ(r.rotation, 0.0);
                           }},
                          {"72/3 derives the rotation and replaces 50",
                           {{72, "3"}, {10, "0"}, {20, "0"}, {11, "10"}, {21, "10"}, {50, "90"}},
                           [](const R& r, const std::string&) {
                               // The direction from (0, 0) to (10, 10) is 45 degrees. The 50/90
                               // stands last in the list and is still replaced, which shows that
                               // the step runs after all groups. The tolerance allows for rounding
                               // in the angle calculation.
                               EXPECT_NEAR(r.rotation, 45.0, 1e-12);
                               // Only the rotation changes in this mode; the first point is not
                               // moved as it is with 72/1.
                               EXPECT_EQ(r.first_alignment, (Point3{0, 0, 0}));
                           }},
                          {"72/5 without 11 keeps 50 and the points",
                           {{72, "5"}, {10, "1"}, {20, "2"}, {50, "30"}},
                           [](const R& r, const std::string&) {
                               // Without a second point there is no direction to measure. Taking
                               // it as (0, 0) would give about -116.6 degrees from (1, 2) in place
                               // of the 30 that was read.
                               EXPECT_EQ(r.rotation, 30.0);
                               EXPECT_EQ(r.first_alignment, (Point3{1, 2, 0}));
                           }},
                          {"72/1 with only 21: nothing changes",
                           {{72, "1"}, {10, "3"}, {21, "7"}},
                           [](const R& r, const std::string&) {
                               // The presence of 11 decides, not that of 21. If 21 alone were
                               // enough, the point would become (0, 7, 0).
                               EXPECT_EQ(r.first_alignment, (Point3{3, 0, 0}));
                           }},
                          {"plain fields",
                           {{40, "2.5"},
                            {41, "0.8"},
                            {51, "15"},
                            {39, "1"},
                            {7, "ISO"},
                            {73, "2"},
                            {71, "4"},
                            {230, "-1"},
                            {8, "Text"}},
                           [](const R& r, const std::string&) {
                               EXPECT_EQ(r.height, 2.5);
                               EXPECT_EQ(r.width_factor, 0.8);
                               EXPECT_EQ(r.oblique_angle, 15.0);
                               EXPECT_EQ(r.thickness, 1.0);
                               EXPECT_EQ(r.style, "ISO");
                               EXPECT_EQ(r.vertical_justification, 2);
                               EXPECT_EQ(r.generation_flags, 4);
                               // Group 230 sets z alone; x and y keep the zeros of the default.
                               EXPECT_EQ(r.extrusion, (Point3{0, 0, -1}));
                               // Group 8 lands in the part of the record named common, not in a
                               // field of the text entity's own.
                               EXPECT_EQ(r.common.layer, "Text");
                           }},
                      });
}

TEST(MTextParser, TextJoinAndDefaults) {
    using R = Dravik::MTextEntity;
    RunRecordCases<R>(Dravik::ParseMTextEntity,
                      {
                          {"chunks joined in file order",
                           {{3, "abc"}, {3, "def"}, {1, "gh"}, {0, "TEXT"}},
                           [](const R& r, const std::string& next) {
                               // Groups 3 and 1 append to the same string with nothing put between
                               // them: "abc", "def" and "gh" give "abcdefgh".
                               EXPECT_EQ(r.text, "abcdefgh");
                               EXPECT_EQ(next, "TEXT");
                           }},
                          {"defaults are deterministic",
                           {{1, "x"}},
                           [](const R& r, const std::string&) {
                               // Only group 1 is given, so all the values below are the ones a
                               // record starts with. Several are not zero, so clearing the record
                               // to zeros would break them.
                               EXPECT_EQ(r.text, "x");
                               EXPECT_EQ(r.height, 0.0);
                               EXPECT_EQ(r.reference_width, 0.0);
                               EXPECT_EQ(r.rotation, 0.0);
                               EXPECT_EQ(r.attachment_point, 1);
                               EXPECT_EQ(r.fill_box_scale, 1.5);
                               EXPECT_EQ(r.spacing_factor, 1.0);
                               EXPECT_EQ(r.drawing_direction, 1);
                               EXPECT_EQ(r.line_spacing_style, 1);
                           }},
                          {"44 is the field after the column count, not the spacing factor",
                           {{44, "2"},
                            {76, "3"},
                            {79, "1"},
                            {45, "2"},
                            {63, "5"},
                            {431, "RED"},
                            {40, "3.5"},
                            {41, "100"},
                            {50, "90"},
                            {71, "5"},
                            {10, "1"},
                            {20, "2"}},
                           [](const R& r, const std::string&) {
                               EXPECT_EQ(r.value44, 2.0);
                               EXPECT_EQ(r.spacing_factor, 1.0);
                               EXPECT_EQ(r.column_count, 3);
                               // Group 79 is stored as a truth value, while 76 keeps its number.
                               EXPECT_TRUE(r.column_auto_height);
                               // The 45 group replaces the default of 1.5.
                               EXPECT_EQ(r.fill_box_scale, 2.0);
                               // The colour number from 63 and the name from 431 are separate
                               // fields, and neither overrides the other.
                               EXPECT_EQ(r.background_colour, 5);
                               EXPECT_EQ(r.background_colour_name, "RED");
                               EXPECT_EQ(r.height, 3.5);
                               EXPECT_EQ(r.reference_width, 100.0);
                               EXPECT_EQ(r.rotation, 90.0);
                               EXPECT_EQ(r.attachment_point, 5);
                               EXPECT_EQ(r.insertion_point, (Point3{1, 2, 0}));
                           }},
                      });
}

// The rows fit a kind taken from the low three bits of group 70: 33 is 32 + 1 and gives Aligned,
// 70 is 64 + 6 and gives Ordinate, 36 is 32 + 4 and gives Radius. A 7 names no kind of its own and
// falls back to Linear, as does -1, whose low bits are also 7.
TEST(DimensionParser, KindFlagsAndGroup48) {
    using R = Dravik::DimensionEntity;
    using K = Dravik::DimensionKind;
    struct Row {
        // The value is text, as in a group list, and points at a string literal, so copies of a
        // row stay valid.
        const char* value;
        K kind;
        std::int32_t flags;
        bool x_type;
    };
    const Row rows[] = {{"33", K::Aligned, 33, false}, {"70", K::Ordinate, 70, true},
                        {"6", K::Ordinate, 6, false},  {"7", K::Linear, 7, false},
                        {"-1", K::Linear, -1, false},  {"36", K::Radius, 36, false}};
    std::vector<TextCase<R>> cases;
    for (const Row& row : rows) {
        // The check captures its row by value: it is stored now and called only after the loop,
        // when a captured loop reference would no longer be usable.
        cases.push_back({std::string("70/") + row.value,
                         {{70, row.value}},
                         [row](const R& r, const std::string&) {
                             EXPECT_EQ(r.kind, row.kind);
                             // The whole number is kept, extra bits and sign included, not just
                             // the part that chose the kind.
                             EXPECT_EQ(r.flags, row.flags);
                             // The bit worth 64 counts only for an ordinate: 70 has it and gives
                             // true, 6 lacks it, and -1 has it too but is Linear and gives false.
                             EXPECT_EQ(r.ordinate_x_type, row.x_type);
                         }});
    }
    cases.push_back({"48 is the record's own field",
                     {{48, "2.5"},
                      {2, "*D1"},
                      {3, "ISO-25"},
                      {42, "12.5"},
                      {13, "1"},
                      {24, "2"},
                      {35, "3"},
                      {16, "4"},
                      {10, "5"},
                      {11, "6"},
                      {280, "1"},
                      {71, "5"},
                      {41, "1.25"}},
                     [](const R& r, const std::string&) {
                         EXPECT_EQ(r.value48, 2.5);
                         // The common linetype scale stays at its default. If 48 also reached the
                         // common part, this would read 2.5.
                         EXPECT_EQ(r.common.linetype_scale, 1.0);
                         EXPECT_EQ(r.block_name, "*D1");
                         EXPECT_EQ(r.dimension_style, "ISO-25");
                         EXPECT_EQ(r.measurement, 12.5);
                         // Each of the next points gets a single coordinate, on a varying axis: 13
                         // is x of point13, 24 is y of point14, 35 is z of point15. A mix-up of
                         // points or axes would therefore show.
                         EXPECT_EQ(r.point13, (Point3{1, 0, 0}));
                         EXPECT_EQ(r.point14, (Point3{0, 2, 0}));
                         EXPECT_EQ(r.point15, (Point3{0, 0, 3}));
                         EXPECT_EQ(r.point16, (Point3{4, 0, 0}));
                         EXPECT_EQ(r.definition_point, (Point3{5, 0, 0}));
                         EXPECT_EQ(r.text_middle_point, (Point3{6, 0, 0}));
                         EXPECT_EQ(r.version, 1);
                         EXPECT_EQ(r.attachment_point, 5);
                         EXPECT_EQ(r.line_spacing_factor, 1.25);
                         // The list has no 210, 220 or 230 group, so this is the default.
                         EXPECT_EQ(r.extrusion, (Point3{0, 0, 1}));
                     }});
    // The first 70 is an ordinate with the 64 bit and sets the flag; the second changes the kind
    // and does not clear it. Read ordinate_x_type only together with a kind of Ordinate.
    cases.push_back({"ordinate x-type survives a later non-ordinate 70",
                     {{70, "70"}, {70, "1"}},
                     [](const R& r, const std::string&) {
                         EXPECT_EQ(r.kind, K::Aligned);
                         EXPECT_TRUE(r.ordinate_x_type);
                     }});
    RunRecordCases<R>(Dravik::ParseDimensionEntity, cases);
}

TEST(ArcDimensionParser, Fields) {
    using R = Dravik::ArcDimensionEntity;
    RunRecordCases<R>(
        Dravik::ParseArcDimensionEntity,
        {{"288 and points",
          {{288, "5"}, {90, "3"}, {1, "<>"}, {13, "1"}, {23, "2"}, {14, "3"}, {15, "4"}},
          [](const R& r, const std::string&) {
              // The 5 counts as true, so the test is for non-zero and not for exactly 1.
              EXPECT_TRUE(r.flag288);
              EXPECT_EQ(r.arc_flags, 3);
              EXPECT_EQ(r.text, "<>");
              EXPECT_EQ(r.point13, (Point3{1, 2, 0}));
              // There is no 24 group, so y stays 0 and does not carry over the 2 that 23 gave to
              // point13.
              EXPECT_EQ(r.point14, (Point3{3, 0, 0}));
              EXPECT_EQ(r.point15, (Point3{4, 0, 0}));
          }}});
}

// Group 10 starts a new vertex, and the 20 and 30 that follow fill it in. The cases look at what
// happens when one of them is absent or comes early.
TEST(LeaderParser, Vertices) {
    using R = Dravik::LeaderEntity;
    RunRecordCases<R>(
        Dravik::ParseLeaderEntity,
        {
            {"two vertices, the second with a z",
             {{10, "0"}, {20, "0"}, {10, "1"}, {20, "1"}, {30, "2"}, {340, "1A"}},
             [](const R& r, const std::string&) {
                 // The first vertex has no 30 and gets z 0; the 2 belongs to the second alone.
                 EXPECT_EQ(r.vertices, (std::vector<Point3>{{0, 0, 0}, {1, 1, 2}}));
                 EXPECT_EQ(r.annotation_handle, "1A");
             }},
            {"20 before the first 10 belongs to the first vertex; y and z reset per vertex",
             {{20, "5"}, {10, "1"}, {30, "3"}, {10, "2"}},
             [](const R& r, const std::string&) {
                 // The 20/5 is held until 10/1 opens the first vertex, 30/3 completes it to (1, 5,
                 // 3), and 10/2 opens the second with y and z back at 0.
                 EXPECT_EQ(r.vertices, (std::vector<Point3>{{1, 5, 3}, {2, 0, 0}}));
             }},
            {"defaults and dropped groups",
             {{40, "9"}, {41, "9"}, {76, "9"}, {211, "9"}, {3, "STD"}, {74, "0"}},
             [](const R& r, const std::string&) {
                 EXPECT_TRUE(r.vertices.empty());
                 EXPECT_EQ(r.arrowhead_flag, 1);
                 EXPECT_EQ(r.path_type, 0);
                 EXPECT_EQ(r.hook_line_direction, 0);
                 EXPECT_EQ(r.text_height, 0.0);
                 // The 76/9 group does not reach this field, so the size of vertices is the number
                 // to go by.
                 EXPECT_EQ(r.vertex_count, 0);
                 EXPECT_EQ(r.horizontal_direction, (Point3{1, 0, 0}));
                 EXPECT_EQ(r.normal, (Point3{0, 0, 1}));
                 EXPECT_EQ(r.dimension_style, "STD");
             }},
        });
}

// Input beyond the vertex limit must neither grow the list nor cost the entity its record.
TEST(LeaderParser, VertexCapDropsTheExcess) {
    const auto encoding = dxftest::Encoding::Binary2;
    // One group is encoded once and its bytes repeated, which spares building a group list with
    // more entries than the cap.
    const std::string one = dxftest::Encode({{10, "1"}}, encoding);
    std::string bytes;
    bytes.reserve(one.size() * (Dravik::kMaxLeaderVertices + 5));
    for (std::size_t i = 0; i < Dravik::kMaxLeaderVertices + 5; ++i) bytes += one;
    // The tokenizer reads from the buffer held by group_bytes, so that object has to stay alive
    // until parsing is done.
    dxftest::GroupBytes group_bytes(std::move(bytes), encoding);
    Dravik::Tokenizer tokenizer = group_bytes.MakeTokenizer();
    const auto result = Dravik::ParseLeaderEntity(tokenizer);
    ASSERT_TRUE(result.record.has_value());
    // Five groups more than the cap were fed in. An exact match shows that the list is filled
    // right up to the limit and not cut short earlier.
    EXPECT_EQ(result.record->vertices.size(), Dravik::kMaxLeaderVertices);
}

}  // namespace
