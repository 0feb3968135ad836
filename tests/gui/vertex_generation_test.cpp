#include "zentra/render/vertex_generation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "zentra/core/context.hpp"
#include "zentra/paint/effects.hpp"
#include "zentra/render/mesh.hpp"

namespace {

using namespace zentra;
using namespace zentra::paint;
using zentra::render::CommandRun;
using zentra::render::DrawBatch;
using zentra::render::Vertex;
using zentra::render::VertexSource;

const char* const kDejaVuSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using Frame = render::DrawData;

Frame generate(const DrawList& list, VertexSource src = {nullptr, 800, 600, 0}) {
    Frame f;
    render::generate_vertices_parallel(list, src, f);
    return f;
}

std::vector<Vertex> one(const DrawCommand& cmd, const VertexSource& src = {}) {
    std::vector<Vertex> out;
    render::generate_command_vertices(cmd, src, out);
    return out;
}

// The font set shared by the text tests: DejaVu Sans in slot 0 at a small atlas size.
const FontSet* shared_fonts() {
    static std::unique_ptr<FontSet> fonts = [] {
        std::unique_ptr<FontSet> set;
        if (!std::filesystem::exists(kDejaVuSansPath)) return set;
        set = std::make_unique<FontSet>();
        if (!set->LoadSlot(0, kDejaVuSansPath, 24, 256)) set.reset();
        return set;
    }();
    return fonts.get();
}

TEST(VertexRuns, BatchesSplitByTextureAndClip) {
    DrawList list;
    EXPECT_TRUE(generate(list).vertices.empty());
    EXPECT_TRUE(generate(list).batches.empty());

    for (int i = 0; i < 10; ++i) list.add_rect_filled(Rect(i, 0, i + 5.0f, 5), Color(1, 0, 0));
    list.add_image(Rect(0, 0, 50, 50), 5);
    list.add_rect_filled(Rect(0, 0, 5, 5), Color(0, 1, 0));
    list.add_rect_filled(Rect(0, 0, 5, 5), Color(0, 0, 1));
    Frame f = generate(list);
    ASSERT_EQ(f.batches.size(), 3u);
    EXPECT_EQ(f.batches[0].vertex_count, 60u);
    EXPECT_EQ(f.batches[1].vertex_count, 6u);
    EXPECT_EQ(f.batches[2].vertex_count, 12u);
    EXPECT_EQ(f.batches[1].texture_id, 5u);
    EXPECT_EQ(f.batches[2].texture_id, 0u);
    EXPECT_EQ(f.batches[1].first_vertex, 60u);
    EXPECT_EQ(f.batches[2].first_vertex, 66u);
    EXPECT_EQ(f.vertices.size(), 78u);

    // Clip (10,10)-(110,60), then popped: scissor, then the whole surface.
    DrawList clip;
    clip.push_clip_rect(Rect(10, 10, 110, 60), false);
    clip.add_rect_filled(Rect(0, 0, 5, 5), Color());
    clip.pop_clip_rect();
    clip.add_rect_filled(Rect(0, 0, 5, 5), Color());
    f = generate(clip);
    ASSERT_EQ(f.batches.size(), 2u);
    EXPECT_TRUE(f.batches[0].has_scissor);
    EXPECT_EQ(f.batches[0].scissor_x, 10u);
    EXPECT_EQ(f.batches[0].scissor_y, 10u);
    EXPECT_EQ(f.batches[0].scissor_width, 100u);
    EXPECT_EQ(f.batches[0].scissor_height, 50u);
    EXPECT_FALSE(f.batches[1].has_scissor);
    EXPECT_EQ(f.batches[1].scissor_width, 800u);
    EXPECT_EQ(f.batches[1].scissor_height, 600u);
}

TEST(VertexRuns, ScissorEdgeCases) {
    struct Case {
        Rect clip;
        std::uint32_t x, y, w, h;
    };
    const std::vector<Case> cases = {
        {Rect(-20, -5, 30, 40), 0, 0, 50, 45},           // negative corner: size stays max - min
        {Rect(700, 500, 900, 700), 700, 500, 100, 100},  // limited to the surface
        {Rect(900, 10, 950, 20), 900, 10, 50, 10},       // beyond the surface: not limited here
        {Rect(10, 10, 5, 5), 10, 10, 0, 0},              // inverted: empty
        {Rect(1e30f, -1e30f, 3e30f, 1e30f), 4294967040u, 0, 4294967040u, 600},  // huge: clamped
    };
    for (const Case& c : cases) {
        std::vector<const DrawCommand*> cmds;
        DrawCommand set = SetClipRect{c.clip, false};
        DrawCommand rect = RectFilled{Rect(0, 0, 1, 1), Color()};
        cmds = {&set, &rect};
        const auto runs = render::split_runs(cmds, 800, 600);
        ASSERT_EQ(runs.size(), 1u);
        const DrawBatch& b = runs[0].batch;
        EXPECT_TRUE(b.has_scissor);
        EXPECT_EQ(b.scissor_x, c.x);
        EXPECT_EQ(b.scissor_y, c.y);
        EXPECT_EQ(b.scissor_width, c.w);
        EXPECT_EQ(b.scissor_height, c.h);
        EXPECT_EQ(runs[0].first, 1u);
    }

    // Nested clips: the pop returns to the outer rectangle (unlimited by the surface).
    DrawCommand outer = SetClipRect{Rect(700, 0, 1000, 100), false};
    DrawCommand inner = SetClipRect{Rect(10, 10, 20, 20), false};
    DrawCommand pop = PopClipRect{};
    DrawCommand rect = RectFilled{Rect(0, 0, 1, 1), Color()};
    DrawCommand blend = SetBlendMode{1};
    const auto runs =
        render::split_runs({&outer, &inner, &rect, &pop, &rect, &pop, &blend}, 800, 600);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].batch.scissor_width, 10u);
    EXPECT_EQ(runs[1].batch.scissor_x, 700u);
    EXPECT_EQ(runs[1].batch.scissor_width, 300u);
    EXPECT_FALSE(runs[2].batch.has_scissor);
    // A run of only a blend-mode command yields no batch.
    DrawList blends;
    blends.add_command(SetBlendMode{1});
    blends.add_command(PopBlendMode{});
    blends.add_command(Mesh3D{});
    EXPECT_TRUE(generate(blends).batches.empty());
}

