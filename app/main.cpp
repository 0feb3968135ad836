// The nesting program's entry: one application object for the whole run.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "nesting_app.hpp"
#include "platform/process_streams.hpp"

namespace {

// Tells a set variable from an empty one: DISPLAY="" with WAYLAND_DISPLAY unset gives false, and
// either one non-empty is enough. Nothing is connected to here.
bool has_display() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

}  // namespace

int main() {
    // Both calls come before the first write to stderr below, so even the no-display message is
    // printed with the streams set up.
    platform::open_missing_standard_streams();
    platform::ignore_broken_pipes();
    if (!has_display()) {
        std::fprintf(stderr,
                     "voskel: no graphical display (DISPLAY is not set). voskel needs a display;"
                     " on a machine without one run it under a virtual X server, for example:"
                     " xvfb-run -a -s \"-screen 0 1600x1000x24\" voskel\n");
        return 1;
    }
    // The application is built inside the try, so a throw from its constructor is reported too.
    // One from run() first destroys app, which cancels and joins the solve, and only then prints.
    try {
        voskel::NestingApp app;
        app.run();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voskel: %s\n", e.what());
        return 1;
    } catch (...) {
        std::fprintf(stderr, "voskel: unknown error\n");
        return 1;
    }
}
