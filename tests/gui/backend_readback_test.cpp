// WebGPU back end, headless: known shapes drawn through the 2D pipeline and read back, the
// texture registry, shaders, profiler data, viewport changes and frame times.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gpu_env.hpp"
#include "zentra/paint/draw_command.hpp"
#include "zentra/paint/draw_list.hpp"

namespace {

using zentra::Image;
using zentra::backend::WGPUBackend;
using Vertex = WGPUBackend::Vertex;
using Batch = WGPUBackend::DrawBatch;

// Channels run from 0 to 1 and colour is not multiplied by alpha beforehand; the half-transparent
// white below is {1, 1, 1, 0.5}.
struct Rgba {
    float r, g, b, a;
};

// Two triangles covering [x0, x1] x [y0, y1]; uv runs from uv0 to uv1 over the quad.
void add_quad(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, Rgba c, float u0,
              float v0, float u1, float v1, const float shape[4], float depth = 0.5f) {
    // Builds one corner. Depth, colour and shape are the same at all corners, so only position and
    // uv vary across the quad.
    auto vertex = [&](float x, float y, float u, float v) {
        Vertex vx{};
        vx.position[0] = x;
        vx.position[1] = y;
        vx.position[2] = depth;
        vx.color[0] = c.r;
        vx.color[1] = c.g;
        vx.color[2] = c.b;
        vx.color[3] = c.a;
        vx.uv[0] = u;
        vx.uv[1] = v;
        for (int i = 0; i < 4; ++i) vx.shape[i] = shape[i];
        return vx;
    };
    // Corners run from top left through top right and bottom right to bottom left, with y pointing
    // down.
    const Vertex a = vertex(x0, y0, u0, v0), b = vertex(x1, y0, u1, v0),
                 cc = vertex(x1, y1, u1, v1), d = vertex(x0, y1, u0, v1);
    // Both triangles share the diagonal from a to cc. A quad is six vertices, so the second quad
    // of a list starts at vertex 6.
    out.insert(out.end(), {a, b, cc, a, cc, d});
}

// The last shape value selects the fragment rule: -1 here is a plain fill. The helpers and tests
// below use 0 for text, 1 for rounded rectangles, 2 for circles and 9 for textures.
void add_solid(std::vector<Vertex>& out, float x0, float y0, float x1, float y1, Rgba c) {
    const float shape[4] = {0, 0, 0, -1};
    add_quad(out, x0, y0, x1, y1, c, -1, -1, -1, -1, shape);
}

// The uv runs from -1 to 1 on both axes, so its length is 1 on the rim and about 1.41 at the
// quad's corners, which must stay clear.
void add_circle(std::vector<Vertex>& out, float cx, float cy, float r, Rgba c) {
    const float shape[4] = {1, 0, 0, 2};
    add_quad(out, cx - r, cy - r, cx + r, cy + r, c, -1, -1, 1, 1, shape);
}

void add_rounded_rect(std::vector<Vertex>& out, float x0, float y0, float x1, float y1,
                      float radius, Rgba c) {
    // Lengths are divided by the longer half-side. A 200 x 100 box with radius 30 has hw 100, hh
    // 50 and m 100, giving shape {1, 0.5, 0.3, 1} and uv of ±1 by ±0.5. The box must not be empty,
    // since m would then be 0.
    const float hw = (x1 - x0) / 2, hh = (y1 - y0) / 2, m = std::max(hw, hh);
    const float shape[4] = {hw / m, hh / m, radius / m, 1};
    add_quad(out, x0, y0, x1, y1, c, -hw / m, -hh / m, hw / m, hh / m, shape);
}

// The coordinates must lie inside the image.
std::array<int, 4> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
    // Rows are packed without padding, four bytes a pixel. At width 640, pixel (35, 35) starts at
    // byte (35 * 640 + 35) * 4 = 89740.
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
}

// Compares red, green and blue one by one and leaves alpha out. The tolerance takes up rounding in
// blending and in the 8-bit target.
bool near(const std::array<int, 4>& p, int r, int g, int b, int tolerance = 2) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
}

// Draws the vertices as one batch (texture id) and reads the frame back.
Image draw_and_read(WGPUBackend& backend, const std::vector<Vertex>& vertices,
                    std::vector<Batch> batches = {}) {
    // Without batches, one batch covers all vertices and keeps the default texture id. With
    // batches given, only the ranges they name are drawn.
    if (batches.empty()) {
        Batch all;
        all.vertex_count = static_cast<std::uint32_t>(vertices.size());
        batches.push_back(all);
    }
    Image image;
    backend.begin_frame();
    backend.encode_frame(vertices, batches);
    // The capture has to come before end_frame, since it fails outside a frame. EXPECT is used
    // because ASSERT cannot return from a function with a result; callers check image.valid()
    // instead.
    EXPECT_TRUE(backend.capture_screenshot(image));
    backend.end_frame();
    return image;
}

