/*
 * Reads one multileader from its flat run of groups into an MLeaderEntity. Marker groups give the
 * record its nesting, and because a code can mean different things at different depths, the loop
 * keeps the current level and sends each group to that level's table. Leaders and lines are
 * gathered in local records and moved into their parent at their closing marker: vertices into the
 * line, the line into the leader, the leader into the entity. Group 0 ends the entity; its value
 * is returned too, because it has already been taken from the tokenizer.
 */
#include <cstdint>
#include <string_view>
#include <utility>

#include "dravik/mleader_entity.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::Bool;
using detail::Int32;
using detail::Real;
using detail::Text;

// Depth of the group being read, outermost first. Each closing marker leads back to a fixed parent
// (305 to Leader, 303 to Context, 301 to Top), so one variable is enough and no stack is needed.
enum class Level { Top, Context, Leader, LeaderLine };

// Whether a marker value of at least `min_length` characters holds `word`.
bool IsMarker(std::string_view value, std::size_t min_length, std::string_view word) {
    // The word may stand anywhere in the value, so "LEADER{" matches LEADER just as the bare word
    // does.
    return value.size() >= min_length && value.find(word) != std::string_view::npos;
}

template <class Record, auto M>
inline constexpr auto TokenHandle = &detail::Set<Record, detail::AsTokenHandle, M>;

// The top-level groups of the record.
using MLdr = MLeaderEntity;
// Codes recur in the tables below with other meanings: 90 is property_override_flags here,
// text_colour in the context, branch_index in a leader and value90 in a line. A row put in the
// wrong table would fill the wrong field without any error.
constexpr auto kMLeaderTopGroups = detail::Table<MLdr>({
    {304, Text<MLdr, &MLdr::text_contents>},
    {172, Int32<MLdr, &MLdr::content_type>},
    {3, Text<MLdr, &MLdr::value3>},
    {340, TokenHandle<MLdr, &MLdr::style_handle>},
    {170, Int32<MLdr, &MLdr::leader_line_type>},
    {171, Int32<MLdr, &MLdr::leader_line_weight>},
    {270, Int32<MLdr, &MLdr::version>},
    {90, Int32<MLdr, &MLdr::property_override_flags>},
    {91, Int32<MLdr, &MLdr::leader_line_colour>},
    {341, TokenHandle<MLdr, &MLdr::leader_line_type_handle>},
    {343, TokenHandle<MLdr, &MLdr::text_style_handle>},
    {290, Bool<MLdr, &MLdr::enable_landing>},
    {291, Bool<MLdr, &MLdr::enable_dogleg>},
    {173, Int32<MLdr, &MLdr::text_left_attachment>},
    {174, Int32<MLdr, &MLdr::text_angle_type>},
    {175, Int32<MLdr, &MLdr::text_alignment_type>},
    {272, Int32<MLdr, &MLdr::bottom_text_attachment>},
    {273, Int32<MLdr, &MLdr::top_text_attachment>},
    {295, Bool<MLdr, &MLdr::extend_leader_to_text>},
});

// The groups inside CONTEXT_DATA; other codes are ignored there.
constexpr auto kMLeaderContextGroups =
    detail::Join(detail::PointGroups<MLdr, &MLdr::content_base_point, 10>,
                 detail::PointGroups<MLdr, &MLdr::text_normal, 11>,
                 detail::PointGroups<MLdr, &MLdr::text_location, 12>,
                 detail::PointGroups<MLdr, &MLdr::text_direction, 13>,
                 detail::PointGroups<MLdr, &MLdr::block_location, 15>,
                 detail::PointGroups<MLdr, &MLdr::plane_origin, 110>,
                 detail::PointGroups<MLdr, &MLdr::plane_x_axis, 111>,
                 detail::PointGroups<MLdr, &MLdr::plane_y_axis, 112>,
                 detail::Table<MLdr>({
                     {304, Text<MLdr, &MLdr::text_contents>},
                     {302, Text<MLdr, &MLdr::context_text>},
                     {40, Real<MLdr, &MLdr::content_scale>},
                     {41, Real<MLdr, &MLdr::text_height>},
                     {42, Real<MLdr, &MLdr::text_rotation>},
                     {340, TokenHandle<MLdr, &MLdr::style_handle>},
                     {140, Real<MLdr, &MLdr::arrowhead_size>},
                     {145, Real<MLdr, &MLdr::landing_gap>},
                     {341, TokenHandle<MLdr, &MLdr::block_content_handle>},
                     {16, Real<MLdr, &MLdr::block_scale>},
                     {46, Real<MLdr, &MLdr::block_rotation>},
                     {43, Real<MLdr, &MLdr::boundary_width>},
                     {44, Real<MLdr, &MLdr::boundary_height>},
                     {45, Real<MLdr, &MLdr::line_spacing_factor>},
                     {170, Int32<MLdr, &MLdr::line_spacing_style>},
                     {90, Int32<MLdr, &MLdr::text_colour>},
                     {171, Int32<MLdr, &MLdr::text_alignment>},
                     {172, Int32<MLdr, &MLdr::flow_direction>},
                     {91, Int32<MLdr, &MLdr::background_colour>},
                     {141, Real<MLdr, &MLdr::background_scale>},
                     {92, Int32<MLdr, &MLdr::background_transparency>},
                     {290, Bool<MLdr, &MLdr::has_text>},
                     {291, Bool<MLdr, &MLdr::background_colour_on>},
                     {292, Bool<MLdr, &MLdr::background_fill_on>},
                     {173, Int32<MLdr, &MLdr::column_type>},
                     {293, Bool<MLdr, &MLdr::auto_height>},
                     {142, Real<MLdr, &MLdr::column_width>},
                     {143, Real<MLdr, &MLdr::column_gutter>},
                     {294, Bool<MLdr, &MLdr::column_flow_reversed>},
                     {295, Bool<MLdr, &MLdr::word_break>},
                     {296, Bool<MLdr, &MLdr::has_block>},
                     {297, Bool<MLdr, &MLdr::plane_normal_reversed>},
                 }));

