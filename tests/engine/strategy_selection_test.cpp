/*
 * Checks how a nesting problem and a time budget are turned into an optimizer mode with its
 * configuration. The steps are tested apart and together: characterize_problem reduces parts and
 * budget to small class numbers, choose_strategy maps a profile to mode, confidence and time
 * limits, and select_strategy goes from problem and budget straight to the choice. Two helpers
 * supply the problems, and a third finds the time limit that matters for the chosen mode. The
 * tests share no state, and no layout is solved.
 */
#include "dispatch/strategy_selection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "voskel_test/shapes.hpp"

namespace {

using tarsk::Polygon;
using namespace tarsk::nestengine;
using namespace tarsk::records;

using voskel_test::rect;
// A deep U: two reflex corners, pockets 8 deep, half the hull empty (difficulty about 0.58).
Polygon deep_u() {
    // A 10 x 10 square less a slot 6 wide and 8 deep, so the area is 52 of the hull's 100. The
    // reflex corners are (8, 2) and (2, 2).
    return Polygon({{0, 0}, {10, 0}, {10, 10}, {8, 10}, {8, 2}, {2, 2}, {2, 10}, {0, 10}});
}

// The quantity applies to each part, so 4 with 3 parts makes 12 instances. No sheet is added,
// because these tests choose from parts and budget alone.
NestingProblem selection_problem(const Polygon& outline, std::uint32_t quantity,
                                 std::size_t parts = 1) {
    NestingProblem p;
    for (std::size_t i = 0; i < parts; ++i) {
        PartDefinition part;
        part.id = static_cast<std::uint32_t>(i);
        part.shape = outline;
        part.quantity = quantity;
        // Ids equal the index in the parts list, here 0, 1, 2 and so on.
        p.parts.push_back(part);
    }
    return p;
}

// The time limit of the section the chosen mode runs.
double section_time_limit(const StrategyChoice& c) {
    // TOURNAMENT answers with the LAHC limit only; its OTS limit is checked separately in the rule
    // table. GREEDY falls to the default, the overall limit.
    switch (c.mode) {
        case OptimizationMode::LAHC:
            return c.config.lahc.time_limit;
        case OptimizationMode::TABU:
            return c.config.tabu.time_limit;
        case OptimizationMode::ILS:
            return c.config.ils.time_limit;
        case OptimizationMode::MEMETIC:
            return c.config.memetic.time_limit;
        case OptimizationMode::TOURNAMENT:
            return c.config.lahc.time_limit;
        default:
            return c.config.time_limit;
    }
}

TEST(StrategySelection, ProblemTable) {
    struct Case {
        const char* label;
        NestingProblem problem;
        double budget;
        OptimizationMode mode;
        const char* name;
    };
    // A budget of exactly 5.0 still counts as quick. With 120 s and the same concave outline, the
    // size decides: 60 instances give LAHC, 12 give TOURNAMENT. Parts with quantity 0 are not
    // treated like a problem without parts: the first gives ILS, the second TABU.
    const Case cases[] = {
        {"quick budget", selection_problem(deep_u(), 12), 5.0, OptimizationMode::GREEDY, "GREEDY"},
        {"60 convex, 30 s", selection_problem(rect(10, 5), 60), 30.0, OptimizationMode::TABU,
         "TABU"},
        {"60 concave, 120 s", selection_problem(deep_u(), 60), 120.0, OptimizationMode::LAHC,
         "LAHC"},
        {"12 concave, 120 s", selection_problem(deep_u(), 12), 120.0, OptimizationMode::TOURNAMENT,
         "TOURNAMENT"},
        {"12 concave, 30 s", selection_problem(deep_u(), 4, 3), 30.0, OptimizationMode::MEMETIC,
         "MEMETIC"},
        {"empty problem", NestingProblem{}, 30.0, OptimizationMode::TABU, "TABU"},
        {"quantities 0", selection_problem(rect(1, 1), 0, 3), 30.0, OptimizationMode::ILS, "ILS"},
    };
    for (const auto& c : cases) {
        const StrategyChoice s = select_strategy(c.problem, c.budget);
        EXPECT_EQ(s.mode, c.mode) << c.label;
        // The mode is held twice, in the choice and in its configuration, and the two must agree.
        EXPECT_EQ(s.config.mode, s.mode) << c.label;
        EXPECT_EQ(s.name, c.name) << c.label;
        EXPECT_EQ(s.config.time_limit, c.budget) << c.label;
        // The budget has to reach the chosen mode's own section as well as the overall limit.
        EXPECT_EQ(section_time_limit(s), c.budget) << c.label;
        EXPECT_FALSE(s.reason.empty());
    }
}

TEST(StrategySelection, ProfileClasses) {
    const ProblemProfile u = characterize_problem(selection_problem(deep_u(), 3), 30.0);
    EXPECT_EQ(u.total_instances, 3u);
    EXPECT_EQ(u.unique_shapes, 1u);
    EXPECT_EQ(u.convexity_class, 3u);
    EXPECT_EQ(u.complexity_class, 2u);
    // For the deep U, 0.25 is two reflex corners out of eight and 0.48 is the empty share of the
    // hull, (100 - 52) / 100. The mean is about 0.577.
    EXPECT_NEAR(u.avg_diff, (1.0 + 0.25 + 0.48) / 3.0, 1e-9);
    EXPECT_EQ(u.repetition_class, 1u);

    struct Boundary {
        std::uint32_t quantity;
        double budget;
        std::uint32_t size_class, time_class;
    };
    // Pins both sides of each limit. Size goes from class 0 to 1 between 10 and 11 instances and
    // from 1 to 2 between 50 and 51; time stays in class 0 at 5.0 s, in class 1 at 60.0 s, and is
    // in class 2 at 60.5 s.
    const Boundary bounds[] = {
        {10, 5.0, 0, 0}, {11, 60.0, 1, 1}, {50, 60.5, 1, 2}, {51, 1e9, 2, 2}};
    for (const auto& b : bounds) {
        const ProblemProfile p =
            characterize_problem(selection_problem(rect(2, 1), b.quantity), b.budget);
        EXPECT_EQ(p.size_class, b.size_class) << b.quantity;
        EXPECT_EQ(p.time_class, b.time_class) << b.budget;
        EXPECT_EQ(p.convexity_class, 0u);
    }
    // An outline with holes counts as non-convex with difficulty 0.
    const Polygon holed({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{2, 2}, {2, 4}, {4, 4}, {4, 2}}});
    const ProblemProfile h = characterize_problem(selection_problem(holed, 2), 30.0);
    EXPECT_EQ(h.convex_fraction, 0.0);
    EXPECT_EQ(h.avg_diff, 0.0);
    // A problem without parts keeps time class 1 whatever the budget.
    EXPECT_EQ(characterize_problem(NestingProblem{}, 1.0).time_class, 1u);
    // A budget that is not a number counts as the quick class.
    EXPECT_EQ(characterize_problem(selection_problem(rect(2, 1), 3), std::nan("")).time_class, 0u);
}

