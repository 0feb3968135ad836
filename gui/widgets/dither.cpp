/*
 * Shifts red, green and blue equally by noise from a repeating 64 by 64 table, keeping alpha.
 */
#include "zentra/widgets/dither.hpp"

#include "zentra/paint/effects.hpp"

namespace zentra {

Color dither_color(const Color& c, int x, int y, float amount) {
    const float noise = paint::get_dither_noise_table()[(y & 63) * 64 + (x & 63)];
    const float d = (noise - 0.5f) * amount;
    return {c.r + d, c.g + d, c.b + d, c.a};
}

}  // namespace zentra
