#pragma once

// A renderer that draws nothing: for tests and window-less frame drivers that run whole frames
// (widgets, screens) without a window or GPU. It still does the CPU side of a frame (vertex
// generation, unless switched off) so that what it counts matches what a real renderer would
// submit, and measures text with deterministic fake metrics.

#include <cstdint>
#include <unordered_map>

#include "zentra/backend/backend.hpp"
#include "zentra/render/draw_data.hpp"

namespace zentra::backend {

class NullRenderer final : public Backend {
  public:
    // Counts of the frames seen so far.
    struct Stats {
        std::uint64_t frames_begun = 0;
        std::uint64_t frames_rendered = 0;
        std::uint64_t frames_ended = 0;
        // Of the last rendered frame.
        std::uint64_t commands = 0;
        std::uint64_t vertices = 0;
        std::uint64_t batches = 0;
        std::uint64_t mesh_instances = 0;
    };

    NullRenderer() = default;
    // A renderer of the given size, ready without init.
    NullRenderer(int width, int height);

    void init(const SurfaceTarget& target) override;
    void shutdown() override;
    void begin_frame() override;
    void render(const paint::DrawList& draw_list) override;
    void end_frame() override;
    void get_size(int* width, int* height) override;
    void set_viewport(int x, int y, int width, int height) override;
    // A blank (all zero) image of the render size while a frame is in progress.
    bool capture_screenshot(Image& out) override;
    const render::TextMetrics& text_metrics() const override { return metrics_; }

    std::uint32_t register_texture(const std::uint8_t* rgba, std::uint32_t width,
                                   std::uint32_t height) override;
    void release_texture(std::uint32_t texture_id) override;
    std::uint32_t replace_texture(const std::uint8_t* rgba, std::uint32_t width,
                                  std::uint32_t height) override;
    void release_replaced_texture() override;

    render::MeshId upload_mesh(const render::MeshData& mesh) override;
    bool update_mesh(render::MeshId id, const render::MeshData& mesh) override;
    void release_mesh(render::MeshId id) override;

    void set_gpu_profiler_enabled(bool enabled) override;
    bool is_gpu_profiler_enabled() const override { return profiler_enabled_; }
    const GpuProfilerData* get_gpu_profiler_data() const override;
    const char* get_backend_name() const override { return "null"; }
    const char* get_adapter_name() const override { return "Null"; }
    bool is_ready() const override { return width_ > 0 && height_ > 0; }
    bool is_frame_in_progress() const override { return frame_in_progress_; }

    // Switches vertex generation in render() off (it is on by default); counts of vertices and
    // batches then stay 0.
    void set_generate_vertices(bool on) { generate_vertices_ = on; }
    const Stats& stats() const { return stats_; }
    // The last rendered frame's geometry (empty when generation is off).
    const render::DrawData& last_frame() const { return frame_; }
    // Registered textures and uploaded meshes currently held.
    std::size_t texture_count() const { return textures_.size(); }
    std::size_t mesh_count() const { return meshes_.size(); }
    // Times any mesh was uploaded or updated.
    std::uint64_t mesh_uploads() const { return mesh_uploads_; }

  private:
    int width_ = 0;
    int height_ = 0;
    bool frame_in_progress_ = false;
    bool generate_vertices_ = true;
    bool profiler_enabled_ = false;
    render::FakeTextMetrics metrics_;
    Stats stats_;
    render::DrawData frame_;
    GpuProfilerData profiler_data_;
    std::unordered_map<std::uint32_t, std::uint64_t> textures_;  // id -> width x height
    std::uint32_t next_texture_id_ = 1;
    std::uint32_t replaced_texture_id_ = 0;
    std::unordered_map<render::MeshId, std::size_t> meshes_;  // id -> triangle count
    render::MeshId next_mesh_id_ = 1;
    std::uint64_t mesh_uploads_ = 0;
};

}  // namespace zentra::backend
