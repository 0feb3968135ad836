/*
 * The chart lookup is tested from end to end: small charts are written to a temporary folder,
 * loaded into a ChartState and applied to Settings. A test reads the outcome in two places, the
 * chart state with its validity flag, and the settings with the source they record. The chart must
 * be loaded before it is applied, and a failed load takes the earlier chart away. The last two
 * tests need no file and work on ChartParameters values alone.
 */
#include "chart_client.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "settings.hpp"
#include "torvane/torvane.hpp"
#include "voskel_test/temp_dir.hpp"

namespace {

// Only the machine, thickness and kerf vary between records. The speed is the same in each, so a
// test can expect 2000 whichever record answers.
Torvane::CuttingParameter chart_record(std::uint16_t machine, float thickness, float kerf) {
    Torvane::CuttingParameter p;
    p.vendor_id = 1;
    p.machine_model_id = machine;
    p.material_id = 1;
    p.thickness_mm = thickness;
    p.cut_speed_mm_min = 2000.0f;
    p.cut_height_mm = 1.5f;
    p.pierce_height_mm = 3.0f;
    p.transfer_height_mm = 2.5f;
    p.arc_voltage_v = 120.0f;
    p.pierce_time_s = 0.5f;
    p.kerf_width_mm = kerf;
    p.current_amps = 65;
    return p;
}

// A chart with machines "Generic" (1) and "Hypertherm" (2) and the material "Mild Steel".
std::string write_chart(const voskel_test::TempDir& dir,
                        const std::vector<Torvane::CuttingParameter>& records) {
    Torvane::Database db;
    // Records refer to machines and materials by number, so Generic has to be added before
    // Hypertherm for 1 and 2 to mean them.
    EXPECT_EQ(db.Create(), Torvane::ErrorCode::Success);
    EXPECT_EQ(db.AddMachine("V", "Generic", ""), Torvane::ErrorCode::Success);
    EXPECT_EQ(db.AddMachine("V", "Hypertherm", ""), Torvane::ErrorCode::Success);
    EXPECT_EQ(db.AddMaterial("Mild Steel"), Torvane::ErrorCode::Success);
    // A fatal ASSERT_ cannot be used in a function that returns a value, so a failed step is only
    // recorded here; the callers stop at their own check of the load.
    for (const auto& r : records)
        EXPECT_EQ(db.AddParameter(r), Torvane::ErrorCode::Success) << db.GetLastError();
    const std::string path = dir.file("chart.tvx");
    EXPECT_EQ(db.SaveToBinary(path, Torvane::CompressionType::None), Torvane::ErrorCode::Success);
    return path;
}

struct ChartCase {
    const char* label;
    std::vector<Torvane::CuttingParameter> records;
    voskel::ChartSource source;
    float confidence;  // < 0: any value in (0, 1)
};

TEST(ChartClient, LookupOrderExactThenInterpolatedThenAnyMachine) {
    // The settings ask for Generic at 6 mm, and each chart can answer in one way only: by the
    // record itself, from the 4 and 8 mm neighbours, or from machine 2.
    const ChartCase cases[] = {
        {"exact record", {chart_record(1, 6.0f, 1.5f)}, voskel::ChartSource::CHART, 1.0f},
        {"interpolation only",
         {chart_record(1, 4.0f, 1.2f), chart_record(1, 8.0f, 1.8f)},
         voskel::ChartSource::INTERP,
         -1.0f},
        {"another machine only", {chart_record(2, 6.0f, 1.5f)}, voskel::ChartSource::CHART, 0.7f},
    };
    for (const auto& c : cases) {
        // A new folder and chart state for each case keep an earlier case's records from
        // answering.
        voskel_test::TempDir dir;
        voskel::ChartState chart;
        ASSERT_TRUE(chart.charts->load(write_chart(dir, c.records))) << c.label;
        voskel::Settings s;  // Mild Steel, 6 mm, machine 0 ("Generic")
        voskel::apply_chart_parameters(chart, s);
        ASSERT_TRUE(chart.chart_params_valid) << c.label;
        EXPECT_EQ(chart.chart_params.source, c.source) << c.label;
        EXPECT_EQ(s.param_source, static_cast<std::uint8_t>(c.source)) << c.label;
        // An exact hit and a borrowed machine share the source CHART, so the confidence, 1.0
        // against 0.7, is what tells them apart.
        if (c.confidence >= 0.0f)
            EXPECT_EQ(chart.chart_confidence, c.confidence) << c.label;
        else
            EXPECT_GT(chart.chart_confidence, 0.0f) << c.label;
        // Both neighbours hold 2000, so blending them gives 2000 as well.
        EXPECT_EQ(chart.chart_params.cut_speed, 2000.0) << c.label;
    }
}

TEST(ChartClient, SettingsTakeClampedValuesWhileTheRecordKeepsItsOwn) {
    voskel_test::TempDir dir;
    voskel::ChartState chart;
    ASSERT_TRUE(chart.charts->load(write_chart(dir, {chart_record(1, 6.0f, 12.0f)})));
    voskel::Settings s;
    voskel::apply_chart_parameters(chart, s);
    ASSERT_TRUE(chart.chart_params_valid);
    // The record's kerf of 12 mm is cut to 10 in the settings, while chart_params still shows 12.
    EXPECT_EQ(s.kerf_width, 10.0f);
    EXPECT_EQ(chart.chart_params.kerf_width, 12.0);

    // A selection outside the tables marks the values invalid and keeps the rest.
    s.material_selection = 8;
    voskel::apply_chart_parameters(chart, s);
    EXPECT_FALSE(chart.chart_params_valid);
    // These are the values of the last successful lookup, so chart_params means something only
    // together with chart_params_valid.
    EXPECT_EQ(chart.chart_params.kerf_width, 12.0);

    // A failed reload leaves no chart and no path.
    EXPECT_FALSE(chart.charts->load(dir.file("missing.tvx")));
    EXPECT_FALSE(chart.charts->is_loaded());
    EXPECT_EQ(chart.charts->path(), "");
    // Back to the selection that worked before, so that the lookup can fail only for want of a
    // chart.
    s.material_selection = 0;
    voskel::apply_chart_parameters(chart, s);
    EXPECT_FALSE(chart.chart_params_valid);
    EXPECT_EQ(s.param_source, 0);
}

TEST(ChartClient, ValuesThatCannotBeCutWithAreRejected) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    voskel::ChartParameters good;
    good.kerf_width = 1.5;
    good.cut_speed = 2000;
    good.pierce_time = 0.5;
    // The baseline has to pass, or the rejections below would prove nothing about the one field
    // each case changes.
    EXPECT_TRUE(voskel::usable_for_cutting(good));
    struct Case {
        const char* label;
        double voskel::ChartParameters::*field;
        double value;
    } cases[] = {
        {"NaN kerf", &voskel::ChartParameters::kerf_width, nan},
        {"zero speed", &voskel::ChartParameters::cut_speed, 0.0},
        {"negative speed", &voskel::ChartParameters::cut_speed, -100.0},
        {"infinite speed", &voskel::ChartParameters::cut_speed, inf},
        {"speed written as F0", &voskel::ChartParameters::cut_speed, 0.0004},
        {"speed below 1 mm/min", &voskel::ChartParameters::cut_speed, 0.5},
        {"negative dwell", &voskel::ChartParameters::pierce_time, -0.5},
        {"NaN lead", &voskel::ChartParameters::lead_in_length, nan},
        {"negative height", &voskel::ChartParameters::cut_height, -1.0},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, so bad values never add up. The speeds 0.0004 and
        // 0.5 are positive and still refused: a test against zero would not be enough.
        voskel::ChartParameters p = good;
        p.*(c.field) = c.value;
        EXPECT_FALSE(voskel::usable_for_cutting(p)) << c.label;
    }
}

TEST(ChartClient, ApplyToCopiesTheCuttingValuesOnly) {
    voskel::ChartParameters p;
    p.cut_speed = 1234;
    p.pierce_time = 0.7;
    p.transfer_height = 9;
    p.kerf_width = 1.1;
    p.arc_voltage = 140;
    tarsk::cam::MachineProfile profile;
    // Set beforehand to show that apply_to leaves alone a profile field the chart has no say in.
    profile.rapid_feed = 7777;
    p.apply_to(profile);
    // The fields change names on the way, such as transfer_height to safe_height; different values
    // in each make a mix-up show.
    EXPECT_EQ(profile.cut_feed, 1234);
    EXPECT_EQ(profile.pierce_dwell, 0.7);
    EXPECT_EQ(profile.safe_height, 9);
    EXPECT_EQ(profile.kerf_width, 1.1);
    EXPECT_EQ(profile.rapid_feed, 7777);
    EXPECT_EQ(profile.arc_voltage, 0.0);  // NC generation copies it itself
}

}  // namespace
