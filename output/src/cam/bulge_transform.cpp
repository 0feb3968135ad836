/*
 * Rotates, shifts, measures and reverses closed rings in which each vertex carries the bulge of
 * the segment to the next vertex, the last one closing the ring. Rigid moves leave the bulges
 * alone, while a reversal has to reassign and negate them. The sign of the area tells the
 * direction of travel, which callers test to decide whether to reverse.
 */
#include "tarsk/cam/bulge_transform.hpp"

#include <cmath>

namespace tarsk {

std::vector<BulgeVertex> rotate_bulge_ring(const std::vector<BulgeVertex>& ring, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    std::vector<BulgeVertex> out;
    out.reserve(ring.size());
    for (const BulgeVertex& v : ring)
        out.push_back({v.x * c - v.y * s, v.x * s + v.y * c, v.bulge});
    return out;
}

// Turns about the origin first and shifts afterwards: (1, 0) turned by a quarter with dx = 10
// lands on (10, 1).
BulgePolygon transform_bulge_polygon(const BulgePolygon& polygon, double angle, double dx,
                                     double dy) {
    auto move = [&](const std::vector<BulgeVertex>& ring) {
        std::vector<BulgeVertex> out = rotate_bulge_ring(ring, angle);
        for (BulgeVertex& v : out) {
            v.x += dx;
            v.y += dy;
        }
        return out;
    };
    BulgePolygon out;
    out.outer = move(polygon.outer);
    out.holes.reserve(polygon.holes.size());
    for (const auto& hole : polygon.holes) out.holes.push_back(move(hole));
    return out;
}

// Positive for counter-clockwise rings. Two vertices suffice: (0, 0) and (2, 0), both with bulge
// 1, have no polygon area but two half discs of radius 1, together pi.
double bulge_ring_signed_area(const std::vector<BulgeVertex>& ring) {
    const std::size_t n = ring.size();
    if (n < 2) return 0.0;
    double twice = 0.0;
    double arcs = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const BulgeVertex& a = ring[i];
        const BulgeVertex& b = ring[(i + 1) % n];
        twice += a.x * b.y - b.x * a.y;
        if (std::abs(a.bulge) > 1e-10) {
            // The circular segment between chord and arc: (r^2 / 2)(theta - sin theta), on
            // the left of the chord for a counter-clockwise arc.
            const double chord = std::hypot(b.x - a.x, b.y - a.y);
            if (chord < 1e-12) continue;
            // The bulge is the tangent of a quarter of the sweep, so a bulge of 1 is a half
            // circle.
            const double theta = 4.0 * std::atan(std::abs(a.bulge));
            const double r = chord / (2.0 * std::sin(theta / 2.0));
            const double segment = 0.5 * r * r * (theta - std::sin(theta));
            arcs += a.bulge > 0 ? segment : -segment;
        }
    }
    return 0.5 * twice + arcs;
}

std::vector<BulgeVertex> reverse_bulge_ring(const std::vector<BulgeVertex>& ring) {
    const std::size_t n = ring.size();
    std::vector<BulgeVertex> out(n);
    // New vertex j is old vertex n-1-j; its segment runs back along old segment n-2-j.
    for (std::size_t j = 0; j < n; ++j) {
        const BulgeVertex& v = ring[n - 1 - j];
        // Adding n before the modulo keeps the unsigned index from going below zero: with n = 4, j
        // = 0 takes old segment 2 and j = 3 takes old segment 3, the closing one. The sign flips
        // because a left-turning arc turns right when travelled backwards.
        const BulgeVertex& seg = ring[(2 * n - 2 - j) % n];
        out[j] = {v.x, v.y, -seg.bulge};
    }
    return out;
}

}  // namespace tarsk
