// Raster approximations of Minkowski sums (no-fit polygons) and inner-fit regions: polygons
// are filled into bit rasters, dilated or eroded by the other polygon's raster and traced back.
// The fall-back when exact methods are unavailable or fail; accuracy is about one cell.
// Pure functions: every call works on rasters of its own, so any number may run at once.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp {

// Hard ceiling on cells per axis whatever the options ask for (a raster of 8192 x 8192 bits
// is 8 MiB); keeps hostile options from turning into huge allocations.
inline constexpr std::int32_t kRasterCellsLimit = 8192;

struct RasterOptions {
    // Wanted cells per millimetre; the first cell size tried is 1 / max(0.01, resolution).
    double resolution = 4.0;
    // Smallest and largest number of cells per axis (max_cells is capped at kRasterCellsLimit,
    // min_cells at max_cells, both at least 1).
    std::int32_t min_cells = 64;
    std::int32_t max_cells = 2048;
    // Simplification tolerance (mm) of the traced contours; at least 1e-6 is used.
    double contour_tolerance = 0.01;
    // true: further contours whose centroid lies inside the result become its holes.
    bool keep_holes = true;
};

// A raster grid in world coordinates: origin is cell (0, 0)'s sample.
struct RasterGrid {
    Vec2 origin;
    double cell_size = 1.0;
    std::int32_t columns = 0;
    std::int32_t rows = 0;
};

// Cell size and counts for a region of width x height mm at `origin`: about `resolution`
// cells per mm, but never fewer than min_cells nor more than max_cells per axis.
RasterGrid size_raster_grid(double width, double height, Vec2 origin, const RasterOptions& options);

// Approximate a (+) b with b's coordinate origin as its reference point. The result is the
// largest traced piece, counter-clockwise, with clockwise holes when keep_holes is set.
// InvalidGeometry for an empty outer ring or non-finite coordinates; OperationFailed when no
// contour is left.
Result<Polygon> raster_minkowski_sum(const Polygon& a, const Polygon& b,
                                     const RasterOptions& options);

// Positions of the moving part's coordinate origin at which it overlaps the fixed part:
// raster_minkowski_sum(fixed, negate_polygon(moving)); the moving part's holes are ignored.
Result<Polygon> raster_nfp(const Polygon& fixed, const Polygon& moving,
                           const RasterOptions& options);

// Positions of the part's coordinate origin at which the whole part lies inside the container
// (holes of either respected). OperationFailed when the part's box is wider or taller than the
// container's ("Part is too large to fit in container"), when no position is left ("Part does
// not fit inside container (empty IFP)") or no contour can be traced.
Result<Polygon> raster_ifp(const Polygon& container, const Polygon& part,
                           const RasterOptions& options);

// Every separate piece of that region, largest first, each counter-clockwise with its own
// clockwise holes (when keep_holes is set). A concave or holed container can leave positions
// in places that do not connect, such as the two arms of a U too narrow at its base for the
// part. Any position at which the part fits lies in one of the pieces or within about one
// cell (the cell diagonal plus the contour tolerance) of it. Same errors as raster_ifp.
Result<std::vector<Polygon>> raster_ifp_pieces(const Polygon& container, const Polygon& part,
                                               const RasterOptions& options);

}  // namespace tarsk::nfp
