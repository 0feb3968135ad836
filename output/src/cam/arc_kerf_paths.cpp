#include "arc_kerf_paths.hpp"

#include <cmath>

#include "tarsk/cam/arc_offset.hpp"
#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/kernel.hpp"
#include "torch_clearance.hpp"

namespace tarsk::cam::detail {

namespace {

std::vector<BulgeVertex> straight_ring(const std::vector<Vec2>& points) {
    std::vector<BulgeVertex> out;
    out.reserve(points.size());
    for (const Vec2& p : points) out.push_back({p.x, p.y, 0.0});
    return out;
}

bool straight(const BulgeVertex& v) { return std::abs(v.bulge) < 1e-10; }

// Unit direction of travel of an offset segment at `p`, a point on it.
Vec2 travel_at(const OffsetSegment& seg, Vec2 p) {
    if (seg.type == 0) return seg.direction;
    const Vec2 r = p - seg.center;
    const double len = r.length();
    if (len < 1e-12) return {0.0, 0.0};
    return seg.ccw ? Vec2{-r.y, r.x} / len : Vec2{r.y, -r.x} / len;
}

// Bulge of the arc of `seg` from `from` to `to` in its direction; `drawn` where the two
// coincide (a full turn or none, as drawn).
double arc_bulge(const OffsetSegment& seg, Vec2 from, Vec2 to, double drawn) {
    const double a0 = std::atan2(from.y - seg.center.y, from.x - seg.center.x);
    const double a1 = std::atan2(to.y - seg.center.y, to.x - seg.center.x);
    double sweep = std::fmod(seg.ccw ? a1 - a0 : a0 - a1, kTwoPi);
    if (sweep < 0.0) sweep += kTwoPi;
    if (sweep < 1e-9) return drawn;
    const double b = std::tan(sweep / 4.0);
    return seg.ccw ? b : -b;
}

// The ring moved `s` (> 0) to the right of travel, as offset_bulge_polyline moves it, but
// with every corner that turns away from the offset side rounded: the two offset segments
// are joined by an arc of radius `s` about the corner instead of being run on to where they
// meet. A sharp join reaches farther than `s` from the part (s / sin(a / 2) at a corner of
// angle a), into a neighbour that the nesting placed only a kerf away.
std::vector<BulgeVertex> rounded_offset(const std::vector<BulgeVertex>& v, double s) {
    const std::vector<BulgeVertex> sharp = offset_bulge_polyline(v, s);
    const std::size_t n = v.size();
    if (n < 2 || !(s > 0.0)) return sharp;
    const std::vector<OffsetSegment> segs = offset_ring_segments(v, s);
    // Corner j lies between segment j - 1 and segment j.
    std::vector<bool> round(n, false);
    std::vector<double> round_bulge(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        const OffsetSegment& prev = segs[(j + n - 1) % n];
        const OffsetSegment& next = segs[j];
        if ((prev.type == 1 && prev.radius <= 0.0) || (next.type == 1 && next.radius <= 0.0))
            continue;
        if ((next.start - prev.end).length() < 1e-7) continue;  // a smooth joint
        const Vec2 t0 = travel_at(prev, prev.end);
        const Vec2 t1 = travel_at(next, next.start);
        const double turn = std::atan2(t0.cross(t1), t0.dot(t1));
        // Moving to the right, a left turn opens a gap between the two offset segments.
        if (!(turn > 1e-9)) continue;
        round[j] = true;
        round_bulge[j] = std::tan(turn / 4.0);
    }
    std::vector<BulgeVertex> out;
    out.reserve(2 * n);
    for (std::size_t j = 0; j < n; ++j) {
        const OffsetSegment& seg = segs[j];
        const std::size_t k = (j + 1) % n;
        const Vec2 from = round[j] ? seg.start : Vec2{sharp[j].x, sharp[j].y};
        const Vec2 to = round[k] ? seg.end : Vec2{sharp[k].x, sharp[k].y};
        if (round[j]) {
            const OffsetSegment& prev = segs[(j + n - 1) % n];
            out.push_back({prev.end.x, prev.end.y, round_bulge[j]});
        }
        double bulge = 0.0;
        if (seg.type == 1 && seg.radius > 0.0)
            bulge = round[j] || round[k] ? arc_bulge(seg, from, to, v[j].bulge) : sharp[j].bulge;
        out.push_back({from.x, from.y, bulge});
    }
    return out;
}

}  // namespace

std::vector<BulgeVertex> clean_bulge_ring(const std::vector<BulgeVertex>& ring) {
    std::vector<BulgeVertex> v;
    v.reserve(ring.size());
    // Repeated points: the segment from a vertex to its twin has no length and no direction.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const BulgeVertex& next = ring[(i + 1) % ring.size()];
        if (ring.size() > 2 && std::hypot(next.x - ring[i].x, next.y - ring[i].y) < 1e-7) continue;
        v.push_back(ring[i]);
    }
    if (v.size() < 3) return v.size() >= 2 ? v : ring;
    // Straight runs: a vertex between two straight segments that continue in the same
    // direction, within 1 nm of the line through its neighbours.
    bool changed = true;
    while (changed && v.size() > 3) {
        changed = false;
        std::vector<BulgeVertex> kept;
        kept.reserve(v.size());
        const std::size_t n = v.size();
        for (std::size_t i = 0; i < n; ++i) {
            const BulgeVertex& prev = kept.empty() ? v[(i + n - 1) % n] : kept.back();
            const BulgeVertex& cur = v[i];
            const BulgeVertex& next = v[(i + 1) % n];
            if (straight(prev) && straight(cur) && n - (i - kept.size()) > 3) {
                const Vec2 a{prev.x, prev.y}, b{cur.x, cur.y}, c{next.x, next.y};
                const double len = (c - a).length();
                if (len > 0.0 && std::abs((c - a).cross(b - a)) / len < 1e-6 &&
                    (b - a).dot(c - b) > 0.0) {
                    changed = true;
                    continue;
                }
            }
            kept.push_back(cur);
        }
        v = std::move(kept);
    }
    return v;
}

