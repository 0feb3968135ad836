/*
 * Speeds up point-in-polygon queries by sorting edges into horizontal bands, so that a query tests
 * only the edges listed in the point's band. build keeps a pointer to the polygon and queries read
 * its vertices through it, so the polygon must outlive the index and needs a new build after a
 * change. locate then combines the answers of classify_edge into inside, outside or on the
 * boundary.
 */
#include "tarsk/point_location_index.hpp"

#include <algorithm>
#include <cmath>

namespace tarsk {

namespace {

const std::vector<Vec2>& ring_of(const Polygon& p, std::uint32_t ring) {
    return ring == 0 ? p.outer : p.holes[ring - 1];
}

}  // namespace

PointLocationIndex::PointLocationIndex(const Polygon& polygon, std::size_t band_count) {
    build(polygon, band_count);
}

Vec2 PointLocationIndex::start_of(const EdgeRef& e) const {
    return ring_of(*polygon, e.ring)[e.vertex];
}

Vec2 PointLocationIndex::end_of(const EdgeRef& e) const {
    const auto& r = ring_of(*polygon, e.ring);
    return r[e.vertex + 1 == r.size() ? 0 : e.vertex + 1];
}

void PointLocationIndex::build(const Polygon& poly, std::size_t band_count) {
    polygon = &poly;
    edges.clear();
    bands.clear();
    bbox = BBox();
    min_y = max_y = 0.0;
    band_height = 1.0;
    if (poly.outer.empty()) return;

    bbox = poly.bbox();
    min_y = bbox.min_y;
    max_y = bbox.max_y;

    auto add_ring = [&](const std::vector<Vec2>& r, std::uint32_t ring) {
        const std::size_t n = r.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec2 a = r[i];
            const Vec2 b = r[i + 1 == n ? 0 : i + 1];
            edges.push_back(
                {ring, static_cast<std::uint32_t>(i), std::min(a.y, b.y), std::max(a.y, b.y)});
        }
    };
    add_ring(poly.outer, 0);
    for (std::size_t k = 0; k < poly.holes.size(); ++k) {
        add_ring(poly.holes[k], static_cast<std::uint32_t>(k + 1));
    }

    std::size_t count = band_count;
    if (count == 0) {
        // By default the band count is the square root of the edge count: 100 edges give 10 bands,
        // 10 edges give the minimum of 4.
        count = std::max<std::size_t>(
            4, static_cast<std::size_t>(std::sqrt(static_cast<double>(edges.size()))));
    }
    count = std::clamp<std::size_t>(count, 1, 256);
    const double span = max_y - min_y;
    // A NaN or infinite extent (hostile coordinates) collapses to one band.
    if (!std::isfinite(span)) count = 1;

    // Long edges are listed in every band they reach; keep the total listing within a fixed
    // multiple of the edge count so that tall zig-zag outlines cannot blow up the table.
    const std::size_t budget = 32 * edges.size() + 1024;
    for (;;) {
        // Bands must be sized before the count below, because band_of reads their number. For
        // example, 4000 full-height edges in 63 bands need 252000 entries against a budget of
        // 129024; halving to 31 bands needs 124000 and fits.
        bands.assign(count, {});
        band_height = span / static_cast<double>(count);
        // A flat or NaN extent would otherwise make band_of divide by zero or NaN.
        if (!(band_height >= 1e-6)) band_height = 1.0;
        std::size_t total = 0;
        for (const EdgeRef& e : edges) total += band_of(e.y_max) - band_of(e.y_min) + 1;
        if (total <= budget || count == 1) break;
        count = std::max<std::size_t>(1, count / 2);
    }
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const std::size_t lo = band_of(edges[i].y_min);
        const std::size_t hi = band_of(edges[i].y_max);
        for (std::size_t b = lo; b <= hi; ++b) bands[b].push_back(static_cast<std::uint32_t>(i));
    }
}

// Edges and query points share this mapping, which never decreases with y, so a point within an
// edge's y range finds that edge in its band. With y from 0 to 10 and 4 bands, 6 gives 2.4 and
// lands in band 2. NaN goes to band 0.
std::size_t PointLocationIndex::band_of(double y) const {
    if (bands.empty() || !(y > min_y)) return 0;
    const std::size_t last = bands.size() - 1;
    if (y >= max_y) return last;
    const double t = (y - min_y) / band_height;
    if (!(t < static_cast<double>(last))) return last;
    return static_cast<std::size_t>(t);
}

// Returns 1 when p lies on the edge, 0 when a ray from p towards larger x crosses it, and -1
// otherwise.
int PointLocationIndex::classify_edge(Vec2 p, const EdgeRef& edge) const {
    if (p.y < edge.y_min - 1e-9 || p.y > edge.y_max + 1e-9) return -1;
    const Vec2 a = start_of(edge);
    const Vec2 b = end_of(edge);
    const Vec2 d = b - a;
    const double len_sq = d.length_sq();
    if (p.x >= std::min(a.x, b.x) - 1e-9 && p.x <= std::max(a.x, b.x) + 1e-9 && len_sq > 1e-12) {
        const double cross = d.x * (p.y - a.y) - (p.x - a.x) * d.y;
        // The cross product equals distance times edge length, so for a length of 10 the limit
        // 1e-8 means a distance of 1e-9.
        if (std::fabs(cross) < std::max(std::sqrt(len_sq), 1.0) * 1e-9) {
            const double t = (p - a).dot(d) / len_sq;
            if (t >= -1e-9 && t <= 1.000000001) return 1;
        }
    }
    // The half-open ranges count a vertex shared by two rising edges once, and they exclude
    // horizontal edges, so the division below never sees zero.
    if ((p.y >= a.y && p.y < b.y) || (p.y >= b.y && p.y < a.y)) {
        if (p.x < a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x)) return 0;
    }
    return -1;
}

PointLocation PointLocationIndex::locate(Vec2 p) const {
    if (polygon == nullptr || polygon->outer.empty() || bands.empty()) {
        return PointLocation::Outside;
    }
    if (!bbox.contains(p)) return PointLocation::Outside;
    int crossings = 0;
    // Hole edges are counted like outer ones: a point in a hole may cross one of each, and the
    // even total of 2 means outside, whatever the ring orientation.
    for (std::uint32_t i : bands[band_of(p.y)]) {
        const int c = classify_edge(p, edges[i]);
        if (c == 1) return PointLocation::OnBoundary;
        if (c == 0) ++crossings;
    }
    return (crossings & 1) ? PointLocation::Inside : PointLocation::Outside;
}

}  // namespace tarsk
