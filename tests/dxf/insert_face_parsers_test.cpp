/*
 * Checks how the INSERT and 3DFACE parsers turn DXF groups into records. Each case gives a group
 * list and a lambda that receives the parsed record and the type name of the entity that ended it.
 * Cases cover absent groups, which must leave defaults in place, as well as filled fields,
 * repeated groups and codes that a record does not use.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dravik/insert_face_entities.hpp"
#include "support/encoding_cases.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using Dravik::Point3;
using dxftest::Encoding;
using dxftest::Groups;

template <class Record>
using InsertCase = dxftest::RecordCase<Record>;
using dxftest::RunRecordCases;

TEST(InsertParser, Fields) {
    using R = Dravik::InsertEntity;
    RunRecordCases<R>(Dravik::ParseInsertEntity,
                      {
                          {"no groups: neutral defaults",
                           {{0, "ATTRIB"}},
                           [](const R& r, const std::string& next) {
                               // Comparing with R{} shows that the parser changed nothing, but
                               // would still pass if a default itself changed. The literal checks
                               // that follow pin the defaults: scale 1, one column, one row and an
                               // extrusion along +Z.
                               EXPECT_EQ(r, R{});
                               EXPECT_EQ(r.x_scale, 1.0);
                               EXPECT_EQ(r.column_count, 1);
                               EXPECT_EQ(r.row_count, 1);
                               EXPECT_EQ(r.extrusion, (Point3{0, 0, 1}));
                               // The group 0 that ends the record is not lost; its value is handed
                               // back as the next entity's type.
                               EXPECT_EQ(next, "ATTRIB");
                           }},
                          {"every field",
                           {{8, "Parts"},
                            {2, "BOLT"},
                            {10, "1"},
                            {20, "2"},
                            {30, "3"},
                            {210, "0"},
                            {230, "-1"},
                            {41, "2"},
                            {42, "-2"},
                            {43, "0.5"},
                            {50, "30"},
                            {70, "3"},
                            {71, "4"},
                            {44, "10"},
                            {45, "20"},
                            {66, "1"},
                            {2, "NUT"}},
                           [](const R& r, const std::string& next) {
                               EXPECT_EQ(r.common.layer, "Parts");
                               EXPECT_EQ(r.block_name, "NUT");  // a repeated group overwrites
                               EXPECT_EQ(r.insertion_point, (Point3{1, 2, 3}));
                               // Group 220 is absent, so Y keeps its default of 0 while 230 turns
                               // the default Z of 1 into -1.
                               EXPECT_EQ(r.extrusion, (Point3{0, 0, -1}));
                               EXPECT_EQ(r.x_scale, 2.0);
                               // The sign is kept, since a negative scale mirrors the block along
                               // that axis.
                               EXPECT_EQ(r.y_scale, -2.0);
                               EXPECT_EQ(r.z_scale, 0.5);
                               EXPECT_EQ(r.rotation, 30.0);
                               // Groups 70 and 71 are the column and row counts, and 44 and 45 the
                               // matching spacings. All four values differ, so a swapped pair
                               // would be noticed.
                               EXPECT_EQ(r.column_count, 3);
                               EXPECT_EQ(r.row_count, 4);
                               EXPECT_EQ(r.column_spacing, 10.0);
                               EXPECT_EQ(r.row_spacing, 20.0);
                               EXPECT_TRUE(r.attributes_follow);
                               // The input ends without a group 0, so there is no next entity and
                               // the name is empty.
                               EXPECT_EQ(next, "");
                           }},
                      });
}

TEST(Face3dParser, Corners) {
    using R = Dravik::Face3dEntity;
    RunRecordCases<R>(Dravik::ParseFace3dEntity,
                      {
                          {"three corners: the fourth stays at the origin",
                           {{10, "0"},
                            {20, "0"},
                            {30, "1"},
                            {11, "5"},
                            {21, "0"},
                            {31, "1"},
                            {12, "5"},
                            {22, "5"},
                            {32, "1"},
                            {0, "LINE"}},
                           [](const R& r, const std::string& next) {
                               // The last digit of the code picks the corner and the first digit
                               // the axis: 12, 22 and 32 are X, Y and Z of the third corner.
                               EXPECT_EQ(r.third, (Point3{5, 5, 1}));
                               // The parser does not repeat the third corner for a triangle. Code
                               // that uses the record cannot tell from this field alone whether a
                               // fourth corner was absent or really lay at the origin.
                               EXPECT_EQ(r.fourth, (Point3{0, 0, 0}));
                               EXPECT_EQ(next, "LINE");
                           }},
                          {"four corners and edge flags",
                           {{13, "7"}, {23, "8"}, {33, "9"}, {70, "15"}, {14, "99"}},
                           [](const R& r, const std::string&) {
                               EXPECT_EQ(r.fourth, (Point3{7, 8, 9}));
                               // The flags are kept as the raw number: 15 is 1 + 2 + 4 + 8, one
                               // bit for each of the four edges.
                               EXPECT_EQ(r.invisible_edges, 15);
                               // Corners are independent, so giving just the fourth leaves the
                               // first at its default. Group 14 matches no corner and is ignored.
                               EXPECT_EQ(r.first, (Point3{}));
                           }},
                      });
}

}  // namespace
