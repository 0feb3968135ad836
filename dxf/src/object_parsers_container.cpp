// Parsers of the container, index, filter and table-data objects.

#include <cmath>
#include <cstdlib>
#include <limits>

#include "object_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::AppendCapped;
using detail::Engaged;
using detail::Flag;
using detail::Occurrences;
using detail::ReadObjectGroups;

constexpr std::string_view kReactorsOpen = "{ACAD_REACTORS";

// Groups 3 and 350/360 of a dictionary: 3 names the pending entry, a 350 or 360 with a pending
// name appends the entry. True when `token` was one of them.
bool DictionaryEntryGroup(const Token& token, std::string& pending,
                          std::vector<DictionaryEntry>& entries) {
    if (token.code == 3) {
        pending.assign(token.value);
        return true;
    }
    if (token.code != 350 && token.code != 360) return false;
    if (!pending.empty()) {
        AppendCapped(entries, DictionaryEntry{std::move(pending), ParseHandle(token.value)});
        pending.clear();
    }
    return true;
}

// The low 8 bits of a hexadecimal pair read by strtol's rules (a bad pair gives its valid
// leading part, or 0).
char HexPair(char a, char b) {
    const char pair[3] = {a, b, '\0'};
    return static_cast<char>(static_cast<unsigned long>(std::strtol(pair, nullptr, 16)) & 0xFF);
}

// Appends `text` to `out` behind a line feed when `out` already holds text, within the cap.
void JoinLine(std::string& out, std::string_view text) {
    const std::size_t extra = text.size() + (out.empty() ? 0 : 1);
    if (out.size() + extra > kMaxObjectDataBytes) return;
    if (!out.empty()) out += '\n';
    out.append(text);
}

}  // namespace

std::int32_t TruncateToInt32(double value) noexcept {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);  // in range: truncation toward zero
}

EntityParseResult<DictionaryObject> ParseDictionaryObject(Tokenizer& tokenizer) {
    DictionaryObject dict;
    std::string pending;
    bool in_reactors = false;
    const std::string_view next = ReadObjectGroups(tokenizer, dict, [&](const Token& token) {
        switch (token.code) {
            case 102:
                if (token.value == kReactorsOpen) in_reactors = true;
                if (token.value == "}") in_reactors = false;
                return true;
            case 330:
                if (!in_reactors) return false;  // the owner, by the header rule
                AppendCapped(dict.reactor_handles, ParseHandle(token.value));
                return true;
            case 280:
                dict.hard_owner = Flag(tokenizer);
                return true;
            case 281:
                dict.cloning_flag_text.assign(token.value);
                return true;
            default:
                return DictionaryEntryGroup(token, pending, dict.entries);
        }
    });
    return Engaged(std::move(dict), next);
}

EntityParseResult<DictionaryWithDefaultObject> ParseDictionaryWithDefaultObject(
    Tokenizer& tokenizer) {
    DictionaryWithDefaultObject dict;
    std::string pending;
    const std::string_view next = ReadObjectGroups(tokenizer, dict, [&](const Token& token) {
        switch (token.code) {
            case 280:
                dict.hard_owner = Flag(tokenizer);
                return true;
            case 281:
                dict.cloning_flag_text.assign(token.value);
                return true;
            case 340:
                dict.default_handle = ParseHandle(token.value);
                return true;
            default:
                return DictionaryEntryGroup(token, pending, dict.entries);
        }
    });
    return Engaged(std::move(dict), next);
}

EntityParseResult<XRecordObject> ParseXRecordObject(Tokenizer& tokenizer) {
    XRecordObject xrecord;
    const std::string_view next = ReadObjectGroups(tokenizer, xrecord, [&](const Token& token) {
        switch (token.code) {
            case 5:
            case 330:
                return false;
            case 100:
            case 102:
                return true;
            case 280:
                xrecord.cloning_flag = tokenizer.ValueAsInt32();
                return true;
            default:
                AppendCapped(xrecord.items, XRecordItem{token.code, std::string(token.value)},
                             kMaxXRecordItems);
                return true;
        }
    });
    return Engaged(std::move(xrecord), next);
}

