// Splitting a polygon into convex pieces for the pairwise no-fit polygon methods: a convex (or
// nearly convex) polygon stays whole, anything else is triangulated and its triangles merged
// greedily into compact convex pieces. Pure functions, safe on any number of threads.
// The concavity measure is Polygon::concavity (polygon.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/triangulation.hpp"
#include "tarsk/types.hpp"

namespace tarsk {

struct ConvexDecompositionOptions {
    // > 0: a polygon whose concavity (mm) is at most this is returned whole, holes included.
    // <= 0: only a convex polygon (no holes) is returned whole.
    double concavity_tolerance = 0.0;
    // > 0: output pieces of smaller area (mm^2) are dropped; <= 0: no filter.
    double min_piece_area = 0.0;
    // > 0: a merge giving a piece less compact (4 pi area / perimeter^2) than this is refused
    // when either piece alone already reaches it; <= 0: no guard.
    double min_compactness = 0.0;
    // > 0: merging stops once at most this many pieces remain; 0: no limit.
    std::uint64_t max_pieces = 0;
    // > 1: the merged triangulation depends on the vertex the outer ring starts at, so up to
    // this many starts spread around the ring are tried and the split with the fewest pieces
    // is kept (the first start on ties); 0 or 1: the ring as given.
    std::size_t start_tries = 1;
};

// Convex pieces (outer rings without holes, counter-clockwise), or a copy of the polygon as
// the only element when it may stay whole. Errors are those of triangulate_polygon.
Result<std::vector<Polygon>> convex_decomposition(const Polygon& polygon,
                                                  const ConvexDecompositionOptions& options);

// The merge half of convex_decomposition: starts from one piece per triangle and merges one
// pair across a shared edge per pass, most compact result first (compactness within 0.01
// counts as equal; then the larger area). A merge is admitted only when the union stays
// convex at both ends of the shared edge. No triangles: an empty list.
Result<std::vector<Polygon>> merge_into_convex_pieces(const Triangulation& triangulation,
                                                      const ConvexDecompositionOptions& options);

// 4 pi area / perimeter^2 of a closed cycle of points: about 1 for a circle, pi / 4 for a
// square, towards 0 for slivers; 0 below 3 points or for a perimeter under 1e-12.
double cycle_compactness(const std::vector<Vec2>& cycle);

}  // namespace tarsk
