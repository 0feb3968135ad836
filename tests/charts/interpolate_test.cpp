// Interpolation between records and extrapolation beyond them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "support/chart_fixture.hpp"

namespace {

using namespace charts_test;
using Torvane::CuttingParameter;
using Torvane::Database;

// Tests how cutting values are blended between two chart records and extended beyond the last one.
// The fixture writes two records on M and a single one on N into a chart, and its tests go through
// Database::Interpolate, so they also cover name lookup, metrics and the confidence of the result.
// The InterpolationBlocks tests pass records straight to the functions in Torvane::Testing, which
// needs no chart. The expected numbers are worked by hand from the 5 mm and 10 mm records, so
// changing a field of either one changes the expectations further down.
CuttingParameter At5() {
    CuttingParameter p = MakeRecord(1, 1, 1, 5.0f, 2000.0f);
    p.cut_height_mm = 1.0f;
    p.pierce_height_mm = 2.0f;
    p.transfer_height_mm = 4.0f;
    p.arc_voltage_v = 100.0f;
    p.pierce_time_s = 0.5f;
    p.kerf_width_mm = 1.0f;
    p.current_amps = 100;
    p.flags = 0x1;
    return p;
}

// The upper neighbour differs from At5 in each value that is blended, so a field that was copied
// instead of blended shows up. Its flags stay as MakeRecord sets them, so the 0x1 expected in a
// blend can come only from the lower record.
CuttingParameter At10() {
    CuttingParameter p = MakeRecord(1, 1, 1, 10.0f, 1000.0f);
    p.cut_height_mm = 2.0f;
    p.pierce_height_mm = 4.0f;
    p.transfer_height_mm = 6.0f;
    p.arc_voltage_v = 140.0f;
    p.pierce_time_s = 1.5f;
    p.kerf_width_mm = 2.0f;
    p.current_amps = 200;
    return p;
}

class Interpolation : public ::testing::Test {
  protected:
    // The lone 6 mm record is on N, so it must not take part in queries for M, and it gives the
    // case of a run with one record. GoogleTest builds a new fixture for each test, so the metrics
    // start at zero every time.
    void SetUp() override { CreateChart(db_, {At5(), At10(), MakeRecord(1, 2, 1, 6.0f, 1800.0f)}); }
    Database db_;
};

TEST_F(Interpolation, BlendBetweenNeighbours) {
    // 7.5 mm lies halfway: (7.5 - 5) / (10 - 5) = 0.5, so each blended value is the mean of the
    // two records, for example a speed of (2000 + 1000) / 2 = 1500.
    const auto r = db_.Interpolate("Mild Steel", 7.5f, "M");
    EXPECT_FLOAT_EQ(r.confidence, 1.0f);
    EXPECT_FALSE(r.extrapolated);
    EXPECT_FLOAT_EQ(r.parameter.thickness_mm, 7.5f);
    EXPECT_FLOAT_EQ(r.parameter.cut_speed_mm_min, 1500.0f);
    EXPECT_FLOAT_EQ(r.parameter.cut_height_mm, 1.5f);
    EXPECT_FLOAT_EQ(r.parameter.pierce_height_mm, 3.0f);
    EXPECT_FLOAT_EQ(r.parameter.transfer_height_mm, 5.0f);
    EXPECT_FLOAT_EQ(r.parameter.arc_voltage_v, 120.0f);
    EXPECT_FLOAT_EQ(r.parameter.pierce_time_s, 1.0f);
    EXPECT_FLOAT_EQ(r.parameter.kerf_width_mm, 1.5f);
    EXPECT_EQ(r.parameter.current_amps, 150);
    EXPECT_EQ(r.parameter.flags, 0x11u);  // the lower record's flags plus 0x10

    // Half a micron above the record is already a blend and not an exact match. The factor is
    // 0.0005 / 5 = 0.0001, which is 0.4999 away from the middle, and confidence drops by 0.4 times
    // that distance to about 0.8.
    const auto near_lower = db_.Interpolate("Mild Steel", 5.0005f, "M");
    EXPECT_NEAR(near_lower.confidence, 1.0f - 0.4999f * 0.4f, 1e-4);
    EXPECT_FALSE(near_lower.extrapolated);
}

TEST_F(Interpolation, ExactMatchIsTheRecordUnchanged) {
    const auto r = db_.Interpolate("Mild Steel", 5.0f, "M");
    EXPECT_FLOAT_EQ(r.confidence, 1.0f);
    EXPECT_FALSE(r.extrapolated);
    // Compares all 64 bytes of the record, so an exact match must not even gain the 0x10 flag that
    // derived results carry.
    EXPECT_EQ(std::memcmp(&r.parameter, &db_.FindByMaterial("Mild Steel")[0], 64), 0);
}

TEST_F(Interpolation, ExtrapolationAboveAndBelow) {
    // Twice the thickness of the last record: speed falls by the square root of 2 to about 707 and
    // pierce time grows by the same factor, while the kerf width stays as it was.
    const auto above = db_.Interpolate("Mild Steel", 20.0f, "M");
    EXPECT_TRUE(above.extrapolated);
    EXPECT_FLOAT_EQ(above.confidence, 0.3f);
    EXPECT_FLOAT_EQ(above.parameter.cut_speed_mm_min, 1000.0f / std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(above.parameter.pierce_time_s, 1.5f * std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(above.parameter.pierce_height_mm, 4.0f * 1.1f);
    EXPECT_FLOAT_EQ(above.parameter.transfer_height_mm, 6.0f * 1.05f);
    EXPECT_FLOAT_EQ(above.parameter.kerf_width_mm, 2.0f);
    EXPECT_EQ(above.parameter.flags & 0x10u, 0x10u);

    // Going thinner follows other rules than going thicker. The speed grows with exponent 0.7
    // instead of 0.5, to about 3798, and pierce time shrinks in proportion to the thickness, 2 / 5
    // = 0.4.
    const auto below = db_.Interpolate("Mild Steel", 2.0f, "M");
    EXPECT_TRUE(below.extrapolated);
    EXPECT_FLOAT_EQ(below.confidence, 0.4f);
    EXPECT_FLOAT_EQ(below.parameter.cut_speed_mm_min, std::pow(2.5f, 0.7f) * 2000.0f);
    EXPECT_FLOAT_EQ(below.parameter.pierce_time_s, 0.5f * 0.4f);
    EXPECT_FLOAT_EQ(below.parameter.pierce_height_mm, 2.0f * 0.95f);
    EXPECT_FLOAT_EQ(below.parameter.transfer_height_mm, 4.0f * 0.98f);
    EXPECT_FLOAT_EQ(below.parameter.thickness_mm, 2.0f);

    // A run of one record.
    const auto single = db_.Interpolate("Mild Steel", 3.0f, "N");
    EXPECT_TRUE(single.extrapolated);
    EXPECT_FLOAT_EQ(single.confidence, 0.3f);
}

TEST_F(Interpolation, NoResult) {
    EXPECT_EQ(db_.Interpolate("Aluminium", 5.0f, "M").confidence, 0.0f);  // no records
    // Aluminium is a known name without records, so its query is timed and counted as not found.
    // The unknown Copper and the negative thickness are turned away before counting, which is why
    // query_count is still 1 below.
    EXPECT_EQ(db_.GetPerformanceMetrics().not_found_count, 1u);
    EXPECT_EQ(db_.Interpolate("Copper", 5.0f, "M").confidence, 0.0f);
    EXPECT_EQ(db_.Interpolate("Mild Steel", -1.0f, "M").confidence, 0.0f);
    EXPECT_EQ(db_.GetPerformanceMetrics().query_count, 1u);
    // Extrapolating to 0 mm would give an infinite speed: no result instead.
    const auto zero = db_.Interpolate("Mild Steel", 0.0f, "M");
    EXPECT_EQ(zero.confidence, 0.0f);
    EXPECT_EQ(zero.parameter.cut_speed_mm_min, 0.0f);
}

TEST(InterpolationBlocks, CurrentRoundsHalfAwayFromZero) {
    CuttingParameter lower = MakeRecord(1, 1, 1, 5.0f, 2000.0f);
    CuttingParameter upper = MakeRecord(1, 1, 1, 10.0f, 1000.0f);
    // At 7.5 mm, 100 and 101 blend to 100.5, which becomes 101. The swapped pair shows that the
    // blended value is rounded and not the difference: rounding -0.5 away from zero first would
    // give 100. The last two rows lie outside 5 to 10 mm, where the factor is held at 1 and 0.
    const struct {
        std::uint16_t low, high;
        float t;
        std::uint16_t expected;
    } cases[] = {{100, 200, 6.25f, 125},
                 {100, 101, 7.5f, 101},
                 {101, 100, 7.5f, 101},
                 {100, 200, 20.0f, 200},
                 {100, 200, 1.0f, 100}};
    for (const auto& c : cases) {
        lower.current_amps = c.low;
        upper.current_amps = c.high;
        const auto r = Torvane::Testing::InterpolateLinear(lower, upper, c.t);
        EXPECT_EQ(r.current_amps, c.expected) << c.low << " " << c.high << " " << c.t;
        EXPECT_FLOAT_EQ(r.thickness_mm, c.t);  // even when the factor was clamped
    }
    // A thickness that is no number blends nothing into the current, which stays the lower
    // one's (a NaN converted to an integer is undefined).
    lower.current_amps = 100;
    upper.current_amps = 200;
    const auto nan =
        Torvane::Testing::InterpolateLinear(lower, upper, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.current_amps, 100u);
    // Equal thicknesses: a copy of the lower one with the derived flag.
    upper.thickness_mm = 5.0005f;
    // A gap of 0.0005 mm counts as equal, which avoids dividing by a tiny span. The requested 9 mm
    // is then ignored and the thickness of the lower record is kept.
    const auto same = Torvane::Testing::InterpolateLinear(lower, upper, 9.0f);
    EXPECT_FLOAT_EQ(same.thickness_mm, 5.0f);
    EXPECT_EQ(same.flags, 0x10u);
}

TEST(InterpolationBlocks, PerformInterpolation) {
    using Torvane::Testing::PerformInterpolation;
    const CuttingParameter lower = MakeRecord(1, 1, 1, 5.0f, 2000.0f);
    const CuttingParameter upper = MakeRecord(1, 1, 1, 10.0f, 1000.0f);
    const auto none = PerformInterpolation(nullptr, nullptr, 5.0f);
    EXPECT_EQ(none.confidence, 0.0f);
    EXPECT_FALSE(none.extrapolated);
    const auto both = PerformInterpolation(&lower, &upper, 6.0f);
    // The factor at 6 mm is 0.2, so 0.3 from the middle. The weight on that distance is 0.2 here,
    // not the 0.4 that the Interpolate test above expects.
    EXPECT_FLOAT_EQ(both.confidence, 1.0f - 0.3f * 0.2f);
    EXPECT_FLOAT_EQ(both.parameter.cut_speed_mm_min, 1800.0f);
    const auto only_upper = PerformInterpolation(nullptr, &upper, 3.0f);
    EXPECT_TRUE(only_upper.extrapolated);
    // Confidence can reach 0 for a real extrapolation too, so only the extrapolated flag tells
    // this case from the one without records. A tolerance is used because EXPECT_FLOAT_EQ would
    // reject a tiny rounding remainder next to zero.
    EXPECT_NEAR(only_upper.confidence, 0.0f, 1e-6);
    const auto only_lower = PerformInterpolation(&lower, nullptr, 6.0f);
    EXPECT_FLOAT_EQ(only_lower.confidence, 0.6f);
    const auto extrapolated = Torvane::Testing::ExtrapolateConservative(upper, 20.0f);
    EXPECT_FLOAT_EQ(extrapolated.cut_speed_mm_min, 1000.0f / std::sqrt(2.0f));
}

}  // namespace
