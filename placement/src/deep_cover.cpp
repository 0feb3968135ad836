/*
 * Keeps a bit raster of cells that lie wholly in material, away from every boundary. init()
 * chooses the grid; deep_cell_runs() turns rings into runs of such cells, directly for rasterize()
 * or through a per-shape cache for place_shape(); mark() then sets their bits and next_clear()
 * searches a row for an unset one. Runs are half-open: c1 is one past the last cell. Doubtful
 * cells stay unmarked, so a clear bit proves nothing. core_points() works without the raster and
 * samples points well inside a shape.
 */
#include "tarsk/placement/deep_cover.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "tarsk/kernel.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::placement {

DeepCover::DeepCover(const DeepCover& other) { *this = other; }

DeepCover& DeepCover::operator=(const DeepCover& other) {
    if (this == &other) return *this;
    active_ = other.active_;
    ox_ = other.ox_;
    oy_ = other.oy_;
    cell_ = other.cell_;
    inv_cell_ = other.inv_cell_;
    cols_ = other.cols_;
    rows_ = other.rows_;
    words_ = other.words_;
    dirty_rows_ = other.dirty_rows_;
    key_ = other.key_;
    bits_.reset();
    capacity_ = 0;
    if (other.bits_ && other.capacity_ > 0) {
        // calloc zeroes the whole buffer, and the source has no bits set from dirty_rows_ on, so
        // copying the dirty rows alone gives an equal raster.
        bits_.reset(
            static_cast<std::uint64_t*>(std::calloc(other.capacity_, sizeof(std::uint64_t))));
        if (bits_) {
            capacity_ = other.capacity_;
            std::memcpy(bits_.get(), other.bits_.get(),
                        sizeof(std::uint64_t) * words_ * dirty_rows_);
        } else {
            // Without memory the copy turns inactive, and a dirty_rows_ above 0 would make clear()
            // write through a null pointer.
            active_ = false;
            dirty_rows_ = 0;
        }
    }
    return *this;
}

void DeepCover::init(const BBox& area) {
    // Must run before words_ changes: the dirty rows are laid out with the old row width, and a
    // reused buffer has to be all zero.
    clear();
    active_ = false;
    const double w = area.width();
    const double h = area.height();
    if (area.is_empty() || !std::isfinite(w) || !std::isfinite(h) || !(w > 0.0) || !(h > 0.0) ||
        !std::isfinite(area.min_x) || !std::isfinite(area.min_y)) {
        return;
    }
    // Spreads kMaxCells over the area with cells of at least 1 unit. Rounding up and the spare row
    // and column can exceed the limit, so the loop grows the cell by 5 percent a step.
    double cell = std::max(1.0, std::sqrt(w * h / static_cast<double>(kMaxCells)));
    for (int i = 0; i < 64; ++i) {
        const double c = std::ceil(w / cell) + 1.0, r = std::ceil(h / cell) + 1.0;
        if (c * r <= static_cast<double>(kMaxCells) && c < 4e9 && r < 4e9) break;
        cell *= 1.05;
    }
    if (!std::isfinite(cell)) return;
    cell_ = cell;
    inv_cell_ = 1.0 / cell;
    ox_ = area.min_x;
    oy_ = area.min_y;
    // The spare column takes in points on the far edge. A width of 100.5 with cell 1 gives 101 + 1
    // = 102 columns and (102 + 63) / 64 = 2 words a row.
    cols_ = static_cast<std::uint32_t>(std::ceil(w / cell)) + 1;
    rows_ = static_cast<std::uint32_t>(std::ceil(h / cell)) + 1;
    words_ = (cols_ + 63) / 64;
    const std::size_t words = static_cast<std::size_t>(rows_) * words_;
    if (words > capacity_ || !bits_) {
        bits_.reset(static_cast<std::uint64_t*>(std::calloc(words, sizeof(std::uint64_t))));
        capacity_ = bits_ ? words : 0;
        if (!bits_) return;
    }
    key_ = std::bit_cast<std::uint64_t>(ox_) * 0x9E3779B97F4A7C15ull ^
           std::bit_cast<std::uint64_t>(oy_) * 0xC2B2AE3D27D4EB4Full ^
           std::bit_cast<std::uint64_t>(cell_);
    // Set last, so each early return above leaves the raster inactive, and rasterize(),
    // place_shape() and mark() then do nothing.
    active_ = true;
}