// A missing back end is recorded as a failure, not a skip. The caller gets null and has to return
// at once.
WGPUBackend* backend_or_skip() {
    std::string error;
    WGPUBackend* b = gui_test::shared_backend(&error);
    EXPECT_NE(b, nullptr) << error;
    return b;
}

TEST(BackendReadback, KnownShapesLandOnTheirPixels) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    // The back end is shared between tests, so errors are compared with the count at the start and
    // not with zero.
    const std::uint32_t errors_before = b->error_count();
    std::vector<Vertex> v;
    add_solid(v, 10, 10, 60, 60, {1, 0, 0, 1});
    add_circle(v, 200, 100, 40, {0, 1, 0, 1});
    add_rounded_rect(v, 300, 50, 500, 150, 30, {0, 0, 1, 1});
    add_solid(v, 100, 300, 200, 400, {1, 1, 1, 0.5f});  // half-transparent white over the clear
    const Image image = draw_and_read(*b, v);
    ASSERT_TRUE(image.valid());

    struct Probe {
        std::uint32_t x, y;
        int r, g, b;
        const char* what;
    };
    // The edge probes follow from distances. (163, 63) is 37 pixels off the circle's centre on
    // both axes, about 52 away against a radius of 40. (302, 52) is about 40 from the corner arc's
    // centre (330, 80), whose radius is 30. The blend is half of 255 plus half of 26, about 141.
    const Probe probes[] = {
        {35, 35, 255, 0, 0, "solid quad centre"},
        {9, 35, 26, 26, 31, "left of the solid quad"},
        {60, 35, 26, 26, 31, "right edge is exclusive"},
        {200, 100, 0, 255, 0, "circle centre"},
        {200, 65, 0, 255, 0, "inside the circle near its top"},
        {163, 63, 26, 26, 31, "circle's bounding-box corner is outside"},
        {400, 100, 0, 0, 255, "rounded rectangle centre"},
        {302, 52, 26, 26, 31, "rounded-off corner"},
        {330, 100, 0, 0, 255, "rounded rectangle near its left edge"},
        {150, 350, 141, 141, 143, "half-transparent white blends with the clear colour"},
        {600, 400, 26, 26, 31, "background"},
    };
    for (const Probe& p : probes) {
        const auto px = pixel(image, p.x, p.y);
        EXPECT_TRUE(near(px, p.r, p.g, p.b, 3)) << p.what << " at (" << p.x << "," << p.y
                                                << "): " << px[0] << "," << px[1] << "," << px[2];
    }
    EXPECT_EQ(b->error_count(), errors_before);
}

// A smaller depth is nearer. The rounds switch between two depths and one on the same back end, so
// state kept wrongly from one frame would show in the next.
TEST(BackendReadback, DepthDecidesOnlyWhereGeometryLiesAtSeveralDepths) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    const float solid[4] = {0, 0, 0, -1};
    // Red first, nearer; blue later over all of it, farther: red stays where they overlap. With
    // both at one depth the later blue covers it, and a second frame still sees the depth
    // test although its pipelines were made for the frame before.
    for (const bool nearer_first : {true, false, true}) {
        std::vector<Vertex> v;
        add_quad(v, 10, 10, 60, 60, {1, 0, 0, 1}, -1, -1, -1, -1, solid,
                 nearer_first ? 0.3f : 0.9f);
        add_quad(v, 0, 0, 100, 100, {0, 0, 1, 1}, -1, -1, -1, -1, solid, 0.9f);
        const Image image = draw_and_read(*b, v);
        ASSERT_TRUE(image.valid());
        // This pixel lies in both quads, so it shows which of them won.
        EXPECT_TRUE(nearer_first ? near(pixel(image, 35, 35), 255, 0, 0)
                                 : near(pixel(image, 35, 35), 0, 0, 255));
        // Lies in the blue quad only, which proves that blue was drawn even in the rounds where it
        // loses the overlap.
        EXPECT_TRUE(near(pixel(image, 80, 80), 0, 0, 255));
    }
}

