/*
 * Parses the RAY, SOLID, TOLERANCE, VIEWPORT, WIPEOUT and TABLE entities of a DXF drawing.
 * Constant tables map group codes to record members, and records whose groups can be read
 * independently are parsed from their table alone. WIPEOUT and TABLE add a callback that carries
 * state from one group to the next: a pending x coordinate for the first, the current subclass
 * section and the open cell for the second. The callback returns true for a group it has consumed,
 * even when it stores nothing, and false for one it leaves to the shared reading code. Each parser
 * returns its record together with the name of the entity that follows.
 */
#include <cstdint>
#include <string_view>
#include <utility>

#include "dravik/other_entities.hpp"
#include "entity_parser_frame.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::Engaged;

using detail::PointArrayAxis;
using detail::Real;
using detail::RealAt;
using detail::Skip;

// The groups each record reads: code, member, conversion (and, for lists, the repeat rule).

constexpr auto kRayGroups = detail::Join(detail::PointGroups<RayEntity, &RayEntity::base_point, 10>,
                                         detail::PointGroups<RayEntity, &RayEntity::direction, 11>);

// The corner is the code's last digit and the axis comes from its tens: 23 is corner 3, axis 1, so
// it sets the y of the fourth corner.
constexpr auto kSolidGroups =
    detail::Join(detail::PointGroups<SolidEntity, &SolidEntity::extrusion, 210>,
                 detail::Table<SolidEntity>({
                     {10, PointArrayAxis<SolidEntity, &SolidEntity::corners, 0, 0>},
                     {20, PointArrayAxis<SolidEntity, &SolidEntity::corners, 0, 1>},
                     {30, PointArrayAxis<SolidEntity, &SolidEntity::corners, 0, 2>},
                     {11, PointArrayAxis<SolidEntity, &SolidEntity::corners, 1, 0>},
                     {21, PointArrayAxis<SolidEntity, &SolidEntity::corners, 1, 1>},
                     {31, PointArrayAxis<SolidEntity, &SolidEntity::corners, 1, 2>},
                     {12, PointArrayAxis<SolidEntity, &SolidEntity::corners, 2, 0>},
                     {22, PointArrayAxis<SolidEntity, &SolidEntity::corners, 2, 1>},
                     {32, PointArrayAxis<SolidEntity, &SolidEntity::corners, 2, 2>},
                     {13, PointArrayAxis<SolidEntity, &SolidEntity::corners, 3, 0>},
                     {23, PointArrayAxis<SolidEntity, &SolidEntity::corners, 3, 1>},
                     {33, PointArrayAxis<SolidEntity, &SolidEntity::corners, 3, 2>},
                     {39, Real<SolidEntity, &SolidEntity::thickness>},
                 }));

// TOLERANCE reads only 5, 8, 60 and 67 of the common header: the other common groups are
// dropped here, before the common header would take them.
constexpr auto kToleranceGroups =
    detail::Join(detail::DroppedStyleGroups<ToleranceEntity>,
                 detail::PointGroups<ToleranceEntity, &ToleranceEntity::insertion_point, 10>,
                 detail::PointGroups<ToleranceEntity, &ToleranceEntity::x_axis, 11>,
                 detail::PointGroups<ToleranceEntity, &ToleranceEntity::extrusion, 210>,
                 detail::Table<ToleranceEntity>({
                     {62, Skip<ToleranceEntity>},
                     {3, detail::Text<ToleranceEntity, &ToleranceEntity::dimension_style>},
                     {1, detail::Text<ToleranceEntity, &ToleranceEntity::text>},
                 }));

// Written out as a function because the lineweight sits inside the nested common header, which a
// single pointer to a ViewportEntity member cannot reach.
void ViewportLineweight(ViewportEntity& v, const Tokenizer& t, const Token& g, std::uint64_t) {
    v.common.lineweight = detail::AsLow16::Read(t, g);
}

