#pragma once

// Shared GPU set-up for the back-end tests: one headless WebGPU back end per test program
// (building its font atlases is the expensive part), and a helper that runs an X server for the
// window tests.

#include <memory>
#include <string>

#include "zentra/backend/wgpu_backend.hpp"
#include "zentra/image.hpp"
#include "zentra/paint/draw_list.hpp"

namespace gui_test {

// Makes Mesa's EGL run without a display server. Call before the first back end is created.
void use_surfaceless_egl();

// The program's shared headless back end (640 x 480) with the regular DejaVu face only,
// initialised on first use. Null (with the reason in *error) when initialisation failed.
zentra::backend::WGPUBackend* shared_backend(std::string* error = nullptr);

// Draws the list through vertex generation and the back end's encoder and reads the frame back
// (an empty image when the read-back failed).
zentra::Image draw_and_read_back(zentra::backend::WGPUBackend& backend,
                                 const zentra::paint::DrawList& list);

// An X server for window tests: the one in DISPLAY when it answers, else a private Xvfb started
// for the rest of the program. Returns false when no display can be had.
bool ensure_display();

}  // namespace gui_test
