#include "tarsk/optimizers/ots/ots_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tarsk/convex_decomposition.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::optimizers {

namespace {

// Outlines up to this many vertices try several start vertices for their convex pieces (each
// try is a triangulation and a merge; larger outlines keep the first).
constexpr std::size_t kMaxOutlineForStarts = 48;
constexpr std::size_t kStartsTried = 16;
// Outline edges kept for flush moves: at least this share of the box's larger side.
constexpr double kMinFlushEdge = 0.02;

// The piece's box and diagonal extents, from its ring.
void bound_piece(ConvexPiece& piece) {
    piece.box = BBox();
    piece.min_sum = piece.min_diff = std::numeric_limits<double>::infinity();
    piece.max_sum = piece.max_diff = -std::numeric_limits<double>::infinity();
    for (const Vec2& p : piece.ring) {
        piece.box.include(p);
        piece.min_sum = std::min(piece.min_sum, p.x + p.y);
        piece.max_sum = std::max(piece.max_sum, p.x + p.y);
        piece.min_diff = std::min(piece.min_diff, p.x - p.y);
        piece.max_diff = std::max(piece.max_diff, p.x - p.y);
    }
}

double ring_area(const std::vector<Vec2>& ring) {
    double s = 0.0;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2& p = ring[i];
        const Vec2& q = ring[(i + 1) % n];
        s += p.x * q.y - q.x * p.y;
    }
    return 0.5 * s;
}

double boolean_overlap(const Polygon& a, Vec2 pa, const Polygon& b, Vec2 pb, bool& ok) {
    auto r = polybool::intersection(a.translated(pa), b.translated(pb));
    if (!r.is_ok()) {
        ok = false;
        return 0.0;
    }
    double s = 0.0;
    for (const Polygon& piece : r.value()) s += std::abs(piece.area());
    ok = true;
    return s;
}

}  // namespace

OverlapCounters& overlap_counters() {
    thread_local OverlapCounters counters;
    return counters;
}

double box_overlap_area(const BBox& a, const BBox& b) {
    const double w = std::min(a.max_x, b.max_x) - std::max(a.min_x, b.min_x);
    const double h = std::min(a.max_y, b.max_y) - std::max(a.min_y, b.min_y);
    if (!(w > 0.0) || !(h > 0.0)) return 0.0;
    return w * h;
}

namespace {

// The material lies left of a counter-clockwise outer ring and right of a counter-clockwise
// hole; the orientation is read from each ring, not assumed. Edges shorter than `min_length`
// are left out: the chords of flattened arcs (round corners of a grown outline) lie flush on
// nothing, and they would multiply the edge pairs a flush move looks at.
void add_outline_edges(const std::vector<Vec2>& ring, bool hole, double min_length,
                       std::vector<OutlineEdge>& out) {
    const std::size_t n = ring.size();
    if (n < 3) return;
    const bool material_left = (ring_area(ring) > 0.0) != hole;
    for (std::size_t k = 0; k < n; ++k) {
        const Vec2 a = ring[k];
        const Vec2 b = ring[(k + 1) % n];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        if (!(len > 1e-9) || len < min_length) continue;
        const Vec2 right{dy / len, -dx / len};
        out.push_back({a, b, material_left ? right : Vec2{-right.x, -right.y}});
    }
}

}  // namespace

