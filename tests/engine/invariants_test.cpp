// Invariant checkers of a finished layout (feasibility by the collision rule, instance
// accounting) and the assertion that runs them inside the engine.
#include "finish/invariants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/layout_checks.hpp"
#include "tarsk/assert.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"

namespace {

using namespace layout_checks;
using tarsk::BBox;

Placement at(std::uint32_t part_id, std::uint32_t copy, double x, double y, double turn = 0.0) {
    Placement p;
    p.part_id = part_id;
    p.instance = copy;
    p.position = {x, y};
    p.rotation = turn;
    return p;
}

// Two 10 x 10 squares (part 0) and a 10 x 1 strip (part 1) on a 100 x 50 frame with a keep-out
// block at (80, 0) - (100, 20).
struct FeasibilityCase {
    const char* name;
    std::vector<Placement> placements;
    std::vector<Placement> locked;
    const char* fault;  // expected part of the first violation; empty when sound
};

TEST(SheetFeasibilityFault, FindsTheFirstViolationByTheCollisionRule) {
    const std::vector<Polygon> shapes = {rect(10, 10), rect(10, 1)};
    const BBox frame{0, 0, 100, 50};
    const std::vector<Polygon> keep_out = {rect(80, 0, 100, 20)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FeasibilityCase cases[] = {
        {"edge to edge", {at(0, 0, 0, 0), at(0, 1, 10, 0), at(0, 2, 0, 10)}, {}, ""},
        // The bottom-left search once accepted 1 mm^2 of overlap: the rule does not.
        {"1 mm^2 overlap", {at(0, 0, 0, 0), at(0, 1, 9.9, 0)}, {}, "collides with placement 0"},
        // Around the rule's limit of 0.005 mm^2: a 10 x 0.0004 sliver passes, 0.0006 not.
        {"0.004 mm^2", {at(0, 0, 0, 0), at(0, 1, 9.9996, 0)}, {}, ""},
        {"0.006 mm^2", {at(0, 0, 0, 0), at(0, 1, 9.9994, 0)}, {}, "collides with placement 0"},
        {"off the sheet", {at(0, 0, 95, 45)}, {}, "leaves the sheet"},
        {"on the keep-out", {at(0, 0, 75, 5)}, {}, "collides with keep-out region 0"},
        {"turned off the sheet", {at(0, 0, 5, 5, std::acos(-1.0) / 2)}, {}, "leaves the sheet"},
        {"no such part", {at(2, 0, 0, 0)}, {}, "names no part"},
        {"not finite", {at(0, 0, nan, 0)}, {}, "non-finite"},
        // Locked parts stand as the user put them, even on each other; free ones keep clear.
        {"locked on locked",
         {at(0, 0, 0, 0), at(0, 1, 5, 0)},
         {at(0, 0, 0, 0), at(0, 1, 5, 0)},
         ""},
        {"free on locked",
         {at(0, 0, 0, 0), at(1, 0, 5, 5)},
         {at(0, 0, 0, 0)},
         "collides with locked placement 0"},
        // A free placement after the list's locked ones is judged against all of them.
        {"locked later in the list",
         {at(1, 0, 5, 5), at(0, 0, 0, 0)},
         {at(0, 0, 0, 0)},
         "collides with locked placement 1"},
    };
    for (const FeasibilityCase& c : cases) {
        SCOPED_TRACE(c.name);
        SheetResult sheet;
        sheet.placements = c.placements;
        const std::string fault = sheet_feasibility_fault(sheet, shapes, frame, keep_out, c.locked);
        if (std::string(c.fault).empty()) {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        }
    }
}

TEST(SolutionFeasibilityFault, UsesEachSheetsStockAndUnfoldedEdgeSpacing) {
    NestingProblem problem;
    problem.parts = {part(0, rect(10, 10), 4)};
    problem.sheets = {sheet(1, 100, 50), sheet(2, 30, 30)};
    // An L-shaped first stock: its missing corner (50..100 x 25..50) is off the sheet.
    problem.sheets[0].boundary =
        Polygon({{0, 0}, {100, 0}, {100, 25}, {50, 25}, {50, 50}, {0, 50}});
    NestingSolution solution;
    solution.sheets.resize(2);
    solution.sheets[0].sheet_id = 1;
    solution.sheets[1].sheet_id = 2;
    solution.sheets[0].placements = {at(0, 0, 0, 0), at(0, 1, 60, 0)};
    solution.sheets[1].placements = {at(0, 2, 15, 15)};
    EXPECT_EQ(solution_feasibility_fault(solution, problem), "");

    NestingSolution corner = solution;
    corner.sheets[0].placements[1].position = {60, 30};
    EXPECT_NE(solution_feasibility_fault(corner, problem).find("sheet 0: placement 1"),
              std::string::npos);
    // The second stock is only 30 x 30: (25, 25) pokes out of it, not out of the first.
    NestingSolution small = solution;
    small.sheets[1].placements[0].position = {25, 25};
    EXPECT_NE(solution_feasibility_fault(small, problem).find("sheet 1: placement 0"),
              std::string::npos);
    // Edge spacing still in the settings keeps a margin free.
    problem.settings.edge_spacing = 1.0;
    EXPECT_NE(solution_feasibility_fault(solution, problem).find("leaves the sheet"),
              std::string::npos);
}

struct AccountingCase {
    const char* name;
    std::vector<std::vector<Placement>> sheets;
    std::vector<std::uint32_t> unplaced;
    std::vector<Placement> locked;
    const char* fault;
};

TEST(InstanceAccountingFault, EveryInstancePlacedOnceOrListedUnplaced) {
    // Part 0 of quantity 3, part 1 of quantity 2.
    const AccountingCase cases[] = {
        {"all placed over two sheets",
         {{at(0, 0, 0, 0), at(0, 2, 0, 0)}, {at(0, 1, 0, 0), at(1, 0, 0, 0), at(1, 1, 0, 0)}},
         {},
         {},
         ""},
        {"some unplaced", {{at(0, 1, 0, 0)}}, {0, 0, 1, 1}, {}, ""},
        {"copy at the quantity",
         {{at(0, 0, 0, 0), at(0, 3, 0, 0)}},
         {0, 1, 1},
         {},
         "copy number at or above the quantity 3"},
        {"copy twice", {{at(0, 0, 0, 0)}, {at(0, 0, 0, 0)}}, {0, 1, 1}, {}, "placed twice"},
        {"lost instance",
         {{at(0, 0, 0, 0)}},
         {0, 1, 1},
         {},
         "part 0: 0 locked, 1 placed and 1 unplaced for a quantity of 3"},
        {"unplaced too often", {{}}, {0, 0, 0, 0, 1, 1}, {}, "part 0: 0 locked, 0 placed and 4"},
        {"unplaced names no part", {{}}, {0, 0, 0, 1, 1, 7}, {}, "unplaced entry names no part: 7"},
        {"placement names no part", {{at(5, 0, 0, 0)}}, {}, {}, "names no part"},
        // Locked copies count towards the quantity; free copies take other numbers.
        {"locked and free", {{at(0, 1, 5, 5), at(0, 0, 0, 0)}}, {0, 1, 1}, {at(0, 1, 5, 5)}, ""},
        {"free takes a locked number",
         {{at(0, 1, 5, 5), at(0, 1, 0, 0)}},
         {0, 1, 1},
         {at(0, 1, 5, 5)},
         "copy number held by a locked placement"},
        // More locked copies than the quantity, even with one number twice: the user's choice,
        // nothing more of the part is placed or missing.
        {"locked beyond the quantity",
         {{at(0, 0, 0, 0), at(0, 0, 20, 0), at(0, 2, 40, 0), at(0, 3, 60, 0)}},
         {1, 1},
         {at(0, 0, 0, 0), at(0, 0, 20, 0), at(0, 2, 40, 0), at(0, 3, 60, 0)},
         ""},
        {"free beyond locked ones",
         {{at(0, 0, 0, 0), at(0, 1, 20, 0), at(0, 2, 40, 0), at(0, 1, 60, 0)}},
         {1, 1},
         {at(0, 0, 0, 0), at(0, 2, 40, 0), at(0, 1, 60, 0)},
         "held by a locked placement"},
    };
    for (const AccountingCase& c : cases) {
        SCOPED_TRACE(c.name);
        NestingProblem problem;
        problem.parts = {part(0, rect(10, 10), 3), part(1, rect(5, 5), 2)};
        problem.preplaced = c.locked;
        NestingSolution solution;
        for (const auto& placements : c.sheets) {
            SheetResult s;
            s.placements = placements;
            solution.sheets.push_back(s);
        }
        solution.unplaced = c.unplaced;
        const std::string fault = instance_accounting_fault(solution, problem);
        if (std::string(c.fault).empty()) {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        }
    }
}

TEST(InvariantAssertionDeathTest, AbortsWithTheFirstViolation) {
#ifdef NDEBUG
    GTEST_SKIP() << "invariant assertions are off in NDEBUG builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    NestingProblem problem;
    problem.parts = {part(0, rect(10, 10), 2)};
    NestingSolution twice;
    twice.sheets.resize(1);
    twice.sheets[0].placements = {at(0, 1, 0, 0), at(0, 1, 20, 0)};
    EXPECT_DEATH(TARSK_ASSERT_NO_FAULT(instance_accounting_fault(twice, problem)),
                 "invariant failed: instance_accounting_fault.*copy number placed twice");
    NestingSolution sound = twice;
    sound.sheets[0].placements[1].instance = 0;
    TARSK_ASSERT_NO_FAULT(instance_accounting_fault(sound, problem));
}

// Two locked copies that carry the same copy number are the user's input, not an engine fault:
// the solve answers with a clear error instead of aborting (as the former check of unique copy
// numbers did in checked builds) or returning a layout that lists one copy twice.
TEST(InstanceAccounting, LockedCopiesSharingANumberAreRefusedClearly) {
    NestingProblem problem;
    problem.parts = {part(0, rect(100, 100), 4)};
    problem.sheets = {sheet(1, 1000, 500)};
    problem.preplaced = {at(0, 0, 0, 0), at(0, 0, 200, 0)};
    EngineConfig config = make_greedy_preset();
    config.time_limit = 5.0;
    NestingManager manager(quiet_manager_options());
    const auto result = manager.solve(problem, config);
    ASSERT_FALSE(result.is_ok());
    EXPECT_EQ(result.error_message(),
              "Invalid problem: Locked placements 0 and 1 are both copy 0 of part 0; ");
}

}  // namespace