using VP = ViewportEntity;
// Full points have three axes, while the snap and grid values are pairs, so those are listed axis
// by axis: 13 sets element 0 of snap_base and 23 element 1. Each 331 adds one more frozen layer,
// up to the cap.
constexpr auto kViewportGroups = detail::Join(
    detail::PointGroups<VP, &VP::centre, 10>, detail::PointGroups<VP, &VP::view_centre, 12>,
    detail::PointGroups<VP, &VP::view_direction, 16>, detail::PointGroups<VP, &VP::view_target, 17>,
    detail::PointGroups<VP, &VP::ucs_origin, 110>, detail::PointGroups<VP, &VP::ucs_x_axis, 111>,
    detail::PointGroups<VP, &VP::ucs_y_axis, 112>,
    detail::Table<VP>({
        {430, Skip<VP>},  // not read by this record
        {370, ViewportLineweight},
        {40, Real<VP, &VP::width>},
        {41, Real<VP, &VP::height>},
        {45, Real<VP, &VP::view_height>},
        {51, Real<VP, &VP::twist_angle>},
        {68, detail::Int32<VP, &VP::status>},
        {69, detail::Int32<VP, &VP::id>},
        {71, detail::Int32<VP, &VP::ucs_per_viewport>},
        {331, detail::AppendHandle<VP, &VP::frozen_layers, kMaxViewportFrozenLayers>},
        {13, RealAt<VP, &VP::snap_base, 0>},
        {23, RealAt<VP, &VP::snap_base, 1>},
        {14, RealAt<VP, &VP::snap_spacing, 0>},
        {24, RealAt<VP, &VP::snap_spacing, 1>},
        {15, RealAt<VP, &VP::grid_spacing, 0>},
        {25, RealAt<VP, &VP::grid_spacing, 1>},
    }));

// WIPEOUT, like TOLERANCE, reads only 5, 8, 60 and 67 of the common header. Its boundary
// (14, 24) is read by ParseWipeoutEntity.
using W = WipeoutEntity;
// The 62 entry is there to swallow the colour, which would otherwise be left for the common
// header. Codes 14 and 24 are missing because a boundary point needs both groups, and a table
// entry sees only one at a time.
constexpr auto kWipeoutGroups =
    detail::Join(detail::DroppedStyleGroups<W>, detail::PointGroups<W, &W::insertion_point, 10>,
                 detail::PointGroups<W, &W::u_vector, 11>, detail::PointGroups<W, &W::v_vector, 12>,
                 detail::Table<W>({
                     {62, Skip<W>},
                     {13, RealAt<W, &W::image_size, 0>},
                     {23, RealAt<W, &W::image_size, 1>},
                     {280, detail::Int32<W, &W::clipping_state>},
                     {70, detail::Int32<W, &W::display_flags>},
                 }));

// 302 continues the cell's text, within the cap.
void CellTextMore(TableCell& cell, const Tokenizer&, const Token& g, std::uint64_t) {
    // A piece is added whole or not at all, so text is never cut in the middle of a piece. With a
    // cap of 10 and 8 bytes held, a piece of 3 is dropped, yet a later piece of 2 still fits.
    if (cell.text.size() + g.value.size() <= kMaxTableCellText) cell.text.append(g.value);
}

// The groups of the open cell (a 171 opens one); before the first cell they are dropped.
using TCell = TableCell;
// This table has two uses: applying a group to the open cell, and telling which codes belong to
// cells while none is open. Codes handled by the switch in ParseTableEntity, such as 62 and 171,
// do not get this far, so an entry for them here would have no effect.
constexpr auto kTableCellGroups = detail::Table<TCell>({
    {1, detail::Text<TCell, &TCell::text>},
    {302, CellTextMore},
    {63, detail::Low16<TCell, &TCell::background_colour>},
    {90, detail::Int32<TCell, &TCell::flags90>},
    {93, detail::Int32<TCell, &TCell::flags93>},
    {94, detail::Int32<TCell, &TCell::flags94>},
    {144, Real<TCell, &TCell::block_scale>},
    {170, detail::Int32<TCell, &TCell::alignment>},
    {173, detail::Int32<TCell, &TCell::merged_value>},
    {174, detail::Low16<TCell, &TCell::autofit>},
    {175, detail::Low16<TCell, &TCell::merged_width>},
    {176, detail::Low16<TCell, &TCell::merged_height>},
    {177, detail::Low16<TCell, &TCell::override_flag>},
    {300, detail::Text<TCell, &TCell::value_text300>},
    {301, detail::Text<TCell, &TCell::value_text301>},
    {304, detail::Text<TCell, &TCell::value_text304>},
    {331, &detail::Set<TCell, detail::AsTokenHandle, &TCell::handle331>},
    {340, &detail::Set<TCell, detail::AsTokenHandle, &TCell::block_record_handle>},
    {344, &detail::Set<TCell, detail::AsTokenHandle, &TCell::field_handle>},
});

}  // namespace

