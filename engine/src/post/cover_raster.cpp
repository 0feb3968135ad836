#include "post/cover_raster.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/kernel.hpp"
#include "tarsk/placement/deep_cover.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::nestengine::detail {

void CoverRaster::init(const BBox& area, double cell) {
    active_ = false;
    cols_ = rows_ = words_ = 0;
    counts_.clear();
    bits_.clear();
    multi_.clear();
    const double w = area.width(), h = area.height();
    if (area.is_empty() || !std::isfinite(w) || !std::isfinite(h) || !(w > 0.0) || !(h > 0.0) ||
        !std::isfinite(area.min_x) || !std::isfinite(area.min_y) || !(cell > 0.0) ||
        !std::isfinite(cell)) {
        return;
    }
    for (int i = 0; i < 64; ++i) {
        const double c = std::ceil(w / cell) + 1.0, r = std::ceil(h / cell) + 1.0;
        if (c * r <= static_cast<double>(kMaxCells)) break;
        cell *= 1.25;
    }
    const double c = std::ceil(w / cell) + 1.0, r = std::ceil(h / cell) + 1.0;
    if (!(c * r <= static_cast<double>(kMaxCells))) return;
    cell_ = cell;
    inv_cell_ = 1.0 / cell;
    ox_ = area.min_x;
    oy_ = area.min_y;
    cols_ = static_cast<std::uint32_t>(c);
    rows_ = static_cast<std::uint32_t>(r);
    words_ = (cols_ + 63) / 64;
    counts_.assign(static_cast<std::size_t>(cols_) * rows_, 0);
    bits_.assign(static_cast<std::size_t>(words_) * rows_, 0);
    multi_.assign(static_cast<std::size_t>(words_) * rows_, 0);
    active_ = true;
}

void CoverRaster::runs_of(const Polygon& shape, std::vector<RasterRun>& out) const {
    if (!active_ || shape.outer.size() < 3 || !is_finite(shape)) return;
    // Scratch only: refilled from `shape` here and read by nothing after the call; kept per
    // thread so that rasterising an outline allocates nothing.
    thread_local std::vector<const std::vector<Vec2>*> rings;
    rings.clear();
    rings.push_back(&shape.outer);
    for (const std::vector<Vec2>& h : shape.holes) rings.push_back(&h);
    const std::size_t first = out.size();
    placement::deep_cell_runs(rings, {ox_, oy_}, cell_, cols_, rows_, out);
    // hide() takes every cell once: the runs come in order and apart; should they ever not,
    // they are sorted and merged here.
    auto before = [](const RasterRun& a, const RasterRun& b) {
        return a.row < b.row || (a.row == b.row && a.c0 < b.c0);
    };
    bool apart = true;
    for (std::size_t k = first + 1; k < out.size() && apart; ++k) {
        apart = out[k - 1].row < out[k].row ||
                (out[k - 1].row == out[k].row && out[k - 1].c1 <= out[k].c0);
    }
    if (apart) return;
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), before);
    std::size_t w = first;
    for (std::size_t k = first + 1; k < out.size(); ++k) {
        if (out[k].row == out[w].row && out[k].c0 <= out[w].c1) {
            out[w].c1 = std::max(out[w].c1, out[k].c1);
        } else {
            out[++w] = out[k];
        }
    }
    out.resize(w + 1);
}

template <class WordFn>
void CoverRaster::for_each_run_word(const std::vector<RasterRun>& runs, WordFn fn) {
    if (!active_) return;
    for (const RasterRun& r : runs) {
        if (r.row >= rows_ || r.c1 > cols_ || r.c0 >= r.c1) continue;
        const std::size_t row = static_cast<std::size_t>(r.row) * words_;
        std::uint16_t* count = counts_.data() + static_cast<std::size_t>(r.row) * cols_;
        const std::uint32_t w0 = r.c0 >> 6, w1 = (r.c1 - 1) >> 6;
        for (std::uint32_t w = w0; w <= w1; ++w) {
            const std::uint32_t b0 = w == w0 ? (r.c0 & 63) : 0;
            const std::uint32_t b1 = w == w1 ? r.c1 - 64 * w : 64;  // past the last bit
            fn(row + w, bit_range(b0, b1 - 1), count + 64 * std::size_t{w}, b0, b1);
        }
    }
}

