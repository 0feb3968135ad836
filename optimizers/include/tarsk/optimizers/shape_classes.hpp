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

}  // namespace tarsk::optimizers
