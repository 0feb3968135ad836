// Penalty model of the overlap-then-separate optimizer: pair amounts with the near-miss rule,
// outside amounts, the full evaluation, the incremental update with snapshots, weight learning
// and the instance choice.
#include <algorithm>
#include <cmath>

#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/optimizers/random.hpp"

namespace tarsk::optimizers {

namespace {

// Puts the lower index in the high 32 bits and the higher one in the low 32 bits, so both orders
// give one key: (7, 3) and (3, 7) both become 3 << 32 | 7. Indices must fit in 32 bits. Weight
// learning and drop_worst unpack keys by this same layout.
std::uint64_t pair_key(std::size_t a, std::size_t b) {
    const std::uint64_t lo = std::min(a, b);
    const std::uint64_t hi = std::max(a, b);
    return (lo << 32) | hi;
}

}  // namespace

// ---- grid ----------------------------------------------------------------------------------

void OTSOptimizer::Grid::init(const BBox& area, double cell_size, std::size_t n) {
    // A zero or negative size falls back to 50, since the cell size is a divisor below.
    cell = cell_size > 0.0 ? cell_size : 50.0;
    ox = area.min_x;
    oy = area.min_y;
    // The tiny lower bound and the minimum of one column and row keep a flat or degenerate area
    // from producing a grid without cells.
    const double w = std::max(area.width(), 1e-9);
    const double h = std::max(area.height(), 1e-9);
    cols = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(w / cell)));
    rows = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(h / cell)));
    // Bounds the cell count by doubling the cell size. A 1000 by 1000 area with cells of 5 gives
    // 200 * 200 = 40000 cells, so the size becomes 10 and the count 10000.
    while (cols * rows > 25000) {
        cell *= 2.0;
        cols = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(w / cell)));
        rows = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(h / cell)));
    }
    cells.assign(static_cast<std::size_t>(cols * rows), {});
    // One stamp per instance, all zero. Query raises tick before using it, so zero means "not yet
    // seen".
    stamp.assign(n, 0);
    tick = 0;
}

namespace {
// Column and row ranges with both ends inclusive.
struct CellSpan {
    std::int64_t c0, c1, r0, r1;
};
// Maps a box to the cells it touches. Insert, remove and query all go through this function, so
// equal boxes give equal cells as long as the grid is not initialised again.
CellSpan span_of(const BBox& b, double ox, double oy, double cell, std::int64_t cols,
                 std::int64_t rows) {
    // Clamps to a valid cell: with 10 columns, -2 becomes 0, 3.7 becomes 3 and 12 becomes 9. The
    // negated test also sends NaN to 0. Boxes beyond the grid land in the border cells, where
    // queries reaching equally far out still find them.
    auto cl = [](double v, std::int64_t hi) {
        if (!(v > 0.0)) return std::int64_t{0};
        if (v >= static_cast<double>(hi)) return hi - 1;
        return static_cast<std::int64_t>(v);
    };
    return {cl((b.min_x - ox) / cell, cols), cl((b.max_x - ox) / cell, cols),
            cl((b.min_y - oy) / cell, rows), cl((b.max_y - oy) / cell, rows)};
}
}  // namespace

// Adds the index to each cell its box touches. Nothing checks for an earlier entry, so an instance
// must be removed with its old box before it is inserted again.
void OTSOptimizer::Grid::insert(std::uint32_t i, const BBox& b) {
    if (b.is_empty() || cells.empty()) return;
    const CellSpan s = span_of(b, ox, oy, cell, cols, rows);
    for (std::int64_t r = s.r0; r <= s.r1; ++r)
        for (std::int64_t c = s.c0; c <= s.c1; ++c)
            cells[static_cast<std::size_t>(r * cols + c)].push_back(i);
}

// The box must be the one used for the insert: the cells are computed again from it, and a
// different box would leave stale entries behind.
void OTSOptimizer::Grid::remove(std::uint32_t i, const BBox& b) {
    if (b.is_empty() || cells.empty()) return;
    const CellSpan s = span_of(b, ox, oy, cell, cols, rows);
    for (std::int64_t r = s.r0; r <= s.r1; ++r) {
        for (std::int64_t c = s.c0; c <= s.c1; ++c) {
            auto& v = cells[static_cast<std::size_t>(r * cols + c)];
            auto it = std::find(v.begin(), v.end(), i);
            if (it != v.end()) {
                *it = v.back();
                // Overwriting the entry with the last one avoids shifting the rest. The order
                // inside a cell is therefore not kept, and it affects the order of query results.
                v.pop_back();
            }
        }
    }
}

