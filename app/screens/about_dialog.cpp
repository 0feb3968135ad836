// The About dialog: program facts, usage statistics, the system it runs on and the keys.
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include "nesting_app.hpp"
#include "ui_colors.hpp"
#include "zentra/core/context.hpp"
#include "zentra/widgets/button.hpp"

namespace voskel {

namespace {

// "PRETTY_NAME" of /etc/os-release, else the kernel's name and release.
std::string os_name() {
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string v = line.substr(12);
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            if (!v.empty()) return v;
        }
    }
    utsname u{};
    if (uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
    return "Unknown";
}

std::string compiler_name() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "Unknown compiler";
#endif
}

void text_row(zentra::paint::DrawList& dl, float x, float y, const char* key,
              const std::string& value) {
    dl.add_text({x, y}, key, ui::kMuted, 11);
    dl.add_text({x + 140, y}, value, ui::kPrimary, 11);
}

void history_line(zentra::paint::DrawList& dl, float x, float y, float w,
                  const std::vector<float>& values, zentra::Color color) {
    if (values.size() < 2) return;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const float span = std::max(*hi - *lo, 1e-3f);
    const float step = w / static_cast<float>(values.size() - 1);
    for (std::size_t i = 1; i < values.size(); ++i) {
        const float y0 = y + 36 - (values[i - 1] - *lo) / span * 36;
        const float y1 = y + 36 - (values[i] - *lo) / span * 36;
        dl.add_line({x + step * (i - 1), y0}, {x + step * i, y1}, color, 1.5f);
    }
}

}  // namespace

void NestingApp::draw_about_dialog(zentra::Context& ctx, float w, float h) {
    if (!ui.about_open) return;
    if (ctx.input().key_pressed_flags[zentra::kKeyEscape]) {
        ui.about_open = false;
        return;
    }
    ctx.push_layer(2);
    auto& dl = ctx.draw_list();
    dl.add_rect_filled(zentra::Rect::from_xywh(0, 0, w, h), {0, 0, 0, 1});
    const float x0 = (w - 580) / 2;
    const float y0 = (h - 460) / 2;
    const zentra::Rect panel = zentra::Rect::from_xywh(x0, y0, 580, 460);
    dl.add_rect_filled(panel, ui::kPanel, 8);
    dl.add_rect_outline(panel, ui::kBorder, 1, 8);
    dl.add_rect_filled(zentra::Rect::from_xywh(x0, y0, 580, 36), ui::kCard, 8);
    dl.add_text({x0 + 16, y0 + 10}, "About Velmora2D", ui::kSecondary, 13);
    ctx.layout().set_cursor(x0 + 536, y0 + 4);
    if (zentra::Button(ctx, zentra::make_id("about_close"), "X", 28, 28,
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked)) {
        ui.about_open = false;
        ctx.pop_layer();
        return;
    }
    static constexpr const char* kTabs[] = {"About", "Stats", "System", "Shortcuts"};
    static constexpr const char* kTabIds[] = {"about_tab_0", "about_tab_1", "about_tab_2",
                                              "about_tab_3"};
    for (int i = 0; i < 4; ++i) {
        ctx.layout().set_cursor(x0 + 16 + i * 110, y0 + 44);
        const auto variant =
            ui.about_tab == i ? zentra::ButtonVariant::Primary : zentra::ButtonVariant::Secondary;
        if (zentra::Button(ctx, zentra::make_id(kTabIds[i]), kTabs[i], 104, 28, variant)
                .has(zentra::kWidgetClicked))
            ui.about_tab = i;
    }
    const float g = y0 + 82;
    const float d = x0 + 16;
    char buf[128];
    switch (ui.about_tab) {
        case 0:
            dl.add_text({d, g}, "Velmora2D", ui::kGreen, 16);
            draw_app_logo(ctx, zentra::Rect::from_xywh(x0 + 468, g, 96, 96));
            dl.add_text({d, g + 26}, "High-performance 2D nesting for CNC cutting", ui::kMuted, 11);
            text_row(dl, d, g + 48, "Version", "0.8.0");
            text_row(dl, d, g + 70, "Engine", "Tarsk2D");
            text_row(dl, d, g + 92, "Build", __DATE__);
            text_row(dl, d, g + 114, "Algorithms", "10 + AUTO selector");
            text_row(dl, d, g + 136, "GUI", "Zentra / Pellix");
            dl.add_text({d, y0 + 424}, "Parts, sheets and layouts stay on this computer.",
                        ui::kMuted, 10);
            break;
        case 1: {
            SolveStatistics stats;
            {
                std::lock_guard lock(solve.results_mutex);
                stats = settings.stats;
            }
            std::snprintf(buf, sizeof buf, "%d", stats.stat_solves);
            text_row(dl, d, g, "Total Solves", buf);
            std::snprintf(buf, sizeof buf, "%d", stats.stat_placed);
            text_row(dl, d, g + 22, "Parts Placed", buf);
            std::snprintf(buf, sizeof buf, "%.1f%%", stats.stat_best_util);
            text_row(dl, d, g + 44, "Best Utilization", buf);
            std::snprintf(buf, sizeof buf, "%d", settings.stat_exports);
            text_row(dl, d, g + 66, "Total Exports", buf);
            float F = g + 100;
            if (!stats.stat_solve_hist.empty()) {
                dl.add_text({d, F}, "Solve Times (s)", ui::kMuted, 10);
                history_line(dl, d, F + 16, 548, stats.stat_solve_hist, ui::kTeal);
                F += 58;
            }
            if (!stats.stat_util_hist.empty()) {
                dl.add_text({d, F}, "Utilization %", ui::kMuted, 10);
                history_line(dl, d, F + 16, 548, stats.stat_util_hist, ui::kGreen);
                F += 58;
            }
            if (settings.stat_first_use > 0) {
                const long long ago = std::max<long long>(
                    0, static_cast<long long>(std::time(nullptr)) - settings.stat_first_use);
                std::snprintf(buf, sizeof buf, "First use: %lld days ago", ago / 86400);
                dl.add_text({d, F}, buf, ui::kSecondary, 11);
            }
            break;
        }
        case 2:
            text_row(dl, d, g, "OS", os_name());
            text_row(dl, d, g + 24, "Compiler", compiler_name());
            std::snprintf(buf, sizeof buf, "C++ %ld", static_cast<long>(__cplusplus));
            text_row(dl, d, g + 48, "Language", buf);
            break;
        default: {
            static constexpr const char* kRows[][2] = {
                {"Solve", "Enter"},        {"Cancel", "Escape"},   {"Rotate Part", "R"},
                {"Delete Part", "Delete"}, {"Zoom to Fit", "F"},   {"Toggle Grid", "G"},
                {"Cmd Palette", "Ctrl+K"}, {"Free Place", "Shift"}};
            for (int i = 0; i < 8; ++i) {
                const float ry = g + 34.0f * i;
                dl.add_text({d, ry + 4}, kRows[i][0], ui::kSecondary, 12);
                dl.add_text_mono({x0 + 468, ry + 4}, kRows[i][1], ui::kPrimary, 12);
                if (i < 7)
                    dl.add_line({d, ry + 30}, {x0 + 564, ry + 30},
                                ui::with_alpha(ui::kBorder, 0.3f));
            }
        }
    }
    ctx.pop_layer();
}

}  // namespace voskel
