#include "tarsk/placement/layout.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "tarsk/assert.hpp"
#include "tarsk/kernel.hpp"

namespace tarsk::placement {

namespace {

// Boxes that share no area cannot share area of their shapes: touching boxes are apart.
bool boxes_share_area(const BBox& a, const BBox& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

// Hole rings of fewer than 3 vertices hold no area: they are left out of a stored shape.
void drop_degenerate_holes(Polygon& shape) {
    std::erase_if(shape.holes, [](const std::vector<Vec2>& h) { return h.size() < 3; });
}

std::shared_ptr<Hazard> make_hazard(Polygon shape, HazardKind kind, std::uint64_t tag) {
    auto h = std::make_shared<Hazard>();
    h->kind = kind;
    h->tag = tag;
    if (shape.outer.size() < 3 || !is_finite(shape)) {
        // Cannot be judged: it blocks its whole (finite part of the) box.
        BBox b;
        for (const Vec2& v : shape.outer) {
            if (std::isfinite(v.x) && std::isfinite(v.y)) b.include(v);
        }
        shape = b.is_empty() ? Polygon{}
                             : Polygon({{b.min_x, b.min_y},
                                        {b.max_x, b.min_y},
                                        {b.max_x, b.max_y},
                                        {b.min_x, b.max_y}});
    }
    h->has_holes = !shape.holes.empty();
    drop_degenerate_holes(shape);
    h->box = shape.outer.empty() ? BBox{} : shape.bbox();
    h->paths = polybool::to_clipper_paths(shape);
    if (shape.outer.size() >= 3) {
        hull_axes_into(shape.outer.data(), shape.outer.size(), h->hull_axes);
        ring_chains_into(shape.outer.data(), shape.outer.size(), h->chains);
    }
    for (const auto& hole : shape.holes) {
        ring_chains_into(hole.data(), hole.size(), h->hole_chains.emplace_back());
        BBox hb;
        for (const Vec2& v : hole) hb.include(v);
        h->hole_boxes.push_back(hb);
    }
    h->shape = std::move(shape);
    return h;
}

// A query shape's data for the cheap proofs, built once per query when first needed.
struct QueryShape {
    const Polygon& shape;
    BBox box;
    bool ready = false;
    std::vector<SatAxis> hull_axes;
    std::vector<BBox> chains;

    void prepare() {
        if (ready) return;
        hull_axes_into(shape.outer.data(), shape.outer.size(), hull_axes);
        ring_chains_into(shape.outer.data(), shape.outer.size(), chains);
        ready = true;
    }
};

// Some axis of either convex hull separates the outer rings (touching counts as apart): the
// shapes share no area.
bool hulls_apart(QueryShape& q, const Hazard& h) {
    q.prepare();
    if (q.hull_axes.empty() || h.hull_axes.empty()) return false;
    // True when one of `axes` (from one hull) has the other outline's vertices wholly beyond it.
    const auto separated = [](const std::vector<SatAxis>& axes, const std::vector<Vec2>& ring) {
        for (const SatAxis& ax : axes) {
            double lo = HUGE_VAL, hi = -HUGE_VAL;
            for (const Vec2& v : ring) {
                const double p = ax.nx * v.x + ax.ny * v.y;
                lo = std::min(lo, p);
                hi = std::max(hi, p);
            }
            if (lo >= ax.max || hi <= ax.min) return true;
        }
        return false;
    };
    return separated(h.hull_axes, q.shape.outer) || separated(q.hull_axes, h.shape.outer);
}

// The outer rings neither cross, touch nor nest: the shapes share no area, whatever their
// holes.
bool rings_clear(QueryShape& q, const Hazard& h) {
    q.prepare();
    if (h.chains.empty() || q.chains.empty()) return false;
    thread_local RingContactScratch scratch;
    const RingView va{
        q.shape.outer.data(), q.shape.outer.size(), q.chains.data(), q.chains.size(), {}, q.box};
    const RingView vb{
        h.shape.outer.data(), h.shape.outer.size(), h.chains.data(), h.chains.size(), {}, h.box};
    const RingContact rc = ring_contact(va, vb, scratch);
    return !rc.overlap && !rc.contact;
}

}  // namespace

bool paths_collide(const polybool::Paths64& a, const polybool::Paths64& b) {
    return polybool::overlaps(a, b, kOverlapLimit);
}

bool polygons_collide(const Polygon& a, const Polygon& b) {
    if (!is_finite(a) || !is_finite(b)) return true;
    if (a.outer.size() < 3 || b.outer.size() < 3) return false;
    const BBox ba = a.bbox(), bb = b.bbox();
    if (!boxes_share_area(ba, bb)) return false;
    // The common area is at most the boxes' common area.
    const double w = std::min(ba.max_x, bb.max_x) - std::max(ba.min_x, bb.min_x);
    const double h = std::min(ba.max_y, bb.max_y) - std::max(ba.min_y, bb.min_y);
    if (w * h <= kOverlapLimit) return false;
    return common_area(a, b) > kOverlapLimit;
}

double common_area(const Polygon& a, const Polygon& b) {
    const Result<double> area = polybool::common_area(a, b);
    return area.is_ok() ? area.value() : HUGE_VAL;
}

Layout::Layout(const BBox& frame)
    : frame_(frame), frame_usable_(is_finite(frame) && !frame.is_empty()) {}

std::size_t Layout::add(Polygon shape, HazardKind kind, std::uint64_t tag) {
    return add(make_hazard(std::move(shape), kind, tag));
}

std::size_t Layout::add(std::shared_ptr<Hazard> hazard) {
    static std::atomic<std::uint64_t> next_serial{1};
    hazard->serial = next_serial.fetch_add(1, std::memory_order_relaxed);
    boxes_.push_back(hazard->box);
    bounds_ = bounds_.merged(hazard->box);
    hazards_.push_back(std::move(hazard));
    TARSK_ASSERT(boxes_.size() == hazards_.size(), "a layout's box list follows its hazards");
    return hazards_.size() - 1;
}

void Layout::replace(std::size_t i, Polygon shape) {
    if (i >= hazards_.size()) return;
    auto h = make_hazard(std::move(shape), hazards_[i]->kind, hazards_[i]->tag);
    static std::atomic<std::uint64_t> next_replacement{1};
    // Serials of replacements count down from the top so that they never meet add()'s.
    h->serial = ~next_replacement.fetch_add(1, std::memory_order_relaxed);
    boxes_[i] = h->box;
    hazards_[i] = std::move(h);
    rebuild_bounds();
}

void Layout::remove(std::size_t i) {
    if (i >= hazards_.size()) return;
    hazards_.erase(hazards_.begin() + static_cast<std::ptrdiff_t>(i));
    boxes_.erase(boxes_.begin() + static_cast<std::ptrdiff_t>(i));
    rebuild_bounds();
}

void Layout::clear() {
    hazards_.clear();
    boxes_.clear();
    bounds_ = BBox{};
}

void Layout::restore(const Snapshot& snap, std::size_t count) {
    const std::size_t n = std::min(count, snap.size());
    hazards_.assign(snap.begin(), snap.begin() + static_cast<std::ptrdiff_t>(n));
    rebuild_boxes();
}

void Layout::rebuild_boxes() {
    boxes_.clear();
    boxes_.reserve(hazards_.size());
    for (const auto& h : hazards_) boxes_.push_back(h->box);
    rebuild_bounds();
}

void Layout::rebuild_bounds() {
    bounds_ = BBox{};
    for (const BBox& b : boxes_) bounds_ = bounds_.merged(b);
}

bool Layout::inside_frame(const Polygon& shape) const {
    if (!frame_usable_ || shape.outer.empty() || !is_finite(shape)) return false;
    const BBox b = shape.bbox();
    return b.min_x >= frame_.min_x - kFrameSlack && b.min_y >= frame_.min_y - kFrameSlack &&
           b.max_x <= frame_.max_x + kFrameSlack && b.max_y <= frame_.max_y + kFrameSlack;
}

std::size_t Layout::first_collision(const Polygon& shape, std::size_t skip) const {
    if (shape.outer.size() < 3) return npos;
    if (!is_finite(shape)) return hazards_.empty() ? npos : 0;
    const BBox box = shape.bbox();
    QueryShape query{shape, box, false, {}, {}};
    for (std::size_t i = 0; i < hazards_.size(); ++i) {
        if (i == skip) continue;
        const BBox& hb = boxes_[i];
        if (hb.is_empty() || !boxes_share_area(box, hb)) continue;
        // The common area is at most the boxes' common area.
        const double w = std::min(box.max_x, hb.max_x) - std::max(box.min_x, hb.min_x);
        const double ht = std::min(box.max_y, hb.max_y) - std::max(box.min_y, hb.min_y);
        if (w * ht <= kOverlapLimit) continue;
        // Proofs of no common area first; only a pair that meets is measured exactly.
        const Hazard& h = *hazards_[i];
        if (hulls_apart(query, h) || rings_clear(query, h)) continue;
        if (pair_collides(shape, box, i)) return i;
    }
    return npos;
}

bool Layout::pair_collides(const Polygon& shape, const BBox& box, std::size_t i) const {
    const Hazard& h = *hazards_[i];
    // The common area cannot exceed the common area of the boxes: neighbours that only touch
    // are settled without a Boolean run.
    const double w = std::min(box.max_x, h.box.max_x) - std::max(box.min_x, h.box.min_x);
    const double ht = std::min(box.max_y, h.box.max_y) - std::max(box.min_y, h.box.min_y);
    if (!(w > 0.0) || !(ht > 0.0) || w * ht <= kOverlapLimit) return false;
    return common_area(shape, h.shape) > kOverlapLimit;
}

bool Layout::collides(const Polygon& shape, std::size_t skip) const {
    if (!inside_frame(shape)) return true;
    return first_collision(shape, skip) != npos;
}

}  // namespace tarsk::placement
