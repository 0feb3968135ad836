#include "tarsk/import/dxf_viewport.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "zentra/widgets/frame.hpp"

namespace tarsk::import {

namespace {

constexpr int kRightButton = 1;
constexpr int kMiddleButton = 2;

// A frame over a large drawing records and frees tens of megabytes of draw commands. glibc
// hands freed memory at the top of its heap back to the system once more than its trim
// threshold lies there, so the next frame takes the same pages again one fault at a time:
// 50 to 300 ms a frame at 500,000 entities. The threshold only adapts to a program that once
// frees a single block of that size, which frame-sized batches never are. Keep what a few
// frames need instead (process-wide, set once).
void keep_frame_memory() {
#if defined(__GLIBC__)
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
    });
#endif
}

// The grid: the finest spacing at which a cell covers 20 pixels of zoom, coarsened further
// until each axis needs at most kMaxGridLinesPerAxis lines, drawn with an integer counter so
// that a spacing below the precision of far-out coordinates cannot stall the loop.
std::uint32_t draw_grid(zentra::paint::DrawList& list, const DxfCamera& cam, zentra::Vec2 pos,
                        float w, float h, float spacing) {
    double s = spacing;
    if (!(std::isfinite(s) && s > 0.0)) return 0;
    for (int i = 0; i < 512 && cam.zoom * s < 20.0; ++i) s *= 5.0;
    const DxfScreenPoint tl = cam.screen_to_world(0.0f, 0.0f, w, h);
    const DxfScreenPoint br = cam.screen_to_world(w, h, w, h);
    const zentra::Color major(0.25f, 0.25f, 0.28f, 1.0f);
    const zentra::Color minor(0.18f, 0.18f, 0.20f, 1.0f);
    std::uint32_t drawn = 0;
    auto axis = [&](double lo, double hi, auto&& line) {
        double step = s;
        double first = std::floor(lo / step) * step;
        double last = std::ceil(hi / step) * step;
        if (!(last >= first) || !std::isfinite(first) || !std::isfinite(last)) return;
        while ((last - first) / step + 1.0 > kMaxGridLinesPerAxis) {
            step *= 5.0;
            first = std::floor(lo / step) * step;
            last = std::ceil(hi / step) * step;
        }
        const double big = 5.0 * step;
        const auto count = static_cast<std::uint32_t>(std::floor((last - first) / step + 0.5)) + 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            const double c = first + static_cast<double>(i) * step;
            line(c, std::fmod(std::fabs(c), big) < 0.001 ? major : minor);
            ++drawn;
        }
    };
    auto shifted = [&](DxfScreenPoint p) { return zentra::Vec2{p.x + pos.x, p.y + pos.y}; };
    axis(tl.x, br.x, [&](double x, const zentra::Color& c) {
        list.add_line(shifted(cam.world_to_screen(x, tl.y, w, h)),
                      shifted(cam.world_to_screen(x, br.y, w, h)), c, 1.0f);
    });
    axis(br.y, tl.y, [&](double y, const zentra::Color& c) {
        list.add_line(shifted(cam.world_to_screen(tl.x, y, w, h)),
                      shifted(cam.world_to_screen(br.x, y, w, h)), c, 1.0f);
    });
    return drawn;
}

}  // namespace

DxfViewportResult DxfViewport(zentra::Context& ctx, const zentra::WidgetId& id, DxfPreview& preview,
                              float width, float height, const DxfViewportOptions& options) {
    DxfViewportResult result;
    zentra::WidgetFrame f(ctx, id);
    const zentra::Rect placed = f.place(width, height);
    const zentra::Vec2 pos{placed.min_x, placed.min_y};
    const zentra::Rect rect(pos.x, pos.y, pos.x + width, pos.y + height);
    result.rect = rect;
    DxfCamera& cam = preview.camera;

    const zentra::Vec2 m = f.input().mouse_pos;
    // Under a disabled layout (a file dialog open over the preview) the view is drawn but
    // neither hovered nor panned or zoomed: the wheel and the pan button belong to the dialog.
    result.hovered = !f.layout_disabled() && m.x >= rect.min_x && m.x <= rect.max_x &&
                     m.y >= rect.min_y && m.y <= rect.max_y;
    if (result.hovered) {
        const DxfScreenPoint w = cam.screen_to_world(m.x - pos.x, m.y - pos.y, width, height);
        result.world_pos = {w.x, w.y};
    }

    const int button = options.pan_with_right_button ? kRightButton : kMiddleButton;
    if (options.pan_enabled && result.hovered && f.input().mouse_down[button]) {
        if (!preview.dragging) {
            preview.dragging = true;
        } else {
            cam.pan(m.x - preview.drag_last_x, m.y - preview.drag_last_y);
            result.panned = true;
        }
        preview.drag_last_x = m.x;
        preview.drag_last_y = m.y;
    } else {
        preview.dragging = false;
    }

    const float wheel = f.input().scroll.y;
    if (options.zoom_enabled && result.hovered && wheel != 0.0f) {
        cam.zoom_about(m.x - pos.x, m.y - pos.y,
                       tarsk::view::wheel_zoom_factor(wheel, options.zoom_step), width, height);
        cam.zoom = std::clamp(cam.zoom, DxfCamera::kMinZoom, DxfCamera::kMaxZoom);
        result.zoomed = true;
    }

    zentra::paint::DrawList& list = f.draw();
    list.add_rect_filled(rect, options.background, options.corner_radius);
    if (options.border_width > 0.0f) {
        list.add_rect_outline(rect, options.border_color, options.border_width,
                              options.corner_radius);
    }
    if (options.show_grid && preview.has_entities()) {
        result.grid_lines = draw_grid(list, cam, pos, width, height, options.grid_spacing);
    }
    if (preview.has_entities()) {
        keep_frame_memory();
        list.push_clip_rect(rect, true);
        const float saved_x = cam.pan_x, saved_y = cam.pan_y;
        cam.pan_x += pos.x;
        cam.pan_y += pos.y;
        // One budget for the whole frame: the references get what the entities left.
        DxfRenderStyle style = options.style;
        style.batch_strokes = true;
        draw_preview_entities(list, preview, cam, width, height, style, &result.drawn);
        if (style.primitive_budget != 0) {
            style.primitive_budget -= std::min(style.primitive_budget, result.drawn.primitives);
            if (style.primitive_budget == 0) style.primitive_budget = 1;  // 0 means unlimited
        }
        draw_preview_inserts(list, preview, cam, width, height, style, &result.drawn);
        // A frame that showed a stand-in while the view's own recording is being made: the
        // next frames finish it, even when no input comes.
        if (result.drawn.recording != 0) ctx.frame_requests().next_frame();
        cam.pan_x = saved_x;
        cam.pan_y = saved_y;
        list.pop_clip_rect();
    }

    std::uint8_t flags = 0;
    if (result.hovered) flags |= zentra::kWidgetHovered;
    if (preview.dragging) flags |= zentra::kWidgetHeld;
    f.accessible("DXF Viewport", zentra::AccessibilityRole::Image);
    f.finish(flags);
    const float view[4] = {cam.pan_x, cam.pan_y, cam.zoom,
                           static_cast<float>(result.drawn.recording + result.drawn.rescaled)};
    f.fold(view, sizeof view);
    return result;
}

}  // namespace tarsk::import