TEST(VertexRuns, GpuTextureGetsItsOwnBatchWithItsView) {
    DrawList list;
    list.add_rect_filled(Rect(0, 0, 5, 5), Color());
    GpuTexture gpu;
    gpu.rect = Rect(0, 0, 10, 10);
    gpu.texture_view = reinterpret_cast<void*>(0x1234);
    list.add_command(gpu);
    GpuTexture no_view;
    no_view.rect = Rect(0, 0, 10, 10);
    list.add_command(no_view);
    Frame f = generate(list);
    ASSERT_EQ(f.batches.size(), 3u);
    EXPECT_EQ(f.batches[1].gpu_texture_view, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(f.batches[2].gpu_texture_view, nullptr);
    EXPECT_EQ(f.batches[1].family, render::ShadeFamily::Texture);
    EXPECT_EQ(f.vertices[6].uv[0], 0.0f);
    EXPECT_EQ(f.vertices[11].uv[0], 1.0f);
}

TEST(VertexShapes, VertexCountsAndShapeCodesPerKind) {
    struct Case {
        const char* name;
        DrawCommand cmd;
        std::size_t vertices;
        float code;
    };
    Polyline closed{{{0, 0}, {10, 0}, {10, 10}}, Color(), 2.0f, true};
    Polyline single{{{0, 0}}, Color(), 2.0f, false};
    Polyline with_short{{{0, 0}, {0.05f, 0}, {10, 0}}, Color(), 2.0f, false};
    LinesBatch odd{{{0, 0}, {10, 0}, {0, 5}, {10, 5}, {3, 3}}, Color(), 1.0f};
    TriBatch tris{{{0, 0}, {1, 0}, {0, 1}, {2, 2}, {3, 2}, {2, 3}, {9, 9}}, Color()};
    IndexedMesh mesh;
    mesh.vertices = {MeshVertex{0, 0, Color()}, MeshVertex{1, 0, Color()},
                     MeshVertex{0, 1, Color()}};
    mesh.indices = {0, 1, 7, 0};
    const std::vector<Case> cases = {
        {"rect 0.5", RectFilled{Rect(0, 0, 10, 10), Color(), 0.5f}, 6, -1},
        {"rect 0.6", RectFilled{Rect(0, 0, 10, 10), Color(), 0.6f}, 6, 1},
        {"outline", RectOutline{Rect(0, 0, 10, 10), Color(), 2.0f, 5.0f}, 24, -1},
        {"line", Line{{0, 0}, {10, 0}, Color(), 2.0f}, 6, 3},
        {"short line", Line{{0, 0}, {0.05f, 0}, Color(), 2.0f}, 0, 0},
        {"dashed", DashedLine{{0, 0}, {10, 0}, Color(), 2.0f, 3, 2, 1}, 6, 7},
        {"circle", CircleFilled{{5, 5}, 4, Color()}, 6, 2},
        {"ring", CircleOutline{{5, 5}, 4, Color(), 1}, 6, 4},
        {"tiny ring", CircleOutline{{5, 5}, 0.3f, Color(), 1}, 6, 2},
        {"arc", Arc{{5, 5}, 4, 0, 1, Color(), 1}, 6, 6},
        {"small arc", Arc{{5, 5}, 0.9f, 0, 1, Color(), 1}, 0, 0},
        {"tri (fill and a fringe on three edges)", TriFilled{{0, 0}, {1, 0}, {0, 1}, Color()}, 21,
         -1},
        {"tri gradient", TriGradient{{0, 0}, {1, 0}, {0, 1}, Color(), Color(), Color()}, 3, -1},
        {"closed polyline", closed, 18, 3},
        {"one point", single, 0, 0},
        {"short segment skipped", with_short, 6, 3},
        {"lines batch", odd, 12, 3},
        {"clip", SetClipRect{Rect(0, 0, 1, 1), false}, 0, 0},
        {"radial", RadialGrad{{0, 0}, 1, 5, Color(), Color(), 8, 3}, 144, -1},
        {"radial none", RadialGrad{{0, 0}, 1, 5, Color(), Color(), 0, 3}, 0, 0},
        {"linear", LinearGrad{Rect(0, 0, 10, 10), Color(), Color(), true, 4}, 24, -1},
        {"conical", ConicalGrad{{0, 0}, 5, 0, Color(), Color(), 12}, 36, -1},
        {"splat", GaussianSplat{{0, 0}, 2, 1, Color(), 2}, 6, 5},
        {"marker", PointMarker{{0, 0}, Color(), 10, 2, 1}, 6, 8},
        {"textured", TexturedRect{Rect(0, 0, 4, 4), 3, {0, 0}, {1, 1}, Color()}, 6, 9},
        {"quad",
         TexturedQuad{{0, 0}, {4, 0}, {4, 4}, {0, 4}, 3, {0, 0}, {1, 0}, {1, 1}, {0, 1}, Color()},
         6, 9},
        {"nine slice",
         Textured9Slice{Rect(0, 0, 60, 60), 3, 10, 10, 10, 10, {0, 0}, {1, 1}, Color()}, 54, 9},
        {"gpu", GpuTexture{Rect(0, 0, 4, 4), nullptr, Color()}, 6, 9},
        {"tri batch", tris, 42, -1},
        {"indexed mesh with a bad index draws nothing", mesh, 0, 0},
        {"mesh3d", Mesh3D{}, 0, 0},
    };
    for (const Case& c : cases) {
        const auto v = one(c.cmd);
        EXPECT_EQ(v.size(), c.vertices) << c.name;
        for (const Vertex& x : v) EXPECT_EQ(x.shape[3], c.code) << c.name;
    }
}

TEST(VertexShapes, GeometryOfTheMainKinds) {
    // Rounded rectangle: grown by 0.15 x the larger half extent, at most 2 pixels, uv relative
    // to the centre.
    auto v = one(RectFilled{Rect(0, 0, 40, 20), Color(1, 0, 0), 5.0f, 0.5f});
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].position[0], -2.0f);  // TL, e = min(0.15 x 20, 2)
    EXPECT_FLOAT_EQ(v[0].position[1], -2.0f);
    EXPECT_FLOAT_EQ(v[1].position[0], 42.0f);  // BR
    EXPECT_FLOAT_EQ(v[0].uv[0], -22.0f / 20.0f);
    EXPECT_FLOAT_EQ(one(RectFilled{Rect(0, 0, 4, 4), Color(), 1.0f})[0].position[0], -0.3f);
    EXPECT_FLOAT_EQ(v[0].shape[0], 1.0f);
    EXPECT_FLOAT_EQ(v[0].shape[1], 0.5f);
    EXPECT_FLOAT_EQ(v[0].shape[2], 0.25f);
    EXPECT_FLOAT_EQ(v[0].position[2], 0.5f);
    EXPECT_EQ(v[0].color[0], 1.0f);
    // A panel: a distance-field frame of four quads around a solid interior inset by the
    // radius and 1.5 pixels along its longer side and 1.5 pixels across.
    const auto panel = one(RectFilled{Rect(0, 0, 300, 100), Color(), 8.0f});
    ASSERT_EQ(panel.size(), 30u);
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(panel[i].shape[3], 1.0f) << i;
    EXPECT_EQ(panel[24].shape[3], -1.0f);
    EXPECT_FLOAT_EQ(panel[24].position[0], 9.5f);
    EXPECT_FLOAT_EQ(panel[24].position[1], 1.5f);
    // A row-high widget as wide keeps one distance-field quad: its interior would be a band
    // 13 pixels high.
    const auto row = one(RectFilled{Rect(0, 0, 300, 16), Color(), 4.0f});
    ASSERT_EQ(row.size(), 6u);
    EXPECT_EQ(row[0].shape[3], 1.0f);

    // Capsule of a horizontal line of length 10, thickness 4: R = 2, H = 7 x 1.1.
    v = one(Line{{0, 0}, {10, 0}, Color(), 4.0f, 0.25f});
    const float H = 7.0f * 1.1f;
    EXPECT_FLOAT_EQ(v[0].position[0], 5 - H);  // S+
    EXPECT_FLOAT_EQ(v[0].position[1], 2.2f);
    EXPECT_FLOAT_EQ(v[0].uv[0], -H / 2);
    EXPECT_FLOAT_EQ(v[0].uv[1], 1.1f);
    EXPECT_FLOAT_EQ(v[1].position[0], 5 + H);  // E-
    EXPECT_FLOAT_EQ(v[1].position[1], -2.2f);
    EXPECT_FLOAT_EQ(v[0].shape[0], 2.5f);
    EXPECT_FLOAT_EQ(v[0].position[2], 0.25f);

    // Dashed: pattern parameters, offset moves uv; a zero cycle is drawn solid.
    v = one(DashedLine{{0, 0}, {10, 0}, Color(), 4.0f, 3, 1, 2});
    EXPECT_FLOAT_EQ(v[0].uv[0], 1 - H / 2);
    EXPECT_FLOAT_EQ(v[0].shape[1], 2.0f);
    EXPECT_FLOAT_EQ(v[0].shape[2], 0.75f);
    v = one(DashedLine{{0, 0}, {10, 0}, Color(), 4.0f, 0, 0, 0});
    EXPECT_FALSE(std::isnan(v[0].shape[2]));

    // Tiny ring drawn as a filled circle of radius 0.5.
    v = one(CircleOutline{{5, 5}, 0.3f, Color(), 1});
    EXPECT_FLOAT_EQ(v[0].position[0], 5 - 0.55f);

    // Triangles in either winding: the fill is pulled in by half a pixel and the fringe's outer
    // corners lie half a pixel outside with alpha 0.
    for (const TriFilled& t : {TriFilled{{0, 0}, {0, 10}, {10, 0}, Color(1, 0, 0, 0.8f)},
                               TriFilled{{0, 0}, {10, 0}, {0, 10}, Color(1, 0, 0, 0.8f)}}) {
        v = one(t);
        ASSERT_EQ(v.size(), 21u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GT(v[i].position[0], 0.0f);
            EXPECT_GT(v[i].position[1], 0.0f);
            EXPECT_FLOAT_EQ(v[i].color[3], 0.8f);
        }
        float min_x = 1e9f;
        for (const Vertex& x : v) {
            min_x = std::min(min_x, x.position[0]);
            if (x.position[0] < 0.0f) {
                EXPECT_EQ(x.color[3], 0.0f);
            }
        }
        EXPECT_NEAR(min_x, -0.5f - 0.5f * std::sqrt(2.0f) + 0.5f, 0.6f);
    }

    // Nine-slice with borders 40 + 40 on a 60-wide rectangle: scaled by 0.75.
    v = one(Textured9Slice{Rect(0, 0, 60, 200), 3, 40, 40, 10, 10, {0, 0}, {1, 1}, Color()});
    EXPECT_FLOAT_EQ(v[2].position[0], 30.0f);      // TR of the first cell: x0 + 40 x 0.75
    EXPECT_FLOAT_EQ(v[6 + 2].position[0], 30.0f);  // middle cell starts and ends at 30
    EXPECT_FLOAT_EQ(v[2].uv[0], 0.333f);
    EXPECT_FLOAT_EQ(v[0].shape[0], 3.0f);

    // Splat colour scaled by the intensity, beyond 1.
    v = one(GaussianSplat{{0, 0}, 2, 1, Color(0.5f, 0.25f, 1, 0.5f), 3});
    EXPECT_FLOAT_EQ(v[0].color[0], 1.5f);
    EXPECT_FLOAT_EQ(v[0].color[3], 0.5f);
    EXPECT_FLOAT_EQ(v[0].position[0], -6.0f);

    // Linear gradient colours per strip edge.
    v = one(LinearGrad{Rect(0, 0, 10, 10), Color(0, 0, 0), Color(1, 1, 1), true, 2});
    EXPECT_FLOAT_EQ(v[0].color[0], 0.0f);
    EXPECT_FLOAT_EQ(v[2].color[0], 0.5f);
    EXPECT_FLOAT_EQ(v[2].position[0], 5.0f);
}

