// Internal seam between the exact no-fit / inner-fit code and the raster approximations.
#pragma once

#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp::detail {

// Raster no-fit polygon fixed (+) (-moving) with the given cells per millimetre and contour
// tolerance (64..2048 cells per axis, holes kept).
Result<Polygon> raster_nfp_polygon(const Polygon& fixed, const Polygon& moving, double resolution,
                                   double contour_tolerance);

// Raster inner-fit region of part in container (4 cells per millimetre, holes kept): every
// separate piece, largest first.
Result<std::vector<Polygon>> raster_ifp_polygons(const Polygon& container, const Polygon& part);

}  // namespace tarsk::nfp::detail
