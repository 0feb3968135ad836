// Predicates and measures on points, segments and rings shared by the triangulation, the
// no-fit polygon code, the placers' collision tests and the optimizers. Pure functions.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk {

// Turn of a -> b -> c with tolerance max(longest side, 1) * 1e-6; NaN gives Collinear.
Orientation orientation(Vec2 a, Vec2 b, Vec2 c);
bool is_left_turn(Vec2 a, Vec2 b, Vec2 c);
bool is_right_turn(Vec2 a, Vec2 b, Vec2 c);
bool is_collinear(Vec2 a, Vec2 b, Vec2 c);
// (b - a) x (c - a), twice the signed triangle area, without tolerance.
double cross_product(Vec2 a, Vec2 b, Vec2 c);
// Strictly inside: points on an edge or a vertex are outside.
bool point_in_triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c);
// Collinear with a-b and within its box widened by 1e-9.
bool point_on_segment(Vec2 p, Vec2 a, Vec2 b);

// Closed segments p1-p2 and q1-q2 share a point (touching counts).
bool segments_intersect(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2);
// A common point of the two segments; for overlapping collinear segments the first of p1,
// p2, q1, q2 lying on the other segment.
std::optional<Vec2> segment_intersection(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2);
// Interiors cross at one point; touching, overlapping and near-collinear cases are false.
bool segments_cross_properly(Vec2 a, Vec2 b, Vec2 c, Vec2 d);
// Intersection of the infinite lines p1-p2 and p3-p4; nothing when |det| < 1e-6.
std::optional<Vec2> line_intersection(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4);

// Distance to the infinite line through a and b (to a when a == b).
double point_line_distance(Vec2 p, Vec2 a, Vec2 b);
double point_segment_distance(Vec2 p, Vec2 a, Vec2 b);
// Douglas-Peucker on a closed ring: the kept vertices in ring order; every dropped vertex lies
// within `epsilon` of the chord that replaces it. Rings of fewer than 4 vertices, or a negative
// or NaN epsilon, give the ring as it is.
std::vector<Vec2> douglas_peucker_ring(const std::vector<Vec2>& ring, double epsilon);
// Nearest point on the outer ring or any hole; p itself for an empty polygon.
Vec2 closest_point_on_boundary(const Polygon& polygon, Vec2 p);

// (min, max) of axis . v over the ring's vertices. The ring must not be empty.
std::pair<double, double> project_ring(const std::vector<Vec2>& ring, Vec2 axis);
// Separating-axis overlap of two convex outer rings. Touching (or closer than 1e-9) counts
// as overlapping. Exact only for convex outlines.
bool convex_overlap_sat(const Polygon& a, const Polygon& b);
// As convex_overlap_sat with a translated by offset, without building a copy.
bool convex_overlap_sat_at(const Polygon& a, Vec2 offset, const Polygon& b);

// Raw ring functions on any contiguous vertex storage; rings close implicitly.
// Even-odd crossing test without tolerance (boundary points may go either way).
bool point_in_ring(Vec2 p, const Vec2* vertices, std::size_t count);
// Squared distance from p to the closed boundary; +DBL_MAX for an empty ring.
double ring_distance_sq(Vec2 p, const Vec2* vertices, std::size_t count);
// True when the rings overlap with positive area (proper edge crossings, a first vertex
// inside the other, or a common region around the centre of the two boxes' overlap whose
// squared depth exceeds min_depth_sq, by default 0.01 mm deep). Edge contact is false.
bool rings_overlap(const Vec2* a, std::size_t count_a, const Vec2* b, std::size_t count_b,
                   double min_depth_sq = 1e-4);

}  // namespace tarsk
