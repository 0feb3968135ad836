#pragma once

// Test helper: an entity written as a list of groups in one encoding (the shared DXF test
// writer's formats) and a tokenizer over the bytes, so that the entity parsers can be fed
// directly, without a whole file.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "dravik/tokenizer.hpp"
#include "voskel_test/dxf_writer.hpp"

namespace dxftest {

using Group = dxf_writer::Group;
using Groups = dxf_writer::GroupList;
using Encoding = dxf_writer::Format;

inline constexpr const auto& kAllEncodings = dxf_writer::kAllFormats;

inline const char* EncodingName(Encoding encoding) { return dxf_writer::FormatName(encoding); }
inline bool IsBinary(Encoding encoding) { return dxf_writer::IsBinary(encoding); }

inline std::string Encode(const Groups& groups, Encoding encoding) {
    return dxf_writer::EncodeGroups(groups, encoding);
}

// Appends one group, for fixtures too big to build as a group list first.
inline void AppendGroup(std::string& out, std::int32_t code, std::string_view value,
                        Encoding encoding) {
    out += dxf_writer::EncodeGroups({Group{code, std::string(value)}}, encoding);
}

// Appends one group with a real value, quickly, for fixtures of millions of groups: LF-ended
// ASCII and binary are written directly, the other encodings through AppendGroup.
inline void AppendRealGroup(std::string& out, std::int32_t code, double value, Encoding encoding) {
    if (encoding == Encoding::AsciiLf) {
        char buffer[48];
        char* p = std::to_chars(buffer, buffer + 16, code).ptr;
        *p++ = '\n';
        p = std::to_chars(p, buffer + sizeof buffer - 1, value).ptr;
        *p++ = '\n';
        out.append(buffer, p);
        return;
    }
    if (encoding == Encoding::Binary2 || (encoding == Encoding::Binary1 && code < 255)) {
        out += static_cast<char>(code & 0xFF);
        if (encoding == Encoding::Binary2) out += static_cast<char>((code >> 8) & 0xFF);
        char bytes[8];
        std::memcpy(bytes, &value, 8);  // little-endian hosts, as the writer assumes
        out.append(bytes, 8);
        return;
    }
    AppendGroup(out, code, std::to_string(value), encoding);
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
        const std::uint32_t binary = dxf_writer::IsBinary(encoding_) ? 1 : 0;
        const std::uint32_t width = encoding_ == Encoding::Binary1 ? 1 : 2;
        return Dravik::Tokenizer(bytes_.data(), bytes_.data() + bytes_.size(), binary, width);
    }

    const std::string& bytes() const { return bytes_; }

  private:
    Encoding encoding_;
    std::string bytes_;
};

}  // namespace dxftest
