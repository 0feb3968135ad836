/*
 * Moves closed rings of straight and arc segments sideways by a distance, positive to the right of
 * travel, and keeps arcs as arcs. Each segment is first moved on its own, which leaves gaps or
 * crossings at the corners; neighbouring moved segments are then run on or cut back to a common
 * point, and the arc bulges are worked out again from those points. Output vertex j is the joint
 * between segments j - 1 and j, so a ring keeps its vertex count and order. Whole parts are
 * oriented before the move, so that one positive distance grows the outline and shrinks the holes.
 */
#include "tarsk/cam/arc_offset.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/cam/bulge_transform.hpp"
#include "tarsk/kernel.hpp"

namespace tarsk::cam {

namespace {

// The normal is the direction turned a quarter clockwise: travel along (1, 0) gives (0, -1), so s
// = 2 moves the line down by 2. A segment too short to have a direction is treated as running
// along +x.
OffsetSegment moved_line(Vec2 p0, Vec2 p1, double s) {
    OffsetSegment seg;
    const double len = (p1 - p0).length();
    seg.direction = len > 1e-12 ? (p1 - p0) / len : Vec2{1.0, 0.0};
    const Vec2 n{seg.direction.y, -seg.direction.x};
    seg.start = p0 + n * s;
    seg.end = p1 + n * s;
    return seg;
}

// Puts line.start + d * t into the circle equation and solves the quadratic for t. The line counts
// as unbounded, so the meeting point may lie before its start or past its end; `m` picks between
// the two roots and is the answer itself where there is none.
Vec2 line_circle_join(const OffsetSegment& line, const OffsetSegment& arc, Vec2 m) {
    const Vec2 d = line.direction;
    const Vec2 f = line.start - arc.center;
    const double a = d.dot(d);
    const double b = 2.0 * d.dot(f);
    const double c = f.dot(f) - arc.radius * arc.radius;
    double disc = b * b - 4.0 * a * c;
    // A discriminant just below zero is rounding at a tangent contact and is clamped to a single
    // touching point; anything lower means that the line misses the circle.
    if (disc < -1e-9 || a < 1e-24) return m;
    disc = std::max(0.0, disc);
    const double root = std::sqrt(disc);
    const Vec2 cands[2] = {line.start + d * ((-b - root) / (2.0 * a)),
                           line.start + d * ((-b + root) / (2.0 * a))};
    return closest_candidate(m, cands, root < 1e-9 ? 1 : 2);
}

// Bulge of the arc about `arc`'s centre from `from` to `to` in its direction; `drawn` (the
// original bulge) settles the full-turn ambiguity of coinciding ends.
double arc_bulge_between(const OffsetSegment& arc, Vec2 from, Vec2 to, double drawn) {
    const double a0 = std::atan2(from.y - arc.center.y, from.x - arc.center.x);
    const double a1 = std::atan2(to.y - arc.center.y, to.x - arc.center.x);
    double sweep = arc.ccw ? a1 - a0 : a0 - a1;
    // Wraps the sweep into one turn in the arc's own direction: counter-clockwise from 170 to -170
    // degrees gives -340, which becomes 20 degrees and a bulge of tan(5 degrees), about 0.087.
    sweep = std::fmod(sweep, kTwoPi);
    if (sweep < 0.0) sweep += kTwoPi;
    const double drawn_sweep = 4.0 * std::atan(std::abs(drawn));
    if (sweep < 1e-9 && drawn_sweep > 3.141592653589793) sweep = kTwoPi;
    if (sweep < 1e-9) return drawn;
    const double b = std::tan(sweep / 4.0);
    return arc.ccw ? b : -b;
}

}  // namespace

// On equal distances the earlier candidate wins, and an empty list gives back the reference.
Vec2 closest_candidate(Vec2 reference, const Vec2* candidates, int n) {
    if (n <= 0) return reference;
    Vec2 best = candidates[0];
    double best_d = (best - reference).length_sq();
    for (int i = 1; i < n; ++i) {
        const double d = (candidates[i] - reference).length_sq();
        if (d < best_d) {
            best_d = d;
            best = candidates[i];
        }
    }
    return best;
}

// An arc keeps its centre and direction, and only its radius changes. A bulge for which no arc can
// be built is moved as the straight chord.
OffsetSegment offset_arc_segment(Vec2 p0, Vec2 p1, double bulge, double s) {
    if (std::abs(bulge) < 1e-10) {
        // Without a direction there is no side to move to, so the point stays where it is instead
        // of being shifted along the +x fallback of moved_line.
        if ((p1 - p0).length() < 1e-12) {
            OffsetSegment seg;
            seg.start = p0;
            seg.end = p1;
            seg.direction = {1.0, 0.0};
            return seg;
        }
        return moved_line(p0, p1, s);
    }
    const auto arc = bulge_to_arc(p0, p1, bulge);
    if (!arc) return moved_line(p0, p1, s);
    OffsetSegment seg;
    seg.type = 1;
    seg.center = arc->center;
    seg.ccw = arc->ccw;
    // Right of travel is away from the centre of a counter-clockwise arc.
    const double r = arc->radius;
    // With s = 2, a counter-clockwise arc of radius 10 grows to 12 and a clockwise one shrinks to
    // 8; a negative s swaps the two.
    const double r2 = arc->ccw ? r + s : r - s;
    // An arc moved to or past its centre has vanished. Radius 0 marks this for callers, which must
    // test it before they treat the segment as a circle; offset_bulge_polyline then keeps the
    // drawn bulge.
    if (r2 < 1e-6) {
        seg.radius = 0.0;
        seg.start = seg.end = arc->center;
        return seg;
    }
    seg.radius = r2;
    // Scaling both ends about the centre keeps their angles, so the moved arc has the same sweep
    // as the drawn one until a join slides its ends.
    seg.start = arc->center + (p0 - arc->center) * (r2 / r);
    seg.end = arc->center + (p1 - arc->center) * (r2 / r);
    return seg;
}

// The midpoint `m` of the facing ends chooses between two intersections and also stands in where
// the segments do not meet. At a smooth joint both ends coincide, so `m` is already the joint.
Vec2 join_offset_segments(const OffsetSegment& a, const OffsetSegment& b) {
    const Vec2 m = (a.end + b.start) * 0.5;
    if (a.type == 0 && b.type == 0) {
        const double cross = a.direction.cross(b.direction);
        // Parallel lines have no single crossing. If the path runs straight on, `m` is the moved
        // vertex; if it doubles back, the two offsets cancel and `m` is the original vertex.
        if (std::abs(cross) < 1e-12) return m;
        const Vec2 w = b.start - a.start;
        // Solves for the point of line a that lies on line b. From (0, 0) along (1, 0) against
        // (10, 5) along (0, 1), w is (10, 5) and t = 10, which gives (10, 0).
        const double t = (w.x * b.direction.y - w.y * b.direction.x) / cross;
        return a.start + a.direction * t;
    }
    if (a.type == 0) return line_circle_join(a, b, m);
    if (b.type == 0) return line_circle_join(b, a, m);
    const Vec2 dc = b.center - a.center;
    const double d = dc.length();
    const double r1 = a.radius;
    const double r2 = b.radius;
    // Circles that lie apart, one inside the other or about the same centre have no usable
    // crossing; the 1e-6 slack still lets touching circles through.
    if (d > r1 + r2 + 1e-6 || d < std::abs(r1 - r2) - 1e-6 || d < 1e-12) return m;
    // The crossings lie `along` from a's centre on the line of centres and `h` to either side of
    // it: radii 5 and 5 at distance 6 give 3 and 4.
    const double along = (r1 * r1 - r2 * r2 + d * d) / (2.0 * d);
    const double h = std::sqrt(std::max(0.0, r1 * r1 - along * along));
    const Vec2 p = a.center + dc * (along / d);
    const Vec2 cands[2] = {p + Vec2{dc.y, -dc.x} * (h / d), p + Vec2{-dc.y, dc.x} * (h / d)};
    return closest_candidate(m, cands, h < 1e-9 ? 1 : 2);
}

// Segment i runs from vertex i to the next one and carries vertex i's bulge; the last segment
// closes the ring. Callers rely on this indexing to find the two segments of a corner.
std::vector<OffsetSegment> offset_ring_segments(const std::vector<BulgeVertex>& v, double s) {
    const std::size_t n = v.size();
    std::vector<OffsetSegment> segs;
    segs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const BulgeVertex& a = v[i];
        const BulgeVertex& b = v[(i + 1) % n];
        segs.push_back(offset_arc_segment({a.x, a.y}, {b.x, b.y}, a.bulge, s));
    }
    return segs;
}

