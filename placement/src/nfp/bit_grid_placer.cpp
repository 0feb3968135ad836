/*
 * Places polygon parts on a sheet by testing bit masks against an occupancy grid, then confirming
 * each proposed position with exact geometry. setup() sizes the grid, marks the cells parts may
 * not use in blocked_ and rasterises the rotated shapes into masks. place() resets grid_ from
 * blocked_, looks for a spot for each part in the given order and ORs the chosen mask into the
 * grid, so later parts see earlier ones. Rasterising rounds outward, so a tight fit may be
 * refused. setup() must run before place(), and the vectors it keeps pointers to must still be
 * alive then.
 */
#include "tarsk/placement/bit_grid_placer.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "tarsk/bit_raster.hpp"
#include "tarsk/placement/nfp_position_search.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::placement {

// Negative sizes become zero. Each row starts on a fresh word: 130 columns take (130 + 63) / 64 =
// 3 words, with 2 bits used in the last.
BitGrid::BitGrid(std::int32_t c, std::int32_t r)
    : cols(std::max(c, 0)), rows(std::max(r, 0)), words_per_row((std::max(c, 0) + 63) / 64) {
    words.assign(static_cast<std::size_t>(words_per_row) * static_cast<std::size_t>(rows), 0);
}

// Cells outside the grid read as clear. Column x is bit x % 64 of word x / 64 in its row, so x =
// 70 is bit 6 of word 1.
bool BitGrid::get(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= cols || y >= rows) return false;
    return (words[static_cast<std::size_t>(y) * words_per_row + x / 64] >> (x % 64)) & 1U;
}

void BitGrid::set(std::int32_t x, std::int32_t y) {
    if (x < 0 || y < 0 || x >= cols || y >= rows) return;
    // The one must be 64 bits wide, because the shift can go up to 63.
    words[static_cast<std::size_t>(y) * words_per_row + x / 64] |= std::uint64_t{1} << (x % 64);
}

// Rasterises the shape into w by h cells, with the lower corner of cell (0, 0) at origin. Filling,
// tracing the rings and dilating each only add cells, so the result leans towards too many; the
// mask test relies on that to keep shapes apart. Fewer than three outline points give a clear
// grid.
BitGrid BitGridPlacer::cover(const Polygon& shape, Vec2 origin, std::int32_t w,
                             std::int32_t h) const {
    BitGrid out(w, h);
    if (w <= 0 || h <= 0 || shape.outer.size() < 3) return out;
    const double cell = config_.cell_size;
    BitRaster r(w, h);
    r.fill_polygon(shape, origin, cell);
    // Cells crossed by the outline: a feature thinner than a cell may hold no sample point.
    auto trace = [&](const std::vector<Vec2>& ring) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = ring[i], b = ring[(i + 1) % n];
            const double len = (b - a).length();
            // Samples lie at most a quarter cell apart: an edge of length 10 with cell 2 gets
            // ceil(10 / 0.5) = 20 steps. The minimum of 1 keeps the division below valid for a
            // zero-length edge.
            const int steps = std::max(1, static_cast<int>(std::ceil(len / (cell * 0.25))));
            for (int s = 0; s <= steps; ++s) {
                const Vec2 p = a + (b - a) * (static_cast<double>(s) / steps);
                // A plain cast would round -0.5 to cell 0; floor puts it in cell -1, where it
                // belongs.
                r.set(static_cast<std::int32_t>(std::floor((p.x - origin.x) / cell)),
                      static_cast<std::int32_t>(std::floor((p.y - origin.y) / cell)), true);
            }
        }
    };
    trace(shape.outer);
    for (const auto& hole : shape.holes) trace(hole);
    // One more cell around covers whatever the samples still missed (corners cut diagonally).
    BitRaster k(3, 3);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) k.set(i, j, true);
    }
    r.dilate(k);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            if (r.get(x, y)) out.set(x, y);
        }
    }
    return out;
}

