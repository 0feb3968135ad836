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

template <class T>
void AppendCapped(std::vector<T>& list, T value, std::size_t cap = kMaxObjectListItems) {
    if (list.size() < cap) list.push_back(std::move(value));
}

// Occurrences of one group code within an object, counted from 1.
class Occurrences {
  public:
    // Counts one more and returns its number (saturating far beyond any field's use).
    std::uint64_t Next() noexcept { return count_ < UINT64_MAX ? ++count_ : count_; }

  private:
    std::uint64_t count_ = 0;
};

// 1x/2x groups of one last digit into an x, y pair.
inline bool SetPairGroup(const Tokenizer& tokenizer, std::int32_t code, std::int32_t digit,
                         double (&pair)[2]) {
    if (code != 10 + digit && code != 20 + digit) return false;
    pair[code / 10 - 1] = tokenizer.ValueAsDouble();
    return true;
}

}  // namespace Dravik::detail
