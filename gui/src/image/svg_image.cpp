#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "zentra/backend/backend.hpp"
#include "zentra/user_texture.hpp"

// The only translation unit that compiles the parser and rasteriser.
#define NANOSVG_IMPLEMENTATION
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvg.h>
#include <nanosvgrast.h>

namespace zentra {

namespace {

// Largest coordinate (in output pixels) a path may reach; the rasteriser converts coordinates
// times its 5 sub-samples to int, so this keeps every conversion far inside int's range.
constexpr float kMaxCoordinate = 1.0e6f;
// Flattening tolerance and deepest subdivision of the rasteriser (a cubic curve becomes at
// most 2^11 line segments).
constexpr float kTessTolerance = 0.25f;
constexpr std::uint64_t kMaxSegmentsPerCurve = 2048;
// Largest entry of a gradient's inverse transform that keeps its evaluation finite.
constexpr float kMaxGradientTransform = 1.0e6f;
// Scales outside this range are refused: they make nothing sensible and push the rasteriser's
// arithmetic towards overflow.
constexpr float kMinScale = 1.0f / 1024.0f;
constexpr float kMaxScale = 1024.0f;

struct ImageDeleter {
    void operator()(NSVGimage* image) const { nsvgDelete(image); }
};
struct RasterizerDeleter {
    void operator()(NSVGrasterizer* r) const { nsvgDeleteRasterizer(r); }
};
using ImagePtr = std::unique_ptr<NSVGimage, ImageDeleter>;
using RasterizerPtr = std::unique_ptr<NSVGrasterizer, RasterizerDeleter>;

SvgRaster failure(std::string message) {
    SvgRaster r;
    r.error = std::move(message);
    return r;
}

float distance(const float* a, const float* b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

// Divisions of a half circle of radius r for round joins and caps, as the rasteriser counts them.
std::uint64_t round_divisions(float r) {
    if (!(r > 0.0f)) return 2;
    const float da = std::acos(r / (r + kTessTolerance)) * 2.0f;
    if (!(da > 0.0f)) return kMaxSegmentsPerCurve;
    const float divs = std::ceil(3.14159265f / da);
    return divs < 2.0f ? 2 : static_cast<std::uint64_t>(std::min(divs, 1.0e6f));
}

// The rasteriser reads past the stop array of a gradient with fewer than two stops (it indexes
// a single stop by colour-table position, and treats none as many). Such a paint is one colour
// (or nothing) anyway, so it is replaced by that before rasterising; so is a gradient whose
// transform cannot be evaluated.
void flatten_degenerate_gradient(NSVGpaint& paint) {
    if (paint.type != NSVG_PAINT_LINEAR_GRADIENT && paint.type != NSVG_PAINT_RADIAL_GRADIENT)
        return;
    NSVGgradient* gradient = paint.gradient;
    if (gradient == nullptr) {
        paint.type = NSVG_PAINT_NONE;
        return;
    }
    // A transform that is not finite or far out of scale gives NaN positions in the gradient,
    // which the rasteriser turns into an index outside its colour table.
    bool sane_transform = true;
    for (float t : gradient->xform)
        if (!std::isfinite(t) || std::fabs(t) > kMaxGradientTransform) sane_transform = false;
    if (gradient->nstops >= 2 && sane_transform) return;
    const bool one = gradient->nstops >= 1;
    const unsigned int colour = one ? gradient->stops[0].color : 0u;
    std::free(gradient);  // allocated by the parser with malloc; the union member is replaced
    paint.type = one ? NSVG_PAINT_COLOR : NSVG_PAINT_NONE;
    paint.color = colour;
}

// Checks the parsed geometry against the limits and makes strokes safe to expand; an error
// message, or empty when the image may be rasterised.
std::string check_geometry(NSVGimage& image, float scale, float out_w, float out_h,
                           const SvgLimits& limits) {
    std::uint64_t points = 0;
    std::uint64_t segments = 0;
    // A stroke wider than the image twice over covers it whatever its width.
    const float max_stroke = 2.0f * (out_w + out_h) / scale;
    for (NSVGshape* shape = image.shapes; shape != nullptr; shape = shape->next) {
        flatten_degenerate_gradient(shape->fill);
        flatten_degenerate_gradient(shape->stroke);
        const bool stroked = shape->stroke.type != NSVG_PAINT_NONE;
        if (!std::isfinite(shape->strokeWidth) || shape->strokeWidth < 0.0f)
            shape->strokeWidth = 0.0f;
        if (shape->strokeWidth > max_stroke) shape->strokeWidth = max_stroke;
        const bool round =
            shape->strokeLineJoin == NSVG_JOIN_ROUND || shape->strokeLineCap == NSVG_CAP_ROUND;
        const std::uint64_t per_point =
            !stroked ? 1 : (round ? round_divisions(shape->strokeWidth * scale * 0.5f) + 2 : 4);
        float dash_sum = 0.0f;
        for (int i = 0; i < shape->strokeDashCount; ++i) {
            if (!std::isfinite(shape->strokeDashArray[i])) return "invalid dash pattern";
            dash_sum += shape->strokeDashArray[i];
        }
        if (!std::isfinite(shape->strokeDashOffset)) shape->strokeDashOffset = 0.0f;
        double length_px = 0.0;
        for (NSVGpath* path = shape->paths; path != nullptr; path = path->next) {
            if (path->npts < 0 || path->pts == nullptr) continue;
            points += static_cast<std::uint64_t>(path->npts);
            if (points > limits.max_points) return "too many path points";
            for (int i = 0; i < path->npts * 2; ++i) {
                const float v = path->pts[i];
                if (!std::isfinite(v) || std::fabs(v * scale) > kMaxCoordinate)
                    return "path coordinates out of range";
            }
            for (int i = 0; i + 3 < path->npts; i += 3) {
                const float* p = &path->pts[i * 2];
                const double hull =
                    (distance(p, p + 2) + distance(p + 2, p + 4) + distance(p + 4, p + 6)) * scale;
                length_px += hull;
                const std::uint64_t n = std::min<std::uint64_t>(
                    kMaxSegmentsPerCurve, 1 + static_cast<std::uint64_t>(hull));
                segments += n * per_point;
            }
            segments += per_point;  // the closing segment or the caps
            if (segments > limits.max_segments) return "too complex to rasterise";
        }
        if (stroked && shape->strokeDashCount > 0) {
            const double period = static_cast<double>(dash_sum) *
                                  (shape->strokeDashCount % 2 != 0 ? 2.0 : 1.0) * scale;
            if (!(period > 0.0)) return "invalid dash pattern";
            // Every dash is a stroke of its own with two caps.
            segments +=
                static_cast<std::uint64_t>(std::min(length_px / period * 2.0 + 2.0, 1.0e15)) *
                per_point;
            if (segments > limits.max_segments) return "too complex to rasterise";
        }
    }
    return {};
}

}  // namespace

SvgRaster rasterize_svg(std::string_view svg_text, float scale, const SvgLimits& limits) {
    if (svg_text.empty()) return failure("empty SVG");
    if (svg_text.size() > limits.max_file_bytes) return failure("SVG larger than the size limit");
    if (!std::isfinite(scale) || scale < kMinScale || scale > kMaxScale)
        return failure("invalid scale");
    // The parser works in place on a NUL-terminated copy.
    std::vector<char> text(svg_text.begin(), svg_text.end());
    text.push_back('\0');
    ImagePtr image(nsvgParse(text.data(), "px", 96.0f));
    if (!image) return failure("not a valid SVG");
    const float fw = scale * image->width;
    const float fh = scale * image->height;
    if (!std::isfinite(fw) || !std::isfinite(fh) || fw >= static_cast<float>(limits.max_side) + 1 ||
        fh >= static_cast<float>(limits.max_side) + 1)
        return failure("SVG image larger than the size limit");
    if (fw < 1.0f || fh < 1.0f) return failure("SVG image has no size at this scale");
    const auto width = static_cast<std::uint32_t>(fw);
    const auto height = static_cast<std::uint32_t>(fh);
    if (static_cast<std::uint64_t>(width) * height > limits.max_pixels)
        return failure("SVG image larger than the size limit");
    const std::string problem = check_geometry(*image, scale, fw, fh, limits);
    if (!problem.empty()) return failure("SVG " + problem);

    RasterizerPtr rasterizer(nsvgCreateRasterizer());
    if (!rasterizer) return failure("no SVG rasteriser");
    // The rasteriser sorts its edge array even for a shape that produced no edge (only
    // horizontal lines), which with no array yet passes null to qsort; give it one up front.
    rasterizer->edges = static_cast<NSVGedge*>(std::malloc(sizeof(NSVGedge) * 64));
    if (rasterizer->edges == nullptr) return failure("out of memory rasterising SVG");
    rasterizer->cedges = 64;
    SvgRaster out;
    out.image.width = width;
    out.image.height = height;
    out.image.pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    nsvgRasterize(rasterizer.get(), image.get(), 0.0f, 0.0f, scale, out.image.pixels.data(),
                  static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * 4));
    return out;
}

SvgRaster rasterize_svg_file(const std::string& path, float scale, const SvgLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failure("cannot open " + path);
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) return failure("cannot read " + path);
    if (static_cast<std::uint64_t>(size) > limits.max_file_bytes)
        return failure(path + ": SVG larger than the size limit");
    in.seekg(0, std::ios::beg);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (size > 0 && !in.read(text.data(), size)) return failure("cannot read " + path);
    SvgRaster r = rasterize_svg(text, scale, limits);
    if (!r.ok()) r.error = path + ": " + r.error;
    return r;
}

UserTexture load_svg_texture(backend::Backend& renderer, const char* path, float scale,
                             std::string* error) {
    auto fail = [&](std::string message) {
        if (error != nullptr) *error = std::move(message);
        return UserTexture{};
    };
    if (path == nullptr) return fail("no SVG path");
    const SvgRaster raster = rasterize_svg_file(path, scale);
    if (!raster.ok()) return fail(raster.error);
    const std::uint32_t id = renderer.register_texture(raster.image.pixels.data(),
                                                       raster.image.width, raster.image.height);
    if (id == 0) return fail(std::string(path) + ": the renderer refused the texture");
    return UserTexture{id, static_cast<float>(raster.image.width),
                       static_cast<float>(raster.image.height)};
}

void release_user_texture(backend::Backend& renderer, UserTexture& texture) {
    if (texture.id == 0) return;
    renderer.release_texture(static_cast<std::uint32_t>(texture.id));
    texture = UserTexture{};
}

}  // namespace zentra
