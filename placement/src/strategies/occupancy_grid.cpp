/*
 * Keeps a byte grid of the container in which cells are free or blocked, and rates candidate
 * positions by the share of free cells under the part. Outlines are turned into grid coordinates
 * and filled row by row from their crossings with each row's centre line. set_container must come
 * first, since adding placements and clearing do nothing until it has succeeded. Batch checks only
 * read the cells, so they can run in parallel, and their answer is an estimate at the grid's
 * resolution.
 */
#include "tarsk/placement/occupancy_grid.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "tarsk/placement/parallel.hpp"

namespace tarsk::placement {

namespace {

// Counting compares with this value exactly, so any other byte in a cell is treated as blocked.
constexpr std::uint8_t kFree = 0;
constexpr std::uint8_t kBlocked = 255;

// Crossings of the rings' edges with the scanline at height y (lower end included, upper
// end excluded), sorted ascending.
void scanline_crossings(const std::vector<std::vector<Vec2>>& rings, double y,
                        std::vector<double>& xs) {
    xs.clear();
    for (const auto& ring : rings) {
        const std::size_t n = ring.size();
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2 a = ring[j];
            const Vec2 b = ring[(j + 1) % n];
            // A level edge has no single crossing, and the division below would blow up on it.
            if (std::fabs(b.y - a.y) < 1e-10) continue;
            const double lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
            // The half-open range counts a vertex shared by a rising pair of edges once, and a
            // peak twice or not at all. The number of crossings thus stays even and they can be
            // read in pairs.
            if (y < lo || y >= hi) continue;
            // Linear interpolation: the edge from (0,0) to (4,8) meets y = 2.5 at x = 1.25.
            xs.push_back(a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x));
        }
    }
    std::sort(xs.begin(), xs.end());
}

// An empty ring leaves both bounds infinite, which row_range takes as no rows.
void ring_y_range(const std::vector<Vec2>& ring, double& lo, double& hi) {
    lo = HUGE_VAL;
    hi = -HUGE_VAL;
    for (const Vec2& v : ring) {
        lo = std::min(lo, v.y);
        hi = std::max(hi, v.y);
    }
}

// Row index range [first, last] touched by a ring, clipped to the grid; false when empty.
bool row_range(const std::vector<Vec2>& ring, std::uint64_t rows, std::int64_t& first,
               std::int64_t& last) {
    double lo, hi;
    ring_y_range(ring, lo, hi);
    // Zero rows must be ruled out before rows - 1, which would wrap around.
    if (!std::isfinite(lo) || !std::isfinite(hi) || rows == 0) return false;
    const double f = std::max(0.0, std::floor(lo));
    // In a grid of 10 rows, a ring from -2.3 to 4.2 gives rows 0 to 5. One starting at 12 gives
    // first 12 and last 9, and is rejected.
    const double l = std::min(std::ceil(hi), static_cast<double>(rows - 1));
    if (f > l) return false;
    first = static_cast<std::int64_t>(f);
    last = static_cast<std::int64_t>(l);
    return true;
}

}  // namespace

OccupancyGrid::OccupancyGrid(const OccupancyGridConfig& config) : config_(config) {}

