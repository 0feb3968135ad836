#pragma once

// The DXF viewport widget: shows a preview document in a rectangle that pans with a mouse
// drag and zooms with the wheel, with an optional world grid. GUI thread only.

#include <cstdint>

#include "tarsk/import/dxf_preview.hpp"
#include "tarsk/import/dxf_preview_draw.hpp"
#include "zentra/core/context.hpp"

namespace tarsk::import {

struct DxfViewportOptions {
    zentra::Color background{0.12f, 0.12f, 0.14f, 1.0f};
    zentra::Color border_color{0.3f, 0.3f, 0.35f, 1.0f};
    float border_width = 1.0f;  // no outline when not above 0
    float corner_radius = 4.0f;
    DxfRenderStyle style;
    bool pan_enabled = true;
    bool zoom_enabled = true;
    bool pan_with_right_button = true;  // else the middle button pans; the left never does
    float zoom_step = 0.1f;             // zoom factor per wheel unit
    bool show_grid = false;
    // Finest grid spacing in world units. A spacing that is not a positive finite number draws
    // no grid.
    float grid_spacing = 100.0f;
};

struct DxfViewportResult {
    bool hovered = false;          // the mouse is inside the rectangle (edges included) and the
                                   // layout is enabled
    bool panned = false;           // the view was panned this frame
    bool zoomed = false;           // the view was zoomed this frame
    zentra::Vec2 world_pos;        // world point under the mouse when hovered
    zentra::Rect rect;             // the widget rectangle in screen pixels
    DxfDrawStats drawn;            // what the entity drawing recorded, culled or left out
    std::uint32_t grid_lines = 0;  // grid lines drawn
};

// Most grid lines per axis; a finer grid would be denser than one line per two pixels anyway.
inline constexpr std::uint32_t kMaxGridLinesPerAxis = 2048;

// The widget, once per frame: places a width x height item, pans and zooms the document's
// camera from the mouse, draws background, border, grid and the entities (block references
// last) clipped to its rectangle, and records itself for interaction and accessibility.
DxfViewportResult DxfViewport(zentra::Context& ctx, const zentra::WidgetId& id, DxfPreview& preview,
                              float width, float height, const DxfViewportOptions& options);

}  // namespace tarsk::import
