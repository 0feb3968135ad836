// The title bar driving a real borderless window under an X server (the one in DISPLAY, else a
// private Xvfb): a drag on the bar moves the window, a drag on its corner resizes it.

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/gpu_env.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/title_bar.hpp"
#include "zentra/window.hpp"

namespace title_bar_window_test {

using namespace zentra;

// Polls the window's events until done() holds or two seconds pass; the X server applies
// moves and resizes asynchronously.
bool wait_for(Window& window, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
        window.poll_events();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(TitleBarWindow, MovesAndResizesARealBorderlessWindow) {
    if (!gui_test::ensure_display()) GTEST_SKIP() << "no X display and no Xvfb";
    Window window;
    WindowConfig config;
    config.width = 640;
    config.height = 480;
    config.title = "title bar";
    config.borderless = true;
    testing::internal::CaptureStdout();
    try {
        window.create(config);
    } catch (const std::exception& e) {
        testing::internal::GetCapturedStdout();
        FAIL() << e.what();
    }
    testing::internal::GetCapturedStdout();
    window.set_position(100, 100);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(wait_for(window, [&] {
        window.get_position(&x, &y);
        return x == 100 && y == 100;
    }));

    Context ctx;
    TitleBarState state;
    state.title = "title bar";
    std::uint64_t now = 1;
    // One frame with the real pointer warped to window coordinates p; the context sees the
    // same position.
    auto frame = [&](Vec2 p, int button_change) {
        glfwSetCursorPos(window.handle(), p.x, p.y);
        ctx.begin_frame(now += 16000000);
        ctx.input().on_cursor_pos(p);
        if (button_change != 0) ctx.input().on_mouse_button(0, button_change > 0);
        const TitleBarResult r = TitleBar(ctx, make_id("title_bar"), state, window, 0.0f);
        ctx.end_frame();
        return r;
    };

    // Move: press in the drag area, then the pointer goes 50 right and 30 down on the screen
    // (in window coordinates the window has not moved yet).
    frame({200, 16}, +1);
    ASSERT_TRUE(state.moving);
    TitleBarResult r = frame({250, 46}, 0);
    EXPECT_TRUE(r.moved);
    EXPECT_TRUE(wait_for(window,
                         [&] {
                             window.get_position(&x, &y);
                             return x == 150 && y == 130;
                         }))
        << x << "," << y;
    frame({200, 16}, -1);
    EXPECT_FALSE(state.moving);

    // Resize from the bottom-right corner: 60 wider, 40 higher, the origin stays.
    frame({637, 477}, 0);
    EXPECT_EQ(state.hover_edges, kResizeRight | kResizeBottom);
    EXPECT_EQ(window.cursor(), static_cast<std::int32_t>(CursorShape::ResizeNWSE));
    frame({637, 477}, +1);
    ASSERT_TRUE(state.resizing);
    r = frame({697, 517}, 0);
    EXPECT_TRUE(r.resized);
    EXPECT_TRUE(wait_for(window,
                         [&] {
                             window.get_size(&w, &h);
                             return w == 700 && h == 520;
                         }))
        << w << "x" << h;
    window.get_position(&x, &y);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(y, 130);
    frame({697, 517}, -1);
    EXPECT_FALSE(state.resizing);
    window.destroy();
}

}  // namespace title_bar_window_test
