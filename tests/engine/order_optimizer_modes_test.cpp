// The GA and SA modes run on the dispatch's prepared inputs: sound layouts, the run's stop flag
// and time limit honoured, errors returned rather than thrown.
#include "optimize/order_optimizer_modes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

#include "dispatch/strategy_dispatch.hpp"
#include "greedy/greedy_orders.hpp"
#include "run/run_model.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/polybool.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using layout_checks::part;
using layout_checks::rect;
using layout_checks::sheet;
using tarsk::Polygon;
using Clock = std::chrono::steady_clock;

// Twelve parts, three copies of each size. Their area is 3 x (9600 + 5400 + 6000 + 4900) = 77700
// on a sheet of 120000, about 65 %, so a complete layout is possible. Part ids equal their index
// in the list, which expect_sound() relies on for its lookup.
NestingProblem twelve_rectangles() {
    NestingProblem p;
    const double sizes[4][2] = {{120, 80}, {90, 60}, {150, 40}, {70, 70}};
    for (std::uint32_t i = 0; i < 4; ++i) {
        p.parts.push_back(part(i, rect(sizes[i][0], sizes[i][1]), 3));
    }
    p.sheets.push_back(sheet(0, 400, 300));
    p.settings.part_spacing = 0.0;
    p.settings.rotation_steps = 4;
    return p;
}

// Fills the section of every order mode at once, so a test only has to vary the mode. Seeds are
// fixed and the iteration budgets tiny; tests about stopping have to lift those budgets first, or
// a run would end by itself before the stop under test matters.
EngineConfig small_config(OptimizationMode mode) {
    EngineConfig c;
    c.mode = mode;
    c.time_limit = 20.0;
    c.genetic.population_size = 8;
    c.genetic.generations = 5;
    c.genetic.threads = 2;
    c.genetic.seed = 3;
    // Spacing is zero here, in the other sections and in the problem's settings alike, so parts
    // may touch.
    c.genetic.spacing = 0.0;
    c.annealing.max_iterations = 60;
    c.annealing.seed = 3;
    c.annealing.spacing = 0.0;
    c.lahc.max_iterations = 40;
    c.lahc.seed = 3;
    c.lahc.runs = 2;
    c.lahc.threads = 2;
    c.lahc.spacing = 0.0;
    c.tabu.max_iterations = 6;
    c.tabu.neighborhood_size = 5;
    c.tabu.seed = 3;
    c.tabu.runs = 2;
    c.tabu.threads = 2;
    c.tabu.spacing = 0.0;
    c.ils.max_iterations = 4;
    c.ils.local_search_steps = 8;
    c.ils.seed = 3;
    c.ils.runs = 2;
    c.ils.threads = 2;
    c.ils.spacing = 0.0;
    c.memetic.population_size = 4;
    c.memetic.generations = 2;
    c.memetic.local_search_steps = 4;
    c.memetic.seed = 3;
    c.memetic.runs = 2;
    c.memetic.threads = 2;
    c.memetic.spacing = 0.0;
    return c;
}

// Every section's iteration, stagnation and target stops out of reach (GA and SA are set by
// each test), so only the stop flag, the time limit or the deadline can end a run.
void lift_iteration_and_target_stops(EngineConfig& config) {
    config.lahc.max_iterations = 100000000;
    // Utilization is a share of the area and cannot pass 1, so a target of 2.0 is never met.
    config.lahc.target_utilization = 2.0;
    config.tabu.max_iterations = 100000000;
    config.tabu.target_utilization = 2.0;
    config.ils.max_iterations = 100000000;
    // This section and the memetic one also stop when nothing improves, so raising the iteration
    // count alone would still let them end early.
    config.ils.max_no_improvement = 100000000;
    config.ils.target_utilization = 2.0;
    config.memetic.generations = 100000000;
    config.memetic.max_stagnation = 100000000;
    config.memetic.target_utilization = 2.0;
}

