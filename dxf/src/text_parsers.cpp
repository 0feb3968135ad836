#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "dravik/text_entities.hpp"
#include "entity_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::Engaged;
using detail::SetExtrusionGroup;
using detail::SetPointGroup;
using detail::SetWidePointGroup;

}  // namespace

EntityParseResult<TextEntity> ParseTextEntity(Tokenizer& tokenizer) {
    TextEntity text;
    bool have_second = false;
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, text, [&](const Token& token) {
            const std::int32_t code = token.code;
            if (SetPointGroup(tokenizer, code, 0, text.first_alignment)) return true;
            if (SetPointGroup(tokenizer, code, 1, text.second_alignment)) {
                if (code == 11) have_second = true;
                return true;
            }
            if (SetExtrusionGroup(tokenizer, code, text.extrusion)) return true;
            switch (code) {
                case 1:
                    text.text.assign(token.value);
                    return true;
                case 40:
                    text.height = tokenizer.ValueAsDouble();
                    return true;
                case 50:
                    text.rotation = tokenizer.ValueAsDouble();
                    return true;
                case 41:
                    text.width_factor = tokenizer.ValueAsDouble();
                    return true;
                case 51:
                    text.oblique_angle = tokenizer.ValueAsDouble();
                    return true;
                case 39:
                    text.thickness = tokenizer.ValueAsDouble();
                    return true;
                case 7:
                    text.style.assign(token.value);
                    return true;
                case 72:
                    text.horizontal_justification = tokenizer.ValueAsInt32();
                    return true;
                case 73:
                    text.vertical_justification = tokenizer.ValueAsInt32();
                    return true;
                case 71:
                    text.generation_flags = tokenizer.ValueAsInt32();
                    return true;
                default:
                    return false;
            }
        });
    const std::int32_t h = text.horizontal_justification;
    if (have_second && (h == 3 || h == 5)) {
        text.rotation = std::atan2(text.second_alignment.y - text.first_alignment.y,
                                   text.second_alignment.x - text.first_alignment.x) *
                        180.0 / std::numbers::pi;
    } else if (have_second && h > 0) {
        text.first_alignment.x = text.second_alignment.x;
        text.first_alignment.y = text.second_alignment.y;
    }
    return Engaged(std::move(text), next);
}

EntityParseResult<MTextEntity> ParseMTextEntity(Tokenizer& tokenizer) {
    MTextEntity mtext;
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, mtext, [&](const Token& token) {
            const std::int32_t code = token.code;
            if (SetPointGroup(tokenizer, code, 0, mtext.insertion_point)) return true;
            if (SetExtrusionGroup(tokenizer, code, mtext.extrusion)) return true;
            switch (code) {
                case 1:
                case 3:
                    mtext.text.append(token.value);
                    return true;
                case 40:
                    mtext.height = tokenizer.ValueAsDouble();
                    return true;
                case 41:
                    mtext.reference_width = tokenizer.ValueAsDouble();
                    return true;
                case 50:
                    mtext.rotation = tokenizer.ValueAsDouble();
                    return true;
                case 71:
                    mtext.attachment_point = tokenizer.ValueAsInt32();
                    return true;
                case 7:
                    mtext.style.assign(token.value);
                    return true;
                case 72:
                    mtext.drawing_direction = tokenizer.ValueAsInt32();
                    return true;
                case 73:
                    mtext.line_spacing_style = tokenizer.ValueAsInt32();
                    return true;
                case 43:
                    mtext.defined_height = tokenizer.ValueAsDouble();
                    return true;
                case 90:
                    mtext.background_fill_flags = tokenizer.ValueAsInt32();
                    return true;
                case 63:
                    mtext.background_colour = tokenizer.ValueAsInt16();
                    return true;
                case 45:
                    mtext.fill_box_scale = tokenizer.ValueAsDouble();
                    return true;
                case 421:
                    mtext.background_true_colour = tokenizer.ValueAsInt32();
                    return true;
                case 431:
                    mtext.background_colour_name.assign(token.value);
                    return true;
                case 441:
                    mtext.background_transparency = tokenizer.ValueAsInt32();
                    return true;
                case 75:
                    mtext.column_type = tokenizer.ValueAsInt32();
                    return true;
                case 76:
                    mtext.column_count = tokenizer.ValueAsInt32();
                    return true;
                case 44:
                    mtext.value44 = tokenizer.ValueAsDouble();
                    return true;
                case 46:
                    mtext.value46 = tokenizer.ValueAsDouble();
                    return true;
                case 79:
                    mtext.column_auto_height = tokenizer.ValueAsInt32() != 0;
                    return true;
                default:
                    return false;
            }
        });
    return Engaged(std::move(mtext), next);
}

