// The top bar under the title bar: the screen tabs, AUTO-NEST (or Cancel while solving) and
// the About button.
#include "nesting_app.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"

namespace voskel {

void NestingApp::draw_nest_toolbar(zentra::Context& ctx, float w, float) {
    auto& dl = ctx.draw_list();
    const float y0 = ui::kTitleBarHeight;
    dl.add_rect_filled(zentra::Rect::from_xywh(0, y0, w, ui::kTopBarBottom - y0), ui::kCard);
    dl.add_line({0, ui::kTopBarBottom - 0.5f}, {w, ui::kTopBarBottom - 0.5f}, ui::kBorder);

    static constexpr const char* kTabs[] = {"Import", "Workspace", "Results", "Export", "Settings"};
    static constexpr const char* kTabIds[] = {"tab_import", "tab_workspace", "tab_results",
                                              "tab_export", "tab_config"};
    float x = 16.0f;
    for (int i = 0; i < 5; ++i) {
        ctx.layout().set_cursor(x, y0 + 5);
        const auto variant =
            ui.screen == i ? zentra::ButtonVariant::Primary : zentra::ButtonVariant::Ghost;
        if (zentra::Button(ctx, zentra::make_id(kTabIds[i]), kTabs[i], 96, 26, variant)
                .has(zentra::kWidgetClicked))
            ui.screen = i;
        x += 102.0f;
    }

    ctx.layout().set_cursor(w - 280, y0 + 5);
    if (solve.solving.load()) {
        if (zentra::Button(ctx, zentra::make_id("cancel_solve"), "CANCEL", 150, 26,
                           zentra::ButtonVariant::Danger)
                .has(zentra::kWidgetClicked))
            cancel_solve();
    } else if (zentra::Button(ctx, zentra::make_id("auto_nest"), "AUTO-NEST", 150, 26,
                              zentra::ButtonVariant::Success)
                   .has(zentra::kWidgetClicked)) {
        start_solve();
    }
    ctx.layout().set_cursor(w - 112, y0 + 5);
    if (zentra::Button(ctx, zentra::make_id("about_btn"), "About", 96, 26,
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked))
        ui.about_open = true;
}

}  // namespace voskel
