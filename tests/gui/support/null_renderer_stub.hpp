/*
 * Implements the back-end interface without a window or GPU, so that frame code can run and be
 * checked through public counters. Each begin, render and end call raises its own counter, and
 * nothing here enforces their order or pairing. The remaining methods return fixed answers that
 * report a ready renderer with no GPU objects behind it.
 */
#pragma once

// A renderer that draws nothing and counts what it was asked to do, so that the frame driver
// runs whole frames in a test without a window or GPU.

#include <cstdint>
#include <string_view>

#include "zentra/backend/backend.hpp"
#include "zentra/paint/draw_list.hpp"

namespace gui_test {

class CountingNullRenderer final : public zentra::backend::Backend {
  public:
    int frames_begun = 0;
    int frames_rendered = 0;
    int frames_ended = 0;
    // Overwritten by each render call, not summed over frames.
    std::size_t last_command_count = 0;
    int width = 640, height = 480;

    // The window is ignored, so null will do; the size is stored for get_size.
    void init(GLFWwindow*, int w, int h) override {
        width = w;
        height = h;
    }
    void shutdown() override {}
    void begin_frame() override { ++frames_begun; }
    void render(const zentra::paint::DrawList& list) override {
        ++frames_rendered;
        last_command_count = list.command_count();
    }
    void end_frame() override { ++frames_ended; }
    void reserved_hook() override {}
    // Writes through both pointers unchecked, so neither may be null.
    void get_size(int* w, int* h) override {
        *w = width;
        *h = height;
    }
    void set_gpu_profiler_enabled(bool) override {}
    bool is_gpu_profiler_enabled() const override { return false; }
    const zentra::backend::GpuProfilerData* get_gpu_profiler_data() const override {
        return nullptr;
    }
    const char* get_backend_name() const override { return "null"; }
    const char* get_adapter_name() const override { return "none"; }
    bool is_suspended() const override { return false; }
    bool is_ready() const override { return true; }
    // Stays false even between begin_frame and end_frame.
    bool is_frame_in_progress() const override { return false; }
    void set_viewport(int, int, int, int) override {}
    bool poll() override { return true; }
    // Reports failure and leaves the image untouched.
    bool capture_screenshot(zentra::Image&) override { return false; }
    // Half the size per byte: "abcd" at size 14 gives 28. Bytes are counted, so a two-byte UTF-8
    // character is twice as wide as an ASCII one.
    float measure_text(std::string_view text, float size) override {
        return static_cast<float>(text.size()) * size * 0.5f;
    }
    void install_text_metrics(zentra::Context&) override {}
    float get_kerning(std::uint32_t, std::uint32_t, float) override { return 0; }
    const zentra::paint::Ligature* find_ligature(std::string_view) override { return nullptr; }
    // The device, queue and view are null, so code under test must not issue GPU calls with them.
    WGPUDevice get_device() const override { return nullptr; }
    WGPUQueue get_queue() const override { return nullptr; }
    WGPUTextureView get_current_texture_view() const override { return nullptr; }
    zentra::backend::SurfaceFormat get_surface_format() const override { return 0; }
    std::uint32_t replace_texture(const std::uint8_t*, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    void release_replaced_texture() override {}
    std::uint32_t register_texture(const std::uint8_t*, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    void release_texture(std::uint32_t) override {}
};

}  // namespace gui_test
