/*
 * Tests the MLEADER parser, in which the meaning of a group code depends on the nesting level:
 * top, context, leader or leader line. Text markers such as "CONTEXT_DATA{" and "LEADER{" open a
 * level, and groups 305, 303 and 301 close them from the inside out. The cases give group
 * sequences with complete, missing or malformed markers and check which level each value ended up
 * in. The check also receives the type of the entity that follows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dravik/mleader_entity.hpp"
#include "support/encoding_cases.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using Dravik::Point3;
using dxftest::Groups;
using R = Dravik::MLeaderEntity;
using MLeaderCase =
    dxftest::EncodingCase<R, std::function<void(const R&, const std::string& next)>>;

// Requires a record from each case, including the one without groups, which must yield a default
// record.
void RunMLeaderCases(const std::vector<MLeaderCase>& cases) {
    dxftest::RunEncodingCases(Dravik::ParseMLeaderEntity, cases, dxftest::RecordPresence::Required);
}

// Appends the parts in the order given, which matters because the parser reads groups according to
// the markers before them.
Groups Join(std::initializer_list<Groups> parts) {
    Groups out;
    for (const Groups& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Opens context, leader and leader line and stops there with two vertices read. Callers either
// append the closing markers or use it as it is to test input that breaks off.
const Groups kLineOpen = {{300, "CONTEXT_DATA{"},
                          {40, "2"},
                          {302, "LEADER{"},
                          {304, "LEADER_LINE{"},
                          {10, "1"},
                          {20, "2"},
                          {30, "0"},
                          {10, "3"},
                          {20, "4"},
                          {30, "0"}};

TEST(MLeaderParser, MarkersAndLevels) {
    RunMLeaderCases({
        {"full marker example",
         Join({kLineOpen, {{305, "}"}, {303, "}"}, {301, "}"}, {0, "LINE"}}}),
         [](const R& r, const std::string& next) {
             ASSERT_EQ(r.leaders.size(), 1u);
             ASSERT_EQ(r.leaders[0].lines.size(), 1u);
             // Each group 30 completes a vertex from the 10 and 20 before it, so six groups give
             // two points.
             EXPECT_EQ(r.leaders[0].lines[0].vertices, (std::vector<Point3>{{1, 2, 0}, {3, 4, 0}}));
             EXPECT_EQ(r.content_scale, 2.0);
             EXPECT_EQ(next, "LINE");
         }},
        {"missing 305 and 303: the closing steps append", kLineOpen,
         [](const R& r, const std::string&) {
             // The end of the input closes the open levels, so the pending line joins its leader
             // and the leader joins the record.
             ASSERT_EQ(r.leaders.size(), 1u);
             EXPECT_EQ(r.leaders[0].lines.at(0).vertices.size(), 2u);
         }},
        {"leader line without 30: no vertex, no line, no leader",
         {{300, "CONTEXT_DATA{"},
          {302, "LEADER{"},
          {304, "LEADER_LINE{"},
          {10, "1"},
          {20, "2"},
          {305, "}"},
          {303, "}"}},
         [](const R& r, const std::string&) { EXPECT_TRUE(r.leaders.empty()); }},
        {"300/CONTEXT is too short to be a marker: the level stays top",
         {{300, "CONTEXT"}, {40, "5"}, {8, "WALL"}},
         [](const R& r, const std::string&) {
             // With no context opened, 40 is not taken as the content scale, which keeps its
             // default of 1, while 8 is still read as the layer.
             EXPECT_EQ(r.content_scale, 1.0);
             EXPECT_EQ(r.common.layer, "WALL");
         }},
        {"304 by level",
         {{304, "Hello"}, {300, "CONTEXT_DATA{"}, {302, "LEADER{"}, {304, "Ignored"}},
         [](const R& r, const std::string&) { EXPECT_EQ(r.text_contents, "Hello"); }},
        {"304 at context level; 302 as context text",
         {{300, "CONTEXT_DATA{"}, {304, "Ctx"}, {302, "Note"}, {301, "}"}, {302, "Top"}},
         [](const R& r, const std::string&) {
             // At context level 304 is the text, and a 302 that is not "LEADER{" is context text.
             // After 301 closes the context, the 302 "Top" no longer overwrites "Note".
             EXPECT_EQ(r.text_contents, "Ctx");
             EXPECT_EQ(r.context_text, "Note");
         }},
        {"8 inside the context is ignored",
         {{300, "CONTEXT_DATA{"}, {8, "WALL"}, {1001, "APP"}, {301, "}"}},
         [](const R& r, const std::string&) {
             // Layer and extended data are read at top level only, so 8 and 1001 inside the
             // context leave the common fields untouched.
             EXPECT_EQ(r.common.layer, "");
             EXPECT_TRUE(r.common.extended_data.empty());
         }},
        {"340: the last read wins, context or top",
         {{300, "CONTEXT_DATA{"}, {340, "1F"}, {301, "}"}, {340, "2A"}},
         [](const R& r, const std::string&) { EXPECT_EQ(r.style_handle, 0x2Au); }},
        {"340 at top then context",
         {{340, "2A"}, {300, "CONTEXT_DATA{"}, {340, "1F"}},
         [](const R& r, const std::string&) { EXPECT_EQ(r.style_handle, 0x1Fu); }},
        {"no groups: all defaults",
         {},
         [](const R& r, const std::string& next) {
             EXPECT_EQ(r, R{});
             // Literal values guard the defaults themselves, which the comparison with R{} cannot
             // do.
             EXPECT_EQ(r.content_type, 2);
             EXPECT_EQ(r.version, 2);
             EXPECT_TRUE(r.enable_landing);
             EXPECT_TRUE(r.enable_dogleg);
             EXPECT_TRUE(r.leaders.empty());
             EXPECT_EQ(r.text_colour, -1073741824);
             EXPECT_EQ(r.leader_line_colour, -1056964608);
             EXPECT_EQ(r.bottom_text_attachment, 9);
             EXPECT_EQ(next, "");
         }},
        {"leader fields, line integers, second leader resets the pending one",
         {{300, "CONTEXT_DATA{"},
          {302, "LEADER{"},
          {40, "9"},
          {302, "LEADER{"},
          {10, "7"},
          {11, "1"},
          {40, "3"},
          {90, "4"},
          {271, "2"},
          {304, "LEADER_LINE{"},
          {91, "5"},
          {92, "6"},
          {10, "1"},
          {30, "2"},
          {305, "}"},
          {303, "}"},
          {90, "12"},
          {172, "3"}},
         [](const R& r, const std::string&) {
             // The second "LEADER{" discards the pending leader that held just 40 = 9, so one
             // leader remains.
             ASSERT_EQ(r.leaders.size(), 1u);
             const auto& l = r.leaders[0];
             // Groups 20 and 30 are absent, so Y and Z stay 0.
             EXPECT_EQ(l.last_leader_point, (Point3{7, 0, 0}));
             EXPECT_EQ(l.dogleg_vector, (Point3{1, 0, 0}));
             EXPECT_EQ(l.dogleg_length, 3.0);
             // Group 90 is read by level: 4 inside the leader is the branch index, while 12 after
             // the closing 303 is the context's text colour.
             EXPECT_EQ(l.branch_index, 4);
             EXPECT_EQ(l.attachment_direction, 2);
             EXPECT_EQ(l.lines.at(0).line_index, 5);
             EXPECT_EQ(l.lines.at(0).value92, 6);
             // No 90 occurs inside the line, so its default of -1 remains and the leader's 4 does
             // not leak in.
             EXPECT_EQ(l.lines.at(0).value90, -1);
             // Group 30 completes the vertex even though 20 is missing, which leaves Y at 0.
             EXPECT_EQ(l.lines.at(0).vertices, (std::vector<Point3>{{1, 0, 2}}));
             EXPECT_EQ(r.text_colour, 12);    // context 90
             EXPECT_EQ(r.flow_direction, 3);  // context 172
             EXPECT_EQ(r.content_type, 2);
         }},
    });
}

}  // namespace
