// Compactness of a one-sheet layout: how far it reaches along the fill direction and how large
// its box is. The optimizers and the greedy floor rank layouts that place the same parts by it.
#pragma once

#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// The placers fill a sheet lowest row first, so the fill direction is the sheet's +y: `length`
// is the top of the placements' box above the sheet box's bottom edge, `box_area` the area of
// the placements' box. An empty layout has length and area 0.
struct LayoutCompactness {
    double length = 0.0;
    double box_area = 0.0;
    bool empty = true;
};

// Box of the placed outlines; placements whose part index is out of range are skipped.
BBox placements_box(const std::vector<Polygon>& parts,
                    const std::vector<tarsk::records::Placement>& placements);

LayoutCompactness layout_compactness(const BBox& placements_box, const BBox& sheet_box);
LayoutCompactness layout_compactness(const std::vector<Polygon>& parts,
                                     const std::vector<tarsk::records::Placement>& placements,
                                     const BBox& sheet_box);

// True when `a` is strictly more compact than `b`: a shorter used length (by more than 1e-9 of
// the larger one), or the same length and a smaller box (same relative margin).
bool more_compact(const LayoutCompactness& a, const LayoutCompactness& b);

// A score in [0, 1], higher = more compact: mostly the unused share of the sheet's length, with
// the unused share of the sheet's box area as a small second term. 0 for an empty layout or a
// degenerate sheet box.
double compactness_score(const LayoutCompactness& c, const BBox& sheet_box);

// Weight of compactness_score in a fitness whose value for one more placed part grows by at
// least `smallest_step`: half that step, so that compactness only orders layouts that place
// the same parts. 0 when the step is not positive and finite.
double compactness_weight(double smallest_step);

}  // namespace tarsk::optimizers
