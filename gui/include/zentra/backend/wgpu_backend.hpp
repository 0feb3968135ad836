#pragma once

// The WebGPU renderer: instance, surface, adapter and device set-up, the per-frame cycle, the 2D
// and mesh pipelines, the font texture array, the texture registry, screenshot read-back and GPU
// timing.

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zentra/backend/backend.hpp"
#include "zentra/paint/font_atlas.hpp"
#include "zentra/render/draw_data.hpp"
#include "zentra/render/text_metrics.hpp"

struct GLFWwindow;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPUTextureViewImpl* WGPUTextureView;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef struct WGPUAdapterImpl* WGPUAdapter;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef struct WGPUQuerySetImpl* WGPUQuerySet;
typedef struct WGPUBufferImpl* WGPUBuffer;
typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
typedef struct WGPURenderPipelineImpl* WGPURenderPipeline;
typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
typedef struct WGPUBindGroupImpl* WGPUBindGroup;
typedef struct WGPUSamplerImpl* WGPUSampler;
typedef struct WGPURenderPassEncoderImpl* WGPURenderPassEncoder;

namespace zentra::paint {
struct Mesh3D;
}

namespace zentra::backend {

// Surface texture format code as the WebGPU interface numbers it (BGRA8Unorm = 23).
using SurfaceFormat = std::uint32_t;

// WGSL text of the 2D and the mesh pipeline.
extern const char* const kUiShaderSource;
extern const char* const kMeshShaderSource;

// The renderer on the WebGPU C interface. Adapter choice: the high-performance default first
// (Dawn's Null adapter is refused), then the OpenGL ES adapter at compatibility level. Waits for
// the GPU are bounded and done by processing instance events. With a null window at init it
// draws headless into an offscreen target. Main thread only.
class WGPUBackend : public Backend {
  public:
    static constexpr std::uint32_t kMaxTextureDimension = 8192;
    static constexpr SurfaceFormat kSurfaceFormat = 23;  // BGRA8Unorm
    static constexpr std::uint64_t kInitialVertexCapacity = 10000;
    // The device is made with the default limits, whose largest buffer is 256 MiB: a frame's
    // vertices go into buffers of at most this many (whole triangles) each.
    static constexpr std::uint64_t kMaxBufferBytes = 268435456;
    static constexpr std::uint64_t kVertexChunk = kMaxBufferBytes / sizeof(render::Vertex) / 3 * 3;

    using Vertex = render::Vertex;
    using DrawBatch = render::DrawBatch;

    // A user texture held by the registry.
    struct RegisteredTexture {
        WGPUTexture texture = nullptr;
        WGPUTextureView view = nullptr;
        WGPUBindGroup bind_group = nullptr;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // Result of one asynchronous request, written by its callback (defined with the sources).
    struct RequestRecord;

    WGPUBackend();
    ~WGPUBackend() override;
    WGPUBackend(const WGPUBackend&) = delete;
    WGPUBackend& operator=(const WGPUBackend&) = delete;

    void init(const SurfaceTarget& target) override;
    // Draws into the window (its framebuffer size followed at every frame start), or headless
    // into an offscreen target of the given size when window is null.
    void init(GLFWwindow* window, int width, int height);
    void shutdown() override;
    void begin_frame() override;
    void render(const paint::DrawList& draw_list) override;
    void end_frame() override;
    void get_size(int* width, int* height) override;
    void set_viewport(int x, int y, int width, int height) override;
    bool capture_screenshot(Image& out) override;
    const render::TextMetrics& text_metrics() const override { return text_metrics_; }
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
    const char* get_backend_name() const override { return backend_name_.c_str(); }
    const char* get_adapter_name() const override { return adapter_name_.c_str(); }
    bool is_ready() const override;
    bool is_frame_in_progress() const override { return frame_in_progress_; }

    // --- WebGPU specifics ------------------------------------------------------------------

