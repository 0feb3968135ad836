/*
 * Measures how near a closed torch path comes to a part's boundary and reports contact or entry as
 * a negative number. The constructor flattens the part's rings into straight edges and files them
 * in a uniform grid. clearance() flattens the path, tests its first point against the material,
 * then walks its segments through the grid. The best distance so far goes into each query as its
 * search limit, so the window can shrink as the walk proceeds.
 */
#include "torch_clearance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarsk/kernel.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::cam::detail {

namespace {

// Farthest the distance search looks; clearances beyond it read as this value.
constexpr double kSearchRadius = 10.0;

double segment_distance(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    // Two segments that do not cross are closest at an end point of one of them, so four point
    // distances are enough.
    if (segments_cross_exactly(a, b, c, d)) return 0.0;
    return std::min(std::min(point_segment_distance(a, c, d), point_segment_distance(b, c, d)),
                    std::min(point_segment_distance(c, a, b), point_segment_distance(d, a, b)));
}

}  // namespace

PartBoundary::PartBoundary(const BulgePolygon& part) {
    auto add = [&](const std::vector<BulgeVertex>& ring) {
        if (ring.size() < 2) return;
        rings_.push_back(flatten_bulge_polyline(ring, true, kClearanceFlattening));
    };
    add(part.outer);
    for (const auto& hole : part.holes) add(hole);
    double min_x = std::numeric_limits<double>::max(), min_y = min_x;
    double max_x = -min_x, max_y = -min_x;
    for (const auto& ring : rings_) {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            edges_.push_back({ring[i], ring[(i + 1) % ring.size()]});
            min_x = std::min(min_x, ring[i].x);
            min_y = std::min(min_y, ring[i].y);
            max_x = std::max(max_x, ring[i].x);
            max_y = std::max(max_y, ring[i].y);
        }
    }
    // The grid stays unbuilt here; clearance() tests edges_ before it asks for a distance.
    if (edges_.empty()) return;
    origin_ = {min_x, min_y};
    // The longer side is split into about 128 cells, none smaller than 0.25. A 640 x 100 part gets
    // cells of 5, in 129 columns and 21 rows.
    cell_ = std::max({(max_x - min_x) / 128.0, (max_y - min_y) / 128.0, 0.25});
    columns_ = static_cast<int>((max_x - min_x) / cell_) + 1;
    rows_ = static_cast<int>((max_y - min_y) / cell_) + 1;
    cells_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
    // An edge is listed in each cell its bounding box touches. A diagonal therefore also sits in
    // cells it does not cross, which costs repeated tests but misses nothing.
    for (std::size_t e = 0; e < edges_.size(); ++e) {
        const Edge& edge = edges_[e];
        const int x0 = static_cast<int>((std::min(edge.a.x, edge.b.x) - origin_.x) / cell_);
        const int x1 = static_cast<int>((std::max(edge.a.x, edge.b.x) - origin_.x) / cell_);
        const int y0 = static_cast<int>((std::min(edge.a.y, edge.b.y) - origin_.y) / cell_);
        const int y1 = static_cast<int>((std::max(edge.a.y, edge.b.y) - origin_.y) / cell_);
        for (int y = std::max(y0, 0); y <= std::min(y1, rows_ - 1); ++y)
            for (int x = std::max(x0, 0); x <= std::min(x1, columns_ - 1); ++x)
                cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) +
                       static_cast<std::size_t>(x)]
                    .push_back(static_cast<std::uint32_t>(e));
    }
}

bool PartBoundary::inside_material(Vec2 p) const {
    // Even-odd over the outer ring and the holes together: inside the outer, outside holes.
    bool inside = false;
    for (const auto& ring : rings_) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = ring[i];
            const Vec2 b = ring[(i + 1) % n];
            // Only edges with one end above p.y and the other not above it count. A vertex level
            // with p is thus not counted twice for a passing boundary, and horizontal edges never
            // reach the division.
            if ((a.y > p.y) == (b.y > p.y)) continue;
            const double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
            if (p.x < x) inside = !inside;
        }
    }
    return inside;
}

double PartBoundary::distance_to_edges(Vec2 a, Vec2 b, double limit) const {
    double best = limit;
    const auto cell_of = [&](double v, double o, int count) {
        // Clamping happens while the value is still a double, because casting one outside the
        // range of int is undefined. The results -1 and count mean off the grid, and give an empty
        // loop when the whole window lies outside.
        const double c = std::floor((v - o) / cell_);
        return static_cast<int>(std::clamp(c, -1.0, static_cast<double>(count)));
    };
    const int x0 = std::max(cell_of(std::min(a.x, b.x) - limit, origin_.x, columns_), 0);
    const int x1 = std::min(cell_of(std::max(a.x, b.x) + limit, origin_.x, columns_), columns_ - 1);
    const int y0 = std::max(cell_of(std::min(a.y, b.y) - limit, origin_.y, rows_), 0);
    const int y1 = std::min(cell_of(std::max(a.y, b.y) + limit, origin_.y, rows_), rows_ - 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (std::uint32_t e :
                 cells_[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) +
                        static_cast<std::size_t>(x)])
                best = std::min(best, segment_distance(a, b, edges_[e].a, edges_[e].b));
    return best;
}

double PartBoundary::clearance(const std::vector<BulgeVertex>& path) const {
    if (edges_.empty() || path.empty()) return kSearchRadius;
    const std::vector<Vec2> pts = flatten_bulge_polyline(path, true, kClearanceFlattening);
    if (pts.empty()) return kSearchRadius;
    if (inside_material(pts.front())) return -1.0;
    double best = kSearchRadius;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        best = std::min(best, distance_to_edges(pts[i], pts[(i + 1) % pts.size()], best));
        // Touching counts as entering. This also covers a path that starts outside and goes in
        // later, since it has to cross an edge.
        if (best <= 0.0) return -1.0;
    }
    return best;
}

}  // namespace tarsk::cam::detail
