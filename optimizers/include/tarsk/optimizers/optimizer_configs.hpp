// Parameter records of the order-based layout optimizers (genetic, simulated annealing, late
// acceptance, tabu search, iterated local search, memetic). They belong to the optimizer
// library but are declared here so that the engine configuration can embed them without a
// dependency cycle. Plain records: copy freely; the engine fills the pointer fields in its own
// copy just before a run.
//
// Pointer fields never own: the manager keeps the order hint, the stop flag, the sink and the
// allowed-rotation rows alive for the whole run. The stop flag only ever goes from false to
// true and is read with atomic loads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "tarsk/records/improvement_sink.hpp"
#include "tarsk/records/order_hint.hpp"

namespace tarsk {
class Polygon;
}

namespace tarsk::optimizers {

// The optimizers' candidate solution (instance order plus one rotation choice per instance);
// defined by the optimizer library.
struct Chromosome;

// Per part index, the rotation indices (into the run's angle list) the part may take; a part
// beyond the outer list or with an empty row may take every index.
using AllowedRotations = std::vector<std::vector<std::uint64_t>>;

// Genetic optimizer.
struct GeneticConfig {
    std::uint64_t population_size = 50;
    std::uint64_t elite_count = 2;
    std::uint64_t generations = 100;
    std::uint32_t selection = 0;  // 0 tournament, 1 roulette (sigma scaled), 2 ranking
    std::uint32_t crossover = 0;  // 0 order, 1 partially mapped, 2 cycle, 3 adaptive
    std::uint64_t tournament_size = 3;
    double crossover_rate = 0.8;
    double mutation_rate = 0.1;
    double rotation_mutation_rate = 0.2;
    std::uint32_t fitness_mode = 0;
    std::uint64_t stagnation_generations = 20;
    double target_fitness = 0.95;
    double time_limit = 60.0;  // seconds
    double spacing = 2.0;
    std::uint32_t decoder = 0;  // 0 greedy placer, 1 NFP decoder
    double nfp_scan_step = 5.0;
    bool use_grid = true;
    double max_grid_cell = 50.0;
    std::uint64_t threads = 0;   // evaluation threads; 0 = hardware concurrency
    bool reserved_flag = false;  // carried, not read
    std::uint32_t seed = 0;      // 0 = from the clock
    bool smart_rotations = false;
    double smart_rotation_probability = 0.7;
    const tarsk::records::OrderHint* order_hint = nullptr;
    const std::atomic<bool>* stop_flag = nullptr;
    records::ImprovementSink* improvement_sink = nullptr;
    const AllowedRotations* allowed_rotations = nullptr;
    bool size_limits = false;
    double max_width = 0.0;         // 0 = none
    double max_height = 0.0;        // 0 = none
    double max_area = 0.0;          // 0 = none
    double reserved_factor = 1.05;  // carried, not read
    double penalty_factor = 0.5;
    // Fixed obstacles of the decoders in sheet coordinates (locked parts, stock obstacles, sheet
    // holes, the outside of a shaped sheet); null for none. Must outlive the run.
    const std::vector<tarsk::Polygon>* obstacles = nullptr;
    // Start solutions: instance orders (each a permutation of the instance list) that join the
    // first population (GA) or of which the best decoded is the start (SA), each with
    // `start_rotations` (one rotation index per instance; null: the optimizer's own start
    // rotations). Null for none. Must outlive the run.
    const std::vector<std::vector<std::uint32_t>>* start_orders = nullptr;
    const std::vector<std::uint64_t>* start_rotations = nullptr;
    // On: a run that reaches `stagnation_generations` while time and generations remain starts
    // again from perturbed copies of the best chromosomes found so far (the best stays in the
    // population, the stagnation count starts over) instead of stopping. Off: it stops.
    bool restart_on_stagnation = false;
};

// Simulated-annealing optimizer.
struct SimulatedAnnealingConfig {
    double initial_temperature = 1.0;
    double min_temperature = 0.001;
    std::uint32_t cooling_schedule = 2;  // 0 geometric, 1 linear, 2 adaptive
    double cooling_factor = 0.995;
    double linear_step = 0.001;
    std::uint64_t iterations_per_temperature = 100;
    std::uint64_t max_iterations = 100000;
    double target_acceptance = 0.4;
    double adaptive_min_samples = 100.0;
    bool reheat = true;
    std::uint64_t reheat_after = 1000;
    double reheat_factor = 0.5;
    double swap_weight = 0.4;
    double insert_weight = 0.2;
    double reverse_weight = 0.1;
    double rotate_weight = 0.3;
    std::uint32_t fitness_mode = 0;
    double target_fitness = 0.95;
    double time_limit = 60.0;  // seconds
    std::uint64_t stagnation_limit = 5000;
    double spacing = 2.0;
    std::uint32_t decoder = 0;  // 0 greedy placer, 1 NFP decoder
    double nfp_scan_step = 5.0;
    bool use_grid = true;
    double max_grid_cell = 50.0;
    std::uint64_t runs = 1;      // 2 or more: independent starts on worker threads
    std::uint64_t threads = 0;   // 0 = hardware concurrency
    bool reserved_flag = false;  // carried, not read
    std::uint32_t seed = 0;      // 0 = from the clock
    const tarsk::records::OrderHint* order_hint = nullptr;
    const std::atomic<bool>* stop_flag = nullptr;
    records::ImprovementSink* improvement_sink = nullptr;
    const AllowedRotations* allowed_rotations = nullptr;
    // Fixed obstacles of the decoders in sheet coordinates, as in GeneticConfig; null for none.
    const std::vector<tarsk::Polygon>* obstacles = nullptr;
    // Start solutions, as in GeneticConfig.
    const std::vector<std::vector<std::uint32_t>>* start_orders = nullptr;
    const std::vector<std::uint64_t>* start_rotations = nullptr;
};

// Late-acceptance hill climbing.
struct LAHCConfig {
    std::uint64_t history_length = 5000;
    std::uint64_t max_iterations = 100000;
    double time_limit = 60.0;  // seconds
    std::uint64_t stagnation_limit = 10000;
    double swap_weight = 0.4;
    double insert_weight = 0.2;
    double reverse_weight = 0.1;
    double rotate_weight = 0.3;
    double target_utilization = 0.95;
    double spacing = 2.0;
    double nfp_scan_step = 5.0;  // carried, not read
    bool use_grid = true;
    double max_grid_cell = 50.0;
    std::uint64_t runs = 1;
    std::uint64_t threads = 0;   // 0 = hardware concurrency
    std::uint32_t reserved = 0;  // carried, not read
    std::int32_t seed = 0;       // 0 = from the clock
    bool adaptive_operators = true;
    std::int32_t adaptation_period = 200;
    double min_operator_weight = 0.05;
    double adaptation_rate = 0.1;
    const Chromosome* initial_solution = nullptr;  // only its order and rotations are read
    const tarsk::records::OrderHint* order_hint = nullptr;
    const std::atomic<bool>* stop_flag = nullptr;
    records::ImprovementSink* improvement_sink = nullptr;
    const AllowedRotations* allowed_rotations = nullptr;
};

// Tabu search.
struct TabuSearchConfig {
    std::uint64_t tabu_tenure = 20;
    bool aspiration = true;
    std::uint64_t neighborhood_size = 50;
    std::uint64_t max_iterations = 50000;
    double time_limit = 60.0;  // seconds
    std::uint64_t stagnation_limit = 5000;
    double swap_weight = 0.4;
    double insert_weight = 0.2;
    double reverse_weight = 0.1;
    double rotate_weight = 0.3;
    bool intensification = true;
    std::uint64_t intensification_interval = 500;
    bool diversification = true;
    std::uint64_t diversification_threshold = 1000;
    std::uint64_t diversification_swaps = 5;
    double target_utilization = 0.95;
    double spacing = 2.0;
    double nfp_scan_step = 5.0;  // carried, not read
    bool use_grid = true;
    double max_grid_cell = 50.0;
    std::uint64_t runs = 1;
    std::uint64_t threads = 0;
    std::uint32_t reserved = 0;  // carried, not read
    std::int32_t seed = 0;
    bool adaptive_operators = true;
    std::int32_t adaptation_period = 200;
    double min_operator_weight = 0.05;
    double adaptation_rate = 0.1;
    const Chromosome* initial_solution = nullptr;
    const tarsk::records::OrderHint* order_hint = nullptr;
    const std::atomic<bool>* stop_flag = nullptr;
    records::ImprovementSink* improvement_sink = nullptr;
    const AllowedRotations* allowed_rotations = nullptr;
};

// Iterated local search.
struct ILSConfig {
    std::int32_t local_search_mode = 0;  // 0 one neighbour per step; else best of up to 10
    std::uint64_t local_search_steps = 500;
    std::int32_t perturbation = 0;  // 0 segment exchange, 1 reversal, 2 move, 3 random swaps
    std::uint64_t perturbation_strength = 3;
    std::int32_t acceptance = 1;  // 0 better, 1 no worse, 2 annealing-like
    std::uint64_t max_iterations = 1000;
    double time_limit = 60.0;  // seconds
    std::uint64_t max_no_improvement = 200;
    double swap_weight = 0.4;
    double insert_weight = 0.2;
    double reverse_weight = 0.1;
    double rotate_weight = 0.3;
    double target_utilization = 0.95;
    double spacing = 2.0;
    double nfp_scan_step = 5.0;  // carried, not read
    bool use_grid = true;
    double max_grid_cell = 50.0;
    std::uint64_t runs = 1;
    std::uint64_t threads = 0;
    std::int32_t reserved = 0;  // carried, not read
    std::int32_t seed = 0;
    bool adaptive_operators = true;
    std::int32_t adaptation_period = 200;
    double min_operator_weight = 0.05;
    double adaptation_rate = 0.1;
    const Chromosome* initial_solution = nullptr;
    const tarsk::records::OrderHint* order_hint = nullptr;
    const std::atomic<bool>* stop_flag = nullptr;
    records::ImprovementSink* improvement_sink = nullptr;
    const AllowedRotations* allowed_rotations = nullptr;
};

// Memetic algorithm.
struct MemeticConfig {
    std::uint64_t population_size = 20;
    std::uint64_t elite_count = 2;
    std::uint64_t generations = 200;
    double crossover_rate = 0.8;
    double mutation_rate = 0.15;
    std::uint64_t local_search_steps = 100;
    double local_search_rate = 1.0;
    std::uint64_t reserved_count = 0;  // carried, not read
    double swap_weight = 0.4;
    double insert_weight = 0.2;
    double reverse_weight = 0.1;
    double rotate_weight = 0.3;
    std::int32_t selection = 0;  // 0 tournament, 1 roulette, else linear ranking
    std::uint64_t tournament_size = 3;
    double target_utilization = 0.95;
    double time_limit = 120.0;  // seconds
    std::uint64_t max_stagnation = 50;
    double spacing = 2.0;
    double nfp_scan_step = 5.0;  // carried, not read
    bool use_grid = true;
    double max_grid_cell = 50.0;
    std::uint64_t runs = 1;
    std::uint64_t threads = 0;
    std::int32_t reserved = 0;  // carried, not read
    std::int32_t seed = 0;
    bool adaptive_operators = true;
    std::int32_t adaptation_period = 200;
    double min_operator_weight = 0.05;
    double adaptation_rate = 0.1;
    const Chromosome* initial_solution = nullptr;
    const tarsk::records::OrderHint* order_hint = nullptr;
    const std::atomic<bool>* stop_flag = nullptr;
    records::ImprovementSink* improvement_sink = nullptr;
    const AllowedRotations* allowed_rotations = nullptr;
};

}  // namespace tarsk::optimizers
