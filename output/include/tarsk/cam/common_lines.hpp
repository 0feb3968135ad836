// Edges that neighbouring placed parts share: parallel facing edges within 1.5 kerfs.
#pragma once

#include <vector>

#include "tarsk/cam/cam_types.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::cam {

// Every stretch where an outer edge of one placed part runs parallel (within
// `angle_tolerance` radians, either direction) to an outer edge of a later placement, at most
// 1.5 x kerf away, overlapping along the first edge by at least `min_length`. Placements
// naming no existing part take part in no line. Detection leaves out no contour, so every
// part is still cut out completely; share_common_cuts cuts coinciding stretches once.
CommonLineResult detect_common_lines(const records::SheetResult& sheet,
                                     const std::vector<Polygon>& parts, double kerf,
                                     double min_length, double angle_tolerance);

// Cuts each shared edge once where that is possible without changing a part's size: where
// two kerf-compensated outer contours run along the same line (the parts stand one kerf
// apart, within `tolerance`), the second placement's contour leaves that stretch uncut (a
// Tab-type gap) where the first placement's contour runs a straight cut along the same line,
// so both parts still come out complete. `contours` are the compensated contours in build order;
// the result's saved_length is set to the length left uncut. Lines whose gap is not one kerf change
// nothing.
void share_common_cuts(std::vector<CamContour>& contours, const records::SheetResult& sheet,
                       const std::vector<Polygon>& parts, CommonLineResult& common_lines,
                       double kerf, double tolerance);

}  // namespace tarsk::cam
