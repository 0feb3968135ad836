// Curve entities read through the whole reader: open, index, open each entity and decode it,
// from ASCII files with every line end and from their binary twins.

#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "dravik/reader.hpp"
#include "support/curve_fixtures.hpp"

namespace {

using dxftest::Encoding;

// Builds the fixture afresh on each call, so results for two encodings share nothing but the
// entity list. BuildIndex has to come before DecodeCurves, which opens the entities through the
// index. The binary check is an EXPECT because gtest's ASSERT macros return without a value and do
// not compile in a function that returns one.
dxftest::CurveRecords ReadFile(Encoding encoding) {
    Dravik::Reader reader =
        Dravik::Reader::OpenMemory(dxftest::MakeDxfFile(dxftest::CurveFixtureEntities(), encoding));
    EXPECT_EQ(reader.IsBinary(), dxftest::IsBinary(encoding));
    reader.BuildIndex();
    return dxftest::DecodeCurves(reader);
}

// Sizes are checked with ASSERT before an element is read, so a missing entity ends the test
// instead of reading past the end of a vector. The doubles are compared exactly, with no
// tolerance.
TEST(CurveReader, DecodesEveryCurveType) {
    const dxftest::CurveRecords all = ReadFile(Encoding::AsciiLf);
    ASSERT_EQ(all.lines.size(), 1u);
    EXPECT_EQ(all.undecoded_lines, 1u);
    EXPECT_EQ(all.lines[0].common.handle, 0x1Au);
    EXPECT_EQ(all.lines[0].common.layer, "Cut");
    EXPECT_EQ(all.lines[0].common.colour, 3);
    EXPECT_EQ(all.lines[0].end, (Dravik::Point3{100.5, 0, 0}));

    ASSERT_EQ(all.circles.size(), 1u);
    EXPECT_EQ(all.circles[0].radius, 12.5);
    ASSERT_EQ(all.circles[0].common.extended_data.size(), 1u);
    EXPECT_EQ(all.circles[0].common.extended_data[0].application, "APP");
    EXPECT_EQ(all.circles[0].common.extended_data[0].values.size(), 3u);

    ASSERT_EQ(all.arcs.size(), 1u);
    EXPECT_EQ(all.arcs[0].start_angle, 350.0);
    ASSERT_EQ(all.points.size(), 1u);
    ASSERT_EQ(all.ellipses.size(), 1u);
    EXPECT_EQ(all.ellipses[0].axis_ratio, 1.0);
    EXPECT_EQ(all.ellipses[0].end_parameter, 2.0 * std::numbers::pi);

    ASSERT_EQ(all.polylines.size(), 2u);
    EXPECT_TRUE(all.polylines[0].closed);
    ASSERT_EQ(all.polylines[0].vertices.size(), 4u);
    EXPECT_EQ(all.polylines[0].vertices[1].bulge, 0.414213562373);
    EXPECT_FALSE(all.polylines[1].closed);

    ASSERT_EQ(all.splines.size(), 1u);
    EXPECT_EQ(all.splines[0].control_points.size(), 4u);
    EXPECT_EQ(all.splines[0].control_points[1].weight, 2.0);
    EXPECT_EQ(all.splines[0].knots.size(), 8u);

    // Each entity's range ends with the next entity's group 0, the last with ENDSEC.
    ASSERT_FALSE(all.next_types.empty());
    EXPECT_EQ(all.next_types.front(), "LINE");
    EXPECT_EQ(all.next_types.back(), "ENDSEC");
}

// Compares whole record sets with their own equality, so a field added to that comparison is
// covered here too. The trace names the encoding, since a bare false would not show which one
// differs.
TEST(CurveReader, BinaryTwinsDecodeIdentically) {
    const dxftest::CurveRecords reference = ReadFile(Encoding::AsciiLf);
    for (const Encoding encoding : dxftest::kAllEncodings) {
        SCOPED_TRACE(dxftest::EncodingName(encoding));
        EXPECT_TRUE(ReadFile(encoding) == reference);
    }
}

}  // namespace
