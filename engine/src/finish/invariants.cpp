/*
 * Checks a finished layout for geometric faults and for copies that do not add up, and reports the
 * first violation as text. The solution-level feasibility check finds the stock sheet, frame and
 * keep-out regions of each sheet and hands them to the sheet-level check, which builds up a
 * collision layout one placement at a time. The accounting check ignores geometry and counts
 * copies per part. Both kinds of check first run over all the placements they cover to single out
 * the locked ones through LockedMatcher, and only then judge the free ones.
 */
#include "finish/invariants.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "greedy/greedy_run.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/placement/layout.hpp"

namespace tarsk::nestengine {

namespace {

// Marks the placements of `placements` that equal an entry of `locked`, each entry matching at
// most one placement (locked parts sit at the front of the first sheet, so a free placement
// that happens to equal a locked one later is still judged).
class LockedMatcher {
  public:
    // Works on its own copy, because matched entries are used up.
    explicit LockedMatcher(const std::vector<records::Placement>& locked) : left_(locked) {}

    // Erasing the matched entry limits it to one match: of two equal placements with one locked
    // entry, the first one asked about is taken and the second counts as free. The order of calls
    // therefore matters.
    bool take(const records::Placement& p) {
        for (std::size_t i = 0; i < left_.size(); ++i) {
            if (left_[i] == p) {
                left_.erase(left_.begin() + static_cast<std::ptrdiff_t>(i));
                return true;
            }
        }
        return false;
    }

  private:
    std::vector<records::Placement> left_;
};

std::string where(std::size_t index, const records::Placement& p) {
    return "placement " + std::to_string(index) + " (part " + std::to_string(p.part_id) +
           ", copy " + std::to_string(p.instance) + ")";
}

// The tags are those sheet_feasibility_fault hands to the layout: an index into keep_out for a
// region, and an index into the sheet's placements for the rest. "locked placement 3" thus means
// position 3 on the sheet, not entry 3 of the locked list.
std::string hazard_name(const placement::Hazard& h) {
    switch (h.kind) {
        case placement::HazardKind::KeepOut:
            return "keep-out region " + std::to_string(h.tag);
        case placement::HazardKind::Locked:
            return "locked placement " + std::to_string(h.tag);
        default:
            return "placement " + std::to_string(h.tag);
    }
}

// Falls back to the first definition when no id matches, so the result is null only if the problem
// has no sheets. The pointer refers into `problem` and is valid only as long as its sheet list.
const records::SheetDefinition* stock_of(const records::SheetResult& sheet,
                                         const records::NestingProblem& problem) {
    for (const records::SheetDefinition& def : problem.sheets) {
        if (def.id == sheet.sheet_id) return &def;
    }
    return problem.sheets.empty() ? nullptr : &problem.sheets.front();
}

}  // namespace

std::string sheet_feasibility_fault(const records::SheetResult& sheet,
                                    const std::vector<Polygon>& shapes, const BBox& frame,
                                    const std::vector<Polygon>& keep_out,
                                    const std::vector<records::Placement>& locked) {
    placement::Layout layout(frame);
    for (std::size_t k = 0; k < keep_out.size(); ++k) {
        layout.add(keep_out[k], placement::HazardKind::KeepOut, k);
    }
    // The locked placements first, wherever they are in the list: every free placement must
    // keep clear of all of them.
    LockedMatcher matcher(locked);
    std::vector<bool> is_locked(sheet.placements.size(), false);
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        const records::Placement& p = sheet.placements[i];
        if (!matcher.take(p)) continue;
        is_locked[i] = true;
        // A locked placement with an unknown part or a non-finite outline is neither reported nor
        // added as a hazard; it still counts as locked, so the second pass passes over it.
        if (p.part_id >= shapes.size()) continue;
        const Polygon placed = p.placed_polygon(shapes[p.part_id]);
        if (is_finite(placed)) layout.add(placed, placement::HazardKind::Locked, i);
    }
    // Each placement is tested against the hazards so far and joins them once it passes, so every
    // pair of free placements is compared once. If 1 and 4 overlap, the fault is reported for 4,
    // colliding with 1.
    for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
        if (is_locked[i]) continue;
        const records::Placement& p = sheet.placements[i];
        if (p.part_id >= shapes.size()) {
            return where(i, p) + " names no part (" + std::to_string(shapes.size()) + " parts)";
        }
        // Comes before the shape is transformed, so that a bad coordinate is reported as such and
        // does not reach the frame and collision tests.
        if (!is_finite(p.position) || !std::isfinite(p.rotation)) {
            return where(i, p) + " has a non-finite position or rotation";
        }
        const Polygon placed = p.placed_polygon(shapes[p.part_id]);
        if (!layout.inside_frame(placed)) {
            const BBox b = placed.bbox();
            return where(i, p) + " leaves the sheet: box (" + std::to_string(b.min_x) + ", " +
                   std::to_string(b.min_y) + ") - (" + std::to_string(b.max_x) + ", " +
                   std::to_string(b.max_y) + ")";
        }
        const std::size_t hit = layout.first_collision(placed);
        if (hit != placement::Layout::npos) {
            const placement::Hazard& h = layout.hazard(hit);
            return where(i, p) + " collides with " + hazard_name(h) + ": common area " +
                   std::to_string(placement::common_area(placed, h.shape)) + " mm^2";
        }
        layout.add(placed, placement::HazardKind::Placed, i);
    }
    return {};
}

