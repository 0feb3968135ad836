/*
 * Checks how the DXF curve parsers turn group code and value pairs into records, and what they
 * hand on to the next parse. Most tests are tables: each case pairs a list of groups with a lambda
 * that inspects the parsed record and next_type, and RunCases passes them to the shared encoding
 * runner. The remaining tests call a parser directly to cover malformed and truncated numbers,
 * several entities read in a row from one tokenizer, and the limits on vertices, control points
 * and knots. A parse reports the type name of the group 0 that ended it, or an empty name when the
 * data ran out.
 */
#include "dravik/curve_parsers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "dravik/error.hpp"
#include "support/encoding_cases.hpp"
#include "support/entity_groups.hpp"
#include "support/parse_helpers.hpp"

namespace {

using Dravik::Point3;
using dxftest::Encoding;
using dxftest::Groups;

template <class Record>
using Case = dxftest::EncodingCase<Record>;

// Record has to be named at each call, because it cannot be deduced from a braced list of cases;
// Parser is deduced from the function passed in.
template <class Record, class Parser>
void RunCases(Parser parser, const std::vector<Case<Record>>& cases) {
    dxftest::RunEncodingCases(parser, cases, dxftest::RecordPresence::Optional);
}

// A line yields a record only if an end point group is present, shown here with 11 and 31.
// Coordinates that are not given stay 0 and the extrusion defaults to (0, 0, 1).
TEST(CurveParsers, Line) {
    using P = dxftest::Parsed<Dravik::LineEntity>;
    RunCases<Dravik::LineEntity>(Dravik::ParseLineEntity,
                                 {
                                     {"no end point groups: not engaged",
                                      {{8, "0"}, {10, "1"}, {20, "2"}, {30, "3"}, {0, "LINE"}},
                                      [](const P& p) {
                                          // A complete start point is not enough. The parser still
                                          // consumes the entity and reports the next type, so a
                                          // caller can skip the line and carry on.
                                          EXPECT_FALSE(p.record.has_value());
                                          EXPECT_EQ(p.next_type, "LINE");
                                      }},
                                     {"end point x",
                                      {{8, "0"}, {10, "1"}, {20, "2"}, {11, "5"}, {0, "LINE"}},
                                      [](const P& p) {
                                          ASSERT_TRUE(p.record.has_value());
                                          EXPECT_EQ(p.record->start, (Point3{1, 2, 0}));
                                          // Only group 11 was given, so the y and z of the end
                                          // point stay 0 and are not copied from the start point
                                          // (1, 2, 0).
                                          EXPECT_EQ(p.record->end, (Point3{5, 0, 0}));
                                          EXPECT_EQ(p.record->common.layer, "0");
                                          EXPECT_EQ(p.next_type, "LINE");
                                      }},
                                     {"only 31/0 engages",
                                      {{31, "0"}, {0, "ENDSEC"}},
                                      [](const P& p) {
                                          // The presence of the group counts, not its value: 31
                                          // holds 0, the same as the default, yet the record is
                                          // engaged. Comparing the end point with zero could not
                                          // tell these cases apart.
                                          ASSERT_TRUE(p.record.has_value());
                                          EXPECT_EQ(p.record->start, Point3{});
                                          EXPECT_EQ(p.record->end, Point3{});
                                          EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 1}));
                                      }},
                                     {"full line, repeated group overwrites",
                                      {{10, "1"},
                                       {20, "2"},
                                       {30, "3"},
                                       {11, "4"},
                                       {21, "5"},
                                       {31, "6"},
                                       {11, "7"},
                                       {39, "0.5"},
                                       {210, "0"},
                                       {220, "0"},
                                       {230, "-1"},
                                       {0, "CIRCLE"}},
                                      [](const P& p) {
                                          ASSERT_TRUE(p.record.has_value());
                                          EXPECT_EQ(p.record->start, (Point3{1, 2, 3}));
                                          // Group 11 comes twice, first 4 and then 7. The later
                                          // value wins for x alone, while y = 5 and z = 6 remain
                                          // from the earlier groups.
                                          EXPECT_EQ(p.record->end, (Point3{7, 5, 6}));
                                          EXPECT_EQ(p.record->thickness, 0.5);
                                          EXPECT_EQ(p.record->extrusion, (Point3{0, 0, -1}));
                                      }},
                                     {"range ends without group 0",
                                      {{11, "1"}},
                                      [](const P& p) {
                                          ASSERT_TRUE(p.record.has_value());
                                          // An empty next_type means the data ended without
                                          // another entity. The record read so far is still
                                          // delivered, so callers must look at the record before
                                          // they stop on the empty name.
                                          EXPECT_EQ(p.next_type, "");
                                      }},
                                 });
}

