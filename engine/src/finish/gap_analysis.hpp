// Free space of a used sheet, measured along horizontal and vertical scan lines.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/records/sheet_gaps.hpp"

namespace tarsk::nestengine {

struct GapAnalyzerConfig {
    double scan_step = 1.0;       // mm between neighbouring scan lines; must be > 0
    std::uint64_t top_count = 5;  // longest spans kept per direction in the largest lists
    double min_gap = 0.1;         // a free stretch counts only when strictly longer (mm)
};

// Measures free stretches between the placed parts of one sheet. Holds only its configuration;
// one analyzer may serve any number of sheets from any number of threads.
class GapAnalyzer {
  public:
    // A scan step that is not a positive finite number would never advance the scan, so it is
    // replaced by 1 mm (the engine's own step).
    explicit GapAnalyzer(const GapAnalyzerConfig& config);

    const GapAnalyzerConfig& config() const { return config_; }

    // The gaps of `sheet`. Only the bounding box of `sheet_outline` frames the scan (an empty
    // outline frames nothing). Outlines are the part outlines indexed by part_id; placements
    // out of that range are skipped. A placed outline blocks the whole stretch between its
    // outermost crossings with a scan line, notches and holes included. A sheet so large for
    // the step that a direction would need more than kMaxScanLines lines is scanned with a
    // coarser step, so the cost stays bounded. Never fails.
    records::SheetGaps analyze_sheet(const records::SheetResult& sheet,
                                     const std::vector<Polygon>& part_outlines,
                                     const Polygon& sheet_outline) const;

    static constexpr double kMaxScanLines = 200000.0;

  private:
    GapAnalyzerConfig config_;
};

}  // namespace tarsk::nestengine