TEST(StrategySelection, Describe) {
    // Filled by hand, so the text is tested without any geometry. Whole numbers must print without
    // decimals, and the fraction 0.75 as 75%.
    ProblemProfile p;
    p.total_instances = 12;
    p.unique_shapes = 3;
    p.convexity_class = 1;
    p.convex_fraction = 0.75;
    p.complexity_class = 0;
    p.avg_diff = 0.1;
    p.repetition_class = 1;
    p.avg_qty = 4;
    p.time_budget = 30;
    EXPECT_EQ(p.describe(),
              "12 instances of 3 unique shapes | convexity: mostly_convex (75%) | complexity: "
              "simple (avg_diff=0.1) | repetition: moderate (avg_qty=4) | time: 30s");
    // Class and fraction are reported independently: without parts the class reads all_convex
    // although the fraction is 0%.
    EXPECT_EQ(characterize_problem(NestingProblem{}, 1.0).describe(),
              "0 instances of 0 unique shapes | convexity: all_convex (0%) | complexity: simple "
              "(avg_diff=0) | repetition: all_unique (avg_qty=0) | time: 1s");
}

TEST(StrategySelection, RuleTable) {
    struct Case {
        std::uint32_t T, C, V, S;
        OptimizationMode mode;
        double confidence;
    };
    // One row per rule, numbered at the right. Some modes come from several rules, so the
    // confidence tells which one fired: ILS has 0.85 from rule 4 and 0.8 from rule 7. Row 1 shows
    // the quick time class winning over a large, concave, complex problem.
    const Case cases[] = {
        {0, 2, 3, 2, OptimizationMode::GREEDY, 0.9},       // 1
        {2, 2, 0, 1, OptimizationMode::TOURNAMENT, 0.85},  // 2
        {1, 2, 0, 0, OptimizationMode::MEMETIC, 0.9},      // 3
        {1, 1, 3, 1, OptimizationMode::ILS, 0.85},         // 4
        {1, 2, 0, 2, OptimizationMode::LAHC, 0.85},        // 5
        {2, 0, 1, 2, OptimizationMode::TABU, 0.9},         // 6
        {1, 1, 1, 1, OptimizationMode::ILS, 0.8},          // 7
        {1, 1, 1, 2, OptimizationMode::LAHC, 0.8},         // 8
        {2, 1, 1, 0, OptimizationMode::TOURNAMENT, 0.75},  // 9
        {2, 1, 1, 1, OptimizationMode::LAHC, 0.7},         // 10
    };
    for (const auto& c : cases) {
        ProblemProfile p;
        p.time_class = c.T;
        p.complexity_class = c.C;
        p.convexity_class = c.V;
        p.size_class = c.S;
        // The same budget serves every time class, even class 2, which characterize_problem gives
        // only above 60 s. The rules must therefore go by the class, while the budget only fills
        // the limits.
        p.time_budget = 42.5;
        const StrategyChoice s = choose_strategy(p);
        EXPECT_EQ(s.mode, c.mode);
        EXPECT_EQ(s.confidence, c.confidence);
        EXPECT_EQ(s.config.time_limit, 42.5);
        EXPECT_EQ(section_time_limit(s), 42.5);
        if (s.mode == OptimizationMode::TOURNAMENT) {
            EXPECT_EQ(s.config.ots.time_limit, 42.5);
        }
    }
    // GREEDY changes only the overall limit; other preset values stay.
    ProblemProfile quick;
    quick.time_class = 0;
    quick.time_budget = 3.0;
    const StrategyChoice g = choose_strategy(quick);
    EXPECT_EQ(g.config.lahc.time_limit, make_greedy_preset().lahc.time_limit);
    EXPECT_EQ(g.reason, "Quick time budget (<=5s): greedy BLF is instant");
}

}  // namespace
