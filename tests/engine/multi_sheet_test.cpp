// The multi-sheet continuation: further sheets, sheet limits, numbering, the rebalance between
// sheets, the unplaced list, and the solution score.
#include "greedy/multi_sheet.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace {

using namespace layout_checks;
using tarsk::nestengine::NestingManager;

// Multi-sheet solving is switched on explicitly because the tests depend on it; a test that needs
// it off clears the flag on the returned copy.
ManagerOptions multi_options(std::uint64_t max_sheets = 10) {
    ManagerOptions o = layout_checks::quiet_manager_options();
    o.multi_sheet_enabled = true;
    o.max_sheets = max_sheets;
    return o;
}

// The GREEDY mode as the dispatch runs it: the one-sheet run, then the continuation.
NestingSolution greedy_all(const NestingProblem& problem, const ManagerOptions& options) {
    // Both stages get the same run object, and the second works in place on the solution the first
    // produced.
    NestingManager manager(options);
    const auto run = manager.begin_run();
    auto result = NestingManager::run_greedy_blf(run, problem);
    // The fatal ASSERT macros need a function returning void, so a failure is recorded here and an
    // empty solution returned before value() is reached.
    EXPECT_TRUE(result.is_ok());
    if (!result.is_ok()) return {};
    NestingSolution solution = std::move(result.value());
    NestingManager::solve_multi_sheet(run, solution, problem);
    return solution;
}

// Two squares side by side take 900 of the 1000 width, and the 500 height has no room for a second
// row. A sheet therefore holds two, and n squares need n / 2 sheets, rounded up. Sheet id 3
// differs from the index, so mixing them up shows.
NestingProblem squares(std::uint32_t count, std::int32_t stock = 20) {
    NestingProblem problem;
    problem.parts.push_back(part(0, rect(450, 450), count));
    problem.sheets.push_back(sheet(3, 1000, 500, stock));
    return problem;
}

// Sheet indices must run from 0 without gaps and no sheet may be empty. Both can break when the
// rebalance empties a sheet, which then has to be removed and the later ones renumbered.
void sheets_expect_sound(const NestingSolution& solution, const NestingProblem& problem) {
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        EXPECT_EQ(solution.sheets[s].sheet_index, s);
        EXPECT_FALSE(solution.sheets[s].placements.empty());
    }
    const ValidationResult check = validate_geometry(solution, problem);
    EXPECT_FALSE(has_errors(check)) << check.summary();
    expect_inside_sheets(solution, problem);
    expect_accounted(solution, problem);
}

// The tighter of max_sheets and stock decides. Seven squares fill four sheets as 2 + 2 + 2 + 1; a
// limit of two sheets places four and leaves three, and a stock of three places six and leaves
// one.
TEST(MultiSheet, SheetLimitsDecideWhatStaysUnplaced) {
    struct Case {
        const char* name;
        std::uint64_t max_sheets;
        std::int32_t stock;
        std::size_t sheets;
        std::size_t unplaced;
    };
    // Two 450 x 450 squares per 1000 x 500 sheet; seven squares.
    for (const Case& c : {Case{"enough", 10, 20, 4, 0}, Case{"max_sheets 2", 2, 20, 2, 3},
                          Case{"stock of 3", 10, 3, 3, 1}, Case{"max_sheets 1", 1, 20, 1, 5},
                          Case{"no stock", 10, 0, 0, 7}}) {
        SCOPED_TRACE(c.name);
        const NestingProblem problem = squares(7, c.stock);
        const NestingSolution solution = greedy_all(problem, multi_options(c.max_sheets));
        ASSERT_EQ(solution.sheets.size(), c.sheets);
        // The unplaced list has one entry per missing copy, holding the part id, so three missing
        // copies of part 0 read as {0, 0, 0}.
        EXPECT_EQ(solution.unplaced, std::vector<std::uint32_t>(c.unplaced, 0u));
        for (const SheetResult& s : solution.sheets) EXPECT_EQ(s.sheet_id, 3u);
        sheets_expect_sound(solution, problem);
    }
}

