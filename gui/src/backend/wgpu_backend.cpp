// WebGPU back end: instance, surface, adapter and device set-up, the frame cycle, resizing and
// shutdown.

#include "zentra/backend/wgpu_backend.hpp"

#include <cstring>
#include <stdexcept>
#include <thread>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include "backend/wgpu_internal.hpp"
#include "zentra/backend/glfw_surface.hpp"
#include "zentra/paint/draw_list.hpp"
#include "zentra/render/vertex_generation.hpp"

namespace zentra::backend {

using namespace wgpu_detail;

namespace {

// Runs inside wgpuInstanceProcessEvents, on the thread sitting in wait_until, because the request
// uses AllowProcessEvents. The record is its sole link back to request_adapter: handle carries the
// result, and done ends the wait whether the request succeeded or failed.
void on_adapter_received(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                         WGPUStringView message, void* userdata1, void*) {
    auto* record = static_cast<WGPUBackend::RequestRecord*>(userdata1);
    record->status = status;
    if (status == WGPURequestAdapterStatus_Success) {
        record->handle = adapter;
    } else {
        // The string view belongs to the callback's caller, so its text is copied into the record
        // before returning.
        record->message = to_string(message);
        std::cerr << kLogPrefix << "Adapter request failed: " << record->message << "\n";
    }
    record->done = true;
}

// Device counterpart of on_adapter_received. A failure leaves handle unset, which request_device
// detects by its null check.
void on_device_received(WGPURequestDeviceStatus status, WGPUDevice device, WGPUStringView message,
                        void* userdata1, void*) {
    auto* record = static_cast<WGPUBackend::RequestRecord*>(userdata1);
    record->status = status;
    if (status == WGPURequestDeviceStatus_Success) {
        record->handle = device;
    } else {
        record->message = to_string(message);
        std::cerr << kLogPrefix << "Device request failed: " << record->message << "\n";
    }
    record->done = true;
}

// Gets no request record, so it reports to stderr and changes no back-end state. It may also run
// during the last event pass in shutdown, once the device has been released.
void on_device_lost(const WGPUDevice*, WGPUDeviceLostReason reason, WGPUStringView message, void*,
                    void*) {
    std::cerr << kLogPrefix << "Device lost: " << to_string(message)
              << " (reason: " << static_cast<int>(reason) << ")\n";
}

// Sets done for a failed mapping as well, so wait_idle returns promptly instead of sitting out its
// timeout.
void on_fence_mapped(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*) {
    auto* record = static_cast<WGPUBackend::RequestRecord*>(userdata1);
    record->status = status;
    record->done = true;
}

}  // namespace

WGPUBackend::WGPUBackend() {
    // WebGPU timestamp queries resolve to nanoseconds, which fits a factor of 1.0 per tick.
    // request_device sets it again when a device is made.
    profiler_data_.timestamp_period = 1.0;
    system_font_dirs_ = {"/usr/share/fonts/truetype/dejavu/", "/usr/share/fonts/truetype/",
                         "/usr/local/share/fonts/"};
}

// Repeats harmlessly after an explicit shutdown, since that leaves the handles null.
WGPUBackend::~WGPUBackend() { shutdown(); }

// Callbacks receive the record's address as userdata. Each record is its own heap allocation, so
// that address stays valid when the vector grows and moves its pointers.
WGPUBackend::RequestRecord& WGPUBackend::new_request_record() {
    request_records_.push_back(std::make_unique<RequestRecord>());
    return *request_records_.back();
}

// Pumps events until the record's callback has run or the timeout passes. Events are processed
// before done is tested, and done before the deadline, so even a zero timeout gets one full pass
// and a callback arriving on the last pass counts as success. After a false result the request is
// still pending and may write to the record later.
bool WGPUBackend::wait_until(const RequestRecord& record, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (instance_) wgpuInstanceProcessEvents(instance_);
        if (record.done) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Yields between passes so that waiting does not keep a core busy, at the cost of up to
        // about 0.2 ms of extra latency.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Blocks until the GPU has finished the submitted work, for at most five seconds. It returns at
// once without a device, queue or instance, so resize paths can call it at any stage. The fence
// buffer is made on first use and kept until shutdown.
void WGPUBackend::wait_idle() {
    if (!device_ || !queue_ || !instance_) return;
    // Mapping a buffer completes only after all work submitted before it, so a tiny map-read
    // buffer serves as the fence.
    if (!fence_buffer_) {
        WGPUBufferDescriptor desc{};
        desc.label = label("zentra_fence");
        desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
        // Mapped ranges must be a multiple of 4 bytes, which makes this the smallest usable
        // buffer. Its contents are not read.
        desc.size = 4;
        fence_buffer_ = wgpuDeviceCreateBuffer(device_, &desc);
        if (!fence_buffer_) return;
    }
    RequestRecord& record = new_request_record();
    WGPUBufferMapCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = on_fence_mapped;
    info.userdata1 = &record;
    wgpuBufferMapAsync(fence_buffer_, WGPUMapMode_Read, 0, 4, info);
    // On success the buffer is unmapped so that the next call can map it again, and the record
    // just added is dropped from the back; this relies on no callback adding a record during the
    // wait. On a timeout the record is kept, because the late callback would otherwise write
    // through a dangling pointer.
    if (wait_until(record, std::chrono::seconds(5))) {
        wgpuBufferUnmap(fence_buffer_);
        request_records_.pop_back();
    }
}

// Limits the upper end only. Zero passes through, and callers treat it as a size that cannot be
// drawn.
std::uint32_t WGPUBackend::clamp_dimension(std::uint32_t value) {
    if (value <= kMaxTextureDimension) return value;
    std::cout << kLogPrefix << "Clamping dimension " << value << " to texture limit "
              << kMaxTextureDimension << "\n";
    return kMaxTextureDimension;
}

// Without a window the result holds just a size, which makes init choose offscreen rendering. With
// one, the lambda keeps the raw window pointer, so the window must outlive the back end's use of
// the target; shutdown drops it.
SurfaceTarget surface_for_window(GLFWwindow* window, int width, int height) {
    SurfaceTarget target;
    target.width = width;
    target.height = height;
    if (window == nullptr) return target;
    target.x11_display = glfwGetX11Display();
    target.x11_window = static_cast<std::uint64_t>(glfwGetX11Window(window));
    target.framebuffer_size = [window](int* w, int* h) { glfwGetFramebufferSize(window, w, h); };
    return target;
}

void WGPUBackend::init(GLFWwindow* window, int width, int height) {
    init(surface_for_window(window, width, height));
}

// Builds everything in dependency order: instance, surface, adapter, device, then the objects made
// from the device. A failing step throws and leaves the earlier handles in their members, where
// shutdown releases them.
void WGPUBackend::init(const SurfaceTarget& target) {
    target_ = target;
    const int width = target.width, height = target.height;
    // Negative sizes become 0 before the unsigned cast. Otherwise -1 would turn into 4294967295
    // and be clamped to the texture limit instead of being treated as empty.
    width_ = clamp_dimension(static_cast<std::uint32_t>(std::max(width, 0)));
    height_ = clamp_dimension(static_cast<std::uint32_t>(std::max(height, 0)));
    std::cout << kLogPrefix << "Initializing wgpu backend...\n";
    // Reading the atlases takes as long as making the device and the pipelines: side by side.
    start_font_atlas_loading();

    WGPUInstanceDescriptor instance_desc{};
    instance_ = wgpuCreateInstance(&instance_desc);
    if (!instance_) throw std::runtime_error("Failed to create wgpu instance");
    std::cout << kLogPrefix << "Instance created\n";

    // Both parts are needed: a display connection and a window id, where 0 is X11's value for no
    // window.
    if (target_.x11_display != nullptr && target_.x11_window != 0) {
        WGPUSurfaceSourceXlibWindow source{};
        source.chain.sType = WGPUSType_SurfaceSourceXlibWindow;
        source.display = target_.x11_display;
        source.window = target_.x11_window;
        WGPUSurfaceDescriptor surface_desc{};
        surface_desc.nextInChain = &source.chain;
        surface_desc.label = no_label();
        surface_ = wgpuInstanceCreateSurface(instance_, &surface_desc);
        if (!surface_) throw std::runtime_error("Failed to create wgpu surface");
        std::cout << kLogPrefix << "Surface created\n";
    } else {
        // Headless: frames are drawn into an offscreen target of the requested size.
        offscreen_target_ = true;
        std::cout << kLogPrefix << "No window: rendering offscreen\n";
    }

    // The surface has to exist by now, as the adapter is requested to be compatible with it.
    // request_device then settles the surface format and the offscreen mode, which
    // configure_surface and the pipelines depend on.
    request_adapter();
    request_device();

    configure_surface();

    shader_module_ = create_shader_module("ui_primitive_shader", kUiShaderSource);
    if (!shader_module_) throw std::runtime_error("Failed to create shader module");
    std::cout << kLogPrefix << "Shader module created\n";

    create_render_pipeline();

    WGPUBufferDescriptor uniform_desc{};
    uniform_desc.label = no_label();
    uniform_desc.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    uniform_desc.size = 64;
    uniform_buffer_ = wgpuDeviceCreateBuffer(device_, &uniform_desc);
    if (!uniform_buffer_) throw std::runtime_error("Failed to create uniform buffer");
    update_uniforms();
    std::cout << kLogPrefix << "Uniform buffer created\n";

    create_vertex_buffer(0, kInitialVertexCapacity);

    load_font_atlases();

    // These checks guard the bind group, which refers to the uniform buffer, the font texture and
    // both samplers. Everything it needs has to be in place by this point.
    if (!uniform_buffer_)
        throw std::runtime_error("Uniform buffer must be created before bind group");
    if (!font_texture_view_ || !font_sampler_)
        throw std::runtime_error("Font texture and sampler must be created before bind group");
    if (!placeholder_view_ || !user_sampler_)
        throw std::runtime_error(
            "Placeholder texture and sampler must be created before bind group");
    default_bind_group_ = create_bind_group(placeholder_view_);
    if (!default_bind_group_) throw std::runtime_error("Failed to create default bind group");
    std::cout << kLogPrefix << "Default bind group created\n";

    create_depth_texture();

    // The window's framebuffer can differ from the size asked for. On a display scaled by two, a
    // request for 800x600 may give 1600x1200 pixels, so the surface and the uniforms are redone
    // with the real size before the first frame.
    if (target_.framebuffer_size) {
        int fb_width = 0;
        int fb_height = 0;
        target_.framebuffer_size(&fb_width, &fb_height);
        const std::uint32_t w = clamp_dimension(static_cast<std::uint32_t>(std::max(fb_width, 0)));
        const std::uint32_t h = clamp_dimension(static_cast<std::uint32_t>(std::max(fb_height, 0)));
        if (w != width_ || h != height_) {
            std::cout << kLogPrefix << "Adjusting for actual framebuffer size: " << w << "x" << h
                      << "\n";
            width_ = w;
            height_ = h;
            configure_surface();
            update_uniforms();
        }
    }

    std::cout << kLogPrefix << "Resize callbacks DISABLED (using polling)\n";
    std::cout << kLogPrefix << "Initialization complete!\n";
    std::cout << kLogPrefix << "Backend: " << get_backend_name() << "\n";
    std::cout << kLogPrefix << "Device: " << get_adapter_name() << "\n";
}

// Tries the attempts in turn and keeps the first usable adapter. A timeout, a failed request,
// unreadable adapter info or a Null adapter moves on to the next attempt, and an adapter that was
// obtained but rejected is released first. It throws when both attempts are used up.
void WGPUBackend::request_adapter() {
    // First the high-performance default (a machine with a GPU), then the OpenGL ES adapter at
    // compatibility level (Mesa's software rasteriser on machines without one). Dawn's Null
    // adapter draws nothing and is never taken.
    struct Attempt {
        WGPUFeatureLevel level;
        WGPUBackendType backend;
    };
    const Attempt attempts[] = {
        {WGPUFeatureLevel_Undefined, WGPUBackendType_Undefined},
        {WGPUFeatureLevel_Compatibility, WGPUBackendType_OpenGLES},
    };
    for (const Attempt& attempt : attempts) {
        WGPURequestAdapterOptions options{};
        options.featureLevel = attempt.level;
        options.powerPreference = WGPUPowerPreference_HighPerformance;
        options.forceFallbackAdapter = 0;
        options.backendType = attempt.backend;
        // Null when headless, which puts no surface constraint on the choice.
        options.compatibleSurface = surface_;

        RequestRecord& record = new_request_record();
        WGPURequestAdapterCallbackInfo info{};
        info.mode = WGPUCallbackMode_AllowProcessEvents;
        info.callback = on_adapter_received;
        info.userdata1 = &record;
        wgpuInstanceRequestAdapter(instance_, &options, info);
        if (!wait_until(record, request_timeout_)) {
            std::cerr << kLogPrefix << "Adapter request timed out\n";
            continue;
        }
        auto* adapter = static_cast<WGPUAdapter>(record.handle);
        if (!adapter) continue;

        WGPUAdapterInfo adapter_info{};
        if (wgpuAdapterGetInfo(adapter, &adapter_info) != WGPUStatus_Success) {
            wgpuAdapterRelease(adapter);
            continue;
        }
        // The backend type and the name are copied out before the info members are freed, because
        // the name's string view points into memory that the free call gives back.
        const bool is_null = adapter_info.backendType == WGPUBackendType_Null;
        const std::string name = to_string(adapter_info.device);
        wgpuAdapterInfoFreeMembers(adapter_info);
        if (is_null) {
            wgpuAdapterRelease(adapter);
            continue;
        }
        adapter_ = adapter;
        // Records which attempt won, so it is true just for the OpenGL ES adapter at compatibility
        // level.
        compatibility_mode_ = attempt.level == WGPUFeatureLevel_Compatibility;
        adapter_name_ = name.empty() ? "Unknown" : name;
        backend_name_ = "wgpu";
        std::cout << kLogPrefix << "Adapter obtained\n";
        return;
    }
    throw std::runtime_error("Failed to get wgpu adapter");
}

// Gets the device and its queue, then asks the surface what it supports. The results are
// surface_format_, offscreen_target_ and frame_readable_, which configure_surface turns into a
// configuration.
void WGPUBackend::request_device() {
    const WGPUFeatureName timestamp = WGPUFeatureName_TimestampQuery;
    // Requiring a feature that the adapter lacks makes the device request fail, so timestamps are
    // asked for only when the adapter offers them.
    const bool want_timestamps = wgpuAdapterHasFeature(adapter_, timestamp) != 0;

    WGPUDeviceDescriptor desc{};
    desc.label = label("zentra_device");
    desc.requiredFeatureCount = want_timestamps ? 1 : 0;
    desc.requiredFeatures = want_timestamps ? &timestamp : nullptr;
    // Null requests the default limits rather than the adapter's maximum ones.
    desc.requiredLimits = nullptr;
    desc.defaultQueue.label = no_label();
    desc.deviceLostCallbackInfo.mode = WGPUCallbackMode_AllowProcessEvents;
    desc.deviceLostCallbackInfo.callback = on_device_lost;
    desc.uncapturedErrorCallbackInfo.callback = wgpu_uncaptured_error;
    // The error callback gets this object's address, so the back end must stay at the same address
    // while the device exists.
    desc.uncapturedErrorCallbackInfo.userdata1 = this;

    RequestRecord& record = new_request_record();
    WGPURequestDeviceCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = on_device_received;
    info.userdata1 = &record;
    wgpuAdapterRequestDevice(adapter_, &desc, info);
    // The return value can be ignored: after a timeout as after a failure, handle is still null
    // and the check below throws.
    wait_until(record, request_timeout_);
    device_ = static_cast<WGPUDevice>(record.handle);
    if (!device_) throw std::runtime_error("Failed to get wgpu device");
    queue_ = wgpuDeviceGetQueue(device_);
    if (!queue_) throw std::runtime_error("Failed to get device queue");
    timestamps_supported_ = wgpuDeviceHasFeature(device_, timestamp) != 0;
    profiler_data_.timestamp_period = 1.0;
    std::cout << kLogPrefix << "Device obtained (timestamps: "
              << (timestamps_supported_ ? "supported" : "not supported") << ")\n";

    if (surface_) {
        // Screenshots copy from the frame's texture: configure the surface for copies when it
        // allows that, else draw into an offscreen target that is copied to the surface.
        WGPUSurfaceCapabilities caps{};
        // The surface's copy uses decide how frames are drawn. With CopySrc they go straight to
        // the surface and can be read back. With CopyDst alone they go to the offscreen target and
        // are copied over. With neither they go straight to the surface and cannot be read.
        if (wgpuSurfaceGetCapabilities(surface_, adapter_, &caps) == WGPUStatus_Success) {
            const bool copy_src = (caps.usages & WGPUTextureUsage_CopySrc) != 0;
            const bool copy_dst = (caps.usages & WGPUTextureUsage_CopyDst) != 0;
            // Without either copy use the frame goes straight to the surface and cannot be
            // read back.
            offscreen_target_ = !copy_src && copy_dst;
            frame_readable_ = copy_src || copy_dst;
            // BGRA when offered, else the surface's RGBA, else the 10-bit format of a display
            // of 30-bit colour depth: the pipelines draw in that format.
            bool has_bgra = false, has_rgba = false, has_rgb10a2 = false;
            for (std::size_t i = 0; i < caps.formatCount; ++i) {
                has_bgra = has_bgra || caps.formats[i] == WGPUTextureFormat_BGRA8Unorm;
                has_rgba = has_rgba || caps.formats[i] == WGPUTextureFormat_RGBA8Unorm;
                has_rgb10a2 = has_rgb10a2 || caps.formats[i] == WGPUTextureFormat_RGB10A2Unorm;
            }
            // When BGRA is offered, surface_format_ keeps the value it already has. A surface with
            // RGBA and 10-bit formats but no BGRA gets RGBA, because the 10-bit case also requires
            // that RGBA is missing.
            if (!has_bgra && has_rgba) surface_format_ = WGPUTextureFormat_RGBA8Unorm;
            if (!has_bgra && !has_rgba && has_rgb10a2)
                surface_format_ = WGPUTextureFormat_RGB10A2Unorm;
            wgpuSurfaceCapabilitiesFreeMembers(caps);
            // A display of 16-bit colour depth offers none of them: every frame would fail to
            // configure the surface and the window would stay black for good.
            if (!has_bgra && !has_rgba && !has_rgb10a2)
                throw std::runtime_error(
                    "The display offers no 8-bit-per-channel colour format to draw in (is its "
                    "colour depth 16 bits?); run the program on a display of 24-bit colour depth");
        } else {
            offscreen_target_ = false;
            frame_readable_ = false;
        }
    }
}

// Brings the surface, the offscreen target and the depth texture to width_ by height_. Callers set
// those two first, and call wait_idle beforehand when earlier frames may still use the old
// textures. A zero size returns early and leaves the previous configuration standing.
void WGPUBackend::configure_surface() {
    if (width_ == 0 || height_ == 0) {
        std::cout << kLogPrefix << "Skipping surface configuration (invalid size: " << width_ << "x"
                  << height_ << ")\n"
                  << std::flush;
        return;
    }
    if ((!surface_ && !offscreen_target_) || !device_) {
        std::cout << kLogPrefix << "Skipping surface configuration (no surface/device)\n"
                  << std::flush;
        return;
    }
    if (surface_) {
        if (surface_configured_) {
            wgpuSurfaceUnconfigure(surface_);
            surface_configured_ = false;
        }
        WGPUSurfaceConfiguration config{};
        config.device = device_;
        config.format = static_cast<WGPUTextureFormat>(surface_format_);
        config.usage = WGPUTextureUsage_RenderAttachment;
        // The extra use matches the direction of the copy: the surface receives the finished frame
        // when drawing offscreen, and is itself the source for read-back when drawing directly.
        if (frame_readable_)
            config.usage |= offscreen_target_ ? WGPUTextureUsage_CopyDst : WGPUTextureUsage_CopySrc;
        config.width = width_;
        config.height = height_;
        config.alphaMode = WGPUCompositeAlphaMode_Auto;
        // Fifo presents in step with the display's refresh and is the mode that WebGPU surfaces
        // are required to support.
        config.presentMode = WGPUPresentMode_Fifo;
        wgpuSurfaceConfigure(surface_, &config);
    }
    if (offscreen_target_) create_offscreen_target();
    // Set for headless rendering too, where there is no surface, because begin_frame and is_ready
    // take it to mean that frames can be drawn.
    surface_configured_ = true;
    create_depth_texture();
}

// Replaces the target with one of the current size. It uses the surface's format and size, since a
// texture-to-texture copy needs matching formats and an extent that fits both. If creation fails
// the view stays null, and begin_frame then skips the frame.
void WGPUBackend::create_offscreen_target() {
    if (offscreen_view_) wgpuTextureViewRelease(offscreen_view_);
    if (offscreen_texture_) wgpuTextureRelease(offscreen_texture_);
    offscreen_view_ = nullptr;
    offscreen_texture_ = nullptr;
    WGPUTextureDescriptor desc{};
    desc.label = label("offscreen_target");
    desc.usage = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width_, height_, 1};
    desc.format = static_cast<WGPUTextureFormat>(surface_format_);
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    offscreen_texture_ = wgpuDeviceCreateTexture(device_, &desc);
    if (offscreen_texture_) offscreen_view_ = wgpuTextureCreateView(offscreen_texture_, nullptr);
}

// The depth attachment must be the same size as the colour attachment in a render pass, so it is
// remade with every configuration. The old one is released first, which makes repeated calls
// harmless; for a zero size both handles stay null.
void WGPUBackend::create_depth_texture() {
    if (depth_view_) wgpuTextureViewRelease(depth_view_);
    if (depth_texture_) wgpuTextureRelease(depth_texture_);
    depth_view_ = nullptr;
    depth_texture_ = nullptr;
    if (width_ == 0 || height_ == 0 || !device_) return;
    WGPUTextureDescriptor desc{};
    desc.label = label("depth_texture");
    desc.usage = WGPUTextureUsage_RenderAttachment;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width_, height_, 1};
    desc.format = WGPUTextureFormat_Depth32Float;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    depth_texture_ = wgpuDeviceCreateTexture(device_, &desc);
    if (depth_texture_) depth_view_ = wgpuTextureCreateView(depth_texture_, nullptr);
}

