// The per-pixel shadow and ring against their CPU reference forms, retained meshes and
// anti-aliased filled triangles, drawn through the WebGPU back end and read back (headless).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "support/gpu_env.hpp"
#include "zentra/paint/draw_list.hpp"
#include "zentra/paint/effects.hpp"
#include "zentra/render/mesh.hpp"
#include "zentra/render/vertex_generation.hpp"

namespace {

using namespace zentra;

class EffectsReadback : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        backend_ = gui_test::shared_backend(&error);
        if (backend_ == nullptr) GTEST_SKIP() << "no headless GPU back end: " << error;
    }

    // Renders the list the way render() does and reads the frame back.
    Image render_list(const paint::DrawList& list) {
        backend_->begin_frame();
        backend_->render(list);
        Image image;
        EXPECT_TRUE(backend_->capture_screenshot(image));
        backend_->end_frame();
        return image;
    }

    static int channel(const Image& img, int x, int y, int c) {
        return img.pixels[(static_cast<std::size_t>(y) * img.width + x) * 4 + c];
    }

    // Largest and mean difference of two images over the RGB channels.
    static std::pair<int, double> difference(const Image& a, const Image& b) {
        int worst = 0;
        double sum = 0;
        for (std::size_t i = 0; i < a.pixels.size(); ++i) {
            if (i % 4 == 3) continue;
            const int d = std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]));
            worst = std::max(worst, d);
            sum += d;
        }
        return {worst, sum / static_cast<double>(a.pixels.size() / 4 * 3)};
    }

    backend::WGPUBackend* backend_ = nullptr;
};

TEST_F(EffectsReadback, ShadowAndRingLookLikeTheirBlockReferences) {
    // The blocks sample the falloff once per max(2, blur / 4) pixels, so the allowed
    // difference grows with the blur.
    struct Case {
        const char* name;
        Rect rect;
        float corner;
        paint::ShadowStyle shadow;
        int worst;
        double mean;
    };
    paint::ShadowStyle card;  // blur 8, offset (0, 4), opacity 0.3
    paint::ShadowStyle focus;
    focus.blur = 8;
    focus.spread = 2;
    focus.offset_y = 0;
    focus.opacity = 0.5f;
    focus.color = Color(0.2f, 0.5f, 1.0f);
    paint::ShadowStyle wide;
    wide.blur = 24;
    wide.offset_x = 6;
    wide.offset_y = 10;
    wide.opacity = 0.6f;
    const Case cases[] = {
        {"card", Rect(100, 80, 400, 280), 6, card, 10, 0.5},
        {"focus glow", Rect(200, 200, 320, 236), 4, focus, 10, 0.5},
        {"wide blur", Rect(60, 60, 500, 400), 12, wide, 20, 1.5},
    };
    for (const Case& c : cases) {
        paint::DrawList sdf, blocks;
        for (paint::DrawList* l : {&sdf, &blocks})
            l->add_rect_filled(Rect(0, 0, 640, 480), Color(0.95f, 0.95f, 0.95f));
        paint::draw_shadow(sdf, c.rect, c.corner, c.shadow);
        paint::draw_shadow_blocks(blocks, c.rect, c.corner, c.shadow);
        EXPECT_LT(sdf.command_count() * 100, blocks.command_count()) << c.name;
        const Image a = render_list(sdf);
        const Image b = render_list(blocks);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        const auto [worst, mean] = difference(a, b);
        // The blocks are a coarse sampling of the same falloff: within a few levels.
        EXPECT_LE(worst, c.worst) << c.name;
        EXPECT_LT(mean, c.mean) << c.name;
        // And the shadow is really there: darker under the card's centre than far away.
        const int cx = static_cast<int>(c.rect.center().x),
                  cy = static_cast<int>(c.rect.center().y);
        EXPECT_LT(channel(a, cx, cy, 0), channel(a, 630, 470, 0) - 20) << c.name;
    }

    for (float time : {0.0f, 0.3f}) {
        // Whole-pixel rectangles: the reference's one-pixel blocks start at the rectangle's
        // corner, so elsewhere it is itself half a pixel off.
        paint::RingStyle ring;
        ring.width = 2;
        ring.gap = 2;
        ring.corner_radius = 4;
        ring.pulse = 0.2f;
        ring.color = Color(0.1f, 0.4f, 0.9f, 0.8f);
        paint::DrawList sdf, pixels;
        for (paint::DrawList* l : {&sdf, &pixels})
            l->add_rect_filled(Rect(0, 0, 640, 480), Color(1, 1, 1));
        paint::draw_sdf_ring(sdf, Rect(150, 100, 330, 137), ring, time);
        paint::draw_sdf_ring_pixels(pixels, Rect(150, 100, 330, 137), ring, time);
        const Image a = render_list(sdf);
        const Image b = render_list(pixels);
        const auto [worst, mean] = difference(a, b);
        EXPECT_LE(worst, 8) << time;
        EXPECT_LT(mean, 0.2) << time;
        EXPECT_LT(channel(a, 240, 97, 0), 100);  // on the ring, 3 px above the rectangle
    }
}

