#pragma once

// Binary chunk bytes as ASCII DXF writes them: two upper-case hexadecimal digits a byte, so
// that both encodings of one file give the same text.

#include <string>
#include <string_view>

namespace Dravik::detail {

inline std::string HexText(std::string_view bytes) {
    constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0x0F]);
    }
    return out;
}

}  // namespace Dravik::detail