void CoverRaster::add(const std::vector<RasterRun>& runs) {
    for_each_run_word(runs, [this](std::size_t word, std::uint64_t mask, std::uint16_t* count,
                                   std::uint32_t b0, std::uint32_t b1) {
        std::uint64_t counted = 0;  // cells counted before
        for (std::uint32_t b = b0; b < b1; ++b) {
            counted |= static_cast<std::uint64_t>(count[b] != 0) << b;
            ++count[b];
        }
        bits_[word] |= mask;
        multi_[word] |= counted;
    });
}

void CoverRaster::remove(const std::vector<RasterRun>& runs) {
    for_each_run_word(runs, [this](std::size_t word, std::uint64_t mask, std::uint16_t* count,
                                   std::uint32_t b0, std::uint32_t b1) {
        std::uint64_t left = 0, twice = 0;  // cells still counted, still counted twice
        for (std::uint32_t b = b0; b < b1; ++b) {
            const std::uint16_t n = count[b] - (count[b] != 0);
            count[b] = n;
            left |= static_cast<std::uint64_t>(n != 0) << b;
            twice |= static_cast<std::uint64_t>(n > 1) << b;
        }
        bits_[word] = (bits_[word] & ~mask) | left;
        multi_[word] = (multi_[word] & ~mask) | twice;
    });
}

void CoverRaster::hide(const std::vector<RasterRun>& runs) {
    for_each_run_word(runs,
                      [this](std::size_t word, std::uint64_t mask, std::uint16_t*, std::uint32_t,
                             std::uint32_t) { bits_[word] &= multi_[word] | ~mask; });
}

void CoverRaster::unhide(const std::vector<RasterRun>& runs) {
    for_each_run_word(runs, [this](std::size_t word, std::uint64_t mask, std::uint16_t*,
                                   std::uint32_t, std::uint32_t) { bits_[word] |= mask; });
}

namespace {

// True when the box lies wholly inside the shape's material: no edge of any ring meets it and
// its centre is inside the outer ring and outside every hole.
bool box_inside(const Polygon& shape, const BBox& box) {
    auto ring_clear = [&](const std::vector<Vec2>& ring) {
        for (std::size_t k = 0, j = ring.size() - 1; k < ring.size(); j = k++) {
            if (segment_meets_box(ring[j], ring[k], box)) return false;
        }
        return true;
    };
    if (!ring_clear(shape.outer)) return false;
    for (const std::vector<Vec2>& h : shape.holes) {
        if (h.size() >= 3 && !ring_clear(h)) return false;
    }
    const Vec2 c = box.center();
    if (!point_in_ring(c, shape.outer.data(), shape.outer.size())) return false;
    for (const std::vector<Vec2>& h : shape.holes) {
        if (h.size() >= 3 && point_in_ring(c, h.data(), h.size())) return false;
    }
    return true;
}

// a[j] &= a[j + k] for every bit j of the n words (bits past the end read as 0).
void and_shifted(std::uint64_t* a, std::size_t n, std::uint64_t k) {
    const std::size_t ws = static_cast<std::size_t>(k / 64);
    const auto bs = static_cast<unsigned>(k % 64);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t lo = i + ws < n ? a[i + ws] : 0;
        const std::uint64_t hi = i + ws + 1 < n ? a[i + ws + 1] : 0;
        a[i] &= bs == 0 ? lo : (lo >> bs) | (hi << (64 - bs));
    }
}

// a[j] = AND of a[j .. j + w - 1] (windows overlapping the end read 0 there).
void erode_bits(std::uint64_t* a, std::size_t n, std::uint64_t w) {
    std::uint64_t m = 1;
    while (2 * m <= w) {
        and_shifted(a, n, m);
        m *= 2;
    }
    if (m < w) and_shifted(a, n, w - m);
}

// True when a bit of the cells c0 .. c1 (inclusive, c0 >= 0) is set, reading 64-cell words
// through word(index).
template <class WordAt>
inline bool any_cell_set(std::int64_t c0, std::int64_t c1, WordAt word) {
    for (std::int64_t c = c0; c <= c1;) {
        const std::int64_t w = c >> 6;
        const auto bit = static_cast<unsigned>(c & 63);
        const std::int64_t span = std::min<std::int64_t>(64 - bit, c1 - c + 1);
        if (word(w) & bit_range(bit, bit + span - 1)) return true;
        c += span;
    }
    return false;
}

}  // namespace

