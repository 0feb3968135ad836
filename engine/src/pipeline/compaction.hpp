// Compaction of an engine-pipeline layout: the smallest rectangle on which the whole layout can
// be placed again on one sheet, found by proposing sizes to a try-fit callback.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

struct CompactorOptions {
    std::int32_t max_iterations = 15;  // steps of the area bisection
    double tolerance = 0.01;           // area bisection stops at this multiplier interval
    std::vector<double> aspect_ratios{0.5, 0.67, 0.75, 1.0, 1.33, 1.5, 2.0};
    std::int32_t fine_iterations = 10;
    double fine_tolerance = 1.0;  // mm
    double min_dimension = 50.0;  // aspect candidates with a shorter side are skipped
    double max_scale = 1.5;       // aspect candidates beyond this times the sheet are skipped
    bool verbose = true;
};

struct CompactionResult {
    double width = 0.0;
    double height = 0.0;
    double area = 0.0;
    double utilization = 0.0;  // part area / area
    double area_ratio = 1.0;   // area / sheet area
    bool improved = false;     // area_ratio < 0.999
};

// (width, height) -> (everything fitted on one sheet of that size, the layout made).
using TryFit = std::function<std::pair<bool, records::NestingSolution>(double, double)>;

// Made for one compact() call, on the solving thread.
class Compactor {
  public:
    explicit Compactor(CompactorOptions options) : options_(std::move(options)) {}

    // Sheet W x H, part area P. `current` (may be null) seeds best_layout().
    CompactionResult compact(double W, double H, double P, const TryFit& try_fit,
                             const std::function<bool()>& stop,
                             const records::NestingSolution* current);
    // The last layout that fitted (or the one given).
    const records::NestingSolution& best_layout() const { return best_; }

  private:
    CompactorOptions options_;
    records::NestingSolution best_;
};

}  // namespace tarsk::nestengine
