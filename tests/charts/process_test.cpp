// Process values derived from a record.

#include <gtest/gtest.h>

#include <cmath>

#include "support/chart_fixture.hpp"

namespace {

using namespace charts_test;
using Torvane::CuttingParameter;
using Torvane::Database;

// Checks the values that are calculated from a single record: spacing, leads, bevel limits,
// slowdowns, times, costs, wear and tilt. Nearly all of these are static functions that need no
// chart, so each test builds a record, changes the fields that matter and compares the results
// with numbers worked by hand. Many rows sit on or beside a threshold, to pin down which side the
// limit belongs to. Only the speed limit check at the end creates a chart, because it looks for
// other records there.
CuttingParameter Record(float t, float kerf) {
    CuttingParameter p = MakeRecord(1, 1, 1, t, 2000.0f);
    p.kerf_width_mm = kerf;
    return p;
}

TEST(ProcessValues, PartSpacing) {
    // The base gap is half the thickness from 3 mm on and three quarters of it from 10 mm, so it
    // jumps from 4.995 at 9.99 mm to 7.5 at 10 mm. The minimum adds the kerf of 1.5, for example
    // 7.5 + 1.5 = 9. The edge margin is twice the thickness but stays at 10 for the thin rows.
    const struct {
        float t, base, min, edge;
    } cases[] = {{2.0f, 2.0f, 3.5f, 10.0f},
                 {3.0f, 1.5f, 3.0f, 10.0f},
                 {9.99f, 4.995f, 6.495f, 19.98f},
                 {10.0f, 7.5f, 9.0f, 20.0f}};
    for (const auto& c : cases) {
        const auto s = Database::CalculatePartSpacing(Record(c.t, 1.5f));
        EXPECT_FLOAT_EQ(s.base_gap_mm, c.base) << c.t;
        EXPECT_FLOAT_EQ(s.min_spacing_mm, c.min) << c.t;
        EXPECT_FLOAT_EQ(s.recommended_spacing_mm, c.min + 2.0f) << c.t;
        EXPECT_FLOAT_EQ(s.edge_margin_mm, c.edge) << c.t;
        EXPECT_FLOAT_EQ(s.kerf_width_mm, 1.5f);
    }
}

TEST(ProcessValues, LeadInOut) {
    const auto outer = Database::CalculateLeadInOut(Record(2.0f, 1.0f), false);
    EXPECT_FLOAT_EQ(outer.lead_radius_mm, 3.0f);
    EXPECT_FLOAT_EQ(outer.lead_in_mm, 4.5f);
    EXPECT_FLOAT_EQ(outer.lead_angle_deg, 60.0f);
    EXPECT_FLOAT_EQ(outer.half_radius_mm, 1.5f);
    EXPECT_FLOAT_EQ(outer.lead_out_mm, 2.25f);
    EXPECT_FLOAT_EQ(outer.approach_angle_deg, 45.0f);
    EXPECT_FALSE(outer.thick_material);
    EXPECT_TRUE(outer.enabled);

    // A hole gets a smaller radius and a shorter lead-in, but the half radius and lead-out stay
    // the same as for the outer contour. They are therefore not derived from the hole's own radius
    // of 1 and lead-in of 2.
    const auto hole = Database::CalculateLeadInOut(Record(2.0f, 1.0f), true);
    EXPECT_FLOAT_EQ(hole.lead_radius_mm, 1.0f);
    EXPECT_FLOAT_EQ(hole.lead_in_mm, 2.0f);
    EXPECT_FLOAT_EQ(hole.half_radius_mm, 1.5f);
    EXPECT_FLOAT_EQ(hole.lead_out_mm, 2.25f);

    // 6 mm already counts as thick, which turns the lead angle from 60 to 90 degrees.
    const auto six = Database::CalculateLeadInOut(Record(6.0f, 1.0f), false);
    EXPECT_FLOAT_EQ(six.lead_angle_deg, 90.0f);
    EXPECT_FLOAT_EQ(six.lead_radius_mm, 4.5f);
    EXPECT_TRUE(six.thick_material);
}

TEST(ProcessValues, BevelLimits) {
    CuttingParameter p = Record(30.0f, 2.0f);
    p.current_amps = 250;
    const auto b = Database::GetBevelLimits(p, "V");
    EXPECT_FLOAT_EQ(b.max_angle_deg, 39.0f);
    EXPECT_FLOAT_EQ(b.reduced_angle_deg, 32.0f);
    EXPECT_FLOAT_EQ(b.current_value, 12.0f);
    EXPECT_TRUE(b.flag_a && b.flag_b && b.flag_c);
    EXPECT_FLOAT_EQ(b.fixed_value, 0.015f);
    // In these rows the angle falls as the thickness grows, from 45 at 4 mm to 27 at 200 mm. The
    // second result depends on the current and moves in steps: 6 at 84 A, 8 at 100 A, 10 at 130 A
    // and 12 at 300 A, the same 12 as at 250 A above.
    const struct {
        float t;
        std::uint16_t amps;
        float angle, current;
    } cases[] = {{4.0f, 100, 45.0f, 8.0f},
                 {10.0f, 130, 43.0f, 10.0f},
                 {20.0f, 84, 42.0f - 8.0f * 0.3f, 6.0f},
                 {200.0f, 300, 27.0f, 12.0f}};
    for (const auto& c : cases) {
        p = Record(c.t, 1.0f);
        p.current_amps = c.amps;
        const auto r = Database::GetBevelLimits(p, "");
        EXPECT_FLOAT_EQ(r.max_angle_deg, c.angle) << c.t;
        EXPECT_FLOAT_EQ(r.current_value, c.current) << c.t;
    }
}

TEST(ProcessValues, CornersHolesAndQuality) {
    const CuttingParameter p = Record(4.0f, 2.0f);
    // Between 90 and 150 degrees the factor rises in a straight line from 0.6 to 1, so 120 gives
    // 0.8. Below 45 it runs from 0.4 down to 0.3 at zero: 0.3 + 0.1 * 30 / 45 = 0.3667. Angles
    // outside the range take the end values, and of these rows only the negative one counts as
    // sharp.
    const struct {
        float angle, factor;
        bool sharp;
    } corners[] = {{200, 1.0f, false}, {150, 1.0f, false}, {120, 0.8f, false},
                   {90, 0.6f, false},  {45, 0.4f, false},  {30, 0.3666667f, false},
                   {-10, 0.3f, true}};
    for (const auto& c : corners) {
        const auto s = Database::CalculateCornerSlowdown(p, c.angle);
        EXPECT_NEAR(s.speed_factor, c.factor, 1e-6) << c.angle;
        EXPECT_EQ(s.sharp_corner, c.sharp) << c.angle;
        EXPECT_FLOAT_EQ(s.loop_mm, c.sharp ? 6.0f : 0.0f);
        EXPECT_FLOAT_EQ(s.span_mm, 12.0f);
    }

    // For 4 mm material the minimum diameter is 3 mm, yet holes of 3.5 and 5 mm are still marked
    // too small. The flag therefore has a higher limit than min_diameter_mm. Full speed returns at
    // 8 mm, twice the thickness.
    const struct {
        float d, speed;
        bool too_small, special;
    } holes[] = {{2.9f, 0.0f, true, true},
                 {3.5f, 0.4f, true, true},
                 {5.0f, 0.5f, true, false},
                 {7.0f, 0.6f, false, false},
                 {8.0f, 1.0f, false, false}};
    for (const auto& h : holes) {
        const auto s = Database::GetSmallHoleParams(p, h.d);
        EXPECT_FLOAT_EQ(s.speed_factor, h.speed) << h.d;
        EXPECT_EQ(s.too_small, h.too_small) << h.d;
        EXPECT_EQ(s.special_handling, h.special) << h.d;
        EXPECT_FLOAT_EQ(s.min_diameter_mm, 3.0f);
    }

    const auto fine = Database::GetQualityProfile(p, Torvane::QualityLevel::Fine);
    EXPECT_FLOAT_EQ(fine.speed_factor, 0.7f);
    EXPECT_FLOAT_EQ(fine.term_a, 14.0f);
    // A level outside the known ones is handed back as given with its factors at zero, so a caller
    // must not divide by the speed factor unchecked.
    const auto odd = Database::GetQualityProfile(p, static_cast<Torvane::QualityLevel>(7));
    EXPECT_EQ(static_cast<int>(odd.level), 7);
    EXPECT_EQ(odd.speed_factor, 0.0f);
    EXPECT_EQ(odd.term_c, 0.0f);
}

TEST(ProcessValues, TimesCostsAndWear) {
    CuttingParameter p = Record(6.0f, 1.5f);
    p.cut_speed_mm_min = 1200.0f;
    p.pierce_time_s = 0.5f;
    // Without a cutting length the total is 0, although five pierces of 0.5 s were asked for. The
    // count is still reported.
    const auto none = Database::EstimateCutTime(p, 0.0f, 5);
    EXPECT_EQ(none.total_time_s, 0.0f);
    EXPECT_EQ(none.pierce_count, 5u);
    // 2400 mm at 1200 mm/min is 2 minutes, so 120 s, and four pierces of 0.5 s add 2 s.
    const auto t = Database::EstimateCutTime(p, 2400.0f, 4);
    EXPECT_FLOAT_EQ(t.cut_time_s, 120.0f);
    EXPECT_FLOAT_EQ(t.pierce_time_s, 2.0f);
    EXPECT_FLOAT_EQ(t.total_time_s, 122.0f);

    const auto inside = Database::CalculateKerfCompensation(Record(6.0f, 0.0f), true);
    // Half of a zero kerf, negated for the inside, is negative zero. It compares equal to 0, so
    // only the sign bit shows that the negation took place.
    EXPECT_TRUE(std::signbit(inside.offset_mm));
    EXPECT_FLOAT_EQ(Database::CalculateKerfCompensation(p, false).offset_mm, 0.75f);

    const auto cost =
        Database::EstimateJobCost(p, 1000.0f, 10, {2.0f, 7850.0f, 0.05f}, 60.0f, 30.0f);
    // The material is the kerf volume: 1000 * 1.5 * 6 = 9000 cubic mm, or 0.07065 kg at 7850 kg
    // per cubic metre. At 2 per kg and for ten parts that comes to 1.413.
    EXPECT_FLOAT_EQ(cost.material_cost, 1000.0f * 1.5f * 6.0f / 1e9f * 7850.0f * 2.0f * 10.0f);
    // The length passed in is exactly 1 m, so dividing by it changes nothing. The number of parts
    // does not enter this divisor.
    EXPECT_FLOAT_EQ(cost.cost_per_metre, cost.total_cost);
    EXPECT_FLOAT_EQ(cost.cost_per_part, cost.total_cost / 10.0f);

    Torvane::ConsumableUsage usage;
    usage.pierce_count = 300;
    usage.arc_hours = 1.0f;
    // The worse of the two wear shares decides. For the first part, 300 of 600 pierces is 50
    // percent and 1 of 3 hours is 33, so 50 percent of its life remains.
    const auto life = Database::EstimateConsumableLife(usage, 45);
    // Severity 1 (no weights), factor 1: pierce limits 600/900/1200, hours 3/6/9.
    EXPECT_FLOAT_EQ(life.life_pct_1, 50.0f);
    EXPECT_FLOAT_EQ(life.life_pct_2, 100.0f - 300.0f / 900.0f * 100.0f);
    EXPECT_EQ(life.pierces_left_1, 300);
    EXPECT_FLOAT_EQ(life.hours_left_1, 2.0f);
    usage.weight_1 = std::nanf("");
    const auto nan_life = Database::EstimateConsumableLife(usage, 45);
    EXPECT_EQ(nan_life.pierces_left_1, 0);  // defined, not an undefined conversion

    const auto haz = Database::CalculateHAZ(p);
    // The speed enters in metres per minute, 1200 / 1000 = 1.2, so the first term is about 0.054
    // and the whole width about 0.674.
    EXPECT_FLOAT_EQ(haz.width_mm, 65.0f / 1.2f * 0.001f + 0.5f + 0.12f);
    const auto rules = Database::GetCommonLineRules(p);
    EXPECT_TRUE(rules.allowed);
    EXPECT_FLOAT_EQ(rules.min_length_mm, 25.0f);
    EXPECT_FLOAT_EQ(rules.gap_mm, 6.0f);
}

TEST(ProcessValues, ThicknessAngleSpeedAndOutliers) {
    // The thickness is divided by the cosine of the angle, 10 / 0.5 = 20. Beyond 90 degrees it
    // comes back unchanged, and at 90, where the cosine vanishes, the result is held at 100 times
    // the thickness.
    EXPECT_NEAR(Database::CalculateEffectiveThickness(10.0f, 60.0f), 20.0f, 1e-4);
    EXPECT_FLOAT_EQ(Database::CalculateEffectiveThickness(10.0f, 95.0f), 10.0f);
    EXPECT_FLOAT_EQ(Database::CalculateEffectiveThickness(0.0f, 30.0f), 0.0f);
    EXPECT_FLOAT_EQ(Database::CalculateEffectiveThickness(10.0f, 90.0f), 1000.0f);

    const CuttingParameter p = Record(10.0f, 1.0f);
    const auto tilted = Torvane::Testing::AdjustForTorchAngle(p, 60.0f);
    EXPECT_NEAR(tilted.thickness_mm, 20.0f, 1e-4);
    EXPECT_EQ(tilted.flags & 0x80u, 0x80u);
    // Without a tilt the record must not be marked as adjusted.
    EXPECT_EQ(Torvane::Testing::AdjustForTorchAngle(p, 0.0f).flags, p.flags);

    using Torvane::Testing::IsStatisticalOutlier;
    // Equal samples have no spread to measure against, and two samples are too few, however far
    // away the value is. With {1, 2, 3} the mean is 2, so 10 lies far beyond two deviations while
    // 3 is only about one away.
    EXPECT_FALSE(IsStatisticalOutlier(5.0f, {1, 1, 1}, 2.0f));
    EXPECT_FALSE(IsStatisticalOutlier(5.0f, {1, 2}, 2.0f));
    EXPECT_TRUE(IsStatisticalOutlier(10.0f, {1, 2, 3}, 2.0f));
    EXPECT_FALSE(IsStatisticalOutlier(3.0f, {1, 2, 3}, 2.0f));

    Database db;
    CreateChart(db, {MakeRecord(1, 1, 1, 6.0f, 3000.0f), MakeRecord(1, 1, 1, 6.05f, 2500.0f),
                     MakeRecord(1, 1, 1, 6.05f, 1800.0f)});
    const CuttingParameter fast = MakeRecord(1, 1, 1, 6.0f, 3000.0f);
    // The fastest record near this thickness within the limit wins, so 2500 is taken and not 1800.
    // With a limit of 1000 no record qualifies, and the speed itself is cut to the limit and
    // marked with 0x20.
    EXPECT_FLOAT_EQ(db.AdjustForMaxSpeed(fast, 2600.0f).cut_speed_mm_min, 2500.0f);
    const auto limited = db.AdjustForMaxSpeed(fast, 1000.0f);
    EXPECT_FLOAT_EQ(limited.cut_speed_mm_min, 1000.0f);
    EXPECT_EQ(limited.flags & 0x20u, 0x20u);
    EXPECT_FLOAT_EQ(db.AdjustForMaxSpeed(fast, 4000.0f).cut_speed_mm_min, 3000.0f);
    // A limit that is no speed leaves the record alone instead of setting 0 or NaN.
    EXPECT_FLOAT_EQ(db.AdjustForMaxSpeed(fast, 0.0f).cut_speed_mm_min, 3000.0f);
    EXPECT_FLOAT_EQ(db.AdjustForMaxSpeed(fast, std::nanf("")).cut_speed_mm_min, 3000.0f);
}

}  // namespace
