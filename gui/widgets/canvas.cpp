/*
 * Draws a pannable, zoomable 2D canvas and turns mouse input into changes of the caller's
 * SheetView. Canvas paints background, grid and axes from the view as it stands and only then
 * applies pan and zoom, so a change reaches them on the next call. CanvasPainter takes the same
 * view and rect and helps callers place their own shapes in world coordinates, skipping those off
 * screen. Size, y direction and margin must match between the parts, or grid and shapes drift
 * apart.
 */
#include "zentra/widgets/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "zentra/widgets/frame.hpp"

namespace zentra {
namespace {

// The visible world range of a canvas: the corners of the canvas mapped back to the world.
struct WorldRange {
    double xmin, xmax, ymin, ymax;
};

// Two opposite corners are mapped and then sorted per axis, because with flip_y the top of the
// canvas has the larger world y.
WorldRange visible_range(const SheetView& view, Vec2 size, bool flip_y, float margin) {
    const Vec2 a = view.screen_to_world({0.0f, 0.0f}, size, flip_y, margin);
    const Vec2 b = view.screen_to_world(size, size, flip_y, margin);
    return {std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y)};
}

// First grid position at or below lo and the number of positions up to hi, or 0 when the
// range cannot be walked (non-finite values, or more than `cap` positions, which only happens
// when the float coordinates are too coarse for the step).
struct GridRun {
    double first = 0.0;
    int count = 0;
};

// Positions are whole multiples of step, so the grid stays fixed to the world origin while the
// view pans. For lo = -12, hi = 27 and step = 10 the indices run from -2 to 2, giving first = -20
// and count = 5.
GridRun grid_run(double lo, double hi, double step, int cap) {
    if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step))
        return {};
    const double first_index = std::floor(lo / step);
    const double last_index = std::floor(hi / step);
    const double n = last_index - first_index + 1.0;
    // Written as a negated test so that a NaN count is rejected too. The cap is checked before the
    // cast, as converting an out-of-range double to int is undefined.
    if (!(n >= 1.0) || n > static_cast<double>(cap)) return {};
    return {first_index * step, static_cast<int>(n)};
}

bool on_major(double v, double step, double minor) {
    // fmod keeps the sign of v, so fabs makes negative positions behave like positive ones. With
    // step 10 and minor 2, v = -8 leaves 8, which is 2 short of a multiple and beyond the 0.2
    // tolerance: a minor line.
    const double r = std::fabs(std::fmod(v, step));
    // Positions are built by multiplication, so a multiple of step may come out a hair below
    // it; both sides of the remainder count.
    return r < 0.1 * minor || step - r < 0.1 * minor;
}

}  // namespace

