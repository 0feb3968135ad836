// A counting raster of the cells that lie deep inside the post passes' outlines, and the
// translation raster built from it that tells where a part cannot stand at all.
//
// A cell counts an outline when the cell square grown by placement::kCoverMargin lies wholly
// inside that outline's material. A point at least placement::kCoreClearance inside a moving
// shape that falls in a counted cell is the centre of a disc of radius kDeepProbe lying in both
// shapes, so the position collides by the overlap rule. The rasters only ever refuse positions;
// a position they do not refuse still goes through the exact rule.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tarsk/placement/layout.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine::detail {

// The bits lo to hi (inclusive, 0 <= lo <= hi <= 63) of a word.
inline std::uint64_t bit_range(std::int64_t lo, std::int64_t hi) {
    return (hi == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << hi) - 1) &
           ~((std::uint64_t{1} << lo) - 1);
}

// Cells [c0, c1) of one raster row.
using RasterRun = placement::CoverRun;

class CoverRaster {
  public:
    // Most cells a raster takes; init() coarsens the cell to stay below it.
    static constexpr std::uint64_t kMaxCells = std::uint64_t{1} << 20;

    // An empty raster over `area` with square cells of side `cell` (made coarser when the area
    // would need more than kMaxCells). Inactive (marks and refuses nothing) on an empty or
    // non-finite area or cell.
    void init(const BBox& area, double cell);
    bool active() const { return active_; }
    double cell() const { return cell_; }
    Vec2 origin() const { return {ox_, oy_}; }

    // The runs of cells deep inside `shape`'s material (outer ring and holes, even-odd), by
    // row and column, no two sharing a cell. Nothing for a shape with fewer than 3 vertices
    // or a coordinate that is not finite.
    void runs_of(const Polygon& shape, std::vector<RasterRun>& out) const;
    // Counts the runs' cells once more, or once less (runs added before, in any order), with
    // nothing hidden.
    void add(const std::vector<RasterRun>& runs);
    void remove(const std::vector<RasterRun>& runs);

    // Shows the cells as if the runs (counted once, disjoint, as runs_of gives them) were not
    // counted: their cells stay marked only where another outline counts them too. Costs a few
    // word operations per run, where remove() and add() touch every cell. Undone by unhide();
    // the counts must not change in between.
    void hide(const std::vector<RasterRun>& runs);
    void unhide(const std::vector<RasterRun>& runs);

    // True when cell (col, row) counts some outline; false outside the raster.
    bool covered(std::int64_t col, std::int64_t row) const {
        if (!active_ || col < 0 || row < 0 || col >= cols_ || row >= rows_) return false;
        return (bits_[static_cast<std::size_t>(row) * words_ +
                      (static_cast<std::size_t>(col) >> 6)] >>
                (col & 63)) &
               1u;
    }
    // True when the point lies in a counted cell.
    bool covered(Vec2 p) const {
        if (!active_) return false;
        const double fx = std::floor((p.x - ox_) * inv_cell_);
        const double fy = std::floor((p.y - oy_) * inv_cell_);
        if (!(fx >= 0.0) || !(fy >= 0.0) || fx >= cols_ || fy >= rows_) return false;
        return covered(static_cast<std::int64_t>(fx), static_cast<std::int64_t>(fy));
    }

