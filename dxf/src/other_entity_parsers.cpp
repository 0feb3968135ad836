#include <cstdint>
#include <string_view>
#include <utility>

#include "dravik/other_entities.hpp"
#include "entity_parser_frame.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::Engaged;
using detail::SetPointGroup;

// Common-header groups that the parsers reading only 5, 8, 60 and 67 pass over.
bool IsUnreadCommonGroup(std::int32_t code) {
    switch (code) {
        case 6:
        case 48:
        case 62:
        case 370:
        case 420:
        case 430:
        case 440:
            return true;
        default:
            return false;
    }
}

// Low 16 bits of a 32-bit value, as a signed 16-bit number.
std::int16_t Low16(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value)));
}

}  // namespace

namespace {

using detail::GroupRule;
using detail::PointArrayAxis;
using detail::PointAxis;
using detail::Real;
using detail::RealAt;
using detail::Skip;

// The groups each record reads: code, member, conversion (and, for lists, the repeat rule).

constexpr GroupRule<RayEntity> kRayGroups[] = {
    {10, PointAxis<RayEntity, &RayEntity::base_point, 0>},
    {20, PointAxis<RayEntity, &RayEntity::base_point, 1>},
    {30, PointAxis<RayEntity, &RayEntity::base_point, 2>},
    {11, PointAxis<RayEntity, &RayEntity::direction, 0>},
    {21, PointAxis<RayEntity, &RayEntity::direction, 1>},
    {31, PointAxis<RayEntity, &RayEntity::direction, 2>},
};

constexpr GroupRule<SolidEntity> kSolidGroups[] = {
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
    {210, PointAxis<SolidEntity, &SolidEntity::extrusion, 0>},
    {220, PointAxis<SolidEntity, &SolidEntity::extrusion, 1>},
    {230, PointAxis<SolidEntity, &SolidEntity::extrusion, 2>},
};

// TOLERANCE reads only 5, 8, 60 and 67 of the common header: the other common groups are
// dropped here, before the common header would take them.
constexpr GroupRule<ToleranceEntity> kToleranceGroups[] = {
    {6, Skip<ToleranceEntity>},
    {48, Skip<ToleranceEntity>},
    {62, Skip<ToleranceEntity>},
    {370, Skip<ToleranceEntity>},
    {420, Skip<ToleranceEntity>},
    {430, Skip<ToleranceEntity>},
    {440, Skip<ToleranceEntity>},
    {3, detail::Text<ToleranceEntity, &ToleranceEntity::dimension_style>},
    {1, detail::Text<ToleranceEntity, &ToleranceEntity::text>},
    {10, PointAxis<ToleranceEntity, &ToleranceEntity::insertion_point, 0>},
    {20, PointAxis<ToleranceEntity, &ToleranceEntity::insertion_point, 1>},
    {30, PointAxis<ToleranceEntity, &ToleranceEntity::insertion_point, 2>},
    {11, PointAxis<ToleranceEntity, &ToleranceEntity::x_axis, 0>},
    {21, PointAxis<ToleranceEntity, &ToleranceEntity::x_axis, 1>},
    {31, PointAxis<ToleranceEntity, &ToleranceEntity::x_axis, 2>},
    {210, PointAxis<ToleranceEntity, &ToleranceEntity::extrusion, 0>},
    {220, PointAxis<ToleranceEntity, &ToleranceEntity::extrusion, 1>},
    {230, PointAxis<ToleranceEntity, &ToleranceEntity::extrusion, 2>},
};

void ViewportLineweight(ViewportEntity& v, const Tokenizer& t, const Token&, std::uint64_t) {
    v.common.lineweight = Low16(t.ValueAsInt32());
}

using VP = ViewportEntity;
constexpr GroupRule<VP> kViewportGroups[] = {
    {10, PointAxis<VP, &VP::centre, 0>},
    {20, PointAxis<VP, &VP::centre, 1>},
    {30, PointAxis<VP, &VP::centre, 2>},
    {12, PointAxis<VP, &VP::view_centre, 0>},
    {22, PointAxis<VP, &VP::view_centre, 1>},
    {32, PointAxis<VP, &VP::view_centre, 2>},
    {16, PointAxis<VP, &VP::view_direction, 0>},
    {26, PointAxis<VP, &VP::view_direction, 1>},
    {36, PointAxis<VP, &VP::view_direction, 2>},
    {17, PointAxis<VP, &VP::view_target, 0>},
    {27, PointAxis<VP, &VP::view_target, 1>},
    {37, PointAxis<VP, &VP::view_target, 2>},
    {110, PointAxis<VP, &VP::ucs_origin, 0>},
    {120, PointAxis<VP, &VP::ucs_origin, 1>},
    {130, PointAxis<VP, &VP::ucs_origin, 2>},
    {111, PointAxis<VP, &VP::ucs_x_axis, 0>},
    {121, PointAxis<VP, &VP::ucs_x_axis, 1>},
    {131, PointAxis<VP, &VP::ucs_x_axis, 2>},
    {112, PointAxis<VP, &VP::ucs_y_axis, 0>},
    {122, PointAxis<VP, &VP::ucs_y_axis, 1>},
    {132, PointAxis<VP, &VP::ucs_y_axis, 2>},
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
};

}  // namespace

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

