// The manager's post passes in their fixed order, each behind its option switch.
#pragma once

#include <chrono>
#include <functional>

#include "post/envelope_shrink.hpp"
#include "post/gap_relocation.hpp"
#include "post/post_pass_cache.hpp"
#include "post/post_pass_ops.hpp"
#include "post/rotation_refinement.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// What each pass did; a pass that did not run leaves its record at zero.
struct PostPassReport {
    GapRelocationStats gap_relocation;
    EnvelopeShrinkStats envelope_shrink;
    RotationRefinementStats rotation_refinement;
};

// Runs the enabled passes with the manager's parameters: gap relocation (500 ms) and envelope
// shrink (200 ms) on the first sheet when it holds at least two placements, then rotation
// refinement (200 ms) on every sheet, with the pockets turned against the gravity direction.
// Runs on the calling thread. `stop` (the run's cancel flag and deadline) ends every pass as
// soon as it answers true, whatever is left of the pass's own budget. `cache` is the solve's
// post-pass state (the run model's): the passes take what they derive from outlines from it,
// and add their times and counts to it.
//
// With a run `deadline`, the passes together take at most half of the time left to it when they
// start (the rest stays for the clean-up, further sheets and validation), shared 5 : 2 : 2 as
// their nominal budgets are, and never more than those budgets; time a pass leaves unused goes
// to the passes after it. Gap relocation and envelope shrink run again, as a pair, while their
// last round moved a part and that share has room for another round (at most eight rounds);
// the report sums their rounds.
PostPassReport run_post_passes(
    records::NestingSolution& solution, const PostPassInputs& inputs, const ManagerOptions& options,
    PostPassCache& cache, const std::function<bool()>& stop = {},
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

}  // namespace tarsk::nestengine