// Collects candidates that share a cell with the box, each once. Sharing a cell does not mean the
// boxes meet, so measure_instance tests that itself.
void OTSOptimizer::Grid::query(const BBox& b, std::vector<std::uint32_t>& out) {
    out.clear();
    if (b.is_empty() || cells.empty()) return;
    // A new tick invalidates all old stamps without clearing them. When the counter wraps to zero
    // the stamps are reset, or marks from long ago could match again and hide candidates.
    if (++tick == 0) {
        std::fill(stamp.begin(), stamp.end(), 0);
        tick = 1;
    }
    const CellSpan s = span_of(b, ox, oy, cell, cols, rows);
    for (std::int64_t r = s.r0; r <= s.r1; ++r) {
        for (std::int64_t c = s.c0; c <= s.c1; ++c) {
            for (std::uint32_t k : cells[static_cast<std::size_t>(r * cols + c)]) {
                if (k < stamp.size() && stamp[k] != tick) {
                    stamp[k] = tick;
                    out.push_back(k);
                }
            }
        }
    }
}

// ---- amounts --------------------------------------------------------------------------------

double OTSOptimizer::pair_weight(std::uint64_t key, double amount) const {
    // A pair without a learned increment weighs the base alone. The lookup does not create an
    // entry, so the map holds only pairs that weight learning has touched.
    auto it = increments.find(key);
    const double inc = it == increments.end() ? 0.0 : it->second;
    return (config.pair_weight_base + inc) * amount;
}

double OTSOptimizer::pair_amount(std::size_t a, std::size_t v, const OTSState& s, bool& fail,
                                 double enough) const {
    // The rule is symmetric in the pair: the lower index is the one grown for the near-miss
    // test, so an incremental update and a full evaluation always measure the same thing.
    const std::size_t lo = std::min(a, v);
    const std::size_t hi = std::max(a, v);
    const double h = config.spacing * 0.5;
    const OTSInstance& il = instances[lo];
    const OTSInstance& ih = instances[hi];
    const std::uint64_t rl = s.rotations[lo];
    const std::uint64_t rh = s.rotations[hi];
    // Circle covers: a cheap measure of deep overlaps. The circles are inscribed, so circles
    // apart say nothing about the outlines: below the pair threshold the exact measure decides,
    // and a layout is only ever called feasible by it.
    if (config.use_circle_covers && !covers.empty() && !covers[il.part][rl].empty() &&
        !covers[ih.part][rh].empty()) {
        const auto& cl = covers[il.part][rl];
        const auto& ch = covers[ih.part][rh];
        double amount = circle_overlap_penalty(cl, s.positions[lo], ch, s.positions[hi]);
        // Near-miss rule on circles: the radii are widened by the full spacing and the shortfall
        // counts half. Radii 4 and 9 with spacing 2 reach 15; at distance 14 the amount is
        // sqrt(36) * 1 * 0.5 = 3. The largest such value is taken, not the sum.
        if (amount < 0.01 && h > 0.1) {
            for (const CoverCircle& p : cl) {
                for (const CoverCircle& q : ch) {
                    const double dx = (s.positions[lo].x + p.x) - (s.positions[hi].x + q.x);
                    const double dy = (s.positions[lo].y + p.y) - (s.positions[hi].y + q.y);
                    const double sum = p.r + q.r + config.spacing;
                    const double d2 = dx * dx + dy * dy;
                    if (sum * sum > d2)
                        amount =
                            std::max(amount, std::sqrt(p.r * q.r) * (sum - std::sqrt(d2)) * 0.5);
                }
            }
        }
        if (amount > kOtsPairMin) return amount;
    }
    const PreparedShape& sl = shapes[il.part][rl];
    const PreparedShape& sh = shapes[ih.part][rh];
    // The area that surely makes the amount exceed `enough` (the depth-like measure grows with
    // the area); never below the thresholds under which smaller amounts are judged apart.
    double enough_area = enough;
    // Inverts the depth-like measure below. For areas 100 and 400 the root of the product is 200,
    // so an `enough` of 20 needs an area of 20 * 20 / 200 = 2. The floor of 0.02 lies above the
    // 0.01 limit of the near-miss test, so an early stop does not trigger that test. An infinite
    // `enough` is passed on unchanged.
    if (std::isfinite(enough)) {
        if (shaped_overlap) enough_area = enough * enough / std::sqrt(sl.area * sh.area);
        enough_area = std::max({enough_area, 0.02, 2.0 * kOtsPairMin});
    }
    double amount = shape_overlap_area(sl, s.positions[lo], sh, s.positions[hi], fail, enough_area);
    // Only when the true outlines barely touch is the lower-indexed shape replaced by its inflated
    // form and measured again. Half of that area counts, so a near miss weighs less than a real
    // overlap of equal area.
    if (amount < 0.01 && h > 0.1 && !inflated.empty()) {
        const PreparedShape& gl = inflated[il.part][rl];
        if (!gl.polygon.empty()) {
            const double c = shape_overlap_area(gl, s.positions[lo], sh, s.positions[hi], fail);
            if (c > 0.01 && c * 0.5 > amount) amount = c * 0.5;
        }
    }
    // Depth-like measure: a sliver between two large shapes weighs about as much as the
    // translation needed to clear it, so thin residual overlaps do not linger unnoticed.
    // Up to the pair threshold the raw area stands, so the measure calls the same pairs
    // overlapping as the raw one.
    if (shaped_overlap && amount > kOtsPairMin)
        amount = std::sqrt(amount * std::sqrt(sl.area * sh.area));
    return amount;
}

