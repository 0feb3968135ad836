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
#include "zentra/core/theme.hpp"
#include "zentra/widgets/about_widgets.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/chooser.hpp"
#include "zentra/widgets/data_views.hpp"
#include "zentra/widgets/list.hpp"

namespace voskel {

namespace {

// "PRETTY_NAME" of /etc/os-release, else the kernel's name and release.
std::string os_name() {
    // If the file cannot be opened, the loop ends at once and uname() supplies the name.
    std::ifstream in("/etc/os-release");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string v = line.substr(12);
            // The size test keeps a value of one lone quote from being taken as an opening and a
            // closing quote at once. PRETTY_NAME="Some Linux 1" yields Some Linux 1 without the
            // quotes.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            // An empty value does not end the search; later lines are still read, and then the
            // kernel's name is used.
            if (!v.empty()) return v;
        }
    }
    utsname u{};
    if (uname(&u) == 0) return std::string(u.sysname) + " " + u.release;
    return "Unknown";
}

// Clang is tested first because it defines __GNUC__ too and would otherwise be reported as GCC.
// The version macros are string literals, so they join the text before them at compile time.
std::string compiler_name() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "Unknown compiler";
#endif
}

}  // namespace

// Called while drawing a frame, with the size of the area to dim and centre in. It does nothing
// unless ui.about_open is set, and clears that flag on Escape or on the close button. Once
// push_layer has run, every way out must call pop_layer, or later drawing would stay on the
// dialog's layer.
void NestingApp::draw_about_dialog(zentra::Context& ctx, float w, float h) {
    if (!ui.about_open) return;
    // Handled before push_layer, so this return has no layer to pop.
    if (ctx.input().key_pressed_flags[zentra::kKeyEscape]) {
        ui.about_open = false;
        return;
    }
    ctx.push_layer(2);
    auto& dl = ctx.draw_list();
    // The window stays visible, dimmed, behind the modal panel.
    dl.add_rect_filled(zentra::Rect::from_xywh(0, 0, w, h), {0, 0, 0, 0.6f});
    // A 1280 x 800 window puts the panel's corner at (350, 170). Everything below is placed
    // relative to x0 and y0.
    const float x0 = (w - 580) / 2;
    const float y0 = (h - 460) / 2;
    const zentra::Rect panel = zentra::Rect::from_xywh(x0, y0, 580, 460);
    dl.add_rect_filled(panel, ui::kPanel, 8);
    dl.add_rect_outline(panel, ui::kBorder, 1, 8);
    dl.add_rect_filled(zentra::Rect::from_xywh(x0, y0, 580, 36), ui::kCard, 8);
    dl.add_text({x0 + 16, y0 + 10}, "About Velmora2D", ui::kSecondary, 13);
    // A button is at least 60 pixels wide at the UI scale, wider than the 28 asked for here:
    // placed at x0 + 536 it stuck out of the panel's right edge. Its right edge stays where a
    // 28-pixel button ends (the width is last frame's).
    const zentra::WidgetState* close = ctx.find_widget_state(zentra::make_id("about_close"));
    // With a measured width of 60 the button starts at x0 + 504, and before its first frame, with
    // 28, at x0 + 536; both end at x0 + 564, the right margin of the content.
    const float close_w = close != nullptr ? std::max(28.0f, close->w) : 28.0f;
    ctx.layout().set_cursor(x0 + 564 - close_w, y0 + 4);
    if (zentra::Button(ctx, zentra::make_id("about_close"), "X", 28, 28,
                       zentra::ButtonVariant::Ghost)
            .has(zentra::kWidgetClicked)) {
        ui.about_open = false;
        ctx.pop_layer();
        return;
    }
    const zentra::ThemeColors& theme = zentra::current_theme().colors;
    static constexpr std::string_view kTabs[] = {"About", "Stats", "System", "Shortcuts"};
    // The values are positional, so they must stay in the order in which TabBarOptions declares
    // its members.
    const zentra::TabBarOptions tabs{28.0f,
                                     12.0f,
                                     2.0f,
                                     60.0f,
                                     200.0f,
                                     4.0f,
                                     false,
                                     theme.button_hover,
                                     theme.accent_hover,
                                     theme.accent,
                                     theme.text_primary,
                                     theme.text_primary,
                                     theme.button_bg};
    ctx.layout().set_cursor(x0 + 16, y0 + 44);
    // Drawn before the switch reads ui.about_tab, so that a change made by the bar shows in the
    // same frame. The width of 548 is the panel's 580 less 16 on either side.
    zentra::TabBar(ctx, zentra::make_id("about_tabs"), kTabs, &ui.about_tab, 548, tabs);
    const float g = y0 + 82;
    const float d = x0 + 16;
    // Shared scratch text: a case must pass it on before formatting the next value into it.
    char buf[128];
    switch (ui.about_tab) {
        case 0: {
            dl.add_text({d, g}, "Velmora2D", ui::kGreen, 16);
            // 468 + 96 = 564, so the logo ends at the same right margin as the close button.
            draw_app_logo(ctx, zentra::Rect::from_xywh(x0 + 468, g, 96, 96));
            dl.add_text({d, g + 26}, "High-performance 2D nesting for CNC cutting", ui::kMuted, 11);
            // __DATE__ is the day this source file was compiled, which an incremental build can
            // leave older than the rest of the program.
            const zentra::DescriptionItem rows[] = {{"Version", "0.8.0"},
                                                    {"Engine", "Tarsk2D"},
                                                    {"Build", __DATE__},
                                                    {"Algorithms", "10 + AUTO selector"},
                                                    {"GUI", "Zentra / Pellix"}};
            zentra::DescriptionListOptions list;
            list.width = 548;
            list.font_size = 11;
            list.row_padding = 5;
            ctx.layout().set_cursor(d, g + 48);
            zentra::DescriptionList(ctx, zentra::make_id("about_dl"), rows, list);
            struct Tag {
                const char* text;
                const char* id;
                zentra::Color color;
                float x;
            };
            // The x offsets are set by hand for the width of each text, so a new or longer tag
            // means shifting those after it.
            static constexpr Tag kTags[] = {
                {"NFP", "tag_nfp", {0.3f, 0.55f, 0.9f, 1}, 0},
                {"BLF", "tag_blf", {0.25f, 0.75f, 0.7f, 1}, 56},
                {"SA", "tag_sa", {0.85f, 0.65f, 0.2f, 1}, 108},
                {"GA", "tag_ga", {0.65f, 0.4f, 0.85f, 1}, 148},
                {"OTS", "tag_ots", {0.85f, 0.45f, 0.35f, 1}, 188},
            };
            for (const Tag& t : kTags) {
                zentra::TagChipOptions chip;
                chip.color = t.color;
                ctx.layout().set_cursor(d + t.x, g + 161);
                zentra::TagChip(ctx, zentra::make_id(t.id), t.text, chip);
            }
            dl.add_text({d, y0 + 424}, "Parts, sheets and layouts stay on this computer.",
                        ui::kMuted, 10);
            break;
        }
        case 1: {
            // The statistics are copied under results_mutex and the lock ends with the inner
            // block, so the cards and charts below draw one consistent snapshot without holding
            // it.
            SolveStatistics stats;
            {
                std::lock_guard lock(solve.results_mutex);
                stats = settings.stats;
            }
            zentra::StatCardOptions card;
            card.width = 268;
            card.value_size = 22;
            // Works on a copy of `card`, so that a suffix given for one card does not carry over
            // to the next. Two cards of 268 with a gap of 12 fill the content width of 548, hence
            // the second column at d + 280.
            const auto stat = [&](const char* id, const char* label, const char* value, float x,
                                  float y, std::string_view suffix = {}) {
                zentra::StatCardOptions o = card;
                o.suffix = suffix;
                ctx.layout().set_cursor(x, y);
                zentra::StatCard(ctx, zentra::make_id(id), label, value, o);
            };
            std::snprintf(buf, sizeof buf, "%d", stats.stat_solves);
            stat("stat_solves", "Total Solves", buf, d, g);
            std::snprintf(buf, sizeof buf, "%d", stats.stat_placed);
            stat("stat_placed", "Parts Placed", buf, d + 280, g);
            std::snprintf(buf, sizeof buf, "%.1f", stats.stat_best_util);
            stat("stat_util", "Best Utilization", buf, d, g + 72, "%");
            std::snprintf(buf, sizeof buf, "%d", settings.stat_exports);
            stat("stat_exports", "Total Exports", buf, d + 280, g + 72);
            // F is the top of the next block. A history that is shown moves it down by 58 (16 to
            // the chart, 36 for it, 6 of space) and an empty one leaves no gap, so the first-use
            // line lands at g + 150, g + 208 or g + 266.
            float F = g + 150;
            if (!stats.stat_solve_hist.empty()) {
                dl.add_text({d, F}, "Solve Times (s)", ui::kMuted, 10);
                zentra::SparklineOptions spark;
                spark.width = 548;
                spark.height = 36;
                spark.style = zentra::SparklineStyle::Area;
                spark.show_last = true;
                ctx.layout().set_cursor(d, F + 16);
                zentra::Sparkline(ctx, zentra::make_id("spark_solve"), stats.stat_solve_hist,
                                  spark);
                F += 58;
            }
            if (!stats.stat_util_hist.empty()) {
                dl.add_text({d, F}, "Utilization %", ui::kMuted, 10);
                zentra::SparklineOptions spark;
                spark.width = 548;
                spark.height = 36;
                spark.style = zentra::SparklineStyle::Bars;
                spark.show_last = true;
                spark.line_color = ui::kGreen;
                spark.fill_color = ui::with_alpha(ui::kGreen, 0.3f);
                ctx.layout().set_cursor(d, F + 16);
                zentra::Sparkline(ctx, zentra::make_id("spark_util"), stats.stat_util_hist, spark);
                F += 58;
            }
            // Zero or less counts as no recorded first use, and the line is left out.
            if (settings.stat_first_use > 0) {
                // If the clock now stands before the recorded first use, the difference would be
                // negative; it is held at 0.
                const std::int64_t ago = std::max<std::int64_t>(
                    0, static_cast<std::int64_t>(std::time(nullptr)) - settings.stat_first_use);
                zentra::TimeAgoOptions when;
                when.width = 548;
                when.prefix = "First use: ";
                ctx.layout().set_cursor(d, F);
                zentra::TimeAgo(ctx, zentra::make_id("first_use_ago"), ago, when);
            }
            break;
        }
        case 2: {
            // The two names are kept in locals that live past the list call, so rows may refer to
            // their text.
            const std::string os = os_name();
            const std::string compiler = compiler_name();
            // __cplusplus is a number such as 202002, shown as "C++ 202002"; the cast matches %ld.
            std::snprintf(buf, sizeof buf, "C++ %ld", static_cast<long>(__cplusplus));
            const zentra::DescriptionItem rows[] = {
                {"OS", os}, {"Compiler", compiler}, {"Language", buf}};
            zentra::DescriptionListOptions list;
            list.width = 458;
            list.font_size = 11;
            list.row_padding = 6;
            ctx.layout().set_cursor(d, g);
            zentra::DescriptionList(ctx, zentra::make_id("sys_dl"), rows, list);
            break;
        }
        // Besides the fourth tab this takes any index outside the table, so the panel is never
        // left without content.
        default: {
            static constexpr const char* kRows[][2] = {
                {"Solve", "Enter"},        {"Cancel", "Escape"},   {"Rotate Part", "R"},
                {"Delete Part", "Delete"}, {"Zoom to Fit", "F"},   {"Toggle Grid", "G"},
                {"Cmd Palette", "Ctrl+K"}, {"Free Place", "Shift"}};
            // Runs parallel to kRows. A new shortcut needs an entry in both tables, and the loop
            // bound and the separator test below raised with them.
            static constexpr const char* kCapIds[] = {"kbd_0", "kbd_1", "kbd_2", "kbd_3",
                                                      "kbd_4", "kbd_5", "kbd_6", "kbd_7"};
            const zentra::KeyCapOptions caps{12.0f, 6.0f, 3.0f, 3.0f, true};
            for (int i = 0; i < 8; ++i) {
                // The eighth row starts at g + 238, which is y0 + 320 and so well inside the
                // panel's height of 460.
                const float ry = g + 34.0f * i;
                dl.add_text({d, ry + 4}, kRows[i][0], ui::kSecondary, 12);
                ctx.layout().set_cursor(x0 + 468, ry);
                zentra::KeyCap(ctx, zentra::make_id(kCapIds[i]), kRows[i][1], caps);
                // Lines go between rows, so the last one has none beneath it.
                if (i < 7)
                    dl.add_line({d, ry + 30}, {x0 + 564, ry + 30},
                                ui::with_alpha(ui::kBorder, 0.3f));
            }
        }
    }
    ctx.pop_layer();
}

}  // namespace voskel