TEST(VertexText, GlyphQuadsAndSlotFallback) {
    const FontSet* fonts = shared_fonts();
    if (fonts == nullptr) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    VertexSource src{fonts, 800, 600, 0};
    src.tight_glyphs = false;  // whole atlas cells
    const char* hello = "Hi é";
    Text t;
    t.pos = {10, 20};
    t.text = hello;
    t.length = std::strlen(hello);
    t.size = 24;
    t.color = Color(0, 1, 0);
    const auto v = one(t, src);
    ASSERT_EQ(v.size(), 4u * 6u);  // every code point, the space included
    for (const Vertex& x : v) EXPECT_EQ(x.shape[3], 0.0f);
    const FontAtlas* f = fonts->GetFont(0);
    const Glyph& H = f->GetGlyph('H');
    EXPECT_FLOAT_EQ(v[0].position[0], 10 + H.bearing_x);
    EXPECT_FLOAT_EQ(v[0].position[1], 20 + f->ascender + H.bearing_y);
    EXPECT_FLOAT_EQ(v[0].uv[0], H.uv_x0);
    EXPECT_FLOAT_EQ(v[6].position[0], 10 + H.advance + f->GetGlyph('i').bearing_x);

    // Tight quads: every side of the cell pulled in by one margin, the texture coordinates
    // with it, around the same centre.
    const auto tight = one(t, VertexSource{fonts, 800, 600, 0});
    ASSERT_EQ(tight.size(), v.size());
    const float in = tight[0].position[0] - v[0].position[0];
    EXPECT_GT(in, 0.5f);
    EXPECT_NEAR(tight[0].position[1] - v[0].position[1], in, 1e-4f);
    EXPECT_NEAR(v[1].position[0] - tight[1].position[0], in, 1e-4f);  // bottom-right corner
    EXPECT_NEAR(v[1].position[1] - tight[1].position[1], in, 1e-4f);
    const float du = (H.uv_x1 - H.uv_x0) / (v[1].position[0] - v[0].position[0]) * in;
    EXPECT_NEAR(tight[0].uv[0], H.uv_x0 + du, 1e-5f);
    EXPECT_NEAR(tight[1].uv[0], H.uv_x1 - du, 1e-5f);

    // An empty slot falls back to slot 0's font and layer.
    Text mono = t;
    mono.font = 6;
    const auto w = one(mono, src);
    ASSERT_EQ(w.size(), v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(w[i].position[0], v[i].position[0]);
        EXPECT_EQ(w[i].shape[0], v[i].shape[0]);
    }
    // No fonts: nothing.
    EXPECT_TRUE(one(t, VertexSource{}).empty());

    // Rich text: a line feed returns the cursor and makes no quad.
    RichText rich;
    rich.pos = {10, 20};
    rich.runs = {TextRun{"ab\nc", 4, 0, 24, Color()}};
    const auto r = one(rich, src);
    ASSERT_EQ(r.size(), 18u);
    EXPECT_FLOAT_EQ(r[12].position[0], 10 + f->GetGlyph('c').bearing_x);
}

