// The animated title card shown at start-up; it ends by itself after about 4.6 s, or 0.5 s
// after Space, Escape, Enter or a click (accepted from 0.3 s on).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "nesting_app.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/progress.hpp"

namespace voskel {

namespace {

// Callers pass raw start-relative times, so a negative value (not begun) becomes 0 and one past
// the end becomes 1.
float clamp01(float t) { return std::clamp(t, 0.0f, 1.0f); }
// Rises fast and settles slowly: t = 0.5 already gives 0.875.
float out_cubic(float t) {
    t = clamp01(t);
    return 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t);
}
float out_quad(float t) {
    t = clamp01(t);
    return t * (2.0f - t);
}
float out_sine(float t) { return std::sin(clamp01(t) * std::numbers::pi_v<float> / 2.0f); }
// The mirror case, slow at first: t = 0.5 gives 0.125, so a fade built on it starts gently.
float in_cubic(float t) {
    t = clamp01(t);
    return t * t * t;
}

}  // namespace

void NestingApp::init_splash_particles() {
    // A fixed generator, so the particle field is the same on every start.
    std::uint32_t s = 0xDEADBEEFu;
    // Unsigned arithmetic wraps at 32 bits; the low 16 bits are scaled to 0..1, both ends
    // included. Each call advances s, so adding or reordering a draw changes every later particle.
    const auto draw = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s & 0xFFFFu) / 65535.0f;
    };
    for (int k = 0; k < 40; ++k) {
        SplashParticle& p = ui.splash.particles[k];
        p.x = draw();
        p.y = draw();
        // Speeds are fractions of the area's height per second, 0.02 to 0.06.
        p.speed = 0.02f + 0.04f * draw();
        p.size = 1.0f + 2.0f * draw();
        p.alpha = 0.1f + 0.3f * draw();
        p.teal = (k % 3) != 0;
    }
    ui.splash.particles_ready = true;
    // The first dt after this spans the whole time since ui.start_time.
    ui.splash.previous_time = 0.0f;
}