void draw_canvas_grid(Context& ctx, const SheetView& view, Rect rect, const CanvasOptions& options,
                      bool flip_y) {
    if (!(options.grid_spacing > 0.0f) || !std::isfinite(options.grid_spacing)) return;
    const float t = ctx.scaled(1.0f);
    const float dot_r = ctx.scaled(2.0f);
    const float m = ctx.scaled(20.0f);
    const float margin = ctx.scaled(options.fit_margin);
    const Vec2 size = rect.size();
    const Vec2 origin{rect.min_x, rect.min_y};

    const float k = view.fit_scale(size, margin);
    if (!(k >= 0.0001f) || !std::isfinite(k)) return;

    // The loops below bring the spacing on screen to between m and 10 * m pixels. With m = 20, f =
    // 5 and spacing 10, a scale of 0.5 gives 5 pixels, so step grows to 50 (25 pixels); a scale of
    // 50 gives 500 pixels, so step shrinks to 2 (100 pixels).
    double step = options.grid_spacing;
    // With a factor of 1 or 0 the growing loop below would never reach m and could not end.
    const double f = options.grid_subdivisions >= 2 ? options.grid_subdivisions : 2;
    while (step * k < m && step < 1e8) step *= f;
    if (step * k > 10.0 * m) {
        while (step > 1e-8) {
            step /= f;
            if (step * k <= 10.0 * m) break;
        }
    }

    const WorldRange vr = visible_range(view, size, flip_y, margin);
    paint::DrawList& dl = ctx.draw_list();
    auto screen = [&](double x, double y) {
        return view.world_to_screen({static_cast<float>(x), static_cast<float>(y)}, size, flip_y,
                                    margin) +
               origin;
    };

    const auto style = options.grid_style;
    if (style == CanvasGridStyle::LinesAndMinor && options.grid_subdivisions > 1) {
        const double minor = step / options.grid_subdivisions;
        // Minor lines appear only when they are at least half of m apart. With m = 20, step 50 and
        // 5 subdivisions, minor is 10 world units, which needs a scale of 1 or more.
        if (minor * k >= m * 0.5) {
            const GridRun xs = grid_run(vr.xmin, vr.xmax, minor, kCanvasMaxGridLines);
            for (int i = 0; i < xs.count; ++i) {
                // Multiplying the index instead of adding minor repeatedly keeps rounding errors
                // from piling up along the axis.
                const double x = xs.first + i * minor;
                if (on_major(x, step, minor)) continue;
                dl.add_line(screen(x, vr.ymax), screen(x, vr.ymin), options.grid_minor_color, t);
            }
            const GridRun ys = grid_run(vr.ymin, vr.ymax, minor, kCanvasMaxGridLines);
            for (int i = 0; i < ys.count; ++i) {
                const double y = ys.first + i * minor;
                if (on_major(y, step, minor)) continue;
                dl.add_line(screen(vr.xmin, y), screen(vr.xmax, y), options.grid_minor_color, t);
            }
        }
    }

    const GridRun xs = grid_run(vr.xmin, vr.xmax, step, kCanvasMaxGridLines);
    const GridRun ys = grid_run(vr.ymin, vr.ymax, step, kCanvasMaxGridLines);
    if (style == CanvasGridStyle::Dots) {
        for (int i = 0; i < xs.count; ++i) {
            for (int j = 0; j < ys.count; ++j) {
                dl.add_circle_filled(screen(xs.first + i * step, ys.first + j * step), dot_r,
                                     options.grid_color);
            }
        }
        return;
    }
    if (style != CanvasGridStyle::Lines && style != CanvasGridStyle::LinesAndMinor) return;
    for (int i = 0; i < xs.count; ++i) {
        const double x = xs.first + i * step;
        dl.add_line(screen(x, vr.ymax), screen(x, vr.ymin), options.grid_color, t);
    }
    for (int j = 0; j < ys.count; ++j) {
        const double y = ys.first + j * step;
        dl.add_line(screen(vr.xmin, y), screen(vr.xmax, y), options.grid_color, t);
    }
}

// The margin is expected in scaled pixels, as Canvas passes it, whereas draw_canvas_grid scales
// options.fit_margin itself.
void draw_canvas_axes(Context& ctx, const SheetView& view, Rect rect, bool flip_y, float margin) {
    const float t = 2.0f * ctx.ui_scale().factor();
    const Vec2 size = rect.size();
    const Vec2 origin{rect.min_x, rect.min_y};
    const WorldRange vr = visible_range(view, size, flip_y, margin);
    auto screen = [&](double x, double y) {
        return view.world_to_screen({static_cast<float>(x), static_cast<float>(y)}, size, flip_y,
                                    margin) +
               origin;
    };
    if (vr.ymin <= 0.0 && 0.0 <= vr.ymax) {
        ctx.draw_list().add_line(screen(vr.xmin, 0.0), screen(vr.xmax, 0.0),
                                 Color(0.6f, 0.25f, 0.25f, 0.6f), t);
    }
    if (vr.xmin <= 0.0 && 0.0 <= vr.xmax) {
        ctx.draw_list().add_line(screen(0.0, vr.ymax), screen(0.0, vr.ymin),
                                 Color(0.25f, 0.6f, 0.25f, 0.6f), t);
    }
}