// Returns the unweighted amount by which an instance leaves the region; config.outside_weight is
// applied only in read_penalty_totals.
double OTSOptimizer::outside_amount(std::size_t i, const OTSState& s, bool& fail) const {
    const OTSInstance& in = instances[i];
    const std::uint64_t r = s.rotations[i];
    if (config.use_circle_covers && !covers.empty() && !covers[in.part][r].empty()) {
        // As for pairs: circles inside the box do not put the outline inside the region.
        const double c =
            circle_outside_penalty(covers[in.part][r], s.positions[i], region_shape.box);
        if (c > 0.0) return c;
    }
    if (region_piece_shapes_.size() > 1 && !region_shape.pieces_ok) {
        // A region in several pieces that could not all be decomposed: piece by piece.
        const PreparedShape& a = shapes[in.part][r];
        // Sums the area covered by each piece and takes the rest as outside. This relies on the
        // pieces being disjoint, since area lying in two of them would count twice.
        double inside = 0.0;
        bool f = false;
        for (const PreparedShape& piece : region_piece_shapes_)
            inside += shape_overlap_area(a, s.positions[i], piece, {0.0, 0.0}, f);
        // If any piece could not be measured the sum means nothing, so the whole shape counts as
        // outside and the failure is reported.
        if (f) {
            fail = true;
            return a.area;
        }
        return std::max(0.0, a.area - inside);
    }
    return shape_outside_area(shapes[in.part][r], s.positions[i], region_shape, fail);
}

// ---- caches -------------------------------------------------------------------------------

void OTSOptimizer::add_pair(std::size_t a, std::size_t b, double amount) {
    pairs[a].push_back({static_cast<std::uint32_t>(b), amount});
    pairs[b].push_back({static_cast<std::uint32_t>(a), amount});
    const double w = pair_weight(pair_key(a, b), amount);
    pair_pen[a] += w;
    pair_pen[b] += w;
    pair_total += w;
    ++pair_count;
}

void OTSOptimizer::remove_pairs_of(std::size_t i) {
    for (const auto& [j, amount] : pairs[i]) {
        // The weight is computed again from the current increment instead of being stored. Any
        // change to an increment must therefore be carried into the cached sums, or this subtracts
        // something other than what was added.
        const double w = pair_weight(pair_key(i, j), amount);
        pair_pen[i] -= w;
        pair_pen[j] -= w;
        pair_total -= w;
        --pair_count;
        auto& pj = pairs[j];
        for (std::size_t k = 0; k < pj.size(); ++k) {
            if (pj[k].first == i) {
                pj[k] = pj.back();
                pj.pop_back();
                break;
            }
        }
    }
    pairs[i].clear();
    // Set to exactly zero, which drops rounding left over from the subtractions.
    pair_pen[i] = 0.0;
}

