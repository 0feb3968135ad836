/*
 * Turns a draw list into triangle vertices and the batches that draw them. Each command is first
 * expanded into a vertex buffer of its own, in parallel, and a serial walk then copies those
 * buffers to the output, merging pieces of the same kind where no overlap forbids it. A code in
 * each vertex's shape field names the fragment path, while uv and the other shape values carry
 * that path's parameters. Clip commands divide the walk into groups that are never merged with
 * each other. A simpler splitter groups neighbouring commands into runs without generating
 * vertices or changing their order.
 */
#include "zentra/render/vertex_generation.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "zentra/render/mesh.hpp"

namespace zentra::render {

namespace {

using namespace zentra::paint;

// Depth of the shapes whose generator takes none from its command.
constexpr float kDepth = 0.999f;
constexpr float kTwoPi = 6.2831855f;
// Rounded rectangles whose fully covered interior is at least this many square pixels draw it
// as a solid quad of its own.
constexpr float kSolidInteriorArea = 1024.0f;
// ... and at least this many pixels across: a software rasteriser shades blocks of 4 x 4
// pixels, so the thin bands around a short widget's interior would shade most of its blocks
// twice.
constexpr float kSolidInteriorSide = 16.0f;

// Room for `extra` more vertices, growing geometrically: reserving the exact size on every call
// would copy the whole vector again for each command appended to a shared output.
void reserve_more(std::vector<Vertex>& out, std::size_t extra) {
    // With 100 vertices in a capacity of 120, asking for 30 more gives a need of 130 and reserves
    // 240. A request that fits leaves the storage alone.
    const std::size_t need = out.size() + extra;
    if (need > out.capacity()) out.reserve(std::max(need, 2 * out.capacity()));
}

struct Corner {
    float x, y;
};

// The meaning of s0 to s2 depends on the code in shape[3]. That code must be the same on the three
// vertices of a triangle, because generate_vertices_parallel reads it from one vertex per
// triangle.
Vertex make_vertex(float x, float y, float z, const float color[4], float u, float v, float s0,
                   float s1, float s2, float code) {
    Vertex out;
    out.position[0] = x;
    out.position[1] = y;
    out.position[2] = z;
    for (int i = 0; i < 4; ++i) out.color[i] = color[i];
    out.uv[0] = u;
    out.uv[1] = v;
    out.shape[0] = s0;
    out.shape[1] = s1;
    out.shape[2] = s2;
    out.shape[3] = code;
    return out;
}

struct Rgba {
    float c[4];
    explicit Rgba(const Color& col) : c{col.r, col.g, col.b, col.a} {}
    Rgba(float r, float g, float b, float a) : c{r, g, b, a} {}
};

Rgba lerp(const Color& a, const Color& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// A float pixel coordinate as an unsigned scissor value: clamped to the uint32 range, NaN as 0,
// so that far-off or broken rectangles never make the conversion undefined.
std::uint32_t to_pixels(float v) {
    if (!(v > 0.0f)) return 0;
    // This is the largest float below 2^32. The next one is 2^32 itself, which no longer fits the
    // result type.
    if (v >= 4294967040.0f) return 4294967040u;
    return static_cast<std::uint32_t>(v);
}

// An axis-aligned quad with uv spanning [u0,u1] x [v0,v1], corners TL, BL, TR, TR, BL, BR.
void square_quad(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, float z,
                 const Rgba& col, float u0, float v0, float u1, float v1, float s0, float s1,
                 float s2, float code) {
    out.push_back(make_vertex(x0, y0, z, col.c, u0, v0, s0, s1, s2, code));  // TL
    out.push_back(make_vertex(x0, y1, z, col.c, u0, v1, s0, s1, s2, code));  // BL
    out.push_back(make_vertex(x1, y0, z, col.c, u1, v0, s0, s1, s2, code));  // TR
    out.push_back(make_vertex(x1, y0, z, col.c, u1, v0, s0, s1, s2, code));  // TR
    out.push_back(make_vertex(x0, y1, z, col.c, u0, v1, s0, s1, s2, code));  // BL
    out.push_back(make_vertex(x1, y1, z, col.c, u1, v1, s0, s1, s2, code));  // BR
}

// Sharp rectangles become two solid triangles. Rounded ones get distance-field quads whose uv is
// the offset from the centre divided by the longer half side, plus a solid interior when that is
// large enough to pay off.
void rect_filled(std::vector<Vertex>& out, const Rect& r, const Color& color, float rounding,
                 float depth) {
    const float hw = (r.max_x - r.min_x) * 0.5f;
    const float hh = (r.max_y - r.min_y) * 0.5f;
    // Capping by both half sides turns an oversized rounding into a pill: a 100 x 20 rectangle
    // with rounding 50 gets radius 10.
    const float radius = std::min({hw, hh, rounding});
    const Rgba col(color);
    // Inverted rectangles and a NaN radius also end up here. Past this branch both half sides
    // exceed 0.5, so the divisions by m are never by zero.
    if (!(radius > 0.5f)) {
        const Corner tl{r.min_x, r.min_y}, tr{r.max_x, r.min_y}, bl{r.min_x, r.max_y},
            br{r.max_x, r.max_y};
        for (const Corner& c : {tl, br, tr, tl, bl, br})
            out.push_back(make_vertex(c.x, c.y, depth, col.c, -1, -1, 0, 0, 0, kShapeSolid));
        return;
    }
    const float m = std::max(hw, hh);
    // Room for the anti-aliased edge (about a pixel); a wider margin only shades fragments that
    // come out transparent and makes neighbouring widgets overlap, which splits batches.
    const float e = std::min(0.15f * m, 2.0f);
    // The margin e is 1.2 pixels for a longer half side of 8 and stops growing at 2 pixels. The
    // quads extend by it, but the half sizes passed in the shape values stay those of the
    // rectangle itself.
    const float cx = (r.min_x + r.max_x) * 0.5f, cy = (r.min_y + r.max_y) * 0.5f;
    const float ox0 = r.min_x - e, oy0 = r.min_y - e, ox1 = r.max_x + e, oy1 = r.max_y + e;
    // Every quad made here measures uv from the same centre and in the same unit, so the field
    // continues without a step from one piece of the frame to the next.
    auto sdf_quad = [&](float x0, float y0, float x1, float y1) {
        if (!(x1 > x0) || !(y1 > y0)) return;
        square_quad(out, x0, y0, x1, y1, depth, col, (x0 - cx) / m, (y0 - cy) / m, (x1 - cx) / m,
                    (y1 - cy) / m, hw / m, hh / m, radius / m, kShapeRoundedRect);
    };
    // Away from the corners, a rectangle is fully covered more than the anti-aliasing width in
    // from its sides: the larger such block (clear of the corners along the longer side) is a
    // solid quad of its own, and only the frame around it pays for the distance field. Panels
    // and wide widgets are then mostly of the cheapest kind of fragment.
    const float edge = 1.5f, corner = radius + 1.5f;
    // For a 200 x 100 rectangle with radius 8, the interior starts 9.5 pixels in from the left and
    // right but only 1.5 from the top and bottom. It is 181 x 97 pixels, well above both
    // thresholds.
    const bool wide = hw >= hh;
    const float hx0 = r.min_x + (wide ? corner : edge), hx1 = r.max_x - (wide ? corner : edge);
    const float hy0 = r.min_y + (wide ? edge : corner), hy1 = r.max_y - (wide ? edge : corner);
    if (hx1 > hx0 && hy1 > hy0 && (hx1 - hx0) * (hy1 - hy0) >= kSolidInteriorArea &&
        std::min(hx1 - hx0, hy1 - hy0) >= kSolidInteriorSide) {
        // Top and bottom bands span the full width, and the side bands fill only the height
        // between them. No two pieces overlap, so a translucent colour is not blended twice.
        sdf_quad(ox0, oy0, ox1, hy0);
        sdf_quad(ox0, hy1, ox1, oy1);
        sdf_quad(ox0, hy0, hx0, hy1);
        sdf_quad(hx1, hy0, ox1, hy1);
        // This quad has another shape code than the frame, so generate_vertices_parallel places it
        // as a separate piece, which can take the opaque path when the colour has full alpha.
        square_quad(out, hx0, hy0, hx1, hy1, depth, col, -1, -1, -1, -1, 0, 0, 0, kShapeSolid);
        return;
    }
    const Corner tl{ox0, oy0}, tr{ox1, oy0}, bl{ox0, oy1}, br{ox1, oy1};
    for (const Corner& c : {tl, br, tr, tl, bl, br})
        out.push_back(make_vertex(c.x, c.y, depth, col.c, (c.x - cx) / m, (c.y - cy) / m, hw / m,
                                  hh / m, radius / m, kShapeRoundedRect));
}

// Capsule from p0 to p1; dashed when dash_cycle > 0 (uv.x shifted by offset / R).
void capsule(std::vector<Vertex>& out, Vec2 p0, Vec2 p1, float thickness, const Color& color,
             float depth, bool dashed, float dash, float gap, float offset) {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Drops NaN lengths as well as tiny ones, and keeps the divisions by len below away from zero.
    if (!(len >= 0.1f)) return;
    // The radius never goes below half a pixel, so a hairline is still drawn one pixel wide.
    const float R = std::max(0.5f, thickness * 0.5f);
    // The quad covers half the length plus the round cap, with a tenth more as margin. For length
    // 20 and thickness 4, R is 2, H is 13.2 and u runs from -6.6 to 6.6, as uv is measured in
    // units of R.
    const float H = (len * 0.5f + R) * 1.1f;
    const float cx = (p0.x + p1.x) * 0.5f, cy = (p0.y + p1.y) * 0.5f;
    const float ux = dx / len, uy = dy / len;
    const float nx = -uy, ny = ux;
    const float ax = H * ux, ay = H * uy;
    const float bx = 1.1f * R * nx, by = 1.1f * R * ny;
    float start_u = -H / R, end_u = H / R;
    float s1 = 0.0f, s2 = 0.0f, code = kShapeCapsule;
    if (dashed) {
        // Only u moves, not the corners, so the dash pattern slides along the line while the line
        // stays in place.
        start_u += offset / R;
        end_u += offset / R;
        const float cycle = dash + gap;
        // With dash 6, gap 4 and R 2, the cycle is passed as 5 radii and the dash as 0.6 of a
        // cycle.
        s1 = cycle / R;
        // A zero cycle has no pattern: draw it solid rather than dividing by zero.
        s2 = cycle > 0.0f ? dash / cycle : 1.0f;
        code = kShapeDashedCapsule;
    }
    const Rgba col(color);
    const float s0 = len * 0.5f / R;
    // The names give the end of the segment (s at p0, e at p1) and the side of it along the
    // normal. Their v of 1.1 or -1.1 matches the corner offset of 1.1 R.
    const Vertex s_plus =
        make_vertex(cx - ax + bx, cy - ay + by, depth, col.c, start_u, 1.1f, s0, s1, s2, code);
    const Vertex e_minus =
        make_vertex(cx + ax - bx, cy + ay - by, depth, col.c, end_u, -1.1f, s0, s1, s2, code);
    const Vertex s_minus =
        make_vertex(cx - ax - bx, cy - ay - by, depth, col.c, start_u, -1.1f, s0, s1, s2, code);
    const Vertex e_plus =
        make_vertex(cx + ax + bx, cy + ay + by, depth, col.c, end_u, 1.1f, s0, s1, s2, code);
    out.insert(out.end(), {s_plus, e_minus, s_minus, s_plus, e_plus, e_minus});
}

// The quad reaches a tenth beyond the radius to leave room for the soft edge, and uv is in radii,
// so the outline lies at distance 1. The inner radius is a fraction of the outer one, and exactly
// 0 selects the filled circle.
void circle(std::vector<Vertex>& out, Vec2 c, float radius, const Color& color, float inner) {
    const float g = 1.1f * radius;
    square_quad(out, c.x - g, c.y - g, c.x + g, c.y + g, kDepth, Rgba(color), -1.1f, -1.1f, 1.1f,
                1.1f, 1, inner, 0, inner == 0.0f ? kShapeCircle : kShapeRing);
}

// The glyph quad of one code point; returns the advance in pixels.
struct GlyphPen {
    const FontAtlas* font;
    float scale;  // size / font size
    float width_scale;
    float baseline;
    float skew_k;  // tan(skew), or 0
    bool rotate;
    float cos_r, sin_r;
    Vec2 origin;  // rotation centre
    // Layer of the font's first page; emit adds the page of the glyph.
    float layer;
    float inset;  // atlas pixels taken off every side of a glyph's cell

    // Appends six vertices and leaves the cursor to the caller, who adds the returned advance. The
    // fields must be set up for the font that cp is looked up in.
    float emit(std::vector<Vertex>& out, std::uint32_t cp, float cursor, const Rgba& col) const {
        const Glyph& g = font->GetGlyph(cp);
        // The cell drawn without the margin where the field is far enough outside the outline
        // that the glyph program gives no coverage: the same pixels, fewer fragments.
        const float in = std::min({inset, g.width * 0.5f, g.height * 0.5f});
        // A positive inset implies a positive width and height, so a glyph with an empty cell
        // never reaches the division. A cell 40 wide over u 0.10 to 0.20 with an inset of 4 loses
        // 0.01 on each side.
        const float du = in > 0.0f ? (g.uv_x1 - g.uv_x0) / g.width * in : 0.0f;
        const float dv = in > 0.0f ? (g.uv_y1 - g.uv_y0) / g.height * in : 0.0f;
        const float u0 = g.uv_x0 + du, u1 = g.uv_x1 - du, v0 = g.uv_y0 + dv, v1 = g.uv_y1 - dv;
        // The corners move in by the same number of atlas pixels as the uv did, which keeps the
        // glyph image where it would be without the inset.
        const float left = cursor + scale * (g.bearing_x + in) * width_scale;
        const float right = left + scale * (g.width - 2.0f * in) * width_scale;
        const float top = baseline + scale * (g.bearing_y + in);
        const float bottom = top + scale * (g.height - 2.0f * in);
        Corner tl{left, top}, tr{right, top}, bl{left, bottom}, br{right, bottom};
        // Skew comes before rotation, so the slant turns with the text. It leaves the baseline
        // fixed: with a baseline at 20 and skew_k 0.2, a corner at y 10 moves 2 pixels right.
        // Rotation then pivots on the text's own position, not the glyph's, so the whole line
        // turns as one.
        for (Corner* c : {&tl, &tr, &bl, &br}) {
            if (skew_k != 0.0f) c->x += (baseline - c->y) * skew_k;
            if (rotate) {
                const float px = c->x - origin.x, py = c->y - origin.y;
                c->x = origin.x + cos_r * px - sin_r * py;
                c->y = origin.y + sin_r * px + cos_r * py;
            }
        }
        // A font's later pages follow its first in the texture array.
        const float glyph_layer = layer + static_cast<float>(g.page);
        auto v = [&](const Corner& c, float u, float w) {
            return make_vertex(c.x, c.y, kDepth, col.c, u, w, glyph_layer, 0, 0, kShapeGlyph);
        };
        out.insert(out.end(), {v(tl, u0, v0), v(br, u1, v1), v(tr, u1, v0), v(tl, u0, v0),
                               v(bl, u0, v1), v(br, u1, v1)});
        return scale * g.advance * width_scale;
    }
};

// Atlas pixels of a glyph cell's margin that can be left undrawn. The glyph program's coverage
// ramp starts at a field value of 0.4 - 0.25 (its widest), a distance of 0.35 pixel ranges
// outside the outline; one texel more keeps what bilinear filtering reaches.
float glyph_inset(const FontAtlas& font, const VertexSource& src) {
    if (!src.tight_glyphs) return 0.0f;
    // A pixel range of 8 allows an inset of 3.7 atlas pixels. A range of 2 comes out below zero
    // and is clamped, so such fonts keep their whole cells.
    return std::max(0.0f, 0.65f * static_cast<float>(font.pixel_range) - 1.5f);
}

// The font of a slot, slot 0's when it is empty; null when neither is loaded. Sets slot_used.
const FontAtlas* pick_font(const FontSet* fonts, std::uint8_t slot, std::uint8_t& slot_used) {
    if (fonts == nullptr) return nullptr;
    // The caller needs the slot that was really used: the layer passed to the vertices has to
    // belong to the font whose glyphs are emitted, not to the slot that was asked for.
    slot_used = slot;
    // A slot number beyond the set is treated like an empty slot and falls back to slot 0.
    const FontAtlas* f = slot < FontSet::kSlotCount ? fonts->GetFont(slot) : nullptr;
    if (f == nullptr) {
        slot_used = 0;
        f = fonts->GetFont(0);
    }
    return f;
}

float layer_of(const FontSet* fonts, std::uint8_t slot) {
    // The set must not be null here. Both callers have already obtained a font from it through
    // pick_font. A negative index becomes layer 0.
    const int layer = fonts->GetLayerIndex(slot);
    return static_cast<float>(layer < 0 ? 0 : layer);
}

// Lays out one string by walking its UTF-8 bytes and emitting a quad per code point. No kerning or
// line breaking happens here; the pen moves by glyph advances alone.
void text(std::vector<Vertex>& out, const Text& t, const VertexSource& src) {
    std::uint8_t slot = 0;
    const FontAtlas* font = pick_font(src.fonts, t.font, slot);
    // Font size is the divisor of the scale, so a font without a positive size draws nothing.
    if (font == nullptr || !(font->font_size > 0.0f) || t.text == nullptr) return;
    GlyphPen pen{};
    pen.font = font;
    pen.scale = t.size / font->font_size;
    pen.width_scale = t.width_scale;
    // The position is the top of the line, so the baseline lies one scaled ascender below it.
    pen.baseline = t.pos.y + font->ascender * pen.scale;
    pen.skew_k = std::fabs(t.skew) > 1e-6f ? std::tan(t.skew) : 0.0f;
    pen.rotate = std::fabs(t.rotation) > 1e-6f;
    pen.cos_r = std::cos(t.rotation);
    pen.sin_r = std::sin(t.rotation);
    pen.origin = t.pos;
    pen.layer = layer_of(src.fonts, slot);
    pen.inset = glyph_inset(*font, src);
    const Rgba col(t.color);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(t.text);
    std::size_t i = 0;
    const std::size_t n = static_cast<std::size_t>(t.length);
    float cursor = t.pos.x;
    // A line running left to right ends, for the eye, at the surface's right edge (one text
    // size of slack for a glyph's overhang). A huge text (a megabyte pasted into a field) would
    // otherwise make more vertices than the GPU takes, and the whole window went black.
    const bool upright = !pen.rotate && pen.skew_k == 0.0f && pen.scale > 0.0f &&
                         pen.width_scale > 0.0f && src.surface_width > 0;
    const float right = static_cast<float>(src.surface_width) + std::fabs(t.size);
    // This is a guess at the room needed, not a limit. The byte count n bounds the number of code
    // points, and an upright line is taken to show no more than one glyph per pixel of surface
    // width: a million bytes on a 1920 pixel surface reserve 11520 vertices.
    reserve_more(out, std::min<std::size_t>(n, upright ? src.surface_width : n) * 6);
    while (i < n) {
        // Stopping is right only because the pen moves rightwards along the x axis. For rotated or
        // skewed text the cursor alone does not tell where a glyph lands, so that text is emitted
        // in full.
        if (upright && cursor > right) break;
        const Utf8Decoded d = utf8_decode(bytes + i, n - i);
        // Steps at least one byte even when the decoder consumed none, otherwise the loop would
        // never end.
        i += d.bytes > 0 ? d.bytes : 1;
        cursor += pen.emit(out, d.code_point, cursor, col);
    }
}

// Runs share one cursor, so each continues where the previous one stopped. Scale, baseline, layer
// and inset are set up again per run because the font and size may change. Runs are aligned by
// their tops, as every baseline is measured from the same y with the run's own ascender.
void rich_text(std::vector<Vertex>& out, const RichText& t, const VertexSource& src) {
    if (src.fonts == nullptr) return;
    const FontAtlas* base = src.fonts->GetFont(0);
    // Slot 0 has to hold a usable font even when the runs name other slots, because it is their
    // fallback.
    if (base == nullptr || !(base->font_size > 0.0f)) return;
    float cursor = t.pos.x;
    for (const TextRun& run : t.runs) {
        std::uint8_t slot = 0;
        const FontAtlas* font = pick_font(src.fonts, run.font, slot);
        // A run skipped here takes no room: the next one starts at the unchanged cursor.
        if (font == nullptr || !(font->font_size > 0.0f) || run.text == nullptr) continue;
        GlyphPen pen{};
        pen.font = font;
        pen.scale = run.size / font->font_size;
        pen.width_scale = 1.0f;
        pen.baseline = t.pos.y + font->ascender * pen.scale;
        pen.rotate = std::fabs(t.rotation) > 1e-6f;
        pen.cos_r = std::cos(t.rotation);
        pen.sin_r = std::sin(t.rotation);
        pen.origin = t.pos;
        pen.layer = layer_of(src.fonts, slot);
        pen.inset = glyph_inset(*font, src);
        const Rgba col(run.color);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(run.text);
        const std::size_t n = static_cast<std::size_t>(run.length);
        std::size_t i = 0;
        while (i < n) {
            const Utf8Decoded d = utf8_decode(bytes + i, n - i);
            i += d.bytes > 0 ? d.bytes : 1;
            if (d.code_point == 0x0A) {
                cursor = t.pos.x;
                continue;
            }
            cursor += pen.emit(out, d.code_point, cursor, col);
        }
    }
}

// Emits one triangle with a colour and depth per vertex and no softened edge. The rasteriser
// blends the colours across it.
void tri(std::vector<Vertex>& out, Vec2 p0, Vec2 p1, Vec2 p2, const Rgba& c0, const Rgba& c1,
         const Rgba& c2, float z0, float z1, float z2) {
    const Vertex a = make_vertex(p0.x, p0.y, z0, c0.c, -1, -1, 0, 0, 0, kShapeSolid);
    const Vertex b = make_vertex(p1.x, p1.y, z1, c1.c, -1, -1, 0, 0, 0, kShapeSolid);
    const Vertex c = make_vertex(p2.x, p2.y, z2, c2.c, -1, -1, 0, 0, 0, kShapeSolid);
    // The sign tells the turning direction, and swapping two corners gives both cases the same
    // winding as the quads above. For (0,0), (10,0), (0,10) the value is 100, so the order becomes
    // (0,0), (0,10), (10,0).
    const float cross = (p2.y - p0.y) * (p1.x - p0.x) - (p1.y - p0.y) * (p2.x - p0.x);
    if (cross > 0.0f)
        out.insert(out.end(), {a, c, b});
    else
        out.insert(out.end(), {a, b, c});
}

Vertex grad_vertex(float x, float y, const Rgba& c) {
    return make_vertex(x, y, kDepth, c.c, 0, 0, 0, 0, 0, kShapeSolid);
}

// Builds a grid of rings by segments, with colour changing only from ring to ring. With inner
// radius 10, outer radius 50 and 4 rings, the second ring runs from 20 to 30 and blends from a
// quarter to half of the way between the two colours.
void radial_grad(std::vector<Vertex>& out, const RadialGrad& g) {
    // Both counts are divisors below.
    if (g.rings <= 0 || g.segments <= 0) return;
    const int N = g.rings, S = g.segments;
    // Widened before multiplying, so that large ring and segment counts do not overflow int.
    reserve_more(out, static_cast<std::size_t>(N) * static_cast<std::size_t>(S) * 6);
    for (int i = 0; i < N; ++i) {
        const float t0 = static_cast<float>(i) / N, t1 = static_cast<float>(i + 1) / N;
        const float r0 = g.inner_radius + (g.outer_radius - g.inner_radius) * t0;
        const float r1 = g.inner_radius + (g.outer_radius - g.inner_radius) * t1;
        const Rgba c0 = lerp(g.inner_color, g.outer_color, t0);
        const Rgba c1 = lerp(g.inner_color, g.outer_color, t1);
        for (int j = 0; j < S; ++j) {
            // The end angle of a segment is computed by the same expression as the start angle of
            // the next, so neighbours share exactly the same corner positions and leave no crack.
            const float a0 = j * kTwoPi / S, a1 = (j + 1) * kTwoPi / S;
            const float ca0 = std::cos(a0), sa0 = std::sin(a0), ca1 = std::cos(a1),
                        sa1 = std::sin(a1);
            const float cx = g.center.x, cy = g.center.y;
            out.insert(out.end(), {grad_vertex(cx + r0 * ca0, cy + r0 * sa0, c0),
                                   grad_vertex(cx + r1 * ca0, cy + r1 * sa0, c1),
                                   grad_vertex(cx + r1 * ca1, cy + r1 * sa1, c1),
                                   grad_vertex(cx + r0 * ca0, cy + r0 * sa0, c0),
                                   grad_vertex(cx + r1 * ca1, cy + r1 * sa1, c1),
                                   grad_vertex(cx + r0 * ca1, cy + r0 * sa1, c0)});
        }
    }
}

// Splits the rectangle into equal bands, each blended between the colours at its two edges. Over a
// width of 100 with 4 steps, the second band covers 25 to 50 and runs from t 0.25 to 0.5.
// Neighbouring bands use the same colour at their common edge.
void linear_grad(std::vector<Vertex>& out, const LinearGrad& g) {
    if (g.steps <= 0) return;
    const int N = g.steps;
    const Rect& r = g.rect;
    for (int i = 0; i < N; ++i) {
        const float t0 = static_cast<float>(i) / N, t1 = static_cast<float>(i + 1) / N;
        const Rgba ca = lerp(g.color0, g.color1, t0), cb = lerp(g.color0, g.color1, t1);
        if (g.horizontal) {
            const float xl = r.min_x + (r.max_x - r.min_x) * i / N;
            const float xr = r.min_x + (r.max_x - r.min_x) * (i + 1) / N;
            out.insert(out.end(), {grad_vertex(xl, r.min_y, ca), grad_vertex(xl, r.max_y, ca),
                                   grad_vertex(xr, r.min_y, cb), grad_vertex(xr, r.min_y, cb),
                                   grad_vertex(xl, r.max_y, ca), grad_vertex(xr, r.max_y, cb)});
        } else {
            // In the vertical case the colour depends on y, so both top corners take the first
            // colour and both bottom corners the second.
            const float yt = r.min_y + (r.max_y - r.min_y) * i / N;
            const float yb = r.min_y + (r.max_y - r.min_y) * (i + 1) / N;
            out.insert(out.end(), {grad_vertex(r.min_x, yt, ca), grad_vertex(r.min_x, yb, cb),
                                   grad_vertex(r.max_x, yt, ca), grad_vertex(r.max_x, yt, ca),
                                   grad_vertex(r.min_x, yb, cb), grad_vertex(r.max_x, yb, cb)});
        }
    }
}

// A fan of triangles making one full turn from start_angle. Colour runs from color0 to color1
// along the rim, so the two meet in a hard seam at the start angle unless they are equal.
void conical_grad(std::vector<Vertex>& out, const ConicalGrad& g) {
    if (g.segments <= 0) return;
    const int S = g.segments;
    // All segments meet in the centre, which can't have every colour at once. The midpoint gives
    // them one common value there.
    const Rgba mid = lerp(g.color0, g.color1, 0.5f);
    for (int i = 0; i < S; ++i) {
        const float t0 = static_cast<float>(i) / S, t1 = static_cast<float>(i + 1) / S;
        const float a0 = g.start_angle + kTwoPi * i / S, a1 = g.start_angle + kTwoPi * (i + 1) / S;
        out.insert(
            out.end(),
            {grad_vertex(g.center.x, g.center.y, mid),
             grad_vertex(g.center.x + g.radius * std::cos(a0), g.center.y + g.radius * std::sin(a0),
                         lerp(g.color0, g.color1, t0)),
             grad_vertex(g.center.x + g.radius * std::cos(a1), g.center.y + g.radius * std::sin(a1),
                         lerp(g.color0, g.color1, t1))});
    }
}

// Cuts the rectangle into a 3 x 3 grid whose outer rows and columns keep the border sizes while
// the middle ones stretch.
void nine_slice(std::vector<Vertex>& out, const Textured9Slice& s) {
    const Rect& r = s.rect;
    const float w = r.max_x - r.min_x, h = r.max_y - r.min_y;
    const float lr = s.border_left + s.border_right, tb = s.border_top + s.border_bottom;
    // Borders that don't fit are shrunk in proportion. Left and right borders of 30 each in a
    // width of 40 give a factor of 2/3, so each becomes 20 and the middle column has no width.
    // Without this the columns would cross over.
    const float sx = lr > w && lr > 0.0f ? w / lr : 1.0f;
    const float sy = tb > h && tb > 0.0f ? h / tb : 1.0f;
    const float xs[4] = {r.min_x, r.min_x + s.border_left * sx, r.max_x - s.border_right * sx,
                         r.max_x};
    const float ys[4] = {r.min_y, r.min_y + s.border_top * sy, r.max_y - s.border_bottom * sy,
                         r.max_y};
    const float uL = s.uv_min.x, uR = s.uv_max.x, vT = s.uv_min.y, vB = s.uv_max.y;
    // The texture is cut near one third and two thirds whatever the border widths are, so its art
    // has to follow that division.
    const float us[4] = {uL, uL + (uR - uL) * 0.333f, uL + (uR - uL) * 0.667f, uR};
    const float vs[4] = {vT, vT + (vB - vT) * 0.333f, vT + (vB - vT) * 0.667f, vB};
    const Rgba col(s.tint);
    const float id = static_cast<float>(s.texture_id);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            square_quad(out, xs[c], ys[row], xs[c + 1], ys[row + 1], s.depth, col, us[c], vs[row],
                        us[c + 1], vs[row + 1], id, 0, 0, kShapeTexture);
}

// A quad [x0, x1] x [y0, y1] whose uv is (position - centre) / unit, for the per-pixel effects.
void effect_quad(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, float cx,
                 float cy, float unit, const Rgba& col, float s0, float s1, float s2, float code) {
    // Dropping empty quads lets effect_frame pass bands that have no size. The unit must not be
    // zero: shadow passes a blur of at least 0.5, and rect_ring a positive width.
    if (!(x1 > x0) || !(y1 > y0)) return;
    square_quad(out, x0, y0, x1, y1, kDepth, col, (x0 - cx) / unit, (y0 - cy) / unit,
                (x1 - cx) / unit, (y1 - cy) / unit, s0, s1, s2, code);
}

// The frame of `outer` around `hole` as up to four effect quads (top, bottom, left, right);
// the whole of `outer` when the hole is empty.
void effect_frame(std::vector<Vertex>& out, const Rect& outer, const Rect& hole, float cx, float cy,
                  float unit, const Rgba& col, float s0, float s1, float s2, float code) {
    // The interior is left open for the caller, so code that fills it must test for an empty hole
    // in the same way. The hole has to lie within the outer rectangle, or the bands would overlap.
    if (!(hole.max_x > hole.min_x) || !(hole.max_y > hole.min_y)) {
        effect_quad(out, outer.min_x, outer.min_y, outer.max_x, outer.max_y, cx, cy, unit, col, s0,
                    s1, s2, code);
        return;
    }
    // The top and bottom bands take the corners and the side bands only the height of the hole,
    // which keeps translucent pixels from being covered twice.
    effect_quad(out, outer.min_x, outer.min_y, outer.max_x, hole.min_y, cx, cy, unit, col, s0, s1,
                s2, code);
    effect_quad(out, outer.min_x, hole.max_y, outer.max_x, outer.max_y, cx, cy, unit, col, s0, s1,
                s2, code);
    effect_quad(out, outer.min_x, hole.min_y, hole.min_x, hole.max_y, cx, cy, unit, col, s0, s1, s2,
                code);
    effect_quad(out, hole.max_x, hole.min_y, outer.max_x, hole.max_y, cx, cy, unit, col, s0, s1, s2,
                code);
}

// Soft shadow: SDF quads over the fringe where the coverage changes, one solid quad over the
// interior where it is constant.
void shadow(std::vector<Vertex>& out, const Shadow& c) {
    // Offset moves the centre, and spread adds to the half sizes on every side. A negative spread
    // shrinks the shadow and can make it vanish at the check below.
    const float cx = (c.rect.min_x + c.rect.max_x) * 0.5f + c.offset.x;
    const float cy = (c.rect.min_y + c.rect.max_y) * 0.5f + c.offset.y;
    const float hw = (c.rect.max_x - c.rect.min_x) * 0.5f + c.spread;
    const float hh = (c.rect.max_y - c.rect.min_y) * 0.5f + c.spread;
    // Corners grow by half the spread, and a strongly negative spread ends at square corners
    // instead of a negative radius.
    const float radius = std::max(0.0f, c.spread * 0.5f + c.corner_radius);
    if (!std::isfinite(cx) || !std::isfinite(cy) || !(hw > 0.0f) || !(hh > 0.0f) ||
        !std::isfinite(hw) || !std::isfinite(hh))
        return;
    const Rgba col(c.color);
    // Written as a negation so that a NaN blur also takes the hard edge. It also keeps the
    // division by blur below away from zero.
    if (!(c.blur >= 0.5f)) {
        // A hard edge: the grown rectangle itself.
        rect_filled(out, Rect(cx - hw, cy - hh, cx + hw, cy + hh), c.color, radius, kDepth);
        return;
    }
    const float blur = c.blur;
    const float reach = blur + 1.0f;
    const Rect outer(cx - hw - reach, cy - hh - reach, cx + hw + reach, cy + hh + reach);
    // Inset from the shadow rectangle by at least the blur and the corner radius, every point
    // has full coverage.
    const float inset = std::max(blur, radius) + 1.0f;
    // For a 200 x 100 rectangle with blur 10, radius 8 and no spread, the quads reach 11 pixels
    // outwards and the hole starts 11 pixels inwards. The solid interior is 178 x 78.
    const Rect hole(cx - hw + inset, cy - hh + inset, cx + hw - inset, cy + hh - inset);
    // Lengths are passed in units of the blur, for the uv and the shape values alike.
    effect_frame(out, outer, hole, cx, cy, blur, col, hw / blur, hh / blur, radius / blur,
                 kShapeShadow);
    // The same test as in effect_frame. With an empty hole the frame has already covered the whole
    // area, and a solid quad would have no size.
    if (hole.max_x > hole.min_x && hole.max_y > hole.min_y)
        square_quad(out, hole.min_x, hole.min_y, hole.max_x, hole.max_y, kDepth, col, -1, -1, -1,
                    -1, 0, 0, 0, kShapeSolid);
}

// Ring around a rounded rectangle: SDF quads over the band, none over the empty inside.
void rect_ring(std::vector<Vertex>& out, const RectRing& c) {
    const float cx = (c.rect.min_x + c.rect.max_x) * 0.5f;
    const float cy = (c.rect.min_y + c.rect.max_y) * 0.5f;
    // These are the half sizes of the ring's inner edge: the rectangle grown by the gap. The band
    // lies outside that edge.
    const float hw = (c.rect.max_x - c.rect.min_x) * 0.5f + c.gap;
    const float hh = (c.rect.max_y - c.rect.min_y) * 0.5f + c.gap;
    const float radius = std::max(0.0f, c.corner_radius + c.gap);
    const float w = c.width;
    // Rejects empty, infinite and NaN geometry. The width must be positive because it is also the
    // unit that uv and the shape values are divided by.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !(hw > 0.0f) || !(hh > 0.0f) ||
        !std::isfinite(hw) || !std::isfinite(hh) || !(w > 0.0f) || !std::isfinite(w))
        return;
    const float reach = w + 1.0f;
    const Rect outer(cx - hw - reach, cy - hh - reach, cx + hw + reach, cy + hh + reach);
    // The hole starts past the corner radius, so the rounded corners of the band stay within the
    // frame. For a 100 x 40 rectangle with gap 2, width 3 and corner radius 6, the inner half
    // sizes are 52 x 22, the radius 8 and the hole's half sizes 43 x 13.
    const float inset = std::max(radius, 0.0f) + 1.0f;
    const Rect hole(cx - hw + inset, cy - hh + inset, cx + hw - inset, cy + hh - inset);
    effect_frame(out, outer, hole, cx, cy, w, Rgba(c.color), hw / w, hh / w, radius / w,
                 kShapeRectRing);
}

// Filled triangles with an anti-aliased edge: the outline pulled in by half a pixel and a
// one-pixel fringe fading to transparent (interior edges shared by two triangles get none).
// colors holds one colour per position (or one for all), depths likewise.
void antialiased_triangles(std::vector<Vertex>& out, const std::vector<Vec2>& positions,
                           const std::vector<std::uint32_t>& indices,
                           const std::vector<Color>& colors, const std::vector<float>& depths) {
    MeshData mesh;
    mesh.positions = positions;
    mesh.indices = indices;
    const EdgeAntialiasedMesh aa = build_edge_antialiased_mesh(mesh);
    reserve_more(out, aa.indices.size());
    for (std::uint32_t index : aa.indices) {
        const auto& v = aa.vertices[index];
        // The softened mesh has its own vertices, so colours and depths are looked up through the
        // input vertex each one came from, not by its own index.
        const std::uint32_t src = aa.source[index];
        const Color& col = colors.size() == 1 ? colors[0] : colors[src];
        const float z = depths.size() == 1 ? depths[0] : depths[src];
        // Coverage goes into alpha, which lets the solid fragment path draw the soft edge. A
        // vertex with less than full coverage also makes all_opaque fail, so the fringe is drawn
        // with blending.
        const float color[4] = {col.r, col.g, col.b, col.a * v.coverage()};
        out.push_back(make_vertex(v.x + v.extrude_x, v.y + v.extrude_y, z, color, -1, -1, 0, 0, 0,
                                  kShapeSolid));
    }
}

// Chooses the generator at compile time by command type and appends to out. A new command type
// without a branch here compiles and draws nothing through the last branch, so it needs one here
// and one in command_family.
template <class T>
void generate(std::vector<Vertex>& out, const T& c, const VertexSource& src) {
    if constexpr (std::is_same_v<T, RectFilled>) {
        rect_filled(out, c.rect, c.color, c.rounding, c.depth);
    } else if constexpr (std::is_same_v<T, RectOutline>) {
        const Rect& r = c.rect;
        // The bars lie inside the rectangle, so a thicker outline grows inwards. Rounding 0 sends
        // them down the solid branch of rect_filled.
        const float t = c.thickness;
        rect_filled(out, Rect(r.min_x, r.min_y, r.max_x, r.min_y + t), c.color, 0, kDepth);
        rect_filled(out, Rect(r.max_x - t, r.min_y, r.max_x, r.max_y), c.color, 0, kDepth);
        rect_filled(out, Rect(r.min_x, r.max_y - t, r.max_x, r.max_y), c.color, 0, kDepth);
        rect_filled(out, Rect(r.min_x, r.min_y, r.min_x + t, r.max_y), c.color, 0, kDepth);
    } else if constexpr (std::is_same_v<T, Text>) {
        text(out, c, src);
    } else if constexpr (std::is_same_v<T, Line>) {
        capsule(out, c.p0, c.p1, c.thickness, c.color, c.depth, false, 0, 0, 0);
    } else if constexpr (std::is_same_v<T, DashedLine>) {
        capsule(out, c.p0, c.p1, c.thickness, c.color, kDepth, true, c.dash_length, c.gap_length,
                c.dash_offset);
    } else if constexpr (std::is_same_v<T, CircleFilled>) {
        circle(out, c.center, c.radius, c.color, 0.0f);
    } else if constexpr (std::is_same_v<T, CircleOutline>) {
        // An outline below one pixel in radius becomes a filled dot of at least half a pixel, and
        // the division by the radius is left to larger circles.
        if (c.radius < 1.0f)
            circle(out, c.center, std::max(0.5f, c.radius), c.color, 0.0f);
        else {
            // Radius 10 and thickness 2 give 0.8. A thickness beyond the radius gives 0 but keeps
            // the ring code, whereas circle() would switch to the filled one.
            const float inner = std::max(0.0f, c.radius - c.thickness) / c.radius;
            const float g = 1.1f * c.radius;
            square_quad(out, c.center.x - g, c.center.y - g, c.center.x + g, c.center.y + g, kDepth,
                        Rgba(c.color), -1.1f, -1.1f, 1.1f, 1.1f, 1, inner, 0, kShapeRing);
        }
    } else if constexpr (std::is_same_v<T, Arc>) {
        // An arc needs all three shape values, for the inner radius as a fraction of the outer and
        // for the two angles. Radii below one pixel, and NaN, draw nothing.
        if (!(c.radius >= 1.0f)) return;
        const float g = 1.1f * c.radius;
        square_quad(out, c.center.x - g, c.center.y - g, c.center.x + g, c.center.y + g, kDepth,
                    Rgba(c.color), -1.1f, -1.1f, 1.1f, 1.1f,
                    std::max(0.0f, c.radius - c.thickness) / c.radius, c.start_angle, c.end_angle,
                    kShapeArc);
    } else if constexpr (std::is_same_v<T, TriFilled>) {
        // One colour serves all three corners, while each corner keeps its own depth.
        antialiased_triangles(out, {c.p0, c.p1, c.p2}, {0, 1, 2}, {c.color},
                              {c.depth0, c.depth1, c.depth2});
    } else if constexpr (std::is_same_v<T, TriGradient>) {
        tri(out, c.p0, c.p1, c.p2, Rgba(c.color0), Rgba(c.color1), Rgba(c.color2), c.depth, c.depth,
            c.depth);
    } else if constexpr (std::is_same_v<T, Polyline>) {
        const std::size_t n = c.points.size();
        // A single point has no segment. Each segment is a separate capsule, and the round caps of
        // neighbours fill the joint between them.
        if (n < 2) return;
        for (std::size_t i = 0; i + 1 < n; ++i)
            capsule(out, c.points[i], c.points[i + 1], c.thickness, c.color, kDepth, false, 0, 0,
                    0);
        if (c.closed)
            capsule(out, c.points[n - 1], c.points[0], c.thickness, c.color, kDepth, false, 0, 0,
                    0);
    } else if constexpr (std::is_same_v<T, LinesBatch>) {
        // Points are taken in pairs, and an odd last one is ignored: 5 points make the segments
        // 0-1 and 2-3.
        for (std::size_t i = 0; i + 1 < c.points.size(); i += 2)
            capsule(out, c.points[i], c.points[i + 1], c.thickness, c.color, kDepth, false, 0, 0,
                    0);
    } else if constexpr (std::is_same_v<T, RadialGrad>) {
        radial_grad(out, c);
    } else if constexpr (std::is_same_v<T, LinearGrad>) {
        linear_grad(out, c);
    } else if constexpr (std::is_same_v<T, ConicalGrad>) {
        conical_grad(out, c);
    } else if constexpr (std::is_same_v<T, GaussianSplat>) {
        // The quad reaches three sigma from the centre, where a Gaussian is down to about 1% of
        // its peak, and uv 1 stands for that distance. Intensity scales the colour but not the
        // alpha.
        const float s = 3.0f * c.sigma;
        const Rgba col(c.color.r * c.intensity, c.color.g * c.intensity, c.color.b * c.intensity,
                       c.color.a);
        square_quad(out, c.center.x - s, c.center.y - s, c.center.x + s, c.center.y + s, kDepth,
                    col, -1, -1, 1, 1, 0, 0, 0, kShapeSplat);
    } else if constexpr (std::is_same_v<T, PointMarker>) {
        // Half the size plus a tenth as margin, hence 0.55. A marker of size 10 with stroke 1.5
        // has an inner fraction of 0.7, and a stroke wider than half the size is clamped to 0.
        const float h = 0.55f * c.size;
        const float inner =
            c.size > 0.0f ? std::max(0.0f, (c.size - 2.0f * c.stroke_width) / c.size) : 0.0f;
        square_quad(out, c.pos.x - h, c.pos.y - h, c.pos.x + h, c.pos.y + h, kDepth, Rgba(c.color),
                    -1.1f, -1.1f, 1.1f, 1.1f, static_cast<float>(c.style), inner, 0, kShapeMarker);
    } else if constexpr (std::is_same_v<T, RichText>) {
        rich_text(out, c, src);
    } else if constexpr (std::is_same_v<T, TexturedRect>) {
        square_quad(out, c.rect.min_x, c.rect.min_y, c.rect.max_x, c.rect.max_y, c.depth,
                    Rgba(c.tint), c.uv_min.x, c.uv_min.y, c.uv_max.x, c.uv_max.y,
                    static_cast<float>(c.texture_id), 0, 0, kShapeTexture);
    } else if constexpr (std::is_same_v<T, TexturedQuad>) {
        const Rgba col(c.tint);
        const float id = static_cast<float>(c.texture_id);
        auto v = [&](Vec2 p, Vec2 uv) {
            return make_vertex(p.x, p.y, c.depth, col.c, uv.x, uv.y, id, 0, 0, kShapeTexture);
        };
        // The points go around the quad in order, and the two triangles share the diagonal from p1
        // to p3. With p0 at the top left and p1 at the top right, this is the corner order of
        // square_quad.
        out.insert(out.end(), {v(c.p0, c.uv0), v(c.p3, c.uv3), v(c.p1, c.uv1), v(c.p1, c.uv1),
                               v(c.p3, c.uv3), v(c.p2, c.uv2)});
    } else if constexpr (std::is_same_v<T, Textured9Slice>) {
        nine_slice(out, c);
    } else if constexpr (std::is_same_v<T, GpuTexture>) {
        // The vertices carry no texture id. The view to bind goes into the batch key in
        // generate_vertices_parallel.
        square_quad(out, c.rect.min_x, c.rect.min_y, c.rect.max_x, c.rect.max_y, c.depth,
                    Rgba(c.tint), 0, 0, 1, 1, 0, 0, 0, kShapeTexture);
    } else if constexpr (std::is_same_v<T, TriBatch>) {
        // Rounds down to whole triangles: 8 points give 6 indices.
        std::vector<std::uint32_t> indices(c.points.size() / 3 * 3);
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint32_t>(i);
        antialiased_triangles(out, c.points, indices, {c.color}, {c.depth});
    } else if constexpr (std::is_same_v<T, IndexedMesh>) {
        std::vector<Vec2> positions;
        std::vector<Color> colors;
        std::vector<float> depths;
        positions.reserve(c.vertices.size());
        colors.reserve(c.vertices.size());
        depths.reserve(c.vertices.size());
        for (const paint::MeshVertex& v : c.vertices) {
            positions.push_back({v.x, v.y});
            colors.push_back(v.color);
            depths.push_back(v.z);
        }
        // A mesh without vertices is dropped, as its indices would have no position or colour to
        // refer to.
        if (!positions.empty()) antialiased_triangles(out, positions, c.indices, colors, depths);
    } else if constexpr (std::is_same_v<T, Shadow>) {
        shadow(out, c);
    } else if constexpr (std::is_same_v<T, RectRing>) {
        rect_ring(out, c);
    } else {
        // Clip and blend-mode commands and 3D meshes make no 2D vertices.
        (void)out;
        (void)c;
        (void)src;
    }
}

}  // namespace

// Classifies a command without generating it, which is what split_runs works from. The answer
// covers the command as a whole, though a large rounded rectangle or a shadow also contains solid
// vertices. That is why generate_vertices_parallel reads families from the vertices instead.
ShadeFamily command_family(const DrawCommand& command) {
    return std::visit(
        [](const auto& c) -> ShadeFamily {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RectFilled>) {
                // Must stay the same test as in rect_filled, or the family would disagree with the
                // shape codes of the vertices.
                const float hw = (c.rect.max_x - c.rect.min_x) * 0.5f;
                const float hh = (c.rect.max_y - c.rect.min_y) * 0.5f;
                return std::min({hw, hh, c.rounding}) > 0.5f ? ShadeFamily::RoundedRect
                                                             : ShadeFamily::Solid;
            } else if constexpr (std::is_same_v<T, RectOutline> || std::is_same_v<T, TriFilled> ||
                                 std::is_same_v<T, TriGradient> || std::is_same_v<T, RadialGrad> ||
                                 std::is_same_v<T, LinearGrad> || std::is_same_v<T, ConicalGrad> ||
                                 std::is_same_v<T, TriBatch> || std::is_same_v<T, IndexedMesh>) {
                return ShadeFamily::Solid;
            } else if constexpr (std::is_same_v<T, Text> || std::is_same_v<T, RichText>) {
                return ShadeFamily::Text;
            } else if constexpr (std::is_same_v<T, TexturedRect> ||
                                 std::is_same_v<T, TexturedQuad> ||
                                 std::is_same_v<T, Textured9Slice> ||
                                 std::is_same_v<T, GpuTexture>) {
                return ShadeFamily::Texture;
            } else if constexpr (std::is_same_v<T, Line> || std::is_same_v<T, DashedLine> ||
                                 std::is_same_v<T, CircleFilled> ||
                                 std::is_same_v<T, CircleOutline> || std::is_same_v<T, Arc> ||
                                 std::is_same_v<T, Polyline> || std::is_same_v<T, LinesBatch> ||
                                 std::is_same_v<T, GaussianSplat> ||
                                 std::is_same_v<T, PointMarker>) {
                return ShadeFamily::Sdf;
            } else if constexpr (std::is_same_v<T, Shadow>) {
                return ShadeFamily::Shadow;
            } else if constexpr (std::is_same_v<T, RectRing>) {
                return ShadeFamily::RectRing;
            } else if constexpr (std::is_same_v<T, MeshInstance>) {
                return ShadeFamily::Mesh;
            } else {
                // Commands that make no 2D vertices of their own, such as clip and blend-mode
                // changes, end here.
                return ShadeFamily::Mixed;
            }
        },
        command);
}

