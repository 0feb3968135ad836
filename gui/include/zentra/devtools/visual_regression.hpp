#pragma once

// F10: captures a reference picture of the frame (rendered by the software rasteriser, so the
// check is independent of the GPU back end) and compares every following frame with it; on
// request it saves a difference picture as a PPM file, never over an existing one.

#include <cstdint>
#include <string>

#include "zentra/core/color.hpp"
#include "zentra/devtools/software_rasterizer.hpp"
#include "zentra/image.hpp"

namespace zentra {
class Context;
}

namespace zentra::devtools {

struct VisualRegressionState {
    std::uint8_t mode = 0;      // 0 off, 1 capture, 2 compare
    bool key_was_down[4] = {};  // F10, capture, outline, save-diff
    Image reference;
    CompareResult last_result;
    bool outline = true;
    std::uint64_t frames_compared = 0;
    std::uint64_t frames_matched = 0;
    float min_match = 100.0f;
    std::int32_t flash = 0;          // frames of capture flash left
    std::int32_t message_timer = 0;  // frames the saved-file message stays
    std::string message;             // name of the last saved difference file

    // Empties the reference and the statistics.
    void reset();
};

struct VisualRegressionConfig {
    std::uint16_t toggle_key = 299;    // F10
    std::uint16_t capture_key = 67;    // C
    std::uint16_t outline_key = 79;    // O
    std::uint16_t save_diff_key = 68;  // D
    std::uint8_t tolerance = 0;
    Color background{0.05f, 0.05f, 0.08f, 0.92f};
    Color border{0.3f, 0.7f, 0.4f, 0.8f};
    Color text{0.85f, 0.85f, 0.85f, 1.0f};
    Color label{0.6f, 0.6f, 0.65f, 1.0f};
    Color value{0.85f, 0.85f, 0.85f, 1.0f};
    Color match{0.3f, 0.9f, 0.3f, 1.0f};
    Color mismatch{1.0f, 0.3f, 0.3f, 1.0f};
    Color diff_outline{1.0f, 0.2f, 0.2f, 0.7f};
    Color flash{0.2f, 0.9f, 0.3f, 0.3f};
    float panel_width = 280.0f;
    float padding = 10.0f;
    float text_size = 12.0f;
    float line_height = 18.0f;
    // Difference files are "<prefix>_<n>.ppm", relative to the current directory.
    std::string diff_prefix = "vr_diff";
};

// F10 steps off, capture (statistics reset), compare, off; C captures, O toggles the outline of
// the differing region, D saves a difference picture.
void visual_regression(Context& ctx, VisualRegressionState& state,
                       const VisualRegressionConfig& config);

}  // namespace zentra::devtools
