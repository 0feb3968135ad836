/*
 * Answers planar questions about points, segments, lines and rings: turns, crossings, distances,
 * containment, overlap and simplification. The segment and triangle predicates take their verdicts
 * from orientation, which puts a tolerance on cross_product, so they agree on what counts as
 * collinear. The ring functions further down compare raw coordinates against small thresholds of
 * their own, so the two groups can differ about a point very close to an edge. Rings are closed
 * implicitly, the last vertex joining the first. Nothing is stored between calls, so call order
 * does not matter.
 */
#include "tarsk/primitives.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tarsk {

// Twice the signed area of triangle abc, positive when a, b, c turn counter-clockwise.
double cross_product(Vec2 a, Vec2 b, Vec2 c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

Orientation orientation(Vec2 a, Vec2 b, Vec2 c) {
    const double cross = cross_product(a, b, c);
    // The cross product grows with side length, so the tolerance follows the longest side: for
    // (0,0), (10,0), (5,1e-7) the cross is 1e-6 against a tolerance of 1e-5, hence Collinear. The
    // floor of 1.0 keeps it at 1e-6 or more, so a triangle with sides near 0.0005 is Collinear
    // whatever its shape.
    const double tol = std::max({(b - a).length(), (c - b).length(), (a - c).length(), 1.0}) * 1e-6;
    if (cross > tol) return Orientation::CounterClockwise;
    if (cross < -tol) return Orientation::Clockwise;
    return Orientation::Collinear;
}

bool is_left_turn(Vec2 a, Vec2 b, Vec2 c) {
    return orientation(a, b, c) == Orientation::CounterClockwise;
}
bool is_right_turn(Vec2 a, Vec2 b, Vec2 c) {
    return orientation(a, b, c) == Orientation::Clockwise;
}
bool is_collinear(Vec2 a, Vec2 b, Vec2 c) { return orientation(a, b, c) == Orientation::Collinear; }

// Works for either winding of abc, since the three turns need only agree. A point on an edge, or
// within tolerance of an edge's line, is not inside.
bool point_in_triangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    const Orientation o1 = orientation(a, b, p);
    const Orientation o2 = orientation(b, c, p);
    const Orientation o3 = orientation(c, a, p);
    return o1 != Orientation::Collinear && o1 == o2 && o2 == o3;
}

bool point_on_segment(Vec2 p, Vec2 a, Vec2 b) {
    if (orientation(a, p, b) != Orientation::Collinear) return false;
    // Collinearity alone accepts the whole infinite line; the bounding box then limits it to the
    // segment, with slack for rounding at the ends.
    constexpr double m = 1e-9;
    return p.x >= std::min(a.x, b.x) - m && p.x <= std::max(a.x, b.x) + m &&
           p.y >= std::min(a.y, b.y) - m && p.y <= std::max(a.y, b.y) + m;
}

bool segments_intersect(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2) {
    const Orientation o1 = orientation(p1, p2, q1);
    const Orientation o2 = orientation(p1, p2, q2);
    const Orientation o3 = orientation(q1, q2, p1);
    const Orientation o4 = orientation(q1, q2, p2);
    // A Collinear verdict also differs from a turn, so most touching contacts return here:
    // (0,0)-(2,0) and (1,0)-(1,1) give Collinear against CounterClockwise, then opposite turns.
    // The tests below are needed for segments on one line, where all four verdicts are Collinear.
    if (o1 != o2 && o3 != o4) return true;
    if (o1 == Orientation::Collinear && point_on_segment(q1, p1, p2)) return true;
    if (o2 == Orientation::Collinear && point_on_segment(q2, p1, p2)) return true;
    if (o3 == Orientation::Collinear && point_on_segment(p1, q1, q2)) return true;
    if (o4 == Orientation::Collinear && point_on_segment(p2, q1, q2)) return true;
    return false;
}

