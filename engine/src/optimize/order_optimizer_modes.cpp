/*
 * Runs a nesting problem through one of six search-based optimizers, picked by the configured
 * mode, and returns the placements or the optimizer's error. Control enters at
 * run_order_optimizer_mode, which handles GA and SA itself and hands the four multi-start modes to
 * run_multi_start_mode. Each path builds a config section from the engine config, the problem and
 * the wiring, adds a start solution, and passes on the same shapes and deadline. Sections and
 * wiring hold raw pointers to locals and to the caller's OptimizerInputs, so those objects must
 * outlive the optimizer call.
 */
#include "optimize/order_optimizer_modes.hpp"

#include <algorithm>
#include <thread>

#include "greedy/greedy_orders.hpp"
#include "greedy/greedy_run.hpp"
#include "tarsk/optimizers/chromosome.hpp"
#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/iterated_local_search.hpp"
#include "tarsk/optimizers/lahc.hpp"
#include "tarsk/optimizers/memetic.hpp"
#include "tarsk/optimizers/simulated_annealing.hpp"
#include "tarsk/optimizers/tabu_search.hpp"
#include "tarsk/tasks/tasks.hpp"

namespace tarsk::nestengine {

// Builds on is_multi_start_mode, so a mode added there counts here too without a second edit.
bool is_order_optimizer_mode(OptimizationMode mode) {
    return mode == OptimizationMode::GA || mode == OptimizationMode::SA ||
           is_multi_start_mode(mode);
}

// This test also guards run_multi_start_mode, whose switch treats whatever it does not name as
// MEMETIC. A mode added here therefore needs its own case there, or it would silently run the
// memetic search.
bool is_multi_start_mode(OptimizationMode mode) {
    return mode == OptimizationMode::LAHC || mode == OptimizationMode::TABU ||
           mode == OptimizationMode::ILS || mode == OptimizationMode::MEMETIC;
}

namespace {

// The fixed obstacles of the multi-start optimizers' decoders: the locked placements' outlines
// and the first sheet's keep-out regions.
std::vector<Polygon> decoder_obstacles(const records::NestingProblem& problem,
                                       const OptimizerInputs& inputs) {
    // A copy, because the keep-out regions are appended and the inputs are const.
    std::vector<Polygon> obstacles = inputs.obstacles;
    // front() on an empty vector is undefined, so a problem without sheets contributes the locked
    // outlines alone.
    if (!problem.sheets.empty()) {
        const std::vector<Polygon> keep_out = sheet_keep_out_regions(problem.sheets.front());
        obstacles.insert(obstacles.end(), keep_out.begin(), keep_out.end());
    }
    return obstacles;
}

// Turns the differing result types of the optimizers into one return type; any type with ok(),
// error and sheet.placements fits. The placements are moved out, so the argument is spent
// afterwards; the callers here pass temporaries. The template parameter hides tarsk::Result inside
// the function, hence the qualified name.
template <class Result>
tarsk::Result<std::vector<records::Placement>> take_layout(Result&& r) {
    using Out = tarsk::Result<std::vector<records::Placement>>;
    if (!r.ok()) return Out::from_error(r.error.code, r.error.message);
    return Out::from_value(std::move(r.sheet.placements));
}

tarsk::Result<std::vector<records::Placement>> run_multi_start_mode(
    const EngineConfig& config, const records::NestingProblem& problem,
    const OptimizerInputs& inputs, const OptimizerWiring& wiring) {
    const auto hw = static_cast<unsigned>(tasks::hardware_threads());
    const std::vector<Polygon> obstacles = decoder_obstacles(problem, inputs);
    // The dispatch's start solution: instances by falling area at their best-box rotation.
    tarsk::optimizers::Chromosome start;
    // Order and rotations form one solution and must come from the same inputs.
    start.order = inputs.start_order;
    start.rotations = inputs.start_rotations;
    const auto& parts = inputs.part_outlines;
    const auto& q = inputs.quantities;
    const auto& angles = inputs.reduced_angles;
    const Polygon& sheet = inputs.sheet_outline;
    // Every start decodes with the model's prepared shapes and ends by the optimizers' deadline.
    tarsk::optimizers::RunShare share;
    share.shapes = inputs.shapes;
    share.deadline = wiring.deadline;
    switch (config.mode) {
        case OptimizationMode::LAHC: {
            auto section = configure_lahc(config, problem, wiring, hw);
            // The section keeps only the address of start, which is valid because start lives
            // until this function returns. The other cases rely on the same lifetime.
            section.initial_solution = &start;
            return take_layout(tarsk::optimizers::lahc_optimize(parts, q, angles, sheet, section,
                                                                &obstacles, share));
        }
        case OptimizationMode::TABU: {
            auto section = configure_tabu(config, problem, wiring, hw);
            section.initial_solution = &start;
            return take_layout(tarsk::optimizers::tabu_search_optimize(parts, q, angles, sheet,
                                                                       section, &obstacles, share));
        }
        case OptimizationMode::ILS: {
            auto section = configure_ils(config, problem, wiring, hw);
            section.initial_solution = &start;
            return take_layout(tarsk::optimizers::ils_optimize(parts, q, angles, sheet, section,
                                                               &obstacles, share));
        }
        // Reached for MEMETIC alone, since the caller has already checked is_multi_start_mode.
        default: {
            auto section = configure_memetic(config, problem, wiring, hw);
            section.initial_solution = &start;
            return take_layout(tarsk::optimizers::memetic_optimize(parts, q, angles, sheet, section,
                                                                   &obstacles, share));
        }
    }
}

// Start solutions of GA and SA: the greedy run's fixed orders (its default order first), each
// instance at its part's greedy starting rotation, so that both searches start where the greedy
// run stands.
struct GreedyStarts {
    // Distinct orders, in the sequence in which they were first produced; at most 13.
    std::vector<std::vector<std::uint32_t>> orders;
    // Indexed by an instance's position in the model, not by its place in an order, so one vector
    // serves all the orders.
    std::vector<std::uint64_t> rotations;
};

// Requires a non-null inputs.model. With no instances or no prepared shapes it returns both
// vectors empty, and the callers then pass pointers to empty vectors rather than null.
GreedyStarts greedy_starts(const OptimizerInputs& inputs) {
    GreedyStarts s;
    const RunModel& m = *inputs.model;
    if (m.instances.empty() || m.shapes == nullptr) return s;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    pairs.reserve(m.instances.size());
    for (const auto& inst : m.instances) pairs.emplace_back(inst.part, inst.instance);
    const GreedyOrderKeys keys(pairs, m.outlines, m.shapes->shapes);
    const InstanceOrder first = keys.default_order();
    // Different numbers can yield the same sequence, for instance when there is only one instance.
    // The linear search keeps the first occurrence and drops repeats, so the default order stays
    // in front; with at most 13 entries its cost is small.
    for (int number = 1; number <= 13; ++number) {
        InstanceOrder o = keys.fixed_order(number, first, first);
        if (std::find(s.orders.begin(), s.orders.end(), o) == s.orders.end()) {
            s.orders.push_back(std::move(o));
        }
    }
    // Zero is the fallback index for an instance whose part has no entry in greedy_start. With
    // greedy_start {0, 3} and instances of parts 0, 1, 1, 2, the result is {0, 3, 3, 0}.
    s.rotations.resize(m.instances.size(), 0);
    for (std::size_t k = 0; k < m.instances.size(); ++k) {
        const std::uint32_t p = m.instances[k].part;
        if (p < m.greedy_start.size()) s.rotations[k] = m.greedy_start[p];
    }
    return s;
}

}  // namespace

// Bundles borrowed pointers; nothing is owned. The deadline is not set here, yet the run functions
// read it from the wiring, so a caller with a time limit sets it on the returned object.
OptimizerWiring make_optimizer_wiring(const std::atomic<bool>* stop_flag,
                                      tarsk::records::ImprovementSink* sink,
                                      const OptimizerInputs& inputs) {
    OptimizerWiring w;
    w.stop_flag = stop_flag;
    w.sink = sink;
    // Points into the inputs, so they must outlive the wiring and keep this value unchanged. An
    // absent hint leaves the member at its default, as does an absent rotation table below.
    if (inputs.order_hint) w.order_hint = &*inputs.order_hint;
    if (inputs.allowed_rotations) w.allowed_rotations = &*inputs.allowed_rotations;
    return w;
}

tarsk::Result<std::vector<records::Placement>> run_order_optimizer_mode(
    const EngineConfig& config, const records::NestingProblem& problem,
    const OptimizerInputs& inputs, const OptimizerWiring& wiring) {
    using Out = tarsk::Result<std::vector<records::Placement>>;
    // The allowed rows index the thinned angle list, so the optimizers get exactly that list.
    // Locked outlines and the sheet's keep-out regions are fixed obstacles of the decoders.
    const std::vector<Polygon> obstacles = decoder_obstacles(problem, inputs);
    // GA and SA get null when there is nothing to avoid, whereas the multi-start optimizers
    // receive the address of a possibly empty vector.
    const std::vector<Polygon>* fixed = obstacles.empty() ? nullptr : &obstacles;
    // The model's prepared shapes, and the run's deadline as the time point both end by.
    tarsk::optimizers::RunShare share;
    share.shapes = inputs.shapes;
    share.deadline = wiring.deadline;
    if (config.mode == OptimizationMode::GA) {
        tarsk::optimizers::GeneticConfig section = configure_genetic(config, problem, wiring);
        section.obstacles = fixed;
        // Must be a named local: the section stores addresses of its two vectors, and a temporary
        // would be gone before the optimizer reads them.
        const GreedyStarts starts = greedy_starts(inputs);
        section.start_orders = &starts.orders;
        section.start_rotations = &starts.rotations;
        tarsk::optimizers::GeneticResult r = tarsk::optimizers::genetic_optimize(
            inputs.part_outlines, inputs.quantities, inputs.reduced_angles, inputs.sheet_outline,
            section, share);
        // The error is checked before the sheet is touched, and its code and message pass through
        // unchanged.
        if (!r.ok()) return Out::from_error(r.error.code, r.error.message);
        return Out::from_value(std::move(r.sheet.placements));
    }
    if (config.mode == OptimizationMode::SA) {
        tarsk::optimizers::SimulatedAnnealingConfig section =
            configure_annealing(config, problem, wiring);
        section.obstacles = fixed;
        // The same start solutions as for GA, rebuilt here because each branch owns its copy for
        // the length of its call.
        const GreedyStarts starts = greedy_starts(inputs);
        section.start_orders = &starts.orders;
        section.start_rotations = &starts.rotations;
        tarsk::optimizers::SimulatedAnnealingResult r =
            tarsk::optimizers::simulated_annealing_optimize(inputs.part_outlines, inputs.quantities,
                                                            inputs.reduced_angles,
                                                            inputs.sheet_outline, section, share);
        if (!r.ok()) return Out::from_error(r.error.code, r.error.message);
        return Out::from_value(std::move(r.sheet.placements));
    }
    if (is_multi_start_mode(config.mode)) {
        return run_multi_start_mode(config, problem, inputs, wiring);
    }
    // Any mode outside the six ends here with an error instead of an empty layout, so a caller can
    // tell a wrong mode from a run that placed nothing.
    return Out::from_error(tarsk::ErrorCode::OperationFailed,
                           mode_unavailable_message(config.mode));
}

}  // namespace tarsk::nestengine