TEST_F(EffectsReadback, RetainedMeshDrawsWithItsPlacementAndSmoothEdges) {
    // A 10 x 10 square with a triangular notch, in mesh units.
    render::MeshData part{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 1, 2, 0, 2, 3}};
    const render::MeshId id = backend_->upload_mesh(part);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(backend_->upload_mesh({}), 0u);

    paint::DrawList list;
    list.add_rect_filled(Rect(0, 0, 640, 480), Color(1, 1, 1));
    // Scale 8 at (100, 100): covers (100..180) x (100..180); turned 30 degrees at (400, 200).
    const auto plain = render::placement_matrix({100, 100}, 0, 8);
    render::draw_mesh(list, id, plain, Color(1, 0, 0),
                      render::placed_bounds(render::mesh_bounds(part), plain));
    render::draw_mesh(list, id, render::placement_matrix({400, 200}, 0.5236f, 8), Color(0, 0, 1));
    Image img = render_list(list);
    EXPECT_GT(channel(img, 140, 140, 0), 240);
    EXPECT_LT(channel(img, 140, 140, 1), 15);
    EXPECT_GT(channel(img, 190, 140, 1), 240);  // outside: background
    // The left edge x = 100 falls on a pixel boundary: the pixel left of it is half covered at
    // most, the one right of it mostly covered.
    EXPECT_GT(channel(img, 99, 140, 1), 150);
    EXPECT_LT(channel(img, 100, 140, 1), 100);
    // The turned copy has partly covered pixels along its slanted edges.
    int partial = 0;
    for (int y = 200; y < 280; ++y)
        for (int x = 330; x < 410; ++x) {
            const int r = channel(img, x, y, 0);
            if (r > 40 && r < 215) ++partial;
        }
    EXPECT_GT(partial, 40);

    // Updated geometry shows on the next frame under the same id; a released mesh draws nothing.
    render::MeshData small{{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {0, 1, 2, 0, 2, 3}};
    EXPECT_TRUE(backend_->update_mesh(id, small));
    EXPECT_FALSE(backend_->update_mesh(id + 100, small));
    img = render_list(list);
    EXPECT_GT(channel(img, 105, 105, 0), 240);
    EXPECT_GT(channel(img, 140, 140, 1), 240);
    backend_->release_mesh(id);
    img = render_list(list);
    EXPECT_GT(channel(img, 105, 105, 1), 240);
}

TEST_F(EffectsReadback, LargeRoundedRectanglesMatchTheirDistanceField) {
    // Large panels draw their interior as a solid quad apart from the distance-field frame:
    // the seams must not show, and the edge must match the shape's own coverage. A wide and a
    // tall panel at fractional positions, checked against the distance at each pixel centre.
    struct Case {
        Rect rect;
        float radius;
    };
    for (const Case& c : {Case{Rect(100.3f, 80.6f, 520.7f, 200.2f), 12.0f},
                          Case{Rect(40.5f, 60.25f, 90.75f, 420.5f), 6.0f}}) {
        paint::DrawList list;
        list.add_rect_filled(Rect(0, 0, 640, 480), Color(1, 1, 1));
        list.add_rect_filled(c.rect, Color(0, 0, 0), c.radius);
        const Image img = render_list(list);
        const float cx = c.rect.center().x, cy = c.rect.center().y;
        const float hw = c.rect.width() / 2, hh = c.rect.height() / 2;
        int worst_edge = 0;
        for (int y = static_cast<int>(c.rect.min_y) - 3; y < c.rect.max_y + 3; ++y)
            for (int x = static_cast<int>(c.rect.min_x) - 3; x < c.rect.max_x + 3; ++x) {
                const float qx = std::fabs(x + 0.5f - cx) - hw + c.radius;
                const float qy = std::fabs(y + 0.5f - cy) - hh + c.radius;
                const float d = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) +
                                std::min(std::max(qx, qy), 0.0f) - c.radius;
                const int g = channel(img, x, y, 1);
                if (d < -1.5f) {
                    ASSERT_EQ(g, 0) << x << "," << y;  // inside: fully covered, no seam
                } else if (d > 1.5f) {
                    ASSERT_EQ(g, 255) << x << "," << y;
                } else {
                    const float expected = 255.0f * std::clamp(0.5f + d, 0.0f, 1.0f);
                    worst_edge = std::max(worst_edge, static_cast<int>(std::fabs(g - expected)));
                }
            }
        EXPECT_LE(worst_edge, 64);
    }
}

