/*
 * Reads the groups of TEXT, MTEXT, DIMENSION, ARC_DIMENSION and LEADER entities into their
 * records. Constexpr tables tie each group code to a member and a conversion, and for three of the
 * entities the table is all there is. TEXT adds a step after the last group, which settles its
 * position or rotation from the second alignment point, and LEADER gathers its repeated vertices
 * itself. Each parser returns the record together with what the group reading gave back as next.
 */
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "dravik/text_entities.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::Bool;
using detail::Engaged;
using detail::GroupReader;
using detail::Int16;
using detail::Int32;
using detail::ParseEntityByTable;
using detail::Real;
using detail::Skip;
using detail::Text;

using T = TextEntity;
// Each point entry covers three codes: 10, 20, 30 for the first alignment, 11, 21, 31 for the
// second and 210, 220, 230 for the extrusion.
constexpr auto kTextGroups = detail::Join(detail::PointGroups<T, &T::first_alignment, 10>,
                                          detail::PointGroups<T, &T::second_alignment, 11>,
                                          detail::PointGroups<T, &T::extrusion, 210>,
                                          detail::Table<T>({
                                              {1, Text<T, &T::text>},
                                              {40, Real<T, &T::height>},
                                              {50, Real<T, &T::rotation>},
                                              {41, Real<T, &T::width_factor>},
                                              {51, Real<T, &T::oblique_angle>},
                                              {39, Real<T, &T::thickness>},
                                              {7, Text<T, &T::style>},
                                              {72, Int32<T, &T::horizontal_justification>},
                                              {73, Int32<T, &T::vertical_justification>},
                                              {71, Int32<T, &T::generation_flags>},
                                          }));

// 1 and 3 are pieces of the one text, in file order.
void MTextPiece(MTextEntity& m, const Tokenizer&, const Token& g, std::uint64_t) {
    // Nothing is put between the pieces: a 3 with "Hello " and a 1 with "world" give "Hello
    // world".
    m.text.append(g.value);
}

using MT = MTextEntity;
// Not interchangeable with the TEXT table, although many codes recur: 41 is the reference width
// here and the width factor there, and 73 is the line spacing style here and the vertical
// justification there.
constexpr auto kMTextGroups = detail::Join(detail::PointGroups<MT, &MT::insertion_point, 10>,
                                           detail::PointGroups<MT, &MT::extrusion, 210>,
                                           detail::Table<MT>({
                                               {1, MTextPiece},
                                               {3, MTextPiece},
                                               {40, Real<MT, &MT::height>},
                                               {41, Real<MT, &MT::reference_width>},
                                               {50, Real<MT, &MT::rotation>},
                                               {71, Int32<MT, &MT::attachment_point>},
                                               {7, Text<MT, &MT::style>},
                                               {72, Int32<MT, &MT::drawing_direction>},
                                               {73, Int32<MT, &MT::line_spacing_style>},
                                               {43, Real<MT, &MT::defined_height>},
                                               {90, Int32<MT, &MT::background_fill_flags>},
                                               {63, Int16<MT, &MT::background_colour>},
                                               {45, Real<MT, &MT::fill_box_scale>},
                                               {421, Int32<MT, &MT::background_true_colour>},
                                               {431, Text<MT, &MT::background_colour_name>},
                                               {441, Int32<MT, &MT::background_transparency>},
                                               {75, Int32<MT, &MT::column_type>},
                                               {76, Int32<MT, &MT::column_count>},
                                               {44, Real<MT, &MT::value44>},
                                               {46, Real<MT, &MT::value46>},
                                               {79, Bool<MT, &MT::column_auto_height>},
                                           }));

// The points and the text groups DIMENSION and ARC_DIMENSION share.
template <class D>
constexpr auto kDimensionPointGroups =
    detail::Join(detail::PointGroups<D, &D::definition_point, 10>,
                 detail::PointGroups<D, &D::text_middle_point, 11>,
                 detail::PointGroups<D, &D::point13, 13>, detail::PointGroups<D, &D::point14, 14>,
                 detail::PointGroups<D, &D::point15, 15>, detail::PointGroups<D, &D::point16, 16>,
                 detail::Table<D>({
                     {1, Text<D, &D::text>},
                     {42, Real<D, &D::measurement>},
                     {3, Text<D, &D::dimension_style>},
                 }));

