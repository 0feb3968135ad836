// GA and SA end by the time point the solve hands them (not by a duration turned into a clock of
// their own), the GA's restart from its best keeps searching until that time point without
// losing the best, and a chromosome that adopts the rotations the NFP decoder chose decodes to
// the same layout at its own rotations.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/layout_checks.hpp"
#include "support/recording_sinks.hpp"
#include "support/run_timing.hpp"
#include "tarsk/optimizers/chromosome.hpp"
#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/layout_compactness.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/optimizers/simulated_annealing.hpp"

namespace tarsk::optimizers {
namespace {

using testing::elapsed_seconds;
using testing::layout_fault;
using testing::random_rectangles;
using testing::RecordingSink;
using testing::RectProblem;

RunShare restart_share_until(std::chrono::steady_clock::time_point deadline) {
    RunShare share;
    share.deadline = deadline;
    return share;
}

// A run that would go on for its whole time limit of a minute unless the time point stops it:
// the GA restarts instead of stopping for stagnation, the SA never reaches its iteration limit.
struct GaSaTimePointCase {
    const char* name;
    bool genetic;
    std::uint32_t decoder;
};

class DeadlineTimePoint : public ::testing::TestWithParam<GaSaTimePointCase> {};

TEST_P(DeadlineTimePoint, RunEndsByTheSolvesTimePointNotItsOwnLimit) {
    const GaSaTimePointCase tc = GetParam();
    const RectProblem p = random_rectangles(3, 14, 20, 60, 200, 500);
    const auto budget = std::chrono::milliseconds(400);
    double seconds = 0.0;
    std::size_t placed = 0;
    if (tc.genetic) {
        GeneticConfig c;
        c.decoder = tc.decoder;
        c.time_limit = 60.0;
        c.population_size = 8;
        c.generations = 1000000000;
        c.stagnation_generations = 2;
        c.restart_on_stagnation = true;
        c.target_fitness = 2.0;
        c.threads = 2;
        c.seed = 4;
        c.spacing = 0.0;
        seconds = elapsed_seconds([&] {
            const GeneticResult r =
                genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c,
                                 restart_share_until(std::chrono::steady_clock::now() + budget));
            ASSERT_TRUE(r.ok()) << r.error.message;
            // The time point, or a stagnation met just when the time point had passed.
            EXPECT_TRUE(r.stop_reason == 3u || r.stop_reason == 1u) << r.stop_reason;
            placed = r.sheet.placements.size();
        });
    } else {
        SimulatedAnnealingConfig c;
        c.decoder = tc.decoder;
        c.time_limit = 60.0;
        c.max_iterations = 1000000000;
        c.target_fitness = 2.0;
        c.runs = 3;
        c.threads = 2;  // the third run starts late and must still end by the time point
        c.seed = 4;
        c.spacing = 0.0;
        seconds = elapsed_seconds([&] {
            const SimulatedAnnealingResult r = simulated_annealing_optimize(
                p.parts, p.quantities, p.angles, p.sheet, c,
                restart_share_until(std::chrono::steady_clock::now() + budget));
            ASSERT_TRUE(r.ok()) << r.error.message;
            placed = r.sheet.placements.size();
        });
    }
    EXPECT_GT(placed, 0u);
    // One decode past the time point at most (slow under the sanitizers), far from 60 s.
    EXPECT_LT(seconds, 5.0);
    EXPECT_GE(seconds, 0.35);
}

TEST_P(DeadlineTimePoint, PassedTimePointDecodesNothingFurther) {
    const GaSaTimePointCase tc = GetParam();
    const RectProblem p = random_rectangles(3, 14, 20, 60, 200, 500);
    const RunShare past = restart_share_until(std::chrono::steady_clock::now());
    const double seconds = elapsed_seconds([&] {
        if (tc.genetic) {
            GeneticConfig c;
            c.decoder = tc.decoder;
            c.time_limit = 60.0;
            c.threads = 2;
            const GeneticResult r =
                genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c, past);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.stop_reason, 3u);
            EXPECT_EQ(r.generations, 0u);
            EXPECT_EQ(r.decodes, 0u);
        } else {
            SimulatedAnnealingConfig c;
            c.decoder = tc.decoder;
            c.time_limit = 60.0;
            const SimulatedAnnealingResult r =
                simulated_annealing_optimize(p.parts, p.quantities, p.angles, p.sheet, c, past);
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.stop_reason, 4u);
            EXPECT_EQ(r.iterations, 0u);
            EXPECT_TRUE(r.sheet.placements.empty());
        }
    });
    EXPECT_LT(seconds, 2.0);
}