// Either pointer may be null when the caller wants one value. A resize still waiting for the next
// frame is not reflected here.
void WGPUBackend::get_size(int* width, int* height) {
    if (width) *width = static_cast<int>(width_);
    if (height) *height = static_cast<int>(height_);
}

bool WGPUBackend::is_ready() const {
    return surface_configured_ && device_ && width_ != 0 && height_ != 0;
}

// The device check also covers the instance: init creates the instance before the device, and
// shutdown clears the device first.
bool WGPUBackend::poll() {
    if (!device_) return false;
    wgpuInstanceProcessEvents(instance_);
    return true;
}

// Applies a postponed resize, follows the window's current framebuffer size, then obtains the
// texture to draw into. When no frame can be drawn, surface_view_ is left null; render tests it
// and returns, so callers may go through render and end_frame regardless.
void WGPUBackend::begin_frame() {
    if (pending_resize_) {
        pending_resize_ = false;
        // A postponed size equal to the current one is dropped, which avoids a GPU wait and a
        // reconfiguration for nothing.
        if (pending_width_ != 0 && pending_height_ != 0 &&
            (pending_width_ != width_ || pending_height_ != height_)) {
            width_ = pending_width_;
            height_ = pending_height_;
            // The GPU may still be using the textures that configure_surface is about to replace.
            wait_idle();
            configure_surface();
            update_uniforms();
        }
    }
    if (target_.framebuffer_size) {
        int fb_width = 0;
        int fb_height = 0;
        target_.framebuffer_size(&fb_width, &fb_height);
        const std::uint32_t w = clamp_dimension(static_cast<std::uint32_t>(std::max(fb_width, 0)));
        const std::uint32_t h = clamp_dimension(static_cast<std::uint32_t>(std::max(fb_height, 0)));
        // A framebuffer of zero size, as for a minimised window, is ignored and the last real size
        // stays in force.
        if (w != 0 && h != 0 && (w != width_ || h != height_)) resize_surface(w, h);
    }
    if (!device_ || !surface_configured_) return;

    frame_in_progress_ = true;
    if (offscreen_target_) {
        // The offscreen target stays owned by the back end; end_frame copies it to the surface.
        surface_texture_ = offscreen_texture_;
        surface_view_ = offscreen_view_;
        if (!surface_view_) {
            std::cout << kLogPrefix << "Failed to create texture view - skipping frame\n";
            surface_texture_ = nullptr;
            frame_in_progress_ = false;
        }
        return;
    }

    WGPUSurfaceTexture acquired{};
    wgpuSurfaceGetCurrentTexture(surface_, &acquired);
    // A suboptimal texture can still be drawn to and presented, so it is not a reason to skip the
    // frame.
    if (acquired.status == WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal ||
        acquired.status == WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal) {
        surface_texture_ = acquired.texture;
        if (!surface_texture_) {
            std::cout << kLogPrefix << "Got null texture from surface - skipping frame\n";
            surface_view_ = nullptr;
            frame_in_progress_ = false;
            return;
        }
        surface_view_ = wgpuTextureCreateView(surface_texture_, nullptr);
        if (!surface_view_) {
            std::cout << kLogPrefix << "Failed to create texture view - skipping frame\n";
            wgpuTextureRelease(surface_texture_);
            surface_texture_ = nullptr;
            frame_in_progress_ = false;
        }
        return;
    }
    std::cout << kLogPrefix << "Surface texture status: " << static_cast<int>(acquired.status)
              << " - reconfiguring surface and skipping frame\n";
    // The texture is given up before reconfiguring, since it belongs to the old configuration.
    // This frame is lost, and the next begin_frame tries again with the new configuration.
    if (acquired.texture) wgpuTextureRelease(acquired.texture);
    configure_surface();
    surface_texture_ = nullptr;
    surface_view_ = nullptr;
    frame_in_progress_ = false;
}

