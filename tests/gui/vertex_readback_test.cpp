// Generated vertices drawn by the headless back end and read back: the geometry rules meet the
// fragment stage.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/gpu_env.hpp"
#include "zentra/core/context.hpp"
#include "zentra/core/theme.hpp"
#include "zentra/render/vertex_generation.hpp"

namespace {

using namespace zentra;
using namespace zentra::paint;

// Draws lists of generated vertices through a headless GPU back end, copies the picture back to
// memory and compares chosen pixels with the colours they should have. Each test fills a DrawList,
// hands it to the fixture's draw, asserts that the image is valid and only then samples it. The
// back end is shared, so textures, buffer capacity and chunk size outlive a draw; tests either
// undo what they change or allow for what an earlier draw left.
struct Rgb {
    int r, g, b;
};

class VertexReadback : public ::testing::Test {
  protected:
    // A skip raised here also keeps the test body from running, so the tests may use backend_
    // without a null check.
    void SetUp() override {
        std::string error;
        backend_ = gui_test::shared_backend(&error);
        if (backend_ == nullptr) GTEST_SKIP() << "no headless GPU back end: " << error;
    }

    // Draws the list through vertex generation and the back end's encoder, reads it back.
    Image draw(const DrawList& list) {
        // The check on the next line is not fatal, since gtest's ASSERT macros cannot be used in a
        // function that returns a value. Callers therefore assert valid() again before they index
        // the pixels.
        Image image = gui_test::draw_and_read_back(*backend_, list);
        EXPECT_TRUE(image.valid());
        return image;
    }

    // Pixels are four bytes each in row order with no padding between rows: in an image 640 wide,
    // (2, 1) starts at byte (640 + 2) * 4 = 2568. The fourth byte is dropped. Coordinates are not
    // checked, so they must lie within the image.
    static Rgb at(const Image& img, std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (static_cast<std::size_t>(y) * img.width + x) * 4;
        return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]};
    }

    // Channels are ints, so the difference may go below zero before abs. The checks are not fatal,
    // and one call can report all three channels.
    static void expect_near(const Rgb& got, Rgb want, int tol, const char* what) {
        EXPECT_LE(std::abs(got.r - want.r), tol) << what << " r " << got.r;
        EXPECT_LE(std::abs(got.g - want.g), tol) << what << " g " << got.g;
        EXPECT_LE(std::abs(got.b - want.b), tol) << what << " b " << got.b;
    }

    backend::WGPUBackend* backend_ = nullptr;
};

// The colour expected wherever nothing was drawn.
constexpr Rgb kClear{26, 26, 31};
constexpr Rgb kRgbRed{255, 0, 0};

TEST_F(VertexReadback, SolidAndRoundedRectangles) {
    DrawList list;
    list.add_rect_filled(Rect(100, 100, 200, 150), Color(1, 0, 0));
    list.add_rect_filled(Rect(300, 100, 400, 150), Color(1, 0, 0), 20.0f);
    const Image img = draw(list);
    ASSERT_TRUE(img.valid());
    expect_near(at(img, 150, 125), kRgbRed, 2, "inside");
    expect_near(at(img, 99, 125), kClear, 2, "left of it");
    // With radius 20 the corner's arc is centred on (320, 120). The middle of this pixel, (301.5,
    // 101.5), is about 26 away, so it stays clear, while (350, 101) lies on the straight part of
    // the edge. Both are close to an edge, hence the wider tolerance.
    expect_near(at(img, 301, 101), kClear, 8, "rounded corner");
    expect_near(at(img, 350, 101), kRgbRed, 8, "top edge middle");
    expect_near(at(img, 350, 125), kRgbRed, 2, "rounded inside");
}

