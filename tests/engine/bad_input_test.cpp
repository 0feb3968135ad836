// The engine under malformed input: one check before every mode, and no flagged layout handed
// back as a plain success.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "finish/flagged_layout.hpp"
#include "prepare/problem_validation.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/nestengine/solution_validation.hpp"

namespace tarsk::nestengine {
namespace {

using records::NestingProblem;
using records::Placement;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Polygon bad_input_rect(double w, double h) { return Polygon({{0, 0}, {w, 0}, {w, h}, {0, h}}); }

// Two squares and a bar on one 100 x 100 sheet: every mode places them in a blink.
NestingProblem bad_input_problem() {
    NestingProblem p;
    records::PartDefinition square;
    square.id = 0;
    square.shape = bad_input_rect(10, 10);
    square.quantity = 2;
    p.parts.push_back(square);
    records::PartDefinition bar;
    bar.id = 1;
    bar.shape = bad_input_rect(20, 10);
    bar.quantity = 1;
    p.parts.push_back(bar);
    records::SheetDefinition sheet;
    sheet.id = 3;
    sheet.boundary = bad_input_rect(100, 100);
    sheet.quantity = 1;
    p.sheets.push_back(sheet);
    p.settings.part_spacing = 1.0;
    p.settings.edge_spacing = 1.0;
    p.settings.allow_rotation = true;
    p.settings.rotations = {0.0, std::numbers::pi / 2};
    return p;
}

Placement bad_input_locked(std::uint32_t part, double x, double y, std::uint32_t copy = 0) {
    Placement p;
    p.part_id = part;
    p.instance = copy;
    p.position = {x, y};
    return p;
}

// Tiny iteration caps so that a mode that runs at all ends long before its budget.
EngineConfig bad_input_config(std::uint32_t mode, double time_limit) {
    EngineConfig c;
    c.mode = static_cast<OptimizationMode>(mode);
    c.time_limit = time_limit;
    c.genetic.generations = 3;
    c.genetic.population_size = 6;
    c.annealing.max_iterations = 200;
    c.lahc.max_iterations = 200;
    c.tabu.max_iterations = 30;
    c.ils.max_iterations = 5;
    c.memetic.generations = 2;
    c.memetic.population_size = 4;
    c.ots.max_iterations = 200;
    return c;
}

ManagerOptions bad_input_options() {
    ManagerOptions o;
    o.greedy_floor_enabled = false;
    return o;
}

struct BadInputCase {
    const char* name;
    std::function<void(NestingProblem&, double&)> spoil;
    const char* message;  // part of the one error text every mode answers with
};

std::vector<BadInputCase> bad_input_cases() {
    auto square_part = [](NestingProblem& p) -> records::PartDefinition& { return p.parts[0]; };
    return {
        {"NaN time limit", [](NestingProblem&, double& t) { t = kNaN; }, "time_limit must be"},
        {"infinite time limit", [](NestingProblem&, double& t) { t = kInf; }, "time_limit must be"},
        {"negative time limit", [](NestingProblem&, double& t) { t = -1.0; }, "time_limit must be"},
        {"NaN part spacing", [](NestingProblem& p, double&) { p.settings.part_spacing = kNaN; },
         "part_spacing must be a finite number"},
        {"infinite part spacing",
         [](NestingProblem& p, double&) { p.settings.part_spacing = kInf; },
         "part_spacing must be a finite number"},
        {"infinite edge spacing",
         [](NestingProblem& p, double&) { p.settings.edge_spacing = kInf; },
         "edge_spacing must be a finite number"},
        {"edge spacing over half the sheet",
         [](NestingProblem& p, double&) { p.settings.edge_spacing = 50.0; },
         "Sheet 0: edge_spacing (50.000000) too large"},
        {"sheet without stock", [](NestingProblem& p, double&) { p.sheets[0].quantity = 0; },
         "Sheet 0 has zero quantity"},
        {"sheet with negative stock", [](NestingProblem& p, double&) { p.sheets[0].quantity = -2; },
         "Sheet 0 has negative quantity"},
        {"two-vertex part",
         [](NestingProblem& p, double&) {
             p.parts[1].shape = Polygon({{0, 0}, {5, 5}});
         },
         "Part 1 has fewer than 3 vertices"},
        {"part of 0.0001 mm",
         [](NestingProblem& p, double&) { p.parts[1].shape = bad_input_rect(1e-4, 1e-4); },
         "Part 1 is too small to nest"},
        {"bow tie",
         [](NestingProblem& p, double&) {
             p.parts[1].shape = Polygon({{0, 0}, {10, 10}, {10, 0}, {0, 10}});
         },
         "Part 1 outline crosses itself"},
        {"figure eight with unequal loops",
         [](NestingProblem& p, double&) {
             p.parts[1].shape = Polygon({{0, 0}, {20, 10}, {20, 0}, {0, 4}});
         },
         "Part 1 outline crosses itself"},
        {"million rotation steps",
         [](NestingProblem& p, double&) {
             p.settings.rotations.clear();
             p.settings.rotation_steps = 1'000'000;
         },
         "rotation_steps must be at most 3600"},
        {"absurd quantity",
         [square_part](NestingProblem& p, double&) {
             square_part(p).quantity = static_cast<std::uint32_t>(kMaxTotalInstances);
         },
         "exceeds the limit of 100000 part instances"},
        {"NaN grain tolerance",
         [](NestingProblem& p, double&) {
             p.parts[0].grain_angle = 0.0;
             p.parts[0].grain_tolerance = kNaN;
         },
         "Part 0 has non-finite grain_tolerance"},
        {"locked placement of an unknown part",
         [](NestingProblem& p, double&) { p.preplaced = {bad_input_locked(7, 20, 20)}; },
         "Locked placement 0 names unknown part 7"},
        {"locked placement at NaN",
         [](NestingProblem& p, double&) { p.preplaced = {bad_input_locked(0, kNaN, 20)}; },
         "Locked placement 0 has a non-finite position or rotation"},
        {"locked placement off the sheet",
         [](NestingProblem& p, double&) { p.preplaced = {bad_input_locked(0, 95, 20)}; },
         "Locked placement 0 is not inside the first sheet"},
        {"locked placements overlapping",
         [](NestingProblem& p, double&) {
             p.preplaced = {bad_input_locked(1, 20, 20), bad_input_locked(0, 25, 25)};
         },
         "Locked placements 0 and 1 overlap"},
        {"locked placements claiming one copy",
         [](NestingProblem& p, double&) {
             p.preplaced = {bad_input_locked(0, 10, 10, 1), bad_input_locked(0, 30, 10, 1)};
         },
         "Locked placements 0 and 1 are both copy 1 of part 0"},
        {"more locked copies than the quantity",
         [](NestingProblem& p, double&) {
             p.preplaced = {bad_input_locked(0, 10, 10, 0), bad_input_locked(0, 30, 10, 1),
                            bad_input_locked(0, 50, 10, 2)};
         },
         "Part 0 has 3 locked copies but a quantity of 2"},
    };
}

// The problem check answers before any mode starts, so every mode, the pipeline included, is
// run on every fault: one rule, one message.
TEST(BadInput, EveryModeRefusesEachFaultWithTheSameMessage) {
    NestingManager manager(bad_input_options());
    for (const BadInputCase& c : bad_input_cases()) {
        NestingProblem problem = bad_input_problem();
        double time_limit = 0.5;
        c.spoil(problem, time_limit);
        std::string first;
        for (std::uint32_t mode = 0; mode <= 11; ++mode) {
            const auto r = manager.solve(problem, bad_input_config(mode, time_limit));
            ASSERT_FALSE(r.is_ok()) << c.name << ", mode " << mode;
            EXPECT_EQ(r.error_code(), ErrorCode::InvalidInput) << c.name << ", mode " << mode;
            EXPECT_NE(r.error_message().find(c.message), std::string::npos)
                << c.name << ", mode " << mode << ": " << r.error_message();
            if (mode == 0) first = r.error_message();
            EXPECT_EQ(r.error_message(), first) << c.name << ", mode " << mode;
        }
    }
}

// The check refuses only what is broken: the sound neighbours of the faults above pass.
TEST(BadInput, SoundNeighboursOfTheFaultsPass) {
    const std::vector<std::pair<const char*, std::function<void(NestingProblem&)>>> cases = {
        {"clockwise outline",
         [](NestingProblem& p) {
             p.parts[1].shape = Polygon({{0, 0}, {0, 10}, {20, 10}, {20, 0}});
         }},
        {"edge spacing leaving room for every part",
         [](NestingProblem& p) { p.settings.edge_spacing = 40.0; }},
        {"locked copies up to the quantity",
         [](NestingProblem& p) {
             p.preplaced = {bad_input_locked(0, 10, 10, 0), bad_input_locked(0, 30, 10, 1)};
         }},
        {"locked placements touching",
         [](NestingProblem& p) {
             p.preplaced = {bad_input_locked(0, 10, 10, 0), bad_input_locked(0, 20, 10, 1)};
         }},
        {"3600 rotation steps",
         [](NestingProblem& p) {
             p.settings.rotations.clear();
             p.settings.rotation_steps = 3600;
         }},
        {"square touching itself at no crossing (concave L)",
         [](NestingProblem& p) {
             p.parts[1].shape = Polygon({{0, 0}, {20, 0}, {20, 5}, {5, 5}, {5, 10}, {0, 10}});
         }},
    };
    for (const auto& [name, change] : cases) {
        NestingProblem problem = bad_input_problem();
        change(problem);
        EXPECT_EQ(check_solve_input(problem, 0.0), std::vector<std::string>{}) << name;
    }
    // The crossing test is a sweep: a 20,000-vertex circle is checked without an all-pairs run,
    // and one swapped vertex pair is still found.
    NestingProblem dense = bad_input_problem();
    std::vector<Vec2> ring;
    for (int i = 0; i < 20000; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 20000.0;
        ring.push_back({20.0 + 15.0 * std::cos(a), 20.0 + 15.0 * std::sin(a)});
    }
    dense.parts[1].shape = Polygon(ring);
    EXPECT_EQ(check_solve_input(dense, 1.0), std::vector<std::string>{});
    std::swap(ring[100], ring[5000]);
    dense.parts[1].shape = Polygon(ring);
    const std::vector<std::string> found = check_solve_input(dense, 1.0);
    ASSERT_FALSE(found.empty());
    EXPECT_NE(found.back().find("Part 1 outline crosses itself"), std::string::npos);
}

// A time limit of 0 means the same in every mode (a short one-second budget), never an empty
// answer; and no mode hands back a layout its validation rejects.
TEST(BadInput, ZeroTimeLimitGivesAFullCleanLayoutInEveryOptimizerMode) {
    NestingManager manager(bad_input_options());
    for (std::uint32_t mode = 1; mode <= 8; ++mode) {
        if (mode == 4) continue;  // the overlap search: covered by the dispatch tests
        std::optional<ValidationResult> checked;
        const auto r = manager.solve(bad_input_problem(), bad_input_config(mode, 0.0), &checked);
        ASSERT_TRUE(r.is_ok()) << "mode " << mode << ": " << r.error_message();
        EXPECT_EQ(r.value().placed_count(), 3u) << "mode " << mode;
        ASSERT_TRUE(checked.has_value()) << "mode " << mode;
        EXPECT_TRUE(checked->valid) << "mode " << mode << ": " << checked->summary();
    }
}

// A part too big for every sheet does not refuse the job: the manager's modes place the rest and
// list the big part as unplaced.
TEST(BadInput, APartTooBigForEverySheetIsListedUnplaced) {
    NestingManager manager(bad_input_options());
    NestingProblem p = bad_input_problem();
    records::PartDefinition big;
    big.id = 2;
    big.shape = bad_input_rect(300, 20);
    big.quantity = 1;
    p.parts.push_back(big);
    for (std::uint32_t mode : {0u, 2u}) {
        const auto r = manager.solve(p, bad_input_config(mode, 1.0));
        ASSERT_TRUE(r.is_ok()) << "mode " << mode << ": " << r.error_message();
        EXPECT_EQ(r.value().placed_count(), 3u) << "mode " << mode;
    }
}

// The mend of a flagged layout, rule by rule: the later of a pair goes, a locked placement
// never does, an unknown part is dropped unlisted, a duplicate copy is dropped unlisted, and a
// sheet left empty disappears with the rest renumbered.
TEST(BadInput, FlaggedPlacementsComeOffTheLayout) {
    auto issue = [](ValidationIssueType type, std::uint32_t sheet, std::uint32_t a,
                    std::uint32_t b = 0) {
        ValidationIssue i;
        i.type = type;
        i.severity = ValidationSeverity::Error;
        i.sheet_index = sheet;
        i.placement_a = a;
        i.placement_b = b;
        return i;
    };
    auto layout = [] {
        records::NestingSolution s;
        s.sheets.resize(2);
        s.sheets[0].placements = {bad_input_locked(0, 0, 0), bad_input_locked(1, 0, 0),
                                  bad_input_locked(0, 30, 0)};
        s.sheets[1].sheet_index = 1;
        s.sheets[1].placements = {bad_input_locked(1, 0, 0)};
        return s;
    };
    struct BadInputMendCase {
        const char* name;
        std::vector<ValidationIssue> issues;
        std::size_t locked;
        std::vector<std::size_t> sheet_sizes;
        std::vector<std::uint32_t> unplaced;
    };
    const std::vector<BadInputMendCase> cases = {
        {"overlap: the later goes", {issue(ValidationIssueType::Overlap, 0, 0, 1)}, 0, {2, 1}, {1}},
        {"overlap with a locked one",
         {issue(ValidationIssueType::Overlap, 0, 1, 0)},
         2,
         {3, 1},
         {}},
        {"gap pair mended once",
         {issue(ValidationIssueType::PartGap, 0, 0, 2),
          issue(ValidationIssueType::Overlap, 0, 2, 0)},
         0,
         {2, 1},
         {0}},
        {"off the sheet; sheet emptied",
         {issue(ValidationIssueType::OutOfBounds, 1, 0)},
         0,
         {3},
         {1}},
        {"unknown part", {issue(ValidationIssueType::InvalidPartId, 0, 2)}, 0, {2, 1}, {}},
        {"duplicate copy", {issue(ValidationIssueType::DuplicateInstance, 1, 0)}, 0, {3}, {}},
    };
    for (const BadInputMendCase& c : cases) {
        records::NestingSolution s = layout();
        ValidationResult found;
        found.valid = false;
        found.issues = c.issues;
        const std::vector<Placement> locked(
            s.sheets[0].placements.begin(),
            s.sheets[0].placements.begin() + static_cast<std::ptrdiff_t>(c.locked));
        drop_flagged_placements(s, found, locked);
        std::vector<std::size_t> sizes;
        for (std::size_t i = 0; i < s.sheets.size(); ++i) {
            sizes.push_back(s.sheets[i].placements.size());
            EXPECT_EQ(s.sheets[i].sheet_index, i) << c.name;
        }
        EXPECT_EQ(sizes, c.sheet_sizes) << c.name;
        EXPECT_EQ(s.unplaced, c.unplaced) << c.name;
    }
}

// The grain wins over the angle list: the grain direction and its opposite are allowed even
// when the list lacks them (a grain tolerance of 0 gives exactly these), a listed angle only on
// the grain, and any other angle is flagged.
TEST(BadInput, RotationCheckLetsTheGrainWin) {
    const double grain = 0.3;
    struct BadInputGrainCase {
        double tolerance;
        double rotation;
        bool flagged;
    };
    const std::vector<BadInputGrainCase> cases = {
        {0.0, grain, false},
        {0.0, grain + std::numbers::pi, false},
        {0.0, 0.0, true},  // listed, but across the grain
        {0.0, std::numbers::pi / 2, true},
        {0.5, 0.0, false},  // listed and within the tolerance
        {0.5, 1.0, true},   // neither listed nor on the grain
    };
    for (const BadInputGrainCase& c : cases) {
        NestingProblem problem = bad_input_problem();
        problem.parts[1].grain_angle = grain;
        problem.parts[1].grain_tolerance = c.tolerance;
        records::NestingSolution s;
        s.sheets.resize(1);
        s.sheets[0].sheet_id = 3;
        Placement p = bad_input_locked(1, 50, 50);
        p.rotation = c.rotation;
        s.sheets[0].placements = {p};
        ValidationResult found;
        SolutionValidator(standard_validation_options()).check_rotations(found, s, problem);
        EXPECT_EQ(!found.issues.empty(), c.flagged)
            << "tolerance " << c.tolerance << ", rotation " << c.rotation;
    }
}

}  // namespace
}  // namespace tarsk::nestengine
