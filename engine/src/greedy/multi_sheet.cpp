// The multi-sheet continuation: further copies of the first stock sheet for the instances left
// over, a rebalance that moves parts of later sheets back to earlier ones, and the unplaced list.
#include "greedy/multi_sheet.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <utility>

#include "finish/invariants.hpp"
#include "greedy/greedy_run.hpp"
#include "run/run_control.hpp"
#include "run/run_model.hpp"
#include "tarsk/assert.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nestengine/log.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"

namespace tarsk::nestengine {

namespace {

// Share of the run's time left that the cross-sheet rebalance may use; without a deadline it
// runs to its end (it tries every placement of a later sheet once).
constexpr double kRebalanceShare = 0.1;

// The outline a rebalance tests: the full shape (holes included, so a part may sit in another
// part's hole) turned about the origin and moved.
Polygon move_outline(const Polygon& shape, const records::Placement& p) {
    const Polygon turned = std::fabs(p.rotation) > 1e-9 ? shape.rotated(p.rotation) : shape;
    return turned.translated(p.position);
}

// A move is blocked by the collision rule of the placement library.
bool blocks(const Polygon& candidate, const Polygon& other) {
    return placement::polygons_collide(candidate, other);
}

const records::SheetDefinition& stock_of(const records::SheetResult& sheet,
                                         const records::NestingProblem& problem) {
    for (const records::SheetDefinition& def : problem.sheets) {
        if (def.id == sheet.sheet_id) return def;
    }
    return problem.sheets.front();
}

// One earlier sheet as the rebalance sees it: its placed outlines, their boxes, and the regions
// of its stock sheet that no part may enter.
struct SheetOccupancy {
    std::vector<Polygon> outlines;
    std::vector<BBox> boxes;
    std::vector<Polygon> keep_out;
    std::vector<BBox> keep_out_boxes;
    BBox sheet_box;
};

SheetOccupancy occupancy_of(const records::SheetResult& sheet,
                            const records::NestingProblem& problem) {
    SheetOccupancy o;
    const records::SheetDefinition& stock = stock_of(sheet, problem);
    o.sheet_box = stock.boundary.bbox();
    // Edge spacing still in the settings (a problem that was not preprocessed) stays free, as
    // in the greedy run that filled the sheets.
    const double edge = problem.settings.edge_spacing;
    if (std::isfinite(edge) && edge > 0.0) o.sheet_box = o.sheet_box.expanded(-edge, -edge);
    o.keep_out = sheet_keep_out_regions(stock);
    for (const Polygon& r : o.keep_out) o.keep_out_boxes.push_back(r.bbox());
    for (const records::Placement& p : sheet.placements) {
        if (p.part_id >= problem.parts.size()) continue;
        o.outlines.push_back(move_outline(problem.parts[p.part_id].shape, p));
        o.boxes.push_back(o.outlines.back().bbox());
    }
    return o;
}

bool fits(const SheetOccupancy& o, const Polygon& candidate, const BBox& c) {
    // The frame test of the collision engine (its slack covers the rounding of positions).
    if (c.is_empty() || !tarsk::box_within_frame(c, o.sheet_box, placement::kFrameSlack)) {
        return false;
    }
    for (std::size_t k = 0; k < o.keep_out.size(); ++k) {
        if (tarsk::boxes_within(c, o.keep_out_boxes[k], 1e-6) && blocks(candidate, o.keep_out[k])) {
            return false;
        }
    }
    for (std::size_t k = 0; k < o.outlines.size(); ++k) {
        if (tarsk::boxes_within(c, o.boxes[k], 1e-6) && blocks(candidate, o.outlines[k])) {
            return false;
        }
    }
    return true;
}

// Moves placements of later sheets to the first earlier sheet where they fit where they are.
// Returns the number moved; stops when its share of the run's time is spent or the run must
// stop.
std::size_t rebalance(records::NestingSolution& solution, const records::NestingProblem& problem,
                      const NestingManager::RunContext& run) {
    const RunDeadline end = run.control().share(kRebalanceShare);
    auto spent = [&] { return run.control().should_stop(end); };
    std::vector<SheetOccupancy> occupancy;
    occupancy.reserve(solution.sheets.size());
    for (const records::SheetResult& sheet : solution.sheets) {
        occupancy.push_back(occupancy_of(sheet, problem));
    }
    std::size_t moves = 0;
    for (std::size_t s = solution.sheets.size() - 1; s >= 1; --s) {
        if (spent()) break;
        std::vector<records::Placement>& source = solution.sheets[s].placements;
        std::size_t i = 0;
        bool out_of_time = false;
        while (i < source.size()) {
            if (spent()) {
                out_of_time = true;
                break;
            }
            const records::Placement p = source[i];
            if (p.part_id >= problem.parts.size()) {
                ++i;
                continue;
            }
            const Polygon candidate = move_outline(problem.parts[p.part_id].shape, p);
            const BBox c = candidate.bbox();
            bool moved = false;
            for (std::size_t e = 0; e < s && !moved; ++e) {
                if (!fits(occupancy[e], candidate, c)) continue;
                solution.sheets[e].placements.push_back(p);
                occupancy[e].outlines.push_back(candidate);
                occupancy[e].boxes.push_back(c);
                source.erase(source.begin() + static_cast<std::ptrdiff_t>(i));
                moved = true;
                ++moves;
            }
            if (!moved) ++i;
        }
        if (out_of_time) break;
    }
    std::vector<records::SheetResult> kept;
    kept.reserve(solution.sheets.size());
    for (records::SheetResult& sheet : solution.sheets) {
        if (!sheet.placements.empty()) kept.push_back(std::move(sheet));
    }
    solution.sheets = std::move(kept);
    for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
        solution.sheets[s].sheet_index = static_cast<std::uint32_t>(s);
    }
    return moves;
}

}  // namespace