void DeepCover::clear() {
    if (dirty_rows_ > 0) {
        std::memset(bits_.get(), 0, sizeof(std::uint64_t) * words_ * dirty_rows_);
    }
    dirty_rows_ = 0;
}

// Appends, row by row, the cells whose squares grown by `margin` lie in material and meet no edge.
// The first ring must be the outer one, since it alone sets the range of rows; holes act through
// the crossing count. Edges within a row's grown band block ranges of x, and the gaps between them
// are then classed.
void deep_cell_runs(const std::vector<const std::vector<Vec2>*>& rings, Vec2 origin, double cell,
                    std::uint32_t cols, std::uint32_t rows, std::vector<CoverRun>& out,
                    double margin) {
    if (rings.empty() || rings.front() == nullptr || rings.front()->size() < 3) return;
    if (!(cell > 0.0) || cols == 0 || rows == 0) return;
    BBox box;
    for (const Vec2& v : *rings.front()) box.include(v);
    if (box.is_empty() || !std::isfinite(box.width()) || !std::isfinite(box.height())) return;
    const double ox = origin.x, oy = origin.y;
    const double m = margin;
    const double r_lo = std::floor((box.min_y - oy) / cell);
    const double r_hi = std::floor((box.max_y - oy) / cell);
    if (r_hi < 0.0 || r_lo >= rows) return;
    const auto row0 = static_cast<std::uint32_t>(std::max(0.0, r_lo));
    const auto row1 = static_cast<std::uint32_t>(std::min<double>(rows - 1, r_hi));
    // The edges of every ring, by their lowest y; a row pairs only the edges reaching it.
    struct Edge {
        double y_lo, y_hi;
        Vec2 a, b;
    };
    thread_local std::vector<Edge> edges, active;
    thread_local std::vector<std::pair<double, double>> blocked;
    thread_local std::vector<double> cross;
    edges.clear();
    active.clear();
    for (const std::vector<Vec2>* ring : rings) {
        if (ring == nullptr) continue;
        if (!is_finite(*ring)) return;  // no marks: the raster only ever refuses positions
        const std::size_t n = ring->size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = (*ring)[i];
            const Vec2 b = (*ring)[i + 1 == n ? 0 : i + 1];
            edges.push_back({std::min(a.y, b.y), std::max(a.y, b.y), a, b});
        }
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& p, const Edge& q) { return p.y_lo < q.y_lo; });
    std::size_t next_edge = 0;
    for (std::uint32_t row = row0; row <= row1; ++row) {
        const double y0 = oy + row * cell;
        const double y1 = y0 + cell;
        const double lo = y0 - m, hi = y1 + m;
        const double ymid = 0.5 * (y0 + y1);
        blocked.clear();
        cross.clear();
        // Edges are sorted by y_lo while lo and hi rise with each row, so next_edge only moves
        // forward and an edge dropped below lo is not needed again.
        while (next_edge < edges.size() && !(edges[next_edge].y_lo > hi)) {
            active.push_back(edges[next_edge++]);
        }
        std::erase_if(active, [lo](const Edge& e) { return e.y_hi < lo; });
        for (const Edge& e : active) {
            const Vec2 a = e.a;
            const Vec2 b = e.b;
            double xa = a.x, xb = b.x;
            if (a.y != b.y) {
                // Cuts the edge to its part inside the band: (0,0)-(10,10) in a band from 2 to 4
                // gives t0 = 0.2, t1 = 0.4 and blocks x from 2 to 4. A level edge blocks its full
                // width.
                const double t0 = std::clamp((lo - a.y) / (b.y - a.y), 0.0, 1.0);
                const double t1 = std::clamp((hi - a.y) / (b.y - a.y), 0.0, 1.0);
                xa = a.x + (b.x - a.x) * t0;
                xb = a.x + (b.x - a.x) * t1;
            }
            blocked.emplace_back(std::min(xa, xb), std::max(xa, xb));
            // An end exactly at ymid counts as below, so a boundary passing through a vertex there
            // is counted once, and level edges never reach the division.
            if ((a.y <= ymid) != (b.y <= ymid)) {
                cross.push_back(a.x + (ymid - a.y) * (b.x - a.x) / (b.y - a.y));
            }
        }
        if (blocked.empty() || cross.size() < 2) continue;
        std::sort(blocked.begin(), blocked.end());
        std::sort(cross.begin(), cross.end());
        // Gaps between the merged blocked ranges hold no boundary within the cells' reach: a
        // gap is all material or all outside; the crossings left of its middle tell which.
        double reach = blocked.front().second;
        // Stretches `reach` over ranges that overlap. Space before the first range and after the
        // last is outside the shape and is not examined.
        for (std::size_t k = 1; k <= blocked.size(); ++k) {
            if (k < blocked.size() && blocked[k].first <= reach) {
                reach = std::max(reach, blocked[k].second);
                continue;
            }
            if (k == blocked.size()) break;
            const double g0 = reach, g1 = blocked[k].first;
            reach = blocked[k].second;
            const double mid = 0.5 * (g0 + g1);
            // An odd count means material: with crossings at 1 and 9, the middle 5 has one to its
            // left.
            const auto left = std::lower_bound(cross.begin(), cross.end(), mid) - cross.begin();
            if ((left & 1) == 0) continue;
            // Picks cells whose grown squares lie strictly inside the gap. With ox = 0, cell 1, m
            // = 0.1 and a gap from 2 to 6, c0 = floor(2.1) + 1 = 3 and c1 = ceil(5.9) - 1 = 5;
            // cells 3 and 4 reach from 2.9 to 5.1.
            const double c0 = std::floor((g0 + m - ox) / cell) + 1.0;
            const double c1 = std::ceil((g1 - m - ox) / cell) - 1.0;
            const double a = std::max(c0, 0.0), b = std::min<double>(c1, cols);
            if (!(a < b)) continue;
            out.push_back({row, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)});
        }
    }
}