    // 64 cells of `row` from column `col` on (bit k: column col + k); cells outside the raster
    // read as clear.
    std::uint64_t window(std::int64_t row, std::int64_t col) const {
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

  private:
    // Calls fn(word index, mask, counts of the word's cells, first bit, bit past the last)
    // for each 64-cell word a run inside the raster covers.
    template <class WordFn>
    void for_each_run_word(const std::vector<RasterRun>& runs, WordFn fn);

    bool active_ = false;
    double ox_ = 0.0, oy_ = 0.0, cell_ = 1.0, inv_cell_ = 1.0;
    std::uint32_t cols_ = 0, rows_ = 0, words_ = 0;
    std::vector<std::uint16_t> counts_;
    std::vector<std::uint64_t> bits_;   // cells counted at least once (less hidden ones)
    std::vector<std::uint64_t> multi_;  // cells counted at least twice
};

// A rectangle of lattice points [u0, u0 + w) x [v0, v0 + h) of a shape (cells of the cover
// raster's grid, as TranslationRaster::lattice numbers them), every one at least
// placement::kCoreClearance inside the shape. A translation raster refuses with all of its
// points at the cost of a few word operations per cell row (an erosion by the rectangle).
struct LatticeBlock {
    std::int32_t u0 = 0, v0 = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
};

// For the translation cells [p0, p0 + np) x [q0, q0 + nq) of a shape's translation raster
// (see TranslationRaster), whether every point of a lattice block lands in a clear cell of the
// cover: the refusals of the block alone.
class BlockErosion {
  public:
    void build(const CoverRaster& cover, const LatticeBlock& block, std::int64_t p0,
               std::int64_t np, std::int64_t q0, std::int64_t nq);
    bool built() const { return built_; }
    // 64 translation cells of row q from column p on (bit k: column p + k), bit set = all the
    // block's points clear; cells outside what was built read 0.
    std::uint64_t bits(std::int64_t q, std::int64_t p) const {
        if (!built_) return 0;
        const std::int64_t row = q - q0_, col = p - p0_;
        if (row < 0 || row >= nq_ || col >= np_ || col <= -64) return 0;
        const std::uint64_t* r = rows_.data() + static_cast<std::size_t>(row) * ew_;
        // Columns at or past np_ hold no result: they read 0.
        auto word = [&](std::int64_t k) -> std::uint64_t {
            if (k < 0 || 64 * k >= np_) return 0;
            std::uint64_t v = r[static_cast<std::size_t>(k)];
            const std::int64_t left = np_ - 64 * k;
            if (left < 64) v &= (std::uint64_t{1} << left) - 1;
            return v;
        };
        const std::int64_t w0 = col >= 0 ? col / 64 : -((-col + 63) / 64);
        const auto o = static_cast<unsigned>(col - 64 * w0);
        const std::uint64_t low = word(w0) >> o;
        return o == 0 ? low : low | (word(w0 + 1) << (64 - o));
    }

  private:
    bool built_ = false;
    std::int64_t p0_ = 0, q0_ = 0, np_ = 0, nq_ = 0;
    std::size_t ew_ = 0;
    std::vector<std::uint64_t> rows_;
};

// Where a shape cannot stand: translation cell (p, q) is the square [p s, (p + 1) s) x
// [q s, (q + 1) s) of translations, s the raster's cell. A cell is refused when, for one of the
// shape's lattice points (points of the shape's own frame at the raster's origin plus whole
// cells, at least kCoreClearance inside the shape), every translation of the cell puts that
// point in a counted cell of the cover raster: the shape collides there.
class TranslationRaster {
  public:
    // Lattice points of `shape` (as it stands at translation 0) for rasters of `cover`'s
    // geometry: up to `limit`, spread over the shape. Empty when the cover is inactive.
    static std::vector<std::pair<std::int32_t, std::int32_t>> lattice(const CoverRaster& cover,
                                                                      const Polygon& shape,
                                                                      std::size_t limit);

    // A large rectangle of lattice points of `shape` for rasters of `cover`'s geometry (see
    // LatticeBlock), checked to lie at least kCoreClearance inside the shape; empty when the
    // cover is inactive or the shape holds no block of more than a few points.
    static LatticeBlock block(const CoverRaster& cover, const Polygon& shape);

    // Builds the raster for the translations of `domain` whose a t.x + b t.y can fall below
    // `limit` (a, b >= 0); the other cells of the domain read as refused. A cell is refused
    // when one of the lattice points or of the block's points lands in a counted cell. Not
    // built (refuses nothing, allows everywhere) without lattice points and block, or when the
    // domain is too large.
    void build(const CoverRaster& cover,
               const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice,
               const BBox& domain, double a, double b, double limit,
               const LatticeBlock& block = {});
    bool built() const { return built_; }

    // The raster build() gives for `cover`, taken from `base` wherever the two covers agree:
    // `base` is a raster built with the same lattice and block for a cover that differs from
    // `cover` only in cells inside the box `changed`, over a domain with the same first cell
    // holding this one's, with the same a and b and a limit not below this one's. Only the
    // translation cells at which a lattice or block point can reach into `changed` are worked
    // out anew. Without such a base it is build() itself. Without `index`, any_allowed answers
    // row by row: for a raster that only serves as another's base.
    void build_near(const TranslationRaster& base, const CoverRaster& cover,
                    const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice,
                    const BBox& domain, double a, double b, double limit, const LatticeBlock& block,
                    const BBox& changed, bool index = true);

    // True when the translation is proven to collide (false outside the domain built).
    bool refused(Vec2 t) const;
    // True when an allowed cell of the domain meets the box of translations `range` and can
    // hold a translation with a t.x + b t.y below `limit`. Cells outside the domain are not
    // looked at: build over every translation the caller could accept. Asked with the build's
    // own a, b and limit, it answers from row-range ORs in a few word operations.
    bool any_allowed(const BBox& range, double a, double b, double limit) const;

