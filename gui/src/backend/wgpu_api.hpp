/*
 * Declares by hand the binary interface between the renderer and the WebGPU library: opaque
 * handles, enum values, descriptor structures and C functions. The calls build on each other: an
 * instance yields a surface and an adapter, the adapter yields a device, and the device creates
 * resources and gives access to the queue. For drawing, a command encoder opens a render pass, the
 * pass records state and draws, and the finished command buffer goes to the queue. Descriptors
 * carry the parameters and are linked to optional extensions through nextInChain, while adapter,
 * device, mapping and compilation results arrive through callbacks. The size checks at the end
 * stop the build when selected structures drift from the expected layout.
 */
#pragma once

// The subset of the WebGPU C interface that the renderer calls, written for the Dawn build the
// project links (build/deps/dawn/libwebgpu_wrapper.so, fetched by scripts/fetch-dawn.sh).
//
// Every enum value and structure layout here must match that build exactly: a wrong size or
// value corrupts memory silently. The start-up self-check test (backend_device_test.cpp) creates
// a device and round-trips a texture through it to catch a mismatch. Layout notes for this build:
// - strings are WGPUStringView {data, length}; WGPU_STRLEN marks a zero-terminated string;
// - asynchronous calls return a WGPUFuture and take a callback-info structure with a mode and two
//   user pointers;
// - there is no device poll: waiting is done with wgpuInstanceProcessEvents; waiting for the
//   GPU maps a small buffer (the queue's work-done callback is not declared here because its
//   signature differs between builds);
// - structures that the library fills in (adapter info, surface texture, surface capabilities)
//   carry spare trailing space here, so a newer build that appends fields cannot write past them.

#include <cstddef>
#include <cstdint>

