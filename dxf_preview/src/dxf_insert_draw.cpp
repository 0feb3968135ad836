#include <algorithm>
#include <cmath>
#include <vector>

#include "painter.hpp"
#include "tarsk/import/dxf_preview_draw.hpp"

namespace tarsk::import {

using zentra::Color;
using zentra::Vec2;
using zentra::paint::DrawList;

namespace {

constexpr double kTwoPi = 6.283185307179586;
// Deepest nesting drawn; the only caller starts at 0 and nested references are not followed.
constexpr std::int32_t kMaxBlockDepth = 10;

// The transform of one reference, its single-precision factors computed once.
struct Placement {
    float bx, by, sx, sy, cos_r, sin_r, ix, iy;

    Placement(const Dravik::InsertEntity& insert, const DxfPreviewBlock& block)
        : bx(static_cast<float>(block.base_x)),
          by(static_cast<float>(block.base_y)),
          sx(static_cast<float>(insert.x_scale)),
          sy(static_cast<float>(insert.y_scale)),
          ix(static_cast<float>(insert.insertion_point.x)),
          iy(static_cast<float>(insert.insertion_point.y)) {
        const float rho = static_cast<float>(insert.rotation) * draw_detail::kDegToRadF;
        cos_r = std::cos(rho);
        sin_r = std::sin(rho);
    }
    std::pair<double, double> apply(double x, double y) const {
        const double px = (x - bx) * sx;
        const double py = (y - by) * sy;
        return {cos_r * px - sin_r * py + ix, cos_r * py + sin_r * px + iy};
    }
};

void paint_block(draw_detail::Painter& p, const Dravik::InsertEntity& insert,
                 const DxfPreviewBlock& block, const DxfCamera& cam, float w, float h,
                 const Color& c, float width, std::int32_t depth) {
    using draw_detail::screen;
    if (depth > kMaxBlockDepth) return;
    const Placement t(insert, block);
    auto at = [&](double x, double y) {
        const auto [wx, wy] = t.apply(x, y);
        return screen(cam, wx, wy, w, h);
    };
    const float k = cam.pixels_per_unit(w, h);
    for (const auto& l : block.lines) {
        if (p.full()) return;
        p.line(at(l.start.x, l.start.y), at(l.end.x, l.end.y), c, width);
    }
    for (const auto& circle : block.circles) {
        if (p.full()) return;
        const Vec2 centre = at(circle.centre.x, circle.centre.y);
        const float r = std::fabs(t.sx) * static_cast<float>(circle.radius) * k;
        if (r < 1.0f) continue;
        Vec2 prev{centre.x + r, centre.y};
        for (int i = 1; i <= 64; ++i) {
            const float a = static_cast<float>(i) * 0.09817477f;
            const Vec2 next{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
            p.line(prev, next, c, width);
            prev = next;
        }
    }
    for (const auto& arc : block.arcs) {
        if (p.full()) return;
        const Vec2 centre = at(arc.centre.x, arc.centre.y);
        const float r = std::fabs(t.sx) * static_cast<float>(arc.radius) * k;
        if (r < 1.0f) continue;
        const double start =
            (insert.rotation + arc.start_angle) * static_cast<double>(draw_detail::kDegToRadF);
        double sweep =
            (insert.rotation + arc.end_angle) * static_cast<double>(draw_detail::kDegToRadF) -
            start;
        if (sweep <= 0.0) sweep += kTwoPi;
        auto point = [&](int i) {
            const auto a = static_cast<float>(start + i * sweep / 32.0);
            return Vec2{centre.x + r * std::cos(a), centre.y - r * std::sin(a)};
        };
        Vec2 prev = point(0);
        for (int i = 1; i <= 32; ++i) {
            const Vec2 next = point(i);
            p.line(prev, next, c, width);
            prev = next;
        }
    }
    for (const auto& poly : block.lwpolylines) {
        const std::size_t n = poly.vertices.size();
        if (n < 2) continue;
        const std::size_t count = poly.closed ? n : n - 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (p.full()) return;
            const auto& a = poly.vertices[i];
            const auto& b = poly.vertices[(i + 1) % n];
            p.line(at(a.x, a.y), at(b.x, b.y), c, width);
        }
    }
    for (const auto& poly : block.polylines) {
        for (std::size_t i = 0; i + 1 < poly.vertices.size(); ++i) {
            if (p.full()) return;
            const auto& a = poly.vertices[i];
            const auto& b = poly.vertices[i + 1];
            p.line(at(a.x, a.y), at(b.x, b.y), c, width);
        }
    }
    for (const auto& point : block.points) {
        if (p.full()) return;
        const Vec2 q = at(point.location.x, point.location.y);
        p.line({q.x - 4, q.y - 4}, {q.x + 4, q.y + 4}, c, 1.0f);
        p.line({q.x - 4, q.y + 4}, {q.x + 4, q.y - 4}, c, 1.0f);
    }
}

// The world box a reference can draw in, or an inverted box when it cannot be bounded (a block
// whose points the block bounds leave out, or whose bounds were never computed).
DxfBounds reference_box(const Dravik::InsertEntity& insert, const DxfPreviewBlock& block) {
    const DxfBounds& b = block.bounds;
    const DxfBounds none{1, 1, 0, 0};
    if (!block.points.empty() || !(b.min_x <= b.max_x && b.min_y <= b.max_y) || b == DxfBounds{}) {
        return none;
    }
    const Placement t(insert, block);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const double x : {static_cast<double>(b.min_x), static_cast<double>(b.max_x)}) {
        for (const double y : {static_cast<double>(b.min_y), static_cast<double>(b.max_y)}) {
            const auto [wx, wy] = t.apply(x, y);
            x0 = std::min(x0, wx);
            y0 = std::min(y0, wy);
            x1 = std::max(x1, wx);
            y1 = std::max(y1, wy);
        }
    }
    // Circles take their radius from the x scale alone: with unequal scales they can reach
    // beyond the mapped box.
    const double ax = std::fabs(t.sx), ay = std::fabs(t.sy);
    if (ax != ay) {
        const double grow = ax * std::max(static_cast<double>(b.max_x) - b.min_x,
                                          static_cast<double>(b.max_y) - b.min_y);
        x0 -= grow, y0 -= grow, x1 += grow, y1 += grow;
    }
    const DxfBounds out{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                        static_cast<float>(y1)};
    return std::isfinite(out.min_x) && std::isfinite(out.max_x) && std::isfinite(out.min_y) &&
                   std::isfinite(out.max_y)
               ? out
               : none;
}

}  // namespace