// Shows the frame, drops the references to its texture and waits for the GPU. After a skipped
// frame surface_texture_ is null, and just the in-progress flag is cleared.
void WGPUBackend::end_frame() {
    if (surface_texture_) {
        if (offscreen_target_) {
            // These are borrowed copies of the offscreen handles, so they are cleared without a
            // release.
            surface_texture_ = nullptr;
            surface_view_ = nullptr;
            // Headless rendering skips the copy, and the picture stays in the offscreen texture.
            if (surface_) {
                WGPUSurfaceTexture acquired{};
                wgpuSurfaceGetCurrentTexture(surface_, &acquired);
                // If the surface gives no usable texture, this frame is not shown, but the
                // offscreen texture still holds it.
                const bool ok =
                    acquired.status == WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal ||
                    acquired.status == WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal;
                if (ok && acquired.texture) {
                    WGPUCommandEncoderDescriptor enc_desc{};
                    enc_desc.label = label("present_copy_encoder");
                    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device_, &enc_desc);
                    WGPUTexelCopyTextureInfo src{};
                    src.texture = offscreen_texture_;
                    src.aspect = WGPUTextureAspect_All;
                    WGPUTexelCopyTextureInfo dst{};
                    dst.texture = acquired.texture;
                    dst.aspect = WGPUTextureAspect_All;
                    // The size cannot have changed since begin_frame, because resizes during a
                    // frame are postponed. The extent therefore still matches both textures.
                    WGPUExtent3D extent{width_, height_, 1};
                    wgpuCommandEncoderCopyTextureToTexture(encoder, &src, &dst, &extent);
                    WGPUCommandBufferDescriptor cmd_desc{};
                    cmd_desc.label = no_label();
                    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, &cmd_desc);
                    wgpuQueueSubmit(queue_, 1, &commands);
                    wgpuCommandBufferRelease(commands);
                    wgpuCommandEncoderRelease(encoder);
                    wgpuSurfacePresent(surface_);
                }
                if (acquired.texture) wgpuTextureRelease(acquired.texture);
            }
            if (profiler_enabled_ && timestamp_read_buffer_) read_gpu_timings();
        } else {
            // Presenting comes before the release, as the surface's current texture is what gets
            // presented.
            wgpuSurfacePresent(surface_);
            if (profiler_enabled_ && timestamp_read_buffer_) read_gpu_timings();
            if (surface_view_) wgpuTextureViewRelease(surface_view_);
            wgpuTextureRelease(surface_texture_);
            surface_view_ = nullptr;
            surface_texture_ = nullptr;
        }
        // Keeps the CPU from running ahead: the next frame starts once the GPU has finished this
        // one, or after the fence times out.
        wait_idle();
    }
    frame_in_progress_ = false;
}