TEST_F(VertexReadback, TexturedQuadrantsAndUnregisteredTexture) {
    const std::uint8_t pixels[16] = {255, 0, 0,   255, 0,   255, 0, 255,   // red, green
                                     0,   0, 255, 255, 255, 255, 0, 255};  // blue, yellow
    const std::uint32_t id = backend_->register_texture(pixels, 2, 2);
    ASSERT_NE(id, 0u);
    DrawList list;
    // Two texels stretched over 100 pixels put their centres at 25 and 75 from the edge. The
    // samples at 125 and 175 sit there, where blending between neighbouring texels hardly shows.
    list.add_image(Rect(100, 100, 200, 200), id);
    list.add_image(Rect(300, 100, 350, 150), 999999, Color(0, 1, 0));  // not registered
    // The clip begins where the surface ends, so no pixel is left to draw to. WebGPU rejects a
    // scissor that reaches outside the attachment, so this also tests that such a clip does not
    // spoil the rest of the frame.
    list.push_clip_rect(Rect(640, 0, 700, 100), false);                // at x = width
    list.add_rect_filled(Rect(600, 0, 640, 100), Color(1, 0, 0));
    list.pop_clip_rect();
    const Image img = draw(list);
    // Released after the draw that samples it but before the assertion, which could return early
    // and leave the texture registered in the shared back end.
    backend_->release_texture(id);
    ASSERT_TRUE(img.valid());
    expect_near(at(img, 125, 125), {255, 0, 0}, 10, "top left");
    expect_near(at(img, 175, 125), {0, 255, 0}, 10, "top right");
    expect_near(at(img, 125, 175), {0, 0, 255}, 10, "bottom left");
    expect_near(at(img, 175, 175), {255, 255, 0}, 10, "bottom right");
    expect_near(at(img, 325, 125), {0, 255, 0}, 3, "white placeholder times the tint");
    expect_near(at(img, 620, 50), kClear, 2, "scissor past the right edge");
}

TEST_F(VertexReadback, VertexBufferGrowsToTwiceTheNeed) {
    DrawList list;
    // 25,000 vertices of solid rectangles (6 each), some over the surface.
    for (int i = 0; i < 25002 / 6; ++i) {
        const float x = static_cast<float>(i % 60) * 10;
        list.add_rect_filled(Rect(x, 300, x + 5, 305), Color(0, 0, 1));
    }
    // An earlier draw may already have grown the shared buffer. Growth is checked only when the
    // old capacity was too small: 4167 rectangles need 25002 vertices, and twice that is 50004.
    const std::uint64_t before = backend_->vertex_capacity();
    testing::internal::CaptureStdout();
    const Image img = draw(list);
    const std::string log = testing::internal::GetCapturedStdout();
    if (before < 25002) {
        EXPECT_NE(log.find("Vertex buffer created (capacity: 50004 vertices)"), std::string::npos)
            << log;
        EXPECT_EQ(backend_->vertex_capacity(), 50004u);
    }
    ASSERT_TRUE(img.valid());
    expect_near(at(img, 2, 302), {0, 0, 255}, 2, "first rectangle");
}

// A frame of more vertices than a buffer may hold (the device's largest is 256 MiB, some five
// million vertices) goes into several, and a batch that runs across two is drawn from both:
// here with buffers of 999 vertices, so that 600 rectangles of one batch need four.
TEST_F(VertexReadback, AFrameLargerThanOneBufferIsDrawnWhole) {
    // Restores the normal chunk size on every way out, including the early return of a failed
    // ASSERT, so later tests do not run with tiny buffers.
    struct ChunkScope {
        backend::WGPUBackend* b;
        ~ChunkScope() { b->set_vertex_chunk(backend::WGPUBackend::kVertexChunk); }
    } scope{backend_};
    backend_->set_vertex_chunk(999);
    DrawList list;
    // Thirty to a row, 20 apart and 10 wide, so none overlap and a lost one shows as background.
    // Rectangle 166 is column 16 of row 5, at (330, 110).
    const auto corner = [](int i) {
        return Vec2(10.0f + static_cast<float>(i % 30) * 20.0f,
                    10.0f + static_cast<float>(i / 30) * 20.0f);
    };
    for (int i = 0; i < 600; ++i) {
        const Vec2 c = corner(i);
        list.add_rect_filled(Rect(c.x, c.y, c.x + 10, c.y + 10), Color(0, 0, 1));
    }
    const Image img = draw(list);
    ASSERT_TRUE(img.valid());
    // The samples surround the buffer boundaries. Rectangle 166 has vertices 996 to 1001 and is
    // split at 999 between its two triangles; 333 begins exactly at 1998; 499 is split at 2997;
    // 599 is the last.
    for (const int i : {0, 165, 166, 167, 333, 499, 599}) {
        const Vec2 c = corner(i);
        expect_near(
            at(img, static_cast<std::uint32_t>(c.x + 5), static_cast<std::uint32_t>(c.y + 5)),
            {0, 0, 255}, 2, ("rectangle " + std::to_string(i)).c_str());
    }
    EXPECT_GE(backend_->vertex_capacity(), 3600u);
}