LatticeBlock TranslationRaster::block(const CoverRaster& cover, const Polygon& shape) {
    const LatticeBlock none;
    if (!cover.active() || shape.outer.size() < 3 || !is_finite(shape)) return none;
    const BBox b = shape.bbox();
    const double s = cover.cell();
    const Vec2 o = cover.origin();
    const double u0 = std::ceil((b.min_x - o.x) / s), u1 = std::floor((b.max_x - o.x) / s);
    const double v0 = std::ceil((b.min_y - o.y) / s), v1 = std::floor((b.max_y - o.y) / s);
    if (!(u0 <= u1) || !(v0 <= v1) || (u1 - u0 + 1.0) * (v1 - v0 + 1.0) > 1048576.0) return none;
    // The search runs on every g-th lattice row and column (at most about 32 of each): a block
    // a little short of the largest refuses nearly as much and costs a fraction to find.
    const auto g = static_cast<std::int32_t>(
        std::max(1.0, std::ceil(std::max(u1 - u0 + 1.0, v1 - v0 + 1.0) / 32.0)));
    const auto nu = static_cast<std::int32_t>(u1 - u0) / g + 1;
    const auto nv = static_cast<std::int32_t>(v1 - v0) / g + 1;
    const double c = placement::kCoreClearance;
    // Sampled lattice points inside the shape on every sampled row, at least c from the
    // crossings of the row; the largest rectangle of them (histogram of column heights).
    std::vector<std::int32_t> height(static_cast<std::size_t>(nu), 0);
    std::vector<char> row(static_cast<std::size_t>(nu));
    std::vector<double> xs;
    std::vector<std::int32_t> stack;
    std::int64_t best = 0;
    std::int32_t bl = 0, bj = 0, bw = 0, bh = 0;  // sampled: left column, top row, width, height
    for (std::int32_t j = 0; j < nv; ++j) {
        const double y = o.y + (v0 + static_cast<double>(j) * g) * s;
        xs.clear();
        auto cross = [&](const std::vector<Vec2>& ring) {
            for (std::size_t k = 0, i = ring.size() - 1; k < ring.size(); i = k++) {
                const Vec2 p = ring[i], q = ring[k];
                if ((p.y > y) != (q.y > y)) {
                    xs.push_back(p.x + (y - p.y) * (q.x - p.x) / (q.y - p.y));
                }
            }
        };
        cross(shape.outer);
        for (const std::vector<Vec2>& h : shape.holes) {
            if (h.size() >= 3) cross(h);
        }
        std::sort(xs.begin(), xs.end());
        std::fill(row.begin(), row.end(), 0);
        for (std::size_t k = 0; k + 1 < xs.size(); k += 2) {
            const double a = std::max(std::ceil(((xs[k] + c - o.x) / s - u0) / g), 0.0);
            const double z = std::min(std::floor(((xs[k + 1] - c - o.x) / s - u0) / g), nu - 1.0);
            for (double u = a; u <= z; u += 1.0) row[static_cast<std::size_t>(u)] = 1;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(nu); ++i) {
            height[i] = row[i] != 0 ? height[i] + 1 : 0;
        }
        stack.clear();
        for (std::int32_t i = 0; i <= nu; ++i) {
            const std::int32_t hgt = i < nu ? height[static_cast<std::size_t>(i)] : 0;
            while (!stack.empty() && height[static_cast<std::size_t>(stack.back())] >= hgt) {
                const std::int32_t top = height[static_cast<std::size_t>(stack.back())];
                stack.pop_back();
                const std::int32_t left = stack.empty() ? 0 : stack.back() + 1;
                const std::int64_t area = static_cast<std::int64_t>(top) * (i - left);
                if (area > best) {
                    best = area;
                    bl = left;
                    bj = j;
                    bw = i - left;
                    bh = top;
                }
            }
            stack.push_back(i);
        }
    }
    if (best == 0) return none;
    LatticeBlock found{static_cast<std::int32_t>(u0) + bl * g,
                       static_cast<std::int32_t>(v0) + (bj - bh + 1) * g, (bw - 1) * g + 1,
                       (bh - 1) * g + 1};
    // The rows only bound the block between sampled rows and columns: check the whole box,
    // grown by the clearance, against the outline, shrinking it a little when a vertex pokes
    // in.
    for (int attempt = 0; attempt < 4 && found.w * static_cast<std::int64_t>(found.h) >= 4;
         ++attempt) {
        const double m = c + 1e-7;
        const BBox box(o.x + found.u0 * s - m, o.y + found.v0 * s - m,
                       o.x + (found.u0 + found.w - 1) * s + m,
                       o.y + (found.v0 + found.h - 1) * s + m);
        if (box_inside(shape, box)) return found;
        const std::int32_t cut = std::max(1, g / 2);
        found = {found.u0 + cut, found.v0 + cut, found.w - 2 * cut, found.h - 2 * cut};
        if (found.w <= 0 || found.h <= 0) break;
    }
    return none;
}

