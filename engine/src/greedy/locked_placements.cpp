/*
 * Takes the user's locked placements out of the work of a run and puts them back into its layout.
 * The locked copies are counted per part, taken off the quantities and turned into obstacle
 * polygons; the merge later renumbers the run's own placements around them and inserts them on the
 * first sheet. The merge and the plain uniqueness pass share one renumbering step, which keeps
 * (part, instance) pairs distinct.
 */
#include "greedy/locked_placements.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

namespace tarsk::nestengine {
namespace {

// Hands out copy numbers per part that no placement holds yet.
class CopyNumbers {
  public:
    void reserve(std::uint32_t part, std::uint32_t instance) { used_.insert({part, instance}); }

    // `wanted` when it is free (and representable), else the smallest free number of the part.
    std::uint32_t take(std::uint32_t part, std::uint64_t wanted) {
        // The insert is test and reservation in one: it fails when the pair is already held, and
        // the scan below takes over.
        if (wanted <= std::numeric_limits<std::uint32_t>::max() &&
            used_.insert({part, static_cast<std::uint32_t>(wanted)}).second) {
            return static_cast<std::uint32_t>(wanted);
        }
        // Everything below the cursor is taken and stays taken, so the cursor only moves up:
        // the scan costs at most one step per number ever reserved.
        std::uint32_t& cursor = cursor_[part];
        while (used_.count({part, cursor}) != 0) ++cursor;
        used_.insert({part, cursor});
        return cursor;
    }

  private:
    std::set<std::pair<std::uint32_t, std::uint32_t>> used_;
    std::map<std::uint32_t, std::uint32_t> cursor_;
};

// Reserves every locked number before handing out the first new one. With locked copies 0 and 5 of
// a part the shift is 2: run copies 0, 1, 2 become 2, 3, 4, while copy 3 wants 5, finds it taken
// and gets 1, the lowest free number.
void renumber(records::NestingSolution& solution, const std::vector<records::Placement>& locked) {
    CopyNumbers numbers;
    std::map<std::uint32_t, std::uint64_t> locked_per_part;
    for (const records::Placement& p : locked) {
        numbers.reserve(p.part_id, p.instance);
        ++locked_per_part[p.part_id];
    }
    for (records::SheetResult& sheet : solution.sheets) {
        for (records::Placement& p : sheet.placements) {
            const auto found = locked_per_part.find(p.part_id);
            const std::uint64_t shift = found == locked_per_part.end() ? 0 : found->second;
            p.instance = numbers.take(p.part_id, std::uint64_t{p.instance} + shift);
        }
    }
}

}  // namespace

std::vector<std::uint32_t> preplaced_counts(const records::NestingProblem& problem) {
    std::vector<std::uint32_t> counts(problem.parts.size(), 0);
    for (const records::Placement& p : problem.preplaced) {
        if (p.part_id < counts.size() &&
            counts[p.part_id] < std::numeric_limits<std::uint32_t>::max()) {
            ++counts[p.part_id];
        }
    }
    return counts;
}

bool reduce_quantities(std::vector<records::PartDefinition>& parts,
                       const std::vector<std::uint32_t>& counts) {
    bool changed = false;
    const std::size_t n = std::min(parts.size(), counts.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = counts[i];
        if (c == 0) continue;
        std::uint32_t& quantity = parts[i].quantity;
        // Compared first because the subtraction is unsigned: 2 - 3 would wrap to 4294967295
        // instead of stopping at 0.
        const std::uint32_t reduced = quantity >= c ? quantity - c : 0;
        if (reduced != quantity) changed = true;
        quantity = reduced;
    }
    return changed;
}

std::vector<Polygon> preplaced_polygons(const records::NestingProblem& problem) {
    std::vector<Polygon> out;
    for (const records::Placement& p : problem.preplaced) {
        // Skipped placements leave no gap, so an index into the result need not match one into
        // problem.preplaced.
        if (p.part_id >= problem.parts.size()) continue;
        out.push_back(p.placed_polygon(problem.parts[p.part_id].shape));
    }
    return out;
}

void merge_preplaced(records::NestingSolution& solution,
                     const std::vector<records::Placement>& preplaced, std::uint32_t sheet_id) {
    if (preplaced.empty()) return;
    if (solution.sheets.empty()) {
        records::SheetResult sheet;
        sheet.sheet_id = sheet_id;
        sheet.sheet_index = 0;
        solution.sheets.push_back(std::move(sheet));
    }
    // Has to come before the insert: locked placements already on the sheet would find their own
    // numbers reserved and be renumbered themselves.
    renumber(solution, preplaced);
    auto& first = solution.sheets.front().placements;
    first.insert(first.begin(), preplaced.begin(), preplaced.end());
}

void merge_preplaced(records::NestingSolution& solution, const records::NestingProblem& problem) {
    const std::uint32_t sheet_id = problem.sheets.empty() ? 0 : problem.sheets.front().id;
    merge_preplaced(solution, problem.preplaced, sheet_id);
}

void make_instances_unique(records::NestingSolution& solution) { renumber(solution, {}); }

}  // namespace tarsk::nestengine
