// Small helpers shared by the sampling strategies.
#pragma once

#include <cmath>
#include <cstddef>

#include "tarsk/polygon.hpp"

namespace tarsk::placement::detail {

// Most candidate positions a strategy samples on one sheet.
inline constexpr std::size_t kGridCap = 1000000;

// The part turned by `a` radians about the origin (a copy; tiny angles are left unturned).
inline Polygon rotated_copy(const Polygon& part, double a) {
    Polygon r = part;
    if (std::fabs(a) >= 1e-6) r.rotate(a);
    return r;
}

}  // namespace tarsk::placement::detail