extern "C" {

// Handles are pointers to types that are never defined here, so they can only be passed around,
// and the compiler rejects a buffer where a texture is expected. They are reference counted by the
// library: a handle obtained from a create call is given back with the release function of its
// type.
typedef struct WGPUAdapterImpl* WGPUAdapter;
typedef struct WGPUBindGroupImpl* WGPUBindGroup;
typedef struct WGPUBindGroupLayoutImpl* WGPUBindGroupLayout;
typedef struct WGPUBufferImpl* WGPUBuffer;
typedef struct WGPUCommandBufferImpl* WGPUCommandBuffer;
typedef struct WGPUCommandEncoderImpl* WGPUCommandEncoder;
typedef struct WGPUDeviceImpl* WGPUDevice;
typedef struct WGPUInstanceImpl* WGPUInstance;
typedef struct WGPUPipelineLayoutImpl* WGPUPipelineLayout;
typedef struct WGPUQuerySetImpl* WGPUQuerySet;
typedef struct WGPUQueueImpl* WGPUQueue;
typedef struct WGPURenderPassEncoderImpl* WGPURenderPassEncoder;
typedef struct WGPURenderPipelineImpl* WGPURenderPipeline;
typedef struct WGPUSamplerImpl* WGPUSampler;
typedef struct WGPUShaderModuleImpl* WGPUShaderModule;
typedef struct WGPUSurfaceImpl* WGPUSurface;
typedef struct WGPUTextureImpl* WGPUTexture;
typedef struct WGPUTextureViewImpl* WGPUTextureView;

// Four bytes wide, unlike the one-byte C++ bool; using bool in these structures would change the
// layout.
typedef uint32_t WGPUBool;
typedef uint64_t WGPUFlags;

// Goes in the length of a WGPUStringView to have the library find the terminating zero itself.
#define WGPU_STRLEN SIZE_MAX
// Required as depthSlice for a colour attachment that is not a 3D view; a zeroed field would
// instead name slice 0.
#define WGPU_DEPTH_SLICE_UNDEFINED UINT32_MAX
// As a binding size, means from the given offset to the end of the buffer.
#define WGPU_WHOLE_SIZE UINT64_MAX

// A borrowed view, not an owner. Text received from the library has to be read by length, since a
// terminating zero is not guaranteed.
struct WGPUStringView {
    const char* data;
    size_t length;
};

// Header of an extension structure. It sits first in the extension, so a pointer to it is also a
// pointer to the whole, and sType tells the library which structure to read.
struct WGPUChainedStruct {
    WGPUChainedStruct* next;
    uint32_t sType;
};

// Identifies a pending asynchronous operation. The functions declared here take no future back, so
// completion is learned from the callback.
struct WGPUFuture {
    uint64_t id;
};

// ---- enumerations (values of this build) ----------------------------------------------------

enum WGPUSType : uint32_t {
    // Each value belongs in chain.sType of the structure with the matching name; a wrong one makes
    // the library read the extension as something else.
    WGPUSType_ShaderSourceWGSL = 2,
    WGPUSType_SurfaceSourceXlibWindow = 6,
    WGPUSType_TextureBindingViewDimensionDescriptor = 0x00020001,
};

// The Srgb variant converts to linear when sampled and back when written, while the Unorm formats
// pass values through. The three RGBA8 and BGRA8 formats and RGB10A2 take four bytes per pixel.
// Depth32Float has no stencil part, so stencil load and store operations stay Undefined with it.
enum WGPUTextureFormat : uint32_t {
    WGPUTextureFormat_Undefined = 0,
    WGPUTextureFormat_RGBA8Unorm = 18,
    WGPUTextureFormat_RGBA8UnormSrgb = 19,
    WGPUTextureFormat_BGRA8Unorm = 23,
    WGPUTextureFormat_RGB10A2Unorm = 26,
    WGPUTextureFormat_Depth32Float = 42,
};

// An optional feature: test for it on the adapter and list it in requiredFeatures, otherwise the
// device refuses timestamp query sets.
enum WGPUFeatureName : uint32_t {
    WGPUFeatureName_TimestampQuery = 3,
};

// Undefined in the adapter options leaves the choice of backend to the library.
enum WGPUBackendType : uint32_t {
    WGPUBackendType_Undefined = 0,
    WGPUBackendType_Null = 1,
    WGPUBackendType_WebGPU = 2,
    WGPUBackendType_D3D11 = 3,
    WGPUBackendType_D3D12 = 4,
    WGPUBackendType_Metal = 5,
    WGPUBackendType_Vulkan = 6,
    WGPUBackendType_OpenGL = 7,
    WGPUBackendType_OpenGLES = 8,
};

// Compatibility is the reduced feature set for older graphics interfaces, with extra limits such
// as the fixed texture binding dimension described further down.
enum WGPUFeatureLevel : uint32_t {
    WGPUFeatureLevel_Undefined = 0,
    WGPUFeatureLevel_Compatibility = 1,
    WGPUFeatureLevel_Core = 2,
};

enum WGPUPowerPreference : uint32_t {
    WGPUPowerPreference_Undefined = 0,
    WGPUPowerPreference_LowPower = 1,
    WGPUPowerPreference_HighPerformance = 2,
};

// Decides when a callback may run. AllowProcessEvents confines it to calls that process events,
// such as wgpuInstanceProcessEvents; AllowSpontaneous lets it run at other moments, possibly on
// another thread. WaitAnyOnly depends on a wait function that is not declared here.
enum WGPUCallbackMode : uint32_t {
    WGPUCallbackMode_WaitAnyOnly = 1,
    WGPUCallbackMode_AllowProcessEvents = 2,
    WGPUCallbackMode_AllowSpontaneous = 3,
};

// Only success is named. Failures arrive as other numbers, which the fixed uint32_t base type can
// hold, so test for equality with Success.
enum WGPURequestAdapterStatus : uint32_t { WGPURequestAdapterStatus_Success = 1 };
enum WGPURequestDeviceStatus : uint32_t { WGPURequestDeviceStatus_Success = 1 };
enum WGPUMapAsyncStatus : uint32_t { WGPUMapAsyncStatus_Success = 1 };
enum WGPUCompilationInfoRequestStatus : uint32_t { WGPUCompilationInfoRequestStatus_Success = 1 };
enum WGPUStatus : uint32_t { WGPUStatus_Success = 1, WGPUStatus_Error = 2 };

// Only an Error makes the shader module unusable; warnings and infos leave it valid.
enum WGPUCompilationMessageType : uint32_t {
    WGPUCompilationMessageType_Error = 1,
    WGPUCompilationMessageType_Warning = 2,
    WGPUCompilationMessageType_Info = 3,
};

// Creation calls generally report bad arguments through the error callback with one of these types
// and still return a handle, so a non-null handle is no proof of success.
enum WGPUErrorType : uint32_t {
    WGPUErrorType_NoError = 1,
    WGPUErrorType_Validation = 2,
    WGPUErrorType_OutOfMemory = 3,
    WGPUErrorType_Internal = 4,
    WGPUErrorType_Unknown = 5,
};

enum WGPUDeviceLostReason : uint32_t { WGPUDeviceLostReason_Unknown = 1 };

// Only the two Success values come with a texture to draw into. Suboptimal still works but
// suggests configuring the surface again; Outdated calls for that before drawing can go on.
enum WGPUSurfaceGetCurrentTextureStatus : uint32_t {
    WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal = 1,
    WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal = 2,
    WGPUSurfaceGetCurrentTextureStatus_Timeout = 3,
    WGPUSurfaceGetCurrentTextureStatus_Outdated = 4,
    WGPUSurfaceGetCurrentTextureStatus_Lost = 5,
    WGPUSurfaceGetCurrentTextureStatus_Error = 6,
};

enum WGPUCompositeAlphaMode : uint32_t { WGPUCompositeAlphaMode_Auto = 0 };
// Fifo queues frames for the vertical blank and is the mode that surfaces are required to support.
enum WGPUPresentMode : uint32_t { WGPUPresentMode_Undefined = 0, WGPUPresentMode_Fifo = 1 };

enum WGPUTextureDimension : uint32_t {
    WGPUTextureDimension_Undefined = 0,
    WGPUTextureDimension_2D = 2,
};

// A view's dimension must agree with its bind group layout and the shader: texture_2d_array needs
// 2DArray even when the texture has one layer, and texture_2d needs 2D.
enum WGPUTextureViewDimension : uint32_t {
    WGPUTextureViewDimension_Undefined = 0,
    WGPUTextureViewDimension_2D = 2,
    WGPUTextureViewDimension_2DArray = 3,
};

enum WGPUTextureAspect : uint32_t { WGPUTextureAspect_Undefined = 0, WGPUTextureAspect_All = 1 };

enum WGPUAddressMode : uint32_t { WGPUAddressMode_ClampToEdge = 1 };
enum WGPUFilterMode : uint32_t { WGPUFilterMode_Nearest = 1, WGPUFilterMode_Linear = 2 };
enum WGPUMipmapFilterMode : uint32_t { WGPUMipmapFilterMode_Linear = 2 };
// LessEqual lets a later fragment at the same depth replace an earlier one, so draw order decides
// ties. Always disregards the stored depth.
enum WGPUCompareFunction : uint32_t {
    WGPUCompareFunction_Undefined = 0,
    WGPUCompareFunction_LessEqual = 4,
    WGPUCompareFunction_Always = 8,
};

// Not used is 0 here and in the sampler, texture and storage enums below. A zeroed layout entry
// thus describes nothing, and setting one of the four types selects the kind of binding.
enum WGPUBufferBindingType : uint32_t {
    WGPUBufferBindingType_BindingNotUsed = 0,
    WGPUBufferBindingType_Uniform = 2,
};
// A Filtering sampler may interpolate, and so pairs with textures whose sample type is Float.
enum WGPUSamplerBindingType : uint32_t {
    WGPUSamplerBindingType_BindingNotUsed = 0,
    WGPUSamplerBindingType_Filtering = 2,
};
enum WGPUTextureSampleType : uint32_t {
    WGPUTextureSampleType_BindingNotUsed = 0,
    WGPUTextureSampleType_Float = 2,
};
enum WGPUStorageTextureAccess : uint32_t { WGPUStorageTextureAccess_BindingNotUsed = 0 };

// Vertex steps to the next record for each vertex; Instance keeps one record for a whole instance.
enum WGPUVertexStepMode : uint32_t {
    WGPUVertexStepMode_Vertex = 1,
    WGPUVertexStepMode_Instance = 2
};
// The formats take 4, 8, 12 and 16 bytes, which is what attribute offsets and strides are added up
// from.
enum WGPUVertexFormat : uint32_t {
    WGPUVertexFormat_Float32 = 28,
    WGPUVertexFormat_Float32x2 = 29,
    WGPUVertexFormat_Float32x3 = 30,
    WGPUVertexFormat_Float32x4 = 31,
};
enum WGPUPrimitiveTopology : uint32_t { WGPUPrimitiveTopology_TriangleList = 4 };
// Uint32 indices take four bytes each. Undefined is the value for stripIndexFormat when the
// topology is a list.
enum WGPUIndexFormat : uint32_t { WGPUIndexFormat_Undefined = 0, WGPUIndexFormat_Uint32 = 2 };
enum WGPUFrontFace : uint32_t { WGPUFrontFace_CCW = 1 };
// None is 1, not 0, so a zeroed field does not ask for it explicitly.
enum WGPUCullMode : uint32_t { WGPUCullMode_None = 1, WGPUCullMode_Back = 3 };
enum WGPUStencilOperation : uint32_t { WGPUStencilOperation_Undefined = 0 };
enum WGPUOptionalBool : uint32_t { WGPUOptionalBool_False = 0, WGPUOptionalBool_True = 1 };
enum WGPUBlendOperation : uint32_t { WGPUBlendOperation_Add = 1 };
// SrcAlpha with OneMinusSrcAlpha is ordinary blending: source 1.0 at alpha 0.25 over 0.5 gives
// 0.25 + 0.375 = 0.625.
enum WGPUBlendFactor : uint32_t {
    WGPUBlendFactor_One = 2,
    WGPUBlendFactor_SrcAlpha = 5,
    WGPUBlendFactor_OneMinusSrcAlpha = 6,
};
// Clear fills the attachment with its clear value, while Load keeps what earlier passes stored.
// Undefined is for an aspect that the format lacks or that is read-only.
enum WGPULoadOp : uint32_t { WGPULoadOp_Undefined = 0, WGPULoadOp_Load = 1, WGPULoadOp_Clear = 2 };
enum WGPUStoreOp : uint32_t { WGPUStoreOp_Undefined = 0, WGPUStoreOp_Store = 1 };
enum WGPUQueryType : uint32_t { WGPUQueryType_Timestamp = 2 };

// Flag sets are 64-bit in this build.
typedef WGPUFlags WGPUTextureUsage;
// Usages are combined with | at creation and cannot be extended later; a texture that will be read
// back needs CopySrc from the start.
constexpr WGPUTextureUsage WGPUTextureUsage_CopySrc = 0x1;
constexpr WGPUTextureUsage WGPUTextureUsage_CopyDst = 0x2;
constexpr WGPUTextureUsage WGPUTextureUsage_TextureBinding = 0x4;
constexpr WGPUTextureUsage WGPUTextureUsage_RenderAttachment = 0x10;

typedef WGPUFlags WGPUBufferUsage;
// A MapRead buffer may otherwise only have CopyDst, so results are first copied into a buffer made
// for reading and then mapped.
constexpr WGPUBufferUsage WGPUBufferUsage_MapRead = 0x1;
constexpr WGPUBufferUsage WGPUBufferUsage_CopySrc = 0x4;
constexpr WGPUBufferUsage WGPUBufferUsage_CopyDst = 0x8;
constexpr WGPUBufferUsage WGPUBufferUsage_Index = 0x10;
constexpr WGPUBufferUsage WGPUBufferUsage_Vertex = 0x20;
constexpr WGPUBufferUsage WGPUBufferUsage_Uniform = 0x40;
// Marks the target of wgpuCommandEncoderResolveQuerySet. Such a buffer cannot be mapped for
// reading itself, so it also needs CopySrc to pass the values on.
constexpr WGPUBufferUsage WGPUBufferUsage_QueryResolve = 0x200;

typedef WGPUFlags WGPUShaderStage;
// Bits for a binding's visibility: 0x1 | 0x2 = 0x3 exposes it to both stages.
constexpr WGPUShaderStage WGPUShaderStage_Vertex = 0x1;
constexpr WGPUShaderStage WGPUShaderStage_Fragment = 0x2;

typedef WGPUFlags WGPUMapMode;
constexpr WGPUMapMode WGPUMapMode_Read = 0x1;

typedef WGPUFlags WGPUColorWriteMask;
// One bit for each of the four channels; a mask left at 0 would write no colour.
constexpr WGPUColorWriteMask WGPUColorWriteMask_All = 0xF;

// ---- callbacks -------------------------------------------------------------------------------

typedef void (*WGPURequestAdapterCallback)(WGPURequestAdapterStatus status, WGPUAdapter adapter,
                                           WGPUStringView message, void* userdata1,
                                           void* userdata2);
// On success the callback receives a device reference that the receiver must release. The message
// is only lent for the duration of the call, so copy text that is needed later.
typedef void (*WGPURequestDeviceCallback)(WGPURequestDeviceStatus status, WGPUDevice device,
                                          WGPUStringView message, void* userdata1, void* userdata2);
// Takes a pointer to the device handle, unlike the request callback above, which gets the handle
// itself.
typedef void (*WGPUDeviceLostCallback)(const WGPUDevice* device, WGPUDeviceLostReason reason,
                                       WGPUStringView message, void* userdata1, void* userdata2);
// Receives errors that no error scope has caught, and can run many times during the life of a
// device.
typedef void (*WGPUUncapturedErrorCallback)(const WGPUDevice* device, WGPUErrorType type,
                                            WGPUStringView message, void* userdata1,
                                            void* userdata2);
// Only after a Success status may wgpuBufferGetConstMappedRange be used on the buffer.
typedef void (*WGPUBufferMapCallback)(WGPUMapAsyncStatus status, WGPUStringView message,
                                      void* userdata1, void* userdata2);
// Declared ahead because the callback type below needs the name; the definition follows with the
// shader structures.
struct WGPUCompilationInfo;
typedef void (*WGPUCompilationInfoCallback)(WGPUCompilationInfoRequestStatus status,
                                            const WGPUCompilationInfo* info, void* userdata1,
                                            void* userdata2);

// Both user pointers are handed back unchanged. What they point to must stay alive until the
// callback has run, so locals are suitable only when the caller waits for completion.
struct WGPURequestAdapterCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestAdapterCallback callback;
    void* userdata1;
    void* userdata2;
};

