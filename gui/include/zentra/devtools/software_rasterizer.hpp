#pragma once

// A small software rasteriser for draw lists, independent of any GPU back end: it gives a
// second opinion on what a frame shows (visual regression checks, tests without a GPU) by
// drawing the solid shapes of a draw list into an RGBA image. Only filled rectangles, rectangle
// outlines, lines, filled circles and filled triangles are drawn; text, gradients, textures,
// meshes and the other kinds are skipped, so a text-only frame rasterises to its background.

#include <cstdint>
#include <string>

#include "zentra/core/color.hpp"
#include "zentra/core/geometry.hpp"
#include "zentra/image.hpp"
#include "zentra/paint/draw_list.hpp"

namespace zentra::devtools {

// The outcome of comparing two images pixel by pixel.
struct CompareResult {
    bool match = false;                 // no pixel differed beyond the tolerance
    float match_percentage = 0.0f;      // share of pixels within the tolerance, 0..100
    std::uint8_t max_channel_diff = 0;  // largest absolute channel difference seen
    std::uint64_t differing_pixels = 0;
    std::uint64_t total_pixels = 0;
    Rect bounds;  // differing pixels: (min x, min y, max x + 1, max y + 1)
    bool size_mismatch = false;
};

// Drawing primitives on an image. Every coordinate is clamped before it is converted to an
// integer and every span and line is clipped to the image first, so no pixel outside the image
// is touched and coordinates far outside it (even infinite ones) cost no more than the image.
class Rasterizer {
  public:
    explicit Rasterizer(Image& image) : image_(image) {}

    // Blends colour c over the pixel at (x, y); alpha <= 0 leaves it, alpha >= 1 replaces it.
    void blend_pixel(std::int64_t x, std::int64_t y, const Color& c);
    // Blends every pixel of row y from x0 to x1 inclusive, clipped to the image.
    void fill_span(std::int64_t x0, std::int64_t x1, std::int64_t y, const Color& c);
    // A one-pixel Bresenham line, end points included, clipped to the image before walking.
    void draw_line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                   const Color& c);
    // A filled triangle whatever its winding; pixels on its edges are filled.
    void fill_triangle(Vec2 p0, Vec2 p1, Vec2 p2, const Color& c);

  private:
    Image& image_;
};

// Truncates a float coordinate to an integer after clamping it to a range far larger than any
// image (NaN becomes 0), so the conversion is always defined.
std::int64_t to_pixel(float v);

// The draw list's commands of all layers, in order, drawn over a background of the given size.
// An empty image when width or height is 0.
Image rasterize_draw_list(paint::DrawList& list, std::uint32_t width, std::uint32_t height,
                          const Color& background);

// Compares current with reference; a pixel differs when one of its channels differs by more
// than tolerance. Invalid images give the all-zero result; differing sizes set size_mismatch.
CompareResult compare_images(const Image& reference, const Image& current, std::uint8_t tolerance);

// Differing pixels in red, the rest as a dark grey copy of the reference; empty unless both
// images are valid and of equal size.
Image make_diff_image(const Image& reference, const Image& current, std::uint8_t tolerance);

// The first "<prefix>_<n>.ppm" from counter n upwards that names no existing file, so that a
// new difference picture never replaces an older one. Gives up (empty string) after 10,000
// names in use.
std::string next_free_diff_path(const std::string& prefix, std::uint64_t counter);

}  // namespace zentra::devtools