    // Calls fn(cell) with the box of translations of each allowed cell of the domain that
    // meets `range` and can hold a translation with a t.x + b t.y below `limit` (the cells
    // any_allowed looks for), until fn returns true; true then. Not built: true at once.
    template <class Fn>
    bool any_allowed_cell(const BBox& range, double a, double b, double limit, Fn&& fn) const {
        if (!built_) return true;
        if (range.is_empty() || !std::isfinite(range.min_x) || !std::isfinite(range.min_y) ||
            !std::isfinite(range.max_x) || !std::isfinite(range.max_y)) {
            return false;
        }
        const double fp0 =
            std::max(std::floor(range.min_x / cell_) - static_cast<double>(p0_), 0.0);
        const double fp1 = std::min(std::floor(range.max_x / cell_) - static_cast<double>(p0_),
                                    static_cast<double>(np_ - 1));
        const double fq0 =
            std::max(std::floor(range.min_y / cell_) - static_cast<double>(q0_), 0.0);
        const double fq1 = std::min(std::floor(range.max_y / cell_) - static_cast<double>(q0_),
                                    static_cast<double>(nq_ - 1));
        if (!(fp0 <= fp1) || !(fq0 <= fq1)) return false;
        for (auto q = static_cast<std::int64_t>(fq0); q <= static_cast<std::int64_t>(fq1); ++q) {
            const double last = std::min(fp1, row_last(q, a, b, limit));
            if (!(fp0 <= last)) continue;
            const std::uint64_t* row = allowed_.data() + static_cast<std::size_t>(q) * words_;
            const auto c0 = static_cast<std::int64_t>(fp0), c1 = static_cast<std::int64_t>(last);
            for (std::int64_t w = c0 / 64; w <= c1 / 64; ++w) {
                std::uint64_t bits = row[static_cast<std::size_t>(w)];
                const std::int64_t lo = std::max<std::int64_t>(c0 - 64 * w, 0);
                const std::int64_t hi = std::min<std::int64_t>(c1 - 64 * w, 63);
                bits &= bit_range(lo, hi);
                while (bits != 0) {
                    const std::int64_t col = 64 * w + std::countr_zero(bits);
                    bits &= bits - 1;
                    const double x0 = static_cast<double>(p0_ + col) * cell_;
                    const double y0 = static_cast<double>(q0_ + q) * cell_;
                    if (fn(BBox(x0, y0, x0 + cell_, y0 + cell_))) return true;
                }
            }
        }
        return false;
    }

  private:
    // Sets the domain's cells; false (not built) when there is nothing to build.
    bool set_domain(const CoverRaster& cover,
                    const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice,
                    const BBox& domain, const LatticeBlock& block);
    // The build itself (see build()); `index` keeps what speeds up any_allowed.
    void build_rows(const CoverRaster& cover,
                    const std::vector<std::pair<std::int32_t, std::int32_t>>& lattice, double a,
                    double b, double limit, const LatticeBlock& block, bool index);
    // Fills the rows' words up to each row's last cell below the limit with word(q, w), masks
    // the tails and, with `index`, keeps what speeds up any_allowed.
    template <class WordFn>
    void fill_rows(double a, double b, double limit, bool index, WordFn word);

    // Last column (from the first built) of row q whose cells can hold a t.x + b t.y below
    // `limit`; below 0 when none can.
    double row_last(std::int64_t q, double a, double b, double limit) const;

    bool built_ = false;
    double cell_ = 1.0;
    std::int64_t p0_ = 0, q0_ = 0;  // first translation cell built
    std::int64_t np_ = 0, nq_ = 0;
    std::uint32_t words_ = 0;
    std::vector<std::uint64_t> allowed_;  // row-major, bit set = not refused
    BlockErosion own_, near_;             // the block's erosion: over the domain, near a change
    // The words of allowed cells below the build's limit, row by row (see build), when there
    // are at most kMaxHits of them; else row-range ORs of those cells. And that limit.
    struct Hit {
        std::int64_t q;
        std::uint32_t word;
        std::uint64_t bits;
    };
    static constexpr std::size_t kMaxHits = 256;
    // Cells (of the limit's column) by which a row's last cell below the limit is rounded up.
    static constexpr double kEdgeSlack = 1e-9;
    std::vector<Hit> hits_;
    bool hits_valid_ = false;
    std::vector<std::uint64_t> levels_;
    int level_count_ = 0;
    double built_a_ = 0.0, built_b_ = 0.0, built_limit_ = 0.0;
};

}  // namespace tarsk::nestengine::detail
