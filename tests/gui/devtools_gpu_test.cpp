// The software rasteriser as a second opinion on the GPU path, and the overlays drawn by the
// WebGPU back end (headless); the pictures can be kept for a look (ZENTRA_KEEP_IMAGES=<folder>).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/gpu_env.hpp"
#include "zentra/core/context.hpp"
#include "zentra/devtools/devtools.hpp"
#include "zentra/devtools/software_rasterizer.hpp"
#include "zentra/frame_driver.hpp"

namespace {

using namespace zentra;

class DevtoolsGpu : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        backend_ = gui_test::shared_backend(&error);
        if (backend_ == nullptr) GTEST_SKIP() << "no headless GPU back end: " << error;
    }
    Image render(const paint::DrawList& list) {
        backend_->begin_frame();
        backend_->render(list);
        Image image;
        EXPECT_TRUE(backend_->capture_screenshot(image));
        backend_->end_frame();
        return image;
    }
    static void keep(const Image& image, const char* name) {
        if (const char* dir = std::getenv("ZENTRA_KEEP_IMAGES"))
            FrameDriver::write_ppm(image, std::string(dir) + "/" + name);
    }
    backend::WGPUBackend* backend_ = nullptr;
};

const Color kGpuBackground(0.1f, 0.1f, 0.12f, 1.0f);

// Solid shapes of the kinds both paths draw, over an opaque background.
void gpu_shapes(paint::DrawList& list, float shift) {
    list.add_rect_filled({0, 0, 640, 480}, kGpuBackground);
    list.add_rect_filled({40 + shift, 40, 240 + shift, 160}, Color(0.9f, 0.3f, 0.2f, 1));
    list.add_rect_filled({300, 60, 600, 90}, Color(0.2f, 0.8f, 0.4f, 1));
    list.add_tri_filled({100, 300}, {300, 220}, {260, 420}, Color(0.3f, 0.5f, 0.9f, 1));
    list.add_circle_filled({480, 320}, 70, Color(0.95f, 0.8f, 0.2f, 1));
    list.add_rect_filled({320, 200, 420, 260}, Color(1, 1, 1, 0.5f));
}

TEST_F(DevtoolsGpu, SoftwareRasteriserAgreesWithTheGpuWithinATolerance) {
    paint::DrawList list;
    gpu_shapes(list, 0);
    const Image gpu = render(list);
    ASSERT_TRUE(gpu.valid());
    const Image cpu = devtools::rasterize_draw_list(list, gpu.width, gpu.height, kGpuBackground);
    keep(gpu, "second_opinion_gpu.ppm");
    keep(cpu, "second_opinion_cpu.ppm");
    // Edges differ (the GPU smooths them, the rasteriser does not); interiors must agree.
    const devtools::CompareResult same = devtools::compare_images(cpu, gpu, 12);
    EXPECT_GT(same.match_percentage, 98.5f) << same.differing_pixels << " pixels differ";

    // A shape moved by 20 pixels is seen: two 20 x 120 strips change.
    paint::DrawList moved;
    gpu_shapes(moved, 20);
    const Image cpu_moved =
        devtools::rasterize_draw_list(moved, gpu.width, gpu.height, kGpuBackground);
    const devtools::CompareResult changed = devtools::compare_images(cpu_moved, gpu, 12);
    EXPECT_GT(changed.differing_pixels, same.differing_pixels + 4000);
}

TEST_F(DevtoolsGpu, OverlaysDrawOverTheUsersFrame) {
    Context ctx;
    ctx.set_display_size({640, 480});
    devtools::DevTools tools;
    tools.profiler.mode = 2;
    tools.accessibility_audit.enabled = false;
    std::uint64_t now = 1'000'000'000;
    for (int frame = 0; frame < 30; ++frame) {
        now += 16'000'000;
        ctx.begin_frame(now);
        tools.begin_frame(ctx);
        if (frame == 2) ctx.input().on_key(301, KeyAction::Press, 0);  // F12
        if (frame == 3) ctx.input().on_key(301, KeyAction::Release, 0);
        ctx.input().mouse_pos = {90, 70};
        auto& dl = ctx.draw_list();
        dl.add_rect_filled({0, 0, 640, 480}, kGpuBackground);
        const char* labels[] = {"Import", "Nest", "Export"};
        for (int i = 0; i < 3; ++i) {
            const Rect r(20, 40 + 40.0f * i, 180, 70 + 40.0f * i);
            ctx.register_widget(make_id(labels[i]), r);
            dl.add_rect_filled(r, Color(0.2f, 0.3f, 0.35f, 1), 4);
            dl.add_text({r.min_x + 10, r.min_y + 8}, labels[i], Color(0.9f, 0.9f, 0.9f, 1), 13);
        }
        ctx.set_hot(make_id("Nest"));
        tools.end_frame(ctx, 0.016f, nullptr);
        if (frame < 29) ctx.end_frame();
    }
    EXPECT_TRUE(tools.widget_inspector.enabled);
    EXPECT_FALSE(ctx.draw_list().layer(3).empty());
    const Image image = render(ctx.draw_list());
    ctx.end_frame();
    ASSERT_TRUE(image.valid());
    keep(image, "overlays_f3_f12.ppm");
    // The F12 status bar along the bottom edge is drawn in its dark blue.
    const std::size_t i = (static_cast<std::size_t>(470) * image.width + 320) * 4;
    EXPECT_LT(image.pixels[i], 60);
    EXPECT_GT(image.pixels[i + 2], image.pixels[i]);
}

}  // namespace
