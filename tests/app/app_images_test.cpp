// The program's icon and logo: rasterised from the shipped SVG files and drawn as textures.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "resources.hpp"
#include "zentra/backend/null_renderer.hpp"
#include "zentra/core/context.hpp"
#include "zentra/frame_driver.hpp"
#include "zentra/user_texture.hpp"

namespace {

const std::string kResourceDir = std::string(VOSKEL_TEST_SOURCE_DIR) + "/../../app/resources";

std::array<int, 4> images_pixel(const zentra::Image& img, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
    return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2], img.pixels[i + 3]};
}

std::vector<zentra::paint::TexturedRect> images_drawn(const zentra::Context& ctx) {
    std::vector<zentra::paint::TexturedRect> out;
    for (const auto& c : ctx.draw_list().layer(0))
        if (const auto* t = std::get_if<zentra::paint::TexturedRect>(&c)) out.push_back(*t);
    return out;
}

// The shipped files rasterise to what they describe; with ZENTRA_KEEP_IMAGES set to a folder the
// pictures are also written there (PPM) for a look.
TEST(AppImages, ShippedSvgFilesRasterise) {
    const zentra::SvgRaster icon = zentra::rasterize_svg_file(kResourceDir + "/voskel_icon.svg", 4);
    ASSERT_TRUE(icon.ok()) << icon.error;
    EXPECT_EQ(icon.image.width, 256u);
    EXPECT_EQ(icon.image.height, 256u);
    struct Probe {
        std::uint32_t x, y;
        std::array<int, 4> rgba;
    } probes[] = {
        {21 * 4, 24 * 4, {0x39, 0xe8, 0x7c, 255}},  // green block
        {42 * 4, 18 * 4, {0x1a, 0xac, 0xb8, 255}},  // teal block
        {21 * 4, 45 * 4, {0x3a, 0xb8, 0xe8, 255}},  // blue block
        {8 * 4, 56 * 4, {0x0d, 0x0f, 0x0e, 255}},   // dark tile
        {0, 0, {0, 0, 0, 0}},                       // outside the rounded corner
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
        EXPECT_EQ(images_pixel(icon.image, p.x, p.y), p.rgba);
    }
    const zentra::SvgRaster logo = zentra::rasterize_svg_file(kResourceDir + "/voskel_logo.svg", 1);
    ASSERT_TRUE(logo.ok()) << logo.error;
    EXPECT_EQ(logo.image.width, 760u);
    EXPECT_EQ(logo.image.height, 181u);
    EXPECT_EQ(images_pixel(logo.image, 40, 60), (std::array<int, 4>{0x39, 0xe8, 0x7c, 255}));
    // The wordmark is text, which the rasteriser does not draw.
    EXPECT_EQ(images_pixel(logo.image, 400, 90)[3], 0);
    if (const char* keep = std::getenv("ZENTRA_KEEP_IMAGES")) {
        zentra::FrameDriver::write_ppm(icon.image, std::string(keep) + "/voskel_icon.ppm");
        zentra::FrameDriver::write_ppm(logo.image, std::string(keep) + "/voskel_logo.ppm");
    }
}

TEST(AppImages, DrawsTheMarkFittedAndLoadsOncePerRenderer) {
    zentra::backend::NullRenderer renderer(800, 600);
    voskel::AppImages images(kResourceDir);
    zentra::Context ctx;
    ctx.begin_frame(1);
    images.draw(ctx, &renderer, voskel::AppImages::Which::Logo, zentra::Rect(100, 100, 300, 150));
    images.draw(ctx, &renderer, voskel::AppImages::Which::Icon, zentra::Rect(0, 0, 20, 20));
    auto drawn = images_drawn(ctx);
    ctx.end_frame();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(renderer.texture_count(), 2u);
    // The logo's mark is square (its text is not drawn), so it fills the rect's height, centred.
    const zentra::paint::TexturedRect& logo = drawn[0];
    EXPECT_NEAR(logo.rect.height(), 50.0f, 0.5f);
    EXPECT_NEAR(logo.rect.width(), 50.0f, 1.0f);
    EXPECT_NEAR(logo.rect.center().x, 200.0f, 0.5f);
    EXPECT_LT(logo.uv_max.x, 0.25f);  // only the mark's part of the texture
    EXPECT_NEAR(drawn[1].rect.width(), 20.0f, 0.5f);

    // Later frames reuse the textures; drawing much larger makes a sharper one in place.
    ctx.begin_frame(2);
    images.draw(ctx, &renderer, voskel::AppImages::Which::Icon, zentra::Rect(0, 0, 20, 20));
    images.draw(ctx, &renderer, voskel::AppImages::Which::Icon, zentra::Rect(0, 0, 200, 200));
    ctx.end_frame();
    EXPECT_EQ(renderer.texture_count(), 2u);
    EXPECT_GE(images.texture(voskel::AppImages::Which::Icon).height, 400.0f);

    images.release();
    EXPECT_EQ(renderer.texture_count(), 0u);
}

TEST(AppImages, NothingWithoutARendererOrFiles) {
    zentra::backend::NullRenderer renderer(800, 600);
    voskel::AppImages missing("/nonexistent/voskel");
    voskel::AppImages shipped(kResourceDir);
    zentra::Context ctx;
    ctx.begin_frame(1);
    shipped.draw(ctx, nullptr, voskel::AppImages::Which::Icon, zentra::Rect(0, 0, 20, 20));
    missing.draw(ctx, &renderer, voskel::AppImages::Which::Icon, zentra::Rect(0, 0, 20, 20));
    missing.draw(ctx, &renderer, voskel::AppImages::Which::Icon, zentra::Rect(0, 0, 20, 20));
    EXPECT_TRUE(images_drawn(ctx).empty());
    ctx.end_frame();
    EXPECT_EQ(renderer.texture_count(), 0u);
}

}  // namespace