// 70: the flags, and from its low four bits the kind (7 and above read as linear); bit 6 of
// an ordinate dimension marks an x ordinate.
void DimensionFlags(DimensionEntity& dim, const Tokenizer& t, const Token&, std::uint64_t) {
    const std::int32_t v = t.ValueAsInt32();
    // The whole value is kept, so the bits that the kind leaves out can still be read from the
    // record.
    dim.flags = v;
    const std::int32_t low = v & 0x0F;
    // The cast relies on DimensionKind numbering its kinds 0 to 6 as group 70 does. For example 34
    // is 32 + 2 and gives kind 2, while 39 is 32 + 7 and falls back to Linear.
    dim.kind = low <= 6 ? static_cast<DimensionKind>(low) : DimensionKind::Linear;
    // Depends on the kind set just above. With 102, which is 64 + 32 + 6, the low bits give 6 and
    // the x bit is set; with 38 the kind is the same and the bit is clear. Other kinds leave the
    // member as it was.
    if (dim.kind == DimensionKind::Ordinate) dim.ordinate_x_type = (v & 64) != 0;
}

using Dim = DimensionEntity;
constexpr auto kDimensionOwnGroups = detail::Join(detail::PointGroups<Dim, &Dim::extrusion, 210>,
                                                  detail::Table<Dim>({
                                                      {70, DimensionFlags},
                                                      {47, Real<Dim, &Dim::value47>},
                                                      {48, Real<Dim, &Dim::value48>},
                                                      {50, Real<Dim, &Dim::rotation_angle>},
                                                      {53, Real<Dim, &Dim::text_rotation>},
                                                      {52, Real<Dim, &Dim::oblique_angle>},
                                                      {40, Real<Dim, &Dim::leader_length>},
                                                      {51, Real<Dim, &Dim::horizontal_direction>},
                                                      {2, Text<Dim, &Dim::block_name>},
                                                      {71, Int16<Dim, &Dim::attachment_point>},
                                                      {72, Int16<Dim, &Dim::line_spacing_style>},
                                                      {41, Real<Dim, &Dim::line_spacing_factor>},
                                                      {280, Int16<Dim, &Dim::version>},
                                                      {73, Int16<Dim, &Dim::value73>},
                                                      {74, Int16<Dim, &Dim::value74>},
                                                      {75, Int16<Dim, &Dim::value75>},
                                                  }));
// The two parts have no code in common, so each group has a single target.
constexpr auto kDimensionGroups = detail::Join(kDimensionPointGroups<Dim>, kDimensionOwnGroups);

using Arc = ArcDimensionEntity;
constexpr auto kArcDimensionOwnGroups = detail::Table<Arc>({
    {90, Int32<Arc, &Arc::arc_flags>},
    {288, Bool<Arc, &Arc::flag288>},
});
// Takes the shared points and texts but not the DIMENSION groups: 70 has no entry here, so
// DimensionFlags does not run for this entity.
constexpr auto kArcDimensionGroups =
    detail::Join(kDimensionPointGroups<Arc>, kArcDimensionOwnGroups);

// The vertices (10, 20, 30) are read by ParseLeaderEntity itself.
using Leader = LeaderEntity;
constexpr auto kLeaderGroups = detail::Table<Leader>({
    {340, Text<Leader, &Leader::annotation_handle>},
    {71, Int32<Leader, &Leader::arrowhead_flag>},
    {72, Int32<Leader, &Leader::path_type>},
    {73, Int32<Leader, &Leader::creation_flag>},
    {74, Int32<Leader, &Leader::hook_line_direction>},
    {75, Int32<Leader, &Leader::hook_line_flag>},
    {3, Text<Leader, &Leader::dimension_style>},
    // Read by no field of this record.
    {40, Skip<Leader>},
    {41, Skip<Leader>},
    {76, Skip<Leader>},
    {77, Skip<Leader>},
    {210, Skip<Leader>},
    {211, Skip<Leader>},
    {212, Skip<Leader>},
    {213, Skip<Leader>},
});

}  // namespace