Result<ArcKerfPaths> arc_kerf_paths(const BulgePolygon& part, double kerf) {
    using R = Result<ArcKerfPaths>;
    const double half = kerf * 0.5;
    const PartBoundary boundary(part);
    const double needed = half - kClearanceTolerance;
    ArcKerfPaths out;

    // Outer boundary, counter-clockwise so that the scrap lies on the right of travel.
    std::vector<BulgeVertex> outer = clean_bulge_ring(part.outer);
    if (bulge_ring_signed_area(outer) < 0.0) outer = reverse_bulge_ring(outer);
    std::vector<BulgeVertex> path = rounded_offset(outer, half);
    if (!(bulge_ring_signed_area(path) > 0.0) || boundary.clearance(path) < needed) {
        auto grown =
            kerf_outer_path(flatten_bulge_polyline(part.outer, true, kClearanceFlattening), half);
        if (!grown) return R::from_error(grown.error_code(), grown.error_message());
        if (grown.value().size() < 3)
            return R::from_error(ErrorCode::InvalidGeometry,
                                 "the outline leaves no torch path under kerf compensation");
        path = straight_ring(grown.value());
        ++out.polygon_rings;
    }
    out.paths.outer = std::move(path);

    for (std::size_t h = 0; h < part.holes.size(); ++h) {
        const auto& hole = part.holes[h];
        if (hole.size() < 2) continue;
        const std::vector<Vec2> flat = flatten_bulge_polyline(hole, true, kClearanceFlattening);
        // A hole without area encloses nothing to cut out.
        if (std::abs(ring_signed_area(flat)) < 1e-6) continue;
        auto polygon_paths = kerf_hole_paths(flat, half);
        if (!polygon_paths)
            return R::from_error(polygon_paths.error_code(), polygon_paths.error_message());
        if (polygon_paths.value().empty()) {
            out.collapsed.push_back(h);
            continue;
        }
        std::vector<BulgeVertex> ring = clean_bulge_ring(hole);
        if (bulge_ring_signed_area(ring) > 0.0) ring = reverse_bulge_ring(ring);
        std::vector<BulgeVertex> hole_path = rounded_offset(ring, half);
        if (polygon_paths.value().size() == 1 && bulge_ring_signed_area(hole_path) < 0.0 &&
            boundary.clearance(hole_path) >= needed) {
            out.paths.holes.push_back(std::move(hole_path));
            continue;
        }
        for (const auto& piece : polygon_paths.value())
            out.paths.holes.push_back(straight_ring(piece));
        ++out.polygon_rings;
    }
    return R::from_value(std::move(out));
}

}  // namespace tarsk::cam::detail
