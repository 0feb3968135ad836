/*
 * Decides whether two closed outlines overlap, touch or stay apart, and supplies projection axes
 * and shifted integer paths. Rings are split into runs of kChainEdges edges, each with a box, so
 * that the scans can reject whole runs before looking at edges; ring_chains_into() has to build
 * those boxes before a RingView is tested. A view's points and box are read in their final
 * position, while its chain boxes get the view's shift added on each read. Working lists live in
 * the caller's RingContactScratch, so one scratch cannot serve two calls at once.
 */
#include "tarsk/placement/collision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarsk/primitives.hpp"

namespace tarsk::placement {

namespace {

// Distance under which two edges count as touching for ring_contact().
constexpr double kContactEps = 1e-6;

bool same_side(double l, double m) { return (l > 0 && m > 0) || (l < 0 && m < 0); }

// l and m are cross products of one edge with the ends of the other, o and h the same with the
// edges swapped. Both pairs need opposite signs: (0,0)-(4,0) and (2,-1)-(2,1) give -4, 4 and 4,
// -4. Values within 1e-12 of zero are refused, so an end resting on the other edge is no crossing.
bool crosses_properly(double l, double m, double o, double h) {
    return !same_side(l, m) && !same_side(o, h) && std::fabs(l) >= 1e-12 && std::fabs(m) >= 1e-12 &&
           std::fabs(o) >= 1e-12 && std::fabs(h) >= 1e-12;
}

BBox ring_box(const Vec2* r, std::size_t n) {
    BBox b;
    for (std::size_t i = 0; i < n; ++i) b.include(r[i]);
    return b;
}

// Monotone chain over a copy of the points; keeps only strict turns.
void convex_hull_points(const Vec2* ring, std::size_t count, std::vector<Vec2>& pts,
                        std::vector<Vec2>& hull) {
    pts.assign(ring, ring + count);
    std::sort(pts.begin(), pts.end(),
              [](Vec2 p, Vec2 q) { return p.x < q.x || (p.x == q.x && p.y < q.y); });
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    hull.clear();
    if (pts.size() < 3) return;
    hull.resize(2 * pts.size());
    std::size_t k = 0;
    auto turn = [](Vec2 o, Vec2 a, Vec2 b) { return (a - o).cross(b - o); };
    for (std::size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    // Builds the upper side from right to left. The floor t = k + 1 keeps the finished lower side,
    // its rightmost point included, from being popped.
    for (std::size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && turn(hull[k - 2], hull[k - 1], pts[i - 1]) <= 0) --k;
        hull[k++] = pts[i - 1];
    }
    // The upper side ends on the starting point again, so the last entry goes. Points on one line
    // leave two entries, which hull_axes_into() treats as no hull.
    hull.resize(k > 0 ? k - 1 : 0);
}

// Integer paths hold clamped values for absurd coordinates; adding an offset must not wrap.
std::int64_t add_saturated(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) {
        // Overflow needs two operands of the same sign, so the sign of b alone tells which limit
        // was passed.
        return b > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

}  // namespace

// Turns each edge by a quarter into an axis and stores the ring's extent along it. The axis keeps
// the edge's length, which scales min and max: in a 2 by 1 rectangle at the origin, edge
// (0,0)-(2,0) gives axis (0,2) and the range 0 to 2. Other outlines must be projected on the same
// nx and ny to be comparable.
void ring_axes_into(const Vec2* ring, std::size_t n, std::vector<SatAxis>& out) {
    out.clear();
    if (n < 3) return;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 d = ring[(i + 1) % n] - ring[i];
        SatAxis axis{-d.y, d.x, DBL_MAX, -DBL_MAX};
        for (std::size_t j = 0; j < n; ++j) {
            const double p = axis.nx * ring[j].x + axis.ny * ring[j].y;
            axis.min = std::min(axis.min, p);
            axis.max = std::max(axis.max, p);
        }
        out.push_back(axis);
    }
}

std::vector<SatAxis> ring_axes(const std::vector<Vec2>& ring) {
    std::vector<SatAxis> out;
    ring_axes_into(ring.data(), ring.size(), out);
    return out;
}

// Works on the convex hull and with unit normals, so min and max are plain distances here. An
// empty result means there is no usable hull, not that anything is separated.
void hull_axes_into(const Vec2* ring, std::size_t count, std::vector<SatAxis>& out) {
    thread_local std::vector<Vec2> pts, hull;
    convex_hull_points(ring, count, pts, hull);
    out.clear();
    const std::size_t n = hull.size();
    if (n < 3) return;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 d = hull[(i + 1) % n] - hull[i];
        const double len = d.length();
        if (!(len > 1e-12)) continue;
        SatAxis axis{-d.y / len, d.x / len, DBL_MAX, -DBL_MAX};
        for (std::size_t j = 0; j < n; ++j) {
            const double p = axis.nx * hull[j].x + axis.ny * hull[j].y;
            axis.min = std::min(axis.min, p);
            axis.max = std::max(axis.max, p);
        }
        out.push_back(axis);
    }
}