// Rebuilds the grid from nothing and forgets all placements. On an empty container or a box that
// is not finite it returns early with ready_ false and no cells.
void OccupancyGrid::set_container(const Polygon& container, double spacing) {
    config_.spacing = spacing;
    container_ = container;
    ready_ = false;
    cells_.clear();
    cols_ = rows_ = 0;
    double r = config_.resolution;
    if (!(r > 0.0) || !std::isfinite(r)) r = 1.0;
    if (container_.outer.empty()) return;
    // One cell plus the spacing on each side keeps a blocked rim around the container: 2 cells per
    // unit and a spacing of 3 give 3.5.
    double margin = 1.0 / r + spacing;
    if (!std::isfinite(margin) || margin < 0.0) margin = 1.0 / r;
    const BBox box = container_.bbox().expanded(margin, margin);
    if (!std::isfinite(box.min_x) || !std::isfinite(box.max_x) || !std::isfinite(box.min_y) ||
        !std::isfinite(box.max_y)) {
        return;
    }
    scale_ = r;
    origin_ = {box.min_x, box.min_y};
    double cols = std::ceil(box.width() * scale_) + 1.0;
    double rows = std::ceil(box.height() * scale_) + 1.0;
    const double side = static_cast<double>(kMaxSide);
    if (cols > side || rows > side) {
        // Both sides and the scale shrink by one factor, so cells stay square and coordinates
        // still match: if the longer side is twice the limit, the scale is halved.
        const double f = side / std::max(cols, rows);
        cols = std::floor(cols * f);
        rows = std::floor(rows * f);
        scale_ *= f;
    }
    // Shrinking a very long, thin container can floor its short side to zero, hence at least one
    // cell.
    cols_ = static_cast<std::uint64_t>(std::max(1.0, cols));
    rows_ = static_cast<std::uint64_t>(std::max(1.0, rows));
    // Everything starts blocked and only the container's inside is freed, so a part that juts out
    // loses free cells.
    cells_.assign(cols_ * rows_, kBlocked);
    rasterize_polygon(container_, {0.0, 0.0}, 0.0, kFree);
    ready_ = true;
}

// Drops the placements but keeps the grid's size, scale and origin, which is cheaper than setting
// the container again.
void OccupancyGrid::clear() {
    if (!ready_) return;
    std::fill(cells_.begin(), cells_.end(), kBlocked);
    rasterize_polygon(container_, {0.0, 0.0}, 0.0, kFree);
}

// The first ring is the outer one, and callers rely on that; holes with fewer than three vertices
// are left out. A degenerate outer ring gives an empty list, so nothing is drawn.
std::vector<std::vector<Vec2>> OccupancyGrid::grid_rings(const Polygon& polygon, Vec2 position,
                                                         double rotation, bool with_holes) const {
    std::vector<std::vector<Vec2>> rings;
    rings.push_back(to_grid_polygon(polygon, position, rotation));
    if (rings.front().size() < 3) {
        rings.clear();
        return rings;
    }
    if (with_holes) {
        const double c = std::cos(rotation), s = std::sin(rotation);
        for (const auto& hole : polygon.holes) {
            if (hole.size() < 3) continue;
            std::vector<Vec2> g;
            g.reserve(hole.size());
            for (const Vec2& v : hole) {
                const double x = v.x * c - v.y * s + position.x;
                const double y = v.x * s + v.y * c + position.y;
                g.push_back({(x - origin_.x) * scale_, (y - origin_.y) * scale_});
            }
            rings.push_back(std::move(g));
        }
    }
    return rings;
}

// Rotates about the part's own origin, then moves, then scales to cells. With grid origin (-1,-1),
// scale 2 and position (10,0), the unrotated vertex (3,4) lands at (28,10).
std::vector<Vec2> OccupancyGrid::to_grid_polygon(const Polygon& part, Vec2 position,
                                                 double rotation) const {
    std::vector<Vec2> ring;
    ring.reserve(part.outer.size());
    const double c = std::cos(rotation), s = std::sin(rotation);
    for (const Vec2& v : part.outer) {
        const double x = v.x * c - v.y * s + position.x;
        const double y = v.x * s + v.y * c + position.y;
        ring.push_back({(x - origin_.x) * scale_, (y - origin_.y) * scale_});
    }
    return ring;
}