struct WGPURequestDeviceCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPURequestDeviceCallback callback;
    void* userdata1;
    void* userdata2;
};

struct WGPUDeviceLostCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUDeviceLostCallback callback;
    void* userdata1;
    void* userdata2;
};

// Has no mode, because errors are not the completion of one operation. The callback therefore lies
// at offset 8 instead of 16, and the structure takes 32 bytes rather than the 40 of its
// neighbours.
struct WGPUUncapturedErrorCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUUncapturedErrorCallback callback;
    void* userdata1;
    void* userdata2;
};

struct WGPUBufferMapCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUBufferMapCallback callback;
    void* userdata1;
    void* userdata2;
};

// The info passed to this callback, including its messages, is borrowed for the call, so the text
// must be used or copied inside it.
struct WGPUCompilationInfoCallbackInfo {
    WGPUChainedStruct* nextInChain;
    WGPUCallbackMode mode;
    WGPUCompilationInfoCallback callback;
    void* userdata1;
    void* userdata2;
};

// ---- instance, surface, adapter, device ------------------------------------------------------

struct WGPUInstanceCapabilities {
    // Embedded by value in the instance descriptor, so a size change here shifts the end of that
    // structure too.
    WGPUChainedStruct* nextInChain;
    // Concerns waiting with a timeout; a caller that relies on wgpuInstanceProcessEvents can leave
    // both fields at 0.
    WGPUBool timedWaitAnyEnable;
    size_t timedWaitAnyMaxCount;
};

