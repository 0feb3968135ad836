// Result records of the no-fit and inner-fit computations, exchanged by the strategies, the
// NFP cache, the placers and the optimizers. Plain values: copy freely; concurrent reads are
// safe as long as nobody writes.
#pragma once

#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nfp {

// No-fit polygon of a moving part around a fixed part: the positions of the moving part's
// reference point (its coordinate origin) at which the two touch or overlap, in the fixed
// part's frame. A point on the boundary touches; a point strictly inside one of `holes` is free.
struct NFPResult {
    // Main piece: the outer piece of largest area (its own hole rings only after a resolved
    // self-intersection).
    Polygon nfp;
    // Interior loops of the no-fit polygon, each as an outer-only polygon.
    std::vector<Polygon> holes;
    // Further outer pieces besides `nfp`.
    std::vector<Polygon> components;
    // Vertices of a second strategy's result, offered to placers as extra candidate positions.
    std::vector<Vec2> extra_points;

    // True when the moving part with its reference point at p touches or overlaps the fixed
    // part according to this record. False everywhere for a default-constructed record.
    bool contains(const Vec2& p) const;
};

// Inner-fit region of a part in a container: the reference-point positions at which the
// whole part lies inside the container, in the container's frame.
struct IFPResult {
    // False when the part fits nowhere (all other fields then empty or zero).
    bool valid = false;
    // Outer ring, counter-clockwise.
    std::vector<Vec2> region;
    // Hole rings as the method produced them.
    std::vector<std::vector<Vec2>> holes;
    // Distance from `centroid` to the nearest edge of `region`; 0 below 3 vertices.
    double clearance = 0.0;
    // Area centroid of `region`.
    Vec2 centroid;
    // Further separate pieces besides `region` (largest first, each with its own hole rings):
    // a concave or holed container can leave positions in places that do not connect, such
    // as the two arms of a U whose base is too low for the part. Empty for a region in one
    // piece; `clearance` and `centroid` describe `region` alone.
    std::vector<Polygon> components;

    // Every piece of the region as a polygon: `region` with `holes` first, then `components`.
    // Empty when not valid or `region` has fewer than 3 vertices. A position lies in the
    // region when it lies in any of them.
    std::vector<Polygon> pieces() const;
};

}  // namespace tarsk::nfp