TEST(BackendReadback, RegisteredTexturesDrawAndIdsNeverRepeat) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    const std::uint32_t errors_before = b->error_count();
    // Four RGBA texels of one colour, so filtering and the exact uv cannot change the result.
    const std::vector<std::uint8_t> orange = {255, 128, 0, 255, 255, 128, 0, 255,
                                              255, 128, 0, 255, 255, 128, 0, 255};
    // Id 0 means that nothing was registered: missing pixels and a zero width or height are all
    // refused.
    EXPECT_EQ(b->register_texture(nullptr, 4, 4), 0u);
    EXPECT_EQ(b->register_texture(orange.data(), 0, 4), 0u);
    EXPECT_EQ(b->register_texture(orange.data(), 2, 0), 0u);

    const std::uint32_t first = b->register_texture(orange.data(), 2, 2);
    const std::uint32_t second = b->register_texture(orange.data(), 2, 2);
    ASSERT_GE(first, 1u);
    // Equal pixels still get an id of their own; registrations are not shared.
    EXPECT_EQ(second, first + 1);
    b->release_texture(first);
    b->release_texture(first);  // unknown now: ignored
    const std::uint32_t third = b->register_texture(orange.data(), 2, 2);
    // The released id is not handed out again, so an old id kept by a caller cannot reach a newer
    // texture.
    EXPECT_EQ(third, second + 1);

    // A textured quad shows the texture times the tint; an unknown id draws with the white
    // placeholder, so the tint shows unchanged.
    std::vector<Vertex> v;
    // Code 9 samples the batch's texture, with uv from 0 to 1 over the quad.
    const float tex_shape[4] = {0, 0, 0, 9};
    add_quad(v, 20, 20, 120, 120, {1, 1, 1, 1}, 0, 0, 1, 1, tex_shape);
    add_quad(v, 200, 20, 300, 120, {0.2f, 0.4f, 1, 1}, 0, 0, 1, 1, tex_shape);
    Batch textured;
    textured.vertex_count = 6;
    textured.texture_id = third;
    Batch unknown;
    // The second quad's six vertices follow the first quad's, so each batch draws one quad with
    // its own texture.
    unknown.first_vertex = 6;
    unknown.vertex_count = 6;
    unknown.texture_id = 999999;
    const Image image = draw_and_read(*b, v, {textured, unknown});
    ASSERT_TRUE(image.valid());
    EXPECT_TRUE(near(pixel(image, 70, 70), 255, 128, 0, 3));
    // The tint alone, in bytes: 0.2 * 255 = 51, 0.4 * 255 = 102 and 1 * 255 = 255.
    EXPECT_TRUE(near(pixel(image, 250, 70), 51, 102, 255, 3));

    // replace_texture releases its previous texture; releasing the remembered id by hand
    // makes release_replaced_texture a no-op.
    const std::uint32_t r1 = b->replace_texture(orange.data(), 2, 2);
    const std::uint32_t r2 = b->replace_texture(orange.data(), 2, 2);
    EXPECT_EQ(r2, r1 + 1);
    b->release_texture(r2);
    b->release_replaced_texture();
    // The next id is still r2 + 1: neither the release by hand nor the one with nothing to do used
    // up a number.
    EXPECT_EQ(b->replace_texture(orange.data(), 2, 2), r2 + 1);
    b->release_replaced_texture();
    // The first texture is already gone; these two are released so that the shared back end does
    // not carry them into later tests.
    b->release_texture(second);
    b->release_texture(third);
    EXPECT_EQ(b->error_count(), errors_before);
}

TEST(BackendReadback, TextGlyphFromTheFontArray) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    const zentra::paint::FontAtlas* font = b->font_set().GetFont(0);
    ASSERT_NE(font, nullptr);
    const zentra::paint::Glyph& g = font->GetGlyph('H');
    // The glyph cell drawn at twice the atlas size.
    const float s = 2.0f, x0 = 100, y0 = 100;
    // Width and height are in atlas pixels, so the scale of 2 turns them directly into screen
    // pixels.
    const float x1 = x0 + g.width * s, y1 = y0 + g.height * s;
    std::vector<Vertex> v;
    // For text, code 0, the first value is the texture-array layer that holds the glyph's page.
    // Its uv is not negative; code 0 with negative uv is a plain fill.
    const float text_shape[4] = {static_cast<float>(b->font_set().GetLayerIndex(0)), 0, 0, 0};
    add_quad(v, x0, y0, x1, y1, {1, 1, 0, 1}, g.uv_x0, g.uv_y0, g.uv_x1, g.uv_y1, text_shape);
    const Image image = draw_and_read(*b, v);
    ASSERT_TRUE(image.valid());
    int lit = 0, total = 0;
    for (std::uint32_t y = static_cast<std::uint32_t>(y0); y < static_cast<std::uint32_t>(y1);
         ++y) {
        for (std::uint32_t x = static_cast<std::uint32_t>(x0); x < static_cast<std::uint32_t>(x1);
             ++x) {
            ++total;
            // Counts nearly full yellow only; most softened edge pixels fall outside the tolerance
            // of 40.
            if (near(pixel(image, x, y), 255, 255, 0, 40)) ++lit;
        }
    }
    // An 'H' covers a good part of its cell, never all of it (the margin stays clear).
    EXPECT_GT(lit, total / 8) << lit << " of " << total;
    // The upper bound catches a cell filled solid, which would pass the lower bound.
    EXPECT_LT(lit, total * 3 / 4) << lit << " of " << total;
    // The middle of the crossbar is inked, the middle of the top counter is not.
    const float cx = (x0 + x1) / 2;
    EXPECT_TRUE(near(
        pixel(image, static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>((y0 + y1) / 2)),
        255, 255, 0, 40));
    // A quarter of the way down lies between the two stems and above the crossbar, where the
    // background must show through.
    EXPECT_TRUE(near(pixel(image, static_cast<std::uint32_t>(cx),
                           static_cast<std::uint32_t>(y0 + (y1 - y0) * 0.25f)),
                     26, 26, 31, 40));
}

