#pragma once

// F5: the draw commands of the user's frame (kind, bounds, colour, text preview) with a kind
// breakdown that doubles as a filter, a scrollable table and an on-screen highlight of the
// selected command.

#include <cstdint>
#include <string>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/devtools/overlay_style.hpp"
#include "zentra/paint/draw_command.hpp"

namespace zentra {
class Context;
}

namespace zentra::devtools {

struct CommandSnapshot {
    std::uint8_t kind = 0;
    Rect bounds;
    Color color{0, 0, 0, 0};
    std::string preview;
};

struct DrawCommandViewerState {
    bool enabled = false;
    bool key_was_down = false;
    std::vector<CommandSnapshot> snapshots;
    std::uint64_t total = 0;
    std::int32_t selected = -1;
    std::int32_t hovered = -1;
    float scroll = 0.0f;            // first visible table row
    std::int32_t kind_filter = -1;  // -1 all
    std::uint32_t kind_counts[paint::kCommandKindCount] = {};
    Rect panel;  // where the panel was last drawn
};

struct DrawCommandViewerConfig : OverlayStyle {
    Color accent{0.5f, 0.8f, 1.0f, 1.0f};
    Color selected_row{0.2f, 0.4f, 0.6f, 0.4f};
    Color hovered_row{0.15f, 0.25f, 0.4f, 0.3f};
    Color selection_fill{0.3f, 0.7f, 1.0f, 0.3f};
    Color selection_outline{0.4f, 0.8f, 1.0f, 0.8f};

    DrawCommandViewerConfig()
        : OverlayStyle{294,
                       {0.05f, 0.05f, 0.08f, 0.92f},
                       {0.3f, 0.6f, 0.8f, 0.8f},
                       {0.85f, 0.85f, 0.85f, 1.0f},
                       {0.6f, 0.6f, 0.65f, 1.0f}} {}
};

// While the viewer is on: snapshots of every command of the draw list's four layers.
void capture_draw_commands(Context& ctx, DrawCommandViewerState& state);
// A Text command's text, cut to 27 bytes and "..." from 31 bytes on; "" for other kinds.
std::string command_preview(const paint::DrawCommand& cmd);
// Toggles on F5 and, while on, draws the panel.
void draw_command_viewer(Context& ctx, DrawCommandViewerState& state,
                         const DrawCommandViewerConfig& config);

}  // namespace zentra::devtools