records::NestingProblem remaining_subproblem(const std::vector<Polygon>& part_outlines,
                                             const std::vector<std::uint32_t>& quantities,
                                             double width, double height,
                                             std::int32_t sheet_quantity) {
    records::NestingProblem sub;
    sub.parts.reserve(part_outlines.size());
    for (std::size_t i = 0; i < part_outlines.size(); ++i) {
        records::PartDefinition part;
        part.id = static_cast<std::uint32_t>(i);
        part.shape = part_outlines[i];
        part.shape.normalize_orientation();
        part.quantity = i < quantities.size() ? quantities[i] : 1;
        sub.parts.push_back(std::move(part));
    }
    records::SheetDefinition sheet;
    sheet.id = 0;
    sheet.boundary = Polygon({{0.0, 0.0}, {width, 0.0}, {width, height}, {0.0, height}});
    sheet.boundary.normalize_orientation();
    sheet.quantity = sheet_quantity;
    sub.sheets.push_back(std::move(sheet));
    return sub;
}

std::uint64_t sheet_limit(const records::NestingProblem& problem, std::uint64_t max_sheets) {
    if (problem.sheets.empty()) return 0;
    const std::int32_t stock = problem.sheets.front().quantity;
    if (stock <= 0) return 0;
    return std::min<std::uint64_t>(max_sheets, static_cast<std::uint64_t>(stock));
}

std::vector<std::uint32_t> remaining_quantities(const records::NestingSolution& solution,
                                                const records::NestingProblem& problem) {
    std::vector<std::uint64_t> placed(problem.parts.size(), 0);
    for (const records::SheetResult& sheet : solution.sheets) {
        for (const records::Placement& p : sheet.placements) {
            if (p.part_id < placed.size()) ++placed[p.part_id];
        }
    }
    std::vector<std::uint32_t> remaining(problem.parts.size(), 0);
    for (std::size_t j = 0; j < remaining.size(); ++j) {
        const std::uint64_t q = problem.parts[j].quantity;
        remaining[j] = placed[j] < q ? static_cast<std::uint32_t>(q - placed[j]) : 0;
    }
    return remaining;
}

std::vector<std::uint32_t> unplaced_list(const std::vector<std::uint32_t>& remaining) {
    std::vector<std::uint32_t> list;
    for (std::size_t j = 0; j < remaining.size(); ++j) {
        list.insert(list.end(), remaining[j], static_cast<std::uint32_t>(j));
    }
    return list;
}

void NestingManager::solve_multi_sheet(const RunContext& run, records::NestingSolution& solution,
                                       const records::NestingProblem& problem) {
    if (problem.parts.empty() || problem.sheets.empty()) return;
    solve_multi_sheet(run, solution, problem, *build_run_model(problem));
}

