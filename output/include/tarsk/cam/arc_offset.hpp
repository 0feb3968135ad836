// Offsets of arc outlines that keep their arcs: each segment moves sideways (lines parallel,
// arcs concentric) and neighbouring offset segments are joined where they meet, so circles
// stay circles and straight corners stay sharp.
#pragma once

#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/types.hpp"

namespace tarsk::cam {

// One segment of a closed bulge polyline after it has been moved sideways.
struct OffsetSegment {
    int type = 0;  // 0 line, 1 arc
    Vec2 start;
    Vec2 end;
    Vec2 direction;       // lines: unit direction start -> end; arcs: (0, 0)
    Vec2 center;          // arcs
    double radius = 0.0;  // arcs: the offset radius; 0 when the arc collapsed to its centre
    bool ccw = false;     // arcs: counter-clockwise
};

// Torch path of a part's arc outline for a kerf compensation of `distance`: the outer
// boundary (turned counter-clockwise first) and every hole (turned clockwise) moved by
// `distance` to the right of travel, i.e. onto the scrap side: outward around the part and
// inward in each hole. Empty hole lists are dropped.
BulgePolygon offset_part_geometry(const BulgePolygon& geometry, double distance);

// The closed polyline with every segment moved `distance` to the right of its direction of
// travel (left for a negative distance); bulges are kept. One vertex or none: a copy.
std::vector<BulgeVertex> offset_bulge_polyline(const std::vector<BulgeVertex>& vertices,
                                               double distance);

// The segment p0 -> p1 of the given bulge moved `distance` to the right of travel.
OffsetSegment offset_arc_segment(Vec2 p0, Vec2 p1, double bulge, double distance);

// Every segment of the closed polyline (vertex i to vertex i + 1, the last back to the first)
// moved `distance` to the right of travel, one per vertex.
std::vector<OffsetSegment> offset_ring_segments(const std::vector<BulgeVertex>& vertices,
                                                double distance);

// The vertex between two consecutive offset segments: where they (or their lines and
// circles) meet, the meeting point nearest to the middle of the gap; that middle when they
// do not meet.
Vec2 join_offset_segments(const OffsetSegment& previous, const OffsetSegment& next);

// Of the first n candidates, the one nearest to `reference` (first of equals); `reference`
// itself when n <= 0.
Vec2 closest_candidate(Vec2 reference, const Vec2* candidates, int n);

}  // namespace tarsk::cam