TEST(VertexText, AHugeLineStopsPastTheSurfacesRightEdge) {
    const FontSet* fonts = shared_fonts();
    if (fonts == nullptr) GTEST_SKIP() << "DejaVuSans.ttf not installed";
    const std::string huge(20000, 'y');
    struct Case {
        std::uint32_t surface_width;
        float x, rotation;
        bool every_glyph;
    };
    const Case cases[] = {
        {800, 10, 0.0f, false},   // drawn up to the edge, no further
        {800, 900, 0.0f, false},  // begins past the edge: nothing
        {0, 10, 0.0f, true},      // no surface size known
        {800, 10, 0.3f, true},    // turned text may come back into view
    };
    for (const Case& c : cases) {
        Text t;
        t.pos = {c.x, 20};
        t.text = huge.c_str();
        t.length = huge.size();
        t.size = 24;
        t.rotation = c.rotation;
        const auto v = one(t, VertexSource{fonts, c.surface_width, 600, 0});
        if (c.every_glyph) {
            EXPECT_EQ(v.size(), huge.size() * 6) << c.surface_width << " " << c.rotation;
            continue;
        }
        EXPECT_LT(v.size(), 200u * 6u) << c.x;
        if (c.x > static_cast<float>(c.surface_width)) {
            EXPECT_TRUE(v.empty());
            continue;
        }
        float reach = 0;
        for (const Vertex& x : v) reach = std::max(reach, x.position[0]);
        EXPECT_GE(reach, static_cast<float>(c.surface_width));  // the visible part is whole
    }
}

