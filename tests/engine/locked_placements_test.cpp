/*
 * Exercises the handling of copies that are fixed on a sheet before a run. Locked copies are
 * counted per part, turned into obstacle polygons and taken off the quantities still to be made,
 * and after the run they are merged back into its solution. The merge tests hold the central rule
 * that a (part, instance) pair occurs once in the whole solution, across sheets as well as within
 * one. Locked copies keep their numbers and stand first on the first sheet, so it is the run's
 * copies that give way.
 */
#include "greedy/locked_placements.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "voskel_test/shapes.hpp"

namespace tarsk::nestengine {
namespace {

using voskel_test::rect;

// Builds the run's own placements in these tests too, not just the locked ones.
records::Placement locked_at(std::uint32_t part, std::uint32_t instance, double x = 0.0,
                             double y = 0.0) {
    records::Placement p;
    p.part_id = part;
    p.instance = instance;
    p.position = {x, y};
    return p;
}

// Part ids equal their positions in the list, so counts can be read by index. Sheet id 7 differs
// from sheet index 0, which lets a test tell the two apart.
records::NestingProblem four_part_problem() {
    records::NestingProblem problem;
    for (int i = 0; i < 4; ++i) {
        records::PartDefinition part;
        part.id = static_cast<std::uint32_t>(i);
        part.shape = rect(10, 10);
        part.quantity = 4;
        problem.parts.push_back(part);
    }
    records::SheetDefinition sheet;
    sheet.id = 7;
    sheet.boundary = rect(1000, 500);
    problem.sheets.push_back(sheet);
    return problem;
}

// The set swallows repeated pairs while total counts each placement, so the two sizes agree
// exactly when no pair occurs twice.
std::set<std::pair<std::uint32_t, std::uint32_t>> pairs_of(const records::NestingSolution& s,
                                                           std::size_t& total) {
    std::set<std::pair<std::uint32_t, std::uint32_t>> out;
    total = 0;
    for (const records::SheetResult& sheet : s.sheets) {
        for (const records::Placement& p : sheet.placements) {
            out.insert({p.part_id, p.instance});
            ++total;
        }
    }
    return out;
}

TEST(LockedPlacements, CountsIgnoreUnknownParts) {
    records::NestingProblem problem = four_part_problem();
    // Part 9 is not in the problem: of the four entries it adds neither a count nor a polygon, and
    // the counts stay as long as the part list.
    problem.preplaced = {locked_at(3, 0), locked_at(3, 1), locked_at(1, 0), locked_at(9, 0)};
    EXPECT_EQ(preplaced_counts(problem), (std::vector<std::uint32_t>{0, 1, 0, 2}));
    EXPECT_EQ(preplaced_polygons(problem).size(), 3u);
}

TEST(LockedPlacements, ReduceQuantitiesClampsAtZero) {
    std::vector<records::PartDefinition> parts(4);
    parts[0].quantity = 5;
    parts[1].quantity = 1;  // more locked copies than wanted: nothing more to make
    parts[2].quantity = 0;
    parts[3].quantity = 2;
    // Part 0 goes from 5 to 3, while part 1 stops at 0 because 1 - 3 has no valid quantity.
    EXPECT_TRUE(reduce_quantities(parts, {2, 3, 4}));  // short list: part 3 counts 0
    EXPECT_EQ(parts[0].quantity, 3u);
    EXPECT_EQ(parts[1].quantity, 0u);
    EXPECT_EQ(parts[2].quantity, 0u);
    EXPECT_EQ(parts[3].quantity, 2u);
    // Parts 0 and 3 still have demand here, so the result reports whether a quantity changed, not
    // whether work is left.
    EXPECT_FALSE(reduce_quantities(parts, {0, 0, 0, 0}));
    EXPECT_FALSE(reduce_quantities(parts, {0, 5, 1}));  // already 0: nothing changes
}

TEST(LockedPlacements, PolygonsKeepHolesAndPositions) {
    records::NestingProblem problem = four_part_problem();
    // The 6 x 6 hole takes 36 from the 10 x 10 square, which gives the area of 64 below; a lost
    // hole would give 100.
    problem.parts[2].shape.add_hole({{2, 2}, {2, 8}, {8, 8}, {8, 2}});
    records::Placement p = locked_at(2, 0, 100, 50);
    problem.preplaced = {p};
    const std::vector<Polygon> obstacles = preplaced_polygons(problem);
    ASSERT_EQ(obstacles.size(), 1u);
    EXPECT_EQ(obstacles[0].holes.size(), 1u);
    EXPECT_DOUBLE_EQ(obstacles[0].bbox().min_x, 100.0);
    EXPECT_DOUBLE_EQ(obstacles[0].bbox().min_y, 50.0);
    EXPECT_DOUBLE_EQ(obstacles[0].area(), 64.0);
}

TEST(LockedPlacements, MergeRenumbersRunInstancesAfterLockedOnes) {
    records::NestingProblem problem = four_part_problem();
    problem.preplaced = {locked_at(3, 0, 500, 0), locked_at(3, 1, 520, 0)};
    records::NestingSolution solution;
    records::SheetResult sheet;
    sheet.sheet_id = 7;
    // The run numbers its copies from 0 without regard to the locked ones, so both of its part 3
    // copies repeat a locked pair.
    sheet.placements = {locked_at(3, 0, 0, 0), locked_at(1, 0, 20, 0), locked_at(3, 1, 40, 0)};
    solution.sheets.push_back(sheet);

    merge_preplaced(solution, problem);
    const auto& placed = solution.sheets[0].placements;
    ASSERT_EQ(placed.size(), 5u);
    EXPECT_EQ(placed[0], problem.preplaced[0]);
    EXPECT_EQ(placed[1], problem.preplaced[1]);
    EXPECT_EQ(placed[2].instance, 2u);
    EXPECT_EQ(placed[3].instance, 0u);  // part 1 has no locked copies: unchanged
    EXPECT_EQ(placed[4].instance, 3u);
    // Only the number changes in the merge; the run's copy stays where it was placed.
    EXPECT_DOUBLE_EQ(placed[2].position.x, 0.0);
}

TEST(LockedPlacements, MergeKeepsPairsUniqueWhateverTheLockedNumbers) {
    // Locked copies numbered 0 and 3: shifting the run's 0 and 1 by two would give 2 and 3, and
    // 3 is taken. The run's second sheet restarted its numbering as well.
    records::NestingProblem problem = four_part_problem();
    problem.preplaced = {locked_at(0, 0), locked_at(0, 3)};
    records::NestingSolution solution;
    records::SheetResult first;
    first.placements = {locked_at(0, 0), locked_at(0, 1)};
    records::SheetResult second;
    second.sheet_index = 1;
    second.placements = {locked_at(0, 0), locked_at(0, 1), locked_at(2, 0)};
    solution.sheets = {first, second};

    merge_preplaced(solution, problem);
    std::size_t total = 0;
    const auto pairs = pairs_of(solution, total);
    EXPECT_EQ(pairs.size(), total);
    // Two locked copies plus two and three from the run: none may be dropped to reach uniqueness.
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(solution.sheets[0].placements[0].instance, 0u);
    EXPECT_EQ(solution.sheets[0].placements[1].instance, 3u);
}

TEST(LockedPlacements, MergeIntoEmptySolutionUsesTheStockSheetId) {
    records::NestingProblem problem = four_part_problem();
    problem.preplaced = {locked_at(1, 0, 10, 10)};
    records::NestingSolution solution;
    merge_preplaced(solution, problem);
    // With no sheet to merge into, one is created, taking its id from the problem's sheet and
    // index 0.
    ASSERT_EQ(solution.sheets.size(), 1u);
    EXPECT_EQ(solution.sheets[0].sheet_id, 7u);
    EXPECT_EQ(solution.sheets[0].sheet_index, 0u);
    EXPECT_EQ(solution.sheets[0].placements, problem.preplaced);

    records::NestingSolution untouched;
    // This overload takes the locked list and the sheet id directly; an empty list must not create
    // an empty sheet.
    merge_preplaced(untouched, std::vector<records::Placement>{}, 7);
    EXPECT_TRUE(untouched.sheets.empty());
}

TEST(LockedPlacements, MakeInstancesUniqueAcrossSheets) {
    records::NestingSolution solution;
    records::SheetResult a;
    a.placements = {locked_at(0, 0), locked_at(0, 1), locked_at(1, 0)};
    records::SheetResult b;
    // The largest 32-bit number is a first occurrence and must stay. Numbering repeats from the
    // highest number plus one would wrap to 0, which is taken, so the search has to look for gaps:
    // 0 and 1 are used, and the repeats become 2 and 3.
    b.placements = {locked_at(0, 0), locked_at(0, 1), locked_at(0, 0xFFFFFFFFu)};
    solution.sheets = {a, b};
    make_instances_unique(solution);
    std::size_t total = 0;
    const auto pairs = pairs_of(solution, total);
    EXPECT_EQ(pairs.size(), total);
    // First occurrences keep their numbers; repeats get the next free numbers.
    EXPECT_EQ(solution.sheets[0].placements[0].instance, 0u);
    EXPECT_EQ(solution.sheets[1].placements[0].instance, 2u);
    EXPECT_EQ(solution.sheets[1].placements[1].instance, 3u);
    EXPECT_EQ(solution.sheets[1].placements[2].instance, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tarsk::nestengine