PreparedShape prepare_shape(const Polygon& polygon) {
    PreparedShape s;
    s.polygon = polygon;
    s.box = polygon.bbox();
    s.area = polygon.outer.size() >= 3 ? std::abs(polygon.area()) : 0.0;
    s.has_holes = false;
    for (const auto& h : polygon.holes)
        if (h.size() >= 3) s.has_holes = true;
    s.convex = !s.has_holes && polygon.outer.size() >= 3 && polygon.is_convex();
    if (polygon.outer.size() < 3 || !tarsk::is_finite(polygon)) return s;
    const double min_edge = kMinFlushEdge * std::max(s.box.width(), s.box.height());
    add_outline_edges(polygon.outer, false, min_edge, s.edges);
    for (const auto& h : polygon.holes) add_outline_edges(h, true, min_edge, s.edges);
    if (s.convex) {
        ConvexPiece piece;
        piece.ring = polygon.outer;
        if (ring_area(piece.ring) < 0.0) std::reverse(piece.ring.begin(), piece.ring.end());
        bound_piece(piece);
        s.pieces.push_back(std::move(piece));
        s.pieces_ok = true;
        return s;
    }
    // Every piece more costs clips in each measured pair: small outlines try several starts
    // for the fewest pieces.
    ConvexDecompositionOptions options;
    if (polygon.outer.size() <= kMaxOutlineForStarts) options.start_tries = kStartsTried;
    auto r = convex_decomposition(polygon, options);
    if (!r.is_ok()) return s;
    double total = 0.0;
    for (const Polygon& p : r.value()) {
        if (p.outer.size() < 3 || !p.holes.empty()) return s;
        ConvexPiece piece;
        piece.ring = p.outer;
        double a = ring_area(piece.ring);
        if (a < 0.0) {
            std::reverse(piece.ring.begin(), piece.ring.end());
            a = -a;
        }
        total += a;
        bound_piece(piece);
        s.pieces.push_back(std::move(piece));
    }
    // The pieces must tile the shape: a decomposition that lost or doubled area is not used.
    if (std::abs(total - s.area) > 1e-6 * std::max(1.0, s.area)) {
        s.pieces.clear();
        return s;
    }
    s.pieces_ok = true;
    return s;
}

namespace {

// A point of the clip's working rings. Unlike Vec2 it has no default initializers, so the
// stack buffers below are not zeroed on every call (that alone took a quarter of the clip's
// time on small pieces).
struct ClipPoint {
    double x;
    double y;
};

// Clips the convex ring `in` (n vertices, moved by `shift`) by the half-plane left of the edge
// p0 -> p0 + (ex, ey) into `out`; returns the vertex count written. The signed distances come
// first, into `dist`: a ring wholly outside is empty at once, and one wholly inside is only
// moved into `out` (or, unmoved, left where it is: `kept` is then set and nothing written),
// so the branches on each vertex's side run only where the edge crosses the ring.
template <class Point>
inline std::size_t clip_by_edge(const Point* in, std::size_t n, Vec2 shift, Vec2 p0, double ex,
                                double ey, ClipPoint* out, double* dist, bool& kept) {
    // Signed distances in the moved frame: the shift folds into the edge's offset.
    const double c = ex * (p0.y - shift.y) - ey * (p0.x - shift.x);
    bool any_in = false;
    bool any_out = false;
    for (std::size_t k = 0; k < n; ++k) {
        const double d = ex * in[k].y - ey * in[k].x - c;
        dist[k] = d;
        any_in |= d >= 0.0;
        any_out |= !(d >= 0.0);
    }
    kept = false;
    if (!any_in) return 0;
    if (!any_out) {
        if (shift.x == 0.0 && shift.y == 0.0) {
            kept = true;
            return n;
        }
        for (std::size_t k = 0; k < n; ++k) out[k] = {in[k].x + shift.x, in[k].y + shift.y};
        return n;
    }
    std::size_t w = 0;
    ClipPoint sp{in[n - 1].x, in[n - 1].y};
    double ds = dist[n - 1];
    for (std::size_t k = 0; k < n; ++k) {
        const ClipPoint t{in[k].x, in[k].y};
        const double dt = dist[k];
        if ((dt >= 0.0) != (ds >= 0.0)) {
            const double u = ds / (ds - dt);
            out[w++] = {sp.x + u * (t.x - sp.x) + shift.x, sp.y + u * (t.y - sp.y) + shift.y};
        }
        if (dt >= 0.0) out[w++] = {t.x + shift.x, t.y + shift.y};
        sp = t;
        ds = dt;
    }
    return w;
}

double ring_area_of(const ClipPoint* r, std::size_t n) {
    double s = 0.0;
    ClipPoint p = r[n - 1];
    for (std::size_t i = 0; i < n; ++i) {
        s += p.x * r[i].y - r[i].x * p.y;
        p = r[i];
    }
    return 0.5 * s;
}

}  // namespace

