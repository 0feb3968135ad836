/*
 * Measures the length of cut segments and flattens a contour, without its lead moves, into a
 * closed ring of points.
 */
#include <cmath>

#include "tarsk/bulge.hpp"
#include "tarsk/cam/cam_types.hpp"

namespace tarsk::cam {

double segment_length(const CutSegment& segment) {
    const double chord = std::hypot(segment.x1 - segment.x0, segment.y1 - segment.y0);
    if (std::abs(segment.bulge) <= 1e-10 || chord < 1e-10) return chord;
    const double theta = 4.0 * std::atan(std::abs(segment.bulge));
    // A bulge is the tangent of a quarter of the swept angle: chord 10 with bulge 1 gives theta
    // pi, radius 5 and length 15.71.
    const double radius = chord / (2.0 * std::sin(theta / 2.0));
    return radius * theta;
}

std::vector<Vec2> contour_ring(const CamContour& c) {
    std::vector<BulgeVertex> v;
    v.reserve(c.segments.size());
    for (const CutSegment& s : c.segments)
        if (s.type != LeadIn && s.type != LeadOut)
            v.push_back({s.x0, s.y0, s.type == Arc ? s.bulge : 0.0});
    return flatten_bulge_polyline(v, true, 0.05);
}

}  // namespace tarsk::cam
