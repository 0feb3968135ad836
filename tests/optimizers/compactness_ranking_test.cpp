// GA and SA rank layouts that place the same parts by compactness (used length along the fill
// direction, then the box): a job where every candidate places everything still has something
// to climb, and the layout returned is the most compact one found. Fixed obstacles handed to
// the decoders are kept clear.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "support/layout_checks.hpp"
#include "support/recording_sinks.hpp"
#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/layout_compactness.hpp"
#include "tarsk/optimizers/simulated_annealing.hpp"
#include "tarsk/placement/layout.hpp"

namespace tarsk::optimizers {
namespace {

using testing::area_order;
using testing::greedy_layout;
using testing::layout_fault;
using testing::random_rectangles;
using testing::RecordingSink;
using testing::RectProblem;

double used_length(const std::vector<tarsk::records::Placement>& placements, const RectProblem& p) {
    return layout_compactness(p.parts, placements, p.sheet.bbox()).length;
}

// Everything fits with room to spare: every order places all parts.
RectProblem roomy_job() { return random_rectangles(11, 12, 20, 70, 200, 600); }

TEST(LayoutCompactness, ShorterFirstThenSmallerBox) {
    const BBox sheet(0, 0, 100, 1000);
    const LayoutCompactness a = layout_compactness(BBox(0, 0, 100, 50), sheet);
    const LayoutCompactness b = layout_compactness(BBox(0, 0, 60, 51), sheet);
    const LayoutCompactness c = layout_compactness(BBox(0, 0, 90, 50), sheet);
    EXPECT_DOUBLE_EQ(a.length, 50.0);
    EXPECT_TRUE(more_compact(a, b));  // shorter wins although its box is larger
    EXPECT_FALSE(more_compact(b, a));
    EXPECT_TRUE(more_compact(c, a));  // same length, smaller box
    EXPECT_FALSE(more_compact(a, a));
    EXPECT_FALSE(more_compact(layout_compactness(BBox(), sheet), a));  // empty never wins
    // The length is measured from the sheet's bottom edge, wherever the sheet lies.
    EXPECT_DOUBLE_EQ(layout_compactness(BBox(10, 520, 20, 540), BBox(0, 500, 100, 900)).length,
                     40.0);
    EXPECT_GT(compactness_score(a, sheet), compactness_score(b, sheet));
    EXPECT_GT(compactness_score(c, sheet), compactness_score(a, sheet));
    EXPECT_EQ(compactness_weight(0.0), 0.0);
    EXPECT_DOUBLE_EQ(compactness_weight(0.01), 0.005);
}

TEST(CompactnessRanking, AnnealingClimbsWhenEveryCandidatePlacesEverything) {
    const RectProblem p = roomy_job();
    const auto start = greedy_layout(p, area_order(p), std::vector<std::uint64_t>(12, 0), 0.0);
    ASSERT_EQ(start.size(), 12u);
    const double start_length = used_length(start, p);
    for (std::uint32_t decoder : {0u, 1u}) {
        SCOPED_TRACE(decoder);
        SimulatedAnnealingConfig c;
        c.decoder = decoder;
        c.seed = 5;
        c.spacing = 0.0;
        c.max_iterations = decoder == 0 ? 300 : 60;
        c.time_limit = 20.0;
        c.target_fitness = 2.0;
        RecordingSink sink;
        c.improvement_sink = &sink;
        const SimulatedAnnealingResult r =
            simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        ASSERT_TRUE(r.ok()) << r.error.message;
        ASSERT_EQ(r.sheet.placements.size(), 12u);
        EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
        // Before, every complete layout had one fitness: the run returned its start.
        EXPECT_LT(used_length(r.sheet.placements, p), start_length - 1e-6);
        // The returned layout is the most compact one it reported.
        ASSERT_FALSE(sink.reports.empty());
        EXPECT_EQ(sink.reports.back(), r.sheet.placements);
        for (const auto& report : sink.reports) {
            EXPECT_GE(used_length(report, p) + 1e-9, used_length(r.sheet.placements, p));
        }
    }
}

TEST(CompactnessRanking, GeneticReturnsItsMostCompactLayout) {
    const RectProblem p = roomy_job();
    const auto start = greedy_layout(p, area_order(p), std::vector<std::uint64_t>(12, 0), 0.0);
    const double start_length = used_length(start, p);
    for (std::uint32_t decoder : {0u, 1u}) {
        SCOPED_TRACE(decoder);
        GeneticConfig c;
        c.decoder = decoder;
        c.seed = 17;
        c.spacing = 0.0;
        c.threads = 1;
        c.population_size = decoder == 0 ? 16 : 8;
        c.generations = decoder == 0 ? 12 : 4;
        c.elite_count = 0;  // the best must survive without elites too
        c.stagnation_generations = 1000;
        c.target_fitness = 2.0;
        c.time_limit = 20.0;
        RecordingSink sink;
        c.improvement_sink = &sink;
        const GeneticResult r = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        ASSERT_TRUE(r.ok()) << r.error.message;
        ASSERT_EQ(r.sheet.placements.size(), 12u);
        EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
        EXPECT_EQ(r.sheet.placements, r.best.placements);
        // Every layout it reported as a new best is at most as compact as the one returned.
        ASSERT_FALSE(sink.reports.empty());
        for (const auto& report : sink.reports) {
            EXPECT_GE(used_length(report, p) + 1e-9, used_length(r.sheet.placements, p));
        }
        EXPECT_LE(used_length(r.sheet.placements, p), start_length + 1e-6);
    }
}

TEST(CompactnessRanking, DecodersKeepClearOfFixedObstacles) {
    // A block in the bottom-left corner and a bar across the sheet: the placers' natural first
    // positions are all taken.
    const RectProblem p = random_rectangles(4, 10, 20, 50, 200, 300);
    const std::vector<Polygon> obstacles{testing::rect(0, 0, 80, 80),
                                         testing::rect(0, 150, 160, 20)};
    auto expect_clear = [&](const std::vector<tarsk::records::Placement>& placements) {
        EXPECT_EQ(placements.size(), 10u);
        EXPECT_EQ(layout_fault(placements, p.parts, p.sheet), "");
        for (const auto& pl : placements) {
            const Polygon placed = pl.placed_polygon(p.parts[pl.part_id]);
            for (const Polygon& o : obstacles) EXPECT_LE(placement::common_area(placed, o), 1e-3);
        }
    };
    for (std::uint32_t decoder : {0u, 1u}) {
        SCOPED_TRACE(decoder);
        GeneticConfig g;
        g.decoder = decoder;
        g.seed = 3;
        g.spacing = 0.0;
        g.threads = 2;
        g.population_size = 4;
        g.generations = 2;
        g.time_limit = 20.0;
        g.obstacles = &obstacles;
        const GeneticResult gr = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, g);
        ASSERT_TRUE(gr.ok()) << gr.error.message;
        expect_clear(gr.sheet.placements);

        SimulatedAnnealingConfig s;
        s.decoder = decoder;
        s.seed = 3;
        s.spacing = 0.0;
        s.max_iterations = 20;
        s.time_limit = 20.0;
        s.obstacles = &obstacles;
        const SimulatedAnnealingResult sr =
            simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, s);
        ASSERT_TRUE(sr.ok()) << sr.error.message;
        expect_clear(sr.sheet.placements);
        // The fitness counts the parts, not the obstacles.
        EXPECT_LE(sr.utilization, 1.0);
    }
}

}  // namespace
}  // namespace tarsk::optimizers
