// Parsers of the container, index, filter and table-data objects.

#include <cmath>
#include <cstdlib>
#include <limits>

#include "object_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::AppendCapped;
using detail::Engaged;
using detail::ReadObjectGroups;

// Compared with the whole value of a group 102: the brace is part of the opening text, while the
// closing group holds only "}".
constexpr std::string_view kReactorsOpen = "{ACAD_REACTORS";

// Groups 3 and 350/360 of a dictionary: 3 names the pending entry, a 350 or 360 with a pending
// name appends the entry. True when `token` was one of them.
bool DictionaryEntryGroup(const Token& token, std::string& pending,
                          std::vector<DictionaryEntry>& entries) {
    // A second name before any handle replaces the first: 3 "A", 3 "B", 350 yields an entry for B
    // alone.
    if (token.code == 3) {
        pending.assign(token.value);
        return true;
    }
    // Refused groups go back to the caller, which lets the header rule see 5 and 330.
    if (token.code != 350 && token.code != 360) return false;
    // A handle without a pending name is still claimed but adds nothing; an empty name counts as
    // none.
    if (!pending.empty()) {
        AppendCapped(entries, DictionaryEntry{std::move(pending), ParseHandle(token.value)});
        // A moved-from string has unspecified contents, so it must be cleared, or a second handle
        // could append another entry under a leftover name.
        pending.clear();
    }
    return true;
}

// The low 8 bits of a hexadecimal pair read by strtol's rules (a bad pair gives its valid
// leading part, or 0).
char HexPair(char a, char b) {
    // strtol needs the terminating zero. "41" gives 0x41 and "4G" gives 4; a sign counts too, so
    // "-1" becomes -1 and the mask leaves 0xFF.
    const char pair[3] = {a, b, '\0'};
    return static_cast<char>(static_cast<unsigned long>(std::strtol(pair, nullptr, 16)) & 0xFF);
}

// Appends `text` to `out` behind a line feed when `out` already holds text, within the cap.
void JoinLine(std::string& out, std::string_view text) {
    // The line feed counts toward the cap: 3 bytes behind 5 need 4 more, 9 in all. A line that
    // does not fit is dropped whole, yet a shorter one after it may still be added. An empty first
    // line leaves no trace, as the output stays empty.
    const std::size_t extra = text.size() + (out.empty() ? 0 : 1);
    if (out.size() + extra > kMaxObjectDataBytes) return;
    if (!out.empty()) out += '\n';
    out.append(text);
}

using detail::AsHandle;
using detail::AsInt32;
using detail::AsText;
using detail::Bool;
using detail::GroupReader;
using detail::Handle;
using detail::Int32;
using detail::ParseObjectByTable;
using detail::Text;

// A real group cut toward zero into a 32-bit integer (see TruncateToInt32).
struct AsTruncated {
    static std::int32_t Read(const Tokenizer& t, const Token&) {
        return TruncateToInt32(t.ValueAsDouble());
    }
};

// A text group read as an integer: the integer reading of its text.
struct AsTextInt32 {
    static std::int32_t Read(const Tokenizer&, const Token& g) { return TextToInt32(g.value); }
};

// Row function for codes that repeat within one object: each occurrence goes to the list, with
// kMaxObjectListItems as the cap.
template <class Record, auto M>
inline constexpr auto AppendHandle = &detail::Append<Record, AsHandle, M, kMaxObjectListItems>;
template <class Record, auto M>
inline constexpr auto AppendText = &detail::Append<Record, AsText, M, kMaxObjectListItems>;

using Dict = DictionaryObject;
// 3, 350 and 360 have no rows, since an entry needs the name remembered from one group to the
// next; the parser passes them to DictionaryEntryGroup.
constexpr auto kDictionaryGroups = detail::Table<Dict>({
    {280, Bool<Dict, &Dict::hard_owner>},
    {281, Text<Dict, &Dict::cloning_flag_text>},
});