TEST(BackendReadback, ShadersCompileCleanAndProfilerWithoutTimestamps) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    // check_shader returns the messages as text, empty when the source compiles. The broken source
    // further down shows that errors do reach that text.
    EXPECT_EQ(b->check_shader("ui_primitive_shader", zentra::backend::kUiShaderSource), "");
    EXPECT_EQ(b->check_shader("mesh3d_shader", zentra::backend::kMeshShaderSource), "");
    EXPECT_NE(b->check_shader("broken", "fn oops( {"), "");

    // The data pointer is null while the profiler is off, before it is enabled and again after it
    // is disabled.
    EXPECT_EQ(b->get_gpu_profiler_data(), nullptr);
    b->set_gpu_profiler_enabled(true);
    const zentra::backend::GpuProfilerData* data = b->get_gpu_profiler_data();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->timings.size(), 128u);
    EXPECT_EQ(data->adapter_name, b->get_adapter_name());
    // Runs a whole frame with the profiler on, so that its work at both ends of the frame is
    // exercised even without timestamp support.
    zentra::paint::DrawList list;
    b->begin_frame();
    b->render(list);
    b->end_frame();
    if (!data->timestamps_supported) {
        EXPECT_EQ(data->entry_count, 0u);
    }
    b->set_gpu_profiler_enabled(false);
    EXPECT_EQ(b->get_gpu_profiler_data(), nullptr);

    // No frame is open here, so the capture must fail and leave the image alone. The width of 7 is
    // a marker that would be lost if it were written to.
    Image untouched;
    untouched.width = 7;
    EXPECT_FALSE(b->capture_screenshot(untouched));
    EXPECT_EQ(untouched.width, 7u);
}

TEST(BackendReadback, ViewportResizesBetweenAndAfterFrames) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    const std::uint32_t errors_before = b->error_count();
    b->set_viewport(5, 5, 320, 200);
    int w = 0, h = 0;
    b->get_size(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    std::vector<Vertex> v;
    // Fills the last 20 x 20 pixels of the new size. Red at (319, 199), the very last pixel, shows
    // that positions are mapped with 320 x 200 and not with the old size.
    add_solid(v, 300, 180, 320, 200, {1, 0, 0, 1});
    Image image = draw_and_read(*b, v);
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.width, 320u);
    EXPECT_TRUE(near(pixel(image, 319, 199), 255, 0, 0));

    // During a frame the new size waits for the next begin_frame; zero sizes are ignored.
    b->begin_frame();
    b->set_viewport(0, 0, 640, 480);
    // The zero width must be ignored without cancelling the 640 x 480 request that is already
    // waiting.
    b->set_viewport(0, 0, 0, 480);
    b->get_size(&w, &h);
    EXPECT_EQ(w, 320);
    b->end_frame();
    b->begin_frame();
    b->get_size(&w, &h);
    // The waiting size has taken effect. It also restores the 640 x 480 that other tests on the
    // shared back end count on for their pixel positions.
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    b->end_frame();
    EXPECT_EQ(b->error_count(), errors_before);
}

