/*
 * Records soft-edged shapes, glows, shadows and rings into a DrawList. Arcs and lines are built
 * from gradient triangles whose outermost vertices have alpha 0, so the feather is simply colour
 * interpolated across a thin fringe. Glows become Gaussian splats. Shadows and rings have two
 * routes: one records a single command holding the parameters, while the block and pixel variants
 * evaluate rounded_rect_sdf here and record one small rectangle per covered cell. Animated effects
 * take the time as an argument; the one thing kept between calls is the dither table, built on
 * first use.
 */
#include "zentra/paint/effects.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "zentra/paint/draw_list.hpp"

namespace zentra::paint {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

float clamp01(float v) { return Color::clamp01(v); }

// The colour's clamped r, g, b with alpha 0.
Color transparent(const Color& c) { return c.with_alpha(0.0f); }

Vec2 polar(Vec2 center, float r, float a) {
    return {center.x + r * std::cos(a), center.y + r * std::sin(a)};
}

float fract(float v) { return v - std::floor(v); }

// A 64 by 64 tile of fixed noise in the range 0 to just under 1, stored row by row. Readers must
// index it as y * 64 + x with both coordinates already reduced to 0..63.
struct DitherTable {
    float values[64 * 64];
    DitherTable() {
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                values[y * 64 + x] =
                    fract(52.9829189f * fract(0.06711056f * static_cast<float>(x) +
                                              0.00583715f * static_cast<float>(y)));
    }
};

// More segments or rings than any screen can show; larger requests are capped.
constexpr int kMaxArcSegments = 8192;
constexpr int kMaxRings = 4096;

// Table index of a block coordinate: int(v) mod 64, taken non-negative so that blocks left of
// or above the window's origin read inside the table.
int dither_index(float v) {
    // The negated test also catches NaN. Converting NaN or a value outside int's range would be
    // undefined, so such coordinates all use entry 0.
    if (!(std::fabs(v) < 1e9f)) return 0;
    // The remainder keeps the sign of its left operand, hence the second step: -70 % 64 is -6, and
    // adding 64 gives 58. The last remainder brings 64..127 back into range.
    return ((static_cast<int>(v) % 64) + 64) % 64;
}

// Number of steps of `step` from `from` while below `to`. Counting steps instead of adding the
// step to a float keeps far-off coordinates (where x + step == x) from looping forever; an
// absurd extent (a caller's bug) is cut off rather than recorded for minutes.
long steps_below(float from, float to, float step) {
    constexpr double kMaxSteps = 8192;  // beyond any framebuffer
    if (!std::isfinite(from) || !std::isfinite(to) || !(step > 0.0f) || !(to > from)) return 0;
    // Rounding up covers a partial last step: from 0 to 10 in steps of 4 gives 3, so the last cell
    // may reach past `to`. The subtraction is done in double to keep precision at large
    // coordinates.
    const double n = std::ceil((static_cast<double>(to) - from) / step);
    // The minimum is taken before the cast, so the value always fits in a long.
    return static_cast<long>(std::min(n, kMaxSteps));
}

}  // namespace

