// The program's icon and logo on the running window's renderer.

#include "nesting_app.hpp"
#include "zentra/app.hpp"

namespace voskel {

void NestingApp::draw_app_icon(zentra::Context& ctx, const zentra::Rect& rect) {
    images.draw(ctx, app != nullptr ? &app->renderer() : nullptr, AppImages::Which::Icon, rect);
}

void NestingApp::draw_app_logo(zentra::Context& ctx, const zentra::Rect& rect, float alpha) {
    images.draw(ctx, app != nullptr ? &app->renderer() : nullptr, AppImages::Which::Logo, rect,
                alpha);
}

}  // namespace voskel
