// The greedy placer's store of placed polygons, its position search with the layered
// collision test, and its snapshots.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "tarsk/assert.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::placement {

namespace blf_scan {

// Scan coordinates along one axis: lo, lo + step, ... (repeated addition) up to hi, then hi
// itself when the last step stopped short of it, so that a shape can reach the far edge.
// (A named namespace: the search's plan, a member type of the placer, holds two of them.)
struct AxisScan {
    double lo = 0.0, hi = 0.0, step = 1.0;
    std::uint64_t regular = 0;  // positions lo + i * step
    bool exact_last = false;    // plus hi itself

    std::uint64_t count() const { return regular + (exact_last ? 1 : 0); }
};

}  // namespace blf_scan

namespace {

using blf_scan::AxisScan;

// Smallest scan step: a zero, negative or NaN step would never advance.
constexpr double kMinStep = 0.01;
// Bound on the positions of one search. A huge sheet with a fine step is coarsened to this
// many positions instead of scanning for hours; normal sheets (a few metres at 1 mm) stay
// well below it.
constexpr double kMaxScanPositions = 16e6;
// Gap (unnormalised axis units for edge axes, mm for hull axes) that proves two convex
// outlines apart; touching outlines are not apart.
constexpr double kSatGap = 1e-6;
// A position slides into contact to within this share of the scan step, and by at most this
// many whole steps first.
constexpr double kSlideResolution = 1.0 / 32.0;
constexpr int kSlideJumps = 4;

std::pair<double, double> project(const std::vector<Vec2>& ring, double nx, double ny) {
    double lo = DBL_MAX, hi = -DBL_MAX;
    for (const Vec2& v : ring) {
        const double p = nx * v.x + ny * v.y;
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    return {lo, hi};
}

AxisScan make_scan(double lo, double hi, double step) {
    AxisScan s;
    s.lo = lo;
    s.step = step;
    // A shape exactly as wide as the sheet may miss by a rounding error.
    if (hi < lo && hi > lo - 1e-9) hi = lo;
    s.hi = hi;
    if (!(hi >= lo)) return s;  // no room (or NaN)
    const double spans = std::floor((hi - lo) / step);
    if (!(spans < 1e15)) return s;  // cannot be scanned; the caller coarsens the step first
    s.regular = static_cast<std::uint64_t>(spans) + 1;
    // Where the regular positions end (the scan's repeated addition drifts from this by
    // rounding only; a position that close to hi is as good as hi).
    const double last = lo + static_cast<double>(s.regular - 1) * step;
    s.exact_last = last < hi - 1e-9;
    return s;
}

// How far beyond touching a shape rests against a stored box. Touching convex outlines
// collide (the separating-axis gap must exceed 1e-6 on unnormalised edge normals), so the rest
// sits a hair further: enough for edges down to 0.1 mm, far below any cutting tolerance.
constexpr double kRestGap = 1e-5;
// Resting coordinates closer than this to a regular scan coordinate add nothing.
constexpr double kSameCoordinate = 1e-9;

// Resting coordinates of one axis: stored box max + kRestGap for every stored box, within the
// scan range, sorted by value then store index, each with the box's extent across the axis.
// They depend on the store and the scan range only, so a store that grew gives a superset.
void collect_rests(const std::vector<BBox>& boxes, bool along_x, const AxisScan& scan,
                   std::vector<RestCoordinate>& out) {
    out.clear();
    if (scan.count() == 0) return;
    for (std::size_t k = 0; k < boxes.size(); ++k) {
        const BBox& b = boxes[k];
        const double v = (along_x ? b.max_x : b.max_y) + kRestGap;
        if (v > scan.lo && v <= scan.hi) {
            out.push_back({v, k, along_x ? b.min_y : b.min_x, along_x ? b.max_y : b.max_x});
        }
    }
    std::sort(out.begin(), out.end(), [](const RestCoordinate& p, const RestCoordinate& q) {
        return p.v < q.v || (p.v == q.v && p.src < q.src);
    });
}

// std::lower_bound(first, last, v, less) found by doubling steps from `first`: skips are
// usually short, so this reads a few entries instead of halving the whole rest of the row.
template <class T, class Less>
const T* gallop(const T* first, const T* last, double v, Less less) {
    std::size_t step = 1;
    const T* lo = first;
    while (lo < last && less(*lo, v)) {
        const std::size_t left = static_cast<std::size_t>(last - lo);
        const T* probe = lo + std::min(step, left - 1);
        if (!less(*probe, v)) return std::lower_bound(lo + 1, probe, v, less);
        lo = probe + 1;
        step *= 2;
    }
    return lo;
}

// One coordinate of the merged scan of an axis.
struct AxisValue {
    double v = 0.0;
    bool rest = false;      // a resting coordinate (else a regular one)
    std::uint64_t src = 0;  // lowest store index giving it (rest only)
};

// Walks the regular coordinates of an AxisScan (repeated addition, then the exact far end)
// merged in increasing order with the resting coordinates of the boxes that reach across
// [band_lo, band_hi] (a shape only rests against a box beside it). A resting coordinate within
// kSameCoordinate of a neighbouring regular one is dropped and equal ones are walked once
// (with the lowest store index), so the walk depends on the scan, the band and the set of
// boxes only.
class AxisWalk {
  public:
    // `values`, when given, holds every coordinate of the scan as the walk makes them (see
    // scan_values); it lets skip_below() jump instead of walking.
    AxisWalk(const AxisScan& scan, const std::vector<RestCoordinate>& rests, double band_lo,
             double band_hi, const std::vector<double>* values = nullptr)
        : scan_(scan),
          rests_(rests),
          acc_(scan.lo),
          band_lo_(band_lo),
          band_hi_(band_hi),
          values_(values != nullptr && values->size() == scan.count() ? values->data() : nullptr) {}

    bool next(AxisValue& out) {
        if (has_pending_) {
            out = pending_;
            has_pending_ = false;
            return true;
        }
        while (true) {
            const bool have_regular = ri_ < scan_.count();
            const double r = have_regular ? regular_value() : 0.0;
            if (ei_ < rests_.size() && (!have_regular || rests_[ei_].v < r)) {
                const RestCoordinate& e = rests_[ei_++];
                if (e.hi < band_lo_ || e.lo > band_hi_) continue;
                if (has_last_rest_ && e.v == last_rest_) continue;
                if (has_last_regular_ && e.v - last_regular_ <= kSameCoordinate) continue;
                if (have_regular && r - e.v <= kSameCoordinate) continue;
                last_rest_ = e.v;
                has_last_rest_ = true;
                out = {e.v, true, e.src};
                return true;
            }
            if (!have_regular) return false;
            out = {r, false, 0};
            last_regular_ = r;
            has_last_regular_ = true;
            ++ri_;
            acc_ += scan_.step;
            return true;
        }
    }

    // Walks on without returning the coordinates below v, exactly as next() would pass them.
    void skip_below(double v) {
        if (has_pending_) {
            if (!(pending_.v < v)) return;
            has_pending_ = false;
        }
        if (values_ != nullptr) {
            // Every coordinate passed would have been returned and dropped: regular ones
            // always, so the last regular one below v is the one the de-duplication compares
            // with; a resting one only ever compares with values at or above v afterwards.
            const double* it = gallop(values_ + ri_, values_ + scan_.count(), v,
                                      [](double a, double b) { return a < b; });
            const auto idx = static_cast<std::uint64_t>(it - values_);
            if (idx > ri_) {
                last_regular_ = values_[idx - 1];
                has_last_regular_ = true;
                ri_ = idx;
            }
            const RestCoordinate* rit =
                gallop(rests_.data() + ei_, rests_.data() + rests_.size(), v,
                       [](const RestCoordinate& e, double x) { return e.v < x; });
            ei_ = static_cast<std::size_t>(rit - rests_.data());
            return;
        }
        AxisValue a;
        while (next(a)) {
            if (!(a.v < v)) {
                pending_ = a;
                has_pending_ = true;
                return;
            }
        }
    }

  private:
    double regular_value() const {
        if (values_ != nullptr) return values_[ri_];
        return ri_ < scan_.regular ? std::min(acc_, scan_.hi) : scan_.hi;
    }

    const AxisScan& scan_;
    const std::vector<RestCoordinate>& rests_;
    std::uint64_t ri_ = 0;
    std::size_t ei_ = 0;
    double acc_;
    double band_lo_, band_hi_;
    double last_regular_ = 0.0, last_rest_ = 0.0;
    bool has_last_regular_ = false, has_last_rest_ = false;
    AxisValue pending_;
    bool has_pending_ = false;
    const double* values_ = nullptr;
};

// The coordinates of a scan exactly as AxisWalk makes them (repeated addition, then the far
// end), when there are at most `limit` of them; empty otherwise.
void scan_values(const AxisScan& scan, std::uint64_t limit, std::vector<double>& out) {
    out.clear();
    if (scan.count() > limit) return;
    out.reserve(scan.count());
    double acc = scan.lo;
    for (std::uint64_t i = 0; i < scan.regular; ++i) {
        out.push_back(std::min(acc, scan.hi));
        acc += scan.step;
    }
    if (scan.exact_last) out.push_back(scan.hi);
}

// Margin kept below the reach of a deep-cover skip: the rounding of the moved core point.
constexpr double kCoverSkipSlack = 1e-6;
// Covered runs of other core points a deep-cover skip follows beyond the first one.
constexpr int kCoverHops = 64;

}  // namespace

// ---- store -----------------------------------------------------------------------------------

void BLFPlacer::store(std::shared_ptr<Hazard> entry, Prepared* from, Vec2 offset) {
    const std::size_t index = layout_.size();
    if (cover_.active()) {
        entry->cover_key = cover_.key();
        entry->cover_runs.clear();
        if (from != nullptr) {
            // The shape's own cells, made once per phase, moved by whole cells.
            cover_.place_shape(*from->shape, from->box, from->cover, offset, entry->cover_runs);
        } else {
            cover_.rasterize(cover_rings(entry->shape), entry->cover_runs);
        }
        cover_.mark(entry->cover_runs);
    }
    if (config_.use_grid) grid_.insert(index, entry->box);
    layout_.add(std::move(entry));
}

void BLFPlacer::add_placed_polygon(const Polygon& shape, const Vec2& offset, bool convex,
                                   bool has_holes, const polybool::Paths64& paths) {
    if (shape.outer.size() < 3 || !is_finite(shape.outer) || !is_finite(offset)) {
        return;
    }
    auto entry = std::make_shared<Hazard>();
    entry->kind = HazardKind::Placed;
    auto& outline = entry->shape.outer;
    outline.reserve(shape.outer.size());
    for (const Vec2& v : shape.outer) outline.push_back(v + offset);
    const BBox b = shape.bbox();
    entry->box = {b.min_x + offset.x, b.min_y + offset.y, b.max_x + offset.x, b.max_y + offset.y};
    if (config_.use_clipper_paths) translate_paths_into(paths, offset.x, offset.y, entry->paths);
    entry->convex = convex;
    entry->has_holes = has_holes;
    if (config_.use_sat && convex) ring_axes_into(outline.data(), outline.size(), entry->axes);
    hull_axes_into(outline.data(), outline.size(), entry->hull_axes);
    ring_chains_into(outline.data(), outline.size(), entry->chains);
    attach_holes(*entry, shape, offset);
    if (!has_holes) find_probe(outline, entry->box, entry->probe, entry->probe_clearance);
    entry->area = std::fabs(shape.area());
    store(std::move(entry));
}

void BLFPlacer::add_obstacle(const Polygon& polygon) {
    const bool finite = is_finite(polygon);
    if (polygon.outer.size() < 3 || !finite) return;
    auto entry = std::make_shared<Hazard>();
    entry->kind = HazardKind::Obstacle;
    entry->tag = layout_.size();
    auto& outline = entry->shape.outer;
    outline = polygon.outer;
    entry->box = polygon.bbox();
    entry->has_holes = !polygon.holes.empty();
    entry->convex = polygon.is_convex() && !entry->has_holes;
    if (config_.use_clipper_paths) entry->paths = polybool::to_clipper_paths(polygon);
    if (config_.use_sat && entry->convex) {
        ring_axes_into(outline.data(), outline.size(), entry->axes);
    }
    hull_axes_into(outline.data(), outline.size(), entry->hull_axes);
    ring_chains_into(outline.data(), outline.size(), entry->chains);
    attach_holes(*entry, polygon, {});
    if (!entry->has_holes) {
        find_probe(outline, entry->box, entry->probe, entry->probe_clearance);
    }
    entry->area = std::fabs(polygon.area());
    const double area = entry->area;
    store(std::move(entry));
    placed_area_ += area;
}

// The hole rings of `shape` moved by `offset`, with their chain boxes and boxes (holes of
// fewer than 3 vertices hold no area and are left out, as in every stored hazard).
void BLFPlacer::attach_holes(Hazard& entry, const Polygon& shape, const Vec2& offset) {
    for (const auto& hole : shape.holes) {
        if (hole.size() < 3) continue;
        auto& ring = entry.shape.holes.emplace_back();
        ring.reserve(hole.size());
        BBox box;
        for (const Vec2& v : hole) {
            ring.push_back(v + offset);
            box.include(ring.back());
        }
        ring_chains_into(ring.data(), ring.size(), entry.hole_chains.emplace_back());
        entry.hole_boxes.push_back(box);
    }
}

void BLFPlacer::find_probe(const std::vector<Vec2>& ring, const BBox& box, Vec2& probe,
                           double& clearance) {
    // The deepest of the centroid and a 5 x 5 grid over the box.
    clearance = 0.0;
    auto consider = [&](Vec2 q) {
        if (!point_in_ring(q, ring.data(), ring.size())) return;
        const double d = std::sqrt(ring_distance_sq(q, ring.data(), ring.size()));
        if (d > clearance) {
            probe = q;
            clearance = d;
        }
    };
    consider(ring_centroid(ring));
    for (int i = 1; i <= 5; ++i) {
        for (int j = 1; j <= 5; ++j) {
            consider({box.min_x + box.width() * i / 6.0, box.min_y + box.height() * j / 6.0});
        }
    }
}

// ---- snapshots -------------------------------------------------------------------------------

BLFPlacerSnapshot BLFPlacer::snapshot() const {
    BLFPlacerSnapshot snap;
    snap.hazards = layout_.snapshot();
    snap.placed_area = placed_area_;
    snap.used_bbox = layout_.bounds();
    return snap;
}

void BLFPlacer::restore(const BLFPlacerSnapshot& snap, std::size_t count) {
    failed_shapes_.clear();
    const std::size_t n = std::min(count, snap.hazards.size());
    layout_.restore(snap.hazards, n);
    if (n == snap.hazards.size() && n > 0) {
        placed_area_ = snap.placed_area;
    } else {
        // Each entry keeps what it added, so a prefix gets its own area back (summed in
        // storing order, as the passes accumulate it).
        placed_area_ = 0.0;
        for (std::size_t k = 0; k < n; ++k) placed_area_ += layout_.hazard(k).area;
    }
    const std::vector<BBox>& boxes = layout_.boxes();
    if (config_.use_grid) {
        reinit_grid();
        for (std::size_t k = 0; k < boxes.size(); ++k) grid_.insert(k, boxes[k]);
    }
    cover_.clear();
    if (cover_.active()) {
        std::vector<CoverRun> runs;
        for (std::size_t k = 0; k < n; ++k) {
            const Hazard& e = layout_.hazard(k);
            if (e.cover_key == cover_.key()) {
                cover_.mark(e.cover_runs);
                continue;
            }
            runs.clear();
            cover_.rasterize(cover_rings(e.shape), runs);
            cover_.mark(runs);
        }
    }
}

// ---- position search -------------------------------------------------------------------------

BLFPlacer::PositionResult BLFPlacer::find_position(const Polygon& shape, const BBox& box,
                                                   bool convex, bool has_holes,
                                                   const polybool::Paths64& paths) {
    if (config_.use_sat && convex) {
        ring_axes_into(shape.outer.data(), shape.outer.size(), scratch_axes_);
    } else {
        scratch_axes_.clear();
    }
    hull_axes_into(shape.outer.data(), shape.outer.size(), scratch_hull_axes_);
    ring_chains_into(shape.outer.data(), shape.outer.size(), scratch_chains_);
    return search(shape, box, convex, has_holes, paths, scratch_axes_, scratch_hull_axes_,
                  scratch_chains_, {}, 0.0, nullptr);
}

// The scan of one search: its step, its two axes, the box a position must stay inside, and the
// settings a resumed search must share with the search it resumes.
struct BLFPlacer::ScanPlan {
    double step = 0.0;
    double margin = 0.0;  // half the spacing: widens the broad-phase box
    blf_scan::AxisScan xs, ys;
    BBox inside;         // the sheet box, widened by the overhang rounding allows
    bool rests = false;  // resting coordinates are walked
    std::uint8_t flags = 0;
};

// Where a search starts again after the last search of the same shape (see ScanResume).
struct BLFPlacer::ScanStart {
    bool resuming = false;
    bool all = false;  // the last search found nothing: every old position collided
    double y = 0.0, x = 0.0;
    std::uint64_t fresh_from = 0;  // resting coordinates of store indices from here on are new
};

// One row of positions of a resumed search: which of its positions can be free.
struct BLFPlacer::ScanRow {
    bool y_fresh = false;     // the row's own coordinate is new: every position can be free
    bool old_row = false;     // wholly before the resume point
    bool resume_row = false;  // the row the last search stopped in
};

bool BLFPlacer::plan_scan(const BBox& box, ScanPlan& plan) const {
    const double w = box.width();
    const double h = box.height();
    // A negative margin would shrink the broad-phase box below the shape and hide collisions.
    plan.margin = config_.spacing > 0.0 ? config_.spacing * 0.5 : 0.0;

    double step = std::max(config_.min_step, std::min(w, h) * config_.step_fraction);
    if (config_.adaptive_step && sheet_area_ > 0.0) {
        const double u = placed_area_ / sheet_area_;
        const double t = std::min(config_.adaptive_threshold, 0.99);
        if (u > t && 1.0 - t > 1e-9) {
            step = std::max(config_.min_step * config_.adaptive_shrink,
                            (1.0 - (u - t) / (1.0 - t) * (1.0 - config_.adaptive_shrink)) * step);
        }
    }
    if (!(step >= kMinStep)) step = kMinStep;  // also catches NaN
    if (!std::isfinite(step)) return false;

    const double x_hi = sheet_.max_x - w;
    const double y_hi = sheet_.max_y - h;
    auto positions = [](double lo, double hi, double st) {
        return hi >= lo - 1e-9 ? std::floor((std::max(hi, lo) - lo) / st) + 2.0 : 0.0;
    };
    for (int i = 0; i < 8; ++i) {
        const double total =
            positions(sheet_.min_x, x_hi, step) * positions(sheet_.min_y, y_hi, step);
        if (!(total > kMaxScanPositions)) break;
        step *= std::sqrt(total / kMaxScanPositions) * 1.01;
    }
    plan.step = step;
    plan.xs = make_scan(sheet_.min_x, x_hi, step);
    plan.ys = make_scan(sheet_.min_y, y_hi, step);
    if (plan.xs.count() == 0 || plan.ys.count() == 0) return false;
    // Containment of the shape's box in the sheet box, up to rounding: an overhang this small
    // leaves less than 1e-6 mm^2 outside.
    const double overhang = std::min(1e-7, 1e-6 / std::max({w, h, 1.0}));
    plan.inside = sheet_.expanded(overhang, overhang);
    return true;
}

void BLFPlacer::begin_candidate(const Polygon& shape, const BBox& box, bool convex, bool has_holes,
                                const polybool::Paths64& paths, const std::vector<SatAxis>& axes,
                                const std::vector<SatAxis>& hull_axes,
                                const std::vector<BBox>& chains, Vec2 probe,
                                double probe_clearance) {
    cand_.shape = &shape;
    cand_.box = box;
    cand_.convex = convex;
    cand_.has_holes = has_holes;
    cand_.paths = &paths;
    cand_.axes = &axes;
    cand_.hull_axes = &hull_axes;
    cand_.chains = &chains;
    cand_.probe = probe;
    cand_.probe_clearance = probe_clearance;
    const std::size_t n = layout_.size();
    proj_done_.assign(n, 0);
    proj_index_.resize(n);
    proj_.clear();
    last_hit_ = SIZE_MAX;
    cross_k_ = SIZE_MAX;
}

void BLFPlacer::collect_scan_rests(ScanPlan& plan) {
    // Resting coordinates, unless the store is so large that they would blow the scan bound.
    rest_x_.clear();
    rest_y_.clear();
    plan.rests = false;
    if (layout_.size() > 0) {
        collect_rests(layout_.boxes(), true, plan.xs, rest_x_);
        collect_rests(layout_.boxes(), false, plan.ys, rest_y_);
        const double total = (static_cast<double>(plan.xs.count()) + rest_x_.size()) *
                             (static_cast<double>(plan.ys.count()) + rest_y_.size());
        plan.rests = total <= 2.0 * kMaxScanPositions;
        if (!plan.rests) {
            rest_x_.clear();
            rest_y_.clear();
        }
    }
    plan.flags = static_cast<std::uint8_t>(
        (config_.use_sat ? 1 : 0) | (config_.use_clipper_paths ? 2 : 0) |
        (config_.verify_with_clipper ? 4 : 0) | (config_.use_grid ? 8 : 0) | (plan.rests ? 16 : 0));
}

// Resuming: positions before (y, x) in scan order all collided with the store prefix of the
// last search; only those that entries stored since then added (a resting coordinate first
// given by an index >= fresh_from) are tested again.
bool BLFPlacer::resume_point(const ScanResume* resume, const ScanPlan& plan,
                             ScanStart& start) const {
    start = ScanStart{};
    const std::size_t n = layout_.size();
    const bool same_prefix =
        resume != nullptr && resume->valid && resume->stored <= n &&
        (resume->stored == 0 || layout_.hazard(resume->stored - 1).serial == resume->last_serial);
    if (!same_prefix || resume->step != plan.step || resume->margin != plan.margin ||
        resume->flags != plan.flags || resume->verify_min_area != config_.verify_min_area) {
        return true;
    }
    // The whole scan was blocked and nothing was stored since.
    if (resume->none && resume->stored == n) return false;
    start.resuming = true;
    start.y = resume->y;
    start.x = resume->x;
    start.all = resume->none;
    start.fresh_from = resume->stored;
    return true;
}

void BLFPlacer::remember_scan(ScanResume* resume, const ScanPlan& plan, double y, double x,
                              bool none) const {
    if (resume == nullptr) return;
    const std::size_t n = layout_.size();
    const std::uint64_t last_serial = n == 0 ? 0 : layout_.hazard(n - 1).serial;
    *resume = ScanResume{
        true,      n, last_serial, y, x, none, plan.step, plan.margin, config_.verify_min_area,
        plan.flags};
}

void BLFPlacer::begin_rows(const ScanPlan& plan) {
    scan_values(plan.xs, 1u << 20, x_values_);
    // The resting x coordinates of the boxes reaching across the current row, kept in the walk's
    // order as the rows rise: the same coordinates the band filter of AxisWalk would let through.
    rest_by_lo_.resize(rest_x_.size());
    for (std::size_t i = 0; i < rest_x_.size(); ++i) rest_by_lo_[i] = static_cast<std::uint32_t>(i);
    std::sort(rest_by_lo_.begin(), rest_by_lo_.end(), [this](std::uint32_t a, std::uint32_t b) {
        return rest_x_[a].lo < rest_x_[b].lo || (rest_x_[a].lo == rest_x_[b].lo && a < b);
    });
    rest_band_.clear();
}

void BLFPlacer::enter_row(double yy, double h, std::size_t& next_in) {
    auto walk_order = [](const RestCoordinate& p, const RestCoordinate& q) {
        return p.v < q.v || (p.v == q.v && p.src < q.src);
    };
    while (next_in < rest_by_lo_.size() && !(rest_x_[rest_by_lo_[next_in]].lo > yy + h)) {
        const RestCoordinate& e = rest_x_[rest_by_lo_[next_in++]];
        rest_band_.insert(std::upper_bound(rest_band_.begin(), rest_band_.end(), e, walk_order), e);
    }
    std::erase_if(rest_band_, [yy](const RestCoordinate& e) { return e.hi < yy; });
}

bool BLFPlacer::plan_row(const ScanStart& start, double yy, bool y_fresh, ScanRow& row) {
    row.y_fresh = y_fresh;
    // Rows wholly before the resume point: only fresh positions can be free.
    row.old_row = start.resuming && (start.all || yy < start.y);
    row.resume_row = start.resuming && !start.all && yy == start.y;
    // In a row before the resume point only the resting coordinates of entries stored since
    // then can be free: the walk jumps from one to the next.
    fresh_band_.clear();
    if ((row.old_row || row.resume_row) && !row.y_fresh) {
        for (const RestCoordinate& e : rest_band_) {
            if (e.src >= start.fresh_from) fresh_band_.push_back(e.v);
        }
        if (row.old_row && fresh_band_.empty()) return false;
    }
    return true;
}

void BLFPlacer::place_core_rows(const std::vector<Vec2>& core, double yy, const BBox& box) {
    // The raster row of every core point along this row of positions (the points whose rows
    // hold no mark are left out).
    core_rows_.clear();
    for (const Vec2& c : core) {
        const std::uint64_t* r = cover_.row_at(c.y + (yy - box.min_y));
        if (r == nullptr) continue;
        const double dx = c.x - box.min_x;
        core_rows_.push_back({r, dx, (dx - cover_.origin_x()) * cover_.inverse_cell()});
    }
}

double BLFPlacer::covered_reach(double xx) {
    // The first covered point is enough; the one that was covered last is asked first. Where
    // that point's covered run ends, another point may still be covered: every position up to
    // the end of that run collides as well, so the reach follows such runs a few hops instead
    // of walking the scan up to each run's end and asking every point again.
    const std::size_t nc = core_rows_.size();
    const double ox = cover_.origin_x(), cell = cover_.cell(), inv = cover_.inverse_cell();
    double reach = -DBL_MAX;
    double at = xx;
    std::size_t skip = SIZE_MAX;  // the point whose run ended at `at`: clear there
    for (int hop = 0; hop < kCoverHops; ++hop) {
        std::size_t k = last_core_ < nc ? last_core_ : 0;
        bool covered = false;
        const double at_column = at * inv;
        for (std::size_t i = 0; i < nc; ++i, k = k + 1 == nc ? 0 : k + 1) {
            if (k == skip) continue;
            std::uint32_t clear_col = 0;
            if (cover_.covered_at_column(core_rows_[k].row, at_column + core_rows_[k].column,
                                         clear_col)) {
                last_core_ = k;
                // Where this point reaches the clear cell.
                reach = ox + static_cast<double>(clear_col) * cell - core_rows_[k].dx;
                covered = true;
                break;
            }
        }
        if (!covered || !(reach > at)) break;
        skip = last_core_;
        at = reach;
    }
    return reach;
}

bool BLFPlacer::collides_at(const Vec2& offset, const BBox& moved, double margin) {
    cand_.offset = offset;
    cand_.moved = moved;
    cand_.query = moved.expanded(margin, margin);
    cand_.outline_ready = false;
    cand_.paths_ready = false;

    const std::size_t n = layout_.size();
    if (n == 0) return false;
    // The store entry that collided last is asked first, then the broad phase's candidates.
    if (last_hit_ < n && candidate_collides(last_hit_)) return true;
    if (config_.use_grid) {
        grid_.query(cand_.query, hits_);
    } else {
        hits_.resize(n);
        for (std::size_t k = 0; k < n; ++k) hits_[k] = k;
    }
    for (std::uint64_t k : hits_) {
        if (k == last_hit_ || k >= n) continue;
        if (candidate_collides(k)) {
            last_hit_ = k;
            return true;
        }
    }
    if (!config_.verify_with_clipper) return false;
    for (std::uint64_t k : hits_) {
        if (k >= n) continue;
        const BBox& b = layout_.boxes()[k];
        if (!cand_.query.intersects(b)) continue;
        if (!cand_.paths_ready) {
            translate_paths_into(*cand_.paths, offset.x, offset.y, moved_paths_);
            cand_.paths_ready = true;
        }
        if (polybool::overlaps(moved_paths_, layout_.hazard(k).paths, config_.verify_min_area)) {
            return true;
        }
    }
    return false;
}

bool BLFPlacer::scan_row(const ScanPlan& plan, const ScanStart& start, const ScanRow& row,
                         double yy, const BBox& box, bool use_cover, double& found_x) {
    std::size_t next_fresh = 0;
    AxisWalk xwalk(plan.xs, rest_band_, yy, yy + box.height(),
                   x_values_.empty() ? nullptr : &x_values_);
    AxisValue xv;
    while (xwalk.next(xv)) {
        const double xx = xv.v;
        if ((row.old_row || (row.resume_row && xx < start.x)) && !row.y_fresh &&
            !(xv.rest && xv.src >= start.fresh_from)) {
            while (next_fresh < fresh_band_.size() && !(fresh_band_[next_fresh] > xx)) {
                ++next_fresh;
            }
            double target = next_fresh < fresh_band_.size() ? fresh_band_[next_fresh] : DBL_MAX;
            if (row.resume_row) target = std::min(target, start.x);
            if (target == DBL_MAX) break;
            xwalk.skip_below(target);
            continue;
        }
        const Vec2 offset{xx - box.min_x, yy - box.min_y};
        const BBox moved{box.min_x + offset.x, box.min_y + offset.y, box.max_x + offset.x,
                         box.max_y + offset.y};
        if (moved.min_x < plan.inside.min_x || moved.min_y < plan.inside.min_y ||
            moved.max_x > plan.inside.max_x || moved.max_y > plan.inside.max_y) {
            continue;
        }
        // A core point deep in stored material: the position collides by the rule, and so does
        // every position up to where the covered runs that covered_reach() followed end.
        if (use_cover && !core_rows_.empty()) {
            const double reach = covered_reach(xx);
            if (reach > -DBL_MAX) {
                xwalk.skip_below(reach - kCoverSkipSlack);
                continue;
            }
        }
        if (!collides_at(offset, moved, plan.margin)) {
            found_x = xx;
            return true;
        }
    }
    return false;
}

void BLFPlacer::slide_to_contact(const ScanPlan& plan, const BBox& box, double& x, double& y) {
    const double tol = std::max(kMinStep, plan.step * kSlideResolution);
    const auto free_at = [&](double px, double py) {
        const Vec2 offset{px - box.min_x, py - box.min_y};
        const BBox moved{box.min_x + offset.x, box.min_y + offset.y, box.max_x + offset.x,
                         box.max_y + offset.y};
        if (moved.min_x < plan.inside.min_x || moved.min_y < plan.inside.min_y ||
            moved.max_x > plan.inside.max_x || moved.max_y > plan.inside.max_y) {
            return false;
        }
        return !collides_at(offset, moved, plan.margin);
    };
    // Along one axis from the free value `v` toward `floor`: whole steps while they are free
    // (a few at most), then bisection between the last free value and the next one down.
    const auto slide = [&](double v, double floor, const auto& free_along) {
        double b = v;
        double a = std::max(floor, b - plan.step);
        for (int jump = 0; jump < kSlideJumps && a < b - tol && free_along(a); ++jump) {
            b = a;
            a = std::max(floor, b - plan.step);
        }
        if (!(a < b - tol)) return b;
        // Already in contact (the usual case at a box's resting coordinate): one test.
        if (!free_along(b - tol)) return b;
        b -= tol;
        while (b - a > tol) {
            const double m = 0.5 * (a + b);
            if (free_along(m)) {
                b = m;
            } else {
                a = m;
            }
        }
        return b;
    };
    // x and y are where the box's min corner goes: at most down to the sheet's edges.
    const double x_floor = sheet_.min_x;
    const double y_floor = sheet_.min_y;
    y = slide(y, y_floor, [&](double t) { return free_at(x, t); });
    x = slide(x, x_floor, [&](double t) { return free_at(t, y); });
}

BLFPlacer::PositionResult BLFPlacer::search(const Polygon& shape, const BBox& box, bool convex,
                                            bool has_holes, const polybool::Paths64& paths,
                                            const std::vector<SatAxis>& axes,
                                            const std::vector<SatAxis>& hull_axes,
                                            const std::vector<BBox>& chains, Vec2 probe,
                                            double probe_clearance, ScanResume* resume,
                                            const std::vector<Vec2>* core) {
    ++find_position_calls_;
    PositionResult result;
    if (!sheet_usable_ || shape.outer.size() < 3) return result;
    if (!is_finite(box) || box.is_empty()) return result;
    ScanPlan plan;
    if (!plan_scan(box, plan)) return result;
    begin_candidate(shape, box, convex, has_holes, paths, axes, hull_axes, chains, probe,
                    probe_clearance);
    collect_scan_rests(plan);
    ScanStart start;
    if (!resume_point(resume, plan, start)) return result;

    const bool use_cover =
        core != nullptr && !core->empty() && cover_.active() && layout_.size() > 0;
    begin_rows(plan);
    std::size_t next_in = 0;  // rest_by_lo_ entries that entered the row band
    AxisWalk ywalk(plan.ys, rest_y_, -DBL_MAX, DBL_MAX);
    AxisValue yv;
    while (ywalk.next(yv)) {
        const double yy = yv.v;
        enter_row(yy, box.height(), next_in);
        ScanRow row;
        if (!plan_row(start, yy, yv.rest && yv.src >= start.fresh_from, row)) continue;
        if (use_cover) place_core_rows(*core, yy, box);
        double xx = 0.0;
        if (scan_row(plan, start, row, yy, box, use_cover, xx)) {
            // The resume point stays the scan's own position: the ones before it collided.
            double px = xx, py = yy;
            if (config_.slide_to_contact) slide_to_contact(plan, box, px, py);
            result.position = {px - box.min_x, py - box.min_y};
            result.score = result.position.x + result.position.y * (sheet_.max_x - sheet_.min_x);
            result.found = true;
            remember_scan(resume, plan, yy, xx, false);
            return result;
        }
    }
    remember_scan(resume, plan, 0.0, 0.0, true);
    return result;
}

bool BLFPlacer::candidate_collides(std::size_t k) {
    const BBox& b = layout_.boxes()[k];
    const BBox& q = cand_.query;
    if (!(b.max_x >= q.min_x && q.max_x >= b.min_x && b.max_y >= q.min_y && q.max_y >= b.min_y)) {
        return false;
    }
    const Hazard& s = layout_.hazard(k);
    const std::vector<Vec2>& outline = s.shape.outer;
    const bool exact_sat =
        config_.use_sat && cand_.convex && s.convex && !cand_.axes->empty() && !s.axes.empty();
    const std::vector<SatAxis>& ca = exact_sat ? *cand_.axes : *cand_.hull_axes;
    const std::vector<SatAxis>& ka = exact_sat ? s.axes : s.hull_axes;

    // Separating axes: exact for convex pairs; for any other pair a cheap proof that the convex
    // hulls (and so the outlines) are apart, which spares the exact tests below.
    bool separated = false;
    if (!ca.empty() && !ka.empty()) {
        if (!proj_done_[k]) {
            // Position-independent projections, once per search and stored polygon.
            proj_index_[k].first = static_cast<std::uint32_t>(proj_.size());
            for (const SatAxis& a : ca) proj_.push_back(project(outline, a.nx, a.ny));
            for (const SatAxis& a : ka) proj_.push_back(project(cand_.shape->outer, a.nx, a.ny));
            proj_done_[k] = 1;
        }
        const std::pair<double, double>* pr = &proj_[proj_index_[k].first];
        const Vec2 off = cand_.offset;
        for (std::size_t i = 0; i < ca.size() && !separated; ++i) {
            const double d = off.x * ca[i].nx + off.y * ca[i].ny;
            separated =
                pr[i].first > d + ca[i].max + kSatGap || d + ca[i].min > pr[i].second + kSatGap;
        }
        pr += ca.size();
        for (std::size_t j = 0; j < ka.size() && !separated; ++j) {
            const double d = off.x * ka[j].nx + off.y * ka[j].ny;
            separated =
                ka[j].min > d + pr[j].second + kSatGap || d + pr[j].first > ka[j].max + kSatGap;
        }
    }
    if (exact_sat) return !separated;
    if (separated) return false;

    auto moved_outline = [&]() -> const std::vector<Vec2>& {
        if (!cand_.outline_ready) {
            const auto& src = cand_.shape->outer;
            moved_outline_.resize(src.size());
            for (std::size_t i = 0; i < src.size(); ++i) moved_outline_[i] = src[i] + cand_.offset;
            cand_.outline_ready = true;
        }
        return moved_outline_;
    };

    // The candidate's outline where it is now, with its own chain boxes shifted along.
    const auto& a = moved_outline();
    const RingView va{a.data(),     a.size(),   cand_.chains->data(), cand_.chains->size(),
                      cand_.offset, cand_.moved};
    const RingView vb{outline.data(), outline.size(), s.chains.data(), s.chains.size(), {}, s.box};
    if (!cand_.has_holes && !s.has_holes) {
        // The edges that crossed at the last position usually still cross one step further.
        if (k == cross_k_ &&
            edges_cross(va.points, va.count, cross_a_, vb.points, vb.count, cross_b_)) {
            return true;
        }
        if (point_in_ring(va.points[0], vb) || point_in_ring(vb.points[0], va)) return true;
        // A point deeper than r in both outlines: the common disc holds more than the overlap
        // limit, so the pair collides by the rule without a Boolean run.
        if (!(cand_.convex && s.convex)) {
            constexpr double kDeep = kDeepProbe;
            if (cand_.probe_clearance > kDeep) {
                const Vec2 p = cand_.probe + cand_.offset;
                if (vb.box.contains(p) && point_in_ring(p, vb) && ring_clear_of(p, vb, kDeep)) {
                    return true;
                }
            }
            if (s.probe_clearance > kDeep && va.box.contains(s.probe) &&
                point_in_ring(s.probe, va) && ring_clear_of(s.probe, va, kDeep)) {
                return true;
            }
        }
        const RingContact rc = ring_contact(va, vb, ring_scratch_, false);
        if (rc.cross_a != UINT32_MAX) {
            cross_k_ = k;
            cross_a_ = rc.cross_a;
            cross_b_ = rc.cross_b;
        }
        if (rc.overlap) return true;
        // Boundaries apart and neither ring inside the other: no common area at all.
        if (!rc.contact) return false;
        // Touching or nearly so: only the exact rule may clear the pair. Without integer
        // paths there is no exact test, and the contact counts as a collision.
        if (!config_.use_clipper_paths) return true;
        return exact_collides(k);
    }
    // Outer rings apart and not nested: the polygons share no area, whatever their holes.
    const RingContact rc = ring_contact(va, vb, ring_scratch_);
    if (!rc.overlap && !rc.contact) return false;
    if (!config_.use_clipper_paths) return true;  // the outer rings meet and nothing can clear it
    if (!cand_.has_holes && s.has_holes) return holed_collides(k, s, va);
    return exact_collides(k);
}

// The collision rule itself, the layout's, on the candidate where it is now and hazard k.
bool BLFPlacer::exact_collides(std::size_t k) {
    // The common area cannot exceed the common area of the boxes: neighbours that only touch
    // (the usual case at resting positions) are settled without a Boolean run.
    const BBox& a = cand_.moved;
    const BBox& b = layout_.boxes()[k];
    const double w = std::min(a.max_x, b.max_x) - std::max(a.min_x, b.min_x);
    const double h = std::min(a.max_y, b.max_y) - std::max(a.min_y, b.min_y);
    if (!(w > 0.0) || !(h > 0.0) || w * h <= kOverlapLimit) return false;
    Polygon& moved = moved_polygon_;
    moved.outer.resize(cand_.shape->outer.size());
    for (std::size_t i = 0; i < moved.outer.size(); ++i) {
        moved.outer[i] = cand_.shape->outer[i] + cand_.offset;
    }
    moved.holes.resize(cand_.shape->holes.size());
    for (std::size_t j = 0; j < moved.holes.size(); ++j) {
        const auto& hole = cand_.shape->holes[j];
        auto& ring = moved.holes[j];
        ring.resize(hole.size());
        for (std::size_t i = 0; i < hole.size(); ++i) ring[i] = hole[i] + cand_.offset;
    }
    return layout_.pair_collides(moved, a, k);
}

// A hole-free candidate near a stored polygon with holes: the exact rule decides, but two
// common cases are settled without it.
bool BLFPlacer::holed_collides(std::size_t k, const Hazard& s, const RingView& va) {
    const std::vector<Vec2>& outline = s.shape.outer;
    const auto& holes = s.shape.holes;
    // Wholly inside one hole, clear of its boundary: nothing of the polygon is there.
    for (std::size_t h = 0; h < holes.size(); ++h) {
        const BBox& hb = s.hole_boxes[h];
        if (va.box.min_x <= hb.min_x || va.box.min_y <= hb.min_y || va.box.max_x >= hb.max_x ||
            va.box.max_y >= hb.max_y) {
            continue;
        }
        const RingView vh{holes[h].data(),
                          holes[h].size(),
                          s.hole_chains[h].data(),
                          s.hole_chains[h].size(),
                          {},
                          hb};
        if (point_in_ring(va.points[0], vh) && rings_apart(va, vh, ring_scratch_)) return false;
    }
    // A point of the candidate deeper than r in the polygon's material: a disc of radius r lies
    // in both, and pi r^2 exceeds the overlap limit.
    constexpr double kDeep = kDeepProbe;
    if (cand_.probe_clearance > kDeep) {
        const Vec2 p = cand_.probe + cand_.offset;
        const RingView vo{outline.data(), outline.size(), s.chains.data(), s.chains.size(), {},
                          s.box};
        bool deep = point_in_ring(p, vo) &&
                    ring_distance_sq(p, outline.data(), outline.size()) > kDeep * kDeep;
        for (std::size_t h = 0; deep && h < holes.size(); ++h) {
            const RingView vh{holes[h].data(),
                              holes[h].size(),
                              s.hole_chains[h].data(),
                              s.hole_chains[h].size(),
                              {},
                              s.hole_boxes[h]};
            deep = !point_in_ring(p, vh) &&
                   ring_distance_sq(p, holes[h].data(), holes[h].size()) > kDeep * kDeep;
        }
        if (deep) return true;
    }
    return exact_collides(k);
}

}  // namespace tarsk::placement