std::optional<Vec2> segment_intersection(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2) {
    if (!segments_intersect(p1, p2, q1, q2)) return std::nullopt;
    const double det = (q2.y - q1.y) * (p2.x - p1.x) - (q2.x - q1.x) * (p2.y - p1.y);
    // s is the fraction along p1p2 and needs no range check because the segments are already known
    // to meet. For (0,0)-(4,0) and (1,-1)-(1,1), det is 8 and s is 2/8, giving (1,0).
    if (std::fabs(det) >= 1e-6) {
        const double s = ((q1.x - p1.x) * (q2.y - q1.y) - (q1.y - p1.y) * (q2.x - q1.x)) / det;
        return p1 + (p2 - p1) * s;
    }
    // Nearly parallel segments have no stable quotient, so an endpoint lying on the other segment
    // stands for the contact. An overlap therefore yields one point, chosen in this order, not its
    // extent.
    if (point_on_segment(p1, q1, q2)) return p1;
    if (point_on_segment(p2, q1, q2)) return p2;
    if (point_on_segment(q1, p1, p2)) return q1;
    if (point_on_segment(q2, p1, p2)) return q2;
    return std::nullopt;
}

// Stricter than segments_intersect: contact at an endpoint, a T-junction or a collinear overlap is
// not a crossing.
bool segments_cross_properly(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    const Orientation o1 = orientation(a, b, c);
    const Orientation o2 = orientation(a, b, d);
    const Orientation o3 = orientation(c, d, a);
    const Orientation o4 = orientation(c, d, b);
    if (o1 == Orientation::Collinear || o2 == Orientation::Collinear ||
        o3 == Orientation::Collinear || o4 == Orientation::Collinear) {
        return false;
    }
    return o1 != o2 && o3 != o4;
}

std::optional<Vec2> line_intersection(Vec2 p1, Vec2 p2, Vec2 p3, Vec2 p4) {
    const double det = (p4.y - p3.y) * (p2.x - p1.x) - (p4.x - p3.x) * (p2.y - p1.y);
    // Written as a negated comparison so that a NaN determinant is refused along with parallel
    // lines. t is unbounded, so the result may lie outside both point pairs.
    if (!(std::fabs(det) >= 1e-6)) return std::nullopt;
    const double t = ((p3.x - p1.x) * (p4.y - p3.y) - (p3.y - p1.y) * (p4.x - p3.x)) / det;
    return p1 + (p2 - p1) * t;
}

double point_line_distance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len_sq = d.length_sq();
    // A base shorter than 1e-6 gives no usable direction, so it is treated as the point a.
    if (len_sq < 1e-12) return (p - a).length();
    return std::fabs((p - a).cross(d)) / std::sqrt(len_sq);
}

double point_segment_distance(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 d = b - a;
    const double len_sq = d.length_sq();
    if (len_sq < 1e-12) return (p - a).length();
    // Clamping moves a projection past either end back to that end: for p (5,1) and segment
    // (0,0)-(4,0), 20/16 becomes 1 and the distance is measured to (4,0).
    const double t = std::clamp((p - a).dot(d) / len_sq, 0.0, 1.0);
    return (p - (a + d * t)).length();
}

std::vector<Vec2> douglas_peucker_ring(const std::vector<Vec2>& ring, double epsilon) {
    const std::size_t n = ring.size();
    // The negated test also returns the ring unchanged for a NaN epsilon.
    if (n < 4 || !(epsilon >= 0.0)) return ring;
    // Split at vertex 0 and the vertex farthest from it: two open chains, the second closing the
    // ring (index n stands for vertex 0); each span keeps its worst vertex while it lies beyond
    // epsilon and is split there.
    std::size_t far = 0;
    // Starts below any squared distance, so vertex 1 is accepted even when it coincides with
    // vertex 0. Ties keep the earliest vertex.
    double far_d = -1.0;
    for (std::size_t i = 1; i < n; ++i) {
        const double d = (ring[i] - ring[0]).length_sq();
        if (d > far_d) {
            far_d = d;
            far = i;
        }
    }
    std::vector<char> keep(n, 0);
    keep[0] = keep[far] = 1;
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, far}, {far, n}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        std::size_t worst = a;
        // Starting at epsilon means a vertex exactly epsilon away is dropped.
        double worst_d = epsilon;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double d = point_segment_distance(ring[i], ring[a], ring[b % n]);
            if (d > worst_d) {
                worst_d = d;
                worst = i;
            }
        }
        // The scan begins at a + 1, so worst still equal to a means nothing exceeded epsilon.
        if (worst == a) continue;
        keep[worst] = 1;
        spans.push_back({a, worst});
        spans.push_back({worst, b});
    }
    std::vector<Vec2> out;
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i] != 0) out.push_back(ring[i]);
    // Kept vertices stay in ring order, whatever order the spans were processed in. The result can
    // shrink to two vertices: a unit square with epsilon 1 keeps just vertices 0 and 2.
    return out;
}