INSTANTIATE_TEST_SUITE_P(GaAndSa, DeadlineTimePoint,
                         ::testing::Values(GaSaTimePointCase{"GaBottomLeft", true, 0},
                                           GaSaTimePointCase{"GaNfp", true, 1},
                                           GaSaTimePointCase{"SaBottomLeft", false, 0},
                                           GaSaTimePointCase{"SaNfp", false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// Restarting on stagnation: the run goes on (several restarts), never returns anything worse
// than the best it reported, and without the switch it stops for stagnation as before. The
// windows leave room for several generations on a loaded machine under the sanitizers.
TEST(GeneticRestart, RestartsKeepTheBestAndStopOnlyAtTheTimePoint) {
    const RectProblem p = random_rectangles(8, 12, 20, 70, 200, 600);
    for (std::uint32_t decoder : {0u, 1u}) {
        SCOPED_TRACE(decoder);
        GeneticConfig c;
        c.decoder = decoder;
        c.time_limit = 60.0;
        c.population_size = 6;
        c.elite_count = 1;
        c.generations = 1000000000;
        c.stagnation_generations = 1;
        c.target_fitness = 2.0;
        c.threads = 1;
        c.seed = 11;
        c.spacing = 0.0;
        c.restart_on_stagnation = true;
        RecordingSink sink;
        c.improvement_sink = &sink;
        const GeneticResult r = genetic_optimize(
            p.parts, p.quantities, p.angles, p.sheet, c,
            restart_share_until(std::chrono::steady_clock::now() +
                                std::chrono::milliseconds(decoder == 0 ? 3000 : 5000)));
        ASSERT_TRUE(r.ok()) << r.error.message;
        EXPECT_TRUE(r.stop_reason == 3u || r.stop_reason == 1u) << r.stop_reason;
        EXPECT_GE(r.restarts, 2u);
        ASSERT_EQ(r.sheet.placements.size(), 12u);
        EXPECT_EQ(layout_fault(r.sheet.placements, p.parts, p.sheet), "");
        // The result is at least as compact as every layout it reported on the way.
        const double length =
            layout_compactness(p.parts, r.sheet.placements, p.sheet.bbox()).length;
        ASSERT_FALSE(sink.reports.empty());
        for (const auto& reported : sink.reports) {
            if (reported.size() < 12) continue;
            EXPECT_LE(length, layout_compactness(p.parts, reported, p.sheet.bbox()).length + 1e-9);
        }
        // The fitness history never falls: the best found stays in the population.
        for (std::size_t k = 1; k < r.best_history.size(); ++k) {
            EXPECT_GE(r.best_history[k], r.best_history[k - 1] - 1e-12) << k;
        }

        c.restart_on_stagnation = false;
        c.improvement_sink = nullptr;
        const GeneticResult once = genetic_optimize(p.parts, p.quantities, p.angles, p.sheet, c);
        ASSERT_TRUE(once.ok());
        EXPECT_EQ(once.stop_reason, 1u);
        EXPECT_EQ(once.restarts, 0u);
    }
}

// Several annealing runs share the start solutions out (each decodes its share and starts from
// its best): the run holding the one good start still returns it, wherever it stands in the
// list, and no run decodes every start.
TEST(AnnealingStarts, RunsShareTheStartsAndTheBestStartStands) {
    std::vector<Polygon> parts{testing::rect(0, 0, 300, 40), testing::rect(0, 0, 150, 40),
                               testing::rect(0, 0, 90, 40)};
    const std::vector<std::uint32_t> quantities{2, 2, 2};
    const std::vector<double> angles{0.0};
    const Polygon sheet = testing::rect(0, 0, 300, 1000);
    // Smallest bars first leaves gaps; the widest first gives rows 300, 300, 150 + 150, 90 + 90.
    std::vector<std::vector<std::uint32_t>> starts(6, std::vector<std::uint32_t>{5, 3, 1, 4, 2, 0});
    starts.push_back({0, 1, 2, 3, 4, 5});
    const std::vector<std::uint64_t> flat(6, 0);
    for (std::uint64_t runs : {1u, 4u}) {
        SCOPED_TRACE(runs);
        SimulatedAnnealingConfig c;
        c.decoder = 1;
        c.spacing = 0.0;
        c.max_iterations = 1;
        c.runs = runs;
        c.threads = 2;
        c.seed = 3;
        c.start_orders = &starts;
        c.start_rotations = &flat;
        const SimulatedAnnealingResult r =
            simulated_annealing_optimize(parts, quantities, angles, sheet, c);
        ASSERT_TRUE(r.ok()) << r.error.message;
        ASSERT_EQ(r.sheet.placements.size(), 6u);
        EXPECT_EQ(layout_fault(r.sheet.placements, parts, sheet), "");
        EXPECT_LE(r.layout_height, 160.0 + 0.05);
        // A single run decodes every start (its own and two views of 7 orders), its pick once
        // more and one neighbour; of four runs each decodes only its share.
        if (runs == 1) {
            EXPECT_EQ(r.decodes, 1u + 14u + 2u);
        } else {
            EXPECT_LE(r.decodes, 4u + 2u);
        }
    }
}

// The NFP decoder over every rotation, then the chromosome at the adopted rotations: the same
// layout. L-shapes with four angles, so the decoder does choose other rotations than given.
TEST(AdoptPlacedRotations, OwnRotationDecodeRepeatsTheEveryRotationLayout) {
    std::vector<Polygon> parts;
    for (int k = 0; k < 5; ++k) {
        const double a = 40.0 + 10.0 * k, b = 15.0 + 3.0 * k;
        parts.push_back(Polygon({{0, 0}, {a, 0}, {a, b}, {b, b}, {b, a}, {0, a}}));
    }
    const std::vector<std::uint32_t> quantities{2, 2, 2, 2, 2};
    const std::vector<double> angles{0.0, std::numbers::pi / 2, std::numbers::pi,
                                     3 * std::numbers::pi / 2};
    const Polygon sheet = testing::rect(0, 0, 200, 600);
    const std::vector<placement::InstanceRef> instances =
        build_instance_list(parts.size(), quantities);
    const auto shapes = prepare_shapes(parts, angles);

    NfpDecoderSetup setup;
    setup.parts = &parts;
    setup.instances = &instances;
    setup.rotated_shapes = &shapes->shapes;
    setup.angles = &shapes->angles;
    setup.sheet = &sheet;
    setup.all_rotations = true;
    NfpDecoder every(setup);
    setup.all_rotations = false;
    NfpDecoder own(setup);

    Chromosome c;
    for (std::uint32_t i = 0; i < instances.size(); ++i)
        c.order.push_back(instances.size() - 1 - i);
    c.rotations.assign(instances.size(), 0);
    placement::GreedyPlacementResult first = every.decode(c.order, c.rotations);
    ASSERT_EQ(first.placed_count, instances.size());
    c.placements = first.placements;
    adopt_placed_rotations(c, instances, shapes->angles);
    std::size_t turned = 0;
    for (std::uint64_t r : c.rotations) turned += r != 0 ? 1 : 0;
    EXPECT_GT(turned, 0u);  // the case shows something only when rotations were chosen

    const placement::GreedyPlacementResult again = own.decode(c.order, c.rotations);
    ASSERT_EQ(again.placements.size(), first.placements.size());
    for (std::size_t k = 0; k < first.placements.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(again.placements[k].part_id, first.placements[k].part_id);
        EXPECT_EQ(again.placements[k].instance, first.placements[k].instance);
        EXPECT_DOUBLE_EQ(again.placements[k].rotation, first.placements[k].rotation);
        EXPECT_NEAR(again.placements[k].position.x, first.placements[k].position.x, 1e-9);
        EXPECT_NEAR(again.placements[k].position.y, first.placements[k].position.y, 1e-9);
    }

    // Placements of unknown parts or copies, and angles not in the list, change nothing.
    Chromosome odd;
    odd.rotations.assign(instances.size(), 1);
    tarsk::records::Placement unknown;
    unknown.part_id = 99;
    odd.placements.push_back(unknown);
    tarsk::records::Placement beyond;
    beyond.part_id = 0;
    beyond.instance = 7;
    odd.placements.push_back(beyond);
    tarsk::records::Placement off_list;
    off_list.part_id = 1;
    off_list.rotation = 0.3;
    odd.placements.push_back(off_list);
    adopt_placed_rotations(odd, instances, shapes->angles);
    EXPECT_EQ(odd.rotations, std::vector<std::uint64_t>(instances.size(), 1));
}

}  // namespace
}  // namespace tarsk::optimizers
