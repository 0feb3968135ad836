/*
 * Draws block references: a reference's block content is moved, scaled and turned by a Placement
 * and stroked through a painter. draw_preview_inserts is the entry for a whole document; it
 * refreshes the draw index, uses InsertGrid to leave out references whose box misses the clip
 * rectangle, and hands the rest to paint_block. The boxes come from reference_box, and update
 * rebuilds them only when the index revision, the blocks' fingerprint or the number of references
 * has changed.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "entity_walk.hpp"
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
    // Takes the base off first, then scales, turns and moves. With base (1, 0), scale 2, rotation
    // 90 and insertion point (10, 5), the block point (3, 0) becomes (4, 0), then (0, 4), then
    // (10, 9).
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
        // A circle stays a circle under unequal scales, sized by the x scale without its sign:
        // radius 5, scale -2 and 3 pixels per unit give 30 pixels. Below 1 pixel it is left out.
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
        // The directions of the arc's ends as the reference places them. A mirrored reference
        // (one negative scale) turns the arc round: it runs counter-clockwise between its
        // placed ends swapped; two negative scales turn it half round.
        auto direction = [&t](double degrees) {
            // Scales and turns a unit vector but leaves out the move, since only the direction
            // counts.
            const double a = degrees * static_cast<double>(draw_detail::kDegToRadF);
            const double px = std::cos(a) * t.sx, py = std::sin(a) * t.sy;
            return std::atan2(t.cos_r * py + t.sin_r * px, t.cos_r * px - t.sin_r * py);
        };
        const bool mirrored = (t.sx < 0.0f) != (t.sy < 0.0f);
        const double d0 = direction(arc.start_angle);
        const double d1 = direction(arc.end_angle);
        // For an arc from 0 to 90 degrees under x scale -1 and no rotation the placed ends are 180
        // and 90; swapped, the arc starts at 90 and sweeps 90 degrees to 180.
        const double start = mirrored ? d1 : d0;
        double sweep = (mirrored ? d0 : d1) - start;
        // atan2 jumps at 180 degrees, so an arc from 170 to 190 comes out as 170 to -170, a sweep
        // of -340 that one turn corrects to 20. Ends that coincide give a full circle.
        if (sweep <= 0.0) sweep += kTwoPi;
        auto point = [&](int i) {
            const auto a = static_cast<float>(start + i * sweep / 32.0);
            // Angles run counter-clockwise in the world while screen y grows downwards, hence the
            // minus.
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
            // The modulo leads the extra segment of a closed polyline back to vertex 0: four
            // vertices give four strokes when closed, three when open.
            const auto& b = poly.vertices[(i + 1) % n];
            p.line(at(a.x, a.y), at(b.x, b.y), c, width);
        }
    }
    for (const auto& poly : block.polylines) {
        // Adding 1 to i rather than taking 1 from the size keeps an empty list from wrapping round
        // to a huge count.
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
        // The cross is 8 pixels wide at any zoom or scale, which no box in world units can
        // express; reference_box gives blocks with points no box.
        p.line({q.x - 4, q.y - 4}, {q.x + 4, q.y + 4}, c, 1.0f);
        p.line({q.x - 4, q.y + 4}, {q.x + 4, q.y - 4}, c, 1.0f);
    }
}

}  // namespace

namespace draw_detail {

DxfBounds reference_box(const Dravik::InsertEntity& insert, const DxfPreviewBlock& block) {
    const DxfBounds& b = block.bounds;
    const DxfBounds none{1, 1, 0, 0};
    // The inverted box means no box, and such a reference is not tested against the clip
    // rectangle. It is the answer for blocks with points and for bounds that are inverted, NaN or
    // still at their default.
    if (!block.points.empty() || !(b.min_x <= b.max_x && b.min_y <= b.max_y) || b == DxfBounds{}) {
        return none;
    }
    const Placement t(insert, block);
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    // All four corners are mapped because a rotation can make any of them the extreme: the square
    // from 0 to 1 turned by 45 degrees spans about -0.71 to 0.71 in x and 0 to 1.41 in y.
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
        // For scales 3 and 1 and a block of 10 by 4 units the box grows by 30 on each side.
        const double grow = ax * std::max(static_cast<double>(b.max_x) - b.min_x,
                                          static_cast<double>(b.max_y) - b.min_y);
        x0 -= grow, y0 -= grow, x1 += grow, y1 += grow;
    }
    const DxfBounds out{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                        static_cast<float>(y1)};
    // Tested after the narrowing to float, which can itself overflow to infinity.
    return std::isfinite(out.min_x) && std::isfinite(out.max_x) && std::isfinite(out.min_y) &&
                   std::isfinite(out.max_y)
               ? out
               : none;
}

namespace {

// Changes whenever a block's box or its content counts change: the references' boxes come
// from the blocks, which a caller may edit without a new document revision.
std::uint64_t blocks_fingerprint(const DxfPreview& preview) {
    std::uint64_t key = preview.blocks.size();
    for (const auto& [name, block] : preview.blocks) {
        std::uint64_t h = std::hash<std::string>{}(name);
        for (const float f :
             {block.bounds.min_x, block.bounds.min_y, block.bounds.max_x, block.bounds.max_y}) {
            h = h * 1099511628211u ^ std::bit_cast<std::uint32_t>(f);
        }
        for (const std::size_t count :
             {block.lines.size(), block.circles.size(), block.arcs.size(), block.lwpolylines.size(),
              block.polylines.size(), block.points.size()}) {
            h = h * 1099511628211u ^ count;
        }
        key += h;  // in any order of the map
    }
    return key;
}

}  // namespace

void InsertGrid::update(const DxfPreview& preview) {
    const DxfDrawIndex& index = preview.draw_index;
    const std::uint64_t key = blocks_fingerprint(preview);
    // Relies on an index that is already refreshed. boxes runs parallel to index.inserts, so its
    // length must match too.
    if (revision == index.revision && blocks_key == key && boxes.size() == index.inserts.size()) {
        return;
    }
    revision = index.revision;
    blocks_key = key;
    const std::size_t n = index.inserts.size();
    boxes.assign(n, DxfBounds{1, 1, 0, 0});
    boxed_per_layer.assign(index.layer_names.size(), 0);
    std::vector<std::uint8_t> boxed(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t i = index.inserts[j];
        const auto* insert = payload_record<kDxfInsert>(preview.entities[i]);
        if (insert == nullptr) continue;
        const auto found = preview.blocks.find(insert->block_name);
        // A reference to a missing or empty block keeps the inverted box and is not counted, in
        // step with draw_preview_inserts, which skips it as well.
        if (found == preview.blocks.end() || found->second.empty()) continue;
        boxes[j] = reference_box(*insert, found->second);
        if (boxes[j].min_x <= boxes[j].max_x) {
            boxed[j] = 1;
            ++boxed_per_layer[index.layer[i]];
        }
    }
    grid.build(n, boxes.data(), boxed.data());
}

}  // namespace draw_detail

std::pair<double, double> block_insert_transform(const Dravik::InsertEntity& insert,
                                                 const DxfPreviewBlock& block, double x, double y) {
    // Builds the whole transform for one point, sine and cosine included; paint_block keeps one
    // Placement for all its points.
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
    // Must come first: the layers, visibility and reference list read below, and the revision that
    // update compares, all belong to the index.
    index.refresh(preview);
    draw_detail::Painter p(list, style.primitive_budget, stats, style.batch_strokes);
    auto draw = [&](std::uint32_t i) {
        const DxfPreviewEntity& e = preview.entities[i];
        const auto* insert = payload_record<kDxfInsert>(e);
        if (insert == nullptr) return;
        const auto found = preview.blocks.find(insert->block_name);
        if (found == preview.blocks.end() || found->second.empty()) return;
        // Tested after the block lookup, so over_budget counts only references that had something
        // to draw.
        if (p.full()) {
            if (stats != nullptr) ++stats->over_budget;
            return;
        }
        paint_block(p, *insert, found->second, camera, w, h, to_color(e.display_color()),
                    style.line_width, 0);
    };
    // Without a clip rectangle there is nothing to cull against, so every visible reference goes
    // to draw and the culled count stays as it is.
    if (list.clip_stack().empty()) {
        for (const std::uint32_t i : index.inserts) {
            if (index.visible[index.layer[i]] != 0) draw(i);
        }
        return;
    }
    // References whose box lies wholly outside the clip rectangle (by more than a stroke) are
    // skipped; the grid over the boxes leaves most of them out without a test each.
    draw_detail::InsertGrid& grid = draw_detail::draw_cache(preview).inserts;
    grid.update(preview);
    const zentra::Rect clip = list.clip_stack().back();
    const float m = style.line_width + 2.0f;
    std::uint64_t boxes_inside = 0;
    auto visit = [&](std::size_t j) {
        const std::uint32_t i = index.inserts[j];
        if (index.visible[index.layer[i]] == 0) return;
        const DxfBounds& box = grid.boxes[j];
        if (box.min_x <= box.max_x) {
            // World y grows upwards and screen y downwards, so min_x with max_y is the top left
            // corner of the box on screen.
            const DxfScreenPoint a = camera.world_to_screen(box.min_x, box.max_y, w, h);
            const DxfScreenPoint b = camera.world_to_screen(box.max_x, box.min_y, w, h);
            if (a.x > clip.max_x + m || b.x < clip.min_x - m || a.y > clip.max_y + m ||
                b.y < clip.min_y - m) {
                return;
            }
            ++boxes_inside;
        }
        draw(i);
    };
    // The grid is asked for a pixel more than the test keeps, so that rounding cannot make
    // it leave out a reference the test would draw.
    const draw_detail::ViewWindow view(list, camera, w, h, m + 1.0f, false);
    if (view.active) {
        grid.grid.visit(view.x0, view.y0, view.x1, view.y1, visit);
    } else {
        // Each reference still passes the exact test in visit; only the shortcut through the grid
        // is missing.
        for (std::size_t j = 0; j < index.inserts.size(); ++j) visit(j);
    }
    if (stats != nullptr) {
        // Every visible reference with a box that was not drawn lay outside the view.
        std::uint64_t boxed = 0;
        for (std::size_t l = 0; l < index.visible.size(); ++l) {
            if (index.visible[l] != 0) boxed += grid.boxed_per_layer[l];
        }
        // With 10 boxed references on visible layers and 3 inside, 7 are added. The min keeps the
        // unsigned difference from wrapping.
        stats->culled += boxed - std::min(boxed, boxes_inside);
    }
}

}  // namespace tarsk::import
