#pragma once

// The renderer's surface for a GLFW window: the one place where the window library meets the
// renderer seam.

#include "zentra/backend/backend.hpp"

struct GLFWwindow;

namespace zentra::backend {

// The X11 window behind a GLFW window, its framebuffer size and a reader of that size; null
// gives an offscreen target of width x height.
SurfaceTarget surface_for_window(GLFWwindow* window, int width, int height);

}  // namespace zentra::backend