double convex_clip_area(const std::vector<Vec2>& a, const std::vector<Vec2>& b, Vec2 db) {
    const std::size_t na = a.size();
    const std::size_t nb = b.size();
    if (na < 3 || nb < 3) return 0.0;
    // Clipping a convex ring by a half-plane adds at most one vertex, so na + nb bounds every
    // intermediate ring: small pieces clip on the stack, without the thread-local buffers.
    constexpr std::size_t kStack = 96;
    ClipPoint stack_a[kStack];
    ClipPoint stack_b[kStack];
    double stack_d[kStack];
    thread_local std::vector<ClipPoint> heap_a;
    thread_local std::vector<ClipPoint> heap_b;
    thread_local std::vector<double> heap_d;
    ClipPoint* cur = stack_a;
    ClipPoint* next = stack_b;
    double* dist = stack_d;
    if (na + nb > kStack) {
        heap_a.resize(na + nb);
        heap_b.resize(na + nb);
        heap_d.resize(na + nb);
        cur = heap_a.data();
        next = heap_b.data();
        dist = heap_d.data();
    }
    // The first edge reads b where it lies and writes it moved by db; the rest work in place.
    Vec2 p0 = a[na - 1];
    std::size_t m = 0;
    bool kept = false;
    {
        const Vec2 p1 = a[0];
        m = clip_by_edge(b.data(), nb, db, p0, p1.x - p0.x, p1.y - p0.y, cur, dist, kept);
        p0 = p1;
    }
    if (kept) {
        // b needs no move: the ring is copied once so that later edges may keep it too.
        for (std::size_t k = 0; k < nb; ++k) cur[k] = {b[k].x, b[k].y};
    }
    for (std::size_t e = 1; e < na && m > 0; ++e) {
        const Vec2 p1 = a[e];
        m = clip_by_edge(cur, m, {0.0, 0.0}, p0, p1.x - p0.x, p1.y - p0.y, next, dist, kept);
        if (!kept) std::swap(cur, next);
        p0 = p1;
    }
    if (m < 3) return 0.0;
    return std::max(0.0, ring_area_of(cur, m));
}

double shape_overlap_area(const PreparedShape& a, Vec2 pa, const PreparedShape& b, Vec2 pb,
                          bool& failed, double enough) {
    const BBox ba = moved_box(a.box, pa);
    const BBox bb = moved_box(b.box, pb);
    OverlapCounters& counters = overlap_counters();
    if (!boxes_meet(ba, bb)) {
        ++counters.box_rejects;
        return 0.0;
    }
    ++counters.exact;
    if (a.pieces_ok && b.pieces_ok) {
        // Work in a's frame: b's pieces move by pb - pa.
        const Vec2 d{pb.x - pa.x, pb.y - pa.y};
        const BBox window = moved_box(bb, {-pa.x, -pa.y});
        // a's pieces within b's box, listed once instead of tested again for every b piece.
        thread_local std::vector<const ConvexPiece*> near_a;
        near_a.clear();
        for (const ConvexPiece& pa_piece : a.pieces)
            if (boxes_meet(pa_piece.box, window)) near_a.push_back(&pa_piece);
        // The move along the diagonals.
        const double ds = d.x + d.y;
        const double dd = d.x - d.y;
        double sum = 0.0;
        for (const ConvexPiece& pb_piece : b.pieces) {
            const BBox qb = moved_box(pb_piece.box, d);
            if (!boxes_meet(qb, a.box)) continue;
            const double q_min_sum = pb_piece.min_sum + ds;
            const double q_max_sum = pb_piece.max_sum + ds;
            const double q_min_diff = pb_piece.min_diff + dd;
            const double q_max_diff = pb_piece.max_diff + dd;
            for (const ConvexPiece* pa_piece : near_a) {
                // Octagons that only touch (or hold a NaN) overlap in no area.
                const ConvexPiece& p = *pa_piece;
                const BBox& ab = p.box;
                if (!(std::min(ab.max_x, qb.max_x) - std::max(ab.min_x, qb.min_x) > 0.0) ||
                    !(std::min(ab.max_y, qb.max_y) - std::max(ab.min_y, qb.min_y) > 0.0) ||
                    !(std::min(p.max_sum, q_max_sum) - std::max(p.min_sum, q_min_sum) > 0.0) ||
                    !(std::min(p.max_diff, q_max_diff) - std::max(p.min_diff, q_min_diff) > 0.0))
                    continue;
                sum += convex_clip_area(p.ring, pb_piece.ring, d);
                if (sum > enough) return sum;
            }
        }
        return sum;
    }
    ++counters.fallbacks;
    bool ok = false;
    const double v = boolean_overlap(a.polygon, pa, b.polygon, pb, ok);
    if (ok) return v;
    failed = true;
    return box_overlap_area(ba, bb);
}

