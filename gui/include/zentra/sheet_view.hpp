#pragma once

// The pan-and-zoom view of a canvas: the one place where world coordinates (millimetres in the
// application, drawing units in the DXF preview) and window pixels are related. The canvas
// widget, the sheet canvas and every caller that draws on a canvas map points through these
// four operations with the same margin and y-flip setting as the canvas itself. The mapping
// and the zoom about a point are the arithmetic the DXF preview's camera uses too.

#include <algorithm>

#include "tarsk/view_transform.hpp"
#include "zentra/core/geometry.hpp"

namespace zentra {

// Caller-owned view state kept from frame to frame. The library gives it no defaults: the
// caller initialises every field.
struct SheetView {
    float pan_x;           // horizontal pan in pixels, added after scaling
    float pan_y;           // vertical pan in pixels
    float zoom;            // factor on top of the fit scale; 1 shows the whole world rectangle
    Rect world;            // world rectangle the fit scale fits into the canvas
    bool panning;          // a pan drag is in progress
    Vec2 pan_start_mouse;  // mouse position when the pan drag started
    Vec2 pan_start;        // (pan_x, pan_y) when the pan drag started

    // Pixels per world unit, zoom included. A world extent below one unit counts as one and a
    // canvas smaller than twice the margin keeps one pixel of free extent, so the result is
    // positive for any finite input. It has no lower bound.
    float fit_scale(Vec2 size, float margin) const {
        const float free_w = std::max(size.x - 2.0f * margin, 1.0f);
        const float free_h = std::max(size.y - 2.0f * margin, 1.0f);
        const float world_w = std::max(world.max_x - world.min_x, 1.0f);
        const float world_h = std::max(world.max_y - world.min_y, 1.0f);
        return std::min(free_h / world_h, free_w / world_w) * zoom;
    }

    // A world point relative to the canvas's top-left corner (callers add the origin). With
    // flip_y, world y grows upwards.
    Vec2 world_to_screen(Vec2 p, Vec2 size, bool flip_y, float margin) const {
        const float s = fit_scale(size, margin);
        const Vec2 c = world.center();
        const tarsk::view::XY q = tarsk::view::offset_to_screen(
            p.x - c.x, flip_y ? c.y - p.y : p.y - c.y, s, size.x, size.y, pan_x, pan_y);
        return {q.x, q.y};
    }

    // The inverse of world_to_screen; the scale is floored at 0.0001 here only, so for smaller
    // scales the two are not exact inverses.
    Vec2 screen_to_world(Vec2 q, Vec2 size, bool flip_y, float margin) const {
        const float s = std::max(fit_scale(size, margin), 0.0001f);
        const Vec2 c = world.center();
        const tarsk::view::XY o =
            tarsk::view::screen_to_offset(q.x, q.y, s, size.x, size.y, pan_x, pan_y);
        return {o.x + c.x, flip_y ? c.y - o.y : c.y + o.y};
    }

    // Multiplies the zoom by (1 + delta), clamped to [min_zoom, max_zoom], and moves the pan so
    // that the world point under q stays under it.
    void zoom_about(Vec2 q, float delta, Vec2 size, float min_zoom, float max_zoom, float margin) {
        const Vec2 w = screen_to_world(q, size, true, margin);
        float z = (1.0f + delta) * zoom;
        if (z > max_zoom) {
            z = max_zoom;
        } else if (z < min_zoom) {
            z = min_zoom;
        }
        if (z == zoom) {
            return;
        }
        zoom = z;
        const Vec2 moved = world_to_screen(w, size, true, margin);
        tarsk::view::keep_point_under(pan_x, pan_y, {q.x, q.y}, {moved.x, moved.y});
    }
};

}  // namespace zentra