struct WGPUInstanceDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUInstanceCapabilities capabilities;
};

// Reaches the library as an extension: set chain.sType to the Xlib value and point nextInChain of
// the surface descriptor at chain.
struct WGPUSurfaceSourceXlibWindow {
    WGPUChainedStruct chain;
    // The Xlib Display pointer, kept as void* so that no X11 header is needed here.
    void* display;
    uint64_t window;
};

struct WGPUSurfaceDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};

// compatibleSurface limits the choice to adapters that can present to that surface, which is why
// the surface is created first. Null suits rendering without a window. forceFallbackAdapter asks
// for a software adapter.
struct WGPURequestAdapterOptions {
    WGPUChainedStruct* nextInChain;
    WGPUFeatureLevel featureLevel;
    WGPUPowerPreference powerPreference;
    WGPUBool forceFallbackAdapter;
    WGPUBackendType backendType;
    WGPUSurface compatibleSurface;
};

// Filled in by wgpuAdapterGetInfo. The strings belong to the library and end with
// wgpuAdapterInfoFreeMembers, so copy names that are kept longer.
struct WGPUAdapterInfo {
    WGPUChainedStruct* nextInChain;
    WGPUStringView vendor;
    WGPUStringView architecture;
    WGPUStringView device;
    WGPUStringView description;
    WGPUBackendType backendType;
    uint32_t adapterType;
    uint32_t vendorID;
    uint32_t deviceID;
    uint32_t subgroupMinSize;
    uint32_t subgroupMaxSize;
    uint64_t spare[8];
};

struct WGPUQueueDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};

// The only place where the device lost and error callbacks are installed, so their user pointers
// have to stay valid as long as the device can report.
struct WGPUDeviceDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t requiredFeatureCount;
    // Asking for a feature that the adapter lacks makes the device request fail, so query it with
    // wgpuAdapterHasFeature first.
    const WGPUFeatureName* requiredFeatures;
    // Untyped because the limits structure is not declared here; null requests the default limits.
    const void* requiredLimits;
    WGPUQueueDescriptor defaultQueue;
    WGPUDeviceLostCallbackInfo deviceLostCallbackInfo;
    WGPUUncapturedErrorCallbackInfo uncapturedErrorCallbackInfo;
};

// The arrays belong to the library until wgpuSurfaceCapabilitiesFreeMembers. Formats are listed in
// order of preference, so the first is the surface's own choice.
struct WGPUSurfaceCapabilities {
    WGPUChainedStruct* nextInChain;
    WGPUTextureUsage usages;
    size_t formatCount;
    const WGPUTextureFormat* formats;
    size_t presentModeCount;
    const WGPUPresentMode* presentModes;
    size_t alphaModeCount;
    const WGPUCompositeAlphaMode* alphaModes;
    uint64_t spare[8];
};

// Width and height must be above 0, so a minimised window has to skip configuration. After a
// resize the surface is configured again with the new size.
struct WGPUSurfaceConfiguration {
    WGPUChainedStruct* nextInChain;
    WGPUDevice device;
    WGPUTextureFormat format;
    WGPUTextureUsage usage;
    uint32_t width;
    uint32_t height;
    size_t viewFormatCount;
    const WGPUTextureFormat* viewFormats;
    WGPUCompositeAlphaMode alphaMode;
    WGPUPresentMode presentMode;
};

// Check status before touching texture. The texture reference belongs to the caller and is
// released once the frame is finished with it.
struct WGPUSurfaceTexture {
    WGPUChainedStruct* nextInChain;
    WGPUTexture texture;
    WGPUSurfaceGetCurrentTextureStatus status;
    uint64_t spare[4];
};

// ---- resources ------------------------------------------------------------------------------

struct WGPUExtent3D {
    uint32_t width;
    uint32_t height;
    // Must be 1 for a plain 2D texture or copy; with 0 the copy covers nothing.
    uint32_t depthOrArrayLayers;
};

struct WGPUOrigin3D {
    uint32_t x;
    uint32_t y;
    // For a 2D array texture this is the layer: z = 3 addresses the fourth layer.
    uint32_t z;
};

struct WGPUBufferDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBufferUsage usage;
    uint64_t size;
    // When set, the buffer starts out mapped and has to be unmapped before the GPU can use it;
    // size must then be a multiple of 4.
    WGPUBool mappedAtCreation;
};

