#include <cstdint>
#include <string_view>
#include <utility>

#include "dravik/other_entities.hpp"
#include "entity_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::Engaged;
using detail::SetExtrusionGroup;
using detail::SetPointGroup;
using detail::SetWidePointGroup;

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

EntityParseResult<RayEntity> ParseRayEntity(Tokenizer& tokenizer) {
    RayEntity ray;
    const std::string_view next = detail::ReadEntityGroups(tokenizer, ray, [&](const Token& token) {
        return SetPointGroup(tokenizer, token.code, 0, ray.base_point) ||
               SetPointGroup(tokenizer, token.code, 1, ray.direction);
    });
    return Engaged(std::move(ray), next);
}

EntityParseResult<SolidEntity> ParseSolidEntity(Tokenizer& tokenizer) {
    SolidEntity solid;
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, solid, [&](const Token& token) {
            const std::int32_t code = token.code;
            if (code >= 10 && code <= 33 && code % 10 <= 3) {
                detail::SetAxis(solid.corners[code % 10], detail::AxisOf(code),
                                tokenizer.ValueAsDouble());
                return true;
            }
            if (code == 39) {
                solid.thickness = tokenizer.ValueAsDouble();
                return true;
            }
            return SetExtrusionGroup(tokenizer, code, solid.extrusion);
        });
    return Engaged(std::move(solid), next);
}

EntityParseResult<ToleranceEntity> ParseToleranceEntity(Tokenizer& tokenizer) {
    ToleranceEntity tolerance;
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, tolerance, [&](const Token& token) {
            const std::int32_t code = token.code;
            if (IsUnreadCommonGroup(code)) return true;
            if (code == 3) {
                tolerance.dimension_style.assign(token.value);
                return true;
            }
            if (code == 1) {
                tolerance.text.assign(token.value);
                return true;
            }
            return SetPointGroup(tokenizer, code, 0, tolerance.insertion_point) ||
                   SetPointGroup(tokenizer, code, 1, tolerance.x_axis) ||
                   SetExtrusionGroup(tokenizer, code, tolerance.extrusion);
        });
    return Engaged(std::move(tolerance), next);
}

EntityParseResult<ViewportEntity> ParseViewportEntity(Tokenizer& tokenizer) {
    ViewportEntity viewport;
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, viewport, [&](const Token& token) {
            const std::int32_t code = token.code;
            if (SetPointGroup(tokenizer, code, 0, viewport.centre) ||
                SetPointGroup(tokenizer, code, 2, viewport.view_centre) ||
                SetPointGroup(tokenizer, code, 6, viewport.view_direction) ||
                SetPointGroup(tokenizer, code, 7, viewport.view_target) ||
                SetWidePointGroup(tokenizer, code, 0, viewport.ucs_origin) ||
                SetWidePointGroup(tokenizer, code, 1, viewport.ucs_x_axis) ||
                SetWidePointGroup(tokenizer, code, 2, viewport.ucs_y_axis)) {
                return true;
            }
            switch (code) {
                case 430:
                    return true;  // not read by this record
                case 370:
                    viewport.common.lineweight = Low16(tokenizer.ValueAsInt32());
                    return true;
                case 40:
                    viewport.width = tokenizer.ValueAsDouble();
                    return true;
                case 41:
                    viewport.height = tokenizer.ValueAsDouble();
                    return true;
                case 45:
                    viewport.view_height = tokenizer.ValueAsDouble();
                    return true;
                case 51:
                    viewport.twist_angle = tokenizer.ValueAsDouble();
                    return true;
                case 68:
                    viewport.status = tokenizer.ValueAsInt32();
                    return true;
                case 69:
                    viewport.id = tokenizer.ValueAsInt32();
                    return true;
                case 71:
                    viewport.ucs_per_viewport = tokenizer.ValueAsInt32();
                    return true;
                case 331:
                    if (viewport.frozen_layers.size() < kMaxViewportFrozenLayers) {
                        viewport.frozen_layers.push_back(tokenizer.ValueAsHandle());
                    }
                    return true;
                case 13:
                case 23:
                    viewport.snap_base[code / 10 - 1] = tokenizer.ValueAsDouble();
                    return true;
                case 14:
                case 24:
                    viewport.snap_spacing[code / 10 - 1] = tokenizer.ValueAsDouble();
                    return true;
                case 15:
                case 25:
                    viewport.grid_spacing[code / 10 - 1] = tokenizer.ValueAsDouble();
                    return true;
                default:
                    return false;
            }
        });
    return Engaged(std::move(viewport), next);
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