// These entities keep their values as given. The circle case with no groups shows the difference
// from a line: the record is engaged even if nothing but the ending group 0 is read.
TEST(CurveParsers, CircleArcPoint) {
    using PC = dxftest::Parsed<Dravik::CircleEntity>;
    RunCases<Dravik::CircleEntity>(
        Dravik::ParseCircleEntity,
        {
            {"no groups: defaults, engaged",
             {{0, "ARC"}},
             [](const PC& p) {
                 ASSERT_TRUE(p.record.has_value());
                 EXPECT_EQ(p.record->centre, Point3{});
                 EXPECT_EQ(p.record->radius, 0.0);
                 EXPECT_EQ(p.record->thickness, 0.0);
                 EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 1}));
                 EXPECT_EQ(p.next_type, "ARC");
             }},
            {"centre and radius",
             {{10, "-1.5"}, {20, "2.25"}, {30, "3"}, {40, "12.5"}, {39, "2"}, {0, "EOF"}},
             [](const PC& p) {
                 ASSERT_TRUE(p.record.has_value());
                 EXPECT_EQ(p.record->centre, (Point3{-1.5, 2.25, 3}));
                 // Group 40 is the radius for circles and arcs; other parsers in these tests use
                 // the same code for an axis ratio, a vertex width or a knot, so its meaning
                 // depends on the entity.
                 EXPECT_EQ(p.record->radius, 12.5);
                 EXPECT_EQ(p.record->thickness, 2.0);
             }},
        });

    using PA = dxftest::Parsed<Dravik::ArcEntity>;
    RunCases<Dravik::ArcEntity>(
        Dravik::ParseArcEntity,
        {
            {"angles stored unchanged",
             {{10, "1"}, {20, "1"}, {40, "3"}, {50, "350"}, {51, "10"}, {0, "LINE"}},
             [](const PA& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // The end angle may be smaller than the start angle. An arc from 350 to 10 passes
                 // through 0 and spans 20 degrees, and code that uses the record has to handle the
                 // wrap itself.
                 EXPECT_EQ(p.record->start_angle, 350.0);
                 EXPECT_EQ(p.record->end_angle, 10.0);
                 EXPECT_EQ(p.record->radius, 3.0);
                 EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 1}));
             }},
        });

    using PP = dxftest::Parsed<Dravik::PointEntity>;
    RunCases<Dravik::PointEntity>(Dravik::ParsePointEntity,
                                  {
                                      {"location and angle",
                                       {{10, "4"}, {20, "5"}, {30, "6"}, {50, "45"}, {0, "POINT"}},
                                       [](const PP& p) {
                                           ASSERT_TRUE(p.record.has_value());
                                           EXPECT_EQ(p.record->location, (Point3{4, 5, 6}));
                                           // Group 50 is the start angle in an arc but the
                                           // direction of the x axis in a point.
                                           EXPECT_EQ(p.record->x_axis_angle, 45.0);
                                           EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 1}));
                                       }},
                                  });
}