void DrawList::add_arc_feathered(Vec2 center, float radius, float start_angle, float end_angle,
                                 const Color& color, float thickness, float feather, int segments) {
    if (!(radius > 0.0f)) return;
    const float sweep = end_angle - start_angle;
    // A negative sweep passes and is drawn towards smaller angles; a NaN or nearly zero one fails
    // the comparison and draws nothing.
    if (!(std::fabs(sweep) >= 0.001f)) return;
    // Float-to-int conversion of an out-of-range value is undefined, and a huge radius or
    // count would record millions of triangles: the count is capped at kMaxArcSegments.
    const float automatic = std::fabs(sweep) * radius * 0.25f;
    // A positive request is used as it is, up to the cap. Otherwise there is about one segment per
    // four units of arc length, with at least 4: a full circle of radius 100 has a length near 628
    // and gets 157 segments.
    const int n = segments > 0 ? std::min(segments, kMaxArcSegments)
                               : (automatic < static_cast<float>(kMaxArcSegments)
                                      ? std::max(4, static_cast<int>(automatic))
                                      : kMaxArcSegments);

    const float h = thickness / 2.0f;
    // These four radii bound three bands: the fringe from rf to ri, the solid core from ri to ro
    // and the fringe from ro to rg. With radius 50, thickness 4 and feather 1 they are 47, 48, 52
    // and 53.
    const float rf = radius - h - feather;  // inner fringe
    const float ri = radius - h;            // inner edge
    const float ro = radius + h;            // outer edge
    const float rg = radius + h + feather;  // outer fringe
    const Color clear = transparent(color);

    float a_prev = start_angle;
    for (int i = 1; i <= n; ++i) {
        // The angle is derived from i rather than accumulated, so rounding errors do not add up
        // along the arc.
        const float a_cur = start_angle + static_cast<float>(i) / static_cast<float>(n) * sweep;
        const Vec2 fp = polar(center, rf, a_prev), fc = polar(center, rf, a_cur);
        const Vec2 ip = polar(center, ri, a_prev), ic = polar(center, ri, a_cur);
        const Vec2 op = polar(center, ro, a_prev), oc = polar(center, ro, a_cur);
        const Vec2 gp = polar(center, rg, a_prev), gc = polar(center, rg, a_cur);
        // Each band is a quad split along its diagonal, giving six triangles per segment. Vertices
        // shared by neighbouring bands have the same position and colour, so the alpha is
        // continuous from band to band.
        add_tri_gradient(fp, ip, ic, clear, color, color);
        add_tri_gradient(fp, ic, fc, clear, color, clear);
        add_tri_gradient(ip, op, oc, color, color, color);
        add_tri_gradient(ip, oc, ic, color, color, color);
        add_tri_gradient(op, gp, gc, color, clear, clear);
        add_tri_gradient(op, gc, oc, color, clear, color);
        a_prev = a_cur;
    }

    // The direction is the tangent towards growing angles. Passing false for the start makes the
    // cap point against it, and true for the end makes it point along it.
    add_arc_feathered_cap(polar(center, radius, start_angle),
                          {-std::sin(start_angle), std::cos(start_angle)}, thickness, feather,
                          color, false);
    add_arc_feathered_cap(polar(center, radius, end_angle),
                          {-std::sin(end_angle), std::cos(end_angle)}, thickness, feather, color,
                          true);
}

// Closes one end of an arc with a triangular point. Its base spans the stroke's width and its
// fringe spans the feather, so both line up with the arc's radii at that angle. With thickness 4
// and feather 1 the solid tip lies 2 beyond `point` and the transparent tip 3 beyond it.
void DrawList::add_arc_feathered_cap(Vec2 point, Vec2 direction, float thickness, float feather,
                                     const Color& color, bool at_end) {
    const float h = thickness / 2.0f;
    const float o = h + feather;
    // The perpendicular is used with both signs below, so it does not matter which side it points
    // to. `direction` must have unit length, or the cap's width and length would scale with it.
    const Vec2 n{-direction.y, direction.x};
    const float s = at_end ? 1.0f : -1.0f;
    const Vec2 tip = point + direction * (s * h);
    const Vec2 outer_tip = point + direction * (s * o);
    const Color clear = transparent(color);
    add_tri_gradient(point + n * h, tip, point - n * h, color, color, color);
    // Two quads run from the solid edges out to the transparent outline, one on each side, and
    // meet at the line between the two tips.
    add_tri_gradient(point + n * o, outer_tip, tip, clear, clear, color);
    add_tri_gradient(point + n * o, tip, point + n * h, clear, color, color);
    add_tri_gradient(point - n * h, tip, outer_tip, color, color, clear);
    add_tri_gradient(point - n * h, outer_tip, point - n * o, color, clear, clear);
}