std::vector<std::pair<std::int32_t, std::int32_t>> TranslationRaster::lattice(
    const CoverRaster& cover, const Polygon& shape, std::size_t limit) {
    std::vector<std::pair<std::int32_t, std::int32_t>> all;
    if (!cover.active() || limit == 0 || shape.outer.size() < 3 || !is_finite(shape)) return all;
    const BBox b = shape.bbox();
    const double s = cover.cell();
    const Vec2 o = cover.origin();
    const double u0 = std::ceil((b.min_x - o.x) / s), u1 = std::floor((b.max_x - o.x) / s);
    const double v0 = std::ceil((b.min_y - o.y) / s), v1 = std::floor((b.max_y - o.y) / s);
    if (!(u0 <= u1) || !(v0 <= v1)) return all;
    const double c2 = placement::kCoreClearance * placement::kCoreClearance;
    // A sub-lattice of about 4 `limit` points to test: the shape's lattice can hold thousands.
    const double nu = u1 - u0 + 1.0, nv = v1 - v0 + 1.0;
    const double step = std::max(1.0, std::floor(std::sqrt(nu * nv / (4.0 * limit))));
    const double su = u0 + std::floor(std::fmod(nu - 1.0, step) / 2.0);
    const double sv = v0 + std::floor(std::fmod(nv - 1.0, step) / 2.0);
    for (double v = sv; v <= v1; v += step) {
        for (double u = su; u <= u1; u += step) {
            const Vec2 p{o.x + u * s, o.y + v * s};
            if (!point_in_ring(p, shape.outer.data(), shape.outer.size())) continue;
            if (!(ring_distance_sq(p, shape.outer.data(), shape.outer.size()) >= c2)) continue;
            bool ok = true;
            for (const std::vector<Vec2>& h : shape.holes) {
                if (h.size() >= 3 && (point_in_ring(p, h.data(), h.size()) ||
                                      !(ring_distance_sq(p, h.data(), h.size()) >= c2))) {
                    ok = false;
                    break;
                }
            }
            if (ok) all.emplace_back(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v));
        }
    }
    if (all.size() <= limit) return all;
    std::vector<std::pair<std::int32_t, std::int32_t>> spread;
    spread.reserve(limit);
    for (std::size_t k = 0; k < limit; ++k) spread.push_back(all[k * all.size() / limit]);
    return spread;
}

double TranslationRaster::row_last(std::int64_t q, double a, double b, double limit) const {
    // Cells whose lowest a t.x + b t.y (at the lower left corner) stays below the limit.
    const double y = static_cast<double>(q + q0_) * cell_;
    double last = static_cast<double>(np_ - 1);
    if (a > 0.0) {
        // A hair of slack keeps a cell whose corner lies on the limit up to rounding: a cell
        // too many only costs a look, one too few could hide an allowed translation.
        last = std::min(last, std::ceil((limit - b * y) / a / cell_ + kEdgeSlack) - 1.0 -
                                  static_cast<double>(p0_));
    } else if (!(b * y < limit)) {
        last = -1.0;
    }
    return last;
}

