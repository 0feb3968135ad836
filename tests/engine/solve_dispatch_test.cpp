// The solve road end to end: preprocessing, the mode dispatch, GREEDY with further sheets, the
// solution cache, validation of the result, locked placements, and the finishing of optimizer
// layouts (post passes, greedy floor, merge of the locked placements).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/strategy_dispatch.hpp"
#include "finish/solution_cache.hpp"
#include "greedy/locked_placements.hpp"
#include "prepare/preprocessing.hpp"
#include "support/env_guard.hpp"
#include "support/layout_checks.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/nestengine/solution_validation.hpp"
#include "tarsk/polybool.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using layout_checks::part;
using layout_checks::rect;
using layout_checks::sheet;
using tarsk::ErrorCode;
using tarsk::Polygon;
using tarsk::Vec2;
using Clock = std::chrono::steady_clock;

// A private cache folder for the test (the cache files go below $LOCALAPPDATA).
class CacheDir {
  public:
    CacheDir() : path_(make_dir()), local_("LOCALAPPDATA", path_.c_str()) {}
    ~CacheDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    static std::filesystem::path make_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "dispatchXXXXXX").string();
        return ::mkdtemp(tmpl.data());
    }

    std::filesystem::path path_;
    env_guard::EnvGuard local_;
};

ManagerOptions dispatch_options(bool cache = false) {
    ManagerOptions o;
    o.solution_cache_enabled = cache;
    return o;
}

EngineConfig config_for(OptimizationMode mode, double time_limit = 10.0) {
    EngineConfig c;
    c.mode = mode;
    c.time_limit = time_limit;
    return c;
}

// 30 rectangles of six sizes on a 1000 x 600 sheet with 5 mm spacing and 10 mm edge spacing.
NestingProblem dispatch_rectangles() {
    NestingProblem p;
    const double sizes[6][2] = {{120, 80}, {90, 60}, {150, 40}, {70, 70}, {60, 110}, {100, 50}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        p.parts.push_back(part(i, rect(sizes[i][0], sizes[i][1]), 5));
    }
    p.sheets.push_back(sheet(0, 1000, 600));
    p.settings.part_spacing = 5.0;
    p.settings.edge_spacing = 10.0;
    p.settings.rotation_steps = 4;
    return p;
}

double placed_area(const NestingSolution& s, const NestingProblem& p) {
    double a = 0.0;
    for (const SheetResult& sh : s.sheets) {
        for (const Placement& pl : sh.placements) a += std::fabs(p.parts[pl.part_id].shape.area());
    }
    return a;
}

int counted_callback(NestingManager& manager, std::atomic<int>& calls) {
    manager.set_improvement_callback([&calls](const NestingSolution&) { ++calls; });
    return 0;
}

TEST(SolveDispatch, GreedyHonoursSpacingEdgesAndMakesNoCallback) {
    const NestingProblem problem = dispatch_rectangles();
    NestingManager manager(dispatch_options());
    std::atomic<int> calls{0};
    counted_callback(manager, calls);
    std::optional<ValidationResult> validation;
    auto r = manager.solve(problem, config_for(OptimizationMode::GREEDY), &validation);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    const NestingSolution& s = r.value();
    ASSERT_EQ(s.sheets.size(), 1u);
    EXPECT_EQ(s.placed_count(), 30u);
    EXPECT_EQ(calls.load(), 0);

    // Validated against the caller's problem: spacing and edges measured again.
    ASSERT_TRUE(validation.has_value());
    EXPECT_TRUE(validation->valid) << validation->summary();
    EXPECT_EQ(validation->error_count(), 0u);
    ASSERT_TRUE(manager.last_validation().has_value());
    EXPECT_EQ(manager.last_validation()->issues.size(), validation->issues.size());
    const ValidationResult own =
        SolutionValidator(standard_validation_options()).validate(s, problem);
    EXPECT_TRUE(own.valid) << own.summary();

    for (const Placement& pl : s.sheets[0].placements) {
        const tarsk::BBox b = pl.placed_polygon(problem.parts[pl.part_id].shape).bbox();
        EXPECT_GE(b.min_x, 9.5);
        EXPECT_GE(b.min_y, 9.5);
        EXPECT_LE(b.max_x, 1000 - 9.5);
        EXPECT_LE(b.max_y, 600 - 9.5);
    }
    std::vector<Polygon> outlines;
    for (const PartDefinition& p : problem.parts) outlines.push_back(p.shape);
    EXPECT_NEAR(s.sheets[0].utilization(outlines, problem.sheets[0].boundary),
                placed_area(s, problem) / 600000.0, 1e-12);
}