// Puts the layers one after another in rising order, which becomes the drawing order. The result
// points into the list, so the list must not change or go away while it is used.
std::vector<const DrawCommand*> flatten_commands(const DrawList& list) {
    std::vector<const DrawCommand*> out;
    out.reserve(list.command_count());
    for (std::size_t l = 0; l < DrawList::kLayerCount; ++l)
        for (const DrawCommand& c : list.layer(l)) out.push_back(&c);
    return out;
}

// Appends without clearing. It runs on several threads at once, so generators must write to
// nothing but their own out and only read the source.
void generate_command_vertices(const DrawCommand& command, const VertexSource& source,
                               std::vector<Vertex>& out) {
    std::visit([&](const auto& c) { generate(out, c, source); }, command);
}

namespace {

// The texture a command binds, 0 for none.
std::uint32_t texture_of(const DrawCommand& cmd) {
    // A GpuTexture gives 0 because it is bound through its view and not through an id.
    if (const auto* t = std::get_if<TexturedRect>(&cmd)) return t->texture_id;
    if (const auto* q = std::get_if<TexturedQuad>(&cmd)) return q->texture_id;
    if (const auto* s = std::get_if<Textured9Slice>(&cmd)) return s->texture_id;
    return 0;
}

// Tracks the clip stack of a command walk and gives the scissor of the current clip.
class ScissorTracker {
  public:
    ScissorTracker(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {
        reset();
    }

    // Applies a clip command; false for any other command.
    bool apply(const DrawCommand& cmd) {
        if (const auto* clip = std::get_if<SetClipRect>(&cmd)) {
            const Rect& r = clip->rect;
            // The new clip takes effect as given and isn't intersected with the one around it; the
            // stack serves to bring the outer one back on a pop.
            clips_.push_back(r);
            set_from(r);
            // Past the surface's edge the size is left as it is; the submission skips the batch.
            if (batch_.scissor_x <= width_)
                batch_.scissor_width = std::min(batch_.scissor_width, width_ - batch_.scissor_x);
            // On a surface 600 high, a clip at y 550 with height 100 is cut to 50. The test is
            // needed because the subtraction is unsigned and would wrap around for a clip starting
            // at 700.
            if (batch_.scissor_y <= height_)
                batch_.scissor_height = std::min(batch_.scissor_height, height_ - batch_.scissor_y);
            return true;
        }
        if (std::holds_alternative<PopClipRect>(cmd)) {
            // A pop without a matching clip is tolerated and leaves the whole surface visible.
            if (!clips_.empty()) clips_.pop_back();
            if (clips_.empty())
                reset();
            else
                set_from(clips_.back());
            return true;
        }
        return false;
    }

    // Scissor fields of the current clip (texture and family unset).
    const DrawBatch& batch() const { return batch_; }

  private:
    void reset() {
        batch_ = DrawBatch{};
        batch_.scissor_width = width_;
        batch_.scissor_height = height_;
    }
    // Origin and size are rounded down separately: x from 10.7 to 20.2 gives origin 10 and width
    // 9. An inverted rectangle gets size 0.
    void set_from(const Rect& r) {
        batch_.has_scissor = true;
        batch_.scissor_x = to_pixels(std::floor(std::max(r.min_x, 0.0f)));
        batch_.scissor_y = to_pixels(std::floor(std::max(r.min_y, 0.0f)));
        batch_.scissor_width = to_pixels(std::floor(std::max(r.max_x - r.min_x, 0.0f)));
        batch_.scissor_height = to_pixels(std::floor(std::max(r.max_y - r.min_y, 0.0f)));
    }

    std::uint32_t width_, height_;
    DrawBatch batch_;
    // Clips still in force, the innermost last.
    std::vector<Rect> clips_;
};

// Commands that make no vertices and need no batch of their own.
bool draws_nothing(const DrawCommand& cmd) {
    // split_runs lets these commands extend the current run without ending it.
    return std::holds_alternative<SetBlendMode>(cmd) || std::holds_alternative<PopBlendMode>(cmd) ||
           std::holds_alternative<Mesh3D>(cmd);
}

// Box of a command's vertices; empty (inverted) for none.
struct Box {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();

