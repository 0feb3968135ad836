/*
 * Compares the interface of the current frame with a captured reference and shows the outcome in a
 * panel. The mode goes from 0 (off) to 1 (waiting for a capture) to 2 (comparing) and back to 0; a
 * capture also moves it from 1 to 2. visual_regression must be called once the frame's commands
 * are in the draw list, because it rasterizes what the list holds at that moment. Its own flash,
 * outline and panel are added after that, so they stay out of the pictures. Results and counters
 * live in VisualRegressionState between frames.
 */
#include "zentra/devtools/visual_regression.hpp"

#include <algorithm>

#include "overlay_draw.hpp"
#include "zentra/devtools/overlay_style.hpp"
#include "zentra/frame_driver.hpp"

namespace zentra::devtools {

using detail::textf;

namespace {

// Reference and current frame are rasterized over this same colour, so areas without drawing
// compare equal.
const Color kRegressionBackground(0.1f, 0.1f, 0.12f, 1.0f);

}  // namespace

// Leaves mode, outline and key_was_down alone; clearing the key state would make a key that is
// still held look newly pressed. min_match starts at 100 because it is lowered with std::min.
void VisualRegressionState::reset() {
    reference = Image{};
    last_result = CompareResult{};
    frames_compared = frames_matched = 0;
    flash = message_timer = 0;
    message.clear();
    min_match = 100.0f;
}

void visual_regression(Context& ctx, VisualRegressionState& s,
                       const VisualRegressionConfig& config) {
    const InputState& input = ctx.input();
    if (key_toggled(input, config.toggle_key, s.key_was_down[0])) {
        s.mode = static_cast<std::uint8_t>((s.mode + 1) % 3);
        // Entering capture mode discards the old reference. Going on to mode 2 without a capture
        // therefore finds no valid reference, and no comparison is made.
        if (s.mode == 1) s.reset();
    }
    // These keys are polled in every mode, so that their stored state stays current while the
    // action itself is unavailable.
    const bool capture = key_toggled(input, config.capture_key, s.key_was_down[1]);
    const bool outline = key_toggled(input, config.outline_key, s.key_was_down[2]);
    const bool save = key_toggled(input, config.save_diff_key, s.key_was_down[3]);
    paint::DrawList& dl = ctx.draw_list();
    const Vec2 display = ctx.display_size();
    // A negative float must not be converted to unsigned, which is undefined; std::max with 0.0f
    // first also turns NaN into 0.
    const auto width = static_cast<std::uint32_t>(std::max(0.0f, display.x));
    const auto height = static_cast<std::uint32_t>(std::max(0.0f, display.y));
    const bool sized = width > 0 && height > 0;

    if (s.mode == 1 && capture && sized) {
        s.reference = rasterize_draw_list(dl, width, height, kRegressionBackground);
        s.flash = 10;
        // The compare block below runs in this same call, so the frame just captured is the first
        // one counted, compared with itself.
        s.mode = 2;
    }
    if (s.mode == 2) {
        if (outline) s.outline = !s.outline;
        if (save && sized && s.reference.valid()) {
            const Image current = rasterize_draw_list(dl, width, height, kRegressionBackground);
            const Image diff = make_diff_image(s.reference, current, config.tolerance);
            if (diff.valid()) {
                // The next free name: earlier pictures are never replaced.
                s.message = next_free_diff_path(config.diff_prefix, s.frames_compared);
                if (!s.message.empty()) FrameDriver::write_ppm(diff, s.message);
                s.message_timer = 60;
            }
        }
        if (sized && s.reference.valid()) {
            const Image current = rasterize_draw_list(dl, width, height, kRegressionBackground);
            s.last_result = compare_images(s.reference, current, config.tolerance);
            ++s.frames_compared;
            if (s.last_result.match) ++s.frames_matched;
            s.min_match = std::min(s.min_match, s.last_result.match_percentage);
        }
    }
    if (s.flash > 0) {
        dl.add_rect_filled(
            Rect(0, 0, display.x, display.y),
            detail::with_alpha(config.flash, static_cast<float>(s.flash) / 10.0f * config.flash.a));
        --s.flash;
    }
    if (s.mode == 0) return;
    if (s.mode == 2 && s.outline && s.last_result.differing_pixels > 0)
        dl.add_rect_outline(s.last_result.bounds, config.diff_outline, 2.0f);

    const float lh = config.line_height;
    // Capture mode needs three rows and compare mode nine; a pending message adds one more to the
    // height.
    float panel_h = (s.mode == 1 ? 3 : 9) * lh + 2 * config.padding;
    if (s.message_timer > 0) panel_h += lh;
    const float x = display.x - config.panel_width - 10;
    dl.add_rect_filled(Rect(x, 10, x + config.panel_width, panel_h + 10), config.background, 6);
    dl.add_rect_outline(Rect(x, 10, x + config.panel_width, panel_h + 10), config.border, 1.0f, 6);
    const float m = x + config.padding;
    const float o = config.padding + 10;
    // Row k lies k line heights below the title, which is row 0.
    auto line = [&](int k) { return o + static_cast<float>(k) * lh; };
    detail::text(dl, m, o, config.text, 13, "Visual Regression [F10]");
    if (s.mode == 1) {
        detail::text(dl, m, line(1), config.label, config.text_size, "Mode: Capture");
        detail::text(dl, m, line(2), Color(0.4f, 0.9f, 0.4f, 1), config.text_size,
                     "Press C to capture reference");
        return;
    }
    const CompareResult& r = s.last_result;
    detail::text(dl, m, line(1), config.label, config.text_size, "Mode: Compare");
    // The colour is more lenient than the match flag: 5 differing pixels in 10000 give 99.95 % and
    // the match colour, yet the frame is not counted as matched.
    textf(dl, m, line(2), r.match_percentage >= 99.9f ? config.match : config.mismatch,
          config.text_size, "Match: %.2f%%", static_cast<double>(r.match_percentage));
    textf(dl, m, line(3), config.value, config.text_size, "Diff pixels: %llu",
          static_cast<unsigned long long>(r.differing_pixels));
    textf(dl, m, line(4), config.value, config.text_size, "Max channel diff: %u",
          static_cast<unsigned>(r.max_channel_diff));
    textf(dl, m, line(5), config.label, 10, "Frames: %llu compared, %llu matched",
          static_cast<unsigned long long>(s.frames_compared),
          static_cast<unsigned long long>(s.frames_matched));
    textf(dl, m, line(6), config.label, 10, "Min match: %.2f%%", static_cast<double>(s.min_match));
    detail::text(dl, m, line(7), Color(0.5f, 0.5f, 0.5f, 0.6f), 10,
                 s.outline ? "O:outline ON" : "O:outline OFF");
    detail::text(dl, m + 110, line(7), Color(0.5f, 0.5f, 0.5f, 0.6f), 10, "D:save diff");
    if (s.message_timer > 0) {
        detail::text(dl, m, line(8), Color(0.4f, 0.9f, 0.4f, 1), 10,
                     s.message.empty() ? "no free file name" : s.message);
        --s.message_timer;
    }
}

}  // namespace zentra::devtools
