// The interface through which optimizers report an improved layout while they run.
#pragma once

#include <cstddef>
#include <vector>

#include "tarsk/records/records.hpp"

namespace tarsk::records {

// Receiver of improved one-sheet layouts. Optimizers call on_improvement synchronously, from
// any of their threads and possibly from several at once, so an implementation serialises
// itself. `placements` is valid only during the call: a sink copies what it keeps. A sink
// outlives every optimizer run that reports to it; configurations point at it without owning.
class ImprovementSink {
  public:
    virtual ~ImprovementSink() = default;

    // A better layout was found: `placed_count` placements, listed in `placements`.
    virtual void on_improvement(std::size_t placed_count,
                                const std::vector<tarsk::records::Placement>& placements) = 0;
};

}  // namespace tarsk::records
