/*
 * Keeps a grid of cells at one bit each, fills polygons into it, grows or shrinks the set area by
 * another raster and traces it back into outlines. Filling, dilating and eroding work on
 * horizontal runs of cells and share write_run, which checks no bounds, so its callers clip first.
 * dilate and erode build their result in a second raster and then take over its bits. For output,
 * raster_to_polygons calls trace_raster_contours, which walks marching-squares cases with a
 * Tracer, and thins each contour with simplify_ring.
 */
#include "tarsk/bit_raster.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tarsk/kernel.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk {

namespace {

struct Run {
    std::int32_t x0, x1;  // inclusive
};

// Runs of set cells of row y, left to right.
void row_runs(const BitRaster& r, std::int32_t y, std::vector<Run>& out) {
    out.clear();
    std::int32_t x = 0;
    while (x < r.width) {
        while (x < r.width && !r.get(x, y)) ++x;
        if (x >= r.width) break;
        const std::int32_t s = x;
        while (x < r.width && r.get(x, y)) ++x;
        out.push_back({s, x - 1});
    }
}

// Clamps a double cell coordinate into [lo, hi] before it becomes an integer.
std::int32_t clamp_cell(double v, std::int32_t lo, std::int32_t hi) {
    // The negated tests send NaN to lo; converting an out-of-range double to an integer would be
    // undefined.
    if (!(v > lo)) return lo;
    if (!(v < hi)) return hi;
    return static_cast<std::int32_t>(v);
}

}  // namespace

// Negative sizes become 0. Rows are packed without padding: 10 x 3 cells need 30 bits, so (30 + 7)
// / 8 = 4 bytes.
BitRaster::BitRaster(std::int32_t w, std::int32_t h) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    const std::int64_t cells = std::int64_t{w} * h;
    if (cells > kMaxCells) {
        throw std::length_error("Raster of " + std::to_string(w) + " x " + std::to_string(h) +
                                " cells exceeds the limit of " + std::to_string(kMaxCells) +
                                " cells");
    }
    width = w;
    height = h;
    bits.assign(static_cast<std::size_t>((cells + 7) / 8), 0);
}

// Cells outside read as unset, which the tracer needs to close outlines at the border. Cell (3, 2)
// at width 10 is bit 23: byte 2, bit 7.
bool BitRaster::get(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const std::int64_t i = std::int64_t{y} * width + x;
    return (bits[static_cast<std::size_t>(i >> 3)] >> (i & 7)) & 1;
}

void BitRaster::set(std::int32_t x, std::int32_t y, bool value) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const std::int64_t i = std::int64_t{y} * width + x;
    const auto mask = static_cast<std::uint8_t>(1u << (i & 7));
    auto& b = bits[static_cast<std::size_t>(i >> 3)];
    b = value ? (b | mask) : (b & static_cast<std::uint8_t>(~mask));
}

// Counts whole bytes, so the spare bits after the last cell must stay zero.
std::int64_t BitRaster::count() const {
    std::int64_t n = 0;
    for (std::uint8_t b : bits) n += std::popcount(b);
    return n;
}

// Requires a valid row and 0 <= x0 <= x1 < width; other values would reach into neighbouring rows
// or past the array.
void BitRaster::write_run(std::int32_t y, std::int32_t x0, std::int32_t x1, bool value) {
    const std::int64_t first = std::int64_t{y} * width + x0;
    const std::int64_t last = std::int64_t{y} * width + x1;
    std::int64_t fb = first >> 3;
    const std::int64_t lb = last >> 3;
    auto apply = [&](std::int64_t byte, std::uint8_t mask) {
        auto& b = bits[static_cast<std::size_t>(byte)];
        b = value ? (b | mask) : (b & static_cast<std::uint8_t>(~mask));
    };
    // Bits 5 to 17 give head 0xE0 in byte 0, a full byte 1 and tail 0x03 in byte 2.
    const auto head = static_cast<std::uint8_t>(0xFFu << (first & 7));
    const auto tail = static_cast<std::uint8_t>(0xFFu >> (7 - (last & 7)));
    if (fb == lb) {
        // Within one byte both masks apply: bits 2 to 5 give 0xFC & 0x3F = 0x3C.
        apply(fb, head & tail);
        return;
    }
    apply(fb, head);
    for (++fb; fb < lb; ++fb) bits[static_cast<std::size_t>(fb)] = value ? 0xFF : 0x00;
    apply(lb, tail);
}

