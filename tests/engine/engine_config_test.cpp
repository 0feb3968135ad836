// Engine configuration defaults and the AUTO presets.
#include "tarsk/nestengine/engine_config.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace {

using tarsk::nestengine::EngineConfig;
using tarsk::nestengine::ManagerOptions;
using tarsk::nestengine::OptimizationMode;

// One row of a value table. Every setting, whether an integer, an enum or a floating-point number,
// is widened to double so that a single test body can check all of them. The counts used here, up
// to 200000, fit a double exactly, so nothing is lost.
struct ValueCase {
    // Also becomes the suffix of the generated test's name, so it must be unique within its suite
    // and hold only letters, digits and underscores; GoogleTest aborts at registration otherwise.
    const char* name;
    // A callable rather than a value: the setting is read when the test body runs, not while the
    // table is being built.
    std::function<double()> actual;
    double expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a row
// would show up as raw bytes, since the struct has no stream operator.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

// Carries no state; it only gives the two suites below a common test body.
class ConfigValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ConfigValues, MatchTheTable) {
    // The comparison is exact, with no tolerance. It holds while a setting is a double set from
    // the same literal as the table; a float field holding 0.3 would fail once widened.
    EXPECT_EQ(GetParam().actual(), GetParam().expected) << GetParam().name;
}

// These three objects are shared by many tests, and const keeps one test from changing what
// another reads.
const EngineConfig kDefaults;
const ManagerOptions kOptions;
const EngineConfig kTournament = tarsk::nestengine::make_tournament_preset();

// A mode appears in the tables as its number, so renumbering the enumerators fails those rows even
// when the configuration still picks the same mode.
double mode(const EngineConfig& c) { return static_cast<double>(c.mode); }

