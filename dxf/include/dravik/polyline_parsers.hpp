#pragma once

// Parsers of the entities with vertex lists. Each takes a tokenizer standing right after the
// entity's own group 0 and returns the record (always engaged) with the value of the group 0
// that ended the entity as next_type (empty when the range ended first). They never reject
// input; list items beyond the caps in polyline_entities.hpp are dropped. Only tokenizer
// errors escape, as Dravik::Exception.

#include "dravik/entity_common.hpp"
#include "dravik/polyline_entities.hpp"
#include "dravik/tokenizer.hpp"

namespace Dravik {

// POLYLINE, reading on through its VERTEX records and its SEQEND (which the entity index
// folds into the POLYLINE's range); next_type is what follows the SEQEND, or the first other
// record when the SEQEND is missing.
EntityParseResult<PolylineEntity> ParsePolylineEntity(Tokenizer& tokenizer);
// MLINE.
EntityParseResult<MLineEntity> ParseMLineEntity(Tokenizer& tokenizer);
// MPOLYGON.
EntityParseResult<MPolygonEntity> ParseMPolygonEntity(Tokenizer& tokenizer);
// MESH.
EntityParseResult<MeshEntity> ParseMeshEntity(Tokenizer& tokenizer);

}  // namespace Dravik
