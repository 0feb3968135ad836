// Modes OTS (4), TOURNAMENT (9) and HYBRID (10): the overlap-then-separate optimizer alone,
// raced against an order optimizer, or after one. Used by the nesting manager's dispatch.
#pragma once

#include <atomic>
#include <vector>

#include "dispatch/strategy_dispatch.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/records/records.hpp"

namespace tarsk::nestengine {

// True for the modes run_ots_mode runs.
bool is_ots_mode(OptimizationMode mode);

// Runs mode 4, 9 or 10 on the prepared inputs; the result is always an overlap-free layout on
// the sheet (the OTS side hands out only such layouts, and the order optimizers' decoders never
// overlap).
tarsk::Result<std::vector<records::Placement>> run_ots_mode(const EngineConfig& config,
                                                            const records::NestingProblem& problem,
                                                            const OptimizerInputs& inputs,
                                                            const OptimizerWiring& wiring,
                                                            bool verbose);

}  // namespace tarsk::nestengine
