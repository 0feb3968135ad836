// Small layouts for the CAM tests: rectangles, polygonal circles, sheets of placements.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/cam/cam_types.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace cam_test {

inline constexpr double kPi = 3.14159265358979323846;

// Counter-clockwise rectangle with its lower-left corner at (x, y).
inline std::vector<tarsk::Vec2> rect_ring(double x, double y, double w, double h) {
    return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
}

// Regular n-gon through the circle of radius r about c; counter-clockwise unless cw.
inline std::vector<tarsk::Vec2> circle_ring(tarsk::Vec2 c, double r, int n, bool cw = false) {
    std::vector<tarsk::Vec2> ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * kPi * i / n * (cw ? -1.0 : 1.0);
        ring.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return ring;
}

// A full circle as two half-circle arcs (bulge +-1).
inline std::vector<tarsk::BulgeVertex> bulge_circle(tarsk::Vec2 c, double r, bool cw = false) {
    const double b = cw ? -1.0 : 1.0;
    return {{c.x + r, c.y, b}, {c.x - r, c.y, b}};
}

inline tarsk::records::Placement place(std::uint32_t part, double x, double y,
                                       double rotation = 0.0, std::uint32_t instance = 0) {
    tarsk::records::Placement p;
    p.part_id = part;
    p.instance = instance;
    p.position = {x, y};
    p.rotation = rotation;
    return p;
}

inline tarsk::records::SheetResult sheet_of(std::vector<tarsk::records::Placement> ps) {
    tarsk::records::SheetResult s;
    s.placements = std::move(ps);
    return s;
}

// Options with every lead and tab off, for tests of the bare contours.
inline tarsk::cam::CamOptions bare_options(double kerf) {
    tarsk::cam::CamOptions o;
    o.kerf_width = kerf;
    o.leads.lead_in_length = 0.0;
    o.leads.lead_out_length = 0.0;
    return o;
}

// The contour's moves (Line and Arc) as its vertex list, start points in order.
inline std::vector<tarsk::Vec2> contour_points(const tarsk::cam::CamContour& c) {
    std::vector<tarsk::Vec2> pts;
    for (const auto& s : c.segments)
        if (s.type == tarsk::cam::Line || s.type == tarsk::cam::Arc) pts.push_back(s.start());
    return pts;
}

}  // namespace cam_test