bool TranslationRaster::set_domain(
    const CoverRaster& cover, const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice,
    const BBox& domain, const LatticeBlock& block) {
    built_ = false;
    if (!cover.active() || (lattice.empty() && block.empty()) || domain.is_empty() ||
        !is_finite(domain)) {
        return false;
    }
    cell_ = cover.cell();
    const double p0 = std::floor(domain.min_x / cell_), p1 = std::floor(domain.max_x / cell_);
    const double q0 = std::floor(domain.min_y / cell_), q1 = std::floor(domain.max_y / cell_);
    if ((p1 - p0 + 1.0) * (q1 - q0 + 1.0) > static_cast<double>(CoverRaster::kMaxCells) * 4.0) {
        return false;
    }
    p0_ = static_cast<std::int64_t>(p0);
    q0_ = static_cast<std::int64_t>(q0);
    np_ = static_cast<std::int64_t>(p1 - p0) + 1;
    nq_ = static_cast<std::int64_t>(q1 - q0) + 1;
    words_ = static_cast<std::uint32_t>((np_ + 63) / 64);
    allowed_.assign(static_cast<std::size_t>(words_) * static_cast<std::size_t>(nq_), 0);
    return true;
}

void TranslationRaster::build(const CoverRaster& cover,
                              const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice,
                              const BBox& domain, double a, double b, double limit,
                              const LatticeBlock& block) {
    if (!set_domain(cover, lattice, domain, block)) return;
    build_rows(cover, lattice, a, b, limit, block, true);
}

void TranslationRaster::build_near(
    const TranslationRaster& base, const CoverRaster& cover,
    const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice, const BBox& domain, double a,
    double b, double limit, const LatticeBlock& block, const BBox& changed, bool index) {
    if (!set_domain(cover, lattice, domain, block)) return;
    const bool use_block = !block.empty() && block.w <= 65536 && block.h <= 65536;
    // The base holds every word this build fills (its rows reach at least as far: same first
    // cell, a and b, a limit not below ours) when it is built over at least our cells.
    if (!base.built_ || base.cell_ != cell_ || base.p0_ != p0_ || base.q0_ != q0_ ||
        base.np_ < np_ || base.nq_ < nq_ || base.built_a_ != a || base.built_b_ != b ||
        !(base.built_limit_ >= limit) || changed.is_empty() || !is_finite(changed)) {
        build_rows(cover, lattice, a, b, limit, block, index);
        return;
    }
    // The lattice's and block's points span cover columns [u0 + p, u1 + p] and rows
    // [v0 + q, v1 + q] at translation cell (p, q).
    double u0 = HUGE_VAL, u1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
    for (const auto& [u, v] : lattice) {
        u0 = std::min(u0, static_cast<double>(u));
        u1 = std::max(u1, static_cast<double>(u));
        v0 = std::min(v0, static_cast<double>(v));
        v1 = std::max(v1, static_cast<double>(v));
    }
    if (use_block) {
        u0 = std::min(u0, static_cast<double>(block.u0));
        u1 = std::max(u1, static_cast<double>(block.u0) + block.w - 1.0);
        v0 = std::min(v0, static_cast<double>(block.v0));
        v1 = std::max(v1, static_cast<double>(block.v0) + block.h - 1.0);
    }
    // Cells of the changed box, grown by two cells for the rounding of its corners, and the
    // translation cells (from the first built) whose points can reach one of them.
    const Vec2 o = cover.origin();
    const double c0 = std::floor((changed.min_x - o.x) / cell_) - 2.0;
    const double c1 = std::floor((changed.max_x - o.x) / cell_) + 2.0;
    const double r0 = std::floor((changed.min_y - o.y) / cell_) - 2.0;
    const double r1 = std::floor((changed.max_y - o.y) / cell_) + 2.0;
    const double fp0 = std::max(c0 - u1 - static_cast<double>(p0_), 0.0);
    const double fp1 = std::min(c1 - u0 - static_cast<double>(p0_), static_cast<double>(np_ - 1));
    const double fq0 = std::max(r0 - v1 - static_cast<double>(q0_), 0.0);
    const double fq1 = std::min(r1 - v0 - static_cast<double>(q0_), static_cast<double>(nq_ - 1));
    const bool window = fp0 <= fp1 && fq0 <= fq1;
    std::int64_t wp0 = 0, wp1 = -1, wq0 = 0, wq1 = -1;
    if (window) {
        wp0 = static_cast<std::int64_t>(fp0);
        wp1 = static_cast<std::int64_t>(fp1);
        wq0 = static_cast<std::int64_t>(fq0);
        wq1 = static_cast<std::int64_t>(fq1);
        if (use_block)
            near_.build(cover, block, p0_ + wp0, wp1 - wp0 + 1, q0_ + wq0, wq1 - wq0 + 1);
    }
    const std::uint32_t base_words = base.words_;
    fill_rows(a, b, limit, index, [&](std::int64_t q, std::uint32_t w) {
        const std::uint64_t from =
            base.allowed_[static_cast<std::size_t>(q) * base_words + static_cast<std::size_t>(w)];
        const std::int64_t lo = std::max<std::int64_t>(wp0 - 64 * std::int64_t{w}, 0);
        const std::int64_t hi = std::min<std::int64_t>(wp1 - 64 * std::int64_t{w}, 63);
        if (q < wq0 || q > wq1 || lo > hi) return from;
        const std::uint64_t mask = bit_range(lo, hi);
        const std::int64_t p = p0_ + 64 * std::int64_t{w};
        // Cells outside what near_ was built for read 0 there, but lie outside the mask.
        std::uint64_t acc = use_block ? near_.bits(q0_ + q, p) & mask : mask;
        for (const auto& [u, v] : lattice) {
            if (acc == 0) break;
            acc &= ~cover.window(q0_ + q + v, p + u);
        }
        return (from & ~mask) | acc;
    });
}

