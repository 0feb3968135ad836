// The finite angle lists that placers and optimizers turn parts by. Radians, counter-clockwise.
// Every function here is stateless and safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarsk/kernel.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// The problem's angle list as the search uses it: ProblemSettings::rotation_angles without
// non-finite entries (a NaN angle cannot turn anything); {0} when nothing usable is left.
std::vector<double> usable_rotation_angles(const records::ProblemSettings& settings);

// Angles worth trying for one outline: {0} for outlines of symmetry order 6 and more;
// edge-aligned angles in rotation_mode 1; else usable_rotation_angles reduced to one symmetry
// sector (values normalised to [0, 2 pi)). Duplicates are dropped; never empty.
std::vector<double> part_rotation_candidates(const records::ProblemSettings& settings,
                                             const Polygon& outline);

// Angles that turn the `count` longest edges onto each target direction (degrees, 0 = +x), plus
// the opposite directions when `both`; sorted, de-duplicated within 0.001 rad. {0} when none.
std::vector<double> edge_aligned_rotations(const Polygon& outline, std::int32_t count, bool both,
                                           const std::vector<double>& targets_deg);
// As above for every edge at least `ratio` times the longest edge, in edge order.
std::vector<double> long_edge_aligned_rotations(const Polygon& outline, double ratio, bool both,
                                                const std::vector<double>& targets_deg);
// Indices i of the outer-ring edges i -> i+1 at least `ratio` times the longest edge.
std::vector<std::uint64_t> long_edge_indices(const Polygon& outline, double ratio);
// Length of every outer-ring edge, the closing edge last.
std::vector<double> edge_lengths(const Polygon& outline);

// The part's candidates restricted to its grain: those within `tolerance` of the grain axis
// either way round; when none is, the grain direction and its opposite themselves (a part is
// never turned across its grain). A negative or non-finite grain means no grain: the candidates
// are returned whole.
std::vector<double> grain_filtered_rotations(const records::ProblemSettings& settings,
                                             const Polygon& outline, double grain,
                                             double tolerance);

// True when the part must keep angle 0: rotation is off for the problem or for the part.
bool part_is_fixed(const records::ProblemSettings& settings, const records::PartDefinition& part);
// True when the part has a usable grain direction (finite and >= 0).
bool part_has_grain(const records::PartDefinition& part);

// One angle list per part for passes that work on the full (unthinned) list: {0} for a fixed
// part, grain_filtered_rotations for a part with grain, usable_rotation_angles for every other
// part.
std::vector<std::vector<double>> part_angle_lists(const records::NestingProblem& problem);

// What the search turns parts by: a thinned angle list and, per part, the indices into it that
// the part may use (empty = every angle). Restricted lists are never empty, so a restriction can
// never silently widen to "every angle".
struct RotationPlan {
    std::vector<double> angles;
    std::vector<std::vector<std::uint64_t>> allowed;
    // The first `shared` angles are the thinned problem-wide list; the ones after them were
    // added for restricted parts (a grain direction, angle 0 of a fixed part) and are not the
    // job's own steps, so a part without restrictions must not take them.
    std::size_t shared = 0;

    bool has_restrictions() const;
};

// Thins usable_rotation_angles to at most max_angles (values below 1 count as 1) and maps every
// restricted part onto it. A grain direction or the angle 0 of a fixed part that the thinned list
// lacks is served by the nearest thinned angle when that one still lies within the part's grain
// tolerance, and is otherwise appended to the list (the thinned part shrinks to make room). The
// list exceeds max_angles only when the required angles alone need more room.
RotationPlan make_rotation_plan(const records::NestingProblem& problem,
                                std::size_t max_angles = 24);

// Score of a turned outline for the starting rotation: bounding-box area with up to 15 % penalty
// for an elongated box. Lower is better.
double initial_rotation_score(const Polygon& turned);

// Offers each candidate index in order; a score strictly below best_score takes over
// (rotation_index := candidate). `turned_outlines` holds the outline turned by every angle of
// the run's list; candidates out of its range are skipped.
void pick_initial_rotation(std::uint64_t& rotation_index, double& best_score,
                           const std::vector<std::uint64_t>& candidates,
                           const std::vector<Polygon>& turned_outlines);
// The same, turning `outline` about its outer ring's centroid by angles[candidate] itself.
void pick_initial_rotation(std::uint64_t& rotation_index, double& best_score,
                           const std::vector<std::uint64_t>& candidates, const Polygon& outline,
                           const std::vector<double>& angles);

// The kernel's angle helpers: into [0, 2 pi) and into [-pi, pi], non-finite values unchanged.
using tarsk::normalize_angle;
using tarsk::wrap_angle;

}  // namespace tarsk::nestengine
