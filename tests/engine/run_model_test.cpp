// The run model and the run control of a solve: the model (with its prepared shapes) is built
// once and shared by the greedy floor, the optimizer's decoders and the further sheets; every
// report reaches the callback through one sink that never goes backwards; the post passes keep
// to their share of the run's deadline.
#include "run/run_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "dispatch/strategy_dispatch.hpp"
#include "dispatch/throttled_sink.hpp"
#include "post/post_passes.hpp"
#include "run/run_control.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/optimizers/run_inputs.hpp"

namespace {

using namespace layout_checks;
using tarsk::nestengine::build_run_model;
using tarsk::nestengine::PostPassCache;
using tarsk::nestengine::PostPassInputs;
using tarsk::nestengine::run_models_built;
using tarsk::nestengine::RunDeadline;
using tarsk::nestengine::StageShare;
using tarsk::nestengine::ThrottledSink;
using Clock = std::chrono::steady_clock;

// Two sizes of rectangles and a part with grain, more than one 200 x 150 sheet holds, and two
// locked copies of the first part.
NestingProblem mixed_job() {
    NestingProblem p;
    p.parts.push_back(part(0, rect(60, 40), 10));
    p.parts.push_back(part(1, rect(35, 25), 12));
    p.parts.push_back(part(2, l_shape(50, 50, 15), 4));
    p.parts[2].grain_angle = std::numbers::pi / 2;
    p.sheets.push_back(sheet(3, 200, 150, 5));
    p.settings.rotation_steps = 8;
    p.preplaced.push_back(Placement{0, 0, Vec2{0, 0}, 0.0, false, 0});
    p.preplaced.push_back(Placement{0, 1, Vec2{140, 110}, 0.0, false, 0});
    return p;
}

ManagerOptions floor_options(bool floor) {
    ManagerOptions o;
    o.solution_cache_enabled = false;
    o.validation_enabled = false;
    o.multi_sheet_enabled = true;
    o.greedy_floor_enabled = floor;
    o.greedy_floor_min_time = 0.1;
    return o;
}

EngineConfig optimizer_config(OptimizationMode mode) {
    EngineConfig c;
    c.mode = mode;
    c.time_limit = 0.6;
    c.genetic.population_size = 8;
    c.genetic.threads = 2;
    return c;
}

TEST(RunModel, OneModelAndOneShapeTablePerSolve) {
    const NestingProblem problem = mixed_job();
    for (const OptimizationMode mode :
         {OptimizationMode::GREEDY, OptimizationMode::GA, OptimizationMode::SA}) {
        SCOPED_TRACE(static_cast<int>(mode));
        NestingManager manager(floor_options(true));
        // The optimizers end by their own counts, not by the clock: on a busy machine a run
        // that reached its deadline would leave the further sheets (which this test is about)
        // unplaced.
        EngineConfig config = optimizer_config(mode);
        config.time_limit = 60.0;
        config.genetic.generations = 3;
        config.annealing.max_iterations = 300;
        const std::uint64_t models = run_models_built();
        const std::uint64_t tables = tarsk::optimizers::prepared_shape_tables_built();
        auto r = manager.solve(problem, config);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        // The greedy run (or the floor), the decoders and the further sheets share one model.
        EXPECT_EQ(run_models_built() - models, 1u);
        EXPECT_EQ(tarsk::optimizers::prepared_shape_tables_built() - tables, 1u);
        EXPECT_GE(r.value().sheets.size(), 2u);
        expect_accounted(r.value(), problem);
        EXPECT_TRUE(validate_geometry(r.value(), problem).valid);
    }
}

// The multi-start modes and the modes that run the overlap-then-separate optimizer decode with
// the model's shapes too (OTS would otherwise turn every part again for its own table).
TEST(RunModel, MultiStartAndOtsModesShareTheModelsShapeTable) {
    const NestingProblem problem = mixed_job();
    for (const OptimizationMode mode :
         {OptimizationMode::LAHC, OptimizationMode::TABU, OptimizationMode::ILS,
          OptimizationMode::MEMETIC, OptimizationMode::OTS, OptimizationMode::TOURNAMENT,
          OptimizationMode::HYBRID}) {
        SCOPED_TRACE(static_cast<int>(mode));
        NestingManager manager(floor_options(true));
        EngineConfig config = optimizer_config(mode);
        config.time_limit = 0.4;
        config.ots.max_iterations = 2000;
        config.ots.runs = 2;
        const std::uint64_t models = run_models_built();
        const std::uint64_t tables = tarsk::optimizers::prepared_shape_tables_built();
        auto r = manager.solve(problem, config);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        EXPECT_EQ(run_models_built() - models, 1u);
        EXPECT_EQ(tarsk::optimizers::prepared_shape_tables_built() - tables, 1u);
        expect_accounted(r.value(), problem);
        EXPECT_TRUE(validate_geometry(r.value(), problem).valid);
    }
}

// Thirteen parts with as many grain directions need 26 angles: more than the 24 an optimizer
// thins an angle list to by itself. The optimizers take the model's list as it is, so the
// allowed rows still name the grain directions (a thinned list shifted them onto other angles,
// across the grain).
NestingProblem many_grains_job() {
    NestingProblem p;
    for (std::uint32_t k = 0; k < 13; ++k) {
        p.parts.push_back(part(k, rect(30, 12), 1));
        p.parts.back().grain_angle = 0.05 + 0.11 * k;
    }
    p.sheets.push_back(sheet(1, 400, 300));
    p.settings.rotation_steps = 4;
    return p;
}

TEST(RunModel, OptimizersKeepGrainWhenThePlanHoldsMoreThan24Angles) {
    const NestingProblem problem = many_grains_job();
    ASSERT_GT(build_run_model(problem)->angles().size(), 24u);
    for (const OptimizationMode mode :
         {OptimizationMode::LAHC, OptimizationMode::TABU, OptimizationMode::ILS,
          OptimizationMode::MEMETIC, OptimizationMode::OTS}) {
        SCOPED_TRACE(static_cast<int>(mode));
        NestingManager manager(floor_options(false));
        EngineConfig config = optimizer_config(mode);
        config.time_limit = 0.3;
        config.ots.max_iterations = 1000;
        auto r = manager.solve(problem, config);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        ASSERT_EQ(r.value().placed_count(), 13u);
        for (const SheetResult& sheet : r.value().sheets) {
            for (const Placement& pl : sheet.placements) {
                const double grain = problem.parts[pl.part_id].grain_angle;
                const double along = std::fabs(tarsk::wrap_angle(pl.rotation - grain));
                const double deviation = std::min(along, std::numbers::pi - along);
                EXPECT_LT(deviation, 0.011) << "part " << pl.part_id << " at " << pl.rotation;
            }
        }
    }
}

// More starts than threads: the starts that begin late still end with the run, not a whole
// time limit later each. Judged against the same solve with one start, so that a busy machine
// slows both alike: ten starts one after the other would take about 4.5 s longer.
TEST(RunControl, LateStartsEndByTheRunsDeadline) {
    const NestingProblem problem = mixed_job();
    for (const OptimizationMode mode : {OptimizationMode::LAHC, OptimizationMode::MEMETIC}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const auto timed_solve = [&](std::uint32_t runs) {
            NestingManager manager(floor_options(false));
            EngineConfig config;
            config.mode = mode;
            config.time_limit = 0.5;
            config.lahc.runs = runs;
            config.lahc.threads = 1;
            config.lahc.max_iterations = 1u << 30;
            config.lahc.target_utilization = 2.0;
            config.memetic.runs = runs;
            config.memetic.threads = 1;
            config.memetic.generations = 1u << 30;
            config.memetic.target_utilization = 2.0;
            config.memetic.max_stagnation = 1u << 30;
            const auto start = Clock::now();
            auto r = manager.solve(problem, config);
            const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
            EXPECT_TRUE(r.is_ok()) << r.error_message();
            if (r.is_ok()) expect_accounted(r.value(), problem);
            return elapsed;
        };
        const double one = timed_solve(1);
        const double ten = timed_solve(10);
        EXPECT_LT(ten, one + 1.5) << "one start " << one << " s, ten starts " << ten << " s";
    }
}

// A job with a half-turn step (angles 0 and 180 deg) and a part whose grain runs at 90 deg: the
// plan adds 90 and 270 deg for that part alone. The part without grain keeps to 0 and 180 deg,
// in the model's rows and in every layout the search modes hand back.
NestingProblem half_turn_job_with_cross_grain() {
    NestingProblem p;
    p.parts.push_back(part(0, l_shape(80, 50, 15), 6));
    p.parts.push_back(part(1, rect(90, 30), 3));
    p.parts[1].grain_angle = std::numbers::pi / 2;
    p.sheets.push_back(sheet(0, 400, 300, 1));
    p.settings.rotation_steps = 2;
    return p;
}

bool on_half_turn(double rotation) {
    const double a = tarsk::nestengine::normalize_angle(rotation);
    return a < 1e-6 || std::fabs(a - std::numbers::pi) < 1e-6 ||
           std::fabs(a - 2 * std::numbers::pi) < 1e-6;
}

TEST(RunModel, PartsWithoutGrainKeepToTheJobsStepsBesideAGrainOffThem) {
    const NestingProblem problem = half_turn_job_with_cross_grain();
    const auto model = build_run_model(problem);
    ASSERT_TRUE(model->allowed_rotations.has_value());
    ASSERT_EQ(model->allowed_rotations->size(), 2u);
    EXPECT_FALSE((*model->allowed_rotations)[0].empty()) << "an empty row lets it take any angle";
    for (std::uint64_t k : (*model->allowed_rotations)[0])
        EXPECT_TRUE(on_half_turn(model->angles()[k])) << "optimizer row: " << model->angles()[k];
    for (std::uint64_t k : model->greedy_rotations[0])
        EXPECT_TRUE(on_half_turn(model->angles()[k])) << "greedy row: " << model->angles()[k];
    EXPECT_TRUE(on_half_turn(model->angles()[model->optimizer_start[0]]));

    for (const OptimizationMode mode :
         {OptimizationMode::GREEDY, OptimizationMode::GA, OptimizationMode::SA,
          OptimizationMode::LAHC, OptimizationMode::TABU, OptimizationMode::ILS,
          OptimizationMode::MEMETIC}) {
        SCOPED_TRACE(static_cast<int>(mode));
        NestingManager manager(floor_options(false));
        EngineConfig config = optimizer_config(mode);
        config.time_limit = 0.3;
        auto r = manager.solve(problem, config);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        for (const SheetResult& sheet : r.value().sheets) {
            for (const Placement& pl : sheet.placements) {
                if (pl.part_id != 0) continue;
                EXPECT_TRUE(on_half_turn(pl.rotation))
                    << "instance " << pl.instance << " at " << pl.rotation;
            }
        }
    }
}

TEST(RunModel, GrainPartsKeepTheirAxisAndLockedCountsComeOff) {
    const NestingProblem problem = mixed_job();
    const auto model = build_run_model(problem);
    EXPECT_EQ(model->quantities, (std::vector<std::uint32_t>{8, 12, 4}));
    EXPECT_EQ(model->instance_count(), 24u);
    EXPECT_EQ(model->locked_obstacles.size(), 2u);
    ASSERT_TRUE(model->allowed_rotations.has_value());
    // Rotations of the grain part: the grain direction and its opposite, nothing across it.
    const std::vector<std::uint64_t>& row = model->plan.allowed[2];
    ASSERT_FALSE(row.empty());
    for (std::uint64_t k : row) {
        const double a =
            tarsk::nestengine::normalize_angle(model->angles()[k] - std::numbers::pi / 2);
        EXPECT_TRUE(std::fabs(a) < 1e-6 || std::fabs(a - std::numbers::pi) < 1e-6) << a;
    }
    EXPECT_EQ(model->greedy_rotations[2], row);
    ASSERT_TRUE(model->shapes->fits(3));
    EXPECT_EQ(model->shapes->angles, model->angles());
}

TEST(RunControl, OptimizerSectionsStopWhereTheFinishingStepsStart) {
    const NestingProblem problem = mixed_job();
    EngineConfig config;
    config.time_limit = 10.0;
    config.genetic.time_limit = 60.0;
    config.ots.time_limit = 60.0;
    tarsk::nestengine::OptimizerWiring wiring;
    EXPECT_DOUBLE_EQ(tarsk::nestengine::configure_genetic(config, problem, wiring).time_limit,
                     10.0);
    // Preprocessing took part of the run: the optimizer gets what is left before the finishing
    // steps' share, not its whole limit again.
    wiring.time_left = 7.5;
    EXPECT_DOUBLE_EQ(tarsk::nestengine::configure_genetic(config, problem, wiring).time_limit, 7.5);
    EXPECT_DOUBLE_EQ(tarsk::nestengine::configure_annealing(config, problem, wiring).time_limit,
                     7.5);
    EXPECT_DOUBLE_EQ(tarsk::nestengine::configure_ots(config, problem, wiring).time_limit, 7.5);
}

// ---- one sink, never backwards ----

TEST(RunControl, ProgressSeenByTheCallbackNeverGoesBackwards) {
    const NestingProblem problem = mixed_job();
    for (const OptimizationMode mode : {OptimizationMode::GA, OptimizationMode::SA}) {
        for (const bool floor : {true, false}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (floor ? " floor" : ""));
            NestingManager manager(floor_options(floor));
            std::mutex mutex;
            std::vector<std::uint64_t> seen;
            std::vector<std::size_t> locks_shown;
            manager.set_improvement_callback([&](const NestingSolution& s) {
                std::lock_guard<std::mutex> lock(mutex);
                seen.push_back(s.placed_count());
                // A live layout is shown whole: the locked parts stay where they were put.
                std::size_t shown = 0;
                for (const Placement& locked : problem.preplaced) {
                    if (s.sheets.empty()) break;
                    for (const Placement& p : s.sheets.front().placements) {
                        if (p.part_id == locked.part_id && p.instance == locked.instance &&
                            p.position == locked.position && p.rotation == locked.rotation) {
                            ++shown;
                            break;
                        }
                    }
                }
                locks_shown.push_back(shown);
            });
            auto r = manager.solve(problem, optimizer_config(mode));
            ASSERT_TRUE(r.is_ok()) << r.error_message();
            ASSERT_FALSE(seen.empty());
            for (std::size_t i = 1; i < seen.size(); ++i) {
                EXPECT_GE(seen[i], seen[i - 1]) << "report " << i;
            }
            for (std::size_t i = 0; i < locks_shown.size(); ++i) {
                EXPECT_EQ(locks_shown[i], problem.preplaced.size()) << "report " << i;
            }
            // The final answer is the last thing the callback saw.
            EXPECT_EQ(seen.back(), r.value().placed_count());
        }
    }
}

