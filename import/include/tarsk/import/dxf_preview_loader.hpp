#pragma once

// Loading a DXF drawing into the preview document: its layers, the entities of 28 kinds one
// kind after the other, and the block definitions its references draw.

#include <string>

#include "dravik/reader.hpp"
#include "tarsk/import/dxf_preview.hpp"

namespace tarsk::import {

// Clears `preview`, then fills it from the drawing at `path` (UTF-8). Never throws: a failure
// of the reader is "Dravik error: <message>", any other "Error: <message>", with `ok` false and
// the preview holding what was loaded before the failure. Entities with unusable geometry are
// left out (and counted in the result's `rejected`).
DxfLoadResult load_dxf_preview(const std::string& path, DxfPreview& preview);

// The same over an open reader whose index is built (the layers, entities and blocks of
// load_dxf_preview after its opening steps); throws what the reader throws. For drawings held
// in memory.
void load_dxf_preview_from_reader(const Dravik::Reader& reader, DxfPreview& preview,
                                  DxfLoadResult& result);

// Reads the bodies of the drawing's block definitions into preview.blocks (the upper-case model
// and paper space blocks excepted). A block whose body cannot be read keeps what was read
// before the failure, with bounds 0, and the load goes on; returns the number of such blocks.
std::size_t load_preview_blocks(const Dravik::Reader& reader, DxfPreview& preview);

// Validity tests of decoded records beyond those of the parts import (finite values, positive
// sizes, enough vertices).
bool is_valid_point(const Dravik::PointEntity& point);
bool is_valid_solid(const Dravik::SolidEntity& solid);
bool is_valid_trace(const Dravik::SolidEntity& trace);
bool is_valid_face(const Dravik::Face3dEntity& face);
bool is_valid_text(const Dravik::TextEntity& text);
bool is_valid_insert(const Dravik::InsertEntity& insert);
bool is_valid_spline(const Dravik::SplineEntity& spline);
bool is_valid_leader(const Dravik::LeaderEntity& leader);
bool is_valid_dimension(const Dravik::DimensionEntity& dimension);
bool is_valid_mline(const Dravik::MLineEntity& mline);

}  // namespace tarsk::import
