// WebGPU back end: the texture registry, screenshot read-back, GPU timing, text metrics and the
// back-end factory.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "backend/wgpu_internal.hpp"
#include "zentra/backend/null_renderer.hpp"

namespace zentra::backend {

using namespace wgpu_detail;

namespace {

// The request's RecordRequest pointer travels through userdata1, so the record must stay at the
// same address until this has run. The status is stored before done, because the code waiting on
// done reads the status straight afterwards.
void on_buffer_mapped(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*) {
    auto* record = static_cast<WGPUBackend::RequestRecord*>(userdata1);
    record->status = status;
    record->done = true;
}

}  // namespace

// Failure is reported by throwing std::runtime_error, so a caller that gets a pointer back has a
// usable object. Matching is exact and case-sensitive. A null name is replaced first, because a
// std::string must not be built from a null pointer.
std::unique_ptr<Backend> create_backend(const char* name) {
    const std::string n = name ? name : "";
    if (n == "wgpu") return std::make_unique<WGPUBackend>();
    if (n == "null") return std::make_unique<NullRenderer>();
    if (n == "opengl")
        throw std::runtime_error("OpenGL backend not yet implemented - use 'wgpu' for now");
    if (n == "dx11")
        throw std::runtime_error("DirectX 11 backend not yet implemented - use 'wgpu' for now");
    throw std::runtime_error("Unknown backend type: " + n);
}

// Expects tightly packed RGBA, 4 bytes per pixel and width * height * 4 bytes in all. Returns 0 on
// failure, after releasing whatever was already created, so callers can treat 0 as "no texture".
// On success the registry owns the texture, view and bind group until release_texture is called
// with the id.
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
    // Offset 0, bytes per row, rows per image. Queue writes are free of the 256-byte row alignment
    // that buffer copies need, so a 3-pixel row is simply 12 bytes.
    WGPUTexelCopyBufferLayout layout{0, width * 4, height};
    WGPUExtent3D extent{width, height, 1};
    // The size is widened before multiplying so that a large image cannot overflow 32 bits. The
    // queue copies the pixels during the call, so the caller may free rgba as soon as this method
    // returns.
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
    // The id is taken only after every object exists, so a failed registration uses up no id.
    const std::uint32_t id = next_texture_id_++;
    textures_[id] = RegisteredTexture{texture, view, group, width, height};
    return id;
}

// An unknown or already released id is ignored. The bind group goes first, then the view, then the
// texture, the reverse of the order in which register_texture made them.
void WGPUBackend::release_texture(std::uint32_t texture_id) {
    auto it = textures_.find(texture_id);
    if (it == textures_.end()) return;
    RegisteredTexture& tex = it->second;
    if (tex.bind_group) wgpuBindGroupRelease(tex.bind_group);
    if (tex.view) wgpuTextureViewRelease(tex.view);
    if (tex.texture) wgpuTextureRelease(tex.texture);
    textures_.erase(it);
    // Forgets the id when the replaceable texture is released directly, so that the next
    // replace_texture does not work with a stale one.
    if (texture_id == replaced_texture_id_) replaced_texture_id_ = 0;
}

// Keeps one replaceable texture alive at a time. The old one is released before the new one is
// registered, so if registration fails the result is 0, the remembered id is 0 and the old image
// is gone too. The id changes on each successful call, so callers must use the returned one.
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

