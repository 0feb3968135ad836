#include "tarsk/placement/sheet.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <utility>

#include "tarsk/assert.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::placement {

namespace {

constexpr std::size_t kGridFrom = 100;
constexpr std::size_t kTreeFrom = 500;

// Closed, with the collision engine's frame slack (rotations by multiples of a quarter turn
// leave coordinates like -1e-14 at the sheet's edge).

bool boxes_meet(const BBox& a, const BBox& b) {
    return !a.is_empty() && !b.is_empty() && a.intersects(b);
}

// Truncation toward zero to a 32-bit integer; out-of-range values and NaN become INT_MIN.
std::int32_t to_cell(double v) {
    if (!(v > static_cast<double>(INT_MIN) - 1.0 && v < static_cast<double>(INT_MAX) + 1.0)) {
        return INT_MIN;
    }
    return static_cast<std::int32_t>(v);
}

// A proof that two outlines share no area: no edges meet (touching counts as meeting) and
// neither outer ring holds a vertex of the other, so the outer rings are disjoint. False means
// "not proven", never "overlapping". Only edges reaching the boxes' common part are compared.
bool outlines_apart(const Polygon& a, const BBox& box_a, const Polygon& b, const BBox& box_b) {
    if (a.outer.size() < 3 || b.outer.size() < 3) return false;
    for (const auto* ring : {&a.outer, &b.outer}) {
        for (const Vec2& v : *ring) {
            if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
        }
    }
    const BBox common(std::max(box_a.min_x, box_b.min_x), std::max(box_a.min_y, box_b.min_y),
                      std::min(box_a.max_x, box_b.max_x), std::min(box_a.max_y, box_b.max_y));
    auto near_edges = [&](const std::vector<Vec2>& ring, std::vector<std::size_t>& out) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const Vec2 u = ring[i], v = ring[(i + 1) % ring.size()];
            const BBox e(std::min(u.x, v.x), std::min(u.y, v.y), std::max(u.x, v.x),
                         std::max(u.y, v.y));
            if (e.intersects(common)) out.push_back(i);
        }
    };
    thread_local std::vector<std::size_t> ea, eb;
    ea.clear();
    eb.clear();
    near_edges(a.outer, ea);
    near_edges(b.outer, eb);
    const std::size_t na = a.outer.size(), nb = b.outer.size();
    for (std::size_t i : ea) {
        for (std::size_t j : eb) {
            if (segments_intersect(a.outer[i], a.outer[(i + 1) % na], b.outer[j],
                                   b.outer[(j + 1) % nb])) {
                return false;
            }
        }
    }
    return !point_in_ring(a.outer[0], b.outer.data(), nb) &&
           !point_in_ring(b.outer[0], a.outer.data(), na);
}

// A proof that p lies inside the container: every vertex of p strictly inside, no edge of p
// meets an edge of the container (outer ring or hole), and no hole of the container lies
// inside p. False means "not proven".
bool inside_proven(const Polygon& p, const BBox& box, const Polygon& container) {
    auto meets_ring = [&](const std::vector<Vec2>& ring) {
        const std::size_t n = ring.size();
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2 u = ring[j], v = ring[(j + 1) % n];
            const BBox e(std::min(u.x, v.x), std::min(u.y, v.y), std::max(u.x, v.x),
                         std::max(u.y, v.y));
            if (!e.intersects(box)) continue;
            const std::size_t m = p.outer.size();
            for (std::size_t i = 0; i < m; ++i) {
                if (segments_intersect(p.outer[i], p.outer[(i + 1) % m], u, v)) return true;
            }
        }
        return false;
    };
    if (meets_ring(container.outer)) return false;
    for (const auto& hole : container.holes) {
        if (hole.empty()) continue;
        if (meets_ring(hole)) return false;
        if (point_in_ring(hole[0], p.outer.data(), p.outer.size())) return false;
    }
    return true;
}