// An ellipse takes its major axis from 11, 21 and 31, the codes that give a line its end point,
// and its ratio and parameters from 40, 41 and 42.
TEST(CurveParsers, Ellipse) {
    using P = dxftest::Parsed<Dravik::EllipseEntity>;
    RunCases<Dravik::EllipseEntity>(
        Dravik::ParseEllipseEntity,
        {
            // The ratio and parameters have no group default in the format; an ellipse that
            // omits them is read as the full ellipse with ratio 1.
            {"omitted ratio and parameters give a full ellipse",
             {{10, "1"}, {20, "2"}, {11, "10"}, {21, "0"}, {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 EXPECT_EQ(p.record->centre, (Point3{1, 2, 0}));
                 EXPECT_EQ(p.record->major_axis, (Point3{10, 0, 0}));
                 EXPECT_EQ(p.record->axis_ratio, 1.0);
                 EXPECT_EQ(p.record->start_parameter, 0.0);
                 // The comparison is exact, so the parser's default must be the same double as 2.0
                 // * pi; a shortened constant would fail here.
                 EXPECT_EQ(p.record->end_parameter, 2.0 * std::numbers::pi);
                 // Without groups 210 to 230 the extrusion stays (0, 0, 0), unlike the (0, 0, 1)
                 // of lines, circles, arcs and points. Code that uses it as a direction has to
                 // handle the zero vector.
                 EXPECT_EQ(p.record->extrusion, Point3{});
             }},
            {"given values",
             {{40, "0.5"},
              {41, "0.25"},
              {42, "3"},
              {210, "0"},
              {220, "0"},
              {230, "1"},
              {0, "ELLIPSE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 EXPECT_EQ(p.record->axis_ratio, 0.5);
                 // These parameters are stored as given, and the record is engaged although the
                 // case has neither a centre nor a major axis.
                 EXPECT_EQ(p.record->start_parameter, 0.25);
                 EXPECT_EQ(p.record->end_parameter, 3.0);
                 EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 1}));
             }},
        });
}

// Keeps the expected vertex lists short. V(1, 2, 0, 0.2, 0.3) stands for x = 1, y = 2, no bulge,
// and the widths from groups 40 and 41.
Dravik::LwPolylineVertex V(double x, double y, double bulge = 0, double sw = 0, double ew = 0) {
    return Dravik::LwPolylineVertex{x, y, bulge, sw, ew};
}

