#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "support/cam_fixtures.hpp"
#include "tarsk/cam/common_lines.hpp"
#include "tarsk/cam/pipeline.hpp"
#include "tarsk/cam/post_processor.hpp"

using namespace tarsk;
using namespace tarsk::cam;
using namespace cam_test;

TEST(CamCommonLines, FacingEdgesAreFoundWithinOneAndAHalfKerfs) {
    const std::vector<Polygon> square{Polygon(rect_ring(0, 0, 100, 100))};
    struct Case {
        double gap;
        double shift;  // vertical offset of the second square
        std::size_t lines;
        double length;
    };
    for (const Case& k : {Case{1.0, 0.0, 1, 100.0}, Case{2.0, 0.0, 0, 0.0}, Case{1.0, 90.1, 0, 0.0},
                          Case{1.0, 90.0, 1, 10.0}}) {
        const auto sheet = sheet_of({place(0, 0, 0), place(0, 100 + k.gap, k.shift)});
        const CommonLineResult r = detect_common_lines(sheet, square, 1.0, 10.0, 0.087);
        ASSERT_EQ(r.count, k.lines) << k.gap << " " << k.shift;
        if (k.lines == 0) continue;
        const CommonLine& l = r.lines[0];
        EXPECT_EQ(l.placement_a, 0u);
        EXPECT_EQ(l.placement_b, 1u);
        EXPECT_EQ(l.edge_a, 1u);  // the right side of the first square
        EXPECT_EQ(l.edge_b, 3u);  // the left side of the second
        EXPECT_NEAR(l.length, k.length, 1e-9);
        EXPECT_NEAR(l.gap, k.gap, 1e-9);
        EXPECT_NEAR(r.total_length, k.length, 1e-9);
    }
}

TEST(CamCommonLines, AngleToleranceAndMissingParts) {
    const double deg = kPi / 180;
    for (double angle_deg : {4.9, 5.0}) {
        // A thin bar standing 0.5 mm right of the square's lower right corner, leaning
        // `angle_deg` away from the square's right side.
        const double a = angle_deg * deg;
        const Vec2 d{std::sin(a), std::cos(a)};
        const Vec2 n{d.y, -d.x};
        const Vec2 base{100.5, 0};
        const std::vector<Vec2> bar{base, base + n * 5, base + n * 5 + d * 25, base + d * 25};
        std::vector<Polygon> parts{Polygon(rect_ring(0, 0, 100, 100)), Polygon(bar)};
        const auto sheet = sheet_of({place(0, 0, 0), place(1, 0, 0)});
        const auto r = detect_common_lines(sheet, parts, 2.0, 10.0, 0.087);
        EXPECT_EQ(r.count > 0, angle_deg < 5.0) << angle_deg;
    }
    const std::vector<Polygon> square{Polygon(rect_ring(0, 0, 100, 100))};
    EXPECT_EQ(detect_common_lines(sheet_of({place(0, 0, 0)}), square, 1, 10, 0.087).count, 0u);
    EXPECT_EQ(
        detect_common_lines(sheet_of({place(0, 0, 0), place(5, 101, 0)}), square, 1, 10, 0.087)
            .count,
        0u);
}

TEST(CamCommonLines, BothPartsStillGetCutCompletely) {
    const std::vector<Polygon> square{Polygon(rect_ring(0, 0, 100, 100))};
    const auto sheet = sheet_of({place(0, 0, 0), place(0, 101, 0, 0.0, 1)});
    CamOptions o = bare_options(1.0);
    auto r = run_pipeline(sheet, square, o, {});
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().common_lines.count, 1u);
    for (const CamContour& c : r.value().contours) EXPECT_FALSE(c.skip);
    // The second square pierces again after the stretch it leaves to the first.
    EXPECT_EQ(r.value().pierce_count, 3u);
    const std::string text = run_post_processor(r.value(), generic_profile());
    EXPECT_NE(text.find("(Parts: 2, Holes: 0, Pierces: 3)"), std::string::npos);

    o.common_lines_enabled = false;
    EXPECT_EQ(run_pipeline(sheet, square, o, {}).value().common_lines.count, 0u);
    EXPECT_EQ(run_pipeline(sheet, square, bare_options(0.0), {}).value().common_lines.count, 0u);
}