using DictD = DictionaryWithDefaultObject;
constexpr auto kDictionaryWithDefaultGroups = detail::Table<DictD>({
    {280, Bool<DictD, &DictD::hard_owner>},
    {281, Text<DictD, &DictD::cloning_flag_text>},
    {340, Handle<DictD, &DictD::default_handle>},
});

// Bit 0 of 70 marks an unnamed group.
void GroupUnnamed(GroupObject& g, const Tokenizer& t, const Token&, std::uint64_t) {
    // Only the lowest bit counts: 70=3 sets the flag, 70=2 clears it.
    g.unnamed = (t.ValueAsInt32() & 1) != 0;
}

constexpr auto kGroupGroups = detail::Table<GroupObject>({
    {300, Text<GroupObject, &GroupObject::description>},
    {1, Text<GroupObject, &GroupObject::name_text>},
    {70, GroupUnnamed},
    {71, Bool<GroupObject, &GroupObject::selectable>},
    {340, AppendHandle<GroupObject, &GroupObject::entity_handles>},
});

// Binary data: as read in a binary file, hexadecimal pairs in an ASCII one; a chunk that
// would pass the cap is dropped.
void ProxyData(ProxyObject& proxy, const Tokenizer& t, const Token& g, std::uint64_t) {
    const std::string_view value = g.value;
    if (t.IsBinary()) {
        if (proxy.data.size() + value.size() <= kMaxObjectDataBytes) proxy.data.append(value);
        return;
    }
    // An odd last digit is ignored: "48656" gives the two bytes 0x48 and 0x65.
    const std::size_t bytes = value.size() / 2;
    // Checked for the whole chunk before any pair is decoded, so the data never ends in part of a
    // chunk.
    if (proxy.data.size() + bytes > kMaxObjectDataBytes) return;
    for (std::size_t i = 0; i < bytes; ++i) proxy.data += HexPair(value[2 * i], value[2 * i + 1]);
}

// 310 may come many times; ProxyData joins the chunks into one byte string, so the borders between
// them are lost.
constexpr auto kProxyGroups = detail::Table<ProxyObject>({
    {91, Int32<ProxyObject, &ProxyObject::value91>},
    {93, Int32<ProxyObject, &ProxyObject::value93>},
    {95, Int32<ProxyObject, &ProxyObject::value95>},
    {1, Text<ProxyObject, &ProxyObject::text>},
    {310, ProxyData},
});

// 300-309 are lines of the field text, joined by line feeds.
void FieldTextLine(FieldObject& f, const Tokenizer&, const Token& g, std::uint64_t) {
    JoinLine(f.field_text, g.value);
}

using Fld = FieldObject;
// The ten codes from 300 share one function, so lines join in the order they come, not by code:
// 301 "a" then 300 "b" gives a, line feed, b.
constexpr auto kFieldGroups = detail::Table<Fld>({
    {300, FieldTextLine},
    {301, FieldTextLine},
    {302, FieldTextLine},
    {303, FieldTextLine},
    {304, FieldTextLine},
    {305, FieldTextLine},
    {306, FieldTextLine},
    {307, FieldTextLine},
    {308, FieldTextLine},
    {309, FieldTextLine},
    {1, Text<Fld, &Fld::evaluator_id>},
    {2, Text<Fld, &Fld::field_code>},
    {4, Text<Fld, &Fld::format_text>},
    {70, Int32<Fld, &Fld::value70>},
    {71, Int32<Fld, &Fld::value71>},
    {72, Int32<Fld, &Fld::value72>},
    {73, Int32<Fld, &Fld::value73>},
    {74, Int32<Fld, &Fld::value74>},
});

constexpr auto kSortEntsTableGroups = detail::Table<SortEntsTableObject>({
    {331, AppendHandle<SortEntsTableObject, &SortEntsTableObject::entity_handles>},
});

using SI = SpatialIndexObject;
constexpr auto kSpatialIndexGroups = detail::Table<SI>({
    {40, &detail::FirstThenLater<SI, AsTruncated, &SI::time_stamp, &SI::later40>},
});

using LI = LayerIndexObject;
constexpr auto kLayerIndexGroups = detail::Table<LI>({
    {40, &detail::FirstThenLater<LI, AsTruncated, &LI::time_stamp, &LI::later40>},
});

