#pragma once

// The abstract renderer through which the application draws every frame, and its factory.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zentra/image.hpp"

// Opaque handles of the WebGPU implementation and the window library; their headers stay
// private to the back end and the window wrapper.
struct GLFWwindow;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

namespace zentra {
class Context;
}

namespace zentra::paint {
class DrawList;
struct Ligature;
}  // namespace zentra::paint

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

// GPU timing ring and per-frame statistics, owned by the back end.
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

// Surface texture format code as the WebGPU interface numbers it (BGRA8Unorm = 23).
using SurfaceFormat = std::uint32_t;

// The renderer interface. Main thread only. Initialisation failures throw std::runtime_error
// with a message; per-frame problems are printed and the frame is skipped.
class Backend {
  public:
    virtual ~Backend() = default;

    // Sets up the GPU for the window (null: headless, drawing into an offscreen target of the
    // given size). Throws std::runtime_error on failure.
    virtual void init(GLFWwindow* window, int width, int height) = 0;
    // Releases every GPU object; safe to call more than once.
    virtual void shutdown() = 0;
    virtual void begin_frame() = 0;
    // Encodes and submits the frame; does nothing unless a frame was begun successfully.
    virtual void render(const paint::DrawList& draw_list) = 0;
    // Presents the frame and waits for the GPU.
    virtual void end_frame() = 0;
    virtual void reserved_hook() = 0;
    // Current render width and height in pixels.
    virtual void get_size(int* width, int* height) = 0;
    virtual void set_gpu_profiler_enabled(bool enabled) = 0;
    virtual bool is_gpu_profiler_enabled() const = 0;
    // Null while the profiler is off.
    virtual const GpuProfilerData* get_gpu_profiler_data() const = 0;
    virtual const char* get_backend_name() const = 0;
    // The adapter's device name; "Unknown" before init.
    virtual const char* get_adapter_name() const = 0;
    virtual bool is_suspended() const = 0;
    // A surface (or offscreen target) is configured, a device exists and the size is non-zero.
    virtual bool is_ready() const = 0;
    virtual bool is_frame_in_progress() const = 0;
    // x and y are ignored; during a frame the size applies from the next begin_frame.
    virtual void set_viewport(int x, int y, int width, int height) = 0;
    // Processes pending GPU events without blocking; false without a device.
    virtual bool poll() = 0;
    // Reads the frame back as RGBA8; only between render and end_frame. False leaves out as it
    // was.
    virtual bool capture_screenshot(Image& out) = 0;
    // Width of text in font slot 0 at a pixel size.
    virtual float measure_text(std::string_view text, float size) = 0;
    virtual void install_text_metrics(Context& context) = 0;
    virtual float get_kerning(std::uint32_t left, std::uint32_t right, float size) = 0;
    virtual const paint::Ligature* find_ligature(std::string_view text) = 0;
    virtual WGPUDevice get_device() const = 0;
    virtual WGPUQueue get_queue() const = 0;
    // View of the frame's target texture; null outside a frame.
    virtual WGPUTextureView get_current_texture_view() const = 0;
    virtual SurfaceFormat get_surface_format() const = 0;
    // Releases the texture made by the previous call, then registers this one.
    virtual std::uint32_t replace_texture(const std::uint8_t* rgba, std::uint32_t width,
                                          std::uint32_t height) = 0;
    virtual void release_replaced_texture() = 0;
    // Registers RGBA8 pixels (rows top to bottom, no gaps); returns the id, 0 on failure.
    // Ids count from 1 and are never reused.
    virtual std::uint32_t register_texture(const std::uint8_t* rgba, std::uint32_t width,
                                           std::uint32_t height) = 0;
    // Unknown ids are ignored.
    virtual void release_texture(std::uint32_t texture_id) = 0;
};

// Makes a renderer by name: "wgpu" gives a WebGPU back end, not yet initialised. Other names
// throw std::runtime_error ("opengl" and "dx11" with their own texts). Case-sensitive.
std::unique_ptr<Backend> create_backend(const char* name);

}  // namespace zentra::backend
