// The moves that every order-based optimizer applies to a candidate: swap, insertion and reversal
// of the instance order, and the redraw of one instance's rotation choice.
// Every draw is bounded: a move never loops waiting for a random value that may not come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "tarsk/optimizers/optimizer_configs.hpp"  // AllowedRotations

namespace tarsk::optimizers {

// Two distinct uniform positions in [0, m); m must be at least 2.
std::pair<std::size_t, std::size_t> draw_distinct_positions(std::mt19937& rng, std::size_t m);

// Moves the entry at `from` so that it ends at position `to`; the entries between shift by one.
// Positions out of range leave the order unchanged.
void move_entry(std::vector<std::uint32_t>& order, std::size_t from, std::size_t to);

// Exchanges two distinct random entries; fewer than 2 entries: no change.
void swap_move(std::mt19937& rng, std::vector<std::uint32_t>& order);

// Takes a random entry out and puts it back at another random position; fewer than 2 entries:
// no change.
void insertion_move(std::mt19937& rng, std::vector<std::uint32_t>& order);

// Reverses the inclusive range between two independent random positions; fewer than 2 entries:
// no change.
void reversal_move(std::mt19937& rng, std::vector<std::uint32_t>& order);

// One of the three moves above, drawn uniformly (one draw, then the move's own draws).
void random_order_move(std::mt19937& rng, std::vector<std::uint32_t>& order);

// The allowed list of `part`, or null when the part may take any rotation index (no table, a part
// beyond the table, or an empty list).
const std::vector<std::uint64_t>* allowed_rotation_list(const AllowedRotations* allowed,
                                                        std::uint32_t part);

// A copy of `allowed` with repeated indices removed from every list (first occurrence kept, order
// otherwise unchanged). Optimizers apply it once per run so that a list such as {2, 2} counts as
// one choice.
AllowedRotations deduplicate_allowed_rotations(const AllowedRotations& allowed);

// A rotation choice that differs from `current`, drawn uniformly from `allowed` (when non-null)
// or from [0, rotation_count). Empty when no different choice exists or the move does not apply
// (an allowed list of fewer than 2 entries, every entry equal to `current`, fewer than 2
// rotations). Takes exactly one draw whatever the list holds.
std::optional<std::uint64_t> draw_different_rotation(std::mt19937& rng,
                                                     const std::vector<std::uint64_t>* allowed,
                                                     std::size_t rotation_count,
                                                     std::uint64_t current);

}  // namespace tarsk::optimizers
