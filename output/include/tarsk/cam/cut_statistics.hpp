// Cut estimates of a whole nesting solution from the placed part outlines: lengths, pierces
// and machine time, independent of the CAM pipeline's cut order.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/cam/machine_profiles.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::cam {

// Lengths in mm, times in seconds.
struct CutStatistics {
    double cut_length = 0.0;       // perimeters of every placed outer and hole ring
    double rapid_length = 0.0;     // straight travel between consecutive ring starts per sheet
    std::size_t pierce_count = 0;  // one per outer ring with points and one per hole ring
    std::size_t contour_count = 0;
    double cut_time = 0.0;
    double rapid_time = 0.0;
    double pierce_time = 0.0;
    double total_time = 0.0;
    std::vector<double> sheet_times;  // per sheet, in sheet order
};

// Estimates for `solution` with the part outlines `parts` (indexed by part identifier,
// untransformed) on the machine `profile` (its cut feed, rapid feed and pierce dwell).
// Placements naming a missing part are passed over; feeds <= 0 leave their time at 0. Each
// sheet starts without a home point and follows placement order (outer ring, then holes).
CutStatistics compute_cut_statistics(const records::NestingSolution& solution,
                                     const std::vector<Polygon>& parts,
                                     const MachineProfile& profile);

}  // namespace tarsk::cam
