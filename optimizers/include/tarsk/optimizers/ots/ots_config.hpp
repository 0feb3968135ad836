// Parameter record of the overlap-then-separate optimizer, with its array and strip
// arrangement sections. Declared here, with the engine's records, so that the engine
// configuration can embed it without a dependency cycle. Plain record: copy freely.
#pragma once

#include <atomic>
#include <cstdint>

#include "tarsk/optimizers/optimizer_configs.hpp"
#include "tarsk/records/improvement_sink.hpp"
#include "tarsk/records/order_hint.hpp"

namespace tarsk::nfp {
// The thread-safe cache of no-fit and inner-fit polygons; defined by the geometry library.
class NFPCache;
}  // namespace tarsk::nfp

namespace tarsk::optimizers {

// Array super parts: lattices of copies of one part. The optimizer replaces `spacing` by its
// own before passing the section on.
struct ArrayConfig {
    bool enabled = true;
    std::uint32_t min_quantity = 4;  // fewer copies: no array arrangement
    std::uint32_t max_instances = 50;
    bool lattice_from_nfp = true;
    bool staggered = true;
    std::uint32_t max_vectors = 20;  // NFP vectors per direction considered
    double spacing = 2.0;
    bool score_arrangements = true;
    double score_weight = 0.3;
    std::uint32_t reserved = 20;  // carried, not read
};

// Strip super parts: rows mixing copies of several repeated parts. `spacing` is replaced by
// the optimizer's own before the section is passed on.
struct StripConfig {
    bool enabled = false;
    std::uint32_t min_total_quantity = 6;
    std::uint32_t max_part_types = 8;
    std::uint32_t max_trials = 100;
    double spacing = 2.0;
};

// Overlap-then-separate optimizer. Pointers are not owned; the stop flag is read with atomic
// loads and only ever goes from false to true.
struct OTSConfig {
    std::int32_t initial_layout = 0;  // start layout: 2 random, 1 grid, else greedy orders
    std::uint64_t max_iterations = 50000;
    double move_prob_shift = 0.5;   // band of the separation move (pull once feasible)
    double move_prob_rotate = 0.2;  // band of the rotation move
    double move_prob_swap = 0.15;   // band of the swap move; the rest is the random jump
    double reserved_a = 0.15;       // carried, not read
    double separation_step = 1.0;   // factor on the push vector of the separation move
    double separation_jitter = 0.1;
    bool nfp_separation = true;
    double pair_weight_base = 1.0;
    double outside_weight = 2.0;
    double pair_weight_step = 0.1;  // step of the learned pair-weight increments
    std::uint64_t weight_update_interval = 100;
    double pair_weight_max = 10.0;  // cap of a learned increment
    double initial_temperature = 100.0;
    double min_temperature = 0.1;
    double cooling_factor = 0.999;
    std::uint64_t cooling_interval = 50;
    double feasibility_tolerance = 0.01;
    bool use_local_search = true;            // compaction local search
    std::uint32_t compaction_passes = 15;    // passes of that local search
    double compaction_step = 0.05;           // its initial step fraction
    std::int32_t nfp_guided_max_parts = 20;  // NFP candidates while this few are active
    bool use_squeeze = true;                 // NFP repositioning after each compaction
    std::int32_t squeeze_passes = 10;
    double squeeze_step = 0.05;
    std::int32_t polish_passes = 3;
    bool strip_mode = false;
    double strip_length_factor = 3.0;  // strip length in sheet widths
    double reserved_b = 0.95;          // carried, not read
    double time_limit = 120.0;         // seconds, one run
    std::uint64_t stagnation_limit = 5000;
    bool drop_parts = true;  // drop the worst offenders and reinsert them later
    std::uint64_t delayed_drop_iterations = 5000;
    bool delayed_drop = false;
    double delayed_drop_time_fraction = 0.25;
    bool late_drop = false;
    bool adaptive_moves = true;
    bool ruin_recreate = true;
    std::uint64_t ruin_stagnation = 2000;
    std::int32_t ruin_count = 0;  // handed to the ruin step
    std::uint64_t max_ruin_cycles = 10;
    double reheat_factor = 0.5;
    std::uint64_t runs = 1;  // 2 or more: one asynchronous task per run, seed + run index
    bool use_free_space = true;
    double free_space_cell = 50.0;
    std::int32_t reinsert_attempts = 1;  // read by the reinsertion pass; below 1 counts as 1
    std::uint64_t probe_interval = 500;  // 0 disables the reinsertion probe
    bool pair_arrangements = true;       // pair super parts
    std::uint32_t max_pair_arrangements = 5;
    double pair_area_tolerance = 1.05;
    std::uint32_t max_array_members = 20;
    ArrayConfig array;  // array.enabled switches the array arrangements
    StripConfig strip;
    std::int32_t blf_orderings = 1;  // greedy orders tried by the start; at least 1
    const tarsk::records::OrderHint* order_hint = nullptr;
    const std::atomic<bool>* stop_flag = nullptr;
    records::ImprovementSink* improvement_sink = nullptr;
    const AllowedRotations* allowed_rotations = nullptr;
    tarsk::nfp::NFPCache* nfp_cache = nullptr;  // null computes every polygon afresh
    bool use_circle_covers = false;
    std::int32_t circles_per_part = 8;
    // The separation's sampled moves rank the positions they draw anywhere in the region by
    // the circle sets and measure only the best `screen_keep` of them exactly. Off: on the
    // strip-packing benchmark at 10 s the cheaper moves did not make up for the worse choices
    // (mean ratio 0.950 against 0.958 with every sample measured exactly).
    bool circle_screen = false;
    std::int32_t screen_keep = 4;
    // The separation moves a part that its sampled move leaves overlapping to the best exact
    // contact position near it (contact_candidate_move), in jobs of up to
    // `exact_contacts_max_instances` instances. Off by default: it separates tightly tiled
    // regions that sampled moves do not, but on the benchmark instances it pays on some
    // (shapes1 at 60 s: 0.971 against 0.952) and costs on others (swim: 0.945-0.952 against
    // 0.949-0.979; 13 instances at 10 s: 0.966 against 0.970). Larger jobs compress for as long
    // as they have and gain more from cheaper moves (990 instances of shirts: 86.8 % with the
    // contact moves after 60 s, 87.5 % without).
    bool exact_contacts = false;
    std::uint32_t exact_contacts_max_instances = 200;
    // The separation's sampled moves also try the positions that lay an edge of the part on an
    // opposite edge of a partner (flush_moves). On the strip-packing benchmark, A/B at 20 s
    // (means of 2-6 passes each): jakobs2 0.959 -> 0.976, shapes1 0.976 -> 0.985, mao 0.980 ->
    // 0.991, dagli 0.986 -> 0.994; swim, shapes0 and trousers moved both ways within their
    // noise; 990 instances of shirts after 60 s: 87.9-88.2 % against 87.5-87.7 %. With a part
    // spacing (grown outlines, round corners) it changes nothing measurable.
    bool flush_moves = true;
    double spacing = 2.0;
    double grid_cell = 50.0;  // broad-phase grid of the evaluation
    bool verbose = false;     // "[OTS]" lines on standard error
    std::uint32_t seed = 0;   // 0 = from the clock
};

}  // namespace tarsk::optimizers