CanvasResult Canvas(Context& ctx, const WidgetId& id, SheetView& view, Rect rect,
                    std::uint32_t flags, const CanvasOptions& options) {
    WidgetFrame f(ctx, id);
    const float s = f.scale();
    const float margin = options.fit_margin * s;
    const bool flip = (flags & kCanvasYDown) == 0;
    const InputState& in = f.input();
    const Vec2 mouse = in.mouse_pos;

    CanvasResult result;
    result.rect = rect;
    result.origin = {rect.min_x, rect.min_y};
    result.size = rect.size();
    result.mouse_local = mouse - result.origin;
    // Under a disabled layout (a dialog open over the canvas) the canvas is drawn but neither
    // hovered nor panned or zoomed, so a press or wheel turn meant for the dialog stays there.
    result.hovered = f.hovers(rect);
    if (result.hovered) {
        result.mouse_world = view.screen_to_world(result.mouse_local, result.size, flip, margin);
    }

    paint::DrawList& dl = ctx.draw_list();
    if ((flags & kCanvasNoBackground) == 0) dl.add_rect_filled(rect, options.background, 0.0f);
    if ((flags & kCanvasNoGrid) == 0 && options.grid_style != CanvasGridStyle::None) {
        draw_canvas_grid(ctx, view, rect, options, flip);
    }
    if ((flags & kCanvasShowAxes) != 0) draw_canvas_axes(ctx, view, rect, flip, margin);

    if ((flags & kCanvasNoPan) == 0) {
        const bool button_down = (flags & kCanvasPanWithLeft) != 0
                                     ? in.mouse_down[0]
                                     : (in.mouse_down[1] || in.mouse_down[2]);
        // Hover is needed only to start a pan. Once panning is set, the drag goes on outside the
        // canvas until the button is released.
        if (result.hovered && button_down && !view.panning) {
            view.panning = true;
            view.pan_start_mouse = mouse;
            view.pan_start = {view.pan_x, view.pan_y};
        }
        if (view.panning) {
            if (button_down) {
                // Recomputed from the start of the drag rather than summed per frame, so no
                // rounding error builds up. With a start pan of (10, 0) and the mouse moved from
                // (100, 100) to (130, 90), the pan becomes (40, -10).
                const Vec2 pan = view.pan_start + (mouse - view.pan_start_mouse);
                if (pan.x != view.pan_x || pan.y != view.pan_y) {
                    view.pan_x = pan.x;
                    view.pan_y = pan.y;
                    result.pan_changed = true;
                }
                result.panning = true;
            } else {
                view.panning = false;
            }
        }
    }

    if ((flags & kCanvasNoZoom) == 0 && result.hovered && std::fabs(in.scroll.y) > 0.001f) {
        const float factor = tarsk::view::wheel_zoom_factor(in.scroll.y, options.zoom_speed);
        // A wheel factor of 1.1 goes in as 0.1. Unlike pan_changed, zoom_changed is set without
        // comparing the old and new values.
        view.zoom_about(result.mouse_local, factor - 1.0f, result.size, options.min_zoom,
                        options.max_zoom, margin);
        result.zoom_changed = true;
    }

    if ((flags & kCanvasNoBorder) == 0) {
        const Vec2 tl{rect.min_x, rect.min_y};
        const Vec2 tr{rect.max_x, rect.min_y};
        const Vec2 br{rect.max_x, rect.max_y};
        const Vec2 bl{rect.min_x, rect.max_y};
        dl.add_line(tl, tr, options.border, s);
        dl.add_line(tr, br, options.border, s);
        dl.add_line(br, bl, options.border, s);
        dl.add_line(bl, tl, options.border, s);
    }

    f.record(rect);
    std::uint8_t packed = 0;
    if (result.pan_changed || result.zoom_changed) packed |= kWidgetClicked;
    if (result.hovered) packed |= kWidgetHovered;
    if (result.panning) packed |= kWidgetHeld;
    f.finish(packed);
    f.accessible("Canvas", AccessibilityRole::Region);
    return result;
}