double shape_outside_area(const PreparedShape& a, Vec2 pa, const PreparedShape& region,
                          bool& failed) {
    const BBox ba = moved_box(a.box, pa);
    const bool region_is_box =
        region.convex && std::abs(region.area - region.box.width() * region.box.height()) <=
                             1e-9 * std::max(1.0, region.area);
    if (region_is_box && box_within_frame(ba, region.box)) return 0.0;
    if (!boxes_meet(ba, region.box)) return a.area;
    bool f = false;
    const double inside = shape_overlap_area(a, pa, region, {0.0, 0.0}, f);
    if (f) {
        failed = true;
        return a.area;
    }
    return std::max(0.0, a.area - inside);
}

// ---------------------------------------------------------------------------------------------
// Circle covers

std::vector<CoverCircle> circle_cover(const Polygon& polygon, std::int32_t count) {
    std::vector<CoverCircle> out;
    if (polygon.outer.size() < 3 || count < 1) return out;
    BBox b;
    for (const Vec2& p : polygon.outer) b.include(p);
    if (b.width() < 1e-6 || b.height() < 1e-6) return out;
    const int n = std::clamp(static_cast<int>(std::ceil(std::sqrt(16.0 * count))), 4, 40);
    const double cw = b.width() / n;
    const double ch = b.height() / n;
    auto ring_dist = [](Vec2 p, const std::vector<Vec2>& ring) {
        double d = 1e300;
        for (std::size_t i = 0; i < ring.size(); ++i)
            d = std::min(d, point_segment_distance(p, ring[i], ring[(i + 1) % ring.size()]));
        return d;
    };
    std::vector<CoverCircle> candidates;
    for (int f = 0; f < n; ++f) {
        for (int i = 0; i < n; ++i) {
            const Vec2 p{b.min_x + (i + 0.5) * cw, b.min_y + (f + 0.5) * ch};
            if (polygon.locate(p) != PointLocation::Inside) continue;
            double r = ring_dist(p, polygon.outer);
            for (const auto& h : polygon.holes)
                if (h.size() >= 2) r = std::min(r, ring_dist(p, h));
            if (r > 0.01) candidates.push_back({p.x, p.y, r});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const CoverCircle& a, const CoverCircle& c) { return a.r > c.r; });
    if (candidates.empty()) return out;
    const double half = candidates.front().r * 0.5;
    for (const CoverCircle& c : candidates) {
        bool close = false;
        for (const CoverCircle& o : out) {
            const double dx = o.x - c.x;
            const double dy = o.y - c.y;
            if (dx * dx + dy * dy < half * half) {
                close = true;
                break;
            }
        }
        if (close) continue;
        out.push_back(c);
        if (static_cast<std::int32_t>(out.size()) >= count) break;
    }
    return out;
}

std::vector<CoverCircle> rotate_circle_cover(const std::vector<CoverCircle>& cover, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    std::vector<CoverCircle> out;
    out.reserve(cover.size());
    for (const CoverCircle& k : cover) out.push_back({k.x * c - k.y * s, k.x * s + k.y * c, k.r});
    return out;
}

double circle_outside_penalty(const std::vector<CoverCircle>& cover, Vec2 position,
                              const BBox& box) {
    double sum = 0.0;
    for (const CoverCircle& k : cover) {
        const double cx = position.x + k.x;
        const double cy = position.y + k.y;
        const double v = std::max({box.min_x - (cx - k.r), box.min_y - (cy - k.r),
                                   (cx + k.r) - box.max_x, (cy + k.r) - box.max_y, 0.0});
        if (v > 0.0) sum += v * k.r;
    }
    return sum;
}

double circle_overlap_penalty(const std::vector<CoverCircle>& a, Vec2 pa,
                              const std::vector<CoverCircle>& b, Vec2 pb) {
    double sum = 0.0;
    for (const CoverCircle& p : a) {
        for (const CoverCircle& q : b) {
            const double dx = (pa.x + p.x) - (pb.x + q.x);
            const double dy = (pa.y + p.y) - (pb.y + q.y);
            const double rs = p.r + q.r;
            const double d2 = dx * dx + dy * dy;
            if (rs * rs > d2) sum += (rs - std::sqrt(d2)) * std::sqrt(p.r * q.r);
        }
    }
    return sum;
}

}  // namespace tarsk::optimizers
