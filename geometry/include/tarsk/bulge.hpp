// Arcs in the polyline bulge form (as DXF lightweight polylines store them) and their
// flattening into straight segments within a chord tolerance.
#pragma once

#include <optional>
#include <vector>

#include "tarsk/types.hpp"

namespace tarsk {

// A polyline vertex. bulge = tan(included angle / 4) of the segment starting here:
// positive counter-clockwise, negative clockwise, 0 straight, 1 a counter-clockwise semicircle.
struct BulgeVertex {
    double x = 0.0;
    double y = 0.0;
    double bulge = 0.0;
};

// Arc-preserving outline of a part, kept beside its flattened Polygon.
struct BulgePolygon {
    std::vector<BulgeVertex> outer;
    std::vector<std::vector<BulgeVertex>> holes;
};

// A circular arc; angles in (-pi, pi] as atan2 returns them.
struct BulgeArc {
    Vec2 center;
    double radius = 0.0;
    double start_angle = 0.0;
    double end_angle = 0.0;
    bool ccw = true;  // runs counter-clockwise from start to end
};

// The arc of the segment p0 -> p1 with the given bulge; nothing for a straight segment
// (|bulge| < 1e-10) or coincident end points (chord < 1e-10).
std::optional<BulgeArc> bulge_to_arc(Vec2 p0, Vec2 p1, double bulge);

// Points after the arc's start point up to its end point, each chord deviating from the arc
// by at most chord_tolerance; at least 1 and at most 360 segments.
std::vector<Vec2> flatten_arc(const BulgeArc& arc, double chord_tolerance);

// The polyline's points with arcs flattened; a closed polyline does not repeat its first
// point at the end.
std::vector<Vec2> flatten_bulge_polyline(const std::vector<BulgeVertex>& vertices, bool closed,
                                         double chord_tolerance);

}  // namespace tarsk
