/*
 * Splits a polygon into few convex pieces by triangulating it and then joining neighbouring pieces
 * across shared edges while the union stays convex. Each round takes the best-ranked admitted
 * merge, using an edge index that remembers earlier verdicts until a piece changes. A polygon that
 * is convex, or close enough under the given tolerance, is returned whole. Otherwise the work is
 * repeated from several start vertices of the outer ring and the result with the fewest pieces is
 * kept.
 */
#include "tarsk/convex_decomposition.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>

#include "tarsk/primitives.hpp"

namespace tarsk {

namespace {

constexpr double kFourPi = 12.566370614359172;

double cycle_area(const std::vector<Vec2>& pts) {
    double s = 0.0;
    for (std::size_t i = 0, n = pts.size(); i < n; ++i) s += pts[i].cross(pts[(i + 1) % n]);
    return std::fabs(s) * 0.5;
}

std::vector<Vec2> coords(const std::vector<Vec2>& vertices, const std::vector<std::size_t>& ids) {
    std::vector<Vec2> out;
    out.reserve(ids.size());
    for (std::size_t id : ids) out.push_back(vertices[id]);
    return out;
}

// Union of two counter-clockwise pieces across their shared edge {g, h}, or false when the
// pieces do not run the edge in opposite directions or the union turns clockwise at g or h.
bool merge_across(const std::vector<Vec2>& vertices, const std::vector<std::size_t>& p,
                  const std::vector<std::size_t>& q, std::size_t e0, std::size_t e1,
                  std::vector<std::size_t>& merged) {
    const std::size_t np = p.size(), nq = q.size();
    std::size_t k = SIZE_MAX;
    for (std::size_t i = 0; i < np; ++i) {
        const std::size_t a = p[i], b = p[(i + 1) % np];
        if ((a == e0 && b == e1) || (a == e1 && b == e0)) {
            k = i;
            break;
        }
    }
    if (k == SIZE_MAX) return false;
    const std::size_t g = p[k], h = p[(k + 1) % np];
    std::size_t m = SIZE_MAX;  // q[m] == h, q[m + 1] == g
    for (std::size_t i = 0; i < nq; ++i) {
        if (q[i] == h && q[(i + 1) % nq] == g) {
            m = i;
            break;
        }
    }
    if (m == SIZE_MAX) return false;

    // At g the union enters from p and leaves along q, and at h the other way round. These are the
    // two corners whose angles change, so testing them is enough when both inputs are convex.
    const Vec2 before_g = vertices[p[(k + np - 1) % np]];
    const Vec2 after_g = vertices[q[(m + 2) % nq]];
    const Vec2 before_h = vertices[q[(m + nq - 1) % nq]];
    const Vec2 after_h = vertices[p[(k + 2) % np]];
    if (is_right_turn(before_g, vertices[g], after_g)) return false;
    if (is_right_turn(before_h, vertices[h], after_h)) return false;

    // For p = {0,1,2}, q = {0,2,3} and edge {0,2}: k = 2, g = 2, h = 0, m = 0. All of p is copied
    // from h on, giving 0 1 2, then q without the shared ends, giving 3.
    merged.clear();
    merged.reserve(np + nq - 2);
    for (std::size_t s = 0; s < np; ++s) merged.push_back(p[(k + 1 + s) % np]);  // h ... g
    for (std::size_t s = 2; s < nq; ++s) merged.push_back(q[(m + s) % nq]);  // after g .. before h
    return true;
}

}  // namespace

// Isoperimetric ratio: 1 for a circle and less for other shapes; a unit square gives 4 * pi * 1 /
// 16, about 0.785. Fewer than three points, or a perimeter that is tiny or NaN, yields 0.
double cycle_compactness(const std::vector<Vec2>& cycle) {
    const std::size_t n = cycle.size();
    if (n < 3) return 0.0;
    double perimeter = 0.0;
    for (std::size_t i = 0; i < n; ++i) perimeter += (cycle[(i + 1) % n] - cycle[i]).length();
    if (!(perimeter >= 1e-12)) return 0.0;
    return kFourPi * cycle_area(cycle) / (perimeter * perimeter);
}

// Each round joins the chosen pair in the first piece's slot and empties the second slot. Slots
// are not removed, so the piece numbers held in the index stay valid. Every triangle index is
// checked before its coordinates are read.
Result<std::vector<Polygon>> merge_into_convex_pieces(const Triangulation& triangulation,
                                                      const ConvexDecompositionOptions& options) {
    using Out = Result<std::vector<Polygon>>;
    const std::vector<Vec2>& vertices = triangulation.vertices;
    std::vector<std::vector<std::size_t>> pieces;
    pieces.reserve(triangulation.triangles.size());
    for (const auto& t : triangulation.triangles) {
        if (t[0] >= vertices.size() || t[1] >= vertices.size() || t[2] >= vertices.size()) {
            return Out::from_error(ErrorCode::InvalidInput,
                                   "Triangle refers to a vertex outside the triangulation");
        }
        pieces.push_back({t[0], t[1], t[2]});
    }

    // Edge index kept across passes: each undirected edge lists the pieces that hold it, and
    // caches the verdict on merging them until one of them changes. A pass then costs one
    // lookup per edge instead of rebuilding the index and re-merging every pair.
    struct EdgeEntry {
        std::vector<std::size_t> owners;  // ascending piece order, with repeats
        // Versions of the two owners when the verdict was stored. Piece versions count up from 0,
        // so UINT64_MAX marks the verdict as stale.
        std::uint64_t vp = UINT64_MAX, vq = UINT64_MAX;
        bool admitted = false;
        double h = 0.0, a = 0.0;
    };
    struct KeyHash {
        std::size_t operator()(const std::pair<std::size_t, std::size_t>& k) const {
            return std::hash<std::size_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
        }
    };
    using Key = std::pair<std::size_t, std::size_t>;
    std::unordered_map<Key, EdgeEntry, KeyHash> index;
    auto key_of = [](std::size_t u, std::size_t v) { return Key{std::min(u, v), std::max(u, v)}; };
    auto file = [&](std::size_t pi) {
        const auto& pc = pieces[pi];
        for (std::size_t i = 0, n = pc.size(); i < n; ++i) {
            EdgeEntry& e = index[key_of(pc[i], pc[(i + 1) % n])];
            e.owners.insert(std::upper_bound(e.owners.begin(), e.owners.end(), pi), pi);
            e.vp = UINT64_MAX;
        }
    };
    // Must run while pieces[pi] still holds the cycle it was filed with, since that cycle says
    // which entries to clean.
    auto unfile = [&](std::size_t pi) {
        const auto& pc = pieces[pi];
        for (std::size_t i = 0, n = pc.size(); i < n; ++i) {
            auto it = index.find(key_of(pc[i], pc[(i + 1) % n]));
            if (it == index.end()) continue;
            auto& o = it->second.owners;
            auto at = std::find(o.begin(), o.end(), pi);
            if (at != o.end()) o.erase(at);
            it->second.vp = UINT64_MAX;
            if (o.empty()) index.erase(it);
        }
    };
    for (std::size_t pi = 0; pi < pieces.size(); ++pi) file(pi);
    std::vector<std::uint64_t> version(pieces.size(), 0);
    std::vector<std::size_t> merged;
    std::size_t live = pieces.size();

    for (;;) {
        // Zero means no target. Otherwise merging ends as soon as the live count is down to
        // max_pieces; the count can stay higher when no admitted merge is left.
        if (options.max_pieces > 0 && options.max_pieces >= live) break;

        // Candidates in the order their edges are first met walking the pieces in order, so
        // that ties between equally ranked merges go the same way every time.
        bool have = false;
        std::size_t best_p = 0, best_q = 0;
        Key best_key{};
        double best_h = 0.0, best_a = 0.0;
        for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
            const auto& pc = pieces[pi];
            for (std::size_t i = 0, n = pc.size(); i < n; ++i) {
                const Key key = key_of(pc[i], pc[(i + 1) % n]);
                EdgeEntry& e = index[key];
                // A merge needs two different owners: boundary edges have one, and an edge held
                // more than twice names no single pair. Requiring pi to be the first owner means a
                // pair is judged from its lower-numbered piece.
                if (e.owners.size() != 2 || e.owners[0] != pi || e.owners[1] == pi) continue;
                const std::size_t q = e.owners[1];
                if (e.vp != version[pi] || e.vq != version[q]) {
                    e.vp = version[pi];
                    e.vq = version[q];
                    e.admitted = false;
                    if (merge_across(vertices, pc, pieces[q], key.first, key.second, merged)) {
                        const std::vector<Vec2> pts = coords(vertices, merged);
                        e.h = cycle_compactness(pts);
                        e.a = cycle_area(pts);
                        e.admitted = true;
                        // With a limit of 0.5, a union scoring 0.4 is refused when the pieces
                        // score 0.6 and 0.3, but allowed when they score 0.45 and 0.3.
                        if (options.min_compactness > 0.0 && e.h < options.min_compactness) {
                            const double hp = cycle_compactness(coords(vertices, pc));
                            const double hq = cycle_compactness(coords(vertices, pieces[q]));
                            // A compact piece is not merged into a less compact one.
                            if (hp >= options.min_compactness || hq >= options.min_compactness) {
                                e.admitted = false;
                            }
                        }
                    }
                }
                if (!e.admitted) continue;
                // Compactness decides when it differs by more than 0.01, otherwise area does. A
                // candidate of 0.700 with area 5 replaces a best of 0.705 with area 3.
                const bool better =
                    !have || (std::fabs(e.h - best_h) > 0.01 ? e.h > best_h : e.a > best_a);
                if (better) {
                    best_p = pi;
                    best_q = q;
                    best_key = key;
                    best_h = e.h;
                    best_a = e.a;
                    have = true;
                }
            }
        }
        if (!have) break;
        // The scratch buffer holds whatever union was tested last, which need not be the winner,
        // so the winner is rebuilt. This succeeds again because neither piece has changed since
        // the pair was admitted.
        merge_across(vertices, pieces[best_p], pieces[best_q], best_key.first, best_key.second,
                     merged);
        unfile(best_p);
        unfile(best_q);
        pieces[best_p] = merged;
        pieces[best_q].clear();
        ++version[best_p];
        ++version[best_q];
        file(best_p);
        --live;
    }

