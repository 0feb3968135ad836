#include "tarsk/convex_decomposition.hpp"

#include <cmath>
#include <cstdint>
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

    const Vec2 before_g = vertices[p[(k + np - 1) % np]];
    const Vec2 after_g = vertices[q[(m + 2) % nq]];
    const Vec2 before_h = vertices[q[(m + nq - 1) % nq]];
    const Vec2 after_h = vertices[p[(k + 2) % np]];
    if (is_right_turn(before_g, vertices[g], after_g)) return false;
    if (is_right_turn(before_h, vertices[h], after_h)) return false;

    merged.clear();
    merged.reserve(np + nq - 2);
    for (std::size_t s = 0; s < np; ++s) merged.push_back(p[(k + 1 + s) % np]);  // h ... g
    for (std::size_t s = 2; s < nq; ++s) merged.push_back(q[(m + s) % nq]);  // after g .. before h
    return true;
}

}  // namespace

double cycle_compactness(const std::vector<Vec2>& cycle) {
    const std::size_t n = cycle.size();
    if (n < 3) return 0.0;
    double perimeter = 0.0;
    for (std::size_t i = 0; i < n; ++i) perimeter += (cycle[(i + 1) % n] - cycle[i]).length();
    if (!(perimeter >= 1e-12)) return 0.0;
    return kFourPi * cycle_area(cycle) / (perimeter * perimeter);
}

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

    struct Candidate {
        std::size_t p, q;
        std::vector<std::size_t> merged;
        double h, a;
    };
    std::unordered_map<std::uint64_t, std::size_t> slot;  // edge key -> index in `filed`
    struct Filed {
        std::size_t e0, e1;
        std::size_t first, second;
        int count;
    };
    std::vector<Filed> filed;
    std::vector<std::size_t> merged;

    for (;;) {
        std::size_t live = 0;
        for (const auto& pc : pieces) live += pc.empty() ? 0 : 1;
        if (options.max_pieces > 0 && options.max_pieces >= live) break;

        slot.clear();
        filed.clear();
        for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
            const auto& pc = pieces[pi];
            for (std::size_t i = 0, n = pc.size(); i < n; ++i) {
                const std::size_t u = std::min(pc[i], pc[(i + 1) % n]);
                const std::size_t v = std::max(pc[i], pc[(i + 1) % n]);
                const std::uint64_t key = (static_cast<std::uint64_t>(u) << 32) ^ v;
                auto [it, fresh] = slot.try_emplace(key, filed.size());
                if (fresh) {
                    filed.push_back({u, v, pi, SIZE_MAX, 1});
                } else {
                    Filed& f = filed[it->second];
                    if (f.e0 != u || f.e1 != v) continue;  // key collision on huge indices
                    if (f.count == 1) f.second = pi;
                    ++f.count;
                }
            }
        }

        bool have = false;
        Candidate best{};
        for (const Filed& f : filed) {
            if (f.count != 2 || f.first == f.second) continue;
            if (!merge_across(vertices, pieces[f.first], pieces[f.second], f.e0, f.e1, merged)) {
                continue;
            }
            const std::vector<Vec2> pts = coords(vertices, merged);
            const double h = cycle_compactness(pts);
            const double a = cycle_area(pts);
            if (options.min_compactness > 0.0 && h < options.min_compactness) {
                const double hp = cycle_compactness(coords(vertices, pieces[f.first]));
                const double hq = cycle_compactness(coords(vertices, pieces[f.second]));
                if (hp >= options.min_compactness || hq >= options.min_compactness) continue;
            }
            const bool better = !have || (std::fabs(h - best.h) > 0.01 ? h > best.h : a > best.a);
            if (better) {
                best = Candidate{f.first, f.second, merged, h, a};
                have = true;
            }
        }
        if (!have) break;
        pieces[best.p] = std::move(best.merged);
        pieces[best.q].clear();
    }

    std::vector<Polygon> out;
    for (const auto& pc : pieces) {
        if (pc.empty()) continue;
        Polygon poly(coords(vertices, pc));
        if (options.min_piece_area > 0.0 && poly.area() < options.min_piece_area) continue;
        out.push_back(std::move(poly));
    }
    return Out::from_value(std::move(out));
}

Result<std::vector<Polygon>> convex_decomposition(const Polygon& polygon,
                                                  const ConvexDecompositionOptions& options) {
    using Out = Result<std::vector<Polygon>>;
    if (options.concavity_tolerance > 0.0) {
        if (options.concavity_tolerance >= polygon.concavity()) {
            return Out::from_value(std::vector<Polygon>{polygon});
        }
    } else if (polygon.is_convex()) {
        return Out::from_value(std::vector<Polygon>{polygon});
    }
    Result<Triangulation> tri = triangulate_polygon(polygon);
    if (!tri.is_ok()) return Out::from_error(Error(tri.error()));
    return merge_into_convex_pieces(tri.value(), options);
}

}  // namespace tarsk
