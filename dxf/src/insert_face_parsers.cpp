#include <cstdint>
#include <utility>

#include "dravik/insert_face_entities.hpp"
#include "group_table.hpp"

namespace Dravik {
namespace {

using detail::PointAxis;
using detail::Real;

using I = InsertEntity;
constexpr auto kInsertGroups = detail::Table<I>({
    {2, detail::Text<I, &I::block_name>},
    {10, PointAxis<I, &I::insertion_point, 0>},
    {20, PointAxis<I, &I::insertion_point, 1>},
    {30, PointAxis<I, &I::insertion_point, 2>},
    {210, PointAxis<I, &I::extrusion, 0>},
    {220, PointAxis<I, &I::extrusion, 1>},
    {230, PointAxis<I, &I::extrusion, 2>},
    {41, Real<I, &I::x_scale>},
    {42, Real<I, &I::y_scale>},
    {43, Real<I, &I::z_scale>},
    {50, Real<I, &I::rotation>},
    {70, detail::Int32<I, &I::column_count>},
    {71, detail::Int32<I, &I::row_count>},
    {44, Real<I, &I::column_spacing>},
    {45, Real<I, &I::row_spacing>},
    {66, detail::Bool<I, &I::attributes_follow>},
});

using F = Face3dEntity;
constexpr auto kFace3dGroups = detail::Table<F>({
    {10, PointAxis<F, &F::first, 0>},
    {20, PointAxis<F, &F::first, 1>},
    {30, PointAxis<F, &F::first, 2>},
    {11, PointAxis<F, &F::second, 0>},
    {21, PointAxis<F, &F::second, 1>},
    {31, PointAxis<F, &F::second, 2>},
    {12, PointAxis<F, &F::third, 0>},
    {22, PointAxis<F, &F::third, 1>},
    {32, PointAxis<F, &F::third, 2>},
    {13, PointAxis<F, &F::fourth, 0>},
    {23, PointAxis<F, &F::fourth, 1>},
    {33, PointAxis<F, &F::fourth, 2>},
    {70, detail::Int32<F, &F::invisible_edges>},
});

}  // namespace

EntityParseResult<InsertEntity> ParseInsertEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<InsertEntity>(tokenizer, kInsertGroups);
}

EntityParseResult<Face3dEntity> ParseFace3dEntity(Tokenizer& tokenizer) {
    return detail::ParseEntityByTable<Face3dEntity>(tokenizer, kFace3dGroups);
}

}  // namespace Dravik
