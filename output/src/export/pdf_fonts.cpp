/*
 * Supplies font measurements and turns text into the bytes a PDF string can carry.
 * StandardFontMetrics copies a built-in font's figures into a FontMetrics, which then adds up the
 * widths of single-byte codes. Utf8ToWinAnsi produces those codes from UTF-8, and EscapeString
 * prepares them for a string in parentheses, so conversion has to come first for both measuring
 * and drawing.
 */
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "export/standard_font_data.hpp"
#include "peltrix/fonts.hpp"

namespace Peltrix {

// A code outside the table, or with a width below 1, counts as default_width. The sum is 64-bit so
// that the limits can be checked before narrowing.
std::int32_t FontMetrics::TextWidthUnits(std::string_view bytes) const {
    std::int64_t total = 0;
    for (unsigned char c : bytes) {
        std::int32_t w = c < widths.size() ? widths[c] : 0;
        if (w < 1) w = default_width;
        total += w;
    }
    // A string long enough to overflow is measured as the widest representable one.
    if (total > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (total < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(total);
}

FontMetrics StandardFontMetrics(std::string_view name) {
    std::string_view base = name;
    // A subset font's name has a six-character tag and a plus sign in front: ABCDEF+Helvetica is
    // looked up as Helvetica.
    if (name.size() > 7 && name[6] == '+') base = name.substr(7);

    const auto& fonts = detail::standard_fonts();
    const detail::StandardFontEntry* entry = nullptr;
    const detail::StandardFontEntry* helvetica = nullptr;
    for (const auto& f : fonts) {
        if (base == f.name) entry = &f;
        if (std::string_view(f.name) == "Helvetica") helvetica = &f;
    }
    // An unknown font gets Helvetica's figures but keeps its own name, so the table must hold a
    // Helvetica entry.
    if (entry == nullptr) entry = helvetica;

    FontMetrics m;
    m.name = std::string(name);
    m.base_name = std::string(base);
    m.units_per_em = 1000;
    m.ascender = entry->ascender;
    m.descender = entry->descender;
    m.cap_height = entry->cap_height;
    m.x_height = entry->x_height;
    m.font_bbox = entry->bbox;
    m.fixed_pitch = entry->fixed_pitch;
    m.serif = entry->serif;
    m.symbolic = entry->symbolic;
    m.italic = entry->italic;
    m.bold = entry->bold;
    m.widths.assign(entry->widths->begin(), entry->widths->end());
    m.default_width = 0;
    return m;
}

namespace {

// The code points that Windows-1252 places at 0x80..0x9F (27 of the 32 codes are assigned).
const std::unordered_map<std::uint32_t, char>& cp1252_high_table() {
    static const std::unordered_map<std::uint32_t, char> table = {
        {0x20AC, '\x80'}, {0x201A, '\x82'}, {0x0192, '\x83'}, {0x201E, '\x84'}, {0x2026, '\x85'},
        {0x2020, '\x86'}, {0x2021, '\x87'}, {0x02C6, '\x88'}, {0x2030, '\x89'}, {0x0160, '\x8A'},
        {0x2039, '\x8B'}, {0x0152, '\x8C'}, {0x017D, '\x8E'}, {0x2018, '\x91'}, {0x2019, '\x92'},
        {0x201C, '\x93'}, {0x201D, '\x94'}, {0x2022, '\x95'}, {0x2013, '\x96'}, {0x2014, '\x97'},
        {0x02DC, '\x98'}, {0x2122, '\x99'}, {0x0161, '\x9A'}, {0x203A, '\x9B'}, {0x0153, '\x9C'},
        {0x017E, '\x9E'}, {0x0178, '\x9F'},
    };
    return table;
}

}  // namespace

// Writes one byte per character, with '?' for what Windows-1252 lacks. The euro sign, E2 82 AC,
// gives 2, then 0x82, then 0x20AC, which the table maps to 0x80.
std::string Utf8ToWinAnsi(std::string_view text) {
    const auto& high = cp1252_high_table();
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            out.push_back('?');
            ++i;
            continue;
        }
        // A character cut off by the end of the text becomes a single '?'; without this test the
        // loop below would read past the end.
        if (extra > text.size() - i - 1) {
            out.push_back('?');
            break;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        // Codes 0xA0 to 0xFF equal their code points. The range 0x80 to 0x9F is kept out, as
        // Windows-1252 puts other characters there.
        if (cp <= 0x7F || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
        } else if (auto it = high.find(cp); it != high.end()) {
            out.push_back(it->second);
        } else {
            out.push_back('?');
        }
        i += extra + 1;
    }
    return out;
}

std::string EscapeString(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace Peltrix