// Adds the outside amount and pairs of one instance to the caches. The caller must already have
// taken out its old contributions and set boxes[i], since everything here is added on top.
void OTSOptimizer::measure_instance(std::size_t i, const OTSState& s) {
    bool fail = false;
    outside_pen[i] = outside_amount(i, s, fail);
    outside_total += outside_pen[i];
    const double h = config.spacing * 0.5;
    // Growing one box by half the spacing lets pairs that are apart but within the near-miss
    // margin reach the exact test.
    const BBox q = boxes[i].expanded(h, h);
    grid_.query(q, query_buf_);
    for (std::uint32_t v : query_buf_) {
        // The instance may find itself, because update_instance inserts it into the grid before
        // measuring.
        if (v == i || !is_active(v) || !boxes_meet(boxes[v], q)) continue;
        const double amount = pair_amount(i, v, s, fail);
        if (amount > kOtsPairMin) add_pair(i, v, amount);
    }
    // The failure count changes only when the flag flips. Adding the unsigned -1 wraps around and
    // so subtracts one: 3 becomes 2.
    if (fail != failed[i]) {
        failed[i] = fail;
        failures += fail ? 1 : std::uint64_t(-1);
    }
}

// Recomputes every cache from the state, leaving the learned increments alone. All boxes come
// first, because the grid's extent and cell size depend on them.
void OTSOptimizer::rebuild_caches(const OTSState& s) {
    const std::size_t n = instances.size();
    boxes.assign(n, BBox());
    pair_pen.assign(n, 0.0);
    outside_pen.assign(n, 0.0);
    pairs.assign(n, {});
    failed.assign(n, false);
    failures = 0;
    pair_total = 0.0;
    outside_total = 0.0;
    pair_count = 0;
    BBox all = region_shape.box;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_active(i)) continue;
        boxes[i] = moved_box(shape_of(i, s).box, s.positions[i]);
        all.include({boxes[i].min_x, boxes[i].min_y});
        all.include({boxes[i].max_x, boxes[i].max_y});
    }
    const double h = config.spacing * 0.5;
    // Cells about the size of the shapes: finer cells only multiply the entries a query visits.
    double side = 0.0;
    std::size_t counted = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_active(i)) continue;
        side += std::max(boxes[i].width(), boxes[i].height());
        ++counted;
    }
    // Three quarters of the mean longer side, but not below the configured size. Sides of 100 and
    // 60 average 80 and give cells of 60.
    const double cell =
        counted > 0 ? std::max(config.grid_cell, 0.75 * side / counted) : config.grid_cell;
    grid_.init(all.expanded(h + 1.0, h + 1.0), cell, n);
    // Insert in index order and measure each instance against the earlier ones only: every
    // pair is measured once, by the same rule as the incremental update.
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_active(i)) continue;
        measure_instance(i, s);
        grid_.insert(static_cast<std::uint32_t>(i), boxes[i]);
    }
    caches_valid = true;
}

// Recomputes the weighted sums from the stored amounts without measuring any geometry. It serves
// after increments change by a route that does not adjust the sums; amounts, pair count and
// outside values stay as they are.
void OTSOptimizer::reweigh_pairs() {
    pair_pen.assign(instances.size(), 0.0);
    pair_total = 0.0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        for (const auto& [j, amount] : pairs[i]) {
            // Each pair is listed under both instances, so only the entry with the higher partner
            // counts.
            if (j <= i) continue;
            const double w = pair_weight(pair_key(i, j), amount);
            pair_pen[i] += w;
            pair_pen[j] += w;
            pair_total += w;
        }
    }
}

double OTSOptimizer::evaluate_full(OTSState& s) {
    rebuild_caches(s);
    read_penalty_totals(s);
    return s.penalty;
}

void OTSOptimizer::read_penalty_totals(OTSState& s) const {
    s.overlap = pair_total;
    s.outside = config.outside_weight * outside_total;
    // The penalty uses the weighted outside amount, while the feasibility test below compares the
    // unweighted one. A failed measurement also rules out feasibility, whatever the totals say.
    s.penalty = s.overlap + s.outside;
    s.overlap_pairs = pair_count;
    // Besides the tolerances, no pair may overlap at all by the optimizer's pair threshold:
    // two pairs just under the tolerance each would still collide under the collision
    // engine's rule, and the layout must pass it as it stands.
    s.feasible = config.feasibility_tolerance > pair_total &&
                 config.feasibility_tolerance > outside_total && failures == 0 && pair_count == 0;
}

