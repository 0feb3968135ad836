// Fast repeated point location in one polygon: edges (outer ring and holes) are sorted into
// horizontal bands and a query runs the crossing test only over its band's edges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk {

// Answers Polygon::locate-style questions for many points against one polygon.
// Holds a pointer to the polygon, not a copy: the polygon must outlive the index and stay
// unchanged while it is used. After build, locate may be called from any number of threads;
// build needs exclusive access. Differences from Polygon::locate: the on-edge tolerance factor
// is 1e-9 on every ring, and a degenerate edge is never "on".
class PointLocationIndex {
  public:
    // One polygon edge: from vertex `vertex` of ring `ring` (0 outer, k >= 1 hole k - 1) to the
    // next vertex of that ring, with its vertical extent.
    struct EdgeRef {
        std::uint32_t ring = 0;
        std::uint32_t vertex = 0;
        double y_min = 0.0;
        double y_max = 0.0;
    };

    const Polygon* polygon = nullptr;
    double min_y = 0.0;
    double max_y = 0.0;
    double band_height = 1.0;
    std::vector<EdgeRef> edges;
    // Per band, from the lowest up: indices into `edges` of every edge reaching the band.
    std::vector<std::vector<std::uint32_t>> bands;
    BBox bbox;

    PointLocationIndex() = default;
    // band_count 0 picks about the square root of the edge count (between 4 and 256).
    explicit PointLocationIndex(const Polygon& polygon, std::size_t band_count = 0);
    // The index would point into a temporary.
    explicit PointLocationIndex(Polygon&&, std::size_t = 0) = delete;

    // Rebuilds the index for `polygon` (band count as in the constructor).
    void build(const Polygon& polygon, std::size_t band_count = 0);
    void build(Polygon&&, std::size_t = 0) = delete;
    // Band holding height y, clamped to the first and last band; 0 for NaN or no bands.
    std::size_t band_of(double y) const;
    // 1: p lies on the edge; 0: the edge crosses the ray from p towards +x; -1: neither.
    int classify_edge(Vec2 p, const EdgeRef& edge) const;
    // Inside, Outside or OnBoundary; Outside for an empty index or an empty outer ring.
    PointLocation locate(Vec2 p) const;

  private:
    Vec2 start_of(const EdgeRef& e) const;
    Vec2 end_of(const EdgeRef& e) const;
};

}  // namespace tarsk
