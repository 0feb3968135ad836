#pragma once

// Helpers shared by the WebGPU back end's source files.

#include <iostream>
#include <string>
#include <string_view>

#include "backend/wgpu_api.hpp"
#include "zentra/backend/wgpu_backend.hpp"

namespace zentra::backend {

// Result of one asynchronous request, written by its callback.
struct WGPUBackend::RequestRecord {
    bool done = false;
    std::uint32_t status = 0;
    void* handle = nullptr;
    std::string message;
    std::string diagnostics;
    std::uint32_t error_messages = 0;
};

namespace wgpu_detail {

// A zero-terminated string as a string view of the interface.
inline WGPUStringView label(const char* text) {
    return WGPUStringView{text, text ? WGPU_STRLEN : 0};
}

// The null string view (no label).
inline WGPUStringView no_label() { return WGPUStringView{nullptr, WGPU_STRLEN}; }

inline std::string to_string(WGPUStringView view) {
    if (!view.data) return {};
    if (view.length == WGPU_STRLEN) return std::string(view.data);
    return std::string(view.data, view.length);
}

constexpr const char* kLogPrefix = "[WGPUBackend] ";

}  // namespace wgpu_detail

// Uncaptured-error callback of the device; userdata1 is the back end.
void wgpu_uncaptured_error(const WGPUDevice* device, WGPUErrorType type, WGPUStringView message,
                           void* userdata1, void* userdata2);
// A clamp-to-edge, linear-filtering sampler (font and user textures).
WGPUSampler wgpu_create_linear_sampler(WGPUDevice device, const char* name);

namespace wgpu_detail {}  // namespace wgpu_detail
}  // namespace zentra::backend
