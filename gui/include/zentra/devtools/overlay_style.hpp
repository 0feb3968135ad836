#pragma once

// What the developer overlays share: the head of their configuration records, their state's
// toggle byte and the two text formatters several of them use.

#include <cstddef>
#include <cstdint>
#include <string>

#include "zentra/core/color.hpp"

namespace zentra {
struct InputState;
}

namespace zentra::devtools {

// The common head of an overlay's configuration: its key and its panel colours.
struct OverlayStyle {
    std::uint16_t toggle_key = 0;  // window-system key code
    Color background;              // panel fill
    Color border;                  // panel outline
    Color text;                    // titles and ordinary values
    Color label;                   // row labels and secondary text
};

// True when `key` went down this frame and was not already seen down; key_was_down then takes
// this frame's pressed flag.
bool key_toggled(const InputState& input, std::uint16_t key, bool& key_was_down);

// "%llu B" below 1024, else "%.1f KB" up to 1,048,575, "%.2f MB" up to 1,073,741,823 and
// "%.2f GB" above; cut to the buffer's capacity.
void format_bytes(char* buffer, std::size_t capacity, std::uint64_t bytes);

// "%08X".
std::string format_hex32(std::uint32_t value);

}  // namespace zentra::devtools