// A proof that two outlines collide under the rule: a point inside both, farther than
// kDeepProbe from every boundary of each, holds a disc of common area above the limit. The
// points tried are the two vertex means. False means "not proven".
bool deeply_overlapping(const Polygon& a, const Polygon& b) {
    if (a.outer.size() < 3 || b.outer.size() < 3) return false;
    const double deep_sq = kDeepProbe * kDeepProbe;
    for (const Polygon* shape : {&a, &b}) {
        Vec2 c{0.0, 0.0};
        for (const Vec2& v : shape->outer) c = c + v;
        c = c / static_cast<double>(shape->outer.size());
        if (!std::isfinite(c.x) || !std::isfinite(c.y)) return false;
        if (a.locate(c) != PointLocation::Inside || b.locate(c) != PointLocation::Inside) continue;
        if ((closest_point_on_boundary(a, c) - c).length_sq() > deep_sq &&
            (closest_point_on_boundary(b, c) - c).length_sq() > deep_sq) {
            return true;
        }
    }
    return false;
}

}  // namespace

Polygon PlacedInstance::placed_polygon(const Polygon& polygon) const {
    Polygon p = polygon;
    if (std::fabs(rotation) >= 1e-6) p.rotate(rotation);
    p.translate({x, y});
    return p;
}

struct Sheet::Frame {
    Polygon container;
    bool convex = false;
    double area = 0.0;
    // Built over `container` above, which never moves: the frame lives on the heap.
    std::optional<PointLocationIndex> index;