    // Processes pending GPU events without blocking; false without a device.
    bool poll();
    float get_kerning(std::uint32_t left, std::uint32_t right, float size) const {
        return text_metrics_.kerning(left, right, size);
    }
    const paint::Ligature* find_ligature(std::string_view text) const {
        return text_metrics_.find_ligature(text);
    }
    WGPUDevice get_device() const { return device_; }
    WGPUQueue get_queue() const { return queue_; }
    // View of the frame's target texture; null outside a frame.
    WGPUTextureView get_current_texture_view() const { return surface_view_; }
    // BGRA8Unorm, or the surface's own 8-bit format where it offers no BGRA (OpenGL ES).
    SurfaceFormat get_surface_format() const { return surface_format_; }

    // Encodes one frame from ready-made vertices and batches: clears the target, draws the
    // meshes (each from its own region of the mesh buffers), then the batches in order, and
    // submits. render() feeds it with the draw list's meshes and generated geometry.
    // Mesh batches name their placement in `placements`.
    void encode_frame(const std::vector<Vertex>& vertices, const std::vector<DrawBatch>& batches,
                      const std::vector<const paint::Mesh3D*>& meshes = {},
                      const std::vector<render::MeshPlacement>& placements = {});

    // Clamps a surface dimension to the texture limit, logging when it clamps.
    static std::uint32_t clamp_dimension(std::uint32_t value);

    // How long init waits for an adapter or a device before giving up.
    void set_request_timeout(std::chrono::milliseconds timeout) { request_timeout_ = timeout; }
    // Folders searched for fonts after the program's own candidates (default: the system's
    // DejaVu folders). Each entry ends with a separator.
    void set_system_font_dirs(std::vector<std::string> dirs) {
        system_font_dirs_ = std::move(dirs);
    }

    // Messages the device reported through its uncaptured-error callback since init.
    std::uint32_t error_count() const { return error_count_; }
    void note_device_error() { ++error_count_; }
    // Diagnostics of the last shader-module compilation (errors and warnings), one per line.
    const std::string& last_shader_diagnostics() const { return shader_diagnostics_; }
    // Compiles WGSL on the device and returns its errors and warnings ("" when clean); needs
    // an initialised back end.
    std::string check_shader(const char* label, const char* source);
    // True when frames are drawn into an offscreen target: headless, or on a surface that
    // cannot be copied from (the target is then copied to the surface at present).
    bool uses_offscreen_target() const { return offscreen_target_; }
    std::uint32_t font_layer_count() const { return font_layer_count_; }
    const paint::FontSet& font_set() const { return font_set_; }
    // The style faces (bold, italic, mono...) are built, or read from the atlas cache, when a
    // frame first draws text in their slot; ensure_font loads one now. True when the slot
    // holds a font afterwards.
    bool ensure_font(std::uint8_t slot);
    // Loads the style faces the list's text uses that are not loaded yet (render() does; a
    // caller that generates a list's vertices itself calls it first).
    void ensure_fonts_of(const paint::DrawList& list);
    // Vertices the frame buffers hold, over all of them.
    std::uint64_t vertex_capacity() const;
    // Vertices per frame buffer (kVertexChunk; a test makes it small to draw across buffers).
    void set_vertex_chunk(std::uint64_t vertices) { vertex_chunk_ = vertices / 3 * 3; }
    // Retained meshes currently held.
    std::size_t mesh_count() const { return retained_meshes_.size(); }

    // Fills data (width x height x 4 bytes per layer, layers back to back) with the loaded
    // atlases in slot order; returns the number of layers written.
    static int upload_font_texture_array(const paint::FontSet& fonts, std::uint8_t* data,
                                         std::uint32_t width, std::uint32_t height);
    // Full path of the first candidate for a font file that opens, or "".
    std::string find_font_file(const std::string& name) const;
    // Folder of the running program with its trailing separator, or "".
    static std::string get_executable_dir();

