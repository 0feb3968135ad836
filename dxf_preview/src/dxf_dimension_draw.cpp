/*
 * Turns dimension, arc dimension and leader entities into strokes, arrowheads and labels on a draw
 * list. The paint functions in draw_detail map an entity's points through the camera first and
 * then lay out gaps, arrows and text in screen pixels. A dimension's label passes through
 * measure_dimension and then format_dimension_value before it is placed. The draw_preview
 * functions at the end wrap the paint functions with a painter of their own for a single entity.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "painter.hpp"
#include "tarsk/import/dxf_preview_draw.hpp"

namespace tarsk::import {

using zentra::Color;
using zentra::Vec2;
using zentra::paint::DrawList;

namespace {

constexpr float kRadToDegF = 57.29578f;

Vec2 add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 mul(Vec2 a, float s) { return {a.x * s, a.y * s}; }
float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

// Draws an outlined triangle whose tip points along (dx, dy), a direction of any length. With tip
// (100, 50), direction (1, 0) and size 10 the base centre is (90, 50) and the two base corners are
// (90, 53.5) and (90, 46.5).
void paint_arrow(draw_detail::Painter& p, Vec2 tip, float dx, float dy, const Color& c, float width,
                 float size) {
    const float len = std::sqrt(dx * dx + dy * dy);
    // Written as a negated test so that a NaN length also returns instead of spreading into the
    // strokes.
    if (!(len >= 0.001f)) return;
    const Vec2 u{dx / len, dy / len};
    const Vec2 base = sub(tip, mul(u, size));
    const float e = 0.35f * size;
    const Vec2 n{-u.y, u.x};
    const Vec2 k1 = add(base, mul(n, e));
    const Vec2 k2 = sub(base, mul(n, e));
    p.line(tip, k1, c, width);
    p.line(tip, k2, c, width);
    p.line(k1, k2, c, width);
}

// Folds the difference of two atan2 angles into 0 to 180 degrees: 170 and -170 differ by 340,
// which gives 20.
double angle_between(double a, double b) {
    double v = std::fabs(a - b) * static_cast<double>(kRadToDegF);
    return v > 180.0 ? 360.0 - v : v;
}

}  // namespace

double measure_dimension(const Dravik::DimensionEntity& d) {
    // A stored measurement wins, sign included; one that is practically zero counts as absent and
    // the value is worked out from the points.
    if (std::fabs(d.measurement) > 1e-10) return d.measurement;
    const auto& a = d.point13;
    const auto& b = d.point14;
    switch (d.kind) {
        case Dravik::DimensionKind::Linear: {
            // Projects the vector from point 13 to point 14 onto the dimension's direction, given
            // in degrees. From (0, 0) to (3, 4) a rotation of 0 measures 3 and one of 90 measures
            // about 4.
            const double t = static_cast<float>(d.rotation_angle) * draw_detail::kDegToRadF;
            return std::fabs(std::cos(t) * (b.x - a.x) + std::sin(t) * (b.y - a.y));
        }
        case Dravik::DimensionKind::Aligned:
            return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) +
                             (b.z - a.z) * (b.z - a.z));
        case Dravik::DimensionKind::Angular:
            return angle_between(std::atan2(d.point16.y - d.point15.y, d.point16.x - d.point15.x),
                                 std::atan2(b.y - a.y, b.x - a.x));
        case Dravik::DimensionKind::Diameter:
        case Dravik::DimensionKind::Radius:
            return std::hypot(b.x - a.x, b.y - a.y);
        case Dravik::DimensionKind::Angular3Point: {
            const auto& c = d.point15;
            return angle_between(std::atan2(b.y - c.y, b.x - c.x),
                                 std::atan2(a.y - c.y, a.x - c.x));
        }
        case Dravik::DimensionKind::Ordinate:
            return d.ordinate_x_type ? a.x : a.y;
    }
    return 0.0;
}

std::string format_dimension_value(double value, const std::string& text, std::int32_t type) {
    // An entity's own text replaces the measured value whole; only an empty text or a bare pair of
    // angle brackets asks for the number.
    if (!text.empty() && text != "<>") return text;
    const double m = std::fabs(value);
    // Smaller values get more decimals: 0.005 prints as 0.0050, 0.5 as 0.500, 12.5 as 12.50 and
    // 250 as 250.0. The magnitude picks the format, but the signed value is printed.
    const char* format = m < 0.01 ? "%.4f" : m < 1.0 ? "%.3f" : m < 100.0 ? "%.2f" : "%.1f";
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    std::string label(buf);
    if (type == 2 || type == 5) return label + " deg";
    if (type == 3) return "D" + label;
    if (type == 4) return "R" + label;
    return label;
}

void draw_dimension_arrow(DrawList& list, Vec2 tip, float dx, float dy, const Color& colour,
                          float width, float size) {
    draw_detail::Painter p(list, 0, nullptr);
    paint_arrow(p, tip, dx, dy, colour, width, size);
}

namespace draw_detail {

void paint_dimension(Painter& p, const Dravik::DimensionEntity& d, const DxfCamera& cam, float w,
                     float h, const Color& c, float width) {
    const float k = cam.pixels_per_unit(w, h);
    // Arrow and text stand for 2.5 world units, held within pixel limits: at 4 pixels per unit
    // both are 10, at 1 they stop at 6 and 8, at 100 they stop at 24 and 48.
    const float arrow = std::clamp(2.5f * k, 6.0f, 24.0f);
    const float text = std::clamp(2.5f * k, 8.0f, 48.0f);
    const float thin = width / 2.0f;
    const Vec2 q13 = screen(cam, d.point13, w, h);
    const Vec2 q14 = screen(cam, d.point14, w, h);
    const Vec2 q11 = screen(cam, d.text_middle_point, w, h);
    const auto type = static_cast<std::int32_t>(d.kind);
    const std::string label = format_dimension_value(measure_dimension(d), d.text, type);
    auto label_at = [&](Vec2 at) { p.text({at.x, at.y - 0.75f * text}, label, c, text); };
    switch (d.kind) {
        case Dravik::DimensionKind::Linear: {
            const float t = static_cast<float>(d.rotation_angle) * draw_detail::kDegToRadF;
            // Screen y grows downwards, so the sine is negated to make a world rotation of 90
            // degrees point up the screen.
            const Vec2 dir{std::cos(t), -std::sin(t)};
            const Vec2 n{-dir.y, dir.x};
            const Vec2 q10 = screen(cam, d.definition_point, w, h);
            // Feet of the two measured points on the dimension line through q10. With rotation 0,
            // q10 (50, 80) and q13 (10, 20), d1 is (10, 80).
            const Vec2 d1 = add(q10, mul(dir, dot(sub(q13, q10), dir)));
            const Vec2 d2 = add(q10, mul(dir, dot(sub(q14, q10), dir)));
            // The extension lines run along n from a 2-pixel gap to A/2 past the dimension
            // line, whichever side of the feature it lies on.
            p.line(add(q13, mul(n, 2.0f)), add(d1, mul(n, arrow / 2.0f)), c, thin);
            p.line(add(q14, mul(n, 2.0f)), add(d2, mul(n, arrow / 2.0f)), c, thin);
            p.line(d1, d2, c, width);
            paint_arrow(p, d1, d2.x - d1.x, d2.y - d1.y, c, width, arrow);
            paint_arrow(p, d2, d1.x - d2.x, d1.y - d2.y, c, width, arrow);
            label_at({(d1.x + d2.x) / 2.0f, (d1.y + d2.y) / 2.0f});
            break;
        }
        case Dravik::DimensionKind::Aligned: {
            const Vec2 v = sub(q14, q13);
            const float len = std::sqrt(dot(v, v));
            if (!(len > 0.001f)) return;
            const Vec2 u = mul(v, 1.0f / len);
            const Vec2 n{-u.y, u.x};
            const Vec2 q10 = screen(cam, d.definition_point, w, h);
            const float off = dot(sub(q10, q13), n);
            // The sign puts the 2-pixel gap and the overshoot on the side where the dimension line
            // lies. With q13 (0, 0), q14 (10, 0), q10 (5, -30) and arrow 10, off is -30 and the
            // first extension line runs from (0, -2) to (0, -35).
            const float s = off > 0.0f ? 1.0f : -1.0f;
            const Vec2 d1 = add(q13, mul(n, off));
            const Vec2 d2 = add(q14, mul(n, off));
            p.line(add(q13, mul(n, 2.0f * s)), add(d1, mul(n, s * arrow / 2.0f)), c, thin);
            p.line(add(q14, mul(n, 2.0f * s)), add(d2, mul(n, s * arrow / 2.0f)), c, thin);
            p.line(d1, d2, c, width);
            paint_arrow(p, d1, v.x, v.y, c, width, arrow);
            paint_arrow(p, d2, -v.x, -v.y, c, width, arrow);
            label_at({(d1.x + d2.x) / 2.0f, (d1.y + d2.y) / 2.0f});
            break;
        }
        case Dravik::DimensionKind::Angular:
        case Dravik::DimensionKind::Angular3Point:
            p.line(q13, q11, c, thin);
            p.line(q14, q11, c, thin);
            label_at(q11);
            break;
        case Dravik::DimensionKind::Diameter:
            p.line(q13, q14, c, width);
            paint_arrow(p, q13, q13.x - q14.x, q13.y - q14.y, c, width, arrow);
            paint_arrow(p, q14, q14.x - q13.x, q14.y - q13.y, c, width, arrow);
            label_at(q11);
            break;
        case Dravik::DimensionKind::Radius:
            p.line(q13, q14, c, width);
            paint_arrow(p, q14, q14.x - q13.x, q14.y - q13.y, c, width, arrow);
            label_at(q11);
            break;
        case Dravik::DimensionKind::Ordinate:
            p.line(q13, q11, c, width);
            label_at(q11);
            break;
    }
}

// Marks the arc with two thin lines from the definition point and a fixed label; no length is
// measured.
void paint_arc_dimension(Painter& p, const Dravik::ArcDimensionEntity& d, const DxfCamera& cam,
                         float w, float h, const Color& c, float width) {
    const float text = std::clamp(2.5f * cam.pixels_per_unit(w, h), 8.0f, 48.0f);
    const Vec2 q10 = screen(cam, d.definition_point, w, h);
    p.line(q10, screen(cam, d.point15, w, h), c, width / 2.0f);
    p.line(q10, screen(cam, d.point16, w, h), c, width / 2.0f);
    p.text(screen(cam, d.text_middle_point, w, h), "ARC", c, text);
}

void paint_leader(Painter& p, const Dravik::LeaderEntity& l, const DxfCamera& cam, float w, float h,
                  const Color& c, float width) {
    const std::size_t n = l.vertices.size();
    if (n < 2) return;
    Vec2 prev = screen(cam, l.vertices[0], w, h);
    for (std::size_t i = 1; i < n && !p.full(); ++i) {
        const Vec2 next = screen(cam, l.vertices[i], w, h);
        p.line(prev, next, c, width);
        prev = next;
    }
    if (l.arrowhead_flag == 0) return;
    const Vec2 p0 = screen(cam, l.vertices[0], w, h);
    const Vec2 v = sub(screen(cam, l.vertices[1], w, h), p0);
    const float len = std::sqrt(dot(v, v));
    if (!(len > 0.001f)) return;
    // The head is sized in pixels and ignores the zoom: for a segment running right from (0, 0)
    // the two strokes end at (8, 3.2) and (8, -3.2).
    const Vec2 u = mul(v, 8.0f / len);
    const Vec2 b = add(p0, u);
    const Vec2 side{-u.y * 0.4f, u.x * 0.4f};
    p.line(p0, add(b, side), c, width);
    p.line(p0, sub(b, side), c, width);
}

}  // namespace draw_detail

void draw_preview_dimension(DrawList& list, const Dravik::DimensionEntity& dim,
                            const DxfCamera& camera, float w, float h, const Color& colour,
                            float width) {
    draw_detail::Painter p(list, 0, nullptr);
    draw_detail::paint_dimension(p, dim, camera, w, h, colour, width);
}

void draw_preview_arc_dimension(DrawList& list, const Dravik::ArcDimensionEntity& dim,
                                const DxfCamera& camera, float w, float h, const Color& colour,
                                float width) {
    draw_detail::Painter p(list, 0, nullptr);
    draw_detail::paint_arc_dimension(p, dim, camera, w, h, colour, width);
}

void draw_preview_leader(DrawList& list, const Dravik::LeaderEntity& leader,
                         const DxfCamera& camera, float w, float h, const Color& colour,
                         float width) {
    draw_detail::Painter p(list, 0, nullptr);
    draw_detail::paint_leader(p, leader, camera, w, h, colour, width);
}

}  // namespace tarsk::import
