// WebGPU back end: shader modules, the 2D and mesh pipelines, uniforms, the vertex buffer, bind
// groups, the placeholder texture and frame encoding.

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "backend/wgpu_internal.hpp"
#include "zentra/paint/draw_command.hpp"

namespace zentra::backend {

using namespace wgpu_detail;

// WebGPU calls this for errors that no error scope caught, such as a create call or a submission
// that fails validation. userdata1 may be null, in which case the error is only logged.
void wgpu_uncaptured_error(const WGPUDevice*, WGPUErrorType type, WGPUStringView message,
                           void* userdata1, void*) {
    if (auto* backend = static_cast<WGPUBackend*>(userdata1)) backend->note_device_error();
    std::cerr << kLogPrefix << "Uncaptured error: " << to_string(message)
              << " (type: " << static_cast<int>(type) << ")\n";
}

namespace {

// Each mesh of a frame has its own 256-byte slot of the mesh uniform buffer (the uniform offset
// alignment), and its own ranges of the mesh vertex and index buffers, so that every draw sees
// its own data although all are written before the one submission.
constexpr std::uint64_t kMeshUniformSlot = 256;
// 44 floats of 4 bytes each. draw_meshes() asserts this size against the array it uploads, and the
// layout's minBindingSize in create_mesh3d_pipeline() has to stay the same.
constexpr std::uint64_t kMeshUniformSize = 176;
// Three floats, three floats and four floats: (3 + 3 + 4) * 4 = 40 bytes, the stride and attribute
// offsets given to the 3D mesh pipeline.
constexpr std::uint64_t kMeshVertexSize = 40;

void on_compilation_info(WGPUCompilationInfoRequestStatus status, const WGPUCompilationInfo* info,
                         void* userdata1, void*) {
    auto* record = static_cast<WGPUBackend::RequestRecord*>(userdata1);
    record->status = status;
    // A request that did not succeed leaves the diagnostics empty, so empty diagnostics alone do
    // not prove that the shader compiled.
    if (status == WGPUCompilationInfoRequestStatus_Success && info) {
        for (std::size_t i = 0; i < info->messageCount; ++i) {
            const WGPUCompilationMessage& m = info->messages[i];
            // Informational messages are dropped; otherwise create_shader_module() would log them
            // and check_shader() would return them as a problem.
            if (m.type == WGPUCompilationMessageType_Info) continue;
            if (m.type == WGPUCompilationMessageType_Error) ++record->error_messages;
            record->diagnostics +=
                (m.type == WGPUCompilationMessageType_Error ? "error " : "warning ");
            record->diagnostics += std::to_string(m.lineNum) + ":" + std::to_string(m.linePos) +
                                   ": " + to_string(m.message) + "\n";
        }
    }
    // Set last, also when the request failed, so that whoever sees done finds the rest of the
    // record complete.
    record->done = true;
}

// Blending for colours that are not premultiplied by their alpha. Red with alpha 0.5 over opaque
// blue gives 0.5 red + 0.5 blue, and an alpha of 0.5 + 1 * 0.5 = 1.
WGPUBlendState alpha_blend() {
    WGPUBlendState blend{};
    blend.color = {WGPUBlendOperation_Add, WGPUBlendFactor_SrcAlpha,
                   WGPUBlendFactor_OneMinusSrcAlpha};
    // The source factor is One, not SrcAlpha as for the colour: with SrcAlpha the example above
    // would give 0.5 * 0.5 + 0.5 = 0.75, and an opaque target would turn partly transparent.
    blend.alpha = {WGPUBlendOperation_Add, WGPUBlendFactor_One, WGPUBlendFactor_OneMinusSrcAlpha};
    return blend;
}

// Used by the depth-tested variants in family_pipeline() and by the 3D mesh pipeline. Both draw in
// the same pass, so the format here must match that of the depth view attached in encode_frame().
WGPUDepthStencilState depth_state() {
    WGPUDepthStencilState depth{};
    depth.format = WGPUTextureFormat_Depth32Float;
    depth.depthWriteEnabled = WGPUOptionalBool_True;
    // Equal depths pass, so among geometry at one depth the later draw covers the earlier one.
    // frame_needs_depth() relies on this when it leaves the test out.
    depth.depthCompare = WGPUCompareFunction_LessEqual;
    // Depth32Float has no stencil part, so the stencil state is set to do nothing: it always
    // passes, and both masks are zero.
    depth.stencilFront.compare = WGPUCompareFunction_Always;
    depth.stencilBack.compare = WGPUCompareFunction_Always;
    depth.stencilReadMask = 0;
    depth.stencilWriteMask = 0;
    return depth;
}

// The descriptor keeps a pointer to name rather than a copy, so name must live until the sampler
// has been created.
WGPUSamplerDescriptor linear_clamp_sampler(const char* name) {
    WGPUSamplerDescriptor desc{};
    desc.label = label(name);
    desc.addressModeU = WGPUAddressMode_ClampToEdge;
    desc.addressModeV = WGPUAddressMode_ClampToEdge;
    desc.addressModeW = WGPUAddressMode_ClampToEdge;
    desc.magFilter = WGPUFilterMode_Linear;
    desc.minFilter = WGPUFilterMode_Linear;
    desc.mipmapFilter = WGPUMipmapFilterMode_Linear;
    desc.lodMinClamp = 0.0f;
    desc.lodMaxClamp = 1.0f;
    // Undefined makes this an ordinary sampler, not a comparison one, as the Filtering sampler
    // bindings of the 2D layout require.
    desc.compare = WGPUCompareFunction_Undefined;
    desc.maxAnisotropy = 1;
    return desc;
}

}  // namespace

// The caller owns the returned sampler and has to release it, as create_placeholder_texture() does
// with user_sampler_.
WGPUSampler wgpu_create_linear_sampler(WGPUDevice device, const char* name) {
    WGPUSamplerDescriptor desc = linear_clamp_sampler(name);
    return wgpuDeviceCreateSampler(device, &desc);
}

// Compiles WGSL and waits up to five seconds for the compiler's messages, which are left in
// shader_diagnostics_ until the next call. WebGPU can hand out a module even for source with
// errors, so a non-null result does not mean that the source is valid. The caller owns the module.
WGPUShaderModule WGPUBackend::create_shader_module(const char* name, const char* source) {
    WGPUShaderSourceWGSL wgsl{};
    // The chained struct is recognised by its sType alone; without it the descriptor would carry
    // no source.
    wgsl.chain.sType = WGPUSType_ShaderSourceWGSL;
    wgsl.code = label(source);
    WGPUShaderModuleDescriptor desc{};
    desc.nextInChain = &wgsl.chain;
    desc.label = label(name);
    WGPUShaderModule module = wgpuDeviceCreateShaderModule(device_, &desc);
    // Cleared before the first return, so that a module that could not be made does not show the
    // messages of the shader before it.
    shader_diagnostics_.clear();
    if (!module) return nullptr;

    RequestRecord& record = new_request_record();
    WGPUCompilationInfoCallbackInfo info{};
    // With this mode the callback runs only while the instance's events are being processed, not
    // at an arbitrary moment on another thread.
    info.mode = WGPUCallbackMode_AllowProcessEvents;
    info.callback = on_compilation_info;
    info.userdata1 = &record;
    wgpuShaderModuleGetCompilationInfo(module, info);
    // If the wait fails, the record is deliberately left in request_records_: the callback still
    // holds its address and may write to it later.
    if (wait_until(record, std::chrono::seconds(5))) {
        shader_diagnostics_ = record.diagnostics;
        if (!shader_diagnostics_.empty())
            std::cerr << kLogPrefix << "Shader " << name << " diagnostics:\n"
                      << shader_diagnostics_;
        // Removes the record made above, which is right only as long as no other request record
        // has been added since.
        request_records_.pop_back();
    }
    return module;
}

// Compiles a shader only to test it and returns the problems as text. Warnings count as well as
// errors. An empty string means that no message arrived and the device's error count did not
// change.
std::string WGPUBackend::check_shader(const char* name, const char* source) {
    if (!device_) return "no device";
    // Errors can also reach the device without a compiler message, so the count is compared before
    // and after.
    const std::uint32_t errors_before = error_count_;
    WGPUShaderModule module = create_shader_module(name, source);
    // Copied first, because the member is overwritten by the next create_shader_module() call.
    std::string result = shader_diagnostics_;
    if (!module) return result.empty() ? "module not created" : result;
    wgpuShaderModuleRelease(module);
    // The general text is used only when the compiler said nothing, so it never hides a more exact
    // message.
    if (result.empty() && error_count_ != errors_before) result = "device reported errors";
    return result;
}

// Makes the bind group layout and pipeline layout shared by all the shade families, then the first
// pipeline. The shader module must already exist, since family_pipeline() returns null without it.
// A failure here throws, because nothing 2D could be drawn.
void WGPUBackend::create_render_pipeline() {
    // Bindings: 0 the projection, 1 and 2 the font texture and its sampler, 3 and 4 the user
    // texture and its sampler. create_bind_group() fills the same five numbers, so the two must
    // change together, along with the shader.
    WGPUBindGroupLayoutEntry entries[5]{};
    entries[0].binding = 0;
    entries[0].visibility = WGPUShaderStage_Vertex;
    entries[0].buffer.type = WGPUBufferBindingType_Uniform;
    // One 4x4 float matrix, 16 * 4 = 64 bytes, the amount that update_uniforms() writes.
    entries[0].buffer.minBindingSize = 64;
    entries[1].binding = 1;
    entries[1].visibility = WGPUShaderStage_Fragment;
    entries[1].texture.sampleType = WGPUTextureSampleType_Float;
    // The font texture is bound as an array, so font_texture_view_ must be a 2D array view even
    // when it has a single layer. The user texture at binding 3 is a plain 2D view.
    entries[1].texture.viewDimension = WGPUTextureViewDimension_2DArray;
    entries[2].binding = 2;
    entries[2].visibility = WGPUShaderStage_Fragment;
    entries[2].sampler.type = WGPUSamplerBindingType_Filtering;
    entries[3].binding = 3;
    entries[3].visibility = WGPUShaderStage_Fragment;
    entries[3].texture.sampleType = WGPUTextureSampleType_Float;
    entries[3].texture.viewDimension = WGPUTextureViewDimension_2D;
    entries[4].binding = 4;
    entries[4].visibility = WGPUShaderStage_Fragment;
    entries[4].sampler.type = WGPUSamplerBindingType_Filtering;

    WGPUBindGroupLayoutDescriptor layout_desc{};
    layout_desc.label = no_label();
    layout_desc.entryCount = 5;
    layout_desc.entries = entries;
    bind_group_layout_ = wgpuDeviceCreateBindGroupLayout(device_, &layout_desc);
    if (!bind_group_layout_) throw std::runtime_error("Failed to create render pipeline");

    WGPUPipelineLayoutDescriptor pl_desc{};
    pl_desc.label = no_label();
    pl_desc.bindGroupLayoutCount = 1;
    pl_desc.bindGroupLayouts = &bind_group_layout_;
    pipeline_layout_ = wgpuDeviceCreatePipelineLayout(device_, &pl_desc);
    if (!pipeline_layout_) throw std::runtime_error("Failed to create render pipeline");

    // The general pipeline is made now, the others when a frame first draws with them: each
    // costs a shader compilation that start-up need not wait for.
    pipeline_ = family_pipeline(render::ShadeFamily::Mixed, false);
    if (!pipeline_) throw std::runtime_error("Failed to create render pipeline");
    std::cout << kLogPrefix << "Render pipeline created\n";
}

// Returns the cached pipeline of a family, making it on first use. There is one variant with a
// depth state and one without, because WebGPU accepts a pipeline only in a pass whose depth
// attachment matches. The cache owns the handle, so callers must not release it.
WGPURenderPipeline WGPUBackend::family_pipeline(render::ShadeFamily family, bool depth_test) {
    const auto index = static_cast<std::size_t>(family);
    // Checked before the arrays are indexed. These cases do not set the failed flag, so a call
    // made before the layout or module exists does no lasting harm.
    if (index >= render::kShadeFamilyCount || !pipeline_layout_ || !shader_module_) return nullptr;
    WGPURenderPipeline& slot = family_pipelines_[depth_test ? 1 : 0][index];
    bool& failed = family_failed_[depth_test ? 1 : 0][index];
    // After one failure the null slot is returned at once; otherwise every frame that uses the
    // family would compile it again and report the same error.
    if (slot || failed) return slot;

    WGPUVertexAttribute attributes[4]{};
    // Each entry gives format, byte offset and shader location. The offsets add up the sizes
    // before them: 0, then 12 after three floats, 28 after four more, 36 after two more. They must
    // follow the members of Vertex.
    attributes[0] = {nullptr, WGPUVertexFormat_Float32x3, 0, 0};
    attributes[1] = {nullptr, WGPUVertexFormat_Float32x4, 12, 1};
    attributes[2] = {nullptr, WGPUVertexFormat_Float32x2, 28, 2};
    attributes[3] = {nullptr, WGPUVertexFormat_Float32x4, 36, 3};
    WGPUVertexBufferLayout vertex_layout{};
    vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
    vertex_layout.arrayStride = sizeof(Vertex);
    vertex_layout.attributeCount = 4;
    vertex_layout.attributes = attributes;

    // Retained meshes: the mesh's vertices, and one placement per instance.
    WGPUVertexAttribute mesh_attributes[3]{};
    mesh_attributes[0] = {nullptr, WGPUVertexFormat_Float32x2, 0, 0};
    mesh_attributes[1] = {nullptr, WGPUVertexFormat_Float32x2, 8, 1};
    mesh_attributes[2] = {nullptr, WGPUVertexFormat_Float32x2, 16, 2};
    WGPUVertexAttribute placement_attributes[4]{};
    // Locations go on from 3, since both buffers feed one vertex shader and the mesh's vertices
    // take 0 to 2.
    placement_attributes[0] = {nullptr, WGPUVertexFormat_Float32x4, 0, 3};
    placement_attributes[1] = {nullptr, WGPUVertexFormat_Float32x2, 16, 4};
    placement_attributes[2] = {nullptr, WGPUVertexFormat_Float32x4, 24, 5};
    placement_attributes[3] = {nullptr, WGPUVertexFormat_Float32, 40, 6};
    // The last attribute is one float at offset 40, which ends at 44. A change to the struct stops
    // the build here instead of shifting the attributes unnoticed.
    static_assert(sizeof(render::MeshPlacement) == 44);
    WGPUVertexBufferLayout mesh_layouts[2]{};
    mesh_layouts[0].stepMode = WGPUVertexStepMode_Vertex;
    mesh_layouts[0].arrayStride = sizeof(render::MeshVertex);
    mesh_layouts[0].attributeCount = 3;
    mesh_layouts[0].attributes = mesh_attributes;
    // Steps once per instance, so every vertex of an instance sees the same placement.
    mesh_layouts[1].stepMode = WGPUVertexStepMode_Instance;
    mesh_layouts[1].arrayStride = sizeof(render::MeshPlacement);
    mesh_layouts[1].attributeCount = 4;
    mesh_layouts[1].attributes = placement_attributes;

    const char* fragment_entry = "fs_main";
    switch (family) {
        case render::ShadeFamily::Mixed:
            fragment_entry = "fs_main";
            break;
        // Both families use the same fragment shader and differ only in blending, which is turned
        // off below for Opaque.
        case render::ShadeFamily::Solid:
        case render::ShadeFamily::Opaque:
            fragment_entry = "fs_solid";
            break;
        case render::ShadeFamily::Sdf:
            fragment_entry = "fs_sdf";
            break;
        case render::ShadeFamily::Text:
            fragment_entry = "fs_text";
            break;
        case render::ShadeFamily::Texture:
            fragment_entry = "fs_texture";
            break;
        case render::ShadeFamily::Mesh:
            fragment_entry = "fs_mesh";
            break;
        case render::ShadeFamily::RoundedRect:
            fragment_entry = "fs_rounded_rect";
            break;
        case render::ShadeFamily::Shadow:
            fragment_entry = "fs_shadow";
            break;
        case render::ShadeFamily::RectRing:
            fragment_entry = "fs_rect_ring";
            break;
    }
    const bool mesh = family == render::ShadeFamily::Mesh;

    const WGPUBlendState blend = alpha_blend();
    WGPUColorTargetState target{};
    // A pipeline is bound to the colour format it was made with. If surface_format_ changed, the
    // cached pipelines would no longer fit the pass.
    target.format = static_cast<WGPUTextureFormat>(surface_format_);
    // Opaque geometry replaces what lies below it: blending would give the same colour.
    target.blend = family == render::ShadeFamily::Opaque ? nullptr : &blend;
    target.writeMask = WGPUColorWriteMask_All;
    const WGPUDepthStencilState depth = depth_state();

    WGPUFragmentState fragment{};
    fragment.module = shader_module_;
    fragment.entryPoint = label(fragment_entry);
    fragment.targetCount = 1;
    fragment.targets = &target;
    WGPURenderPipelineDescriptor desc{};
    desc.label = label(fragment_entry);
    desc.layout = pipeline_layout_;
    desc.vertex.module = shader_module_;
    desc.vertex.entryPoint = label(mesh ? "vs_mesh" : "vs_main");
    // Meshes read two buffers, vertices in slot 0 and placements in slot 1; all other families
    // read only slot 0. encode_frame() binds them in this order.
    desc.vertex.bufferCount = mesh ? 2 : 1;
    desc.vertex.buffers = mesh ? mesh_layouts : &vertex_layout;
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
    desc.primitive.frontFace = WGPUFrontFace_CCW;
    // Nothing is culled, so 2D triangles may be wound either way. The projection also flips y,
    // which reverses the winding.
    desc.primitive.cullMode = WGPUCullMode_None;
    desc.depthStencil = depth_test ? &depth : nullptr;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    desc.fragment = &fragment;
    slot = wgpuDeviceCreateRenderPipeline(device_, &desc);
    failed = slot == nullptr;
    return slot;
}

// Tells whether the depth test can change the picture, by looking for a second depth value among
// the vertices and placements. It stops at the first one that differs.
bool WGPUBackend::frame_needs_depth(const std::vector<Vertex>& vertices,
                                    const std::vector<render::MeshPlacement>& placements,
                                    bool has_meshes) {
    // Geometry all at one depth passes a less-or-equal test against the cleared buffer and
    // against itself everywhere, so the test changes nothing and the frame is drawn without a
    // depth buffer (on a software rasteriser that is a good part of every fragment's cost).
    if (has_meshes) return true;
    // The reference depth comes from the first vertex or, without vertices, from the first
    // placement. Both lists are then compared with it, so vertices all at 0 with a placement at
    // 0.5 still need the test.
    const float* first = !vertices.empty()     ? &vertices.front().position[2]
                         : !placements.empty() ? &placements.front().depth
                                               : nullptr;
    if (first == nullptr) return false;
    const float z = *first;
    for (const Vertex& v : vertices)
        if (!(v.position[2] == z)) return true;
    for (const render::MeshPlacement& p : placements)
        if (!(p.depth == z)) return true;
    return false;
}

// Uploads the projection from pixels, with y pointing down, to clip space. For 800 x 600, pixel
// (0, 0) goes to (-1, 1), (400, 300) to (0, 0) and (800, 600) to (1, -1). It has to run again
// whenever the size changes.
void WGPUBackend::update_uniforms() {
    // A zero size, as with a minimised window, would divide by zero below; the last matrix then
    // stays in the buffer.
    if (width_ == 0 || height_ == 0 || !queue_ || !uniform_buffer_) return;
    const float w = static_cast<float>(width_);
    const float h = static_cast<float>(height_);
    // Column by column: pixel (x, y) -> clip (2x / w - 1, 1 - 2y / h), z passed through.
    const float projection[16] = {
        2.0f / w, 0,         0, 0,  //
        0,        -2.0f / h, 0, 0,  //
        0,        0,         1, 0,  //
        -1,       1,         0, 1,
    };
    wgpuQueueWriteBuffer(queue_, uniform_buffer_, 0, projection, sizeof(projection));
}

// Makes or replaces the vertex buffer of one chunk; capacity counts vertices, not bytes. The old
// contents are not carried over, so the caller must write the chunk's vertices afterwards, as
// encode_frame() does.
void WGPUBackend::create_vertex_buffer(std::size_t chunk, std::uint64_t capacity) {
    if (vertex_buffers_.size() <= chunk) {
        // The two vectors grow together, since encode_frame() uses the size of vertex_capacities_
        // to tell whether a chunk has a buffer.
        vertex_buffers_.resize(chunk + 1, nullptr);
        vertex_capacities_.resize(chunk + 1, 0);
    }
    if (vertex_buffers_[chunk]) wgpuBufferRelease(vertex_buffers_[chunk]);
    vertex_buffers_[chunk] = nullptr;
    vertex_capacities_[chunk] = capacity;
    WGPUBufferDescriptor desc{};
    desc.label = no_label();
    desc.usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst;
    desc.size = capacity * sizeof(Vertex);
    vertex_buffers_[chunk] = wgpuDeviceCreateBuffer(device_, &desc);
    if (!vertex_buffers_[chunk]) throw std::runtime_error("Failed to create vertex buffer");
    std::cout << kLogPrefix << "Vertex buffer created (capacity: " << capacity << " vertices)\n";
}

// Sums the vertices that all chunk buffers have room for, which can be more than any frame has
// used.
std::uint64_t WGPUBackend::vertex_capacity() const {
    std::uint64_t total = 0;
    for (const std::uint64_t c : vertex_capacities_) total += c;
    return total;
}

// Bundles the shared uniforms and font with one user texture. The group refers to the buffer,
// views and samplers as they are now, so it must be made again after any of them is replaced. The
// caller owns the result.
WGPUBindGroup WGPUBackend::create_bind_group(WGPUTextureView user_view) {
    if (!device_ || !bind_group_layout_) return nullptr;
    WGPUBindGroupEntry entries[5]{};
    entries[0].binding = 0;
    entries[0].buffer = uniform_buffer_;
    entries[0].offset = 0;
    entries[0].size = 64;
    entries[1].binding = 1;
    entries[1].textureView = font_texture_view_;
    entries[2].binding = 2;
    entries[2].sampler = font_sampler_;
    entries[3].binding = 3;
    entries[3].textureView = user_view;
    entries[4].binding = 4;
    entries[4].sampler = user_sampler_;
    WGPUBindGroupDescriptor desc{};
    desc.label = no_label();
    desc.layout = bind_group_layout_;
    desc.entryCount = 5;
    desc.entries = entries;
    return wgpuDeviceCreateBindGroup(device_, &desc);
}

// Makes a 1 x 1 white texture with its view, and the sampler that create_bind_group() uses for
// every user texture. It may be called again: the old objects are released first and the members
// set to null, so an early return leaves no stale handle.
void WGPUBackend::create_placeholder_texture() {
    if (user_sampler_) wgpuSamplerRelease(user_sampler_);
    if (placeholder_view_) wgpuTextureViewRelease(placeholder_view_);
    if (placeholder_texture_) wgpuTextureRelease(placeholder_texture_);
    user_sampler_ = nullptr;
    placeholder_view_ = nullptr;
    placeholder_texture_ = nullptr;

    WGPUTextureDescriptor desc{};
    desc.label = label("user_texture_placeholder");
    desc.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {1, 1, 1};
    desc.format = WGPUTextureFormat_RGBA8Unorm;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    placeholder_texture_ = wgpuDeviceCreateTexture(device_, &desc);
    if (!placeholder_texture_) return;

    const std::uint8_t white[4] = {255, 255, 255, 255};
    WGPUTexelCopyTextureInfo dst{};
    dst.texture = placeholder_texture_;
    dst.aspect = WGPUTextureAspect_All;
    // Offset 0, 4 bytes per row, 1 row: the single RGBA pixel.
    WGPUTexelCopyBufferLayout layout{0, 4, 1};
    WGPUExtent3D extent{1, 1, 1};
    wgpuQueueWriteTexture(queue_, &dst, white, sizeof(white), &layout, &extent);

    WGPUTextureViewDescriptor view_desc{};
    view_desc.label = no_label();
    view_desc.format = WGPUTextureFormat_RGBA8Unorm;
    view_desc.dimension = WGPUTextureViewDimension_2D;
    // The counts must be given, as the descriptor starts zeroed and WebGPU does not read a count
    // of 0 as "all the rest".
    view_desc.mipLevelCount = 1;
    view_desc.arrayLayerCount = 1;
    view_desc.aspect = WGPUTextureAspect_All;
    placeholder_view_ = wgpuTextureCreateView(placeholder_texture_, &view_desc);
    user_sampler_ = wgpu_create_linear_sampler(device_, "user_sampler");
}

// Builds all that 3D meshes need, on the first frame that has some. It reports failure by logging
// and leaving mesh_pipeline_ null, not by throwing, so the 2D part of the frame is still drawn.
void WGPUBackend::create_mesh3d_pipeline() {
    mesh_shader_module_ = create_shader_module("mesh3d_shader", kMeshShaderSource);
    if (!mesh_shader_module_) {
        std::cerr << kLogPrefix << "Failed to create 3D mesh shader module\n";
        return;
    }
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    // Both stages read the block, so one binding serves the vertex and the fragment shader.
    entry.visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    entry.buffer.type = WGPUBufferBindingType_Uniform;
    entry.buffer.minBindingSize = 176;
    WGPUBindGroupLayoutDescriptor layout_desc{};
    layout_desc.label = no_label();
    layout_desc.entryCount = 1;
    layout_desc.entries = &entry;
    mesh_bind_group_layout_ = wgpuDeviceCreateBindGroupLayout(device_, &layout_desc);
    WGPUPipelineLayoutDescriptor pl_desc{};
    pl_desc.label = no_label();
    pl_desc.bindGroupLayoutCount = 1;
    pl_desc.bindGroupLayouts = &mesh_bind_group_layout_;
    mesh_pipeline_layout_ = wgpuDeviceCreatePipelineLayout(device_, &pl_desc);

    WGPUVertexAttribute attributes[3]{};
    attributes[0] = {nullptr, WGPUVertexFormat_Float32x3, 0, 0};
    attributes[1] = {nullptr, WGPUVertexFormat_Float32x3, 12, 1};
    attributes[2] = {nullptr, WGPUVertexFormat_Float32x4, 24, 2};
    WGPUVertexBufferLayout vertex_layout{};
    vertex_layout.stepMode = WGPUVertexStepMode_Vertex;
    vertex_layout.arrayStride = 40;
    vertex_layout.attributeCount = 3;
    vertex_layout.attributes = attributes;

    const WGPUBlendState blend = alpha_blend();
    WGPUColorTargetState target{};
    target.format = static_cast<WGPUTextureFormat>(surface_format_);
    target.blend = &blend;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = mesh_shader_module_;
    fragment.entryPoint = label("fs_mesh3d");
    fragment.targetCount = 1;
    fragment.targets = &target;
    const WGPUDepthStencilState depth = depth_state();

    WGPURenderPipelineDescriptor desc{};
    desc.label = no_label();
    desc.layout = mesh_pipeline_layout_;
    desc.vertex.module = mesh_shader_module_;
    desc.vertex.entryPoint = label("vs_mesh3d");
    desc.vertex.bufferCount = 1;
    desc.vertex.buffers = &vertex_layout;
    desc.primitive.topology = WGPUPrimitiveTopology_TriangleList;
    desc.primitive.frontFace = WGPUFrontFace_CCW;
    // Triangles must be wound counter-clockwise as seen on screen, or they vanish. The 2D
    // pipelines, by contrast, cull nothing.
    desc.primitive.cullMode = WGPUCullMode_Back;
    desc.depthStencil = &depth;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFFu;
    desc.fragment = &fragment;
    mesh_pipeline_ = wgpuDeviceCreateRenderPipeline(device_, &desc);
    if (!mesh_pipeline_) {
        std::cerr << kLogPrefix << "Failed to create 3D mesh pipeline\n";
        return;
    }

    WGPUBufferDescriptor ub_desc{};
    ub_desc.label = label("mesh3d_uniforms");
    ub_desc.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    // Room for one mesh to begin with. draw_meshes() replaces the buffer when a frame has more
    // meshes than slots.
    ub_desc.size = kMeshUniformSlot;
    mesh_uniform_buffer_ = wgpuDeviceCreateBuffer(device_, &ub_desc);
    mesh_uniform_slots_ = 1;
    WGPUBindGroupEntry bg_entry{};
    bg_entry.binding = 0;
    bg_entry.buffer = mesh_uniform_buffer_;
    bg_entry.size = 176;
    WGPUBindGroupDescriptor bg_desc{};
    bg_desc.label = no_label();
    bg_desc.layout = mesh_bind_group_layout_;
    bg_desc.entryCount = 1;
    bg_desc.entries = &bg_entry;
    mesh_bind_group_ = wgpuDeviceCreateBindGroup(device_, &bg_desc);
    std::cout << kLogPrefix << "3D mesh pipeline created\n";
}

// Uploads and draws the 3D meshes into the open pass. The buffers are sized for the whole frame
// before the first draw, because replacing one midway would lose the data of the meshes already
// written. The bind groups go to frame_groups, which the caller releases after submitting.
void WGPUBackend::draw_meshes(WGPURenderPassEncoder pass,
                              const std::vector<const paint::Mesh3D*>& meshes,
                              std::vector<WGPUBindGroup>& frame_groups) {
    std::uint64_t total_vertices = 0;
    std::uint64_t total_indices = 0;
    for (const paint::Mesh3D* m : meshes) {
        total_vertices += m->vertices.size();
        total_indices += m->indices.size();
    }
    auto grow = [&](WGPUBuffer& buffer, std::uint64_t& capacity, std::uint64_t need,
                    std::uint64_t unit, WGPUBufferUsage usage, const char* name) {
        if (capacity >= need && buffer) return;
        if (buffer) wgpuBufferRelease(buffer);
        // Doubling keeps slowly growing scenes from allocating in each frame. Meshes of 100 and 50
        // vertices need 150, so room is made for 300, or 12000 bytes.
        capacity = 2 * need;
        WGPUBufferDescriptor desc{};
        desc.label = label(name);
        desc.usage = usage | WGPUBufferUsage_CopyDst;
        desc.size = capacity * unit;
        buffer = wgpuDeviceCreateBuffer(device_, &desc);
        // A capacity of 0 keeps the number true to the missing buffer.
        if (!buffer) capacity = 0;
    };
    grow(mesh_vertex_buffer_, mesh_vertex_capacity_, total_vertices, kMeshVertexSize,
         WGPUBufferUsage_Vertex, "mesh3d_vertices");
    grow(mesh_index_buffer_, mesh_index_capacity_, total_indices, 4, WGPUBufferUsage_Index,
         "mesh3d_indices");
    grow(mesh_uniform_buffer_, mesh_uniform_slots_, meshes.size(), kMeshUniformSlot,
         WGPUBufferUsage_Uniform, "mesh3d_uniforms");
    // Returns before anything is recorded, so the pass goes on with its state untouched.
    if (!mesh_vertex_buffer_ || !mesh_index_buffer_ || !mesh_uniform_buffer_) return;

    wgpuRenderPassEncoderSetPipeline(pass, mesh_pipeline_);
    // Where the current mesh starts in the shared buffers, counted in vertices and indices, not
    // bytes.
    std::uint64_t vertex_base = 0;
    std::uint64_t index_base = 0;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const paint::Mesh3D& mesh = *meshes[i];
        const std::uint64_t vertex_bytes = mesh.vertices.size() * kMeshVertexSize;
        const std::uint64_t index_bytes = mesh.indices.size() * 4;
        static_assert(sizeof(paint::Mesh3DVertex) == kMeshVertexSize);
        wgpuQueueWriteBuffer(queue_, mesh_vertex_buffer_, vertex_base * kMeshVertexSize,
                             mesh.vertices.data(), vertex_bytes);
        wgpuQueueWriteBuffer(queue_, mesh_index_buffer_, index_base * 4, mesh.indices.data(),
                             index_bytes);

        // Float positions: 0 the mvp matrix, 16 model_view, 32 camera_pos, 36 the light direction,
        // 40 light_params. Each part starts at a multiple of four floats, the 16-byte alignment
        // that WGSL wants for matrices and four-component vectors; unused floats stay zero.
        float uniforms[44] = {};
        std::memcpy(uniforms, mesh.mvp, sizeof(mesh.mvp));
        std::memcpy(uniforms + 16, mesh.model_view, sizeof(mesh.model_view));
        std::memcpy(uniforms + 32, mesh.camera_pos, sizeof(mesh.camera_pos));
        float light[3] = {mesh.light_dir[0], mesh.light_dir[1], mesh.light_dir[2]};
        const float len =
            std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
        // A direction of almost no length is passed on as it is, since dividing by it would give
        // infinities or NaN.
        if (len > 1e-6f)
            for (float& c : light) c /= len;
        std::memcpy(uniforms + 36, light, sizeof(light));
        std::memcpy(uniforms + 40, mesh.light_params, sizeof(mesh.light_params));
        static_assert(sizeof(uniforms) == kMeshUniformSize);
        wgpuQueueWriteBuffer(queue_, mesh_uniform_buffer_, i * kMeshUniformSlot, uniforms,
                             sizeof(uniforms));

        WGPUBindGroupEntry entry{};
        entry.binding = 0;
        entry.buffer = mesh_uniform_buffer_;
        entry.offset = i * kMeshUniformSlot;
        // Only the used 176 bytes are bound; the rest of the 256-byte slot is padding up to the
        // next valid offset.
        entry.size = kMeshUniformSize;
        WGPUBindGroupDescriptor bg_desc{};
        bg_desc.label = no_label();
        bg_desc.layout = mesh_bind_group_layout_;
        bg_desc.entryCount = 1;
        bg_desc.entries = &entry;
        WGPUBindGroup group = wgpuDeviceCreateBindGroup(device_, &bg_desc);
        // The bases are not advanced here, so the next mesh writes over the ranges of the one that
        // is skipped. That is harmless, as no draw refers to them.
        if (!group) continue;
        frame_groups.push_back(group);

        wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
        // Binding at the mesh's own offset lets its indices count from its own first vertex, so
        // the draw needs no base vertex. The second mesh, after one of 100 vertices, is bound at
        // byte 4000.
        wgpuRenderPassEncoderSetVertexBuffer(pass, 0, mesh_vertex_buffer_,
                                             vertex_base * kMeshVertexSize, vertex_bytes);
        wgpuRenderPassEncoderSetIndexBuffer(pass, mesh_index_buffer_, WGPUIndexFormat_Uint32,
                                            index_base * 4, index_bytes);
        wgpuRenderPassEncoderDrawIndexed(pass, static_cast<std::uint32_t>(mesh.indices.size()), 1,
                                         0, 0, 0);
        profiler_data_.draw_calls += 1;
        profiler_data_.vertices += static_cast<std::uint32_t>(mesh.vertices.size());
        vertex_base += mesh.vertices.size();
        index_base += mesh.indices.size();
    }
    wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, width_, height_);
}

