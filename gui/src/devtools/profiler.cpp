/*
 * Measures frames and shows the results as an overlay. begin_frame takes a start stamp and empties
 * the widget costs; end_frame turns the elapsed count, the given interval, the shared memory
 * counters and the newest GPU timing into fields of FrameProfiler. performance_overlay reads those
 * fields, and a mode moved by the toggle key picks between nothing, a compact box, a full panel,
 * the panel with widget bounds, and a hot-spot view. Widget costs have to be added after
 * begin_frame and drawn before the next one clears them.
 */
#include "zentra/devtools/profiler.hpp"

#include <algorithm>
#include <chrono>
#include <numeric>

#include "overlay_draw.hpp"
#include "zentra/backend/backend.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace zentra::devtools {

using detail::textf;

namespace {

// The processor's time-stamp counter, or steady-clock nanoseconds where there is none.
std::uint64_t profiler_time_stamp() {
#if defined(__x86_64__) || defined(__i386__)
    // The unit of the count does not matter: end_frame divides it by a rate in the same unit, so
    // it cancels out.
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
#endif
}

const Color kProfilerDim(0.5f, 0.5f, 0.5f, 0.6f);

}  // namespace

// The tracker is built on the first call and shared by the whole process; the language makes that
// construction thread-safe.
MemoryTracker& MemoryTracker::instance() {
    static MemoryTracker tracker;
    return tracker;
}

// Has to run before end_frame, which subtracts this stamp. Clearing the costs here leaves those of
// a finished frame available until the next one starts.
void FrameProfiler::begin_frame() {
    frame_start_stamp = profiler_time_stamp();
    widget_costs.clear();
}

// The frame time and fps come from interval_s alone, so 0.02 gives 20 ms and 50 fps; the stamps
// feed only the cycle count, its rate and cpu_ms.
void FrameProfiler::end_frame(float interval_s) {
    frame_cycles = profiler_time_stamp() - frame_start_stamp;
    const float ms = interval_s * 1000.0f;
    // Intervals outside this range leave the rate alone, so a long pause does not skew it and a
    // zero interval never becomes a divisor.
    if (ms > 0.1f && ms < 100.0f) {
        const double rate = static_cast<double>(frame_cycles) / static_cast<double>(ms);
        // The first accepted frame sets the rate outright, later ones move it by 5 percent of the
        // difference: from 3,000,000, a frame at 4,000,000 gives 3,050,000.
        cycles_per_ms = cycles_per_ms == 0.0 ? rate : 0.95 * cycles_per_ms + 0.05 * rate;
    }
    last_frame_ms = ms;
    samples[write_index] = ms;
    // samples is a ring: the index wraps at kSamples and then overwrites the oldest value, while
    // sample_count stops there and tells how much is filled.
    write_index = (write_index + 1) % kSamples;
    if (sample_count < kSamples) ++sample_count;
    frame_ms = ms;
    fps = ms > 0.0f ? 1000.0f / ms : 0.0f;
    cpu_ms = cycles_per_ms > 0.0
                 ? static_cast<float>(static_cast<double>(frame_cycles) / cycles_per_ms)
                 : ms;
    MemoryTracker& memory = MemoryTracker::instance();
    // Relaxed loads are enough for display. Each value is read whole, but the three may stem from
    // slightly different moments when other threads allocate in between.
    heap_bytes = memory.heap_bytes.load(std::memory_order_relaxed);
    allocated_bytes = memory.allocated_bytes.load(std::memory_order_relaxed);
    allocation_count =
        static_cast<std::uint32_t>(memory.allocation_count.load(std::memory_order_relaxed));
    // The empty check also protects the modulo below from a zero divisor. Without GPU data the
    // three fields keep their earlier values.
    if (gpu != nullptr && !gpu->timings.empty()) {
        const std::size_t ring = gpu->timings.size();
        // Reads the slot just before write_index. Adding ring first keeps index 0 from wrapping
        // below zero: 0 with a ring of 3 gives 2.
        const auto& entry = gpu->timings[(gpu->write_index + ring - 1) % ring];
        gpu_ms = static_cast<float>(entry.gpu_ms);
        draw_calls = entry.draw_calls;
        vertices = entry.vertices;
    }
}

// Both limits are inclusive and lower is better: with 16.67 and 33.33, a value of 16.67 is good,
// 20 a warning and 40 bad. good_limit has to be the smaller one.
Color threshold_color(float value, float good_limit, float warning_limit,
                      const PerformanceOverlayConfig& config) {
    if (value <= good_limit) return config.good;
    if (value <= warning_limit) return config.warning;
    return config.bad;
}

// Unlike in threshold_color the limits are exclusive, so exactly 0.5 ms already gets cost_high.
Color cost_color(float ms, const PerformanceOverlayConfig& config) {
    if (ms < 0.1f) return config.cost_low;
    if (ms < 0.5f) return config.cost_medium;
    if (ms < 1.0f) return config.cost_high;
    return config.cost_severe;
}