// The groups of one leader; other codes are ignored there.
using MLdrLeader = MLeaderLeader;
// 10 is last_leader_point at this level, whereas inside a leader line it starts a vertex.
constexpr auto kMLeaderLeaderGroups =
    detail::Join(detail::PointGroups<MLdrLeader, &MLdrLeader::last_leader_point, 10>,
                 detail::PointGroups<MLdrLeader, &MLdrLeader::dogleg_vector, 11>,
                 detail::Table<MLdrLeader>({
                     {40, Real<MLdrLeader, &MLdrLeader::dogleg_length>},
                     {290, Bool<MLdrLeader, &MLdrLeader::has_last_leader_point>},
                     {291, Bool<MLdrLeader, &MLdrLeader::has_dogleg_vector>},
                     {90, Int32<MLdrLeader, &MLdrLeader::branch_index>},
                     {271, Int32<MLdrLeader, &MLdrLeader::attachment_direction>},
                 }));

// The groups of one leader line besides its vertices.
using MLdrLine = MLeaderLine;
// 10, 20 and 30 have no rows because they repeat for every vertex; the parser collects them by
// hand.
constexpr auto kMLeaderLineGroups = detail::Table<MLdrLine>({
    {90, Int32<MLdrLine, &MLdrLine::value90>},
    {91, Int32<MLdrLine, &MLdrLine::line_index>},
    {92, Int32<MLdrLine, &MLdrLine::value92>},
});

}  // namespace

EntityParseResult<MLeaderEntity> ParseMLeaderEntity(Tokenizer& tokenizer) {
    MLeaderEntity m;
    Level level = Level::Top;
    MLeaderLeader leader;
    MLeaderLine line;
    Point3 vertex;
    std::size_t xdata_items = 0;

    // Moves the open line into the open leader; a line without vertices, or one past the cap, is
    // dropped. The reset runs in either case, so a second call with nothing new read adds nothing.
    const auto close_line = [&] {
        if (!line.vertices.empty() && leader.lines.size() < kMaxMLeaderLines) {
            leader.lines.push_back(std::move(line));
        }
        line = MLeaderLine{};
    };
    // The same for the leader: one that collected no lines is dropped, even when it has a last
    // point or a dogleg.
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
        // Markers are tested before the level switch, so they count at any depth and never reach
        // the tables.
        if (code == 300 && IsMarker(token.value, 12, "CONTEXT_DATA")) {
            level = Level::Context;
            continue;
        }
        if (code == 301) {
            level = Level::Top;
            continue;
        }
        // 302 is also the context text, so only a value holding LEADER opens a leader; other
        // values go on to the switch.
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
        // 304 doubles as text_contents in the same way. The code tells the two opening markers
        // apart, since LEADER_LINE contains LEADER as well.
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
                // The first reader to claim the group ends the case, so the multileader's own rows
                // win over the common groups, and only what both refuse is tried as extended data.
                if (detail::ApplyGroupRule(kMLeaderTopGroups, m, tokenizer, token)) break;
                if (ParseCommonGroup(tokenizer, token, m.common)) break;
                detail::AddExtendedData(tokenizer, token, m.common, xdata_items);
                break;
            case Level::Context:
                detail::ApplyGroupRule(kMLeaderContextGroups, m, tokenizer, token);
                break;
            case Level::Leader:
                detail::ApplyGroupRule(kMLeaderLeaderGroups, leader, tokenizer, token);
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
                        // Z completes the vertex: 10=4, 20=5, 30=0 stores (4, 5, 0). Resetting it
                        // afterwards keeps these coordinates out of the next vertex if that one
                        // lacks an X or Y.
                        vertex.z = tokenizer.ValueAsDouble();
                        if (line.vertices.size() < kMaxMLeaderLineVertices) {
                            line.vertices.push_back(vertex);
                        }
                        vertex = Point3{};
                        break;
                    default:
                        detail::ApplyGroupRule(kMLeaderLineGroups, line, tokenizer, token);
                        break;
                }
                break;
        }
    }
    // A record that ends before its closing markers still keeps what was read. The line must go
    // first, because close_leader drops a leader without lines; after a regular end both are empty
    // and nothing is added.
    close_line();
    close_leader();
    return detail::Engaged(std::move(m), next);
}

}  // namespace Dravik
