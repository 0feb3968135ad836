// Cutting order of a sheet's contours and the measures of the resulting tool path.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/cam/cam_types.hpp"
#include "tarsk/types.hpp"

namespace tarsk::cam {

// Orders the contours and measures the path from `home`. Mode 0: part by part, nearest part
// (by the mean of its contours' start points) first, each part's holes nearest-first before
// its outer contour, and a part standing inside a hole cut before that hole; 1: nearest
// start point next; 2: rows by start y (within 1e-9 a hole
// before an outer contour, then by start x); any other mode gives an empty order. Every
// contour appears once in the order; skipped contours and contours without segments are
// passed over by the measures (no cut, no rapid, no pierce). Ties go to the earliest contour.
CutSequence sequence_cuts(const std::vector<CamContour>& contours, int mode, Vec2 home);

// Mode 0 of sequence_cuts, the order alone.
std::vector<std::size_t> sequence_by_part(const std::vector<CamContour>& contours, Vec2 home);

// Mode 1 of sequence_cuts, the order alone.
std::vector<std::size_t> sequence_nearest(const std::vector<CamContour>& contours, Vec2 home);

}  // namespace tarsk::cam
