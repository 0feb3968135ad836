// Modes OTS (4), TOURNAMENT (9) and HYBRID (10) through NestingManager::solve: valid,
// overlap-free layouts, also when the job does not fit and dropping is switched off.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "dispatch/strategy_dispatch.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/polybool.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using layout_checks::part;
using layout_checks::rect;
using layout_checks::sheet;

ManagerOptions quiet(bool verbose = false) {
    ManagerOptions o;
    o.solution_cache_enabled = false;
    o.verbose = verbose;
    return o;
}

EngineConfig ots_config(OptimizationMode mode, double t) {
    EngineConfig c;
    c.mode = mode;
    c.time_limit = t;
    c.ots.seed = 7;
    c.ots.max_iterations = 3000;
    c.ots.stagnation_limit = 500;
    c.ots.max_ruin_cycles = 2;
    c.annealing.max_iterations = 50;
    return c;
}

// Twelve rectangles that fit easily, and an overfull variant on one sheet.
NestingProblem rectangles(std::uint32_t copies, double w, double h) {
    NestingProblem p;
    p.parts.push_back(part(0, rect(120, 80), copies));
    p.parts.push_back(part(1, rect(70, 70), copies));
    p.parts.push_back(part(2, layout_checks::l_shape(90, 90, 30), copies));
    p.sheets.push_back(sheet(0, w, h));
    p.settings.part_spacing = 2.0;
    p.settings.rotation_steps = 4;
    return p;
}

void expect_sound(const NestingSolution& s, const NestingProblem& p) {
    const ValidationResult v = layout_checks::validate_geometry(s, p);
    EXPECT_FALSE(layout_checks::has_errors(v)) << v.summary();
    layout_checks::expect_inside_sheets(s, p);
    layout_checks::expect_accounted(s, p);
}

TEST(OtsModes, EachModeSolvesAFittingJob) {
    const NestingProblem p = rectangles(4, 600, 400);
    for (OptimizationMode m :
         {OptimizationMode::OTS, OptimizationMode::TOURNAMENT, OptimizationMode::HYBRID}) {
        EXPECT_TRUE(optimizer_mode_available(m));
        NestingManager manager(quiet());
        auto r = manager.solve(p, ots_config(m, 2.0));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_EQ(r.value().placed_count(), 12u) << static_cast<int>(m);
        expect_sound(r.value(), p);
    }
}

TEST(OtsModes, OverfullJobWithoutDroppingNeverOverlaps) {
    // About 130 % of the sheet's area; OTS may not drop during its run and still must hand
    // back a layout without overlaps (left-over parts go unplaced or to no further sheet).
    const NestingProblem p = rectangles(6, 330, 300);
    for (bool drop : {false, true}) {
        EngineConfig c = ots_config(OptimizationMode::OTS, 2.0);
        c.ots.drop_parts = drop;
        NestingManager manager(quiet());
        auto r = manager.solve(p, c);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_GT(r.value().placed_count(), 0u);
        EXPECT_LT(r.value().placed_count(), 18u);
        expect_sound(r.value(), p);
    }
}

TEST(OtsModes, EveryModeKeepsClearOfStockObstaclesAndLockedParts) {
    // The left half of the sheet is a stock obstacle and a locked copy sits in the top right
    // corner: the five free copies fit only in the rest, three below and two beside the locked
    // one. Every optimizer of these modes (OTS, the LAHC side of the race, the annealing phase)
    // must see both as fixed hazards; the clean-up after them would otherwise remove what they
    // put on the obstacle, with no further sheet to take it.
    NestingProblem p;
    p.parts.push_back(part(0, rect(45, 45), 6));
    p.sheets.push_back(sheet(0, 300, 100));
    p.sheets[0].obstacles.push_back(rect(0, 0, 150, 100));
    p.settings.part_spacing = 2.0;
    p.settings.rotation_steps = 4;
    p.preplaced.push_back(Placement{0, 0, tarsk::Vec2{255, 55}, 0.0, false, 0});
    for (OptimizationMode m :
         {OptimizationMode::OTS, OptimizationMode::TOURNAMENT, OptimizationMode::HYBRID}) {
        SCOPED_TRACE(static_cast<int>(m));
        ManagerOptions options = quiet();
        options.greedy_floor_enabled = false;  // the optimizers' own layouts, not the floor's
        NestingManager manager(options);
        auto r = manager.solve(p, ots_config(m, 1.0));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_EQ(r.value().placed_count(), 6u);
        expect_sound(r.value(), p);
    }
}

