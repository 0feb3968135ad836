/*
 * Turns a parts list and a time budget into a ready optimizer configuration in two steps.
 * characterize_problem weighs the shape features of each part by its quantity and sorts the
 * results into small class numbers; choose_strategy reads those classes, not the raw averages, and
 * walks a fixed chain of rules. The budget passes through both: it sets the time class that the
 * rules test, and it is then written into the chosen preset as its limit. select_strategy chains
 * the two, and describe renders a profile for the log.
 */
#include "dispatch/strategy_selection.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "prepare/shape_features.hpp"

namespace tarsk::nestengine {

namespace {

// The profile is a plain struct that any caller can fill, so a class outside the table gives
// "unknown" instead of reading past the array.
const char* convexity_name(std::uint32_t c) {
    static constexpr const char* kNames[] = {"all_convex", "mostly_convex", "mixed",
                                             "mostly_concave"};
    return c < 4 ? kNames[c] : "unknown";
}

const char* complexity_name(std::uint32_t c) {
    static constexpr const char* kNames[] = {"simple", "moderate", "complex"};
    return c < 3 ? kNames[c] : "unknown";
}

const char* repetition_name(std::uint32_t c) {
    static constexpr const char* kNames[] = {"all_unique", "moderate", "high"};
    return c < 3 ? kNames[c] : "unknown";
}

// Concavity difficulty of one non-convex outline in [0, 1]: pocket depth against the outline's
// size, number of reflex corners, and the share of the hull left empty.
double difficulty(const ShapeFeatures& f) {
    // Three terms, each meant to lie in 0 to 1, are averaged. A 60 x 40 outline with a pocket 10
    // deep has extent 100 and depth term 0.4; 4 reflex corners give 0.5; with a concavity ratio of
    // 0.3 the result is 1.2 / 3 = 0.4. Depth saturates at a quarter of the extent, corners at 8.
    const double extent = f.width + f.height;
    const double depth = extent > 1e-9 ? std::min(4.0 * f.max_concavity_depth / extent, 1.0) : 0.0;
    const double corners = std::min(0.125 * f.reflex_count, 1.0);
    const double d = (depth + corners + f.concavity_ratio) / 3.0;
    // One degenerate outline yielding NaN or infinity would otherwise spoil the sum over all
    // parts.
    return std::isfinite(d) ? d : 0.0;
}

}  // namespace

std::string ProblemProfile::describe() const {
    std::ostringstream os;
    // The convex share is floored, so 199 convex instances of 200 print as 99%, not 100%.
    os << total_instances << " instances of " << unique_shapes << " unique shapes"
       << " | convexity: " << convexity_name(convexity_class) << " ("
       << static_cast<long long>(std::floor(100.0 * convex_fraction)) << "%)"
       << " | complexity: " << complexity_name(complexity_class) << " (avg_diff=" << avg_diff << ")"
       << " | repetition: " << repetition_name(repetition_class) << " (avg_qty=" << avg_qty << ")"
       << " | time: " << time_budget << "s";
    return os.str();
}

ProblemProfile characterize_problem(const records::NestingProblem& problem, double time_budget_s) {
    ProblemProfile p;
    // Comparisons with NaN are false, so an unreplaced NaN would fall through to the longest time
    // class.
    p.time_budget = std::isnan(time_budget_s) ? 0.0 : time_budget_s;
    // Leaving here keeps a zero part count from becoming the divisor of avg_qty; the classes keep
    // their defaults.
    if (problem.parts.empty()) return p;

    p.unique_shapes =
        static_cast<std::uint32_t>(std::min<std::size_t>(problem.parts.size(), UINT32_MAX));
    std::uint64_t convex = 0;
    double difficulty_sum = 0.0;
    // Weighting by quantity makes the averages per instance: a convex part with quantity 3 and a
    // part of difficulty 0.4 with quantity 1 give convex_fraction 0.75 and avg_diff 0.1. A part
    // with quantity 0 still counts in unique_shapes.
    for (const records::PartDefinition& part : problem.parts) {
        p.total_instances += part.quantity;
        const ShapeFeatures f = compute_shape_features(part.shape);
        if (f.convex) {
            convex += part.quantity;
        } else {
            difficulty_sum += difficulty(f) * part.quantity;
        }
    }
    p.avg_qty = static_cast<double>(p.total_instances) / p.unique_shapes;
    if (p.total_instances > 0) {
        p.convex_fraction = static_cast<double>(convex) / static_cast<double>(p.total_instances);
        p.avg_diff = difficulty_sum / static_cast<double>(p.total_instances);
    }

    p.size_class = p.total_instances <= 10 ? 0u : p.total_instances <= 50 ? 1u : 2u;
    // Boundary values go to the mixed class at both ends: 7 convex of 10 is class 2, 8 of 10 is
    // class 1, 2 of 10 is class 3.
    p.convexity_class = p.convex_fraction >= 0.999999999 ? 0u
                        : p.convex_fraction > 0.7        ? 1u
                        : p.convex_fraction >= 0.3       ? 2u
                                                         : 3u;
    p.repetition_class = p.avg_qty <= 1.000000001 ? 0u : p.avg_qty <= 5.0 ? 1u : 2u;
    p.complexity_class = p.avg_diff < 0.2 ? 0u : p.avg_diff <= 0.4 ? 1u : 2u;
    p.time_class = p.time_budget <= 5.0 ? 0u : p.time_budget <= 60.0 ? 1u : 2u;
    return p;
}

// Rule order matters, since later rules rely on what earlier ones have taken. With 40 instances of
// complexity class 2, a 30 s budget reaches MEMETIC and 120 s gives TOURNAMENT; with 60 instances
// both end at LAHC.
StrategyChoice choose_strategy(const ProblemProfile& profile) {
    const std::uint32_t T = profile.time_class;
    const std::uint32_t C = profile.complexity_class;
    const std::uint32_t V = profile.convexity_class;
    const std::uint32_t S = profile.size_class;
    const double budget = profile.time_budget;

    StrategyChoice c;
    // Replaces the whole configuration, so a section's time limit must be written after this call.
    // The mode is read from c.config because the parameter has been moved from by then.
    const auto pick = [&](EngineConfig config, const char* name, const char* reason,
                          double confidence) {
        c.config = std::move(config);
        c.config.time_limit = budget;
        c.mode = c.config.mode;
        c.name = name;
        c.reason = reason;
        c.confidence = confidence;
    };
    // Both sections get the full budget, not half each.
    const auto tournament = [&](const char* reason, double confidence) {
        pick(make_tournament_preset(), "TOURNAMENT", reason, confidence);
        c.config.lahc.time_limit = budget;
        c.config.ots.time_limit = budget;
    };
    const auto ils = [&](const char* reason, double confidence) {
        pick(make_ils_preset(), "ILS", reason, confidence);
        c.config.ils.time_limit = budget;
    };
    const auto lahc = [&](const char* reason, double confidence) {
        pick(make_lahc_preset(), "LAHC", reason, confidence);
        c.config.lahc.time_limit = budget;
    };

    if (T == 0) {
        pick(make_greedy_preset(), "GREEDY", "Quick time budget (<=5s): greedy BLF is instant",
             0.9);
    } else if ((C == 2 || V == 3) && T == 2 && S != 2) {
        tournament("Complex/concave shapes with extended time: LAHC+OTS parallel for best coverage",
                   0.85);
    } else if (C == 2 && S != 2) {
        pick(make_memetic_preset(), "MEMETIC",
             "Complex shapes: MEMETIC population diversity excels (21.3 vs ILS 20.3 on SWIM)", 0.9);
        c.config.memetic.time_limit = budget;
    } else if (V == 3 && S != 2) {
        // Only the middle time class gets here: longer budgets with concave parts and at most 50
        // instances went to the tournament above.
        ils("Concave (moderate difficulty): ILS beats MEMETIC (22.0 vs 21.0 on gaskets)", 0.85);
    } else if (C == 2 || V == 3) {
        lahc("Many complex/concave parts: LAHC scales better than population-based search", 0.85);
    } else if (C == 0) {
        pick(make_tabu_preset(), "TABU",
             "Simple shapes: TABU matches/beats GREEDY on all simple datasets (26.3/25/38.7/99)",
             0.9);
        c.config.tabu.time_limit = budget;
    } else if (C == 1 && T == 1 && S != 2) {
        ils("Moderate complexity + standard time: ILS balances well (99 SHIRTS, 19.3 SWIM)", 0.8);
    } else if (S == 2) {
        lahc("Many parts (>50): LAHC scales well with part count", 0.8);
    } else if (S == 0 && T == 2) {
        tournament("Few parts with extended time: diverse LAHC+OTS search", 0.75);
    } else {
        // For profiles from characterize_problem, what is left is moderate complexity, 11 to 50
        // instances and more than 60 s.
        lahc("Default: LAHC is best overall algorithm from benchmarks", 0.7);
    }
    return c;
}

StrategyChoice select_strategy(const records::NestingProblem& problem, double time_budget_s) {
    return choose_strategy(characterize_problem(problem, time_budget_s));
}

}  // namespace tarsk::nestengine