void TranslationRaster::build_rows(
    const CoverRaster& cover, const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice,
    double a, double b, double limit, const LatticeBlock& block, bool index) {
    // The block's erosion: whether all of the block's points land in clear cells.
    const bool use_block = !block.empty() && block.w <= 65536 && block.h <= 65536;
    if (use_block) own_.build(cover, block, p0_, np_, q0_, nq_);
    fill_rows(a, b, limit, index, [&](std::int64_t q, std::uint32_t w) {
        const std::int64_t p = p0_ + 64 * static_cast<std::int64_t>(w);
        std::uint64_t acc = use_block ? own_.bits(q0_ + q, p) : ~std::uint64_t{0};
        for (const auto& [u, v] : lattice) {
            if (acc == 0) break;
            acc &= ~cover.window(q0_ + q + v, p + u);
        }
        return acc;
    });
}

template <class WordFn>
void TranslationRaster::fill_rows(double a, double b, double limit, bool index, WordFn word) {
    // For any_allowed with the build's own limit: the words of allowed cells that can hold a
    // value below the limit. When there are few of them (the usual case once the block and
    // lattice have refused) they are kept as a list that each query walks; when there are many,
    // as ORs of row ranges of powers of two (a sparse table), so that a range is answered with
    // two rows per word.
    hits_.clear();
    level_count_ = 0;
    bool answer_hits = index;
    for (std::int64_t q = 0; q < nq_; ++q) {
        std::uint64_t* row = allowed_.data() + static_cast<std::size_t>(q) * words_;
        const double last = row_last(q, a, b, limit);
        if (!(last >= 0.0)) continue;
        const auto words = static_cast<std::uint32_t>(static_cast<std::int64_t>(last) / 64 + 1);
        for (std::uint32_t w = 0; w < words; ++w) row[w] = word(q, w);
        const auto tail = static_cast<unsigned>(np_ % 64);
        if (tail != 0) row[words_ - 1] &= (std::uint64_t{1} << tail) - 1;
        if (answer_hits) {
            // The row's allowed cells up to `last`.
            const auto lw = static_cast<std::uint32_t>(static_cast<std::int64_t>(last) / 64);
            const auto lb = static_cast<unsigned>(static_cast<std::int64_t>(last) % 64);
            for (std::uint32_t k = 0; k <= lw && k < words_; ++k) {
                std::uint64_t v = row[k];
                if (k == lw && lb != 63) v &= (std::uint64_t{2} << lb) - 1;
                if (v != 0) hits_.push_back({q, k, v});
            }
            if (hits_.size() > kMaxHits) answer_hits = false;
        }
    }
    const bool with_levels =
        index && !answer_hits &&
        static_cast<double>(np_) * static_cast<double>(nq_) <= static_cast<double>(1 << 20);
    if (with_levels) {
        while ((std::int64_t{1} << level_count_) <= nq_) ++level_count_;
        const std::size_t plane = static_cast<std::size_t>(nq_) * words_;
        // Every word is written below: grow the storage without clearing it.
        const std::size_t need = static_cast<std::size_t>(level_count_) * plane;
        if (levels_.size() < need) levels_.resize(need);
        // Level 0: each row with exactly its cells up to `last`.
        for (std::int64_t q = 0; q < nq_; ++q) {
            const std::uint64_t* row = allowed_.data() + static_cast<std::size_t>(q) * words_;
            std::uint64_t* lv = levels_.data() + static_cast<std::size_t>(q) * words_;
            const double last = row_last(q, a, b, limit);
            if (!(last >= 0.0)) {
                std::fill_n(lv, words_, 0);
                continue;
            }
            const auto lw = static_cast<std::size_t>(static_cast<std::int64_t>(last) / 64);
            const auto lb = static_cast<unsigned>(static_cast<std::int64_t>(last) % 64);
            for (std::size_t k = 0; k < words_; ++k) lv[k] = k <= lw ? row[k] : 0;
            if (lw < words_ && lb != 63) lv[lw] &= (std::uint64_t{2} << lb) - 1;
        }
        // levels_ level k, row q: the OR of level-0 rows q .. q + 2^k - 1.
        for (int k = 1; k < level_count_; ++k) {
            const std::int64_t half = std::int64_t{1} << (k - 1);
            const std::uint64_t* src = levels_.data() + static_cast<std::size_t>(k - 1) * plane;
            std::uint64_t* dst = levels_.data() + static_cast<std::size_t>(k) * plane;
            for (std::int64_t q = 0; q + 2 * half <= nq_; ++q) {
                const std::size_t at = static_cast<std::size_t>(q) * words_;
                const std::size_t up = static_cast<std::size_t>(q + half) * words_;
                for (std::size_t w = 0; w < words_; ++w) dst[at + w] = src[at + w] | src[up + w];
            }
        }
    }
    hits_valid_ = answer_hits;
    built_a_ = a;
    built_b_ = b;
    built_limit_ = limit;
    built_ = true;
}

