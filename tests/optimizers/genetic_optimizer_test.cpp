#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <numeric>

#include "support/layout_checks.hpp"
#include "support/recording_sinks.hpp"
#include "support/run_timing.hpp"
#include "tarsk/optimizers/chromosome.hpp"
#include "tarsk/optimizers/genetic.hpp"

namespace tarsk::optimizers {
namespace {

using testing::elapsed_seconds;
using testing::elapsed_seconds_stopped_after;
using testing::greedy_layout;
using testing::layout_fault;
using testing::placed_area;
using testing::random_rectangles;
using testing::RecordingSink;
using testing::RectProblem;
using testing::ThrowingSink;

// The area-sorted start order as an order hint (one copy per part).
tarsk::records::OrderHint area_hint(const RectProblem& p) {
    tarsk::records::OrderHint hint;
    hint.part_order.resize(p.parts.size());
    std::iota(hint.part_order.begin(), hint.part_order.end(), 0u);
    std::stable_sort(hint.part_order.begin(), hint.part_order.end(), [&](auto a, auto b) {
        return std::fabs(p.parts[a].area()) > std::fabs(p.parts[b].area());
    });
    hint.preferred_angles.assign(p.parts.size(), 0.0);
    return hint;
}

GeneticConfig small_config(std::uint32_t seed) {
    GeneticConfig c;
    c.seed = seed;
    c.population_size = 10;
    c.generations = 8;
    c.stagnation_generations = 100;
    c.target_fitness = 2.0;  // never reached: the generation limit ends the run
    c.time_limit = 20.0;
    c.threads = 2;
    c.spacing = 0.0;
    return c;
}

// 20 rectangles that do not all fit: a valid layout, no worse than the greedy placer on the
// hinted start order, and every report to the sink is a valid layout too.
TEST(GeneticOptimizer, ValidLayoutAtLeastAsGoodAsGreedyStart) {
    const RectProblem p = random_rectangles(3, 20, 20, 80, 200, 150);
    const tarsk::records::OrderHint hint = area_hint(p);
    for (std::uint32_t crossover : {0u, 3u}) {
        GeneticConfig config = small_config(42 + crossover);
        config.crossover = crossover;
        config.order_hint = &hint;
        RecordingSink sink;
        config.improvement_sink = &sink;
        const GeneticResult r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, config);
        ASSERT_TRUE(r.ok()) << r.error.message;
        EXPECT_EQ(r.stop_reason, 0u);
        EXPECT_EQ(r.generations, 8u);
        EXPECT_EQ(r.best_history.size(), 8u);
        EXPECT_EQ(r.evaluations, 10u + 8u * 10u);  // the last generation is bred too
        EXPECT_TRUE(is_valid_chromosome(r.best, 20));
        EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
        EXPECT_EQ(r.sheet.placements, r.best.placements);

        std::vector<std::uint32_t> start;
        for (std::uint32_t part : hint.part_order) start.push_back(part);
        const auto greedy = greedy_layout(p, start, std::vector<std::uint64_t>(20, 0), 0.0);
        EXPECT_GE(placed_area(r.sheet.placements, p.parts) + 1e-9, placed_area(greedy, p.parts));
        // Placed share of the sheet plus the compactness tie-break, which stays below half the
        // smallest part's share so that it never outweighs one more placed part.
        const double share = placed_area(r.sheet.placements, p.parts) / (200.0 * 150.0);
        double smallest = 1e300;
        for (const Polygon& part : p.parts) smallest = std::min(smallest, std::fabs(part.area()));
        EXPECT_GE(r.fitness, share - 1e-9);
        EXPECT_LT(r.fitness, share + 0.5 * smallest / (200.0 * 150.0));
        EXPECT_GT(r.utilization, 0.0);

        ASSERT_FALSE(sink.reports.empty());
        for (const auto& report : sink.reports) {
            EXPECT_EQ(layout_fault(report, p.parts, p.sheet), "");
        }
        EXPECT_EQ(sink.reports.back(), r.sheet.placements);
        // Best history never falls (elites are kept).
        EXPECT_TRUE(std::is_sorted(r.best_history.begin(), r.best_history.end()));
    }
}

TEST(GeneticOptimizer, SingleThreadedRunIsReproducible) {
    const RectProblem p = random_rectangles(5, 12, 15, 60, 150, 120);
    GeneticConfig config = small_config(9);
    config.threads = 1;
    config.selection = 1;
    config.crossover = 2;
    const GeneticResult a = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, config);
    const GeneticResult b = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, config);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.best.order, b.best.order);
    EXPECT_EQ(a.best_history, b.best_history);
    EXPECT_EQ(layout_fault(a.sheet.placements, p.parts, p.sheet), "");
}

