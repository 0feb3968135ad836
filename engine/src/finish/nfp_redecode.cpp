/*
 * Feeds an optimizer's first sheet back into the greedy placer and swaps in the outcome if it is
 * better. redecode_order turns placements, which name a part and a copy, into instance indices and
 * indices into the reduced angle list, the form the placer takes. nfp_redecode_first_sheet then
 * runs the placer on the same instances, shapes and angles. The solution is written only after the
 * new placements have been counted, so an early return or a caught exception before that leaves it
 * untouched.
 */
#include "finish/nfp_redecode.hpp"

#include <cmath>
#include <exception>
#include <map>

#include "run/run_control.hpp"
#include "run/run_model.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nestengine/log.hpp"
#include "tarsk/placement/nfp_greedy_placer.hpp"

namespace tarsk::nestengine {

RedecodeOrder redecode_order(const std::vector<records::Placement>& placements,
                             const OptimizerInputs& inputs) {
    const std::vector<placement::InstanceRef>& instances = inputs.model->instances;
    const std::size_t n = instances.size();
    // Maps (part, copy) to the position in the model's instance list. emplace keeps the first
    // position if a pair occurs twice; the second one is then reached only by the tail loop.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> index;
    for (std::size_t i = 0; i < n; ++i) {
        index.emplace(std::make_pair(instances[i].part, instances[i].instance),
                      static_cast<std::uint32_t>(i));
    }
    RedecodeOrder out;
    // An instance the optimizer left out, or one whose angle is not on the list, starts at its
    // part's start rotation: index 0 is angle 0, which a part with grain may not take.
    out.rotations.assign(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t part = instances[i].part;
        if (part < inputs.model->optimizer_start.size())
            out.rotations[i] = inputs.model->optimizer_start[part];
    }
    // Serves both loops below: a placement listed twice enters the order once, and the tail loop
    // adds what is still unmarked. Together they make the order hold each index from 0 to n-1
    // exactly once.
    std::vector<bool> marked(n, false);
    for (const records::Placement& p : placements) {
        const auto it = index.find({p.part_id, p.instance});
        if (it == index.end() || marked[it->second]) continue;
        const std::uint32_t idx = it->second;
        marked[idx] = true;
        out.order.push_back(idx);
        for (std::size_t k = 0; k < inputs.reduced_angles.size(); ++k) {
            const double d = std::fabs(inputs.reduced_angles[k] - p.rotation);
            // The second test catches the wrap at a full turn: a listed angle 0 and a rotation of
            // 6.2831853 differ by about 2π and match. The first hit wins because of the break.
            if (d < 1e-6 || std::fabs(d - tarsk::kTwoPi) < 1e-6) {
                out.rotations[idx] = k;
                break;
            }
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!marked[i]) out.order.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

bool nfp_redecode_first_sheet(const NestingManager::RunContext& run,
                              const records::NestingProblem& problem, const OptimizerInputs& inputs,
                              records::NestingSolution& solution,
                              const std::function<bool()>& stop) {
    const ManagerOptions& options = run.options();
    if (!options.nfp_greedy_enabled || run.control().is_cancelled()) return false;
    if (solution.sheets.empty() || solution.sheets.front().placements.empty()) return false;
    // The model and the shapes are dereferenced below, and front() needs a sheet in the problem as
    // well.
    if (problem.sheets.empty() || !inputs.model || inputs.model->instances.empty() ||
        !inputs.shapes) {
        return false;
    }
    try {
        const RedecodeOrder start = redecode_order(solution.sheets.front().placements, inputs);
        const std::vector<placement::InstanceRef>& instances = inputs.model->instances;

        placement::NFPGreedyOptions o;
        // A positive kerf width turns the placer's spacing off: kerf 0.2 with part spacing 3 gives
        // 0, kerf 0 gives 3.
        o.spacing = problem.settings.kerf_width > 0.0 ? 0.0 : problem.settings.part_spacing;
        o.grid_step = 5.0;
        o.try_all_rotations = !inputs.allowed_rotations.has_value();
        o.gravity = {options.gravity_direction_x, options.gravity_direction_y};
        o.gravity_weight = options.gravity_weight;
        o.precompute_nfps = false;
        o.fill_holes = false;
        o.min_hole_area = 100.0;
        o.fill_ratio = 0.85;
        o.use_free_region = options.nfp_free_region_candidates;
        o.refine = options.nfp_refine_position;
        o.refine_initial_step = 5.0;
        o.refine_min_step = 0.1;
        o.refine_max_iterations = 20;

        // Locked outlines and the stock sheet's obstacles and holes stay clear.
        const std::vector<Polygon>& obstacles = inputs.model->obstacles;

        placement::GreedyPlacementResult r = placement::nfp_greedy_place(
            inputs.part_outlines, instances, inputs.shapes->shapes, start.order, start.rotations,
            inputs.reduced_angles, inputs.sheet_outline, obstacles.empty() ? nullptr : &obstacles,
            o, stop, nullptr);
        const std::size_t before = solution.sheets.front().placements.size();
        // A tie keeps the optimizer's sheet: 12 against 12 returns false, 13 against 12 goes on.
        if (r.placements.size() <= before) return false;
        if (options.verbose) {
            log_printf("[NestingManager] NFP re-decode: %zu > %zu (optimizer)\n",
                       r.placements.size(), before);
        }
        records::SheetResult sheet;
        sheet.sheet_id = problem.sheets.front().id;
        sheet.sheet_index = 0;
        sheet.placements = std::move(r.placements);
        solution.sheets.front() = std::move(sheet);
        return true;
    } catch (const std::exception&) {
        // A failed re-decode leaves the optimizer's sheet standing.
        return false;
    }
}

}  // namespace tarsk::nestengine
