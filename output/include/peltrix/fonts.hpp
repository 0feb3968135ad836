// Standard-14 font metrics, UTF-8 to WinAnsi conversion and PDF literal-string escaping.
// Everything here is a pure function of its arguments and safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Peltrix {

// Metrics of one font, enough to measure text. Widths are in 1/1000 em.
struct FontMetrics {
    std::string name;       // the name asked for
    std::string base_name;  // the name without a six-letter subset tag ("ABCDEF+")
    std::int32_t units_per_em = 1000;

    // Published descriptive values; measuring never reads them.
    std::int32_t ascender = 0;
    std::int32_t descender = 0;
    std::int32_t cap_height = 0;
    std::int32_t x_height = 0;
    std::array<std::int32_t, 4> font_bbox{};  // llx, lly, urx, ury
    bool fixed_pitch = false;
    bool serif = false;
    bool symbolic = false;
    bool italic = false;
    bool bold = false;

    std::vector<std::int32_t> widths;  // one per code 0..255; empty in a default record
    std::int32_t default_width = 0;    // counted for a code whose width is below 1

    // Width of a byte string (one byte = one code) in 1/1000 em.
    std::int32_t TextWidthUnits(std::string_view bytes) const;
};

// Metrics of a standard font by name. A subset tag is dropped first; the match is exact and
// case-sensitive; any other name gets Helvetica's metrics (with the bold and italic flags off),
// so measuring never fails.
FontMetrics StandardFontMetrics(std::string_view name);

// UTF-8 text as WinAnsi (Windows-1252) bytes; a character that has no WinAnsi code, and every
// malformed byte, becomes "?".
std::string Utf8ToWinAnsi(std::string_view text);

// The bytes with "(", ")" and "\" escaped by a backslash, ready to stand between "(" and ")".
std::string EscapeString(std::string_view bytes);

}  // namespace Peltrix
