#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "nesting_app.hpp"
#include "support/alloc_failure.hpp"

using tarsk::records::NestingSolution;
using tarsk::records::Placement;

namespace {

// The demo job with a hand-made layout of two base plates on show.
struct NcFixture : ::testing::Test {
    voskel::NestingApp app{voskel::nesting_manager_factory(), false};
    void SetUp() override {
        app.load_demo_data();
        NestingSolution s;
        s.sheets.resize(1);
        for (int i = 0; i < 2; ++i) {
            Placement p;
            p.part_id = 0;
            p.instance = static_cast<std::uint32_t>(i);
            p.position = {50.0 + 300.0 * i, 50.0};
            s.sheets[0].placements.push_back(p);
        }
        std::lock_guard lock(app.solve.results_mutex);
        app.solve.results.solution = s;
    }
};

TEST(NcGeneration, WithoutALayoutOnlyWarns) {
    voskel::NestingApp app{voskel::nesting_manager_factory(), false};
    app.ui.export_state.gcode_text = "old";
    app.generate_gcode(0);
    EXPECT_EQ(app.ui.export_state.gcode_text, "old");
    ASSERT_EQ(app.ui.notice_history.size(), 1u);
    EXPECT_EQ(app.ui.notice_history[0].kind, voskel::NoticeKind::Warning);
    EXPECT_EQ(app.ui.notice_history[0].title, "No Solution");
    EXPECT_EQ(app.ui.notice_history[0].message, "Run AUTO-NEST first");
}

TEST_F(NcFixture, SheetIndexOutsideTheLayoutOnlyWarns) {
    app.generate_gcode(1);
    app.generate_gcode(-1);
    EXPECT_TRUE(app.ui.export_state.gcode_text.empty());
    EXPECT_EQ(app.ui.notice_history.size(), 2u);
}

TEST_F(NcFixture, MachineOutsideTheListGivesTheGenericProgram) {
    app.settings.machine_selection = 0;
    app.generate_gcode(0);
    const std::string generic = app.ui.export_state.gcode_text;
    ASSERT_FALSE(generic.empty());
    EXPECT_TRUE(app.ui.export_state.gcode_changed);
    EXPECT_NE(generic.find("G0"), std::string::npos);
    app.settings.machine_selection = -1;
    app.generate_gcode(0);
    EXPECT_EQ(app.ui.export_state.gcode_text, generic);
    EXPECT_TRUE(app.ui.notice_history.empty());
}

TEST_F(NcFixture, PipelineFailureWritesTheCommentAndAnErrorToast) {
    {
        std::lock_guard lock(app.solve.results_mutex);
        app.solve.results.solution->sheets[0].placements[0].position.x =
            std::numeric_limits<double>::quiet_NaN();
    }
    app.generate_gcode(0);
    EXPECT_EQ(app.ui.export_state.gcode_text, "; CAM pipeline error\n");
    ASSERT_EQ(app.ui.notice_history.size(), 1u);
    EXPECT_EQ(app.ui.notice_history[0].kind, voskel::NoticeKind::Error);
    EXPECT_EQ(app.ui.notice_history[0].title, "CAM Failed");
}

// Running out of memory for the program of a sheet ends like a pipeline failure, not the
// program (and the job with it).
TEST_F(NcFixture, OutOfMemoryWritesTheCommentAndAnErrorToast) {
    app.ui.export_state.gcode_text = "old";
    apptest::fail_next_allocation_on_this_thread();
    EXPECT_FALSE(app.generate_gcode(0));
    EXPECT_EQ(app.ui.export_state.gcode_text, "; CAM pipeline error\n");
    ASSERT_EQ(app.ui.notice_history.size(), 1u);
    EXPECT_EQ(app.ui.notice_history[0].kind, voskel::NoticeKind::Error);
    EXPECT_EQ(app.ui.notice_history[0].title, "CAM Failed");
    EXPECT_EQ(app.ui.notice_history[0].message, "Pipeline error: out of memory");
    EXPECT_TRUE(app.generate_gcode(0));
    EXPECT_NE(app.ui.export_state.gcode_text.find("G0"), std::string::npos);
}

TEST_F(NcFixture, UnusableChartValuesNeverReachTheProgram) {
    app.chart.chart_params_valid = true;
    app.chart.chart_params.cut_speed = 0.0;
    app.chart.chart_params.pierce_time = -0.5;
    app.generate_gcode(0);
    const std::string& text = app.ui.export_state.gcode_text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find("F0.000"), std::string::npos);
    EXPECT_EQ(text.find("P-0.5"), std::string::npos);

