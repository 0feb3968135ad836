#pragma once

// The frame profiler and the F3 performance overlay: frame times in a ring of 240 samples,
// time-stamp-counter work time, GPU figures from the renderer's timing ring, memory counters
// and per-widget costs, shown compact, in full, with widget bounds, or as hot spots.

#include <atomic>
#include <cstdint>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/devtools/overlay_style.hpp"
#include "zentra/devtools/widget_inspector.hpp"

namespace zentra {
class Context;
namespace backend {
struct GpuProfilerData;
}
}  // namespace zentra

namespace zentra::devtools {

// The time one widget took this frame.
struct WidgetCost {
    std::uint32_t id_hash = 0;
    Rect bounds;
    float cost_ms = 0.0f;
    const char* label = nullptr;  // may be null
};

// Process-wide allocation counters for the memory rows; whatever counts allocations adds to
// them (nothing in the library does, so they read 0 unless an application feeds them).
struct MemoryTracker {
    std::atomic<std::uint64_t> heap_bytes{0};
    std::atomic<std::uint64_t> allocated_bytes{0};
    std::atomic<std::uint64_t> allocation_count{0};

    static MemoryTracker& instance();
};

struct FrameProfiler {
    static constexpr int kSamples = 240;

    std::uint8_t mode = 0;  // 0 off, 1 compact, 2 full, 3 full with widget bounds, 4 hot spots
    float samples[kSamples] = {};  // frame times in ms
    std::int32_t write_index = 0;
    std::int32_t sample_count = 0;
    float last_frame_ms = 0.0f;
    std::uint64_t frame_start_stamp = 0;
    std::uint64_t frame_cycles = 0;
    double cycles_per_ms = 0.0;            // running estimate, 0 until the first usable frame
    std::vector<WidgetCost> widget_costs;  // this frame's, cleared at the frame start
    float cost_threshold_ms = 0.1f;
    WidgetInspectorState inspector;                 // mode 3
    const backend::GpuProfilerData* gpu = nullptr;  // may be null
    float fps = 0.0f;
    float frame_ms = 0.0f;
    float cpu_ms = 0.0f;
    float gpu_ms = 0.0f;
    std::uint32_t draw_calls = 0;
    std::uint32_t vertices = 0;
    std::uint64_t allocated_bytes = 0;
    std::uint32_t allocation_count = 0;
    std::uint64_t heap_bytes = 0;
    std::uint64_t widget_count = 0;
    std::uint64_t command_count = 0;

    // Frame start: reads the time-stamp counter and clears the widget costs.
    void begin_frame();
    // Closes the frame's timing; interval_s is the time since the previous frame's start.
    void end_frame(float interval_s);
    // The i-th oldest stored sample (0 <= i < sample_count).
    float sample(int i) const {
        return samples[(write_index + i - sample_count + kSamples) % kSamples];
    }
};

struct PerformanceOverlayConfig : OverlayStyle {
    Color good{0.4f, 0.9f, 0.5f, 1.0f};
    Color warning{1.0f, 0.85f, 0.3f, 1.0f};
    Color bad{1.0f, 0.4f, 0.4f, 1.0f};
    Color cost_low{0.2f, 0.5f, 0.9f, 0.3f};     // below 0.1 ms
    Color cost_medium{0.9f, 0.8f, 0.2f, 0.4f};  // below 0.5 ms
    Color cost_high{1.0f, 0.5f, 0.1f, 0.5f};    // below 1 ms
    Color cost_severe{1.0f, 0.2f, 0.2f, 0.6f};  // 1 ms or more
    float panel_width = 260.0f;
    float compact_width = 180.0f;
    float line_height = 16.0f;
    float section_gap = 8.0f;
    float padding = 10.0f;
    float rounding = 6.0f;
    float text_size = 12.0f;
    float title_size = 13.0f;
    std::int32_t corner = 1;  // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right

    PerformanceOverlayConfig()
        : OverlayStyle{292,
                       {0.05f, 0.05f, 0.08f, 0.92f},
                       {0.3f, 0.5f, 0.8f, 0.8f},
                       {0.85f, 0.85f, 0.85f, 1.0f},
                       {0.6f, 0.6f, 0.65f, 1.0f}} {}
};

// F3 steps the mode 0, 1, 2, 3, 0; Shift+F3 enters the hot-spot mode 4 and leaves it to 0.
// Draws the mode's panel; returns the mode after the key handling.
std::uint8_t performance_overlay(Context& ctx, FrameProfiler& profiler,
                                 const PerformanceOverlayConfig& config);

// good when value <= good_limit, warning when <= warning_limit, else bad.
Color threshold_color(float value, float good_limit, float warning_limit,
                      const PerformanceOverlayConfig& config);
// The cost colour of ms (< 0.1, < 0.5, < 1, else).
Color cost_color(float ms, const PerformanceOverlayConfig& config);
// A section title with a rule under it; returns the height used.
float draw_section_header(Context& ctx, Vec2 pos, const char* title,
                          const PerformanceOverlayConfig& config);
// A label and its value 80 pixels to the right; returns the row height (16).
float draw_stat_row(Context& ctx, Vec2 pos, const char* label, const char* value,
                    const Color& label_color, const Color& value_color, float size);
// "%u" up to 1000, "%.1f K" up to 1,000,000, else "%.2f M".
void format_count(char* buffer, std::size_t capacity, std::uint32_t count);

}  // namespace zentra::devtools
