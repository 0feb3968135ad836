#pragma once

// Soft shadows and focus rings. Each records one command that the renderer shades per pixel;
// the older forms that evaluate the same looks on the CPU into many small rectangles stay as
// references. (The feathered shapes and glows are members of DrawList.)

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"

namespace zentra::paint {

class DrawList;

// Look of a drop shadow.
struct ShadowStyle {
    float blur = 8.0f;  // pixels; below 0.001 a hard edge
    float offset_x = 0.0f;
    float offset_y = 4.0f;
    float opacity = 0.3f;  // 0..1
    float spread = 0.0f;   // pixels the shadow grows on each side
    Color color;
};

// Look of a ring around a rounded rectangle.
struct RingStyle {
    float width = 2.0f;  // ring thickness in pixels
    float gap = 2.0f;    // distance between the rectangle and the ring
    float corner_radius = 0.0f;
    Color color;
    float pulse = 0.0f;  // amplitude of the alpha pulse, 0 for none
};

// Soft shadow of a rounded rectangle: one Shadow command (nothing when the opacity or the
// colour's alpha is 0).
void draw_shadow(DrawList& list, const Rect& rect, float corner_radius, const ShadowStyle& style);

// Anti-aliased ring around a rounded rectangle: one RectRing command; the alpha pulses with
// time (seconds) when style.pulse > 0.
void draw_sdf_ring(DrawList& list, const Rect& rect, const RingStyle& style, float time);

// The same shadow as a grid of dithered blocks of max(2, blur / 4) pixels (thousands of
// commands for a large shadow): the reference the per-pixel form is checked against.
void draw_shadow_blocks(DrawList& list, const Rect& rect, float corner_radius,
                        const ShadowStyle& style);

// The same ring as one command per covered pixel: the reference of draw_sdf_ring.
void draw_sdf_ring_pixels(DrawList& list, const Rect& rect, const RingStyle& style, float time);

// Signed distance from (px, py), relative to the rectangle's centre, to a rounded rectangle of
// the given half sizes and corner radius; negative inside.
float rounded_rect_sdf(float px, float py, float half_width, float half_height, float radius);

// The 64 x 64 interleaved-gradient-noise table (row y, column x, values in [0, 1)), built once
// per process on first use; safe to call from several threads.
const float* get_dither_noise_table();

}  // namespace zentra::paint