  private:
    void request_adapter();
    void request_device();
    void configure_surface();
    void create_depth_texture();
    void create_offscreen_target();
    void resize_surface(std::uint32_t width, std::uint32_t height);
    void update_uniforms();
    void create_render_pipeline();
    // The pipeline of a fragment path, made on first use; null when it cannot be made.
    WGPURenderPipeline family_pipeline(render::ShadeFamily family, bool depth_test);
    // True when the frame's geometry needs the depth test: 3D meshes, or more than one depth.
    static bool frame_needs_depth(const std::vector<Vertex>& vertices,
                                  const std::vector<render::MeshPlacement>& placements,
                                  bool has_meshes);
    void create_vertex_buffer(std::size_t chunk, std::uint64_t capacity);
    WGPUBindGroup create_bind_group(WGPUTextureView user_view);
    void create_placeholder_texture();
    void create_mesh3d_pipeline();
    void release_mesh_resources();
    // Uploads the meshes into their own buffer regions and draws them; the per-mesh bind groups
    // are added to frame_groups, to be released after the submission.
    void draw_meshes(WGPURenderPassEncoder pass, const std::vector<const paint::Mesh3D*>& meshes,
                     std::vector<WGPUBindGroup>& frame_groups);
    // Starts reading (or building) the font atlases on a thread of their own, so that they are
    // ready by the time the device and the pipelines exist; load_font_atlases takes them.
    void start_font_atlas_loading();
    void load_font_atlases();
    // (Re)creates the font texture array from the loaded atlases and the bind groups that name
    // it; false when there is nothing to upload or it failed.
    bool upload_font_atlases();
    // Builds a pending style face into its slot without uploading; true when it loaded.
    bool load_pending_face(std::uint8_t slot);
    void read_gpu_timings();
    void release_profiler_resources();
    WGPUShaderModule create_shader_module(const char* label, const char* source);
    // Processes instance events until done is set or the timeout passes; true when done.
    bool wait_until(const RequestRecord& record, std::chrono::milliseconds timeout);
    // Waits until the submitted GPU work has finished (bounded).
    void wait_idle();

    // The faces whose atlases are being loaded (defined with the font code).
    struct FontAtlasJobs;
    std::future<std::shared_ptr<FontAtlasJobs>> font_jobs_;
    struct PendingFaces;
    struct PendingFacesDeleter {
        void operator()(PendingFaces* p) const;
    };
    std::unique_ptr<PendingFaces, PendingFacesDeleter> pending_faces_;

    // Window and size.
    SurfaceTarget target_;
    bool pending_resize_ = false;
    std::uint32_t pending_width_ = 0;
    std::uint32_t pending_height_ = 0;
    bool surface_configured_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    bool frame_in_progress_ = false;
    std::uint32_t max_texture_dimension_ = kMaxTextureDimension;

    // WebGPU objects.
    WGPUInstance instance_ = nullptr;
    WGPUSurface surface_ = nullptr;
    WGPUAdapter adapter_ = nullptr;
    WGPUDevice device_ = nullptr;
    WGPUQueue queue_ = nullptr;
    WGPUTexture surface_texture_ = nullptr;
    WGPUTextureView surface_view_ = nullptr;
    // Offscreen colour target used headless, or when the surface cannot be copied from.
    bool offscreen_target_ = false;
    // The frame's texture can be copied from (directly or through the offscreen target).
    bool frame_readable_ = true;
    WGPUTexture offscreen_texture_ = nullptr;
    WGPUTextureView offscreen_view_ = nullptr;
    // Tiny map-read buffer whose mapping marks the end of the submitted work.
    WGPUBuffer fence_buffer_ = nullptr;

    SurfaceFormat surface_format_ = kSurfaceFormat;
    // The adapter runs at compatibility feature level (OpenGL ES).
    bool compatibility_mode_ = false;
    std::string backend_name_ = "wgpu";
    std::string adapter_name_ = "Unknown";

    // GPU timing.
    bool profiler_enabled_ = false;
    bool timestamps_supported_ = false;
    WGPUQuerySet timestamp_query_set_ = nullptr;
    WGPUBuffer timestamp_resolve_buffer_ = nullptr;
    WGPUBuffer timestamp_read_buffer_ = nullptr;
    bool map_pending_ = false;
    GpuProfilerData profiler_data_;

