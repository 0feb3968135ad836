// Exact Minkowski sums of convex polygons and the no-fit polygons built on them: the linear
// edge merge (minkowski_sum_convex, convex_nfp, the ConvexOnly strategy) and the angle-sorting
// Orbiting strategy with its decompose-and-unite form for non-convex pairs.
// Pure functions, safe on any number of threads.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/nfp/nfp_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk {

// Minkowski sum of two convex polygons (outer rings, either orientation), counter-clockwise
// without collinear vertices. InvalidGeometry for a non-convex argument, DecompositionFailed
// for a degenerate sum.
Result<Polygon> minkowski_sum_convex(const Polygon& a, const Polygon& b);

// Index of the vertex with the least y (then least x), the first such; 0 below 2 vertices.
std::size_t lowest_vertex_index(const std::vector<Vec2>& ring);

}  // namespace tarsk

namespace tarsk::nfp {

// One edge of a convex ring: unit direction, length and direction angle in [0, 2 pi).
struct EdgeVector {
    double ux = 0.0;
    double uy = 0.0;
    double length = 0.0;
    double angle = 0.0;
};

// fixed (+) (-moving) of two convex polygons; errors of minkowski_sum_convex pass through.
Result<Polygon> convex_nfp(const Polygon& fixed, const Polygon& moving);

// ConvexOnly strategy: convex_nfp wrapped as a record with only `nfp` set.
Result<NFPResult> nfp_convex_only(const Polygon& fixed, const Polygon& moving);

// Orbiting strategy: convex_nfp_orbit for a convex pair, nfp_decompose_union otherwise.
Result<NFPResult> nfp_orbiting(const Polygon& fixed, const Polygon& moving);

// Convex no-fit polygon by sorting the edges of both rings by angle.
Result<NFPResult> convex_nfp_orbit(const Polygon& fixed, const Polygon& moving);

// Coarse convex pieces of both polygons (pieces under 0.25 mm^2 dropped), pairwise convex
// no-fit polygons, one union; the coarse raster sum when a decomposition fails.
Result<NFPResult> nfp_decompose_union(const Polygon& fixed, const Polygon& moving);

// Lowest vertex of the outer ring with a 1e-7 tie band on y (then least x); 0 below 2.
std::size_t lowest_vertex_with_tolerance(const Polygon& p);

// Edges of the outer ring in ring order from vertex `start`; edges of length <= 1e-7 skipped.
std::vector<EdgeVector> edge_vectors(const Polygon& p, std::size_t start);

}  // namespace tarsk::nfp