// The limit is a squared depth, 0.5 * 0.5 = 0.25. ring_contact() ends with the same limit, so the
// two have to change together.
bool outlines_overlap(const Vec2* a, std::size_t na, const Vec2* b, std::size_t nb) {
    // The placer's ring test: the common region must be more than 0.5 mm deep.
    return rings_overlap(a, na, b, nb, 0.25);
}

bool outlines_overlap(const std::vector<Vec2>& a, const std::vector<Vec2>& b) {
    return outlines_overlap(a.data(), a.size(), b.data(), b.size());
}

// Box c covers the edges from c * kChainEdges up to the next multiple or n. The scans recover edge
// numbers from the box index by this rule, so order and size must match it. Neighbouring boxes
// share a vertex, and the closing edge wraps to vertex 0.
void ring_chains_into(const Vec2* ring, std::size_t n, std::vector<BBox>& out) {
    out.clear();
    for (std::size_t e0 = 0; e0 < n; e0 += kChainEdges) {
        const std::size_t e1 = std::min(e0 + kChainEdges, n);
        BBox b;
        for (std::size_t v = e0; v <= e1; ++v) b.include(ring[v == n ? 0 : v]);
        out.push_back(b);
    }
}

// Even-odd test: flips `inside` at each edge that a ray from p towards greater x meets. In the
// square (0,0), (4,0), (4,4), (0,4) the point (1,2) meets only the edge at x = 4 and is inside.
// Chains skipped by height would have added no flip.
bool point_in_ring(Vec2 p, const RingView& r) {
    bool inside = false;
    const Vec2* v = r.points;
    const std::size_t n = r.count;
    if (n == 0 || v == nullptr) return false;
    for (std::size_t c = 0; c < r.chain_count; ++c) {
        // No edge of the chain has one end below p.y and the other at or above it. Shifted
        // bounds are exact: rounding is monotonic, so min(y) + s is min(y + s).
        if (p.y < r.chains[c].min_y + r.shift.y || p.y >= r.chains[c].max_y + r.shift.y) continue;
        const std::size_t e1 = std::min((c + 1) * kChainEdges, n);
        for (std::size_t j = c * kChainEdges; j < e1; ++j) {
            const std::size_t i = j + 1 == n ? 0 : j + 1;  // the edge j -> i of the plain test
            // An end level with p counts as below the ray, so a boundary passing through a vertex
            // at that height flips once, not twice. Level edges fail this first comparison, which
            // keeps the division from meeting a zero height.
            if ((p.y < v[i].y) != (p.y < v[j].y) &&
                p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

namespace {

// Pairs the edges of a and b that lie near the common part of their boxes: a proper crossing
// sets `overlap` and ends the scan; edges closer than the contact distance set `contact`
// (and end the scan when stop_at_contact is set).
void scan_edges(const RingView& a, const RingView& b, RingContactScratch& scratch,
                bool stop_at_contact, RingContact& result) {
    const BBox& ba = a.box;
    const BBox& bb = b.box;
    // Only edges meeting the common part of both boxes (grown by the contact distance) can
    // cross or touch an edge of the other ring.
    const BBox common{
        std::max(ba.min_x, bb.min_x) - kContactEps, std::max(ba.min_y, bb.min_y) - kContactEps,
        std::min(ba.max_x, bb.max_x) + kContactEps, std::min(ba.max_y, bb.max_y) + kContactEps};
    if (common.is_empty()) return;
    auto collect = [&common](const RingView& r, std::vector<std::uint32_t>& out) {
        out.clear();
        for (std::size_t c = 0; c < r.chain_count; ++c) {
            const BBox& cb = r.chains[c];
            if (cb.max_x + r.shift.x >= common.min_x && cb.min_x + r.shift.x <= common.max_x &&
                cb.max_y + r.shift.y >= common.min_y && cb.min_y + r.shift.y <= common.max_y) {
                out.push_back(static_cast<std::uint32_t>(c));
            }
        }
    };
    collect(a, scratch.chains_a);
    collect(b, scratch.chains_b);
    const double eps2 = kContactEps * kContactEps;
    const Vec2* pa = a.points;
    const Vec2* pb = b.points;
    const std::size_t na = a.count, nb = b.count;
    for (std::uint32_t ca : scratch.chains_a) {
        const BBox box_a = BBox{a.chains[ca].min_x + a.shift.x, a.chains[ca].min_y + a.shift.y,
                                a.chains[ca].max_x + a.shift.x, a.chains[ca].max_y + a.shift.y}
                               .expanded(kContactEps, kContactEps);
        for (std::uint32_t cb : scratch.chains_b) {
            const BBox box_b{b.chains[cb].min_x + b.shift.x, b.chains[cb].min_y + b.shift.y,
                             b.chains[cb].max_x + b.shift.x, b.chains[cb].max_y + b.shift.y};
            if (!box_a.intersects(box_b)) continue;
            const std::size_t ea1 = std::min<std::size_t>((ca + 1) * kChainEdges, na);
            const std::size_t eb1 = std::min<std::size_t>((cb + 1) * kChainEdges, nb);
            for (std::size_t i = ca * kChainEdges; i < ea1; ++i) {
                const Vec2 a0 = pa[i];
                const Vec2 a1 = pa[i + 1 == na ? 0 : i + 1];
                const double ax0 = std::min(a0.x, a1.x) - kContactEps;
                const double ax1 = std::max(a0.x, a1.x) + kContactEps;
                const double ay0 = std::min(a0.y, a1.y) - kContactEps;
                const double ay1 = std::max(a0.y, a1.y) + kContactEps;
                if (ax1 < box_b.min_x || ax0 > box_b.max_x || ay1 < box_b.min_y ||
                    ay0 > box_b.max_y) {
                    continue;
                }
                const Vec2 da = a1 - a0;
                // The cross products below equal edge length times distance from the edge's line,
                // so comparing squares tests that distance without a root. For an edge of length
                // 10 and a point 0.001 off, l * l = 1e-4 far exceeds la2 = 1e-10.
                const double la2 = da.length_sq() * eps2;
                for (std::size_t j = cb * kChainEdges; j < eb1; ++j) {
                    const Vec2 b0 = pb[j];
                    const Vec2 b1 = pb[j + 1 == nb ? 0 : j + 1];
                    if (std::max(b0.x, b1.x) < ax0 || std::min(b0.x, b1.x) > ax1 ||
                        std::max(b0.y, b1.y) < ay0 || std::min(b0.y, b1.y) > ay1) {
                        continue;
                    }
                    const Vec2 db = b1 - b0;
                    const double l = da.cross(b0 - a0);
                    const double m = da.cross(b1 - a0);
                    const double o = db.cross(a0 - b0);
                    const double h = db.cross(a1 - b0);
                    if (crosses_properly(l, m, o, h)) {
                        result.overlap = true;
                        result.cross_a = static_cast<std::uint32_t>(i);
                        result.cross_b = static_cast<std::uint32_t>(j);
                        return;
                    }
                    // Once contact is known, only a crossing can still change the result.
                    if (result.contact) continue;
                    // Both ends of one edge clearly on one side of the other edge's line
                    // (farther than the contact distance): the edges are apart. Anything else
                    // counts as contact.
                    const double lb2 = db.length_sq() * eps2;
                    // One separating line is enough. An edge of zero length has cross products of
                    // 0 and cannot separate, so the other edge's line must decide.
                    const bool apart_ab = same_side(l, m) && l * l > la2 && m * m > la2;
                    const bool apart_ba = same_side(o, h) && o * o > lb2 && h * h > lb2;
                    if (!apart_ab && !apart_ba) {
                        result.contact = true;
                        if (stop_at_contact) return;
                    }
                }
            }
        }
    }
}

}  // namespace

// Repeats the crossing test of scan_edges() for one pair of edges, so a pair reported in cross_a
// and cross_b gives true again for the same coordinates. An index past the end of either ring
// gives false.
bool edges_cross(const Vec2* a, std::size_t na, std::size_t i, const Vec2* b, std::size_t nb,
                 std::size_t j) {
    if (i >= na || j >= nb) return false;
    const Vec2 a0 = a[i];
    const Vec2 a1 = a[i + 1 == na ? 0 : i + 1];
    const Vec2 b0 = b[j];
    const Vec2 b1 = b[j + 1 == nb ? 0 : j + 1];
    const Vec2 da = a1 - a0;
    const Vec2 db = b1 - b0;
    return crosses_properly(da.cross(b0 - a0), da.cross(b1 - a0), db.cross(a0 - b0),
                            db.cross(a1 - b0));
}

// Measures only the distance to the edges, so a point deep inside the ring is as clear as one far
// outside. A distance of exactly `clearance` is not clear.
bool ring_clear_of(Vec2 p, const RingView& r, double clearance) {
    const double c2 = clearance * clearance;
    const Vec2* v = r.points;
    const std::size_t n = r.count;
    for (std::size_t c = 0; c < r.chain_count; ++c) {
        const BBox& cb = r.chains[c];
        if (p.x < cb.min_x + r.shift.x - clearance || p.x > cb.max_x + r.shift.x + clearance ||
            p.y < cb.min_y + r.shift.y - clearance || p.y > cb.max_y + r.shift.y + clearance) {
            continue;
        }
        const std::size_t e1 = std::min((c + 1) * kChainEdges, n);
        for (std::size_t i = c * kChainEdges; i < e1; ++i) {
            const Vec2 a = v[i];
            const Vec2 d = v[i + 1 == n ? 0 : i + 1] - a;
            const double len2 = d.length_sq();
            // Position of the nearest point along the edge, from 0 to 1 after clamping. For edge
            // (0,0)-(10,0) and p = (13,4), t = 1.3 becomes 1 and the squared distance is 9 + 16 =
            // 25, so a clearance of 5 fails.
            double t = len2 > 1e-24 ? (p - a).dot(d) / len2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            if ((p - (a + d * t)).length_sq() <= c2) return false;
        }
    }
    return true;
}

// Stops at the first test that proves overlap: a first vertex inside the other ring, a proper
// crossing, then the centre probe. With overlap set, contact may be false although the rings also
// touch, so read overlap first. Empty or null rings give neither.
RingContact ring_contact(const RingView& a, const RingView& b, RingContactScratch& scratch,
                         bool vertex_tests) {
    RingContact result;
    const std::size_t na = a.count, nb = b.count;
    if (na == 0 || nb == 0 || a.points == nullptr || b.points == nullptr) return result;
    // The cheap tests first: deep overlaps are found here without any edge pairing. The
    // verdict is an OR of independent tests, so their order does not change it.
    if (vertex_tests && (point_in_ring(a.points[0], b) || point_in_ring(b.points[0], a))) {
        // One vertex per ring is enough: without a crossing, a ring lies on one side of the other
        // apart from touching points, and crossings are left to scan_edges().
        result.overlap = true;
        return result;
    }
    const BBox& ba = a.box;
    const BBox& bb = b.box;
    // Contact must not end this scan, because a crossing may still follow and outweighs it.
    scan_edges(a, b, scratch, false, result);
    if (result.overlap) return result;
    const Vec2* pa = a.points;
    const Vec2* pb = b.points;
    // The last test of the placer's ring overlap: a common region deeper than 0.5 mm around
    // the centre of the two boxes' overlap.
    const double lo_x = std::max(ba.min_x, bb.min_x);
    const double hi_x = std::min(ba.max_x, bb.max_x);
    const double lo_y = std::max(ba.min_y, bb.min_y);
    const double hi_y = std::min(ba.max_y, bb.max_y);
    if (hi_x - lo_x > 0.001 && hi_y - lo_y > 0.001) {
        // Boxes spanning x = 0 to 10 and 6 to 16 are probed at x = 8. This catches coinciding
        // rings, whose edges touch but never cross properly.
        const Vec2 c{(lo_x + hi_x) * 0.5, (lo_y + hi_y) * 0.5};
        if (point_in_ring(c, a) && point_in_ring(c, b) && ring_distance_sq(c, pa, na) > 0.25 &&
            ring_distance_sq(c, pb, nb) > 0.25) {
            result.overlap = true;
        }
    }
    return result;
}

// Judges boundaries only: a ring nested in the other without touching it counts as apart. Any
// contact settles the answer, so the scan may stop there.
bool rings_apart(const RingView& a, const RingView& b, RingContactScratch& scratch) {
    if (a.count == 0 || b.count == 0 || a.points == nullptr || b.points == nullptr) return true;
    RingContact r;
    scan_edges(a, b, scratch, true, r);
    return !r.overlap && !r.contact;
}

RingContact ring_contact(const Vec2* a, std::size_t na, const Vec2* b, std::size_t nb,
                         RingContactScratch& scratch) {
    // Kept apart from chains_a and chains_b, which scan_edges() clears while the views still point
    // at the boxes stored here.
    ring_chains_into(a, na, scratch.own_chains_a);
    ring_chains_into(b, nb, scratch.own_chains_b);
    const RingView va{
        a, na, scratch.own_chains_a.data(), scratch.own_chains_a.size(), {}, ring_box(a, na)};
    const RingView vb{
        b, nb, scratch.own_chains_b.data(), scratch.own_chains_b.size(), {}, ring_box(b, nb)};
    return ring_contact(va, vb, scratch);
}

// Rounds the offset to integer units once and adds it to each vertex, so the shape keeps its exact
// form unless a coordinate saturates. A non-finite dx or dy counts as 0 on its own axis.
void translate_paths_into(const polybool::Paths64& paths, double dx, double dy,
                          polybool::Paths64& out) {
    const std::int64_t ix = std::isfinite(dx) ? polybool::to_units(dx) : 0;
    const std::int64_t iy = std::isfinite(dy) ? polybool::to_units(dy) : 0;
    out.resize(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& src = paths[i];
        auto& dst = out[i];
        dst.resize(src.size());
        for (std::size_t j = 0; j < src.size(); ++j) {
            dst[j].x = add_saturated(src[j].x, ix);
            dst[j].y = add_saturated(src[j].y, iy);
        }
    }
}

polybool::Paths64 translate_paths(const polybool::Paths64& paths, double dx, double dy) {
    polybool::Paths64 out;
    translate_paths_into(paths, dx, dy, out);
    return out;
}

}  // namespace tarsk::placement
