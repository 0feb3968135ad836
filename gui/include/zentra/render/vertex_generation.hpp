#pragma once

// Turning a frame's draw list into the GUI's own vertices and draw batches (render/draw_data).
// Pure CPU work shared by every renderer: a GPU back end uploads the result, the null renderer
// counts it, and tests inspect it.

#include <cstdint>
#include <vector>

#include "zentra/paint/draw_list.hpp"
#include "zentra/paint/font_atlas.hpp"
#include "zentra/render/draw_data.hpp"

namespace zentra::render {

// What the generators read besides the command: the renderer's fonts (may be null: no text is
// drawn) and the surface size for scissors.
struct VertexSource {
    const paint::FontSet* fonts = nullptr;
    std::uint32_t surface_width = 0;
    std::uint32_t surface_height = 0;
    // Worker threads for generation; 0 = as many as the machine offers. The output does not
    // depend on it.
    int max_threads = 0;
    // Glyph quads leave out the margin of their cell that the glyph program never covers
    // (false: the whole cell, as the atlas holds it).
    bool tight_glyphs = true;
};

// A run of consecutive commands with one scissor, texture and fragment path.
struct CommandRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    DrawBatch batch;  // scissor, texture, family; first vertex and count not yet set
    bool gpu_texture = false;
};

// The fragment path a command's vertices need; Mixed for commands that make no vertices.
ShadeFamily command_family(const paint::DrawCommand& command);

// The draw list's commands in drawing order: layers 0..3, each in recording order.
std::vector<const paint::DrawCommand*> flatten_commands(const paint::DrawList& list);

// Splits the commands into runs of equal scissor, texture and fragment path. Clip commands close
// a run and belong to none; a GPU-texture or mesh-instance command is a run of its own;
// commands without vertices (blend modes, 3D meshes) join the run they sit in.
std::vector<CommandRun> split_runs(const std::vector<const paint::DrawCommand*>& commands,
                                   std::uint32_t surface_width, std::uint32_t surface_height);

// Appends one command's vertices (nothing for clip, blend-mode and mesh commands).
void generate_command_vertices(const paint::DrawCommand& command, const VertexSource& source,
                               std::vector<Vertex>& out);

// Generates the frame's draw data: the commands' vertices in parallel, then batches joined so
// that the picture is the one of drawing every command in order. Within one scissor a command
// joins an earlier batch of its own fragment path and texture when it overlaps nothing drawn
// after that batch, so that interleaved shapes and text cost a few draw calls instead of one
// per change. The result does not depend on the thread count. `out` is cleared first.
void generate_vertices_parallel(const paint::DrawList& list, const VertexSource& source,
                                DrawData& out);

}  // namespace zentra::render