// This and the next three parsers need no state between groups, so the table alone describes the
// record. A new group for one of them is a new table entry.
EntityParseResult<RayEntity> ParseRayEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<RayEntity>(tokenizer, kRayGroups);
}

EntityParseResult<SolidEntity> ParseSolidEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<SolidEntity>(tokenizer, kSolidGroups);
}

EntityParseResult<ToleranceEntity> ParseToleranceEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<ToleranceEntity>(tokenizer, kToleranceGroups);
}

EntityParseResult<ViewportEntity> ParseViewportEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<ViewportEntity>(tokenizer, kViewportGroups);
}

// Tries the table first and then pairs the boundary's 14 and 24 groups into points. The pairing
// state lives in locals that the callback captures by reference, so it lasts for this one entity.
EntityParseResult<WipeoutEntity> ParseWipeoutEntity(Tokenizer& tokenizer) {
    WipeoutEntity wipeout;
    detail::GroupReader own(kWipeoutGroups);
    bool x_pending = false;
    double pending_x = 0.0;
    double last_y = 0.0;
    const auto append = [&](double x, double y) {
        // Points past the cap are dropped, but their groups are still consumed and parsing goes
        // on.
        if (wipeout.clip_boundary.size() < kMaxWipeoutBoundaryPoints) {
            wipeout.clip_boundary.push_back(Point2{x, y});
        }
    };
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, wipeout, [&](const Token& token) {
            // A group the table has taken must not be looked at again, here or by the common
            // header.
            if (own(wipeout, tokenizer, token)) return true;
            switch (token.code) {
                case 14:
                    // A second x before any y means the y was left out, so the waiting point takes
                    // the last y read. The groups 14=1, 24=5, 14=2, 14=3, 24=7 give (1,5), (2,5)
                    // and (3,7). Before the first 24 that y is 0.
                    if (x_pending) append(pending_x, last_y);
                    pending_x = tokenizer.ValueAsDouble();
                    x_pending = true;
                    return true;
                case 24:
                    // A y with no x waiting adds no point and does not change last_y, but it still
                    // counts as consumed.
                    if (x_pending) {
                        last_y = tokenizer.ValueAsDouble();
                        append(pending_x, last_y);
                        x_pending = false;
                    }
                    return true;
                default:
                    // Leaves the group to ReadEntityGroups, which is how the common header's
                    // groups are still read.
                    return false;
            }
        });
    return Engaged(std::move(wipeout), next);
}

