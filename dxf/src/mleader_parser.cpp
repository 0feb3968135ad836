#include <cstdint>
#include <string_view>
#include <utility>

#include "dravik/mleader_entity.hpp"
#include "entity_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::SetPointGroup;
using detail::SetWidePointGroup;

enum class Level { Top, Context, Leader, LeaderLine };

// Whether a marker value of at least `min_length` characters holds `word`.
bool IsMarker(std::string_view value, std::size_t min_length, std::string_view word) {
    return value.size() >= min_length && value.find(word) != std::string_view::npos;
}

using detail::Flag;

// The top-level groups of the record; false for codes that are not among them.
bool TopGroup(const Tokenizer& tokenizer, const Token& token, MLeaderEntity& m) {
    switch (token.code) {
        case 304:
            m.text_contents.assign(token.value);
            return true;
        case 172:
            m.content_type = tokenizer.ValueAsInt32();
            return true;
        case 3:
            m.value3.assign(token.value);
            return true;
        case 340:
            m.style_handle = tokenizer.ValueAsHandle();
            return true;
        case 170:
            m.leader_line_type = tokenizer.ValueAsInt32();
            return true;
        case 171:
            m.leader_line_weight = tokenizer.ValueAsInt32();
            return true;
        case 270:
            m.version = tokenizer.ValueAsInt32();
            return true;
        case 90:
            m.property_override_flags = tokenizer.ValueAsInt32();
            return true;
        case 91:
            m.leader_line_colour = tokenizer.ValueAsInt32();
            return true;
        case 341:
            m.leader_line_type_handle = tokenizer.ValueAsHandle();
            return true;
        case 343:
            m.text_style_handle = tokenizer.ValueAsHandle();
            return true;
        case 290:
            m.enable_landing = Flag(tokenizer);
            return true;
        case 291:
            m.enable_dogleg = Flag(tokenizer);
            return true;
        case 173:
            m.text_left_attachment = tokenizer.ValueAsInt32();
            return true;
        case 174:
            m.text_angle_type = tokenizer.ValueAsInt32();
            return true;
        case 175:
            m.text_alignment_type = tokenizer.ValueAsInt32();
            return true;
        case 272:
            m.bottom_text_attachment = tokenizer.ValueAsInt32();
            return true;
        case 273:
            m.top_text_attachment = tokenizer.ValueAsInt32();
            return true;
        case 295:
            m.extend_leader_to_text = Flag(tokenizer);
            return true;
        default:
            return false;
    }
}

// The context-level groups of the record; other codes are ignored there.
void ContextGroup(const Tokenizer& tokenizer, const Token& token, MLeaderEntity& m) {
    const std::int32_t code = token.code;
    if (SetPointGroup(tokenizer, code, 0, m.content_base_point) ||
        SetPointGroup(tokenizer, code, 1, m.text_normal) ||
        SetPointGroup(tokenizer, code, 2, m.text_location) ||
        SetPointGroup(tokenizer, code, 3, m.text_direction) ||
        SetPointGroup(tokenizer, code, 5, m.block_location) ||
        SetWidePointGroup(tokenizer, code, 0, m.plane_origin) ||
        SetWidePointGroup(tokenizer, code, 1, m.plane_x_axis) ||
        SetWidePointGroup(tokenizer, code, 2, m.plane_y_axis)) {
        return;
    }
    switch (code) {
        case 304:
            m.text_contents.assign(token.value);
            break;
        case 302:
            m.context_text.assign(token.value);
            break;
        case 40:
            m.content_scale = tokenizer.ValueAsDouble();
            break;
        case 41:
            m.text_height = tokenizer.ValueAsDouble();
            break;
        case 42:
            m.text_rotation = tokenizer.ValueAsDouble();
            break;
        case 340:
            m.style_handle = tokenizer.ValueAsHandle();
            break;
        case 140:
            m.arrowhead_size = tokenizer.ValueAsDouble();
            break;
        case 145:
            m.landing_gap = tokenizer.ValueAsDouble();
            break;
        case 341:
            m.block_content_handle = tokenizer.ValueAsHandle();
            break;
        case 16:
            m.block_scale = tokenizer.ValueAsDouble();
            break;
        case 46:
            m.block_rotation = tokenizer.ValueAsDouble();
            break;
        case 43:
            m.boundary_width = tokenizer.ValueAsDouble();
            break;
        case 44:
            m.boundary_height = tokenizer.ValueAsDouble();
            break;
        case 45:
            m.line_spacing_factor = tokenizer.ValueAsDouble();
            break;
        case 170:
            m.line_spacing_style = tokenizer.ValueAsInt32();
            break;
        case 90:
            m.text_colour = tokenizer.ValueAsInt32();
            break;
        case 171:
            m.text_alignment = tokenizer.ValueAsInt32();
            break;
        case 172:
            m.flow_direction = tokenizer.ValueAsInt32();
            break;
        case 91:
            m.background_colour = tokenizer.ValueAsInt32();
            break;
        case 141:
            m.background_scale = tokenizer.ValueAsDouble();
            break;
        case 92:
            m.background_transparency = tokenizer.ValueAsInt32();
            break;
        case 290:
            m.has_text = Flag(tokenizer);
            break;
        case 291:
            m.background_colour_on = Flag(tokenizer);
            break;
        case 292:
            m.background_fill_on = Flag(tokenizer);
            break;
        case 173:
            m.column_type = tokenizer.ValueAsInt32();
            break;
        case 293:
            m.auto_height = Flag(tokenizer);
            break;
        case 142:
            m.column_width = tokenizer.ValueAsDouble();
            break;
        case 143:
            m.column_gutter = tokenizer.ValueAsDouble();
            break;
        case 294:
            m.column_flow_reversed = Flag(tokenizer);
            break;
        case 295:
            m.word_break = Flag(tokenizer);
            break;
        case 296:
            m.has_block = Flag(tokenizer);
            break;
        case 297:
            m.plane_normal_reversed = Flag(tokenizer);
            break;
        default:
            break;
    }
}