TEST(ThrottledSink, SolutionsAndSnapshotsShareOneDirectionRule) {
    std::int64_t now_ms = 0;
    std::vector<std::uint64_t> seen;
    // Two locked placements: a snapshot of n free parts shows n + 2.
    ThrottledSink sink([&](const NestingSolution& s) { seen.push_back(s.placed_count()); }, 3,
                       /*monotonic=*/true, [&] { return now_ms * 1'000'000; },
                       /*locked=*/std::vector<Placement>(2));
    auto solution = [](std::size_t count) {
        NestingSolution s;
        s.sheets.push_back(SheetResult{3, 0, std::vector<Placement>(count)});
        return s;
    };
    sink.report_solution(solution(10));  // the floor: 8 free + 2 locked
    now_ms = 600;
    sink.on_improvement(7, std::vector<Placement>(7));  // 9 in all: backwards, dropped
    now_ms = 1200;
    sink.on_improvement(8, std::vector<Placement>(8));  // 10: as many, forwarded
    now_ms = 1300;
    sink.report_solution(solution(12));  // the final answer: not held back by the rate rule
    now_ms = 2000;
    sink.report_solution(solution(11));  // fewer than before: dropped
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{10, 10, 12}));
    EXPECT_EQ(sink.last_forwarded_count(), 12u);
}

