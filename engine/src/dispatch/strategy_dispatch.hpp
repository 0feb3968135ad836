// What the solve dispatch hands the layout optimizers (modes GA to HYBRID) and how it finishes
// their one-sheet layouts: the prepared inputs, the configured copies of the optimizer sections,
// the winner rule of the two-optimizer modes, the greedy floor that runs beside an optimizer, and
// the finishing sequence (post passes, floor comparison, locked placements, further sheets,
// final report). NestingManager::solve uses these; an optimizer mode calls its optimizer between
// prepare_optimizer_inputs and finish_optimizer_layout.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/run_model.hpp"
#include "tarsk/nestengine/engine_config.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/order_hint.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/tasks/tasks.hpp"
#include "tarsk/types.hpp"

namespace tarsk::nestengine {

// The mode's name as the logs and messages write it ("GREEDY", "SA", ...); "ENGINE" for a value
// outside 0..10 (the engine pipeline).
std::string optimization_mode_name(OptimizationMode mode);

// True when this build has the optimizer of `mode` (GA to HYBRID). AUTO and GREEDY are always
// there; a value outside 0..10 runs the engine pipeline.
bool optimizer_mode_available(OptimizationMode mode);

// "Optimization mode SA (3) is not available in this build".
std::string mode_unavailable_message(OptimizationMode mode);

// Inputs of an optimizer run: views into the solve's run model (which the inputs keep alive)
// plus what depends on the configuration. Copies view the same model.
struct OptimizerInputs {
    explicit OptimizerInputs(std::shared_ptr<const RunModel> run_model);

    std::shared_ptr<const RunModel> model;
    // Placed outlines of the locked placements: every decoder and pass keeps clear of them.
    const std::vector<Polygon>& obstacles;
    const std::vector<Polygon>& part_outlines;     // outer rings, holes dropped
    const std::vector<std::uint32_t>& quantities;  // quantity less the locked copies, >= 0
    const Polygon& sheet_outline;                  // boundary of the first stock sheet
    // The thinned angle list the optimizers work with, and per part the indices into it that
    // the part may take (empty row = every angle). Present only when some part is restricted
    // (grain, or a part that may not turn).
    const std::vector<double>& reduced_angles;
    const std::optional<tarsk::optimizers::AllowedRotations>& allowed_rotations;
    // The free instances (part, copy) by instance index.
    const std::vector<tarsk::placement::InstanceRef>& instances;
    // Per part and reduced angle: the prepared shapes every decoder of the run shares.
    const std::shared_ptr<const tarsk::optimizers::PreparedShapes>& shapes;
    // Present only with EngineConfig::enable_similarity.
    std::optional<records::OrderHint> order_hint;
    // Start solution: instance indices (the model's instances) by falling outline area, and
    // per instance index a rotation index into reduced_angles.
    std::vector<std::uint32_t> start_order;
    std::vector<std::uint64_t> start_rotations;

