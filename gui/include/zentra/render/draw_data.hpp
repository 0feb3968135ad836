#pragma once

// The GUI's own vertex and batch records: what vertex generation makes of a frame's draw list
// and what every renderer consumes. No GPU interface appears here.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zentra::render {

// One vertex of the 2D geometry (52 bytes). shape.w is the shape code that selects how the
// fragment stage shades it; uv and shape.xyz are its parameters (see ShapeCode).
struct Vertex {
    float position[3];  // x, y in pixels (top-left origin, y down); z = depth, smaller is nearer
    float color[4];     // straight (not premultiplied) RGBA
    float uv[2];
    float shape[4];
};
static_assert(sizeof(Vertex) == 52);

// Shape codes of Vertex::shape[3].
enum ShapeCode : int {
    kShapeSolid = -1,
    kShapeGlyph = 0,
    kShapeRoundedRect = 1,
    kShapeCircle = 2,
    kShapeCapsule = 3,
    kShapeRing = 4,
    kShapeSplat = 5,
    kShapeArc = 6,
    kShapeDashedCapsule = 7,
    kShapeMarker = 8,
    kShapeTexture = 9,
    // Soft shadow of a rounded rectangle: uv = pixel offset from the shadow's centre / blur,
    // shape.xyz = half width, half height, corner radius, all / blur.
    kShapeShadow = 10,
    // Ring around a rounded rectangle: uv = pixel offset from the centre / ring width,
    // shape.xyz = half width, half height, corner radius of the ring's inner edge / ring width.
    kShapeRectRing = 11,
};

// The fragment path a batch is drawn with. Vertex generation never mixes families in a batch,
// so a solid rectangle never pays for texture samples or derivatives it does not use, and the
// commonest distance-field shapes have fragment programs of their own (a software rasteriser
// runs every branch of a program for every fragment). Mixed runs the general path that handles
// every shape code (for hand-made vertex data).
enum class ShadeFamily : std::uint8_t {
    Mixed = 0,
    Solid = 1,        // vertex colour only (rectangles, triangles, gradients, edge fringes)
    Sdf = 2,          // the other signed-distance shapes (circles, capsules, arcs, markers...)
    Text = 3,         // MSDF glyphs from the font texture array
    Texture = 4,      // user textures
    Mesh = 5,         // one instance of a retained mesh (no vertices in the frame's array)
    Opaque = 6,       // solid geometry whose every vertex has alpha 1: drawn without blending
    RoundedRect = 7,  // rounded rectangles' anti-aliased edges
    Shadow = 8,       // soft shadows
    RectRing = 9,     // rings around rounded rectangles (focus rings)
};
inline constexpr std::size_t kShadeFamilyCount = 10;

// The fragment path of a shape code (solid geometry as Solid: Opaque is chosen per batch).
inline ShadeFamily family_of(float shape_code) {
    if (shape_code < -0.5f) return ShadeFamily::Solid;
    if (shape_code < 0.5f) return ShadeFamily::Text;
    if (shape_code > 8.5f && shape_code < 9.5f) return ShadeFamily::Texture;
    if (shape_code > 0.5f && shape_code < 1.5f) return ShadeFamily::RoundedRect;
    if (shape_code > 9.5f && shape_code < 10.5f) return ShadeFamily::Shadow;
    if (shape_code > 10.5f && shape_code < 11.5f) return ShadeFamily::RectRing;
    return ShadeFamily::Sdf;
}

// Handle of a mesh held by a renderer; 0 = none.
using MeshId = std::uint32_t;

// Placement of a retained mesh instance: the 2 x 3 affine map from mesh units to pixels,
// x' = m[0] x + m[2] y + m[4], y' = m[1] x + m[3] y + m[5], plus its colour and depth.
struct MeshPlacement {
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    float color[4] = {1, 1, 1, 1};
    float depth = 0.999f;
};

// One draw call over a range of the frame's vertices (or one retained mesh instance).
struct DrawBatch {
    std::uint32_t scissor_x = 0, scissor_y = 0, scissor_width = 0, scissor_height = 0;
    bool has_scissor = false;
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    // Registered texture to bind; 0 = none.
    std::uint32_t texture_id = 0;
    // Opaque GPU texture view of a GpuTexture command (not owned), or null.
    void* gpu_texture_view = nullptr;
    ShadeFamily family = ShadeFamily::Mixed;
    // Mesh batches: the mesh and the index of its placement in DrawData::placements.
    MeshId mesh = 0;
    std::uint32_t placement = 0;
};

// A frame's geometry in drawing order.
struct DrawData {
    std::vector<Vertex> vertices;
    std::vector<DrawBatch> batches;
    std::vector<MeshPlacement> placements;

    void clear() {
        vertices.clear();
        batches.clear();
        placements.clear();
    }
};

}  // namespace zentra::render
