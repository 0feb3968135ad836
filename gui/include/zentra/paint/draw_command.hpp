#pragma once

// The closed set of draw-command kinds that widgets record and the renderer draws.
//
// A command is a plain value: copying it copies its fields (and duplicates the vectors of the
// kinds that own one). Text of `Text` and `RichText` is referenced by pointer and length and is
// not copied; text recorded through a DrawList stays valid until that list is reset.

#include <cstdint>
#include <variant>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"

namespace zentra::paint {

// Depth given to vertices when the caller passes none.
inline constexpr float kDefaultDepth = 0.999f;

// 0: filled rectangle with rounded corners (rounding = corner radius in pixels).
struct RectFilled {
    Rect rect;
    Color color;
    float rounding = 0.0f;
    float depth = kDefaultDepth;
};

// 1: rectangle outline drawn inside the rect; rounding is carried but drawn square.
struct RectOutline {
    Rect rect;
    Color color;
    float thickness = 1.0f;
    float rounding = 0.0f;
};

// 2: one line of UTF-8 text (not terminated) with its top-left corner at pos.
struct Text {
    Vec2 pos;
    const char* text = nullptr;
    std::uint64_t length = 0;
    Color color;
    float size = 0.0f;         // text height in pixels
    std::uint8_t font = 0;     // font slot
    float rotation = 0.0f;     // radians, about pos
    float width_scale = 1.0f;  // multiplies every advance
    float skew = 0.0f;         // horizontal shear angle for synthetic italics
};

// 3: straight line.
struct Line {
    Vec2 p0;
    Vec2 p1;
    Color color;
    float thickness = 1.0f;
    float depth = kDefaultDepth;
};

// 4: dashed straight line.
struct DashedLine {
    Vec2 p0;
    Vec2 p1;
    Color color;
    float thickness = 1.0f;
    float dash_length = 0.0f;
    float gap_length = 0.0f;
    float dash_offset = 0.0f;
};

// 5: filled disc.
struct CircleFilled {
    Vec2 center;
    float radius = 0.0f;
    Color color;
};

// 6: circle outline.
struct CircleOutline {
    Vec2 center;
    float radius = 0.0f;
    Color color;
    float thickness = 1.0f;
};

// 7: circular arc band from start_angle to end_angle (radians).
struct Arc {
    Vec2 center;
    float radius = 0.0f;
    float start_angle = 0.0f;
    float end_angle = 0.0f;
    Color color;
    float thickness = 1.0f;
};

// 8: filled triangle with one depth per vertex.
struct TriFilled {
    Vec2 p0;
    Vec2 p1;
    Vec2 p2;
    Color color;
    float depth0 = kDefaultDepth;
    float depth1 = kDefaultDepth;
    float depth2 = kDefaultDepth;
};

// 9: triangle with one colour per vertex.
struct TriGradient {
    Vec2 p0;
    Vec2 p1;
    Vec2 p2;
    Color color0;
    Color color1;
    Color color2;
    float depth = kDefaultDepth;
};

// 10: open or closed polyline.
struct Polyline {
    std::vector<Vec2> points;
    Color color;
    float thickness = 1.0f;
    bool closed = false;  // joins the last point to the first
};

// 11: independent segments, each consecutive pair of points being one.
struct LinesBatch {
    std::vector<Vec2> points;
    Color color;
    float thickness = 1.0f;
};

// 12: the effective clip rectangle from here on.
struct SetClipRect {
    Rect rect;
    bool intersect = false;  // whether it was intersected with the enclosing clip
};

// 13: restores the enclosing clip rectangle.
struct PopClipRect {};

// 14: blend mode switch (carried; no effect in the renderer).
struct SetBlendMode {
    std::uint8_t mode = 0;
};

// 15: ends a blend mode switch (carried; no effect in the renderer).
struct PopBlendMode {};

// 16: disc or annulus shaded from the inner to the outer colour.
struct RadialGrad {
    Vec2 center;
    float inner_radius = 0.0f;
    float outer_radius = 0.0f;
    Color inner_color;
    Color outer_color;
    std::int32_t segments = 0;  // around the circle
    std::int32_t rings = 0;     // bands from inner to outer radius
};

// 17: rectangle shaded between two colours in bands.
struct LinearGrad {
    Rect rect;
    Color color0;
    Color color1;
    bool horizontal = true;  // true: color0 at min_x; false: color0 at min_y
    std::int32_t steps = 0;
};

// 18: disc shaded around its centre from color0 (at start_angle) to color1 after one turn.
struct ConicalGrad {
    Vec2 center;
    float radius = 0.0f;
    float start_angle = 0.0f;
    Color color0;
    Color color1;
    std::int32_t segments = 0;
};

// 19: soft Gaussian blob.
struct GaussianSplat {
    Vec2 center;
    float sigma = 0.0f;     // pixels
    float reserved = 1.0f;  // read by the draw-list hash only
    Color color;
    float intensity = 1.0f;  // multiplies r, g and b
};

// Marker shapes of PointMarker::style.
enum class MarkerStyle : std::uint8_t {
    Dot = 0,
    Circle = 1,
    Cross = 2,
    X = 3,
    Diamond = 4,
    Square = 5
};

// 20: point marker.
struct PointMarker {
    Vec2 pos;
    Color color;
    float size = 0.0f;  // full width in pixels
    std::uint8_t style = 0;
    float stroke_width = 1.0f;  // for the outline styles
};

// One run of RichText.
struct TextRun {
    const char* text = nullptr;  // UTF-8, not terminated
    std::uint64_t length = 0;
    std::uint8_t font = 0;
    float size = 0.0f;
    Color color;
};

// 21: text made of runs with their own font, size and colour.
struct RichText {
    Vec2 pos;
    std::vector<TextRun> runs;
    float rotation = 0.0f;
    float reserved = 0.0f;  // read by the draw-list hash only
};

// 22: rectangle showing a user texture.
struct TexturedRect {
    Rect rect;
    std::uint32_t texture_id = 0;
    Vec2 uv_min;
    Vec2 uv_max;
    Color tint;
    float depth = kDefaultDepth;
};

// 23: quad (corners in order around it) showing a user texture.
struct TexturedQuad {
    Vec2 p0;
    Vec2 p1;
    Vec2 p2;
    Vec2 p3;
    std::uint32_t texture_id = 0;
    Vec2 uv0;
    Vec2 uv1;
    Vec2 uv2;
    Vec2 uv3;
    Color tint;
    float depth = kDefaultDepth;
};

// 24: nine-slice scaled texture; borders in pixels.
struct Textured9Slice {
    Rect rect;
    std::uint32_t texture_id = 0;
    float border_left = 0.0f;
    float border_right = 0.0f;
    float border_top = 0.0f;
    float border_bottom = 0.0f;
    Vec2 uv_min;
    Vec2 uv_max;
    Color tint;
    float depth = kDefaultDepth;
};

// 25: rectangle showing a GPU texture view; texture_view is an opaque handle of the GPU
// interface (null for none), not owned.
struct GpuTexture {
    Rect rect;
    void* texture_view = nullptr;
    Color tint;
    float depth = kDefaultDepth;
};

// 26: triangles, each consecutive three points being one.
struct TriBatch {
    std::vector<Vec2> points;
    Color color;
    float depth = kDefaultDepth;
};

// Vertex of IndexedMesh; z is the vertex depth.
struct MeshVertex {
    float x = 0.0f;
    float y = 0.0f;
    Color color;
    float z = kDefaultDepth;
};

// 27: indexed triangle mesh (three indices per triangle).
struct IndexedMesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

// Vertex of Mesh3D, uploaded to the GPU unchanged.
struct Mesh3DVertex {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 0.0f};
    Color color;
};