// Call this after the state holds the new position or rotation. The old box must leave the grid
// before it is overwritten, because removal finds the cells through it.
void OTSOptimizer::update_instance(std::size_t i, const OTSState& s) {
    remove_pairs_of(i);
    outside_total -= outside_pen[i];
    grid_.remove(static_cast<std::uint32_t>(i), boxes[i]);
    boxes[i] = moved_box(shape_of(i, s).box, s.positions[i]);
    grid_.insert(static_cast<std::uint32_t>(i), boxes[i]);
    measure_instance(i, s);
}

// Brings a dropped instance back. It subtracts nothing, so it relies on deactivate_instance or a
// rebuild having already taken the instance out of the totals and the grid.
void OTSOptimizer::activate_instance(std::size_t i, const OTSState& s) {
    dropped[i] = false;
    boxes[i] = moved_box(shape_of(i, s).box, s.positions[i]);
    grid_.insert(static_cast<std::uint32_t>(i), boxes[i]);
    pairs[i].clear();
    pair_pen[i] = 0.0;
    outside_pen[i] = 0.0;
    measure_instance(i, s);
}

// Takes the instance out of pairs, totals, grid and failure count. The state's own figures stay
// old until read_penalty_totals is called.
void OTSOptimizer::deactivate_instance(std::size_t i) {
    remove_pairs_of(i);
    outside_total -= outside_pen[i];
    outside_pen[i] = 0.0;
    grid_.remove(static_cast<std::uint32_t>(i), boxes[i]);
    if (failed[i]) {
        failed[i] = false;
        --failures;
    }
    dropped[i] = true;
}

// Keeps raw amounts, not weights, so increments learned in between still apply on restore.
// Position and rotation are not saved; the caller has to put those back in the state.
void OTSOptimizer::save_instance(InstanceSnapshot& snap, std::size_t i) const {
    snap.index = static_cast<std::int64_t>(i);
    snap.box = boxes[i];
    snap.outside = outside_pen[i];
    snap.failed = failed[i];
    snap.pairs = pairs[i];
}

void OTSOptimizer::restore_instance(const InstanceSnapshot& snap) {
    // A negative index marks an empty snapshot.
    if (snap.index < 0) return;
    const auto i = static_cast<std::size_t>(snap.index);
    // Clearing the current pairs first also makes it possible to restore two partners in turn: the
    // pair added by the first restore is removed here before the second adds it again.
    remove_pairs_of(i);
    grid_.remove(static_cast<std::uint32_t>(i), boxes[i]);
    boxes[i] = snap.box;
    grid_.insert(static_cast<std::uint32_t>(i), boxes[i]);
    outside_total += snap.outside - outside_pen[i];
    outside_pen[i] = snap.outside;
    if (snap.failed != failed[i]) {
        failed[i] = snap.failed;
        failures += snap.failed ? 1 : std::uint64_t(-1);
    }
    // A neighbour dropped since the snapshot is skipped. For the others the saved amounts hold
    // only if they stand where they stood when it was taken.
    for (const auto& [j, amount] : snap.pairs)
        if (is_active(j)) add_pair(i, j, amount);
}

// Draws an active instance with probability proportional to its penalty plus 0.01, so instances
// without penalty can still be picked. Penalties 0, 3 and 1 give shares 0.01, 3.01 and 1.01; a
// draw of 2 passes the first and stops at index 1. The result is also 0 when nothing is active, so
// callers cannot tell that case apart.
std::size_t OTSOptimizer::pick_instance() {
    const std::size_t n = instances.size();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        if (is_active(i)) sum += pair_pen[i] + outside_pen[i] + 0.01;
    if (n == 0 || !(sum > 0.0)) return 0;
    const double u = uniform() * sum;
    double run = 0.0;
    std::size_t last = 0;
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_active(i)) continue;
        run += pair_pen[i] + outside_pen[i] + 0.01;
        last = i;
        any = true;
        if (u <= run) return i;
    }
    // If the running sum never reaches the draw, the last active instance is used.
    return any ? last : 0;
}

