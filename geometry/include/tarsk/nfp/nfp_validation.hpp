// Clean-up and acceptance test of raw no-fit polygons before compute_nfp hands them out:
// near-duplicate and collinear vertices go, rings turn counter-clockwise, self-intersections
// are resolved by a union. Pure functions, safe on any number of threads.
#pragma once

#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp {

// Cleans the main polygon (an error rejects the record) and every hole and component polygon
// (failures are dropped). On success the argument's contents are moved into the result; on
// failure the argument is unchanged. `extra_points` is never touched.
Result<NFPResult> validate_nfp(NFPResult& result);

// cleanup_polygon plus the vertex, area and self-intersection checks of one polygon.
Result<Polygon> sanitize_nfp_polygon(const Polygon& polygon);

// Outer ring without near-duplicates (1e-6 mm) and collinear vertices, counter-clockwise,
// holes dropped. Rings below 3 vertices come back unchanged.
Polygon cleanup_polygon(const Polygon& polygon);

}  // namespace tarsk::nfp