// The groups are stored as they come and the alignment is worked out afterwards, because it needs
// 72 and both points, whatever their order in the file.
EntityParseResult<TextEntity> ParseTextEntity(Tokenizer& tokenizer) {
    TextEntity text;
    GroupReader own(kTextGroups);
    bool have_second = false;
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, text, [&](const Token& token) {
            // Remembered apart from the value, since a second point at the origin could not be
            // told from one that was not given.
            if (token.code == 11) have_second = true;
            return own(text, tokenizer, token);
        });
    const std::int32_t h = text.horizontal_justification;
    // Justification 3 (aligned) and 5 (fit) stretch the text between the two points, so the angle
    // of the line joining them replaces any rotation read from group 50, and the first point stays
    // the position.
    if (have_second && (h == 3 || h == 5)) {
        // The record holds degrees, atan2 gives radians. From (0, 0) to (10, 10) it is atan2(10,
        // 10) = 0.7854, which becomes 45. Two equal points give 0.
        text.rotation = std::atan2(text.second_alignment.y - text.first_alignment.y,
                                   text.second_alignment.x - text.first_alignment.x) *
                        180.0 / std::numbers::pi;
    } else if (have_second && h > 0) {
        // For the other justifications above 0 the second point is the one the text is placed by,
        // so it takes over as the position. With 72 = 1, first point (0, 0) and second (5, 2), the
        // position becomes (5, 2); z and the rotation stay as read.
        text.first_alignment.x = text.second_alignment.x;
        text.first_alignment.y = text.second_alignment.y;
    }
    return Engaged(std::move(text), next);
}

// Needs no step after the table, because MTextPiece joins the text while the groups are read.
EntityParseResult<MTextEntity> ParseMTextEntity(Tokenizer& tokenizer) {
    return ParseEntityByTable<MTextEntity>(tokenizer, kMTextGroups);
}

// The kind comes from group 70 alone, so it does not matter where in the entity that group stands.
EntityParseResult<DimensionEntity> ParseDimensionEntity(Tokenizer& tokenizer) {
    return ParseEntityByTable<DimensionEntity>(tokenizer, kDimensionGroups);
}

EntityParseResult<ArcDimensionEntity> ParseArcDimensionEntity(Tokenizer& tokenizer) {
    return ParseEntityByTable<ArcDimensionEntity>(tokenizer, kArcDimensionGroups);
}

// A vertex has no end mark of its own: it is complete only when the next 10 arrives or the entity
// ends. Until then its coordinates wait in pending.
EntityParseResult<LeaderEntity> ParseLeaderEntity(Tokenizer& tokenizer) {
    LeaderEntity leader;
    GroupReader own(kLeaderGroups);
    Point3 pending;
    bool have_pending = false;
    const auto append = [&] {
        // Vertices past the limit are dropped without an error, and the remaining groups are still
        // read.
        if (leader.vertices.size() < kMaxLeaderVertices) leader.vertices.push_back(pending);
    };
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, leader, [&](const Token& token) {
            // The table has no entry for 10, 20 or 30, so the vertex codes get past it to the
            // switch.
            if (own(leader, tokenizer, token)) return true;
            switch (token.code) {
                case 10:
                    // The first 10 has no vertex before it to store; each later one first stores
                    // the vertex it ends.
                    if (have_pending) {
                        append();
                        // Without the reset, a vertex lacking its 20 or 30 would take over the
                        // value of the one before. The groups 10/1, 20/2, 30/3, 10/4, 20/5 give
                        // (1, 2, 3) and (4, 5, 0). x needs no reset, as it is set next.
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
                default:
                    // Tells the group reading that neither the table nor the vertex codes took
                    // this group.
                    return false;
            }
        });
    // No further 10 follows the last vertex, so it is stored here. A leader without any 10 keeps
    // an empty list.
    if (have_pending) append();
    return Engaged(std::move(leader), next);
}

}  // namespace Dravik
