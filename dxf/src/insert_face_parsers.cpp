/*
 * Reads block references and 3D faces by table: each compile-time table ties the group codes of
 * one entity type to the fields they fill. The two parse functions hold no logic of their own;
 * they hand the tokenizer and the matching table to the shared ParseEntityByTable, so reading
 * another group means adding a row here and a field to receive it.
 */
#include <cstdint>
#include <utility>

#include "dravik/insert_face_entities.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::Real;

using Ins = InsertEntity;
// A point takes three groups in DXF, X at the given code and Y and Z at 10 and 20 above it, so the
// extrusion covers 210, 220 and 230.
constexpr auto kInsertGroups = detail::Join(detail::PointGroups<Ins, &Ins::insertion_point, 10>,
                                            detail::PointGroups<Ins, &Ins::extrusion, 210>,
                                            detail::Table<Ins>({
                                                {2, detail::Text<Ins, &Ins::block_name>},
                                                {41, Real<Ins, &Ins::x_scale>},
                                                {42, Real<Ins, &Ins::y_scale>},
                                                {43, Real<Ins, &Ins::z_scale>},
                                                {50, Real<Ins, &Ins::rotation>},
                                                {70, detail::Int32<Ins, &Ins::column_count>},
                                                {71, detail::Int32<Ins, &Ins::row_count>},
                                                {44, Real<Ins, &Ins::column_spacing>},
                                                {45, Real<Ins, &Ins::row_spacing>},
                                                {66, detail::Bool<Ins, &Ins::attributes_follow>},
                                            }));

using Face = Face3dEntity;
// The corners start at 10 to 13 and so reach up to 33, clear of the 70 row.
constexpr auto kFace3dGroups = detail::Join(
    detail::PointGroups<Face, &Face::first, 10>, detail::PointGroups<Face, &Face::second, 11>,
    detail::PointGroups<Face, &Face::third, 12>, detail::PointGroups<Face, &Face::fourth, 13>,
    detail::Table<Face>({
        {70, detail::Int32<Face, &Face::invisible_edges>},
    }));

}  // namespace

EntityParseResult<InsertEntity> ParseInsertEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<InsertEntity>(tokenizer, kInsertGroups);
}

EntityParseResult<Face3dEntity> ParseFace3dEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<Face3dEntity>(tokenizer, kFace3dGroups);
}

}  // namespace Dravik
