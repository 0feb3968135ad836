// WebGPU back end: the texture registry, screenshot read-back, GPU timing, text metrics and the
// back-end factory.

#include <cstring>
#include <stdexcept>
#include <string>

#include "backend/wgpu_internal.hpp"
#include "zentra/core/context.hpp"

namespace zentra::backend {

using namespace wgpu_detail;

namespace {

void on_buffer_mapped(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*) {
    auto* record = static_cast<WGPUBackend::RequestRecord*>(userdata1);
    record->status = status;
    record->done = true;
}

}  // namespace

std::unique_ptr<Backend> create_backend(const char* name) {
    const std::string n = name ? name : "";
    if (n == "wgpu") return std::make_unique<WGPUBackend>();
    if (n == "opengl")
        throw std::runtime_error("OpenGL backend not yet implemented - use 'wgpu' for now");
    if (n == "dx11")
        throw std::runtime_error("DirectX 11 backend not yet implemented - use 'wgpu' for now");
    throw std::runtime_error("Unknown backend type: " + n);
}

std::uint32_t WGPUBackend::register_texture(const std::uint8_t* rgba, std::uint32_t width,
                                            std::uint32_t height) {
    if (!device_ || !queue_ || !rgba || width == 0 || height == 0) return 0;
    WGPUTextureDescriptor desc{};
    desc.label = label("registered_texture");
    desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width, height, 1};
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    WGPUTexture texture = wgpuDeviceCreateTexture(device_, &desc);
    if (!texture) return 0;

    WGPUTexelCopyTextureInfo dst{};
    dst.texture = texture;
    dst.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout{0, width * 4, height};
    WGPUExtent3D extent{width, height, 1};
    wgpuQueueWriteTexture(queue_, &dst, rgba, static_cast<std::size_t>(width) * height * 4, &layout,
                          &extent);

    WGPUTextureViewDescriptor view_desc{};
    view_desc.label = no_label();
    view_desc.format = WGPUTextureFormat_RGBA8Unorm;
    view_desc.dimension = WGPUTextureViewDimension_2D;
    view_desc.mipLevelCount = 1;
    view_desc.arrayLayerCount = 1;
    view_desc.aspect = WGPUTextureAspect_All;
    WGPUTextureView view = wgpuTextureCreateView(texture, &view_desc);
    if (!view) {
        wgpuTextureRelease(texture);
        return 0;
    }
    WGPUBindGroup group = create_bind_group(view);
    if (!group) {
        wgpuTextureViewRelease(view);
        wgpuTextureRelease(texture);
        return 0;
    }
    const std::uint32_t id = next_texture_id_++;
    textures_[id] = RegisteredTexture{texture, view, group, width, height};
    return id;
}

void WGPUBackend::release_texture(std::uint32_t texture_id) {
    auto it = textures_.find(texture_id);
    if (it == textures_.end()) return;
    RegisteredTexture& tex = it->second;
    if (tex.bind_group) wgpuBindGroupRelease(tex.bind_group);
    if (tex.view) wgpuTextureViewRelease(tex.view);
    if (tex.texture) wgpuTextureRelease(tex.texture);
    textures_.erase(it);
    if (texture_id == replaced_texture_id_) replaced_texture_id_ = 0;
}

std::uint32_t WGPUBackend::replace_texture(const std::uint8_t* rgba, std::uint32_t width,
                                           std::uint32_t height) {
    if (replaced_texture_id_ != 0) release_texture(replaced_texture_id_);
    const std::uint32_t id = register_texture(rgba, width, height);
    replaced_texture_id_ = id;
    return id;
}

void WGPUBackend::release_replaced_texture() {
    if (replaced_texture_id_ == 0) return;
    release_texture(replaced_texture_id_);
    replaced_texture_id_ = 0;
}

