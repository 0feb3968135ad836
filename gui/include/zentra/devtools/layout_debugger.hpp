#pragma once

// F4: the flex and grid containers that layout code reported during the frame, with their
// items, gaps and track sizes, and a description of the container under the mouse. Containers
// report through the hook record that the developer-tools pass installs in the context's layout
// state for each frame (null while developer tools are off).

#include <cstdint>
#include <vector>

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/devtools/overlay_style.hpp"

namespace zentra {
class Context;
}

namespace zentra::devtools {

// One item of a container as the layout code describes it (the third value is its grow factor).
struct LayoutItem {
    float width = 0.0f;
    float height = 0.0f;
    float grow = 0.0f;
    float shrink = 0.0f;
    float min = 0.0f;
    float max = 0.0f;
};

// A flex container as reported: origin, justify, align, direction, wrap, gap and items.
struct FlexDescription {
    Vec2 origin;
    std::uint8_t justify = 0;    // 0 start .. 5 space-evenly
    std::uint8_t align = 0;      // 0 start .. 3 stretch
    std::uint8_t direction = 0;  // 0 row, 1 column
    std::uint8_t wrap = 0;       // 0 nowrap, 1 wrap, 2 wrap-reverse
    float gap = 0.0f;
    std::vector<LayoutItem> items;
};

// A grid container as reported.
struct GridDescription {
    Vec2 origin;
    std::vector<float> column_widths;
    std::vector<float> row_heights;
    float column_gap = 0.0f;
    float row_gap = 0.0f;
    std::vector<LayoutItem> items;
};

struct FlexContainerInfo {
    Vec2 origin;
    std::uint8_t direction = 0;
    std::uint8_t justify = 0;
    std::uint8_t align = 0;
    std::uint8_t wrap = 0;
    float gap = 0.0f;
    std::vector<LayoutItem> items;
    std::vector<Vec2> child_positions;
    std::vector<Vec2> child_sizes;
    Rect bounds;
};

struct GridContainerInfo {
    Vec2 origin;
    std::vector<float> column_widths;
    std::vector<float> row_heights;
    float column_gap = 0.0f;
    float row_gap = 0.0f;
    std::vector<LayoutItem> items;
    std::vector<Vec2> child_positions;
    std::vector<Vec2> child_sizes;
    Rect bounds;
};

// The containers of the current frame.
struct LayoutCapture {
    std::vector<FlexContainerInfo> flex;
    std::vector<GridContainerInfo> grid;
    bool enabled = false;
};

// Appends the container to the capture; nothing when capture is null or not enabled.
void on_flex_container(LayoutCapture* capture, const FlexDescription& flex, const Rect& bounds,
                       const std::vector<Vec2>& child_positions,
                       const std::vector<Vec2>& child_sizes);
void on_grid_container(LayoutCapture* capture, const GridDescription& grid, const Rect& bounds,
                       const std::vector<Vec2>& child_positions,
                       const std::vector<Vec2>& child_sizes);

struct LayoutDebuggerState {
    bool enabled = false;
    bool key_was_down = false;
    std::int32_t hovered_flex = -1;
    std::int32_t hovered_grid = -1;
    bool show_labels = true;
    bool show_gaps = true;
    bool show_items = true;
};

struct LayoutDebuggerConfig : OverlayStyle {
    Color title{0.6f, 0.9f, 0.6f, 1.0f};
    Color flex_row{0.3f, 0.8f, 0.4f, 0.7f};
    Color flex_column{0.3f, 0.5f, 0.9f, 0.7f};
    Color grid{0.9f, 0.6f, 0.2f, 0.7f};
    Color item_fill{1.0f, 0.9f, 0.3f, 0.08f};
    Color item_outline{1.0f, 0.9f, 0.3f, 0.4f};
    Color gap{0.9f, 0.3f, 0.3f, 0.15f};
    Color hover_fill{1.0f, 1.0f, 1.0f, 0.05f};
    Color hover_outline{1.0f, 1.0f, 1.0f, 0.8f};

    LayoutDebuggerConfig()
        : OverlayStyle{293,
                       {0.05f, 0.06f, 0.08f, 0.92f},
                       {0.4f, 0.7f, 0.4f, 0.8f},
                       {0.85f, 0.85f, 0.85f, 1.0f},
                       {0.6f, 0.6f, 0.65f, 1.0f}} {}
};

// Toggles on F4 and, while on, draws the captured containers and the info panel.
void layout_debugger(Context& ctx, LayoutDebuggerState& state, const LayoutCapture& capture,
                     const LayoutDebuggerConfig& config);

// "row" for 0, "column" otherwise.
const char* flex_direction_name(std::uint8_t direction);
// "start", "end", "center", "space-between", "space-around", "space-evenly"; "?" beyond.
const char* flex_justify_name(std::uint8_t justify);
// "start", "end", "center", "stretch"; "?" beyond.
const char* flex_align_name(std::uint8_t align);
// Records whose direction is exactly 0, respectively exactly 1.
std::uint64_t count_flex_rows(const std::vector<FlexContainerInfo>& flex);
std::uint64_t count_flex_columns(const std::vector<FlexContainerInfo>& flex);

}  // namespace zentra::devtools

namespace zentra {

// The record the developer-tools pass stores in the context's layout state: the two hooks and
// the capture they append to.
struct LayoutDebugHooks {
    void (*flex)(devtools::LayoutCapture*, const devtools::FlexDescription&, const Rect&,
                 const std::vector<Vec2>&, const std::vector<Vec2>&) = nullptr;
    void (*grid)(devtools::LayoutCapture*, const devtools::GridDescription&, const Rect&,
                 const std::vector<Vec2>&, const std::vector<Vec2>&) = nullptr;
    devtools::LayoutCapture* capture = nullptr;
};

}  // namespace zentra