TEST(VertexParallel, SameVerticesWithOneAndEightThreads) {
    const FontSet* fonts = shared_fonts();
    DrawList list;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 500);
    for (int i = 0; i < 800; ++i) {
        switch (i % 8) {
            case 0:
                list.add_rect_filled(Rect(u(rng), u(rng), u(rng), u(rng)), Color(1, 0, 0),
                                     u(rng) / 50);
                break;
            case 1:
                list.add_line({u(rng), u(rng)}, {u(rng), u(rng)}, Color(0, 1, 0), 3);
                break;
            case 2:
                list.add_text({u(rng), u(rng)}, "text run", Color(), 14);
                break;
            case 3:
                list.add_circle_filled({u(rng), u(rng)}, u(rng) / 10, Color());
                break;
            case 4:
                list.add_image(Rect(0, 0, 10, 10), i % 3);
                break;
            case 5:
                list.push_clip_rect(Rect(u(rng), u(rng), 600, 600));
                break;
            case 6:
                list.pop_clip_rect();
                break;
            default:
                list.add_radial_gradient_rings({u(rng), u(rng)}, 2, 20, Color(), Color(1, 1, 1), 16,
                                               3);
                break;
        }
    }
    const Frame a = generate(list, {fonts, 800, 600, 1});
    const Frame b = generate(list, {fonts, 800, 600, 8});
    ASSERT_EQ(a.vertices.size(), b.vertices.size());
    EXPECT_EQ(std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(Vertex)),
              0);
    ASSERT_EQ(a.batches.size(), b.batches.size());
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < a.batches.size(); ++i) {
        EXPECT_EQ(a.batches[i].first_vertex, b.batches[i].first_vertex);
        EXPECT_EQ(a.batches[i].first_vertex, next);  // contiguous, in order
        EXPECT_EQ(a.batches[i].vertex_count % 3, 0u);
        next += a.batches[i].vertex_count;
    }
    EXPECT_EQ(next, a.vertices.size());
}

}  // namespace