void NestingManager::solve_multi_sheet(const RunContext& run, records::NestingSolution& solution,
                                       const records::NestingProblem& problem,
                                       const RunModel& model) {
    if (problem.parts.empty() || problem.sheets.empty()) return;
    const ManagerOptions& options = run.options();
    const std::size_t part_count = problem.parts.size();
#ifndef NDEBUG
    // The caller's layout may be anything; only one that was feasible must stay so. It is
    // looked at only when this call changed it (a further sheet or a move): the exact check
    // costs as much as a layout, and a cancelled run must answer at once.
    const records::NestingSolution as_given = solution;
    bool changed = false;
#endif

    std::vector<std::uint32_t> remaining = remaining_quantities(solution, problem);
    // Copy numbers already on the sheets; a further sheet takes the lowest free ones, so an
    // instance an optimizer left off the first sheet keeps its own number below the quantity.
    std::vector<std::set<std::uint32_t>> used(part_count);
    for (const records::SheetResult& sheet : solution.sheets) {
        for (const records::Placement& p : sheet.placements) {
            if (p.part_id < part_count) used[p.part_id].insert(p.instance);
        }
    }
    std::vector<std::uint32_t> cursor(part_count, 0);
    const auto free_copy = [&](std::uint32_t part) {
        std::uint32_t c = cursor[part];
        while (used[part].count(c) != 0 && c < UINT32_MAX) ++c;
        used[part].insert(c);
        cursor[part] = c;
        return c;
    };
    std::uint64_t left = 0;
    for (std::uint32_t r : remaining) left += r;

    const std::uint64_t limit = sheet_limit(problem, options.max_sheets);
    // The model must be this problem's: further sheets place its parts by position.
    const bool model_fits = model.outlines.size() == part_count && model.has_sheet;
    if (options.multi_sheet_enabled && left > 0 && model_fits) {
        const records::SheetDefinition& stock = problem.sheets.front();
        while (solution.sheets.size() < limit && left > 0 && !run.control().is_cancelled()) {
            // Another copy of the first stock sheet for what is left, on the run's model (its
            // prepared shapes and rotation plan), clear of the sheet's own obstacles.
            records::SheetResult sheet = greedy_sheet(run, model, remaining, false);
            if (sheet.placements.empty()) break;

            for (records::Placement& p : sheet.placements) p.instance = free_copy(p.part_id);
            sheet.sheet_id = stock.id;
            sheet.sheet_index = static_cast<std::uint32_t>(solution.sheets.size());
            for (const records::Placement& p : sheet.placements) {
                if (remaining[p.part_id] > 0) {
                    --remaining[p.part_id];
                    --left;
                }
            }
            const std::size_t placed_here = sheet.placements.size();
            solution.sheets.push_back(std::move(sheet));
#ifndef NDEBUG
            changed = true;
#endif
            if (options.verbose) {
                log_printf(
                    "[NestingManager] Multi-sheet: sheet %zu placed %zu parts, %zu "
                    "remaining\n",
                    solution.sheets.size(), placed_here, static_cast<std::size_t>(left));
            }
        }

        // The rebalance stops at once when the run must stop: its sheet scenes are not built.
        if (solution.sheets.size() >= 2 && !run.control().should_stop()) {
            const std::size_t moves = rebalance(solution, problem, run);
#ifndef NDEBUG
            changed = changed || moves > 0;
#endif
            if (moves > 0 && options.verbose) {
                log_printf(
                    "[NestingManager] Cross-sheet rebalance: moved %zu parts to earlier "
                    "sheets\n",
                    moves);
            }
        }
    }

    // A sheet that ended up with nothing on it (a first sheet no part fitted on) is no used
    // sheet: it would be cut for nothing and count in the utilisation.
    const auto empty = [](const records::SheetResult& s) { return s.placements.empty(); };
    if (std::any_of(solution.sheets.begin(), solution.sheets.end(), empty)) {
        solution.sheets.erase(std::remove_if(solution.sheets.begin(), solution.sheets.end(), empty),
                              solution.sheets.end());
        for (std::size_t s = 0; s < solution.sheets.size(); ++s) {
            solution.sheets[s].sheet_index = static_cast<std::uint32_t>(s);
        }
    }
    solution.unplaced = unplaced_list(remaining);
    // Every instance is placed once or listed unplaced, and a feasible layout stays feasible
    // through further sheets and the rebalance.
    TARSK_ASSERT_NO_FAULT(instance_accounting_fault(solution, problem));
#ifndef NDEBUG
    if (changed && solution_feasibility_fault(as_given, problem).empty()) {
        TARSK_ASSERT_NO_FAULT(solution_feasibility_fault(solution, problem));
    }
#endif
}

double NestingManager::solution_score(const records::NestingSolution& solution,
                                      const records::NestingProblem& problem) {
    if (solution.sheets.empty() || problem.parts.empty() || problem.sheets.empty()) return 0.0;
    std::vector<Polygon> shapes;
    shapes.reserve(problem.parts.size());
    for (const records::PartDefinition& part : problem.parts) shapes.push_back(part.shape);
    return solution.average_utilization(shapes, problem.sheets.front().boundary);
}

}  // namespace tarsk::nestengine