// One code can mean different things by place, so the callback tracks the subclass section and
// whether a cell is open. A cell runs from its 171 to the next 171 or to the end of the entity,
// and the total height and width are summed once everything has been read.
EntityParseResult<TableEntity> ParseTableEntity(Tokenizer& tokenizer) {
    TableEntity table;
    // 0 until a 100 group names a known subclass, 1 within AcDbBlockReference, 2 within AcDbTable.
    // Other subclass names leave it as it was.
    int section = 0;
    // Kept apart from the row count so that a first 91 of 0 also counts as read.
    bool rows_read = false;
    bool cell_open = false;
    TableCell cell;
    // Stores the open cell if there is one and room for it. At the first 171 no cell is open yet,
    // so nothing is stored.
    const auto close_cell = [&] {
        if (cell_open && table.cells.size() < kMaxTableCells)
            table.cells.push_back(std::move(cell));
        // Runs even when the cell was not stored, so that no value carries over into the next
        // cell. It also replaces the unspecified contents a move leaves behind.
        cell = TableCell{};
    };
    const auto append_capped = [](std::vector<double>& list, double value) {
        // Values past the cap are dropped, so they are missing from the summed height and width
        // too.
        if (list.size() < kMaxTableRowsOrColumns) list.push_back(value);
    };
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, table, [&](const Token& token) {
            const std::int32_t code = token.code;
            switch (code) {
                case 5:
                    table.common.handle = tokenizer.ValueAsHandle();
                    return true;
                case 6:
                case 48:
                case 370:
                case 420:
                case 430:
                case 440:
                    return true;  // not read by this record
                case 100:
                    if (token.value == "AcDbBlockReference") section = 1;
                    if (token.value == "AcDbTable") section = 2;
                    return true;
                case 2:
                    // Within the block reference a 2 is the block's name, and before any known
                    // subclass it is the table style. In AcDbTable it is consumed without being
                    // stored.
                    if (section == 1) table.block_name.assign(token.value);
                    if (section == 0) table.table_style.assign(token.value);
                    return true;
                case 10:
                case 20:
                case 30:
                    // The two points are guarded in opposite ways: the insertion point is ignored
                    // in AcDbTable, the horizontal direction in AcDbBlockReference. Before either
                    // marker both are accepted.
                    if (section != 2) {
                        detail::SetAxis(table.insertion_point, detail::AxisOf(code),
                                        tokenizer.ValueAsDouble());
                    }
                    return true;
                case 11:
                case 21:
                case 31:
                    if (section != 1) {
                        detail::SetAxis(table.horizontal_direction, detail::AxisOf(code),
                                        tokenizer.ValueAsDouble());
                    }
                    return true;
                case 91:
                    // Only the first counts: cells carry 91 groups of their own.
                    if (section != 1 && !rows_read) {
                        table.rows = tokenizer.ValueAsInt32();
                        rows_read = true;
                    }
                    return true;
                case 92:
                    // Unlike the rows, a zero here does not settle the count: 92 groups of 0, 4
                    // and 7 leave 4, as the first nonzero value blocks the later ones.
                    if (section != 1 && table.columns == 0)
                        table.columns = tokenizer.ValueAsInt32();
                    return true;
                case 141:
                    if (section == 2) append_capped(table.row_heights, tokenizer.ValueAsDouble());
                    return true;
                case 142:
                    // Widths count only once the row count has been read; a 142 that comes earlier
                    // is consumed and dropped.
                    if (section == 2 && rows_read) {
                        append_capped(table.column_widths, tokenizer.ValueAsDouble());
                    }
                    return true;
                case 342:
                    // Sets the same member as a 2 read before the subclass markers, so whichever
                    // comes later in the entity wins.
                    table.table_style.assign(token.value);
                    return true;
                case 343:
                    table.owner_block_record.assign(token.value);
                    return true;
                case 62:
                    // The same code colours the whole table until the first 171, and after that
                    // the cell it appears in.
                    if (cell_open) {
                        cell.colour = detail::AsLow16::Read(tokenizer, token);
                    } else {
                        table.common.colour = detail::AsLow16::Read(tokenizer, token);
                    }
                    return true;
                case 171:
                    // The previous cell must be closed before the type is set, since closing
                    // resets the cell and would wipe the new value.
                    close_cell();
                    cell.cell_type = tokenizer.ValueAsInt32();
                    cell_open = true;
                    return true;
                case 160:
                case 310:
                    // Consumed without being stored, so that neither the cell table nor the common
                    // header sees these groups.
                    return true;
                default:
                    break;
            }
            // With no cell open there is nowhere to store a cell group, so a known one is only
            // reported as consumed. A 1 before the first 171 is swallowed this way, while an 8,
            // which is not in the cell table, is left to the shared reader.
            if (!cell_open) return detail::HasCode(kTableCellGroups, code);
            return detail::ApplyGroupRule(kTableCellGroups, cell, tokenizer, token);
        });
    // No 171 follows the last cell, so it has to be closed here, before the table is moved into
    // the result.
    close_cell();
    // Adds up the values that were kept: row heights of 10, 10 and 15 add 35 to the height. With
    // no 141 or 142 groups stored, height and width keep their initial values.
    for (const double h : table.row_heights) table.height += h;
    for (const double w : table.column_widths) table.width += w;
    return Engaged(std::move(table), next);
}

}  // namespace Dravik
