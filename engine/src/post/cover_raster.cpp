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
    active_ = true;
}

void CoverRaster::runs_of(const Polygon& shape, std::vector<RasterRun>& out) const {
    if (!active_ || shape.outer.size() < 3 || !is_finite(shape)) return;
    thread_local std::vector<const std::vector<Vec2>*> rings;
    rings.clear();
    rings.push_back(&shape.outer);
    for (const std::vector<Vec2>& h : shape.holes) rings.push_back(&h);
    placement::deep_cell_runs(rings, {ox_, oy_}, cell_, cols_, rows_, out);
}

void CoverRaster::add(const std::vector<RasterRun>& runs) {
    if (!active_) return;
    for (const RasterRun& r : runs) {
        if (r.row >= rows_ || r.c1 > cols_ || r.c0 >= r.c1) continue;
        std::uint16_t* count = counts_.data() + static_cast<std::size_t>(r.row) * cols_;
        std::uint64_t* bits = bits_.data() + static_cast<std::size_t>(r.row) * words_;
        for (std::uint32_t c = r.c0; c < r.c1; ++c) {
            if (count[c]++ == 0) bits[c >> 6] |= std::uint64_t{1} << (c & 63);
        }
    }
}

void CoverRaster::remove(const std::vector<RasterRun>& runs) {
    if (!active_) return;
    for (const RasterRun& r : runs) {
        if (r.row >= rows_ || r.c1 > cols_ || r.c0 >= r.c1) continue;
        std::uint16_t* count = counts_.data() + static_cast<std::size_t>(r.row) * cols_;
        std::uint64_t* bits = bits_.data() + static_cast<std::size_t>(r.row) * words_;
        for (std::uint32_t c = r.c0; c < r.c1; ++c) {
            if (count[c] == 0) continue;
            if (--count[c] == 0) bits[c >> 6] &= ~(std::uint64_t{1} << (c & 63));
        }
    }
}

bool CoverRaster::covered(Vec2 p) const {
    if (!active_) return false;
    const double fx = std::floor((p.x - ox_) * inv_cell_);
    const double fy = std::floor((p.y - oy_) * inv_cell_);
    if (!(fx >= 0.0) || !(fy >= 0.0) || fx >= cols_ || fy >= rows_) return false;
    return covered(static_cast<std::int64_t>(fx), static_cast<std::int64_t>(fy));
}

std::uint64_t CoverRaster::window(std::int64_t row, std::int64_t col) const {
    if (!active_ || row < 0 || row >= rows_ || col >= cols_ || col <= -64) return 0;
    const std::uint64_t* r = bits_.data() + static_cast<std::size_t>(row) * words_;
    auto word = [&](std::int64_t k) -> std::uint64_t {
        return k < 0 || k >= words_ ? 0 : r[static_cast<std::size_t>(k)];
    };
    const std::int64_t w0 = col >= 0 ? col / 64 : -((-col + 63) / 64);
    const auto o = static_cast<unsigned>(col - 64 * w0);
    const std::uint64_t low = word(w0) >> o;
    return o == 0 ? low : low | (word(w0 + 1) << (64 - o));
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

void TranslationRaster::build(const CoverRaster& cover,
                              const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice,
                              const BBox& domain, double a, double b, double limit) {
    built_ = false;
    if (!cover.active() || lattice.empty() || domain.is_empty() || !is_finite(domain)) return;
    cell_ = cover.cell();
    const double p0 = std::floor(domain.min_x / cell_), p1 = std::floor(domain.max_x / cell_);
    const double q0 = std::floor(domain.min_y / cell_), q1 = std::floor(domain.max_y / cell_);
    if ((p1 - p0 + 1.0) * (q1 - q0 + 1.0) > static_cast<double>(CoverRaster::kMaxCells) * 4.0) {
        return;
    }
    p0_ = static_cast<std::int64_t>(p0);
    q0_ = static_cast<std::int64_t>(q0);
    np_ = static_cast<std::int64_t>(p1 - p0) + 1;
    nq_ = static_cast<std::int64_t>(q1 - q0) + 1;
    words_ = static_cast<std::uint32_t>((np_ + 63) / 64);
    allowed_.assign(static_cast<std::size_t>(words_) * static_cast<std::size_t>(nq_), 0);
    for (std::int64_t q = 0; q < nq_; ++q) {
        std::uint64_t* row = allowed_.data() + static_cast<std::size_t>(q) * words_;
        // Cells whose lowest a t.x + b t.y (at the lower left corner) stays below the limit.
        const double y = static_cast<double>(q + q0_) * cell_;
        double last = static_cast<double>(np_ - 1);
        if (a > 0.0) {
            last = std::min(
                last, std::ceil((limit - b * y) / a / cell_) - 1.0 - static_cast<double>(p0_));
        } else if (!(b * y < limit)) {
            last = -1.0;
        }
        if (!(last >= 0.0)) continue;
        const auto words = static_cast<std::uint32_t>(static_cast<std::int64_t>(last) / 64 + 1);
        for (std::uint32_t w = 0; w < words; ++w) {
            std::uint64_t acc = ~std::uint64_t{0};
            const std::int64_t p = p0_ + 64 * static_cast<std::int64_t>(w);
            for (const auto& [u, v] : lattice) {
                acc &= ~cover.window(q0_ + q + v, p + u);
                if (acc == 0) break;
            }
            row[w] = acc;
        }
        const auto tail = static_cast<unsigned>(np_ % 64);
        if (tail != 0) row[words_ - 1] &= (std::uint64_t{1} << tail) - 1;
    }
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
    for (auto q = static_cast<std::int64_t>(fq0); q <= static_cast<std::int64_t>(fq1); ++q) {
        // The lowest a.x + b.y of a cell is at its lower left corner; cells up to `last` in
        // this row can hold a value below the limit.
        const double y = static_cast<double>(q + q0_) * cell_;
        double last = fp1;
        if (a > 0.0) {
            const double x = (limit - b * y) / a;  // values below the limit need t.x < x
            last = std::min(fp1, std::ceil(x / cell_) - 1.0 - static_cast<double>(p0_));
        } else if (!(b * y < limit)) {
            continue;
        }
        if (!(fp0 <= last)) continue;
        const std::uint64_t* row = allowed_.data() + static_cast<std::size_t>(q) * words_;
        auto c = static_cast<std::int64_t>(fp0);
        const auto end = static_cast<std::int64_t>(last);
        while (c <= end) {
            const std::int64_t w = c >> 6;
            const auto lo = static_cast<unsigned>(c & 63);
            const std::int64_t span = std::min<std::int64_t>(64 - lo, end - c + 1);
            const std::uint64_t mask =
                span == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << span) - 1) << lo;
            if (row[w] & mask) return true;
            c += span;
        }
    }
    return false;
}

}  // namespace tarsk::nestengine::detail
