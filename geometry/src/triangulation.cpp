#include "tarsk/triangulation.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "tarsk/primitives.hpp"

namespace tarsk {

namespace {

// Remaining ring as a doubly linked list over vertex ids. Removal keeps the ids in ascending
// order, so "list position 0" is always the head, the smallest remaining id.
struct EarClipper {
    const std::vector<Vec2>& pts;
    std::vector<std::size_t> prev, next;
    std::vector<char> reflex;
    std::vector<char> listed;             // id present in reflex_ids (possibly stale)
    std::vector<std::size_t> reflex_ids;  // candidates for blocking an ear; filtered on use
    std::size_t head = 0;
    std::size_t count = 0;

    explicit EarClipper(const std::vector<Vec2>& p) : pts(p) {
        const std::size_t n = p.size();
        prev.resize(n);
        next.resize(n);
        reflex.assign(n, 0);
        listed.assign(n, 0);
        for (std::size_t i = 0; i < n; ++i) {
            prev[i] = (i + n - 1) % n;
            next[i] = (i + 1) % n;
        }
        count = n;
        for (std::size_t i = 0; i < n; ++i) update_reflex(i);
    }

    // Collinear corners count as reflex: they may not be cut, and they block ears.
    bool update_reflex(std::size_t id) {
        const bool was = reflex[id] != 0;
        reflex[id] = !is_left_turn(pts[prev[id]], pts[id], pts[next[id]]);
        if (reflex[id] && !listed[id]) {
            listed[id] = 1;
            reflex_ids.push_back(id);
        }
        return was && !reflex[id];
    }

    bool is_ear(std::size_t b) const {
        const std::size_t a = prev[b];
        const std::size_t c = next[b];
        const Vec2 pa = pts[a], pb = pts[b], pc = pts[c];
        if (!is_left_turn(pa, pb, pc)) return false;
        for (std::size_t v : reflex_ids) {
            if (!reflex[v] || v == a || v == b || v == c) continue;
            if (point_in_triangle(pts[v], pa, pb, pc) || point_on_segment(pts[v], pa, pc)) {
                return false;
            }
        }
        return true;
    }

    void remove(std::size_t b) {
        reflex[b] = 0;
        next[prev[b]] = next[b];
        prev[next[b]] = prev[b];
        if (b == head) head = next[b];
        --count;
    }

    void compact_reflex_list() {
        std::size_t keep = 0;
        for (std::size_t v : reflex_ids) {
            if (reflex[v]) {
                reflex_ids[keep++] = v;
            } else {
                listed[v] = 0;
            }
        }
        reflex_ids.resize(keep);
    }
};

std::string count_message(std::size_t expected, std::size_t got) {
    return "Triangulation failed: expected " + std::to_string(expected) + " triangles, got " +
           std::to_string(got);
}

}  // namespace

Result<Triangulation> triangulate_ring(const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n < 3) {
        return Result<Triangulation>::from_error(ErrorCode::InsufficientVertices,
                                                 "Polygon must have at least 3 vertices");
    }
    Triangulation out;
    out.vertices = ring;
    if (n == 3) {
        out.triangles.push_back({0, 1, 2});
        return Result<Triangulation>::from_value(std::move(out));
    }
    out.triangles.reserve(n - 2);

    EarClipper ec(ring);
    // The scan always restarts from the head; positions before the cut ear's predecessor are
    // skipped only when their verdict provably cannot have changed: their corners are
    // untouched and no vertex left the reflex set (a vertex turning reflex only blocks more).
    std::size_t start = ec.head;
    while (ec.count > 3) {
        std::size_t ear = SIZE_MAX;
        std::size_t id = start;
        do {
            if (ec.is_ear(id)) {
                ear = id;
                break;
            }
            id = ec.next[id];
        } while (id != ec.head);
        if (ear == SIZE_MAX) break;

        const std::size_t a = ec.prev[ear];
        const std::size_t c = ec.next[ear];
        const bool was_head = ear == ec.head;
        const bool was_last = c == ec.head;
        out.triangles.push_back({a, ear, c});
        ec.remove(ear);
        bool freed = false;
        if (ec.count >= 3) {
            freed |= ec.update_reflex(a);
            freed |= ec.update_reflex(c);
        }
        if (ec.reflex_ids.size() > 2 * (ec.count + 8)) ec.compact_reflex_list();
        start = (freed || was_head || was_last) ? ec.head : a;
    }
    if (ec.count == 3) {
        const std::size_t h = ec.head;
        out.triangles.push_back({h, ec.next[h], ec.next[ec.next[h]]});
    }
    if (out.triangles.size() != n - 2) {
        return Result<Triangulation>::from_error(ErrorCode::DecompositionFailed,
                                                 count_message(n - 2, out.triangles.size()));
    }
    return Result<Triangulation>::from_value(std::move(out));
}

