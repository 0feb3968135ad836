// The configuration of one solve (EngineConfig), the nesting manager's own switches
// (ManagerOptions) and the presets the AUTO selector starts from.
// Plain records: copy freely. Seconds for time limits, millimetres for lengths.
#pragma once

#include <cstdint>
#include <numbers>
#include <vector>

#include "tarsk/optimizers/optimizer_configs.hpp"
#include "tarsk/optimizers/ots/ots_config.hpp"
#include "tarsk/placement/placement_configs.hpp"

namespace tarsk::nestengine {

// The optimization mode of a solve (EngineConfig::mode). The underlying type holds any 32-bit
// value: PIPELINE and every other value above HYBRID run the strategy pipeline, with the
// placement strategy EngineConfig::placement_mode picks.
//
//   mode                 runs                                   placer
//   AUTO                 the mode select_strategy picks         that mode's
//   GREEDY               run_greedy_blf + solve_multi_sheet     bottom-left (BLFPlacer)
//   GA, SA               run_order_optimizer_mode               bottom-left, or the NFP decoder
//   LAHC, TABU, ILS,     run_order_optimizer_mode               (optimizer section's decoder)
//   MEMETIC
//   OTS, TOURNAMENT,     run_ots_mode                           overlap-then-separate on the
//   HYBRID                                                      collision engine (Layout)
//   PIPELINE (> 10)      NestingEngine::solve                   placement_mode's strategy
//
// Every mode runs on the solve's run control: one stop flag (NestingManager::cancel), one
// deadline (time_limit plus the finishing share) and one progress sink that reaches the
// improvement callback and never goes backwards.
enum class OptimizationMode : std::uint32_t {
    AUTO = 0,
    GREEDY = 1,
    GA = 2,
    SA = 3,
    OTS = 4,
    LAHC = 5,
    TABU = 6,
    ILS = 7,
    MEMETIC = 8,
    TOURNAMENT = 9,
    HYBRID = 10,
    PIPELINE = 11,  // the strategy pipeline; so does any value above it
};

// Hole-stock filling of the engine pipeline: parts placed inside the holes of other parts.
struct HoleStockConfig {
    double min_hole_area = 100.0;
    double min_hole_part_ratio = 0.5;
    double fill_ratio = 0.9;
    double clearance = 2.0;           // kept between a part and the hole's edge
    std::int32_t rotation_count = 4;  // equal steps over the full turn
    bool reserved_flag = true;        // carried, not read
    bool sort_holes = true;           // largest hole first
    bool sort_parts = true;           // largest part first
};

// Settings of the engine pipeline's own NFP cache; the engine copies them field by field into
// the cache's configuration when it builds the cache.
struct NFPCacheSettings {
    std::uint64_t max_entries = 1000;
    std::uint64_t max_memory_mb = 512;
    double high_water = 0.9;
    std::uint16_t rotation_buckets = 24;
};

// The configuration of one solve: mode, time budget, pipeline switches and one parameter
// section per optimizer. The manager fills the optimizers' pointer fields in its own copy.
struct EngineConfig {
    bool enable_grouping = true;
    double grouping_tolerance = 1e-7;
    bool enable_part_in_part = true;
    std::uint32_t part_in_part_depth = 2;
    double part_in_part_min_area = 100.0;
    bool enable_hole_stock = true;
    HoleStockConfig hole_stock;
    std::uint32_t sort_mode = 0;
    bool use_occupancy_grid = true;  // copied into both strategy sections when built
    tarsk::placement::BottomLeftConfig bottom_left;
    tarsk::placement::NFPGuidedConfig nfp_guided;
    std::uint32_t placement_mode = 0;  // 1 NFP-guided, 2 hybrid, else bottom-left
    NFPCacheSettings nfp_cache;
    bool enable_warmup = false;
    std::uint64_t warmup_shapes = 20;
    // Angles of the NFP cache warm-up; not the problem's rotation list.
    std::vector<double> rotations{0.0, std::numbers::pi / 2.0, std::numbers::pi,
                                  3.0 * std::numbers::pi / 2.0};
    bool enable_compaction = false;
    bool enable_early_reorder = true;
    std::uint64_t reorder_min_placed = 5;
    double reorder_free_fraction = 0.3;
    OptimizationMode mode = OptimizationMode::GREEDY;
    tarsk::optimizers::GeneticConfig genetic;
    tarsk::optimizers::SimulatedAnnealingConfig annealing;
    tarsk::optimizers::OTSConfig ots;
    tarsk::optimizers::LAHCConfig lahc;
    tarsk::optimizers::TabuSearchConfig tabu;
    tarsk::optimizers::ILSConfig ils;
    tarsk::optimizers::MemeticConfig memetic;
    double hybrid_sa_fraction = 0.3;  // share of time_limit for the annealing phase of HYBRID
    bool enable_shape_signatures = false;
    bool enable_similarity = false;
    double time_limit = 60.0;        // overall budget; caps every optimizer's own limit
    std::uint64_t max_sheets = 100;  // sheet limit of the engine pipeline
    bool enable_progress = true;
};

// The nesting manager's own switches; the manager copies them once at construction.
struct ManagerOptions {
    bool solution_cache_enabled = false;
    bool greedy_floor_enabled = true;
    double greedy_floor_min_time = 2.0;  // seconds of EngineConfig::time_limit
    bool multi_sheet_enabled = false;
    std::uint64_t max_sheets = 10;  // sheet limit of the multi-sheet solve
    bool nfp_greedy_enabled = false;
    bool raster_enabled = false;
    double raster_cell_size = 1.0;
    std::uint64_t nfp_greedy_orders = 1;
    double nfp_greedy_time_limit = 0.0;  // seconds; 0 = none
    bool gap_relocation_enabled = true;
    bool envelope_shrink_enabled = true;
    bool rotation_refinement_enabled = true;
    bool notch_filling_enabled = true;
    double notch_length_fraction = 0.01;
    double notch_area_fraction = 0.01;
    bool simplification_enabled = true;
    double simplification_tolerance = 0.5;
    double gravity_direction_x = 0.0;
    double gravity_direction_y = 1.0;
    double gravity_weight = 0.7;
    std::uint32_t gravity_preset = 0;  // the application's preset; the engine does not read it
    bool hole_filling_enabled = false;
    double min_hole_area = 100.0;
    double max_hole_fill_ratio = 0.85;
    bool nfp_free_region_candidates = true;
    bool nfp_refine_position = false;
    std::uint64_t nfp_greedy_batch_size = 4;
    bool validation_enabled = true;
    bool monotonic_progress = true;
    bool verbose = false;
};

// Presets of the AUTO selector. Each starts from the EngineConfig defaults and sets what its
// line says, even where that equals the default.

// GREEDY with NFP-cache warm-up and no NFP-boundary candidates in the bottom-left strategy.
EngineConfig make_greedy_preset();
// LAHC, 30 s, 50000 iterations.
EngineConfig make_lahc_preset();
// Tabu search, 30 s, 50000 iterations.
EngineConfig make_tabu_preset();
// ILS, 30 s, 1000 iterations.
EngineConfig make_ils_preset();
// Memetic, 120 s, population 20, 200 generations.
EngineConfig make_memetic_preset();
// LAHC racing overlap-then-separate, overall 60 s, with longer-running sections for both.
EngineConfig make_tournament_preset();

}  // namespace tarsk::nestengine
