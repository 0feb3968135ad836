/*
 * Turns triangle meshes and outline rings into vertices for smooth drawing, reduces them to
 * coarser levels and records placed instances. build_retained_mesh is the main route: it copies
 * the triangles or has build_edge_antialiased_mesh add a fringe, then appends a strip per ring if
 * there is a stroke. cluster_vertices yields a coarser MeshData that can take the same route. Each
 * vertex keeps its position and its pixel offset apart, and `source` runs parallel to the
 * vertices, so the two must always be extended together.
 */
#include "zentra/render/mesh.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "zentra/paint/draw_list.hpp"

namespace zentra::render {

namespace {

// Counts the triangles that use an edge. The corners come from the first of them, which is enough
// because only edges with a count of 1 are read back.
struct EdgeUse {
    std::uint32_t count = 0;
    std::uint32_t a = 0, b = 0, c = 0;  // input indices: the edge and the triangle's third corner
};

// Neighbouring triangles usually run along a shared edge in opposite directions, so the smaller
// index goes first: (7, 3) and (3, 7) give the same key.
std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (static_cast<std::uint64_t>(a) << 32) | b;
}

// Compares exact bit patterns, so only identical coordinates weld; points that differ by a
// rounding error stay separate.
std::uint64_t position_key(Vec2 p) {
    // -0 and +0 are one position.
    const float x = p.x == 0.0f ? 0.0f : p.x, y = p.y == 0.0f ? 0.0f : p.y;
    std::uint32_t bx = 0, by = 0;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return (static_cast<std::uint64_t>(bx) << 32) | by;
}

// Stored in `source` for stroke vertices, which come from a ring point and not from an input
// vertex.
constexpr std::uint32_t kNoSource = 0xFFFFFFFFu;

bool finite_point(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A zero-length or NaN vector gives {0, 0} rather than a division by zero.
Vec2 unit_vector(Vec2 d) {
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    return len > 0.0f ? d * (1.0f / len) : Vec2{0, 0};
}

// The ring's finite points without repeats (the closing repeat of the first point included).
std::vector<Vec2> distinct_points(const std::vector<Vec2>& ring) {
    std::vector<Vec2> out;
    out.reserve(ring.size());
    for (Vec2 p : ring) {
        // Only a repeat of the last kept point is dropped; a ring that returns to an earlier point
        // later on keeps both.
        if (!finite_point(p) || (!out.empty() && out.back().x == p.x && out.back().y == p.y))
            continue;
        out.push_back(p);
    }
    while (out.size() > 1 && out.back().x == out.front().x && out.back().y == out.front().y)
        out.pop_back();
    return out;
}

// A closed ring as a strip of two triangles per segment. Each corner has a vertex on either
// side, moved along the mitre so that both sides stay `reach` pixels from the centre line.
void append_stroke(EdgeAntialiasedMesh& out, const std::vector<Vec2>& ring, float reach) {
    const std::vector<Vec2> pts = distinct_points(ring);
    const std::size_t n = pts.size();
    if (n < 2) return;
    // The mesh may already hold fill vertices, so the strip's indices must start after them.
    const auto base = static_cast<std::uint32_t>(out.vertices.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = pts[i];
        // The modulo wraps both neighbours around the ring, so the first and last points are
        // joined like any other corner.
        const Vec2 in = unit_vector(p - pts[(i + n - 1) % n]);
        const Vec2 on = unit_vector(pts[(i + 1) % n] - p);
        const Vec2 n0{-in.y, in.x}, n1{-on.y, on.x};
        // The bisector of the two segment normals. Its dot product with either one is the cosine
        // of half the turn, and dividing by that gives the mitre's length: a right-angle turn has
        // 0.707 and a length of 1.414.
        Vec2 m = unit_vector(n0 + n1);
        const float cos_half = m.x * n1.x + m.y * n1.y;
        // A corner that turns back on itself (or a two-point ring) has no mitre: the side
        // vertices go straight out from the next segment.
        if (cos_half < 0.25f) {
            // Caps the mitre at four times the reach, as a very sharp corner would otherwise throw
            // a long spike.
            m = cos_half > 1e-3f ? m * 4.0f : n1;
        } else {
            m = m * (1.0f / cos_half);
        }
        // The two sides carry +reach and -reach as their edge value, so interpolation gives the
        // signed distance from the centre line that MeshVertex::coverage needs.
        out.vertices.push_back({p.x, p.y, m.x * reach, m.y * reach, reach, reach});
        out.vertices.push_back({p.x, p.y, -m.x * reach, -m.y * reach, -reach, reach});
        out.source.insert(out.source.end(), {kNoSource, kNoSource});
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Every point added two vertices, left then right, hence the factor 2. The modulo ties the
        // last segment back to the first pair.
        const auto l0 = base + static_cast<std::uint32_t>(2 * i), r0 = l0 + 1;
        const auto l1 = base + static_cast<std::uint32_t>(2 * ((i + 1) % n)), r1 = l1 + 1;
        out.indices.insert(out.indices.end(), {l0, r0, r1, l0, r1, l1});
    }
}

// Squared distance of p from the segment a-b.
float segment_distance2(Vec2 p, Vec2 a, Vec2 b) {
    const Vec2 ab = b - a, ap = p - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    // A segment of zero length uses t = 0, so the distance is measured to a. The clamp below does
    // the same for points beyond either end.
    float t = len2 > 0.0f ? (ap.x * ab.x + ap.y * ab.y) / len2 : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    const Vec2 d = ap - ab * t;
    return d.x * d.x + d.y * d.y;
}

// Douglas-Peucker on a closed ring: split at the first point and the point farthest from it,
// each half thinned so that no dropped point lies more than `tolerance` off the kept line.
std::vector<Vec2> simplify_ring(const std::vector<Vec2>& ring, float tolerance) {
    const std::size_t n = ring.size();
    if (n < 4) return ring;
    std::size_t far = 0;
    // Starting below zero lets the first candidate win even if its distance is 0; on a tie the
    // earlier point stays.
    float far_d = -1.0f;
    for (std::size_t i = 1; i < n; ++i) {
        const Vec2 d = ring[i] - ring[0];
        if (d.x * d.x + d.y * d.y > far_d) {
            far_d = d.x * d.x + d.y * d.y;
            far = i;
        }
    }
    std::vector<char> keep(n, 0);
    keep[0] = keep[far] = 1;
    const float tol2 = tolerance * tolerance;
    // Spans still to be checked, kept on an explicit stack instead of recursing. The end index n
    // stands for the first point again, which is why it is read as ring[b % n] and closes the
    // second half.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, far}, {far, n}};
    while (!spans.empty()) {
        const auto [a, b] = spans.back();
        spans.pop_back();
        const Vec2 pa = ring[a], pb = ring[b % n];
        std::size_t worst = a;
        // Starting from the squared tolerance means a point must exceed it to be chosen, so
        // `worst` still being a afterwards means the whole span can be dropped.
        float worst_d = tol2;
        for (std::size_t i = a + 1; i < b; ++i) {
            const float d = segment_distance2(ring[i], pa, pb);
            if (d > worst_d) {
                worst_d = d;
                worst = i;
            }
        }
        if (worst == a) continue;
        keep[worst] = 1;
        spans.push_back({a, worst});
        spans.push_back({worst, b});
    }
    std::vector<Vec2> out;
    // Collecting by index restores the ring's order, whatever order the spans were split in.
    for (std::size_t i = 0; i < n; ++i)
        if (keep[i]) out.push_back(ring[i]);
    return out;
}

}  // namespace

// Full inside and falling to 0 over the last pixel before `reach`. A stroke of width 2 has a reach
// of 1.5: coverage is 1 up to 0.5 from the centre line, 0.5 at the nominal edge of 1 and 0 at 1.5.
float MeshVertex::coverage() const { return std::clamp(reach - std::fabs(edge), 0.0f, 1.0f); }

EdgeAntialiasedMesh build_retained_mesh(const MeshData& mesh) {
    EdgeAntialiasedMesh out;
    if (mesh.smooth_fill_edges) {
        out = build_edge_antialiased_mesh(mesh);
    } else {
        const std::size_t n = mesh.positions.size();
        // An incomplete group of one or two trailing indices is ignored.
        for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
            const std::uint32_t i0 = mesh.indices[t], i1 = mesh.indices[t + 1],
                                i2 = mesh.indices[t + 2];
            if (i0 >= n || i1 >= n || i2 >= n) continue;
            out.indices.insert(out.indices.end(), {i0, i1, i2});
        }
        // Without a usable triangle no fill vertices are added, so a mesh made only of rings holds
        // just its strokes.
        if (!out.indices.empty()) {
            out.vertices.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                // An edge value of 0 with a reach of 1 gives full coverage everywhere, so these
                // fills have hard edges. All n positions are copied in order, which keeps the
                // input indices valid.
                out.vertices.push_back({mesh.positions[i].x, mesh.positions[i].y, 0, 0, 0, 1});
                out.source.push_back(i);
            }
        }
    }
    const float width = mesh.stroke_width;
    if (!(width > 0.0f) || !std::isfinite(width)) return out;
    // Half the width plus half a pixel, so that the one-pixel ramp is centred on the stroke's
    // nominal edge.
    const float reach = std::min(width, 1024.0f) * 0.5f + 0.5f;
    for (const auto& ring : mesh.rings) append_stroke(out, ring, reach);
    return out;
}

