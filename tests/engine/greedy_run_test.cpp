// The GREEDY run on one sheet: density, determinism, locked parts, obstacles and non-rectangular
// sheets, angle restrictions, impossible problems and the exact clean-up.
#include "greedy/greedy_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "prepare/rotation_candidates.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/optimizers/layout_compactness.hpp"

namespace {

using namespace layout_checks;
using tarsk::nestengine::NestingManager;

constexpr double kPi = 3.14159265358979323846;

// The post passes work under wall-clock budgets, so their result depends on the machine; the
// placement itself is checked without them, and one test runs them.
ManagerOptions quiet_options() { return layout_checks::quiet_manager_options(); }

tarsk::Result<NestingSolution> greedy(const NestingProblem& problem,
                                      const ManagerOptions& options = quiet_options()) {
    NestingManager manager(options);
    return NestingManager::run_greedy_blf(manager.begin_run(), problem);
}

NestingProblem single_sheet(std::vector<PartDefinition> parts, double w, double h) {
    NestingProblem problem;
    problem.parts = std::move(parts);
    problem.sheets.push_back(sheet(7, w, h));
    return problem;
}

// Thirty rectangles of five sizes, as a small mixed job.
NestingProblem mixed_rectangles() {
    return single_sheet(
        {part(0, rect(120, 80), 6), part(1, rect(200, 40), 6), part(2, rect(60, 60), 6),
         part(3, rect(150, 110), 6), part(4, rect(90, 30), 6)},
        1000, 500);
}

TEST(GreedyRun, EmptyProblemsAreRejected) {
    NestingProblem no_parts;
    no_parts.sheets.push_back(sheet(0, 100, 100));
    NestingProblem no_sheets;
    no_sheets.parts.push_back(part(0, rect(10, 10), 1));
    for (const NestingProblem& problem : {no_parts, no_sheets}) {
        auto result = greedy(problem);
        ASSERT_FALSE(result.is_ok());
        EXPECT_EQ(result.error().code, tarsk::ErrorCode::InvalidInput);
        EXPECT_EQ(result.error().message, "Problem has no parts or sheets");
    }
}

TEST(GreedyRun, FillsACrowdedSheetWithoutOverlap) {
    // 96 rectangles of 98 x 48 on 1000 x 500: only 100 slots of 100 x 50. The placer keeps
    // touching convex parts apart, but each search also tries the positions resting a hair
    // beyond its neighbours, so all of them fit; nothing overlaps, and the utilisation is
    // exactly the placed area over the sheet area.
    NestingProblem problem = single_sheet({part(0, rect(98, 48), 96)}, 1000, 500);
    auto result = greedy(problem);
    ASSERT_TRUE(result.is_ok());
    const NestingSolution& solution = result.value();
    ASSERT_EQ(solution.sheets.size(), 1u);
    const SheetResult& s = solution.sheets.front();
    EXPECT_EQ(s.sheet_id, 7u);
    EXPECT_EQ(s.sheet_index, 0u);
    EXPECT_EQ(s.placements.size(), 96u);
    EXPECT_TRUE(solution.unplaced.empty());  // the caller lists them
    EXPECT_FALSE(has_errors(validate_geometry(solution, problem)));
    expect_inside_sheets(solution, problem);
    const std::vector<tarsk::Polygon> shapes{problem.parts[0].shape};
    EXPECT_NEAR(s.utilization(shapes, problem.sheets[0].boundary),
                static_cast<double>(s.placements.size()) * 98 * 48 / 500000.0, 1e-9);
}

TEST(GreedyRun, RepeatsItselfAndValidates) {
    const NestingProblem problem = mixed_rectangles();
    auto first = greedy(problem);
    auto second = greedy(problem);
    ASSERT_TRUE(first.is_ok());
    ASSERT_TRUE(second.is_ok());
    EXPECT_EQ(first.value().sheets.front().placements, second.value().sheets.front().placements);
    EXPECT_EQ(first.value().sheets.front().placements.size(), 30u);
    const ValidationResult check = validate_geometry(first.value(), problem);
    EXPECT_FALSE(has_errors(check)) << check.summary();
}

TEST(GreedyRun, PostPassesKeepTheLayoutValid) {
    NestingProblem problem =
        single_sheet({part(0, l_shape(120, 90, 30), 8), part(1, u_shape(100, 80, 20), 8),
                      part(2, rect(70, 40), 8)},
                     600, 400);
    Placement locked;
    locked.part_id = 2;
    locked.position = {300, 0};
    problem.preplaced = {locked};
    ManagerOptions options = quiet_options();
    options.gap_relocation_enabled = true;
    options.envelope_shrink_enabled = true;
    options.rotation_refinement_enabled = true;
    auto result = greedy(problem, options);
    ASSERT_TRUE(result.is_ok());
    const NestingSolution& solution = result.value();
    ASSERT_EQ(solution.sheets.size(), 1u);
    EXPECT_EQ(solution.sheets.front().placements.front(), locked);
    const ValidationResult check = validate_geometry(solution, problem);
    EXPECT_FALSE(has_errors(check)) << check.summary();
    expect_inside_sheets(solution, problem);
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (const Placement& p : solution.sheets.front().placements) {
        EXPECT_TRUE(seen.insert({p.part_id, p.instance}).second);
        EXPECT_LT(p.instance, problem.parts[p.part_id].quantity);
    }
}

TEST(GreedyRun, LockedPlacementsComeFirstAndAreAvoidedByEveryVariant) {
    NestingProblem problem = mixed_rectangles();
    Placement a;
    a.part_id = 3;
    a.instance = 0;
    a.position = {0, 0};  // exactly where the first placed part would go
    Placement b;
    b.part_id = 1;
    b.instance = 4;
    b.position = {400, 100};
    b.rotation = kPi / 2;
    problem.preplaced = {a, b};

    struct Variant {
        const char* name;
        bool nfp;
        bool raster;
    };
    for (const Variant& v : {Variant{"blf", false, false}, Variant{"nfp", true, false},
                             Variant{"raster", false, true}}) {
        SCOPED_TRACE(v.name);
        ManagerOptions options = quiet_options();
        options.nfp_greedy_enabled = v.nfp;
        options.raster_enabled = v.raster;
        auto result = greedy(problem, options);
        ASSERT_TRUE(result.is_ok());
        const auto& placements = result.value().sheets.front().placements;
        ASSERT_GE(placements.size(), 2u);
        EXPECT_EQ(placements[0], a);
        EXPECT_EQ(placements[1], b);
        // Quantities were reduced by the locked ones: still 30 in all, never more.
        EXPECT_EQ(placements.size(), 30u);
        const ValidationResult check = validate_geometry(result.value(), problem);
        EXPECT_FALSE(has_errors(check)) << check.summary();
        expect_accounted(result.value(), problem);
    }
}

TEST(GreedyRun, HoleFillingPutsSmallPartsIntoTheHolesOfPlacedFrames) {
    // A 500 x 400 frame with a 400 x 300 window fills the 520 x 420 sheet: the small plates
    // fit only in the window, one per hole, clear of its edge by the spacing. Without hole
    // filling they stay off the sheet.
    tarsk::Polygon frame = rect(500, 400);
    frame.holes.push_back(rect(50, 50, 450, 350).outer);
    NestingProblem problem = single_sheet({part(0, frame, 1), part(1, rect(90, 70), 1)}, 520, 420);
    problem.settings.part_spacing = 5.0;
    struct Case {
        const char* name;
        bool fill;
        bool post_passes;
        std::size_t placed;
    };
    for (const Case& c :
         {Case{"no hole filling", false, false, 1}, Case{"hole filling", true, false, 2},
          Case{"hole filling, post passes", true, true, 2}}) {
        SCOPED_TRACE(c.name);
        ManagerOptions options = quiet_options();
        options.nfp_greedy_enabled = true;
        options.hole_filling_enabled = c.fill;
        options.gap_relocation_enabled = c.post_passes;
        options.envelope_shrink_enabled = c.post_passes;
        options.rotation_refinement_enabled = c.post_passes;
        // The plate that finds no room costs a whole grid scan: bound the variant.
        options.nfp_greedy_time_limit = 1.0;
        auto result = greedy(problem, options);
        ASSERT_TRUE(result.is_ok());
        EXPECT_EQ(result.value().sheets.front().placements.size(), c.placed);
        ValidationOptions checks = standard_validation_options();
        checks.edge_gaps = false;
        const ValidationResult check = SolutionValidator(checks).validate(result.value(), problem);
        EXPECT_FALSE(has_errors(check)) << check.summary();
        expect_inside_sheets(result.value(), problem);
    }
}

TEST(GreedyRun, NfpGuidedLayoutFollowsThePackingDirection) {
    // Thirty rectangles take about half of the sheet: packed toward the bottom they leave the
    // top free, packed toward the left they leave the right-hand side free, and toward the
    // corner they keep off the right-hand edge that the bottom-left pass reaches.
    const NestingProblem problem = mixed_rectangles();
    std::vector<tarsk::Polygon> shapes;
    for (const PartDefinition& p : problem.parts) shapes.push_back(p.shape);
    struct Case {
        const char* name;
        double gx, gy;
        double max_right, max_top;
    };
    for (const Case& c :
         {Case{"bottom", 0.0, 1.0, 1000.0, 300.0}, Case{"left", 1.0, 0.0, 600.0, 500.0},
          Case{"corner", 0.5, 0.5, 990.0, 300.0}}) {
        SCOPED_TRACE(c.name);
        ManagerOptions options = quiet_options();
        options.nfp_greedy_enabled = true;
        options.gravity_direction_x = c.gx;
        options.gravity_direction_y = c.gy;
        auto result = greedy(problem, options);
        ASSERT_TRUE(result.is_ok());
        const SheetResult& s = result.value().sheets.front();
        EXPECT_EQ(s.placements.size(), 30u);
        const tarsk::BBox box = tarsk::optimizers::placements_box(shapes, s.placements);
        EXPECT_LE(box.max_x, c.max_right);
        EXPECT_LE(box.max_y, c.max_top);
        EXPECT_FALSE(has_errors(validate_geometry(result.value(), problem)));
        expect_inside_sheets(result.value(), problem);
    }
}

TEST(GreedyRun, MoreLockedThanOrderedPlacesNoFurtherCopy) {
    NestingProblem problem =
        single_sheet({part(0, rect(50, 50), 1), part(1, rect(30, 30), 2)}, 500, 500);
    Placement l0;
    l0.part_id = 0;
    l0.position = {0, 0};
    Placement l1 = l0;
    l1.instance = 1;
    l1.position = {100, 0};
    problem.preplaced = {l0, l1};
    auto result = greedy(problem);
    ASSERT_TRUE(result.is_ok());
    std::size_t part0 = 0, part1 = 0;
    for (const Placement& p : result.value().sheets.front().placements) {
        (p.part_id == 0 ? part0 : part1)++;
    }
    EXPECT_EQ(part0, 2u);  // only the two locked ones
    EXPECT_EQ(part1, 2u);
}

TEST(GreedyRun, AnglesStayWithinEachPartsAllowedList) {
    // A long bar with grain along x, a fixed L, and a free L: the grain bar may only lie along x
    // (0 or pi), the fixed L never turns, whatever would pack better.
    PartDefinition bar = part(0, rect(300, 20), 6);
    bar.grain_angle = 0.0;
    PartDefinition fixed = part(1, l_shape(80, 60, 15), 4);
    fixed.allow_rotation = false;
    PartDefinition free = part(2, l_shape(80, 60, 15), 4);
    NestingProblem problem = single_sheet({bar, fixed, free}, 400, 600);
    auto result = greedy(problem);
    ASSERT_TRUE(result.is_ok());
    std::size_t bars = 0;
    for (const Placement& p : result.value().sheets.front().placements) {
        const double a = normalize_angle(p.rotation);
        if (p.part_id == 0) {
            ++bars;
            EXPECT_TRUE(std::fabs(a) < 1e-9 || std::fabs(a - kPi) < 1e-9) << a;
        } else if (p.part_id == 1) {
            EXPECT_NEAR(a, 0.0, 1e-12);
        }
    }
    EXPECT_EQ(bars, 6u);
    EXPECT_FALSE(has_errors(validate_geometry(result.value(), problem)));
}

TEST(GreedyRun, StockObstaclesAndShapedSheetsAreRespected) {
    // An obstacle in the bottom-left corner, where the run would start, and a sheet that is an L
    // with a hole: parts must keep to the real outline, not to its box.
    NestingProblem with_obstacle = single_sheet({part(0, rect(90, 40), 40)}, 600, 400);
    with_obstacle.sheets[0].obstacles.push_back(rect(0, 0, 250, 150));

    NestingProblem shaped = single_sheet({part(0, rect(90, 40), 40)}, 600, 400);
    shaped.sheets[0].boundary = l_shape(600, 400, 200);
    shaped.sheets[0].boundary.add_hole({{50, 50}, {50, 150}, {150, 150}, {150, 50}});

    for (const NestingProblem* problem : {&with_obstacle, &shaped}) {
        auto result = greedy(*problem);
        ASSERT_TRUE(result.is_ok());
        EXPECT_GT(result.value().sheets.front().placements.size(), 10u);
        expect_inside_sheets(result.value(), *problem);
        EXPECT_FALSE(has_errors(validate_geometry(result.value(), *problem)));
    }
}

TEST(GreedyRun, ImpossibleProblemsPlaceNothingAndNeverFail) {
    struct Case {
        const char* name;
        NestingProblem problem;
        std::size_t sheets;
    };
    NestingProblem too_big = single_sheet({part(0, rect(1200, 100), 2)}, 1000, 500);
    NestingProblem zero_stock = single_sheet({part(0, rect(10, 10), 2)}, 1000, 500);
    zero_stock.sheets[0].quantity = 0;
    NestingProblem wide_edge = single_sheet({part(0, rect(10, 10), 2)}, 1000, 500);
    wide_edge.settings.edge_spacing = 300;
    NestingProblem nan_part = single_sheet({part(0, rect(10, 10), 2)}, 1000, 500);
    nan_part.parts[0].shape.outer[1].x = std::nan("");
    for (const Case& c :
         {Case{"part larger than the sheet", too_big, 1}, Case{"no stock", zero_stock, 0},
          Case{"edge spacing wider than the sheet", wide_edge, 1},
          Case{"non-finite outline", nan_part, 1}}) {
        SCOPED_TRACE(c.name);
        auto result = greedy(c.problem);
        ASSERT_TRUE(result.is_ok());
        ASSERT_EQ(result.value().sheets.size(), c.sheets);
        if (c.sheets > 0) {
            EXPECT_TRUE(result.value().sheets.front().placements.empty());
        }
    }
}

TEST(GreedyRun, HostileQuantityIsAnErrorNotAnAllocation) {
    NestingProblem problem = single_sheet({part(0, rect(10, 10), 4000000000u)}, 100, 100);
    auto result = greedy(problem);
    ASSERT_FALSE(result.is_ok());
    EXPECT_EQ(result.error().code, tarsk::ErrorCode::InvalidInput);
}

TEST(GreedyRun, CancelledRunKeepsOnlyLockedParts) {
    NestingProblem problem = mixed_rectangles();
    Placement locked;
    locked.part_id = 2;
    locked.position = {500, 200};
    problem.preplaced = {locked};
    NestingManager manager(quiet_options());
    manager.cancel();
    auto result = NestingManager::run_greedy_blf(manager.begin_run(), problem);
    ASSERT_TRUE(result.is_ok());
    ASSERT_EQ(result.value().sheets.size(), 1u);
    EXPECT_EQ(result.value().sheets.front().placements, std::vector<Placement>{locked});
}

TEST(GreedyRun, CancelDuringThePassReturnsPromptly) {
    // Far more instances than the pass can place in the time before the cancel arrives.
    NestingProblem problem = single_sheet({part(0, l_shape(30, 20, 8), 20000)}, 3000, 1500);
    NestingManager manager(quiet_options());
    const auto run = manager.begin_run();
    std::thread canceller([&manager] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        manager.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto result = NestingManager::run_greedy_blf(run, problem);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    canceller.join();
    ASSERT_TRUE(result.is_ok());
    EXPECT_LT(result.value().sheets.front().placements.size(), 20000u);
    EXPECT_LT(elapsed, std::chrono::milliseconds(100 + 1500));
    EXPECT_FALSE(has_errors(validate_geometry(result.value(), problem)));
}

TEST(GreedyRun, VerboseFallbackNotesAreSingleTaggedLines) {
    ManagerOptions options = quiet_options();
    options.verbose = true;
    options.nfp_greedy_enabled = true;
    testing::internal::CaptureStderr();
    auto result = greedy(single_sheet({part(0, rect(10, 10), 2)}, 100, 100), options);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(result.is_ok());
    EXPECT_EQ(err.rfind("[NestingManager] ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(DropConflictingPlacements, KeepsEarlierPlacementsAndDropsEveryConflict) {
    const std::vector<tarsk::Polygon> outlines{rect(10, 10)};
    auto at = [](double x, double y, std::uint32_t instance) {
        Placement p;
        p.position = {x, y};
        p.instance = instance;
        return p;
    };
    SheetResult s;
    s.placements = {at(0, 0, 0),       // kept
                    at(10, 0, 1),      // touches the first: kept
                    at(5, 5, 2),       // overlaps both: dropped
                    at(95, 0, 3),      // leaves the 100 x 100 box: dropped
                    at(40, 40, 4),     // under the keep-out region: dropped
                    at(0, 9.999, 5)};  // 0.01 mm^2 into the first: dropped
    const std::vector<tarsk::Polygon> keep_out{rect(45, 45, 60, 60)};
    const std::size_t dropped =
        drop_conflicting_placements(s, outlines, tarsk::BBox{0, 0, 100, 100}, keep_out);
    EXPECT_EQ(dropped, 4u);
    ASSERT_EQ(s.placements.size(), 2u);
    EXPECT_EQ(s.placements[0].instance, 0u);
    EXPECT_EQ(s.placements[1].instance, 1u);
}

// The optimizer results are judged by the collision rule (more than 0.005 mm^2 in common).
TEST(PlacementsOverlap, CountsMoreThanTheCollisionLimit) {
    const std::vector<tarsk::Polygon> outlines{rect(10, 10)};
    struct Case {
        double dx;
        bool overlap;
    };
    for (const Case& c :
         {Case{10.0, false}, Case{9.9996, false}, Case{9.999, true}, Case{9.8, true}}) {
        SheetResult s;
        s.placements.resize(2);
        s.placements[1].position = {c.dx, 0};
        EXPECT_EQ(placements_overlap(outlines, s), c.overlap) << c.dx;
    }
}

TEST(SheetKeepOutRegions, CoverObstaclesHolesAndTheOutsideOfShapedSheets) {
    SheetDefinition plain = sheet(0, 100, 50);
    EXPECT_TRUE(sheet_keep_out_regions(plain).empty());

    SheetDefinition shaped;
    shaped.boundary = l_shape(100, 100, 40);
    shaped.boundary.add_hole({{10, 10}, {10, 20}, {20, 20}, {20, 10}});
    shaped.obstacles.push_back(rect(50, 0, 60, 10));
    double area = 0.0;
    for (const tarsk::Polygon& r : sheet_keep_out_regions(shaped)) area += std::fabs(r.area());
    // 60 x 60 outside the L, the 10 x 10 hole and the 10 x 10 obstacle.
    EXPECT_NEAR(area, 3600.0 + 100.0 + 100.0, 1e-6);
}

}  // namespace