// Returns the height it takes up, which the caller adds to its running y; the rule under the title
// spans the panel width less the padding on both sides.
float draw_section_header(Context& ctx, Vec2 pos, const char* title,
                          const PerformanceOverlayConfig& config) {
    paint::DrawList& dl = ctx.draw_list();
    dl.add_text(pos, title, config.text, config.title_size);
    const float y = pos.y + config.line_height + 2;
    dl.add_line({pos.x, y}, {pos.x + config.panel_width - 2 * config.padding, y},
                Color(0.3f, 0.3f, 0.4f, 0.5f), 1.0f);
    return config.line_height + config.section_gap;
}

// The value starts 80 to the right of the label, so a longer label would run into it. The returned
// row height is fixed at 16 whatever the text size.
float draw_stat_row(Context& ctx, Vec2 pos, const char* label, const char* value,
                    const Color& label_color, const Color& value_color, float size) {
    paint::DrawList& dl = ctx.draw_list();
    dl.add_text(pos, label, label_color, size);
    dl.add_text({pos.x + 80, pos.y}, value, value_color, size);
    return 16.0f;
}

// Steps by 1000, not 1024, and the limits are inclusive: 1000 stays "1000", 1500 gives "1.5 K" and
// 2500000 gives "2.50 M".
void format_count(char* buffer, std::size_t capacity, std::uint32_t count) {
    if (count <= 1000)
        std::snprintf(buffer, capacity, "%u", count);
    else if (count <= 1000000)
        std::snprintf(buffer, capacity, "%.1f K", static_cast<double>(count) / 1000.0);
    else
        std::snprintf(buffer, capacity, "%.2f M", static_cast<double>(count) / 1000000.0);
}

