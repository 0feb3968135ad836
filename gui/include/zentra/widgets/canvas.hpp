#pragma once

// The pan-and-zoom canvas: shows a world rectangle (millimetres in the application) inside a
// screen rectangle given by the caller, with background, adaptive grid, optional axes and a
// border; pans with a mouse drag and zooms with the wheel about the mouse. The caller draws its
// content on top through the same SheetView (CanvasPainter does the mapping and culling).

#include <cstdint>
#include <span>

#include "zentra/core/color.hpp"
#include "zentra/core/context.hpp"
#include "zentra/sheet_view.hpp"

namespace zentra {

// What the grid shows.
enum class CanvasGridStyle : std::uint8_t { None = 0, Lines = 1, LinesAndMinor = 2, Dots = 3 };

// Bits of the flags passed with each Canvas call; 0: pan with the right or middle button,
// wheel zoom, grid, background, border, no axes, world y up.
enum CanvasFlags : std::uint32_t {
    kCanvasNoPan = 0x1,
    kCanvasNoZoom = 0x2,
    kCanvasNoGrid = 0x4,
    kCanvasNoBackground = 0x8,
    kCanvasNoBorder = 0x10,
    kCanvasShowAxes = 0x20,
    kCanvasYDown = 0x80,  // world y grows downwards like screen y (no flip)
    kCanvasPanWithLeft = 0x100,
};

// Look and limits of a canvas, filled by the caller.
struct CanvasOptions {
    CanvasGridStyle grid_style = CanvasGridStyle::Lines;
    float grid_spacing = 100.0f;         // preferred major spacing in world units; <= 0: no grid
    std::int32_t grid_subdivisions = 5;  // minor divisions per major step and the spacing factor
    Color background{0.1f, 0.1f, 0.12f, 1.0f};
    Color border{0.25f, 0.25f, 0.28f, 1.0f};
    Color grid_color{0.3f, 0.3f, 0.35f, 1.0f};
    Color grid_minor_color{0.2f, 0.2f, 0.24f, 1.0f};
    float fit_margin = 20.0f;  // logical pixels around the fitted world rectangle
    float zoom_speed = 0.1f;   // zoom change per wheel unit
    float min_zoom = 0.1f;
    float max_zoom = 50.0f;
};

// What the canvas saw this frame.
struct CanvasResult {
    Rect rect;                  // as passed
    bool hovered = false;       // the mouse lies inside rect (edges included), layout enabled
    bool panning = false;       // a pan drag is active
    bool pan_changed = false;   // the pan moved this frame
    bool zoom_changed = false;  // a wheel step was applied (also when clamped)
    Vec2 origin;                // rect's top-left corner
    Vec2 size;                  // rect's width and height
    Vec2 mouse_world;  // world point under the mouse (view at the start of the call); 0 if not
                       // hovered
    Vec2 mouse_local;  // mouse minus origin
};

// Draws the canvas into rect, handles pan and wheel zoom (changing view) and records it; under
// a disabled layout it is drawn and recorded only.
CanvasResult Canvas(Context& ctx, const WidgetId& id, SheetView& view, Rect rect,
                    std::uint32_t flags, const CanvasOptions& options);

// The adaptive grid: major spacing grid_spacing scaled by the subdivision factor until it lies
// between 20 and 200 logical pixels; minor lines when they are at least 10 pixels apart. Draws
// nothing for a spacing that is not positive and finite, and never more than
// kCanvasMaxGridLines lines per direction (dots: their square).
void draw_canvas_grid(Context& ctx, const SheetView& view, Rect rect, const CanvasOptions& options,
                      bool flip_y);
inline constexpr int kCanvasMaxGridLines = 512;

// The world axes x = 0 and y = 0 where they are visible.
void draw_canvas_axes(Context& ctx, const SheetView& view, Rect rect, bool flip_y, float margin);

// Maps world points of one view to window pixels with the view's scale computed once, and
// records outlines culled against the canvas: the fast path for drawing many parts. Valid for
// the frame it was made in (the view must not change while it is used).
class CanvasPainter {
  public:
    // margin in pixels (fit_margin x the UI scale factor), as the canvas uses it.
    CanvasPainter(const SheetView& view, Rect rect, bool flip_y, float margin);

    // Window position of a world point (the canvas origin included).
    Vec2 to_screen(Vec2 world) const { return {world.x * sx_ + ox_, world.y * sy_ + oy_}; }
    // True when a world-space box overlaps the canvas on screen (with a margin of `slack`
    // pixels for line thickness).
    bool visible(const Rect& world_box, float slack = 2.0f) const;
    // World rectangle visible in the canvas.
    Rect visible_world() const { return visible_world_; }
    // Pixels per world unit.
    float scale() const { return scale_; }

    // Records a closed outline as one Polyline command unless its world box lies off the
    // canvas; consecutive points closer than half a pixel on screen are merged, and an outline
    // only a few pixels across keeps about four points per pixel of its larger side. Returns
    // false when it was culled (nothing recorded).
    bool add_outline(paint::DrawList& dl, std::span<const Vec2> world_points, const Rect& world_box,
                     const Color& color, float thickness) const;

  private:
    float scale_ = 0.0f;
    float sx_ = 0.0f, sy_ = 0.0f, ox_ = 0.0f, oy_ = 0.0f;
    Rect screen_;
    Rect visible_world_;
};

}  // namespace zentra
