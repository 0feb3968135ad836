// The status strip at the bottom of every screen: solve state and progress, sheet size and
// the number of parts in the job.
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "nesting_app.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/progress.hpp"

namespace voskel {

void NestingApp::draw_status_bar(zentra::Context& ctx, float w, float h) {
    auto& dl = ctx.draw_list();
    const float y0 = h - ui::kStatusBarHeight;
    dl.add_rect_filled(zentra::Rect::from_xywh(0, y0, w, ui::kStatusBarHeight), ui::kBackground);
    dl.add_line({0, y0}, {w, y0}, ui::kBorder);
    if (solve.solving.load()) {
        dl.add_text_mono({10, y0 + 5}, "SOLVING", ui::kAmber, 10);
        zentra::ProgressBarOptions bar;
        bar.width = 100;
        bar.height = 12;
        bar.variant = 2;  // amber
        bar.show_label = false;
        bar.show_percent = false;
        bar.striped = true;
        bar.animated = true;
        ctx.layout().set_cursor(75, y0 + 5);
        zentra::ProgressBar(ctx, zentra::make_id("status_prog"), solve.progress.load(), 1.0f, "",
                            bar);
    } else {
        // A publication in progress holds the lock: keep last frame's answer rather than wait.
        std::unique_lock lock(solve.results_mutex, std::try_to_lock);
        if (lock.owns_lock()) ui.status_has_layout = solve.results.solution.has_value();
        if (ui.status_has_layout)
            dl.add_text_mono({10, y0 + 5}, "READY", ui::kGreen, 10);
        else
            dl.add_text_mono({10, y0 + 5}, "IDLE", ui::kMuted, 10);
    }
    char text[96];
    if (!job.problem.sheets.empty()) {
        const auto box = job.problem.sheets.front().boundary.bbox();
        std::snprintf(text, sizeof text, "Sheet: %.0fx%.0f mm", box.max_x - box.min_x,
                      box.max_y - box.min_y);
        dl.add_text({w / 2 - 60, y0 + 5}, text, ui::kMuted, 9);
    }
    std::snprintf(text, sizeof text, "%llu parts",
                  static_cast<unsigned long long>(job.problem.total_quantity()));
    dl.add_text({w - 100, y0 + 5}, text, ui::kMuted, 9);
}

}  // namespace voskel
