// Selections shared by the no-fit and inner-fit computations (the finiteness checks and angle
// helpers are the kernel's, tarsk/kernel.hpp).
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp::detail {

// Index of the piece with the largest area (the first on ties; 0 when there is none or no
// area compares, e.g. all NaN). A Boolean result is split this way into the main polygon and
// its side components.
inline std::size_t largest_area_index(const std::vector<Polygon>& pieces) {
    std::size_t best = 0;
    double best_area = -1.0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const double a = pieces[i].area();
        if (a > best_area) {
            best_area = a;
            best = i;
        }
    }
    return best;
}

}  // namespace tarsk::nfp::detail
