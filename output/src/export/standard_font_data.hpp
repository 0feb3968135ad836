// Built-in metrics of the 14 standard PDF fonts, shared by the font-metrics lookup.
#pragma once

#include <array>
#include <cstdint>

namespace Peltrix::detail {

// Advance widths in 1/1000 em at the codes 0..255.
using WidthTable = std::array<std::int32_t, 256>;

// One standard font: its name, width table and published descriptive values.
struct StandardFontEntry {
    const char* name;
    const WidthTable* widths;
    std::int32_t ascender;
    std::int32_t descender;
    std::int32_t cap_height;
    std::int32_t x_height;
    std::array<std::int32_t, 4> bbox;  // llx, lly, urx, ury
    bool fixed_pitch;
    bool serif;
    bool symbolic;
    bool italic;
    bool bold;
};

// The 14 fonts in a fixed order; the array lives for the whole program.
const std::array<StandardFontEntry, 14>& standard_fonts();

}  // namespace Peltrix::detail