// Frame times of an empty frame and of 10,000 rounded rectangles (figures for the report, not
// limits).
TEST(BackendReadback, FrameTimes) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    const std::uint32_t errors_before = b->error_count();
    std::vector<Vertex> many;
    // 10,000 quads of six vertices each.
    many.reserve(60000);
    for (int i = 0; i < 10000; ++i) {
        // The remainders spread the rectangles and keep them in the frame: x is at most 599 and y
        // at most 439, so the far corners reach 629 and 459.
        const float x = static_cast<float>((i * 37) % 600), y = static_cast<float>((i * 53) % 440);
        add_rounded_rect(many, x, y, x + 30, y + 20, 4, {0.2f, 0.6f, 0.9f, 0.8f});
    }
    // Returns the mean wall-clock time of a frame in milliseconds, from begin_frame through
    // end_frame. The frame count must be at least 1, as it is the divisor.
    auto time_frames = [&](const std::vector<Vertex>& v, int frames) {
        Batch all;
        all.vertex_count = static_cast<std::uint32_t>(v.size());
        const std::vector<Batch> batches = {all};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            b->begin_frame();
            // An empty frame passes no batches at all instead of one batch of zero vertices.
            b->encode_frame(v, v.empty() ? std::vector<Batch>{} : batches);
            b->end_frame();
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count() /
               frames;
    };
    // Warm-up frames whose time is thrown away, so that first-use costs stay out of the figure.
    time_frames({}, 2);
    const double empty_ms = time_frames({}, 10);
    time_frames(many, 1);  // grows the vertex buffer
    const double many_ms = time_frames(many, 1);
    std::printf("frame time (640x480, %s): empty %.2f ms, 10000 rectangles %.2f ms\n",
                b->get_adapter_name(), empty_ms, many_ms);
    // Greater than 59,999, so the buffer has room for all 60,000 vertices.
    EXPECT_GT(b->vertex_capacity(), 60000u - 1);

    // The same through the draw list: generation, upload, drawing.
    zentra::paint::DrawList empty_list, rect_list;
    // The same positions, sizes and colours as above, so the two printed figures can be compared.
    for (int i = 0; i < 10000; ++i) {
        const float x = static_cast<float>((i * 37) % 600), y = static_cast<float>((i * 53) % 440);
        rect_list.add_rect_filled(zentra::Rect(x, y, x + 30, y + 20),
                                  zentra::Color(0.2f, 0.6f, 0.9f, 0.8f), 4);
    }
    // Differs from time_frames in calling render, so turning commands into vertices is part of the
    // measured time.
    auto time_lists = [&](const zentra::paint::DrawList& list, int frames) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            b->begin_frame();
            b->render(list);
            b->end_frame();
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count() /
               frames;
    };
    time_lists(empty_list, 2);
    const double empty_list_ms = time_lists(empty_list, 10);
    const double rect_list_ms = time_lists(rect_list, 1);
    std::printf("draw-list frame time (640x480): empty %.2f ms, 10000 rounded rectangles %.2f ms\n",
                empty_list_ms, rect_list_ms);
    EXPECT_EQ(b->error_count(), errors_before);
}

}  // namespace

namespace {

// Lays text out from the atlas of slot 0 (pen, bearings, kerning) as glyph quads.
void add_text(std::vector<Vertex>& out, const WGPUBackend& b, const char* text, float x,
              float baseline, float size, Rgba colour) {
    // Slot 0 must hold a font; the pointer is used without a check.
    const zentra::paint::FontAtlas* font = b.font_set().GetFont(0);
    // Turns atlas units into pixels at the wanted size: with a 48-pixel atlas, size 24 gives 0.5.
    const float s = size / font->font_size;
    const float layer = static_cast<float>(b.font_set().GetLayerIndex(0));
    const float shape[4] = {layer, 0, 0, 0};
    std::uint32_t previous = 0;
    for (const char* p = text; *p; ++p) {
        // One byte is taken as one code point, so the text has to be plain ASCII.
        const auto cp = static_cast<std::uint32_t>(*p);
        // Kerning is asked for at the target size and so is not multiplied by s. The first glyph
        // has no previous one and gets none.
        if (previous) x += font->GetKerning(previous, cp, size);
        const zentra::paint::Glyph& g = font->GetGlyph(cp);
        // A glyph no wider than one atlas pixel gets no quad, but the pen still moves on by its
        // advance below.
        if (g.width > 1) {
            // The bearings lead from the pen to the cell's top left corner. With y down, a cell
            // that starts above the baseline has a negative bearing_y.
            const float x0 = x + g.bearing_x * s, y0 = baseline + g.bearing_y * s;
            // Depth 0.4 is nearer than add_quad's default of 0.5, so text stays above panels
            // whatever the drawing order.
            add_quad(out, x0, y0, x0 + g.width * s, y0 + g.height * s, colour, g.uv_x0, g.uv_y0,
                     g.uv_x1, g.uv_y1, shape, 0.4f);
        }
        x += g.advance * s;
        previous = cp;
    }
}

// Writes a binary PPM. The format has no alpha, so three of every four bytes are written. A file
// that cannot be opened is passed over silently, as the image is only an aid.
void write_ppm(const Image& image, const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%u %u\n255\n", image.width, image.height);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::fwrite(&image.pixels[i], 1, 3, f);
    std::fclose(f);
}

TEST(BackendReadback, TextRunSeparatesIntoGlyphs) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    std::vector<Vertex> v;
    // The backdrop and the panel after it share depth 0.5 in a frame that also has text at 0.4, so
    // the depth test must let equal depths pass for the panel to show.
    add_solid(v, 0, 0, 640, 480, {0.1f, 0.1f, 0.12f, 1});
    add_rounded_rect(v, 20, 20, 620, 200, 24, {0.16f, 0.2f, 0.3f, 1});
    add_text(v, *b, "NEST 42", 60, 130, 40, {1, 1, 1, 1});
    add_circle(v, 520, 110, 50, {0.9f, 0.5f, 0.1f, 1});
    add_text(v, *b, "Hello, WebGPU", 40, 300, 24, {0.6f, 0.9f, 0.6f, 1});
    add_text(v, *b, "small text 12px", 40, 360, 12, {0.9f, 0.9f, 0.9f, 1});
    if (std::getenv("ZENTRA_BIG")) add_text(v, *b, "AgW@%", 20, 470, 150, {1, 1, 1, 1});
    const Image image = draw_and_read(*b, v);
    ASSERT_TRUE(image.valid());
    // Saves the frame for viewing when the variable names a folder; the checks do not depend on
    // it.
    if (const char* dir = std::getenv("ZENTRA_SCREENSHOT_DIR"))
        write_ppm(image, std::string(dir) + "/readback.ppm");

