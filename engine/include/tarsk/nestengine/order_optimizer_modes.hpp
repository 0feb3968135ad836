// The GA (2) and SA (3) modes of the solve dispatch: the configured section copy, the optimizer
// run on the prepared inputs, and its one-sheet layout handed back to the dispatch.
#pragma once

#include <vector>

#include "tarsk/records/engine_config.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/nestengine/strategy_dispatch.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

// True for the modes run_order_optimizer_mode runs (GA and SA).
bool is_order_optimizer_mode(OptimizationMode mode);

// Runs the genetic (GA) or annealing (SA) optimizer on `inputs` (outer outlines, free quantities,
// the thinned angle list its allowed rows index, the first sheet) with the section of `config`
// set up by configure_genetic / configure_annealing and `wiring`. Returns the placements of the
// optimizer's sheet, or the optimizer's error; an OperationFailed error for any other mode.
// Never throws other than std::bad_alloc while copying the result.
tarsk::Result<std::vector<Placement>> run_order_optimizer_mode(const EngineConfig& config,
                                                               const NestingProblem& problem,
                                                               const OptimizerInputs& inputs,
                                                               const OptimizerWiring& wiring);

// The wiring of an optimizer run: the run's stop flag, the sink (null without a callback), the
// order hint and the allowed-rotation rows when the inputs have them.
OptimizerWiring make_optimizer_wiring(const std::atomic<bool>* stop_flag,
                                      tarsk::placement::ImprovementSink* sink,
                                      const OptimizerInputs& inputs);

}  // namespace tarsk::nestengine