bool WGPUBackend::capture_screenshot(Image& out) {
    if (!device_ || !surface_texture_ || !frame_in_progress_ || width_ == 0 || height_ == 0 ||
        !frame_readable_)
        return false;
    const std::uint32_t pitch = (width_ * 4 + 255) / 256 * 256;
    const std::uint64_t size = static_cast<std::uint64_t>(pitch) * height_;
    WGPUBufferDescriptor buf_desc{};
    buf_desc.label = label("screenshot_readback");
    buf_desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    buf_desc.size = size;
    WGPUBuffer buffer = wgpuDeviceCreateBuffer(device_, &buf_desc);
    if (!buffer) return false;

    WGPUCommandEncoderDescriptor enc_desc{};
    enc_desc.label = label("screenshot_encoder");
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device_, &enc_desc);
    WGPUTexelCopyTextureInfo src{};
    src.texture = surface_texture_;
    src.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo dst{};
    dst.layout = {0, pitch, height_};
    dst.buffer = buffer;
    WGPUExtent3D extent{width_, height_, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder, &src, &dst, &extent);
    WGPUCommandBufferDescriptor cmd_desc{};
    cmd_desc.label = label("screenshot_cmd");
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, &cmd_desc);
    wgpuQueueSubmit(queue_, 1, &commands);
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);

    RequestRecord& record = new_request_record();
    WGPUBufferMapCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = on_buffer_mapped;
    info.userdata1 = &record;
    wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, size, info);
    const bool mapped = wait_until(record, std::chrono::seconds(10));

    bool result = false;
    if (mapped && record.status == WGPUMapAsyncStatus_Success) {
        const auto* data =
            static_cast<const std::uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, size));
        if (data) {
            out.width = width_;
            out.height = height_;
            out.pixels.resize(static_cast<std::size_t>(width_) * height_ * 4);
            const bool bgra = surface_format_ == WGPUTextureFormat_BGRA8Unorm;
            for (std::uint32_t y = 0; y < height_; ++y) {
                const std::uint8_t* row = data + static_cast<std::size_t>(y) * pitch;
                std::uint8_t* dst_row =
                    out.pixels.data() + static_cast<std::size_t>(y) * width_ * 4;
                for (std::uint32_t x = 0; x < width_; ++x) {
                    // The image is RGBA; a BGRA target has red and blue swapped.
                    dst_row[x * 4 + 0] = row[x * 4 + (bgra ? 2 : 0)];
                    dst_row[x * 4 + 1] = row[x * 4 + 1];
                    dst_row[x * 4 + 2] = row[x * 4 + (bgra ? 0 : 2)];
                    dst_row[x * 4 + 3] = row[x * 4 + 3];
                }
            }
            result = true;
        }
    }
    wgpuBufferUnmap(buffer);
    wgpuBufferRelease(buffer);
    if (mapped) request_records_.pop_back();
    return result;
}

const GpuProfilerData* WGPUBackend::get_gpu_profiler_data() const {
    return profiler_enabled_ ? &profiler_data_ : nullptr;
}

void WGPUBackend::set_gpu_profiler_enabled(bool enabled) {
    if (enabled && !profiler_enabled_) {
        if (timestamps_supported_ && !timestamp_query_set_ && device_) {
            WGPUQuerySetDescriptor qs_desc{};
            qs_desc.label = label("zentra_timestamp_queries");
            qs_desc.type = WGPUQueryType_Timestamp;
            qs_desc.count = 2;
            timestamp_query_set_ = wgpuDeviceCreateQuerySet(device_, &qs_desc);
            if (!timestamp_query_set_) {
                std::cout << kLogPrefix << "Failed to create timestamp query set\n";
            } else {
                WGPUBufferDescriptor resolve_desc{};
                resolve_desc.label = label("zentra_timestamp_resolve");
                resolve_desc.usage = WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc;
                resolve_desc.size = 16;
                timestamp_resolve_buffer_ = wgpuDeviceCreateBuffer(device_, &resolve_desc);
                if (!timestamp_resolve_buffer_) {
                    std::cout << kLogPrefix << "Failed to create timestamp resolve buffer\n";
                } else {
                    WGPUBufferDescriptor read_desc{};
                    read_desc.label = label("zentra_timestamp_read");
                    read_desc.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
                    read_desc.size = 16;
                    timestamp_read_buffer_ = wgpuDeviceCreateBuffer(device_, &read_desc);
                    if (!timestamp_read_buffer_)
                        std::cout << kLogPrefix << "Failed to create timestamp read buffer\n";
                    else
                        std::cout << kLogPrefix << "GPU profiler resources created\n";
                }
            }
        }
        profiler_data_.timings.resize(GpuProfilerData::kRingSize);
        profiler_data_.timestamps_supported = timestamps_supported_;
        profiler_data_.adapter_name = adapter_name_;
    } else if (!enabled && profiler_enabled_) {
        release_profiler_resources();
    }
    profiler_enabled_ = enabled;
}

