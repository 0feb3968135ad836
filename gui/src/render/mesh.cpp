#include "zentra/render/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace zentra::render {

namespace {

struct EdgeUse {
    std::uint32_t count = 0;
    std::uint32_t a = 0, b = 0, c = 0;  // input indices: the edge and the triangle's third corner
};

std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(a) << 32) | b;
}

std::uint64_t position_key(Vec2 p) {
    // -0 and +0 are one position.
    const float x = p.x == 0.0f ? 0.0f : p.x, y = p.y == 0.0f ? 0.0f : p.y;
    std::uint32_t bx = 0, by = 0;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return (static_cast<std::uint64_t>(bx) << 32) | by;
}

}  // namespace

EdgeAntialiasedMesh build_edge_antialiased_mesh(const MeshData& mesh) {
    EdgeAntialiasedMesh out;
    const std::size_t n = mesh.positions.size();
    if (n > 0xFFFFFFF0u) return out;
    const std::vector<Vec2>& p = mesh.positions;

    // Welded ids: triangles that share a corner position share an edge even when the input
    // repeats the vertex (triangle soups).
    std::vector<std::uint32_t> weld(n);
    std::vector<std::uint32_t> first_of;  // welded id -> first input index
    {
        std::unordered_map<std::uint64_t, std::uint32_t> ids;
        ids.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto [it, added] =
                ids.emplace(position_key(p[i]), static_cast<std::uint32_t>(first_of.size()));
            if (added) first_of.push_back(i);
            weld[i] = it->second;
        }
    }

    std::vector<std::uint32_t> triangles;
    triangles.reserve(mesh.indices.size());
    std::unordered_map<std::uint64_t, EdgeUse> edges;
    edges.reserve(mesh.indices.size());
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1],
                            i2 = mesh.indices[t + 2];
        if (i0 >= n || i1 >= n || i2 >= n) continue;
        const float cross =
            (p[i1].x - p[i0].x) * (p[i2].y - p[i0].y) - (p[i1].y - p[i0].y) * (p[i2].x - p[i0].x);
        if (!(std::fabs(cross) > 0.0f)) continue;  // degenerate or not finite
        triangles.insert(triangles.end(), {i0, i1, i2});
        const std::uint32_t corner[3] = {i0, i1, i2};
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = corner[e], b = corner[(e + 1) % 3], c = corner[(e + 2) % 3];
            EdgeUse& use = edges[pair_key(weld[a], weld[b])];
            if (use.count++ == 0) use = EdgeUse{1, a, b, c};
        }
    }

    // Outward normals of the boundary edges, summed per welded corner.
    struct Boundary {
        std::uint32_t a, b;
    };
    std::vector<Boundary> boundary;
    std::vector<Vec2> normal_sum(first_of.size(), Vec2{0, 0});
    std::vector<std::uint32_t> normal_count(first_of.size(), 0);
    for (const auto& [key, use] : edges) {
        if (use.count != 1) continue;
        const Vec2 d = p[use.b] - p[use.a];
        const float len = std::sqrt(d.x * d.x + d.y * d.y);
        if (!(len > 0.0f)) continue;
        Vec2 normal{d.y / len, -d.x / len};
        const Vec2 to_c = p[use.c] - p[use.a];
        if (normal.x * to_c.x + normal.y * to_c.y > 0.0f) normal = normal * -1.0f;
        boundary.push_back({use.a, use.b});
        normal_sum[weld[use.a]] = normal_sum[weld[use.a]] + normal;
        normal_sum[weld[use.b]] = normal_sum[weld[use.b]] + normal;
        ++normal_count[weld[use.a]];
        ++normal_count[weld[use.b]];
    }
    // The edges' hash order must not leak into the output.
    std::sort(boundary.begin(), boundary.end(), [](const Boundary& l, const Boundary& r) {
        return l.a != r.a ? l.a < r.a : l.b < r.b;
    });

    // Miter direction per welded corner: the mean normal lengthened so that both edges move by
    // the same distance, capped at twice that distance on sharp corners.
    std::vector<Vec2> miter(first_of.size(), Vec2{0, 0});
    for (std::size_t w = 0; w < first_of.size(); ++w) {
        if (normal_count[w] == 0) continue;
        Vec2 m = normal_sum[w] * (1.0f / static_cast<float>(normal_count[w]));
        const float len2 = m.x * m.x + m.y * m.y;
        if (len2 < 1e-6f) continue;
        m = m * (1.0f / std::max(len2, 0.25f));
        miter[w] = m;
    }

    out.vertices.reserve(n + first_of.size());
    out.source.reserve(n + first_of.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const Vec2 m = miter[weld[i]];
        out.vertices.push_back({p[i].x, p[i].y, -0.5f * m.x, -0.5f * m.y, 1.0f});
        out.source.push_back(i);
    }
    std::vector<std::uint32_t> outer(first_of.size(), 0xFFFFFFFFu);
    auto outer_of = [&](std::uint32_t input) {
        const std::uint32_t w = weld[input];
        if (outer[w] == 0xFFFFFFFFu) {
            outer[w] = static_cast<std::uint32_t>(out.vertices.size());
            const Vec2 m = miter[w];
            out.vertices.push_back({p[input].x, p[input].y, 0.5f * m.x, 0.5f * m.y, 0.0f});
            out.source.push_back(input);
        }
        return outer[w];
    };
    out.indices = std::move(triangles);
    out.indices.reserve(out.indices.size() + boundary.size() * 6);
    for (const Boundary& e : boundary) {
        const std::uint32_t oa = outer_of(e.a), ob = outer_of(e.b);
        out.indices.insert(out.indices.end(), {e.a, e.b, ob, e.a, ob, oa});
    }
    return out;
}

}  // namespace zentra::render