// Writes only rows from row_begin up to but not including row_end, which is what lets parallel
// bands share the cells. Rows come from the first ring, so the others must lie within its height.
void OccupancyGrid::fill_rings(const std::vector<std::vector<Vec2>>& rings, std::uint8_t value,
                               std::uint64_t row_begin, std::uint64_t row_end) {
    if (rings.empty() || cols_ == 0) return;
    std::int64_t first, last;
    if (!row_range(rings.front(), rows_, first, last)) return;
    first = std::max<std::int64_t>(first, static_cast<std::int64_t>(row_begin));
    last = std::min<std::int64_t>(last, static_cast<std::int64_t>(row_end) - 1);
    std::vector<double> xs;
    const double max_col = static_cast<double>(cols_ - 1);
    for (std::int64_t r = first; r <= last; ++r) {
        scanline_crossings(rings, static_cast<double>(r) + 0.5, xs);
        std::uint8_t* row = cells_.data() + static_cast<std::uint64_t>(r) * cols_;
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Spans are widened outwards to whole cells: crossings at 2.3 and 5.6 fill columns 2
            // to 6.
            const double a = std::max(0.0, std::floor(xs[k]));
            const double b = std::min(std::ceil(xs[k + 1]), max_col);
            // A span wholly beside the grid ends up with its end before its start, for example 0
            // and -3, and must not be cast to unsigned.
            if (!(a <= b)) continue;
            std::fill(row + static_cast<std::uint64_t>(a), row + static_cast<std::uint64_t>(b) + 1,
                      value);
        }
    }
}

void OccupancyGrid::rasterize_polygon(const Polygon& polygon, Vec2 position, double rotation,
                                      std::uint8_t value) {
    if (cells_.empty()) return;
    if (value == kFree) {
        // Freeing: the outer ring, then every hole blocked again.
        auto rings = grid_rings(polygon, position, rotation, true);
        if (rings.empty()) return;
        // The outer ring has to go first; filled last, it would free the holes again.
        fill_rings({rings.front()}, kFree, 0, rows_);
        for (std::size_t k = 1; k < rings.size(); ++k) fill_rings({rings[k]}, kBlocked, 0, rows_);
        return;
    }
    // Blocking: the outer ring minus its holes in one even-odd pass, so that a hole never
    // frees a cell another part or the container's outside had blocked.
    fill_rings(grid_rings(polygon, position, rotation, true), value, 0, rows_);
}

void OccupancyGrid::add_placements(const std::vector<Polygon>& polygons,
                                   const std::vector<Vec2>& positions,
                                   const std::vector<double>& rotations) {
    if (!ready_) return;
    // Surplus entries in the longer lists are ignored.
    const std::size_t n = std::min({polygons.size(), positions.size(), rotations.size()});
    const auto chunks = parallel_chunks(n, config_.threads);
    if (chunks.size() <= 1) {
        for (std::size_t i = 0; i < n; ++i) {
            rasterize_polygon(polygons[i], positions[i], rotations[i], kBlocked);
        }
        return;
    }
    // Blocking only ever writes 255, so any order gives the serial result; each task owns a
    // band of rows so that no two tasks write one cell.
    std::vector<std::vector<std::vector<Vec2>>> rings(n);
    // Each task writes only its own slot, so the outlines can be converted without locking.
    parallel_for(
        n,
        [&](std::size_t i) {
            rings[i] = grid_rings(polygons[i], positions[i], rotations[i], true);
        },
        config_.threads);
    std::vector<std::pair<std::size_t, std::size_t>> bands;
    // Rounded up so that the bands cover every row: 10 rows in 4 chunks give bands of 3, 3, 3 and
    // 1.
    const std::size_t band = (rows_ + chunks.size() - 1) / chunks.size();
    for (std::size_t b = 0; b < rows_; b += band)
        bands.emplace_back(b, std::min<std::size_t>(rows_, b + band));
    run_chunks_parallel(bands, [&](std::size_t row_begin, std::size_t row_end) {
        // Each band walks through all polygons, and fill_rings clips them to its rows.
        for (std::size_t i = 0; i < n; ++i) fill_rings(rings[i], kBlocked, row_begin, row_end);
    });
}