    // "NEST 42" at 40 px: six inked glyphs, separated by clear columns, between x = 60 and the
    // circle.
    int groups = 0;
    bool in_glyph = false;
    // Stops at 460 because the circle's left edge is at 520 - 50 = 470 and its orange would count
    // as ink.
    for (std::uint32_t x = 50; x < 460; ++x) {
        bool ink = false;
        // White ink has red near 255 and the panel about 41. The loop ends at the first inked
        // pixel of a column.
        for (std::uint32_t y = 80; y < 140 && !ink; ++y) ink = pixel(image, x, y)[0] > 200;
        // Counts each change from a clear column to an inked one. The space only widens a gap,
        // while touching glyphs would lower the count and a broken glyph would raise it.
        if (ink && !in_glyph) ++groups;
        in_glyph = ink;
    }
    EXPECT_EQ(groups, 6);
    // Depth: the text (nearer) is drawn over the panel, the panel over the background.
    EXPECT_TRUE(near(pixel(image, 40, 180), 41, 51, 77, 3));
}

}  // namespace

namespace {

// A flat triangle mesh in clip space (identity matrices), lit by ambient light only, so that it
// shows its vertex colour.
zentra::paint::Mesh3D flat_triangle(float cx, float cy, float r, zentra::Color colour) {
    zentra::paint::Mesh3D mesh;
    const float xs[3] = {cx - r, cx + r, cx};
    // Clip space has y pointing up, so the base is at cy - r and the tip at cy + r.
    const float ys[3] = {cy - r, cy - r, cy + r};
    for (int i = 0; i < 3; ++i) {
        zentra::paint::Mesh3DVertex v;
        v.position[0] = xs[i];
        v.position[1] = ys[i];
        // Inside WebGPU's clip depth range of 0 to 1, so nothing is cut away.
        v.position[2] = 0.5f;
        v.normal[2] = 1.0f;
        v.color = colour;
        mesh.vertices.push_back(v);
    }
    mesh.indices = {0, 1, 2};
    // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4 x 4 matrix; this relies on the
    // other elements starting at zero.
    for (int i = 0; i < 4; ++i) mesh.mvp[i * 5] = mesh.model_view[i * 5] = 1.0f;
    mesh.camera_pos[2] = 5.0f;
    mesh.light_dir[2] = 1.0f;
    mesh.light_params[0] = 1.0f;  // ambient only
    mesh.light_params[3] = 1.0f;
    return mesh;
}

// Two meshes with different places and colours go into one frame. If they shared vertex or uniform
// storage, the later one's data would show up in both.
TEST(BackendReadback, EveryMeshDrawsItsOwnData) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    const std::uint32_t errors_before = b->error_count();
    zentra::paint::DrawList list;
    list.add_command(flat_triangle(-0.5f, 0.0f, 0.3f, zentra::Color(1, 0, 0, 1)));
    list.add_command(flat_triangle(0.5f, 0.0f, 0.3f, zentra::Color(0, 0, 1, 1)));
    zentra::paint::Mesh3D too_small = flat_triangle(0.0f, 0.6f, 0.2f, zentra::Color(0, 1, 0, 1));
    too_small.indices = {0, 1};  // not a triangle: not drawn
    list.add_command(too_small);
    Image image;
    b->begin_frame();
    b->render(list);
    ASSERT_TRUE(b->capture_screenshot(image));
    b->end_frame();
    ASSERT_TRUE(image.valid());
    // Clip (-0.5, -0.1) is pixel (160, 264) in a 640 x 480 frame; (0.5, -0.1) is (480, 264).
    EXPECT_TRUE(near(pixel(image, 160, 264), 255, 0, 0, 3));
    EXPECT_TRUE(near(pixel(image, 480, 264), 0, 0, 255, 3));
    // Clip (0, 0.6), the centre of the two-index mesh: y is (1 - 0.6) / 2 * 480 = 96. Green here
    // would mean that the mesh was drawn.
    EXPECT_TRUE(near(pixel(image, 320, 96), 26, 26, 31, 3));
    // Below both triangles, whose bases lie at clip y -0.3, which is pixel row 312.
    EXPECT_TRUE(near(pixel(image, 320, 400), 26, 26, 31, 3));
    EXPECT_EQ(b->error_count(), errors_before);
}

}  // namespace

