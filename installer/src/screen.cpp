// The installer's one screen and its spark effect.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>

#include "installer/installer.hpp"
#include "zentra/widgets/button.hpp"
#include "zentra/widgets/file_dialog.hpp"
#include "zentra/widgets/list.hpp"
#include "zentra/widgets/progress.hpp"
#include "zentra/widgets/text_input.hpp"

namespace installer {

namespace {

// Draws the installer's window afresh for each frame and turns clicks into calls of the browse,
// install and launch actions it is handed. InstallerApp carries the state between frames:
// draw_frame reads its flags to pick labels, colours and messages, and itself moves an install
// from running to done. Progress on screen follows the clock rather than the files, so `now` must
// be in seconds on the same clock as install_start_time. Sparks are moved at the start of a frame,
// emitted while the bar is laid out, and drawn after the widgets.
constexpr zentra::Color rgb(int r, int g, int b) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
            static_cast<float>(b) / 255.0f, 1.0f};
}

constexpr zentra::Color kBackground = rgb(17, 20, 18);
constexpr zentra::Color kName = rgb(26, 172, 184);
constexpr zentra::Color kMuted = rgb(112, 140, 132);
constexpr zentra::Color kSecondary = rgb(152, 170, 160);
constexpr zentra::Color kSeparator = rgb(36, 48, 40);
constexpr zentra::Color kRed = rgb(232, 64, 64);
constexpr zentra::Color kAmber = rgb(240, 165, 0);
constexpr zentra::Color kBrowseOutline = rgb(224, 152, 0);

// The size is tied to two other places: status_message clamps to 0..19, and draw_frame multiplies
// the progress by 19 to get an index. Change all three together when adding or removing a message.
constexpr const char* kMessages[20] = {
    "Calibrating laser optics...",          "Feeding sheet stock into position...",
    "Homing axes to machine zero...",       "Clamping fixture to bed...",
    "Aligning plasma torch head...",        "Loading nesting patterns...",
    "Generating G-code toolpaths...",       "Kerf-compensating cut lines...",
    "Pierce-testing material thickness...", "Igniting plasma arc...",
    "Precision-cutting nested parts...",    "Deburring freshly cut edges...",
    "Checking dimensional tolerances...",   "Etching serial numbers...",
    "Running quality inspection pass...",   "Vacuum-clearing scrap skeleton...",
    "Stacking finished parts...",           "Torquing final assembly bolts...",
    "Spot-welding desktop shortcut...",     "Final inspection complete. Ship it!",
};

void centered_text(zentra::Context& ctx, float w, float y, const std::string& text,
                   const zentra::Color& color, float size) {
    // The left edge is rounded down to a whole pixel: with w = 640 and a text 201 wide, 219.5
    // becomes 219. A text wider than w starts at a negative x and runs out on both sides, so long
    // texts go through wrapped_centered_text instead.
    const float tw = ctx.text_cache().measure(text, size);
    ctx.draw_list().add_text({std::floor((w - tw) * 0.5f), y}, text, color, size);
}

// Text centred across w, wrapped into at most four lines of at most max_width at spaces, or at
// '/' inside a long path; what does not fit on the last line is cut there and ends in "...".
// Returns the height used.
float wrapped_centered_text(zentra::Context& ctx, float w, float y, const std::string& text,
                            const zentra::Color& color, float size, float max_width, float scale) {
    constexpr int kMaxLines = 4;
    auto& cache = ctx.text_cache();
    std::string rest = text;
    float line_y = y;
    const float step = size + 6 * scale;
    for (int line = 0; line < kMaxLines && !rest.empty(); ++line) {
        std::size_t cut = rest.size();
        // The fourth line takes all that is left and has it shortened to fit, so the loop ends
        // here even when text remains.
        if (line == kMaxLines - 1) {
            centered_text(ctx, w, line_y, cache.fitted_text(rest, max_width, size), color, size);
            line_y += step;
            break;
        }
        if (cache.measure(rest, size) > max_width) {
            // The longest prefix that fits, ended at a break point when there is one; a line
            // never ends inside a character.
            std::size_t fit = 0;
            std::size_t last_break = 0;
            // Tries ever longer prefixes, with i as a length in bytes, and stops at the first one
            // that is too wide. `fit` is the longest that fitted, and `last_break` the longest of
            // those that ends just after a space or slash.
            for (std::size_t i = 1; i <= rest.size(); ++i) {
                // A byte of the form 10xxxxxx continues a character, so a prefix ending just
                // before it would split that character.
                if (i < rest.size() && (static_cast<unsigned char>(rest[i]) & 0xC0) == 0x80)
                    continue;
                if (cache.measure_uncached(std::string_view(rest).substr(0, i), size) > max_width)
                    break;
                fit = i;
                if (rest[i - 1] == ' ' || rest[i - 1] == '/') last_break = i;
            }
            // If "/opt/my pa" is the longest prefix of "/opt/my parts" that fits, fit is 10 and
            // last_break is 8, so the next line begins with "parts". When not even one character
            // fits, the first is taken whole; without that, cut would be 0 and the same text would
            // be drawn on line after line.
            cut = last_break > 0 ? last_break : fit > 0 ? fit : zentra::utf8_next_boundary(rest, 0);
        }
        // Trailing spaces would shift the centring, so they are dropped from the drawn piece only.
        // The erase below uses `cut`, which still counts them, so they do not reappear at the
        // start of the next line.
        std::string piece = rest.substr(0, cut);
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        centered_text(ctx, w, line_y, piece, color, size);
        rest.erase(0, cut);
        line_y += step;
    }
    return line_y - y;
}

}  // namespace