// 28: lit 3D mesh; matrices are 4 x 4 in the order the GPU uniform block takes them.
struct Mesh3D {
    std::vector<Mesh3DVertex> vertices;
    std::vector<std::uint32_t> indices;
    float mvp[16] = {};
    float model_view[16] = {};
    float camera_pos[3] = {};
    float light_dir[3] = {};
    float light_params[4] = {};  // ambient, diffuse strength, specular strength, shininess
};

// 29: soft drop shadow of a rounded rectangle, shaded per pixel: coverage falls with a
// smoothstep from the shadow rectangle's edge (rect moved by offset, grown by spread) over
// `blur` pixels; colour alpha = opacity x the shadow colour's alpha.
struct Shadow {
    Rect rect;
    float corner_radius = 0.0f;
    float blur = 8.0f;
    float spread = 0.0f;
    Vec2 offset;
    Color color;
};

// 30: anti-aliased ring around a rounded rectangle, `gap` pixels outside it and `width` thick.
struct RectRing {
    Rect rect;
    float corner_radius = 0.0f;
    float gap = 0.0f;
    float width = 1.0f;
    Color color;
};

// 31: an instance of a mesh retained by the renderer (Backend::upload_mesh), placed with the
// 2 x 3 matrix (x' = m0 x + m2 y + m4, y' = m1 x + m3 y + m5) and drawn in `color`. `bounds`
// is the instance's extent in pixels when the caller knows it (it lets other commands batch
// past it); all zero means unknown.
struct MeshInstance {
    std::uint32_t mesh = 0;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
    Color color;
    float depth = kDefaultDepth;
    Rect bounds;
};

// One draw command; its kind is the index of the record it holds (0..31).
using DrawCommand =
    std::variant<RectFilled, RectOutline, Text, Line, DashedLine, CircleFilled, CircleOutline, Arc,
                 TriFilled, TriGradient, Polyline, LinesBatch, SetClipRect, PopClipRect,
                 SetBlendMode, PopBlendMode, RadialGrad, LinearGrad, ConicalGrad, GaussianSplat,
                 PointMarker, RichText, TexturedRect, TexturedQuad, Textured9Slice, GpuTexture,
                 TriBatch, IndexedMesh, Mesh3D, Shadow, RectRing, MeshInstance>;

// Number of command kinds.
inline constexpr std::uint32_t kCommandKindCount = std::variant_size_v<DrawCommand>;
static_assert(kCommandKindCount == 32);

// The kind index of a command.
inline std::uint32_t command_kind(const DrawCommand& cmd) {
    return static_cast<std::uint32_t>(cmd.index());
}

// The record name of a kind index for 0..27 and 29..31; "Unknown" for 28 and above 31.
const char* get_command_type_name(std::uint32_t index);

// Screen-space bounding rectangle of a command, estimated per kind (text widths from the byte
// length at 0.6 of the size per byte). Kinds without a meaningful extent give the all-zero rect.
Rect command_bounds(const DrawCommand& cmd);

}  // namespace zentra::paint
