// Which prepared shapes of a run are one outline moved: the decoder places such shapes alike,
// so an order search can tell beforehand that a move changes nothing it would decode.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::optimizers {

// Per part and rotation index (the layout of `shapes`), a class number: two entries share one
// when their shapes are the same hole-free outline up to a translation (the same vertices in the
// same cyclic order, within a rounding tolerance of their size): a rectangle at 0 and 180
// degrees, two parts drawn alike. Shapes with holes, or too few vertices, share a class only
// with themselves.
std::vector<std::vector<std::uint32_t>> congruent_shape_classes(
    const std::vector<std::vector<Polygon>>& shapes);

// The class of the entry at every order position: what the decoder sees of a chromosome.
// Entries naming an instance, part or rotation outside the tables get a class of their own
// (the instance index beyond every real class), so they never compare equal to a real shape.
void order_classes(const std::vector<std::uint32_t>& order,
                   const std::vector<std::uint64_t>& rotations,
                   const std::vector<placement::InstanceRef>& instances,
                   const std::vector<std::vector<std::uint32_t>>& classes,
                   std::vector<std::uint32_t>& out);

// True when the decoder sees the same shape at every order position of `a` and `b` (their
// order_classes are equal): copies of one part exchanged, or a part turned into a rotation of the
// same outline. Copies at the same rotation decode to exactly the same layout; a turn into the
// same outline differs only by the rounding of the turn (the placer may answer that with
// positions a rounding step apart: noise, not a layout worth a decoding). Orders of different
// lengths are never the same. Allocates nothing.
bool same_order_classes(const std::vector<std::uint32_t>& order_a,
                        const std::vector<std::uint64_t>& rotations_a,
                        const std::vector<std::uint32_t>& order_b,
                        const std::vector<std::uint64_t>& rotations_b,
                        const std::vector<placement::InstanceRef>& instances,
                        const std::vector<std::vector<std::uint32_t>>& classes);

}  // namespace tarsk::optimizers
