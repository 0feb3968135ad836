#include "raster_link.hpp"

namespace tarsk::nfp::detail {

Result<Polygon> raster_nfp_polygon(const Polygon&, const Polygon&, double, double) {
    return Result<Polygon>::from_error(ErrorCode::OperationFailed,
                                       "Raster Minkowski sum is not available");
}

Result<Polygon> raster_ifp_polygon(const Polygon&, const Polygon&) {
    return Result<Polygon>::from_error(ErrorCode::OperationFailed,
                                       "Raster inner-fit region is not available");
}

}  // namespace tarsk::nfp::detail