// Folds the mapping into one scale and one offset per axis, with the rect's origin included. With
// centre x 50, scale 2, width 400, pan 10 and min_x 100, ox_ is -100 + 200 + 10 + 100 = 210, so
// world x 50 lands on 310. The values are taken once: build a new painter after the view or rect
// changes.
CanvasPainter::CanvasPainter(const SheetView& view, Rect rect, bool flip_y, float margin)
    : screen_(rect) {
    const Vec2 size = rect.size();
    scale_ = view.fit_scale(size, margin);
    const Vec2 c = view.world.center();
    sx_ = scale_;
    ox_ = -c.x * scale_ + size.x * 0.5f + view.pan_x + rect.min_x;
    if (flip_y) {
        sy_ = -scale_;
        oy_ = view.pan_y + c.y * scale_ + size.y * 0.5f + rect.min_y;
    } else {
        sy_ = scale_;
        oy_ = view.pan_y - c.y * scale_ + size.y * 0.5f + rect.min_y;
    }
    const Vec2 a = view.screen_to_world({0.0f, 0.0f}, size, flip_y, margin);
    const Vec2 b = view.screen_to_world(size, size, flip_y, margin);
    visible_world_ = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                      std::max(a.y, b.y)};
}

// The slack is in screen pixels. Corners are sorted after mapping, because a flipped y axis swaps
// them. A box that just touches the edge counts as visible.
bool CanvasPainter::visible(const Rect& world_box, float slack) const {
    const Vec2 a = to_screen({world_box.min_x, world_box.min_y});
    const Vec2 b = to_screen({world_box.max_x, world_box.max_y});
    const float x0 = std::min(a.x, b.x);
    const float x1 = std::max(a.x, b.x);
    const float y0 = std::min(a.y, b.y);
    const float y1 = std::max(a.y, b.y);
    return x1 >= screen_.min_x - slack && x0 <= screen_.max_x + slack &&
           y1 >= screen_.min_y - slack && y0 <= screen_.max_y + slack;
}

// world_box must enclose world_points, as it decides both whether the outline is skipped and how
// many points are kept. Returns false, with nothing queued, for fewer than two points or an
// outline off screen.
bool CanvasPainter::add_outline(paint::DrawList& dl, std::span<const Vec2> world_points,
                                const Rect& world_box, const Color& color, float thickness) const {
    if (world_points.size() < 2 || !visible(world_box, thickness)) return false;
    // An outline a few pixels across cannot show more corners than about four per pixel of its
    // larger side: far-out views walk only every stride-th point (the zoomed-in ones all).
    const float extent = std::max(std::fabs(world_box.max_x - world_box.min_x),
                                  std::fabs(world_box.max_y - world_box.min_y)) *
                         scale_;
    const std::size_t n = world_points.size();
    // With 10000 points and an extent of 100 pixels, useful is 408, 10000 / 408 is about 24.5 and
    // the stride becomes 25, which leaves 400 points. A non-finite extent keeps the stride at 1.
    const float useful = 4.0f * extent + 8.0f;
    std::size_t stride = 1;
    if (std::isfinite(useful) && static_cast<float>(n) > useful)
        stride = static_cast<std::size_t>(static_cast<float>(n) / useful) + 1;
    paint::Polyline line;
    line.points.reserve(n / stride + 1);
    Vec2 last = to_screen(world_points[0]);
    line.points.push_back(last);
    for (std::size_t i = stride; i < n; i += stride) {
        const Vec2 p = to_screen(world_points[i]);
        // Compared with the last kept point, not the previous one, so a run of tiny moves still
        // adds a point once it has gone half a pixel.
        if (std::fabs(p.x - last.x) < 0.5f && std::fabs(p.y - last.y) < 0.5f) continue;
        line.points.push_back(p);
        last = p;
    }
    line.color = color;
    line.thickness = thickness;
    line.closed = true;
    dl.add_command(std::move(line));
    return true;
}

}  // namespace zentra