void LeaderGroup(const Tokenizer& tokenizer, const Token& token, MLeaderLeader& leader) {
    const std::int32_t code = token.code;
    if (SetPointGroup(tokenizer, code, 0, leader.last_leader_point) ||
        SetPointGroup(tokenizer, code, 1, leader.dogleg_vector)) {
        return;
    }
    switch (code) {
        case 40:
            leader.dogleg_length = tokenizer.ValueAsDouble();
            break;
        case 290:
            leader.has_last_leader_point = Flag(tokenizer);
            break;
        case 291:
            leader.has_dogleg_vector = Flag(tokenizer);
            break;
        case 90:
            leader.branch_index = tokenizer.ValueAsInt32();
            break;
        case 271:
            leader.attachment_direction = tokenizer.ValueAsInt32();
            break;
        default:
            break;
    }
}

}  // namespace

EntityParseResult<MLeaderEntity> ParseMLeaderEntity(Tokenizer& tokenizer) {
    MLeaderEntity m;
    Level level = Level::Top;
    MLeaderLeader leader;
    MLeaderLine line;
    Point3 vertex;
    std::size_t xdata_items = 0;

    const auto close_line = [&] {
        if (!line.vertices.empty() && leader.lines.size() < kMaxMLeaderLines) {
            leader.lines.push_back(std::move(line));
        }
        line = MLeaderLine{};
    };
    const auto close_leader = [&] {
        if (!leader.lines.empty() && m.leaders.size() < kMaxMLeaderLeaders) {
            m.leaders.push_back(std::move(leader));
        }
        leader = MLeaderLeader{};
    };

    Token token{};
    std::string_view next;
    while (tokenizer.Next(token)) {
        const std::int32_t code = token.code;
        if (code == 0) {
            next = token.value;
            break;
        }
        if (code == 300 && IsMarker(token.value, 12, "CONTEXT_DATA")) {
            level = Level::Context;
            continue;
        }
        if (code == 301) {
            level = Level::Top;
            continue;
        }
        if (code == 302 && IsMarker(token.value, 6, "LEADER")) {
            leader = MLeaderLeader{};
            level = Level::Leader;
            continue;
        }
        if (code == 303) {
            close_leader();
            level = Level::Context;
            continue;
        }
        if (code == 304 && IsMarker(token.value, 11, "LEADER_LINE")) {
            line = MLeaderLine{};
            level = Level::LeaderLine;
            continue;
        }
        if (code == 305) {
            close_line();
            level = Level::Leader;
            continue;
        }
        switch (level) {
            case Level::Top:
                if (code == 302) break;  // context text only inside CONTEXT_DATA
                if (TopGroup(tokenizer, token, m)) break;
                if (ParseCommonGroup(tokenizer, token, m.common)) break;
                detail::AddExtendedData(tokenizer, token, m.common, xdata_items);
                break;
            case Level::Context:
                ContextGroup(tokenizer, token, m);
                break;
            case Level::Leader:
                LeaderGroup(tokenizer, token, leader);
                break;
            case Level::LeaderLine:
                switch (code) {
                    case 10:
                        vertex.x = tokenizer.ValueAsDouble();
                        break;
                    case 20:
                        vertex.y = tokenizer.ValueAsDouble();
                        break;
                    case 30:
                        vertex.z = tokenizer.ValueAsDouble();
                        if (line.vertices.size() < kMaxMLeaderLineVertices) {
                            line.vertices.push_back(vertex);
                        }
                        vertex = Point3{};
                        break;
                    case 90:
                        line.value90 = tokenizer.ValueAsInt32();
                        break;
                    case 91:
                        line.line_index = tokenizer.ValueAsInt32();
                        break;
                    case 92:
                        line.value92 = tokenizer.ValueAsInt32();
                        break;
                    default:
                        break;
                }
                break;
        }
    }
    close_line();
    close_leader();
    return detail::Engaged(std::move(m), next);
}

}  // namespace Dravik