std::string solution_feasibility_fault(const records::NestingSolution& solution,
                                       const records::NestingProblem& problem) {
    std::vector<Polygon> shapes;
    shapes.reserve(problem.parts.size());
    for (const records::PartDefinition& part : problem.parts) shapes.push_back(part.shape);
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        const records::SheetResult& sheet = solution.sheets[s];
        const records::SheetDefinition* stock = stock_of(sheet, problem);
        // Without a stock sheet there is no frame to judge by, so only an empty sheet result can
        // pass.
        if (stock == nullptr) {
            if (sheet.placements.empty()) continue;
            return "sheet " + std::to_string(s) + " holds placements but the problem has no sheet";
        }
        // A boundary of fewer than three points encloses nothing, so the frame stays a default
        // box.
        BBox frame = stock->boundary.outer.size() >= 3 ? stock->boundary.bbox() : BBox{};
        const double edge = problem.settings.edge_spacing;
        // The negative expansion pulls the frame inwards. A spacing that is zero, negative or not
        // finite leaves it as it is.
        if (std::isfinite(edge) && edge > 0.0) frame = frame.expanded(-edge, -edge);
        // Each call starts with a fresh matcher over all preplaced entries, whereas
        // instance_accounting_fault shares one matcher across the sheets.
        std::string fault = sheet_feasibility_fault(
            sheet, shapes, frame, sheet_keep_out_regions(*stock), problem.preplaced);
        if (!fault.empty()) return "sheet " + std::to_string(s) + ": " + fault;
    }
    return {};
}

// Sorts every copy into locked, free or unplaced and compares the sum with the quantity of its
// part. Copy numbers are checked on the way, so a total that comes out right by chance cannot hide
// a duplicate.
std::string instance_accounting_fault(const records::NestingSolution& solution,
                                      const records::NestingProblem& problem) {
    const std::size_t n = problem.parts.size();
    std::vector<std::uint64_t> locked(n, 0), free(n, 0), unplaced(n, 0);
    std::set<std::pair<std::uint32_t, std::uint32_t>> locked_copies, free_copies;
    LockedMatcher matcher(problem.preplaced);
    // Locked placements first, so that a free copy taking a locked number is found whatever the
    // order of the sheets.
    std::vector<std::vector<bool>> is_locked(solution.sheets.size());
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        const auto& placements = solution.sheets[s].placements;
        is_locked[s].assign(placements.size(), false);
        for (std::size_t i = 0; i < placements.size(); ++i) {
            const records::Placement& p = placements[i];
            if (!matcher.take(p)) continue;
            is_locked[s][i] = true;
            // Guards the counters, which have one slot per part; the placement stays marked as
            // locked and is not reported.
            if (p.part_id >= n) continue;
            ++locked[p.part_id];
            locked_copies.insert({p.part_id, p.instance});
        }
    }
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        const auto& placements = solution.sheets[s].placements;
        for (std::size_t i = 0; i < placements.size(); ++i) {
            if (is_locked[s][i]) continue;
            const records::Placement& p = placements[i];
            const std::string at = "sheet " + std::to_string(s) + " " + where(i, p);
            if (p.part_id >= n) return at + " names no part";
            // Copy numbers start at zero, so a quantity of 3 allows 0, 1 and 2.
            if (p.instance >= problem.parts[p.part_id].quantity) {
                return at + ": copy number at or above the quantity " +
                       std::to_string(problem.parts[p.part_id].quantity);
            }
            if (locked_copies.count({p.part_id, p.instance}) != 0) {
                return at + ": copy number held by a locked placement";
            }
            // The insert both records the copy and tests it: `second` is false when the pair was
            // already there.
            if (!free_copies.insert({p.part_id, p.instance}).second) {
                return at + ": copy number placed twice";
            }
            ++free[p.part_id];
        }
    }
    // The list holds one entry per missing copy, so three missing copies of part 2 appear as three
    // entries of 2.
    for (std::uint32_t j : solution.unplaced) {
        if (j >= n) return "unplaced entry names no part: " + std::to_string(j);
        ++unplaced[j];
    }
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint64_t quantity = problem.parts[j].quantity;
        // Locked copies beyond the quantity are not held against the part. With a quantity of 5, 2
        // locked, 2 free and 1 unplaced add up; with a quantity of 3 and 4 locked, kept is 3 and
        // there must be no free or unplaced copy.
        const std::uint64_t kept = std::min(locked[j], quantity);
        if (kept + free[j] + unplaced[j] != quantity) {
            return "part " + std::to_string(j) + ": " + std::to_string(locked[j]) + " locked, " +
                   std::to_string(free[j]) + " placed and " + std::to_string(unplaced[j]) +
                   " unplaced for a quantity of " + std::to_string(quantity);
        }
    }
    return {};
}

}  // namespace tarsk::nestengine
