#pragma once

// Ordered dithering of colours against the shared 64 x 64 noise table, so that long, faint
// gradients do not band.

#include "zentra/core/color.hpp"

namespace zentra {

// c with (noise - 0.5) x amount added to r, g and b, noise being the table entry at the low six
// bits of (x, y); r, g, b clamped to [0, 1], alpha only clamped.
Color dither_color(const Color& c, int x, int y, float amount);

}  // namespace zentra
