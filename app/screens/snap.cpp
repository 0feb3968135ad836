// Snap candidates for manual moves on the sheet canvas and the check a manual position must
// pass. The candidates come from the process-wide NFP cache the engine shares, through its
// canonical-frame helpers, so that entries made here are the engine's entries too.
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

#include "sheet_canvas.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"

namespace voskel {

namespace {

constexpr std::size_t kSnapNeighbours = 8;
constexpr float kSnapPixels = 40.0f;

// The first polygon of an offset, or nothing when it fails or vanishes.
std::optional<tarsk::Polygon> offset_first(const tarsk::Polygon& p, double delta) {
    auto grown = tarsk::polybool::offset(p, delta, tarsk::polybool::JoinType::Round, 2.0);
    if (!grown || grown.value().empty()) return std::nullopt;
    return std::move(grown.value().front());
}

// The first polygon of a clearance offset: its round corners never come nearer than |delta|,
// so a part snapped onto one keeps the whole spacing (the plain offset's chords cut inside the
// arcs, and a snap at a neighbour's corner came up to 0.02 mm short and was flagged).
std::optional<tarsk::Polygon> clearance_first(const tarsk::Polygon& p, double delta) {
    auto grown = tarsk::polybool::offset_clear(p, delta);
    if (!grown || grown.value().empty()) return std::nullopt;
    return std::move(grown.value().front());
}

// Box of a part box turned by angle about the origin and moved by offset (holds the turned
// part whatever its shape).
tarsk::BBox turned_box(const tarsk::BBox& box, double angle, tarsk::Vec2 offset) {
    tarsk::BBox out;
    if (box.is_empty()) return out;
    const double c = std::cos(angle), s = std::sin(angle);
    const tarsk::Vec2 corners[4] = {{box.min_x, box.min_y},
                                    {box.max_x, box.min_y},
                                    {box.max_x, box.max_y},
                                    {box.min_x, box.max_y}};
    for (const auto& k : corners)
        out.include({k.x * c - k.y * s + offset.x, k.x * s + k.y * c + offset.y});
    return out.expanded(1e-6, 1e-6);
}

// Indices of the placements nearest to `position` (at most kSnapNeighbours; ties by index).
std::vector<std::size_t> nearest_placements(
    const tarsk::records::SheetResult& layout,
    const std::vector<tarsk::records::PartDefinition>& parts, int exclude, tarsk::Vec2 position) {
    std::vector<std::pair<double, std::size_t>> near;
    near.reserve(layout.placements.size());
    for (std::size_t j = 0; j < layout.placements.size(); ++j) {
        const auto& p = layout.placements[j];
        if (static_cast<int>(j) == exclude || p.part_id >= parts.size()) continue;
        near.emplace_back((p.position - position).length_sq(), j);
    }
    const std::size_t keep = std::min(near.size(), kSnapNeighbours);
    std::partial_sort(near.begin(), near.begin() + static_cast<std::ptrdiff_t>(keep), near.end());
    std::vector<std::size_t> out;
    out.reserve(keep);
    for (std::size_t i = 0; i < keep; ++i) out.push_back(near[i].second);
    return out;
}

}  // namespace

void add_polygon_snap_edges(const std::vector<tarsk::Vec2>& ring, tarsk::Vec2 offset,
                            const tarsk::Polygon& clip, bool keep_all, std::vector<SnapEdge>& out) {
    const std::size_t n = ring.size();
    if (n < 2) return;
    for (std::size_t i = 0; i < n; ++i) {
        const tarsk::Vec2 a = offset + ring[i];
        const tarsk::Vec2 b = offset + ring[(i + 1) % n];
        if (!keep_all && clip.locate(a) == tarsk::PointLocation::Outside &&
            clip.locate(b) == tarsk::PointLocation::Outside)
            continue;
        out.push_back({a, b, keep_all});
    }
}

namespace {

// The sheet's part of the candidates: the inner-fit region shrunk by the edge spacing (into
// region) and its outer ring's edges. False when the part fits nowhere.
bool add_sheet_snap_edges(const tarsk::Polygon& moving, const tarsk::Polygon& sheet,
                          double edge_spacing, tarsk::Polygon& region,
                          std::vector<SnapEdge>& edges) {
    region = tarsk::Polygon{};
    if (moving.outer.empty() || sheet.outer.size() < 3) return false;
    auto ifp = tarsk::nfp::cached_ifp(tarsk::nfp::NFPCache::global(), sheet, moving);
    if (!ifp || !ifp.value().valid || ifp.value().region.size() < 3) return false;
    region = tarsk::Polygon(ifp.value().region, ifp.value().holes);
    if (edge_spacing > 0.01) {
        if (auto shrunk = offset_first(region, -edge_spacing)) region = std::move(*shrunk);
    }
    add_polygon_snap_edges(region.outer, {0.0, 0.0}, region, true, edges);
    return true;
}

// One neighbour's part: the edges of its no-fit polygon (grown by the part spacing) that
// touch the region. A failed computation adds nothing.
void add_neighbour_snap_edges(const tarsk::Polygon& moving, const tarsk::Polygon& fixed_shape,
                              const tarsk::records::Placement& placement, double part_spacing,
                              const tarsk::Polygon& region, std::vector<SnapEdge>& edges) {
    const tarsk::Polygon fixed = fixed_shape.rotated(placement.rotation);
    auto nfp = tarsk::nfp::cached_nfp(tarsk::nfp::NFPCache::global(), fixed, moving);
    if (!nfp || nfp.value().nfp.outer.empty()) return;
    const auto& result = nfp.value();
    const bool spaced = part_spacing > 0.01;
    auto add_grown = [&](const tarsk::Polygon& piece) {
        const tarsk::Polygon* use = &piece;
        std::optional<tarsk::Polygon> grown;
        if (spaced && (grown = clearance_first(piece, part_spacing))) use = &*grown;
        add_polygon_snap_edges(use->outer, placement.position, region, false, edges);
        for (const auto& hole : use->holes)
            add_polygon_snap_edges(hole, placement.position, region, false, edges);
    };
    add_grown(result.nfp);
    for (const auto& piece : result.components) add_grown(piece);
    // Free loops inside the no-fit polygon shrink by the spacing; one that vanishes offers no
    // place at all.
    for (const auto& loop : result.holes) {
        if (!spaced) {
            add_polygon_snap_edges(loop.outer, placement.position, region, false, edges);
        } else if (auto shrunk = clearance_first(loop, -part_spacing)) {
            add_polygon_snap_edges(shrunk->outer, placement.position, region, false, edges);
        }
    }
}

}  // namespace

std::vector<SnapEdge> compute_snap_edges(const tarsk::Polygon& part, double angle,
                                         const tarsk::Polygon& sheet, double edge_spacing,
                                         double part_spacing,
                                         const tarsk::records::SheetResult& layout,
                                         const std::vector<tarsk::records::PartDefinition>& parts,
                                         tarsk::Polygon& region_out, int exclude,
                                         tarsk::Vec2 position) {
    std::vector<SnapEdge> edges;
    edges.reserve(128);
    const tarsk::Polygon moving = part.rotated(angle);
    if (!add_sheet_snap_edges(moving, sheet, edge_spacing, region_out, edges)) return edges;
    for (const std::size_t j : nearest_placements(layout, parts, exclude, position)) {
        const auto& placement = layout.placements[j];
        add_neighbour_snap_edges(moving, parts[placement.part_id].shape, placement, part_spacing,
                                 region_out, edges);
    }
    return edges;
}

tarsk::Vec2 closest_point_on_segment(tarsk::Vec2 p, tarsk::Vec2 a, tarsk::Vec2 b,
                                     double& distance_squared) {
    const tarsk::Vec2 v = b - a;
    const double len_sq = v.length_sq();
    if (len_sq < 1e-12) {
        distance_squared = (p - a).length_sq();
        return a;
    }
    const double t = std::clamp((p - a).dot(v) / len_sq, 0.0, 1.0);
    const tarsk::Vec2 q = a + v * t;
    distance_squared = (p - q).length_sq();
    return q;
}

SnapHit find_snap_point(const std::vector<SnapEdge>& edges, const tarsk::Polygon& region,
                        tarsk::Vec2 position, float pixels_per_mm) {
    SnapHit hit;
    if (!(pixels_per_mm > 0.0f) || !std::isfinite(pixels_per_mm)) return hit;
    const double reach = static_cast<double>(kSnapPixels) / static_cast<double>(pixels_per_mm);
    double best = reach * reach;
    for (std::size_t i = 0; i < edges.size(); ++i) {
        double d = 0.0;
        const tarsk::Vec2 q = closest_point_on_segment(position, edges[i].a, edges[i].b, d);
        if (!(d < best)) continue;
        // A no-fit edge helps only where it keeps the part inside the sheet margin.
        if (!edges[i].sheet_edge && !region.outer.empty() &&
            region.locate(q) == tarsk::PointLocation::Outside)
            continue;
        best = d;
        hit.index = static_cast<int>(i);
        hit.point = q;
    }
    return hit;
}

bool can_place_manually(const tarsk::Polygon& placed, std::size_t exclude,
                        const tarsk::records::SheetResult& layout,
                        const std::vector<tarsk::records::PartDefinition>& parts,
                        tarsk::BBox sheet_box, double margin, bool snapped,
                        const std::vector<tarsk::Polygon>& obstacles) {
    if (sheet_box.is_empty() || placed.outer.size() < 3) return false;
    const double tol = snapped ? 1.0 : 0.0;
    const double inset = margin - tol;
    const tarsk::BBox frame = sheet_box.expanded(-inset, -inset);
    if (frame.is_empty()) return false;
    // The engine's own collision engine decides: frame containment, then its one overlap rule
    // against every neighbour whose box meets this one and every sheet obstacle.
    tarsk::placement::Layout check(frame);
    if (!check.inside_frame(placed)) return false;
    const tarsk::BBox box = placed.bbox();
    for (const auto& obstacle : obstacles) {
        if (obstacle.outer.size() >= 3 && obstacle.bbox().intersects(box))
            check.add(obstacle, tarsk::placement::HazardKind::Obstacle);
    }
    for (std::size_t j = 0; j < layout.placements.size(); ++j) {
        const auto& p = layout.placements[j];
        if (j == exclude || p.part_id >= parts.size()) continue;
        const tarsk::Polygon& shape = parts[p.part_id].shape;
        // A cheap box around the turned part's box first; only near parts are built in full.
        if (!turned_box(shape.bbox(), p.rotation, p.position).intersects(box)) continue;
        tarsk::Polygon other = p.placed_polygon(shape);
        if (!other.bbox().intersects(box)) continue;
        check.add(std::move(other), tarsk::placement::HazardKind::Placed, j);
    }
    return !check.collides(placed);
}

// --- The background worker -------------------------------------------------------------------

SnapRequest make_snap_request(const tarsk::Polygon& part, double angle, const tarsk::Polygon& sheet,
                              double edge_spacing, double part_spacing,
                              const tarsk::records::SheetResult& layout,
                              const std::vector<tarsk::records::PartDefinition>& parts, int exclude,
                              tarsk::Vec2 position) {
    SnapRequest r;
    r.part = part;
    r.angle = angle;
    r.sheet = sheet;
    r.edge_spacing = edge_spacing;
    r.part_spacing = part_spacing;
    r.position = position;
    for (const std::size_t j : nearest_placements(layout, parts, exclude, position)) {
        tarsk::records::Placement p = layout.placements[j];
        tarsk::records::PartDefinition d;
        d.id = static_cast<std::uint32_t>(r.parts.size());
        d.shape = parts[p.part_id].shape;
        p.part_id = d.id;
        r.parts.push_back(std::move(d));
        r.neighbours.placements.push_back(p);
    }
    return r;
}

SnapWorker::~SnapWorker() { stop(); }

std::optional<SnapResult> SnapWorker::take(std::uint64_t ticket, std::chrono::microseconds wait) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, wait, [&] { return done_ticket_ == ticket && done_.complete; });
    if (done_ticket_ != ticket || !fresh_) return std::nullopt;
    fresh_ = false;
    if (done_.complete) {
        done_ticket_ = 0;
        return std::move(done_);
    }
    return done_;
}