// ---- post passes within their share of the deadline ----

TEST(StageShare, StagesSplitTheGroupsTimeByWeight) {
    const RunDeadline far = Clock::now() + std::chrono::seconds(100);
    const StageShare share(far, 0.5);                           // about 50 s for the group
    EXPECT_DOUBLE_EQ(share.budget_ms(500.0, 5.0, 9.0), 500.0);  // the nominal budget is smaller
    const StageShare tight(Clock::now() + std::chrono::milliseconds(900), 0.5);  // ~450 ms
    const double gap = tight.budget_ms(500.0, 5.0, 9.0);
    EXPECT_GT(gap, 200.0);
    EXPECT_LE(gap, 250.0 + 1e-9);
    EXPECT_LE(tight.budget_ms(200.0, 2.0, 4.0), 225.0 + 1e-9);
    const StageShare none(RunDeadline::max(), 0.5);
    EXPECT_DOUBLE_EQ(none.budget_ms(200.0, 1.0, 1.0), 200.0);
    const StageShare past(Clock::now() - std::chrono::milliseconds(1), 0.5);
    EXPECT_DOUBLE_EQ(past.budget_ms(200.0, 1.0, 1.0), 0.0);
}

// A round part with a notch, 200 vertices.
Polygon model_notched_round(double r) {
    std::vector<Vec2> ring;
    for (int i = 0; i < 200; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 200;
        const double rr = (i % 50) < 6 ? 0.6 * r : r;
        ring.push_back({r + rr * std::cos(a), r + rr * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

// The post passes' counts belong to the solves that ran them: a manager reports the sum over
// its own solves, and another manager's solves never reach it.
TEST(RunPostPasses, EachManagerCountsOnlyItsOwnSolves) {
    const NestingProblem problem = mixed_job();
    EngineConfig config;
    config.mode = OptimizationMode::GREEDY;
    config.time_limit = 30.0;
    NestingManager first(floor_options(false));
    ASSERT_TRUE(first.solve(problem, config).is_ok());
    const tarsk::nestengine::PostPassTotals once = first.post_pass_totals();
    EXPECT_GE(once.calls, 1u);
    EXPECT_GT(once.exact_tests, 0u);

    NestingManager second(floor_options(false));
    EXPECT_EQ(second.post_pass_totals().calls, 0u);
    ASSERT_TRUE(second.solve(problem, config).is_ok());
    const tarsk::nestengine::PostPassTotals one = second.post_pass_totals();
    ASSERT_TRUE(second.solve(problem, config).is_ok());
    const tarsk::nestengine::PostPassTotals two = second.post_pass_totals();
    EXPECT_GE(one.calls, 1u);
    EXPECT_GT(two.calls, one.calls);
    EXPECT_GT(two.exact_tests, one.exact_tests);
    EXPECT_EQ(first.post_pass_totals().calls, once.calls);
    EXPECT_EQ(first.post_pass_totals().exact_tests, once.exact_tests);
}

TEST(RunPostPasses, KeepToTheirShareOfTheRunsDeadline) {
    // Forty 200-vertex parts spread over a large sheet: every pass has far more to try than
    // the time it is given.
    PostPassCache cache;
    PostPassInputs in;
    in.part_outlines = {model_notched_round(20.0)};
    in.part_angles = {{0.0, std::numbers::pi / 2, std::numbers::pi, 3 * std::numbers::pi / 2}};
    in.sheet_outline = rect(1000, 1000);
    NestingSolution s;
    s.sheets.emplace_back();
    for (std::uint32_t i = 0; i < 40; ++i) {
        s.sheets[0].placements.push_back(
            Placement{0, i, Vec2{20.0 + (i % 8) * 120.0, 20.0 + (i / 8) * 180.0}, 0.0, false, 0});
    }
    ManagerOptions options;
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(100);
    (void)run_post_passes(
        s, in, options, cache, [&] { return Clock::now() >= deadline; }, deadline);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Half of the 100 ms left, and room for the one candidate under way when a pass stops and
    // for a busy machine (sanitizer builds at load 40 overran by about 300 ms). Passes that
    // kept only to their own fixed budgets took over 900 ms on this job.
    EXPECT_LT(elapsed, 50.0 + 550.0);
}

}  // namespace
