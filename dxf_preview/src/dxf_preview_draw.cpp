/*
 * Projects the entities of a preview document to screen pixels and records them as strokes, dots,
 * triangles and text. draw_entities_direct drives an EntityWalk, through the grid when a view
 * window is active and over the whole document otherwise; visit decides whether an entity is
 * hidden, culled, merged or over budget, and paint_entity hands the rest to the paint function for
 * its kind. finish completes the statistics and must come after the last visit. EntityRepainter
 * paints single entities by number, and the draw_preview functions draw one record each without
 * statistics.
 */
#include "tarsk/import/dxf_preview_draw.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "entity_walk.hpp"
#include "painter.hpp"

namespace tarsk::import {

using zentra::Color;
using zentra::Vec2;
using zentra::paint::DrawList;

namespace draw_detail {

namespace {

constexpr float kTwoPiF = 6.2831855f;
constexpr double kTwoPi = 6.283185307179586;

// Limits only the upper end: 0 and negative counts pass through and are left to the callers, which
// draw nothing or fall back to a minimum.
std::int32_t capped(std::int32_t segments) { return std::min(segments, kMaxCurveSegments); }

}  // namespace

void paint_circle(Painter& p, const Dravik::CircleEntity& circle, const DxfCamera& cam, float w,
                  float h, const Color& c, float width, std::int32_t segments) {
    const Vec2 centre = screen(cam, circle.centre, w, h);
    const float r = static_cast<float>(circle.radius) * cam.pixels_per_unit(w, h);
    // With a radius of less than a pixel the outline would fall into one spot, so a dot stands in
    // for it, whatever the segment count.
    if (r < 1.0f) {
        p.dot(centre, c);
        return;
    }
    const std::int32_t n = capped(segments);
    if (n <= 0) return;
    const float step = kTwoPiF / static_cast<float>(n);
    Vec2 prev{centre.x + r, centre.y};
    for (std::int32_t i = 1; i <= n; ++i) {
        // Each angle comes from i rather than from adding up steps, so rounding does not build up
        // and the last point meets the first closely.
        const float a = static_cast<float>(i) * step;
        const Vec2 next{centre.x + r * std::cos(a), centre.y + r * std::sin(a)};
        p.line(prev, next, c, width);
        prev = next;
    }
}

void paint_arc(Painter& p, const Dravik::ArcEntity& arc, const DxfCamera& cam, float w, float h,
               const Color& c, float width, std::int32_t segments) {
    const Vec2 centre = screen(cam, arc.centre, w, h);
    const float r = static_cast<float>(arc.radius) * cam.pixels_per_unit(w, h);
    if (r < 1.0f) {
        p.dot(centre, c);
        return;
    }
    const std::int32_t n = capped(segments);
    if (n <= 0) return;
    const double a0 = arc.start_angle * static_cast<double>(draw_detail::kDegToRadF);
    double sweep = arc.end_angle * static_cast<double>(draw_detail::kDegToRadF) - a0;
    // An end angle not above the start lies in the next turn: 350 to 10 gives -340 and becomes 20
    // degrees. Equal angles draw a full circle.
    if (sweep <= 0.0) sweep += kTwoPi;
    const auto start = static_cast<float>(a0);
    const auto step = static_cast<float>(sweep / n);
    auto at = [&](std::int32_t i) {
        const float a = start + static_cast<float>(i) * step;
        return Vec2{centre.x + r * std::cos(a), centre.y - r * std::sin(a)};
    };
    Vec2 prev = at(0);
    for (std::int32_t i = 1; i <= n; ++i) {
        const Vec2 next = at(i);
        p.line(prev, next, c, width);
        prev = next;
    }
}

// Strokes the vertices as one chain. A vertex's bulge shapes the segment that leaves it: 0 is
// straight, positive bends counter-clockwise, negative clockwise, and its size is the tangent of a
// quarter of the arc's angle.
void paint_lwpolyline(Painter& p, const Dravik::LwPolylineEntity& poly, const DxfCamera& cam,
                      float w, float h, const Color& c, float width, std::int32_t arc_segments) {
    const std::size_t n = poly.vertices.size();
    if (n < 2) return;
    const float k = cam.pixels_per_unit(w, h);
    const std::size_t count = poly.closed ? n : n - 1;
    const std::int32_t per_turn = capped(arc_segments);
    Chain run(p, screen(cam, poly.vertices[0].x, poly.vertices[0].y, w, h), c, width);
    for (std::size_t i = 0; i < count && !p.full(); ++i) {
        const auto& vi = poly.vertices[i];
        const auto& vj = poly.vertices[(i + 1) % n];
        const Vec2 b = screen(cam, vj.x, vj.y, w, h);
        const double bulge = vi.bulge;
        if (std::fabs(bulge) < 0.001) {
            run.to(b);
            continue;
        }
        const double dx = vj.x - vi.x;
        const double dy = vj.y - vi.y;
        const double chord = std::hypot(dx, dy);
        // Vertices this close would leave the divisions by chord below without a usable direction.
        if (chord < 0.0001) {
            run.to(b);
            continue;
        }
        // From (0, 0) to (2, 0) with bulge 0.5, theta is about 1.855 radians, r is 2 / (2 * 0.8) =
        // 1.25 and off is 0.75.
        const double theta = 4.0 * std::atan(bulge);
        const double r = std::fabs(chord / (2.0 * std::sin(theta / 2.0)));
        // At a half circle r equals half the chord, and rounding can push the difference just
        // below zero; the max keeps the root from becoming NaN.
        double off = std::sqrt(std::max(r * r - chord * chord / 4.0, 0.0));
        if (bulge < 0.0) off = -off;
        // Past a half circle the centre moves to the other side of the chord. Between the same
        // points a bulge of 0.5 puts it at (1, 0.75) and one of 2 at (1, -0.75).
        if (std::fabs(bulge) > 1.0) off = -off;
        const double mx = (vi.x + vj.x) / 2.0 + off * (-dy / chord);
        const double my = (vi.y + vj.y) / 2.0 + off * (dx / chord);
        const double a0 = std::atan2(vi.y - my, vi.x - mx);
        const double a1 = std::atan2(vj.y - my, vj.x - mx);
        double sweep = a1 - a0;
        // The difference of two atan2 angles can run the wrong way round, so the sign of the bulge
        // decides. For bulge 2 the raw sweep is about -1.855 and becomes 4.429, which equals
        // theta.
        if (bulge > 0.0 && sweep < 0.0) sweep += kTwoPi;
        if (bulge < 0.0 && sweep > 0.0) sweep -= kTwoPi;
        const std::int32_t m =
            std::max(4, static_cast<std::int32_t>(std::fabs(sweep) / kTwoPi * per_turn));
        const Vec2 centre = screen(cam, mx, my, w, h);
        const float radius = static_cast<float>(r) * k;
        auto at = [&](std::int32_t t) {
            const auto ang = static_cast<float>(a0 + t * sweep / m);
            return Vec2{centre.x + radius * std::cos(ang), centre.y - radius * std::sin(ang)};
        };
        // Starts at 1 because the chain already stands at the segment's first vertex.
        for (std::int32_t t = 1; t <= m; ++t) run.to(at(t));
    }
    run.end();
}

void paint_polyline(Painter& p, const Dravik::PolylineEntity& poly, const DxfCamera& cam, float w,
                    float h, const Color& c, float width) {
    const std::size_t n = poly.vertices.size();
    if (n < 2) return;
    auto at = [&](std::size_t i) {
        return screen(cam, poly.vertices[i].x, poly.vertices[i].y, w, h);
    };
    Chain run(p, at(0), c, width);
    for (std::size_t i = 1; i < n && !p.full(); ++i) run.to(at(i));
    // The lowest bit of the flags marks a closed polyline. With two vertices the closing stroke
    // would only retrace the first one.
    if ((poly.flags & 1) != 0 && n >= 3) run.to(at(0));
    run.end();
}

// s is half the width in pixels, so a size of 4 gives a cross 8 pixels wide at any zoom.
void paint_cross(Painter& p, Vec2 q, float s, const Color& c) {
    p.line({q.x - s, q.y - s}, {q.x + s, q.y + s}, c, 1.0f);
    p.line({q.x - s, q.y + s}, {q.x + s, q.y - s}, c, 1.0f);
}

void paint_solid(Painter& p, const Dravik::SolidEntity& s, const DxfCamera& cam, float w, float h,
                 const Color& c) {
    const Vec2 q1 = screen(cam, s.corners[0], w, h);
    const Vec2 q2 = screen(cam, s.corners[1], w, h);
    const Vec2 q3 = screen(cam, s.corners[2], w, h);
    const Vec2 q4 = screen(cam, s.corners[3], w, h);
    p.triangle(q1, q2, q3, c);
    // A fourth corner that lands on the third makes the solid a triangle, and the second triangle
    // would have no area.
    if (q4.x != q3.x || q4.y != q3.y) p.triangle(q1, q3, q4, c);
}

void paint_ellipse(Painter& p, const Dravik::EllipseEntity& e, const DxfCamera& cam, float w,
                   float h, const Color& c, float width, std::int32_t segments) {
    const Vec2 centre = screen(cam, e.centre, w, h);
    const float a =
        static_cast<float>(std::hypot(e.major_axis.x, e.major_axis.y)) * cam.pixels_per_unit(w, h);
    if (a < 1.0f) {
        p.dot(centre, c);
        return;
    }
    const std::int32_t n = capped(segments);
    if (n <= 0) return;
    const float b = static_cast<float>(e.axis_ratio) * a;
    const auto phi = static_cast<float>(std::atan2(e.major_axis.y, e.major_axis.x));
    const auto t0 = static_cast<float>(e.start_parameter);
    const auto t1 = static_cast<float>(e.end_parameter);
    // Parameters are radians, and an end not above the start lies in the next turn: 5 to 1 sweeps
    // 1 + 6.283 - 5 = 2.283. Equal parameters give the whole ellipse.
    const float sweep = (t0 >= t1 ? t1 + kTwoPiF : t1) - t0;
    const float cp = std::cos(phi), sp = std::sin(phi);
    auto at = [&](std::int32_t i) {
        const float t = static_cast<float>(i) * sweep / static_cast<float>(n) + t0;
        const float ca = a * std::cos(t), sb = b * std::sin(t);
        // The point is built along the ellipse's own axes, turned by phi and then flipped for the
        // screen: with phi at 90 degrees, t = 0 lies a pixels straight above the centre.
        return Vec2{centre.x + cp * ca - sp * sb, centre.y - (cp * sb + sp * ca)};
    };
    Vec2 prev = at(0);
    for (std::int32_t i = 1; i <= n; ++i) {
        const Vec2 next = at(i);
        p.line(prev, next, c, width);
        prev = next;
    }
}

// Draws the control polygon, with a closing stroke for a closed spline of more than two points.
void paint_spline(Painter& p, const Dravik::SplineEntity& s, const DxfCamera& cam, float w, float h,
                  const Color& c, float width) {
    const std::size_t n = s.control_points.size();
    if (n < 2) return;
    auto at = [&](std::size_t i) {
        return screen(cam, s.control_points[i].x, s.control_points[i].y, w, h);
    };
    Chain run(p, at(0), c, width);
    for (std::size_t i = 1; i < n && !p.full(); ++i) run.to(at(i));
    if (s.closed && n > 2) run.to(at(0));
    run.end();
}

namespace {

float text_size(double height, float k) {
    // A height of 2.5 is 10 pixels at 4 pixels per unit, 6 at 1 and 200 at 100.
    return std::clamp(static_cast<float>(height) * k, 6.0f, 200.0f);
}

// At most kMaxDrawnTextBytes of a text, cut before a UTF-8 continuation byte.
std::string_view drawn_part(std::string_view s) {
    if (s.size() <= kMaxDrawnTextBytes) return s;
    // s[n] is the first byte left out. If it continues a character, the cut moves back to that
    // character's first byte, so a three-byte character straddling the limit goes as a whole.
    std::size_t n = kMaxDrawnTextBytes;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

}  // namespace

void paint_text(Painter& p, const Dravik::TextEntity& t, const DxfCamera& cam, float w, float h,
                const Color& c) {
    const float size = text_size(t.height, cam.pixels_per_unit(w, h));
    // text_size has already raised small sizes to 6, so what this can still stop is a size that is
    // not a number.
    if (!(size >= 6.0f)) return;
    p.text(screen(cam, t.first_alignment, w, h), drawn_part(t.text), c, size);
}

void paint_mtext(Painter& p, const Dravik::MTextEntity& t, const DxfCamera& cam, float w, float h,
                 const Color& c) {
    const float size = text_size(t.height, cam.pixels_per_unit(w, h));
    if (!(size >= 6.0f)) return;
    // Formatting codes run from a backslash to the next semicolon; one that never closes
    // (a paragraph break) drops the rest.
    std::string plain;
    bool skipping = false;
    for (const char ch : t.text) {
        if (plain.size() >= kMaxDrawnTextBytes) break;
        // For example \C1;Red\Pmore becomes Red: the first code ends at the semicolon, the second
        // finds none.
        if (ch == '\\') {
            skipping = true;
        } else if (skipping) {
            if (ch == ';') skipping = false;
        } else {
            plain.push_back(ch);
        }
    }
    p.text(screen(cam, t.insertion_point, w, h), drawn_part(plain), c, size);
}

}  // namespace draw_detail

using namespace draw_detail;

zentra::Color to_color(const DxfRgba& c) { return zentra::Color(c.r, c.g, c.b, c.a); }

namespace {

// A text's top-left corner and size on screen; false when it cannot reach the clip rectangle.
bool text_may_show(const ViewWindow& v, Vec2 at, std::size_t bytes, float size) {
    if (!v.active) return true;
    // A generous width: bytes are never fewer than characters, and each counts for 1.2 times the
    // size. Ten bytes at size 20 give 240 pixels.
    const float wide = static_cast<float>(std::min(bytes, kMaxDrawnTextBytes)) * size * 1.2f;
    // Text runs right and down from its anchor, so the right and bottom edges are tested against
    // the anchor alone and the other two against the estimated extent.
    return !(at.x > v.clip.max_x || at.y > v.clip.max_y || at.x + wide < v.clip.min_x ||
             at.y + size * 2.0f < v.clip.min_y);
}

void paint_entity(Painter& p, const DxfPreviewEntity& e, const DxfCamera& cam, float w, float h,
                  const DxfRenderStyle& style, const ViewWindow& view) {
    const Color c = to_color(e.display_color());
    const float width = style.line_width;
    switch (e.kind) {
        case kDxfLine:
            if (const auto* r = payload_record<kDxfLine>(e)) {
                p.line(screen(cam, r->start, w, h), screen(cam, r->end, w, h), c, width);
            }
            break;
        case kDxfCircle:
            if (const auto* r = payload_record<kDxfCircle>(e)) {
                paint_circle(p, *r, cam, w, h, c, width, style.circle_segments);
            }
            break;
        case kDxfArc:
            if (const auto* r = payload_record<kDxfArc>(e)) {
                paint_arc(p, *r, cam, w, h, c, width, style.arc_segments);
            }
            break;
        case kDxfLwPolyline:
            if (const auto* r = payload_record<kDxfLwPolyline>(e)) {
                paint_lwpolyline(p, *r, cam, w, h, c, width, style.arc_segments);
            }
            break;
        case kDxfPolyline:
            if (const auto* r = payload_record<kDxfPolyline>(e)) {
                paint_polyline(p, *r, cam, w, h, c, width);
            }
            break;
        case kDxfPoint:
            if (const auto* r = payload_record<kDxfPoint>(e); r != nullptr && style.show_points) {
                paint_cross(p, screen(cam, r->location, w, h), style.point_size, c);
            }
            break;
        case kDxfSolid:
            if (const auto* r = payload_record<kDxfSolid>(e)) paint_solid(p, *r, cam, w, h, c);
            break;
        case kDxfEllipse:
            if (const auto* r = payload_record<kDxfEllipse>(e)) {
                paint_ellipse(p, *r, cam, w, h, c, width, style.circle_segments);
            }
            break;
        case kDxfSpline:
            if (const auto* r = payload_record<kDxfSpline>(e)) {
                paint_spline(p, *r, cam, w, h, c, width);
            }
            break;
        case kDxfText:
            if (const auto* r = payload_record<kDxfText>(e); r != nullptr && style.show_text) {
                // Must stay the same clamp as text_size, or the clip test would judge a size other
                // than the one painted.
                const float size = std::clamp(
                    static_cast<float>(r->height) * cam.pixels_per_unit(w, h), 6.0f, 200.0f);
                if (text_may_show(view, screen(cam, r->first_alignment, w, h), r->text.size(),
                                  size)) {
                    paint_text(p, *r, cam, w, h, c);
                }
            }
            break;
        case kDxfMText:
            if (const auto* r = payload_record<kDxfMText>(e); r != nullptr && style.show_text) {
                const float size = std::clamp(
                    static_cast<float>(r->height) * cam.pixels_per_unit(w, h), 6.0f, 200.0f);
                if (text_may_show(view, screen(cam, r->insertion_point, w, h), r->text.size(),
                                  size)) {
                    paint_mtext(p, *r, cam, w, h, c);
                }
            }
            break;
        case kDxfLeader:
            if (const auto* r = payload_record<kDxfLeader>(e)) {
                paint_leader(p, *r, cam, w, h, c, width);
            }
            break;
        case kDxfDimension:
            if (const auto* r = payload_record<kDxfDimension>(e)) {
                paint_dimension(p, *r, cam, w, h, c, width);
            }
            break;
        case kDxfArcDimension:
            if (const auto* r = payload_record<kDxfArcDimension>(e)) {
                paint_arc_dimension(p, *r, cam, w, h, c, width);
            }
            break;
        default:
            break;  // not drawn; INSERTs are drawn by draw_preview_inserts
    }
}

}  // namespace

namespace draw_detail {

// The window reaches beyond the clip rectangle by the largest of line width, point size and 2,
// plus 10 pixels: line width 1 and point size 4 give 14. That leaves room for marks of fixed pixel
// size, such as a leader's 8-pixel arrowhead.
EntityWalk::EntityWalk(DrawList& list, const DxfPreview& preview, const DxfCamera& camera, float w,
                       float h, const DxfRenderStyle& style, DxfDrawStats* stats,
                       std::vector<FixedSizeRange>* fixed, std::vector<std::uint64_t>* pixels)
    : list_(list),
      preview_(preview),
      camera_(camera),
      w_(w),
      h_(h),
      style_(style),
      stats_(stats),
      fixed_(fixed),
      p_(list, style.primitive_budget, stats, style.batch_strokes),
      view_(list, camera, w, h, std::max({style.line_width, style.point_size, 2.0f}) + 10.0f, true,
            pixels) {}

// The order of the tests decides how an entity is counted. Hidden layers and switched-off points
// count nowhere; then come culled, merged and finally over budget.
void EntityWalk::visit(std::size_t i) {
    const DxfDrawIndex& index = preview_.draw_index;
    if (index.visible[index.layer[i]] == 0) return;
    const std::int32_t kind = index.kind[i];
    if (kind == kDxfPoint && !style_.show_points) return;
    if (view_.active && boxed_kind(kind)) {
        // Boxed entities whose box was tested against the window: those the grid left out
        // were outside it too, and count as culled.
        ++boxes_tested_;
        const DxfBounds& b = index.bounds[i];
        if (view_.outside(b)) {
            p_.culled();
            return;
        }
        // A leader keeps out of the merging because its arrowhead is 8 pixels long at any zoom and
        // so can cover more than its box.
        if (kind != kDxfLeader && view_.pixel_taken(b, camera_, w_, h_)) {
            p_.merged();
            return;
        }
        // Below a pixel a polyline or spline is a speck whatever its shape: one stroke
        // across its box draws the same pixel as its every segment would.
        if (view_.below_pixel(b) &&
            (kind == kDxfLwPolyline || kind == kDxfPolyline || kind == kDxfSpline)) {
            if (!p_.full()) {
                p_.line(screen(camera_, b.min_x, b.min_y, w_, h_),
                        screen(camera_, b.max_x, b.max_y, w_, h_),
                        to_color(preview_.entities[i].display_color()), style_.line_width);
            }
            return;
        }
    }
    if (p_.full()) {
        if (stats_ != nullptr) ++stats_->over_budget;
        return;
    }
    if (fixed_ != nullptr && !scales_with_zoom(kind)) {
        // Commands of its own, so that a replay at another zoom can draw it afresh.
        p_.flush();
        // Read only after the flush, since strokes still held by the painter would otherwise end
        // up in this entity's range. The second flush does the same for the end of the range.
        const std::size_t begin = list_.layer(0).size();
        paint_entity(p_, preview_.entities[i], camera_, w_, h_, style_, view_);
        p_.flush();
        // Listed even when it drew nothing here: a text left out of this view may reach
        // into a view zoomed out from it.
        fixed_->push_back({begin, list_.layer(0).size(), static_cast<std::uint32_t>(i)});
        return;
    }
    paint_entity(p_, preview_.entities[i], camera_, w_, h_, style_, view_);
}

std::size_t EntityWalk::finish() {
    if (view_.active && stats_ != nullptr) {
        const DxfDrawIndex& index = preview_.draw_index;
        const EntityGrid& grid = draw_cache(preview_).grid;
        std::uint64_t boxed = 0;
        for (std::size_t l = 0; l < index.visible.size(); ++l) {
            if (index.visible[l] == 0) continue;
            boxed += grid.boxed_per_layer()[l];
            // Points are counted apart because visit returns before counting a box when they are
            // switched off.
            if (style_.show_points) boxed += grid.points_per_layer()[l];
        }
        // Adds the entities the grid never handed to visit. With 100 boxed, 30 tested and 10 of
        // those outside, visit has counted 10 and this adds 70, so 80 are culled.
        stats_->culled += boxed - std::min(boxed, boxes_tested_);
        boxes_tested_ = boxed;  // a second finish adds nothing
    }
    return p_.finish();
}

// Reads the draw index and the grid as they stand, so both must match the document before the
// call.
std::size_t draw_entities_direct(DrawList& list, const DxfPreview& preview, const DxfCamera& camera,
                                 float w, float h, const DxfRenderStyle& style, DxfDrawStats* stats,
                                 std::vector<FixedSizeRange>* fixed) {
    EntityGrid& grid = draw_cache(preview).grid;
    EntityWalk walk(list, preview, camera, w, h, style, stats, fixed);
    const ViewWindow& view = walk.view();
    if (!view.active) {
        for (std::size_t i = 0; i < preview.entities.size(); ++i) walk.visit(i);
    } else {
        grid.visit(view.x0, view.y0, view.x1, view.y1, [&](std::size_t i) { walk.visit(i); });
    }
    return walk.finish();
}

// Passes no statistics, so an entity painted again is not counted twice. The window only serves
// the text test in paint_entity.
EntityRepainter::EntityRepainter(DrawList& list, const DxfPreview& preview, const DxfCamera& camera,
                                 float w, float h, const DxfRenderStyle& style)
    : painter_(list, style.primitive_budget, nullptr),
      preview_(preview),
      camera_(camera),
      w_(w),
      h_(h),
      style_(style),
      view_(list, camera, w, h, 0.0f, false) {}

// Paints whatever entity it is given while the budget lasts; layer visibility and boxes are not
// tested here as they are in visit.
void EntityRepainter::paint(std::uint32_t entity) {
    if (painter_.full()) return;
    paint_entity(painter_, preview_.entities[entity], camera_, w_, h_, style_, view_);
}

}  // namespace draw_detail

// Makes a painter of its own for one circle, like the functions that follow, and uses no index,
// grid or style.
void draw_preview_circle(DrawList& list, const Dravik::CircleEntity& circle,
                         const DxfCamera& camera, float w, float h, const Color& colour,
                         float width, std::int32_t segments) {
    Painter p(list, 0, nullptr);
    paint_circle(p, circle, camera, w, h, colour, width, segments);
}

void draw_preview_arc(DrawList& list, const Dravik::ArcEntity& arc, const DxfCamera& camera,
                      float w, float h, const Color& colour, float width, std::int32_t segments) {
    Painter p(list, 0, nullptr);
    paint_arc(p, arc, camera, w, h, colour, width, segments);
}

void draw_preview_lwpolyline(DrawList& list, const Dravik::LwPolylineEntity& polyline,
                             const DxfCamera& camera, float w, float h, const Color& colour,
                             float width, std::int32_t arc_segments) {
    Painter p(list, 0, nullptr);
    paint_lwpolyline(p, polyline, camera, w, h, colour, width, arc_segments);
}

void draw_preview_polyline(DrawList& list, const Dravik::PolylineEntity& polyline,
                           const DxfCamera& camera, float w, float h, const Color& colour,
                           float width) {
    Painter p(list, 0, nullptr);
    paint_polyline(p, polyline, camera, w, h, colour, width);
}

// Draws the point whatever a style's show_points says, since no style is passed.
void draw_preview_point(DrawList& list, const Dravik::PointEntity& point, const DxfCamera& camera,
                        float w, float h, const Color& colour, float point_size) {
    Painter p(list, 0, nullptr);
    paint_cross(p, screen(camera, point.location, w, h), point_size, colour);
}

void draw_preview_solid(DrawList& list, const Dravik::SolidEntity& solid, const DxfCamera& camera,
                        float w, float h, const Color& colour) {
    Painter p(list, 0, nullptr);
    paint_solid(p, solid, camera, w, h, colour);
}

void draw_preview_ellipse(DrawList& list, const Dravik::EllipseEntity& ellipse,
                          const DxfCamera& camera, float w, float h, const Color& colour,
                          float width, std::int32_t segments) {
    Painter p(list, 0, nullptr);
    paint_ellipse(p, ellipse, camera, w, h, colour, width, segments);
}

void draw_preview_spline(DrawList& list, const Dravik::SplineEntity& spline,
                         const DxfCamera& camera, float w, float h, const Color& colour,
                         float width) {
    Painter p(list, 0, nullptr);
    paint_spline(p, spline, camera, w, h, colour, width);
}

// Unlike paint_entity, this makes no clip test before painting the text.
void draw_preview_text(DrawList& list, const Dravik::TextEntity& text, const DxfCamera& camera,
                       float w, float h, const Color& colour) {
    Painter p(list, 0, nullptr);
    paint_text(p, text, camera, w, h, colour);
}

void draw_preview_mtext(DrawList& list, const Dravik::MTextEntity& text, const DxfCamera& camera,
                        float w, float h, const Color& colour) {
    Painter p(list, 0, nullptr);
    paint_mtext(p, text, camera, w, h, colour);
}

}  // namespace tarsk::import
