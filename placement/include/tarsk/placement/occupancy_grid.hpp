// A byte raster of one sheet marking free cells: a cheap pre-filter that orders and thins long
// lists of candidate positions before the exact test. It never decides acceptance.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarsk/placement/placement_configs.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

// One position to screen: the part rotated about its origin by `rotation`, moved by `position`.
struct BatchCandidate {
    Vec2 position;
    double rotation = 0.0;
    double aux = 0.0;  // carried along, not read
};

// What the grid says about one candidate.
struct BatchCollisionResult {
    std::uint64_t index = 0;    // position of the candidate in the input list
    float free_fraction = 0.f;  // share of the covered cells that are free
    bool fits = false;          // free_fraction > 0.99
    BBox bounds{0, 0, 0, 0};    // centres of the corner cells under the candidate, sheet mm
};

// Cells are 0 (free) or 255 (blocked), row-major. A sheet point (x, y) lies at grid
// coordinates ((x - origin.x) * scale, (y - origin.y) * scale); at most 8192 cells per side
// (larger sheets lower the scale). Not thread-safe for writes; batch_check only reads.
class OccupancyGrid {
  public:
    static constexpr std::uint64_t kMaxSide = 8192;

    explicit OccupancyGrid(const OccupancyGridConfig& config = {});

    // Builds the grid over the container's box grown by 1 / resolution + spacing, with the
    // container's inside free; makes the grid ready. May be called again to re-target it.
    void set_container(const Polygon& container, double spacing);
    // Blocks every cell and frees the container again (nothing when not ready).
    void clear();
    // Blocks the cells under polygon i rotated by rotations[i] and moved by positions[i], for
    // i below the smallest of the three sizes; their holes are left as they were (a hole never
    // frees a cell something else blocked). The result equals rasterising them one after
    // another, whatever the thread count. Nothing when not ready.
    void add_placements(const std::vector<Polygon>& polygons, const std::vector<Vec2>& positions,
                        const std::vector<double>& rotations);
    // One result per candidate (holes of the part ignored), ordered by free fraction, highest
    // first. Reads the cells as they are, also when not ready. `stop` (may be empty; called
    // from several threads at once, so it must be safe to) is polled every few candidates:
    // once it answers true, the candidates not yet checked come back as not fitting (free
    // fraction 0), and the caller is expected to stop too.
    std::vector<BatchCollisionResult> batch_check(const Polygon& part,
                                                  const std::vector<BatchCandidate>& candidates,
                                                  const std::function<bool()>& stop = {}) const;

    // Sets the cells under the transformed polygon to `value`; holes get the other value
    // (the container's holes stay blocked when the container is rasterised free).
    void rasterize_polygon(const Polygon& polygon, Vec2 position, double rotation,
                           std::uint8_t value);
    // The part's outer ring rotated, translated and mapped to grid coordinates.
    std::vector<Vec2> to_grid_polygon(const Polygon& part, Vec2 position, double rotation) const;
    // Share of the cells covered by a ring (grid coordinates) that are free; 0 below 3 points.
    float free_fraction(const std::vector<Vec2>& ring) const;

    bool ready() const { return ready_; }
    std::uint64_t cols() const { return cols_; }
    std::uint64_t rows() const { return rows_; }
    double scale() const { return scale_; }
    Vec2 origin() const { return origin_; }
    const std::vector<std::uint8_t>& cells() const { return cells_; }
    const OccupancyGridConfig& config() const { return config_; }

  private:
    // Fills the even-odd interior of the rings (grid coordinates) with `value`, rows in
    // [row_begin, row_end) only.
    void fill_rings(const std::vector<std::vector<Vec2>>& rings, std::uint8_t value,
                    std::uint64_t row_begin, std::uint64_t row_end);
    std::vector<std::vector<Vec2>> grid_rings(const Polygon& polygon, Vec2 position,
                                              double rotation, bool with_holes) const;

    OccupancyGridConfig config_;
    std::vector<std::uint8_t> cells_;
    std::uint64_t cols_ = 0;
    std::uint64_t rows_ = 0;
    Vec2 origin_;
    double scale_ = 1.0;
    Polygon container_;
    bool ready_ = false;
};

}  // namespace tarsk::placement