struct WGPUTextureDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureUsage usage;
    WGPUTextureDimension dimension;
    WGPUExtent3D size;
    WGPUTextureFormat format;
    // This and sampleCount must be at least 1, so a zeroed descriptor is not enough; 1 and 1 means
    // a single level without multisampling.
    uint32_t mipLevelCount;
    uint32_t sampleCount;
    size_t viewFormatCount;
    const WGPUTextureFormat* viewFormats;
};

// Compatibility-level devices bind a texture only with the view dimension given at creation.
struct WGPUTextureBindingViewDimensionDescriptor {
    // Linked from nextInChain of the texture descriptor with the matching sType. A one-layer array
    // texture needs it where its depth of 1 would otherwise be taken as plain 2D.
    WGPUChainedStruct chain;
    WGPUTextureViewDimension textureBindingViewDimension;
};

// Selects a range of levels and layers, with both counts at least 1. Four bytes of padding follow
// aspect because usage is 64-bit, which brings the size to the 64 bytes checked at the end.
struct WGPUTextureViewDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUTextureFormat format;
    WGPUTextureViewDimension dimension;
    uint32_t baseMipLevel;
    uint32_t mipLevelCount;
    uint32_t baseArrayLayer;
    uint32_t arrayLayerCount;
    WGPUTextureAspect aspect;
    WGPUTextureUsage usage;
};

struct WGPUSamplerDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUAddressMode addressModeU;
    WGPUAddressMode addressModeV;
    WGPUAddressMode addressModeW;
    WGPUFilterMode magFilter;
    WGPUFilterMode minFilter;
    WGPUMipmapFilterMode mipmapFilter;
    float lodMinClamp;
    float lodMaxClamp;
    // Undefined makes an ordinary sampler; another value turns it into a comparison sampler, which
    // needs a different binding type.
    WGPUCompareFunction compare;
    // Must be at least 1, so a zeroed descriptor needs this field set; 1 switches anisotropic
    // filtering off.
    uint16_t maxAnisotropy;
};

struct WGPUQuerySetDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUQueryType type;
    // Number of queries, not of passes: timing the start and end of one pass takes two.
    uint32_t count;
};

struct WGPUTexelCopyBufferLayout {
    uint64_t offset;
    // For copies between buffers and textures this must be a multiple of 256. A row of 300
    // four-byte pixels has 1200 bytes and so is padded to 1280, and a reader must skip the last 80
    // bytes of each row.
    uint32_t bytesPerRow;
    uint32_t rowsPerImage;
};

struct WGPUTexelCopyBufferInfo {
    WGPUTexelCopyBufferLayout layout;
    WGPUBuffer buffer;
};

// Names one level and a starting corner; the extent is passed separately to the copy call. The
// fields add up to 28 bytes, padded to 32.
struct WGPUTexelCopyTextureInfo {
    WGPUTexture texture;
    uint32_t mipLevel;
    WGPUOrigin3D origin;
    WGPUTextureAspect aspect;
};

// ---- shaders and pipelines -------------------------------------------------------------------

struct WGPUShaderSourceWGSL {
    // Its sType must be the WGSL value, and nextInChain of the module descriptor points here.
    WGPUChainedStruct chain;
    WGPUStringView code;
};

// Holds no source itself: the program text comes only through the chained WGPUShaderSourceWGSL.
struct WGPUShaderModuleDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};

struct WGPUCompilationMessage {
    WGPUChainedStruct* nextInChain;
    WGPUStringView message;
    WGPUCompilationMessageType type;
    // Lines and positions count from 1, whereas offset counts from the start of the source text.
    uint64_t lineNum;
    uint64_t linePos;
    uint64_t offset;
    uint64_t length;
};

struct WGPUCompilationInfo {
    WGPUChainedStruct* nextInChain;
    size_t messageCount;
    const WGPUCompilationMessage* messages;
};

struct WGPUBufferBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUBufferBindingType type;
    // When true, the final offset is given with each wgpuRenderPassEncoderSetBindGroup call, so
    // one bind group can serve many records in one buffer.
    WGPUBool hasDynamicOffset;
    // With 0 the size is checked at draw time instead of when the bind group is created.
    uint64_t minBindingSize;
};

struct WGPUSamplerBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUSamplerBindingType type;
};

struct WGPUTextureBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUTextureSampleType sampleType;
    WGPUTextureViewDimension viewDimension;
    WGPUBool multisampled;
};

struct WGPUStorageTextureBindingLayout {
    WGPUChainedStruct* nextInChain;
    WGPUStorageTextureAccess access;
    WGPUTextureFormat format;
    WGPUTextureViewDimension viewDimension;
};

// Carries all four kinds of binding by value, of which one is filled and the others stay at not
// used. The leading fields take 32 bytes and the four layouts 24, 16, 24 and 24, giving the 120
// checked below.
struct WGPUBindGroupLayoutEntry {
    WGPUChainedStruct* nextInChain;
    uint32_t binding;
    WGPUShaderStage visibility;
    uint32_t bindingArraySize;
    WGPUBufferBindingLayout buffer;
    WGPUSamplerBindingLayout sampler;
    WGPUTextureBindingLayout texture;
    WGPUStorageTextureBindingLayout storageTexture;
};

struct WGPUBindGroupLayoutDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t entryCount;
    const WGPUBindGroupLayoutEntry* entries;
};

// Exactly one resource is set: a buffer, a sampler or a texture view. offset and size matter only
// for a buffer. binding must match an entry in the layout, while the order in the array is free.
struct WGPUBindGroupEntry {
    WGPUChainedStruct* nextInChain;
    uint32_t binding;
    WGPUBuffer buffer;
    uint64_t offset;
    uint64_t size;
    WGPUSampler sampler;
    WGPUTextureView textureView;
};

struct WGPUBindGroupDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUBindGroupLayout layout;
    size_t entryCount;
    const WGPUBindGroupEntry* entries;
};

struct WGPUPipelineLayoutDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t bindGroupLayoutCount;
    // The position in this array is the group index, so the first layout describes @group(0) in
    // the shader.
    const WGPUBindGroupLayout* bindGroupLayouts;
    uint32_t immediateSize;
};

