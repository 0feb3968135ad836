/*
 * Checks, repairs and updates chromosomes, which pair an order of instance indices with one
 * rotation index per instance. The repair restores exactly what the validity test asks for: n
 * distinct values below n, and n rotations. Neither looks at the range of the rotation values.
 * After a decoding, the angles found in the placements can be written back as rotation choices.
 */
#include "tarsk/optimizers/chromosome.hpp"

#include <algorithm>

namespace tarsk::optimizers {

// With length n, no repeat and no value of n or above, every value below n must occur, so no
// search for missing ones is needed.
bool is_permutation_order(const std::vector<std::uint32_t>& order, std::size_t n) {
    if (order.size() != n) return false;
    std::vector<bool> seen(n, false);
    for (std::uint32_t v : order) {
        if (v >= n || seen[v]) return false;
        seen[v] = true;
    }
    return true;
}

bool is_valid_chromosome(const Chromosome& c, std::size_t n) {
    return c.rotations.size() == n && is_permutation_order(c.order, n);
}

void repair_chromosome(Chromosome& c, std::size_t n, std::mt19937& rng) {
    // Padding adds zeros, which are repeats when 0 is already present. With n = 4, {2, 2, 7}
    // becomes {2, 2, 7, 0}: positions 1 and 2 are bad and receive 1 and 3 in random order.
    c.order.resize(n, 0);
    c.rotations.resize(n, 0);
    std::vector<bool> seen(n, false);
    std::vector<std::size_t> bad_positions;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = c.order[i];
        if (v < n && !seen[v]) {
            seen[v] = true;
        } else {
            bad_positions.push_back(i);
        }
    }
    std::vector<std::uint32_t> missing;
    missing.reserve(bad_positions.size());
    for (std::size_t v = 0; v < n; ++v) {
        if (!seen[v]) missing.push_back(static_cast<std::uint32_t>(v));
    }
    std::shuffle(missing.begin(), missing.end(), rng);
    // n positions hold n - |missing| distinct kept values, so both lists have the same length.
    for (std::size_t k = 0; k < bad_positions.size(); ++k) c.order[bad_positions[k]] = missing[k];
    c.evaluated = false;
}

void adopt_placed_rotations(Chromosome& c, const std::vector<placement::InstanceRef>& instances,
                            const std::vector<double>& angles) {
    // Instance index of copy 0 of each part (the list holds each part's copies together, in
    // copy order); the lookup is confirmed against the list.
    std::vector<std::size_t> first;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const std::uint32_t p = instances[i].part;
        if (p >= first.size()) first.resize(static_cast<std::size_t>(p) + 1, instances.size());
        if (first[p] == instances.size()) first[p] = i;
    }
    for (const tarsk::records::Placement& pl : c.placements) {
        if (pl.part_id >= first.size() || first[pl.part_id] == instances.size()) continue;
        const std::size_t idx = first[pl.part_id] + pl.instance;
        if (idx >= instances.size() || idx >= c.rotations.size()) continue;
        if (instances[idx].part != pl.part_id || instances[idx].instance != pl.instance) continue;
        // Exact comparison: a rotation that is not bit for bit a value of this list leaves the old
        // choice in place.
        const auto it = std::find(angles.begin(), angles.end(), pl.rotation);
        if (it != angles.end()) c.rotations[idx] = static_cast<std::uint64_t>(it - angles.begin());
    }
}

}  // namespace tarsk::optimizers
