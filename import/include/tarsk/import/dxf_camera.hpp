#pragma once

// The view of a previewed drawing: world coordinates (drawing units, y up) to pixels of the
// viewport (y down) and back, and the settings the preview's renderers draw with.

#include <algorithm>
#include <cstdint>

#include "tarsk/view_transform.hpp"

namespace tarsk::import {

// A screen point in pixels.
struct DxfScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// Pan, zoom and the world rectangle that fills 90 % of the viewport at zoom 1. Screen points
// are relative to the viewport's top-left corner unless the pan carries the viewport position.
struct DxfCamera {
    static constexpr float kMinZoom = 0.01f;
    static constexpr float kMaxZoom = 1000.0f;

    float pan_x = 0.0f;  // pixels, added after scaling
    float pan_y = 0.0f;
    float zoom = 1.0f;  // on top of the fit scale; kept in [kMinZoom, kMaxZoom] by zoom_about
    float world_min_x = 0.0f;
    float world_min_y = 0.0f;
    float world_max_x = 1000.0f;
    float world_max_y = 1000.0f;

    // Pixels per world unit at zoom 1 for a viewport of w x h pixels; an extent below 1e-6
    // counts as 1.
    // Defined here so that the renderers' many calls inline and share the scale.
    float fit_scale(float w, float h) const {
        // Extents in double: a world rectangle spanning the whole float range would overflow.
        double ex = static_cast<double>(world_max_x) - world_min_x;
        double ey = static_cast<double>(world_max_y) - world_min_y;
        if (!(ex >= 1e-6)) ex = 1.0;
        if (!(ey >= 1e-6)) ey = 1.0;
        return static_cast<float>(std::min(0.9 * w / ex, 0.9 * h / ey));
    }
    // fit_scale x zoom (no lower bound).
    float pixels_per_unit(float w, float h) const { return fit_scale(w, h) * zoom; }
    // The middle of the world rectangle, in double: summed in float, far from the origin it
    // would be off by up to a float step of many drawing units.
    double centre_x() const { return 0.5 * (static_cast<double>(world_min_x) + world_max_x); }
    double centre_y() const { return 0.5 * (static_cast<double>(world_min_y) + world_max_y); }
    DxfScreenPoint world_to_screen(double wx, double wy, float w, float h) const {
        const float k = pixels_per_unit(w, h);
        const auto dx = static_cast<float>(wx - centre_x());
        const auto dy = static_cast<float>(centre_y() - wy);
        const view::XY s = view::offset_to_screen(dx, dy, k, w, h, pan_x, pan_y);
        return {s.x, s.y};
    }
    // The inverse of world_to_screen, with the scale floored at 0.0001.
    DxfScreenPoint screen_to_world(float sx, float sy, float w, float h) const;
    void pan(float dx, float dy);
    // Multiplies the zoom by `factor` (clamped to the zoom range) and keeps the world point
    // under (sx, sy) there.
    void zoom_about(float sx, float sy, float factor, float w, float h);
};

// Settings of the preview renderers.
struct DxfRenderStyle {
    float line_width = 1.0f;            // every stroke but the point crosses
    float point_size = 4.0f;            // arm length of a POINT cross, pixels from the centre
    std::int32_t arc_segments = 32;     // per ARC; per full turn of a bulged polyline segment
    std::int32_t circle_segments = 64;  // per CIRCLE and ELLIPSE
    bool show_points = true;
    bool show_text = true;
    // Most primitives (lines, triangles, dots, texts) one frame may record for the drawing;
    // what lies beyond is skipped and counted, so that a hostile or enormous drawing cannot
    // stall a frame. 0 means no limit.
    std::uint64_t primitive_budget = 2'000'000;
    // Record runs of strokes of one colour and width as one batch command each instead of one
    // line command per segment (the same picture, recorded far faster); the viewport turns it
    // on.
    bool batch_strokes = false;
};

}  // namespace tarsk::import
