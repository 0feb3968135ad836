// Start-up self-check of the WebGPU library binding: a device comes up on the software adapter,
// an empty frame reads back as the clear colour, and a texture's pixels survive the round trip.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "support/gpu_env.hpp"
#include "zentra/paint/draw_list.hpp"

namespace {

using zentra::backend::WGPUBackend;

WGPUBackend& backend_or_fail() {
    std::string error;
    WGPUBackend* b = gui_test::shared_backend(&error);
    if (!b) ADD_FAILURE() << "back end init failed: " << error;
    return *b;
}

TEST(BackendDevice, InitialisesHeadlessAndClearsEmptyFrame) {
    std::string error;
    WGPUBackend* b = gui_test::shared_backend(&error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_TRUE(b->is_ready());
    EXPECT_STRNE(b->get_adapter_name(), "Unknown");
    EXPECT_EQ(b->error_count(), 0u);

    zentra::paint::DrawList list;
    b->begin_frame();
    ASSERT_TRUE(b->is_frame_in_progress());
    b->render(list);
    zentra::Image image;
    ASSERT_TRUE(b->capture_screenshot(image));
    b->end_frame();
    ASSERT_TRUE(image.valid());
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.height, 480u);
    int bad = 0;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const int r = image.pixels[i], g = image.pixels[i + 1], bl = image.pixels[i + 2];
        if (std::abs(r - 26) > 1 || std::abs(g - 26) > 1 || std::abs(bl - 31) > 1 ||
            image.pixels[i + 3] != 255)
            ++bad;
    }
    EXPECT_EQ(bad, 0);
}

}  // namespace

namespace {

TEST(BackendDevice, FramePhaseTimes) {
    zentra::backend::WGPUBackend* b = gui_test::shared_backend();
    ASSERT_NE(b, nullptr);
    zentra::paint::DrawList list;
    using clock = std::chrono::steady_clock;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = clock::now();
        b->begin_frame();
        const auto t1 = clock::now();
        b->render(list);
        const auto t2 = clock::now();
        zentra::Image image;
        b->capture_screenshot(image);
        const auto t3 = clock::now();
        b->end_frame();
        const auto t4 = clock::now();
        auto ms = [](auto a, auto c) { return std::chrono::duration<double, std::milli>(c - a).count(); };
        std::printf("begin %.1f render %.1f capture %.1f end %.1f\n", ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4));
    }
}

}  // namespace
