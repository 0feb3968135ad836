/*
 * Describes draw commands to other code: a printable name for a command index and a bounding
 * rectangle for a command. The bounds come from visiting the variant, where a compile-time branch
 * for the held type either returns a stored rectangle or builds one from points, radii or
 * estimated text widths through the small helpers. Kinds without a branch of their own yield a
 * default Rect, so a newly added kind compiles without bounds until it gets one. Nothing here
 * keeps state between calls.
 */
#include "zentra/paint/draw_command.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <type_traits>

namespace zentra::paint {

namespace {

// A name's position is its command index, so the order matters: inserting a name in the middle
// renames every index after it.
constexpr const char* kNames[] = {
    "RectFilled",   "RectOutline",   "Text",         "Line",         "DashedLine",
    "CircleFilled", "CircleOutline", "Arc",          "TriFilled",    "TriGradient",
    "Polyline",     "LinesBatch",    "SetClipRect",  "PopClipRect",  "SetBlendMode",
    "PopBlendMode", "RadialGrad",    "LinearGrad",   "ConicalGrad",  "GaussianSplat",
    "PointMarker",  "RichText",      "TexturedRect", "TexturedQuad", "Textured9Slice",
    "GpuTexture",   "TriBatch",      "IndexedMesh",
};
// Catches a name added or dropped, and also a missing comma, which would silently join two
// neighboring literals into one.
static_assert(std::size(kNames) == 28);

Rect around(Vec2 c, float r) { return {c.x - r, c.y - r, c.x + r, c.y + r}; }

// The list must not be empty, since its first point seeds the rectangle.
Rect span(std::initializer_list<Vec2> pts) {
    Rect r{pts.begin()->x, pts.begin()->y, pts.begin()->x, pts.begin()->y};
    for (Vec2 p : pts) {
        r.min_x = std::min(r.min_x, p.x);
        r.min_y = std::min(r.min_y, p.y);
        r.max_x = std::max(r.max_x, p.x);
        r.max_y = std::max(r.max_y, p.y);
    }
    return r;
}

// The accessors let plain points and mesh vertices share one loop. Seeding from the first point
// keeps the origin out of the result, and an empty container gives a default Rect.
template <class Points, class GetX, class GetY>
Rect span_of(const Points& pts, GetX gx, GetY gy) {
    if (pts.empty()) return {};
    Rect r{gx(pts[0]), gy(pts[0]), gx(pts[0]), gy(pts[0])};
    for (const auto& p : pts) {
        r.min_x = std::min(r.min_x, gx(p));
        r.min_y = std::min(r.min_y, gy(p));
        r.max_x = std::max(r.max_x, gx(p));
        r.max_y = std::max(r.max_y, gy(p));
    }
    return r;
}

}  // namespace

const char* get_command_type_name(std::uint32_t index) {
    // The table covers 0 to 27 and the switch adds 29 to 31; any other index gives "Unknown". The
    // strings are literals, so callers need not free or copy them.
    if (index < std::size(kNames)) return kNames[index];
    switch (index) {
        case 29:
            return "Shadow";
        case 30:
            return "RectRing";
        case 31:
            return "MeshInstance";
        default:
            return "Unknown";
    }
}

Rect command_bounds(const DrawCommand& cmd) {
    return std::visit(
        [](const auto& c) -> Rect {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RectFilled> || std::is_same_v<T, RectOutline> ||
                          std::is_same_v<T, SetClipRect> || std::is_same_v<T, LinearGrad> ||
                          std::is_same_v<T, TexturedRect> || std::is_same_v<T, Textured9Slice> ||
                          std::is_same_v<T, GpuTexture>) {
                return c.rect;
            } else if constexpr (std::is_same_v<T, Text>) {
                // The width is an estimate of 0.6 of the size per byte, plus the sideways reach of
                // the slant, with skew taken as an angle. Ten bytes at size 20 with scale 1 and no
                // skew give a box 120 wide and 20 high.
                const float w = static_cast<float>(c.length) * c.size * 0.6f * c.width_scale +
                                c.size * std::tan(std::fabs(c.skew));
                return {c.pos.x, c.pos.y, c.pos.x + w, c.pos.y + c.size};
            } else if constexpr (std::is_same_v<T, Line> || std::is_same_v<T, DashedLine>) {
                return span({c.p0, c.p1});
            } else if constexpr (std::is_same_v<T, CircleFilled> ||
                                 std::is_same_v<T, CircleOutline> ||
                                 std::is_same_v<T, ConicalGrad>) {
                return around(c.center, c.radius);
            } else if constexpr (std::is_same_v<T, Arc>) {
                // Half of the stroke lies outside the radius, so radius 10 with thickness 4
                // reaches 12. The box covers the full circle whatever the angles are.
                return around(c.center, c.radius + c.thickness * 0.5f);
            } else if constexpr (std::is_same_v<T, RadialGrad>) {
                return around(c.center, c.outer_radius);
            } else if constexpr (std::is_same_v<T, TriFilled>) {
                return span({c.p0, c.p1, c.p2});
            } else if constexpr (std::is_same_v<T, TexturedQuad>) {
                return span({c.p0, c.p1, c.p2, c.p3});
            } else if constexpr (std::is_same_v<T, GaussianSplat>) {
                // A Gaussian has dropped to about one percent of its peak at three sigma, so the
                // box ends there.
                return around(c.center, 3.0f * c.sigma);
            } else if constexpr (std::is_same_v<T, PointMarker>) {
                return around(c.pos, c.size * 0.5f + c.stroke_width);
            } else if constexpr (std::is_same_v<T, RichText>) {
                // The run widths add up, while the largest run size alone sets the height.
                float w = 0.0f;
                float s = 0.0f;
                for (const TextRun& run : c.runs) {
                    w += static_cast<float>(run.length) * run.size * 0.6f;
                    s = std::max(s, run.size);
                }
                // Here pos.y acts as a baseline, not as the top edge as in Text. Runs of sizes 10
                // and 20 at y 100 give a box from 80 to 106.
                return {c.pos.x, c.pos.y - s, c.pos.x + w, c.pos.y + 0.3f * s};
            } else if constexpr (std::is_same_v<T, TriBatch>) {
                return span_of(
                    c.points, [](Vec2 p) { return p.x; }, [](Vec2 p) { return p.y; });
            } else if constexpr (std::is_same_v<T, IndexedMesh>) {
                return span_of(
                    c.vertices, [](const MeshVertex& v) { return v.x; },
                    [](const MeshVertex& v) { return v.y; });
            } else if constexpr (std::is_same_v<T, Mesh3D>) {
                // A box this large stands in for real bounds, so the mesh overlaps any ordinary
                // screen area.
                return {-1000000.0f, -1000000.0f, 1000000.0f, 1000000.0f};
            } else if constexpr (std::is_same_v<T, Shadow>) {
                // The shadow moves by its offset and then grows on all sides by spread plus blur.
                // A side from 0 to 100 with offset 4, spread 2 and blur 8 becomes -6 to 114.
                const float grow = c.spread + c.blur;
                return {c.rect.min_x + c.offset.x - grow, c.rect.min_y + c.offset.y - grow,
                        c.rect.max_x + c.offset.x + grow, c.rect.max_y + c.offset.y + grow};
            } else if constexpr (std::is_same_v<T, RectRing>) {
                // The ring lies outside the rectangle, past the gap, so gap 2 and width 2 push
                // each side out by 4.
                const float grow = c.gap + c.width;
                return {c.rect.min_x - grow, c.rect.min_y - grow, c.rect.max_x + grow,
                        c.rect.max_y + grow};
            } else if constexpr (std::is_same_v<T, MeshInstance>) {
                return c.bounds;
            } else {
                // TriGradient, Polyline, LinesBatch, PopClipRect and the blend commands.
                return {};
            }
        },
        cmd);
}

}  // namespace zentra::paint