std::vector<BulgeVertex> offset_bulge_polyline(const std::vector<BulgeVertex>& v, double s) {
    const std::size_t n = v.size();
    if (n <= 1) return v;
    const std::vector<OffsetSegment> segs = offset_ring_segments(v, s);
    std::vector<BulgeVertex> out(n);
    for (std::size_t j = 0; j < n; ++j) {
        const Vec2 p = join_offset_segments(segs[(j + n - 1) % n], segs[j]);
        out[j] = {p.x, p.y, v[j].bulge};
    }
    // Where an arc meets its neighbour at a corner rather than tangentially, the join slides
    // its end along the offset circle, so the arc turns through another angle than drawn:
    // its bulge is taken from the joined end points to stay on that circle.
    for (std::size_t j = 0; j < n; ++j)
        if (segs[j].type == 1 && segs[j].radius > 0.0)
            out[j].bulge = arc_bulge_between(segs[j], {out[j].x, out[j].y},
                                             {out[(j + 1) % n].x, out[(j + 1) % n].y}, v[j].bulge);
    return out;
}

// Outer rings are turned counter-clockwise and holes clockwise, which puts the scrap on the right
// in both cases. Empty holes are dropped, so later holes can end up at a lower index than in the
// input.
BulgePolygon offset_part_geometry(const BulgePolygon& geometry, double distance) {
    BulgePolygon out;
    if (!geometry.outer.empty()) {
        const auto& outer = geometry.outer;
        out.outer = offset_bulge_polyline(
            bulge_ring_signed_area(outer) < 0.0 ? reverse_bulge_ring(outer) : outer, distance);
    }
    for (const auto& hole : geometry.holes) {
        if (hole.empty()) continue;
        out.holes.push_back(offset_bulge_polyline(
            bulge_ring_signed_area(hole) > 0.0 ? reverse_bulge_ring(hole) : hole, distance));
    }
    return out;
}

}  // namespace tarsk::cam
