/*
 * Reads the TABLES section into SymbolTables, one record at a time. A group 0 inside a table
 * closes the open record and starts a working copy of the type it names; the groups that follow
 * are applied to that copy through the constexpr group table of its type. Closing moves the copy
 * into its list, so a record becomes visible in SymbolTables only once the next group 0 or the end
 * of the range is reached. The block name map is built last, from the finished block list.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "dravik/tables.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::Int16;
using detail::Real;
using detail::Text;
using detail::UInt16;

// The groups each record reads: code, member, conversion (and, for lists, the repeat rule).
// Codes outside a record's table are ignored.

constexpr auto kLayerGroups = detail::Table<Layer>({
    {2, Text<Layer, &Layer::name>},
    {62, Int16<Layer, &Layer::colour>},
    {6, Text<Layer, &Layer::linetype>},
    {370, Int16<Layer, &Layer::lineweight>},
    {70, UInt16<Layer, &Layer::flags>},
    {440, detail::Int32<Layer, &Layer::transparency>},
});

constexpr auto kBlockGroups = detail::Table<Block>({
    {2, Text<Block, &Block::name>},
    // The record's field is signed like the BLOCKS definition's; the bit pattern is kept.
    {70, &detail::Set<Block, detail::AsUInt16Bits, &Block::flags>},
    {1, Text<Block, &Block::xref_path>},
});

using DimStyle = DimStyleRecord;
constexpr auto kDimStyleGroups = detail::Table<DimStyle>({
    {2, Text<DimStyle, &DimStyle::name>},
    {40, Real<DimStyle, &DimStyle::scale>},
    {41, Real<DimStyle, &DimStyle::arrow_size>},
    {140, Real<DimStyle, &DimStyle::text_height>},
    {42, Real<DimStyle, &DimStyle::extension_line_offset>},
    {44, Real<DimStyle, &DimStyle::extension_line_extension>},
    {147, Real<DimStyle, &DimStyle::text_gap>},
    {271, Int16<DimStyle, &DimStyle::decimal_places>},
    {277, Int16<DimStyle, &DimStyle::linear_unit_format>},
    {70, UInt16<DimStyle, &DimStyle::flags>},
    {71, Int16<DimStyle, &DimStyle::tolerances_shown>},
    {272, Int16<DimStyle, &DimStyle::tolerance_decimal_places>},
    {146, Real<DimStyle, &DimStyle::tolerance_text_scale>},
    {284, Int16<DimStyle, &DimStyle::tolerance_zero_suppression>},
    {77, Int16<DimStyle, &DimStyle::text_above_line>},
    {73, Int16<DimStyle, &DimStyle::text_inside_horizontal>},
    {74, Int16<DimStyle, &DimStyle::text_outside_horizontal>},
});

// Group 49 repeats, once for each element of the pattern, so it appends to a list instead of
// setting a member; kMaxLineTypeElements bounds that list.
constexpr auto kLTypeGroups = detail::Table<LTypeRecord>({
    {2, Text<LTypeRecord, &LTypeRecord::name>},
    {3, Text<LTypeRecord, &LTypeRecord::description>},
    {49, &detail::Append<LTypeRecord, detail::AsReal, &LTypeRecord::pattern_lengths,
                         kMaxLineTypeElements>},
});

// Codes have a meaning only within their record type: 40 is the fixed height here, the scale in
// DIMSTYLE and the view height in VIEW. That is why each type has a table of its own.
constexpr auto kStyleGroups = detail::Table<StyleRecord>({
    {2, Text<StyleRecord, &StyleRecord::name>},
    {3, Text<StyleRecord, &StyleRecord::font_file>},
    {4, Text<StyleRecord, &StyleRecord::big_font_file>},
    {40, Real<StyleRecord, &StyleRecord::fixed_height>},
    {41, Real<StyleRecord, &StyleRecord::width_factor>},
    {50, Real<StyleRecord, &StyleRecord::oblique_angle>},
    {70, UInt16<StyleRecord, &StyleRecord::flags>},
});

using View = ViewRecord;
// The direction and the target are 3D points, spread over 11, 21, 31 and 12, 22, 32. The centre is
// 2D, so 10 and 20 are plain entries and there is none for 30.
constexpr auto kViewGroups = detail::Join(detail::PointGroups<View, &View::view_direction, 11>,
                                          detail::PointGroups<View, &View::target, 12>,
                                          detail::Table<View>({
                                              {2, Text<View, &View::name>},
                                              {10, Real<View, &View::centre_x>},
                                              {20, Real<View, &View::centre_y>},
                                              {40, Real<View, &View::height>},
                                              {41, Real<View, &View::width>},
                                              {42, Real<View, &View::lens_length>},
                                              {50, Real<View, &View::twist_angle>},
                                              {70, UInt16<View, &View::flags>},
                                          }));

constexpr auto kUcsGroups = detail::Join(detail::PointGroups<UcsRecord, &UcsRecord::origin, 10>,
                                         detail::PointGroups<UcsRecord, &UcsRecord::x_axis, 11>,
                                         detail::PointGroups<UcsRecord, &UcsRecord::y_axis, 12>,
                                         detail::Table<UcsRecord>({
                                             {2, Text<UcsRecord, &UcsRecord::name>},
                                             {71, Int16<UcsRecord, &UcsRecord::orthographic_type>},
                                             {70, UInt16<UcsRecord, &UcsRecord::flags>},
                                         }));

using VPort = VPortRecord;
// Only the view direction (16, 26, 36) is a 3D point. The other positions are 2D pairs whose y
// code is the x code plus 10, such as 13 and 23 for the snap base.
constexpr auto kVPortGroups = detail::Join(detail::PointGroups<VPort, &VPort::view_direction, 16>,
                                           detail::Table<VPort>({
                                               {2, Text<VPort, &VPort::name>},
                                               {10, Real<VPort, &VPort::lower_left_x>},
                                               {20, Real<VPort, &VPort::lower_left_y>},
                                               {11, Real<VPort, &VPort::upper_right_x>},
                                               {21, Real<VPort, &VPort::upper_right_y>},
                                               {12, Real<VPort, &VPort::view_centre_x>},
                                               {22, Real<VPort, &VPort::view_centre_y>},
                                               {13, Real<VPort, &VPort::snap_base_x>},
                                               {23, Real<VPort, &VPort::snap_base_y>},
                                               {40, Real<VPort, &VPort::view_height>},
                                               {41, Real<VPort, &VPort::aspect_ratio>},
                                               {14, Real<VPort, &VPort::snap_spacing_x>},
                                               {24, Real<VPort, &VPort::snap_spacing_y>},
                                               {15, Real<VPort, &VPort::grid_spacing_x>},
                                               {25, Real<VPort, &VPort::grid_spacing_y>},
                                               {51, Real<VPort, &VPort::snap_rotation>},
                                               {70, UInt16<VPort, &VPort::flags>},
                                           }));

constexpr auto kAppIdGroups = detail::Table<AppIdRecord>({
    {2, Text<AppIdRecord, &AppIdRecord::name>},
    {70, UInt16<AppIdRecord, &AppIdRecord::flags>},
});

// The table of each record type (no record here has an occurrence rule).
constexpr const auto& GroupsOf(const Layer&) { return kLayerGroups; }
// The argument serves only to pick the overload by type. A new record type needs an overload here,
// a place in OpenRecord, a line in NewRecord and a call operator in Closer.
constexpr const auto& GroupsOf(const Block&) { return kBlockGroups; }
constexpr const auto& GroupsOf(const DimStyleRecord&) { return kDimStyleGroups; }
constexpr const auto& GroupsOf(const LTypeRecord&) { return kLTypeGroups; }
constexpr const auto& GroupsOf(const StyleRecord&) { return kStyleGroups; }
constexpr const auto& GroupsOf(const ViewRecord&) { return kViewGroups; }
constexpr const auto& GroupsOf(const UcsRecord&) { return kUcsGroups; }
constexpr const auto& GroupsOf(const VPortRecord&) { return kVPortGroups; }
constexpr const auto& GroupsOf(const AppIdRecord&) { return kAppIdGroups; }

// The open record: none, or the working copy of one of the nine types.
using OpenRecord = std::variant<std::monostate, Layer, Block, DimStyleRecord, LTypeRecord,
                                StyleRecord, ViewRecord, UcsRecord, VPortRecord, AppIdRecord>;

// The match is exact, case included. A type not listed gives the empty state, so its groups are
// passed over until the next record starts. The type alone decides: the name of the surrounding
// table is not compared with it.
OpenRecord NewRecord(std::string_view type) {
    if (type == "LAYER") return Layer{};
    if (type == "BLOCK_RECORD") return Block{};
    if (type == "DIMSTYLE") return DimStyleRecord{};
    if (type == "LTYPE") return LTypeRecord{};
    if (type == "STYLE") return StyleRecord{};
    if (type == "VIEW") return ViewRecord{};
    if (type == "UCS") return UcsRecord{};
    if (type == "VPORT") return VPortRecord{};
    if (type == "APPID") return AppIdRecord{};
    return std::monostate{};
}

// Keeps every record up to the limit, duplicates included, while the name map points at the
// latest. Two styles named "A" stored at 0 and 1 leave two records and positions["A"] == 1.
template <class Record>
void Store(Record&& record, NamedRecords<Record>& list) {
    // Past the limit the record is dropped before the map is touched, so no position points
    // outside the list.
    if (list.records.size() >= kMaxTableRecords) return;
    // Has to come before the push: the size is still the index the record will get, and its name
    // has not been moved away yet.
    list.positions[record.name] = list.records.size();
    list.records.push_back(std::move(record));
}

// Visitor that moves the open record into the list for its type. It leaves a moved-from record
// behind, so it is to be called through Close, which then resets the variant.
class Closer {
  public:
    explicit Closer(SymbolTables& tables) : tables_(tables) {}
    void operator()(std::monostate) const {}
    void operator()(Layer& r) const {
        // Layers go into a plain list without a name map, so layers of the same name all stay in
        // it.
        if (tables_.layers.size() < kMaxTableRecords) tables_.layers.push_back(std::move(r));
    }
    void operator()(Block& r) const {
        // The name map is left alone here; ParseTablesSection rebuilds it once all the records are
        // in.
        if (tables_.blocks.blocks.size() < kMaxBlocks) {
            tables_.blocks.blocks.push_back(std::move(r));
        }
    }
    void operator()(DimStyleRecord& r) const { Store(std::move(r), tables_.dim_styles); }
    void operator()(LTypeRecord& r) const { Store(std::move(r), tables_.line_types); }
    void operator()(StyleRecord& r) const { Store(std::move(r), tables_.text_styles); }
    void operator()(ViewRecord& r) const { Store(std::move(r), tables_.views); }
    void operator()(UcsRecord& r) const { Store(std::move(r), tables_.ucs); }
    void operator()(VPortRecord& r) const { Store(std::move(r), tables_.viewports); }
    void operator()(AppIdRecord& r) const { Store(std::move(r), tables_.app_ids); }

  private:
    SymbolTables& tables_;
};

void Close(OpenRecord& open, SymbolTables& tables) {
    std::visit(Closer(tables), open);
    // Makes a second Close harmless: the empty state stores nothing, so ENDTAB followed by the
    // final Close does not add the last record twice.
    open = std::monostate{};
}

}  // namespace

// Adds to the lists already in the tables without clearing them first; only the block name map is
// started afresh. Reads until the tokenizer has no more groups.
void ParseTablesSection(Tokenizer& tokenizer, SymbolTables& tables) {
    bool in_table = false;
    OpenRecord open;
    Token token;
    while (tokenizer.Next(token)) {
        if (token.code == 0) {
            if (token.value == "TABLE") {
                // The table's name must follow; without it the group is consumed and this
                // TABLE opens nothing. An open record is left open: a missing ENDTAB lets the
                // next table's head groups reach it, as the file's own order says.
                Token named;
                // The table's own name is consumed here, so it cannot overwrite the name of a
                // record that is still open.
                if (tokenizer.Next(named) && named.code == 2) in_table = true;
                continue;
            }
            // Tested before the record case below, which would otherwise take ENDTAB for a record
            // type and leave the table open.
            if (token.value == "ENDTAB") {
                Close(open, tables);
                in_table = false;
                continue;
            }
            // Outside a table a group 0 starts nothing, even when it names a known type such as
            // LAYER.
            if (in_table) {
                Close(open, tables);
                open = NewRecord(token.value);
            }
            continue;
        }
        // Groups between the head of a table and its first record, such as the 70 with the entry
        // count, meet the empty state and are dropped.
        std::visit(
            [&](auto& record) {
                // GroupsOf has no overload for the empty state, so that branch must not be
                // compiled for it.
                if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) {
                    detail::ApplyGroupRule(GroupsOf(record), record, tokenizer, token);
                }
            },
            open);
    }
    // Stores the last record when the range ends without an ENDTAB.
    Close(open, tables);

    // The last record of a name wins; positions are rebuilt because BLOCKS looks names up.
    tables.blocks.positions.clear();
    // Ascending order makes the later index overwrite the earlier: with blocks "A", "B", "A" the
    // map ends as A to 2 and B to 1.
    for (std::size_t i = 0; i < tables.blocks.blocks.size(); ++i) {
        tables.blocks.positions[tables.blocks.blocks[i].name] = i;
    }
}

}  // namespace Dravik
