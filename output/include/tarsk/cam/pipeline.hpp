// The CAM pipeline: one sheet of a nesting solution to an ordered list of cut contours.
#pragma once

#include <vector>

#include "tarsk/cam/cam_types.hpp"
#include "tarsk/cam/contours.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::cam {

// Runs the stages in order: common-line detection, kerf compensation, contours (arcs kept
// where `arc_geometry` has an outline for the part), leads, tabs, cut order (by part, from
// the origin) and totals. `parts` are the untransformed outlines indexed by part identifier;
// `arc_geometry` is indexed the same way and may be shorter or empty. Fails only when kerf
// compensation does (InvalidGeometry, naming the part and hole). Reads its inputs only.
Result<CamResult> run_pipeline(const nestengine::SheetResult& sheet,
                               const std::vector<Polygon>& parts, const CamOptions& options,
                               const ArcGeometryList& arc_geometry);

}  // namespace tarsk::cam