namespace {

using zentra::render::ShadeFamily;

TEST(VertexBatches, FragmentPathsSplitAndNonOverlappingCommandsShareBatches) {
    const FontSet* fonts = shared_fonts();
    if (fonts == nullptr) GTEST_SKIP() << "DejaVu Sans not installed";
    // Ten widgets side by side, each a rounded background, a square border and a label:
    // three fragment paths, interleaved, but no widget overlaps another.
    DrawList list;
    for (int i = 0; i < 10; ++i) {
        const float x = 10.0f + 60.0f * static_cast<float>(i);
        list.add_rect_filled(Rect(x, 10, x + 50, 40), Color(0.2f, 0.2f, 0.2f), 6);
        list.add_rect_outline(Rect(x, 10, x + 50, 40), Color(1, 1, 1), 1);
        list.add_text({x + 4, 14}, "OK", Color(1, 1, 1), 14);
    }
    Frame f = generate(list, {fonts, 800, 600, 0});
    ASSERT_EQ(f.batches.size(), 3u);
    EXPECT_EQ(f.batches[0].family, ShadeFamily::RoundedRect);
    EXPECT_EQ(f.batches[1].family, ShadeFamily::Opaque);
    EXPECT_EQ(f.batches[2].family, ShadeFamily::Text);
    EXPECT_EQ(f.batches[0].vertex_count, 60u);
    EXPECT_EQ(f.batches[1].vertex_count, 240u);
    // Within a batch the commands keep their order (widget 0 first).
    EXPECT_FLOAT_EQ(f.vertices[f.batches[1].first_vertex].position[0], 10.0f);

    // Overlapping commands never move past each other: a red square, a text over it, a blue
    // square over both must stay three batches in that order.
    DrawList stacked;
    stacked.add_rect_filled(Rect(0, 0, 100, 100), Color(1, 0, 0));
    stacked.add_text({10, 10}, "Hi", Color(), 20);
    stacked.add_rect_filled(Rect(0, 0, 100, 100), Color(0, 0, 1));
    // Solid geometry is drawn without blending only where every vertex is fully opaque: a
    // translucent square, and a gradient with one translucent corner, blend.
    stacked.add_rect_filled(Rect(0, 0, 100, 100), Color(0, 1, 0, 0.5f));
    stacked.add_tri_gradient({0, 0}, {50, 0}, {0, 50}, Color(1, 0, 0), Color(0, 1, 0),
                             Color(0, 0, 1, 0.99f), 0.999f);
    f = generate(stacked, {fonts, 800, 600, 0});
    ASSERT_EQ(f.batches.size(), 4u);
    EXPECT_EQ(f.batches[0].family, ShadeFamily::Opaque);
    EXPECT_EQ(f.batches[1].family, ShadeFamily::Text);
    EXPECT_EQ(f.batches[2].family, ShadeFamily::Opaque);
    EXPECT_EQ(f.vertices[f.batches[2].first_vertex].color[2], 1.0f);
    EXPECT_EQ(f.batches[3].family, ShadeFamily::Solid);
    EXPECT_EQ(f.batches[3].vertex_count, 9u);
}

TEST(VertexBatches, ShadowAndRingAreAFewQuads) {
    DrawList list;
    paint::ShadowStyle style;  // blur 8, offset (0, 4), opacity 0.3
    paint::draw_shadow(list, Rect(100, 100, 400, 300), 6, style);
    paint::RingStyle ring;
    ring.color = Color(0, 0.5f, 1);
    paint::draw_sdf_ring(list, Rect(100, 100, 400, 300), ring, 0);
    ASSERT_EQ(list.command_count(), 2u);
    const auto* shadow = std::get_if<Shadow>(&list.layer(0)[0]);
    ASSERT_NE(shadow, nullptr);
    EXPECT_FLOAT_EQ(shadow->color.a, 0.3f);
    EXPECT_FLOAT_EQ(shadow->offset.y, 4.0f);

    // The shadow: four SDF bands around a solid interior; the ring: four bands, no interior.
    std::vector<Vertex> v = one(list.layer(0)[0]);
    ASSERT_EQ(v.size(), 30u);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(v[i].shape[3], render::kShapeShadow);
    for (int i = 24; i < 30; ++i) EXPECT_EQ(v[i].shape[3], render::kShapeSolid);
    v = one(list.layer(0)[1]);
    ASSERT_EQ(v.size(), 24u);
    for (const Vertex& x : v) EXPECT_EQ(x.shape[3], render::kShapeRectRing);
    // A small focus ring without room for a hole is one quad; a hard shadow one rectangle.
    EXPECT_EQ(one(RectRing{Rect(0, 0, 4, 4), 3, 2, 2, Color()}).size(), 6u);
    EXPECT_EQ(one(Shadow{Rect(0, 0, 40, 40), 0, 0.0f, 0, {}, Color()}).size(), 6u);
    // Degenerate input draws nothing.
    EXPECT_TRUE(one(Shadow{Rect(0, 0, NAN, 40), 0, 8, 0, {}, Color()}).empty());
    EXPECT_TRUE(one(RectRing{Rect(0, 0, 10, 10), 0, 2, 0, Color()}).empty());

    // A shadow's bands and (translucent) interior take two fragment paths; the ring (whose box
    // covers the interior) is drawn after both, with a program of its own.
    Frame f = generate(list);
    ASSERT_EQ(f.batches.size(), 3u);
    EXPECT_EQ(f.batches[0].family, ShadeFamily::Shadow);
    EXPECT_EQ(f.batches[1].family, ShadeFamily::Solid);
    EXPECT_EQ(f.batches[2].family, ShadeFamily::RectRing);
}

TEST(VertexBatches, MeshInstancesBecomeMeshBatchesWithPlacements) {
    DrawList list;
    render::draw_mesh(list, 7, {2, 0, 0, 2, 10, 20}, Color(1, 0, 0));
    render::draw_mesh(list, 7, {1, 0, 0, 1, 0, 0}, Color(0, 1, 0));
    render::draw_mesh(list, 0, {1, 0, 0, 1, 0, 0}, Color());  // no mesh: nothing
    Frame f = generate(list);
    ASSERT_EQ(f.batches.size(), 2u);
    ASSERT_EQ(f.placements.size(), 2u);
    EXPECT_EQ(f.batches[0].family, ShadeFamily::Mesh);
    EXPECT_EQ(f.batches[0].mesh, 7u);
    EXPECT_EQ(f.batches[1].placement, 1u);
    EXPECT_FLOAT_EQ(f.placements[0].matrix[4], 10.0f);
    EXPECT_FLOAT_EQ(f.placements[1].color[1], 1.0f);
    EXPECT_TRUE(f.vertices.empty());
}

TEST(MeshStrokes, TwoTrianglesPerSegmentWithMitredSidesAtTheReach) {
    // A square ring given with its closing point repeated and a non-finite point: both skipped.
    render::MeshData square;
    square.rings = {{{0, 0}, {10, 0}, {10, 10}, {NAN, 3}, {0, 10}, {0, 0}}};
    square.stroke_width = 2;
    const render::EdgeAntialiasedMesh m = render::build_retained_mesh(square);
    ASSERT_EQ(m.vertices.size(), 8u);      // a vertex either side of each corner
    EXPECT_EQ(m.indices.size(), 4u * 6u);  // two triangles per side
    const float reach = 2.0f / 2 + 0.5f;
    for (const render::MeshVertex& v : m.vertices) {
        EXPECT_FLOAT_EQ(std::fabs(v.edge), reach);
        EXPECT_FLOAT_EQ(v.reach, reach);
        EXPECT_FLOAT_EQ(v.coverage(), 0.0f);  // the sides fade out; the centre line is covered
        // A square's corner: the side vertex lies `reach` from both sides' centre lines.
        EXPECT_FLOAT_EQ(std::fabs(v.extrude_x), reach);
        EXPECT_FLOAT_EQ(std::fabs(v.extrude_y), reach);
    }
    const render::MeshVertex centre{0, 0, 0, 0, 0, reach};
    EXPECT_FLOAT_EQ(centre.coverage(), 1.0f);

    // A spike turning back on itself is cut at four reaches; a one-point ring draws nothing.
    render::MeshData spike;
    spike.rings = {{{0, 0}, {100, 1}, {0, 2}}, {{5, 5}, {5, 5}}};
    const render::EdgeAntialiasedMesh s = render::build_retained_mesh(spike);
    EXPECT_EQ(s.vertices.size(), 6u);
    for (const render::MeshVertex& v : s.vertices)
        EXPECT_LE(std::hypot(v.extrude_x, v.extrude_y), 4 * v.reach + 1e-4f);

    // A fill without a fringe keeps its triangles only; with rings it adds their strokes.
    render::MeshData both{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 1, 2, 0, 2, 3}};
    both.smooth_fill_edges = false;
    EXPECT_EQ(render::build_retained_mesh(both).indices.size(), 6u);
    both.rings = {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}};
    EXPECT_EQ(render::build_retained_mesh(both).indices.size(), 6u + 24u);
    both.stroke_width = 0;  // no width: no stroke
    EXPECT_EQ(render::build_retained_mesh(both).indices.size(), 6u);
}

