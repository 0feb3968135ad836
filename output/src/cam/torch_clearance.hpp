// How far a torch path keeps from the part it cuts out: the proof that a kerf-compensated
// contour leaves the part whole, used to choose between the arc-keeping offset and the
// polygon offset of each ring.
#pragma once

#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/types.hpp"

namespace tarsk::cam::detail {

// Chord tolerance used to flatten arcs for the clearance measure and the fallback offset, mm.
inline constexpr double kClearanceFlattening = 0.001;

// A part's boundary flattened finely, with a grid over its edges for distance queries.
class PartBoundary {
  public:
    explicit PartBoundary(const BulgePolygon& part);

    // Smallest distance from the closed torch path to the boundary, or a negative value when
    // the path enters the part's material (crosses the boundary or lies inside it).
    double clearance(const std::vector<BulgeVertex>& path) const;

  private:
    bool inside_material(Vec2 p) const;
    double distance_to_edges(Vec2 a, Vec2 b, double limit) const;

    struct Edge {
        Vec2 a, b;
    };
    std::vector<std::vector<Vec2>> rings_;  // outer first, then holes
    std::vector<Edge> edges_;
    std::vector<std::vector<std::uint32_t>> cells_;
    Vec2 origin_;
    double cell_ = 1.0;
    int columns_ = 1;
    int rows_ = 1;
};

}  // namespace tarsk::cam::detail
