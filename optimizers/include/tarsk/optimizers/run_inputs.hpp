// What every optimizer run derives from its inputs in the same way: the instance list, the
// working angle list and the rotation count, and the multi-start fields of its configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarsk/optimizers/multi_start.hpp"
#include "tarsk/placement/greedy_result.hpp"

namespace tarsk::placement {

// One entry (p, c) per copy c of each part p < part_count, parts in order; part p has
// quantities[p] copies, or 1 when p is beyond `quantities`; a count of 0 adds nothing. The
// position of an entry is its instance index. Throws std::length_error when the copies exceed
// the 32-bit instance indices.
std::vector<InstanceRef> build_instance_list(std::size_t part_count,
                                             const std::vector<std::uint32_t>& quantities);

// The angle list of a run: `rotations` thinned to at most 24 angles (downsample_angles).
std::vector<double> run_angles(const std::vector<double>& rotations);

// Number of rotation choices over a run's angle list: its length, or 1 when it is empty.
std::size_t rotation_count(const std::vector<double>& angles);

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

}  // namespace tarsk::placement
