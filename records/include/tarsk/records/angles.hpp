// Thinning of rotation-angle lists shared by the greedy run and every optimizer.
#pragma once

#include <cstddef>
#include <vector>

namespace tarsk::records {

// The placers and optimizers work with at most this many rotation angles.
inline constexpr std::size_t kMaxWorkingAngles = 24;

// At most n angles taken evenly from `angles`: when n is below the list's size, element i is
// angles[min(floor(i * size / n), size - 1)] (the step computed in floating point), so 36
// angles thinned to 24 keep the indices floor(1.5 i). Otherwise a copy of the list; n = 0
// with a non-empty list gives an empty list. Pure; any thread.
std::vector<double> downsample_angles(const std::vector<double>& angles, std::size_t n);

}  // namespace tarsk::records
