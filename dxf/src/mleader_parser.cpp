#include <cstdint>
#include <string_view>
#include <utility>

#include "dravik/mleader_entity.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::Bool;
using detail::Int32;
using detail::PointAxis;
using detail::Real;
using detail::Text;

enum class Level { Top, Context, Leader, LeaderLine };

// Whether a marker value of at least `min_length` characters holds `word`.
bool IsMarker(std::string_view value, std::size_t min_length, std::string_view word) {
    return value.size() >= min_length && value.find(word) != std::string_view::npos;
}

template <class Record, auto M>
inline constexpr auto TokenHandle = &detail::Set<Record, detail::AsTokenHandle, M>;

// The top-level groups of the record.
using M = MLeaderEntity;
constexpr auto kTopGroups = detail::Table<M>({
    {304, Text<M, &M::text_contents>},
    {172, Int32<M, &M::content_type>},
    {3, Text<M, &M::value3>},
    {340, TokenHandle<M, &M::style_handle>},
    {170, Int32<M, &M::leader_line_type>},
    {171, Int32<M, &M::leader_line_weight>},
    {270, Int32<M, &M::version>},
    {90, Int32<M, &M::property_override_flags>},
    {91, Int32<M, &M::leader_line_colour>},
    {341, TokenHandle<M, &M::leader_line_type_handle>},
    {343, TokenHandle<M, &M::text_style_handle>},
    {290, Bool<M, &M::enable_landing>},
    {291, Bool<M, &M::enable_dogleg>},
    {173, Int32<M, &M::text_left_attachment>},
    {174, Int32<M, &M::text_angle_type>},
    {175, Int32<M, &M::text_alignment_type>},
    {272, Int32<M, &M::bottom_text_attachment>},
    {273, Int32<M, &M::top_text_attachment>},
    {295, Bool<M, &M::extend_leader_to_text>},
});

// The groups inside CONTEXT_DATA; other codes are ignored there.
constexpr auto kContextGroups = detail::Table<M>({
    {10, PointAxis<M, &M::content_base_point, 0>},
    {20, PointAxis<M, &M::content_base_point, 1>},
    {30, PointAxis<M, &M::content_base_point, 2>},
    {11, PointAxis<M, &M::text_normal, 0>},
    {21, PointAxis<M, &M::text_normal, 1>},
    {31, PointAxis<M, &M::text_normal, 2>},
    {12, PointAxis<M, &M::text_location, 0>},
    {22, PointAxis<M, &M::text_location, 1>},
    {32, PointAxis<M, &M::text_location, 2>},
    {13, PointAxis<M, &M::text_direction, 0>},
    {23, PointAxis<M, &M::text_direction, 1>},
    {33, PointAxis<M, &M::text_direction, 2>},
    {15, PointAxis<M, &M::block_location, 0>},
    {25, PointAxis<M, &M::block_location, 1>},
    {35, PointAxis<M, &M::block_location, 2>},
    {110, PointAxis<M, &M::plane_origin, 0>},
    {120, PointAxis<M, &M::plane_origin, 1>},
    {130, PointAxis<M, &M::plane_origin, 2>},
    {111, PointAxis<M, &M::plane_x_axis, 0>},
    {121, PointAxis<M, &M::plane_x_axis, 1>},
    {131, PointAxis<M, &M::plane_x_axis, 2>},
    {112, PointAxis<M, &M::plane_y_axis, 0>},
    {122, PointAxis<M, &M::plane_y_axis, 1>},
    {132, PointAxis<M, &M::plane_y_axis, 2>},
    {304, Text<M, &M::text_contents>},
    {302, Text<M, &M::context_text>},
    {40, Real<M, &M::content_scale>},
    {41, Real<M, &M::text_height>},
    {42, Real<M, &M::text_rotation>},
    {340, TokenHandle<M, &M::style_handle>},
    {140, Real<M, &M::arrowhead_size>},
    {145, Real<M, &M::landing_gap>},
    {341, TokenHandle<M, &M::block_content_handle>},
    {16, Real<M, &M::block_scale>},
    {46, Real<M, &M::block_rotation>},
    {43, Real<M, &M::boundary_width>},
    {44, Real<M, &M::boundary_height>},
    {45, Real<M, &M::line_spacing_factor>},
    {170, Int32<M, &M::line_spacing_style>},
    {90, Int32<M, &M::text_colour>},
    {171, Int32<M, &M::text_alignment>},
    {172, Int32<M, &M::flow_direction>},
    {91, Int32<M, &M::background_colour>},
    {141, Real<M, &M::background_scale>},
    {92, Int32<M, &M::background_transparency>},
    {290, Bool<M, &M::has_text>},
    {291, Bool<M, &M::background_colour_on>},
    {292, Bool<M, &M::background_fill_on>},
    {173, Int32<M, &M::column_type>},
    {293, Bool<M, &M::auto_height>},
    {142, Real<M, &M::column_width>},
    {143, Real<M, &M::column_gutter>},
    {294, Bool<M, &M::column_flow_reversed>},
    {295, Bool<M, &M::word_break>},
    {296, Bool<M, &M::has_block>},
    {297, Bool<M, &M::plane_normal_reversed>},
});

// The groups of one leader; other codes are ignored there.
using L = MLeaderLeader;
constexpr auto kLeaderGroups = detail::Table<L>({
    {10, PointAxis<L, &L::last_leader_point, 0>},
    {20, PointAxis<L, &L::last_leader_point, 1>},
    {30, PointAxis<L, &L::last_leader_point, 2>},
    {11, PointAxis<L, &L::dogleg_vector, 0>},
    {21, PointAxis<L, &L::dogleg_vector, 1>},
    {31, PointAxis<L, &L::dogleg_vector, 2>},
    {40, Real<L, &L::dogleg_length>},
    {290, Bool<L, &L::has_last_leader_point>},
    {291, Bool<L, &L::has_dogleg_vector>},
    {90, Int32<L, &L::branch_index>},
    {271, Int32<L, &L::attachment_direction>},
});

// The groups of one leader line besides its vertices.
using Line = MLeaderLine;
constexpr auto kLeaderLineGroups = detail::Table<Line>({
    {90, Int32<Line, &Line::value90>},
    {91, Int32<Line, &Line::line_index>},
    {92, Int32<Line, &Line::value92>},
});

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
                if (detail::ApplyGroupRule(kTopGroups, m, tokenizer, token)) break;
                if (ParseCommonGroup(tokenizer, token, m.common)) break;
                detail::AddExtendedData(tokenizer, token, m.common, xdata_items);
                break;
            case Level::Context:
                detail::ApplyGroupRule(kContextGroups, m, tokenizer, token);
                break;
            case Level::Leader:
                detail::ApplyGroupRule(kLeaderGroups, leader, tokenizer, token);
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
                    default:
                        detail::ApplyGroupRule(kLeaderLineGroups, line, tokenizer, token);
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
