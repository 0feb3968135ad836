#pragma once

// Retained geometry: a triangle mesh uploaded to the renderer once and drawn every frame with a
// placement (transform, colour), so that a canvas of thousands of parts costs no per-frame
// vertex generation or upload. Also the anti-aliased edge fringe that filled triangles get.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/render/draw_data.hpp"

namespace zentra::paint {
class DrawList;
}

namespace zentra::render {

// A retained mesh in its own units (for a part: millimetres): filled triangles, closed rings
// stroked with a line of constant width on screen, or both (drawn in one colour).
struct MeshData {
    MeshData() = default;
    MeshData(std::vector<Vec2> fill_positions, std::vector<std::uint32_t> fill_indices)
        : positions(std::move(fill_positions)), indices(std::move(fill_indices)) {}

    std::vector<Vec2> positions;
    // Three indices per triangle; an incomplete last triple and out-of-range indices are
    // ignored.
    std::vector<std::uint32_t> indices;
    // Closed rings (the last point joins the first) drawn as lines `stroke_width` pixels wide
    // at any zoom, with anti-aliased sides. Rings of fewer than two distinct points are skipped.
    std::vector<std::vector<Vec2>> rings;
    float stroke_width = 1.0f;
    // Whether the fill's outline gets an anti-aliasing fringe; a fill whose outline is stroked
    // on top of it does without (the stroke covers the edge).
    bool smooth_fill_edges = true;
};

// One vertex of a mesh as renderers store it: position in mesh units, the direction and length
// its anti-aliasing fringe moves it by (in pixels once placed: the renderer scales `extrude` by
// the placement's zoom out of it), and the two terms of its coverage. A fragment's coverage is
// clamp(reach - |edge|, 0, 1) with both interpolated: a fill is 1 inside (edge 0, reach 1) and
// falls to 0 across its fringe (edge 1); a stroke's sides have edge = -reach and +reach, reach
// being half its width plus half a pixel, so coverage is the distance to the nearer side.
struct MeshVertex {
    float x = 0.0f, y = 0.0f;
    float extrude_x = 0.0f, extrude_y = 0.0f;
    float edge = 0.0f;
    float reach = 1.0f;
    float coverage() const;
};
static_assert(sizeof(MeshVertex) == 24);

// A mesh ready for drawing: the fill with its outline pulled in by half a pixel plus a
// one-pixel fringe around the outline whose coverage falls from 1 to 0, so that edges are
// smooth without multisampling. Interior edges (shared by two triangles) get no fringe.
struct EdgeAntialiasedMesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    // For each vertex, the input vertex it stands for (colours of per-vertex coloured meshes);
    // 0xFFFFFFFF for the vertices of strokes.
    std::vector<std::uint32_t> source;
};

// Builds the anti-aliased form of a mesh's fill. Degenerate triangles are dropped. The fringe
// is one pixel wide at any zoom when drawn through a placement whose matrix is a rotation with
// a uniform scale (the extrusion is divided by that scale in the vertex stage).
EdgeAntialiasedMesh build_edge_antialiased_mesh(const MeshData& mesh);

// What a renderer uploads for a mesh: the fill (with its fringe when smooth_fill_edges) and
// two triangles per stroked ring segment, mitred at the corners (mitres longer than four
// half-widths are cut to that). Non-finite ring points are skipped.
EdgeAntialiasedMesh build_retained_mesh(const MeshData& mesh);

// A coarser form of a mesh for small on-screen sizes: fill points snapped to a grid of `cells`
// cells across the mesh's larger extent and merged (at their mean), triangles that collapse
// dropped; rings thinned to the points more than half a cell off the line through their kept
// neighbours (rings left with fewer than three points dropped). Renderers draw such forms when
// the whole mesh spans only a few dozen pixels, where the full outline would be mostly
// sub-pixel triangles.
MeshData cluster_vertices(const MeshData& mesh, int cells);

// The 2 x 3 placement matrix (x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5) of a part turned
// by `angle` radians about the mesh origin, scaled by `scale` and moved to `offset`.
std::array<float, 6> placement_matrix(Vec2 offset, float angle, float scale);

// Box of a mesh's positions and ring points; all zero for an empty mesh.
Rect mesh_bounds(const MeshData& mesh);

// Box in pixels of a mesh box placed with a matrix (plus the one-pixel fringe).
Rect placed_bounds(const Rect& mesh_box, const std::array<float, 6>& matrix);

// Records an instance of a retained mesh into the draw list's current layer. `bounds` (from
// placed_bounds) lets other commands share batches across it; leave it empty when unknown.
void draw_mesh(paint::DrawList& list, MeshId mesh, const std::array<float, 6>& matrix,
               const Color& color, const Rect& bounds = {}, float depth = 0.999f);

}  // namespace zentra::render
