#pragma once

// The polygon a part is nested with: its arc outline flattened outward, so that the nested
// polygon always encloses the contour that is cut.

#include <vector>

#include "tarsk/bulge.hpp"
#include "tarsk/types.hpp"

namespace import_detail {

// The closed ring (material on its left: an outer ring counter-clockwise, a hole clockwise)
// as points whose polygon never cuts into the material: an arc around the material is
// replaced by chords tangent to it, an arc around scrap by chords inscribed in it; each chord
// stays within `tolerance` of its arc. Straight segments are kept.
std::vector<tarsk::Vec2> outward_flattening(const std::vector<tarsk::BulgeVertex>& ring,
                                            double tolerance);

}  // namespace import_detail
