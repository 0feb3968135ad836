// Widget frames drawn by the headless GPU back end and read back: the widgets' colours, their
// text and the order of the draw layers hold on the GPU path too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/gpu_env.hpp"
#include "zentra/render/vertex_generation.hpp"
#include "zentra/widgets.hpp"

namespace {

using namespace zentra;

struct Px {
    int r, g, b;
};

class WidgetGpu : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        backend_ = gui_test::shared_backend(&error);
        if (backend_ == nullptr) GTEST_SKIP() << "no headless GPU back end: " << error;
    }

    Image draw(const paint::DrawList& list) {
        Image image = gui_test::draw_and_read_back(*backend_, list);
        EXPECT_TRUE(image.valid());
        return image;
    }

    static Px at(const Image& img, float x, float y) {
        const std::size_t i =
            (static_cast<std::size_t>(y) * img.width + static_cast<std::size_t>(x)) * 4;
        return {img.pixels[i], img.pixels[i + 1], img.pixels[i + 2]};
    }
    static Px to8(const Color& c) {
        return {static_cast<int>(c.r * 255 + 0.5f), static_cast<int>(c.g * 255 + 0.5f),
                static_cast<int>(c.b * 255 + 0.5f)};
    }
    static bool near(Px a, Px b, int tol) {
        return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol &&
               std::abs(a.b - b.b) <= tol;
    }

    backend::WGPUBackend* backend_ = nullptr;
};

TEST_F(WidgetGpu, ButtonColoursTextAndAMenuAboveThem) {
    Context ctx;
    const Theme theme = themes::dark();
    ctx.set_theme_override(&theme);
    backend_->install_text_metrics(ctx);
    int w = 0, h = 0;
    backend_->get_size(&w, &h);
    ctx.set_display_size(Vec2(static_cast<float>(w), static_cast<float>(h)));
    ctx.ui_scale().current_width = static_cast<float>(w);
    ctx.ui_scale().current_height = static_cast<float>(h);
    ctx.ui_scale().fit_mode = 4;  // scale 1
    ctx.input().on_cursor_pos({600, 470});

    const MenuItem items[] = {{"Delete", "", "", false, false}};
    ContextMenuState menu{true, 150, 40, -1, -1};
    ctx.begin_frame(1'000'000'000);
    ctx.layout().set_cursor(40, 40);
    Button(ctx, make_id("primary"), "Nest", 200, 40, ButtonVariant::Primary);
    Button(ctx, make_id("danger"), "Delete", 200, 40, ButtonVariant::Danger);
    // The menu is recorded before nothing else but lies on layer 1, over the first button.
    ContextMenu(ctx, make_id("menu"), menu, items, {640, 480});
    ctx.end_frame();

    const Image img = draw(ctx.draw_list());
    ASSERT_TRUE(img.valid());
    // The first button's uncovered left part shows the accent; the menu covers its right part.
    EXPECT_TRUE(near(at(img, 50, 45), to8(theme.colors.accent), 3));
    const Px menu_px = at(img, 280, 58);
    EXPECT_TRUE(near(menu_px, to8(Color(0.18f, 0.18f, 0.22f, 1)), 5))
        << menu_px.r << " " << menu_px.g << " " << menu_px.b;
    // The second button (below, 48 further down) shows the error colour away from its label.
    EXPECT_TRUE(near(at(img, 50, 100), to8(theme.colors.error), 3));
    // Its label: white ink somewhere in the middle of the button.
    int ink = 0;
    for (float y = 88; y < 128; ++y)
        for (float x = 100; x < 180; ++x)
            if (at(img, x, y).r > 230 && at(img, x, y).g > 230) ++ink;
    EXPECT_GT(ink, 20);
}

}  // namespace
