// Gap filling of the engine pipeline: small unplaced parts dropped into free rectangles found
// in the gap records of the sheets already used. No sheet is added.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

struct GapFillerConfig {
    double max_area_fraction = 0.1;  // candidates: net area at most this share of the sheet's
    std::uint64_t max_gaps_per_sheet = 20;
    bool allow_rotation = true;
    double min_gap_size = 5.0;  // mm: shortest span used, band half-height, centre distance
};

struct GapFillResult {
    std::int32_t placed = 0;
    std::int32_t candidates = 0;
    double utilization_before = 0.0;  // percent
    double utilization_after = 0.0;   // percent
};

// Holds its configuration only.
class GapFiller {
  public:
    explicit GapFiller(const GapFillerConfig& config) : config_(config) {}

    // Candidate rectangles of one sheet's gap record, largest first; of two rectangles whose
    // centres are closer than min_gap_size only the larger is kept.
    std::vector<tarsk::BBox> gap_rectangles(const records::SheetGaps& gaps) const;

    // Places small unplaced parts (smallest first) into the gaps of the solution's sheets,
    // each exactly inside its sheet's real outline and clear of its obstacles and of every
    // placed outline (the program's one collision rule). `parts` is indexed by part id; a
    // placed part leaves `unplaced` once. `angles(part_id)` lists the angles that part may
    // take (its grain and rotation rules). New placements get copy number 0: renumber after.
    GapFillResult fill_gaps(records::NestingSolution& solution,
                            const std::vector<tarsk::Polygon>& parts,
                            const std::vector<records::SheetDefinition>& sheets,
                            const std::function<std::vector<double>(std::uint32_t)>& angles) const;

  private:
    GapFillerConfig config_;
};

}  // namespace tarsk::nestengine
