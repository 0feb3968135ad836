/*
 * Runs the genetic or the annealing optimizer on inputs prepared beforehand and reduces its
 * one-sheet result to a plain list of placements. The wiring is built first, because the section
 * helpers take it along with the config and the problem to make the optimizer's settings. An
 * optimizer's failure comes back as an error value with its code and message unchanged.
 */
#include "tarsk/nestengine/order_optimizer_modes.hpp"

#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/simulated_annealing.hpp"

namespace tarsk::nestengine {

// Must name the same modes as the branches of run_order_optimizer_mode: a mode accepted here
// without a branch there ends in the mode-unavailable error.
bool is_order_optimizer_mode(OptimizationMode mode) {
    return mode == OptimizationMode::GA || mode == OptimizationMode::SA;
}

OptimizerWiring make_optimizer_wiring(const std::atomic<bool>* stop_flag,
                                      tarsk::placement::ImprovementSink* sink,
                                      const OptimizerInputs& inputs) {
    OptimizerWiring w;
    w.stop_flag = stop_flag;
    w.sink = sink;
    // The hint and the rotation rows are borrowed, not copied, so `inputs` must outlive the wiring
    // and every run that uses it. When one is absent, its field keeps the default of
    // OptimizerWiring.
    if (inputs.order_hint) w.order_hint = &*inputs.order_hint;
    if (inputs.allowed_rotations) w.allowed_rotations = &*inputs.allowed_rotations;
    return w;
}

tarsk::Result<std::vector<Placement>> run_order_optimizer_mode(const EngineConfig& config,
                                                               const NestingProblem& problem,
                                                               const OptimizerInputs& inputs,
                                                               const OptimizerWiring& wiring) {
    using Out = tarsk::Result<std::vector<Placement>>;
    // The allowed rows index the thinned angle list, so the optimizers get exactly that list.
    if (config.mode == OptimizationMode::GA) {
        const tarsk::placement::GeneticConfig section = configure_genetic(config, problem, wiring);
        tarsk::placement::GeneticResult r = tarsk::placement::genetic_optimize(
            inputs.part_outlines, inputs.quantities, inputs.reduced_angles, inputs.sheet_outline,
            section);
        if (!r.ok()) return Out::from_error(r.error.code, r.error.message);
        return Out::from_value(std::move(r.sheet.placements));
    }
    if (config.mode == OptimizationMode::SA) {
        const tarsk::placement::SimulatedAnnealingConfig section =
            configure_annealing(config, problem, wiring);
        tarsk::placement::SimulatedAnnealingResult r =
            tarsk::placement::simulated_annealing_optimize(inputs.part_outlines, inputs.quantities,
                                                           inputs.reduced_angles,
                                                           inputs.sheet_outline, section);
        if (!r.ok()) return Out::from_error(r.error.code, r.error.message);
        return Out::from_value(std::move(r.sheet.placements));
    }
    // Reached only when the mode is neither GA nor SA; no optimizer has run by then.
    return Out::from_error(tarsk::ErrorCode::OperationFailed,
                           mode_unavailable_message(config.mode));
}

}  // namespace tarsk::nestengine
