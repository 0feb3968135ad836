// Inner-fit regions: where a part's reference point may go so that the whole part stays inside
// a container (a sheet or any region). Exact for convex containers, raster-approximated for
// others. Pure functions, safe on any number of threads.
#pragma once

#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp {

// The inner-fit region. Errors only for unusable input (empty or non-finite rings); a part
// that fits nowhere is a value with `valid` false.
Result<IFPResult> compute_ifp(const Polygon& container, const Polygon& part);

// Exact region of a convex part in a convex container; NoIntersection "Part does not fit
// inside container" when it has no area.
Result<Polygon> convex_ifp(const Polygon& container, const Polygon& part);

// The clipping step of convex_ifp without its area test (may return a degenerate ring).
Result<Polygon> convex_ifp_polygon(const Polygon& container, const Polygon& part);

}  // namespace tarsk::nfp
