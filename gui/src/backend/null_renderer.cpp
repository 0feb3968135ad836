/*
 * Keeps the books of a renderer without touching a GPU: it tracks the surface size, texture and
 * mesh ids, and per-frame statistics. A frame runs from begin_frame through render to end_frame,
 * and frame_in_progress_ gates the last two as well as capture_screenshot. render runs the real
 * vertex generation on the CPU into frame_, then derives its statistics and profiler counts from
 * the result. Textures and meshes are stored only as sizes keyed by id, with 0 reserved for
 * failure.
 */
#include "zentra/backend/null_renderer.hpp"

#include <algorithm>

#include "zentra/paint/draw_list.hpp"
#include "zentra/render/vertex_generation.hpp"

namespace zentra::backend {

// Negative sizes become 0 because render and capture_screenshot later cast them to unsigned, where
// -1 would turn into 4294967295.
NullRenderer::NullRenderer(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {}

void NullRenderer::init(const SurfaceTarget& target) {
    width_ = std::max(target.width, 0);
    height_ = std::max(target.height, 0);
}

// The id counters and statistics keep their values, so textures and meshes registered after a
// shutdown continue the numbering instead of reusing earlier ids.
void NullRenderer::shutdown() {
    textures_.clear();
    replaced_texture_id_ = 0;
    meshes_.clear();
    frame_in_progress_ = false;
}

void NullRenderer::begin_frame() {
    ++stats_.frames_begun;
    // frames_begun has already been counted here, so a frame refused by is_ready() shows up as
    // begun but neither rendered nor ended.
    frame_in_progress_ = is_ready();
}

void NullRenderer::render(const paint::DrawList& draw_list) {
    if (!frame_in_progress_) return;
    ++stats_.frames_rendered;
    stats_.commands = draw_list.command_count();
    // Clearing comes before the generation test: with generation switched off, the counts below
    // read 0 instead of repeating the previous frame's.
    frame_.clear();
    if (generate_vertices_) {
        render::VertexSource source;
        source.surface_width = static_cast<std::uint32_t>(width_);
        source.surface_height = static_cast<std::uint32_t>(height_);
        render::generate_vertices_parallel(draw_list, source, frame_);
    }
    stats_.vertices = frame_.vertices.size();
    stats_.batches = frame_.batches.size();
    stats_.mesh_instances = static_cast<std::uint64_t>(
        std::count_if(frame_.batches.begin(), frame_.batches.end(),
                      [](const auto& b) { return b.family == render::ShadeFamily::Mesh; }));
    // These counts are refreshed even while the profiler is disabled, so enabling it exposes the
    // latest frame at once.
    profiler_data_.draw_calls = static_cast<std::uint32_t>(stats_.batches);
    profiler_data_.vertices = static_cast<std::uint32_t>(stats_.vertices);
}

void NullRenderer::end_frame() {
    // Clearing the flag afterwards makes a second end_frame without a new begin_frame count
    // nothing.
    if (frame_in_progress_) ++stats_.frames_ended;
    frame_in_progress_ = false;
}

void NullRenderer::get_size(int* width, int* height) {
    if (width) *width = width_;
    if (height) *height = height_;
}

// The origin is ignored. A size with one bad side is dropped whole: (800, 0) leaves both stored
// sides as they were.
void NullRenderer::set_viewport(int, int, int width, int height) {
    if (width <= 0 || height <= 0) return;
    width_ = width;
    height_ = height;
}

bool NullRenderer::capture_screenshot(Image& out) {
    if (!frame_in_progress_) return false;
    out.width = static_cast<std::uint32_t>(width_);
    out.height = static_cast<std::uint32_t>(height_);
    // Both factors are widened before multiplying so the byte count is not computed in int. With
    // four bytes per pixel, 800 x 600 gives 1,920,000 zero bytes.
    out.pixels.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, 0);
    return true;
}

std::uint32_t NullRenderer::register_texture(const std::uint8_t* rgba, std::uint32_t width,
                                             std::uint32_t height) {
    // Rejected input uses up no id; the 0 returned is also what replace_texture stores to mean
    // that its slot is empty.
    if (rgba == nullptr || width == 0 || height == 0) return 0;
    const std::uint32_t id = next_texture_id_++;
    // Stores the pixel count, not bytes. The cast widens the product: 65536 x 65536 is 2^32, which
    // would wrap to 0 in 32 bits.
    textures_[id] = static_cast<std::uint64_t>(width) * height;
    return id;
}

void NullRenderer::release_texture(std::uint32_t texture_id) {
    textures_.erase(texture_id);
    // Releasing the replaceable texture by its plain id must also empty the slot, or
    // replaced_texture_id_ would keep naming an erased entry.
    if (texture_id == replaced_texture_id_) replaced_texture_id_ = 0;
}

std::uint32_t NullRenderer::replace_texture(const std::uint8_t* rgba, std::uint32_t width,
                                            std::uint32_t height) {
    // The old texture goes before the new one is checked, so invalid input leaves the slot at 0
    // with nothing registered in it.
    if (replaced_texture_id_ != 0) release_texture(replaced_texture_id_);
    replaced_texture_id_ = register_texture(rgba, width, height);
    return replaced_texture_id_;
}

void NullRenderer::release_replaced_texture() {
    if (replaced_texture_id_ != 0) release_texture(replaced_texture_id_);
    replaced_texture_id_ = 0;
}

namespace {

// Triangles of the fill (without its fringe) and of the strokes.
std::size_t triangle_count(const render::MeshData& mesh) {
    // Works on a copy because the caller's mesh is const and the fringe has to be switched off for
    // the count. A result of 12 indices then means 4 triangles.
    render::MeshData counted = mesh;
    counted.smooth_fill_edges = false;
    return render::build_retained_mesh(counted).indices.size() / 3;
}

}  // namespace

// A mesh that yields no triangles gets id 0, takes no id from the counter and is not counted as an
// upload.
render::MeshId NullRenderer::upload_mesh(const render::MeshData& mesh) {
    const std::size_t triangles = triangle_count(mesh);
    if (triangles == 0) return 0;
    const render::MeshId id = next_mesh_id_++;
    meshes_[id] = triangles;
    ++mesh_uploads_;
    return id;
}

bool NullRenderer::update_mesh(render::MeshId id, const render::MeshData& mesh) {
    auto it = meshes_.find(id);
    if (it == meshes_.end()) return false;
    // Unlike upload_mesh, an update to an empty mesh succeeds: the id stays valid and its triangle
    // count becomes 0.
    it->second = triangle_count(mesh);
    ++mesh_uploads_;
    return true;
}

void NullRenderer::release_mesh(render::MeshId id) { meshes_.erase(id); }

void NullRenderer::set_gpu_profiler_enabled(bool enabled) {
    // The ring is sized on first enabling and kept when disabled, so switching the profiler off
    // and on again does not discard its entries.
    if (enabled && profiler_data_.timings.size() != GpuProfilerData::kRingSize)
        profiler_data_.timings.resize(GpuProfilerData::kRingSize);
    profiler_data_.adapter_name = get_adapter_name();
    profiler_enabled_ = enabled;
}

const GpuProfilerData* NullRenderer::get_gpu_profiler_data() const {
    // The pointer refers to the member itself, so its contents change with later frames, and it
    // must not outlive the renderer.
    return profiler_enabled_ ? &profiler_data_ : nullptr;
}

}  // namespace zentra::backend
