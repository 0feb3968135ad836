#pragma once

// An RGBA8 picture in memory, as the renderer's screenshot fills it.

#include <cstdint>
#include <vector>

namespace zentra {

// RGBA8 pixels, 4 bytes per pixel in the order R, G, B, A, rows from top to bottom.
struct Image {
    std::vector<std::uint8_t> pixels;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // True when both sizes are above 0 and the pixel vector holds width x height x 4 bytes.
    bool valid() const {
        return width > 0 && height > 0 &&
               pixels.size() == static_cast<std::size_t>(width) * height * 4;
    }
};

}  // namespace zentra
