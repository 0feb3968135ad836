#pragma once

// The loop every entity parser runs: groups up to the next group 0, the type's own groups
// first, then the common header, then extended data; anything else is skipped.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "dravik/entity_common.hpp"
#include "dravik/entity_parser.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik::detail {

// ParseExtendedData with the running item count held by the caller, so that a long run of
// extended-data groups costs constant time per group.
bool AddExtendedData(const Tokenizer& tokenizer, const Token& token, EntityCommon& common,
                     std::size_t& items);

// Reads the groups of one entity into `record` and returns the value of the group 0 that
// ended it (empty when the range ended first). `own_group(token)` handles the type's own
// codes and returns false for codes it does not know. Tokenizer exceptions pass through.
template <class Record, class OwnGroup>
std::string_view ReadEntityGroups(Tokenizer& tokenizer, Record& record, OwnGroup&& own_group) {
    Token token{};
    std::size_t xdata_items = ExtendedDataItemCount(record.common);
    while (tokenizer.Next(token)) {
        if (token.code == 0) return token.value;
        if (own_group(token)) continue;
        if (ParseCommonGroup(tokenizer, token, record.common)) continue;
        AddExtendedData(tokenizer, token, record.common, xdata_items);
    }
    return {};
}

// Point member selected by the last digit of a 1x/2x/3x group: 0 for x, 1 for y, 2 for z.
inline void SetAxis(Point3& point, int axis, double value) {
    if (axis == 0) {
        point.x = value;
    } else if (axis == 1) {
        point.y = value;
    } else {
        point.z = value;
    }
}

// Axis (0 x, 1 y, 2 z) of a 1x/2x/3x coordinate group.
inline int AxisOf(std::int32_t code) { return static_cast<int>(code / 10) - 1; }

// The result of a parse that produced `record`, ended by the group 0 `next_type`.
template <class Record>
EntityParseResult<Record> Engaged(Record&& record, std::string_view next_type) {
    EntityParseResult<Record> result;
    result.record.emplace(std::move(record));
    result.next_type = next_type;
    return result;
}

}  // namespace Dravik::detail
