/*
 * Takes the placements that validation errors point at off their sheets and moves their parts to
 * the unplaced list. A first pass over the findings collects (sheet, placement) pairs in a set,
 * and a second pass rebuilds the sheets from whatever is not in it. Collecting comes first because
 * findings address placements by their original indices, which an earlier removal would shift. The
 * solution is edited in place, and stays untouched when the set is empty.
 */
#include "finish/flagged_layout.hpp"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace tarsk::nestengine {

std::size_t drop_flagged_placements(records::NestingSolution& solution,
                                    const ValidationResult& findings,
                                    const std::vector<records::Placement>& locked) {
    std::set<std::pair<std::size_t, std::size_t>> drop;  // (sheet, placement)
    // A mode that kept the locked placements put them first on the first sheet, unchanged.
    std::size_t leading = 0;
    if (!solution.sheets.empty()) {
        const std::vector<records::Placement>& first = solution.sheets[0].placements;
        // The comparison is exact and stops at the first difference: if the second of three locked
        // entries differs, leading stays at 1 and only placement 0 is protected.
        while (leading < locked.size() && leading < first.size() &&
               first[leading].part_id == locked[leading].part_id &&
               first[leading].position.x == locked[leading].position.x &&
               first[leading].position.y == locked[leading].position.y &&
               first[leading].rotation == locked[leading].rotation) {
            ++leading;
        }
    }
    auto is_locked = [&](std::size_t sheet, std::size_t k) { return sheet == 0 && k < leading; };
    for (const ValidationIssue& issue : findings.issues) {
        if (issue.severity != ValidationSeverity::Error) continue;
        const std::size_t s = issue.sheet_index;
        if (s >= solution.sheets.size()) continue;
        const std::size_t n = solution.sheets[s].placements.size();
        const std::size_t a = issue.placement_a;
        const std::size_t b = issue.placement_b;
        // Pairs are settled in the order of the findings, which can decide how many placements go:
        // (2, 5) followed by (5, 7) drops only 5, while the reverse order drops 7 and then 5.
        switch (issue.type) {
            case ValidationIssueType::Overlap:
            case ValidationIssueType::PartGap: {
                // Already mended when either one of the pair is going.
                if (drop.count({s, a}) != 0 || drop.count({s, b}) != 0) break;
                const std::size_t later = a > b ? a : b;
                const std::size_t earlier = a > b ? b : a;
                // Locked placements form a prefix of sheet 0, so when the later one is locked the
                // earlier one is too, and the test below then drops neither.
                const std::size_t victim = is_locked(s, later) ? earlier : later;
                if (victim < n && !is_locked(s, victim)) drop.insert({s, victim});
                break;
            }
            // These two kinds take nothing off, even as errors. If the findings hold no others,
            // the function returns 0.
            case ValidationIssueType::CountMismatch:
            case ValidationIssueType::InvalidRotation:
                break;
            default:
                if (a < n && !is_locked(s, a)) drop.insert({s, a});
                break;
        }
    }
    if (drop.empty()) return 0;
    std::vector<records::SheetResult> kept;
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        records::SheetResult& sheet = solution.sheets[s];
        std::vector<records::Placement> stay;
        for (std::size_t k = 0; k < sheet.placements.size(); ++k) {
            const records::Placement& p = sheet.placements[k];
            if (drop.count({s, k}) == 0) {
                stay.push_back(p);
                continue;
            }
            // Both lookups go through all findings whatever their severity or the reason for the
            // drop, so a placement dropped for an overlap is still left out of unplaced if it is
            // also reported as a duplicate.
            const bool unknown_part = std::any_of(
                findings.issues.begin(), findings.issues.end(), [&](const ValidationIssue& i) {
                    return i.type == ValidationIssueType::InvalidPartId && i.sheet_index == s &&
                           i.placement_a == k;
                });
            const bool duplicate = std::any_of(
                findings.issues.begin(), findings.issues.end(), [&](const ValidationIssue& i) {
                    return i.type == ValidationIssueType::DuplicateInstance && i.sheet_index == s &&
                           i.placement_a == k;
                });
            // A second copy of one instance was never demanded; an unknown part cannot be listed.
            if (!unknown_part && !duplicate) solution.unplaced.push_back(p.part_id);
        }
        sheet.placements = std::move(stay);
        if (!sheet.placements.empty() || (s == 0 && leading > 0)) kept.push_back(std::move(sheet));
    }
    // Closes the numbering after removals: if sheet 1 of 0, 1, 2 went, the old sheet 2 becomes 1.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        kept[i].sheet_index = static_cast<std::uint32_t>(i);
    }
    // Must run before solution.sheets is replaced, since it compares the old sheet count with the
    // new one.
    if (!solution.sheet_gaps.empty() && kept.size() != solution.sheets.size()) {
        solution.sheet_gaps.clear();  // analysed for sheets that are gone
    }
    solution.sheets = std::move(kept);
    return drop.size();
}

}  // namespace tarsk::nestengine
