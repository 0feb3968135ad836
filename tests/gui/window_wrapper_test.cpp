// Window wrapper under an X server (the one in DISPLAY, else a private Xvfb), and the WebGPU
// back end drawing into a real window surface, or refusing a display it cannot draw on.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/gpu_env.hpp"
#include "voskel_test/temp_dir.hpp"
#include "voskel_test/xvfb.hpp"
#include "zentra/paint/draw_list.hpp"
#include "zentra/window.hpp"

namespace {

using zentra::CursorShape;
using zentra::Window;
using zentra::WindowConfig;

TEST(WindowWrapper, CreateLogsCursorsAndContentScale) {
    if (!gui_test::ensure_display()) GTEST_SKIP() << "no X display and no Xvfb";

    Window first;
    WindowConfig config;
    config.width = 320;
    config.height = 240;
    config.title = "first";
    testing::internal::CaptureStdout();
    GLFWwindow* created = nullptr;
    try {
        created = first.create(config);
    } catch (const std::exception& e) {
        testing::internal::GetCapturedStdout();
        FAIL() << e.what();
    }
    const std::string first_log = testing::internal::GetCapturedStdout();
    ASSERT_NE(created, nullptr);
    EXPECT_NE(first_log.find("Window created: 320x240 \"first\"\n"), std::string::npos)
        << first_log;
    EXPECT_TRUE(Window::library_initialized());

    // A second window neither initialises the library again nor gets the Escape handler when
    // borderless.
    Window second;
    config.title = "second";
    config.borderless = true;
    testing::internal::CaptureStdout();
    try {
        created = second.create(config);
    } catch (const std::exception& e) {
        testing::internal::GetCapturedStdout();
        FAIL() << e.what();
    }
    const std::string second_log = testing::internal::GetCapturedStdout();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(second_log.find("GLFW initialized: "), std::string::npos) << second_log;
    EXPECT_NE(second_log.find("\"second\" [borderless]\n"), std::string::npos) << second_log;
    EXPECT_TRUE(second.borderless());
    EXPECT_NE(second.get_native_handle(), nullptr);

    // Cursor objects are made once per shape and reused across changes and windows.
    const int before = Window::created_cursor_count();
    for (int round = 0; round < 5; ++round) {
        first.set_cursor(CursorShape::Hand);
        first.set_cursor(CursorShape::IBeam);
        second.set_cursor(CursorShape::Hand);
        second.set_cursor(CursorShape::Arrow);
    }
    EXPECT_LE(Window::created_cursor_count() - before, 3);
    first.set_cursor(static_cast<CursorShape>(42));
    EXPECT_EQ(first.cursor(), 42);
    const int after_unknown = Window::created_cursor_count();
    first.set_cursor(static_cast<CursorShape>(42));
    EXPECT_EQ(Window::created_cursor_count(), after_unknown);
    first.reset_cursor();
    EXPECT_EQ(first.cursor(), 0);

    // Content-scale changes reach the registered callback only.
    struct Seen {
        float x = 0, y = 0;
        int calls = 0;
    } seen;
    Window::dispatch_content_scale(first.handle(), 2.0f, 2.0f);  // not registered: ignored
    Window::set_content_scale_callback(
        first.handle(),
        [](float x, float y, void* user) {
            auto* s = static_cast<Seen*>(user);
            s->x = x;
            s->y = y;
            ++s->calls;
        },
        &seen);
    Window::dispatch_content_scale(first.handle(), 1.25f, 1.5f);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FLOAT_EQ(seen.y, 1.5f);
    EXPECT_FLOAT_EQ(Window::get_content_scale(nullptr), 1.0f);
    EXPECT_GE(Window::get_content_scale(first.handle()), 1.0f);

    int x = -1, y = -1;
    Window none;
    none.get_position(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    none.get_cursor_screen_pos(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_FALSE(none.should_close());
    EXPECT_FALSE(none.is_maximized());
    EXPECT_EQ(none.get_native_handle(), nullptr);

    first.destroy();
    second.destroy();
    EXPECT_EQ(first.handle(), nullptr);
}

TEST(WindowWrapper, BackendDrawsIntoWindowSurface) {
    if (!gui_test::ensure_display()) GTEST_SKIP() << "no X display and no Xvfb";
    ::unsetenv("EGL_PLATFORM");

    Window window;
    WindowConfig config;
    config.width = 400;
    config.height = 300;
    config.title = "surface";
    try {
        window.create(config);
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    int fb_width = 0, fb_height = 0;
    window.get_framebuffer_size(&fb_width, &fb_height);

    zentra::backend::WGPUBackend backend;
    testing::internal::CaptureStdout();
    try {
        backend.init(window.handle(), fb_width, fb_height);
    } catch (const std::exception& e) {
        testing::internal::GetCapturedStdout();
        FAIL() << "init on the window failed: " << e.what();
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("[WGPUBackend] Surface created\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[WGPUBackend] Device: "), std::string::npos) << log;

    zentra::paint::DrawList list;
    auto frame_colour_ok = [&](std::uint32_t w, std::uint32_t h) {
        backend.begin_frame();
        EXPECT_TRUE(backend.is_frame_in_progress());
        backend.render(list);
        zentra::Image image;
        const bool ok = backend.capture_screenshot(image);
        backend.end_frame();
        EXPECT_TRUE(ok);
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        if (!ok || !image.valid()) return false;
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
            if (std::abs(image.pixels[i] - 26) > 1 || std::abs(image.pixels[i + 1] - 26) > 1 ||
                std::abs(image.pixels[i + 2] - 31) > 1)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(frame_colour_ok(static_cast<std::uint32_t>(fb_width),
                                static_cast<std::uint32_t>(fb_height)));

    // An explicit viewport between frames resizes at once; the window's own size is polled
    // at every begin_frame, so keep the window at that size too.
    window.set_size(800, 600);
    for (int i = 0; i < 20; ++i) window.poll_events();
    backend.set_viewport(5, 5, 800, 600);
    int w = 0, h = 0;
    backend.get_size(&w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_TRUE(frame_colour_ok(800, 600));
    EXPECT_EQ(backend.error_count(), 0u);
    // BGRA8Unorm where the surface offers it, else RGBA8Unorm (18).
    EXPECT_TRUE(backend.get_surface_format() == zentra::backend::WGPUBackend::kSurfaceFormat ||
                backend.get_surface_format() == 18u);

    // Presenting frames through the surface (figures for the report, not limits).
    {
        const auto start = std::chrono::steady_clock::now();
        constexpr int kFrames = 10;
        for (int i = 0; i < kFrames; ++i) {
            window.poll_events();
            backend.begin_frame();
            backend.render(list);
            backend.end_frame();
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() /
            kFrames;
        std::printf("window frame (800x600, %s, %s target, format %u): %.2f ms\n",
                    backend.get_adapter_name(),
                    backend.uses_offscreen_target() ? "offscreen" : "surface",
                    backend.get_surface_format(), ms);
    }

    backend.shutdown();
    backend.shutdown();
    window.destroy();
}

// Runs in a child process started by BackendTakesTheColourFormatOfTheDisplay, on the display
// that test started: one empty frame, read back.
TEST(WindowWrapper, DisplayDepthChild) {
    if (!std::getenv("ZENTRA_TEST_DISPLAY_CHILD")) GTEST_SKIP() << "runs as a child process only";
    Window window;
    WindowConfig config;
    config.width = 320;
    config.height = 240;
    config.title = "depth";
    try {
        window.create(config);
        int fb_width = 0, fb_height = 0;
        window.get_framebuffer_size(&fb_width, &fb_height);
        zentra::backend::WGPUBackend backend;
        backend.init(window.handle(), fb_width, fb_height);
        zentra::paint::DrawList list;
        backend.begin_frame();
        backend.render(list);
        zentra::Image image;
        const bool read = backend.capture_screenshot(image) && image.valid();
        backend.end_frame();
        std::printf("CHILD-RESULT: format %u, errors %zu", backend.get_surface_format(),
                    static_cast<std::size_t>(backend.error_count()));
        if (read) {
            const std::size_t centre = (image.height / 2 * image.width + image.width / 2) * 4;
            std::printf(", pixel %d %d %d", image.pixels[centre], image.pixels[centre + 1],
                        image.pixels[centre + 2]);
        }
        std::printf("\n");
    } catch (const std::exception& e) {
        std::printf("CHILD-RESULT: %s\n", e.what());
    }
}

// The colour format the surface is drawn in follows what the display offers: the 10-bit one of
// a display of 30-bit colour depth; none at all at 16 bits, which the program must say at
// start rather than open a window that stays black while every frame fails to configure it.
TEST(WindowWrapper, BackendTakesTheColourFormatOfTheDisplay) {
    if (!voskel_test::has_program("Xvfb") || !voskel_test::has_program("xdotool"))
        GTEST_SKIP() << "needs Xvfb and xdotool";
    struct Case {
        const char* screen;
        const char* result;
    };
    const Case cases[] = {
        {"640x480x16",
         "CHILD-RESULT: The display offers no 8-bit-per-channel colour format to draw in (is its "
         "colour depth 16 bits?); run the program on a display of 24-bit colour depth\n"},
        // RGB10A2Unorm (26), then the window's clear colour read back (checked below).
        {"640x480x30", "CHILD-RESULT: format 26, errors 0, pixel "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        voskel_test::TempDir dir{"zentra_depth"};
        std::string display;
        pid_t xvfb = -1;
        const bool started = voskel_test::start_xvfb(
            {.first_display = 180, .end_display = 220, .screen = c.screen, .frame_buffer = false},
            dir.path(), display, xvfb);
        if (started) {
            const pid_t child = voskel_test::spawn(
                {std::filesystem::read_symlink("/proc/self/exe").string(),
                 "--gtest_filter=WindowWrapper.DisplayDepthChild"},
                {"ZENTRA_TEST_DISPLAY_CHILD=1", "DISPLAY=" + display, "EGL_PLATFORM"},
                dir.file("child.log"));
            EXPECT_GT(child, 0);
            if (child > 0) {
                EXPECT_NE(voskel_test::wait_exit(child, std::chrono::seconds(60)), -1);
            }
            const std::string log = dir.read("child.log");
            const std::size_t at = log.find(c.result);
            EXPECT_NE(at, std::string::npos) << log;
            int r = 0, g = 0, b = 0;
            if (at != std::string::npos && std::string(c.screen).ends_with("x30")) {
                // Ten bits per channel: the clear colour within one step of its 8-bit value.
                ASSERT_EQ(
                    std::sscanf(log.c_str() + at + std::strlen(c.result), "%d %d %d", &r, &g, &b),
                    3)
                    << log;
                EXPECT_LE(std::abs(r - 26), 1);
                EXPECT_LE(std::abs(g - 26), 1);
                EXPECT_LE(std::abs(b - 31), 1);
            }
        }
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            voskel_test::wait_exit(xvfb, std::chrono::seconds(5));
        }
        EXPECT_TRUE(started) << "no Xvfb started";
    }
}

}  // namespace