EntityParseResult<GroupObject> ParseGroupObject(Tokenizer& tokenizer) {
    GroupObject group;
    const std::string_view next = ReadObjectGroups(tokenizer, group, [&](const Token& token) {
        switch (token.code) {
            case 300:
                group.description.assign(token.value);
                return true;
            case 1:
                group.name_text.assign(token.value);
                return true;
            case 70:
                group.unnamed = (tokenizer.ValueAsInt32() & 1) != 0;
                return true;
            case 71:
                group.selectable = Flag(tokenizer);
                return true;
            case 340:
                AppendCapped(group.entity_handles, ParseHandle(token.value));
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(group), next);
}

EntityParseResult<IdBufferObject> ParseIdBufferObject(Tokenizer& tokenizer) {
    return detail::ParseHeaderOnly<IdBufferObject>(tokenizer);
}

EntityParseResult<PlaceholderObject> ParsePlaceholderObject(Tokenizer& tokenizer) {
    return detail::ParseHeaderOnly<PlaceholderObject>(tokenizer);
}

EntityParseResult<ProxyObject> ParseProxyObject(Tokenizer& tokenizer) {
    ProxyObject proxy;
    const std::string_view next = ReadObjectGroups(tokenizer, proxy, [&](const Token& token) {
        switch (token.code) {
            case 91:
                proxy.value91 = tokenizer.ValueAsInt32();
                return true;
            case 93:
                proxy.value93 = tokenizer.ValueAsInt32();
                return true;
            case 95:
                proxy.value95 = tokenizer.ValueAsInt32();
                return true;
            case 1:
                proxy.text.assign(token.value);
                return true;
            case 310: {
                const std::string_view value = token.value;
                if (tokenizer.IsBinary()) {
                    if (proxy.data.size() + value.size() <= kMaxObjectDataBytes) {
                        proxy.data.append(value);
                    }
                    return true;
                }
                const std::size_t bytes = value.size() / 2;
                if (proxy.data.size() + bytes > kMaxObjectDataBytes) return true;
                for (std::size_t i = 0; i < bytes; ++i) {
                    proxy.data += HexPair(value[2 * i], value[2 * i + 1]);
                }
                return true;
            }
            default:
                return false;
        }
    });
    return Engaged(std::move(proxy), next);
}

EntityParseResult<FieldObject> ParseFieldObject(Tokenizer& tokenizer) {
    FieldObject field;
    const std::string_view next = ReadObjectGroups(tokenizer, field, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (code >= 300 && code <= 309) {
            JoinLine(field.field_text, token.value);
            return true;
        }
        switch (code) {
            case 1:
                field.evaluator_id.assign(token.value);
                return true;
            case 2:
                field.field_code.assign(token.value);
                return true;
            case 4:
                field.format_text.assign(token.value);
                return true;
            case 70:
                field.value70 = tokenizer.ValueAsInt32();
                return true;
            case 71:
                field.value71 = tokenizer.ValueAsInt32();
                return true;
            case 72:
                field.value72 = tokenizer.ValueAsInt32();
                return true;
            case 73:
                field.value73 = tokenizer.ValueAsInt32();
                return true;
            case 74:
                field.value74 = tokenizer.ValueAsInt32();
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(field), next);
}

EntityParseResult<SortEntsTableObject> ParseSortEntsTableObject(Tokenizer& tokenizer) {
    SortEntsTableObject table;
    const std::string_view next = ReadObjectGroups(tokenizer, table, [&](const Token& token) {
        if (token.code != 331) return false;
        AppendCapped(table.entity_handles, ParseHandle(token.value));
        return true;
    });
    return Engaged(std::move(table), next);
}

EntityParseResult<SpatialIndexObject> ParseSpatialIndexObject(Tokenizer& tokenizer) {
    SpatialIndexObject index;
    Occurrences forties;
    const std::string_view next = ReadObjectGroups(tokenizer, index, [&](const Token& token) {
        if (token.code != 40) return false;
        const std::int32_t value = TruncateToInt32(tokenizer.ValueAsDouble());
        (forties.Next() == 1 ? index.time_stamp : index.later40) = value;
        return true;
    });
    return Engaged(std::move(index), next);
}

EntityParseResult<LayerIndexObject> ParseLayerIndexObject(Tokenizer& tokenizer) {
    LayerIndexObject index;
    Occurrences forties;
    std::string pending;
    const std::string_view next = ReadObjectGroups(tokenizer, index, [&](const Token& token) {
        switch (token.code) {
            case 40: {
                const std::int32_t value = TruncateToInt32(tokenizer.ValueAsDouble());
                (forties.Next() == 1 ? index.time_stamp : index.later40) = value;
                return true;
            }
            case 8:
                pending.assign(token.value);
                return true;
            case 360:
                if (!pending.empty()) {
                    AppendCapped(index.entries,
                                 DictionaryEntry{std::move(pending), ParseHandle(token.value)});
                    pending.clear();
                }
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(index), next);
}

EntityParseResult<LayerFilterObject> ParseLayerFilterObject(Tokenizer& tokenizer) {
    LayerFilterObject filter;
    const std::string_view next = ReadObjectGroups(tokenizer, filter, [&](const Token& token) {
        switch (token.code) {
            case 2:
                filter.text2.assign(token.value);
                return true;
            case 1:
                filter.text1.assign(token.value);
                return true;
            case 90:
                filter.value90 = tokenizer.ValueAsInt32();
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(filter), next);
}

EntityParseResult<LayerViewportOverrideObject> ParseLayerViewportOverrideObject(
    Tokenizer& tokenizer) {
    LayerViewportOverrideObject over;
    const std::string_view next = ReadObjectGroups(tokenizer, over, [&](const Token& token) {
        switch (token.code) {
            case 62:
                over.colour = tokenizer.ValueAsInt32();
                return true;
            case 6:
                // A text group read as an integer: the integer reading of its text.
                over.linetype = TextToInt32(token.value);
                return true;
            case 370:
                over.lineweight = tokenizer.ValueAsInt32();
                return true;
            case 440:
                over.transparency = tokenizer.ValueAsInt32();
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(over), next);
}

EntityParseResult<DataTableObject> ParseDataTableObject(Tokenizer& tokenizer) {
    DataTableObject table;
    const std::string_view next = ReadObjectGroups(tokenizer, table, [&](const Token& token) {
        switch (token.code) {
            case 1:
                table.name_text.assign(token.value);
                return true;
            case 70:
                table.value70 = tokenizer.ValueAsInt32();
                return true;
            case 90:
                table.value90 = tokenizer.ValueAsInt32();
                return true;
            case 91:
                table.value91 = tokenizer.ValueAsInt32();
                return true;
            case 2:
                AppendCapped(table.texts2, std::string(token.value));
                return true;
            case 92:
                AppendCapped(table.values92, tokenizer.ValueAsInt32());
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(table), next);
}

EntityParseResult<TableContentObject> ParseTableContentObject(Tokenizer& tokenizer) {
    TableContentObject content;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, content, [&](const Token& token) {
        switch (token.code) {
            case 90: {
                const std::uint64_t n = nineties.Next();
                if (n <= 3) content.value90[n - 1] = tokenizer.ValueAsInt32();
                return true;
            }
            case 1:
            case 302:
                AppendCapped(content.texts, std::string(token.value));
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(content), next);
}

EntityParseResult<CellStyleMapObject> ParseCellStyleMapObject(Tokenizer& tokenizer) {
    CellStyleMapObject map;
    Occurrences nineties;
    const std::string_view next = ReadObjectGroups(tokenizer, map, [&](const Token& token) {
        switch (token.code) {
            case 90:
                (nineties.Next() == 1 ? map.first90 : map.later90) = tokenizer.ValueAsInt32();
                return true;
            case 1:
                AppendCapped(map.texts, std::string(token.value));
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(map), next);
}

}  // namespace Dravik
