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
// naming no existing part take part in no line. The result only reports: no contour is left
// out because of it, so every part is still cut out completely.
CommonLineResult detect_common_lines(const nestengine::SheetResult& sheet,
                                     const std::vector<Polygon>& parts, double kerf,
                                     double min_length, double angle_tolerance);

}  // namespace tarsk::cam