// Ties bytes of a vertex record to an @location in the shader. In this build it begins with a
// chain pointer, so the format lies at offset 8.
struct WGPUVertexAttribute {
    WGPUChainedStruct* nextInChain;
    WGPUVertexFormat format;
    uint64_t offset;
    uint32_t shaderLocation;
};

struct WGPUVertexBufferLayout {
    WGPUChainedStruct* nextInChain;
    WGPUVertexStepMode stepMode;
    // Distance in bytes between records. The UI VertexInput, packed as floats, has 3 + 4 + 2 + 4 =
    // 13 of them: offsets 0, 12, 28 and 36, stride 52.
    uint64_t arrayStride;
    size_t attributeCount;
    const WGPUVertexAttribute* attributes;
};

// Left incomplete, so pipeline constants cannot be filled in here: constants stays null with a
// count of 0.
struct WGPUConstantEntry;

struct WGPUVertexState {
    WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    // Name of a function in the module, such as vs_main; one module can thus serve several
    // pipelines.
    WGPUStringView entryPoint;
    size_t constantCount;
    const WGPUConstantEntry* constants;
    size_t bufferCount;
    const WGPUVertexBufferLayout* buffers;
};

// frontFace and cullMode work together: with CCW and Back, triangles wound clockwise on screen are
// dropped.
struct WGPUPrimitiveState {
    WGPUChainedStruct* nextInChain;
    WGPUPrimitiveTopology topology;
    WGPUIndexFormat stripIndexFormat;
    WGPUFrontFace frontFace;
    WGPUCullMode cullMode;
    WGPUBool unclippedDepth;
};

// With a format that has no stencil, the zero values suffice: they leave the test always passing
// and the stencil contents alone.
struct WGPUStencilFaceState {
    WGPUCompareFunction compare;
    WGPUStencilOperation failOp;
    WGPUStencilOperation depthFailOp;
    WGPUStencilOperation passOp;
};

// format must equal that of the pass's depth attachment. depthCompare decides whether a fragment
// survives, and depthWriteEnabled separately whether it updates the depth, so blended content can
// be tested without writing.
struct WGPUDepthStencilState {
    WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    WGPUOptionalBool depthWriteEnabled;
    WGPUCompareFunction depthCompare;
    WGPUStencilFaceState stencilFront;
    WGPUStencilFaceState stencilBack;
    uint32_t stencilReadMask;
    uint32_t stencilWriteMask;
    int32_t depthBias;
    float depthBiasSlopeScale;
    float depthBiasClamp;
};

struct WGPUMultisampleState {
    WGPUChainedStruct* nextInChain;
    uint32_t count;
    // Normally all bits set; a mask of 0 would discard every sample. count must be at least 1.
    uint32_t mask;
    WGPUBool alphaToCoverageEnabled;
};

struct WGPUBlendComponent {
    WGPUBlendOperation operation;
    WGPUBlendFactor srcFactor;
    WGPUBlendFactor dstFactor;
};

// Colour and alpha are blended by separate rules, so alpha can use One as its source factor and
// accumulate coverage instead of multiplying alpha by itself.
struct WGPUBlendState {
    WGPUBlendComponent color;
    WGPUBlendComponent alpha;
};

struct WGPUColorTargetState {
    WGPUChainedStruct* nextInChain;
    WGPUTextureFormat format;
    // Null switches blending off, so the fragment overwrites the target.
    const WGPUBlendState* blend;
    WGPUColorWriteMask writeMask;
};

struct WGPUFragmentState {
    WGPUChainedStruct* nextInChain;
    WGPUShaderModule module;
    WGPUStringView entryPoint;
    size_t constantCount;
    const WGPUConstantEntry* constants;
    size_t targetCount;
    // Target i corresponds to colour attachment i of the pass, and their formats must agree.
    const WGPUColorTargetState* targets;
};

// Fixes the shaders, vertex layout and output formats together. The pipeline fits only passes
// whose attachment formats and sample count match, so a target in another format needs its own
// pipeline.
struct WGPURenderPipelineDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    WGPUPipelineLayout layout;
    WGPUVertexState vertex;
    WGPUPrimitiveState primitive;
    // Null for a pass without a depth attachment; the presence of the two has to match.
    const WGPUDepthStencilState* depthStencil;
    WGPUMultisampleState multisample;
    const WGPUFragmentState* fragment;
};

// ---- command encoding -----------------------------------------------------------------------

struct WGPUColor {
    double r;
    double g;
    double b;
    double a;
};

struct WGPUCommandEncoderDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};

struct WGPUCommandBufferDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
};

// resolveTarget stays null unless the view is multisampled. clearValue is read only when loadOp is
// Clear.
struct WGPURenderPassColorAttachment {
    WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    uint32_t depthSlice;
    WGPUTextureView resolveTarget;
    WGPULoadOp loadOp;
    WGPUStoreOp storeOp;
    WGPUColor clearValue;
};

struct WGPURenderPassDepthStencilAttachment {
    WGPUChainedStruct* nextInChain;
    WGPUTextureView view;
    WGPULoadOp depthLoadOp;
    WGPUStoreOp depthStoreOp;
    float depthClearValue;
    // When set, the depth operations must be Undefined, since the pass then neither clears nor
    // writes the depth.
    WGPUBool depthReadOnly;
    WGPULoadOp stencilLoadOp;
    WGPUStoreOp stencilStoreOp;
    uint32_t stencilClearValue;
    WGPUBool stencilReadOnly;
};

// The two indices select the queries that receive the start and end times and must differ; a
// second pass in the same set needs another pair.
struct WGPUPassTimestampWrites {
    WGPUChainedStruct* nextInChain;
    WGPUQuerySet querySet;
    uint32_t beginningOfPassWriteIndex;
    uint32_t endOfPassWriteIndex;
};

struct WGPURenderPassDescriptor {
    WGPUChainedStruct* nextInChain;
    WGPUStringView label;
    size_t colorAttachmentCount;
    const WGPURenderPassColorAttachment* colorAttachments;
    const WGPURenderPassDepthStencilAttachment* depthStencilAttachment;
    // This and timestampWrites may be null when a pass measures nothing.
    WGPUQuerySet occlusionQuerySet;
    const WGPUPassTimestampWrites* timestampWrites;
};