namespace {

// Improves on the caller's best and best_d, so successive calls search several rings together. An
// empty ring leaves both untouched.
void nearest_on_ring(const std::vector<Vec2>& ring, Vec2 p, Vec2& best, double& best_d) {
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % n];
        const Vec2 d = b - a;
        const double len_sq = d.length_sq();
        Vec2 cand = a;
        if (!(len_sq < 1e-12)) cand = a + d * std::clamp((p - a).dot(d) / len_sq, 0.0, 1.0);
        const double dist = (p - cand).length();
        if (dist < best_d) {
            best_d = dist;
            best = cand;
        }
    }
}

// Projection interval of a ring on an axis.
inline void project(const std::vector<Vec2>& ring, Vec2 axis, double& lo, double& hi) {
    lo = DBL_MAX;
    hi = -DBL_MAX;
    for (const Vec2& v : ring) {
        const double d = axis.dot(v);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
}

// One family of separating axes (the edge normals of `edges`); true when one separates.
bool separated_by_edges_of(const std::vector<Vec2>& edges, const std::vector<Vec2>& ra,
                           double shift_a_x, double shift_a_y, const std::vector<Vec2>& rb) {
    const std::size_t n = edges.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 e = edges[(i + 1) % n] - edges[i];
        Vec2 axis{-e.y, e.x};
        const double len = axis.length();
        if (len < 1e-9) continue;
        // With a unit axis the projections are true distances, which gives the 1e-9 margin below a
        // fixed meaning.
        axis = axis / len;
        double a_lo, a_hi, b_lo, b_hi;
        project(ra, axis, a_lo, a_hi);
        // Translating a ring shifts its projection by the offset's own projection, so ra need not
        // be copied and moved.
        const double shift = axis.x * shift_a_x + axis.y * shift_a_y;
        a_lo += shift;
        a_hi += shift;
        project(rb, axis, b_lo, b_hi);
        // Touching intervals are not separated; the gap must exceed 1e-9.
        if (b_lo - 1e-9 > a_hi || a_lo - 1e-9 > b_hi) return true;
    }
    return false;
}

}  // namespace

// Hole edges count as boundary too. With no vertices at all, p itself comes back.
Vec2 closest_point_on_boundary(const Polygon& polygon, Vec2 p) {
    Vec2 best = p;
    double best_d = DBL_MAX;
    nearest_on_ring(polygon.outer, p, best, best_d);
    for (const auto& h : polygon.holes) {
        if (!h.empty()) nearest_on_ring(h, p, best, best_d);
    }
    return best;
}

// The axis is not normalised, so the interval scales with its length. An empty ring yields lo
// above hi.
std::pair<double, double> project_ring(const std::vector<Vec2>& ring, Vec2 axis) {
    double lo, hi;
    project(ring, axis, lo, hi);
    return {lo, hi};
}

bool convex_overlap_sat(const Polygon& a, const Polygon& b) {
    return convex_overlap_sat_at(a, Vec2{0.0, 0.0}, b);
}

// Both outer rings must be convex for a true result to be reliable, and holes are ignored. Contact
// counts as overlap: a unit square offset by (1,0) against itself projects to [1,2] and [0,1], so
// the answer is true.
bool convex_overlap_sat_at(const Polygon& a, Vec2 offset, const Polygon& b) {
    if (a.outer.size() < 3 || b.outer.size() < 3) return false;
    // The edge normals of a are the same whether or not a is translated.
    if (separated_by_edges_of(a.outer, a.outer, offset.x, offset.y, b.outer)) return false;
    if (separated_by_edges_of(b.outer, a.outer, offset.x, offset.y, b.outer)) return false;
    return true;
}