void WGPUBackend::release_profiler_resources() {
    if (timestamp_read_buffer_) {
        if (map_pending_) wgpuBufferUnmap(timestamp_read_buffer_);
        wgpuBufferRelease(timestamp_read_buffer_);
    }
    map_pending_ = false;
    timestamp_read_buffer_ = nullptr;
    if (timestamp_resolve_buffer_) wgpuBufferRelease(timestamp_resolve_buffer_);
    timestamp_resolve_buffer_ = nullptr;
    if (timestamp_query_set_) wgpuQuerySetRelease(timestamp_query_set_);
    timestamp_query_set_ = nullptr;
}

void WGPUBackend::read_gpu_timings() {
    if (!timestamp_read_buffer_ || !device_ || map_pending_) return;
    RequestRecord& record = new_request_record();
    WGPUBufferMapCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = on_buffer_mapped;
    info.userdata1 = &record;
    wgpuBufferMapAsync(timestamp_read_buffer_, WGPUMapMode_Read, 0, 16, info);
    map_pending_ = true;
    const bool done = wait_until(record, std::chrono::milliseconds(100));
    if (done && record.status == WGPUMapAsyncStatus_Success) {
        const auto* ticks = static_cast<const std::uint64_t*>(
            wgpuBufferGetConstMappedRange(timestamp_read_buffer_, 0, 16));
        if (ticks) {
            const double ms = static_cast<double>(ticks[1] - ticks[0]) *
                              profiler_data_.timestamp_period / 1'000'000.0;
            if (profiler_data_.timings.size() != GpuProfilerData::kRingSize)
                profiler_data_.timings.resize(GpuProfilerData::kRingSize);
            profiler_data_.timings[profiler_data_.write_index] =
                GpuTimingEntry{profiler_data_.frame_counter++, ms,  ms, profiler_data_.draw_calls,
                               profiler_data_.vertices,        true};
            profiler_data_.write_index =
                (profiler_data_.write_index + 1) % GpuProfilerData::kRingSize;
            ++profiler_data_.entry_count;
        }
    }
    wgpuBufferUnmap(timestamp_read_buffer_);
    map_pending_ = false;
    if (done) request_records_.pop_back();
}

float WGPUBackend::measure_text(std::string_view text, float size) {
    return font_set_.MeasureText(text, 0, size);
}

namespace {

float text_width_callback(std::string_view text, float size, void* user) {
    const auto* font = static_cast<const paint::FontAtlas*>(user);
    return font ? font->MeasureTextWidth(text, size) : 0.0f;
}

float text_advance_width_callback(std::string_view text, float size, void* user) {
    const auto* font = static_cast<const paint::FontAtlas*>(user);
    return font ? font->MeasureAdvanceWidth(text, size) : 0.0f;
}

float text_ascent_callback(float size, void* user) {
    const auto* font = static_cast<const paint::FontAtlas*>(user);
    if (!font || font->font_size <= 0) return 0.0f;
    return size / font->font_size * font->ascender;
}

float text_descent_callback(float size, void* user) {
    const auto* font = static_cast<const paint::FontAtlas*>(user);
    if (!font || font->font_size <= 0) return size * 0.25f;
    return size / font->font_size * font->descender;
}

}  // namespace

void WGPUBackend::install_text_metrics(Context& context) {
    paint::FontAtlas* font = font_set_.GetFont(0);
    TextMeasureCache& metrics = context.text_cache();
    metrics.width = text_width_callback;
    metrics.advance_width = text_advance_width_callback;
    metrics.ascent = text_ascent_callback;
    metrics.descent = text_descent_callback;
    metrics.user = font;
    if (font && font->font_size > 0) {
        float sum = 0;
        for (char c = 'a'; c <= 'z'; ++c)
            sum += font->GetGlyphAdvance(static_cast<std::uint32_t>(c), 14.0f);
        metrics.average_char_width = sum / 26.0f;
        metrics.line_height_ratio = font->line_height / font->font_size;
    }
}

float WGPUBackend::get_kerning(std::uint32_t left, std::uint32_t right, float size) {
    const paint::FontAtlas* font = font_set_.GetFont(0);
    if (!font || font->font_size <= 0) return 0.0f;
    return font->GetKerning(left, right, size);
}

const paint::Ligature* WGPUBackend::find_ligature(std::string_view text) {
    const paint::FontAtlas* font = font_set_.GetFont(0);
    if (!font || !font->ligatures_enabled) return nullptr;
    return font->FindLigature(text);
}

}  // namespace zentra::backend