// ---- functions ------------------------------------------------------------------------------

WGPUInstance wgpuCreateInstance(const WGPUInstanceDescriptor* descriptor);
WGPUSurface wgpuInstanceCreateSurface(WGPUInstance instance,
                                      const WGPUSurfaceDescriptor* descriptor);
// Returns before the adapter exists; the handle comes through the callback, so the caller
// processes events until it has run.
WGPUFuture wgpuInstanceRequestAdapter(WGPUInstance instance,
                                      const WGPURequestAdapterOptions* options,
                                      WGPURequestAdapterCallbackInfo callbackInfo);
// Runs callbacks that are ready and returns without waiting for the rest, so a caller that must
// wait calls it in a loop.
void wgpuInstanceProcessEvents(WGPUInstance instance);
void wgpuInstanceRelease(WGPUInstance instance);

WGPUStatus wgpuAdapterGetInfo(WGPUAdapter adapter, WGPUAdapterInfo* info);
// Takes the structure by value and frees its strings; the caller's copy still holds the old
// pointers and must not be read through afterwards.
void wgpuAdapterInfoFreeMembers(WGPUAdapterInfo info);
WGPUBool wgpuAdapterHasFeature(WGPUAdapter adapter, WGPUFeatureName feature);
WGPUFuture wgpuAdapterRequestDevice(WGPUAdapter adapter, const WGPUDeviceDescriptor* descriptor,
                                    WGPURequestDeviceCallbackInfo callbackInfo);
void wgpuAdapterRelease(WGPUAdapter adapter);

WGPUBindGroup wgpuDeviceCreateBindGroup(WGPUDevice device,
                                        const WGPUBindGroupDescriptor* descriptor);
WGPUBindGroupLayout wgpuDeviceCreateBindGroupLayout(
    WGPUDevice device, const WGPUBindGroupLayoutDescriptor* descriptor);
WGPUBuffer wgpuDeviceCreateBuffer(WGPUDevice device, const WGPUBufferDescriptor* descriptor);
WGPUCommandEncoder wgpuDeviceCreateCommandEncoder(WGPUDevice device,
                                                  const WGPUCommandEncoderDescriptor* descriptor);
WGPUPipelineLayout wgpuDeviceCreatePipelineLayout(WGPUDevice device,
                                                  const WGPUPipelineLayoutDescriptor* descriptor);
WGPUQuerySet wgpuDeviceCreateQuerySet(WGPUDevice device, const WGPUQuerySetDescriptor* descriptor);
WGPURenderPipeline wgpuDeviceCreateRenderPipeline(WGPUDevice device,
                                                  const WGPURenderPipelineDescriptor* descriptor);
WGPUSampler wgpuDeviceCreateSampler(WGPUDevice device, const WGPUSamplerDescriptor* descriptor);
// Returns a module even for faulty WGSL; the messages come from
// wgpuShaderModuleGetCompilationInfo.
WGPUShaderModule wgpuDeviceCreateShaderModule(WGPUDevice device,
                                              const WGPUShaderModuleDescriptor* descriptor);
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice device, const WGPUTextureDescriptor* descriptor);
// Gives the caller a reference to the device's queue, to be returned with wgpuQueueRelease.
WGPUQueue wgpuDeviceGetQueue(WGPUDevice device);
WGPUBool wgpuDeviceHasFeature(WGPUDevice device, WGPUFeatureName feature);
void wgpuDeviceRelease(WGPUDevice device);

// A command buffer can be submitted once. Submitting does not release it, so the caller still does
// that.
void wgpuQueueSubmit(WGPUQueue queue, size_t commandCount, const WGPUCommandBuffer* commands);
// The data is copied before the call returns. The write takes effect before later submissions, so
// two writes to the same range ahead of one submit leave only the second visible to its draws.
// Offset and size are multiples of 4.
void wgpuQueueWriteBuffer(WGPUQueue queue, WGPUBuffer buffer, uint64_t bufferOffset,
                          const void* data, size_t size);
// Copies the data before returning. Unlike the encoder's copies, bytesPerRow need not be a
// multiple of 256, so tightly packed rows can be uploaded directly.
void wgpuQueueWriteTexture(WGPUQueue queue, const WGPUTexelCopyTextureInfo* destination,
                           const void* data, size_t dataSize,
                           const WGPUTexelCopyBufferLayout* dataLayout,
                           const WGPUExtent3D* writeSize);
void wgpuQueueRelease(WGPUQueue queue);

// Completes only after submitted work that uses the buffer has finished, which makes mapping
// usable as a wait for the GPU. The offset must be a multiple of 8 and the size a multiple of 4.
WGPUFuture wgpuBufferMapAsync(WGPUBuffer buffer, WGPUMapMode mode, size_t offset, size_t size,
                              WGPUBufferMapCallbackInfo callbackInfo);
// The pointer is valid until wgpuBufferUnmap, so copy out what is needed before that call.
const void* wgpuBufferGetConstMappedRange(WGPUBuffer buffer, size_t offset, size_t size);
// Required before the buffer appears in another submission, because a mapped buffer may not be
// used by the GPU.
void wgpuBufferUnmap(WGPUBuffer buffer);
void wgpuBufferRelease(WGPUBuffer buffer);

// A null descriptor views the whole texture with its own format; a single layer or another
// dimension needs an explicit one.
WGPUTextureView wgpuTextureCreateView(WGPUTexture texture,
                                      const WGPUTextureViewDescriptor* descriptor);
void wgpuTextureRelease(WGPUTexture texture);
void wgpuTextureViewRelease(WGPUTextureView view);
void wgpuSamplerRelease(WGPUSampler sampler);
void wgpuBindGroupRelease(WGPUBindGroup group);
void wgpuBindGroupLayoutRelease(WGPUBindGroupLayout layout);
void wgpuPipelineLayoutRelease(WGPUPipelineLayout layout);
void wgpuRenderPipelineRelease(WGPURenderPipeline pipeline);
WGPUFuture wgpuShaderModuleGetCompilationInfo(WGPUShaderModule module,
                                              WGPUCompilationInfoCallbackInfo callbackInfo);