// Finds the edges used by a single triangle and adds a one-pixel fringe along them. Welded ids
// decide which edges and corners are the same, while the output triangles keep their input
// indices.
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
            // The candidate id is the next free one; emplace ignores it if the position is already
            // known, and the existing id is used.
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
        // Twice the triangle's signed area. Flat triangles must be dropped before their edges are
        // counted, since they would make an outline edge look shared and leave it without a
        // fringe.
        const float cross =
            (p[i1].x - p[i0].x) * (p[i2].y - p[i0].y) - (p[i1].y - p[i0].y) * (p[i2].x - p[i0].x);
        if (!(std::fabs(cross) > 0.0f)) continue;  // degenerate or not finite
        triangles.insert(triangles.end(), {i0, i1, i2});
        const std::uint32_t corner[3] = {i0, i1, i2};
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = corner[e], b = corner[(e + 1) % 3], c = corner[(e + 2) % 3];
            EdgeUse& use = edges[pair_key(weld[a], weld[b])];
            // The first use stores the corners and resets the count to 1; later uses only raise
            // it. In a square of two triangles the diagonal reaches 2 and the four sides stay at
            // 1.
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
        // The third corner lies inside, so a normal pointing towards it is flipped. This makes the
        // result independent of the triangle's winding.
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
        // For a right-angle corner with normals (1, 0) and (0, 1) the mean is (0.5, 0.5) and its
        // squared length 0.5. Dividing gives (1, 1), which moves both edges out by exactly 1.
        Vec2 m = normal_sum[w] * (1.0f / static_cast<float>(normal_count[w]));
        const float len2 = m.x * m.x + m.y * m.y;
        // Opposite normals cancel out and leave no usable direction, so the corner keeps a zero
        // mitre and is not moved.
        if (len2 < 1e-6f) continue;
        m = m * (1.0f / std::max(len2, 0.25f));
        miter[w] = m;
    }

    out.vertices.reserve(n + first_of.size());
    out.source.reserve(n + first_of.size());
    for (std::uint32_t i = 0; i < n; ++i) {
        const Vec2 m = miter[weld[i]];
        // Outline vertices move inwards by half a pixel and their outer twins outwards by half, so
        // the fade from coverage 1 to 0 is centred on the true outline. Interior vertices have a
        // zero mitre and stay put. The first n vertices match the input, which the triangle
        // indices rely on.
        out.vertices.push_back({p[i].x, p[i].y, -0.5f * m.x, -0.5f * m.y, 0.0f, 1.0f});
        out.source.push_back(i);
    }
    std::vector<std::uint32_t> outer(first_of.size(), 0xFFFFFFFFu);
    // Creates the outer vertex of a welded corner on first use and reuses it afterwards, so
    // neighbouring fringe quads meet without a gap even where the input repeats the vertex.
    auto outer_of = [&](std::uint32_t input) {
        const std::uint32_t w = weld[input];
        if (outer[w] == 0xFFFFFFFFu) {
            outer[w] = static_cast<std::uint32_t>(out.vertices.size());
            const Vec2 m = miter[w];
            out.vertices.push_back({p[input].x, p[input].y, 0.5f * m.x, 0.5f * m.y, 1.0f, 1.0f});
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

// Coarsens a mesh by merging all vertices that fall in the same grid cell into their mean and
// dropping the triangles that collapse. Rings are thinned separately.
MeshData cluster_vertices(const MeshData& mesh, int cells) {
    MeshData out;
    out.stroke_width = mesh.stroke_width;
    out.smooth_fill_edges = mesh.smooth_fill_edges;
    const Rect box = mesh_bounds(mesh);
    const float extent = std::max(box.max_x - box.min_x, box.max_y - box.min_y);
    // With no grid to build, the mesh comes back unchanged.
    if (cells < 1 || !(extent > 0.0f) || !std::isfinite(extent)) return mesh;
    // Cells are square and sized by the longer side: a 200 by 100 box with 10 cells has cells of
    // 20. A point exactly on the far side falls in one extra column, as 200 / 20 is already 10.
    const float cell = extent / static_cast<float>(cells);
    std::unordered_map<std::uint64_t, std::uint32_t> ids;
    std::vector<Vec2> sum;
    std::vector<float> count;
    // The merged point of p's cell.
    auto cluster_of = [&](Vec2 p) {
        const float fx = std::floor((p.x - box.min_x) / cell);
        const float fy = std::floor((p.y - box.min_y) / cell);
        // The clamp comes before the cast, so a rounding error below 0 cannot produce an
        // out-of-range conversion.
        const auto cx = static_cast<std::uint32_t>(std::clamp(fx, 0.0f, 65535.0f));
        const auto cy = static_cast<std::uint32_t>(std::clamp(fy, 0.0f, 65535.0f));
        const std::uint64_t key = (static_cast<std::uint64_t>(cx) << 32) | cy;
        auto [it, added] = ids.emplace(key, static_cast<std::uint32_t>(sum.size()));
        if (added) {
            sum.push_back({0, 0});
            count.push_back(0);
        }
        sum[it->second] = sum[it->second] + p;
        count[it->second] += 1.0f;
        return it->second;
    };
    std::vector<std::uint32_t> remap(mesh.positions.size());
    for (std::size_t i = 0; i < mesh.positions.size(); ++i)
        remap[i] = cluster_of(mesh.positions[i]);
    std::vector<Vec2> merged(sum.size());
    // A cluster is only created for a point that is then counted, so the divisor is at least 1.
    for (std::size_t k = 0; k < sum.size(); ++k) merged[k] = sum[k] * (1.0f / count[k]);
    const std::size_t n = mesh.positions.size();
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const std::uint32_t a = mesh.indices[t], b = mesh.indices[t + 1], c = mesh.indices[t + 2];
        if (a >= n || b >= n || c >= n) continue;
        const std::uint32_t ra = remap[a], rb = remap[b], rc = remap[c];
        // Two corners in one cell leave a triangle without area.
        if (ra == rb || rb == rc || ra == rc) continue;
        out.indices.insert(out.indices.end(), {ra, rb, rc});
    }
    out.positions = std::move(merged);
    // Rings keep their own points (a stroke must follow the outline closely), thinned to those
    // more than half a cell off the line through their kept neighbours; a ring that thins to
    // fewer than three points is below the level's detail and left out.
    for (const auto& ring : mesh.rings) {
        std::vector<Vec2> thin = simplify_ring(distinct_points(ring), 0.5f * cell);
        if (thin.size() >= 3) out.rings.push_back(std::move(thin));
    }
    return out;
}

// Rotation and uniform scale stored column by column, then the offset: x' = m[0]x + m[2]y + m[4]
// and y' = m[1]x + m[3]y + m[5]. At a quarter turn and scale 2, the point (1, 0) lands 2 along y
// from the offset.
std::array<float, 6> placement_matrix(Vec2 offset, float angle, float scale) {
    const float c = std::cos(angle) * scale, s = std::sin(angle) * scale;
    return {c, s, -s, c, offset.x, offset.y};
}

Rect mesh_bounds(const MeshData& mesh) {
    Rect r;
    bool any = false;
    auto add = [&](Vec2 p) {
        // The first point seeds the box, so the default Rect's values never stretch it.
        if (!any) {
            r = Rect(p.x, p.y, p.x, p.y);
            any = true;
            return;
        }
        r.min_x = std::min(r.min_x, p.x);
        r.min_y = std::min(r.min_y, p.y);
        r.max_x = std::max(r.max_x, p.x);
        r.max_y = std::max(r.max_y, p.y);
    };
    for (Vec2 p : mesh.positions) add(p);
    for (const auto& ring : mesh.rings)
        for (Vec2 p : ring)
            if (finite_point(p)) add(p);
    return any ? r : Rect{};
}

// Transforms all four corners because under rotation any of them can become an extreme. The result
// encloses the turned box and can be larger than the mesh itself.
Rect placed_bounds(const Rect& b, const std::array<float, 6>& m) {
    const Vec2 corners[4] = {
        {b.min_x, b.min_y}, {b.max_x, b.min_y}, {b.min_x, b.max_y}, {b.max_x, b.max_y}};
    Rect r;
    for (int i = 0; i < 4; ++i) {
        const float x = m[0] * corners[i].x + m[2] * corners[i].y + m[4];
        const float y = m[1] * corners[i].x + m[3] * corners[i].y + m[5];
        if (i == 0) {
            r = Rect(x, y, x, y);
        } else {
            r.min_x = std::min(r.min_x, x);
            r.min_y = std::min(r.min_y, y);
            r.max_x = std::max(r.max_x, x);
            r.max_y = std::max(r.max_y, y);
        }
    }
    // The anti-aliasing fringe reaches up to a pixel beyond the outline (more on sharp corners).
    return Rect(r.min_x - 2, r.min_y - 2, r.max_x + 2, r.max_y + 2);
}

// Only records an instance. The bounds are stored as given and not derived from the matrix, so the
// caller must pass a box that is already placed, such as the result of placed_bounds.
void draw_mesh(paint::DrawList& list, MeshId mesh, const std::array<float, 6>& matrix,
               const Color& color, const Rect& bounds, float depth) {
    paint::MeshInstance instance;
    instance.mesh = mesh;
    std::copy(matrix.begin(), matrix.end(), instance.matrix);
    instance.color = color;
    instance.depth = depth;
    instance.bounds = bounds;
    list.add_command(instance);
}

}  // namespace zentra::render