using LF = LayerFilterObject;
constexpr auto kLayerFilterGroups = detail::Table<LF>({
    {2, Text<LF, &LF::text2>},
    {1, Text<LF, &LF::text1>},
    {90, Int32<LF, &LF::value90>},
});

using LVO = LayerViewportOverrideObject;
// Group 6 is a text group in DXF, but linetype is filled with an integer, hence AsTextInt32 in
// place of a Text row.
constexpr auto kLayerViewportOverrideGroups = detail::Table<LVO>({
    {62, Int32<LVO, &LVO::colour>},
    {6, &detail::Set<LVO, AsTextInt32, &LVO::linetype>},
    {370, Int32<LVO, &LVO::lineweight>},
    {440, Int32<LVO, &LVO::transparency>},
});

using DT = DataTableObject;
// Groups 2 and 92 fill two separate lists. Nothing pairs them, so equal indexes belong together
// only when the file gives both groups each time.
constexpr auto kDataTableGroups = detail::Table<DT>({
    {1, Text<DT, &DT::name_text>},
    {70, Int32<DT, &DT::value70>},
    {90, Int32<DT, &DT::value90>},
    {91, Int32<DT, &DT::value91>},
    {2, AppendText<DT, &DT::texts2>},
    {92, &detail::Append<DT, AsInt32, &DT::values92, kMaxObjectListItems>},
});

using TC = TableContentObject;
// 1 and 302 append to the same list, which keeps the file order but not which code a text came
// from.
constexpr auto kTableContentGroups = detail::Table<TC>({
    {90, &detail::NthOf<TC, AsInt32, &TC::value90>},
    {1, AppendText<TC, &TC::texts>},
    {302, AppendText<TC, &TC::texts>},
});

using CSM = CellStyleMapObject;
constexpr auto kCellStyleMapGroups = detail::Table<CSM>({
    {90, &detail::FirstThenLater<CSM, AsInt32, &CSM::first90, &CSM::later90>},
    {1, AppendText<CSM, &CSM::texts>},
});

}  // namespace

std::int32_t TruncateToInt32(double value) noexcept {
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // Both limits are exact as doubles, and a cast of a value beyond them is undefined, so such
    // values are clamped: 3e9 gives 2147483647, while -2.7 passes both tests and becomes -2.
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);  // in range: truncation toward zero
}