// Copies the current surface texture into a mappable buffer, blocks until the map completes, then
// converts the rows to tightly packed RGBA. It must run while a frame is in progress and its
// texture is held. On failure it returns false and leaves out untouched, since out is written only
// once the mapped data is available.
bool WGPUBackend::capture_screenshot(Image& out) {
    if (!device_ || !surface_texture_ || !frame_in_progress_ || width_ == 0 || height_ == 0 ||
        !frame_readable_)
        return false;
    // WebGPU requires the rows of a texture-to-buffer copy to start at multiples of 256 bytes, so
    // the row size is rounded up. A width of 100 gives 400 bytes, and (400 + 255) / 256 * 256 =
    // 512.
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
    // The copy sees only the work submitted to the queue before it, so drawing that is still being
    // recorded in another encoder does not appear in the image.
    wgpuQueueSubmit(queue_, 1, &commands);
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);

    RequestRecord& record = new_request_record();
    WGPUBufferMapCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = on_buffer_mapped;
    info.userdata1 = &record;
    wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, size, info);
    // The map completes asynchronously. The wait turns it into a blocking call that gives up after
    // ten seconds.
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
            const bool rgb10a2 = surface_format_ == WGPUTextureFormat_RGB10A2Unorm;
            for (std::uint32_t y = 0; y < height_; ++y) {
                // Source rows advance by the padded pitch and destination rows by width * 4, which
                // drops the padding at the end of each row.
                const std::uint8_t* row = data + static_cast<std::size_t>(y) * pitch;
                std::uint8_t* dst_row =
                    out.pixels.data() + static_cast<std::size_t>(y) * width_ * 4;
                for (std::uint32_t x = 0; x < width_; ++x) {
                    if (rgb10a2) {
                        // Little-endian words of red, green and blue in 10 bits each from the
                        // lowest bit up, then 2 bits of alpha.
                        std::uint32_t word = 0;
                        std::memcpy(&word, row + x * 4, 4);
                        const auto to_8_bits = [](std::uint32_t v) {
                            // Scales 0..1023 to 0..255 with rounding: 1023 gives 255, and 512
                            // gives (130560 + 511) / 1023 = 128. The mask removes the higher
                            // channels that are left after the shift.
                            return static_cast<std::uint8_t>(((v & 0x3FF) * 255 + 511) / 1023);
                        };
                        dst_row[x * 4 + 0] = to_8_bits(word);
                        dst_row[x * 4 + 1] = to_8_bits(word >> 10);
                        dst_row[x * 4 + 2] = to_8_bits(word >> 20);
                        // Two bits of alpha hold 0 to 3, and 255 / 3 = 85, so the results are 0,
                        // 85, 170 and 255.
                        dst_row[x * 4 + 3] = static_cast<std::uint8_t>((word >> 30) * 85);
                        continue;
                    }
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
    // Runs on the failure paths as well. If the wait timed out, unmapping also cancels the map
    // that is still pending.
    wgpuBufferUnmap(buffer);
    wgpuBufferRelease(buffer);
    // After a timeout the record is kept, because the callback still holds its address and may
    // write to it later. The pop relies on this request's record being the last in the list.
    if (mapped) request_records_.pop_back();
    return result;
}

// Null means profiling is off. Otherwise the pointer refers to the backend's own data, which later
// readings change in place.
const GpuProfilerData* WGPUBackend::get_gpu_profiler_data() const {
    return profiler_enabled_ ? &profiler_data_ : nullptr;
}

// Acts only when the state changes, so repeated calls with the same value do no work. Without
// timestamp support no GPU objects are created, yet the profiler data is still filled in and
// exposed, with timestamps_supported telling the reader which case applies.
void WGPUBackend::set_gpu_profiler_enabled(bool enabled) {
    if (enabled && !profiler_enabled_) {
        if (timestamps_supported_ && !timestamp_query_set_ && device_) {
            WGPUQuerySetDescriptor qs_desc{};
            qs_desc.label = label("zentra_timestamp_queries");
            qs_desc.type = WGPUQueryType_Timestamp;
            // One query for the start and one for the end. Each resolves to a 64-bit value, hence
            // the 16-byte buffers below.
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
                    // WebGPU lets a MapRead buffer be combined only with CopyDst, so the resolved
                    // queries need a second buffer that the CPU can map.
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

// Can be called with some or none of the objects present. Each handle is cleared after its
// release, so a repeated call releases nothing twice and enabling the profiler again can create
// new objects.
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

// Maps the read buffer, waits up to 100 ms and appends one entry to the ring. A reading that times
// out or fails is dropped, and neither the ring nor the frame counter moves. Without a read buffer
// it returns at once.
void WGPUBackend::read_gpu_timings() {
    if (!timestamp_read_buffer_ || !device_ || map_pending_) return;
    RequestRecord& record = new_request_record();
    WGPUBufferMapCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = on_buffer_mapped;
    info.userdata1 = &record;
    wgpuBufferMapAsync(timestamp_read_buffer_, WGPUMapMode_Read, 0, 16, info);
    // Set for the whole wait, so that a second call cannot map the same buffer again and
    // release_profiler_resources knows to unmap it.
    map_pending_ = true;
    const bool done = wait_until(record, std::chrono::milliseconds(100));
    if (done && record.status == WGPUMapAsyncStatus_Success) {
        const auto* ticks = static_cast<const std::uint64_t*>(
            wgpuBufferGetConstMappedRange(timestamp_read_buffer_, 0, 16));
        if (ticks) {
            // The period is nanoseconds per tick and the division turns nanoseconds into
            // milliseconds. With a period of 1, a difference of 2,500,000 ticks gives 2.5 ms.
            const double ms = static_cast<double>(ticks[1] - ticks[0]) *
                              profiler_data_.timestamp_period / 1'000'000.0;
            if (profiler_data_.timings.size() != GpuProfilerData::kRingSize)
                profiler_data_.timings.resize(GpuProfilerData::kRingSize);
            profiler_data_.timings[profiler_data_.write_index] =
                GpuTimingEntry{profiler_data_.frame_counter++, ms,  ms, profiler_data_.draw_calls,
                               profiler_data_.vertices,        true};
            // The index wraps at the ring size and then overwrites the oldest entry, while
            // entry_count keeps rising and can exceed the number of entries stored.
            profiler_data_.write_index =
                (profiler_data_.write_index + 1) % GpuProfilerData::kRingSize;
            ++profiler_data_.entry_count;
        }
    }
    // The buffer must be unmapped before the GPU can copy into it again. After a timeout this also
    // cancels the pending map, and the record stays in the list for the late callback.
    wgpuBufferUnmap(timestamp_read_buffer_);
    map_pending_ = false;
    if (done) request_records_.pop_back();
}

// The reset at the end clears the handles and leaves an empty mesh, so releasing the same mesh
// again does nothing.
void WGPUBackend::release_retained(RetainedMesh& mesh) {
    for (MeshLevel& level : mesh.levels) {
        if (level.vertices) wgpuBufferRelease(level.vertices);
        if (level.indices) wgpuBufferRelease(level.indices);
    }
    mesh = RetainedMesh{};
}

namespace {

// Grid sizes of the coarse forms, finest first.
constexpr int kLevelCells[] = {48, 24, 12};

}  // namespace

// Returns an index into mesh.levels. The result is 0 for an empty mesh as well, so the caller has
// to check that a level exists before using it.
std::size_t WGPUBackend::pick_level(const RetainedMesh& mesh, const float m[6]) {
    // The square root of the determinant's size is the average scale of the transform, and a
    // mirrored one counts the same. Scales of 2 and 8 along the axes give sqrt(16) = 4.
    const float scale = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]));
    const float pixels = scale * mesh.extent;
    // The coarsest form whose cells are at most 1.5 pixels: what it drops is sub-pixel.
    std::size_t best = 0;
    for (std::size_t i = 1; i < mesh.levels.size(); ++i) {
        // Cell counts fall along the list, so the first form that is too coarse ends the search.
        // At 60 pixels the 48-cell form passes (72) and the 24-cell form fails (36), so the
        // 48-cell form is used if it was kept.
        if (static_cast<float>(mesh.levels[i].cells) * 1.5f < pixels) break;
        best = i;
    }
    return best;
}

// Builds the full mesh and its coarse forms into a local object and replaces the target only once
// every buffer exists. A false result therefore leaves the old contents of mesh in place, and the
// caller decides what happens to them.
bool WGPUBackend::fill_mesh(RetainedMesh& mesh, const render::MeshData& data) {
    if (!device_ || !queue_) return false;
    RetainedMesh made;
    const Rect box = render::mesh_bounds(data);
    made.extent = std::max(box.max_x - box.min_x, box.max_y - box.min_y);
    std::size_t previous = 0;
    // Level -1 stands for the full mesh, stored with cells = 0. It comes first, so pick_level can
    // fall back on index 0.
    for (int level = -1; level < static_cast<int>(std::size(kLevelCells)); ++level) {
        const int cells = level < 0 ? 0 : kLevelCells[level];
        const render::EdgeAntialiasedMesh aa =
            render::build_retained_mesh(cells == 0 ? data : render::cluster_vertices(data, cells));
        // An empty full mesh leaves no levels, and the method then returns false. An empty coarse
        // form only ends the list.
        if (aa.indices.empty()) break;
        // A coarse form is kept only when it saves a good part of the triangles.
        if (cells != 0 && aa.indices.size() * 10 > previous * 7) continue;
        previous = aa.indices.size();
        // Buffer sizes must be multiples of 4 bytes; both element sizes are.
        const std::uint64_t vertex_bytes = aa.vertices.size() * sizeof(render::MeshVertex);
        const std::uint64_t index_bytes = aa.indices.size() * sizeof(std::uint32_t);
        WGPUBufferDescriptor desc{};
        desc.label = label("retained_mesh_vertices");
        desc.usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst;
        desc.size = vertex_bytes;
        MeshLevel out;
        out.vertices = wgpuDeviceCreateBuffer(device_, &desc);
        desc.label = label("retained_mesh_indices");
        desc.usage = WGPUBufferUsage_Index | WGPUBufferUsage_CopyDst;
        desc.size = index_bytes;
        out.indices = wgpuDeviceCreateBuffer(device_, &desc);
        // Stored before the check, so that release_retained also frees the one buffer that was
        // made when the other failed. The list holds a copy, which is why the remaining fields are
        // set through back().
        made.levels.push_back(out);
        if (!out.vertices || !out.indices) {
            release_retained(made);
            return false;
        }
        wgpuQueueWriteBuffer(queue_, out.vertices, 0, aa.vertices.data(), vertex_bytes);
        wgpuQueueWriteBuffer(queue_, out.indices, 0, aa.indices.data(), index_bytes);
        made.levels.back().index_count = static_cast<std::uint32_t>(aa.indices.size());
        made.levels.back().vertex_bytes = vertex_bytes;
        made.levels.back().cells = cells;
    }
    if (made.levels.empty()) return false;
    release_retained(mesh);
    mesh = std::move(made);
    return true;
}

// Returns 0 when there is nothing to draw or a buffer cannot be made, and uses up no id in that
// case. On success the map entry holds the buffers until release_mesh.
render::MeshId WGPUBackend::upload_mesh(const render::MeshData& data) {
    RetainedMesh mesh;
    if (!fill_mesh(mesh, data)) return 0;
    const render::MeshId id = next_mesh_id_++;
    retained_meshes_[id] = mesh;
    return id;
}

// False means only that the id is unknown. True does not promise that there is geometry, since the
// entry is emptied whenever fill_mesh returns false.
bool WGPUBackend::update_mesh(render::MeshId id, const render::MeshData& data) {
    auto it = retained_meshes_.find(id);
    if (it == retained_meshes_.end()) return false;
    // An update to nothing keeps the id but draws nothing.
    if (!fill_mesh(it->second, data)) release_retained(it->second);
    return true;
}

// An unknown id is ignored. The buffers are released before the entry is erased, because the entry
// holds their only remaining handles.
void WGPUBackend::release_mesh(render::MeshId id) {
    auto it = retained_meshes_.find(id);
    if (it == retained_meshes_.end()) return;
    release_retained(it->second);
    retained_meshes_.erase(it);
}

}  // namespace zentra::backend