// Expected values are literals, so a changed default must be changed here too. Similar names can
// belong to different settings: max_sheets is 100 in the engine configuration but 10 in the
// manager options, and the overall time limit of 60 is separate from the 120 in the ots section.
// The row name is only a label; the lambda decides which field is read, as with
// bottom_left_grid_cells, which reads grid.batch_chunk.
INSTANTIATE_TEST_SUITE_P(
    Defaults, ConfigValues,
    ::testing::Values(
        ValueCase{"mode_is_greedy_not_auto", [] { return mode(kDefaults); }, 1},
        ValueCase{"time_limit", [] { return kDefaults.time_limit; }, 60.0},
        ValueCase{"engine_max_sheets", [] { return double(kDefaults.max_sheets); }, 100},
        ValueCase{"manager_max_sheets", [] { return double(kOptions.max_sheets); }, 10},
        ValueCase{"placement_mode", [] { return double(kDefaults.placement_mode); }, 0},
        ValueCase{"hybrid_sa_fraction", [] { return kDefaults.hybrid_sa_fraction; }, 0.3},
        ValueCase{"nfp_cache_entries", [] { return double(kDefaults.nfp_cache.max_entries); },
                  1000},
        ValueCase{"nfp_cache_mb", [] { return double(kDefaults.nfp_cache.max_memory_mb); }, 512},
        ValueCase{"nfp_cache_buckets", [] { return double(kDefaults.nfp_cache.rotation_buckets); },
                  24},
        ValueCase{"hole_stock_rotations",
                  [] { return double(kDefaults.hole_stock.rotation_count); }, 4},
        ValueCase{"bottom_left_spacing", [] { return kDefaults.bottom_left.spacing; }, 0.5},
        ValueCase{"bottom_left_grid_cells",
                  [] { return double(kDefaults.bottom_left.grid.batch_chunk); }, 1024},
        ValueCase{"nfp_guided_max_results", [] { return double(kDefaults.nfp_guided.max_results); },
                  10},
        ValueCase{"ga_generations", [] { return double(kDefaults.genetic.generations); }, 100},
        ValueCase{"ga_penalty_factor", [] { return kDefaults.genetic.penalty_factor; }, 0.5},
        ValueCase{"sa_cooling_factor", [] { return kDefaults.annealing.cooling_factor; }, 0.995},
        ValueCase{"sa_max_iterations", [] { return double(kDefaults.annealing.max_iterations); },
                  100000},
        ValueCase{"ots_time_limit", [] { return kDefaults.ots.time_limit; }, 120.0},
        ValueCase{"ots_max_iterations", [] { return double(kDefaults.ots.max_iterations); }, 50000},
        ValueCase{"ots_runs", [] { return double(kDefaults.ots.runs); }, 1},
        ValueCase{"ots_spacing", [] { return kDefaults.ots.spacing; }, 2.0},
        ValueCase{"ots_feasibility", [] { return kDefaults.ots.feasibility_tolerance; }, 0.01},
        ValueCase{"ots_probe_interval", [] { return double(kDefaults.ots.probe_interval); }, 500},
        ValueCase{"lahc_history", [] { return double(kDefaults.lahc.history_length); }, 5000},
        ValueCase{"tabu_max_iterations", [] { return double(kDefaults.tabu.max_iterations); },
                  50000},
        ValueCase{"ils_max_iterations", [] { return double(kDefaults.ils.max_iterations); }, 1000},
        ValueCase{"memetic_time_limit", [] { return kDefaults.memetic.time_limit; }, 120.0},
        ValueCase{"manager_gravity_y", [] { return kOptions.gravity_direction_y; }, 1.0},
        ValueCase{"manager_fill_ratio", [] { return kOptions.max_hole_fill_ratio; }, 0.85}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

// Mixes values that differ from the defaults with some that must not. For example, lahc history
// goes from 5000 to 10000 and the ots probe interval from 500 to 0, while the overall time limit
// stays 60 and ots runs stays 1.
INSTANTIATE_TEST_SUITE_P(
    Tournament, ConfigValues,
    ::testing::Values(
        ValueCase{"mode", [] { return mode(kTournament); }, 9},
        ValueCase{"time_limit", [] { return kTournament.time_limit; }, 60.0},
        ValueCase{"lahc_history", [] { return double(kTournament.lahc.history_length); }, 10000},
        ValueCase{"lahc_iterations", [] { return double(kTournament.lahc.max_iterations); },
                  200000},
        ValueCase{"lahc_time", [] { return kTournament.lahc.time_limit; }, 120.0},
        ValueCase{"lahc_stagnation", [] { return double(kTournament.lahc.stagnation_limit); },
                  20000},
        ValueCase{"lahc_swap", [] { return kTournament.lahc.swap_weight; }, 0.3},
        ValueCase{"lahc_rotate", [] { return kTournament.lahc.rotate_weight; }, 0.4},
        ValueCase{"lahc_grid_cell", [] { return kTournament.lahc.max_grid_cell; }, 100.0},
        ValueCase{"lahc_untouched_insert", [] { return kTournament.lahc.insert_weight; }, 0.2},
        ValueCase{"ots_iterations", [] { return double(kTournament.ots.max_iterations); }, 100000},
        ValueCase{"ots_probe", [] { return double(kTournament.ots.probe_interval); }, 0},
        ValueCase{"ots_shift", [] { return kTournament.ots.move_prob_shift; }, 0.55},
        ValueCase{"ots_after_swap_1", [] { return kTournament.ots.reserved_a; }, 0.1},
        ValueCase{"ots_after_swap_2", [] { return kTournament.ots.separation_step; }, 1.2},
        ValueCase{"ots_compaction_passes", [] { return double(kTournament.ots.compaction_passes); },
                  20},
        ValueCase{"ots_squeeze_passes", [] { return double(kTournament.ots.squeeze_passes); }, 15},
        ValueCase{"ots_pairs_kept", [] { return double(kTournament.ots.max_pair_arrangements); },
                  8},
        ValueCase{"ots_reinsert", [] { return double(kTournament.ots.reinsert_attempts); }, 3},
        ValueCase{"ots_grid_cell", [] { return kTournament.ots.grid_cell; }, 100.0},
        ValueCase{"ots_untouched_runs", [] { return double(kTournament.ots.runs); }, 1}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; });

TEST(EngineConfigDefaults, PointersAreNullAndWarmupAnglesAreQuarterTurns) {
    const EngineConfig c;
    EXPECT_EQ(c.genetic.order_hint, nullptr);
    EXPECT_EQ(c.annealing.stop_flag, nullptr);
    EXPECT_EQ(c.lahc.initial_solution, nullptr);
    EXPECT_EQ(c.tabu.improvement_sink, nullptr);
    EXPECT_EQ(c.ils.allowed_rotations, nullptr);
    EXPECT_EQ(c.memetic.order_hint, nullptr);
    EXPECT_EQ(c.ots.nfp_cache, nullptr);
    EXPECT_FALSE(c.ots.strip_mode);
    // Tested through its conversion to bool, so this passes only while no callback is set.
    EXPECT_FALSE(c.bottom_left.region_callback);
    const double q = std::numbers::pi / 2;
    // Compares length, order and exact values: 0, about 1.5708, 3.1416 and 4.7124 radians. A
    // default list written with rounded decimals would fail.
    EXPECT_EQ(c.rotations, (std::vector<double>{0.0, q, 2 * q, 3 * q}));
}

// Each preset starts from the defaults and changes only its own line.
TEST(EngineConfigPresets, EachSetsItsOwnLine) {
    struct Case {
        const char* name;
        EngineConfig config;
        OptimizationMode mode;
        // The limit inside the optimizer's own section, not the overall one. For memetic it is 120
        // while the overall limit is still 60.
        double section_time;
        double section_iterations;
    };
    const std::vector<Case> cases{
        {"lahc", tarsk::nestengine::make_lahc_preset(), OptimizationMode::LAHC, 30.0, 50000},
        {"tabu", tarsk::nestengine::make_tabu_preset(), OptimizationMode::TABU, 30.0, 50000},
        {"ils", tarsk::nestengine::make_ils_preset(), OptimizationMode::ILS, 30.0, 1000},
        {"memetic", tarsk::nestengine::make_memetic_preset(), OptimizationMode::MEMETIC, 120.0,
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.config.mode, c.mode);
        EXPECT_EQ(c.config.time_limit, 60.0);
        double time = 0.0, iterations = 0.0;
        // Selects the section by the expected mode, not the one in the preset. If the mode check
        // above fails, which does not stop the test, the time and iteration checks still look at
        // the intended section.
        switch (c.mode) {
            case OptimizationMode::LAHC:
                time = c.config.lahc.time_limit;
                iterations = double(c.config.lahc.max_iterations);
                break;
            case OptimizationMode::TABU:
                time = c.config.tabu.time_limit;
                iterations = double(c.config.tabu.max_iterations);
                break;
            case OptimizationMode::ILS:
                time = c.config.ils.time_limit;
                iterations = double(c.config.ils.max_iterations);
                break;
            // Catches memetic and anything else, so a preset added to the table needs its own case
            // or it is compared with the memetic section. Generations stand in for iterations
            // here, which is where the 200 comes from.
            default:
                time = c.config.memetic.time_limit;
                iterations = double(c.config.memetic.generations);
                EXPECT_EQ(c.config.memetic.population_size, 20u);
                break;
        }
        EXPECT_EQ(time, c.section_time);
        EXPECT_EQ(iterations, c.section_iterations);
        // Sections of other optimizers keep their defaults.
        EXPECT_EQ(c.config.ots.time_limit, 120.0);
        // The ots and genetic sections belong to none of the four presets, so the same two checks
        // hold for every row. They are samples, not a full comparison.
        EXPECT_EQ(c.config.genetic.population_size, 50u);
    }
}

TEST(EngineConfigPresets, GreedyDiffersOnlyInWarmupAndBoundaryCandidates) {
    const EngineConfig g = tarsk::nestengine::make_greedy_preset();
    EXPECT_EQ(g.mode, OptimizationMode::GREEDY);
    EXPECT_TRUE(g.enable_warmup);
    // Checking the default as well shows that the preset really switches the flag; if the default
    // became true, the line above would pass without proving that. The nonconvex flag below is
    // paired the same way.
    EXPECT_FALSE(kDefaults.enable_warmup);
    EXPECT_FALSE(g.bottom_left.nfp_candidates_always);
    EXPECT_FALSE(g.bottom_left.nfp_candidates_nonconvex);
    EXPECT_TRUE(kDefaults.bottom_left.nfp_candidates_nonconvex);
    // These compare with the default object instead of literals, so a new default needs no edit
    // here as long as the preset follows it.
    EXPECT_EQ(g.placement_mode, kDefaults.placement_mode);
    EXPECT_EQ(g.sort_mode, kDefaults.sort_mode);
    EXPECT_EQ(g.time_limit, kDefaults.time_limit);
}

TEST(OptimizationModeValues, AnyThirtyTwoBitValueIsStorable) {
    EngineConfig c;
    // The number must come back as stored, neither clamped nor mapped to a named mode. The cast is
    // well defined for any value of the enum's fixed underlying type, named or not.
    c.mode = static_cast<OptimizationMode>(42u);  // runs the engine pipeline
    EXPECT_EQ(static_cast<std::uint32_t>(c.mode), 42u);
    // Pins the number itself, so an enumerator inserted earlier that shifts the later ones is
    // noticed here.
    EXPECT_EQ(static_cast<std::uint32_t>(OptimizationMode::HYBRID), 10u);
}

}  // namespace