// --- Sparks -----------------------------------------------------------------------------------

SparkSystem::SparkSystem() : rng_(std::random_device{}()) {}

// Dropping the low 8 bits of a 32-bit value leaves 24, which a float holds exactly. The result
// therefore runs from 0 to 16777215/16777216 and cannot round up to 1.
float SparkSystem::uniform() { return static_cast<float>(rng_() >> 8) / 16777216.0f; }

void SparkSystem::emit(float x, float y, int count) {
    for (int i = 0; i < count; ++i) {
        Particle p;
        // Angles run from -2.5 to -0.6 radians. Because y grows downwards, a negative sine means
        // up, so the sparks leave in a fan centred almost straight upwards.
        const float angle = uniform() * 1.9f - 2.5f;
        const float speed = 40.0f + 180.0f * uniform();
        const float c = uniform();
        // One draw picks both the colour group and the shade: 55 percent run from orange to
        // yellow, 25 percent are a warm white, and the remaining 20 percent are teal.
        if (c < 0.55f) {
            const float k = c / 0.55f;
            p.color = {1.0f, 0.55f + 0.45f * k, 0.1f * k, 1.0f};
        } else if (c < 0.8f) {
            p.color = {1.0f, 0.95f, 0.85f, 1.0f};
        } else {
            p.color = {0.1f, 0.67f + 0.15f * c, 0.72f, 1.0f};
        }
        // Life starts at 1 and falls by `decay` per second, so a spark lasts between 0.6 and 1.8
        // seconds.
        p.decay = 1.0f / (0.6f + 1.2f * uniform());
        p.size = 1.0f + 2.0f * uniform();
        p.x = x;
        p.y = y;
        p.vx = speed * std::cos(angle);
        p.vy = speed * std::sin(angle);
        p.life = 1.0f;
        particles_.push_back(p);
    }
}

void SparkSystem::update(float dt) {
    for (Particle& p : particles_) {
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        // Gravity pulls down at 180 pixels per second squared, while the next line slows the
        // sideways motion. That drag factor turns negative for steps above 2 seconds; draw_frame
        // caps dt at 0.05, where it is 0.975.
        p.vy += 180.0f * dt;
        p.vx *= 1.0f - 0.5f * dt;
        p.life -= p.decay * dt;
    }
    std::erase_if(particles_, [](const Particle& p) { return p.life <= 0.0f; });
}

void SparkSystem::draw(zentra::paint::DrawList& dl) const {
    for (const Particle& p : particles_) {
        // Squaring makes the fade quick at first: at half its life a spark has a quarter of its
        // opacity. The fainter, wider halo below goes out earlier, once life reaches 0.4.
        const float a = p.life * p.life;
        dl.add_circle_filled({p.x, p.y}, p.size, {p.color.r, p.color.g, p.color.b, a});
        if (p.life > 0.4f)
            dl.add_circle_filled({p.x, p.y}, 2.5f * p.size,
                                 {p.color.r, p.color.g, p.color.b, a * 0.25f});
    }
}

// --- Screen -----------------------------------------------------------------------------------

const char* status_message(int index) { return kMessages[std::clamp(index, 0, 19)]; }

float displayed_progress(const InstallerApp& app, double now) {
    // A start time of zero or less means that no install has begun.
    if (app.install_start_time <= 0) return 0.0f;
    const double span =
        app.animation_seconds > 0 ? app.animation_seconds : kDefaultAnimationSeconds;
    const double t = std::clamp((now - app.install_start_time) / span, 0.0, 1.0);
    // Fast at first and slowing towards the end: halfway through the time span, t = 0.5 gives
    // 0.75. The result stays at 1 once the span has passed, however far the copying has got.
    return static_cast<float>(1.0 - (1.0 - t) * (1.0 - t));
}