// Takes a ring already in grid coordinates and fills nothing. It uses the same widening as
// fill_rings, so cells along the rim count as well.
float OccupancyGrid::free_fraction(const std::vector<Vec2>& ring) const {
    if (ring.size() < 3 || cols_ == 0) return 0.f;
    std::int64_t first, last;
    if (!row_range(ring, rows_, first, last)) return 0.f;
    double lo_x = HUGE_VAL, hi_x = -HUGE_VAL;
    for (const Vec2& v : ring) {
        lo_x = std::min(lo_x, v.x);
        hi_x = std::max(hi_x, v.x);
    }
    const double left = std::max(0.0, std::floor(lo_x));
    const double right = std::min(std::ceil(hi_x), static_cast<double>(cols_ - 1));
    std::uint64_t total = 0, free = 0;
    std::vector<double> xs;
    const std::vector<std::vector<Vec2>> rings{ring};
    for (std::int64_t r = first; r <= last; ++r) {
        scanline_crossings(rings, static_cast<double>(r) + 0.5, xs);
        const std::uint8_t* row = cells_.data() + static_cast<std::uint64_t>(r) * cols_;
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const double a = std::max(std::floor(xs[k]), left);
            const double b = std::min(std::ceil(xs[k + 1]), right);
            if (!(a <= b)) continue;
            for (auto c = static_cast<std::uint64_t>(a); c <= static_cast<std::uint64_t>(b); ++c) {
                ++total;
                if (row[c] == kFree) ++free;
            }
        }
    }
    // An outline that covers no cell is reported as fully blocked, which also avoids dividing by
    // zero.
    return total == 0 ? 0.f
                      : static_cast<float>(static_cast<double>(free) / static_cast<double>(total));
}

// Results come back sorted by free share, so their order no longer matches the candidates; index
// leads back to the input. After a stop, the candidates not yet checked are reported as not
// fitting.
std::vector<BatchCollisionResult> OccupancyGrid::batch_check(
    const Polygon& part, const std::vector<BatchCandidate>& candidates,
    const std::function<bool()>& stop) const {
    std::vector<BatchCollisionResult> results(candidates.size());
    // A batch can hold tens of thousands of candidates (every grid point at every angle), a
    // good part of a second on a busy machine: a stop is seen within a few of them.
    std::atomic<bool> stopped{false};
    parallel_for(
        candidates.size(),
        [&](std::size_t i) {
            BatchCollisionResult& r = results[i];
            r.index = i;
            // The callback is asked only at every sixteenth index, possibly from several threads
            // at once, and the flag passes the answer on. Relaxed order is enough because the flag
            // guards no other data.
            if (stop && (stopped.load(std::memory_order_relaxed) || (i % 16 == 0 && stop()))) {
                stopped.store(true, std::memory_order_relaxed);
                r.free_fraction = 0.0f;
                r.fits = false;
                return;
            }
            const BatchCandidate& c = candidates[i];
            const std::vector<Vec2> ring = to_grid_polygon(part, c.position, c.rotation);
            r.free_fraction = free_fraction(ring);
            // Allows for cells wrongly hit along the rim: of 1000 cells, 9 blocked still fit and
            // 11 do not.
            r.fits = r.free_fraction > 0.99f;
            if (!ring.empty()) {
                double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
                for (const Vec2& v : ring) {
                    x0 = std::min(x0, v.x);
                    y0 = std::min(y0, v.y);
                    x1 = std::max(x1, v.x);
                    y1 = std::max(y1, v.y);
                }
                // Leads from a grid coordinate back to the centre of its cell in sheet units: with
                // scale 2 and origin -1, 28.7 becomes 28.5 / 2 - 1 = 13.25. Bounds are therefore
                // exact only to about a cell.
                auto back = [&](double g, double o) {
                    const double t = std::isfinite(g) ? std::trunc(g) : 0.0;
                    return (t + 0.5) / scale_ + o;
                };
                r.bounds = BBox(back(x0, origin_.x), back(y0, origin_.y), back(x1, origin_.x),
                                back(y1, origin_.y));
            }
        },
        config_.threads);
    std::sort(results.begin(), results.end(),
              [](const BatchCollisionResult& a, const BatchCollisionResult& b) {
                  return a.free_fraction > b.free_fraction;
              });
    return results;
}

}  // namespace tarsk::placement