// Draws a solid core quad with a fading quad along each long side. The two ends get no fringe, so
// they are cut square.
void DrawList::add_line_feathered(Vec2 p0, Vec2 p1, const Color& color, float width,
                                  float feather) {
    const Vec2 d = p1 - p0;
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
    // Must come before the division by len below; a line shorter than this, or one with NaN
    // coordinates, records nothing.
    if (!(len >= 0.001f)) return;
    const Vec2 n{-d.y / len, d.x / len};
    const float h = width / 2.0f;
    const float o = h + feather;
    const Color clear = transparent(color);
    add_tri_gradient(p0 + n * h, p1 + n * h, p1 - n * h, color, color, color);
    add_tri_gradient(p0 + n * h, p1 - n * h, p0 - n * h, color, color, color);
    add_tri_gradient(p0 + n * o, p1 + n * o, p1 + n * h, clear, clear, color);
    add_tri_gradient(p0 + n * o, p1 + n * h, p0 + n * h, clear, color, color);
    add_tri_gradient(p0 - n * h, p1 - n * h, p1 - n * o, color, color, clear);
    add_tri_gradient(p0 - n * h, p1 - n * o, p0 - n * o, color, clear, clear);
}

void DrawList::add_radial_gradient_rings(Vec2 center, float inner_radius, float outer_radius,
                                         const Color& inner_color, const Color& outer_color,
                                         int segments, int rings) {
    if (!(outer_radius > 0.0f) || rings <= 0 || segments <= 2) return;
    rings = std::min(rings, kMaxRings);
    // Keeps the inner radius within 0..outer_radius, so the band width below is never negative.
    const float inner = std::max(0.0f, std::min(inner_radius, outer_radius));
    const float band = (outer_radius - inner) / static_cast<float>(rings);
    // Goes from the outermost ring inwards and makes rings + 1 steps, since both ends are
    // included. With inner 0, outer 100 and 4 rings the band is 25 and the radii are 100, 75, 50
    // and 25; the final step draws a disc of radius 12.5.
    for (int k = rings; k >= 0; --k) {
        const float t = static_cast<float>(k) / static_cast<float>(rings);
        const float radius = inner + (outer_radius - inner) * t;
        const Color c(inner_color.r + (outer_color.r - inner_color.r) * t,
                      inner_color.g + (outer_color.g - inner_color.g) * t,
                      inner_color.b + (outer_color.b - inner_color.b) * t,
                      inner_color.a + (outer_color.a - inner_color.a) * t);
        // A ring of radius 0 cannot be stroked, so the centre is filled with a disc of half a band
        // instead.
        if (k == 0 && inner <= 0.0f) {
            add_circle_filled(center, band / 2.0f, c);
            return;
        }
        if (radius > 0.0f) add_arc(center, radius, 0.0f, kTwoPi, c, band);
    }
}

void DrawList::add_pulsing_glow(Vec2 center, float sigma, const float rgb[3], float time,
                                float speed, float alpha_min, float alpha_max) {
    // The sine is mapped from -1..1 to 0..1 and then to alpha_min..alpha_max. At time 0 the result
    // is the midpoint: limits of 0.2 and 0.6 give 0.4.
    const float alpha =
        alpha_min + (0.5f + 0.5f * std::sin(time * speed)) * (alpha_max - alpha_min);
    add_gaussian_splat(center, sigma, Color(rgb[0], rgb[1], rgb[2], alpha), 1.0f, 1.0f);
}

void DrawList::add_soft_glow(Vec2 center, float sigma, const float rgb[3], bool visible,
                             float alpha) {
    if (!visible) return;
    add_gaussian_splat(center, sigma, Color(rgb[0], rgb[1], rgb[2], alpha), 1.0f, 1.0f);
}