void DeepCover::rasterize(const std::vector<const std::vector<Vec2>*>& rings,
                          std::vector<CoverRun>& out) const {
    if (!active_) return;
    deep_cell_runs(rings, {ox_, oy_}, cell_, cols_, rows_, out);
}

// Puts the outer ring first, as deep_cell_runs() requires. The result points into `shape`, which
// must outlive it.
std::vector<const std::vector<Vec2>*> cover_rings(const Polygon& shape) {
    std::vector<const std::vector<Vec2>*> rings{&shape.outer};
    for (const auto& h : shape.holes) {
        if (h.size() >= 3) rings.push_back(&h);
    }
    return rings;
}

// The box's position within a raster cell falls into one of kP by kP phases. Runs are made once
// per phase, then only shifted by whole cells and clipped. `cover` must belong to this one shape,
// since only a change of cell size empties it.
void DeepCover::place_shape(const Polygon& own, const BBox& box, ShapeCover& cover, Vec2 offset,
                            std::vector<CoverRun>& out) const {
    if (!active_ || box.is_empty() || !std::isfinite(box.width()) || !std::isfinite(box.height())) {
        return;  // marks nothing: always safe
    }
    if (cover.cell != cell_) {
        cover.cell = cell_;
        cover.made.fill(false);
        for (auto& r : cover.runs) r.clear();
    }
    const double fx = (box.min_x + offset.x - ox_) * inv_cell_;
    const double fy = (box.min_y + offset.y - oy_) * inv_cell_;
    // Whole cells only (the raster is far below 2^31 cells a side).
    const double limit = 2147483647.0;
    if (!(std::fabs(fx) < limit) || !(std::fabs(fy) < limit)) return;
    const double kx = std::floor(fx), ky = std::floor(fy);
    constexpr int kP = ShapeCover::kPhases;
    const int px = std::clamp(static_cast<int>((fx - kx) * kP), 0, kP - 1);
    const int py = std::clamp(static_cast<int>((fy - ky) * kP), 0, kP - 1);
    const std::size_t phase = static_cast<std::size_t>(py * kP + px);
    std::vector<CoverRun>& runs = cover.runs[phase];
    if (!cover.made[phase]) {
        // Set even when the grid proves too large below, so an oversized shape keeps an empty list
        // and is not tried again.
        cover.made[phase] = true;
        const double c = std::ceil(box.width() / cell_) + 2.0;
        const double r = std::ceil(box.height() / cell_) + 2.0;
        if (c * r <= static_cast<double>(kMaxCells)) {
            // The raster cell a shape cell lands on starts between p / kP and (p + 1) / kP of a
            // cell below and left of it: the grid sits at the middle of that range, and its cells
            // grow by the half range (plus rounding of the phase lookup).
            const double half = 0.5 / kP * cell_;
            const Vec2 at{box.min_x - (px + 0.5) / kP * cell_, box.min_y - (py + 0.5) / kP * cell_};
            deep_cell_runs(cover_rings(own), at, cell_, static_cast<std::uint32_t>(c),
                           static_cast<std::uint32_t>(r), runs, kCoverMargin + half + 1e-9 * cell_);
        }
    }
    // Signed sums, because a shape partly left of or below the raster gives negative indices that
    // must be clipped, not wrapped.
    const auto ix = static_cast<std::int64_t>(kx), iy = static_cast<std::int64_t>(ky);
    for (const CoverRun& run : runs) {
        const std::int64_t row = iy + run.row;
        if (row < 0 || row >= static_cast<std::int64_t>(rows_)) continue;
        const std::int64_t c0 = std::max<std::int64_t>(ix + run.c0, 0);
        const std::int64_t c1 = std::min<std::int64_t>(ix + run.c1, cols_);
        if (c0 >= c1) continue;
        out.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(c0),
                       static_cast<std::uint32_t>(c1)});
    }
}

