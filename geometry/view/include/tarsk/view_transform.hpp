#pragma once

// The pan-and-zoom arithmetic of every 2D view that shows a world rectangle in a widget: the
// sheet canvas's view and the DXF preview's camera. A world point is first made an offset
// from the view's centre in world units, already turned the way the screen runs (y down),
// then scaled to pixels, placed about the widget's centre and moved by the pan. Header-only
// and free of dependencies, so that the GUI library and the import library can both use it.

#include <cmath>

namespace tarsk::view {

// A pair of screen or world values.
struct XY {
    float x = 0.0f;
    float y = 0.0f;
};

// Pixels of a w x h view for an offset (dx, dy) from the centre of its world rectangle, at
// `scale` pixels per world unit.
inline XY offset_to_screen(float dx, float dy, float scale, float w, float h, float pan_x,
                           float pan_y) {
    return {dx * scale + w * 0.5f + pan_x, dy * scale + h * 0.5f + pan_y};
}

// The inverse of offset_to_screen for a scale other than 0.
inline XY screen_to_offset(float sx, float sy, float scale, float w, float h, float pan_x,
                           float pan_y) {
    return {(sx - w * 0.5f - pan_x) / scale, (sy - h * 0.5f - pan_y) / scale};
}

// Zooming about a screen point: after the zoom changed, the world point that lay under `at`
// is drawn at `moved`; moving the pan by the difference puts it back under `at`.
inline void keep_point_under(float& pan_x, float& pan_y, XY at, XY moved) {
    pan_x += at.x - moved.x;
    pan_y += at.y - moved.y;
}

// The zoom factor of a wheel turn of `wheel` units (positive in) at `step` per unit: each unit
// multiplies by 1 + step in and 1 - step out, so notches that reach one frame together zoom as
// far as the same notches one frame each (summed into one 1 + wheel * step, ten quick notches
// out would be a factor of 0).
inline float wheel_zoom_factor(float wheel, float step) {
    const float base = wheel > 0.0f ? 1.0f + step : 1.0f - step;
    if (!(base > 0.0f)) return 1.0f + wheel * step;
    return std::pow(base, std::fabs(wheel));
}

}  // namespace tarsk::view
