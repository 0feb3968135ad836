/*
 * Turns one list of groups into either text or binary DXF, so that the same fixture can be fed to
 * a reader in each encoding. In text, code and value are copied out as they stand; in binary, the
 * group code alone decides how the value text is parsed and how many bytes it takes. A whole file
 * is the encoded groups, preceded by the sentinel when binary. Malformed numbers and oversized
 * chunks throw std::invalid_argument.
 */
#include "voskel_test/dxf_writer.hpp"

#include <stdlib.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace dxf_writer {
namespace {

// Written from the DXF group-code ranges independently of the library's own table, so that a
// mistake in one shows up against the other.
enum class Kind { String, Double, Int16, Int32, Int64, Bool, Chunk };

// The ranges do not overlap, so the order of the tests is free. For example 10 is Double, 62 is
// Int16 and 1071 is Int32; a code outside the listed ranges, such as 0 or 100, falls through to
// String.
Kind KindOf(std::int32_t c) {
    const auto in = [c](int lo, int hi) { return c >= lo && c <= hi; };
    if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059))
        return Kind::Double;
    if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) ||
        in(1060, 1070))
        return Kind::Int16;
    if (in(90, 99) || in(420, 429) || in(440, 459) || c == 1071) return Kind::Int32;
    if (in(160, 169)) return Kind::Int64;
    if (in(290, 299)) return Kind::Bool;
    if (in(310, 319) || c == 1004) return Kind::Chunk;
    return Kind::String;
}

// Shifting makes the output low byte first on any host: 1071 (0x042F) in two bytes becomes 2F 04.
void PutLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

template <typename T>
T ParseNumber(const std::string& text) {
    T value{};
    const char* b = text.data();
    // std::from_chars rejects a leading plus sign, so one is skipped here.
    if (!text.empty() && text[0] == '+') ++b;
    const auto r = std::from_chars(b, text.data() + text.size(), value);
    // Also catches values too large for T: "40000" throws when parsed as a 16-bit integer. Empty
    // text throws as well.
    if (r.ec != std::errc()) throw std::invalid_argument("dxf_writer: not a number: " + text);
    return value;
}

}  // namespace

bool IsBinary(Format format) { return format == Format::Binary1 || format == Format::Binary2; }

const char* FormatName(Format format) {
    switch (format) {
        case Format::AsciiLf:
            return "AsciiLf";
        case Format::AsciiCrLf:
            return "AsciiCrLf";
        case Format::AsciiCr:
            return "AsciiCr";
        case Format::Binary2:
            return "Binary2";
        case Format::Binary1:
            return "Binary1";
    }
    return "?";
}

std::string HexToBytes(std::string_view hex) {
    std::string out;
    // Takes two digits per byte, so "0AFF" gives 0A FF; a leftover single digit at the end is
    // dropped.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        unsigned v = 0;
        std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// The length is given explicitly because the sentinel ends in a NUL, which the plain C-string
// constructor would leave out.
std::string BinarySentinel() { return std::string("AutoCAD Binary DXF\r\n\x1a\0", 22); }

std::string EncodeGroups(const GroupList& groups, Format format) {
    std::string out;
    if (!IsBinary(format)) {
        const char* eol = format == Format::AsciiLf     ? "\n"
                          : format == Format::AsciiCrLf ? "\r\n"
                                                        : "\r";
        for (const Group& g : groups) {
            out += std::to_string(g.code);
            out += eol;
            out += g.value;
            out += eol;
        }
        return out;
    }
    for (const Group& g : groups) {
        if (format == Format::Binary2) {
            PutLe(out, static_cast<std::uint16_t>(g.code), 2);
        } else if (g.code >= 0 && g.code < 255) {
            out.push_back(static_cast<char>(g.code));
        } else {
            // Codes that do not fit below 255 take three bytes: the marker 255, then the code in
            // two. 1071 becomes FF 2F 04, and a negative code such as -1 becomes FF FF FF.
            out.push_back(static_cast<char>(255));
            PutLe(out, static_cast<std::uint16_t>(g.code), 2);
        }
        switch (KindOf(g.code)) {
            case Kind::String:
                out += g.value;
                // The terminating NUL is the only end mark a binary string has, so a NUL inside
                // the value would cut it short for a reader.
                out.push_back('\0');
                break;
            case Kind::Double: {
                // Empty text counts as 0.0 here, whereas the integer kinds throw on it.
                const double d = g.value.empty() ? 0.0 : ParseNumber<double>(g.value);
                std::uint64_t bits;
                // Copies the bit pattern into an integer so that PutLe can fix the byte order.
                std::memcpy(&bits, &d, 8);
                PutLe(out, bits, 8);
                break;
            }
            case Kind::Int16:
                // Parsing at the target width does the range check. A negative value is
                // sign-extended by the cast and PutLe keeps the low bytes, so -1 is stored as FF
                // FF.
                PutLe(out, static_cast<std::uint64_t>(ParseNumber<std::int16_t>(g.value)), 2);
                break;
            case Kind::Int32:
                PutLe(out, static_cast<std::uint64_t>(ParseNumber<std::int32_t>(g.value)), 4);
                break;
            case Kind::Int64:
                PutLe(out, static_cast<std::uint64_t>(ParseNumber<std::int64_t>(g.value)), 8);
                break;
            case Kind::Bool:
                out.push_back(ParseNumber<int>(g.value) != 0 ? 1 : 0);
                break;
            case Kind::Chunk: {
                const std::string bytes = HexToBytes(g.value);
                // The length prefix is a single byte, which limits a chunk to 255 bytes, or 510
                // hexadecimal digits.
                if (bytes.size() > 255)
                    throw std::invalid_argument("dxf_writer: chunk over 255 bytes");
                out.push_back(static_cast<char>(bytes.size()));
                out += bytes;
                break;
            }
        }
    }
    return out;
}

std::string EncodeFile(const GroupList& groups, Format format) {
    std::string body = EncodeGroups(groups, format);
    return IsBinary(format) ? BinarySentinel() + body : body;
}

GroupList MakeDrawing(const std::vector<GroupList>& entities) {
    // Numbers are given as text, as in any Group, so this list encodes in both text and binary.
    // The ENTITIES section is left open here and closed after the caller's groups.
    GroupList g = {{0, "SECTION"}, {2, "HEADER"},  {9, "$ACADVER"},   {1, "AC1015"},
                   {0, "ENDSEC"},  {0, "SECTION"}, {2, "TABLES"},     {0, "TABLE"},
                   {2, "LAYER"},   {70, "1"},      {0, "LAYER"},      {2, "Cut"},
                   {70, "0"},      {62, "1"},      {6, "CONTINUOUS"}, {0, "ENDTAB"},
                   {0, "ENDSEC"},  {0, "SECTION"}, {2, "ENTITIES"}};
    for (const GroupList& e : entities) g.insert(g.end(), e.begin(), e.end());
    g.push_back({0, "ENDSEC"});
    g.push_back({0, "EOF"});
    return g;
}

}  // namespace dxf_writer
