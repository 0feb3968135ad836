/*
 * Finds files beside the running executable, asks fontconfig for the folder of an installed DejaVu
 * font, and turns two SVG files into textures drawn on demand. For the images, draw() is the way
 * in: it picks a slot, has load() fill it when its texture is missing or too small for the
 * requested size, and queues a textured rectangle. load() either fills the slot or sets its failed
 * flag, and draw() skips a failed slot until a change of renderer or release() resets it.
 * release() uses the stored renderer pointer, so it must run while that renderer lives.
 */
#include "resources.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/executable_dir.hpp"
#include "zentra/backend/backend.hpp"
#include "zentra/core/context.hpp"
#include "zentra/paint/draw_command.hpp"

namespace voskel {

std::optional<std::string> resource_path(const std::string& name) {
    const auto dir = platform::executable_dir();
    if (!dir) return std::nullopt;
    const auto path = *dir / name;
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a missing file and an
    // unreadable folder both end as nullopt.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return path.string();
}

std::optional<std::string> dejavu_font_dir() {
    // This configuration is separate from the process's current one and owned here, so it is
    // destroyed on the way out.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<std::string> dir;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        // The configuration always answers with some font: only a DejaVu one will do, since
        // the renderer loads the DejaVu family by file name.
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
            FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
            std::string_view(reinterpret_cast<const char*>(family)).find("DejaVu") !=
                std::string_view::npos) {
            // `file` points into the match, so the folder is copied out before the match is
            // destroyed.
            const std::filesystem::path path(reinterpret_cast<const char*>(file));
            dir = path.parent_path().string() + "/";
        }
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return dir;
}

namespace {

// Textures are rasterised at twice the drawn height (crisp on high-density screens and while the
// splash grows the logo a little) and made again only when drawn much larger.
constexpr float kImageOversample = 2.0f;
constexpr float kImageReloadFactor = 1.25f;

// The bounding box of the pixels with any opacity, in texture coordinates; the whole texture
// when nothing is drawn.
zentra::Rect image_drawn_part(const zentra::Image& image) {
    // The box starts inside out, so the first pixel with opacity sets all four sides; if none is
    // found it stays that way and the test after the loop returns the whole texture.
    std::uint32_t x0 = image.width, y0 = image.height, x1 = 0, y1 = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            if (image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3] != 0) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                // The far sides are exclusive: a single opaque column 3 in a width of 8 gives 3/8
                // to 4/8 rather than an empty box.
                x1 = std::max(x1, x + 1);
                y1 = std::max(y1, y + 1);
            }
    if (x1 <= x0 || y1 <= y0) return {0, 0, 1, 1};
    const auto w = static_cast<float>(image.width);
    const auto h = static_cast<float>(image.height);
    return {static_cast<float>(x0) / w, static_cast<float>(y0) / h, static_cast<float>(x1) / w,
            static_cast<float>(y1) / h};
}

}  // namespace

void AppImages::load(Slot& s, Which which, float pixel_height) {
    const char* name = which == Which::Icon ? "voskel_icon.svg" : "voskel_logo.svg";
    std::optional<std::string> path;
    if (folder_.empty())
        path = resource_path(name);
    else
        path = (std::filesystem::path(folder_) / name).string();
    if (!path) {
        std::fprintf(stderr, "voskel: %s not found beside the executable\n", name);
        s.failed = true;
        return;
    }
    // The natural size first (a small file, parsed twice), then the scale for the drawn height.
    const zentra::SvgRaster natural = zentra::rasterize_svg_file(*path, 1.0f);
    if (!natural.ok()) {
        std::fprintf(stderr, "voskel: %s\n", natural.error.c_str());
        s.failed = true;
        return;
    }
    const zentra::Rect part = image_drawn_part(natural.image);
    const float part_height = part.height() * static_cast<float>(natural.image.height);
    // With a natural height of 64 of which half is drawn, part_height is 32, and a request for 40
    // gives 40 * 2 / 32 = 2.5. The clamp bounds the raster for extreme requests.
    const float scale = std::clamp(pixel_height * kImageOversample / part_height, 0.05f, 16.0f);
    const zentra::SvgRaster raster = zentra::rasterize_svg_file(*path, scale);
    if (!raster.ok()) {
        std::fprintf(stderr, "voskel: %s\n", raster.error.c_str());
        s.failed = true;
        return;
    }
    const std::uint32_t id = renderer_->register_texture(raster.image.pixels.data(),
                                                         raster.image.width, raster.image.height);
    // The flag also stops draw() from rasterising the file again every frame.
    if (id == 0) {
        s.failed = true;
        return;
    }
    s.texture = {id, static_cast<float>(raster.image.width),
                 static_cast<float>(raster.image.height)};
    // Measured again on the final raster, since edge pixels fall differently at another scale.
    s.uv = image_drawn_part(raster.image);
    s.content_aspect = s.uv.width() * s.texture.width / (s.uv.height() * s.texture.height);
}

void AppImages::draw(zentra::Context& ctx, zentra::backend::Backend* renderer, Which which,
                     const zentra::Rect& rect, float alpha) {
    // Written as negated comparisons so that NaN is turned away as well.
    if (renderer == nullptr || !(alpha > 0.0f) || !(rect.width() > 0.0f) || !(rect.height() > 0.0f))
        return;
    if (renderer != renderer_) {
        // Textures of another renderer are gone with it.
        icon_ = Slot{};
        logo_ = Slot{};
        renderer_ = renderer;
    }
    Slot& s = slot(which);
    if (s.failed) return;
    const float drawn_height = std::min(rect.height(), rect.width() / s.content_aspect);
    const float loaded_height = s.texture.height * s.uv.height() / kImageOversample;
    if (!s.texture.is_valid() || drawn_height > loaded_height * kImageReloadFactor) {
        zentra::release_user_texture(*renderer_, s.texture);
        // The full height of rect is an upper bound of the drawn height, and usable before the
        // aspect is known.
        load(s, which, rect.height());
        if (!s.texture.is_valid()) return;
    }
    // Fit the drawn part into rect, centred, keeping its aspect.
    float w = rect.width();
    // For a 200 x 50 rect and an aspect of 2, h starts at 100, is cut to 50, w becomes 100 and the
    // image starts 50 from the left.
    float h = w / s.content_aspect;
    if (h > rect.height()) {
        h = rect.height();
        w = h * s.content_aspect;
    }
    const float x = rect.min_x + (rect.width() - w) / 2;
    const float y = rect.min_y + (rect.height() - h) / 2;
    zentra::paint::TexturedRect cmd;
    cmd.rect = zentra::Rect::from_xywh(x, y, w, h);
    cmd.texture_id = static_cast<std::uint32_t>(s.texture.id);
    cmd.uv_min = {s.uv.min_x, s.uv.min_y};
    cmd.uv_max = {s.uv.max_x, s.uv.max_y};
    cmd.tint = zentra::Color(1, 1, 1, std::min(alpha, 1.0f));
    ctx.draw_list().add_command(cmd);
}

void AppImages::release() {
    if (renderer_ != nullptr) {
        zentra::release_user_texture(*renderer_, icon_.texture);
        zentra::release_user_texture(*renderer_, logo_.texture);
    }
    icon_ = Slot{};
    logo_ = Slot{};
}

}  // namespace voskel
