#pragma once

// Images the application draws (its logo and icons): SVG files rasterised once into RGBA pixels
// and registered with the renderer as textures, drawn by id with DrawList::add_image.
//
// SVG input is treated as untrusted: the file size, the rasterised size, the number of path
// points and the stroke and dash geometry are bounded before anything is rasterised, so a
// malformed, huge or hostile file gives an error (and the zero handle), never a crash, a hang or
// an allocation beyond the limits below.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zentra/image.hpp"

namespace zentra {

namespace backend {
class Backend;
}

// The handle of an image registered with the renderer; the all-zero value means no image.
struct UserTexture {
    std::uint64_t id = 0;  // texture id from Backend::register_texture; 0 = none
    float width = 0.0f;    // pixel size of the registered image
    float height = 0.0f;

    // id != 0 and both sizes above 0.
    bool is_valid() const { return id != 0 && width > 0.0f && height > 0.0f; }
    // width / height when height > 0, else 1.
    float aspect_ratio() const { return height > 0.0f ? width / height : 1.0f; }
};

// Bounds on what an SVG file may cost.
struct SvgLimits {
    std::size_t max_file_bytes = 4u << 20;      // larger files are refused unread
    std::uint32_t max_side = 4096;              // pixels, either side of the rasterised image
    std::uint64_t max_pixels = 4096ull * 4096;  // width x height
    std::size_t max_points = 200000;            // path points over all shapes
    // Line segments the curves may flatten into, estimated from their control polygons.
    std::uint64_t max_segments = 2000000;
};

// An SVG rasterised into straight-alpha RGBA pixels: a valid image, or an empty one with a
// message saying why.
struct SvgRaster {
    Image image;
    std::string error;

    bool ok() const { return image.valid(); }
};

// Parses SVG text (units px at 96 dpi) and rasterises it at `scale` into an image of
// floor(scale x width) by floor(scale x height) pixels, transparent where nothing is drawn.
SvgRaster rasterize_svg(std::string_view svg_text, float scale, const SvgLimits& limits = {});
// As rasterize_svg for the contents of a file.
SvgRaster rasterize_svg_file(const std::string& path, float scale, const SvgLimits& limits = {});

// Rasterises the SVG file at `scale` and registers the pixels with the renderer. Any failure
// (unreadable, invalid or over-limit SVG, a zero size after scaling, a refused registration)
// gives the zero handle; its reason goes to *error when error is not null.
UserTexture load_svg_texture(backend::Backend& renderer, const char* path, float scale,
                             std::string* error = nullptr);

// Releases a loaded texture and zeroes the handle; a zero handle is left alone, so releasing
// twice reaches the renderer once.
void release_user_texture(backend::Backend& renderer, UserTexture& texture);

}  // namespace zentra
