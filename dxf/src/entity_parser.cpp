/*
 * Turns the header and extended-data groups shared by all entities into fields of an EntityCommon.
 * Header codes go through a constant table of store functions, while codes 1000 to 1071 build a
 * list of application blocks, each holding the values that follow its 1001 group. ReadEntityGroups
 * offers a group here only after the entity's own parser has declined it, trying the header first
 * and extended data second. Each step reports by its return value whether it took the group. Group
 * order matters for extended data, because a value joins the latest block and a y or z coordinate
 * joins the latest value.
 */
#include "dravik/entity_parser.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "entity_parser_frame.hpp"
#include "group_table.hpp"

namespace Dravik {

namespace {

std::string TextOf(const Token& token) {
    return std::string(token.value.data(), token.value.size());
}

XDataValue MakeValue(XDataKind kind) {
    XDataValue value;
    value.kind = static_cast<std::uint8_t>(kind);
    return value;
}

// Relies on the XDataKind enumerators following their group codes in order: 1012 gives two steps
// past Point, and 1041 gives one step past Real. Reordering the enum would silently mislabel
// values.
XDataKind Offset(XDataKind first, std::int32_t steps) {
    return static_cast<XDataKind>(static_cast<int>(first) + steps);
}

// Applies one extended-data group other than 1001 to the values of the current block.
void AddValue(const Tokenizer& tokenizer, const Token& token, std::vector<XDataValue>& values) {
    const std::int32_t code = token.code;
    switch (code) {
        case 1000:
        case 1003:
        case 1004:
        case 1005: {
            const XDataKind kind = code == 1000   ? XDataKind::String
                                   : code == 1003 ? XDataKind::LayerName
                                   : code == 1004 ? XDataKind::BinaryData
                                                  : XDataKind::Handle;
            XDataValue value = MakeValue(kind);
            value.text = TextOf(token);
            values.push_back(std::move(value));
            return;
        }
        case 1002:
            // A brace anywhere in the text opens a group; any other text, even an empty one,
            // counts as closing.
            values.push_back(MakeValue(token.value.find('{') != std::string_view::npos
                                           ? XDataKind::ControlOpen
                                           : XDataKind::ControlClose));
            return;
        case 1010:
        case 1011:
        case 1012:
        case 1013: {
            // Only x is known at this point. The 102x and 103x groups fill in y and z on this same
            // entry, so a whole point counts as one item.
            XDataValue value = MakeValue(Offset(XDataKind::Point, code - 1010));
            value.x = tokenizer.ValueAsDouble();
            values.push_back(std::move(value));
            return;
        }
        case 1020:
        case 1021:
        case 1022:
        case 1023:
            // A coordinate with no value before it has nothing to belong to and is dropped.
            if (!values.empty()) values.back().y = tokenizer.ValueAsDouble();
            return;
        case 1030:
        case 1031:
        case 1032:
        case 1033:
            if (!values.empty()) values.back().z = tokenizer.ValueAsDouble();
            return;
        case 1040:
        case 1041:
        case 1042: {
            XDataValue value = MakeValue(Offset(XDataKind::Real, code - 1040));
            value.real = tokenizer.ValueAsDouble();
            values.push_back(std::move(value));
            return;
        }
        case 1070: {
            XDataValue value = MakeValue(XDataKind::Int16);
            value.integer = tokenizer.ValueAsInt16();
            values.push_back(std::move(value));
            return;
        }
        case 1071: {
            XDataValue value = MakeValue(XDataKind::Int32);
            value.integer = tokenizer.ValueAsInt32();
            values.push_back(std::move(value));
            return;
        }
        default:
            // The rest of the range (1006-1009, 1014-1019, ...) carries nothing we keep.
            return;
    }
}

// 60 marks an invisible entity: visible when the value is 0.
struct AsVisible {
    static bool Read(const Tokenizer& t, const Token&) { return t.ValueAsInt32() == 0; }
};

// The common header every entity shares.
using C = EntityCommon;
// Rows here must not use occurrence rules such as FirstOnly, because ApplyGroupRule keeps no
// counts and passes 0. A repeated code overwrites the earlier value.
constexpr auto kCommonGroups = detail::Table<C>({
    {8, detail::Text<C, &C::layer>},
    {6, detail::Text<C, &C::linetype>},
    {430, detail::Text<C, &C::colour_name>},
    {5, detail::Handle<C, &C::handle>},
    {48, detail::Real<C, &C::linetype_scale>},
    {420, detail::Int32<C, &C::true_colour>},
    {440, detail::Int32<C, &C::transparency>},
    {62, detail::Int16<C, &C::colour>},
    {370, detail::Int16<C, &C::lineweight>},
    {60, &detail::Set<C, AsVisible, &C::visible>},
    {67, detail::Bool<C, &C::paper_space>},
});

}  // namespace

bool ParseCommonGroup(const Tokenizer& tokenizer, const Token& token, EntityCommon& common) {
    return detail::ApplyGroupRule(kCommonGroups, common, tokenizer, token);
}

// A block counts as one item besides its values, so two blocks holding three values and none give
// 5. Empty blocks therefore also use up the cap.
std::size_t ExtendedDataItemCount(const EntityCommon& common) {
    std::size_t count = common.extended_data.size();
    for (const auto& block : common.extended_data) count += block.values.size();
    return count;
}

// Recounts all stored items on every call, which is why ReadEntityGroups calls AddExtendedData
// with its own running count instead.
bool ParseExtendedData(const Tokenizer& tokenizer, const Token& token, EntityCommon& common) {
    std::size_t items = ExtendedDataItemCount(common);
    return detail::AddExtendedData(tokenizer, token, common, items);
}

namespace detail {

bool AddExtendedData(const Tokenizer& tokenizer, const Token& token, EntityCommon& common,
                     std::size_t& items) {
    const std::int32_t code = token.code;
    if (code < 1000 || code > 1071) return false;
    // Once the cap is reached everything further is dropped, 1001 included, so that no value
    // is ever filed under the wrong application.
    if (items >= kMaxExtendedDataItems) return true;
    auto& blocks = common.extended_data;
    if (code == 1001) {
        blocks.push_back(XDataApplication{TextOf(token), {}});
        ++items;
        return true;
    }
    // Values arriving before any 1001 go into a block with no application name. That block may
    // take the last free item, hence the second cap check before a value is added.
    if (blocks.empty()) {
        blocks.emplace_back();
        ++items;
        if (items >= kMaxExtendedDataItems) return true;
    }
    auto& values = blocks.back().values;
    // AddValue may append one value or none (a 1020 only edits the last one), so the count grows
    // by the measured difference.
    const std::size_t before = values.size();
    AddValue(tokenizer, token, values);
    items += values.size() - before;
    return true;
}

}  // namespace detail

}  // namespace Dravik
