// The order-based modes of the solve dispatch (GA, SA, LAHC, TABU, ILS, MEMETIC): the configured
// section copy, the optimizer run on the prepared inputs, and its one-sheet layout handed back to
// the dispatch.
#pragma once

#include <vector>

#include "dispatch/strategy_dispatch.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

// True for the modes run_order_optimizer_mode runs (GA, SA, LAHC, TABU, ILS, MEMETIC).
bool is_order_optimizer_mode(OptimizationMode mode);
// True for the multi-start modes among them (LAHC, TABU, ILS, MEMETIC).
bool is_multi_start_mode(OptimizationMode mode);

// Runs the mode's optimizer on `inputs` (outer outlines, free quantities, the thinned angle list
// its allowed rows index, the first sheet) with the section of `config` set up by its configure_*
// helper and `wiring`. The multi-start modes also start from the inputs' start solution, run as
// many starts as the hardware has threads (at most 4) unless the section asks for 2 or more, and
// keep clear of the locked placements and the sheet's keep-out regions. Returns the placements of
// the optimizer's sheet, or the optimizer's error; an OperationFailed error for any other mode.
// Never throws other than std::bad_alloc while copying the result.
tarsk::Result<std::vector<records::Placement>> run_order_optimizer_mode(
    const EngineConfig& config, const records::NestingProblem& problem,
    const OptimizerInputs& inputs, const OptimizerWiring& wiring);

// The wiring of an optimizer run: the run's stop flag, the sink (null without a callback), the
// order hint and the allowed-rotation rows when the inputs have them.
OptimizerWiring make_optimizer_wiring(const std::atomic<bool>* stop_flag,
                                      tarsk::records::ImprovementSink* sink,
                                      const OptimizerInputs& inputs);

}  // namespace tarsk::nestengine