// Raises the weight of one overlapping pair and keeps the cached sums in step, so no rebuild or
// reweighing is needed afterwards.
void OTSOptimizer::learn_pair_weight_cached() {
    double best = 0.0;
    std::size_t bi = 0, bj = 0;
    double be = 0.0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        for (const auto& [j, amount] : pairs[i]) {
            if (j <= i || amount < kOtsPairMin) continue;
            auto it = increments.find(pair_key(i, j));
            const double inc = it == increments.end() ? 0.0 : it->second;
            // Dividing by the increment spreads the learning over pairs. An amount of 6 with
            // increment 2 scores 2 and loses to an amount of 3 with no increment. On a tie the
            // first pair found stays.
            const double u = amount / (1.0 + inc);
            if (u > best) {
                best = u;
                bi = i;
                bj = j;
                be = amount;
            }
        }
    }
    if (best > 0.0) {
        const std::uint64_t key = pair_key(bi, bj);
        double& inc = increments[key];
        const double w0 = config.pair_weight_base + inc;
        // The cap applies to the increment, not to base plus increment. At the cap the change is
        // zero and so is the correction below.
        inc = std::min(config.pair_weight_max, inc + config.pair_weight_step * scale);
        // Only the difference is added: if the increment grows by 0.5 and the amount is 4, both
        // instances and the total gain 2.
        const double dw = (config.pair_weight_base + inc - w0) * be;
        pair_pen[bi] += dw;
        pair_pen[bj] += dw;
        pair_total += dw;
    }
    // Limits the map by forgetting pairs that do not overlap now. Increments of cached pairs must
    // stay, since the cached sums include them.
    if (increments.size() > 50000) {
        for (auto it = increments.begin(); it != increments.end();) {
            const std::size_t i = it->first >> 32;
            const std::size_t j = it->first & 0xffffffffu;
            bool keep = false;
            if (i < pairs.size())
                for (const auto& [k, amount] : pairs[i])
                    if (k == j && amount >= kOtsPairMin) keep = true;
            it = keep ? std::next(it) : increments.erase(it);
        }
    }
}

std::int64_t OTSOptimizer::drop_worst(OTSState& s) {
    // Starting below zero lets an instance with score 0 be chosen too; -1 is returned when no
    // instance was chosen. Ties go to the lowest index.
    std::int64_t best_i = -1;
    double best = -1.0;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if (!is_active(i)) continue;
        double score = 0.0;
        if (caches_valid) {
            // Raw amounts are used here, so learned weights do not decide which instance goes.
            for (const auto& [j, amount] : pairs[i])
                if (amount >= kOtsPairMin) score += amount;
            score += outside_pen[i];
        } else {
            score = pair_pen[i] + outside_pen[i];
        }
        if (score > best) {
            best = score;
            best_i = static_cast<std::int64_t>(i);
        }
    }
    if (best_i < 0) return -1;
    const bool incremental = caches_valid;
    if (incremental)
        deactivate_instance(static_cast<std::size_t>(best_i));
    else
        dropped[static_cast<std::size_t>(best_i)] = true;
    // Forgets the learned weights of every pair with the dropped instance. This has to follow
    // deactivate_instance, which needs the old increments to subtract the right weights.
    for (auto it = increments.begin(); it != increments.end();) {
        const auto i = static_cast<std::int64_t>(it->first >> 32);
        const auto j = static_cast<std::int64_t>(it->first & 0xffffffffu);
        it = (i == best_i || j == best_i) ? increments.erase(it) : std::next(it);
    }
    if (incremental)
        read_penalty_totals(s);
    else
        evaluate_full(s);
    return best_i;
}

double OTSOptimizer::layout_objective() const {
    // Boxes are trusted only while the caches are valid. The result 0 therefore also stands for
    // "not known", just as it does for an empty layout.
    if (!caches_valid) return 0.0;
    BBox u;
    bool any = false;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if (!is_active(i) || boxes[i].is_empty()) continue;
        u.include({boxes[i].min_x, boxes[i].min_y});
        u.include({boxes[i].max_x, boxes[i].max_y});
        any = true;
    }
    if (!any) return 0.0;
    const double ta = region_shape.box.width() * region_shape.box.height();
    // Scales by the region's box so that an area equal to it scores 1000. In a 200 by 100 region
    // the factor is 0.05, and a used box of 100 by 50 gives 250.
    const double f = ta > 0.0 ? 1000.0 / ta : 1.0;
    // In strip mode only the used length from the region's left edge counts, whatever the height.
    if (config.strip_mode) return (u.max_x - region_shape.box.min_x) * f;
    // Used area first, with a small pull of the used box's far corner towards the origin so
    // that equal boxes still prefer tighter packing at the top and right.
    return u.width() * u.height() * f;
}

std::size_t OTSOptimizer::active_count() const {
    std::size_t c = 0;
    for (std::size_t i = 0; i < instances.size(); ++i)
        if (is_active(i)) ++c;
    return c;
}

double OTSOptimizer::uniform_unit_local() { return uniform_unit(rng); }

}  // namespace tarsk::optimizers