namespace {

// Rightmost vertex: largest x, then larger y, the first such in ring order.
std::size_t rightmost_index(const std::vector<Vec2>& ring) {
    std::size_t best = 0;
    for (std::size_t k = 1; k < ring.size(); ++k) {
        const Vec2 p = ring[k];
        const Vec2 q = ring[best];
        if (p.x > q.x || (p.x == q.x && p.y > q.y)) best = k;
    }
    return best;
}

// Index of the vertex of `ring` that the hole vertex m is joined to.
std::size_t bridge_target(const std::vector<Vec2>& ring, Vec2 m) {
    const std::size_t n = ring.size();
    // A ring vertex almost level with m and to its right would put the ray through a vertex;
    // searching from slightly lower keeps the crossing on an edge interior.
    Vec2 mp = m;
    for (const Vec2& v : ring) {
        if (std::fabs(v.y - m.y) < 9.999999999999999e-05 && v.x > m.x) {
            mp = {m.x, m.y - 0.001};
            break;
        }
    }

    double best_d = INFINITY;
    std::size_t edge = SIZE_MAX;
    Vec2 hit;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = ring[i];
        const Vec2 q = ring[(i + 1) % n];
        const double dy = q.y - p.y;
        // Only upward edges face a point inside a counter-clockwise ring. A bridge is walked
        // down and up along the same line; hitting its downward copy would join the hole to
        // the wrong copy of the bridge's end vertex, and the new bridge would cross the old.
        if (!(dy >= 1e-10)) continue;
        if (mp.y < std::min(p.y, q.y) - 1e-10 || mp.y > std::max(p.y, q.y) + 1e-10) continue;
        const double t = (mp.y - p.y) / dy;
        if (t < -1e-10 || t > 1.0 + 1e-10) continue;
        const double x = p.x + t * (q.x - p.x);
        if (x > mp.x + 1e-10 && x - mp.x < best_d) {
            best_d = x - mp.x;
            edge = i;
            hit = {x, mp.y};
        }
    }
    if (edge == SIZE_MAX) return 0;

    const std::size_t e0 = edge;
    const std::size_t e1 = (edge + 1) % n;
    std::size_t cand;
    if (ring[e0].x > ring[e1].x) {
        cand = e0;
    } else if (ring[e1].x > ring[e0].x) {
        cand = e1;
    } else {
        cand = std::fabs(ring[e0].y - mp.y) < std::fabs(ring[e1].y - mp.y) ? e0 : e1;
    }

    // Reflex vertices inside the triangle (m', hit, candidate) may hide the candidate; the one
    // closest in angle to the ray is visible from m'.
    const Vec2 u = hit - mp;
    const Vec2 w = ring[cand] - mp;
    const double uu = u.dot(u), ww = w.dot(w), uw = u.dot(w);
    const double den = uu * ww - uw * uw;
    std::size_t best = cand;
    double best_angle = INFINITY;
    double best_dist = INFINITY;
    if (std::fabs(den) >= 1e-20) {
        for (std::size_t k = 0; k < n; ++k) {
            const Vec2 v = ring[k];
            if (!is_right_turn(ring[(k + n - 1) % n], v, ring[(k + 1) % n])) continue;
            const Vec2 d = v - mp;
            const double beta = (uu * d.dot(w) - d.dot(u) * uw) / den;
            const double alpha = (ww * d.dot(u) - d.dot(w) * uw) / den;
            if (!(beta > 1e-10 && alpha > 1e-10 && alpha + beta < 0.9999999999)) continue;
            const double angle = std::fabs(std::atan2(d.y, d.x));
            const double dist = d.length_sq();
            if (angle < best_angle || (angle == best_angle && dist < best_dist)) {
                best_angle = angle;
                best_dist = dist;
                best = k;
            }
        }
    }
    return best;
}

}  // namespace