    std::vector<Polygon> out;
    for (const auto& pc : pieces) {
        if (pc.empty()) continue;
        Polygon poly(coords(vertices, pc));
        // Dropped pieces leave gaps, so with a positive limit the result may cover less than the
        // input.
        if (options.min_piece_area > 0.0 && poly.area() < options.min_piece_area) continue;
        out.push_back(std::move(poly));
    }
    return Out::from_value(std::move(out));
}

Result<std::vector<Polygon>> convex_decomposition(const Polygon& polygon,
                                                  const ConvexDecompositionOptions& options) {
    using Out = Result<std::vector<Polygon>>;
    // A positive tolerance accepts a slightly concave polygon whole, so the single piece returned
    // need not be convex.
    if (options.concavity_tolerance > 0.0) {
        if (options.concavity_tolerance >= polygon.concavity()) {
            return Out::from_value(std::vector<Polygon>{polygon});
        }
    } else if (polygon.is_convex()) {
        return Out::from_value(std::vector<Polygon>{polygon});
    }
    Result<Triangulation> tri = triangulate_polygon(polygon);
    if (!tri.is_ok()) return Out::from_error(Error(tri.error()));
    Out best = merge_into_convex_pieces(tri.value(), options);
    if (!best.is_ok()) return best;
    const std::size_t n = polygon.outer.size();
    const std::size_t tries = std::min(n, options.start_tries);
    Polygon turned = polygon;
    // Two pieces are the fewest a concave polygon can have: the search stops there.
    for (std::size_t t = 1; t < tries && best.value().size() > 2; ++t) {
        // Another start vertex may lead to another triangulation, so evenly spread starts are
        // tried: 10 vertices and 4 tries give starts 2, 5 and 7 after the original 0.
        const auto start = polygon.outer.begin() + static_cast<std::ptrdiff_t>(t * n / tries);
        std::rotate_copy(polygon.outer.begin(), start, polygon.outer.end(), turned.outer.begin());
        Result<Triangulation> other_tri = triangulate_polygon(turned);
        if (!other_tri.is_ok()) continue;
        Out other = merge_into_convex_pieces(other_tri.value(), options);
        if (other.is_ok() && other.value().size() < best.value().size()) best = std::move(other);
    }
    return best;
}

}  // namespace tarsk