TEST(MultiSheet, OffStillListsWhatTheFirstSheetLeftOut) {
    ManagerOptions options = multi_options();
    // The continuation is still called with the flag off. It adds no sheet but must list the three
    // of five squares that did not fit on the first.
    options.multi_sheet_enabled = false;
    const NestingProblem problem = squares(5);
    const NestingSolution solution = greedy_all(problem, options);
    ASSERT_EQ(solution.sheets.size(), 1u);
    EXPECT_EQ(solution.unplaced, (std::vector<std::uint32_t>{0, 0, 0}));
    expect_accounted(solution, problem);
}

TEST(MultiSheet, ImpossiblePartsEndUpUnplaced) {
    NestingProblem problem;
    // Part 1 is larger than the sheet in both directions, so both its copies are listed; part 2
    // has quantity 0 and must leave no entry.
    problem.parts = {part(0, rect(100, 100), 3), part(1, rect(1500, 600), 2),
                     part(2, rect(100, 100), 0)};
    problem.sheets.push_back(sheet(0, 1000, 500));
    const NestingSolution solution = greedy_all(problem, multi_options());
    ASSERT_EQ(solution.sheets.size(), 1u);
    EXPECT_EQ(solution.unplaced, (std::vector<std::uint32_t>{1, 1}));
    sheets_expect_sound(solution, problem);

    // Edge spacing wider than the sheet: nothing fits anywhere, every instance is listed.
    problem.settings.edge_spacing = 750;
    // A margin of 750 on each side needs more than the 1000 width, so even the small parts have no
    // position, and no empty sheet may remain in the result.
    const NestingSolution none = greedy_all(problem, multi_options());
    EXPECT_TRUE(none.sheets.empty());
    EXPECT_EQ(none.unplaced, (std::vector<std::uint32_t>{0, 0, 0, 1, 1}));
}

TEST(MultiSheet, FurtherCopiesContinueEachPartsNumbering) {
    NestingProblem problem;
    // Five across take 950 of 1000 and two up take 480 of 500, so at most ten of the twelve copies
    // fit and a second sheet is certain.
    problem.parts = {part(0, rect(190, 240), 12)};  // at most 5 x 2 per sheet
    problem.sheets.push_back(sheet(0, 1000, 500, 5));
    const NestingSolution solution = greedy_all(problem, multi_options());
    ASSERT_GE(solution.sheets.size(), 2u);
    std::uint32_t first_max = 0;
    for (const Placement& p : solution.sheets[0].placements) {
        first_max = std::max(first_max, p.instance);
    }
    // A continuation that restarted at 0 would repeat pairs from the first sheet.
    for (const Placement& p : solution.sheets[1].placements) EXPECT_GT(p.instance, first_max);
    sheets_expect_sound(solution, problem);

    // With a locked copy the numbers stay unique across sheets as well.
    Placement locked;
    locked.part_id = 0;
    // Number 7 lies inside the range 0 to 11 of the twelve copies, so numbering the other eleven
    // straight through from 0 or 1 would run into it.
    locked.instance = 7;
    locked.position = {0, 0};
    problem.preplaced = {locked};
    const NestingSolution with_locked = greedy_all(problem, multi_options());
    ASSERT_GE(with_locked.sheets.size(), 2u);
    EXPECT_EQ(with_locked.sheets[0].placements.front(), locked);
    sheets_expect_sound(with_locked, problem);
}

