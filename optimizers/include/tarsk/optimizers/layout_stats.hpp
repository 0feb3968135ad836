// Statistics of a finished one-sheet layout, as the optimizer results carry them.
#pragma once

#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::optimizers {

struct LayoutStats {
    double layout_width = 0.0;   // width of the placed outlines' box; 0 without placements
    double layout_height = 0.0;  // height of that box; 0 without placements
    double utilization = 0.0;    // placed part area / |sheet area|; 0 when the sheet has no area
};

// The statistics of `placements` over `parts` on `sheet`. Placements whose part index is not
// below the part count are skipped. A layout without valid placements measures 0 x 0 (never an
// infinite or negative extent).
LayoutStats layout_statistics(const std::vector<tarsk::Polygon>& parts,
                              const std::vector<tarsk::records::Placement>& placements,
                              const tarsk::Polygon& sheet);

// Area of placements_bbox of `sheet` over `parts`; 0 for a sheet without valid placements. This
// is the box area that the best-of-runs comparison uses.
double sheet_box_area(const tarsk::records::SheetResult& sheet,
                      const std::vector<tarsk::Polygon>& parts);

}  // namespace tarsk::optimizers