TEST_F(VertexReadback, ThemedFrameMatchesItsColours) {
    // Adds a half before truncating, which rounds to nearest: 0.5 becomes 128.
    auto to8 = [](const Color& c) {
        return Rgb{static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
                   static_cast<int>(c.b * 255 + 0.5f)};
    };
    for (std::size_t index : {4u, 12u}) {  // Nord, GitHub Light
        const Theme theme = theme_presets[index].factory();
        DrawList list;
        list.add_rect_filled(Rect(0, 0, 640, 480), theme.colors.window_bg);
        list.add_rect_filled(Rect(20, 20, 300, 200), theme.colors.panel_bg, 8.0f);
        list.add_rect_filled(Rect(40, 40, 160, 72), theme.colors.accent, 4.0f);
        // One pixel larger than the button on each side, so the row at y = 39 shows the border
        // colour and not the accent.
        list.add_rect_outline(Rect(39, 39, 161, 73), theme.colors.border, 1.0f);
        const Image img = draw(list);
        ASSERT_TRUE(img.valid());
        SCOPED_TRACE(theme_presets[index].name);
        expect_near(at(img, 500, 400), to8(theme.colors.window_bg), 2, "window");
        expect_near(at(img, 250, 150), to8(theme.colors.panel_bg), 2, "panel");
        expect_near(at(img, 100, 56), to8(theme.colors.accent), 2, "button");
        expect_near(at(img, 100, 39), to8(theme.colors.border), 2, "outline");
    }
}

TEST_F(VertexReadback, TextGlyphsLandInsideTheirBoxes) {
    const FontAtlas* font = backend_->font_set().GetFont(0);
    // The size is a divisor below, so a font without one is skipped too.
    if (font == nullptr || font->font_size <= 0) GTEST_SKIP() << "no font in slot 0";
    DrawList list;
    const float size = 40.0f;
    list.add_text({100, 300}, "HI", Color(1, 1, 1), size);
    const Image img = draw(list);
    ASSERT_TRUE(img.valid());
    const float scale = size / font->font_size;
    // Text is placed by its top, and y grows downwards: the baseline is the ascender below 300,
    // and bearing_y is added to it to find the top of a glyph.
    const float baseline = 300 + font->ascender * scale;
    // The ink of each glyph lies within its cell; nothing is drawn outside the text's cells.
    float pen = 100;
    int total_ink = 0;
    for (char c : {'H', 'I'}) {
        const Glyph& g = font->GetGlyph(static_cast<std::uint32_t>(c));
        const int x0 = static_cast<int>(pen + g.bearing_x * scale),
                  x1 = static_cast<int>(pen + (g.bearing_x + g.width) * scale);
        const int y0 = static_cast<int>(baseline + g.bearing_y * scale),
                  y1 = static_cast<int>(baseline + (g.bearing_y + g.height) * scale);
        int ink = 0;
        // Both ends are included because the box edges were truncated to whole pixels, and ink may
        // reach into the last one.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                if (at(img, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)).r > 200)
                    ++ink;
        EXPECT_GT(ink, 40) << c;
        total_ink += ink;
        pen += g.advance * scale;
    }
    int all_ink = 0;
    for (std::uint32_t y = 0; y < img.height; ++y)
        for (std::uint32_t x = 0; x < img.width; ++x)
            if (at(img, x, y).r > 200) ++all_ink;
    // Equal counts mean no bright pixel lies outside the two boxes. A bright pixel in both boxes
    // would be counted twice and fail this as well.
    EXPECT_EQ(all_ink, total_ink);
}

TEST_F(VertexReadback, TextMetricsOfTheRendererReachTheContext) {
    const FontAtlas* f = backend_->font_set().GetFont(0);
    if (f == nullptr || f->font_size <= 0) GTEST_SKIP() << "no font in slot 0";
    Context ctx;
    backend_->install_text_metrics(ctx);
    float sum = 0;
    for (char c = 'a'; c <= 'z'; ++c) sum += f->GetGlyphAdvance(static_cast<std::uint32_t>(c), 14);
    // The average is the plain mean of the advances of a to z at size 14.
    EXPECT_FLOAT_EQ(ctx.text_cache().average_char_width, sum / 26);
    EXPECT_FLOAT_EQ(ctx.text_cache().line_height_ratio, f->line_height / f->font_size);
    EXPECT_FLOAT_EQ(ctx.text_cache().measure("Hello", 28), f->MeasureTextWidth("Hello", 28));
    // The ascent callback takes the cache's own user value, so both must come from the same cache.
    EXPECT_FLOAT_EQ(ctx.text_cache().ascent(48, ctx.text_cache().user),
                    f->ascender * 48 / f->font_size);
    // Layout and renderer must agree on a width, or text would not fit the space measured for it.
    EXPECT_FLOAT_EQ(ctx.text_cache().measure("Hello", 28), backend_->measure_text("Hello", 28));
}

}  // namespace
