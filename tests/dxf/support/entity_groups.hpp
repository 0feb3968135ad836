#pragma once

// Test helper: an entity written as a list of groups in one encoding (the shared DXF test
// writer's formats) and a tokenizer over the bytes, so that the entity parsers can be fed
// directly, without a whole file.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "dravik/tokenizer.hpp"
#include "support/dxf_writer.hpp"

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
