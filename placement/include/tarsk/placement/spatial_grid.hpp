// Uniform bucket grid mapping axis-aligned boxes to object indices (broad phase only).
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/types.hpp"

namespace tarsk::placement {

// A uniform grid over a sheet that answers "which indices have a box near this box".
// The grid does not store the boxes: every exact test is left to its owner. An index may sit in
// several cells (one entry per covered cell). Not synchronised: even query() writes the
// de-duplication marks, so one thread at a time.
class SpatialGrid {
  public:
    // Cell edge in mm; 100 until the first init().
    double cell = 100.0;
    // Grid size in cells; 0 before the first init().
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    // The covered area's min corner.
    double origin_x = 0.0;
    double origin_y = 0.0;
    // cols x rows index lists; the cell in column c, row r is cells[c + r * cols].
    std::vector<std::vector<std::uint64_t>> cells;
    // De-duplication marks of query(): all clear between calls, the length only grows.
    std::vector<bool> seen;

    // Upper bound of cols x rows: the cell grows (doubling) until the grid fits, which bounds
    // the memory of fine cells on large or hostile areas.
    static constexpr std::uint64_t kMaxCells = 25000;

    // Sets up an empty grid over `area` with cells of edge max(1, cell) mm, doubled as often
    // as needed to stay near kMaxCells. A degenerate area gives one column or row.
    void init(const BBox& area, double cell);

    // Adds `index` to every cell that `box` covers. Parts of the box outside the grid are
    // dropped; a box wholly outside (or with NaN coordinates) is not stored at all.
    void insert(std::uint64_t index, const BBox& box);

    // Removes every occurrence of `index` from the cells `box` covers; pass the inserted box.
    void remove(std::uint64_t index, const BBox& box);

    // Replaces `out` with the distinct indices found in the cells `box` covers, in the order of
    // their first appearance (rows ascending, columns ascending, list order). Allocates nothing
    // once `out` and the marks have grown to their working size.
    void query(const BBox& box, std::vector<std::uint64_t>& out);

    // Total number of cells (cols x rows).
    std::size_t cell_count() const { return cells.size(); }

  private:
    struct CellRange {
        std::int64_t c0, c1, r0, r1;
        bool empty() const { return c0 > c1 || r0 > r1; }
    };
    CellRange range_of(const BBox& box) const;

    // The cells insert() filled since init(), for the next init() to empty. Full (one entry
    // per cell) means some filled cell may be missing: then every list is dropped.
    std::vector<std::uint32_t> used_;
};

}  // namespace tarsk::placement
