#pragma once

// Test helper: an entity written as a list of groups, encoded as ASCII DXF (LF, CR LF or lone
// CR line ends) or binary DXF (1- or 2-byte group codes), and a tokenizer over the bytes, so
// that the entity parsers can be fed directly without a whole file. The binary encoding
// converts each value by the group code's kind, as a binary DXF writer would.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "dravik/tokenizer.hpp"

namespace dxftest {

struct Group {
    std::int32_t code = 0;
    std::string value;
};

using Groups = std::vector<Group>;

enum class Encoding { AsciiLf, AsciiCrLf, AsciiCr, Binary1, Binary2 };

inline constexpr Encoding kAllEncodings[] = {Encoding::AsciiLf, Encoding::AsciiCrLf,
                                             Encoding::AsciiCr, Encoding::Binary1,
                                             Encoding::Binary2};

inline const char* EncodingName(Encoding encoding) {
    switch (encoding) {
        case Encoding::AsciiLf:
            return "ascii-lf";
        case Encoding::AsciiCrLf:
            return "ascii-crlf";
        case Encoding::AsciiCr:
            return "ascii-cr";
        case Encoding::Binary1:
            return "binary-1";
        case Encoding::Binary2:
            return "binary-2";
    }
    return "?";
}

inline bool IsBinary(Encoding encoding) {
    return encoding == Encoding::Binary1 || encoding == Encoding::Binary2;
}

namespace detail {

template <class T>
void AppendLittleEndian(std::string& out, T value) {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the build hosts are little-endian
    out.append(reinterpret_cast<const char*>(bytes), sizeof(T));
}

inline std::int64_t ToInteger(std::string_view text) {
    std::int64_t value = 0;
    const char* first = text.data();
    if (!text.empty() && text.front() == '+') ++first;
    std::from_chars(first, text.data() + text.size(), value);
    return value;
}

inline double ToDouble(std::string_view text) {
    double value = 0.0;
    const char* first = text.data();
    if (!text.empty() && text.front() == '+') ++first;
    const auto result = std::from_chars(first, text.data() + text.size(), value);
    return result.ec == std::errc() ? value : 0.0;
}

inline int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

}  // namespace detail

// Appends one group in ASCII DXF with the given line end.
inline void AppendAscii(std::string& out, std::int32_t code, std::string_view value,
                        std::string_view line_end) {
    out += std::to_string(code);
    out += line_end;
    out += value;
    out += line_end;
}

// Appends one group in binary DXF (code width 1 or 2), its value converted by the code's kind.
inline void AppendBinary(std::string& out, std::int32_t code, std::string_view value,
                         int code_width) {
    using detail::AppendLittleEndian;
    if (code_width == 1 && code >= 0 && code < 255) {
        out += static_cast<char>(code);
    } else {
        if (code_width == 1) out += static_cast<char>(255);
        AppendLittleEndian(out, static_cast<std::int16_t>(code));
    }
    switch (Dravik::GroupValueType(code)) {
        case Dravik::ValueType::String:
            out += value;
            out += '\0';
            break;
        case Dravik::ValueType::Double:
            AppendLittleEndian(out, detail::ToDouble(value));
            break;
        case Dravik::ValueType::Int16:
            AppendLittleEndian(out, static_cast<std::int16_t>(detail::ToInteger(value)));
            break;
        case Dravik::ValueType::Int32:
            AppendLittleEndian(out, static_cast<std::int32_t>(detail::ToInteger(value)));
            break;
        case Dravik::ValueType::Int64:
            AppendLittleEndian(out, detail::ToInteger(value));
            break;
        case Dravik::ValueType::Bool:
            out += static_cast<char>(detail::ToInteger(value) != 0 ? 1 : 0);
            break;
        case Dravik::ValueType::BinaryChunk: {
            // ASCII DXF writes chunks as hexadecimal text; binary DXF holds the bytes.
            std::string bytes;
            for (std::size_t i = 0; i + 1 < value.size() && bytes.size() < 255; i += 2) {
                bytes += static_cast<char>(detail::HexDigit(value[i]) * 16 +
                                           detail::HexDigit(value[i + 1]));
            }
            out += static_cast<char>(bytes.size());
            out += bytes;
            break;
        }
    }
}

// Appends one group in the given encoding.
inline void AppendGroup(std::string& out, std::int32_t code, std::string_view value,
                        Encoding encoding) {
    switch (encoding) {
        case Encoding::AsciiLf:
            return AppendAscii(out, code, value, "\n");
        case Encoding::AsciiCrLf:
            return AppendAscii(out, code, value, "\r\n");
        case Encoding::AsciiCr:
            return AppendAscii(out, code, value, "\r");
        case Encoding::Binary1:
            return AppendBinary(out, code, value, 1);
        case Encoding::Binary2:
            return AppendBinary(out, code, value, 2);
    }
}

inline std::string Encode(const Groups& groups, Encoding encoding) {
    std::string out;
    for (const Group& group : groups) AppendGroup(out, group.code, group.value, encoding);
    return out;
}

// Owns encoded bytes and hands out tokenizers over them; keep it alive while a tokenizer or
// a parse result's next_type view is in use.
class GroupBytes {
  public:
    GroupBytes(const Groups& groups, Encoding encoding)
        : encoding_(encoding), bytes_(Encode(groups, encoding)) {}
    // Bytes already encoded in `encoding`.
    GroupBytes(std::string bytes, Encoding encoding)
        : encoding_(encoding), bytes_(std::move(bytes)) {}

    Dravik::Tokenizer MakeTokenizer() const {
        const std::uint32_t binary = IsBinary(encoding_) ? 1 : 0;
        const std::uint32_t width = encoding_ == Encoding::Binary1 ? 1 : 2;
        return Dravik::Tokenizer(bytes_.data(), bytes_.data() + bytes_.size(), binary, width);
    }

    const std::string& bytes() const { return bytes_; }

  private:
    Encoding encoding_;
    std::string bytes_;
};

}  // namespace dxftest