    // Nor the cut times of the results, which would be infinite.
    {
        std::lock_guard lock(app.solve.results_mutex);
        const auto& layout = *app.solve.results.solution;
        const auto charted =
            voskel::estimate_cuts(layout, app.job.problem, 0, true, app.chart.chart_params);
        const auto plain = voskel::estimate_cuts(layout, app.job.problem, 0, false, {});
        EXPECT_TRUE(std::isfinite(charted.total_time));
        EXPECT_DOUBLE_EQ(charted.total_time, plain.total_time);
    }

    // A speed above 0 that a program still writes as a feed of 0 (the chart file takes any
    // positive speed; the generic post keeps three decimals, the posts that write whole
    // mm/min drop anything below 1): the controller refuses every cut move of such a program.
    for (const double slow : {0.0004, 1e-30, 0.4}) {
        SCOPED_TRACE(slow);
        app.chart.chart_params.cut_speed = slow;
        app.chart.chart_params.pierce_time = 0.25;
        app.generate_gcode(0);
        const std::string& slow_text = app.ui.export_state.gcode_text;
        ASSERT_NE(slow_text.find("G1"), std::string::npos);
        EXPECT_EQ(slow_text.find("F0.000"), std::string::npos);
        EXPECT_EQ(slow_text.find("F0.400"), std::string::npos);
    }

    app.chart.chart_params.cut_speed = 2345.0;
    app.chart.chart_params.pierce_time = 0.25;
    app.generate_gcode(0);
    EXPECT_NE(app.ui.export_state.gcode_text.find("2345"), std::string::npos);
}

// Another material or thickness after the solve brings the chart's kerf and spacings into the
// settings, not into the layout on show: its parts were placed for the old ones.
TEST_F(NcFixture, AProgramForALayoutNestedWithOtherCuttingValuesIsFlagged) {
    {
        std::lock_guard lock(app.solve.results_mutex);
        app.solve.results.layout_basis = voskel::layout_basis_hash(app.job.problem);
    }
    ASSERT_TRUE(app.generate_gcode(0));
    EXPECT_TRUE(app.ui.notice_history.empty());

    const struct {
        const char* label;
        float voskel::Settings::*value;
        float changed;
    } cases[] = {
        {"kerf", &voskel::Settings::kerf_width, 10.0f},
        {"part spacing", &voskel::Settings::part_spacing, 50.0f},
        {"edge spacing", &voskel::Settings::edge_spacing, 40.0f},
        {"lead clearance", &voskel::Settings::lead_clearance, 20.0f},
    };
    for (const auto& c : cases) {
        const float was = app.settings.*c.value;
        app.settings.*c.value = c.changed;
        app.ui.notice_history.clear();
        ASSERT_TRUE(app.generate_gcode(0)) << c.label;
        ASSERT_EQ(app.ui.notice_history.size(), 1u) << c.label;
        EXPECT_EQ(app.ui.notice_history[0].kind, voskel::NoticeKind::Warning) << c.label;
        EXPECT_EQ(app.ui.notice_history[0].title, "Layout Out of Date") << c.label;
        app.settings.*c.value = was;
    }
}

// The lowest torch heights of a generic program: of its rapid moves over the sheet and of the
// retracts that follow each cut.
struct TorchHeights {
    double lowest_rapid = 1e300;
    double lowest_retract = 1e300;
};

TorchHeights torch_heights(const std::string& program) {
    TorchHeights h;
    double z = 1e300;
    bool cut_ended = false;
    std::istringstream lines(program);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("G0 Z", 0) == 0 || line.rfind("G1 Z", 0) == 0) {
            z = std::stod(line.substr(4));
            if (cut_ended) h.lowest_retract = std::min(h.lowest_retract, z);
        } else if (line.rfind("G0 X", 0) == 0) {
            h.lowest_rapid = std::min(h.lowest_rapid, z);
        }
        cut_ended = line == "M5";
    }
    return h;
}

TEST_F(NcFixture, TheTorchNeverTravelsAtOrBelowTheCuttingHeight) {
    const struct {
        double transfer;
        double expected_safe;
    } cases[] = {
        {8.0, 8.0},   // a chart height above the cut is the travel height
        {0.0, 20.0},  // a chart without one keeps the machine's own
        {1.5, 20.0},  // level with the cut
        {1.0, 20.0},  // below the cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transfer);
        app.settings.machine_selection = 0;
        app.chart.chart_params_valid = true;
        app.chart.chart_params.cut_speed = 2000.0;
        app.chart.chart_params.pierce_height = 3.0;
        app.chart.chart_params.cut_height = 1.5;
        app.chart.chart_params.transfer_height = c.transfer;
        app.generate_gcode(0);
        const TorchHeights h = torch_heights(app.ui.export_state.gcode_text);
        EXPECT_DOUBLE_EQ(h.lowest_rapid, c.expected_safe);
        EXPECT_DOUBLE_EQ(h.lowest_retract, c.expected_safe);
    }
}

}  // namespace
