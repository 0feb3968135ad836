// Raster variant of the greedy bottom-left placer: the sheet is a bit grid, every prepared
// rotated shape a bit mask, and masks slide over the grid with word-wide AND tests (coarse step
// first, halved down to one cell). Masks cover their shapes conservatively (every cell a shape
// touches is set, then one more cell around), the grid holds only cells wholly inside the sheet,
// and every position found is confirmed by the collision engine before it is taken, so the
// raster may waste up to about a cell per side but never overlaps or overhangs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

struct BitGridConfig {
    double cell_size = 1.0;                  // mm
    double clearance = 0.0;                  // mm between parts; masks grow by clearance / 2
    std::uint64_t memory_budget = 16777216;  // bytes of grid words before the cell coarsens
};

// Bit grid, row 0 at the bottom; cell (x, y) is bit x mod 64 of word y * words_per_row + x / 64.
struct BitGrid {
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    std::int32_t words_per_row = 0;
    std::vector<std::uint64_t> words;

    BitGrid() = default;
    BitGrid(std::int32_t cols, std::int32_t rows);
    bool get(std::int32_t x, std::int32_t y) const;
    void set(std::int32_t x, std::int32_t y);
};

struct PartMask {
    BitGrid bits;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Position of mask cell (0, 0)'s lower-left corner in the shape's own coordinates: the
    // shape goes to grid cell (dx, dy) by the offset grid origin + (dx, dy) * cell - origin.
    Vec2 origin;
};

class BitGridPlacer {
  public:
    // Binds the tables (kept by address), sizes the grid (cells wholly inside the sheet box)
    // and builds every mask. `sheet` may be a shaped outline with holes: cells not wholly inside
    // it are blocked. `obstacles` (sheet coordinates) are blocked in every pass.
    void setup(const std::vector<Polygon>& parts, const std::vector<InstanceRef>& instances,
               const std::vector<std::vector<Polygon>>& rotated_shapes, const Polygon& sheet,
               const BitGridConfig& config, const std::vector<Polygon>& obstacles = {});

    // One greedy pass from a clear grid (obstacles stamped). Each instance takes its rotation
    // from `rotation_choice`, or, when `part_rotations` holds a non-empty list for its part,
    // tries every rotation index of that list and keeps the position whose top edge is lowest
    // (then the leftmost). `stop` (optional) is asked before each instance; once it answers
    // true the pass ends with what it has placed. A placer may be copied after setup: each
    // copy runs passes of its own (one thread per copy), sharing the bound tables read-only.
    GreedyPlacementResult place(
        const std::vector<std::uint32_t>& order, const std::vector<std::uint64_t>& rotation_choice,
        const std::vector<double>& angles, const std::function<bool()>& stop = {},
        const std::vector<std::vector<std::uint64_t>>* part_rotations = nullptr);

    PartMask build_part_mask(const Polygon& shape) const;
    bool mask_collides(const PartMask& mask, int dx, int dy) const;
    void stamp(const PartMask& mask, int dx, int dy);
    // Clears the grid, then blocks the cells outside the sheet and under the obstacles.
    void clear();

    double cell_size() const { return config_.cell_size; }
    const BitGrid& grid() const { return grid_; }
    const std::vector<std::vector<PartMask>>& masks() const { return masks_; }

  private:
    // Slides a free mask position down, then left, one cell at a time while the grid stays
    // free, until neither move is possible (never below row 0 or left of column 0).
    void settle(const PartMask& mask, int& dx, int& dy) const;
    // Cells covered (conservatively) by a polygon placed in grid coordinates.
    BitGrid cover(const Polygon& shape, Vec2 origin, std::int32_t w, std::int32_t h) const;

    const std::vector<Polygon>* parts_ = nullptr;
    const std::vector<InstanceRef>* instances_ = nullptr;
    const std::vector<std::vector<Polygon>>* rotated_ = nullptr;
    BitGridConfig config_;
    Polygon sheet_;
    BBox sheet_box_;
    Vec2 origin_;
    BitGrid grid_;
    BitGrid blocked_;  // outside the sheet and obstacles
    std::vector<std::vector<PartMask>> masks_;
    std::vector<Polygon> obstacles_;
};

}  // namespace tarsk::placement
