#pragma once

// The RGBA colour type of the GUI library.

namespace zentra {

// Straight (not premultiplied) RGBA colour with float components in [0, 1].
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    // Opaque black.
    constexpr Color() = default;

    // Each component is clamped to [0, 1].
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f)
        : r(clamp01(r_)), g(clamp01(g_)), b(clamp01(b_)), a(clamp01(a_)) {}

    // r, g and b scaled by (1 - amount), amount clamped to [0, 1]; alpha kept.
    constexpr Color darken(float amount) const {
        const float k = 1.0f - clamp01(amount);
        return {r * k, g * k, b * k, a};
    }

    // The same colour with alpha replaced (clamped to [0, 1]).
    constexpr Color with_alpha(float alpha) const { return {r, g, b, alpha}; }

    constexpr bool operator==(const Color&) const = default;

    // Clamps to [0, 1]; NaN becomes 0, so a colour never carries NaN.
    static constexpr float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
};

}  // namespace zentra
