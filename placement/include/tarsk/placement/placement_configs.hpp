// Parameter records of the placers and placement strategies. They belong to the placement
// library but are declared here, with the engine's records, so that the engine configuration
// can embed them and the placement library can read them without a dependency cycle.
// Plain records: copy freely. Millimetres and radians.
#pragma once

#include <cstdint>
#include <functional>

#include "tarsk/types.hpp"

namespace tarsk::placement {

// Occupancy grid of the bottom-left strategy (a byte raster of the sheet used as a pre-filter).
struct OccupancyGridConfig {
    double resolution = 1.0;  // cells per millimetre
    double spacing = 0.0;     // margin around the container; replaced by set_container's argument
    std::uint64_t batch_chunk = 1024;  // carried, not read
    std::uint64_t threads = 0;         // workers of the parallel loop; 0 = hardware concurrency
    bool parallel = true;              // carried, not read
};

// The bottom-left placement strategy.
struct BottomLeftConfig {
    double spacing = 0.5;  // gap of a contact candidate to the part it touches; grid margin
    double contact_grid_step = 2.0;
    bool prefer_bottom = true;  // bottom-first placement key; false: left-first
    bool contact_around_placed = true;
    std::uint64_t contact_grid_max_points = 500;
    bool adaptive_sampling = true;
    double adaptive_min_step = 1.0;
    double adaptive_coarse_step = 8.0;
    double adaptive_near_distance = 30.0;
    std::uint64_t adaptive_max_points = 1000;
    bool use_occupancy_grid = true;  // the engine overwrites it with its own switch
    OccupancyGridConfig grid;
    std::uint64_t grid_batch_size = 512;   // carried, not read
    std::uint64_t max_grid_checks = 100;   // grid hits verified at most per search pass
    bool nfp_candidates_always = false;    // NFP-boundary candidates for every part
    bool nfp_candidates_nonconvex = true;  // ... only for non-convex parts (fallback case)
    double edge_sample_step = 5.0;
    std::uint64_t max_nfp_candidates = 500;  // per rotation; 0 keeps all
    bool sort_nfp_candidates = true;
    bool filter_dominated = true;
    bool growing_region = false;
    double region_fraction = 0.15;
    double region_growth_step = 50.0;
    // Told min x, min y, max x, max y of the search region whenever it is set up or grown.
    std::function<void(double, double, double, double)> region_callback;
};

// The NFP-guided placement strategy.
struct NFPGuidedConfig {
    std::uint64_t max_results = 10;
    std::uint64_t max_candidates = 100;
    bool use_nfp_cache = true;
    double ifp_sample_step = 20.0;
    bool ifp_vertices_only = false;
    bool nfp_vertex_points = true;
    double grid_step = 20.0;
    bool front_filter = true;
    bool use_occupancy_grid = true;       // overwritten by the engine; this strategy has no grid
    OccupancyGridConfig grid;             // carried, not used by this strategy
    std::uint64_t grid_batch_size = 512;  // carried, not read
    std::uint64_t max_grid_checks = 100;  // carried, not read
};

// The shared greedy bottom-left-fill placer.
struct BLFPlacerConfig {
    double spacing = 0.0;  // half of it widens the broad-phase box; exact tests ignore it
    double min_step = 1.0;
    double step_fraction = 0.1;  // scan step as a fraction of the shape box's shorter side
    bool use_grid = true;
    double max_grid_cell = 50.0;
    bool use_sat = true;  // separating axes for convex hole-free pairs
    bool use_clipper_paths = true;
    bool remember_failures = true;  // (part, rotation) pairs that found no position
    bool area_precheck = true;
    bool check_deadline = true;
    bool single_rotation = true;  // only each instance's chosen rotation
    bool verify_with_clipper = false;
    double verify_min_area = 0.1;  // mm^2 counted as a collision by the verification
    bool adaptive_step = false;
    double adaptive_threshold = 0.5;
    double adaptive_shrink = 0.25;
    bool retry_unplaced = false;
    std::int32_t retry_passes = 1;
    // A found position slides down, then left, into contact (bisection below one scan step):
    // the scan tries positions a step apart (besides the boxes' resting coordinates), so an
    // irregular outline would stop up to a step short of its neighbours.
    bool slide_to_contact = true;
};

// Options of the NFP-guided greedy placer and its position search.
struct NFPGreedyOptions {
    double spacing = 2.0;
    double grid_step = 5.0;         // grid scan when no other candidate survives
    bool try_all_rotations = true;  // axis-aligned angles first; false: the chosen rotation only
    tarsk::Vec2 gravity{0.0, 1.0};  // a smaller dot product with the box centre scores better
    double gravity_weight = 0.7;    // clamped to [0, 1] by the placer
    bool precompute_nfps = false;
    bool fill_holes = false;
    double min_hole_area = 100.0;
    double fill_ratio = 0.85;  // part area / hole area at most
    bool use_free_region = true;
    bool refine = false;
    double refine_initial_step = 5.0;
    double refine_min_step = 0.1;
    std::int32_t refine_max_iterations = 20;
};

}  // namespace tarsk::placement
