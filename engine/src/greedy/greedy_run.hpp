// Pieces of the GREEDY run (NestingManager::run_greedy_blf) that other engine code shares: the
// regions of a stock sheet that no part may cover, the exact clean-up that keeps a layout free of
// overlaps, the overlap check for optimizer results, and the seam through which the run calls
// the post passes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

class PostPassCache;

// Largest common area (mm^2) the greedy run accepts between two placed outer rings, or between
// a placed ring and a keep-out region: the collision rule's limit (half the validator's exact
// tolerance), the same the placer's search works to.
inline constexpr double kGreedyMaxOverlap = placement::kOverlapLimit;

// The regions of `sheet` that no part may cover, in sheet coordinates: its obstacles, the holes
// of its boundary, and, when the boundary is not its own bounding box, the pieces of that box
// outside the boundary. The placers search the box; these keep them inside the real outline.
// Pieces below 1e-6 mm^2 are left out. When the outside of the boundary cannot be computed, the
// whole box is returned as blocked: nothing placed is better than a part cut off the sheet.
std::vector<Polygon> sheet_keep_out_regions(const records::SheetDefinition& sheet);

// Removes from `sheet` every placement that is not wholly usable: a part id not below the
// outline count, a non-finite position or rotation, a box outside `sheet_box` by more than
// 1e-6 mm, or colliding (the placement library's rule: more than kGreedyMaxOverlap mm^2 in
// common, exact on its integer grid) with a keep-out region or with a placement kept before it
// (placements are kept in list order). The outline of a placement is the part's outline rotated
// about the origin and translated, as Placement::placed_polygon. Returns the number removed.
std::size_t drop_conflicting_placements(records::SheetResult& sheet,
                                        const std::vector<Polygon>& part_outlines,
                                        const BBox& sheet_box,
                                        const std::vector<Polygon>& keep_out);

// The overlap check applied to optimizer results: true when two placements of the sheet (both
// part ids below the outline count) collide by the placement library's rule (common area above
// kOverlapLimit; a failed Boolean counts as a collision).
bool placements_overlap(const std::vector<Polygon>& part_outlines,
                        const records::SheetResult& sheet);

// What the post passes of one greedy sheet work with. Pointers are never null and stay valid
// for the call.
struct GreedyPostPassInput {
    const ManagerOptions* options = nullptr;
    // Outer rings, by part position (the outlines the sheet was placed with).
    const std::vector<Polygon>* part_outlines = nullptr;
    // The box the run placed in (the first stock sheet's box less any edge spacing still in
    // the settings), as a rectangle; shaped sheets are kept by their keep-out regions below.
    const Polygon* sheet_boundary = nullptr;
    // Locked outlines and the sheet's keep-out regions: a pass must never move a part into one.
    const std::vector<Polygon>* obstacles = nullptr;
    // The problem's full (unthinned) angle list.
    const std::vector<double>* angles = nullptr;
    // Per part position, the angles that part may take: {0} for a part that may not turn, the
    // grain-filtered candidates for a part with grain, else the full list.
    const std::vector<std::vector<double>>* part_angles = nullptr;
    // Copy numbers of the locked placements of the caller's problem, in their order. The locked
    // placements themselves are not on the sheet while the passes run (they are obstacles).
    const std::vector<std::uint32_t>* locked = nullptr;
    // Part position of every instance the run could not place on this sheet, in the run's
    // order: the gap filler may still find room for some of them.
    const std::vector<std::uint32_t>* unplaced = nullptr;
    // The run's stop (cancel flag and deadline); the passes end as soon as it answers true.
    std::function<bool()> stop;
    // The run's deadline: the passes take their share of the time left to it.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // The solve's post-pass state (RunModel::post_passes).
    PostPassCache* post_cache = nullptr;
};

// One bottom-left sheet of the run on the solve's model: the instances of `quantities` (per part
// position, copies numbered from 0) placed on a copy of the first stock sheet, with the greedy
// variants the options ask for, the exact clean-up and the post passes. The first sheet keeps
// clear of the locked placements; further sheets (first_sheet false) only of the sheet's
// keep-out regions. The locked placements are not merged in. Stops on the run's control.
records::SheetResult greedy_sheet(const NestingManager::RunContext& run, const RunModel& model,
                                  const std::vector<std::uint32_t>& quantities, bool first_sheet);

// Runs the enabled post passes (gap relocation, envelope shrink, rotation refinement, in that
// order) on the greedy run's sheet when it holds more than one placement. Placements that a pass
// adds for unplaced instances carry copy numbers not yet used on the sheet. The greedy run checks
// the sheet exactly again afterwards, so a pass cannot leave an overlap behind.
void run_greedy_post_passes(records::SheetResult& sheet, const GreedyPostPassInput& input);

}  // namespace tarsk::nestengine
