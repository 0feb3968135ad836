// Envelope shrink: makes the box around the first sheet's parts smaller by moving single parts
// to contact positions (corners of the sheet's inner-fit region and vertices of the parts'
// no-fit polygons), first pulling in parts on the top and right edges, then settling parts
// down and left inside the box.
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

struct EnvelopeShrinkParams {
    double time_limit_ms = 200.0;            // both phases, steady clock, from the start
    std::uint64_t max_sweeps = 2;            // per phase; 0 disables both phases
    std::uint64_t candidates_per_sweep = 8;  // parts examined per edge pull-in sweep
    bool use_rotations = true;               // false: only angle 0 (where the part allows it)
    // The run's stop: its cancel flag and deadline. Checked with the time limit; a pass stops
    // at once when it answers true. Empty: only the time limit.
    std::function<bool()> stop;
};

struct EnvelopeShrinkStats {
    std::uint64_t moves = 0;      // placements moved, both phases
    double area_reduction = 0.0;  // fraction of the initial envelope area saved, >= 0
    double elapsed_ms = 0.0;      // 0 when the pass returned at once
};

// Shrinks the envelope of the first sheet of `solution` in place (positions and rotations
// only). Needs at least two placements. Parts keep clear of inputs.fixed_obstacles, locked
// placements are never moved, and a part only takes angles from its own row of
// inputs.part_angles. Contact polygons are computed once per part pair and angle within a call.
// Single-threaded; what it keeps beyond the call goes into `cache`, the solve's post-pass
// state. Every placement of the first sheet must name a part of the inputs (asserted; without
// assertions the pass then changes nothing).
EnvelopeShrinkStats envelope_shrink_pass(records::NestingSolution& solution,
                                         const PostPassInputs& inputs,
                                         const EnvelopeShrinkParams& params, PostPassCache& cache);
// The same in `scene`, a scene over inputs.sheet_outline and inputs.fixed_obstacles (one a
// pass before left, say): its placed outlines are replaced with the sheet's where they differ.
EnvelopeShrinkStats envelope_shrink_pass(records::NestingSolution& solution,
                                         const PostPassInputs& inputs,
                                         const EnvelopeShrinkParams& params,
                                         detail::PassScene& scene);

}  // namespace tarsk::nestengine