// The offset is ignored; just the size matters. During a frame the size is stored for the next
// begin_frame, and a later call overwrites it: 800x600 followed by 1024x768 in one frame leads to
// a single resize, to 1024x768.
void WGPUBackend::set_viewport(int /*x*/, int /*y*/, int width, int height) {
    const std::uint32_t w = clamp_dimension(static_cast<std::uint32_t>(std::max(width, 0)));
    const std::uint32_t h = clamp_dimension(static_cast<std::uint32_t>(std::max(height, 0)));
    if (w == 0 || h == 0) return;
    if (frame_in_progress_) {
        pending_width_ = w;
        pending_height_ = h;
        pending_resize_ = true;
        return;
    }
    resize_surface(w, h);
}

// Changes the size at once, or stores it for the next begin_frame while a frame is in progress,
// because the frame's textures are then in use. A zero size is ignored.
void WGPUBackend::resize_surface(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || !device_ || (!surface_ && !offscreen_target_)) return;
    if (frame_in_progress_) {
        pending_width_ = width;
        pending_height_ = height;
        pending_resize_ = true;
        return;
    }
    wait_idle();
    // Directly acquired frame textures are owned here and released. In offscreen mode the two
    // members are borrowed handles, and create_offscreen_target releases the real ones.
    if (!offscreen_target_) {
        if (surface_view_) wgpuTextureViewRelease(surface_view_);
        if (surface_texture_) wgpuTextureRelease(surface_texture_);
    }
    surface_view_ = nullptr;
    surface_texture_ = nullptr;
    wait_idle();
    // The new size has to be stored first: configure_surface sizes the textures from it, and
    // update_uniforms runs after it.
    width_ = width;
    height_ = height;
    configure_surface();
    wait_idle();
    update_uniforms();
    std::cout << kLogPrefix << "Resize complete: " << width_ << "x" << height_ << "\n"
              << std::flush;
}