InstallerActions default_actions(bool& quit) {
    InstallerActions a;
    a.browse = [](InstallerApp& app) { browse_for_folder(app); };
    a.install = [](InstallerApp& app, double now) { request_install(app, now); };
    // The handler keeps a reference to `quit`, so that variable must outlive the returned actions.
    a.launch = [&quit](InstallerApp& app) { launch_and_quit(app, quit); };
    return a;
}

void draw_frame(InstallerApp& app, zentra::Context& ctx, double now,
                const InstallerActions& actions) {
    const float w = ctx.display_size().x;
    const float h = ctx.display_size().y;
    auto& dl = ctx.draw_list();
    // The screen is laid out for a 640-pixel-wide window at scale 1; on a scaled display the
    // window is as many times larger (see run), and every position and text size grows with
    // it. Widths handed to the widgets are in unscaled pixels: they multiply them themselves.
    const float s = std::max(0.01f, ctx.ui_scale().factor());
    // The window width in unscaled pixels, for sizing widgets. The lower bound on s keeps this
    // division finite.
    const float lw = w / s;

    // A negative last_frame_time marks the first frame, which counts as 1/60 second. Later steps
    // are held between 0 and 0.05, so a stalled window or a clock that goes back does not fling
    // the sparks away.
    const float dt =
        app.last_frame_time < 0
            ? 1.0f / 60.0f
            : static_cast<float>(std::min(0.05, std::max(0.0, now - app.last_frame_time)));
    app.last_frame_time = now;
    app.sparks.update(dt);

    // A pending confirmation belongs to the folder it was asked for.
    if (app.confirm_pending && app.pending_dir != app.install_dir) app.confirm_pending = false;

    // While the folder dialog is up, the screen under it does not react.
    const bool dialog_open = app.folder_dialog.open;
    // The old value is kept so that it can be put back before the dialog is drawn; otherwise the
    // dialog would be disabled along with the screen.
    const bool was_disabled = ctx.layout().disabled;
    if (dialog_open) ctx.layout().disabled = true;

    dl.add_rect_filled(zentra::Rect(0, 0, w, h), kBackground);

    // Header: the product name stands in for the logo.
    const float left = 48 * s;
    centered_text(ctx, w, 40 * s, kProductName, kName, 36 * s);
    float y = 88 * s;
    centered_text(ctx, w, y, kVersionText, kMuted, 12 * s);
    y += 28 * s;
    dl.add_line({left, y}, {w - left, y}, kSeparator, s);
    dl.add_text({left, y + 24 * s}, "Install Location:", kMuted, 13 * s);

    y += 46 * s;
    ctx.layout().set_cursor(left, y);
    // Edits install_dir in place. At a width of 640 the field runs from 48 to 490, which leaves 12
    // pixels before the Browse button at 502.
    zentra::TextInput(ctx, zentra::make_id("path_input"), &app.install_dir, lw - 198);
    ctx.layout().set_cursor(w - 138 * s, y);
    const zentra::WidgetResult browse = zentra::Button(ctx, zentra::make_id("browse_btn"), "Browse",
                                                       90, 36, zentra::ButtonVariant::Secondary);
    // Outlines the item added last, so this must stay directly after the Browse button.
    dl.add_rect_outline(ctx.last_item().rect, kBrowseOutline, 1.5f, 4.0f);
    if (browse.has(zentra::kWidgetClicked) && !app.installing && actions.browse)
        actions.browse(app);

    y += 40 * s;
    ctx.layout().set_cursor(left, y);
    zentra::Checkbox(ctx, zentra::make_id("shortcut_chk"), "Create desktop shortcut",
                     &app.create_shortcut);

    y += 40 * s;
    dl.add_line({left, y}, {w - left, y}, kSeparator, s);
    y += 24 * s;
    ctx.layout().set_cursor(left, y);
    // The flags are tested in the order done, failed, installing, and the click handling below
    // uses the same order. Keep the two in step, or the button will do something other than what
    // it says.
    const char* label = "INSTALL";
    auto variant = zentra::ButtonVariant::Primary;
    if (app.done) {
        label = "LAUNCH";
        variant = zentra::ButtonVariant::Success;
    } else if (app.failed) {
        label = "RETRY";
        variant = zentra::ButtonVariant::Danger;
    } else if (app.installing) {
        label = "INSTALLING...";
    } else if (app.confirm_pending) {
        label = "CONFIRM INSTALL";
        variant = zentra::ButtonVariant::Warning;
    }
    const zentra::WidgetResult action =
        zentra::Button(ctx, zentra::make_id("action_btn"), label, lw - 96, 44, variant);
    if (action.has(zentra::kWidgetClicked)) {
        if (app.done) {
            if (actions.launch) actions.launch(app);
        } else if (app.failed) {
            // The failure is cleared before the install action runs, so that anything the action
            // reports is not wiped afterwards. The label for this frame is already chosen and
            // changes on the next one.
            app.failed = false;
            app.error_message.clear();
            if (actions.install) actions.install(app, now);
        } else if (!app.installing) {
            // INSTALL and CONFIRM INSTALL both end up in this call; the screen passes no hint of
            // which one was clicked.
            if (actions.install) actions.install(app, now);
        }
    }

    y += 60 * s;
    if (app.confirm_pending && !app.installing && !app.done && !app.failed) {
        centered_text(ctx, w, y, "The folder is not empty: files of the same names are replaced.",
                      kAmber, 13 * s);
        centered_text(ctx, w, y + 20 * s,
                      "Click CONFIRM INSTALL to go on, or choose another folder.", kMuted, 12 * s);
    }
    if (app.installing || app.done || app.failed) {
        const float l = displayed_progress(app, now);
        // Both the copying and the animation must have finished. A quick copy waits for the bar,
        // and a slow one leaves the bar full with the install still running. The button is already
        // drawn by now, so LAUNCH appears on the next frame.
        if (app.copy_done && !app.done && l >= 1.0f) {
            app.installing = false;
            app.done = true;
        }
        zentra::ProgressBarOptions bar;
        // The bar works in unscaled pixels.
        bar.width = w - 2 * left;
        bar.height = 16 * s;
        bar.corner_radius = 8 * s;
        bar.font_size = 14 * s;
        bar.show_percent = true;
        bar.show_label = false;
        bar.fill_color = {1.0f, 0.52f, 0.1f, 1.0f};
        bar.variant = app.done ? 1 : app.failed ? 3 : 0;
        ctx.layout().set_cursor(left, y);
        zentra::ProgressBar(ctx, zentra::make_id("progress"), app.done ? 100.0f : l * 100.0f,
                            100.0f, "", bar);
        // Three sparks per frame at the bar's moving end: for w = 640, scale 1 and l = 0.5 that is
        // x = 48 + 0.5 * 544 = 320.
        if (app.installing && l > 0.0f && l < 1.0f)
            app.sparks.emit(left + l * (w - 2 * left), y + 8 * s, 3);
        // A new burst follows whenever fewer than 10 sparks are left, so the fountain goes on for
        // as long as the finished screen is shown.
        if (app.done && app.sparks.particles().size() < 10)
            app.sparks.emit(w * 0.5f, y + 8 * s, 30);

        float line = y + 28 * s;
        if (app.total_files > 0) {
            // The smaller of the real count and the bar's share, so the number runs ahead of
            // neither. Of 200 files at l = 0.75, 180 copied shows 150, and 90 copied shows 90.
            const int shown =
                app.copy_done ? app.total_files
                              : std::min(app.copied_files, static_cast<int>(app.total_files * l));
            centered_text(
                ctx, w, line,
                std::to_string(shown) + " / " + std::to_string(app.total_files) + " files", kMuted,
                12 * s);
            line += 20 * s;
        }
        // Long texts (paths) wrap clear of the percentage at the bar's right end.
        const float text_width = w - 160 * s;
        // One of these texts is shown, errors before good news. Each branch moves `line` down by
        // the height it used, so that the warning lands beneath it.
        if (app.failed && !app.error_message.empty()) {
            line +=
                wrapped_centered_text(ctx, w, line, app.error_message, kRed, 13 * s, text_width, s);
        } else if (app.done && !app.launch_error.empty()) {
            line +=
                wrapped_centered_text(ctx, w, line, app.launch_error, kRed, 13 * s, text_width, s);
        } else if (app.done) {
            centered_text(ctx, w, line, "All parts nested. Ready to cut!", kSecondary, 13 * s);
            line += 20 * s;
        } else if (app.installing) {
            // Progress 0.5 gives 9.5 and so message 9. The last message needs l = 1, so it is seen
            // only while the copying is behind the bar.
            centered_text(ctx, w, line, status_message(std::min(static_cast<int>(l * 19), 19)),
                          kMuted, 13 * s);
            line += 20 * s;
        }
        if (!app.warning_message.empty() && (app.done || app.installing))
            wrapped_centered_text(ctx, w, line, app.warning_message, kAmber, 12 * s, text_width, s);
    }

    app.sparks.draw(dl);
    if (dialog_open) ctx.layout().disabled = was_disabled;

    // Reads the flag again instead of dialog_open, so a dialog opened by a click on Browse appears
    // in the same frame.
    if (app.folder_dialog.open) {
        const zentra::FileDialogResult r = zentra::FolderDialog(
            ctx, zentra::make_id("folder_dialog"), app.folder_dialog, "Choose Install Location");
        // The choice is dropped while an install runs, so the dialog cannot change the folder
        // under it.
        if (r.confirmed && !r.path.empty() && !app.installing) app.install_dir = r.path;
    }
}

}  // namespace installer