TEST(CamCommonLines, EdgeOneKerfWideIsCutOnceAndBothPartsComeOut) {
    const std::vector<Polygon> square{Polygon(rect_ring(0, 0, 100, 100))};
    struct Case {
        double gap;
        double saved;
        std::size_t pierces;  // the second square pierces again after a shared stretch
    };
    for (const Case& k : {Case{1.5, 100.0, 3}, Case{1.0, 0.0, 2}, Case{2.0, 0.0, 2}}) {
        const auto sheet = sheet_of({place(0, 0, 0), place(0, 100 + k.gap, 0, 0.0, 1)});
        CamOptions o = bare_options(1.5);
        auto r = run_pipeline(sheet, square, o, {});
        ASSERT_TRUE(r.is_ok());
        const CamResult& res = r.value();
        EXPECT_NEAR(res.common_lines.saved_length, k.saved, 1e-6) << k.gap;
        ASSERT_EQ(res.contours.size(), 2u);
        EXPECT_EQ(res.pierce_count, k.pierces) << k.gap;
        double uncut = 0.0;
        for (const auto& s : res.contours[1].segments)
            if (s.type == Tab) {
                uncut += (s.end() - s.start()).length();
                // The stretch left out lies on the first square's torch path (which the
                // offset may place up to its arc tolerance, 1.5 um, beyond half the kerf).
                EXPECT_NEAR(s.x0, 100.75, 5e-3);
                EXPECT_NEAR(s.x1, 100.75, 5e-3);
            }
        EXPECT_NEAR(uncut, k.saved, 1e-6);
        EXPECT_EQ(res.tab_count, 0u);
        // The first square is cut all round; the program writes both contours.
        for (const auto& s : res.contours[0].segments) EXPECT_NE(s.type, Tab);
        const std::string text = run_post_processor(res, generic_profile());
        const std::string counts = "(Parts: 2, Holes: 0, Pierces: " + std::to_string(k.pierces);
        EXPECT_NE(text.find(counts), std::string::npos) << k.gap;
    }
}

namespace {

// What a generic program does: its pierces (torch on) and its travel with the torch off
// (G0 moves in X and Y, from the origin), as written in its moves (each of
// them names both X and Y).
struct ProgramMoves {
    std::size_t pierces = 0;
    double travel = 0.0;
};

ProgramMoves program_moves(const std::string& text) {
    ProgramMoves m;
    double x = 0.0, y = 0.0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l == "M3") ++m.pierces;
        int g = -1;
        double nx = 0.0, ny = 0.0;
        if (std::sscanf(l.c_str(), "G%d X%lf Y%lf", &g, &nx, &ny) != 3) continue;
        if (g == 0) m.travel += std::hypot(nx - x, ny - y);
        x = nx;
        y = ny;
    }
    return m;
}

}  // namespace

TEST(CamCommonLines, HeaderCountsThePiercesAndTravelAfterEachSharedStretch) {
    // Squares one kerf apart in a row and in a column: the shared stretches lie inside the
    // later squares' contours, which the torch crosses off and pierces again after.
    const std::vector<Polygon> square{Polygon(rect_ring(0, 0, 100, 100))};
    const auto sheet = sheet_of({place(0, 0, 0), place(0, 101.5, 0, 0.0, 1),
                                 place(0, 0, 101.5, 0.0, 2), place(0, 101.5, 101.5, 0.0, 3)});
    for (double lead : {0.0, 3.0}) {
        CamOptions o = bare_options(1.5);
        o.leads.lead_in_length = lead;
        o.leads.lead_out_length = lead / 2;
        auto r = run_pipeline(sheet, square, o, {});
        ASSERT_TRUE(r.is_ok());
        const CamResult& res = r.value();
        const std::string text = run_post_processor(res, generic_profile());
        const ProgramMoves m = program_moves(text);
        EXPECT_GT(m.pierces, 4u) << "lead " << lead;
        EXPECT_EQ(res.pierce_count, m.pierces) << "lead " << lead;
        EXPECT_NEAR(res.total_rapid_length, m.travel, 0.01) << "lead " << lead;
        const std::string counts = "Pierces: " + std::to_string(m.pierces) + ")";
        EXPECT_NE(text.find(counts), std::string::npos) << text.substr(0, 300);
    }
}