void BitGridPlacer::setup(const std::vector<Polygon>& parts,
                          const std::vector<InstanceRef>& instances,
                          const std::vector<std::vector<Polygon>>& rotated_shapes,
                          const Polygon& sheet, const BitGridConfig& config,
                          const std::vector<Polygon>& obstacles) {
    // Only the addresses of these three are kept. The masks are built from rotated_shapes below,
    // so a later change to the shapes needs a new setup().
    parts_ = &parts;
    instances_ = &instances;
    rotated_ = &rotated_shapes;
    config_ = config;
    // The negated comparison is also true for NaN, which a plain <= 0 test would let through. The
    // cell size must be settled before any call to cover() or build_part_mask(), as both read it.
    if (!(config_.cell_size > 0.0) || !std::isfinite(config_.cell_size)) config_.cell_size = 1.0;
    if (!(config_.clearance >= 0.0) || !std::isfinite(config_.clearance)) config_.clearance = 0.0;
    sheet_ = sheet;
    sheet_box_ = sheet.bbox();
    obstacles_ = obstacles;
    masks_.clear();
    if (sheet_box_.is_empty() || !std::isfinite(sheet_box_.width()) ||
        !std::isfinite(sheet_box_.height())) {
        // A grid with zero columns is what makes place() return an empty result.
        grid_ = BitGrid();
        blocked_ = BitGrid();
        return;
    }
    origin_ = {sheet_box_.min_x, sheet_box_.min_y};
    // Only cells wholly inside the sheet's box: a shape on the grid never overhangs it.
    auto size = [&](double cell) {
        // The small term keeps a whole quotient from losing a cell to rounding: 9.9999999999 still
        // counts as 10 cells.
        return std::pair<double, double>{std::floor(sheet_box_.width() / cell + 1e-9),
                                         std::floor(sheet_box_.height() / cell + 1e-9)};
    };
    auto [cols, rows] = size(config_.cell_size);
    const double bytes = std::ceil(cols / 64.0) * rows * 8.0;
    if (bytes > static_cast<double>(config_.memory_budget) && cols > 0 && rows > 0 &&
        config_.memory_budget > 0) {
        // The number of cells falls with the square of the cell size, so a grid that needs four
        // times the budget gets cells twice as large. Rounding rows up to whole words makes this
        // approximate.
        config_.cell_size *= std::sqrt(bytes / static_cast<double>(config_.memory_budget));
        std::tie(cols, rows) = size(config_.cell_size);
    }
    // The lower bound gives a sheet smaller than one cell a single cell; the upper one keeps the
    // casts within 32 bits.
    const auto c = static_cast<std::int32_t>(std::clamp(cols, 1.0, 1e6));
    const auto r = static_cast<std::int32_t>(std::clamp(rows, 1.0, 1e6));
    grid_ = BitGrid(c, r);
    blocked_ = BitGrid(c, r);
    // Cells the sheet does not wholly cover (shaped sheets, holes) and obstacle cells.
    const Polygon box({{sheet_box_.min_x, sheet_box_.min_y},
                       {sheet_box_.max_x, sheet_box_.min_y},
                       {sheet_box_.max_x, sheet_box_.max_y},
                       {sheet_box_.min_x, sheet_box_.max_y}});
    std::vector<Polygon> blocked;
    // A rectangular sheet fills its own box, so there is nothing to subtract.
    if (std::fabs(box.area() - std::fabs(sheet.area())) > 1e-6) {
        if (auto out = polybool::difference(box, sheet)) blocked = out.value();
    }
    // Half the clearance here and half in the part masks add up to the full distance between part
    // and obstacle.
    for (const Polygon& o : obstacles_) blocked.push_back(grow_outline(o, config_.clearance * 0.5));
    for (const Polygon& b : blocked) {
        const BitGrid g = cover(b, origin_, c, r);
        // Both grids have the same c and r, so their words match one to one.
        for (std::size_t i = 0; i < g.words.size(); ++i) blocked_.words[i] |= g.words[i];
    }
    masks_.resize(parts.size());
    for (std::size_t p = 0; p < parts.size() && p < rotated_shapes.size(); ++p) {
        // A shape that cannot be masked still adds an empty mask, which keeps masks_[p][r] in step
        // with rotated_shapes[p][r].
        for (const Polygon& s : rotated_shapes[p]) masks_[p].push_back(build_part_mask(s));
    }
    clear();
}