TEST(SolveDispatch, ErrorsNameTheProblemOrTheMode) {
    NestingManager manager(dispatch_options());
    NestingProblem no_parts = dispatch_rectangles();
    no_parts.parts.clear();
    for (std::uint32_t m = 2; m <= 10; ++m) {
        auto r = manager.solve(no_parts, config_for(static_cast<OptimizationMode>(m)));
        ASSERT_FALSE(r.is_ok());
        EXPECT_EQ(r.error_code(), ErrorCode::InvalidInput) << m;
        EXPECT_EQ(r.error_message(), "Problem has no parts or sheets") << m;
    }

    auto empty = manager.solve(NestingProblem{}, config_for(static_cast<OptimizationMode>(11)));
    ASSERT_FALSE(empty.is_ok());
    EXPECT_EQ(static_cast<int>(empty.error_code()), 18);
    EXPECT_EQ(empty.error_message(), "Invalid problem: No parts defined; No sheets defined; ");

    // Every value above 10 runs the engine pipeline.
    for (std::uint32_t m : {11u, 0xffffffffu}) {
        auto r = manager.solve(dispatch_rectangles(), config_for(static_cast<OptimizationMode>(m)));
        ASSERT_TRUE(r.is_ok()) << m << ": " << r.error_message();
        EXPECT_EQ(r.value().placed_count() + r.value().unplaced.size(), 30u) << m;
    }
}

// Thirty rectangles with a standard budget: AUTO chooses tabu search and runs it (6 s here, the
// shortest budget that is not GREEDY's).
TEST(SolveDispatch, AutoRunsItsChoice) {
    NestingManager manager(dispatch_options());
    auto r = manager.solve(dispatch_rectangles(), config_for(OptimizationMode::AUTO, 6.0));
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    EXPECT_EQ(r.value().placed_count(), 30u);
}

TEST(SolveDispatch, RepeatedSolveComesFromTheCacheQuicklyAndSilently) {
    CacheDir dir;
    const NestingProblem problem = dispatch_rectangles();
    const EngineConfig config = config_for(OptimizationMode::GREEDY);
    NestingSolution first;
    {
        NestingManager manager(dispatch_options(true));
        auto r = manager.solve(problem, config);
        ASSERT_TRUE(r.is_ok());
        first = r.value();
    }
    NestingManager manager(dispatch_options(true));  // a fresh manager: the entry comes from disk
    std::atomic<int> calls{0};
    counted_callback(manager, calls);
    // The best of three hits: one slow hit on a loaded machine says nothing about the cache.
    double ms = 1e9;
    std::optional<ValidationResult> validation;
    tarsk::Result<NestingSolution> again =
        tarsk::Result<NestingSolution>::from_error(ErrorCode::Unknown, "not run");
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        again = manager.solve(problem, config, &validation);
        ms = std::min(ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ASSERT_TRUE(again.is_ok());
        EXPECT_EQ(again.value().sheets.at(0).placements, first.sheets.at(0).placements);
    }
    // No improvement report and the same layout say it came from the cache; the time bound only
    // catches a full solve (seconds), with room for a machine loaded many times over.
    EXPECT_LT(ms, 1000.0);
    EXPECT_EQ(calls.load(), 0);
    ASSERT_EQ(again.value().sheets.size(), first.sheets.size());
    EXPECT_EQ(again.value().sheets[0].placements, first.sheets[0].placements);
    EXPECT_EQ(again.value().unplaced, first.unplaced);
    ASSERT_TRUE(validation.has_value());
    EXPECT_TRUE(validation->valid);
}