// Even-odd scanline fill: each row's crossings with the ring are sorted and the cells between
// successive pairs written, so winding does not matter. With value false it clears cells.
void BitRaster::fill_ring(const std::vector<Vec2>& ring, Vec2 origin, double cell_size,
                          bool value) {
    const std::size_t n = ring.size();
    if (n < 3 || width == 0 || height == 0) return;
    if (!(cell_size > 0.0) || !std::isfinite(cell_size)) return;
    std::vector<Vec2> uv(n);
    double vmin = INFINITY, vmax = -INFINITY;
    for (std::size_t i = 0; i < n; ++i) {
        uv[i] = (ring[i] - origin) / cell_size;
        // Nothing has been written yet, so a non-finite vertex leaves the raster unchanged.
        if (!is_finite(uv[i])) return;
        vmin = std::min(vmin, uv[i].y);
        vmax = std::max(vmax, uv[i].y);
    }
    const std::int32_t r0 = clamp_cell(std::floor(vmin), 0, height - 1);
    const std::int32_t r1 = clamp_cell(std::ceil(vmax), -1, height - 1);
    std::vector<double> xs;
    for (std::int32_t r = r0; r <= r1; ++r) {
        const double v = r + 0.5;
        xs.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 p = uv[i];
            const Vec2 q = uv[i + 1 == n ? 0 : i + 1];
            // Half-open in y, so a scanline through a vertex still yields an even number of
            // crossings. Horizontal edges never match, which keeps the divisor below from being
            // zero.
            if ((v >= p.y && v < q.y) || (v >= q.y && v < p.y)) {
                xs.push_back(p.x + (v - p.y) / (q.y - p.y) * (q.x - p.x));
            }
        }
        std::sort(xs.begin(), xs.end());
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Without this skip, clamping would pull a span wholly outside the raster onto its
            // first or last column.
            if (xs[k + 1] < 0.0 || xs[k] > width - 1) continue;
            // Crossings 1.2 and 4.7 fill columns 2 to 4; 2.3 and 2.8 give x0 = 3 and x1 = 2, hence
            // nothing.
            const std::int32_t x0 = clamp_cell(std::ceil(xs[k]), 0, width - 1);
            const std::int32_t x1 = clamp_cell(std::floor(xs[k + 1]), 0, width - 1);
            if (x0 <= x1) write_run(r, x0, x1, value);
        }
    }
}

// Holes must be cleared after the outer ring is set, or it would fill them again. This also clears
// cells set earlier inside a hole.
void BitRaster::fill_polygon(const Polygon& polygon, Vec2 origin, double cell_size) {
    if (polygon.outer.empty()) return;
    fill_ring(polygon.outer, origin, cell_size, true);
    for (const auto& h : polygon.holes) fill_ring(h, origin, cell_size, false);
}

