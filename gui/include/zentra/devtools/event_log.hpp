#pragma once

// F8: the frame's clicks, scrolling, key presses, typed text and changes of the hot, active and
// focus widget in a ring of 500 records, shown with pause, clear and three kind filters.
// F9: the smallest widget under the mouse (or one pinned by clicking) with its id, role, label,
// bounds, state and the draw commands over it.

#include <cstdint>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/core/id.hpp"
#include "zentra/devtools/overlay_style.hpp"
#include "zentra/paint/draw_command.hpp"

namespace zentra {
class Context;
}

namespace zentra::devtools {

struct EventLogRecord {
    std::uint64_t frame = 0;
    std::uint8_t kind = 0;  // 0 input, 1 interaction (hot), 2 state (active, focus)
    char text[96] = {};
};

struct EventLog {
    static constexpr std::size_t kCapacity = 500;

    bool enabled = false;
    bool key_was_down = false;
    bool paused = false;
    bool follow = true;
    float scroll = 0.0f;  // pixels
    bool show_input = true;
    bool show_interaction = true;
    bool show_state = true;
    EventLogRecord records[kCapacity];
    std::uint64_t write_index = 0;
    std::uint64_t count = 0;
    WidgetId last_hot = kNoneSlotId;
    WidgetId last_active = kNoneSlotId;
    WidgetId last_focus = kNoneSlotId;
    Rect panel;  // where the panel was last drawn

    // Records this frame's events (nothing while off or paused).
    void capture(const Context& ctx);
    // Appends a record (text cut to 95 characters); the oldest goes once the ring is full.
    void add(std::uint64_t frame, std::uint8_t kind, const char* text);
    // The i-th oldest stored record (0 <= i < count).
    const EventLogRecord& oldest(std::size_t i) const {
        return records[(count < kCapacity ? i : (write_index + i) % kCapacity)];
    }
    // Whether the filters show a record of this kind.
    bool shows(std::uint8_t kind) const {
        return kind == 0   ? show_input
               : kind == 1 ? show_interaction
               : kind == 2 ? show_state
                           : true;
    }
};

struct EventLogConfig {
    std::uint16_t toggle_key = 297;  // F8
    Color background{0.05f, 0.05f, 0.08f, 0.92f};
    Color border{0.3f, 0.5f, 0.8f, 0.8f};
    Color text{0.85f, 0.85f, 0.85f, 1.0f};
    Color button{0.2f, 0.2f, 0.3f, 0.9f};
    Color button_hover{0.3f, 0.3f, 0.45f, 0.9f};
    float width = 380.0f;
    float height = 400.0f;
    float text_size = 11.0f;
    float row_height = 14.0f;
    float padding = 10.0f;
};

// The colour of a record's kind.
Color event_kind_color(const EventLogRecord& record);
// Toggles on F8 and draws while on; true while on.
bool event_log(Context& ctx, EventLog& log, const EventLogConfig& config);

struct StyleInspectorState {
    bool enabled = false;
    bool key_was_down = false;
    WidgetId hovered = kNoneSlotId;
    bool hovered_valid = false;
    WidgetId pinned_id = kNoneSlotId;
    bool pinned = false;
    bool click_was_set = false;

    bool is_active() const { return pinned || hovered_valid; }
    WidgetId target_id() const { return pinned ? pinned_id : hovered; }
};

struct WidgetCommandStats {
    std::uint64_t total = 0;
    std::uint64_t rect = 0, text = 0, line = 0, circle = 0, other = 0;
    std::vector<Color> colors;  // up to six distinct
};

struct StyleInspectorConfig : OverlayStyle {
    Color value{0.85f, 0.85f, 0.85f, 1.0f};
    Color hover_outline{0.3f, 0.8f, 1.0f, 0.6f};
    Color pinned_outline{1.0f, 0.6f, 0.2f, 0.7f};
    float outline_thickness = 2.0f;
    float panel_width = 300.0f;
    float padding = 10.0f;
    float text_size = 12.0f;
    float line_height = 18.0f;

    StyleInspectorConfig()
        : OverlayStyle{298,
                       {0.06f, 0.06f, 0.09f, 0.94f},
                       {0.4f, 0.6f, 0.9f, 0.9f},
                       {0.9f, 0.9f, 0.9f, 1.0f},
                       {0.6f, 0.6f, 0.65f, 1.0f}} {}
};

// Toggles on F9 and draws while on; true while on.
bool style_inspector(Context& ctx, StyleInspectorState& state, const StyleInspectorConfig& config);
// The frame's draw commands overlapping the widget rectangle with positive area.
WidgetCommandStats analyze_widget_commands(Context& ctx, const Rect& widget);
// Counts the command in its group: rect, text, line, circle or other.
void count_command_kind(WidgetCommandStats& stats, const paint::DrawCommand& cmd);
// A colour square, over a checkerboard when the colour is translucent.
void draw_color_swatch(Context& ctx, Vec2 pos, float size, const Color& color);

}  // namespace zentra::devtools
