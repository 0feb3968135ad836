/*
 * Builds ready-made engine configurations, one for each optimisation mode covered here. Each
 * function starts from a default-constructed EngineConfig, sets the mode and overrides a few
 * fields, so a field that is not named keeps its default. The functions share no state, may be
 * called in any order and return by value, which leaves the caller free to adjust the result.
 */
#include "tarsk/nestengine/engine_config.hpp"

namespace tarsk::nestengine {

EngineConfig make_greedy_preset() {
    EngineConfig c;
    c.mode = OptimizationMode::GREEDY;
    c.placement_mode = 0;
    c.sort_mode = 0;
    c.enable_warmup = true;
    c.bottom_left.nfp_candidates_always = false;
    c.bottom_left.nfp_candidates_nonconvex = false;
    return c;
}

EngineConfig make_lahc_preset() {
    EngineConfig c;
    c.mode = OptimizationMode::LAHC;
    c.lahc.time_limit = 30.0;
    c.lahc.max_iterations = 50000;
    c.lahc.spacing = 2.0;
    return c;
}

EngineConfig make_tabu_preset() {
    EngineConfig c;
    c.mode = OptimizationMode::TABU;
    c.tabu.time_limit = 30.0;
    c.tabu.max_iterations = 50000;
    c.tabu.spacing = 2.0;
    return c;
}

// Has the same 30 s limit as the LAHC and tabu presets but a cap of 1000 iterations instead of
// 50000.
EngineConfig make_ils_preset() {
    EngineConfig c;
    c.mode = OptimizationMode::ILS;
    c.ils.time_limit = 30.0;
    c.ils.max_iterations = 1000;
    c.ils.spacing = 2.0;
    return c;
}

EngineConfig make_memetic_preset() {
    EngineConfig c;
    c.mode = OptimizationMode::MEMETIC;
    c.memetic.time_limit = 120.0;
    c.memetic.population_size = 20;
    c.memetic.generations = 200;
    c.memetic.spacing = 2.0;
    return c;
}

EngineConfig make_tournament_preset() {
    EngineConfig c;
    c.mode = OptimizationMode::TOURNAMENT;
    c.time_limit = 60.0;

    // Both racers ask for 120 s; the manager caps them at the overall 60 s.
    tarsk::optimizers::LAHCConfig lahc;
    // Filled as a separate object and assigned whole, so fields left out here take the defaults of
    // LAHCConfig itself, not values that EngineConfig may have put into c.lahc.
    lahc.history_length = 10000;
    lahc.max_iterations = 200000;
    lahc.time_limit = 120.0;
    lahc.stagnation_limit = 20000;
    lahc.swap_weight = 0.3;
    lahc.rotate_weight = 0.4;
    lahc.max_grid_cell = 100.0;
    lahc.spacing = 2.0;
    c.lahc = lahc;

    tarsk::optimizers::OTSConfig ots;
    ots.max_iterations = 100000;
    // The three move probabilities and reserved_a add up to one: 0.55 + 0.25 + 0.1 + 0.1 = 1.0.
    // Changing one means rebalancing the others to keep that sum.
    ots.move_prob_shift = 0.55;
    ots.move_prob_rotate = 0.25;
    ots.move_prob_swap = 0.1;
    ots.reserved_a = 0.1;
    ots.separation_step = 1.2;
    ots.initial_temperature = 200.0;
    ots.cooling_factor = 0.9995;
    ots.cooling_interval = 100;
    ots.compaction_passes = 20;
    ots.squeeze_passes = 15;
    ots.polish_passes = 4;
    ots.time_limit = 120.0;
    ots.stagnation_limit = 10000;
    ots.delayed_drop_iterations = 10000;
    ots.ruin_stagnation = 3000;
    ots.max_ruin_cycles = 15;
    ots.reinsert_attempts = 3;
    ots.probe_interval = 0;
    ots.pair_arrangements = true;
    ots.max_pair_arrangements = 8;
    ots.grid_cell = 100.0;
    ots.spacing = 2.0;
    c.ots = ots;
    return c;
}

}  // namespace tarsk::nestengine