// Stamps the kernel, centred on its cell (width / 2, height / 2), onto each set cell, one pair of
// runs at a time: run 5..7 with kernel run 0..2 and cx = 1 gives 4..8. Parts past the border are
// cut off. A kernel without set cells empties the raster.
void BitRaster::dilate(const BitRaster& kernel) {
    const std::int32_t cx = kernel.width / 2;
    const std::int32_t cy = kernel.height / 2;
    std::vector<std::vector<Run>> kruns(static_cast<std::size_t>(kernel.height));
    for (std::int32_t ky = 0; ky < kernel.height; ++ky) row_runs(kernel, ky, kruns[ky]);
    // Writing in place would let newly set cells be dilated again in later rows.
    BitRaster out(width, height);
    std::vector<Run> runs;
    for (std::int32_t y = 0; y < height; ++y) {
        row_runs(*this, y, runs);
        if (runs.empty()) continue;
        for (std::int32_t ky = 0; ky < kernel.height; ++ky) {
            const std::int64_t t = std::int64_t{y} + ky - cy;
            if (kruns[ky].empty() || t < 0 || t >= height) continue;
            for (const Run& s : runs) {
                for (const Run& k : kruns[ky]) {
                    const std::int64_t lo =
                        std::max<std::int64_t>(0, std::int64_t{s.x0} + k.x0 - cx);
                    const std::int64_t hi =
                        std::min<std::int64_t>(width - 1, std::int64_t{s.x1} + k.x1 - cx);
                    if (lo <= hi) {
                        out.write_run(static_cast<std::int32_t>(t), static_cast<std::int32_t>(lo),
                                      static_cast<std::int32_t>(hi), true);
                    }
                }
            }
        }
    }
    bits = std::move(out.bits);
}

namespace {

// Intersection of two sorted, disjoint run lists.
void intersect_runs(const std::vector<Run>& a, const std::vector<Run>& b, std::vector<Run>& out) {
    out.clear();
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const std::int32_t lo = std::max(a[i].x0, b[j].x0);
        const std::int32_t hi = std::min(a[i].x1, b[j].x1);
        if (lo <= hi) out.push_back({lo, hi});
        // The run that ends first cannot meet a later run of the other list. For example, 2..6 and
        // 8..9 against 4..8 give 4..6 and 8..8.
        if (a[i].x1 < b[j].x1) {
            ++i;
        } else {
            ++j;
        }
    }
}

}  // namespace

void BitRaster::erode(const BitRaster& kernel) {
    const std::int32_t kw = kernel.width, kh = kernel.height;
    const std::int32_t cx = kw / 2, cy = kh / 2;
    struct KRun {
        std::int32_t dy;
        Run run;
    };
    std::vector<KRun> kruns;
    std::vector<Run> tmp;
    for (std::int32_t ky = 0; ky < kh; ++ky) {
        row_runs(kernel, ky, tmp);
        for (const Run& r : tmp) kruns.push_back({ky - cy, r});
    }
    // Unlike in dilate, a kernel without set cells changes nothing.
    if (kruns.empty()) return;

    // Per kernel run [k0, k1], cell x of row y survives when cells x + k0 - cx .. x + k1 - cx
    // of row y + dy are set, i.e. x lies in [s0 - k0 + cx, s1 - k1 + cx] for some raster run
    // [s0, s1] of that row. Intersecting these run lists tests every set kernel cell without
    // visiting cells one by one.
    std::vector<std::vector<Run>> rows(static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) row_runs(*this, y, rows[y]);

    BitRaster out(width, height);
    std::vector<Run> cur, shifted, next;
    // The kernel's whole box must fit in the raster, so cells near the border are cleared. Width
    // 10 and a kernel 3 wide leave columns 1 to 8. The row limits below likewise keep y + k.dy a
    // valid index.
    const std::int32_t x_lo = cx, x_hi = width - kw + cx;
    for (std::int32_t y = cy; y <= height - kh + cy; ++y) {
        if (x_lo > x_hi) break;
        intersect_runs(rows[y], {{x_lo, x_hi}}, cur);
        for (const KRun& k : kruns) {
            if (cur.empty()) break;
            shifted.clear();
            for (const Run& s : rows[y + k.dy]) {
                // Raster run 3..9 with kernel run 0..2 and cx = 1 gives 4..8; a raster run shorter
                // than the kernel run gives lo > hi and drops out.
                const std::int32_t lo = s.x0 - k.run.x0 + cx;
                const std::int32_t hi = s.x1 - k.run.x1 + cx;
                if (lo <= hi) shifted.push_back({lo, hi});
            }
            intersect_runs(cur, shifted, next);
            cur.swap(next);
        }
        for (const Run& r : cur) out.write_run(y, r.x0, r.x1, true);
    }
    bits = std::move(out.bits);
}

