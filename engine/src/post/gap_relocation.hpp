// Gap relocation: slides the first sheet's parts down and left, then moves parts from the top
// and right edges of the layout into measured free gaps and drops unplaced parts into them.
#pragma once

#include <cstdint>
#include <functional>

#include "post/post_pass_ops.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

class PostPassCache;
namespace detail {
class PassScene;
}

struct GapRelocationParams {
    double band_fraction = 0.2;          // depth of the top and right bands of the envelope
    std::uint64_t max_relocations = 10;  // per relocation sweep
    double time_limit_ms = 500.0;        // whole pass, steady clock, from its start
    bool use_rotations = true;           // false: only angle 0 (where the part allows it)
    std::uint64_t max_sweeps = 3;        // per phase; 0 disables both phases
    // The run's stop: its cancel flag and deadline. Checked with the time limit; a pass stops
    // at once when it answers true. Empty: only the time limit.
    std::function<bool()> stop;
};

struct GapRelocationStats {
    std::uint64_t moves = 0;      // parts slid (one per part and sweep) plus parts relocated
    std::uint64_t fills = 0;      // unplaced parts placed into gaps
    double area_reduction = 0.0;  // fraction of the initial envelope area saved, >= 0
    double elapsed_ms = 0.0;      // 0 when the pass returned at once
};

// Compacts the first sheet of `solution` in place (positions and rotations change, filled
// parts are appended with fresh copy numbers and leave `unplaced`). Parts keep clear of
// inputs.fixed_obstacles, locked placements are never moved, and a part only takes angles
// from its own row of inputs.part_angles. Single-threaded; what it keeps beyond the call goes
// into `cache`, the solve's post-pass state. Every placement of the first sheet and every
// unplaced entry must name a part of the inputs (asserted; without assertions the pass then
// changes nothing).
GapRelocationStats gap_relocation_pass(records::NestingSolution& solution,
                                       const PostPassInputs& inputs,
                                       const GapRelocationParams& params, PostPassCache& cache);
// The same in `scene`, a scene over inputs.sheet_outline and inputs.fixed_obstacles whose
// placed outlines the pass replaces with the sheet's and leaves matching the sheet, so that a
// following pass over the same sheet can take it over.
GapRelocationStats gap_relocation_pass(records::NestingSolution& solution,
                                       const PostPassInputs& inputs,
                                       const GapRelocationParams& params, detail::PassScene& scene);

}  // namespace tarsk::nestengine
