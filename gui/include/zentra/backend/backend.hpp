#pragma once

// The renderer seam: what the frame loop, widgets and image loaders need of a renderer, and its
// factory. It takes a frame's draw list (turned into the GUI's own vertices and batches by
// render/vertex_generation), user textures and retained meshes; text measurement sits behind
// its own provider. No GPU or window-system type appears here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zentra/image.hpp"
#include "zentra/render/draw_data.hpp"
#include "zentra/render/mesh.hpp"
#include "zentra/render/text_metrics.hpp"

namespace zentra {
class Context;
}

namespace zentra::paint {
class DrawList;
}

namespace zentra::backend {

// One GPU timing sample of a frame's render pass.
struct GpuTimingEntry {
    std::uint64_t frame_index = 0;
    double gpu_ms = 0.0;
    double pass_ms = 0.0;
    std::uint32_t draw_calls = 0;
    std::uint32_t vertices = 0;
    bool valid = false;
};

// GPU timing ring and per-frame statistics, owned by the renderer.
struct GpuProfilerData {
    static constexpr std::size_t kRingSize = 128;

    // Ring of kRingSize entries once the profiler was switched on.
    std::vector<GpuTimingEntry> timings;
    // Next ring slot.
    std::uint64_t write_index = 0;
    // Entries written since start (not capped); the newest is at (entry_count - 1) mod kRingSize.
    std::uint64_t entry_count = 0;
    // Nanoseconds per timestamp tick.
    double timestamp_period = 1.0;
    bool timestamps_supported = false;
    std::string adapter_name;
    std::uint64_t frame_counter = 0;
    // Draw calls and vertices of the last rendered frame.
    std::uint32_t draw_calls = 0;
    std::uint32_t vertices = 0;
};

// Where frames go. Without a native window the renderer draws into an offscreen target of the
// given size (tests, window-less frame drivers).
struct SurfaceTarget {
    // X11 Display* and Window of the native window; null / 0 for none.
    void* x11_display = nullptr;
    std::uint64_t x11_window = 0;
    // Framebuffer size in pixels at start-up.
    int width = 0;
    int height = 0;
    // Reads the window's current framebuffer size; polled at every frame start to follow
    // resizes. May be empty (the size then changes only through set_viewport).
    std::function<void(int* width, int* height)> framebuffer_size;
};

// The renderer interface. Main thread only. Initialisation failures throw std::runtime_error
// with a message; per-frame problems are reported and the frame is skipped.
class Backend {
  public:
    virtual ~Backend() = default;

    // Sets up drawing into the target. Throws std::runtime_error on failure.
    virtual void init(const SurfaceTarget& target) = 0;
    // Releases every resource; safe to call more than once.
    virtual void shutdown() = 0;
    virtual void begin_frame() = 0;
    // Draws the frame's draw list; does nothing unless a frame was begun successfully.
    virtual void render(const paint::DrawList& draw_list) = 0;
    // Presents the frame.
    virtual void end_frame() = 0;
    // Current render width and height in pixels.
    virtual void get_size(int* width, int* height) = 0;
    // Changes the render size (x and y are ignored); during a frame it applies from the next
    // begin_frame. Zero sizes are ignored.
    virtual void set_viewport(int x, int y, int width, int height) = 0;
    // Reads the frame back as RGBA8; only between render and end_frame. False leaves out as it
    // was.
    virtual bool capture_screenshot(Image& out) = 0;

    // The metrics of the fonts text is drawn with; valid for the renderer's lifetime.
    virtual const render::TextMetrics& text_metrics() const = 0;

    // Registers RGBA8 pixels (rows top to bottom, no gaps); returns the id, 0 on failure.
    // Ids count from 1 and are never reused.
    virtual std::uint32_t register_texture(const std::uint8_t* rgba, std::uint32_t width,
                                           std::uint32_t height) = 0;
    // Unknown ids are ignored.
    virtual void release_texture(std::uint32_t texture_id) = 0;
    // Releases the texture made by the previous call, then registers this one.
    virtual std::uint32_t replace_texture(const std::uint8_t* rgba, std::uint32_t width,
                                          std::uint32_t height) = 0;
    virtual void release_replaced_texture() = 0;

    // Uploads a retained mesh once; draw it with render::draw_mesh. Returns its id (from 1,
    // never reused), 0 for an empty mesh or on failure.
    virtual render::MeshId upload_mesh(const render::MeshData& mesh) = 0;
    // Replaces the geometry of a mesh (the id stays); false for an unknown id.
    virtual bool update_mesh(render::MeshId id, const render::MeshData& mesh) = 0;
    // Unknown ids are ignored; commands still naming a released mesh draw nothing.
    virtual void release_mesh(render::MeshId id) = 0;

    virtual void set_gpu_profiler_enabled(bool enabled) = 0;
    virtual bool is_gpu_profiler_enabled() const = 0;
    // Null while the profiler is off.
    virtual const GpuProfilerData* get_gpu_profiler_data() const = 0;
    virtual const char* get_backend_name() const = 0;
    // The adapter's device name; "Unknown" before init.
    virtual const char* get_adapter_name() const = 0;
    // Ready to draw: initialised with a non-zero size.
    virtual bool is_ready() const = 0;
    virtual bool is_frame_in_progress() const = 0;

    // Makes the context measure text with this renderer's fonts.
    void install_text_metrics(Context& context) {
        render::install_text_metrics(context, text_metrics());
    }
    // Width of text in the default font at a pixel size.
    float measure_text(std::string_view text, float size) const {
        return text_metrics().text_width(text, size);
    }
};

// Makes a renderer by name: "wgpu" gives a WebGPU back end, "null" the null renderer, neither
// initialised. Other names throw std::runtime_error ("opengl" and "dx11" with their own texts).
// Case-sensitive.
std::unique_ptr<Backend> create_backend(const char* name);

}  // namespace zentra::backend
