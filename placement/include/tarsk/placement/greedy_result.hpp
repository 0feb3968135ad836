// Records shared by the greedy placers: the instance list entry and the result of one pass.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

// One part copy of a problem: the instance list holds one per copy, and part orders and
// rotation choices index that list.
struct InstanceRef {
    std::uint32_t part = 0;      // index into the part list
    std::uint32_t instance = 0;  // copy number of that part
    bool operator==(const InstanceRef&) const = default;
};

// The layout of one greedy pass on one sheet. Area and box include the pre-placed obstacles,
// so with obstacles the box is not empty even without placements.
struct GreedyPlacementResult {
    std::vector<tarsk::records::Placement> placements;  // in placing order
    std::uint64_t placed_count = 0;                     // placements.size()
    double placed_area = 0.0;                           // mm^2
    BBox bbox;                                          // empty when nothing is stored
};

}  // namespace tarsk::placement
