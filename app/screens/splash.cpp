#include "nesting_app.hpp"

namespace voskel {

void NestingApp::init_splash_particles() {
    // A fixed generator, so the particle field is the same on every start.
    std::uint32_t s = 0xDEADBEEFu;
    const auto draw = [&s] {
        s = s * 1664525u + 1013904223u;
        return static_cast<float>(s & 0xFFFFu) / 65535.0f;
    };
    for (int k = 0; k < 40; ++k) {
        SplashParticle& p = ui.splash.particles[k];
        p.x = draw();
        p.y = draw();
        p.speed = 0.02f + 0.04f * draw();
        p.size = 1.0f + 2.0f * draw();
        p.alpha = 0.1f + 0.3f * draw();
        p.teal = (k % 3) != 0;
    }
    ui.splash.particles_ready = true;
    ui.splash.previous_time = 0.0f;
}

void NestingApp::draw_splash(zentra::Context&, float, float) {}

}  // namespace voskel
