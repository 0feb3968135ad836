// The AUTO optimization mode: characterise a problem and its time budget, then pick one of
// GREEDY, TABU, ILS, LAHC, MEMETIC or TOURNAMENT with its preset configuration. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <string>

#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// What the automatic choice knows of a problem.
struct ProblemProfile {
    std::uint32_t size_class = 0;        // 0: <= 10 instances, 1: 11..50, 2: more
    std::uint32_t convexity_class = 0;   // 0 all_convex, 1 mostly_convex, 2 mixed, 3 mostly_concave
    std::uint32_t repetition_class = 0;  // 0 all_unique, 1 moderate (avg_qty <= 5), 2 high
    std::uint32_t complexity_class =
        0;                         // 0 simple (avg_diff < 0.2), 1 moderate (<= 0.4), 2 complex
    std::uint32_t time_class = 1;  // 0: budget <= 5 s, 1: <= 60 s, 2: longer
    // Sum of the quantities; 64-bit so that large quantities cannot wrap the count.
    std::uint64_t total_instances = 0;
    std::uint32_t unique_shapes = 0;  // number of parts
    double avg_qty = 0.0;             // total_instances / unique_shapes
    double convex_fraction = 0.0;     // share of instances whose part is convex
    double avg_diff = 0.0;            // mean concavity difficulty per instance, 0..1
    double time_budget = 0.0;         // seconds

    // One line for the log, e.g. "12 instances of 3 unique shapes | convexity: mostly_convex
    // (75%) | complexity: simple (avg_diff=0.1) | repetition: moderate (avg_qty=4) | time: 30s".
    std::string describe() const;
};

// The automatic choice: the mode, its preset with the budget written in, and why.
struct StrategyChoice {
    OptimizationMode mode = OptimizationMode::GREEDY;  // equal to config.mode
    EngineConfig config;
    std::string name;    // "GREEDY", "TABU", "ILS", "LAHC", "MEMETIC" or "TOURNAMENT"
    std::string reason;  // one sentence for the log
    double confidence = 0.0;
};

// choose_strategy(characterize_problem(problem, time_budget_s)).
StrategyChoice select_strategy(const records::NestingProblem& problem, double time_budget_s);

// The profile of the problem's parts and the budget. A budget that is not a number counts as
// 0 s (the quick class).
ProblemProfile characterize_problem(const records::NestingProblem& problem, double time_budget_s);

// The first of ten fixed rules that matches the profile decides. The profile's time budget
// becomes the configuration's overall time limit and the time limit of the chosen
// optimizer's section (both LAHC and OTS sections for TOURNAMENT).
StrategyChoice choose_strategy(const ProblemProfile& profile);

}  // namespace tarsk::nestengine
