#include "tarsk/import/dxf_camera.hpp"

#include <algorithm>

namespace tarsk::import {

DxfScreenPoint DxfCamera::screen_to_world(float sx, float sy, float w, float h) const {
    const float k = std::max(pixels_per_unit(w, h), 0.0001f);
    const view::XY o = view::screen_to_offset(sx, sy, k, w, h, pan_x, pan_y);
    return {static_cast<float>(o.x + centre_x()), static_cast<float>(centre_y() - o.y)};
}

void DxfCamera::pan(float dx, float dy) {
    pan_x += dx;
    pan_y += dy;
}

void DxfCamera::zoom_about(float sx, float sy, float factor, float w, float h) {
    // The point under (sx, sy) as an offset from the middle of the world rectangle: as a world
    // coordinate in float it would be rounded to a float step, many units far from the origin.
    const float k = std::max(pixels_per_unit(w, h), 0.0001f);
    const view::XY p = view::screen_to_offset(sx, sy, k, w, h, pan_x, pan_y);
    const float z = zoom * factor;
    // A NaN factor leaves the zoom where it was rather than poisoning the view.
    zoom = z != z ? zoom : std::clamp(z, kMinZoom, kMaxZoom);
    const view::XY q = view::offset_to_screen(p.x, p.y, pixels_per_unit(w, h), w, h, pan_x, pan_y);
    view::keep_point_under(pan_x, pan_y, {sx, sy}, q);
}

}  // namespace tarsk::import