EntityParseResult<DimensionEntity> ParseDimensionEntity(Tokenizer& tokenizer) {
    DimensionEntity dim;
    const std::string_view next = detail::ReadEntityGroups(tokenizer, dim, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (SetPointGroup(tokenizer, code, 0, dim.definition_point)) return true;
        if (SetPointGroup(tokenizer, code, 1, dim.text_middle_point)) return true;
        if (SetPointGroup(tokenizer, code, 3, dim.point13)) return true;
        if (SetPointGroup(tokenizer, code, 4, dim.point14)) return true;
        if (SetPointGroup(tokenizer, code, 5, dim.point15)) return true;
        if (SetPointGroup(tokenizer, code, 6, dim.point16)) return true;
        if (SetExtrusionGroup(tokenizer, code, dim.extrusion)) return true;
        switch (code) {
            case 70: {
                const std::int32_t v = tokenizer.ValueAsInt32();
                dim.flags = v;
                const std::int32_t low = v & 0x0F;
                dim.kind = low <= 6 ? static_cast<DimensionKind>(low) : DimensionKind::Linear;
                if (dim.kind == DimensionKind::Ordinate) dim.ordinate_x_type = (v & 64) != 0;
                return true;
            }
            case 1:
                dim.text.assign(token.value);
                return true;
            case 42:
                dim.measurement = tokenizer.ValueAsDouble();
                return true;
            case 47:
                dim.value47 = tokenizer.ValueAsDouble();
                return true;
            case 48:
                dim.value48 = tokenizer.ValueAsDouble();
                return true;
            case 50:
                dim.rotation_angle = tokenizer.ValueAsDouble();
                return true;
            case 53:
                dim.text_rotation = tokenizer.ValueAsDouble();
                return true;
            case 52:
                dim.oblique_angle = tokenizer.ValueAsDouble();
                return true;
            case 40:
                dim.leader_length = tokenizer.ValueAsDouble();
                return true;
            case 51:
                dim.horizontal_direction = tokenizer.ValueAsDouble();
                return true;
            case 2:
                dim.block_name.assign(token.value);
                return true;
            case 71:
                dim.attachment_point = tokenizer.ValueAsInt16();
                return true;
            case 72:
                dim.line_spacing_style = tokenizer.ValueAsInt16();
                return true;
            case 41:
                dim.line_spacing_factor = tokenizer.ValueAsDouble();
                return true;
            case 3:
                dim.dimension_style.assign(token.value);
                return true;
            case 280:
                dim.version = tokenizer.ValueAsInt16();
                return true;
            case 73:
                dim.value73 = tokenizer.ValueAsInt16();
                return true;
            case 74:
                dim.value74 = tokenizer.ValueAsInt16();
                return true;
            case 75:
                dim.value75 = tokenizer.ValueAsInt16();
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(dim), next);
}

EntityParseResult<ArcDimensionEntity> ParseArcDimensionEntity(Tokenizer& tokenizer) {
    ArcDimensionEntity dim;
    const std::string_view next = detail::ReadEntityGroups(tokenizer, dim, [&](const Token& token) {
        const std::int32_t code = token.code;
        if (SetPointGroup(tokenizer, code, 0, dim.definition_point)) return true;
        if (SetPointGroup(tokenizer, code, 1, dim.text_middle_point)) return true;
        if (SetPointGroup(tokenizer, code, 3, dim.point13)) return true;
        if (SetPointGroup(tokenizer, code, 4, dim.point14)) return true;
        if (SetPointGroup(tokenizer, code, 5, dim.point15)) return true;
        if (SetPointGroup(tokenizer, code, 6, dim.point16)) return true;
        switch (code) {
            case 1:
                dim.text.assign(token.value);
                return true;
            case 42:
                dim.measurement = tokenizer.ValueAsDouble();
                return true;
            case 3:
                dim.dimension_style.assign(token.value);
                return true;
            case 90:
                dim.arc_flags = tokenizer.ValueAsInt32();
                return true;
            case 288:
                dim.flag288 = tokenizer.ValueAsInt32() != 0;
                return true;
            default:
                return false;
        }
    });
    return Engaged(std::move(dim), next);
}

EntityParseResult<LeaderEntity> ParseLeaderEntity(Tokenizer& tokenizer) {
    LeaderEntity leader;
    Point3 pending;
    bool have_pending = false;
    const auto append = [&] {
        if (leader.vertices.size() < kMaxLeaderVertices) leader.vertices.push_back(pending);
    };
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, leader, [&](const Token& token) {
            switch (token.code) {
                case 10:
                    if (have_pending) {
                        append();
                        pending.y = 0.0;
                        pending.z = 0.0;
                    }
                    pending.x = tokenizer.ValueAsDouble();
                    have_pending = true;
                    return true;
                case 20:
                    pending.y = tokenizer.ValueAsDouble();
                    return true;
                case 30:
                    pending.z = tokenizer.ValueAsDouble();
                    return true;
                case 340:
                    leader.annotation_handle.assign(token.value);
                    return true;
                case 71:
                    leader.arrowhead_flag = tokenizer.ValueAsInt32();
                    return true;
                case 72:
                    leader.path_type = tokenizer.ValueAsInt32();
                    return true;
                case 73:
                    leader.creation_flag = tokenizer.ValueAsInt32();
                    return true;
                case 74:
                    leader.hook_line_direction = tokenizer.ValueAsInt32();
                    return true;
                case 75:
                    leader.hook_line_flag = tokenizer.ValueAsInt32();
                    return true;
                case 3:
                    leader.dimension_style.assign(token.value);
                    return true;
                case 40:
                case 41:
                case 76:
                case 77:
                case 210:
                case 211:
                case 212:
                case 213:
                    return true;  // read by no field of this record
                default:
                    return false;
            }
        });
    if (have_pending) append();
    return Engaged(std::move(leader), next);
}

}  // namespace Dravik
