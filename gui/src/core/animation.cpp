/*
 * Drives time-based transitions of single floats and of colours. A tween is armed by retarget()
 * and advanced by sample(), which turns elapsed time into a progress value, bends it through
 * ease() and blends between the two end values. A colour is four such tweens, one per channel,
 * given the same clock reading in each sample. Starting is lazy: the first sample after arming
 * sets the time origin, so arming needs no clock.
 */
#include "zentra/core/animation.hpp"

#include <cmath>
#include <numbers>

namespace zentra {

// Maps progress 0..1 to a blend factor. The input is not clamped here; FloatTween::sample caps it
// before calling.
float ease(Easing kind, float t) {
    constexpr float kPi = std::numbers::pi_v<float>;
    // Runs from -1 to 0, so the Out curves are the In polynomials mirrored around the end point.
    const float u = t - 1.0f;
    switch (kind) {
        case Easing::InQuad:
            return t * t;
        case Easing::OutQuad:
            return (2.0f - t) * t;
        case Easing::InOutQuad:
            return t < 0.5f ? 2.0f * t * t : (4.0f - 2.0f * t) * t - 1.0f;
        case Easing::InCubic:
            return t * t * t;
        case Easing::OutCubic:
            return u * u * u + 1.0f;
        case Easing::InOutCubic: {
            if (t < 0.5f) return 4.0f * t * t * t;
            // k is 2u, so the result is 4u³ + 1: t = 0.75 gives u = -0.25, k = -0.5 and 0.9375.
            const float k = 2.0f * t - 2.0f;
            return u * k * k + 1.0f;
        }
        case Easing::InQuart:
            return t * t * t * t;
        case Easing::OutQuart:
            return 1.0f - u * u * u * u;
        case Easing::InOutQuart:
            return t < 0.5f ? 8.0f * t * t * t * t : 1.0f - 8.0f * u * u * u * u;
        case Easing::InSine:
            return 1.0f - std::cos(t * kPi / 2.0f);
        case Easing::OutSine:
            return std::sin(t * kPi / 2.0f);
        case Easing::InOutSine:
            return (1.0f - std::cos(t * kPi)) / 2.0f;
        case Easing::InExpo:
            // Without the test the curve would start at 2^-10 instead of exactly 0.
            return t == 0.0f ? 0.0f : std::exp2(10.0f * u);
        case Easing::OutExpo:
            return t == 1.0f ? 1.0f : 1.0f - std::exp2(-10.0f * t);
        case Easing::InOutExpo:
            if (t == 0.0f) return 0.0f;
            if (t == 1.0f) return 1.0f;
            return t < 0.5f ? std::exp2(20.0f * t - 10.0f) / 2.0f
                            : 1.0f - std::exp2(10.0f - 20.0f * t) / 2.0f;
        case Easing::OutElastic:
            if (t == 0.0f) return 0.0f;
            if (t == 1.0f) return 1.0f;
            return std::sin((t - 0.075f) * 2.0f * kPi / 0.3f) * std::exp2(-10.0f * t) + 1.0f;
        case Easing::OutBack:
            // Rises above 1 before settling: t = 0.5 gives about 1.088.
            return 1.0f + 2.70158f * u * u * u + 1.70158f * u * u;
        // Four parabolas that meet at height 1: at t = 1/d the first gives 1, and the second gives
        // 0.25 + 0.75.
        case Easing::OutBounce: {
            constexpr float n = 7.5625f;
            constexpr float d = 2.75f;
            if (t < 1.0f / d) return n * t * t;
            if (t < 2.0f / d) {
                const float v = t - 1.5f / d;
                return n * v * v + 0.75f;
            }
            if (t < 2.5f / d) {
                const float v = t - 2.25f / d;
                return n * v * v + 0.9375f;
            }
            const float v = t - 2.625f / d;
            return n * v * v + 0.984375f;
        }
        case Easing::Linear:
        default:
            return t;
    }
}

float FloatTween::sample(std::uint64_t now_ns) {
    if (!running) return current;
    // Zero means "not started yet", so the first sample after retarget() always shows zero
    // progress unless the duration is zero.
    if (start_time == 0) start_time = now_ns;
    // A clock reading before the start counts as no progress.
    const std::uint64_t elapsed = now_ns > start_time ? now_ns - start_time : 0;
    float p =
        duration == 0
            ? 1.0f
            : static_cast<float>(static_cast<double>(elapsed) / static_cast<double>(duration));
    // Pins progress to 1 so a late frame cannot run past the end; a zero duration finishes on its
    // first sample.
    if (duration == 0 || p >= 1.0f) {
        p = 1.0f;
        running = false;
        finished = true;
    }
    current = start + ease(easing, p) * (end - start);
    return current;
}

void FloatTween::retarget(float v, std::uint64_t duration_ns, Easing curve) {
    // Starting from the value on show keeps an interrupted tween from jumping.
    start = current;
    target = v;
    end = v;
    duration = duration_ns;
    easing = curve;
    running = true;
    finished = false;
    start_time = 0;
}

float ColorAnimation::set_target(const Color& c, std::uint64_t duration_ms, Easing easing) {
    const std::uint64_t ns = duration_ms * 1000000ull;
    FloatTween* channels[4] = {&r, &g, &b, &a};
    const float values[4] = {c.r, c.g, c.b, c.a};
    for (int k = 0; k < 4; ++k) {
        // `!=` is also true when either side is NaN, which restarts the channel.
        if (values[k] != channels[k]->target) channels[k]->retarget(values[k], ns, easing);
    }
    return c.a;
}

void ColorAnimation::snap_to(const Color& c) {
    FloatTween* channels[4] = {&r, &g, &b, &a};
    const float values[4] = {c.r, c.g, c.b, c.a};
    for (int k = 0; k < 4; ++k) {
        channels[k]->current = values[k];
        channels[k]->target = values[k];
        // A stopped tween returns current as it is; its stale start and end do not matter, since
        // retarget() rewrites both.
        channels[k]->running = false;
    }
    valid = true;
}

Color ColorAnimation::sample(std::uint64_t now_ns) {
    const float rr = r.sample(now_ns);
    const float gg = g.sample(now_ns);
    const float bb = b.sample(now_ns);
    const float aa = a.sample(now_ns);
    return Color(rr, gg, bb, aa);  // the constructor clamps each channel
}

}  // namespace zentra