// Clears each handle after releasing it, so a second call does nothing. The capacities and the
// slot count go back to 0 with the buffers, as they would otherwise claim room that no longer
// exists.
void WGPUBackend::release_mesh_resources() {
    if (mesh_bind_group_) wgpuBindGroupRelease(mesh_bind_group_);
    if (mesh_uniform_buffer_) wgpuBufferRelease(mesh_uniform_buffer_);
    if (mesh_index_buffer_) wgpuBufferRelease(mesh_index_buffer_);
    if (mesh_vertex_buffer_) wgpuBufferRelease(mesh_vertex_buffer_);
    if (mesh_pipeline_) wgpuRenderPipelineRelease(mesh_pipeline_);
    if (mesh_pipeline_layout_) wgpuPipelineLayoutRelease(mesh_pipeline_layout_);
    if (mesh_bind_group_layout_) wgpuBindGroupLayoutRelease(mesh_bind_group_layout_);
    if (mesh_shader_module_) wgpuShaderModuleRelease(mesh_shader_module_);
    mesh_bind_group_ = nullptr;
    mesh_uniform_buffer_ = nullptr;
    mesh_index_buffer_ = nullptr;
    mesh_vertex_buffer_ = nullptr;
    mesh_pipeline_ = nullptr;
    mesh_pipeline_layout_ = nullptr;
    mesh_bind_group_layout_ = nullptr;
    mesh_shader_module_ = nullptr;
    mesh_vertex_capacity_ = 0;
    mesh_index_capacity_ = 0;
    mesh_uniform_slots_ = 0;
}