std::uint8_t performance_overlay(Context& ctx, FrameProfiler& p,
                                 const PerformanceOverlayConfig& config) {
    const InputState& input = ctx.input();
    // The plain key cycles 0, 1, 2, 3 and back to 0. With Shift it switches mode 4 on from any
    // mode; leaving mode 4 by either way ends at 0, not at the mode before it.
    if (config.toggle_key < InputState::kKeyCount && input.key_pressed_flags[config.toggle_key]) {
        if (input.has_modifiers(kModShift))
            p.mode = p.mode == 4 ? 0 : 4;
        else
            p.mode = p.mode >= 3 ? 0 : static_cast<std::uint8_t>(p.mode + 1);
    }
    if (p.mode == 0) return 0;

    paint::DrawList& dl = ctx.draw_list();
    p.widget_count = detail::count_submitted(ctx);
    // Taken before anything is drawn below, so the overlay's own commands stay out of the number
    // it shows.
    p.command_count = dl.command_count();
    const Vec2 display = ctx.display_size();
    const float w = p.mode == 1 ? config.compact_width : config.panel_width;
    float x = 0, y = 0;
    switch (config.corner) {
        case 0:
            x = 10;
            y = 10;
            break;
        case 1:
            x = display.x - w - 10;
            y = 10;
            break;
        case 2:
            x = 10;
            y = display.y - 200;
            break;
        case 3:
            x = display.x - w - 10;
            y = display.y - 200;
            break;
        default:
            break;
    }

    // The hot-spot view marks widgets in place and returns early, so its banner stays at the top
    // left whatever corner is configured.
    if (p.mode == 4) {
        for (const WidgetCost& c : p.widget_costs) {
            if (c.cost_ms < p.cost_threshold_ms) continue;
            const Rect& b = c.bounds;
            dl.add_rect_filled(b, cost_color(c.cost_ms, config), 2);
            dl.add_rect_filled(Rect(b.min_x + 2, b.min_y + 2, b.min_x + 52, b.min_y + 16),
                               Color(0, 0, 0, 0.7f), 2);
            textf(dl, b.min_x + 2, b.min_y + 2, config.text, 11, "%.2fms",
                  static_cast<double>(c.cost_ms));
        }
        dl.add_rect_filled(Rect(10, 10, 160, 30), config.background, config.rounding);
        detail::text(dl, 15, 14, config.warning, 11, "[Shift+F3] Hot-Spots ON");
        return 4;
    }

    char bytes[32];
    char value[64];
    if (p.mode == 1) {
        dl.add_rect_filled(Rect(x, y, x + w, y + 50), config.background, config.rounding);
        // The limits 16.67 and 33.33 ms match 60 and 30 frames per second.
        textf(dl, x + config.padding, y + 8, threshold_color(p.frame_ms, 16.67f, 33.33f, config),
              config.text_size, "%.0f FPS (%.2f ms)", static_cast<double>(p.fps),
              static_cast<double>(p.frame_ms));
        format_bytes(bytes, sizeof bytes, p.heap_bytes);
        textf(dl, x + config.padding, y + 8 + config.line_height, config.label, 11, "%s | %u draws",
              bytes, p.draw_calls);
        detail::text(dl, x + w - 30, y + 4, kProfilerDim, 10, "[F3]");
        return 1;
    }

    // The background has to be drawn before the text, so the height is worked out ahead. In mode 2
    // with 8 widget costs it is 380 + 5 * 14 + 30 = 480, as at most five are listed.
    float height = p.mode == 2 ? 380.0f : 420.0f;
    if (!p.widget_costs.empty())
        height += static_cast<float>(std::min<std::size_t>(p.widget_costs.size(), 5)) * 14 + 30;
    const Rect panel(x, y, x + w, y + height);
    dl.add_rect_filled(panel, config.background, config.rounding);
    dl.add_rect_outline(panel, config.border, 1.0f, config.rounding);
    const float l = x + config.padding;
    detail::text(dl, l, y + config.padding, config.text, config.title_size, "Performance");
    detail::text(dl, x + w - 55, y + config.padding, kProfilerDim, 10, "[F3] cycle");

    float cy = y + config.padding + config.line_height + 4;
    // Captures cy by reference and moves it down by the height of the row, so the order of the
    // calls below is the order on screen.
    auto row = [&](const char* label, const char* v, const Color& colour) {
        cy += draw_stat_row(ctx, {l, cy}, label, v, config.label, colour, config.text_size);
    };
    const Color frame_colour = threshold_color(p.frame_ms, 16.67f, 33.33f, config);
    cy += draw_section_header(ctx, {l, cy}, "Frame Timing", config);
    std::snprintf(value, sizeof value, "%.1f", static_cast<double>(p.fps));
    row("FPS:", value, frame_colour);
    std::snprintf(value, sizeof value, "%.2f ms", static_cast<double>(p.frame_ms));
    row("Frame:", value, frame_colour);
    std::snprintf(value, sizeof value, "%.2f ms", static_cast<double>(p.cpu_ms));
    row("CPU:", value, config.text);
    if (p.gpu != nullptr) {
        std::snprintf(value, sizeof value, "%.2f ms", static_cast<double>(p.gpu_ms));
        row("GPU:", value, threshold_color(p.gpu_ms, 8, 16, config));
    }
    cy += config.section_gap;
    cy += draw_section_header(ctx, {l, cy}, "Rendering", config);
    std::snprintf(value, sizeof value, "%u", p.draw_calls);
    row("Draws:", value, threshold_color(static_cast<float>(p.draw_calls), 100, 500, config));
    if (p.vertices > 0) {
        format_count(value, sizeof value, p.vertices);
        row("Verts:", value, config.text);
    }
    std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(p.widget_count));
    row("Widgets:", value, config.text);
    std::snprintf(value, sizeof value, "%llu", static_cast<unsigned long long>(p.command_count));
    row("Cmds:", value, config.text);
    cy += config.section_gap;
    cy += draw_section_header(ctx, {l, cy}, "Memory", config);
    format_bytes(bytes, sizeof bytes, p.heap_bytes);
    row("Heap:", bytes, config.text);
    format_bytes(bytes, sizeof bytes, p.allocated_bytes);
    std::snprintf(value, sizeof value, "%s (%u)", bytes, p.allocation_count);
    row("Allocs:", value, threshold_color(static_cast<float>(p.allocation_count), 10, 100, config));

    // Frame-time graph: the newest samples, one per pixel at most, on a 0..50 ms scale.
    const float t = cy + config.section_gap;
    const float g = w - 2 * config.padding;
    dl.add_rect_filled(Rect(l, t, l + g, t + 35), Color(0.1f, 0.1f, 0.15f, 1), 3);
    const int k = p.sample_count;
    if (k > 1) {
        // At most one point per unit of width. With fewer than two points the loop below does not
        // run, and the test in step avoids dividing by zero.
        const int n = std::min(static_cast<int>(g), k);
        const float step = n > 1 ? g / static_cast<float>(n - 1) : g;
        for (int i = 1; i < n; ++i) {
            // Shifts i so that the last point is the newest sample: with k = 5 and n = 3, q takes
            // the values 3 and 4, and the lines join samples 2, 3 and 4.
            const int q = i + k - n;
            const float a = std::clamp(p.sample(std::max(q - 1, 0)) / 50.0f, 0.0f, 1.0f);
            const float b = std::clamp(p.sample(std::max(q, 0)) / 50.0f, 0.0f, 1.0f);
            dl.add_line({l + static_cast<float>(i - 1) * step, t + 35 - a * 35},
                        {l + static_cast<float>(i) * step, t + 35 - b * 35},
                        threshold_color(p.sample(q), 16.67f, 33.33f, config), 1.5f);
        }
        // Marks the 16.67 ms budget on the graph: 16.67 / 50 * 35 = 11.669 above the bottom. It
        // has to change along with the scale or the height.
        dl.add_line({l, t + 35 - 11.669f}, {l + g, t + 35 - 11.669f}, Color(0.3f, 0.6f, 0.3f, 0.5f),
                    1.0f);
    }
    // Budget bar: the frame time against 16.67 ms, full at twice the budget.
    const float u = t + 35 + config.section_gap;
    // Clamped at 2, so the text stops at 200%. A frame of 25 ms gives about 1.5, which fills three
    // quarters of the bar; the line at half width is the budget itself.
    const float r = std::clamp(p.frame_ms / 16.667f, 0.0f, 2.0f);
    dl.add_rect_filled(Rect(l, u, l + g, u + 12), Color(0.15f, 0.15f, 0.2f, 1), 3);
    const Color fill = r <= 0.8f ? config.good : (r <= 1.0f ? config.warning : config.bad);
    dl.add_rect_filled(Rect(l, u, l + std::min(1.0f, r * 0.5f) * g, u + 12), fill, 3);
    dl.add_line({l + g / 2, u}, {l + g / 2, u + 12}, Color(1, 1, 1, 0.4f), 1.0f);
    textf(dl, l, u + 14, fill, 10, "Budget: %.0f%% of 16.67ms", static_cast<double>(r * 100));
    cy = u + config.line_height + 12 + config.section_gap;

    if (p.gpu != nullptr) {
        // A tie counts as CPU. The row is left out without a GPU source, as there would be no time
        // to compare with.
        const bool cpu_bound = p.cpu_ms >= p.gpu_ms;
        draw_stat_row(ctx, {l, cy}, "Bottleneck:", cpu_bound ? "CPU" : "GPU", config.label,
                      cpu_bound ? Color(0.9f, 0.6f, 0.2f, 1) : Color(0.4f, 0.7f, 1.0f, 1),
                      config.text_size);
        cy += 20;
    }

    if (!p.widget_costs.empty()) {
        cy += draw_section_header(ctx, {l, cy}, "Top Widget Costs", config);
        // Sorts indices instead of the costs, so widget_costs keeps its order and its entries are
        // not moved. The order of equal costs is unspecified.
        std::vector<std::size_t> order(p.widget_costs.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return p.widget_costs[a].cost_ms > p.widget_costs[b].cost_ms;
        });
        const float max_cost = p.widget_costs[order[0]].cost_ms;
        for (std::size_t i = 0; i < order.size() && i < 5; ++i) {
            const WidgetCost& c = p.widget_costs[order[i]];
            // The order is descending, so once one cost is too small to show, the rest are too.
            if (c.cost_ms < 0.001f) break;
            if (c.label != nullptr)
                textf(dl, l, cy, config.label, 10, "%.12s", c.label);
            else
                textf(dl, l, cy, config.label, 10, "%08X", c.id_hash);
            const Color cc = cost_color(c.cost_ms, config);
            textf(dl, l + 80, cy, cc, 10, "%.2fms", static_cast<double>(c.cost_ms));
            // Bars are relative to the most expensive widget: 0.5 ms against a maximum of 2 ms
            // takes a quarter of the space. The test avoids dividing by zero.
            const float bar =
                max_cost > 0 ? c.cost_ms / max_cost * (w - 2 * config.padding - 100) : 0;
            dl.add_rect_filled(Rect(l + 120, cy + 2, l + 120 + bar, cy + 10), cc, 2);
            cy += 14;
        }
        cy += config.section_gap;
    }

    if (p.mode == 3) {
        WidgetInspectorConfig bounds_only;
        bounds_only.show_ids = false;
        bounds_only.show_info_panel = false;
        // Set again on each frame in this mode, so the inspector draws whatever its state was
        // before.
        p.inspector.enabled = true;
        // The profiler's own inspector is on by construction; its toggle key never reaches it.
        bounds_only.toggle_key = 0;
        widget_inspector(ctx, p.inspector, bounds_only);
        detail::text(dl, l, cy, Color(0.6f, 0.8f, 1.0f, 0.8f), 10,
                     "Widget bounds visible (hover for info)");
    }

    // Reached only in modes 2 and 3, since the others have returned. Costs of at least twice the
    // threshold get an outline at half the alpha of their cost colour.
    for (const WidgetCost& c : p.widget_costs) {
        if (c.cost_ms < 2 * p.cost_threshold_ms) continue;
        const Color cc = cost_color(c.cost_ms, config);
        dl.add_rect_outline(c.bounds, detail::with_alpha(cc, cc.a * 0.5f), 2.0f, 0.0f);
    }
    return p.mode;
}

}  // namespace zentra::devtools