EntityParseResult<DictionaryObject> ParseDictionaryObject(Tokenizer& tokenizer) {
    DictionaryObject dict;
    GroupReader own(kDictionaryGroups);
    // Carries the last name from one group to the next; a name still waiting when the object ends
    // produces no entry.
    std::string pending;
    // ReadObjectGroups writes each unclaimed 330 to owner_handle, so this flag is what keeps a
    // reactor's handle from being taken for the owner.
    bool in_reactors = false;
    const std::string_view next = ReadObjectGroups(tokenizer, dict, [&](const Token& token) {
        if (own(dict, tokenizer, token)) return true;
        switch (token.code) {
            case 102:
                // Other 102 blocks, such as "{ACAD_XDICTIONARY", leave the flag alone; a 360
                // inside one is dropped as long as no name is pending.
                if (token.value == kReactorsOpen) in_reactors = true;
                if (token.value == "}") in_reactors = false;
                return true;
            case 330:
                if (!in_reactors) return false;  // the owner, by the header rule
                AppendCapped(dict.reactor_handles, ParseHandle(token.value));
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
    GroupReader own(kDictionaryWithDefaultGroups);
    std::string pending;
    const std::string_view next = ReadObjectGroups(tokenizer, dict, [&](const Token& token) {
        // The || gives the entry helper only what the table refused, and a false from both hands
        // the group on to the header rule.
        return own(dict, tokenizer, token) || DictionaryEntryGroup(token, pending, dict.entries);
    });
    return Engaged(std::move(dict), next);
}

// Turns the usual rule round: instead of picking out known codes, it keeps each group as data, in
// file order, except for the codes named in the switch.
EntityParseResult<XRecordObject> ParseXRecordObject(Tokenizer& tokenizer) {
    XRecordObject xrecord;
    const std::string_view next = ReadObjectGroups(tokenizer, xrecord, [&](const Token& token) {
        switch (token.code) {
            case 5:
            case 330:
                // Left to the header rule, so these two codes never appear among the items.
                return false;
            case 100:
            case 102:
                // Claimed but not stored: subclass markers and the braces of control strings are
                // structure, not data.
                return true;
            case 280:
                xrecord.cloning_flag = tokenizer.ValueAsInt32();
                return true;
            default:
                // The code is kept with the value because the text alone does not tell its type.
                // The cap is passed explicitly, as the two-argument form would apply
                // kMaxObjectListItems.
                AppendCapped(xrecord.items, XRecordItem{token.code, std::string(token.value)},
                             kMaxXRecordItems);
                return true;
        }
    });
    return Engaged(std::move(xrecord), next);
}

EntityParseResult<GroupObject> ParseGroupObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<GroupObject>(tokenizer, kGroupGroups);
}

// Keeps just the handle and the owner; the other groups are read past so that the tokenizer gets
// to the next group 0.
EntityParseResult<IdBufferObject> ParseIdBufferObject(Tokenizer& tokenizer) {
    return detail::ParseHeaderOnly<IdBufferObject>(tokenizer);
}

EntityParseResult<PlaceholderObject> ParsePlaceholderObject(Tokenizer& tokenizer) {
    return detail::ParseHeaderOnly<PlaceholderObject>(tokenizer);
}

EntityParseResult<ProxyObject> ParseProxyObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<ProxyObject>(tokenizer, kProxyGroups);
}

EntityParseResult<FieldObject> ParseFieldObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<FieldObject>(tokenizer, kFieldGroups);
}

EntityParseResult<SortEntsTableObject> ParseSortEntsTableObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<SortEntsTableObject>(tokenizer, kSortEntsTableGroups);
}

EntityParseResult<SpatialIndexObject> ParseSpatialIndexObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<SpatialIndexObject>(tokenizer, kSpatialIndexGroups);
}

// Works like the dictionary parser, but the name comes in group 8 instead of 3 and the handle only
// in 360, so DictionaryEntryGroup does not fit here.
EntityParseResult<LayerIndexObject> ParseLayerIndexObject(Tokenizer& tokenizer) {
    LayerIndexObject index;
    GroupReader own(kLayerIndexGroups);
    std::string pending;
    const std::string_view next = ReadObjectGroups(tokenizer, index, [&](const Token& token) {
        if (own(index, tokenizer, token)) return true;
        switch (token.code) {
            case 8:
                pending.assign(token.value);
                return true;
            case 360:
                if (!pending.empty()) {
                    AppendCapped(index.entries,
                                 DictionaryEntry{std::move(pending), ParseHandle(token.value)});
                    pending.clear();
                }
                // Claimed even without a layer name before it, in which case the handle is
                // dropped.
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(index), next);
}

EntityParseResult<LayerFilterObject> ParseLayerFilterObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<LayerFilterObject>(tokenizer, kLayerFilterGroups);
}

EntityParseResult<LayerViewportOverrideObject> ParseLayerViewportOverrideObject(
    Tokenizer& tokenizer) {
    return ParseObjectByTable<LayerViewportOverrideObject>(tokenizer, kLayerViewportOverrideGroups);
}

EntityParseResult<DataTableObject> ParseDataTableObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<DataTableObject>(tokenizer, kDataTableGroups);
}

EntityParseResult<TableContentObject> ParseTableContentObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<TableContentObject>(tokenizer, kTableContentGroups);
}

// ParseObjectByTable builds a new GroupReader on each call, so nothing the reader keeps can pass
// from one object to the next.
EntityParseResult<CellStyleMapObject> ParseCellStyleMapObject(Tokenizer& tokenizer) {
    return ParseObjectByTable<CellStyleMapObject>(tokenizer, kCellStyleMapGroups);
}

}  // namespace Dravik