namespace {

// One quad per shading rule of the fragment stage; uv spans [-1, 1] over a square of radius r
// (capsules: [-(hl + 1), hl + 1] x [-1, 1] over a wider quad).
TEST(BackendReadback, ShapeRulesOfTheFragmentStage) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    const std::uint32_t errors_before = b->error_count();
    std::vector<Vertex> v;
    const Rgba white{1, 1, 1, 1};
    // Adds a white square whose uv has length 1 at distance r from the centre. The first three
    // shape values mean something different for each code.
    auto square = [&](float cx, float cy, float r, float s0, float s1, float s2, float code) {
        const float shape[4] = {s0, s1, s2, code};
        add_quad(v, cx - r, cy - r, cx + r, cy + r, white, -1, -1, 1, 1, shape);
    };
    square(60, 60, 40, 1, 0.5f, 0, 4);               // ring, inner ratio 0.5
    square(160, 60, 40, 0, 0, 0, 5);                 // Gaussian splat
    square(260, 60, 40, 0.5f, 0.0f, 1.5707964f, 6);  // arc 0..pi/2 (y down: lower right)
    square(360, 60, 40, 2, 0.5f, 0, 8);              // point marker: cross, arm 0.5
    {
        // Capsule of half-length 3 radii, radius 10 px: quad 80 x 20 around (500, 60).
        const float shape[4] = {3, 0, 0, 3};
        // One uv unit is the radius: 8 units over 80 pixels make 10 pixels each. The straight part
        // runs from -3 to 3, and each rounded end adds one unit.
        add_quad(v, 460, 50, 540, 70, white, -4, -1, 4, 1, shape);
        // Dashed capsule, pattern 2 radii, dash ratio 0.5, radius 10 px, around (500, 160).
        const float dashed[4] = {3, 2, 0.5f, 7};
        // The pattern is 20 pixels long, with 10 of dash and then 10 of gap, counted from u = -3
        // at x = 470. So x = 475 is a quarter into the first pattern and x = 485 three quarters.
        add_quad(v, 460, 150, 540, 170, white, -4, -1, 4, 1, dashed);
    }
    {
        // Shape code 0 with negative uv: solid colour, not text.
        const float text_code[4] = {0, 0, 0, 0};
        add_quad(v, 20, 200, 80, 260, {0, 1, 1, 1}, -1, -1, -1, -1, text_code);
    }
    const Image image = draw_and_read(*b, v);
    ASSERT_TRUE(image.valid());

    // Ranges are used instead of exact colours because several of these shapes have soft edges.
    // The shapes are white, so red alone tells how much of a pixel is covered.
    struct Probe {
        std::uint32_t x, y;
        int min_red, max_red;  // brightness of the white shapes over the dark clear colour
        const char* what;
    };
    // Offsets are divided by the radius. The ring probe is 30 of 40 pixels out, 0.75, between the
    // hole at 0.5 and the rim at 1. The arc probe at (285, 85) is 25 right and 25 down, so about
    // 0.88 out at 45 degrees, inside the quarter turn.
    const Probe probes[] = {
        {60, 60, 0, 40, "ring hole"},
        {60, 90, 220, 255, "ring band (radius 0.75)"},
        {160, 60, 240, 255, "splat centre"},
        {160, 96, 0, 60, "splat edge (t = 2.7)"},
        {285, 85, 220, 255, "arc band inside its angle"},
        {230, 30, 0, 40, "arc band outside its angle"},
        {260, 60, 0, 40, "arc centre"},
        {360, 60, 220, 255, "cross centre"},
        {390, 30, 0, 40, "cross corner"},
        {500, 60, 220, 255, "capsule middle"},
        {466, 60, 150, 255, "capsule rounded end"},
        {500, 52, 150, 255, "capsule near its top"},
        {500, 75, 0, 40, "below the capsule"},
        {475, 160, 220, 255, "dash (first quarter of the pattern)"},
        {485, 160, 0, 60, "gap (third quarter of the pattern)"},
    };
    for (const Probe& p : probes) {
        const int red = pixel(image, p.x, p.y)[0];
        EXPECT_GE(red, p.min_red) << p.what;
        EXPECT_LE(red, p.max_red) << p.what;
    }
    EXPECT_TRUE(near(pixel(image, 50, 230), 0, 255, 255, 3)) << "code 0 with negative uv";
    EXPECT_EQ(b->error_count(), errors_before);
}

}  // namespace

