// One-bit-per-cell grids for the raster no-fit and inner-fit approximations and the bit-grid
// placer: scanline filling, dilation and erosion by a kernel raster (Minkowski sum and
// difference in cell space) and the way back to polygons (marching squares, simplification).
// A raster knows nothing of world coordinates: operations that map between world and cells
// take an origin (the world position of cell (0, 0)'s sample) and a cell size in millimetres.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk {

// Plain value; distinct rasters may be used on different threads at once. Out-of-range reads
// give clear cells and out-of-range writes are ignored. Filling samples cell (x, y) at cell
// coordinates (x, y + 0.5); tracing treats cell (x, y) as the sample at (x, y).
class BitRaster {
  public:
    // Largest raster accepted (2^30 cells, 128 MiB of bits).
    static constexpr std::int64_t kMaxCells = std::int64_t{1} << 30;

    std::int32_t width = 0;
    std::int32_t height = 0;
    // Cell (x, y) is bit (y * width + x) of the buffer, least significant bit first; rows are
    // not padded.
    std::vector<std::uint8_t> bits;

    BitRaster() = default;
    // All cells clear. Negative sizes count as 0; more than kMaxCells cells throws
    // std::length_error, so a hostile size never turns into a huge allocation.
    BitRaster(std::int32_t width, std::int32_t height);

    bool get(std::int32_t x, std::int32_t y) const;
    void set(std::int32_t x, std::int32_t y, bool value);
    // Number of set cells.
    std::int64_t count() const;

    // Writes value into every cell whose sample lies inside the ring (even-odd scanline rule).
    // Rings under 3 points, non-finite coordinates or a cell size that is not positive and
    // finite fill nothing.
    void fill_ring(const std::vector<Vec2>& ring, Vec2 origin, double cell_size, bool value);
    // Outer ring with true, then every hole with false; nothing for an empty outer ring.
    void fill_polygon(const Polygon& polygon, Vec2 origin, double cell_size);

    // Dilation by a kernel whose centre is cell (width / 2, height / 2): a cell is set when a
    // set cell plus a set kernel offset reaches it. An empty kernel clears the raster.
    void dilate(const BitRaster& kernel);
    // Erosion: a cell stays set when it and the cells at every set kernel offset are set and
    // the kernel's box lies inside the raster; a border of the kernel's half size is cleared.
    // A kernel without set cells leaves the raster unchanged.
    void erode(const BitRaster& kernel);

  private:
    // Sets or clears cells x0..x1 of row y, byte-wise; the range must lie inside the raster.
    void write_run(std::int32_t y, std::int32_t x0, std::int32_t x1, bool value);
};

// Closed contours of the set cells by marching squares, in world coordinates: outer
// boundaries counter-clockwise, boundaries of holes clockwise. Cells touching only at a corner
// are separate. Rasters narrower or lower than 2 cells give nothing.
std::vector<std::vector<Vec2>> trace_raster_contours(const BitRaster& raster, Vec2 origin,
                                                     double cell_size);

// Drops every vertex within `tolerance` of the line through its two input neighbours; rings
// under 3 points, or that would keep fewer than 3, come back unchanged.
std::vector<Vec2> simplify_ring(const std::vector<Vec2>& ring, double tolerance);

// One counter-clockwise polygon without holes per traced contour (holes of the set region
// come out as polygons of their own), simplified with max(1e-6, tolerance), in tracing order.
std::vector<Polygon> raster_to_polygons(const BitRaster& raster, Vec2 origin, double cell_size,
                                        double tolerance);

}  // namespace tarsk