TEST(GeneticOptimizer, EdgeRuns) {
    const RectProblem p = random_rectangles(5, 6, 15, 40, 150, 120);
    {  // no instances
        const GeneticResult r =
            genetic_optimize(p.parts, std::vector<std::uint32_t>(6, 0), p.angles, p.sheet, {});
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.stop_reason, 0u);
        EXPECT_TRUE(r.sheet.placements.empty());
        EXPECT_EQ(r.evaluations, 0u);
    }
    {  // time limit 0: nothing decoded, the initial population still counted
        GeneticConfig c = small_config(1);
        c.time_limit = 0.0;
        const GeneticResult r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_EQ(r.stop_reason, 3u);
        EXPECT_EQ(r.generations, 0u);
        EXPECT_EQ(r.evaluations, 10u);
        EXPECT_TRUE(r.sheet.placements.empty());
    }
    {  // population 1 with one elite: stagnation ends the run
        GeneticConfig c = small_config(1);
        c.population_size = 1;
        c.elite_count = 1;
        c.stagnation_generations = 3;
        c.generations = 100;
        const GeneticResult r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_EQ(r.stop_reason, 1u);
        EXPECT_EQ(r.generations, 4u);
    }
    {  // target reached
        GeneticConfig c = small_config(1);
        c.target_fitness = 0.0;
        const GeneticResult r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_EQ(r.stop_reason, 2u);
        EXPECT_EQ(r.generations, 1u);
    }
    {  // a hostile population size is capped and still ends at the time limit
        GeneticConfig c = small_config(1);
        c.population_size = ~std::uint64_t{0};
        c.elite_count = ~std::uint64_t{0};
        c.tournament_size = ~std::uint64_t{0};
        c.time_limit = 0.3;
        const auto t0 = std::chrono::steady_clock::now();
        const GeneticResult r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  3.0);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.stop_reason, 3u);
        EXPECT_LE(r.evaluations, 65536u);
    }
    {  // NaN and infinite limits and a non-positive NFP step neither hang nor crash
        GeneticConfig c = small_config(1);
        c.time_limit = std::numeric_limits<double>::quiet_NaN();
        c.nfp_scan_step = -1.0;
        c.decoder = 1;  // falls back to the greedy placer
        const GeneticResult r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.stop_reason, 3u);
    }
}

TEST(GeneticOptimizer, SinkExceptionComesBackAsError) {
    const RectProblem p = random_rectangles(5, 6, 15, 40, 150, 120);
    ThrowingSink sink;
    GeneticConfig c = small_config(1);
    c.improvement_sink = &sink;
    GeneticResult r;
    EXPECT_NO_THROW(r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c));
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.message.find("sink broke"), std::string::npos);
}

// A long run: many generations, no stagnation or target stop.
GeneticConfig endless_config() {
    GeneticConfig c = small_config(17);
    c.population_size = 30;
    c.generations = 1000000;
    c.stagnation_generations = 1000000;
    c.time_limit = 60.0;
    return c;
}

TEST(GeneticOptimizer, StopFlagEndsTheRunPromptly) {
    const RectProblem p = random_rectangles(8, 40, 10, 50, 250, 200);
    std::atomic<bool> stop{false};
    GeneticConfig c = endless_config();
    c.stop_flag = &stop;
    GeneticResult r;
    const double seconds = elapsed_seconds_stopped_after(stop, std::chrono::milliseconds(200), [&] {
        r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
    });
    EXPECT_LT(seconds, 0.7);  // 0.2 s until the flag, then at most 0.5 s
    EXPECT_EQ(r.stop_reason, 0u);
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
}

TEST(GeneticOptimizer, TimeLimitIsHonoured) {
    const RectProblem p = random_rectangles(8, 40, 10, 50, 250, 200);
    GeneticConfig c = endless_config();
    c.time_limit = 1.0;
    GeneticResult r;
    const double seconds =
        elapsed_seconds([&] { r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c); });
    EXPECT_LT(seconds, 1.5);
    EXPECT_EQ(r.stop_reason, 3u);
    EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
}

}  // namespace
}  // namespace tarsk::optimizers