void SnapWorker::serve(std::uint64_t ticket, SnapRequest req, std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    // The sheet's candidates come first and each neighbour's as soon as it is done, so the
    // part snaps to the margin at once while slow no-fit polygons are still computed.
    SnapResult partial;
    try {
        const tarsk::Polygon moving = req.part.rotated(req.angle);
        const bool fits = add_sheet_snap_edges(moving, req.sheet, req.edge_spacing, partial.region,
                                               partial.edges);
        for (std::size_t j = 0; fits && j < req.neighbours.placements.size(); ++j) {
            lock.lock();
            const bool gone = superseded();
            done_ticket_ = ticket;
            done_ = partial;
            fresh_ = true;
            lock.unlock();
            cv_.notify_all();
            if (gone) break;  // nobody waits for the rest any more
            const auto& placement = req.neighbours.placements[j];
            add_neighbour_snap_edges(moving, req.parts[placement.part_id].shape, placement,
                                     req.part_spacing, partial.region, partial.edges);
        }
    } catch (const std::exception&) {
        // Out of memory for a no-fit polygon: the part snaps to what was found so far, and
        // the drag goes on.
    }
    partial.complete = true;
    if (!lock.owns_lock()) lock.lock();
    done_ticket_ = ticket;
    done_ = std::move(partial);
    fresh_ = true;
    cv_.notify_all();
}

}  // namespace voskel