// The mask lives in the shape's own coordinates, and m.origin records where its cell (0, 0) starts
// so that place() can turn a grid cell back into an offset.
PartMask BitGridPlacer::build_part_mask(const Polygon& shape) const {
    PartMask m;
    if (shape.outer.size() < 3) return m;
    const double cell = config_.cell_size;
    const double c = config_.clearance * 0.5;
    const BBox b = shape.bbox();
    if (!std::isfinite(b.width()) || !std::isfinite(b.height())) return m;
    // One cell of margin on every side for the covering dilation.
    m.origin = {b.min_x - c - cell, b.min_y - c - cell};
    // A shape 10 wide with clearance 2 and cell 1 has c = 1 and gets ceil(12) + 2 = 14 cells,
    // starting 2 units left of the shape.
    m.width = std::max(1, static_cast<int>(std::ceil((b.width() + 2 * c) / cell)) + 2);
    m.height = std::max(1, static_cast<int>(std::ceil((b.height() + 2 * c) / cell)) + 2);
    // The product is taken in double because two large ints could overflow. place() skips a
    // rotation whose mask is empty.
    if (static_cast<double>(m.width) * m.height > 1e8) return PartMask{};
    m.bits = cover(grow_outline(shape, c), m.origin, m.width, m.height);
    return m;
}

// Moves a free position down as far as it goes, then left, and repeats, since a step left may open
// a new way down. Each cell passed is tested, so the mask never jumps over an obstacle. Both
// coordinates only shrink and stop at 0, so the loop ends.
void BitGridPlacer::settle(const PartMask& mask, int& dx, int& dy) const {
    bool moved = true;
    while (moved) {
        moved = false;
        while (dy > 0 && !mask_collides(mask, dx, dy - 1)) {
            --dy;
            moved = true;
        }
        while (dx > 0 && !mask_collides(mask, dx - 1, dy)) {
            --dx;
            moved = true;
        }
    }
}

