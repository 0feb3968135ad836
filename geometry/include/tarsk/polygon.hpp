// The polygon record of the kernel and its operations on bare rings.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tarsk/types.hpp"

namespace tarsk {

// Flags filled by Polygon::validate, in this order. A fully valid polygon has all of them true.
struct PolygonValidity {
    bool outer_has_vertices = false;   // outer ring has >= 3 vertices
    bool outer_has_area = false;       // |signed area| of the outer ring >= 1e-6
    bool outer_ccw = false;            // outer signed area > 0
    bool holes_cw = false;             // no hole (>= 3 vertices) has a positive signed area
    bool reserved = true;              // always true
    bool holes_have_vertices = false;  // every hole has >= 3 vertices
    bool holes_have_area = false;      // every hole (>= 3 vertices) has |area| >= 1e-6
    bool holes_inside = false;         // every vertex of every hole lies inside the outer ring

    bool all() const {
        return outer_has_vertices && outer_has_area && outer_ccw && holes_cw && reserved &&
               holes_have_vertices && holes_have_area && holes_inside;
    }
};

// An outer ring plus hole rings, in millimetres. Convention: outer counter-clockwise, holes
// clockwise; constructors and create() do not enforce it, normalize_orientation() does.
// Plain value type; const calls are safe from any number of threads.
class Polygon {
  public:
    std::vector<Vec2> outer;
    std::vector<std::vector<Vec2>> holes;

    Polygon() = default;
    // Neither constructor checks anything.
    explicit Polygon(std::vector<Vec2> outer_ring) : outer(std::move(outer_ring)) {}
    Polygon(std::vector<Vec2> outer_ring, std::vector<std::vector<Vec2>> hole_rings)
        : outer(std::move(outer_ring)), holes(std::move(hole_rings)) {}

    // Validated creation: InsufficientVertices below 3 vertices, ZeroArea below 1e-6 mm^2.
    // Vertices are kept in the caller's order.
    static Result<Polygon> create(std::vector<Vec2> outer_ring);
    // As create(), and every hole must have >= 3 vertices ("Hole <i> requires at least 3
    // vertices"). Hole areas, orientation and position are not tested.
    static Result<Polygon> create_with_holes(std::vector<Vec2> outer_ring,
                                             std::vector<std::vector<Vec2>> hole_rings);

    // Appends a hole without any check.
    void add_hole(std::vector<Vec2> ring) { holes.push_back(std::move(ring)); }
    std::size_t num_holes() const { return holes.size(); }
    bool empty() const { return outer.empty(); }

    // Measures. One pass over the vertices, no allocation.
    // Signed area of the outer ring (counter-clockwise positive).
    double signed_area() const;
    // Net area: |outer| minus the |area| of every hole; not clamped.
    double area() const;
    // Length of the closed outer ring.
    double perimeter() const;
    // Box of the outer ring (holes never widen it); empty box for an empty ring.
    BBox bbox() const;
    // Area centroid of the outer ring; holes are ignored.
    Vec2 centroid() const;

    // Orientation.
    bool is_ccw() const;
    // Reverses the outer ring unless its signed area is > 0 (empty ring untouched).
    Polygon& ensure_ccw();
    // Outer counter-clockwise, holes clockwise; rings of area exactly 0 are left alone.
    Polygon& normalize_orientation();
    // A copy with every ring reversed.
    Polygon reversed() const;

    // Point location with tolerances scaled to the edge lengths (see the implementation).
    PointLocation locate(Vec2 p) const;
    // Inside or on the boundary.
    bool contains(Vec2 p) const;

    // Rigid transforms. Rotation is counter-clockwise for positive angles, about the origin.
    Polygon& translate(Vec2 d);
    Polygon translated(Vec2 d) const;
    Polygon& rotate(double angle);
    Polygon rotated(double angle) const;
    Polygon rotated_about(Vec2 center, double angle) const;

    // Translation-invariant 64-bit FNV-1a hash of the shape (key of the geometry caches).
    // Rotation, another start vertex and reversal change it; an empty polygon gives 0.
    std::uint64_t shape_hash() const;
    // Same shape up to translation, vertex by vertex in stored order (tolerance >= 2e-5).
    bool same_shape_as(const Polygon& other, double tolerance) const;

    // Shape classes.
    // False when the polygon has holes.
    bool is_convex() const;
    // Four outer vertices, no holes, every corner's |cos| <= tolerance.
    bool is_rectangle(double tolerance) const;
    // Order n of the rotational symmetry used to prune candidate rotations: 4 square,
    // 2 rectangle, n for a regular n-gon, 2 point-symmetric, else 1. Every answer above 1 is
    // confirmed by rotating the outline by 2 pi / n and matching it vertex by vertex.
    int symmetry_order() const;
    // Coarse symmetry (tolerance 0.1 mm) out of 8, 6, 4, 3, 2 for shape descriptors; else 1.
    int rotational_symmetry() const;
    // Outer rings equal up to a cyclic shift of the vertex list, within tolerance.
    bool matches_cyclically(const Polygon& other, double tolerance) const;

    // Structural checks; see PolygonValidity.
    PolygonValidity validate() const;

    // Convex hull of the outer ring, counter-clockwise; holes are ignored.
    Result<Polygon> convex_hull() const;
    // 0 for a convex polygon; otherwise the depth of the deepest reflex vertex of the outer
    // ring (distance from the line through its neighbours). Holes are not looked at.
    double concavity() const;
    // Proper crossing of two non-adjacent outer edges (exact, no tolerance). Touching,
    // collinear overlaps and hole rings are not reported.
    bool has_self_intersection() const;
};

// Ring functions shared by the polygon operations.
double ring_signed_area(const std::vector<Vec2>& ring);
Vec2 ring_centroid(const std::vector<Vec2>& ring);
bool ring_is_convex(const std::vector<Vec2>& ring);

// A copy rotated about center, rebuilt through create_with_holes; an empty polygon when
// that creation fails.
Polygon rotate_about_center(const Polygon& polygon, double angle, Vec2 center);

// Point reflection through the origin of the outer ring (orientation kept); holes dropped.
// Mirrors the moving part of a no-fit polygon.
Polygon negate_polygon(const Polygon& p);

// The box as a counter-clockwise rectangle.
Polygon box_polygon(const BBox& box);

}  // namespace tarsk