namespace {

// The whole path: draw-list commands through vertex generation, encoding and read-back.
TEST(BackendReadback, DrawListRendersThroughTheBackend) {
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    const std::uint32_t errors_before = b->error_count();
    zentra::paint::DrawList list;
    // The same panel, text and circle as in TextRunSeparatesIntoGlyphs, now as draw-list commands,
    // so the expected colours are the same. The rectangle is given by two corners, not by a corner
    // and a size.
    list.add_rect_filled(zentra::Rect(20, 20, 620, 200), zentra::Color(0.16f, 0.2f, 0.3f, 1), 24);
    list.add_text(zentra::Vec2(60, 90), "NEST 42", zentra::Color(1, 1, 1, 1), 40);
    list.add_circle_filled(zentra::Vec2(520, 110), 50, zentra::Color(0.9f, 0.5f, 0.1f, 1));
    Image image;
    b->begin_frame();
    b->render(list);
    ASSERT_TRUE(b->capture_screenshot(image));
    b->end_frame();
    ASSERT_TRUE(image.valid());
    if (const char* dir = std::getenv("ZENTRA_SCREENSHOT_DIR"))
        write_ppm(image, std::string(dir) + "/draw_list.ppm");

    EXPECT_TRUE(near(pixel(image, 40, 180), 41, 51, 77, 3)) << "panel";
    // The circle's colour in bytes: 0.9, 0.5 and 0.1 times 255 are about 230, 128 and 26.
    EXPECT_TRUE(near(pixel(image, 520, 110), 230, 128, 26, 3)) << "circle";
    EXPECT_TRUE(near(pixel(image, 5, 5), 26, 26, 31, 1)) << "background";
    // Six separate inked glyphs in the text's band.
    int groups = 0;
    bool in_glyph = false;
    for (std::uint32_t x = 50; x < 460; ++x) {
        bool ink = false;
        // Ink is judged by red above 200, as in the test with hand-made vertices. The orange
        // circle would pass too, so the columns end before it.
        for (std::uint32_t y = 70; y < 160 && !ink; ++y) ink = pixel(image, x, y)[0] > 200;
        if (ink && !in_glyph) ++groups;
        in_glyph = ink;
    }
    EXPECT_EQ(groups, 6);
    EXPECT_EQ(b->error_count(), errors_before);
}

}  // namespace

namespace {

// "NEST 42" drawn at 40 px is legible to an OCR engine.
TEST(BackendReadback, TextIsReadableByOcr) {
    if (!std::filesystem::exists("/usr/bin/tesseract")) GTEST_SKIP() << "tesseract not installed";
    WGPUBackend* b = backend_or_skip();
    if (!b) return;
    zentra::paint::DrawList list;
    list.add_text(zentra::Vec2(60, 200), "NEST 42", zentra::Color(1, 1, 1, 1), 40);
    Image image;
    b->begin_frame();
    b->render(list);
    ASSERT_TRUE(b->capture_screenshot(image));
    b->end_frame();
    ASSERT_TRUE(image.valid());
    // The process id keeps test processes running at the same time from writing to the same file.
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("zentra_ocr_" + std::to_string(::getpid()) + ".ppm"))
                                 .string();
    write_ppm(image, path);
    std::string text;
    // Mode 7 treats the image as a single line of text, and "stdout" makes the program print its
    // result. If the pipe cannot be opened, text stays empty and the last check fails.
    if (std::FILE* pipe = ::popen(
            ("OMP_THREAD_LIMIT=1 /usr/bin/tesseract '" + path + "' stdout --psm 7 2>/dev/null")
                .c_str(),
            "r")) {
        // A line longer than the buffer arrives in several pieces, which the loop joins.
        char buffer[256];
        while (std::fgets(buffer, sizeof(buffer), pipe)) text += buffer;
        ::pclose(pipe);
    }
    // Deleted before the check, so a failed recognition leaves no image behind.
    std::filesystem::remove(path);
    // Searches within the output, since the engine may add line ends or other characters around
    // the words.
    EXPECT_NE(text.find("NEST 42"), std::string::npos) << text;
}

}  // namespace