void NestingApp::draw_splash(zentra::Context& ctx, float w, float h) {
    SplashState& sp = ui.splash;
    if (!sp.particles_ready) init_splash_particles();
    const float v =
        std::chrono::duration<float>(std::chrono::steady_clock::now() - ui.start_time).count();
    const float dt = v - sp.previous_time;
    sp.previous_time = v;
    // C is the vertical middle of the area below the top 32 pixels: h = 832 gives 432. L grows
    // with the window up to 702, reached at w = 1200.
    const float C = (h - 32.0f) / 2.0f + 32.0f;
    const float L = std::min(702.0f, 0.585f * w);
    const float Y = C - 50.0f;

    const auto& input = ctx.input();
    // Once skipping is set, further keys or clicks are ignored, so skip_time stays at the first
    // one and the fade cannot restart.
    if (!sp.skipping && v > 0.3f &&
        (input.key_pressed_flags[zentra::kKeySpace] ||
         input.key_pressed_flags[zentra::kKeyEscape] ||
         input.key_pressed_flags[zentra::kKeyEnter] || input.mouse_clicked[0])) {
        sp.skipping = true;
        sp.skip_time = v;
    }
    float a = 1.0f;
    bool fading = false;
    if (sp.skipping || v > 4.0f) {
        fading = true;
        // t runs 0 to 1 over 0.5 s after a skip, or over 0.6 s from v = 4. A skip at 1.0 s seen at
        // 1.25 s gives t = 0.5 and a = 0.875.
        const float t = sp.skipping ? 2.0f * (v - sp.skip_time) : (v - 4.0f) / 0.6f;
        a = 1.0f - in_cubic(t);
        if (a <= 0.001f) {
            // Clearing the state makes another showing seed its particles again and accept a skip.
            // This frame draws nothing more.
            sp.particles_ready = false;
            sp.skipping = false;
            sp.skip_time = -1.0f;
            ui.screen = 0;
            return;
        }
    }

    auto& dl = ctx.draw_list();
    dl.add_rect_filled(zentra::Rect::from_xywh(0, 32, w, h - 32), ui::kBackground);
    dl.add_radial_gradient_rings({w / 2, 0.85f * C}, 0.0f, 0.7f * std::max(w, h),
                                 {0.06f, 0.08f, 0.07f, 0.0f}, {0, 0, 0, clamp01(0.4f * a)}, 32, 16);
    const float b = out_sine(2.0f * v);
    if (b * a > 0.001f) {
        for (auto& p : sp.particles) {
            // Scaling by dt keeps the drift independent of the frame rate. The wrap runs from just
            // above the area to just below it, so particles do not pop in at the edge.
            p.y -= dt * p.speed;
            if (p.y < -0.02f) p.y = 1.02f;
            const zentra::Color c = p.teal ? ui::kTeal : ui::kDarkAmber;
            dl.add_circle_filled({w * p.x, 32.0f + p.y * (h - 32.0f)}, p.size,
                                 ui::with_alpha(c, b * a * p.alpha));
        }
    }
    // Each layer has its own start and duration, here 0.2 s and 0.8 s, and is multiplied by a so
    // that it joins the closing fade.
    const float o = out_cubic((v - 0.2f) / 0.8f) * a;
    if (o > 0.001f) {
        const float M = 0.6f * L;
        dl.add_gaussian_splat({w / 2, Y}, 1.5f * M, ui::with_alpha(ui::kTeal, clamp01(0.04f * o)));
        dl.add_gaussian_splat({w / 2, Y}, M, ui::with_alpha(ui::kTeal, clamp01(0.08f * o)));
        dl.add_gaussian_splat({w / 2, Y}, 0.5f * M, ui::with_alpha(ui::kTeal, clamp01(0.14f * o)));
        const float teal[3] = {ui::kTeal.r, ui::kTeal.g, ui::kTeal.b};
        dl.add_pulsing_glow({w / 2, Y}, 0.8f * M, teal, v, 2.0f, 0.03f, 0.1f);
    }
    // The logo: its name in large letters until an image loader is part of the library.
    const float K = out_cubic((v - 0.3f) / 0.8f) * a;
    if (K > 0.001f) {
        // The name grows from 53.2 to 56 while it fades in, and the logo box scales with it.
        const float size = 56.0f * (0.95f + 0.05f * out_cubic((v - 0.3f) / 0.8f));
        draw_app_logo(
            ctx, zentra::Rect::from_xywh(w / 2 - size, Y - 2.3f * size, 2 * size, 1.5f * size), K);
        dl.add_text_centered({0, Y - size * 0.6f}, "Velmora2D", ui::with_alpha(ui::kPrimary, K),
                             size, w);
    }
    const float d = out_sine((v - 0.5f) / 0.6f) * a;
    const float R = 0.55f * L;
    // The two outer arcs turn in opposite directions at 0.1 rad/s; the inner one subtracts 0.05 *
    // v from phi and so turns at half that speed.
    const float phi = 0.1f * v + 3.44159f;
    if (d > 0.001f) {
        dl.add_arc_feathered({w / 2, Y}, R, phi, phi + 2.1f,
                             ui::with_alpha(ui::kTeal, clamp01(0.2f * d)), 1.2f, 1.5f);
        dl.add_arc_feathered({w / 2, Y}, R, 0.3f - 0.1f * v, 2.4f - 0.1f * v,
                             ui::with_alpha(ui::kTeal, clamp01(0.15f * d)), 1.2f, 1.5f);
        dl.add_arc_feathered({w / 2, Y}, 0.85f * R, phi + 1.0f - 0.05f * v, phi + 1.8f - 0.05f * v,
                             ui::with_alpha(ui::kDarkAmber, clamp01(0.08f * d)), 0.8f, 1.5f);
    }
    // Everything below the title hangs from Y0, so it moves with L: at L = 702 it lies about 84
    // below Y.
    const float Y0 = Y + L / 4.198895f / 2.0f;
    dl.add_line_feathered(
        {w / 2 - 120, Y0 + 16}, {w / 2 + 120, Y0 + 16},
        ui::with_alpha(ui::kTeal, clamp01(0.25f * out_sine((v - 0.5f) / 0.6f) * a)), 1.0f, 2.0f);
    const float n = out_cubic(2.0f * (v - 0.6f)) * a;
    if (n > 0.001f)
        dl.add_text_centered({0, Y0 + 36}, "CNC Nesting Optimization",
                             ui::with_alpha(ui::kMuted, n), 14, w);
    const float q = out_quad(2.0f * (v - 0.8f)) * a;
    if (q > 0.001f) {
        const zentra::CircularProgressOptions ring{
            36.0f,
            3.0f,
            true,
            10.0f,
            {0.15f, 0.18f, 0.22f, clamp01(0.6f * q)},
            ui::with_alpha(ui::kTeal, clamp01(q)),
            {0.7f, 0.72f, 0.75f, clamp01(q)},
        };
        // Progress is elapsed time, not measured work: 0.75 at 3 s, and full at 4 s, when the
        // unskipped fade begins.
        zentra::CircularProgress(ctx, zentra::make_id("splash_progress"), {w / 2 - 18, Y0 + 70},
                                 std::min(1.0f, v / 4.0f), ring);
    }
    const float p = out_quad((v - 1.0f) / 0.4f) * a;
    if (p > 0.001f) {
        // The text follows v alone, with the latest threshold tested first.
        const char* status = v >= 3.0f   ? "Ready"
                             : v >= 2.0f ? "Preparing workspace..."
                             : v >= 1.0f ? "Loading NFP cache..."
                                         : "Initializing...";
        // Centred by an estimate of 7 per character, unlike the measured texts below.
        dl.add_text({(w - 7.0f * static_cast<float>(std::strlen(status))) / 2.0f, Y0 + 118}, status,
                    {0.55f, 0.6f, 0.65f, p}, 13);
    }
    if (0.7f * p > 0.001f) {
        const float tw = ui::text_width(ctx, "v0.8.0", 12);
        dl.add_text({(w - tw) / 2, h - 34}, "v0.8.0", {0.45f, 0.48f, 0.52f, 0.7f * p}, 12);
    }
    // Eases in from 1.5 s to 2.0 s; the condition keeps the sine's argument from going negative.
    const float l =
        v >= 1.5f ? std::sin(std::numbers::pi_v<float> / 2.0f * std::min(1.0f, 2.0f * (v - 1.5f)))
                  : 0.0f;
    // The hint disappears as soon as any fade begins, since a skip is then under way or pointless.
    if (!fading && l * a > 0.001f) {
        const char* hint = "Press Space to skip";
        const float tw = ui::text_width(ctx, hint, 12);
        // The sine makes the hint pulse between 0.1 and 0.5 of full opacity, about every 2.1 s.
        dl.add_text(
            {(w - tw) / 2, Y0 + 140}, hint,
            ui::with_alpha(ui::kMuted, clamp01((0.6f + 0.4f * std::sin(3.0f * v)) * 0.5f * l * a)),
            12);
    }
}

}  // namespace voskel
