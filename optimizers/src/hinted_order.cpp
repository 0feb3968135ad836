/*
 * Turns a caller's hint, a list of part ids with preferred angles, into a start order for the
 * search. The order holds one entry per part instance, while rotations are indexed by instance
 * number and not by position in the order. hinted_start is strict where initial_order_from_hint is
 * lenient: it gives up on a result that is not a complete permutation of n instances.
 */
#include "tarsk/optimizers/hinted_order.hpp"

#include <cmath>
#include <limits>

#include "tarsk/kernel.hpp"
#include "tarsk/optimizers/chromosome.hpp"

namespace tarsk::optimizers {

// Ties go to the lowest index. An empty list also gives 0, so the caller must check the index
// before using it.
std::size_t nearest_angle_index(double angle, const std::vector<double>& angles) {
    double best_distance = 1e30;
    std::size_t best = 0;
    for (std::size_t i = 0; i < angles.size(); ++i) {
        // On the circle, whatever whole turns either angle carries.
        const double d = angle_between(angles[i], angle);
        if (d < best_distance) {  // a NaN distance never wins
            best_distance = d;
            best = i;
        }
    }
    return best;
}

HintedOrder initial_order_from_hint(const records::OrderHint& hint,
                                    const std::vector<std::uint32_t>& quantities,
                                    const std::vector<double>& angles) {
    HintedOrder out;
    if (hint.part_order.empty()) return out;

    // Instances are numbered part by part: quantities {2, 3} give offsets {0, 2}, so a part_order
    // of {1, 0} yields the order 2, 3, 4, 0, 1.
    std::vector<std::uint64_t> offset(quantities.size(), 0);
    std::uint64_t total = 0;
    for (std::size_t p = 0; p < quantities.size(); ++p) {
        offset[p] = total;
        total += quantities[p];
    }
    // Instance numbers are stored in 32 bits, so a larger total returns the empty result before
    // any allocation.
    if (total > std::numeric_limits<std::uint32_t>::max()) return out;

    out.order.reserve(static_cast<std::size_t>(total));
    out.rotations.assign(static_cast<std::size_t>(total), 0);
    // A part listed twice would repeat its instances and leave others out: an order that is
    // not a permutation, which the crossover and move operators cannot work with.
    std::vector<bool> listed(quantities.size(), false);
    for (std::uint32_t p : hint.part_order) {
        if (p >= quantities.size() || listed[p]) continue;
        listed[p] = true;
        const double preferred = p < hint.preferred_angles.size() ? hint.preferred_angles[p] : 0.0;
        const std::uint64_t r = nearest_angle_index(preferred, angles);
        for (std::uint32_t c = 0; c < quantities[p]; ++c) {
            const auto h = static_cast<std::uint32_t>(offset[p] + c);
            out.order.push_back(h);
            out.rotations[h] = r;
        }
    }
    return out;
}

std::optional<tarsk::optimizers::HintedOrder> hinted_start(
    const tarsk::records::OrderHint* hint, const std::vector<std::uint32_t>& quantities,
    const std::vector<double>& angles, std::size_t n, std::size_t rotation_count) {
    if (hint == nullptr) return std::nullopt;
    auto hinted = tarsk::optimizers::initial_order_from_hint(*hint, quantities, angles);
    // A hint that leaves out a part with a nonzero quantity fails here, because its order is
    // shorter than n.
    if (hinted.rotations.size() != n || !is_permutation_order(hinted.order, n)) {
        return std::nullopt;
    }
    for (auto& r : hinted.rotations) {
        if (r >= rotation_count) r = 0;
    }
    return hinted;
}

}  // namespace tarsk::optimizers