TEST(SolveDispatch, TheCacheTakesOnlyValidatedLayouts) {
    CacheDir dir;
    ManagerOptions options = dispatch_options(true);
    options.validation_enabled = false;  // the cache validates all the same
    NestingManager manager(options);
    std::optional<ValidationResult> validation;
    auto r =
        manager.solve(dispatch_rectangles(), config_for(OptimizationMode::GREEDY), &validation);
    ASSERT_TRUE(r.is_ok());
    ASSERT_TRUE(validation.has_value());
    EXPECT_TRUE(validation->valid);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "tarsk" / "solution_cache"));

    // Without the cache and without validation nothing is checked.
    ManagerOptions off = dispatch_options(false);
    off.validation_enabled = false;
    NestingManager plain(off);
    ASSERT_TRUE(
        plain.solve(dispatch_rectangles(), config_for(OptimizationMode::GREEDY), &validation)
            .is_ok());
    EXPECT_FALSE(validation.has_value());
    EXPECT_FALSE(plain.last_validation().has_value());
}

TEST(SolveDispatch, CancelledRunsAreNotCached) {
    CacheDir dir;
    const NestingProblem problem = dispatch_rectangles();
    const EngineConfig config = config_for(OptimizationMode::GREEDY);
    {
        NestingManager cancelled(dispatch_options(true));
        cancelled.cancel();
        auto r = cancelled.solve(problem, config);
        ASSERT_TRUE(r.is_ok());
        EXPECT_LT(r.value().placed_count(), 30u);
    }
    // Nothing on disk, so a later full solve is not answered by the partial layout.
    const std::filesystem::path files = dir.path() / "tarsk" / "solution_cache";
    EXPECT_TRUE(!std::filesystem::exists(files) || std::filesystem::is_empty(files));
    NestingManager manager(dispatch_options(true));
    auto full = manager.solve(problem, config);
    ASSERT_TRUE(full.is_ok());
    EXPECT_EQ(full.value().placed_count(), 30u);
}

TEST(SolveDispatch, AnInvalidCacheEntryIsAMiss) {
    CacheDir dir;
    const NestingProblem problem = dispatch_rectangles();
    const EngineConfig config = config_for(OptimizationMode::GREEDY);
    const ManagerOptions options = dispatch_options(true);
    // A planted entry under the solve's key: every part of part 0 at the same spot.
    const NestingProblem work = preprocessed_copy(problem, options);
    const std::uint64_t key = SolutionCache::compute_key(work, config, &options);
    NestingSolution bogus;
    bogus.sheets.push_back(SheetResult{0, 0, {}});
    for (std::uint32_t c = 0; c < 5; ++c) {
        bogus.sheets[0].placements.push_back(Placement{0, c, Vec2{20, 20}, 0.0, false, 0});
    }
    {
        SolutionCache planted(100, true);
        ASSERT_TRUE(planted.store(key, bogus, 0.99, 30));
        ASSERT_TRUE(planted.save_to_disk(key));
    }
    NestingManager manager(options);
    std::optional<ValidationResult> validation;
    auto r = manager.solve(problem, config, &validation);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().placed_count(), 30u);
    ASSERT_TRUE(validation.has_value());
    EXPECT_TRUE(validation->valid) << validation->summary();

    // The fresh layout replaced the planted one, in memory and on disk: the bogus entry claimed
    // as many parts at a higher utilisation and kept every fresh result of the job out before.
    SolutionCache reread(100, true);
    ASSERT_TRUE(reread.load_from_disk(key));
    const std::optional<CacheEntry> entry = reread.lookup(key);
    ASSERT_TRUE(entry.has_value());
    ASSERT_EQ(entry->solution.sheets.size(), r.value().sheets.size());
    EXPECT_EQ(entry->solution.sheets[0].placements, r.value().sheets[0].placements);
}

TEST(SolveDispatch, LockedPartsStayWhereTheyAreAndAreNotCovered) {
    NestingProblem problem = dispatch_rectangles();
    // Two locked copies of part 0 in the bottom-left corner, where greedy would start.
    problem.preplaced.push_back(Placement{0, 0, Vec2{10, 10}, 0.0, false, 0});
    problem.preplaced.push_back(Placement{0, 1, Vec2{140, 10}, 0.0, false, 0});
    NestingManager manager(dispatch_options());
    std::optional<ValidationResult> validation;
    auto r = manager.solve(problem, config_for(OptimizationMode::GREEDY), &validation);
    ASSERT_TRUE(r.is_ok());
    const NestingSolution& s = r.value();
    ASSERT_FALSE(s.sheets.empty());
    ASSERT_GE(s.sheets[0].placements.size(), 2u);
    EXPECT_EQ(s.sheets[0].placements[0], problem.preplaced[0]);
    EXPECT_EQ(s.sheets[0].placements[1], problem.preplaced[1]);
    EXPECT_EQ(s.placed_count(), 30u);  // 2 locked + 28 placed
    ASSERT_TRUE(validation.has_value());
    EXPECT_TRUE(validation->valid) << validation->summary();
    layout_checks::expect_accounted(s, problem);
}

