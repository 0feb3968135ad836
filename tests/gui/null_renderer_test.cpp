// The null renderer: frames without a window or GPU, fake text metrics, texture and mesh
// bookkeeping.

#include "zentra/backend/null_renderer.hpp"

#include <gtest/gtest.h>

#include "zentra/core/context.hpp"
#include "zentra/paint/draw_list.hpp"

namespace {

using zentra::backend::NullRenderer;

TEST(NullRenderer, RunsFramesAndCountsWhatItWouldDraw) {
    // The factory picks the implementation by name and returns a base pointer, so the cast checks
    // the concrete type. It uses ASSERT because the next lines dereference the pointer.
    auto made = zentra::backend::create_backend("null");
    ASSERT_NE(dynamic_cast<NullRenderer*>(made.get()), nullptr);
    EXPECT_STREQ(made->get_backend_name(), "null");
    EXPECT_FALSE(made->is_ready());  // no size until init

    NullRenderer r;
    zentra::backend::SurfaceTarget target;
    target.width = 320;
    target.height = 200;
    r.init(target);
    ASSERT_TRUE(r.is_ready());
    int w = 0, h = 0;
    r.get_size(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);

    // One list is rendered twice, first outside a frame and then inside. The 2 commands counted at
    // the end show that the first call left no trace; otherwise there would be 4.
    zentra::paint::DrawList list;
    list.add_rect_filled(zentra::Rect(0, 0, 10, 10), zentra::Color(1, 0, 0));
    list.add_circle_filled({50, 50}, 8, zentra::Color());
    zentra::Image image;
    EXPECT_FALSE(r.capture_screenshot(image));  // outside a frame
    r.render(list);                             // ignored outside a frame
    EXPECT_EQ(r.stats().frames_rendered, 0u);

    r.begin_frame();
    EXPECT_TRUE(r.is_frame_in_progress());
    r.render(list);
    ASSERT_TRUE(r.capture_screenshot(image));
    EXPECT_EQ(image.width, 320u);
    // Four values per pixel: 320 * 200 * 4 = 256000.
    EXPECT_EQ(image.pixels.size(), 320u * 200u * 4u);
    r.end_frame();
    EXPECT_FALSE(r.is_frame_in_progress());
    EXPECT_EQ(r.stats().frames_rendered, 1u);
    EXPECT_EQ(r.stats().commands, 2u);
    // 12 is the total for the rectangle and the circle together, which fits six vertices per
    // shape.
    EXPECT_EQ(r.stats().vertices, 12u);
    EXPECT_EQ(r.stats().batches, 2u);  // a solid and an SDF batch

    r.set_viewport(0, 0, 0, 50);  // ignored
    // Width and height replace the size given to init, and the 5, 5 origin is not subtracted from
    // them.
    r.set_viewport(5, 5, 640, 480);
    r.get_size(&w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST(NullRenderer, FakeMetricsAreDeterministicAndReachTheContext) {
    NullRenderer r(100, 100);
    const auto& m = r.text_metrics();
    // Every character is half the font size wide, whatever the letter: 4 * 10 / 2 = 20.
    EXPECT_FLOAT_EQ(m.text_width("abcd", 10), 20.0f);
    EXPECT_FLOAT_EQ(m.advance_width("ab", 20), 20.0f);
    EXPECT_FLOAT_EQ(r.measure_text("OK", 14), 14.0f);
    EXPECT_FLOAT_EQ(m.ascent(10) + m.descent(10), 10.0f);
    EXPECT_EQ(m.find_ligature("fi"), nullptr);

    zentra::Context context;
    r.install_text_metrics(context);
    // The context's cache now measures through the renderer's metrics: 5 * 20 / 2 = 50.
    EXPECT_FLOAT_EQ(context.text_cache().measure("Hello", 20), 50.0f);
    EXPECT_FLOAT_EQ(context.text_cache().measure("Hello", 20), 50.0f);  // cached
    EXPECT_FLOAT_EQ(context.text_cache().average_char_width, 7.0f);
}

TEST(NullRenderer, TexturesAndMeshesKeepTheirIds) {
    NullRenderer r(10, 10);
    const std::uint8_t px[4] = {1, 2, 3, 4};
    // Id 0 means failure. Null pixels or a zero width are refused without using up an id, as the
    // first success still gets 1.
    EXPECT_EQ(r.register_texture(nullptr, 1, 1), 0u);
    EXPECT_EQ(r.register_texture(px, 0, 1), 0u);
    EXPECT_EQ(r.register_texture(px, 1, 1), 1u);
    r.release_texture(1);
    EXPECT_EQ(r.register_texture(px, 1, 1), 2u);  // never reused
    // Each replace_texture call hands out a new id and drops the texture of the call before it.
    // Textures made by register_texture stay until they are released by id.
    const std::uint32_t a = r.replace_texture(px, 1, 1);
    const std::uint32_t b = r.replace_texture(px, 1, 1);
    EXPECT_NE(a, b);
    EXPECT_EQ(r.texture_count(), 2u);  // 2 and b; a was released by the second replace
    r.release_replaced_texture();
    EXPECT_EQ(r.texture_count(), 1u);

    zentra::render::MeshData empty;
    // An empty mesh gets id 0 and is not counted as an upload.
    EXPECT_EQ(r.upload_mesh(empty), 0u);
    zentra::render::MeshData tri{{{0, 0}, {1, 0}, {0, 1}}, {0, 1, 2}};
    const auto id = r.upload_mesh(tri);
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(r.update_mesh(id, tri));
    EXPECT_FALSE(r.update_mesh(id + 7, tri));
    // The first upload and the successful update count; the update of an unknown id does not.
    EXPECT_EQ(r.mesh_uploads(), 2u);
    r.release_mesh(id);
    EXPECT_EQ(r.mesh_count(), 0u);
    // Shutdown must tolerate being called again on a renderer that is already shut down.
    r.shutdown();
    r.shutdown();
}

}  // namespace