// Signed distance from a point, given relative to the rectangle's centre, to the rounded outline:
// negative inside, zero on it, positive outside. The absolute values fold all four quadrants into
// one. With half sizes 10 and radius 2, the point (12, 0) gives qx 4 and qy -8, hence 4 + 0 - 2 =
// 2, while the centre gives 0 - 8 - 2 = -10.
float rounded_rect_sdf(float px, float py, float half_width, float half_height, float radius) {
    const float qx = std::fabs(px) - half_width + radius;
    const float qy = std::fabs(py) - half_height + radius;
    const float ox = std::max(qx, 0.0f);
    const float oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

const float* get_dither_noise_table() {
    static const DitherTable table;  // thread-safe one-time construction
    return table.values;
}

void draw_shadow(DrawList& list, const Rect& rect, float corner_radius, const ShadowStyle& style) {
    // Opacity and the colour's alpha are folded into one value here, and the command carries only
    // that product as its colour's alpha.
    const float alpha = clamp01(style.opacity * style.color.a);
    if (!(alpha > 0.0f)) return;
    Shadow shadow;
    shadow.rect = rect;
    shadow.corner_radius = corner_radius;
    shadow.blur = style.blur;
    shadow.spread = style.spread;
    shadow.offset = {style.offset_x, style.offset_y};
    shadow.color = style.color.with_alpha(alpha);
    list.add_command(shadow);
}

void draw_sdf_ring(DrawList& list, const Rect& rect, const RingStyle& style, float time) {
    // With a pulse of 0.3 the factor swings between 0.7 and 1.3. The clamp below cuts the upper
    // part off for a colour that is already opaque, so such a ring only dims.
    const float m = style.pulse > 0.0f ? 1.0f + style.pulse * std::sin(4.0f * time) : 1.0f;
    const float alpha = clamp01(style.color.a * m);
    if (!(alpha > 0.0f) || !(style.width > 0.0f)) return;
    RectRing ring;
    ring.rect = rect;
    ring.corner_radius = style.corner_radius;
    ring.gap = style.gap;
    ring.width = style.width;
    ring.color = style.color.with_alpha(alpha);
    list.add_command(ring);
}

// Draws the shadow as a grid of flat blocks, taking the coverage at each block's centre from the
// distance to the spread rectangle. The cost grows with the covered area.
void draw_shadow_blocks(DrawList& list, const Rect& rect, float corner_radius,
                        const ShadowStyle& style) {
    const Vec2 c = rect.center();
    const float hw = rect.width() * 0.5f;
    const float hh = rect.height() * 0.5f;
    // Coverage falls to zero at a distance of `blur` from the spread outline, so this margin
    // encloses the whole shadow. The larger offset is applied on every side, which leaves some
    // empty blocks that are skipped later.
    const float extent =
        std::max(std::fabs(style.offset_x), std::fabs(style.offset_y)) + style.blur + style.spread;
    // Blocks grow with the blur because a softer edge needs fewer samples: a blur of 24 gives 6,
    // while a blur of 4 stays at the minimum of 2.
    const float block = std::max(2.0f, style.blur * 0.25f);
    const float grown_radius = std::max(0.0f, style.spread * 0.5f + corner_radius);
    const float* noise_table = get_dither_noise_table();

    const float x0 = rect.min_x - extent, x_end = rect.max_x + extent;
    const float y0 = rect.min_y - extent, y_end = rect.max_y + extent;
    const long nx = steps_below(x0, x_end, block), ny = steps_below(y0, y_end, block);
    for (long j = 0; j < ny; ++j) {
        const float y = y0 + static_cast<float>(j) * block;
        for (long i = 0; i < nx; ++i) {
            const float x = x0 + static_cast<float>(i) * block;
            // Subtracting the offset from the sample point moves the shape by that offset. The
            // shape itself is the rectangle grown by the spread on each side.
            const float d = rounded_rect_sdf(x + block / 2 - c.x - style.offset_x,
                                             y + block / 2 - c.y - style.offset_y,
                                             hw + style.spread, hh + style.spread, grown_radius);
            float coverage;
            // A blur near zero would divide by almost nothing, so the edge becomes a hard
            // inside-or-outside test.
            if (style.blur < 0.001f) {
                coverage = d < 0.0f ? style.opacity : 0.0f;
            } else {
                // The ramp runs from 1 at d = -blur through 0.5 on the outline to 0 at d = blur,
                // then is smoothed at both ends. With a blur of 10, d = 5 gives t = 0.25 and a
                // factor of 0.0625 * 2.5, about 0.16.
                const float t = std::clamp(0.5f - d / (2.0f * style.blur), 0.0f, 1.0f);
                coverage = t * t * (3.0f - 2.0f * t) * style.opacity;
            }
            if (!(coverage > 0.01f)) continue;
            // Non-negative indices even for blocks left of or above the origin.
            const int ix = dither_index(x);
            const int iy = dither_index(y);
            // Shifts the colour by at most half of one 8-bit step, which breaks up visible banding
            // in slow gradients. All three channels share the shift, and alpha is left alone.
            const float noise = (noise_table[iy * 64 + ix] - 0.5f) / 255.0f;
            const Color col(clamp01(style.color.r + noise), clamp01(style.color.g + noise),
                            clamp01(style.color.b + noise), clamp01(coverage * style.color.a));
            list.add_rect_filled({x, y, x + block, y + block}, col, 0.0f, kDefaultDepth);
        }
    }
}

// Evaluates the ring one unit square at a time, multiplying two one-unit-wide ramps: one rises
// across the inner outline, the other falls across the outer one.
void draw_sdf_ring_pixels(DrawList& list, const Rect& rect, const RingStyle& style, float time) {
    const Vec2 c = rect.center();
    const float hw = rect.width() * 0.5f;
    const float hh = rect.height() * 0.5f;
    // The extra 1 leaves room for the outer ramp, which extends half a unit past the ring's edge.
    const float reach = style.width + style.gap + 1.0f;
    const float m = style.pulse > 0.0f ? 1.0f + style.pulse * std::sin(4.0f * time) : 1.0f;

    const float g = style.gap;
    const float w = style.width;
    const float x0 = rect.min_x - reach, y0 = rect.min_y - reach;
    const long nx = steps_below(x0, rect.max_x + reach, 1.0f);
    const long ny = steps_below(y0, rect.max_y + reach, 1.0f);
    for (long j = 0; j < ny; ++j) {
        const float y = y0 + static_cast<float>(j);
        for (long i = 0; i < nx; ++i) {
            const float x = x0 + static_cast<float>(i);
            const float dx = x + 0.5f - c.x;
            const float dy = y + 0.5f - c.y;
            // With gap 2 and width 3, a point 3.5 outside a straight side is 1.5 beyond the inner
            // outline and 1.5 within the outer one, so both factors clamp to 1. At 5 outside, on
            // the outer outline, the second factor is 0.5.
            const float outside_inner =
                std::clamp(rounded_rect_sdf(dx, dy, hw + g, hh + g, style.corner_radius + g) + 0.5f,
                           0.0f, 1.0f);
            const float inside_outer =
                std::clamp(0.5f - rounded_rect_sdf(dx, dy, hw + g + w, hh + g + w,
                                                   style.corner_radius + g + w),
                           0.0f, 1.0f);
            const float coverage = outside_inner * inside_outer;
            if (!(coverage > 0.01f)) continue;
            list.add_rect_filled({x, y, x + 1.0f, y + 1.0f},
                                 Color(style.color.r, style.color.g, style.color.b,
                                       clamp01(style.color.a * coverage * m)),
                                 0.0f, kDefaultDepth);
        }
    }
}

}  // namespace zentra::paint