// Uploads one frame's data, records a single render pass with the 3D meshes first and the batches
// in order after them, and submits it. Batches refer to vertices and placements by index, so these
// must be the lists they were built from. Without geometry the pass still runs and clears the
// surface.
void WGPUBackend::encode_frame(const std::vector<Vertex>& vertices,
                               const std::vector<DrawBatch>& batches,
                               const std::vector<const paint::Mesh3D*>& meshes,
                               const std::vector<render::MeshPlacement>& placements) {
    if (!surface_view_ || !device_) return;
    // The pipeline stays null after a failure, so each later frame with meshes tries again.
    if (!meshes.empty() && !mesh_pipeline_) {
        // A failed attempt leaves partial objects behind; start over from a clean slate.
        release_mesh_resources();
        create_mesh3d_pipeline();
    }

    // The vertices go into buffers of at most vertex_chunk_ each: one buffer as large as a frame
    // of some millions of vertices would pass the device's largest, and the frame would draw
    // nothing at all. Each buffer grows to twice its need.
    const std::uint64_t chunk = std::max<std::uint64_t>(3, vertex_chunk_);
    // At least one triangle per buffer, which also keeps a vertex_chunk_ of 0 from dividing by
    // zero below.
    const std::uint64_t vertex_total = vertices.size();
    // Rounded up: 7000 vertices in chunks of 3000 give 3 buffers, holding 3000, 3000 and 1000. No
    // vertices give no buffers.
    const std::size_t chunks = static_cast<std::size_t>((vertex_total + chunk - 1) / chunk);
    const auto chunk_count = [&](std::size_t k) {
        return std::min<std::uint64_t>(chunk, vertex_total - k * chunk);
    };
    for (std::size_t k = 0; k < chunks; ++k) {
        const std::uint64_t count = chunk_count(k);
        // The size is capped at one chunk. With chunks of 3000, a need of 1000 makes room for
        // 2000, and a need of 2000 makes room for 3000 rather than 4000.
        if (k >= vertex_capacities_.size() || vertex_capacities_[k] < count)
            create_vertex_buffer(k, std::min(chunk, 2 * count));
        wgpuQueueWriteBuffer(queue_, vertex_buffers_[k], 0, vertices.data() + k * chunk,
                             count * sizeof(Vertex));
    }
    if (!placements.empty()) {
        if (placement_capacity_ < placements.size()) {
            if (placement_buffer_) wgpuBufferRelease(placement_buffer_);
            placement_capacity_ = 2 * static_cast<std::uint64_t>(placements.size());
            WGPUBufferDescriptor desc{};
            desc.label = label("mesh_placements");
            desc.usage = WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst;
            desc.size = placement_capacity_ * sizeof(render::MeshPlacement);
            placement_buffer_ = wgpuDeviceCreateBuffer(device_, &desc);
            // With capacity 0 the next frame with placements tries again; in this frame the mesh
            // batches are skipped below.
            if (!placement_buffer_) placement_capacity_ = 0;
        }
        if (placement_buffer_)
            wgpuQueueWriteBuffer(queue_, placement_buffer_, 0, placements.data(),
                                 placements.size() * sizeof(render::MeshPlacement));
    }

    WGPUCommandEncoderDescriptor enc_desc{};
    enc_desc.label = label("zentra_command_encoder");
    WGPUCommandEncoder encoder = wgpuDeviceCreateCommandEncoder(device_, &enc_desc);

    WGPURenderPassColorAttachment color{};
    color.view = surface_view_;
    // Needed for a view that is not 3D: a zeroed field would name slice 0 and fail validation.
    color.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    color.loadOp = WGPULoadOp_Clear;
    color.storeOp = WGPUStoreOp_Store;
    color.clearValue = {0.1, 0.1, 0.12, 1.0};
    WGPURenderPassDepthStencilAttachment depth{};
    depth.view = depth_view_;
    depth.depthLoadOp = WGPULoadOp_Clear;
    depth.depthStoreOp = WGPUStoreOp_Store;
    // The farthest depth, so any geometry with a depth in the range 0 to 1 passes against the
    // cleared buffer.
    depth.depthClearValue = 1.0f;
    WGPUPassTimestampWrites timestamps{};
    timestamps.querySet = timestamp_query_set_;
    timestamps.beginningOfPassWriteIndex = 0;
    timestamps.endOfPassWriteIndex = 1;
    const bool has_geometry = !vertices.empty() || !meshes.empty() || !placements.empty();
    // Decided once for the pass, because the attachment and every pipeline used in it have to
    // agree. The vertices are scanned only when there is a depth view.
    const bool depth_test = depth_view_ && frame_needs_depth(vertices, placements, !meshes.empty());
    const bool timed = has_geometry && profiler_enabled_ && timestamp_query_set_;

    WGPURenderPassDescriptor pass_desc{};
    pass_desc.label = no_label();
    pass_desc.colorAttachmentCount = 1;
    pass_desc.colorAttachments = &color;
    pass_desc.depthStencilAttachment = depth_test ? &depth : nullptr;
    pass_desc.timestampWrites = timed ? &timestamps : nullptr;
    WGPURenderPassEncoder pass = wgpuCommandEncoderBeginRenderPass(encoder, &pass_desc);

    // Set before draw_meshes(), which adds its own counts on top. The figure counts batches, so a
    // run of mesh instances drawn at once still counts once per batch.
    profiler_data_.draw_calls = static_cast<std::uint32_t>(batches.size());
    profiler_data_.vertices = static_cast<std::uint32_t>(vertices.size());
    std::vector<WGPUBindGroup> frame_groups;
    if (!meshes.empty() && mesh_pipeline_) draw_meshes(pass, meshes, frame_groups);

    if (!batches.empty()) {
        // The last state set is remembered, so that a run of similar batches records its pipeline
        // and bind group only once.
        WGPUBindGroup last_group = nullptr;
        WGPURenderPipeline last_pipeline = nullptr;
        constexpr std::size_t kNoChunk = static_cast<std::size_t>(-1);
        std::size_t bound_chunk = kNoChunk;  // the vertex buffer bound to slot 0
        // The pass starts with the whole target as its scissor (after meshes it is reset so).
        std::uint32_t scissor[4] = {0, 0, width_, height_};
        for (std::size_t i = 0; i < batches.size(); ++i) {
            const DrawBatch& batch = batches[i];
            const bool is_mesh = batch.family == render::ShadeFamily::Mesh;
            if (!is_mesh && batch.vertex_count == 0) continue;
            std::uint32_t sx = 0, sy = 0, sw = width_, sh = height_;
            if (batch.has_scissor) {
                // Skipped before the subtraction below, which is unsigned and would wrap round for
                // a start beyond the edge.
                if (batch.scissor_x >= width_ || batch.scissor_y >= height_) continue;
                sx = batch.scissor_x;
                sy = batch.scissor_y;
                // WebGPU rejects a scissor that leaves the target, so it is cut to size: at width
                // 800, x = 700 with width 200 becomes 100. Comparing with the space left also
                // avoids an overflow in x + width.
                sw = std::min(batch.scissor_width, width_ - sx);
                sh = std::min(batch.scissor_height, height_ - sy);
                if (sw == 0 || sh == 0) continue;
            }
            // Mesh instances: consecutive placements of one mesh under one scissor are drawn as
            // one instanced draw.
            const MeshLevel* mesh = nullptr;
            std::uint32_t instances = 1;
            if (is_mesh) {
                auto it = retained_meshes_.find(batch.mesh);
                if (it == retained_meshes_.end() || it->second.levels.empty() ||
                    !placement_buffer_ || batch.placement >= placements.size())
                    continue;
                // The level is picked from the placement's matrix, so two instances of one mesh
                // can differ in level and then cannot share a draw.
                const std::size_t level =
                    pick_level(it->second, placements[batch.placement].matrix);
                mesh = &it->second.levels[level];
                // Extends the run while the next batch is the next placement in the buffer, with
                // the same mesh, level and scissor. Placements 4, 5, 6 and 8 give one draw of
                // three instances starting at 4; 8 starts a new run. The range is checked before
                // the placement is read for its level.
                while (i + instances < batches.size()) {
                    const DrawBatch& next = batches[i + instances];
                    if (next.family != render::ShadeFamily::Mesh || next.mesh != batch.mesh ||
                        next.placement != batch.placement + instances ||
                        next.placement >= placements.size() ||
                        pick_level(it->second, placements[next.placement].matrix) != level ||
                        next.has_scissor != batch.has_scissor ||
                        next.scissor_x != batch.scissor_x || next.scissor_y != batch.scissor_y ||
                        next.scissor_width != batch.scissor_width ||
                        next.scissor_height != batch.scissor_height ||
                        next.placement >= placements.size())
                        break;
                    ++instances;
                }
            }
            // Compared with the clipped values, so batches whose scissors differ only outside the
            // target do not set it again.
            if (sx != scissor[0] || sy != scissor[1] || sw != scissor[2] || sh != scissor[3]) {
                wgpuRenderPassEncoderSetScissorRect(pass, sx, sy, sw, sh);
                scissor[0] = sx, scissor[1] = sy, scissor[2] = sw, scissor[3] = sh;
            }
            // The depth_test of the whole pass selects the variant, even for a batch that lies at
            // one depth itself.
            WGPURenderPipeline pipeline = family_pipeline(batch.family, depth_test);
            if (!pipeline) pipeline = family_pipeline(render::ShadeFamily::Mixed, depth_test);
            if (!pipeline) continue;
            if (pipeline != last_pipeline) {
                wgpuRenderPassEncoderSetPipeline(pass, pipeline);
                last_pipeline = pipeline;
            }
            WGPUBindGroup group = default_bind_group_;
            // A GPU texture view takes precedence over texture_id. An id not found in textures_
            // keeps the default bind group, so the batch is still drawn.
            if (batch.gpu_texture_view) {
                // A GPU texture's bind group lives until the frame is submitted.
                WGPUBindGroup made =
                    create_bind_group(static_cast<WGPUTextureView>(batch.gpu_texture_view));
                if (made) {
                    // Holding the group to the end also keeps the comparison with last_group
                    // sound: a group released at once could have its handle reused by the next
                    // one, which would then look already bound.
                    frame_groups.push_back(made);
                    group = made;
                }
            } else if (batch.texture_id != 0) {
                auto it = textures_.find(batch.texture_id);
                if (it != textures_.end()) group = it->second.bind_group;
            }
            if (group != last_group) {
                wgpuRenderPassEncoderSetBindGroup(pass, 0, group, 0, nullptr);
                last_group = group;
            }
            if (is_mesh) {
                wgpuRenderPassEncoderSetVertexBuffer(pass, 0, mesh->vertices, 0,
                                                     mesh->vertex_bytes);
                const std::uint64_t stride = sizeof(render::MeshPlacement);
                // Bound from the run's first placement, so instance 0 of the draw is
                // batch.placement and the first instance stays 0.
                wgpuRenderPassEncoderSetVertexBuffer(pass, 1, placement_buffer_,
                                                     batch.placement * stride, instances * stride);
                wgpuRenderPassEncoderSetIndexBuffer(pass, mesh->indices, WGPUIndexFormat_Uint32, 0,
                                                    mesh->index_count * 4ull);
                wgpuRenderPassEncoderDrawIndexed(pass, mesh->index_count, instances, 0, 0, 0);
                // The mesh's vertices now occupy slot 0, so the next 2D batch has to bind its
                // chunk again, even if it is the one used before.
                bound_chunk = kNoChunk;
                // Skips the batches drawn as instances; the loop itself adds the last one.
                i += instances - 1;
                continue;
            }
            // A batch that runs across buffers is drawn in a piece from each (whole triangles:
            // batches and buffers both start at multiples of three).
            std::uint64_t first = batch.first_vertex;
            std::uint64_t left = batch.vertex_count;
            // With chunks of 3000, a batch of 9 vertices from 2997 is drawn as 3 vertices at 2997
            // of buffer 0, then 6 at 0 of buffer 1.
            while (left > 0) {
                const auto k = static_cast<std::size_t>(first / chunk);
                if (k >= chunks) break;
                const std::uint64_t local = first - k * chunk;
                const std::uint64_t part = std::min(left, chunk_count(k) - local);
                if (bound_chunk != k) {
                    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, vertex_buffers_[k], 0,
                                                         chunk_count(k) * sizeof(Vertex));
                    bound_chunk = k;
                }
                // The start is relative to the bound buffer, so it is local and not the batch's
                // position in the whole frame.
                wgpuRenderPassEncoderDraw(pass, static_cast<std::uint32_t>(part), 1,
                                          static_cast<std::uint32_t>(local), 0);
                first += part;
                left -= part;
            }
        }
    }
    wgpuRenderPassEncoderEnd(pass);
    wgpuRenderPassEncoderRelease(pass);

    // Only a timed pass has written the two timestamps. Resolving must come after the pass has
    // ended, as it is not allowed inside one.
    if (timed && timestamp_resolve_buffer_) {
        wgpuCommandEncoderResolveQuerySet(encoder, timestamp_query_set_, 0, 2,
                                          timestamp_resolve_buffer_, 0);
        if (timestamp_read_buffer_) {
            // A buffer that is mapped or waiting to be mapped may not be used in a submission, so
            // an earlier read that has not finished is given up in favour of this frame's.
            if (map_pending_) {
                wgpuBufferUnmap(timestamp_read_buffer_);
                map_pending_ = false;
            }
            // Two timestamps of 8 bytes each. The resolve buffer itself cannot be mapped for
            // reading, hence the copy.
            wgpuCommandEncoderCopyBufferToBuffer(encoder, timestamp_resolve_buffer_, 0,
                                                 timestamp_read_buffer_, 0, 16);
        }
    }

    WGPUCommandBufferDescriptor cmd_desc{};
    cmd_desc.label = has_geometry ? label("zentra_command_buffer") : no_label();
    WGPUCommandBuffer commands = wgpuCommandEncoderFinish(encoder, &cmd_desc);
    // The queue writes made above take effect before these commands run, so all the draws see the
    // finished buffers.
    wgpuQueueSubmit(queue_, 1, &commands);
    wgpuCommandBufferRelease(commands);
    wgpuCommandEncoderRelease(encoder);
    // Released only after the submission; from then on WebGPU itself keeps alive what the commands
    // still use.
    for (WGPUBindGroup group : frame_groups) wgpuBindGroupRelease(group);
}

}  // namespace zentra::backend
