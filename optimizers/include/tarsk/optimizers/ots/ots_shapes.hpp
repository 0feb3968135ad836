// Prepared shapes of the overlap-then-separate optimizer and the fast exact overlap measure its
// inner loop runs on.
//
// Every (part, rotation) shape is decomposed once into convex pieces; the overlap area of two
// placed shapes is then the sum of the convex-convex clip areas of their piece pairs whose
// boxes meet. No polygon Boolean runs in the loop. When a shape cannot be decomposed, the
// measure falls back to polybool::intersection; when that fails too, the pair's box overlap
// area is reported and the failure flag is raised (a failed Boolean never counts as no overlap).
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "tarsk/kernel.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// One convex piece of a shape: counter-clockwise ring without repeated closing vertex.
struct ConvexPiece {
    std::vector<Vec2> ring;
    BBox box;
    // The ring's extents along the diagonals x + y and x - y. With the box they bound it by an
    // octagon, which tells apart most pairs whose boxes overlap only at their corners.
    double min_sum = 0.0;
    double max_sum = 0.0;
    double min_diff = 0.0;
    double max_diff = 0.0;
};

// An edge of a shape's outline or of one of its holes, with the unit normal pointing away from
// the shape's material. Two shapes touch along a pair of such edges when the normals are
// opposite and the edges lie on one line.
struct OutlineEdge {
    Vec2 a;
    Vec2 b;
    Vec2 normal;
};

// A shape at one rotation, in its own frame (translation 0), with its convex pieces.
struct PreparedShape {
    Polygon polygon;
    BBox box;
    double area = 0.0;  // |area| with holes
    bool convex = false;
    bool has_holes = false;
    bool pieces_ok = false;  // false: overlap measures fall back to Booleans
    std::vector<ConvexPiece> pieces;
    // Every ring's edges but the shortest (under 2 % of the box's larger side).
    std::vector<OutlineEdge> edges;
};

// Decomposes `polygon` (already rotated) into a prepared shape.
PreparedShape prepare_shape(const Polygon& polygon);

// Counters of the overlap measure (per thread), for the benchmark's pair rates.
struct OverlapCounters {
    std::uint64_t box_rejects = 0;
    std::uint64_t exact = 0;
    std::uint64_t fallbacks = 0;
};
OverlapCounters& overlap_counters();

// Area of the intersection of convex counter-clockwise rings a and b (b moved by db).
double convex_clip_area(const std::vector<Vec2>& a, const std::vector<Vec2>& b, Vec2 db);

// Overlap area of shape a at translation pa and shape b at translation pb. `failed` is set (and
// the box overlap area returned) when the exact measure could not be computed. With a finite
// `enough`, the sum over the convex pieces may stop as soon as it exceeds it: the answer is
// then a partial sum above `enough` (callers that only compare against a bound need no more).
double shape_overlap_area(const PreparedShape& a, Vec2 pa, const PreparedShape& b, Vec2 pb,
                          bool& failed, double enough = std::numeric_limits<double>::infinity());

// Area of shape a at pa lying outside `region` (prepared). Failure as above (the shape's
// whole area is returned then).
double shape_outside_area(const PreparedShape& a, Vec2 pa, const PreparedShape& region,
                          bool& failed);

// Closed overlap test of two boxes: tarsk::boxes_within without slack, except that it is
// written as "not apart", so a box with a NaN corner meets everything and a broken position is
// measured rather than passed as clear.
inline bool boxes_meet(const BBox& a, const BBox& b) {
    return !(a.max_x < b.min_x || b.max_x < a.min_x || a.max_y < b.min_y || b.max_y < a.min_y);
}

// Area of the intersection of two boxes (0 when apart).
double box_overlap_area(const BBox& a, const BBox& b);

// One circle of a circle cover, in the shape's own coordinates.
struct CoverCircle {
    double x = 0.0;
    double y = 0.0;
    double r = 0.0;
};

// Cover of `polygon` by at most `count` inscribed circles (empty for a degenerate box).
std::vector<CoverCircle> circle_cover(const Polygon& polygon, std::int32_t count);
// The cover rotated by `angle` about the origin of the shape's coordinates.
std::vector<CoverCircle> rotate_circle_cover(const std::vector<CoverCircle>& cover, double angle);
// How far the circles of `cover` at `position` stick out of `box`, weighted by radius.
double circle_outside_penalty(const std::vector<CoverCircle>& cover, Vec2 position,
                              const BBox& box);
// How deeply two placed covers intersect.
double circle_overlap_penalty(const std::vector<CoverCircle>& a, Vec2 pa,
                              const std::vector<CoverCircle>& b, Vec2 pb);

}  // namespace tarsk::optimizers