// ---- inputs and configuration of the optimizer modes ----

TEST(OptimizerInputs, QuantitiesAnglesHolesAndStartOrder) {
    NestingProblem p;
    Polygon framed = rect(100, 100);
    framed.holes.push_back(rect(20, 20, 80, 80).outer);
    framed.normalize_orientation();
    p.parts.push_back(part(0, rect(10, 10), 2));
    p.parts.push_back(part(1, framed, 1));
    p.parts.push_back(part(2, rect(30, 20), 3));
    p.sheets.push_back(sheet(0, 500, 500));
    p.settings.rotation_steps = 36;
    p.parts[2].grain_angle = 0.0;
    p.preplaced.push_back(Placement{0, 0, Vec2{200, 200}, 0.0, false, 0});
    p.preplaced.push_back(Placement{0, 1, Vec2{300, 200}, 0.0, false, 0});

    const OptimizerInputs in = prepare_optimizer_inputs(p, EngineConfig{});
    EXPECT_EQ(in.quantities, (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ(in.obstacles.size(), 2u);
    EXPECT_TRUE(in.part_outlines[1].holes.empty());
    EXPECT_EQ(in.model->full_angles.size(), 36u);
    EXPECT_LE(in.reduced_angles.size(), 25u);
    ASSERT_TRUE(in.allowed_rotations.has_value());
    for (const auto& row : *in.allowed_rotations) {
        for (std::uint64_t k : row) EXPECT_LT(k, in.reduced_angles.size());
    }
    EXPECT_FALSE((*in.allowed_rotations)[2].empty());
    ASSERT_EQ(in.instance_count(), 4u);
    // Largest outline first: the framed part (net area 6400 > 600).
    EXPECT_EQ(in.instances[in.start_order[0]].part, 1u);
    for (std::uint64_t r : in.start_rotations) EXPECT_LT(r, in.reduced_angles.size());
    ASSERT_EQ(in.shapes->shapes.size(), 3u);
    EXPECT_EQ(in.shapes->shapes[0].size(), in.reduced_angles.size());
}

TEST(OptimizerConfig, SectionsAreCappedWiredAndBounded) {
    NestingProblem p = dispatch_rectangles();
    EngineConfig c;
    c.time_limit = 5.0;
    c.annealing.time_limit = 60.0;
    c.annealing.cooling_factor = 1.5;
    c.annealing.max_iterations = 0;
    c.genetic.population_size = 0;
    c.genetic.elite_count = 9;
    c.ots.time_limit = 0.0;
    std::atomic<bool> stop{false};
    OptimizerWiring w;
    w.stop_flag = &stop;

    const auto sa = configure_annealing(c, p, w);
    EXPECT_EQ(sa.time_limit, 5.0);
    EXPECT_EQ(sa.cooling_factor, 0.995);
    EXPECT_EQ(sa.max_iterations, 1u);
    EXPECT_EQ(sa.stop_flag, &stop);
    EXPECT_EQ(sa.spacing, 5.0);  // the problem's spacing beats the section's 2.0
    const auto ga = configure_genetic(c, p, w);
    EXPECT_EQ(ga.population_size, 1u);
    EXPECT_EQ(ga.elite_count, 1u);
    EXPECT_EQ(configure_ots(c, p, w).time_limit, 1.0);
    p.settings.kerf_width = 0.2;
    EXPECT_EQ(configure_annealing(c, p, w).spacing, 0.0);

    EXPECT_EQ(configure_lahc(c, p, w, 2).runs, 2u);
    EXPECT_EQ(configure_lahc(c, p, w, 16).runs, 4u);
    EXPECT_EQ(tournament_runs(16), 8u);
    EXPECT_EQ(tournament_runs(0), 2u);
    const struct {
        std::uint64_t runs;
        unsigned threads;
        std::uint64_t want;
    } ots_runs[] = {
        {0, 4, 4}, {1, 16, 16}, {1, 1, 1}, {1, 0, 1}, {3, 16, 3}, {8, 2, 8},
    };
    for (const auto& t : ots_runs)
        EXPECT_EQ(ots_mode_runs(t.runs, t.threads), t.want) << t.runs << " runs, " << t.threads;
    EngineConfig h;
    h.time_limit = 60.0;
    h.hybrid_sa_fraction = 0.3;
    EXPECT_NEAR(hybrid_budgets(h).annealing, 18.0, 1e-9);
    EXPECT_NEAR(hybrid_budgets(h).ots, 42.0, 1e-9);
}

TEST(OptimizerConfig, WinnerRule) {
    const ContenderSummary lahc{10, 0.80, 1000.0};
    const struct {
        ContenderSummary ots;
        bool feasible, overlaps, wins;
    } cases[] = {
        {{11, 0.70, 5000.0}, true, false, true},   // more placed
        {{11, 0.90, 500.0}, false, false, false},  // infeasible
        {{11, 0.90, 500.0}, true, true, false},    // overlapping
        {{10, 0.81, 2000.0}, true, false, true},   // better utilisation
        {{10, 0.80, 940.0}, true, false, true},    // tie, box under 95 %
        {{10, 0.80, 960.0}, true, false, false},   // tie, box over 95 %
        {{9, 0.99, 10.0}, true, false, false},     // fewer placed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ots_wins(lahc, c.ots, c.feasible, c.overlaps), c.wins)
            << c.ots.placed << " " << c.ots.score << " " << c.ots.bbox_area;
    }
}

// ---- finishing of an optimizer layout ----

class Finishing : public ::testing::Test {
  protected:
    void SetUp() override {
        problem_.parts.push_back(part(0, rect(50, 50), 3));
        problem_.sheets.push_back(sheet(7, 400, 400));
        problem_.settings.rotation_steps = 4;
    }
    NestingSolution one_sheet(std::vector<Placement> placements) const {
        NestingSolution s;
        s.sheets.push_back(SheetResult{7, 0, std::move(placements)});
        return s;
    }
    NestingProblem problem_;
};

TEST_F(Finishing, FloorReplacesAnEmptyOptimizerLayoutAndReports) {
    ManagerOptions options = dispatch_options();
    NestingManager manager(options);
    std::atomic<int> calls{0};
    counted_callback(manager, calls);
    const auto run = manager.begin_run();
    const OptimizerInputs in = prepare_optimizer_inputs(problem_, EngineConfig{});
    NestingSolution s = one_sheet({});
    GreedyFloorTask floor(run, problem_);
    const FinishStats stats = finish_optimizer_layout(run, problem_, in, s, &floor, "SA");
    EXPECT_TRUE(stats.floor_taken);
    EXPECT_EQ(s.placed_count(), 3u);
    EXPECT_EQ(calls.load(), 2);  // the floor's report and the final one
    EXPECT_TRUE(layout_checks::validate_geometry(s, problem_).valid);
}

TEST_F(Finishing, FloorWithoutAThreadOfItsOwnRunsWhenAwaited) {
    NestingManager manager(dispatch_options());
    std::atomic<int> calls{0};
    std::thread::id caller;
    manager.set_improvement_callback([&](const NestingSolution&) {
        ++calls;
        caller = std::this_thread::get_id();
    });
    const auto run = manager.begin_run();
    GreedyFloorTask floor(run, problem_, /*own_thread=*/false);
    EXPECT_FALSE(floor.concurrent());
    EXPECT_EQ(calls.load(), 0);  // nothing runs before it is awaited
    const std::optional<NestingSolution>& f = floor.wait();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->placed_count(), 3u);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(caller, std::this_thread::get_id());
    EXPECT_EQ(&floor.wait(), &f);  // awaited once, answered the same afterwards
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(Finishing, FloorTakesOverOnlyWithAClearlySmallerBox) {
    NestingManager manager(dispatch_options());
    const auto run = manager.begin_run();
    const OptimizerInputs in = prepare_optimizer_inputs(problem_, EngineConfig{});
    auto greedy = NestingManager::run_greedy_blf(run, problem_);
    ASSERT_TRUE(greedy.is_ok());
    ASSERT_EQ(greedy.value().placed_count(), 3u);

    ManagerOptions no_passes = layout_checks::quiet_manager_options();
    no_passes.solution_cache_enabled = false;
    NestingManager plain(no_passes);
    const auto plain_run = plain.begin_run();

    // The same layout: the floor's box is not smaller, the optimizer's layout stays.
    NestingSolution same = greedy.value();
    GreedyFloorTask floor_a(plain_run, problem_);
    EXPECT_FALSE(
        finish_optimizer_layout(plain_run, problem_, in, same, &floor_a, "SA").floor_taken);

    // Three parts spread over the sheet: same count, far larger box.
    NestingSolution spread = one_sheet({Placement{0, 0, Vec2{0, 0}, 0.0, false, 0},
                                        Placement{0, 1, Vec2{300, 0}, 0.0, false, 0},
                                        Placement{0, 2, Vec2{0, 300}, 0.0, false, 0}});
    GreedyFloorTask floor_b(plain_run, problem_);
    EXPECT_TRUE(
        finish_optimizer_layout(plain_run, problem_, in, spread, &floor_b, "SA").floor_taken);
    EXPECT_EQ(spread.placed_count(), 3u);
}

TEST_F(Finishing, LockedPlacementsAreObstaclesAndMergedOnce) {
    problem_.preplaced.push_back(Placement{0, 0, Vec2{0, 0}, 0.0, false, 0});
    NestingManager manager(dispatch_options());
    const auto run = manager.begin_run();
    const OptimizerInputs in = prepare_optimizer_inputs(problem_, EngineConfig{});
    EXPECT_EQ(in.quantities[0], 2u);
    // An optimizer that ignored the locked part: its first copy sits right on it.
    NestingSolution s = one_sheet({Placement{0, 0, Vec2{10, 10}, 0.0, false, 0},
                                   Placement{0, 1, Vec2{200, 0}, 0.0, false, 0}});
    finish_optimizer_layout(run, problem_, in, s, nullptr, "SA");
    ASSERT_FALSE(s.sheets.empty());
    EXPECT_EQ(s.sheets[0].placements.front(), problem_.preplaced[0]);
    const ValidationResult v = layout_checks::validate_geometry(s, problem_);
    EXPECT_TRUE(v.valid) << v.summary();
    layout_checks::expect_accounted(s, problem_);

    // A floor beside it: its solution already holds the locked part, which must not come twice.
    NestingSolution empty = one_sheet({});
    GreedyFloorTask floor(run, problem_);
    EXPECT_TRUE(finish_optimizer_layout(run, problem_, in, empty, &floor, "SA").floor_taken);
    std::size_t locked_copies = 0;
    for (const Placement& p : empty.sheets[0].placements) {
        if (p == problem_.preplaced[0]) ++locked_copies;
    }
    EXPECT_EQ(locked_copies, 1u);
    EXPECT_TRUE(layout_checks::validate_geometry(empty, problem_).valid);
}

TEST_F(Finishing, FloorCountsTheLockedPartsOnBothSides) {
    // One locked copy; the optimizer placed both free copies, the floor cannot do better.
    problem_.preplaced.push_back(Placement{0, 0, Vec2{0, 0}, 0.0, false, 0});
    ManagerOptions options = layout_checks::quiet_manager_options();
    options.solution_cache_enabled = false;
    NestingManager manager(options);
    const auto run = manager.begin_run();
    const OptimizerInputs in = prepare_optimizer_inputs(problem_, EngineConfig{});
    // Edge to edge beside the locked copy: no layout of the three is more compact, so only a
    // count that left the locked part out could let the floor in.
    NestingSolution s = one_sheet({Placement{0, 0, Vec2{50, 0}, 0.0, false, 0},
                                   Placement{0, 1, Vec2{100, 0}, 0.0, false, 0}});
    GreedyFloorTask floor(run, problem_);
    EXPECT_FALSE(finish_optimizer_layout(run, problem_, in, s, &floor, "SA").floor_taken);
    EXPECT_EQ(s.placed_count(), 3u);
}

}  // namespace
