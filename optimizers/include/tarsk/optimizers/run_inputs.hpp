// What every optimizer run derives from its inputs in the same way: the instance list, the
// working angle list and the rotation count, and the multi-start fields of its configuration.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarsk/optimizers/multi_start.hpp"
#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::optimizers {

// One entry (p, c) per copy c of each part p < part_count, parts in order; part p has
// quantities[p] copies, or 1 when p is beyond `quantities`; a count of 0 adds nothing. The
// position of an entry is its instance index. Throws std::length_error when the copies exceed
// the 32-bit instance indices.
std::vector<placement::InstanceRef> build_instance_list(
    std::size_t part_count, const std::vector<std::uint32_t>& quantities);

// The angle list of a run: `rotations` thinned to at most 24 angles (downsample_angles).
std::vector<double> run_angles(const std::vector<double>& rotations);

// Number of rotation choices over a run's angle list: its length, or 1 when it is empty.
std::size_t rotation_count(const std::vector<double>& angles);

// The shapes a run decodes with, prepared once per solve and shared, read-only, by every
// decoder, chromosome and thread of the run: the run's angle list (already thinned: a run given
// this table takes the list as it is) and, per part and angle, the outline turned about its
// centroid (prepare_rotated_shapes) with its convexity bit.
struct PreparedShapes {
    std::vector<double> angles;
    std::vector<std::vector<Polygon>> shapes;
    std::vector<std::vector<bool>> convexity;

    // True when the table was made for `part_count` parts (one row of angles.size() each).
    bool fits(std::size_t part_count) const;
};

// Builds the table for `parts` over `angles` (taken as they are, not thinned).
std::shared_ptr<const PreparedShapes> prepare_shapes(const std::vector<Polygon>& parts,
                                                     const std::vector<double>& angles);

// What a solve hands every run of an optimizer besides its configuration record: the shapes it
// prepared once (null: the run prepares its own from the parts and angles it is given) and the
// time point by which the optimizer must be done (the solve's deadline less the finishing
// steps' share), on the steady clock. A run stops at the earlier of this and its own time
// limit, so runs that start late (more runs than worker threads) still end with the solve.
struct RunShare {
    std::shared_ptr<const PreparedShapes> shapes;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    // `shapes` when it was made for `part_count` parts, else null.
    std::shared_ptr<const PreparedShapes> shapes_for(std::size_t part_count) const {
        return shapes != nullptr && shapes->fits(part_count) ? shapes : nullptr;
    }
    // The deadline in steady-clock nanoseconds (the placers' unit), capped at `own_ns`.
    std::int64_t deadline_ns(std::int64_t own_ns) const;
};

// Number of tables prepare_shapes has built in this process (for tests that check a solve
// prepares its shapes once).
std::uint64_t prepared_shape_tables_built();

// The multi-start fields (runs, threads, seed, stop_flag) of an optimizer configuration. A
// signed seed is taken modulo 2^32.
template <class Config>
MultiStartSettings multi_start_settings(const Config& config) {
    MultiStartSettings s;
    s.runs = config.runs;
    s.threads = config.threads;
    s.seed = static_cast<std::uint32_t>(config.seed);
    s.stop_flag = config.stop_flag;
    return s;
}

}  // namespace tarsk::optimizers