    void add(float x, float y) {
        // A NaN coordinate fails the comparison inside std::min and std::max and leaves the bound
        // as it was, which is why box_of checks for finite values itself.
        min_x = std::min(min_x, x);
        min_y = std::min(min_y, y);
        max_x = std::max(max_x, x);
        max_y = std::max(max_y, y);
    }
    void add(const Box& b) {
        min_x = std::min(min_x, b.min_x);
        min_y = std::min(min_y, b.min_y);
        max_x = std::max(max_x, b.max_x);
        max_y = std::max(max_y, b.max_y);
    }
    // Touching boxes count as overlapping: anti-aliased edges reach into the shared pixel.
    bool overlaps(const Box& b) const {
        // An empty box has its bounds inverted at infinity, so it overlaps no finite box.
        return !(b.min_x > max_x || b.max_x < min_x || b.min_y > max_y || b.max_y < min_y);
    }
};

Box everywhere() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return Box{-inf, -inf, inf, inf};
}

Box box_of(const Vertex* first, const Vertex* last) {
    Box b;
    bool finite = true;
    for (const Vertex* v = first; v != last; ++v) {
        finite = finite && std::isfinite(v->position[0]) && std::isfinite(v->position[1]);
        b.add(v->position[0], v->position[1]);
    }
    // Broken coordinates could make a box that overlaps nothing: let it overlap everything.
    return finite ? b : everywhere();
}

// True when every vertex has full alpha: blending them changes nothing, so they may be drawn
// without it (cheaper per fragment, and a software rasteriser then drops what they cover).
bool all_opaque(const Vertex* first, const Vertex* last) {
    // A NaN alpha counts as not opaque. Only vertex alpha is looked at, so the answer is
    // meaningful for solid pieces but not for textures or distance fields, whose fragments may be
    // transparent anyway.
    for (const Vertex* v = first; v != last; ++v)
        if (!(v->color[3] >= 1.0f)) return false;
    return true;
}

// A stretch of one command's vertices that one fragment path draws.
struct Piece {
    // Index into the flattened commands, and so also into the per-command vertex buffers that
    // begin and end refer to. Mesh instances have an empty range.
    std::size_t command = 0;
    std::size_t begin = 0, end = 0;
};

// A batch being assembled: its key, its commands in order and their boxes.
struct OpenBatch {
    // The vertex range in here stays unset until the batch is emitted.
    DrawBatch key;
    // False for GPU textures and mesh instances, which keep a batch of their own.
    bool mergeable = true;
    std::vector<Piece> pieces;
    // One box per piece, in the same order.
    std::vector<Box> boxes;
    // Union of the boxes, for a cheap first test.
    Box bounds;

