#pragma once

// Turning a frame's draw list into the renderer's vertices and draw batches. Pure CPU work: the
// WebGPU back end uploads the result, and tests inspect it without a GPU.

#include <cstdint>
#include <functional>
#include <vector>

#include "zentra/backend/wgpu_backend.hpp"
#include "zentra/paint/draw_list.hpp"
#include "zentra/paint/font_atlas.hpp"

namespace zentra::render {

using Vertex = backend::WGPUBackend::Vertex;
using DrawBatch = backend::WGPUBackend::DrawBatch;

// Shape codes of Vertex::shape[3]: how the fragment stage shades a vertex.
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
};

// What the generators read besides the command: the renderer's fonts (may be null: no text is
// drawn) and the surface size for scissors.
struct VertexSource {
    const paint::FontSet* fonts = nullptr;
    std::uint32_t surface_width = 0;
    std::uint32_t surface_height = 0;
    // Worker threads for generation; 0 = as many as the machine offers. The output does not
    // depend on it.
    int max_threads = 0;
};

// A run of consecutive commands drawn with one scissor and one texture.
struct CommandRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    DrawBatch batch;  // scissor and texture; first vertex and count not yet set
    bool gpu_texture = false;
};

// Makes the bind group of a GPU-texture batch from its view; null when it cannot.
using BindGroupFactory = std::function<WGPUBindGroup(WGPUTextureView view)>;

// The draw list's commands in drawing order: layers 0..3, each in recording order.
std::vector<const paint::DrawCommand*> flatten_commands(const paint::DrawList& list);

// Splits the commands into runs of equal scissor and texture. Clip commands close a run and
// belong to none; a GPU-texture command is a run of its own.
std::vector<CommandRun> split_runs(const std::vector<const paint::DrawCommand*>& commands,
                                   std::uint32_t surface_width, std::uint32_t surface_height);

// Appends one command's vertices (nothing for clip, blend-mode and 3D-mesh commands).
void generate_command_vertices(const paint::DrawCommand& command, const VertexSource& source,
                               std::vector<Vertex>& out);

// Generates the frame's vertices and batches (one per non-empty run), commands of a run in
// parallel, joined in command order so the result is the same for any thread count. vertices and
// batches are cleared first. For GPU-texture batches make_bind_group (when set) makes the bind
// group, which is appended to frame_bind_groups for the caller to release after submission.
void generate_vertices_parallel(const paint::DrawList& list, const VertexSource& source,
                                std::vector<Vertex>& vertices, std::vector<DrawBatch>& batches,
                                std::vector<WGPUBindGroup>& frame_bind_groups,
                                const BindGroupFactory& make_bind_group = {});

}  // namespace zentra::render