// Turns the draw list into vertices and batches, then encodes them into the view from begin_frame.
// The meshes are passed on as pointers into the draw list, so the list must stay unchanged until
// encode_frame returns.
void WGPUBackend::render(const paint::DrawList& draw_list) {
    if (!surface_view_) return;
    // Meshes with at least one vertex and one triangle, in command order over the layers.
    std::vector<const paint::Mesh3D*> meshes;
    for (std::size_t layer = 0; layer < paint::DrawList::kLayerCount; ++layer) {
        for (const paint::DrawCommand& cmd : draw_list.layer(layer)) {
            // Null for a command of another kind, which the next test skips along with meshes that
            // have fewer than three indices.
            const auto* mesh = std::get_if<paint::Mesh3D>(&cmd);
            if (mesh && !mesh->vertices.empty() && mesh->indices.size() >= 3)
                meshes.push_back(mesh);
        }
    }
    // Fonts come before vertex generation, which reads them through the pointer to font_set_.
    ensure_fonts_of(draw_list);
    render::VertexSource source;
    source.fonts = &font_set_;
    source.surface_width = width_;
    source.surface_height = height_;
    render::generate_vertices_parallel(draw_list, source, frame_data_);
    encode_frame(frame_data_.vertices, frame_data_.batches, meshes, frame_data_.placements);
}