// Checks that every part lies on the sheet and that no two overlap. The bounds are those of the
// 400 x 300 sheet in twelve_rectangles(), so another problem needs other numbers here. An ASSERT
// leaves only this helper: the failure is recorded, but the calling test goes on. An empty list
// passes, so callers that need parts placed must check the count themselves.
void expect_sound(const std::vector<Placement>& placements, const NestingProblem& p) {
    std::vector<Polygon> placed;
    for (const Placement& pl : placements) {
        // Guards the lookup in the next line, since a wrong id would read past the end of the
        // list.
        ASSERT_LT(pl.part_id, p.parts.size());
        placed.push_back(pl.placed_polygon(p.parts[pl.part_id].shape));
        const tarsk::BBox b = placed.back().bbox();
        EXPECT_GE(b.min_x, -1e-6);
        EXPECT_GE(b.min_y, -1e-6);
        EXPECT_LE(b.max_x, 400 + 1e-6);
        EXPECT_LE(b.max_y, 300 + 1e-6);
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // Starting at i + 1 visits each pair once and never compares a part with itself: 66 pairs
        // for twelve parts.
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const auto common = tarsk::polybool::intersection(placed[i], placed[j]);
            ASSERT_TRUE(common.is_ok());
            double area = 0.0;
            // The absolute value keeps pieces of opposite orientation from cancelling each other
            // out in the sum.
            for (const Polygon& q : common.value()) area += std::fabs(q.area());
            // The limit is an area, so that touching edges with rounding errors pass: along an 80
            // long edge an overlap 0.00001 deep gives 0.0008 and passes, one 0.0001 deep gives
            // 0.008 and fails.
            EXPECT_LT(area, 1e-3) << i << " " << j;
        }
    }
}

// The tests below loop over this list, so an order mode that is not added here goes untested by
// them.
constexpr OptimizationMode kOrderModes[] = {OptimizationMode::GA,   OptimizationMode::SA,
                                            OptimizationMode::LAHC, OptimizationMode::TABU,
                                            OptimizationMode::ILS,  OptimizationMode::MEMETIC};

TEST(OrderOptimizerModes, EveryOrderModeGivesASoundLayout) {
    const NestingProblem p = twelve_rectangles();
    for (OptimizationMode mode : kOrderModes) {
        const EngineConfig config = small_config(mode);
        ASSERT_TRUE(is_order_optimizer_mode(mode));
        const OptimizerInputs inputs = prepare_optimizer_inputs(p, config);
        // The wiring gets the flag's address, so the flag has to outlive the run.
        std::atomic<bool> stop{false};
        const auto r = run_order_optimizer_mode(config, p, inputs,
                                                make_optimizer_wiring(&stop, nullptr, inputs));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        // Eight of twelve is enough for the bare optimizer with these small budgets; the full
        // count is asked for only in the test that goes through the manager.
        EXPECT_GE(r.value().size(), 8u) << static_cast<int>(mode);
        expect_sound(r.value(), p);
    }
}

TEST(OrderOptimizerModes, StopFlagAndTimeLimitOfTheRunAreHonoured) {
    const NestingProblem p = twelve_rectangles();
    for (OptimizationMode mode : kOrderModes) {
        EngineConfig config = small_config(mode);
        lift_iteration_and_target_stops(config);
        // Completes the lifting for GA and SA, which the helper leaves alone. GA needs three
        // changes, because it can also end by stagnation or by reaching its target.
        config.genetic.generations = 1000000;
        config.genetic.stagnation_generations = 1000000;
        config.genetic.target_fitness = 2.0;
        config.annealing.max_iterations = 100000000;
        config.annealing.target_fitness = 2.0;
        const OptimizerInputs inputs = prepare_optimizer_inputs(p, config);

        std::atomic<bool> stop{true};  // cancelled before the run
        auto t0 = Clock::now();
        auto r = run_order_optimizer_mode(config, p, inputs,
                                          make_optimizer_wiring(&stop, nullptr, inputs));
        // Bounds leave room for the sanitizers on a loaded machine; the sections themselves
        // would run for minutes without the flag or the limit.
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 1.5);
        // Being cancelled is not an error: the run still returns a result, and whatever it holds
        // must be sound. No count is asked for, as the run may have had no time to place anything.
        ASSERT_TRUE(r.is_ok());
        expect_sound(r.value(), p);

        // The same flag serves both runs and must be cleared first; left set, it would end the
        // second run and the time limit would go unproven.
        stop = false;
        // The new limit is handed over in the config alone; the inputs were prepared while it was
        // still 20 s.
        config.time_limit = 0.5;  // caps the section's own 60 s
        t0 = Clock::now();
        r = run_order_optimizer_mode(config, p, inputs,
                                     make_optimizer_wiring(&stop, nullptr, inputs));
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), 2.5);
        ASSERT_TRUE(r.is_ok());
        expect_sound(r.value(), p);
    }
}