void BlockErosion::build(const CoverRaster& cover, const LatticeBlock& block, std::int64_t p0,
                         std::int64_t np, std::int64_t q0, std::int64_t nq) {
    built_ = false;
    if (!cover.active() || block.empty() || np <= 0 || nq <= 0) return;
    p0_ = p0;
    q0_ = q0;
    np_ = np;
    nq_ = nq;
    // Working row r holds cover row q0 + v0 + r from column p0 + u0 on; eroded horizontally by
    // w and then vertically by h (both by doubling), row q holds translation row q0 + q.
    const std::int64_t nr = nq + block.h - 1;
    ew_ = static_cast<std::size_t>((np + block.w - 1 + 63) / 64);
    // Every word is written below: grow the storage without clearing it.
    if (rows_.size() < static_cast<std::size_t>(nr) * ew_) {
        rows_.resize(static_cast<std::size_t>(nr) * ew_);
    }
    for (std::int64_t r = 0; r < nr; ++r) {
        std::uint64_t* e = rows_.data() + static_cast<std::size_t>(r) * ew_;
        const std::int64_t row = q0 + block.v0 + r, col = p0 + block.u0;
        for (std::size_t k = 0; k < ew_; ++k) {
            e[k] = ~cover.window(row, col + 64 * static_cast<std::int64_t>(k));
        }
        erode_bits(e, ew_, static_cast<std::uint64_t>(block.w));
    }
    auto and_rows = [&](std::int64_t d, std::int64_t upto) {
        for (std::int64_t r = 0; r < upto; ++r) {
            std::uint64_t* e = rows_.data() + static_cast<std::size_t>(r) * ew_;
            const std::uint64_t* f = e + static_cast<std::size_t>(d) * ew_;
            for (std::size_t k = 0; k < ew_; ++k) e[k] &= f[k];
        }
    };
    std::int64_t m = 1;
    while (2 * m <= block.h) {
        and_rows(m, nr - m);
        m *= 2;
    }
    if (m < block.h) and_rows(block.h - m, nq);
    built_ = true;
}