// Each group 10 after the first opens a new vertex, and the groups 20, 40, 41 and 42 that follow
// it fill that vertex until the next 10.
TEST(CurveParsers, LwPolyline) {
    using P = dxftest::Parsed<Dravik::LwPolylineEntity>;
    using Vs = std::vector<Dravik::LwPolylineVertex>;
    RunCases<Dravik::LwPolylineEntity>(
        Dravik::ParseLwPolylineEntity,
        {
            {"bulge belongs to the vertex before it; 90 ignored",
             {{90, "3"},
              {70, "1"},
              {10, "0"},
              {20, "0"},
              {10, "10"},
              {20, "0"},
              {42, "1"},
              {10, "10"},
              {20, "10"},
              {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // The three vertices come from the three 10 groups. The 42 arrives after the
                 // second 10, so (10, 0) gets the bulge and its neighbours keep 0.
                 EXPECT_EQ(p.record->vertices, (Vs{V(0, 0), V(10, 0, 1), V(10, 10)}));
                 EXPECT_TRUE(p.record->closed);
                 EXPECT_EQ(p.next_type, "LINE");
             }},
            {"42 before the first 10 goes to the first vertex",
             {{42, "0.5"},
              {10, "0"},
              {20, "0"},
              {10, "5"},
              {42, "-0.25"},
              {20, "1"},
              {10, "7"},
              {0, "ENDSEC"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // The first 10 must not reset the vertex, or the bulge 0.5 read before it would
                 // be lost. The 42 between 10 and 20 shows that order within a vertex is free, and
                 // the last vertex, without a 20, gets y = 0.
                 EXPECT_EQ(p.record->vertices, (Vs{V(0, 0, 0.5), V(5, 1, -0.25), V(7, 0)}));
             }},
            {"70/3 closes (bit 0 only); 70/2 does not",
             {{70, "3"}, {10, "1"}, {20, "1"}, {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // 3 is binary 11, so bit 0 is set. The next case has 2, binary 10, with bit 0
                 // clear; testing the flags for non-zero would close that one too.
                 EXPECT_TRUE(p.record->closed);
             }},
            {"70/2 is open",
             {{70, "2"}, {10, "1"}, {20, "1"}, {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 EXPECT_FALSE(p.record->closed);
             }},
            // Without 70/38/43/39 the polyline is open and flat: the import relies on the
            // closed flag being deterministic.
            {"no vertices and no flags: engaged, open, zeros",
             {{8, "cut"}, {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // An entity without vertices still gives a record, so code that uses it must
                 // allow for an empty list before it takes the first or last vertex.
                 EXPECT_TRUE(p.record->vertices.empty());
                 EXPECT_FALSE(p.record->closed);
                 EXPECT_EQ(p.record->elevation, 0.0);
                 EXPECT_EQ(p.record->constant_width, 0.0);
                 EXPECT_EQ(p.record->thickness, 0.0);
                 EXPECT_EQ(p.record->extrusion, Point3{});
                 EXPECT_EQ(p.record->common.layer, "cut");
             }},
            {"widths, elevation, thickness, extrusion, 91 ignored",
             {{38, "2.5"},
              {43, "0.1"},
              {39, "4"},
              {10, "1"},
              {91, "7"},
              {20, "2"},
              {40, "0.2"},
              {41, "0.3"},
              {210, "0"},
              {220, "0"},
              {230, "1"},
              {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // The unread 91 between 10 and 20 does not end the vertex: the 20 after it still
                 // sets y = 2. The constant width from 43 is kept apart from the vertex widths 0.2
                 // and 0.3.
                 EXPECT_EQ(p.record->vertices, (Vs{V(1, 2, 0, 0.2, 0.3)}));
                 EXPECT_EQ(p.record->elevation, 2.5);
                 EXPECT_EQ(p.record->constant_width, 0.1);
                 EXPECT_EQ(p.record->thickness, 4.0);
                 EXPECT_EQ(p.record->extrusion, (Point3{0, 0, 1}));
             }},
        });
}

// The main difficulty is the placing of weights. A 41 may stand among the groups of its own
// control point, or all weights may come in one run before or after the points.
TEST(CurveParsers, Spline) {
    using P = dxftest::Parsed<Dravik::SplineEntity>;
    Groups weighted;
    // Four control points of degree 3 need 4 + 3 + 1 = 8 knots.
    for (int i = 0; i < 8; ++i) weighted.push_back({40, "0"});
    for (int i = 0; i < 4; ++i) {
        weighted.push_back({10, std::to_string(i)});
        // Only the second point has a weight, placed between its 10 and its 20, so the test shows
        // both that the weight finds its point and that the point goes on after it.
        if (i == 1) weighted.push_back({41, "2"});
        weighted.push_back({20, std::to_string(i * 2)});
        weighted.push_back({30, "0"});
    }
    weighted.push_back({0, "LINE"});

    RunCases<Dravik::SplineEntity>(
        Dravik::ParseSplineEntity,
        {
            {"knots, control points and weights", weighted,
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 const auto& s = *p.record;
                 ASSERT_EQ(s.control_points.size(), 4u);
                 // Point 1 has x = 1, y = 1 * 2 = 2, z = 0 and its own weight 2.
                 EXPECT_EQ(s.control_points[1], (Dravik::SplineControlPoint{1, 2, 0, 2}));
                 // Points without a 41 keep weight 1, on either side of the weighted one.
                 EXPECT_EQ(s.control_points[0].weight, 1.0);
                 EXPECT_EQ(s.control_points[2].weight, 1.0);
                 EXPECT_EQ(s.control_points[3], (Dravik::SplineControlPoint{3, 6, 0, 1}));
                 EXPECT_EQ(s.knots, std::vector<double>(8, 0.0));
                 // The groups contain no 71, so 3 is the default degree.
                 EXPECT_EQ(s.degree, 3);
             }},
            {"all weights in one run before the control points",
             {{70, "4"},
              {41, "1"},
              {41, "0.5"},
              {41, "2"},
              {41, "1"},
              {10, "0"},
              {20, "0"},
              {10, "1"},
              {20, "1"},
              {10, "2"},
              {20, "0"},
              {10, "3"},
              {20, "1"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 const auto& cps = p.record->control_points;
                 ASSERT_EQ(cps.size(), 4u);
                 // In a run the first 41 belongs to the first point, the second to the second, and
                 // so on. Counting weights alone would not be enough: in the case above the only
                 // 41 belongs to the second point.
                 EXPECT_EQ(cps[0].weight, 1.0);
                 EXPECT_EQ(cps[1].weight, 0.5);
                 EXPECT_EQ(cps[2].weight, 2.0);
                 EXPECT_EQ(cps[3].weight, 1.0);
                 EXPECT_EQ(cps[2].x, 2.0);
             }},
            {"all weights in one run after the control points",
             {{10, "0"}, {10, "1"}, {10, "2"}, {41, "3"}, {41, "0.25"}, {41, "4"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 const auto& cps = p.record->control_points;
                 ASSERT_EQ(cps.size(), 3u);
                 // All three weights arrive while the last point is the current one. They have to
                 // be spread over the points already read; storing each in the current point would
                 // leave 4 on the last and 1 on the others.
                 EXPECT_EQ(cps[0].weight, 3.0);
                 EXPECT_EQ(cps[1].weight, 0.25);
                 EXPECT_EQ(cps[2].weight, 4.0);
             }},
            {"70/11: closed and periodic, not rational",
             {{70, "11"}, {71, "2"}, {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // 11 contains the bits 1 and 2, for closed and periodic, but not 4, for rational.
                 // The flag bits are read independently of one another.
                 EXPECT_TRUE(p.record->closed);
                 EXPECT_TRUE(p.record->periodic);
                 EXPECT_FALSE(p.record->rational);
                 EXPECT_FALSE(p.record->planar);
                 EXPECT_EQ(p.record->degree, 2);
             }},
            {"values before the first 10 belong to the first point",
             {{41, "3"}, {20, "4"}, {10, "1"}, {10, "2"}, {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // The first point keeps the y = 4 and weight 3 read before its 10. The second
                 // starts afresh, with y = 0 and weight 1, and inherits nothing from the first.
                 EXPECT_EQ(p.record->control_points,
                           (std::vector<Dravik::SplineControlPoint>{{1, 4, 0, 3}, {2, 0, 0, 1}}));
             }},
            {"70/4: rational",
             {{70, "4"}, {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 // The rational flag comes from group 70 alone; no weight or control point is
                 // needed to set it.
                 EXPECT_FALSE(p.record->closed);
                 EXPECT_TRUE(p.record->rational);
             }},
            {"fit points, tangents and normal are not read",
             {{11, "1"},
              {21, "2"},
              {31, "3"},
              {12, "1"},
              {22, "1"},
              {42, "0.5"},
              {72, "8"},
              {74, "2"},
              {210, "1"},
              {220, "0"},
              {230, "0"},
              {0, "LINE"}},
             [](const P& p) {
                 ASSERT_TRUE(p.record.has_value());
                 const auto& s = *p.record;
                 EXPECT_TRUE(s.fit_points.empty());
                 // The input gives the normal as (1, 0, 0), but the record keeps its default (0,
                 // 0, 1).
                 EXPECT_EQ(s.normal, (Point3{0, 0, 1}));
                 EXPECT_EQ(s.start_tangent, Point3{});
                 // Group 42 holds 0.5 in the input, while the tolerance stays at its default.
                 EXPECT_EQ(s.knot_tolerance, 1e-7);
                 EXPECT_EQ(s.control_point_tolerance, 1e-7);
                 EXPECT_EQ(s.fit_tolerance, 1e-10);
                 // The input declares 8 knots in group 72, yet the field stays 0, so it cannot be
                 // used to learn the declared count.
                 EXPECT_EQ(s.knot_count, 0);
                 EXPECT_TRUE(s.control_points.empty());
                 EXPECT_TRUE(s.common.extended_data.empty());
             }},
        });
}

// Malformed numbers never fail a parse; they convert leniently (to 0 here).
TEST(CurveParsers, MalformedNumbersConvertLeniently) {
    const auto p = dxftest::ParseGroups(Dravik::ParseCircleEntity,
                                        {{10, "abc"}, {20, "1.5xyz"}, {40, "nan"}, {0, "X"}},
                                        Encoding::AsciiLf);
    ASSERT_TRUE(p.record.has_value());
    // "abc" has no leading number and gives 0, while "1.5xyz" keeps its valid start, 1.5.
    EXPECT_EQ(p.record->centre, (Point3{0, 1.5, 0}));
    // The text "nan" also becomes 0, so no NaN gets into the radius, where it would make every
    // later comparison false.
    EXPECT_EQ(p.record->radius, 0.0);
}

// Truncated data is the tokenizer's error and leaves the parser as it is.
TEST(CurveParsers, TruncatedDataPassesTheTokenizerError) {
    for (const Encoding encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        dxftest::GroupBytes bytes({{10, "1"}, {20, "2"}, {40, "3"}}, encoding);
        std::string cut = bytes.bytes();
        // Binary: three bytes of the double are missing; ASCII: the value line "3" is.
        const std::size_t line_end = encoding == Encoding::AsciiCrLf ? 2 : 1;
        cut.resize(cut.size() - (dxftest::IsBinary(encoding) ? 3 : 1 + line_end));
        const std::uint32_t binary = dxftest::IsBinary(encoding) ? 1 : 0;
        const std::uint32_t width = encoding == Encoding::Binary1 ? 1 : 2;
        // The tokenizer gets raw pointers into cut, so the string must have its final size by now
        // and must outlive the parse.
        Dravik::Tokenizer tokenizer(cut.data(), cut.data() + cut.size(), binary, width);
        try {
            Dravik::ParseCircleEntity(tokenizer);
            ADD_FAILURE() << "no exception";
        } catch (const Dravik::Exception& e) {
            // The error code is checked as well as the throw, since the parser must not turn the
            // tokenizer's error into one of its own.
            EXPECT_EQ(e.Code(), Dravik::ErrorCode::TruncatedData);
        }
    }
}

// The parser stops right after the group 0 that ends the entity, so the caller can go on.
TEST(CurveParsers, StopsAfterTheEndingGroup) {
    for (const Encoding encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        dxftest::GroupBytes bytes({{10, "1"}, {11, "2"}, {0, "CIRCLE"}, {40, "7"}, {0, "EOF"}},
                                  encoding);
        Dravik::Tokenizer tokenizer = bytes.MakeTokenizer();
        const auto line = Dravik::ParseLineEntity(tokenizer);
        ASSERT_TRUE(line.record.has_value());
        // The line parser has consumed the group 0 with CIRCLE, so the next group waiting is the
        // 40 that belongs to the circle. Stopping any earlier or later would spoil the second
        // parse.
        EXPECT_EQ(line.next_type, "CIRCLE");
        const auto circle = Dravik::ParseCircleEntity(tokenizer);
        ASSERT_TRUE(circle.record.has_value());
        EXPECT_EQ(circle.record->radius, 7.0);
        EXPECT_EQ(circle.next_type, "EOF");
        // Parsing again at the end of the data does not throw; it reports an empty next_type,
        // which lets a loop over entities end normally.
        const auto after = Dravik::ParseCircleEntity(tokenizer);
        EXPECT_EQ(after.next_type, "");
    }
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer slows the parse, so its builds get 20 times the limit. GCC defines this macro,
// while Clang answers through __has_feature, which is tested in a nested #if because a
// preprocessor without it could not evaluate the call.
constexpr double kCapTimeLimitSeconds = 20.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kCapTimeLimitSeconds = 20.0;
#else
constexpr double kCapTimeLimitSeconds = 1.0;
#endif
#else
constexpr double kCapTimeLimitSeconds = 1.0;
#endif

// A hostile vertex count is capped without giving up the entity, and parsing stays fast.
TEST(CurveParsers, LwPolylineVertexCap) {
    // Five vertices more than the cap, so that the excess has to be dropped.
    constexpr std::size_t kVertices = Dravik::kMaxLwPolylineVertices + 5;
    for (const Encoding encoding : {Encoding::AsciiLf, Encoding::Binary1}) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        std::string data;
        dxftest::AppendGroup(data, 90, std::to_string(kVertices), encoding);
        dxftest::AppendGroup(data, 70, "1", encoding);
        // x is the index of the vertex, so the checks below can tell which vertices were kept, not
        // just how many.
        for (std::size_t i = 0; i < kVertices; ++i) {
            dxftest::AppendRealGroup(data, 10, static_cast<double>(i), encoding);
            dxftest::AppendRealGroup(data, 20, 0.5, encoding);
        }
        dxftest::AppendGroup(data, 0, "ENDSEC", encoding);
        const dxftest::GroupBytes bytes(std::move(data), encoding);

        Dravik::Tokenizer tokenizer = bytes.MakeTokenizer();
        // The clock starts after the data is built, so the limit applies to the parse alone.
        const auto start = std::chrono::steady_clock::now();
        const auto result = Dravik::ParseLwPolylineEntity(tokenizer);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        ASSERT_TRUE(result.record.has_value());
        const auto& vertices = result.record->vertices;
        // An ASSERT, because front and back below need a list that is not empty.
        ASSERT_EQ(vertices.size(), Dravik::kMaxLwPolylineVertices);
        EXPECT_EQ(vertices.front().x, 0.0);
        // The first vertices are kept and the last five dropped: indices run from 0 to the cap
        // minus 1.
        EXPECT_EQ(vertices.back().x, static_cast<double>(Dravik::kMaxLwPolylineVertices - 1));
        EXPECT_TRUE(result.record->closed);
        // The dropped vertices are still read through to the closing group 0; stopping at the cap
        // would leave the tokenizer in the middle of the entity.
        EXPECT_EQ(result.next_type, "ENDSEC");
        EXPECT_LT(seconds, kCapTimeLimitSeconds);
        std::printf("LWPOLYLINE of %zu vertices (%s): %.3f s\n", kVertices,
                    dxftest::EncodingName(encoding), seconds);
    }
}

// The declared vertex count only sizes the list: a lying count changes neither the vertices
// nor, after the parse, the memory the record holds, even when the range runs on far beyond
// the entity (as in a tokenizer over a whole block).
TEST(CurveParsers, LwPolylineDeclaredCountIsOnlyAHint) {
    Groups groups = {{90, "1000000"}, {10, "1"}, {20, "1"}, {10, "2"}, {0, "LINE"}};
    // The padding lies after the entity's end. It makes the remaining range large, so a
    // reservation limited only by the bytes left would still be far too big and show up in the
    // capacity check.
    for (int i = 0; i < 20000; ++i) groups.push_back({999, "padding"});
    for (const Encoding encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        const auto p = dxftest::ParseGroups(Dravik::ParseLwPolylineEntity, groups, encoding);
        ASSERT_TRUE(p.record.has_value());
        EXPECT_EQ(p.record->vertices, (std::vector{V(1, 1), V(2, 0)}));
        // Two vertices allow a capacity of 2 * 2 + 64 = 68, which leaves room for doubling growth
        // and a small initial reservation, but not for the declared million.
        EXPECT_LE(p.record->vertices.capacity(), 2u * 2u + 64u);
    }
    // A negative count turned into an unsigned size would become enormous; it must neither fail
    // the parse nor lose the one vertex present.
    const auto negative = dxftest::ParseGroups(Dravik::ParseLwPolylineEntity,
                                               {{90, "-7"}, {10, "1"}}, Encoding::AsciiLf);
    ASSERT_TRUE(negative.record.has_value());
    EXPECT_EQ(negative.record->vertices.size(), 1u);
}

// Control points and knots have separate caps. Three more of each are supplied than allowed, and
// going over one cap must not stop the other list from filling.
TEST(CurveParsers, SplineCaps) {
    std::string data;
    // Group 10 alone is enough to open a control point, and x again carries the index.
    for (std::size_t i = 0; i < Dravik::kMaxSplineControlPoints + 3; ++i) {
        dxftest::AppendRealGroup(data, 10, static_cast<double>(i), Encoding::Binary2);
    }
    for (std::size_t i = 0; i < Dravik::kMaxSplineKnots + 3; ++i) {
        dxftest::AppendRealGroup(data, 40, 1.0, Encoding::Binary2);
    }
    dxftest::AppendGroup(data, 0, "EOF", Encoding::Binary2);
    const dxftest::GroupBytes bytes(std::move(data), Encoding::Binary2);
    Dravik::Tokenizer tokenizer = bytes.MakeTokenizer();
    const auto result = Dravik::ParseSplineEntity(tokenizer);
    const dxftest::Parsed<Dravik::SplineEntity> p{result.record, std::string(result.next_type)};
    ASSERT_TRUE(p.record.has_value());
    EXPECT_EQ(p.record->control_points.size(), Dravik::kMaxSplineControlPoints);
    // The last point kept has the index of the cap minus 1, so the surplus neither replaces nor
    // shifts earlier points.
    EXPECT_EQ(p.record->control_points.back().x,
              static_cast<double>(Dravik::kMaxSplineControlPoints - 1));
    EXPECT_EQ(p.record->knots.size(), Dravik::kMaxSplineKnots);
    // Reaching EOF shows that the surplus groups of both lists were consumed, not left for the
    // next parse.
    EXPECT_EQ(p.next_type, "EOF");
}

}  // namespace
