#include "tarsk/import/dxf_camera.hpp"

#include <algorithm>

namespace tarsk::import {

DxfScreenPoint DxfCamera::screen_to_world(float sx, float sy, float w, float h) const {
    const float k = std::max(pixels_per_unit(w, h), 0.0001f);
    const float cx = (world_min_x + world_max_x) * 0.5f;
    const float cy = (world_min_y + world_max_y) * 0.5f;
    const view::XY o = view::screen_to_offset(sx, sy, k, w, h, pan_x, pan_y);
    return {o.x + cx, cy - o.y};
}

void DxfCamera::pan(float dx, float dy) {
    pan_x += dx;
    pan_y += dy;
}

void DxfCamera::zoom_about(float sx, float sy, float factor, float w, float h) {
    const DxfScreenPoint p = screen_to_world(sx, sy, w, h);
    const float z = zoom * factor;
    // A NaN factor leaves the zoom where it was rather than poisoning the view.
    zoom = z != z ? zoom : std::clamp(z, kMinZoom, kMaxZoom);
    const DxfScreenPoint q = world_to_screen(p.x, p.y, w, h);
    view::keep_point_under(pan_x, pan_y, {sx, sy}, {q.x, q.y});
}

}  // namespace tarsk::import