    std::uint64_t instance_count() const;
};

// Builds the inputs on the solve's model. The model's problem must have at least one part and
// one stock sheet.
OptimizerInputs prepare_optimizer_inputs(std::shared_ptr<const RunModel> model,
                                         const EngineConfig& config);
// The same on a model built here from `problem` (for callers outside a solve).
OptimizerInputs prepare_optimizer_inputs(const records::NestingProblem& problem,
                                         const EngineConfig& config);

// What every optimizer copy receives besides its own section.
struct OptimizerWiring {
    const std::atomic<bool>* stop_flag = nullptr;
    tarsk::records::ImprovementSink* sink = nullptr;  // null without a callback
    const records::OrderHint* order_hint = nullptr;
    const tarsk::optimizers::AllowedRotations* allowed_rotations = nullptr;
    // Seconds the optimizer may still run: the time left to the run's deadline less the
    // finishing steps' share (infinity for a run without a deadline). Caps every section's
    // time limit, so time spent before the optimizer (preprocessing) never comes out of the
    // finishing steps.
    double time_left = std::numeric_limits<double>::infinity();
    // The same as a steady-clock time point (time_point::max() without a deadline): optimizer
    // runs that start late (more runs than threads, the second phase of HYBRID) stop at it too.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Spacing an optimizer works with: 0 when the kerf is folded into the outlines, else the larger
// of the problem's part spacing and the section's own value.
double optimizer_spacing(const records::NestingProblem& problem, double section_spacing);

// Runs below 2 become the hardware thread count when that is 1 to 3, else 4.
std::uint64_t default_multi_start_runs(std::uint64_t runs, unsigned hardware_threads);
// Runs of each side of the tournament: max(2, h / 2), h the hardware threads or 4 when unknown.
std::uint64_t tournament_runs(unsigned hardware_threads);
// Runs of the OTS mode alone: runs below 2 become one per hardware thread (at least 1).
std::uint64_t ots_mode_runs(std::uint64_t runs, unsigned hardware_threads);

// The sections as a mode runs them: the section copied from `config`, its time limit capped by
// config.time_limit, the problem's spacing, the wiring, and the mode's own lower bounds.
tarsk::optimizers::GeneticConfig configure_genetic(const EngineConfig& config,
                                                   const records::NestingProblem& problem,
                                                   const OptimizerWiring& wiring);
tarsk::optimizers::SimulatedAnnealingConfig configure_annealing(
    const EngineConfig& config, const records::NestingProblem& problem,
    const OptimizerWiring& wiring);
tarsk::optimizers::OTSConfig configure_ots(const EngineConfig& config,
                                           const records::NestingProblem& problem,
                                           const OptimizerWiring& wiring);
tarsk::optimizers::LAHCConfig configure_lahc(const EngineConfig& config,
                                             const records::NestingProblem& problem,
                                             const OptimizerWiring& wiring, unsigned hw_threads);
tarsk::optimizers::TabuSearchConfig configure_tabu(const EngineConfig& config,
                                                   const records::NestingProblem& problem,
                                                   const OptimizerWiring& wiring,
                                                   unsigned hw_threads);
tarsk::optimizers::ILSConfig configure_ils(const EngineConfig& config,
                                           const records::NestingProblem& problem,
                                           const OptimizerWiring& wiring, unsigned hw_threads);
tarsk::optimizers::MemeticConfig configure_memetic(const EngineConfig& config,
                                                   const records::NestingProblem& problem,
                                                   const OptimizerWiring& wiring,
                                                   unsigned hw_threads);

// Budgets of the two HYBRID phases: annealing gets time_limit x hybrid_sa_fraction, the OTS phase
// the rest (1 s when nothing is left).
struct HybridBudgets {
    double annealing = 0.0;
    double ots = 0.0;
};
HybridBudgets hybrid_budgets(const EngineConfig& config);

// One side of the TOURNAMENT / HYBRID comparison.
struct ContenderSummary {
    std::uint64_t placed = 0;
    double score = 0.0;      // best utilisation (order optimizer) or utilization (OTS)
    double bbox_area = 0.0;  // area of the placements' box
};
// The OTS side wins only with a feasible, overlap-free layout that places more, or as many with a
// better utilisation (by more than 1e-6), or a tie within 1e-6 and a box under 95 % of the other's.
bool ots_wins(const ContenderSummary& other, const ContenderSummary& ots, bool ots_feasible,
              bool ots_overlaps);

// The GREEDY run beside an optimizer: a background task of the engine's task system, run on
// the solver thread when its result is awaited and no worker has taken it. Its solution goes to the
// run's callback when it finishes. Always awaited (or run) by wait(); the destructor waits too, so
// the task never outlives the run.
class GreedyFloorTask {
  public:
    // `own_thread` false runs the floor inside wait() from the start.
    GreedyFloorTask(const NestingManager::RunContext& run, const records::NestingProblem& problem,
                    bool own_thread = true);
    // The floor on the solve's run model (the model is kept alive by the task).
    GreedyFloorTask(const NestingManager::RunContext& run, std::shared_ptr<const RunModel> model,
                    bool own_thread = true);
    ~GreedyFloorTask();
    GreedyFloorTask(const GreedyFloorTask&) = delete;
    GreedyFloorTask& operator=(const GreedyFloorTask&) = delete;

    // The floor's solution; nothing when its run failed. Later calls return the same.
    const std::optional<records::NestingSolution>& wait();
    // True when the floor was started as a task beside the solver (false: it runs inside wait()).
    bool concurrent() const { return task_ != nullptr; }

  private:
    void start(bool own_thread);

    const NestingManager::RunContext& run_;
    std::shared_ptr<const RunModel> model_;
    bool done_ = false;
    std::optional<records::NestingSolution> result_;
    // Last: destroyed (and so awaited) before the result it writes and the model it reads.
    std::unique_ptr<tasks::Background> task_;
};

// The floor's body: the greedy run; its solution goes to the callback through the run's one
// progress sink (so it never shows fewer parts than a report before it). Never throws.
std::optional<records::NestingSolution> run_greedy_floor(const NestingManager::RunContext& run,
                                                         const records::NestingProblem& problem);
std::optional<records::NestingSolution> run_greedy_floor(const NestingManager::RunContext& run,
                                                         const RunModel& model);

// What finish_optimizer_layout did, for logs and tests.
struct FinishStats {
    bool floor_taken = false;
    bool post_passes_run = false;
};

// Finishes an optimizer's one-sheet layout `solution` (its placements exclude the locked ones):
// post passes on the first sheet (locked outlines are obstacles to them), comparison with the
// floor (more placed, or as many in a box under 95 % of the optimizer's), the locked placements
// merged in (unless the floor's solution, which has them, was taken), further sheets, and the
// final report to the callback on this thread. The cache store is left to the caller, which
// validates first.
FinishStats finish_optimizer_layout(const NestingManager::RunContext& run,
                                    const records::NestingProblem& problem,
                                    const OptimizerInputs& inputs,
                                    records::NestingSolution& solution, GreedyFloorTask* floor,
                                    const std::string& run_name);

}  // namespace tarsk::nestengine
