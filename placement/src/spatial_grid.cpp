#include "tarsk/placement/spatial_grid.hpp"

#include <algorithm>
#include <cmath>

namespace tarsk::placement {

namespace {

constexpr std::int32_t kIntMax = 2147483647;

// Cell coordinate of a scaled value: saturates high, -1 for anything below 0 (and for NaN,
// so that a box with NaN coordinates covers no cell).
std::int32_t cell_coord(double v) {
    if (v >= static_cast<double>(kIntMax)) return kIntMax;
    if (!(v >= 0.0)) return -1;
    return static_cast<std::int32_t>(v);
}

// Cell count along one axis: saturates high, 0 for negative values and NaN.
std::uint32_t axis_cells(double v) {
    if (v >= static_cast<double>(kIntMax)) return static_cast<std::uint32_t>(kIntMax);
    if (!(v >= 0.0)) return 0;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

void SpatialGrid::init(const BBox& area, double cell_in) {
    cell = (cell_in >= 1.0) ? cell_in : 1.0;  // NaN lands here too
    origin_x = std::isfinite(area.min_x) ? area.min_x : 0.0;
    origin_y = std::isfinite(area.min_y) ? area.min_y : 0.0;
    // A non-finite extent (an unbounded or broken area) is sized as a degenerate one.
    double width = area.max_x - area.min_x;
    double height = area.max_y - area.min_y;
    if (!std::isfinite(width)) width = 0.0;
    if (!std::isfinite(height)) height = 0.0;
    auto size_grid = [&] {
        cols = std::max<std::uint32_t>(1, axis_cells(std::ceil(width / cell)));
        rows = std::max<std::uint32_t>(1, axis_cells(std::ceil(height / cell)));
    };
    size_grid();
    // The cap is checked against the longer side as well as the width: a tall, narrow area
    // would otherwise keep a fine cell and allocate one list per cell of its whole height.
    const double longest = std::max(width, height);
    while (static_cast<std::uint64_t>(cols) * rows > kMaxCells && cell < longest &&
           std::isfinite(cell)) {
        cell *= 2.0;
        size_grid();
    }
    // A grid of the same size keeps its lists and their memory: only the lists that were
    // filled are emptied, so that a placer restored many times a second allocates nothing.
    const std::size_t count = static_cast<std::size_t>(cols) * rows;
    if (cells.size() == count && used_.size() < count) {
        for (std::uint32_t c : used_) cells[c].clear();
    } else {
        cells.clear();
        cells.resize(count);
    }
    used_.clear();
}

SpatialGrid::CellRange SpatialGrid::range_of(const BBox& box) const {
    CellRange r{0, -1, 0, -1};
    if (cells.empty()) return r;
    // A NaN anywhere makes the box unusable: it covers no cell rather than a guessed range.
    if (std::isnan(box.min_x) || std::isnan(box.min_y) || std::isnan(box.max_x) ||
        std::isnan(box.max_y)) {
        return r;
    }
    r.c0 = std::max<std::int64_t>(0, cell_coord((box.min_x - origin_x) / cell));
    r.c1 = std::min<std::int64_t>(cols - 1, cell_coord((box.max_x - origin_x + 1e-9) / cell));
    r.r0 = std::max<std::int64_t>(0, cell_coord((box.min_y - origin_y) / cell));
    r.r1 = std::min<std::int64_t>(rows - 1, cell_coord((box.max_y - origin_y + 1e-9) / cell));
    return r;
}

void SpatialGrid::insert(std::uint64_t index, const BBox& box) {
    const CellRange r = range_of(box);
    if (r.empty()) return;
    for (std::int64_t row = r.r0; row <= r.r1; ++row) {
        for (std::int64_t col = r.c0; col <= r.c1; ++col) {
            const auto c = static_cast<std::size_t>(col + row * cols);
            // A list emptied by remove() may come back here: once the record holds one entry
            // per cell it stops, and the next init() simply starts over.
            if (cells[c].empty() && used_.size() < cells.size()) {
                used_.push_back(static_cast<std::uint32_t>(c));
            }
            cells[c].push_back(index);
        }
    }
}

void SpatialGrid::remove(std::uint64_t index, const BBox& box) {
    const CellRange r = range_of(box);
    if (r.empty()) return;
    for (std::int64_t row = r.r0; row <= r.r1; ++row) {
        for (std::int64_t col = r.c0; col <= r.c1; ++col) {
            auto& list = cells[static_cast<std::size_t>(col + row * cols)];
            list.erase(std::remove(list.begin(), list.end(), index), list.end());
        }
    }
}

void SpatialGrid::query(const BBox& box, std::vector<std::uint64_t>& out) {
    out.clear();
    const CellRange r = range_of(box);
    if (r.empty()) return;
    for (std::int64_t row = r.r0; row <= r.r1; ++row) {
        for (std::int64_t col = r.c0; col <= r.c1; ++col) {
            for (std::uint64_t index : cells[static_cast<std::size_t>(col + row * cols)]) {
                if (index >= seen.size()) seen.resize(index + 1, false);
                if (!seen[index]) {
                    seen[index] = true;
                    out.push_back(index);
                }
            }
        }
    }
    for (std::uint64_t index : out) seen[index] = false;
}

}  // namespace tarsk::placement
