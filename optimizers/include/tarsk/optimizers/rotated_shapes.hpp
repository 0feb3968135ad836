// The rotated-shape table of an optimizer run and the rotation choices derived from it, plus the
// run clock helpers that the order-based optimizers share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tarsk/clock.hpp"
#include "tarsk/polygon.hpp"

namespace tarsk::optimizers {

// Per part and angle (in list order): a copy of the part when |angle| < 1e-9, else the part
// turned about its outer-ring centroid. A part without vertices gets plain copies.
std::vector<std::vector<Polygon>> prepare_rotated_shapes(const std::vector<Polygon>& parts,
                                                         const std::vector<double>& angles);

// Per part, one bit per rotation index: the prepared shape is convex (Polygon::is_convex).
std::vector<std::vector<bool>> convexity_lists(const std::vector<std::vector<Polygon>>& shapes);

// The rotation index whose rotated shape has the smallest box area (width x height), among the
// entries of `allowed` (when non-null; entries beyond the shape list skipped) or among the first
// min(rotation_count, shapes.size()) indices. Ties keep the earlier candidate. Empty when no
// candidate exists.
std::optional<std::uint64_t> smallest_box_rotation(const std::vector<Polygon>& shapes,
                                                   const std::vector<std::uint64_t>* allowed,
                                                   std::size_t rotation_count);

// The steady-clock nanosecond at which a run started at `start_ns` with `time_limit` seconds
// ends. A non-positive or NaN limit ends the run at its start; a huge or infinite one is capped
// at about a century instead of overflowing.
std::int64_t run_deadline_ns(std::int64_t start_ns, double time_limit);

// True when `flag` is set (a null flag is never set).
inline bool stop_requested(const std::atomic<bool>* flag) {
    return flag != nullptr && flag->load(std::memory_order_relaxed);
}

}  // namespace tarsk::optimizers
