// Rotation refinement: turns non-convex parts in place, about the centre of their box, so that
// their pockets face a given direction (the way gravity pulls, for the manager).
#pragma once

#include <cstdint>
#include <functional>

#include "post/post_pass_ops.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

struct RotationRefinementParams {
    double time_limit_ms = 200.0;  // whole pass, steady clock, from its start
    double min_gain = 1.0;         // a turn must beat the best alignment so far by more
    Vec2 direction{0.0, -1.0};     // where the pockets should face; any length
    // The run's stop: its cancel flag and deadline. Checked with the time limit; a pass stops
    // at once when it answers true. Empty: only the time limit.
    std::function<bool()> stop;
};

struct RotationRefinementStats {
    std::uint64_t improved = 0;  // placements turned
    std::uint64_t tried = 0;     // non-convex placements examined
    double elapsed_ms = 0.0;     // 0 when the solution has no sheet
};

// Area-weighted centre of the pockets (convex hull minus outline) of the outer ring; the
// centroid of the outer ring when there is no pocket or it cannot be computed.
Vec2 concavity_centre(const Polygon& outline);

// Cosine between `direction` and the offset of the pocket centre from the box centre, in
// [-1, 1]; 0 for a direction shorter than 1e-6 or pockets at the box centre.
double concavity_alignment(const Polygon& outline, Vec2 direction);

// Turns placements on every sheet with at least two placements. A turn keeps the box centre,
// keeps the part inside the sheet's box, overlaps neither another placement nor one of
// inputs.fixed_obstacles, and only uses angles of the part's own row of inputs.part_angles.
// Locked placements are never turned. Single-threaded; keeps nothing between calls. Every
// placement must name a part of the inputs (asserted; without assertions the pass then changes
// nothing).
RotationRefinementStats rotation_refinement_pass(records::NestingSolution& solution,
                                                 const PostPassInputs& inputs,
                                                 const RotationRefinementParams& params);

}  // namespace tarsk::nestengine