bool TranslationRaster::refused(Vec2 t) const {
    if (!built_) return false;
    const double fp = std::floor(t.x / cell_) - static_cast<double>(p0_);
    const double fq = std::floor(t.y / cell_) - static_cast<double>(q0_);
    if (!(fp >= 0.0) || !(fq >= 0.0) || fp >= static_cast<double>(np_) ||
        fq >= static_cast<double>(nq_)) {
        return false;
    }
    const auto p = static_cast<std::size_t>(fp), q = static_cast<std::size_t>(fq);
    return ((allowed_[q * words_ + (p >> 6)] >> (p & 63)) & 1u) == 0;
}

bool TranslationRaster::any_allowed(const BBox& range, double a, double b, double limit) const {
    if (!built_) return true;
    if (range.is_empty() || !is_finite(range)) return false;
    // Translation cells the range meets, clipped to what was built.
    const double fp0 = std::max(std::floor(range.min_x / cell_) - static_cast<double>(p0_), 0.0);
    const double fp1 = std::min(std::floor(range.max_x / cell_) - static_cast<double>(p0_),
                                static_cast<double>(np_ - 1));
    const double fq0 = std::max(std::floor(range.min_y / cell_) - static_cast<double>(q0_), 0.0);
    const double fq1 = std::min(std::floor(range.max_y / cell_) - static_cast<double>(q0_),
                                static_cast<double>(nq_ - 1));
    if (!(fp0 <= fp1) || !(fq0 <= fq1)) return false;
    const bool own_limit = a == built_a_ && b == built_b_ && limit == built_limit_;
    if (hits_valid_ && own_limit) {
        const auto q0 = static_cast<std::int64_t>(fq0), q1 = static_cast<std::int64_t>(fq1);
        const auto c0 = static_cast<std::int64_t>(fp0), c1 = static_cast<std::int64_t>(fp1);
        auto it = std::lower_bound(hits_.begin(), hits_.end(), q0,
                                   [](const Hit& h, std::int64_t q) { return h.q < q; });
        for (; it != hits_.end() && it->q <= q1; ++it) {
            // Columns [c0, c1] of the word's 64.
            const std::int64_t base = 64 * static_cast<std::int64_t>(it->word);
            const std::int64_t lo = std::max<std::int64_t>(c0 - base, 0);
            const std::int64_t hi = std::min<std::int64_t>(c1 - base, 63);
            if (lo > hi) continue;
            if (it->bits & bit_range(lo, hi)) return true;
        }
        return false;
    }
    if (level_count_ > 0 && own_limit) {
        const auto q0 = static_cast<std::int64_t>(fq0), q1 = static_cast<std::int64_t>(fq1);
        int k = 0;
        while ((std::int64_t{2} << k) <= q1 - q0 + 1) ++k;
        const std::size_t plane = static_cast<std::size_t>(nq_) * words_;
        const std::uint64_t* lo = levels_.data() + static_cast<std::size_t>(k) * plane +
                                  static_cast<std::size_t>(q0) * words_;
        const std::uint64_t* hi =
            levels_.data() + static_cast<std::size_t>(k) * plane +
            static_cast<std::size_t>(q1 - (std::int64_t{1} << k) + 1) * words_;
        return any_cell_set(static_cast<std::int64_t>(fp0), static_cast<std::int64_t>(fp1),
                            [&](std::int64_t w) { return lo[w] | hi[w]; });
    }
    for (auto q = static_cast<std::int64_t>(fq0); q <= static_cast<std::int64_t>(fq1); ++q) {
        // Cells up to `last` in this row can hold a value below the limit.
        const double last = std::min(fp1, row_last(q, a, b, limit));
        if (!(fp0 <= last)) continue;
        const std::uint64_t* row = allowed_.data() + static_cast<std::size_t>(q) * words_;
        if (any_cell_set(static_cast<std::int64_t>(fp0), static_cast<std::int64_t>(last),
                         [&](std::int64_t w) { return row[w]; })) {
            return true;
        }
    }
    return false;
}

}  // namespace tarsk::nestengine::detail