// An optimizer may leave any copy off the first sheet: further sheets give the left-over
// instances the free copy numbers below the quantity, never numbers at or above it.
TEST(MultiSheet, FurtherSheetsFillTheCopyNumbersLeftFree) {
    NestingProblem problem = squares(5);
    // Copies 0 and 1 on the first sheet, copy 3 on the second; 2 and 4 are left.
    const auto copy_at = [](std::uint32_t copy, double x) {
        Placement p;
        p.part_id = 0;
        p.instance = copy;
        p.position = {x, 0.0};
        return p;
    };
    NestingSolution solution;
    solution.sheets.resize(2);
    for (std::uint32_t s = 0; s < 2; ++s) {
        solution.sheets[s].sheet_id = 3;
        solution.sheets[s].sheet_index = s;
    }
    solution.sheets[0].placements = {copy_at(0, 0.0), copy_at(1, 500.0)};
    // Counting on from the highest number used, 3, would give 4 and 5, and 5 is outside the
    // quantity of five. The gap at 2 has to be filled.
    solution.sheets[1].placements = {copy_at(3, 0.0)};
    NestingManager manager(multi_options());
    NestingManager::solve_multi_sheet(manager.begin_run(), solution, problem);
    std::set<std::uint32_t> copies;
    for (const SheetResult& sheet : solution.sheets) {
        for (const Placement& p : sheet.placements) {
            EXPECT_LT(p.instance, 5u);
            EXPECT_TRUE(copies.insert(p.instance).second) << p.instance;
        }
    }
    // Placed and unplaced copies must add up to the quantity, however many the continuation
    // manages to place.
    EXPECT_EQ(copies.size() + solution.unplaced.size(), 5u);
}

TEST(MultiSheet, StockObstaclesGoOntoEverySheet) {
    NestingProblem problem = squares(5);
    // The bar leaves 460 free on each side, enough for one 450 square, so a sheet still holds two
    // and five squares need three sheets. A second square set directly against the first would
    // span 450 to 900 and cross the bar.
    problem.sheets[0].obstacles.push_back(rect(460, 0, 540, 500));  // a bar down the middle
    const NestingSolution solution = greedy_all(problem, multi_options());
    EXPECT_EQ(solution.sheets.size(), 3u);
    sheets_expect_sound(solution, problem);
}

// A hand-made three-sheet layout with a part still to place that fits nowhere, so that the
// continuation adds no sheet and goes straight to the rebalance.
struct RebalanceFixture {
    NestingProblem problem;
    NestingSolution solution;

    RebalanceFixture() {
        problem.parts = {part(0, rect(100, 100), 3), part(1, rect(2000, 2000), 1)};
        problem.sheets.push_back(sheet(4, 1000, 500));
        solution.sheets.resize(3);
        for (std::uint32_t s = 0; s < 3; ++s) {
            solution.sheets[s].sheet_id = 4;
            solution.sheets[s].sheet_index = s;
            Placement p;
            p.instance = s;
            // Sheets 0 and 1 both have their part at the origin, so these two block each other,
            // while x = 200 is free on both.
            p.position = {s == 2 ? 200.0 : 0.0, 0.0};
            solution.sheets[s].placements.push_back(p);
        }
    }
};

// A move keeps the part's position: it goes to an earlier sheet only if the same spot is free
// there. That is why sheet 1's part stays although sheet 0 has plenty of room elsewhere. The sheet
// emptied by the move disappears, so three become two.
TEST(MultiSheet, RebalanceMovesToTheFirstSheetWithRoomAndRenumbers) {
    RebalanceFixture f;
    NestingSolution solution = f.solution;
    NestingManager manager(multi_options());
    testing::internal::CaptureStderr();
    NestingManager::solve_multi_sheet(manager.begin_run(), solution, f.problem);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(solution.sheets.size(), 2u);
    // Sheet 2's part fits at (200, 0) on sheet 0 as well as on sheet 1: the first sheet wins.
    ASSERT_EQ(solution.sheets[0].placements.size(), 2u);
    EXPECT_EQ(solution.sheets[0].placements[1].instance, 2u);
    EXPECT_EQ(solution.sheets[0].placements[1].position.x, 200.0);
    // Sheet 1's part collides with sheet 0's at (0, 0) and stays.
    ASSERT_EQ(solution.sheets[1].placements.size(), 1u);
    EXPECT_EQ(solution.sheets[1].placements[0].instance, 1u);
    EXPECT_EQ(solution.sheets[1].sheet_index, 1u);
    // The entry is the id of the oversized part 1, not a copy number.
    EXPECT_EQ(solution.unplaced, std::vector<std::uint32_t>{1});
}

