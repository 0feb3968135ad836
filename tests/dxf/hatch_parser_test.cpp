/*
 * Checks how the groups of a hatch turn into one entity, and above all which boundary data stays
 * in its inline vertices and which goes to its extended part. Most tests are tables of cases:
 * small builders put the groups together, and each case is decoded once as ASCII LF for reference
 * and then in the listed encodings, where its own check runs and the whole entity is compared with
 * the reference. The remaining tests decode directly or look up the pattern table, and cover
 * excessive declared counts, the fixed pattern numbers and real values in integer slots.
 */
#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "dravik/hatch_entity.hpp"
#include "support/alloc_hooks.hpp"
#include "support/entity_groups.hpp"

namespace {

using Dravik::HatchEntity;
using Dravik::HatchFillKind;
using dxftest::Encoding;
using dxftest::Groups;

// The check runs once for each encoding and is not told which one, so it may only expect results
// that hold in all of them.
struct HatchCase {
    std::string name;
    Groups groups;
    std::function<void(const HatchEntity&)> check;
};

// The tests look at the entity after the bytes and the tokenizer of this function are gone, so the
// entity has to own the strings and vertices it keeps and must not point into the input.
HatchEntity ParseHatch(const Groups& groups, Encoding encoding) {
    dxftest::GroupBytes bytes(groups, encoding);
    Dravik::Tokenizer tokenizer = bytes.MakeTokenizer();
    auto result = Dravik::ParseHatchEntity(tokenizer);
    EXPECT_TRUE(result.record.has_value());
    return std::move(*result.record);
}

// The case's own check covers the fields it is about. The comparison with the reference then finds
// differences between encodings in the fields that the check does not mention.
void RunHatch(const std::vector<HatchCase>& cases) {
    for (const HatchCase& c : cases) {
        const HatchEntity reference = ParseHatch(c.groups, Encoding::AsciiLf);
        for (const Encoding encoding : dxftest::kAllEncodings) {
            SCOPED_TRACE(c.name + " / " + dxftest::EncodingName(encoding));
            const HatchEntity parsed = ParseHatch(c.groups, encoding);
            c.check(parsed);
            EXPECT_TRUE(parsed == reference);
        }
    }
}

// A polyline path (92/2) of `n` vertices on a line, with 73/`closed`.
Groups PolylinePath(int n, const std::string& closed = "1") {
    // The 2 in group 92 marks the path as a polyline, so 93 counts vertices here; in an edge path
    // the same code counts edges. The 0 in 72 says that the vertices carry no bulges.
    Groups g = {{92, "2"}, {72, "0"}, {73, closed}, {93, std::to_string(n)}};
    // The x value equals the index while y alternates between 0 and 1, so four vertices are (0,0),
    // (1,1), (2,0) and (3,1). A test can thus tell from x alone which vertex it has.
    for (int i = 0; i < n; ++i) {
        g.push_back({10, std::to_string(i)});
        g.push_back({20, std::to_string(i % 2)});
    }
    return g;
}

Groups Hatch(const std::string& pattern, const std::string& solid,
             const std::vector<Groups>& parts) {
    // The path count in 91 is taken from the list, so it matches the paths that follow, and an
    // empty list declares 0. The 70 comes after the name, which lets the solid flag override it.
    Groups g = {{8, "Fill"}, {2, pattern}, {70, solid}, {91, std::to_string(parts.size())}};
    for (const Groups& p : parts) g.insert(g.end(), p.begin(), p.end());
    return g;
}

TEST(HatchParser, FillKindsAndInlineBoundary) {
    RunHatch({
        {"solid with one small path", Hatch("SOLID", "1", {PolylinePath(4)}),
         [](const HatchEntity& h) {
             EXPECT_EQ(h.fill_kind, HatchFillKind::Solid);
             EXPECT_EQ(h.inline_vertex_count, 4);
             EXPECT_TRUE(h.has_boundary);
             // A single path of four vertices fits into the entity itself and a solid fill needs
             // no pattern name, so no extended part is created.
             EXPECT_EQ(h.extended, nullptr);
             EXPECT_EQ(h.common.layer, "Fill");
             EXPECT_EQ(h.inline_vertices[3].x, 3.0);
         }},
        {"built-in pattern", Hatch("ANSI31", "0", {PolylinePath(4)}),
         [](const HatchEntity& h) {
             EXPECT_EQ(h.fill_kind, HatchFillKind::Pattern);
             EXPECT_EQ(h.pattern_index, 1);
             EXPECT_EQ(h.extended, nullptr);
         }},
        {"own pattern name", Hatch("MYPAT", "0", {}),
         [](const HatchEntity& h) {
             EXPECT_EQ(h.fill_kind, HatchFillKind::Extended);
             // The number 255 marks a name that is not in the pattern table. The name itself would
             // be lost with the number alone, so it is kept in the extended part, which exists
             // here although the hatch has no path at all.
             EXPECT_EQ(h.pattern_index, 255);
             ASSERT_NE(h.extended, nullptr);
             EXPECT_EQ(h.extended->pattern_name, "MYPAT");
             EXPECT_TRUE(h.extended->polyline_paths.empty());
         }},
        {"names are case-sensitive", Hatch("ansi31", "0", {}),
         [](const HatchEntity& h) { EXPECT_EQ(h.pattern_index, 255); }},
        {"17 vertices move out", Hatch("SOLID", "1", {PolylinePath(17)}),
         [](const HatchEntity& h) {
             // The path moves as a whole: all 17 vertices end up in the extended part and the
             // inline count returns to 0, so no path is split between the two places. The fill
             // kind becomes Extended even though the solid flag is set.
             EXPECT_EQ(h.inline_vertex_count, 0);
             EXPECT_EQ(h.fill_kind, HatchFillKind::Extended);
             ASSERT_NE(h.extended, nullptr);
             ASSERT_EQ(h.extended->polyline_paths.size(), 1u);
             EXPECT_EQ(h.extended->polyline_paths[0].vertices.size(), 17u);
             EXPECT_EQ(h.extended->polyline_paths[0].vertices[16].x, 16.0);
             EXPECT_TRUE(h.extended->polyline_paths[0].closed);
             EXPECT_TRUE(h.extended->polyline_paths[0].external);
         }},
        {"two paths: the first stays inline",
         Hatch("SOLID", "1", {PolylinePath(4), PolylinePath(4)}),
         [](const HatchEntity& h) {
             // Only the second path goes to the extended part. Code that wants the full boundary
             // must therefore read the inline vertices first and then the extended paths, which
             // hold one entry here and not two.
             EXPECT_EQ(h.inline_vertex_count, 4);
             ASSERT_NE(h.extended, nullptr);
             ASSERT_EQ(h.extended->polyline_paths.size(), 1u);
             EXPECT_EQ(h.extended->polyline_paths[0].vertices.size(), 4u);
         }},
        {"an open path has no boundary", Hatch("SOLID", "1", {PolylinePath(4, "0")}),
         [](const HatchEntity& h) { EXPECT_FALSE(h.has_boundary); }},
        {"two vertices have no boundary", Hatch("SOLID", "1", {PolylinePath(2)}),
         [](const HatchEntity& h) { EXPECT_FALSE(h.has_boundary); }},
        {"bulges, gradient and 463 slots",
         {{2, "SOLID"}, {42, "9"},  {92, "2"},   {10, "0"},  {20, "0"},     {42, "0.5"},
          {10, "1"},    {20, "0"},  {10, "1"},   {20, "1"},  {450, "1"},    {451, "2"},
          {452, "3"},   {453, "4"}, {460, "90"}, {461, "1"}, {462, "0.25"}, {470, "LINEAR"},
          {463, "0"},   {463, "5"}, {463, "7"},  {41, "2"},  {52, "45"}},
         [](const HatchEntity& h) {
             // A bulge belongs to the vertex before it. The 42 with value 9 comes before the path
             // has any vertex and must be dropped; the 0.5 follows the first vertex and stays
             // there, leaving the second at 0.
             EXPECT_EQ(h.inline_vertices[0].bulge, 0.5);
             EXPECT_EQ(h.inline_vertices[1].bulge, 0.0);
             EXPECT_TRUE(h.gradient);
             EXPECT_TRUE(h.group451);
             EXPECT_EQ(h.group452, 3);
             EXPECT_EQ(h.group453, 4);
             EXPECT_EQ(h.gradient_angle, 90.0);
             EXPECT_TRUE(h.gradient_shifted);
             EXPECT_EQ(h.gradient_tint, 0.25);
             EXPECT_EQ(h.gradient_name, "LINEAR");
             // A first slot that holds 0 counts as still free. Of the values 0, 5 and 7 the
             // leading 0 is therefore overwritten by 5, and 7 goes to the second slot.
             EXPECT_EQ(h.group463_first, 5);
             EXPECT_EQ(h.group463_second, 7);
             EXPECT_EQ(h.pattern_scale, 2.0);
             EXPECT_EQ(h.pattern_angle, 45.0);
         }},
    });
}

TEST(HatchParser, EdgePathsAndPatternLines) {
    // An external edge path with two edges: a line from (0,0) to (5,0), then an arc around (5,5)
    // with radius 5 from 90 to 180 degrees. The final 73 is the arc's direction and not the closed
    // flag that it is in a polyline path.
    const Groups line_and_arc = {{92, "1"}, {93, "2"},  {72, "1"},   {10, "0"}, {20, "0"},
                                 {11, "5"}, {21, "0"},  {72, "2"},   {10, "5"}, {20, "5"},
                                 {40, "5"}, {50, "90"}, {51, "180"}, {73, "0"}};
    Groups two_paths = Hatch("ANSI31", "0", {line_and_arc, line_and_arc});
    // One pattern line with two dashes, followed by a seed point. The seed point uses codes 10 and
    // 20 just as the edges do, so the parser must know by then that the paths are over.
    two_paths.insert(two_paths.end(), {{75, "1"},
                                       {76, "1"},
                                       {52, "0"},
                                       {41, "1"},
                                       {77, "0"},
                                       {78, "1"},
                                       {53, "45"},
                                       {43, "0"},
                                       {44, "0"},
                                       {45, "0"},
                                       {46, "0.125"},
                                       {79, "2"},
                                       {49, "0.125"},
                                       {49, "-0.0625"},
                                       {98, "1"},
                                       {10, "3"},
                                       {20, "3"}});
    RunHatch({
        {"line and arc", Hatch("SOLID", "1", {line_and_arc}),
         [](const HatchEntity& h) {
             ASSERT_NE(h.extended, nullptr);
             ASSERT_EQ(h.extended->edge_paths.size(), 1u);
             const auto& edges = h.extended->edge_paths[0].edges;
             ASSERT_EQ(edges.size(), 2u);
             EXPECT_EQ(edges[0].type, Dravik::HatchEdgeType::Line);
             EXPECT_EQ(edges[0].line_end_x, 5.0);
             EXPECT_EQ(edges[1].type, Dravik::HatchEdgeType::CircularArc);
             // Arc angles are converted to radians, so 90 degrees becomes half of pi, and the
             // comparison allows for rounding. Pattern and gradient angles are not converted and
             // stay in degrees.
             EXPECT_DOUBLE_EQ(edges[1].arc_start_angle, std::numbers::pi / 2);
             EXPECT_DOUBLE_EQ(edges[1].arc_end_angle, std::numbers::pi);
             EXPECT_EQ(edges[1].arc_radius, 5.0);
             EXPECT_FALSE(edges[1].arc_counter_clockwise);
             EXPECT_FALSE(h.has_boundary);  // edge paths are not polyline boundaries
             // Edges have no inline form, so this hatch becomes Extended in spite of its solid
             // flag.
             EXPECT_EQ(h.fill_kind, HatchFillKind::Extended);
         }},
        {"two edge paths then pattern data and seed points", two_paths,
         [](const HatchEntity& h) {
             ASSERT_NE(h.extended, nullptr);
             ASSERT_EQ(h.extended->edge_paths.size(), 2u);
             EXPECT_EQ(h.extended->edge_paths[0].edges.size(), 2u);
             // Still two edges: neither the pattern groups nor the seed point after the last path
             // may add to it or change its edge count.
             EXPECT_EQ(h.extended->edge_paths[1].edges.size(), 2u);
             ASSERT_EQ(h.extended->pattern_lines.size(), 1u);
             const auto& line = h.extended->pattern_lines[0];
             EXPECT_EQ(line.angle, 45.0);
             EXPECT_EQ(line.offset_y, 0.125);
             // The sign is kept because a negative length is a gap in the DXF pattern format, and
             // the order matters because dashes and gaps are drawn in turn.
             EXPECT_EQ(line.dashes, (std::vector<double>{0.125, -0.0625}));
             EXPECT_EQ(h.pattern_index, 1);
         }},
        {"spline edge",
         Hatch("SOLID", "1", {{{92, "0"}, {93, "1"}, {72, "4"}, {94, "3"}, {73, "0"},   {74, "0"},
                               {95, "5"}, {96, "4"}, {40, "0"}, {40, "0"}, {40, "0.5"}, {40, "1"},
                               {40, "1"}, {10, "0"}, {20, "0"}, {10, "1"}, {20, "1"},   {10, "2"},
                               {20, "0"}, {20, "7"}, {10, "3"}, {20, "1"}}}),
         [](const HatchEntity& h) {
             ASSERT_NE(h.extended, nullptr);
             ASSERT_EQ(h.extended->edge_paths.size(), 1u);
             ASSERT_EQ(h.extended->edge_paths[0].edges.size(), 1u);
             const auto& spline = h.extended->edge_paths[0].edges[0];
             EXPECT_EQ(spline.type, Dravik::HatchEdgeType::Spline);
             EXPECT_EQ(spline.degree, 3);
             // In a spline edge each 40 adds a knot, while in an arc it sets the radius, so its
             // meaning depends on the current edge type. The repeated knots 0 and 1 must both be
             // kept.
             EXPECT_EQ(spline.knots.size(), 5u);
             EXPECT_EQ(spline.control_points.size(), 4u);  // a y without its x adds none
         }},
        {"a dash without a dash count is dropped",
         {{78, "1"}, {53, "0"}, {79, "0"}, {49, "1"}},
         [](const HatchEntity& h) {
             // The 53 starts a pattern line even when its 79 declares no dashes, so the line is
             // there and only the 49 is dropped.
             ASSERT_NE(h.extended, nullptr);
             ASSERT_EQ(h.extended->pattern_lines.size(), 1u);
             EXPECT_TRUE(h.extended->pattern_lines[0].dashes.empty());
         }},
    });
}

// Declared counts are hints only: a hostile 78 or 79 reserves no more than the caps.
TEST(HatchParser, HostileCountsAreCapped) {
    // The huge counts come before any pattern line exists, and the loop repeats the dash count
    // after every 53. Both places where a count could lead to a reservation are thus tried.
    Groups g = {{78, "2000000000"}, {79, "2000000000"}};
    for (int i = 0; i < 1100; ++i) {
        g.push_back({53, "1"});
        g.push_back({79, "2000000000"});
    }
    for (int i = 0; i < 150; ++i) g.push_back({49, "1"});
    const HatchEntity h = ParseHatch(g, Encoding::AsciiLf);
    ASSERT_NE(h.extended, nullptr);
    EXPECT_EQ(h.extended->pattern_lines.size(), Dravik::kMaxHatchPatternLines);
    // The size alone would not show a large reservation made from the declared 78, so the capacity
    // is checked as well.
    EXPECT_LE(h.extended->pattern_lines.capacity(), Dravik::kMaxHatchPatternLines);

    // The largest counts a file can declare (ASCII only: binary holds 16 bits) cost well
    // under 10 MB.
    const Groups largest = {{78, "2147483647"}, {53, "1"}, {79, "2147483647"}, {49, "1"}};
    for (const Encoding encoding : {Encoding::AsciiLf, Encoding::AsciiCrLf, Encoding::AsciiCr}) {
        // The counter is read just before decoding, so the difference also includes the encoded
        // bytes that ParseHatch builds. The limit is 10485760 bytes, whereas room for 2147483647
        // doubles would take about 16 GiB.
        const std::size_t before = dxftest::g_allocated.load();
        const HatchEntity parsed = ParseHatch(largest, encoding);
        EXPECT_LT(dxftest::g_allocated.load() - before, std::size_t{10} << 20)
            << dxftest::EncodingName(encoding);
        ASSERT_NE(parsed.extended, nullptr);
        // Capping the reservation must not lose data: the one line and the one dash that are
        // really present are still decoded.
        ASSERT_EQ(parsed.extended->pattern_lines.size(), 1u);
        EXPECT_EQ(parsed.extended->pattern_lines[0].dashes.size(), 1u);
    }
}

// These numbers end up in pattern_index, so a reordered table would change what decoded hatches
// mean. The samples take the first, a middle and the last of the indices 0 to 19, and a missing
// name makes at() throw, which fails the test.
TEST(HatchParser, PatternTable) {
    const auto& names = Dravik::HatchPatternNames();
    EXPECT_EQ(names.size(), 20u);
    EXPECT_EQ(names.at("SOLID"), 0);
    EXPECT_EQ(names.at("AR-CONC"), 10);
    EXPECT_EQ(names.at("CROSS"), 19);
}

}  // namespace

// Binary files store 461 and 463 as doubles: a value that no integer holds saturates, and NaN
// reads as 0 (a plain cast of either would be undefined).
TEST(HatchParser, BinaryIntegerSlotsOfRealsSaturate) {
    const Groups groups = {{2, "SOLID"}, {92, "2"},     {10, "0"},      {20, "0"},
                           {10, "1"},    {20, "0"},     {10, "1"},      {20, "1"},
                           {463, "nan"}, {463, "1e20"}, {463, "-1e20"}, {41, "1"}};
    for (const Encoding encoding : {Encoding::Binary1, Encoding::Binary2}) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        const HatchEntity h = ParseHatch(groups, encoding);
        // NaN leaves the first slot at 0, so the next value fills it.
        EXPECT_EQ(h.group463_first, INT32_MAX);
        // The first slot is no longer 0 by now, so -1e20 goes to the second one and stops at
        // -2147483648, just as 1e20 stopped at 2147483647.
        EXPECT_EQ(h.group463_second, INT32_MIN);
    }
}