EntityParseResult<WipeoutEntity> ParseWipeoutEntity(Tokenizer& tokenizer) {
    WipeoutEntity wipeout;
    bool x_pending = false;
    double pending_x = 0.0;
    double last_y = 0.0;
    const auto append = [&](double x, double y) {
        if (wipeout.clip_boundary.size() < kMaxWipeoutBoundaryPoints) {
            wipeout.clip_boundary.push_back(Point2{x, y});
        }
    };
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, wipeout, [&](const Token& token) {
            const std::int32_t code = token.code;
            if (IsUnreadCommonGroup(code)) return true;
            switch (code) {
                case 14:
                    if (x_pending) append(pending_x, last_y);
                    pending_x = tokenizer.ValueAsDouble();
                    x_pending = true;
                    return true;
                case 24:
                    if (x_pending) {
                        last_y = tokenizer.ValueAsDouble();
                        append(pending_x, last_y);
                        x_pending = false;
                    }
                    return true;
                case 13:
                case 23:
                    wipeout.image_size[code / 10 - 1] = tokenizer.ValueAsDouble();
                    return true;
                case 280:
                    wipeout.clipping_state = tokenizer.ValueAsInt32();
                    return true;
                case 70:
                    wipeout.display_flags = tokenizer.ValueAsInt32();
                    return true;
                default:
                    return SetPointGroup(tokenizer, code, 0, wipeout.insertion_point) ||
                           SetPointGroup(tokenizer, code, 1, wipeout.u_vector) ||
                           SetPointGroup(tokenizer, code, 2, wipeout.v_vector);
            }
        });
    return Engaged(std::move(wipeout), next);
}

EntityParseResult<TableEntity> ParseTableEntity(Tokenizer& tokenizer) {
    TableEntity table;
    int section = 0;
    bool rows_read = false;
    bool cell_open = false;
    TableCell cell;
    const auto close_cell = [&] {
        if (cell_open && table.cells.size() < kMaxTableCells)
            table.cells.push_back(std::move(cell));
        cell = TableCell{};
    };
    const auto append_capped = [](std::vector<double>& list, double value) {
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
                    if (section == 1) table.block_name.assign(token.value);
                    if (section == 0) table.table_style.assign(token.value);
                    return true;
                case 10:
                case 20:
                case 30:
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
                    if (section != 1 && table.columns == 0)
                        table.columns = tokenizer.ValueAsInt32();
                    return true;
                case 141:
                    if (section == 2) append_capped(table.row_heights, tokenizer.ValueAsDouble());
                    return true;
                case 142:
                    if (section == 2 && rows_read) {
                        append_capped(table.column_widths, tokenizer.ValueAsDouble());
                    }
                    return true;
                case 342:
                    table.table_style.assign(token.value);
                    return true;
                case 343:
                    table.owner_block_record.assign(token.value);
                    return true;
                case 62:
                    if (cell_open) {
                        cell.colour = Low16(tokenizer.ValueAsInt32());
                    } else {
                        table.common.colour = Low16(tokenizer.ValueAsInt32());
                    }
                    return true;
                case 171:
                    close_cell();
                    cell.cell_type = tokenizer.ValueAsInt32();
                    cell_open = true;
                    return true;
                case 160:
                case 310:
                    return true;
                default:
                    break;
            }
            switch (code) {
                case 1:
                case 63:
                case 90:
                case 93:
                case 94:
                case 144:
                case 170:
                case 173:
                case 174:
                case 175:
                case 176:
                case 177:
                case 300:
                case 301:
                case 302:
                case 304:
                case 331:
                case 340:
                case 344:
                    break;
                default:
                    return false;
            }
            if (!cell_open) return true;
            switch (code) {
                case 1:
                    cell.text.assign(token.value);
                    break;
                case 302:
                    if (cell.text.size() + token.value.size() <= kMaxTableCellText) {
                        cell.text.append(token.value);
                    }
                    break;
                case 63:
                    cell.background_colour = Low16(tokenizer.ValueAsInt32());
                    break;
                case 90:
                    cell.flags90 = tokenizer.ValueAsInt32();
                    break;
                case 93:
                    cell.flags93 = tokenizer.ValueAsInt32();
                    break;
                case 94:
                    cell.flags94 = tokenizer.ValueAsInt32();
                    break;
                case 144:
                    cell.block_scale = tokenizer.ValueAsDouble();
                    break;
                case 170:
                    cell.alignment = tokenizer.ValueAsInt32();
                    break;
                case 173:
                    cell.merged_value = tokenizer.ValueAsInt32();
                    break;
                case 174:
                    cell.autofit = Low16(tokenizer.ValueAsInt32());
                    break;
                case 175:
                    cell.merged_width = Low16(tokenizer.ValueAsInt32());
                    break;
                case 176:
                    cell.merged_height = Low16(tokenizer.ValueAsInt32());
                    break;
                case 177:
                    cell.override_flag = Low16(tokenizer.ValueAsInt32());
                    break;
                case 300:
                    cell.value_text300.assign(token.value);
                    break;
                case 301:
                    cell.value_text301.assign(token.value);
                    break;
                case 304:
                    cell.value_text304.assign(token.value);
                    break;
                case 331:
                    cell.handle331 = tokenizer.ValueAsHandle();
                    break;
                case 340:
                    cell.block_record_handle = tokenizer.ValueAsHandle();
                    break;
                case 344:
                    cell.field_handle = tokenizer.ValueAsHandle();
                    break;
                default:
                    break;
            }
            return true;
        });
    close_cell();
    for (const double h : table.row_heights) table.height += h;
    for (const double w : table.column_widths) table.width += w;
    return Engaged(std::move(table), next);
}

}  // namespace Dravik
