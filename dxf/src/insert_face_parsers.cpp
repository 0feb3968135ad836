#include <cstdint>
#include <utility>

#include "dravik/insert_face_entities.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::PointAxis;
using detail::Real;

using Ins = InsertEntity;
constexpr auto kInsertGroups = detail::Table<Ins>({
    {2, detail::Text<Ins, &Ins::block_name>},
    {10, PointAxis<Ins, &Ins::insertion_point, 0>},
    {20, PointAxis<Ins, &Ins::insertion_point, 1>},
    {30, PointAxis<Ins, &Ins::insertion_point, 2>},
    {210, PointAxis<Ins, &Ins::extrusion, 0>},
    {220, PointAxis<Ins, &Ins::extrusion, 1>},
    {230, PointAxis<Ins, &Ins::extrusion, 2>},
    {41, Real<Ins, &Ins::x_scale>},
    {42, Real<Ins, &Ins::y_scale>},
    {43, Real<Ins, &Ins::z_scale>},
    {50, Real<Ins, &Ins::rotation>},
    {70, detail::Int32<Ins, &Ins::column_count>},
    {71, detail::Int32<Ins, &Ins::row_count>},
    {44, Real<Ins, &Ins::column_spacing>},
    {45, Real<Ins, &Ins::row_spacing>},
    {66, detail::Bool<Ins, &Ins::attributes_follow>},
});

using Face = Face3dEntity;
constexpr auto kFace3dGroups = detail::Table<Face>({
    {10, PointAxis<Face, &Face::first, 0>},
    {20, PointAxis<Face, &Face::first, 1>},
    {30, PointAxis<Face, &Face::first, 2>},
    {11, PointAxis<Face, &Face::second, 0>},
    {21, PointAxis<Face, &Face::second, 1>},
    {31, PointAxis<Face, &Face::second, 2>},
    {12, PointAxis<Face, &Face::third, 0>},
    {22, PointAxis<Face, &Face::third, 1>},
    {32, PointAxis<Face, &Face::third, 2>},
    {13, PointAxis<Face, &Face::fourth, 0>},
    {23, PointAxis<Face, &Face::fourth, 1>},
    {33, PointAxis<Face, &Face::fourth, 2>},
    {70, detail::Int32<Face, &Face::invisible_edges>},
});

}  // namespace

EntityParseResult<InsertEntity> ParseInsertEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<InsertEntity>(tokenizer, kInsertGroups);
}

EntityParseResult<Face3dEntity> ParseFace3dEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<Face3dEntity>(tokenizer, kFace3dGroups);
}

}  // namespace Dravik