// Releases objects roughly in reverse order of use: resources and pipelines first, then the queue,
// device, adapter, surface and instance. It copes with a partly finished init, since null handles
// are skipped.
void WGPUBackend::shutdown() {
    // Forget the window, so that a later shutdown (the destructor's) does not touch a window
    // the application may have destroyed meanwhile.
    target_ = SurfaceTarget{};
    release_profiler_resources();

    // Releases a handle that may be null and clears it, so a second shutdown is harmless.
    auto release = [](auto& handle, auto release_fn) {
        if (handle) release_fn(handle);
        handle = nullptr;
    };

    release_mesh_resources();

    release(depth_view_, wgpuTextureViewRelease);
    release(depth_texture_, wgpuTextureRelease);

    for (WGPUBuffer& buffer : vertex_buffers_) release(buffer, wgpuBufferRelease);
    vertex_buffers_.clear();
    vertex_capacities_.clear();
    release(uniform_buffer_, wgpuBufferRelease);

    for (auto& [id, tex] : textures_) {
        release(tex.bind_group, wgpuBindGroupRelease);
        release(tex.view, wgpuTextureViewRelease);
        release(tex.texture, wgpuTextureRelease);
    }
    textures_.clear();
    replaced_texture_id_ = 0;

    release(default_bind_group_, wgpuBindGroupRelease);
    release(placeholder_view_, wgpuTextureViewRelease);
    release(placeholder_texture_, wgpuTextureRelease);
    release(user_sampler_, wgpuSamplerRelease);
    release(font_sampler_, wgpuSamplerRelease);
    release(font_texture_view_, wgpuTextureViewRelease);
    release(font_texture_, wgpuTextureRelease);

    for (auto& [id, mesh] : retained_meshes_) release_retained(mesh);
    retained_meshes_.clear();
    release(placement_buffer_, wgpuBufferRelease);
    placement_capacity_ = 0;

    release(bind_group_layout_, wgpuBindGroupLayoutRelease);
    for (auto& set : family_pipelines_)
        for (WGPURenderPipeline& p : set) release(p, wgpuRenderPipelineRelease);
    // Clears the failure marks along with the pipelines they belong to, so that a later init
    // starts without them.
    for (auto& set : family_failed_)
        for (bool& f : set) f = false;
    // Cleared without a release, because the pipelines are released through family_pipelines_
    // above.
    pipeline_ = nullptr;
    release(pipeline_layout_, wgpuPipelineLayoutRelease);
    release(shader_module_, wgpuShaderModuleRelease);

    // In offscreen mode these two may hold the same handles as offscreen_view_ and
    // offscreen_texture_. Releasing them here as well would drop one reference twice.
    if (offscreen_target_) {
        surface_view_ = nullptr;
        surface_texture_ = nullptr;
    } else {
        release(surface_view_, wgpuTextureViewRelease);
        release(surface_texture_, wgpuTextureRelease);
    }
    release(offscreen_view_, wgpuTextureViewRelease);
    release(offscreen_texture_, wgpuTextureRelease);
    release(fence_buffer_, wgpuBufferRelease);

    // Noted before the instance is cleared, so that the destructor does not log a second shutdown
    // after an explicit one.
    const bool had_objects = instance_ != nullptr;
    if (queue_) wgpuQueueRelease(queue_);
    queue_ = nullptr;
    // surface_configured_ is also true when headless, hence the separate test for a surface.
    // Unconfiguring comes first, while the device named in the configuration is still held.
    if (surface_ && surface_configured_) wgpuSurfaceUnconfigure(surface_);
    surface_configured_ = false;
    if (device_) wgpuDeviceRelease(device_);
    device_ = nullptr;
    if (adapter_) wgpuAdapterRelease(adapter_);
    adapter_ = nullptr;
    if (surface_) wgpuSurfaceRelease(surface_);
    surface_ = nullptr;
    if (instance_) {
        // Let callbacks of released objects run while their records still exist.
        wgpuInstanceProcessEvents(instance_);
        wgpuInstanceRelease(instance_);
    }
    instance_ = nullptr;
    frame_in_progress_ = false;
    if (had_objects) std::cout << kLogPrefix << "Shutdown complete\n";
}

}  // namespace zentra::backend