// ---- Contours ---------------------------------------------------------------------------

namespace {

// Marching-squares segments per case as (first side, second side); -1 for none. Sides: 0
// bottom, 1 right, 2 top, 3 left. Travelling first to second keeps the set samples on the left.
constexpr int kSegments[16][2][2] = {
    {{-1, -1}, {-1, -1}}, {{0, 3}, {-1, -1}}, {{1, 0}, {-1, -1}}, {{1, 3}, {-1, -1}},
    {{2, 1}, {-1, -1}},   {{0, 3}, {2, 1}},   {{2, 0}, {-1, -1}}, {{2, 3}, {-1, -1}},
    {{3, 2}, {-1, -1}},   {{0, 2}, {-1, -1}}, {{1, 0}, {3, 2}},   {{1, 2}, {-1, -1}},
    {{3, 1}, {-1, -1}},   {{0, 1}, {-1, -1}}, {{3, 0}, {-1, -1}}, {{-1, -1}, {-1, -1}},
};

// Looks up squares whose corners are four neighbouring samples and remembers which sides a contour
// has crossed. It holds the raster by reference, so the raster must outlive it.
struct Tracer {
    const BitRaster& r;
    std::int64_t w, h;
    std::vector<std::uint8_t> hmark, vmark;

    explicit Tracer(const BitRaster& raster) : r(raster), w(raster.width), h(raster.height) {
        // Squares start at -1 to take in a border of unset samples, hence one more row or column
        // of sides than of squares.
        hmark.assign(static_cast<std::size_t>((h + 2) * (w + 1)), 0);
        vmark.assign(static_cast<std::size_t>((h + 1) * (w + 2)), 0);
    }

    // Bits run counter-clockwise from the lower-left corner; that corner alone gives case 1, a
    // segment from bottom to left.
    int case_of(std::int64_t bx, std::int64_t by) const {
        auto s = [&](std::int64_t x, std::int64_t y) {
            return r.get(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) ? 1 : 0;
        };
        return s(bx, by) | s(bx + 1, by) << 1 | s(bx + 1, by + 1) << 2 | s(bx, by + 1) << 3;
    }

    // Neighbouring squares share the mark of their common side: side 2 of (bx, by) is the same
    // element as side 0 of (bx, by + 1).
    std::uint8_t& mark(std::int64_t bx, std::int64_t by, int side) {
        switch (side) {
            case 0:
                return hmark[static_cast<std::size_t>((by + 1) * (w + 1) + bx + 1)];
            case 2:
                return hmark[static_cast<std::size_t>((by + 2) * (w + 1) + bx + 1)];
            case 3:
                return vmark[static_cast<std::size_t>((by + 1) * (w + 2) + bx + 1)];
            default:
                return vmark[static_cast<std::size_t>((by + 1) * (w + 2) + bx + 2)];
        }
    }
};

// Crossings lie halfway between samples, in cell units, as single bits offer nothing to
// interpolate.
Vec2 side_point(std::int64_t bx, std::int64_t by, int side) {
    const double x = static_cast<double>(bx), y = static_cast<double>(by);
    switch (side) {
        case 0:
            return {x + 0.5, y};
        case 1:
            return {x + 1.0, y + 0.5};
        case 2:
            return {x + 0.5, y + 1.0};
        default:
            return {x, y + 0.5};
    }
}

}  // namespace