    // Scissors are not compared because open batches all belong to one clip: they are emitted
    // before the clip changes. The mesh handle is not compared either, as mesh batches never
    // merge.
    bool same_key(const DrawBatch& k) const {
        return key.family == k.family && key.texture_id == k.texture_id &&
               key.gpu_texture_view == k.gpu_texture_view;
    }
    // True when something in the batch may overlap b (exact per command up to a limit).
    bool overlaps(const Box& b) const {
        if (!bounds.overlaps(b)) return false;
        constexpr std::size_t kExactLimit = 512;
        // Assuming an overlap is the cautious answer. It may cost an extra batch but never changes
        // which piece is drawn on top.
        if (boxes.size() > kExactLimit) return true;
        for (const Box& c : boxes)
            if (c.overlaps(b)) return true;
        return false;
    }
};

// How many batches back a command may move to join one of its kind.
constexpr std::size_t kLookback = 8;

}  // namespace

// Groups neighbouring commands that share clip, family and texture, and never reorders them. Two
// rounded rectangles followed by a text give a run of 2 from index 0 and a run of 1 from index 2.
// Clip commands end a run and belong to none.
std::vector<CommandRun> split_runs(const std::vector<const DrawCommand*>& commands,
                                   std::uint32_t surface_width, std::uint32_t surface_height) {
    std::vector<CommandRun> runs;
    ScissorTracker scissor(surface_width, surface_height);
    // Holds the current scissor together with the family and texture of the run being built.
    DrawBatch tmpl = scissor.batch();
    std::uint64_t first = 0, length = 0;

    auto close_run = [&] {
        if (length > 0) runs.push_back({first, length, tmpl, false});
        first = length = 0;
    };

    for (std::uint64_t i = 0; i < commands.size(); ++i) {
        const DrawCommand& cmd = *commands[i];
        if (scissor.apply(cmd)) {
            // The run has to be closed while tmpl still holds the old clip.
            close_run();
            tmpl = scissor.batch();
            continue;
        }
        if (std::holds_alternative<GpuTexture>(cmd)) {
            close_run();
            // Works on a copy, so the view and texture of this one command do not leak into the
            // runs after it.
            DrawBatch b = tmpl;
            b.family = ShadeFamily::Texture;
            b.texture_id = 0;
            b.gpu_texture_view = std::get<GpuTexture>(cmd).texture_view;
            runs.push_back({i, 1, b, true});
            continue;
        }
        if (const auto* mesh = std::get_if<MeshInstance>(&cmd)) {
            close_run();
            DrawBatch b = tmpl;
            b.family = ShadeFamily::Mesh;
            b.texture_id = 0;
            b.mesh = mesh->mesh;
            runs.push_back({i, 1, b, false});
            continue;
        }
        if (!draws_nothing(cmd)) {
            const ShadeFamily family = command_family(cmd);
            const std::uint32_t texture = texture_of(cmd);
            // Closing comes before the assignments below, since the finished run takes its family
            // and texture from tmpl. Commands that draw nothing skip this test and are just
            // counted, which keeps the index range of a run unbroken.
            if (length > 0 && (family != tmpl.family || texture != tmpl.texture_id)) close_run();
            tmpl.family = family;
            tmpl.texture_id = texture;
        }
        if (length == 0) first = i;
        ++length;
    }
    // No later command is left to close the last run.
    close_run();
    return runs;
}

