/*
 * Turns polylines whose segments may be circular arcs, each described by a bulge value, into plain
 * point lists. For each segment the polyline walk asks for an arc; if there is one it appends the
 * flattened points, otherwise the far endpoint. Both routes leave out the segment's start point,
 * which the walk has already emitted, so neighbouring segments join without duplicates.
 */
#include "tarsk/bulge.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/kernel.hpp"

namespace tarsk {

namespace {
constexpr int kMaxSegments = 360;
}  // namespace

std::optional<BulgeArc> bulge_to_arc(Vec2 p0, Vec2 p1, double bulge) {
    // Negated comparisons also turn NaN input into a straight segment.
    if (!(std::fabs(bulge) >= 1e-10)) return std::nullopt;
    const Vec2 d = p1 - p0;
    const double c = d.length();
    // Coincident ends give no chord direction to divide by below, and an infinite bulge passes the
    // first test, so both become straight segments here.
    if (!(c >= 1e-10) || !std::isfinite(c) || !std::isfinite(bulge)) return std::nullopt;
    const double theta = 4.0 * std::atan(std::fabs(bulge));
    const double r = c / (2.0 * std::sin(theta / 2.0));
    const Vec2 m = (p0 + p1) * 0.5;
    const Vec2 n{-d.y / c, d.x / c};
    const double s = bulge > 0 ? 1.0 : -1.0;
    BulgeArc arc;
    // With p0 = (0,0), p1 = (2,0) and bulge 1, theta is pi, the radius 1 and the centre the
    // midpoint (1,0). Beyond bulge 1 the cosine turns negative and the centre crosses to the other
    // side of the chord.
    arc.center = m + n * (s * r * std::cos(theta / 2.0));
    arc.radius = r;
    arc.start_angle = std::atan2(p0.y - arc.center.y, p0.x - arc.center.x);
    arc.end_angle = std::atan2(p1.y - arc.center.y, p1.x - arc.center.x);
    arc.ccw = bulge > 0;
    return arc;
}

std::vector<Vec2> flatten_arc(const BulgeArc& arc, double chord_tolerance) {
    double sweep = arc.end_angle - arc.start_angle;
    if (!std::isfinite(sweep)) sweep = 0.0;  // the loops below would never end on NaN or inf
    // Angles come from atan2, so a handful of corrections suffice; the bound keeps a caller's
    // huge hand-made angles from spinning here.
    for (int guard = 0; guard < 64; ++guard) {
        if (arc.ccw) {
            if (sweep <= 0) {
                sweep += kTwoPi;
            } else if (sweep > kTwoPi) {
                sweep -= kTwoPi;
            } else {
                break;
            }
        } else {
            if (sweep >= 0) {
                sweep -= kTwoPi;
            } else if (sweep < -kTwoPi) {
                sweep += kTwoPi;
            } else {
                break;
            }
        }
    }
    if (arc.ccw) {
        sweep = std::clamp(sweep, 1e-300, kTwoPi);
    } else {
        sweep = std::clamp(sweep, -kTwoPi, -1e-300);
    }
    const double abs_sweep = std::fabs(sweep);
    double step = abs_sweep;
    // A chord spanning angle s strays radius * (1 - cos(s / 2)) from its arc, solved here for s.
    // Radius 1 and tolerance 0.01 give about 0.283, so a half circle takes ceil(11.1) = 12 chords.
    if (chord_tolerance < arc.radius) step = 2.0 * std::acos(1.0 - chord_tolerance / arc.radius);
    int count = 1;
    if (step > 0.0 && std::isfinite(step)) {
        const double raw = std::ceil(abs_sweep / step);
        // Compared as double first, since converting a value too large for int is undefined.
        count = raw >= kMaxSegments ? kMaxSegments : std::max(1, static_cast<int>(raw));
    }
    std::vector<Vec2> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        const double a = arc.start_angle + i * sweep / count;
        out.push_back(arc.center + Vec2{std::cos(a), std::sin(a)} * arc.radius);
    }
    return out;
}

std::vector<Vec2> flatten_bulge_polyline(const std::vector<BulgeVertex>& vertices, bool closed,
                                         double chord_tolerance) {
    std::vector<Vec2> out;
    const std::size_t n = vertices.size();
    if (n == 0) return out;
    out.reserve(2 * n);
    out.push_back({vertices[0].x, vertices[0].y});
    const std::size_t segments = closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const BulgeVertex& v0 = vertices[i];
        const BulgeVertex& v1 = vertices[(i + 1) % n];
        const Vec2 p0{v0.x, v0.y};
        const Vec2 p1{v1.x, v1.y};
        if (const auto arc = bulge_to_arc(p0, p1, v0.bulge)) {
            const std::vector<Vec2> pts = flatten_arc(*arc, chord_tolerance);
            out.insert(out.end(), pts.begin(), pts.end());
        } else {
            out.push_back(p1);
        }
    }
    // The closing segment ends on vertex 0 again; the tolerance is needed because an arc's last
    // point comes from cos and sin.
    if (closed && out.size() >= 2 && (out.back() - out.front()).length() <= 1e-9) out.pop_back();
    return out;
}

}  // namespace tarsk
