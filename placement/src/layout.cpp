#include "tarsk/placement/layout.hpp"
#include "tarsk/kernel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarsk::placement {

namespace {

// Boxes that share no area cannot share area of their shapes: touching boxes are apart.
bool boxes_share_area(const BBox& a, const BBox& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

std::shared_ptr<const Hazard> make_hazard(Polygon shape, HazardKind kind, std::uint64_t tag) {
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
    h->box = shape.outer.empty() ? BBox{} : shape.bbox();
    h->paths = polybool::to_clipper_paths(shape);
    h->shape = std::move(shape);
    return h;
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
    hazards_.push_back(make_hazard(std::move(shape), kind, tag));
    return hazards_.size() - 1;
}

void Layout::replace(std::size_t i, Polygon shape) {
    if (i >= hazards_.size()) return;
    hazards_[i] = make_hazard(std::move(shape), hazards_[i]->kind, hazards_[i]->tag);
}

void Layout::remove(std::size_t i) {
    if (i >= hazards_.size()) return;
    hazards_.erase(hazards_.begin() + static_cast<std::ptrdiff_t>(i));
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
    for (std::size_t i = 0; i < hazards_.size(); ++i) {
        if (i == skip) continue;
        const Hazard& h = *hazards_[i];
        if (h.box.is_empty() || !boxes_share_area(box, h.box)) continue;
        if (polygons_collide(shape, h.shape)) return i;
    }
    return npos;
}

bool Layout::collides(const Polygon& shape, std::size_t skip) const {
    if (!inside_frame(shape)) return true;
    return first_collision(shape, skip) != npos;
}

}  // namespace tarsk::placement
