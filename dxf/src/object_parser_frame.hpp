#pragma once

// The loop every object parser runs: groups up to the next group 0, the type's own groups
// first, then the header groups 5 and 330; anything else is ignored.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dravik/objects.hpp"
#include "entity_parser_frame.hpp"
#include "group_table.hpp"

namespace Dravik::detail {

template <class Record, class OwnGroup>
std::string_view ReadObjectGroups(Tokenizer& tokenizer, Record& record, OwnGroup&& own_group) {
    Token token{};
    while (tokenizer.Next(token)) {
        if (token.code == 0) return token.value;
        if (own_group(token)) continue;
        if (token.code == 5) {
            record.handle = ParseHandle(token.value);
        } else if (token.code == 330) {
            record.owner_handle = ParseHandle(token.value);
        }
    }
    return {};
}

// An object parser whose every own group is a row of `table`.
template <class Record, std::size_t N>
EntityParseResult<Record> ParseObjectByTable(Tokenizer& tokenizer,
                                             const GroupTable<Record, N>& table) {
    Record record;
    GroupReader reader(table);
    const std::string_view next = ReadObjectGroups(
        tokenizer, record, [&](const Token& token) { return reader(record, tokenizer, token); });
    return Engaged(std::move(record), next);
}

// A record with no groups of its own beyond the header.
template <class Record>
EntityParseResult<Record> ParseHeaderOnly(Tokenizer& tokenizer) {
    Record record;
    const std::string_view next =
        ReadObjectGroups(tokenizer, record, [](const Token&) { return false; });
    return Engaged(std::move(record), next);
}

// An object's list: at most kMaxObjectListItems items.
template <class T>
void AppendCapped(std::vector<T>& list, T value) {
    AppendCapped(list, std::move(value), kMaxObjectListItems);
}

}  // namespace Dravik::detail
