// Shape grouping of the engine pipeline: instances whose outlines have the same shape, found
// by the translation-invariant shape hash and, when asked, an exact geometric comparison.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "tarsk/polygon.hpp"

namespace tarsk::nestengine {

inline constexpr std::uint32_t kNoShapeGroup = std::numeric_limits<std::uint32_t>::max();

struct ShapeGroup {
    std::uint32_t index = 0;
    std::uint64_t shape_hash = 0;
    std::uint32_t representative = 0;    // part id (or outline position) of the first member
    std::vector<std::uint32_t> members;  // one entry per member instance
};

struct ShapeGroups {
    std::vector<ShapeGroup> groups;
    // Indexed by part id (or outline position): the group holding it, kNoShapeGroup for an id
    // that no instance carries.
    std::vector<std::uint32_t> group_of_part;
    std::uint64_t group_count = 0;
    std::uint64_t instance_count = 0;
};

// Made for one call.
struct ShapeGrouper {
    double tolerance = 1e-7;
    bool exact = true;  // split equal hashes by Polygon::same_shape_as

    // Groups over (part id, outline) instances; members and the group-of list are part ids.
    ShapeGroups group(const std::vector<std::pair<std::uint32_t, tarsk::Polygon>>& instances) const;
    // Groups over outlines; members and the group-of list are positions.
    ShapeGroups group_outlines(const std::vector<tarsk::Polygon>& outlines) const;
};

// Every instance a group of its own (grouping switched off).
ShapeGroups ungrouped_shapes(
    const std::vector<std::pair<std::uint32_t, tarsk::Polygon>>& instances);

}  // namespace tarsk::nestengine
