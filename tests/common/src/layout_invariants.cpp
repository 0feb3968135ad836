/*
 * Checks nesting results by area and by count, returning a description of the first fault or an
 * empty string. Each placement is turned into its placed outline, measured against the sheet and
 * the obstacles, and then against the other outlines on that sheet. The solution check runs this
 * for every sheet, while its record of copies spans all sheets. A Boolean operation that fails is
 * reported as a fault, never taken as a pass.
 */
#include "voskel_test/layout_invariants.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "tarsk/polybool.hpp"

namespace voskel_test {

using tarsk::Polygon;
using tarsk::records::NestingProblem;
using tarsk::records::NestingSolution;
using tarsk::records::Placement;

namespace {

double total_area(const std::vector<Polygon>& pieces) {
    double a = 0.0;
    // Absolute values keep pieces of opposite winding from cancelling each other.
    for (const Polygon& p : pieces) a += std::fabs(p.area());
    return a;
}

}  // namespace

double overlap_area(const Polygon& a, const Polygon& b) {
    // Outlines whose boxes do not meet share no area, which spares the costly Boolean for most
    // distant pairs.
    if (!a.bbox().intersects(b.bbox())) return 0.0;
    auto r = tarsk::polybool::intersection(a, b);
    return r.is_ok() ? total_area(r.value()) : -1.0;
}

double area_outside(const Polygon& shape, const Polygon& container) {
    // Only the outer outline of `shape` is measured, so its holes count as filled: a hole lying
    // beyond the container still adds to the area outside.
    auto r = tarsk::polybool::difference(Polygon(shape.outer), container);
    return r.is_ok() ? total_area(r.value()) : -1.0;
}

std::string layout_fault(const std::vector<Placement>& placements,
                         const std::vector<Polygon>& parts, const Polygon& sheet,
                         double max_overlap, const std::vector<Polygon>& obstacles) {
    std::vector<Polygon> placed;
    placed.reserve(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const Placement& pl = placements[i];
        std::ostringstream name;
        name << "placement " << i << " (part " << pl.part_id << "#" << pl.instance << ")";
        // `part_id` is an index into `parts`, so this must come before the lookup below.
        if (pl.part_id >= parts.size()) return name.str() + " names no part";
        placed.push_back(pl.placed_polygon(parts[pl.part_id]));
        const double out = area_outside(placed.back(), sheet);
        // Needs its own test, because the failure value -1 would pass the comparison with
        // `max_overlap`.
        if (out < 0.0) return name.str() + ": Boolean against the sheet failed";
        if (out > max_overlap) {
            return name.str() + " leaves the sheet by " + std::to_string(out) + " mm^2";
        }
        for (std::size_t k = 0; k < obstacles.size(); ++k) {
            const double c = overlap_area(placed.back(), obstacles[k]);
            // A negative area means the Boolean failed; the message then shows about -1 mm^2.
            if (c < 0.0 || c > max_overlap) {
                return name.str() + " covers obstacle " + std::to_string(k) + " (" +
                       std::to_string(c) + " mm^2)";
            }
        }
    }
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // Starting at i + 1 visits each pair once and never compares an outline with itself: four
        // placements give six pairs.
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            const double c = overlap_area(placed[i], placed[j]);
            if (c < 0.0 || c > max_overlap) {
                return "placements " + std::to_string(i) + " and " + std::to_string(j) +
                       " overlap by " + std::to_string(c) + " mm^2";
            }
        }
    }
    return {};
}

std::string solution_fault(const NestingSolution& solution, const NestingProblem& problem,
                           double max_overlap) {
    // Keeps the order of `problem.parts`, so one `part_id` indexes both lists.
    std::vector<Polygon> shapes;
    shapes.reserve(problem.parts.size());
    for (const auto& part : problem.parts) shapes.push_back(part.shape);
    // Declared outside the sheet loop, so a copy placed on two different sheets is caught too.
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    std::map<std::uint32_t, std::uint64_t> count;
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        const auto& sheet = solution.sheets[s];
        const tarsk::records::SheetDefinition* def = nullptr;
        for (const auto& d : problem.sheets) {
            if (d.id == sheet.sheet_id) def = &d;
        }
        if (def == nullptr) return "sheet " + std::to_string(s) + " names no stock sheet";
        const std::string fault =
            layout_fault(sheet.placements, shapes, def->boundary, max_overlap, def->obstacles);
        // Returning here also guarantees that each `part_id` used below is within `problem.parts`,
        // since layout_fault has checked it.
        if (!fault.empty()) return "sheet " + std::to_string(s) + ": " + fault;
        for (const Placement& p : sheet.placements) {
            if (!seen.insert({p.part_id, p.instance}).second) {
                return "part " + std::to_string(p.part_id) + "#" + std::to_string(p.instance) +
                       " placed twice";
            }
            // Copy numbers start at 0: a quantity of 3 allows 0, 1 and 2.
            if (p.instance >= problem.parts[p.part_id].quantity) {
                return "part " + std::to_string(p.part_id) + " has copy number " +
                       std::to_string(p.instance) + " at or above its quantity";
            }
            ++count[p.part_id];
        }
    }
    // Each entry stands for one missing copy, so a part is listed once per copy left out.
    for (std::uint32_t j : solution.unplaced) ++count[j];
    for (std::uint32_t j = 0; j < problem.parts.size(); ++j) {
        // A part seen nowhere reads as 0 here. With quantity 3, two placed and one unplaced pass,
        // while two placed and none unplaced are a fault.
        if (count[j] != problem.parts[j].quantity) {
            return "part " + std::to_string(j) + ": " + std::to_string(count[j]) +
                   " placed or unplaced, quantity " + std::to_string(problem.parts[j].quantity);
        }
    }
    return {};
}

}  // namespace voskel_test