TEST(MultiSheet, RebalanceRespectsObstaclesAndShapedSheets) {
    RebalanceFixture blocked;
    // The obstacle lies inside the square from (200, 0) to (300, 100) where sheet 2's part stands,
    // and belongs to the stock sheet, so it blocks that spot on sheets 0 and 1 alike.
    blocked.problem.sheets[0].obstacles.push_back(rect(250, 50, 260, 60));
    RebalanceFixture shaped;
    // An L-shaped sheet whose missing corner is exactly where sheet 2's part stands.
    shaped.problem.sheets[0].boundary =
        tarsk::Polygon({{0, 0}, {150, 0}, {150, 200}, {1000, 200}, {1000, 500}, {0, 500}});
    RebalanceFixture edge;
    // Unfolded edge spacing keeps a 10 mm margin free; sheet 2's part sits on the bottom edge.
    edge.problem.settings.edge_spacing = 10;
    // The L-shaped boundary still has a 1000 x 500 bounding box, so a check against the box alone
    // would let the move through. In all three cases no earlier sheet may take the part, and the
    // layout keeps its three sheets.
    for (RebalanceFixture* f : {&blocked, &shaped, &edge}) {
        NestingSolution solution = f->solution;
        NestingManager manager(multi_options());
        NestingManager::solve_multi_sheet(manager.begin_run(), solution, f->problem);
        ASSERT_EQ(solution.sheets.size(), 3u);
        EXPECT_EQ(solution.sheets[2].placements.size(), 1u);
    }
}

TEST(MultiSheet, TouchingOutlinesDoNotBlockAMove) {
    RebalanceFixture f;
    // The parts share the edge x = 100 but no area, so the move must be allowed.
    f.solution.sheets[2].placements[0].position = {100, 0};  // edge to edge with sheet 0's part
    NestingManager manager(multi_options());
    NestingManager::solve_multi_sheet(manager.begin_run(), f.solution, f.problem);
    ASSERT_EQ(f.solution.sheets.size(), 2u);
    EXPECT_EQ(f.solution.sheets[0].placements.size(), 2u);
}

TEST(MultiSheet, VerboseLinesReportEachSheetAndTheRebalance) {
    ManagerOptions options = multi_options();
    options.verbose = true;
    const NestingProblem problem = squares(5);
    NestingManager manager(options);
    const auto run = manager.begin_run();
    auto result = NestingManager::run_greedy_blf(run, problem);
    ASSERT_TRUE(result.is_ok());
    NestingSolution solution = result.value();
    // Capture starts between the two stages, which is why they are called separately here: the
    // text then holds only what the continuation writes.
    testing::internal::CaptureStderr();
    NestingManager::solve_multi_sheet(run, solution, problem);
    const std::string err = testing::internal::GetCapturedStderr();
    // Reported sheet numbers start at 1, unlike sheet_index. The first sheet took two of the five
    // squares, so sheet 2 takes two and leaves one.
    EXPECT_NE(err.find("[NestingManager] Multi-sheet: sheet 2 placed 2 parts, 1 remaining\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[NestingManager] Multi-sheet: sheet 3 placed 1 parts, 0 remaining\n"),
              std::string::npos)
        << err;
}