TEST(OtsModes, OtsFillsEveryPieceOfASheetThatSplitsThePositions) {
    // Sheets on which a copy can go in two places that do not connect; each holds half of the
    // copies. A hole leaving bands 60 high below and above it and 10 wide beside it (a 95 x 45
    // copy never passes the sides); a U whose base is too low for a 90 x 90 square. OTS must
    // fill both places; every copy lies on the sheet, clear of the hole, and nothing overlaps.
    struct Case {
        const char* name;
        tarsk::Polygon boundary;
        tarsk::Polygon part;
        std::uint32_t count;
        tarsk::BBox places[2];
    };
    const tarsk::Polygon holed(rect(400, 200).outer,
                               {{{10, 60}, {10, 140}, {390, 140}, {390, 60}}});
    const tarsk::Polygon u_shape(std::vector<tarsk::Vec2>{
        {0, 0}, {300, 0}, {300, 200}, {200, 200}, {200, 60}, {100, 60}, {100, 200}, {0, 200}});
    const Case cases[] = {
        {"hole",
         holed,
         rect(95, 45),
         8,
         {tarsk::BBox(0, 0, 400, 60), tarsk::BBox(0, 140, 400, 200)}},
        {"U",
         u_shape,
         rect(90, 90),
         4,
         {tarsk::BBox(0, 0, 100, 200), tarsk::BBox(200, 0, 300, 200)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NestingProblem p;
        p.parts.push_back(part(0, c.part, c.count));
        p.sheets.push_back(sheet(0, 1, 1));
        p.sheets[0].boundary = c.boundary;
        p.settings.part_spacing = 0.0;
        p.settings.rotation_steps = 4;
        ManagerOptions options = quiet();
        options.greedy_floor_enabled = false;  // the optimizer's own layout, not the floor's
        NestingManager manager(options);
        auto r = manager.solve(p, ots_config(OptimizationMode::OTS, 2.0));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        ASSERT_EQ(r.value().placed_count(), c.count);
        expect_sound(r.value(), p);
        int in_place[2] = {0, 0};
        for (const auto& sh : r.value().sheets) {
            for (const Placement& pl : sh.placements) {
                const tarsk::Polygon shape = pl.placed_polygon(p.parts[0].shape);
                auto out = tarsk::polybool::difference(shape, c.boundary);
                ASSERT_TRUE(out.is_ok());
                double a = 0.0;
                for (const tarsk::Polygon& q : out.value()) a += std::abs(q.area());
                EXPECT_LE(a, 1e-6);
                const tarsk::BBox b = shape.bbox();
                for (int k = 0; k < 2; ++k)
                    if (tarsk::box_within_frame(b, c.places[k], 1e-6)) ++in_place[k];
            }
        }
        EXPECT_EQ(in_place[0], static_cast<int>(c.count / 2));
        EXPECT_EQ(in_place[1], static_cast<int>(c.count / 2));
    }
}

TEST(OtsModes, HybridLogsItsBudgetsAndTournamentItsWinner) {
    const NestingProblem p = rectangles(3, 600, 400);
    {
        NestingManager manager(quiet(true));
        testing::internal::CaptureStderr();
        auto r = manager.solve(p, ots_config(OptimizationMode::HYBRID, 2.0));
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_NE(log.find("[Hybrid] budgets: SA 0.6s, OTS 1.4s"), std::string::npos) << log;
    }
    {
        NestingManager manager(quiet(true));
        testing::internal::CaptureStderr();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = manager.solve(p, ots_config(OptimizationMode::TOURNAMENT, 2.0));
        const double dt =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_NE(log.find("[Tournament]"), std::string::npos) << log;
        EXPECT_LT(dt, 20.0);  // generous under sanitizers
        expect_sound(r.value(), p);
    }
}

}  // namespace