std::pair<double, double> block_insert_transform(const Dravik::InsertEntity& insert,
                                                 const DxfPreviewBlock& block, double x, double y) {
    return Placement(insert, block).apply(x, y);
}

void draw_preview_block(DrawList& list, const Dravik::InsertEntity& insert,
                        const DxfPreviewBlock& block, const DxfCamera& camera, float w, float h,
                        const Color& colour, float width, std::int32_t depth) {
    draw_detail::Painter p(list, 0, nullptr);
    paint_block(p, insert, block, camera, w, h, colour, width, depth);
}

void draw_preview_inserts(DrawList& list, const DxfPreview& preview, const DxfCamera& camera,
                          float w, float h, const DxfRenderStyle& style, DxfDrawStats* stats) {
    DxfDrawIndex& index = preview.draw_index;
    index.refresh(preview);
    draw_detail::Painter p(list, style.primitive_budget, stats, style.batch_strokes);
    // The window of the clip rectangle, when there is one, for skipping references outside.
    bool cull = !list.clip_stack().empty();
    zentra::Rect clip;
    if (cull) clip = list.clip_stack().back();
    for (const std::uint32_t i : index.inserts) {
        if (index.visible[index.layer[i]] == 0) continue;
        const DxfPreviewEntity& e = preview.entities[i];
        const auto* insert = payload_record<kDxfInsert>(e);
        if (insert == nullptr) continue;
        const auto found = preview.blocks.find(insert->block_name);
        if (found == preview.blocks.end() || found->second.empty()) continue;
        if (cull) {
            const DxfBounds box = reference_box(*insert, found->second);
            if (box.min_x <= box.max_x) {
                const DxfScreenPoint a = camera.world_to_screen(box.min_x, box.max_y, w, h);
                const DxfScreenPoint b = camera.world_to_screen(box.max_x, box.min_y, w, h);
                const float m = style.line_width + 2.0f;
                if (a.x > clip.max_x + m || b.x < clip.min_x - m || a.y > clip.max_y + m ||
                    b.y < clip.min_y - m) {
                    p.culled();
                    continue;
                }
            }
        }
        if (p.full()) {
            if (stats != nullptr) ++stats->over_budget;
            continue;
        }
        paint_block(p, *insert, found->second, camera, w, h, to_color(e.display_color()),
                    style.line_width, 0);
    }
}

}  // namespace tarsk::import