TEST(MultiSheet, EverythingPlacedChangesNothing) {
    const NestingProblem problem = squares(2);
    NestingManager manager(multi_options());
    const auto run = manager.begin_run();
    NestingSolution solution = NestingManager::run_greedy_blf(run, problem).value();
    // The continuation changes its argument in place, so the comparison needs a copy taken
    // beforehand.
    const NestingSolution before = solution;
    NestingManager::solve_multi_sheet(run, solution, problem);
    EXPECT_EQ(solution.sheets.size(), 1u);
    EXPECT_EQ(solution.sheets[0].placements, before.sheets[0].placements);
    EXPECT_TRUE(solution.unplaced.empty());
}

TEST(RemainingSubproblem, BuildsPartsAndOneRectangularSheet) {
    const tarsk::Polygon clockwise({{0, 0}, {0, 10}, {20, 10}, {20, 0}});
    // The quantity list is shorter than the outline list on purpose: the second part has no entry
    // and falls back to one copy. The last three arguments are the sheet's width, height and
    // quantity.
    const NestingProblem sub = remaining_subproblem({clockwise, rect(5, 5)}, {4}, 300, 200, 2);
    ASSERT_EQ(sub.parts.size(), 2u);
    EXPECT_EQ(sub.parts[0].id, 0u);
    EXPECT_EQ(sub.parts[1].id, 1u);
    EXPECT_EQ(sub.parts[0].quantity, 4u);
    EXPECT_EQ(sub.parts[1].quantity, 1u);  // beyond the quantity list
    // The outline went in clockwise, with negative signed area, and must come out
    // counter-clockwise.
    EXPECT_GT(sub.parts[0].shape.signed_area(), 0.0);
    ASSERT_EQ(sub.sheets.size(), 1u);
    EXPECT_EQ(sub.sheets[0].quantity, 2);
    EXPECT_EQ(sub.sheets[0].boundary.bbox().width(), 300.0);
    EXPECT_EQ(sub.sheets[0].boundary.bbox().height(), 200.0);
    EXPECT_GT(sub.sheets[0].boundary.signed_area(), 0.0);
    EXPECT_TRUE(sub.preplaced.empty());
}

// A negative stock counts as none. Converted to unsigned as it stands, -2 would become a huge
// number and the limit would wrongly be max_sheets, 3.
TEST(SheetLimit, IsMaxSheetsCappedByStock) {
    struct Case {
        std::uint64_t max_sheets;
        std::int32_t stock;
        std::uint64_t limit;
    };
    for (const Case& c :
         {Case{10, 5, 5}, Case{10, 20, 10}, Case{3, 0, 0}, Case{3, -2, 0}, Case{0, 5, 0}}) {
        NestingProblem problem = squares(1, c.stock);
        EXPECT_EQ(sheet_limit(problem, c.max_sheets), c.limit) << c.max_sheets << " " << c.stock;
    }
    // Without a stock sheet there is nothing to place on, whatever max_sheets allows.
    EXPECT_EQ(sheet_limit(NestingProblem{}, 10), 0u);
}

TEST(SolutionScore, IsTheAverageUtilisationOverSheets) {
    const NestingProblem problem = squares(3);
    NestingSolution solution;
    // With no sheets there is nothing to average, and the score is 0 instead of a division by
    // zero.
    EXPECT_EQ(NestingManager::solution_score(solution, problem), 0.0);
    solution.sheets.resize(2);
    // Default placements are enough, since the score here depends on part areas and not on
    // positions. The first sheet is used to 0.81 and the second to 0.405, which averages to
    // 0.6075.
    solution.sheets[0].placements.resize(2);
    solution.sheets[1].placements.resize(1);
    // (2 x 202500 + 1 x 202500) / 500000 / 2
    EXPECT_NEAR(NestingManager::solution_score(solution, problem), 0.6075, 1e-12);
    // A problem without parts and sheets offers no areas to compare, so the score is 0 even though
    // the solution has placements.
    EXPECT_EQ(NestingManager::solution_score(solution, NestingProblem{}), 0.0);
}

}  // namespace