TEST_F(EffectsReadback, TightGlyphQuadsDrawTheSamePixelsAsWholeCells) {
    // Glyph quads leave out the margin of their atlas cell where the field gives no coverage:
    // drawn with whole cells, the text must look the same, at small and large sizes, in a
    // style face, rotated and sheared.
    const auto& fonts = backend_->font_set();
    if (fonts.GetFont(0) == nullptr) GTEST_SKIP() << "no font in slot 0";
    paint::DrawList list;
    list.add_rect_filled(Rect(0, 0, 640, 480), Color(0.15f, 0.16f, 0.18f));
    float y = 4;
    for (const float size : {9.0f, 11.0f, 13.0f, 16.0f, 24.0f, 40.0f, 72.0f}) {
        list.add_text({6.3f, y}, "Sheet 3 - 42 parts, gap 0.5 mm", Color(0.95f, 0.95f, 1), size);
        y += size * 1.25f;
    }
    list.add_text_mono({300, 20}, "G01 X12.5 Y-3", Color(1, 0.8f, 0.3f), 14);
    paint::Text turned;
    turned.pos = {420, 300};
    turned.text = "rotated";
    turned.length = 7;
    turned.color = Color(1, 1, 1);
    turned.size = 20;
    turned.rotation = 0.6f;
    turned.skew = 0.2f;
    list.add_command(turned);
    backend_->ensure_fonts_of(list);

    int w = 0, h = 0;
    backend_->get_size(&w, &h);
    auto draw = [&](bool tight, double* glyph_area) {
        render::DrawData data;
        render::VertexSource source{&fonts, static_cast<std::uint32_t>(w),
                                    static_cast<std::uint32_t>(h), 0};
        source.tight_glyphs = tight;
        render::generate_vertices_parallel(list, source, data);
        *glyph_area = 0;
        for (std::size_t i = 0; i + 2 < data.vertices.size(); i += 3) {
            const render::Vertex* v = &data.vertices[i];
            if (v[0].shape[3] != static_cast<float>(render::kShapeGlyph) ||
                !std::isfinite(v[0].position[0]))
                continue;
            *glyph_area +=
                std::fabs(
                    (v[1].position[0] - v[0].position[0]) * (v[2].position[1] - v[0].position[1]) -
                    (v[2].position[0] - v[0].position[0]) * (v[1].position[1] - v[0].position[1])) /
                2;
        }
        backend_->begin_frame();
        backend_->encode_frame(data.vertices, data.batches, {}, data.placements);
        Image image;
        EXPECT_TRUE(backend_->capture_screenshot(image));
        backend_->end_frame();
        return image;
    };
    // One frame first: on the software rasteriser the first frame of a list can differ from
    // the later ones by a level here and there.
    double whole_area = 0, tight_area = 0;
    draw(false, &whole_area);
    const Image whole = draw(false, &whole_area);
    const Image tight = draw(true, &tight_area);
    ASSERT_TRUE(whole.valid() && tight.valid());
    // Only rounding in the interpolated texture coordinates may differ, at steep edges.
    const auto [worst, mean] = difference(whole, tight);
    EXPECT_LE(worst, 4);
    EXPECT_LT(mean, 0.01);
    EXPECT_LT(tight_area, 0.8 * whole_area);
}

TEST_F(EffectsReadback, RetainedStrokeKeepsItsPixelWidthAtAnyZoom) {
    // The outline of a 10 x 10 square, stroked 2 pixels wide, at scale 8 and at scale 2.
    render::MeshData ring;
    ring.rings = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    ring.stroke_width = 2;
    const render::MeshId id = backend_->upload_mesh(ring);
    ASSERT_NE(id, 0u);
    paint::DrawList list;
    list.add_rect_filled(Rect(0, 0, 640, 480), Color(1, 1, 1));
    render::draw_mesh(list, id, render::placement_matrix({100, 100}, 0, 8), Color(0, 0, 0));
    render::draw_mesh(list, id, render::placement_matrix({300, 100}, 0, 2), Color(0, 0, 0));
    const Image img = render_list(list);
    for (int x0 : {100, 300}) {
        const int mid = x0 + (x0 == 100 ? 40 : 10);
        // The top side's centre line is y = 100: rows 99 and 100 covered, 97 and 102 clear.
        EXPECT_LT(channel(img, mid, 99, 1), 20) << x0;
        EXPECT_LT(channel(img, mid, 100, 1), 20) << x0;
        EXPECT_GT(channel(img, mid, 97, 1), 235) << x0;
        EXPECT_GT(channel(img, mid, 102, 1), 235) << x0;
        // Only the outline: the inside stays clear.
        EXPECT_GT(channel(img, mid, x0 == 100 ? 140 : 110, 1), 235) << x0;
    }
    // The corner is mitred: the pixel just outside both sides' centre lines is covered.
    EXPECT_LT(channel(img, 99, 99, 1), 20);
    backend_->release_mesh(id);
}

TEST_F(EffectsReadback, FilledTrianglesHaveSmoothEdges) {
    paint::DrawList list;
    list.add_rect_filled(Rect(0, 0, 640, 480), Color(1, 1, 1));
    list.add_tri_filled({100, 100}, {300, 140}, {120, 300}, Color(0, 0, 0));
    const Image img = render_list(list);
    int partial = 0;
    for (int y = 90; y < 310; ++y)
        for (int x = 90; x < 310; ++x) {
            const int g = channel(img, x, y, 1);
            if (g > 30 && g < 225) ++partial;
        }
    // About one partly covered pixel per pixel of outline (some 600 pixels long).
    EXPECT_GT(partial, 300);
    EXPECT_LT(channel(img, 150, 160, 1), 10);
}

}  // namespace