std::vector<Vec2> bridge_holes(const std::vector<Vec2>& outer,
                               const std::vector<std::vector<Vec2>>& holes) {
    if (holes.empty()) return outer;

    struct Keyed {
        double x, y;
        std::size_t index;
    };
    std::vector<Keyed> order;
    for (std::size_t h = 0; h < holes.size(); ++h) {
        if (holes[h].empty()) continue;
        const Vec2 r = holes[h][rightmost_index(holes[h])];
        order.push_back({r.x, r.y, h});
    }
    // Stable, so holes with equal keys go in their given order.
    std::stable_sort(order.begin(), order.end(), [](const Keyed& a, const Keyed& b) {
        if (a.x != b.x) return a.x > b.x;
        return a.y > b.y;
    });

    std::vector<Vec2> ring = outer;
    for (const Keyed& k : order) {
        const std::vector<Vec2>& hole = holes[k.index];
        if (ring.empty()) {
            ring = hole;
            continue;
        }
        const std::size_t a = rightmost_index(hole);
        const std::size_t i = bridge_target(ring, hole[a]);
        std::vector<Vec2> merged;
        merged.reserve(ring.size() + hole.size() + 2);
        merged.insert(merged.end(), ring.begin(),
                      ring.begin() + static_cast<std::ptrdiff_t>(i + 1));
        for (std::size_t s = 0; s < hole.size(); ++s) merged.push_back(hole[(a + s) % hole.size()]);
        merged.push_back(hole[a]);
        merged.push_back(ring[i]);
        merged.insert(merged.end(), ring.begin() + static_cast<std::ptrdiff_t>(i + 1), ring.end());
        ring = std::move(merged);
    }

    std::vector<Vec2> out;
    out.reserve(ring.size());
    for (const Vec2& p : ring) {
        if (!out.empty() && (p - out.back()).length_sq() <= 1e-20) continue;
        out.push_back(p);
    }
    if (out.size() >= 2 && (out.back() - out.front()).length_sq() <= 1e-20) out.pop_back();
    return out;
}

Result<Triangulation> triangulate_polygon(const Polygon& polygon) {
    std::vector<Vec2> outer = polygon.outer;
    if (ring_signed_area(outer) < 0.0) std::reverse(outer.begin(), outer.end());
    std::vector<std::vector<Vec2>> holes;
    for (const auto& h : polygon.holes) {
        if (h.size() < 3) continue;
        holes.push_back(h);
        if (ring_signed_area(holes.back()) > 0.0)
            std::reverse(holes.back().begin(), holes.back().end());
    }
    if (holes.empty()) return triangulate_ring(outer);

    const std::vector<Vec2> bridged = bridge_holes(outer, holes);
    if (bridged.size() < 3) {
        return Result<Triangulation>::from_error(ErrorCode::DecompositionFailed,
                                                 "Hole bridging produced degenerate polygon");
    }
    Result<Triangulation> first = triangulate_ring(bridged);
    if (first.is_ok()) return first;

    // Bridges that graze another hole or a vertex make the ring unclippable; moving the holes
    // by tiny, vertex-dependent amounts usually breaks the coincidence.
    auto attempt = [&](const std::vector<std::vector<Vec2>>& moved) -> Result<Triangulation> {
        const std::vector<Vec2> ring = bridge_holes(outer, moved);
        if (ring.size() < 3) {
            return Result<Triangulation>::from_error(ErrorCode::DecompositionFailed, "");
        }
        return triangulate_ring(ring);
    };
    for (double e : {1e-6, 1e-5, 1e-4, 0.001, 0.01}) {
        auto moved = holes;
        for (std::size_t i = 0; i < moved.size(); ++i) {
            for (std::size_t k = 0; k < moved[i].size(); ++k) {
                moved[i][k].x += e * (1.0 + static_cast<double>((17 * i + 31 * k) % 100) / 100.0);
                moved[i][k].y += e * (1.0 + static_cast<double>((23 * i + 37 * k) % 100) / 100.0);
            }
        }
        auto r = attempt(moved);
        if (r.is_ok()) return r;
    }
    for (double h : {0.01, 0.05, 0.1, 0.2, 0.5, 1.0}) {
        auto moved = holes;
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const Vec2 d{h * (0.1 + 0.03 * static_cast<double>((13 * i) % 10)),
                         h * (0.1 + 0.03 * static_cast<double>((17 * i) % 10))};
            for (Vec2& p : moved[i]) p += d;
        }
        auto r = attempt(moved);
        if (r.is_ok()) return r;
    }
    for (double f : {0.001, -0.001, 0.01, -0.01}) {
        auto moved = holes;
        for (std::size_t i = 0; i < moved.size(); ++i) {
            double max_x = -INFINITY;
            for (const Vec2& p : moved[i]) max_x = std::max(max_x, p.x);
            for (Vec2& p : moved[i]) {
                if (std::fabs(p.x - max_x) <= 1e-9) p.x += static_cast<double>(i + 1) * f;
            }
        }
        auto r = attempt(moved);
        if (r.is_ok()) return r;
    }
    return first;
}

}  // namespace tarsk
