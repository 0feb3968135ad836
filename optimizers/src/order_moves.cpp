/*
 * Random changes to a sequence of indices, and to one part's rotation choice, drawn from the
 * caller's generator. The order moves edit the vector in place and only rearrange its entries, so
 * a permutation stays a permutation. Two of them share one draw of distinct positions, and
 * random_order_move picks among the three. For rotations, allowed_rotation_list turns a table row
 * into a pointer, where null means unrestricted, and draw_different_rotation reads its argument
 * the same way.
 */
#include "tarsk/optimizers/order_moves.hpp"

#include <algorithm>
#include <cassert>

#include "tarsk/optimizers/random.hpp"

namespace tarsk::optimizers {

// Needs m of at least 2, or the second draw has no position to choose from; the moves here check
// the size before calling.
std::pair<std::size_t, std::size_t> draw_distinct_positions(std::mt19937& rng, std::size_t m) {
    assert(m >= 2);
    const std::size_t a = uniform_index(rng, m);
    // One draw over the m - 1 other positions: the same distribution as redrawing until b != a.
    std::size_t b = uniform_index(rng, m - 1);
    // Skips over a: with m = 5 and a = 2, draws 0, 1, 2, 3 become 0, 1, 3, 4.
    if (b >= a) ++b;
    return {a, b};
}

// `to` is the entry's index after the move: in A B C D, moving 0 to 2 gives B C A D, and 2 to 0
// gives C A B D. An index out of range leaves the order as it was.
void move_entry(std::vector<std::uint32_t>& order, std::size_t from, std::size_t to) {
    if (from >= order.size() || to >= order.size() || from == to) return;
    if (from < to) {
        std::rotate(order.begin() + static_cast<std::ptrdiff_t>(from),
                    order.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                    order.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    } else {
        std::rotate(order.begin() + static_cast<std::ptrdiff_t>(to),
                    order.begin() + static_cast<std::ptrdiff_t>(from),
                    order.begin() + static_cast<std::ptrdiff_t>(from) + 1);
    }
}

void swap_move(std::mt19937& rng, std::vector<std::uint32_t>& order) {
    if (order.size() < 2) return;
    const auto [a, b] = draw_distinct_positions(rng, order.size());
    std::swap(order[a], order[b]);
}

void insertion_move(std::mt19937& rng, std::vector<std::uint32_t>& order) {
    if (order.size() < 2) return;
    const auto [a, b] = draw_distinct_positions(rng, order.size());
    move_entry(order, a, b);
}

void reversal_move(std::mt19937& rng, std::vector<std::uint32_t>& order) {
    if (order.size() < 2) return;
    // The two ends may coincide, and the order then stays unchanged.
    const std::size_t a = uniform_index(rng, order.size());
    const std::size_t b = uniform_index(rng, order.size());
    const std::size_t lo = std::min(a, b);
    const std::size_t hi = std::max(a, b);
    std::reverse(order.begin() + static_cast<std::ptrdiff_t>(lo),
                 order.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
}

void random_order_move(std::mt19937& rng, std::vector<std::uint32_t>& order) {
    switch (uniform_index(rng, 3)) {
        case 0:
            swap_move(rng, order);
            break;
        case 1:
            insertion_move(rng, order);
            break;
        default:
            reversal_move(rng, order);
    }
}

const std::vector<std::uint64_t>* allowed_rotation_list(const AllowedRotations* allowed,
                                                        std::uint32_t part) {
    // A part beyond the table and a part with an empty list both count as unrestricted. The
    // pointer leads into the caller's table and lasts only as long as that row.
    if (allowed == nullptr || part >= allowed->size()) return nullptr;
    const auto& list = (*allowed)[part];
    return list.empty() ? nullptr : &list;
}

AllowedRotations deduplicate_allowed_rotations(const AllowedRotations& allowed) {
    AllowedRotations out;
    out.reserve(allowed.size());
    for (const auto& list : allowed) {
        std::vector<std::uint64_t> unique;
        unique.reserve(list.size());
        for (std::uint64_t r : list) {
            if (std::find(unique.begin(), unique.end(), r) == unique.end()) unique.push_back(r);
        }
        // Empty lists are kept too, so rows still match part indices.
        out.push_back(std::move(unique));
    }
    return out;
}

std::optional<std::uint64_t> draw_different_rotation(std::mt19937& rng,
                                                     const std::vector<std::uint64_t>* allowed,
                                                     std::size_t rotation_count,
                                                     std::uint64_t current) {
    if (allowed == nullptr) {
        if (rotation_count < 2) return std::nullopt;
        // A current choice outside the range leaves every index of the range different from it.
        if (current >= rotation_count) return uniform_index(rng, rotation_count);
        std::uint64_t r = uniform_index(rng, rotation_count - 1);
        if (r >= current) ++r;
        return r;
    }
    // A restricted part with a single entry keeps its rotation (the rule for one-entry lists).
    if (allowed->size() < 2) return std::nullopt;
    // Count the entries that differ from the current choice and pick the k-th of them, so that a
    // list of repeated indices cannot keep the draw going forever.
    const auto others = static_cast<std::size_t>(std::count_if(
        allowed->begin(), allowed->end(), [&](std::uint64_t r) { return r != current; }));
    if (others == 0) return std::nullopt;
    // Repeats weigh the draw: with 2, 5, 5, 7 and current 2, k runs over three entries and two of
    // them give 5.
    std::size_t k = uniform_index(rng, others);
    for (std::uint64_t r : *allowed) {
        if (r == current) continue;
        if (k == 0) return r;
        --k;
    }
    return std::nullopt;  // unreachable: k < others
}

}  // namespace tarsk::optimizers