// Starts a walk at each segment whose first side is unmarked and follows it from square to square
// until it closes. Set cells stay on the left, so outer contours run counter-clockwise and holes
// clockwise. A raster under 2 cells wide or high gives no contours.
std::vector<std::vector<Vec2>> trace_raster_contours(const BitRaster& raster, Vec2 origin,
                                                     double cell_size) {
    std::vector<std::vector<Vec2>> out;
    if (raster.width < 2 || raster.height < 2) return out;
    Tracer t(raster);
    const std::int64_t w = raster.width, h = raster.height;
    // Every step marks a crossing, so a trace longer than the crossing count is impossible on
    // a consistent case table; the bound only guards against an endless walk.
    const std::int64_t max_steps =
        std::min<std::int64_t>(4 * (w + h) * (w + h), 2 * (w + 2) * (h + 2) + 4);
    for (std::int64_t by = -1; by <= h - 1; ++by) {
        for (std::int64_t bx = -1; bx <= w - 1; ++bx) {
            const int c = t.case_of(bx, by);
            for (int s = 0; s < 2; ++s) {
                const int first = kSegments[c][s][0];
                if (first < 0 || t.mark(bx, by, first)) continue;
                std::vector<Vec2> contour;
                std::int64_t cx = bx, cy = by;
                int entry = first;
                for (std::int64_t step = 0; step < max_steps; ++step) {
                    const int cc = t.case_of(cx, cy);
                    int exit = -1;
                    for (int k = 0; k < 2 && exit < 0; ++k) {
                        // A saddle square has two segments; the entry side decides which one is
                        // followed.
                        const int a = kSegments[cc][k][0], b = kSegments[cc][k][1];
                        if (a < 0) continue;
                        if (a == entry)
                            exit = b;
                        else if (b == entry)
                            exit = a;
                    }
                    if (exit < 0) break;
                    t.mark(cx, cy, entry) = 1;
                    t.mark(cx, cy, exit) = 1;
                    contour.push_back(origin + side_point(cx, cy, exit) * cell_size);
                    // Leaving through one side means entering the neighbour through its opposite
                    // side, such as right (1) into left (3).
                    switch (exit) {
                        case 1:
                            ++cx;
                            entry = 3;
                            break;
                        case 2:
                            ++cy;
                            entry = 0;
                            break;
                        case 3:
                            --cx;
                            entry = 1;
                            break;
                        default:
                            --cy;
                            entry = 2;
                            break;
                    }
                    // The entry side must match too, since a contour can pass twice through a
                    // saddle square.
                    if (cx == bx && cy == by && entry == first) break;
                    if (cx < -1 || cy < -1 || cx > w - 1 || cy > h - 1) break;
                }
                if (contour.size() >= 3) out.push_back(std::move(contour));
            }
        }
    }
    return out;
}

// Drops vertices within tolerance of the line through their two neighbours. Those are neighbours
// in the input ring, not among the kept vertices, so the starting vertex does not matter. If fewer
// than 3 would remain, the input is returned whole.
std::vector<Vec2> simplify_ring(const std::vector<Vec2>& ring, double tolerance) {
    const std::size_t n = ring.size();
    if (n < 3) return ring;
    std::vector<Vec2> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = ring[(i + n - 1) % n];
        const Vec2 c = ring[(i + 1) % n];
        if (point_line_distance(ring[i], a, c) > tolerance) kept.push_back(ring[i]);
    }
    if (kept.size() < 3) return ring;
    return kept;
}

// Hole contours also come out as separate polygons, not in the holes of another, so the caller has
// to tell them apart.
std::vector<Polygon> raster_to_polygons(const BitRaster& raster, Vec2 origin, double cell_size,
                                        double tolerance) {
    std::vector<Polygon> out;
    for (auto& contour : trace_raster_contours(raster, origin, cell_size)) {
        if (contour.size() < 3) continue;
        // The floor of 1e-6 still removes vertices along straight edges when tolerance is zero or
        // negative.
        Polygon p(simplify_ring(contour, std::max(1e-6, tolerance)));
        p.ensure_ccw();
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace tarsk
