/*
 * Detects key presses and formats byte counts and 32-bit values as text.
 */
#include "zentra/devtools/overlay_style.hpp"

#include <cstdio>

#include "zentra/core/input.hpp"

namespace zentra::devtools {

// Returns true only when the flag changes from false to true between calls. key_was_down carries
// the last flag, so each user keeps its own; a key out of range leaves it unchanged.
bool key_toggled(const InputState& input, std::uint16_t key, bool& key_was_down) {
    if (key >= InputState::kKeyCount) return false;
    const bool pressed = input.key_pressed_flags[key];
    const bool toggled = pressed && !key_was_down;
    key_was_down = pressed;
    return toggled;
}

// Units step by 1024, so 1536 gives "1.5 KB".
void format_bytes(char* buffer, std::size_t capacity, std::uint64_t bytes) {
    if (buffer == nullptr || capacity == 0) return;
    if (bytes < 1024)
        std::snprintf(buffer, capacity, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes <= 1048575ull)
        std::snprintf(buffer, capacity, "%.1f KB", static_cast<double>(bytes) / 1024.0);
    else if (bytes <= 1073741823ull)
        std::snprintf(buffer, capacity, "%.2f MB", static_cast<double>(bytes) / 1048576.0);
    else
        std::snprintf(buffer, capacity, "%.2f GB", static_cast<double>(bytes) / 1073741824.0);
}

std::string format_hex32(std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08X", value);
    return buffer;
}

}  // namespace zentra::devtools