void wgpuShaderModuleRelease(WGPUShaderModule module);
void wgpuQuerySetRelease(WGPUQuerySet querySet);

// While the pass is open the encoder accepts no other commands, so copies go before it or after
// its end.
WGPURenderPassEncoder wgpuCommandEncoderBeginRenderPass(WGPUCommandEncoder encoder,
                                                        const WGPURenderPassDescriptor* descriptor);
void wgpuCommandEncoderCopyBufferToBuffer(WGPUCommandEncoder encoder, WGPUBuffer source,
                                          uint64_t sourceOffset, WGPUBuffer destination,
                                          uint64_t destinationOffset, uint64_t size);
// Uses the row padding described at WGPUTexelCopyBufferLayout, so the destination is sized from
// padded rows: 100 rows of 1280 bytes take 128,000.
void wgpuCommandEncoderCopyTextureToBuffer(WGPUCommandEncoder encoder,
                                           const WGPUTexelCopyTextureInfo* source,
                                           const WGPUTexelCopyBufferInfo* destination,
                                           const WGPUExtent3D* copySize);
void wgpuCommandEncoderCopyTextureToTexture(WGPUCommandEncoder encoder,
                                            const WGPUTexelCopyTextureInfo* source,
                                            const WGPUTexelCopyTextureInfo* destination,
                                            const WGPUExtent3D* copySize);
// Writes each result as a 64-bit value, so two timestamps fill 16 bytes. The destination offset
// must be a multiple of 256.
void wgpuCommandEncoderResolveQuerySet(WGPUCommandEncoder encoder, WGPUQuerySet querySet,
                                       uint32_t firstQuery, uint32_t queryCount,
                                       WGPUBuffer destination, uint64_t destinationOffset);
// Ends recording: the encoder accepts no further commands and is only released. Open passes must
// have been ended first.
WGPUCommandBuffer wgpuCommandEncoderFinish(WGPUCommandEncoder encoder,
                                           const WGPUCommandBufferDescriptor* descriptor);
void wgpuCommandEncoderRelease(WGPUCommandEncoder encoder);
void wgpuCommandBufferRelease(WGPUCommandBuffer commandBuffer);

void wgpuRenderPassEncoderSetPipeline(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline);
// Supplies one offset for each binding declared with hasDynamicOffset, in order of binding number;
// without such bindings the count is 0.
void wgpuRenderPassEncoderSetBindGroup(WGPURenderPassEncoder pass, uint32_t groupIndex,
                                       WGPUBindGroup group, size_t dynamicOffsetCount,
                                       const uint32_t* dynamicOffsets);
// slot is the index into the pipeline's buffers array, not a shader location.
void wgpuRenderPassEncoderSetVertexBuffer(WGPURenderPassEncoder pass, uint32_t slot,
                                          WGPUBuffer buffer, uint64_t offset, uint64_t size);
void wgpuRenderPassEncoderSetIndexBuffer(WGPURenderPassEncoder pass, WGPUBuffer buffer,
                                         WGPUIndexFormat format, uint64_t offset, uint64_t size);
// The rectangle must lie inside the attachment, so clip regions are clamped to the surface before
// this call. It stays in force until changed or the pass ends.
void wgpuRenderPassEncoderSetScissorRect(WGPURenderPassEncoder pass, uint32_t x, uint32_t y,
                                         uint32_t width, uint32_t height);
void wgpuRenderPassEncoderDraw(WGPURenderPassEncoder pass, uint32_t vertexCount,
                               uint32_t instanceCount, uint32_t firstVertex,
                               uint32_t firstInstance);
// baseVertex is added to each index: index 2 with a base of 100 reads vertex 102, so several
// meshes can share one buffer while keeping indices from 0.
void wgpuRenderPassEncoderDrawIndexed(WGPURenderPassEncoder pass, uint32_t indexCount,
                                      uint32_t instanceCount, uint32_t firstIndex,
                                      int32_t baseVertex, uint32_t firstInstance);
// Closes the recording and frees the encoder for other commands; the pass handle still has to be
// released.
void wgpuRenderPassEncoderEnd(WGPURenderPassEncoder pass);
void wgpuRenderPassEncoderRelease(WGPURenderPassEncoder pass);

WGPUStatus wgpuSurfaceGetCapabilities(WGPUSurface surface, WGPUAdapter adapter,
                                      WGPUSurfaceCapabilities* capabilities);
void wgpuSurfaceCapabilitiesFreeMembers(WGPUSurfaceCapabilities capabilities);
// Replaces the earlier configuration and invalidates its current texture, so call it between
// frames, not while one is being drawn.
void wgpuSurfaceConfigure(WGPUSurface surface, const WGPUSurfaceConfiguration* config);
void wgpuSurfaceUnconfigure(WGPUSurface surface);
// Returns the same texture until it is presented. Views of it belong to this frame and are made
// anew for the next.
void wgpuSurfaceGetCurrentTexture(WGPUSurface surface, WGPUSurfaceTexture* surfaceTexture);
// Shows the current texture, so the commands that draw into it must be submitted first.
void wgpuSurfacePresent(WGPUSurface surface);
void wgpuSurfaceRelease(WGPUSurface surface);

}  // extern "C"

// Layout checks against the measured sizes of this build (x86-64).
static_assert(sizeof(WGPUStringView) == 16);
// Covers the nested binding layouts too, since a size change in one of the four moves this total.
// Two swapped fields of equal size would still pass, so order has to be compared by hand.
static_assert(sizeof(WGPUBindGroupLayoutEntry) == 120);
static_assert(sizeof(WGPUTexelCopyTextureInfo) == 32);
// Includes four padding bytes after depthSlice and the 32 bytes of the four doubles in clearValue.
static_assert(sizeof(WGPURenderPassColorAttachment) == 72);
static_assert(sizeof(WGPUTextureViewDescriptor) == 64);
// Without the leading chain pointer the size would be 24, so this tells the two attribute layouts
// apart.
static_assert(sizeof(WGPUVertexAttribute) == 32);
