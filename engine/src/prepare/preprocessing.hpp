// Folding spacing, kerf, lead room and small notches into the geometry of a private copy of a
// problem before a solve, so that placers and optimizers treat them as plain outlines: sheets
// shrink by the edge spacing, parts grow by half the part spacing plus half the kerf and by a
// lobe for the cutting lead, small notches are bridged and dense outlines simplified. Every
// outline only ever grows (or stays): a preprocessed part always covers the real part, so a
// layout free of overlaps stays free of overlaps when the real outlines are cut.
//
// The nesting manager calls preprocess_problem on its own copy; the functions change only the
// problem they are given. Any thread; geometric failures leave the outline unchanged and are
// never reported (preprocessing cannot fail).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <vector>

#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// All steps in order on `problem`: orientation, edge inset, part growth, lead lobes, notch
// filling, simplification. The spacing values folded into the geometry (edge_spacing,
// part_spacing, lead_clearance) are set to 0; kerf_width keeps its value for the optimizers.
// Settings that are not finite numbers above 0.01 are not applied.
// `stop`, when given, is checked between parts and between notch bridges: once it is set the
// remaining steps are skipped and the problem is left half prepared, fit only to be thrown
// away (the caller ends its solve as cancelled). Notch filling only tightens what the search
// sees, so it starts no part after `notch_deadline`: the parts not reached keep their outlines
// and the problem is fully prepared.
void preprocess_problem(records::NestingProblem& problem, const ManagerOptions& options,
                        const std::atomic<bool>* stop = nullptr,
                        std::chrono::steady_clock::time_point notch_deadline =
                            std::chrono::steady_clock::time_point::max());

// A preprocessed copy; `problem` itself is not changed. `stop` and `notch_deadline` as for
// preprocess_problem.
records::NestingProblem preprocessed_copy(const records::NestingProblem& problem,
                                          const ManagerOptions& options,
                                          const std::atomic<bool>* stop = nullptr,
                                          std::chrono::steady_clock::time_point notch_deadline =
                                              std::chrono::steady_clock::time_point::max());

// Shrinks every sheet boundary by d (round corners): the largest piece of the result, with its
// holes. Obstacles are not changed; a failed or vanished shrink leaves the boundary.
void inset_sheets(records::NestingProblem& problem, double d);

// Grows every part outline by d with offset_shape. Stops between parts once `stop` is set.
void offset_parts(records::NestingProblem& problem, double d,
                  const std::atomic<bool>* stop = nullptr);

// The outline plus a lobe that reserves room for the lead-in (length lead_in along the
// longest edge's start, at lead_angle_deg from its normal) and the lead-out (along the
// previous edge), each a band of width lead_width. Lengths are capped at 0.75 of the larger
// box side. A copy of the outline when no lobe can be built.
Polygon lead_clearance_polygon(const Polygon& shape, double lead_in, double lead_out,
                               double lead_width, double lead_angle_deg);

// Appends the four corners of the band of half-width h around segment a-b: a + h n, a - h n,
// b + h n, b - h n (n the unit left normal); nothing for a segment shorter than 1e-9.
void append_offset_segment(std::vector<Vec2>& points, double h, Vec2 a, Vec2 b);

// Bridges the small notches of every non-convex part with at least 5 outer vertices. A result
// is taken only when it covers the original outline (so the area never shrinks). Stops between
// parts once `stop` is set or `deadline` has passed; the parts done so far keep their (safe)
// bridges, the others their outlines.
void fill_part_notches(
    records::NestingProblem& problem, double length_fraction, double area_fraction,
    const std::atomic<bool>* stop = nullptr,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The outline with its small concave notches cut off by chords: a chord at most
// length_fraction x the box diagonal long, over a pocket of at most area_fraction x the outer
// area, crossing no other edge; the widest such bridge first, repeatedly. Holes are carried
// over. Every bridge costs a search quadratic in the vertex count, so rings above
// kMaxNotchRingVertices vertices are returned unchanged and at most kMaxNotchBridges bridges
// are made (the outline then keeps its remaining notches, which is always safe). Once `stop`
// is set the search ends and the bridges made so far are kept.
Polygon fill_small_notches(const Polygon& outline, double length_fraction, double area_fraction,
                           const std::atomic<bool>* stop = nullptr);

inline constexpr std::size_t kMaxNotchRingVertices = 1024;
inline constexpr std::size_t kMaxNotchBridges = 256;

// Simplifies the outer ring of a part with at least 21 vertices within `tolerance` mm. The
// simplified ring is taken only when it covers the original outline; a simplification that
// cuts into it is grown by its deviation (at most 1 % more area) or dropped. Holes stay.
// Returns true when the outline was replaced.
bool simplify_part_outline(Polygon& shape, double tolerance);

// True when `cover`'s outer ring contains `original`'s outer ring: the part of the original
// outside the cover has at most 1e-6 mm^2. False when that cannot be computed.
bool outer_ring_covers(const Polygon& cover, const Polygon& original);

}  // namespace tarsk::nestengine
