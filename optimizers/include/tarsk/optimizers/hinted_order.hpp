// Start orders taken from the engine's order hint (its part-similarity analysis), and the
// angle lookup behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tarsk/records/order_hint.hpp"

namespace tarsk::optimizers {

// An instance order with one rotation choice per instance (indexed by instance index).
struct HintedOrder {
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> rotations;
};

// Index of the angle in `angles` closest to `angle` on the circle (for inputs within one turn of
// each other); the earlier index on ties; 0 for an empty list or a non-finite angle.
std::size_t nearest_angle_index(double angle, const std::vector<double>& angles);

// The instance order that the hint suggests: the copies of each listed part, in the hint's part
// order, each with the angle index nearest to the part's preferred angle (0 when the hint has no
// angle for it). Instance indices are counted over `quantities` (part p's first copy is the sum
// of the quantities before p). Parts beyond `quantities`, and parts the hint lists again, are
// skipped, so the order never repeats an instance; parts the hint omits contribute nothing, so
// the order can be shorter than the instance list. An empty part order, or more instances than
// 32-bit indices can address, gives an empty result.
HintedOrder initial_order_from_hint(const records::OrderHint& hint,
                                    const std::vector<std::uint32_t>& quantities,
                                    const std::vector<double>& angles);

// The hinted start for an instance list of n entries, or nothing when there is no hint or its
// order is not a permutation of 0 .. n-1 with n rotation choices; callers then fall back to their
// own start rule. Rotation choices at or beyond `rotation_count` are replaced by 0.
std::optional<tarsk::optimizers::HintedOrder> hinted_start(
    const tarsk::records::OrderHint* hint, const std::vector<std::uint32_t>& quantities,
    const std::vector<double>& angles, std::size_t n, std::size_t rotation_count);

}  // namespace tarsk::optimizers