// The run's deadline reaches every mode as a time point: with a minute of time limit left in
// every section, the modes still end by the wiring's deadline.
TEST(OrderOptimizerModes, EveryOrderModeEndsByTheRunsDeadlineTimePoint) {
    const NestingProblem p = twelve_rectangles();
    for (OptimizationMode mode : kOrderModes) {
        SCOPED_TRACE(static_cast<int>(mode));
        EngineConfig config = small_config(mode);
        config.time_limit = 60.0;
        lift_iteration_and_target_stops(config);
        config.genetic.generations = 1000000;
        // GA stagnates after three generations but restarts instead of ending, so the deadline has
        // to hold across restarts as well.
        config.genetic.stagnation_generations = 3;
        config.genetic.restart_on_stagnation = true;
        config.genetic.target_fitness = 2.0;
        config.annealing.max_iterations = 100000000;
        config.annealing.target_fitness = 2.0;
        // Three starts on two threads: the third can begin only after one of the others has
        // finished.
        config.annealing.runs = 3;
        config.annealing.threads = 2;  // one start begins late and must end by the time point
        const OptimizerInputs inputs = prepare_optimizer_inputs(p, config);
        std::atomic<bool> stop{false};
        OptimizerWiring wiring = make_optimizer_wiring(&stop, nullptr, inputs);
        const auto t0 = Clock::now();
        // The deadline is an absolute time, counted from after the preparation of the inputs. The
        // bound of 2.5 s below lies far under the 60 s limit, so a mode that ignored the deadline
        // would fail.
        wiring.deadline = t0 + std::chrono::milliseconds(400);
        const auto r = run_order_optimizer_mode(config, p, inputs, wiring);
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        EXPECT_LT(seconds, 2.5);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_GE(r.value().size(), 8u);
        expect_sound(r.value(), p);
    }
}

// Through the manager: the modes are available and answer with a valid, complete layout.
TEST(OrderOptimizerModes, SolveRunsEveryOrderMode) {
    const NestingProblem p = twelve_rectangles();
    for (OptimizationMode mode : kOrderModes) {
        EXPECT_TRUE(optimizer_mode_available(mode));
        ManagerOptions options;
        options.solution_cache_enabled = false;
        NestingManager manager(options);
        EngineConfig config = small_config(mode);
        config.time_limit = 3.0;
        auto r = manager.solve(p, config);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        // All twelve parts are required here, unlike the eight asked of a direct optimizer run.
        EXPECT_EQ(r.value().placed_count(), 12u) << static_cast<int>(mode);
        const ValidationResult v = layout_checks::validate_geometry(r.value(), p);
        EXPECT_FALSE(layout_checks::has_errors(v)) << v.summary();
    }
}

TEST(OrderOptimizerModes, OtherModesAreRefused) {
    const NestingProblem p = twelve_rectangles();
    const EngineConfig config = small_config(OptimizationMode::OTS);
    EXPECT_FALSE(is_order_optimizer_mode(OptimizationMode::OTS));
    const OptimizerInputs inputs = prepare_optimizer_inputs(p, config);
    // An empty wiring will do, since the mode is refused. The refusal comes back as an error
    // result whose text holds the mode's name and number.
    const auto r = run_order_optimizer_mode(config, p, inputs, {});
    ASSERT_FALSE(r.is_ok());
    EXPECT_EQ(r.error_message(), "Optimization mode OTS (4) is not available in this build");
}

