#pragma once

// Parsers of the curve-like entities. Each takes the tokenizer that Reader::OpenEntity hands
// out (standing right after the entity's own group 0), reads up to and including the group 0
// that ends the entity, and returns the record with that group's value as next_type. They
// never reject input: unknown groups are skipped, repeated groups overwrite, malformed
// numbers convert leniently, and list items beyond the caps in curve_entities.hpp are
// dropped. Only tokenizer errors (truncated or malformed data) escape, as Dravik::Exception.

#include "dravik/curve_entities.hpp"
#include "dravik/entity_common.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// LINE; the record is engaged only when a group 11, 21 or 31 was read.
EntityParseResult<LineEntity> ParseLineEntity(Tokenizer& tokenizer);
// CIRCLE; always engaged.
EntityParseResult<CircleEntity> ParseCircleEntity(Tokenizer& tokenizer);
// ARC; always engaged.
EntityParseResult<ArcEntity> ParseArcEntity(Tokenizer& tokenizer);
// POINT; always engaged.
EntityParseResult<PointEntity> ParsePointEntity(Tokenizer& tokenizer);
// ELLIPSE; always engaged.
EntityParseResult<EllipseEntity> ParseEllipseEntity(Tokenizer& tokenizer);
// LWPOLYLINE; always engaged, also with no vertices.
EntityParseResult<LwPolylineEntity> ParseLwPolylineEntity(Tokenizer& tokenizer);
// SPLINE; always engaged.
EntityParseResult<SplineEntity> ParseSplineEntity(Tokenizer& tokenizer);

}  // namespace Dravik
