#include <cstdint>
#include <utility>

#include "dravik/insert_face_entities.hpp"
#include "entity_parser_frame.hpp"

namespace Dravik {
namespace {

using detail::Engaged;

}  // namespace

EntityParseResult<InsertEntity> ParseInsertEntity(Tokenizer& tokenizer) {
    InsertEntity insert;
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, insert, [&](const Token& token) {
            const std::int32_t code = token.code;
            switch (code) {
                case 2:
                    insert.block_name.assign(token.value);
                    break;
                case 10:
                case 20:
                case 30:
                    detail::SetAxis(insert.insertion_point, code / 10 - 1,
                                    tokenizer.ValueAsDouble());
                    break;
                case 210:
                case 220:
                case 230:
                    detail::SetAxis(insert.extrusion, (code - 210) / 10, tokenizer.ValueAsDouble());
                    break;
                case 41:
                    insert.x_scale = tokenizer.ValueAsDouble();
                    break;
                case 42:
                    insert.y_scale = tokenizer.ValueAsDouble();
                    break;
                case 43:
                    insert.z_scale = tokenizer.ValueAsDouble();
                    break;
                case 50:
                    insert.rotation = tokenizer.ValueAsDouble();
                    break;
                case 70:
                    insert.column_count = tokenizer.ValueAsInt32();
                    break;
                case 71:
                    insert.row_count = tokenizer.ValueAsInt32();
                    break;
                case 44:
                    insert.column_spacing = tokenizer.ValueAsDouble();
                    break;
                case 45:
                    insert.row_spacing = tokenizer.ValueAsDouble();
                    break;
                case 66:
                    insert.attributes_follow = tokenizer.ValueAsInt32() != 0;
                    break;
                default:
                    return false;
            }
            return true;
        });
    return Engaged(std::move(insert), next);
}

EntityParseResult<Face3dEntity> ParseFace3dEntity(Tokenizer& tokenizer) {
    Face3dEntity face;
    const std::string_view next =
        detail::ReadEntityGroups(tokenizer, face, [&](const Token& token) {
            const std::int32_t code = token.code;
            if (code == 70) {
                face.invisible_edges = tokenizer.ValueAsInt32();
                return true;
            }
            if (code < 10 || code > 33 || code % 10 > 3) return false;
            Point3* corners[] = {&face.first, &face.second, &face.third, &face.fourth};
            detail::SetAxis(*corners[code % 10], code / 10 - 1, tokenizer.ValueAsDouble());
            return true;
        });
    return Engaged(std::move(face), next);
}

}  // namespace Dravik