// Tests 64 cells at a time by shifting mask words to the grid's alignment. Mask cells that fall
// outside the grid count as free, so callers must keep the mask within bounds themselves.
bool BitGridPlacer::mask_collides(const PartMask& mask, int dx, int dy) const {
    if (mask.width == 0 || mask.height == 0) return false;
    // Division rounded down, also for negative dx, so s stays in 0..63: dx = 70 gives w0 = 1 and s
    // = 6, dx = -1 gives w0 = -1 and s = 63.
    const int w0 = dx >= 0 ? dx / 64 : -((-dx + 63) / 64);
    const int s = dx - w0 * 64;
    for (int i = 0; i < mask.height; ++i) {
        const int g = dy + i;
        if (g < 0 || g >= grid_.rows) continue;
        const std::uint64_t* row = &grid_.words[static_cast<std::size_t>(g) * grid_.words_per_row];
        const std::uint64_t* mrow =
            &mask.bits.words[static_cast<std::size_t>(i) * mask.bits.words_per_row];
        for (int k = 0; k < mask.bits.words_per_row; ++k) {
            const std::uint64_t word = mrow[k];
            if (word == 0) continue;
            const int a = w0 + k;
            // An unaligned mask word spreads over two grid words. The aligned case is kept apart
            // because a shift by 64 - s = 64 is undefined for a 64-bit value.
            if (s == 0) {
                if (a >= 0 && a < grid_.words_per_row && (row[a] & word) != 0) return true;
            } else {
                if (a >= 0 && a < grid_.words_per_row && (row[a] & (word << s)) != 0) return true;
                if (a + 1 >= 0 && a + 1 < grid_.words_per_row &&
                    (row[a + 1] & (word >> (64 - s))) != 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

// Uses the same word and shift arithmetic as mask_collides(); the two must stay in step, or a
// placed part would block other cells than those tested.
void BitGridPlacer::stamp(const PartMask& mask, int dx, int dy) {
    if (mask.width == 0 || mask.height == 0) return;
    const int w0 = dx >= 0 ? dx / 64 : -((-dx + 63) / 64);
    const int s = dx - w0 * 64;
    for (int i = 0; i < mask.height; ++i) {
        const int g = dy + i;
        if (g < 0 || g >= grid_.rows) continue;
        std::uint64_t* row = &grid_.words[static_cast<std::size_t>(g) * grid_.words_per_row];
        const std::uint64_t* mrow =
            &mask.bits.words[static_cast<std::size_t>(i) * mask.bits.words_per_row];
        for (int k = 0; k < mask.bits.words_per_row; ++k) {
            const std::uint64_t word = mrow[k];
            if (word == 0) continue;
            const int a = w0 + k;
            if (s == 0) {
                if (a >= 0 && a < grid_.words_per_row) row[a] |= word;
            } else {
                if (a >= 0 && a < grid_.words_per_row) row[a] |= word << s;
                if (a + 1 >= 0 && a + 1 < grid_.words_per_row) row[a + 1] |= word >> (64 - s);
            }
        }
    }
}

// Drops the stamped parts but keeps the sheet's outside and the obstacles.
void BitGridPlacer::clear() { grid_.words = blocked_.words; }

GreedyPlacementResult BitGridPlacer::place(
    const std::vector<std::uint32_t>& order, const std::vector<std::uint64_t>& rotation_choice,
    const std::vector<double>& angles, const std::function<bool()>& stop,
    const std::vector<std::vector<std::uint64_t>>* part_rotations) {
    GreedyPlacementResult res;
    if (parts_ == nullptr || grid_.cols == 0) return res;
    // Each call starts from the blocked cells, so results do not depend on earlier calls.
    clear();
    Layout layout(sheet_box_);
    const Polygon box({{sheet_box_.min_x, sheet_box_.min_y},
                       {sheet_box_.max_x, sheet_box_.min_y},
                       {sheet_box_.max_x, sheet_box_.max_y},
                       {sheet_box_.min_x, sheet_box_.max_y}});
    if (std::fabs(box.area() - std::fabs(sheet_.area())) > 1e-6) {
        if (auto out = polybool::difference(box, sheet_)) {
            for (Polygon& p : out.value()) layout.add(std::move(p), HazardKind::KeepOut);
        }
    }
    for (const Polygon& o : obstacles_) layout.add(o, HazardKind::Obstacle);
    const double cell = config_.cell_size;

    struct Spot {
        bool found = false;
        int x = 0, y = 0;
        Vec2 offset;
    };
    // First free position of mask m (shape s) in row order, coarse lattice first: the
    // coarse scan lands on its lattice, sliding down and left closes the gap to what lies below
    // and beside. The raster proposes the settled position first, then the lattice one; the
    // exact rule decides.
    auto search = [&](const PartMask& m, const Polygon& s) {
        Spot spot;
        // A 40 by 22 mask is scanned with steps 5, 2 and 1. The last step visits every cell, so a
        // coarse miss costs time but loses no position.
        for (int step = std::max(1, std::min(m.width, m.height) / 4); step >= 1 && !spot.found;
             step /= 2) {
            for (int dy = 0; dy <= grid_.rows - m.height && !spot.found; dy += step) {
                for (int dx = 0; dx <= grid_.cols - m.width; dx += step) {
                    if (mask_collides(m, dx, dy)) continue;
                    int sx = dx, sy = dy;
                    settle(m, sx, sy);
                    for (const auto& [px, py] : {std::pair{sx, sy}, std::pair{dx, dy}}) {
                        // Moves the mask's cell (0, 0) onto grid cell (px, py): with origin_.x =
                        // 0, cell 2, px = 5 and m.origin.x = -3 the shift is 10 + 3 = 13.
                        const Vec2 off = origin_ + Vec2{px * cell, py * cell} - m.origin;
                        const Polygon at = s.translated(off);
                        // The exact test uses outlines without clearance; the distance between
                        // parts comes from the masks, which are free at both candidates.
                        if (layout.collides(at) || !inside_sheet(at, sheet_)) continue;
                        spot = {true, px, py, off};
                        break;
                    }
                    if (spot.found) break;
                }
            }
            if (step == 1) break;
        }
        return spot;
    };

    std::vector<std::uint64_t> tried;
    for (const std::uint32_t k : order) {
        // Stopping keeps what has been placed so far.
        if (stop && stop()) break;
        if (k >= instances_->size()) continue;
        const std::uint32_t p = (*instances_)[k].part;
        if (p >= masks_.size()) continue;
        // The rotations to try: the part's own list when given, else the instance's choice.
        tried.clear();
        if (part_rotations != nullptr && p < part_rotations->size() &&
            !(*part_rotations)[p].empty()) {
            tried = (*part_rotations)[p];
        } else {
            tried.push_back(k < rotation_choice.size() ? rotation_choice[k] : 0);
        }
        Spot best;
        std::uint64_t best_r = 0;
        for (const std::uint64_t r : tried) {
            if (r >= masks_[p].size()) continue;
            const PartMask& m = masks_[p][r];
            if (m.width == 0 || m.height == 0 || m.width > grid_.cols || m.height > grid_.rows) {
                continue;
            }
            const Spot spot = search(m, (*rotated_)[p][r]);
            if (!spot.found) continue;
            // Lowest top edge first, then leftmost: the layout grows as little as it can.
            const auto key = [&](const Spot& q, std::uint64_t qr) {
                // The mask height depends on the rotation, so y alone would not compare top edges.
                // On a full tie the rotation tried first stays.
                return std::pair{q.y + masks_[p][qr].height, q.x};
            };
            if (!best.found || key(spot, r) < key(best, best_r)) {
                best = spot;
                best_r = r;
            }
        }
        if (!best.found) continue;
        const std::uint64_t r = best_r;
        const PartMask& m = masks_[p][r];
        stamp(m, best.x, best.y);
        const Vec2 offset = best.offset;
        const Polygon at = (*rotated_)[p][r].translated(offset);
        // The index is taken before the placement is appended, so it names the entry pushed below.
        layout.add(at, HazardKind::Placed, res.placements.size());
        const double a = r < angles.size() ? angles[r] : 0.0;
        const Vec2 c = (*parts_)[p].centroid();
        records::Placement pl;
        pl.part_id = p;
        pl.instance = (*instances_)[k].instance;
        pl.rotation = a;
        // Same conversion as in to_placement(): the shape was turned about its centroid, while the
        // position belongs to a turn about the coordinate origin.
        pl.position = {offset.x + c.x - (std::cos(a) * c.x - std::sin(a) * c.y),
                       offset.y + c.y - (std::sin(a) * c.x + std::cos(a) * c.y)};
        res.placements.push_back(pl);
        res.placed_count += 1;
        res.placed_area += std::fabs((*parts_)[p].area());
        // The first part replaces the box instead of merging, so the initial value of res.bbox has
        // no effect.
        res.bbox = res.placements.size() == 1 ? at.bbox() : res.bbox.merged(at.bbox());
    }
    if (res.placements.empty()) res.bbox = BBox{0, 0, 0, 0};
    return res;
}

}  // namespace tarsk::placement