void DeepCover::mark(const std::vector<CoverRun>& runs) {
    if (!active_) return;
    for (const CoverRun& r : runs) {
        if (r.row >= rows_ || r.c1 > cols_ || r.c0 >= r.c1) continue;
        std::uint64_t* row = bits_.get() + static_cast<std::size_t>(r.row) * words_;
        std::uint32_t c = r.c0;
        // Works word by word: a run from 60 to 70 sets bits 60 to 63 of word 0, then bits 0 to 5
        // of word 1. A full word has its own case because a shift by 64 is undefined.
        while (c < r.c1) {
            const std::uint32_t w = c >> 6;
            const std::uint32_t lo = c & 63;
            const std::uint32_t span = std::min<std::uint32_t>(64 - lo, r.c1 - c);
            const std::uint64_t mask = span == 64 ? ~0ull : (((1ull << span) - 1) << lo);
            row[w] |= mask;
            c += span;
        }
        dirty_rows_ = std::max(dirty_rows_, r.row + 1);
    }
}

// Returns the first unset column from col on, or cols_ if there is none. The first word is read
// unchecked, so col >> 6 must be below words_. With cols_ = 70 and all columns set, word 1 shows
// its first clear bit at 6, giving 64 + 6 = 70.
std::uint32_t DeepCover::next_clear(const std::uint64_t* row, std::uint32_t col) const {
    std::uint32_t w = col >> 6;
    std::uint64_t word = ~row[w] & (~0ull << (col & 63));
    while (word == 0) {
        if (++w >= words_) return cols_;
        word = ~row[w];
    }
    return std::min<std::uint32_t>(w * 64 + static_cast<std::uint32_t>(std::countr_zero(word)),
                                   cols_);
}

// Tests the cell centres of a 12 by 12 grid and keeps those at least kCoreClearance from the ring
// and its holes. A thin shape may yield fewer than `limit` points, or none.
std::vector<Vec2> core_points(const std::vector<Vec2>& ring,
                              const std::vector<std::vector<Vec2>>& holes, const BBox& box,
                              std::size_t limit) {
    std::vector<Vec2> found;
    if (ring.size() < 3 || box.is_empty() || limit == 0) return found;
    constexpr int kGrid = 12;
    const double c2 = kCoreClearance * kCoreClearance;
    // The grid's cells in an order that spreads every prefix over the box (a stride coprime
    // with the cell count), so that the first `limit` points found are already spread and the
    // rest need no test.
    constexpr int kCells = kGrid * kGrid;
    constexpr int kStride = 89;  // coprime with 144
    for (int t = 0; t < kCells && found.size() < limit; ++t) {
        // Step 1 lands on cell 89, column 5 and row 7; step 2 on 178 - 144 = 34, column 10 and row
        // 2.
        const int c = (t * kStride) % kCells;
        const int i = c % kGrid, j = c / kGrid;
        const Vec2 p{box.min_x + box.width() * (i + 0.5) / kGrid,
                     box.min_y + box.height() * (j + 0.5) / kGrid};
        if (!point_in_ring(p, ring.data(), ring.size())) continue;
        if (!(ring_distance_sq(p, ring.data(), ring.size()) >= c2)) continue;
        bool ok = true;
        for (const auto& h : holes) {
            if (h.size() < 3) continue;
            if (point_in_ring(p, h.data(), h.size()) ||
                !(ring_distance_sq(p, h.data(), h.size()) >= c2)) {
                ok = false;
                break;
            }
        }
        if (ok) found.push_back(p);
    }
    return found;
}

}  // namespace tarsk::placement