// Replaces the contents of out in three steps: commands are expanded in parallel, the output is
// sized for the sum, and a serial walk sorts pieces into batches clip by clip. The walk is serial
// because merging depends on what was placed before.
void generate_vertices_parallel(const DrawList& list, const VertexSource& source, DrawData& out) {
    out.clear();
    const std::vector<const DrawCommand*> commands = flatten_commands(list);
    // Per-command outputs, kept between calls on this thread with their storage: allocating
    // them afresh costs more than generating (a text-heavy frame is megabytes of vertices).
    thread_local std::vector<std::vector<Vertex>> scratch;
    if (scratch.size() < commands.size()) scratch.resize(commands.size());
    // Clearing keeps the storage. Buffers past the current command count may still hold vertices
    // of an earlier, longer list, so the loops here must stop at commands.size() and not at the
    // size of the scratch.
    for (std::size_t i = 0; i < commands.size(); ++i) scratch[i].clear();
    // The lambda below must use this reference. Naming the thread_local variable inside it would
    // make each worker thread see its own scratch instead of the one prepared here.
    std::vector<std::vector<Vertex>>& per_command = scratch;

    auto generate_all = [&] {
        tbb::task_group_context context;
        // Tasks write to separate buffers, one per command, so no locking is needed. The order in
        // which they finish doesn't matter, as the results are read by command index.
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, commands.size(), 16),
            [&](const tbb::blocked_range<std::size_t>& r) {
                for (std::size_t i = r.begin(); i != r.end(); ++i)
                    generate_command_vertices(*commands[i], source, per_command[i]);
            },
            tbb::auto_partitioner(), context);
    };
    // A positive limit runs the work in an arena of that many threads; otherwise the scheduler's
    // current one is used. Both ways return only when all commands are done.
    if (source.max_threads > 0) {
        tbb::task_arena arena(source.max_threads);
        arena.execute(generate_all);
    } else {
        generate_all();
    }

    // The walk below copies each vertex at most once, so this total is enough to avoid growing the
    // output on the way.
    std::size_t total = 0;
    for (std::size_t i = 0; i < commands.size(); ++i) total += per_command[i].size();
    if (out.vertices.capacity() < total) out.vertices.reserve(total);

    // Batches of one scissor are assembled together, then emitted in order.
    std::vector<OpenBatch> open;
    // Copies the pieces of each open batch next to one another, so that a single vertex range
    // draws them all, and emits the batches in the order they were opened.
    auto flush = [&] {
        for (OpenBatch& b : open) {
            const std::size_t first_vertex = out.vertices.size();
            for (const Piece& piece : b.pieces) {
                const auto& v = per_command[piece.command];
                out.vertices.insert(out.vertices.end(), v.begin() + piece.begin,
                                    v.begin() + piece.end);
            }
            const std::size_t count = out.vertices.size() - first_vertex;
            // Mesh batches have no vertices here but still have to be emitted, as their geometry
            // is found through the mesh handle.
            if (count == 0 && b.key.family != ShadeFamily::Mesh) continue;
            DrawBatch batch = b.key;
            batch.first_vertex = static_cast<std::uint32_t>(first_vertex);
            batch.vertex_count = static_cast<std::uint32_t>(count);
            out.batches.push_back(batch);
        }
        open.clear();
    };
    // Puts a piece into the latest open batch of its key that nothing drawn since overlaps, or
    // into a new batch.
    auto place = [&](const DrawBatch& key, bool mergeable, const Piece& piece, const Box& box) {
        OpenBatch* target = nullptr;
        if (mergeable) {
            // Looks at the eight newest batches at most, which bounds the overlap tests for each
            // piece.
            const std::size_t stop = open.size() > kLookback ? open.size() - kLookback : 0;
            for (std::size_t k = open.size(); k-- > stop;) {
                // The key is compared before the overlap. Joining a batch puts the piece after
                // everything already in it, so overlapping that batch itself does no harm.
                if (open[k].mergeable && open[k].same_key(key)) {
                    target = &open[k];
                    break;
                }
                // Moving the piece ahead of this batch would put it underneath something it
                // belongs on top of. With a text batch followed by a solid one, new text joins the
                // first only if it misses the solid shapes; otherwise it starts a third batch.
                if (open[k].overlaps(box)) break;
            }
        }
        if (target == nullptr) {
            open.push_back(OpenBatch{key, mergeable, {}, {}, {}});
            // Taken after the push, since growing the vector may move its elements.
            target = &open.back();
        }
        target->pieces.push_back(piece);
        target->boxes.push_back(box);
        target->bounds.add(box);
    };

    ScissorTracker scissor(source.surface_width, source.surface_height);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const DrawCommand& cmd = *commands[i];
        if (scissor.apply(cmd)) {
            // A scissor applies to a whole batch, so nothing may be merged across a clip change.
            // The tracker has already moved on, but the open batches hold copies of the earlier
            // scissor.
            flush();
            continue;
        }
        if (const auto* mesh = std::get_if<MeshInstance>(&cmd)) {
            if (mesh->mesh == 0) continue;
            DrawBatch key = scissor.batch();
            key.family = ShadeFamily::Mesh;
            key.mesh = mesh->mesh;
            // Index of the placement pushed a few lines below, so it has to be read before that
            // push.
            key.placement = static_cast<std::uint32_t>(out.placements.size());
            MeshPlacement placement;
            std::copy(std::begin(mesh->matrix), std::end(mesh->matrix), placement.matrix);
            placement.color[0] = mesh->color.r;
            placement.color[1] = mesh->color.g;
            placement.color[2] = mesh->color.b;
            placement.color[3] = mesh->color.a;
            placement.depth = mesh->depth;
            out.placements.push_back(placement);
            const Rect& r = mesh->bounds;
            Box box = everywhere();
            // Bounds with no extent in either direction are taken as unknown. The mesh then counts
            // as overlapping everything, and no later piece is moved ahead of it.
            if (r.max_x > r.min_x || r.max_y > r.min_y)
                box = Box{r.min_x, r.min_y, r.max_x, r.max_y};
            place(key, false, Piece{i, 0, 0}, box);
            continue;
        }
        const std::vector<Vertex>& v = per_command[i];
        // Covers blend-mode commands as well as shapes that their generator rejected.
        if (v.empty()) continue;
        const bool gpu = std::holds_alternative<GpuTexture>(cmd);
        const std::uint32_t texture = texture_of(cmd);
        // A command's vertices may need more than one fragment path (a shadow's solid
        // interior): each stretch of one path is placed on its own, in order.
        std::size_t begin = 0;
        while (begin < v.size()) {
            // A large rounded rectangle has 24 frame vertices and 6 solid ones, which become the
            // pieces 0 to 24 and 24 to 30. Looking at one vertex in three is enough because the
            // generators emit whole triangles with a single code.
            ShadeFamily family = family_of(v[begin].shape[3]);
            std::size_t end = begin + 3;
            while (end < v.size() && family_of(v[end].shape[3]) == family) end += 3;
            // Steps of three could pass the end if the count were not a multiple of three.
            end = std::min(end, v.size());
            // Decided per piece after the scan. Opaque and translucent solids therefore get
            // different keys and never share a batch.
            if (family == ShadeFamily::Solid && all_opaque(v.data() + begin, v.data() + end))
                family = ShadeFamily::Opaque;
            DrawBatch key = scissor.batch();
            key.family = family;
            // Pieces that sample no texture get id 0, so the command they come from does not keep
            // them from merging.
            key.texture_id = family == ShadeFamily::Texture ? texture : 0;
            if (gpu) key.gpu_texture_view = std::get<GpuTexture>(cmd).texture_view;
            place(key, !gpu, Piece{i, begin, end}, box_of(v.data() + begin, v.data() + end));
            begin = end;
        }
    }
    // The last group has no clip command after it to emit its batches.
    flush();
}

}  // namespace zentra::render
