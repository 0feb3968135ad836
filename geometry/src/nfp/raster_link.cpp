/*
 * Forwards raster requests with fixed cell limits; no-fit callers choose resolution and tolerance,
 * inner-fit callers neither, and the result or error comes back as the raster code returned it.
 */
#include "raster_link.hpp"

#include "tarsk/raster_minkowski.hpp"

namespace tarsk::nfp::detail {

Result<Polygon> raster_nfp_polygon(const Polygon& fixed, const Polygon& moving, double resolution,
                                   double contour_tolerance) {
    return raster_nfp(fixed, moving, RasterOptions{resolution, 64, 2048, contour_tolerance, true});
}

Result<std::vector<Polygon>> raster_ifp_polygons(const Polygon& container, const Polygon& part) {
    return raster_ifp_pieces(container, part, RasterOptions{4.0, 64, 2048, 0.01, true});
}

}  // namespace tarsk::nfp::detail