TEST(MeshStrokes, CoarseFormsThinRingsWithinHalfACell) {
    // A circle of radius 50 in 400 points, and a hole smaller than a cell.
    render::MeshData circle;
    std::vector<Vec2> ring;
    for (int k = 0; k < 400; ++k) {
        const float a = 6.2831853f * static_cast<float>(k) / 400.0f;
        ring.push_back({50 * std::cos(a), 50 * std::sin(a)});
    }
    circle.rings = {ring, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    circle.stroke_width = 1.5f;
    const render::MeshData coarse = render::cluster_vertices(circle, 12);
    ASSERT_EQ(coarse.rings.size(), 1u);  // the hole is below the level's detail
    EXPECT_FLOAT_EQ(coarse.stroke_width, 1.5f);
    const std::vector<Vec2>& thin = coarse.rings[0];
    EXPECT_GE(thin.size(), 6u);
    EXPECT_LT(thin.size(), 40u);
    // Every dropped point lies within half a cell (100 / 12 / 2) of the thinned ring.
    const float tolerance = 100.0f / 12.0f / 2.0f;
    for (const Vec2& p : ring) {
        float best = 1e9f;
        for (std::size_t i = 0; i < thin.size(); ++i) {
            const Vec2 a = thin[i], b = thin[(i + 1) % thin.size()];
            const Vec2 ab{b.x - a.x, b.y - a.y};
            const float t =
                std::clamp(((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / (ab.x * ab.x + ab.y * ab.y),
                           0.0f, 1.0f);
            best = std::min(best, std::hypot(p.x - a.x - t * ab.x, p.y - a.y - t * ab.y));
        }
        EXPECT_LE(best, tolerance + 1e-3f);
    }
    // The box counts ring points too.
    const Rect box = render::mesh_bounds(circle);
    EXPECT_FLOAT_EQ(box.min_x, -50.0f);
    EXPECT_FLOAT_EQ(box.max_x, 50.0f);
}

TEST(MeshAntialiasing, FringeOnlyOnTheOutline) {
    // A unit square in two triangles: the diagonal is shared and gets no fringe.
    render::MeshData square{{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {0, 1, 2, 0, 2, 3}};
    render::EdgeAntialiasedMesh aa = render::build_edge_antialiased_mesh(square);
    ASSERT_EQ(aa.vertices.size(), 8u);         // four corners, four outer corners
    EXPECT_EQ(aa.indices.size(), 6u + 4 * 6);  // fill, two triangles per outline edge
    // Corner (0, 0): pulled in along the diagonal, its outer copy pushed out by the same.
    EXPECT_FLOAT_EQ(aa.vertices[0].extrude_x, 0.5f);
    EXPECT_FLOAT_EQ(aa.vertices[0].extrude_y, 0.5f);
    EXPECT_EQ(aa.vertices[0].coverage(), 1.0f);
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(aa.vertices[i].coverage(), 0.0f);

    // The same square as a triangle soup (repeated corners) welds to the same outline.
    render::MeshData soup{{{0, 0}, {10, 0}, {10, 10}, {0, 0}, {10, 10}, {0, 10}},
                          {0, 1, 2, 3, 4, 5}};
    EXPECT_EQ(render::build_edge_antialiased_mesh(soup).indices.size(), 30u);

    // Bad input: out-of-range indices, degenerate and non-finite triangles are dropped.
    render::MeshData bad{{{0, 0}, {1, 1}, {2, 2}, {NAN, 0}, {5, 0}}, {0, 1, 2, 0, 3, 4, 0, 1, 9}};
    EXPECT_TRUE(render::build_edge_antialiased_mesh(bad).indices.empty());
    EXPECT_TRUE(render::build_edge_antialiased_mesh({}).indices.empty());
}

}  // namespace

namespace {

TEST(MeshAntialiasing, ClusteringCoarsensAFineOutline) {
    // A disc of 200 outline points as a fan: on a 12-cell grid it keeps a few dozen corners.
    render::MeshData disc;
    disc.positions.push_back({0, 0});
    for (int k = 0; k < 200; ++k) {
        const float a = 6.2831853f * static_cast<float>(k) / 200.0f;
        disc.positions.push_back({10 * std::cos(a), 10 * std::sin(a)});
    }
    for (std::uint32_t k = 0; k < 200; ++k)
        disc.indices.insert(disc.indices.end(), {0, k + 1, k % 200 + 2 > 200 ? 1 : k + 2});
    const render::MeshData coarse = render::cluster_vertices(disc, 12);
    EXPECT_LT(coarse.indices.size(), disc.indices.size() / 3);
    EXPECT_GT(coarse.indices.size(), 3u * 12);
    // Still the same size: its box spans nearly the whole disc.
    const Rect box = render::mesh_bounds(coarse);
    EXPECT_LT(box.min_x, -8.0f);
    EXPECT_GT(box.max_x, 8.0f);
    for (std::uint32_t i : coarse.indices) EXPECT_LT(i, coarse.positions.size());
    // Degenerate requests give the mesh back.
    EXPECT_EQ(render::cluster_vertices(disc, 0).indices.size(), disc.indices.size());
}

}  // namespace
