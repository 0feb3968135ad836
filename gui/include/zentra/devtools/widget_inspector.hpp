#pragma once

// F12: boxes over the widgets of the current frame, coloured by interaction state, with an info
// panel for the widget under the mouse and a status bar.

#include <cstdint>
#include <utility>

#include "zentra/core/color.hpp"
#include "zentra/core/id.hpp"

namespace zentra {
class Context;
}

namespace zentra::devtools {

struct WidgetInspectorState {
    bool enabled = false;
    bool key_was_down = false;
    WidgetId hovered = kNoneSlotId;   // last widget found under the mouse
    bool hovered_valid = false;       // a widget was under the mouse this frame
    std::uint64_t widget_count = 0;   // widgets submitted this frame
    std::uint64_t command_count = 0;  // draw commands in the four layers
};

struct WidgetInspectorConfig {
    std::uint16_t toggle_key = 301;  // F12
    Color normal_fill{0.2f, 0.6f, 1.0f, 0.3f};
    Color hot_fill{1.0f, 0.8f, 0.0f, 0.5f};
    Color active_fill{1.0f, 0.3f, 0.0f, 0.6f};
    Color focus_fill{0.0f, 1.0f, 0.5f, 0.5f};
    Color normal_outline{0.3f, 0.7f, 1.0f, 0.8f};
    Color hot_outline{1.0f, 0.9f, 0.0f, 1.0f};
    Color active_outline{1.0f, 0.4f, 0.0f, 1.0f};
    Color focus_outline{0.0f, 1.0f, 0.6f, 1.0f};
    Color id_background{0.0f, 0.0f, 0.0f, 0.7f};
    Color text{1.0f, 1.0f, 1.0f, 1.0f};
    float id_text_size = 11.0f;
    Color panel_background{0.1f, 0.1f, 0.15f, 0.9f};
    Color panel_border{0.3f, 0.5f, 0.8f, 1.0f};
    float panel_width = 280.0f;
    bool draw_bounds = true;
    bool show_ids = true;
    bool show_state_dots = true;
    bool show_info_panel = true;
    float outline_thickness = 1.0f;
};

// Toggles on F12's down edge (inert in the first frame) and draws while on; true when it drew.
bool widget_inspector(Context& ctx, WidgetInspectorState& state,
                      const WidgetInspectorConfig& config);

// "ACTIVE+FOCUS", "ACTIVE", "HOT+FOCUS", "HOT", "FOCUS" or "" for the id (compared by hash).
const char* widget_state_name(const Context& ctx, WidgetId id);

// Fill and outline colours of the id's state: active first, then hot, then focus, else normal.
std::pair<Color, Color> widget_state_colors(const Context& ctx, WidgetId id,
                                            const WidgetInspectorConfig& config);

}  // namespace zentra::devtools