bool point_in_ring(Vec2 p, const Vec2* v, std::size_t count) {
    bool inside = false;
    if (count == 0 || v == nullptr) return false;
    for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
        // Even-odd count of edges crossed by a ray towards +x. A vertex level with p counts as not
        // below it, so a ray through a vertex is counted consistently, and horizontal edges are
        // skipped before the division.
        if ((p.y < v[i].y) != (p.y < v[j].y) &&
            p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) {
            inside = !inside;
        }
    }
    return inside;
}

double ring_distance_sq(Vec2 p, const Vec2* v, std::size_t count) {
    if (count == 0 || v == nullptr) return DBL_MAX;
    double best = DBL_MAX;
    for (std::size_t i = 0, j = count - 1; i < count; j = i++) {
        const Vec2 a = v[j];
        const Vec2 d = v[i] - a;
        const double len_sq = d.length_sq();
        Vec2 q = a;
        // A zero-length edge, including the one a single-vertex ring forms with itself, is
        // measured as a point.
        if (!(len_sq < 1e-24)) q = a + d * std::clamp((p - a).dot(d) / len_sq, 0.0, 1.0);
        best = std::min(best, (p - q).length_sq());
    }
    return best;
}

// Tries proper edge crossings, then containment of one vertex, then a shared interior point.
// min_depth_sq matters only to that last test.
bool rings_overlap(const Vec2* a, std::size_t na, const Vec2* b, std::size_t nb,
                   double min_depth_sq) {
    if (na == 0 || a == nullptr) return false;
    auto same_side = [](double l, double m) { return (l > 0 && m > 0) || (l < 0 && m < 0); };
    for (std::size_t i = 0; i < na; ++i) {
        const Vec2 a0 = a[i];
        const Vec2 a1 = a[(i + 1) % na];
        const Vec2 da = a1 - a0;
        for (std::size_t j = 0; j < nb; ++j) {
            const Vec2 b0 = b[j];
            const Vec2 b1 = b[(j + 1) % nb];
            const Vec2 db = b1 - b0;
            const double l = da.cross(b0 - a0);
            const double m = da.cross(b1 - a0);
            const double o = db.cross(a0 - b0);
            const double h = db.cross(a1 - b0);
            // Every endpoint must be clearly off the other edge's line, so rings that merely touch
            // or share an edge do not count as crossing here.
            if (!same_side(l, m) && !same_side(o, h) && std::fabs(l) >= 1e-12 &&
                std::fabs(m) >= 1e-12 && std::fabs(o) >= 1e-12 && std::fabs(h) >= 1e-12) {
                return true;
            }
        }
    }
    if (nb == 0 || b == nullptr) return false;
    // Without crossings, a ring nested in the other has its vertices inside, so testing one vertex
    // is enough.
    if (point_in_ring(a[0], b, nb)) return true;
    if (point_in_ring(b[0], a, na)) return true;
    BBox ba, bb;
    for (std::size_t i = 0; i < na; ++i) ba.include(a[i]);
    for (std::size_t i = 0; i < nb; ++i) bb.include(b[i]);
    const double lo_x = std::max(ba.min_x, bb.min_x);
    const double hi_x = std::min(ba.max_x, bb.max_x);
    const double lo_y = std::max(ba.min_y, bb.min_y);
    const double hi_y = std::min(ba.max_y, bb.max_y);
    if (!(hi_x - lo_x > 0.001) || !(hi_y - lo_y > 0.001)) return false;
    // Catches coinciding rings that the earlier tests miss: two identical squares from (0,0) to
    // (10,10), both starting at (10,10), are settled by the centre (5,5), whose squared distance
    // of 25 must exceed min_depth_sq.
    const Vec2 c{(lo_x + hi_x) * 0.5, (lo_y + hi_y) * 0.5};
    return point_in_ring(c, a, na) && point_in_ring(c, b, nb) &&
           ring_distance_sq(c, a, na) > min_depth_sq && ring_distance_sq(c, b, nb) > min_depth_sq;
}

}  // namespace tarsk
