// The candidate solution of every layout optimizer: an order of the part instances and one
// rotation choice per instance, with the layout of its last evaluation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::optimizers {

// A plain value, copied and moved member-wise. Every change of `order` or `rotations` must clear
// `evaluated`; an evaluation sets it together with `fitness` and `placements`.
struct Chromosome {
    std::vector<std::uint32_t> order;      // instance indices in decoding order
    std::vector<std::uint64_t> rotations;  // rotation choice per instance, by instance index
    double fitness = 0.0;  // score of the last evaluation; its sign is the optimizer's convention
    bool evaluated = false;
    std::vector<tarsk::records::Placement> placements;  // last evaluated layout, placing order
    // The genetic search with the no-fit decoder: decode over every allowed rotation next time
    // (the decoder picks each part's turn), not only at the genes' rotations.
    bool decode_every_rotation = false;
};

// True when `order` holds n entries forming a permutation of 0 .. n-1.
bool is_permutation_order(const std::vector<std::uint32_t>& order, std::size_t n);

// True when the chromosome fits an instance list of n entries: n rotations and an order that is a
// permutation of 0 .. n-1.
bool is_valid_chromosome(const Chromosome& c, std::size_t n);

// Makes `c` valid for n instances: resizes order and rotations to n (new entries 0), keeps the
// first occurrence of every in-range order entry where it stands, and fills the other positions
// with the missing instance indices, shuffled with `rng`. Clears `evaluated`. Rotation choices
// are not range-checked here.
void repair_chromosome(Chromosome& c, std::size_t n, std::mt19937& rng);

// A decoder that chose the rotations itself: sets the rotation choice of every instance that
// `placements` holds to the index of its placement's angle in `angles` (an exact match; the
// decoders write the list's angle), so that the chromosome describes the layout it decoded to.
// `instances` is the run's instance list. Instances not placed, angles not in the list and
// out-of-range entries keep their choice; `evaluated` is left as it is.
void adopt_placed_rotations(Chromosome& c, const std::vector<placement::InstanceRef>& instances,
                            const std::vector<double>& angles);

// With the NFP decoder: the share of new candidates decoded over every rotation their parts may
// take (they then adopt the chosen rotations); the others are decoded at their own rotation
// choices, which is faster and lets rotation moves matter.
inline constexpr double kEveryRotationShare = 0.25;

}  // namespace tarsk::optimizers