// Every order mode keeps clear of a locked part: its decoders see it as an obstacle, so the
// finishing clean-up has nothing to drop.
TEST(OrderOptimizerModes, EveryOrderModeKeepsClearOfLockedParts) {
    // Copy 0 of part 0 is fixed at the sheet's origin, which leaves eleven copies free to place.
    NestingProblem p = twelve_rectangles();
    Placement locked;
    locked.part_id = 0;
    locked.instance = 0;
    locked.position = {0.0, 0.0};
    p.preplaced.push_back(locked);
    for (OptimizationMode mode : kOrderModes) {
        // GA and SA also with the NFP decoder.
        for (std::uint32_t decoder : {0u, 1u}) {
            // Only GA and SA go round twice, so the loops make eight runs: six with decoder 0 and
            // two with decoder 1.
            if (decoder == 1 && mode != OptimizationMode::GA && mode != OptimizationMode::SA)
                continue;
            // The last digit of the trace is the decoder and the digits before it are the mode.
            SCOPED_TRACE(static_cast<int>(mode) * 10 + static_cast<int>(decoder));
            EngineConfig config = small_config(mode);
            config.genetic.decoder = decoder;
            config.annealing.decoder = decoder;
            const OptimizerInputs inputs = prepare_optimizer_inputs(p, config);
            // Makes sure that the locked part reached the optimizer's inputs; without an obstacle
            // the run could not know about it.
            ASSERT_EQ(inputs.obstacles.size(), 1u);
            std::atomic<bool> stop{false};
            const auto r = run_order_optimizer_mode(config, p, inputs,
                                                    make_optimizer_wiring(&stop, nullptr, inputs));
            ASSERT_TRUE(r.is_ok()) << r.error_message();
            EXPECT_GE(r.value().size(), 8u);
            std::vector<Placement> all = r.value();
            // The optimizer should return only free copies, so the locked one is added for the
            // overlap check. If the result already held it, the pair would overlap by its full
            // 9600 and fail.
            all.push_back(locked);
            expect_sound(all, p);
        }
    }
}

}  // namespace

// With the NFP decoder, GA and SA start from the greedy run's orders: whatever they return is at
// least as short along the fill direction as the decode of the greedy default order.
TEST(OrderOptimizerModes, NfpDecoderStartsFromTheGreedyOrders) {
    const NestingProblem p = twelve_rectangles();
    for (OptimizationMode mode : {OptimizationMode::GA, OptimizationMode::SA}) {
        EngineConfig config = small_config(mode);
        config.genetic.decoder = 1;
        // A single generation, like the single iteration for SA, leaves hardly any room to search,
        // so the result depends on where the run starts.
        config.genetic.generations = 1;
        config.annealing.decoder = 1;
        config.annealing.max_iterations = 1;
        const OptimizerInputs inputs = prepare_optimizer_inputs(p, config);
        // A reference into the model reached through the inputs. The decoder setup below points
        // into it as well, so the inputs must stay alive until the last comparison.
        const RunModel& m = *inputs.model;

        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        // Pairs and rotations are both built in the order of the model's instances, so that one
        // index means the same copy in the keys, the rotations and the decoder.
        for (const auto& inst : m.instances) pairs.emplace_back(inst.part, inst.instance);
        const GreedyOrderKeys keys(pairs, m.outlines, m.shapes->shapes);
        std::vector<std::uint64_t> rotations;
        for (const auto& inst : m.instances) rotations.push_back(m.greedy_start[inst.part]);
        tarsk::optimizers::NfpDecoderSetup setup;
        setup.parts = &m.outlines;
        setup.instances = &m.instances;
        setup.rotated_shapes = &m.shapes->shapes;
        setup.angles = &m.angles();
        setup.sheet = &m.sheet_outline;
        // Set only when the model restricts rotations; otherwise the setup keeps its default. The
        // pointer goes to the value inside the optional.
        if (m.allowed_rotations) setup.allowed = &*m.allowed_rotations;
        tarsk::optimizers::NfpDecoder decoder(setup);
        const auto reference = decoder.decode(keys.default_order(), rotations);
        // The reference must be complete, because a layout that leaves parts out could be shorter
        // and would set the wrong mark.
        ASSERT_EQ(reference.placed_count, m.instances.size());

        std::atomic<bool> stop{false};
        const auto r = run_order_optimizer_mode(config, p, inputs,
                                                make_optimizer_wiring(&stop, nullptr, inputs));
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        // The same holds for the result: it must not win on height by dropping parts.
        ASSERT_EQ(r.value().size(), m.instances.size()) << static_cast<int>(mode);
        expect_sound(r.value(), p);
        // Height of the layout: the largest y that any placed outline reaches, the measure taken
        // from the reference's box below.
        double top = 0.0;
        for (const Placement& pl : r.value()) {
            top = std::max(top, pl.placed_polygon(m.outlines[pl.part_id]).bbox().max_y);
        }
        // The tolerance matters because a run that finds nothing better may return the starting
        // layout itself, with equal height up to rounding.
        EXPECT_LE(top, reference.bbox.max_y + 1e-6) << static_cast<int>(mode);
    }
}