    // 2D pipeline.
    WGPUShaderModule shader_module_ = nullptr;
    WGPURenderPipeline pipeline_ = nullptr;
    // One pipeline per fragment path (render::ShadeFamily), without ([0]) and with ([1]) the
    // depth test; pipeline_ is the Mixed one without.
    WGPURenderPipeline family_pipelines_[2][render::kShadeFamilyCount] = {};
    // Pipelines the device refused: tried once, not again every frame.
    bool family_failed_[2][render::kShadeFamilyCount] = {};
    WGPUBindGroupLayout bind_group_layout_ = nullptr;
    WGPUPipelineLayout pipeline_layout_ = nullptr;
    WGPUBuffer uniform_buffer_ = nullptr;
    // The frame's vertices, vertex_chunk_ to a buffer (most frames need the first only).
    std::vector<WGPUBuffer> vertex_buffers_;
    std::vector<std::uint64_t> vertex_capacities_;
    std::uint64_t vertex_chunk_ = kVertexChunk;

    // The last frame's generated geometry (kept for its storage).
    render::DrawData frame_data_;

    // Fonts.
    paint::FontSet font_set_;
    render::AtlasTextMetrics text_metrics_;
    WGPUTexture font_texture_ = nullptr;
    WGPUTextureView font_texture_view_ = nullptr;
    WGPUSampler font_sampler_ = nullptr;
    std::uint32_t font_layer_count_ = 0;
    std::vector<std::string> system_font_dirs_;

    // Texture registry.
    std::unordered_map<std::uint32_t, RegisteredTexture> textures_;
    std::uint32_t next_texture_id_ = 1;
    WGPUSampler user_sampler_ = nullptr;
    WGPUTexture placeholder_texture_ = nullptr;
    WGPUTextureView placeholder_view_ = nullptr;
    WGPUBindGroup default_bind_group_ = nullptr;
    std::uint32_t replaced_texture_id_ = 0;

    // Depth.
    WGPUTexture depth_texture_ = nullptr;
    WGPUTextureView depth_view_ = nullptr;

    // Retained 2D meshes and the frame's placements of them.
    struct MeshLevel {
        WGPUBuffer vertices = nullptr;
        WGPUBuffer indices = nullptr;
        std::uint32_t index_count = 0;
        std::uint64_t vertex_bytes = 0;
        int cells = 0;  // grid cells across the mesh (0: the full mesh)
    };
    // The full mesh first, then coarser forms for small on-screen sizes.
    struct RetainedMesh {
        std::vector<MeshLevel> levels;
        float extent = 0.0f;  // larger side of the mesh's box, mesh units
    };
    // The level to draw for an instance placed with this matrix.
    static std::size_t pick_level(const RetainedMesh& mesh, const float matrix[6]);
    bool fill_mesh(RetainedMesh& mesh, const render::MeshData& data);
    void release_retained(RetainedMesh& mesh);
    std::unordered_map<render::MeshId, RetainedMesh> retained_meshes_;
    render::MeshId next_mesh_id_ = 1;
    WGPUBuffer placement_buffer_ = nullptr;
    std::uint64_t placement_capacity_ = 0;  // placements

    // 3D meshes.
    WGPUShaderModule mesh_shader_module_ = nullptr;
    WGPURenderPipeline mesh_pipeline_ = nullptr;
    WGPUBindGroupLayout mesh_bind_group_layout_ = nullptr;
    WGPUPipelineLayout mesh_pipeline_layout_ = nullptr;
    WGPUBuffer mesh_uniform_buffer_ = nullptr;
    WGPUBindGroup mesh_bind_group_ = nullptr;
    WGPUBuffer mesh_vertex_buffer_ = nullptr;
    WGPUBuffer mesh_index_buffer_ = nullptr;
    std::uint64_t mesh_vertex_capacity_ = 0;
    std::uint64_t mesh_index_capacity_ = 0;
    // Meshes the uniform buffer has room for (one 256-byte slot each).
    std::uint64_t mesh_uniform_slots_ = 0;
    std::uint32_t mesh_pipeline_attempts_ = 0;

    // Result records of asynchronous requests. A request abandoned at its timeout may still be
    // answered later, so its record lives as long as the back end.
    RequestRecord& new_request_record();
    std::vector<std::unique_ptr<RequestRecord>> request_records_;

    std::chrono::milliseconds request_timeout_{15000};
    std::uint32_t error_count_ = 0;
    std::string shader_diagnostics_;
};

}  // namespace zentra::backend
