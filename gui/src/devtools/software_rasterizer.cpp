/*
 * Turns a draw list into an RGBA pixel buffer on the CPU and measures how two such buffers differ.
 * rasterize_draw_list fills the background and sends the commands, in list order, to a Rasterizer
 * whose spans, lines and triangles all end in blend_pixel. Float coordinates go through to_pixel
 * first, so the shape code works on 64-bit integers. compare_images and make_diff_image apply the
 * same per-pixel test, one giving numbers and the other a picture, and next_free_diff_path finds a
 * name under which that picture can be saved.
 */
#include "zentra/devtools/software_rasterizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <type_traits>
#include <variant>

namespace zentra::devtools {

namespace {

// Far beyond any image, small enough that products of two coordinates fit in 64 bits.
constexpr float kCoordinateLimit = 1.0e8f;

// Truncates instead of rounding: 0.5 gives 127.5 and is stored as 127, while 1.0 gives 255. The
// clamp keeps the product within a byte before the conversion.
std::uint8_t channel(float v) { return static_cast<std::uint8_t>(Color::clamp01(v) * 255.0f); }

}  // namespace

// Drops the fraction towards zero, so 3.9 gives 3 and -0.5 gives 0. The clamp must come before the
// cast, because converting a float that does not fit the integer type is undefined.
std::int64_t to_pixel(float v) {
    // NaN is the one value that differs from itself. std::clamp would hand it through unchanged,
    // so it is turned into 0 here.
    if (!(v == v)) return 0;
    return static_cast<std::int64_t>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

// Puts one colour over the stored pixel. Coordinates may lie outside the image, as draw_line
// passes them; they are dropped here, and the signed parameters let a negative one be recognised.
void Rasterizer::blend_pixel(std::int64_t x, std::int64_t y, const Color& c) {
    if (x < 0 || y < 0 || x >= image_.width || y >= image_.height) return;
    if (c.a <= 0.0f) return;
    // Pixels are four bytes each, row after row without padding: in an image 100 wide, (5, 2)
    // starts at byte (2 * 100 + 5) * 4 = 820. The casts make the product size_t wide.
    std::uint8_t* p =
        image_.pixels.data() +
        (static_cast<std::size_t>(y) * image_.width + static_cast<std::size_t>(x)) * 4;
    // An opaque colour replaces the pixel, so the old value need not be read and no blending error
    // creeps in.
    if (c.a >= 1.0f) {
        p[0] = channel(c.r);
        p[1] = channel(c.g);
        p[2] = channel(c.b);
        p[3] = 255;
        return;
    }
    // Colour channels are not premultiplied, hence the factor c.a on the source. With alpha 0.5, a
    // stored 100 and a source of 1.0 give 50 + 127.5, stored as 177.
    const float keep = 1.0f - c.a;
    p[0] = static_cast<std::uint8_t>(p[0] * keep + c.r * c.a * 255.0f);
    p[1] = static_cast<std::uint8_t>(p[1] * keep + c.g * c.a * 255.0f);
    p[2] = static_cast<std::uint8_t>(p[2] * keep + c.b * c.a * 255.0f);
    p[3] = static_cast<std::uint8_t>(p[3] * keep + c.a * 255.0f);
}

// Both ends are inclusive, and a span whose x1 is below x0 draws nothing. Clipping here, before
// the loop, keeps the cost bounded by the image width even for ends near the coordinate limit.
void Rasterizer::fill_span(std::int64_t x0, std::int64_t x1, std::int64_t y, const Color& c) {
    if (y < 0 || y >= image_.height) return;
    // The width is widened before 1 is subtracted, so a width of 0 gives -1 and an empty loop
    // instead of a wrapped unsigned value.
    x1 = std::min<std::int64_t>(x1, static_cast<std::int64_t>(image_.width) - 1);
    x0 = std::max<std::int64_t>(x0, 0);
    for (std::int64_t x = x0; x <= x1; ++x) blend_pixel(x, y, c);
}

// Draws a line one pixel wide, both ends included, in two stages: distant ends are pulled in to
// the image, then an integer Bresenham walk visits the pixels.
void Rasterizer::draw_line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                           const Color& c) {
    const std::int64_t w = image_.width;
    const std::int64_t h = image_.height;
    if (w == 0 || h == 0) return;
    // Lines that stay near the image are walked exactly; the walk then costs at most a few
    // image sizes. A line reaching far outside is first clipped to the image (Liang-Barsky),
    // so a line from -1e9 to 1e9 costs no more than one across the image.
    const std::int64_t reach = 2 * (w + h);
    // For an image of 100 by 50 the reach is 300, so x may run from -300 to 400 and y from -300 to
    // 350 before clipping starts.
    const auto near = [&](std::int64_t x, std::int64_t y) {
        return x >= -reach && x <= w + reach && y >= -reach && y <= h + reach;
    };
    if (!near(x0, y0) || !near(x1, y1)) {
        const double dx = static_cast<double>(x1 - x0);
        const double dy = static_cast<double>(y1 - y0);
        double t0 = 0.0;
        double t1 = 1.0;
        // Narrows the visible part t0..t1 of the line against one image border. A negative p means
        // the line enters across that border and raises t0, a positive p means it leaves and
        // lowers t1. With p zero the line is parallel to the border and is kept if it lies on the
        // inner side. False means that nothing is visible.
        const auto clip = [&](double p, double q) {
            if (p == 0.0) return q >= 0.0;
            const double r = q / p;
            if (p < 0.0) {
                if (r > t1) return false;
                t0 = std::max(t0, r);
            } else {
                if (r < t0) return false;
                t1 = std::min(t1, r);
            }
            return true;
        };
        const double xmin = 0.0, ymin = 0.0;
        const double xmax = static_cast<double>(w - 1), ymax = static_cast<double>(h - 1);
        if (!clip(-dx, static_cast<double>(x0) - xmin) ||
            !clip(dx, xmax - static_cast<double>(x0)) ||
            !clip(-dy, static_cast<double>(y0) - ymin) ||
            !clip(dy, ymax - static_cast<double>(y0))) {
            return;
        }
        // For a line from (-1000, 10) to (1000, 10) in an image 100 wide, t0 is 0.5 and t1 is 1099
        // / 2000, which give x = 0 and x = 99.
        const auto at = [](std::int64_t a, double d, double t) {
            return static_cast<std::int64_t>(std::llround(static_cast<double>(a) + d * t));
        };
        // The four results are computed before any is stored, since the second end is still
        // measured from the original x0 and y0.
        const std::int64_t nx0 = at(x0, dx, t0), ny0 = at(y0, dy, t0);
        const std::int64_t nx1 = at(x0, dx, t1), ny1 = at(y0, dy, t1);
        x0 = nx0;
        y0 = ny0;
        x1 = nx1;
        y1 = ny1;
    }
    const std::int64_t dx = std::llabs(x1 - x0);
    // dy is kept negative so that one error term serves both axes: a step in x adds dy to it and a
    // step in y adds dx.
    const std::int64_t dy = -std::llabs(y1 - y0);
    const std::int64_t sx = x0 < x1 ? 1 : -1;
    const std::int64_t sy = y0 < y1 ? 1 : -1;
    std::int64_t err = dx + dy;
    // From (0, 0) to (3, 1) the error starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
    // Drawing comes before the end test, so a line of zero length still leaves one pixel.
    for (;;) {
        blend_pixel(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        const std::int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Tests the pixels of the triangle's bounding box, cut to the image, against its three edges.
// Corners are limited by to_pixel, so the edge products stay below about 1e17 and fit in 64 bits.
void Rasterizer::fill_triangle(Vec2 p0, Vec2 p1, Vec2 p2, const Color& c) {
    const std::int64_t x0 = to_pixel(p0.x), y0 = to_pixel(p0.y);
    const std::int64_t x1 = to_pixel(p1.x), y1 = to_pixel(p1.y);
    const std::int64_t x2 = to_pixel(p2.x), y2 = to_pixel(p2.y);
    const std::int64_t row0 = std::max<std::int64_t>(0, std::min({y0, y1, y2}));
    const std::int64_t row1 = std::min<std::int64_t>(std::max({y0, y1, y2}),
                                                     static_cast<std::int64_t>(image_.height) - 1);
    const std::int64_t col0 = std::max<std::int64_t>(0, std::min({x0, x1, x2}));
    const std::int64_t col1 =
        std::min<std::int64_t>(std::max({x0, x1, x2}), static_cast<std::int64_t>(image_.width) - 1);
    if (row0 > row1 || col0 > col1) return;
    for (std::int64_t y = row0; y <= row1; ++y) {
        // Edge values at the row's first column, then stepped along the row.
        std::int64_t e01 = (x1 - x0) * (y - y0) - (y1 - y0) * (col0 - x0);
        std::int64_t e12 = (x2 - x1) * (y - y1) - (y2 - y1) * (col0 - x1);
        std::int64_t e20 = (x0 - x2) * (y - y2) - (y0 - y2) * (col0 - x2);
        for (std::int64_t x = col0; x <= col1; ++x) {
            // Either sign is accepted, so the winding of the corners does not matter, and zero
            // counts as inside, so edges are drawn. For (0,0), (4,0), (0,4) the pixel (1,1) gives
            // 4, 8, 4 and is filled, while (3,3) gives 12, -8, 12 and is not.
            if ((e01 >= 0 && e12 >= 0 && e20 >= 0) || (e01 <= 0 && e12 <= 0 && e20 <= 0)) {
                blend_pixel(x, y, c);
            }
            // Moving one column right changes an edge value by minus its y difference, which saves
            // the two multiplications per pixel.
            e01 -= y1 - y0;
            e12 -= y2 - y1;
            e20 -= y0 - y2;
        }
    }
}

// Commands of a kind without a branch below leave no trace in the image. A zero width or height
// returns the default Image.
Image rasterize_draw_list(paint::DrawList& list, std::uint32_t width, std::uint32_t height,
                          const Color& background) {
    Image image;
    if (width == 0 || height == 0) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    const std::uint8_t bg[4] = {channel(background.r), channel(background.g), channel(background.b),
                                channel(background.a)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        std::copy(bg, bg + 4, image.pixels.begin() + static_cast<std::ptrdiff_t>(i));
    }
    Rasterizer r(image);
    for (const paint::DrawCommand& cmd : list.get_all_commands()) {
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                // The max side is exclusive: a rectangle from x 2 to 5 fills columns 2, 3 and 4.
                // Rows are cut to the image before the loop, so a huge rectangle costs no more
                // than the image height.
                if constexpr (std::is_same_v<T, paint::RectFilled>) {
                    const std::int64_t last = to_pixel(c.rect.max_y) - 1;
                    for (std::int64_t y = std::max<std::int64_t>(to_pixel(c.rect.min_y), 0);
                         y <= std::min<std::int64_t>(last, height - 1); ++y) {
                        r.fill_span(to_pixel(c.rect.min_x), to_pixel(c.rect.max_x) - 1, y, c.color);
                    }
                } else if constexpr (std::is_same_v<T, paint::RectOutline>) {
                    const std::int64_t l = to_pixel(c.rect.min_x), t = to_pixel(c.rect.min_y);
                    const std::int64_t rr = to_pixel(c.rect.max_x) - 1;
                    const std::int64_t b = to_pixel(c.rect.max_y) - 1;
                    r.draw_line(l, t, rr, t, c.color);
                    r.draw_line(rr, t, rr, b, c.color);
                    r.draw_line(rr, b, l, b, c.color);
                    r.draw_line(l, b, l, t, c.color);
                } else if constexpr (std::is_same_v<T, paint::Line>) {
                    r.draw_line(to_pixel(c.p0.x), to_pixel(c.p0.y), to_pixel(c.p1.x),
                                to_pixel(c.p1.y), c.color);
                } else if constexpr (std::is_same_v<T, paint::CircleFilled>) {
                    const std::int64_t cx = to_pixel(c.center.x), cy = to_pixel(c.center.y);
                    // A negative radius is treated as 0, which still draws the centre pixel.
                    const std::int64_t rad = std::max<std::int64_t>(to_pixel(c.radius), 0);
                    // Only the rows inside the image are visited.
                    const std::int64_t i0 = std::max<std::int64_t>(-rad, -cy);
                    // With cy = 2, height 10 and radius 5, i runs from -2 to 5. Because i stays
                    // within -rad..rad, the square root below does not see a negative number.
                    const std::int64_t i1 = std::min<std::int64_t>(rad, height - 1 - cy);
                    for (std::int64_t i = i0; i <= i1; ++i) {
                        const auto hw = static_cast<std::int64_t>(
                            std::sqrt(static_cast<float>(rad * rad - i * i)));
                        r.fill_span(cx - hw, cx + hw, cy + i, c.color);
                    }
                } else if constexpr (std::is_same_v<T, paint::TriFilled>) {
                    r.fill_triangle(c.p0, c.p1, c.p2, c.color);
                }
            },
            cmd);
    }
    return image;
}

// A pixel counts once, judged by its largest channel difference, alpha included. Images of
// different sizes are not compared pixel by pixel; size_mismatch is set instead.
CompareResult compare_images(const Image& reference, const Image& current, std::uint8_t tolerance) {
    CompareResult result;
    if (!reference.valid() || !current.valid()) return result;
    if (reference.width != current.width || reference.height != current.height) {
        result.size_mismatch = true;
        result.total_pixels = static_cast<std::uint64_t>(reference.width) * reference.height;
        return result;
    }
    const std::uint64_t total = static_cast<std::uint64_t>(reference.width) * reference.height;
    result.total_pixels = total;
    // The minima start past the last pixel and the maxima at 0, so the first differing pixel sets
    // all four.
    std::uint32_t min_x = reference.width, min_y = reference.height, max_x = 0, max_y = 0;
    for (std::uint32_t y = 0; y < reference.height; ++y) {
        for (std::uint32_t x = 0; x < reference.width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * reference.width + x) * 4;
            int diff = 0;
            for (int k = 0; k < 4; ++k) {
                diff = std::max(
                    diff, std::abs(int(reference.pixels[i + k]) - int(current.pixels[i + k])));
            }
            result.max_channel_diff =
                std::max<std::uint8_t>(result.max_channel_diff, static_cast<std::uint8_t>(diff));
            // The tolerance itself still passes: with tolerance 2, a difference of 2 matches and 3
            // does not. max_channel_diff is updated either way.
            if (diff > tolerance) {
                ++result.differing_pixels;
                min_x = std::min(min_x, x);
                min_y = std::min(min_y, y);
                max_x = std::max(max_x, x);
                max_y = std::max(max_y, y);
            }
        }
    }
    // Taken from the count and not from the percentage, which can round to 100 as a float when the
    // image is very large.
    result.match = result.differing_pixels == 0;
    result.match_percentage =
        static_cast<float>(total - result.differing_pixels) * 100.0f / static_cast<float>(total);
    if (!result.match) {
        // The far sides are exclusive, so a single differing pixel at (4, 7) gives the rectangle
        // 4, 7, 5, 8.
        result.bounds = Rect(static_cast<float>(min_x), static_cast<float>(min_y),
                             static_cast<float>(max_x + 1), static_cast<float>(max_y + 1));
    }
    return result;
}

// Marks differing pixels red over a dimmed grey copy of the reference. The result stays a default
// Image when the two inputs cannot be compared.
Image make_diff_image(const Image& reference, const Image& current, std::uint8_t tolerance) {
    Image diff;
    if (!reference.valid() || !current.valid() || reference.width != current.width ||
        reference.height != current.height) {
        return diff;
    }
    diff.width = reference.width;
    diff.height = reference.height;
    diff.pixels.resize(reference.pixels.size());
    for (std::size_t i = 0; i < reference.pixels.size(); i += 4) {
        int d = 0;
        for (int k = 0; k < 4; ++k) {
            d = std::max(d, std::abs(int(reference.pixels[i + k]) - int(current.pixels[i + k])));
        }
        if (d > tolerance) {
            diff.pixels[i] = 255;
            diff.pixels[i + 1] = 50;
            diff.pixels[i + 2] = 50;
        } else {
            // Dividing the channel sum by 9 gives a third of the mean: 90, 90, 90 becomes 30, and
            // white becomes 85, dark enough for the red to stand out.
            const auto g = static_cast<std::uint8_t>(
                (int(reference.pixels[i]) + reference.pixels[i + 1] + reference.pixels[i + 2]) / 9);
            diff.pixels[i] = diff.pixels[i + 1] = diff.pixels[i + 2] = g;
        }
        diff.pixels[i + 3] = 255;
    }
    return diff;
}

// Counts upwards from counter: prefix "diff" and counter 7 try diff_7.ppm, then diff_8.ppm.
// Nothing is created here, and after 10000 taken names the result is empty, which callers must
// check.
std::string next_free_diff_path(const std::string& prefix, std::uint64_t counter) {
    for (int tries = 0; tries < 10000; ++tries, ++counter) {
        char name[128];
        std::snprintf(name, sizeof name, "%s_%llu.ppm", prefix.c_str(),
                      static_cast<unsigned long long>(counter));
        // With an error code the query does not throw. A failure other than "not found" has a
        // different type and so counts as a taken name.
        std::error_code ec;
        // A dangling link counts as taken: writing through it would create its target.
        if (std::filesystem::symlink_status(name, ec).type() ==
            std::filesystem::file_type::not_found) {
            return name;
        }
    }
    return {};
}

}  // namespace zentra::devtools
