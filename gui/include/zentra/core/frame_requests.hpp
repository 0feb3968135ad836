#pragma once

// Frames the GUI asks for beyond those its input causes.

#include <cstdint>

namespace zentra {

// Set during a frame by whatever needs the screen redrawn without new input (a tooltip's delay,
// a caret's blink, an animation the caches do not hold). The frame loop sleeps between frames
// otherwise; it reads the requests after the frame and clears them before the next one.
// GUI thread only.
struct FrameRequests {
    bool immediate = false;   // draw the next frame at once
    std::uint64_t at_ns = 0;  // steady-clock time of the latest acceptable next frame; 0 none

    // Asks for the next frame at once.
    void next_frame() { immediate = true; }
    // Asks for a frame no later than time_ns (the earliest of several requests holds).
    void frame_at(std::uint64_t time_ns) {
        if (at_ns == 0 || time_ns < at_ns) at_ns = time_ns;
    }
    void clear() { *this = FrameRequests{}; }
};

}  // namespace zentra
