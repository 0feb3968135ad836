// A bit raster over the sheet marking where stored material lies deep enough to prove a
// collision by the overlap rule without any exact test.
//
// A cell is set only when the cell square grown by kCoverMargin lies wholly inside some stored
// polygon's material. A point of a searched shape that is at least kDeepProbe inside that shape
// and falls in a set cell is the centre of a disc of radius kDeepProbe lying in both shapes, so
// their common area is at least pi kDeepProbe^2, more than kOverlapLimit: the position collides
// by the rule. The raster is only ever used to refuse positions, never to accept one.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tarsk/placement/collision.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

// How far the grown cell square reaches beyond the cell: the probe disc plus rounding slack of
// the cell lookup.
inline constexpr double kCoverMargin = kDeepProbe + 1e-6;
// Clearance a searched shape's core point needs from that shape's own boundary.
inline constexpr double kCoreClearance = kDeepProbe + 1e-6;

// The runs of cells of a grid (cell `cell`, `cols` x `rows` cells from `origin`) whose square,
// grown by `margin` (kCoverMargin unless given), lies wholly inside the material of `rings`
// (outer ring first, then its holes; even-odd), appended to `out`. Nothing is appended for a
// non-finite ring: such runs only ever refuse positions, so leaving cells clear is always safe.
void deep_cell_runs(const std::vector<const std::vector<Vec2>*>& rings, Vec2 origin, double cell,
                    std::uint32_t cols, std::uint32_t rows, std::vector<CoverRun>& out,
                    double margin = kCoverMargin);

// The rings of `shape` as the deep cells are made from them: the outer ring, then every hole of
// at least 3 vertices (a smaller one holds no area, and stored shapes keep none).
std::vector<const std::vector<Vec2>*> cover_rings(const Polygon& shape);

// The deep cells of one shape in its own frame, made once per sub-cell phase and then moved by
// whole cells to wherever the shape is stored. Where the shape stands decides which raster cell
// each of its own cells lands on, up to a fraction of a cell (the phase: which of kPhases x
// kPhases parts of a cell the shape's box corner falls in). For each phase the cells are made on
// a grid at that phase's middle, grown by kCoverMargin plus half a phase: a raster cell that one
// of them lands on lies within half a phase of it, so that raster cell grown by kCoverMargin is
// inside the material too. The moved runs mark a subset of what rasterizing the placed shape
// would mark, and cost a copy instead of a scan of its edges.
struct ShapeCover {
    static constexpr int kPhases = 4;
    double cell = 0.0;  // the raster cell the runs were made for (0: none yet)
    std::array<bool, kPhases * kPhases> made{};
    std::array<std::vector<CoverRun>, kPhases * kPhases> runs;
};

class DeepCover {
  public:
    // Upper bound on the number of cells (one bit each).
    static constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 23;

    DeepCover() = default;
    DeepCover(const DeepCover& other);
    DeepCover& operator=(const DeepCover& other);

    // Sets up an empty raster over `area` (nothing is marked on an empty or non-finite area).
    void init(const BBox& area);
    // Clears every mark.
    void clear();
    bool active() const { return active_; }
    double cell() const { return cell_; }
    // Identifies the raster geometry (origin and cell): runs computed for another key are
    // recomputed.
    std::uint64_t key() const { return key_; }

    // The runs of cells deep inside the material of `rings` (outer ring plus holes, even-odd),
    // appended to `out`.
    void rasterize(const std::vector<const std::vector<Vec2>*>& rings,
                   std::vector<CoverRun>& out) const;
    // The runs of a shape (`own` in its own frame, `box` its bounding box) stored at `offset`
    // (own frame + offset = sheet), appended to `out`, made from and kept in `cover`.
    void place_shape(const Polygon& own, const BBox& box, ShapeCover& cover, Vec2 offset,
                     std::vector<CoverRun>& out) const;
    void mark(const std::vector<CoverRun>& runs);

    // When the point lies in a set cell: true, with `clear_x` the left edge of the first clear
    // cell to its right in the same row (so the point may move right by clear_x - p.x and stay
    // in set cells, up to rounding).
    bool covered(Vec2 p, double& clear_x) const {
        if (!active_) return false;
        const double fx = (p.x - ox_) / cell_;
        const double fy = (p.y - oy_) / cell_;
        if (!(fx >= 0.0) || !(fy >= 0.0) || fx >= cols_ || fy >= rows_) return false;
        const auto col = static_cast<std::uint32_t>(fx);
        const auto row = static_cast<std::uint32_t>(fy);
        const std::uint64_t* r = bits_.get() + static_cast<std::size_t>(row) * words_;
        if (((r[col >> 6] >> (col & 63)) & 1u) == 0) return false;
        clear_x = ox_ + static_cast<double>(next_clear(r, col)) * cell_;
        return true;
    }

    // The raster row holding height y, or null outside the raster or above every mark.
    const std::uint64_t* row_at(double y) const {
        if (!active_) return nullptr;
        const double fy = (y - oy_) * inv_cell_;
        if (!(fy >= 0.0) || fy >= dirty_rows_) return nullptr;
        return bits_.get() + static_cast<std::size_t>(fy) * words_;
    }
    // covered() for a point whose row row_at() gave, given by its fractional column
    // (x - origin) / cell, which a caller asking many points along a row can form with one
    // addition each; `clear_col` is the first clear column to its right. The lookup's rounding
    // is within the cover margin's slack.
    bool covered_at_column(const std::uint64_t* r, double fx, std::uint32_t& clear_col) const {
        if (!(fx >= 0.0) || fx >= cols_) return false;
        const auto col = static_cast<std::uint32_t>(fx);
        if (((r[col >> 6] >> (col & 63)) & 1u) == 0) return false;
        clear_col = next_clear(r, col);
        return true;
    }
    double origin_x() const { return ox_; }
    double inverse_cell() const { return inv_cell_; }

  private:
    std::uint32_t next_clear(const std::uint64_t* row, std::uint32_t col) const;

    bool active_ = false;
    double ox_ = 0.0, oy_ = 0.0, cell_ = 1.0, inv_cell_ = 1.0;
    std::uint32_t cols_ = 0, rows_ = 0, words_ = 0;
    std::uint32_t dirty_rows_ = 0;  // rows [0, dirty_rows_) may hold marks
    std::uint64_t key_ = 0;
    // Zeroed memory from calloc: a fresh raster costs only the pages its marks touch.
    struct Free {
        void operator()(std::uint64_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint64_t[], Free> bits_;
    std::size_t capacity_ = 0;  // words allocated
};

// Points of `ring` (a shape's outer ring, `holes` its holes) at least kCoreClearance inside its
// material, sampled on a grid over `box`: at most `limit` of them, the grid visited in an order
// that spreads them over the box.
std::vector<Vec2> core_points(const std::vector<Vec2>& ring,
                              const std::vector<std::vector<Vec2>>& holes, const BBox& box,
                              std::size_t limit);

}  // namespace tarsk::placement