    explicit Frame(Polygon c) : container(std::move(c)) {
        convex = container.is_convex();
        area = container.area();
        if (!container.outer.empty()) index.emplace(container);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
};

Sheet::Sheet(Polygon container) : frame_(std::make_unique<Frame>(std::move(container))) {
    bbox_ = frame_->container.outer.empty() ? BBox{} : frame_->container.bbox();
    obstacle_layout_ = Layout(bbox_);
}

Sheet::Sheet(Sheet&&) noexcept = default;
Sheet& Sheet::operator=(Sheet&&) noexcept = default;
Sheet::~Sheet() = default;

const Polygon& Sheet::container() const { return frame_->container; }

void Sheet::add_obstacle(Polygon obstacle) {
    obstacle_layout_.add(obstacle, HazardKind::Obstacle, obstacles_.size());
    obstacles_.push_back(std::move(obstacle));
}

void Sheet::add_placement(const PlacedInstance& p) {
    placed_.push_back(p);
    grid_.reset();
    tree_.reset();
}

bool Sheet::can_place(const Polygon& part, const Vec2& position, double rotation,
                      const std::vector<Polygon>& instance_polygons) const {
    if (part.outer.size() < 3) return false;
    Polygon s = part;
    if (std::fabs(rotation) >= 1e-6) s.rotate(rotation);
    s.translate(position);
    const BBox b = s.bbox();
    if (!box_within_frame(b, bbox_, kFrameSlack)) return false;  // also false for NaN coordinates
    if (!contains_polygon(s, b)) return false;
    if (hits_obstacle(s, b)) return false;
    return !collides_with_placed(s, b, instance_polygons);
}

bool Sheet::contains_polygon(const Polygon& p, const BBox& b) const {
    if (p.outer.empty() || !box_within_frame(b, bbox_, kFrameSlack) || !frame_->index) return false;
    // Cheap rejection: a vertex clearly outside proves the part sticks out.
    // Vertices within the frame slack of the boundary pass (rounding of rotated outlines).
    const BBox slack_box = bbox_.expanded(kFrameSlack, kFrameSlack);
    bool all_inside = true;
    for (const Vec2& v : p.outer) {
        const PointLocation where = frame_->index->locate(v);
        if (where == PointLocation::Inside) continue;
        all_inside = false;
        if (where == PointLocation::OnBoundary) continue;
        if (!slack_box.contains(v)) return false;
        if ((closest_point_on_boundary(frame_->container, v) - v).length() > kFrameSlack) {
            return false;
        }
    }
    // A convex container holds the convex hull of any point set it holds: every vertex in it
    // proves the whole polygon in it.
    if (frame_->convex) return true;
    if (all_inside && inside_proven(p, b, frame_->container)) return true;
    // The rule: the part's area outside the container, measured exactly, is at most the
    // overlap limit (absolute, so a large part cannot stick out of a notch by 1 % of itself).
    const double common = common_area(p, frame_->container);
    if (!std::isfinite(common)) return false;  // a failed Boolean is not "inside"
    return std::fabs(p.area()) - common <= kOverlapLimit;
}

bool Sheet::hits_obstacle(const Polygon& p, const BBox& b) const {
    for (std::size_t i = 0; i < obstacle_layout_.size(); ++i) {
        const Hazard& h = obstacle_layout_.hazard(i);
        if (!boxes_meet(h.box, b) || outlines_apart(p, b, h.shape, h.box)) continue;
        if (deeply_overlapping(p, h.shape) || polygons_collide(p, h.shape)) return true;
    }
    return false;
}

void Sheet::update_placed_cache(const std::vector<Polygon>& instance_polygons) const {
    if (cached_list_ != &instance_polygons || cached_list_size_ != instance_polygons.size()) {
        placed_layout_ = Layout(bbox_);
        placed_convex_.clear();
        grid_.reset();
        tree_.reset();
        cached_list_ = &instance_polygons;
        cached_list_size_ = instance_polygons.size();
    }
    while (placed_layout_.size() < placed_.size()) {
        const PlacedInstance& pi = placed_[placed_layout_.size()];
        Polygon q;
        if (pi.instance < instance_polygons.size()) {
            q = pi.placed_polygon(instance_polygons[pi.instance]);
        }
        placed_convex_.push_back(!q.outer.empty() && q.is_convex());
        placed_layout_.add(std::move(q), HazardKind::Placed, placed_layout_.size());
    }
    // A cache kept for the same list address and length must still describe that list: a
    // caller that rewrote the polygons in place would get answers for the old outlines.
    TARSK_ASSERT(placed_layout_.size() == placed_.size() && placed_convex_.size() == placed_.size(),
                 "one placed hazard and convexity bit per placed instance");
    if (!placed_.empty()) {
        TARSK_ASSERT_NO_FAULT(hazard_fault(0, instance_polygons));
        TARSK_ASSERT_NO_FAULT(hazard_fault(placed_.size() - 1, instance_polygons));
    }
}

std::string Sheet::hazard_fault(std::size_t i,
                                const std::vector<Polygon>& instance_polygons) const {
    const std::string at = "placed hazard " + std::to_string(i);
    if (i >= placed_layout_.size()) return at + " is missing";
    const Hazard& h = placed_layout_.hazard(i);
    if (h.kind != HazardKind::Placed || h.tag != i) return at + " has the wrong kind or tag";
    if (i >= placed_.size()) return at + " has no placed instance";
    const PlacedInstance& pi = placed_[i];
    if (pi.instance >= instance_polygons.size()) {
        return h.shape.outer.empty() ? std::string() : at + " holds an outline of no instance";
    }
    const Polygon q = pi.placed_polygon(instance_polygons[pi.instance]);
    // Unusable outlines are stored as their box; only usable ones can be compared.
    if (q.outer.size() < 3 || !is_finite(q)) return {};
    if (h.shape.outer != q.outer || h.shape.holes != q.holes) {
        return at + " does not hold the outline of placed instance " + std::to_string(i) +
               " (instance " + std::to_string(pi.instance) + ")";
    }
    if (!(h.box == q.bbox())) return at + " has a stale box";
    return {};
}

std::string Sheet::store_fault(const std::vector<Polygon>& instance_polygons) const {
    if (placed_layout_.size() > placed_.size()) {
        return "the placed layout holds " + std::to_string(placed_layout_.size()) +
               " hazards for " + std::to_string(placed_.size()) + " placed instances";
    }
    if (placed_convex_.size() != placed_layout_.size()) {
        return "convexity bits for " + std::to_string(placed_convex_.size()) + " of " +
               std::to_string(placed_layout_.size()) + " hazards";
    }
    for (std::size_t i = 0; i < placed_layout_.size(); ++i) {
        std::string fault = hazard_fault(i, instance_polygons);
        if (!fault.empty()) return fault;
    }
    if (grid_ && grid_->count != placed_layout_.size()) {
        return "the grid indexes " + std::to_string(grid_->count) + " of " +
               std::to_string(placed_layout_.size()) + " hazards";
    }
    if (tree_ && (tree_->count() != placed_layout_.size() || !tree_->check_invariants())) {
        return "the box tree does not index the placed hazards";
    }
    return {};
}

bool Sheet::collides_with_placed(const Polygon& p, const BBox& b,
                                 const std::vector<Polygon>& instance_polygons) const {
    const std::size_t n = placed_.size();
    if (n == 0) return false;
    update_placed_cache(instance_polygons);

    BroadPhase mode = broad_phase_;
    if (mode == BroadPhase::Auto) {
        mode = n < kGridFrom ? BroadPhase::Linear
                             : (n < kTreeFrom ? BroadPhase::Grid : BroadPhase::Tree);
    }
    const bool convex = p.is_convex();
    auto pair_collides = [&](std::size_t i) {
        if (i >= n || placed_[i].instance >= instance_polygons.size()) return false;
        const Hazard& h = placed_layout_.hazard(i);
        if (!boxes_meet(h.box, b)) return false;
        // Separating axes prove convex pairs apart (they count touching as overlap, so a
        // "no" is a proof); anything else goes to the exact rule.
        if (convex && placed_convex_[i]) {
            if (!convex_overlap_sat(p, h.shape)) return false;
        } else if (outlines_apart(p, b, h.shape, h.box)) {
            return false;
        }
        return deeply_overlapping(p, h.shape) || polygons_collide(p, h.shape);
    };

    if (mode == BroadPhase::Linear) {
        for (std::size_t i = 0; i < n; ++i) {
            if (pair_collides(i)) return true;
        }
        return false;
    }
    scratch_.clear();
    if (mode == BroadPhase::Grid) {
        if (!grid_ || grid_->count != n) {
            const double cell = std::max(20.0, std::max(bbox_.width(), bbox_.height()) / 10.0);
            grid_ = std::make_unique<UniformGrid>(bbox_, cell);
            for (std::size_t i = 0; i < n; ++i) {
                grid_->insert(static_cast<std::uint32_t>(i), placed_layout_.hazard(i).box);
            }
        }
        grid_->query(b, scratch_);
    } else {
        if (!tree_ || tree_->count() != n) {
            tree_ = std::make_unique<BoxTree>();
            for (std::size_t i = 0; i < n; ++i) {
                tree_->insert(static_cast<std::uint32_t>(i), placed_layout_.hazard(i).box);
            }
        }
        tree_->query(b, scratch_);
    }
    for (std::uint32_t i : scratch_) {
        if (pair_collides(i)) return true;
    }
    return false;
}

Sheet::UniformGrid::UniformGrid(const BBox& sheet_box, double cell_size)
    : box(sheet_box), cell(cell_size) {
    if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
    const double w = sheet_box.is_empty() ? 0.0 : sheet_box.width();
    const double h = sheet_box.is_empty() ? 0.0 : sheet_box.height();
    // Capped so that a huge sheet with a tiny cell cannot ask for billions of lists.
    cols = static_cast<std::int32_t>(std::clamp(std::ceil(w / cell), 1.0, 4096.0));
    rows = static_cast<std::int32_t>(std::clamp(std::ceil(h / cell), 1.0, 4096.0));
    cells.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
}

void Sheet::UniformGrid::cell_range(const BBox& b, std::int32_t& c0, std::int32_t& r0,
                                    std::int32_t& c1, std::int32_t& r1) const {
    c0 = std::clamp(to_cell((b.min_x - box.min_x) / cell), 0, cols - 1);
    c1 = std::clamp(to_cell((b.max_x - box.min_x) / cell), 0, cols - 1);
    r0 = std::clamp(to_cell((b.min_y - box.min_y) / cell), 0, rows - 1);
    r1 = std::clamp(to_cell((b.max_y - box.min_y) / cell), 0, rows - 1);
}

void Sheet::UniformGrid::insert(std::uint32_t index, const BBox& b) {
    ++count;
    if (b.is_empty()) return;
    std::int32_t c0, r0, c1, r1;
    cell_range(b, c0, r0, c1, r1);
    for (std::int32_t r = r0; r <= r1; ++r) {
        for (std::int32_t c = c0; c <= c1; ++c) {
            cells[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * cols].push_back(
                index);
        }
    }
}

void Sheet::UniformGrid::query(const BBox& b, std::vector<std::uint32_t>& out) const {
    if (b.is_empty()) return;
    std::int32_t c0, r0, c1, r1;
    cell_range(b, c0, r0, c1, r1);
    const std::size_t first = out.size();
    for (std::int32_t r = r0; r <= r1; ++r) {
        for (std::int32_t c = c0; c <= c1; ++c) {
            const auto& list =
                cells[static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * cols];
            out.insert(out.end(), list.begin(), list.end());
        }
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(first), out.end()), out.end());
}

}  // namespace tarsk::placement
