#pragma once

// Test helper: runs an entity parser over a group list in one encoding and keeps what the
// result needs (the next type is copied, since its view dies with the encoded bytes).

#include <optional>
#include <string>

#include "support/entity_groups.hpp"

namespace dxftest {

template <class Record>
struct Parsed {
    std::optional<Record> record;
    std::string next_type;
};

template <class Parser>
auto ParseGroups(Parser parser, const Groups& groups, Encoding encoding) {
    GroupBytes bytes(groups, encoding);
    Dravik::Tokenizer tokenizer = bytes.MakeTokenizer();
    auto result = parser(tokenizer);
    using Record = typename decltype(result.record)::value_type;
    return Parsed<Record>{std::move(result.record), std::string(result.next_type)};
}

}  // namespace dxftest
