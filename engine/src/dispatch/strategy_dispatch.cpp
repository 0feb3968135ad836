#include "dispatch/strategy_dispatch.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "finish/invariants.hpp"
#include "finish/nfp_redecode.hpp"
#include "greedy/greedy_run.hpp"
#include "greedy/locked_placements.hpp"
#include "post/envelope_shrink.hpp"
#include "post/gap_relocation.hpp"
#include "post/post_pass_ops.hpp"
#include "post/post_passes.hpp"
#include "prepare/rotation_candidates.hpp"
#include "prepare/shape_descriptors.hpp"
#include "run/run_control.hpp"
#include "tarsk/assert.hpp"
#include "tarsk/nestengine/log.hpp"
#include "tarsk/optimizers/layout_compactness.hpp"

namespace tarsk::nestengine {

namespace {

double box_area(const records::SheetResult& sheet, const std::vector<Polygon>& outlines) {
    const records::LayoutExtent e = records::placements_extent(sheet, outlines);
    return e.width * e.height;
}

// Area of the first sheet's placement box; the largest finite double without a sheet, so that a
// solution without sheets never looks compact.
double first_sheet_box_area(const records::NestingSolution& s,
                            const std::vector<Polygon>& outlines) {
    if (s.sheets.empty()) return DBL_MAX;
    return box_area(s.sheets.front(), outlines);
}

// True when the floor's first sheet is strictly more compact (shorter along the fill
// direction, then a smaller box) than the optimizer's. The floor's sheet holds the locked
// placements, the optimizer's does not yet: both are measured with them.
bool floor_more_compact(const records::NestingSolution& floor,
                        const records::NestingSolution& optimizer,
                        const records::NestingProblem& problem, const OptimizerInputs& inputs) {
    if (floor.sheets.empty()) return false;
    if (optimizer.sheets.empty()) return true;
    const BBox sheet_box = inputs.sheet_outline.bbox();
    std::vector<records::Placement> mine = optimizer.sheets.front().placements;
    mine.insert(mine.end(), problem.preplaced.begin(), problem.preplaced.end());
    const auto f = tarsk::optimizers::layout_compactness(
        inputs.part_outlines, floor.sheets.front().placements, sheet_box);
    const auto o = tarsk::optimizers::layout_compactness(inputs.part_outlines, mine, sheet_box);
    if (o.empty) return !f.empty;
    return tarsk::optimizers::more_compact(f, o);
}

template <class Section>
void wire(Section& section, const EngineConfig& config, const records::NestingProblem& problem,
          const OptimizerWiring& wiring) {
    section.spacing = optimizer_spacing(problem, section.spacing);
    section.time_limit = std::min({section.time_limit, config.time_limit, wiring.time_left});
    section.stop_flag = wiring.stop_flag;
    if (wiring.sink != nullptr) section.improvement_sink = wiring.sink;
    if (wiring.order_hint != nullptr) section.order_hint = wiring.order_hint;
    if (wiring.allowed_rotations != nullptr) section.allowed_rotations = wiring.allowed_rotations;
}

}  // namespace

std::string optimization_mode_name(OptimizationMode mode) {
    switch (mode) {
        case OptimizationMode::AUTO:
            return "AUTO";
        case OptimizationMode::GREEDY:
            return "GREEDY";
        case OptimizationMode::GA:
            return "GA";
        case OptimizationMode::SA:
            return "SA";
        case OptimizationMode::OTS:
            return "OTS";
        case OptimizationMode::LAHC:
            return "LAHC";
        case OptimizationMode::TABU:
            return "TABU";
        case OptimizationMode::ILS:
            return "ILS";
        case OptimizationMode::MEMETIC:
            return "MEMETIC";
        case OptimizationMode::TOURNAMENT:
            return "TOURNAMENT";
        case OptimizationMode::HYBRID:
            return "HYBRID";
        case OptimizationMode::PIPELINE:
            return "PIPELINE";
    }
    return "PIPELINE";
}

bool optimizer_mode_available(OptimizationMode mode) {
    // The layout optimizers join the dispatch as they are built; until then their modes answer
    // with mode_unavailable_message instead of silently running something else.
    return mode == OptimizationMode::AUTO || mode == OptimizationMode::GREEDY ||
           mode == OptimizationMode::GA || mode == OptimizationMode::SA ||
           mode == OptimizationMode::OTS || mode == OptimizationMode::TOURNAMENT ||
           mode == OptimizationMode::HYBRID || mode == OptimizationMode::LAHC ||
           mode == OptimizationMode::TABU || mode == OptimizationMode::ILS ||
           mode == OptimizationMode::MEMETIC;
}

std::string mode_unavailable_message(OptimizationMode mode) {
    const auto value = static_cast<std::uint32_t>(mode);
    if (value > static_cast<std::uint32_t>(OptimizationMode::HYBRID)) {
        return "Optimization mode " + std::to_string(value) +
               " (engine pipeline) is not available in this build";
    }
    return "Optimization mode " + optimization_mode_name(mode) + " (" + std::to_string(value) +
           ") is not available in this build";
}

OptimizerInputs::OptimizerInputs(std::shared_ptr<const RunModel> run_model)
    : model(std::move(run_model)),
      obstacles(model->locked_obstacles),
      part_outlines(model->outlines),
      quantities(model->quantities),
      sheet_outline(model->sheet_outline),
      reduced_angles(model->plan.angles),
      allowed_rotations(model->allowed_rotations),
      instances(model->instances),
      shapes(model->shapes) {}

std::uint64_t OptimizerInputs::instance_count() const { return model->instance_count(); }

OptimizerInputs prepare_optimizer_inputs(std::shared_ptr<const RunModel> model,
                                         const EngineConfig& config) {
    OptimizerInputs in(std::move(model));
    const RunModel& m = *in.model;
    if (config.enable_similarity) {
        records::SimilarityOptions
            options;  // weights 0.4/0.25/0.2/0.15, threshold 0.7, groups of 2
        in.order_hint.emplace(analyze_part_similarity(m.outlines, m.quantities, options));
    }
    const std::size_t n = m.instances.size();
    in.start_order.resize(n);
    for (std::size_t i = 0; i < n; ++i) in.start_order[i] = static_cast<std::uint32_t>(i);
    // Stable, so that equal areas keep the part order and the start is reproducible.
    std::stable_sort(
        in.start_order.begin(), in.start_order.end(), [&m](std::uint32_t a, std::uint32_t b) {
            return m.outline_areas[m.instances[a].part] > m.outline_areas[m.instances[b].part];
        });
    // One pick per part: every instance of a part gets the same start angle.
    in.start_rotations.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        in.start_rotations[i] = m.optimizer_start[m.instances[i].part];
    }
    return in;
}

OptimizerInputs prepare_optimizer_inputs(const records::NestingProblem& problem,
                                         const EngineConfig& config) {
    return prepare_optimizer_inputs(build_run_model(problem), config);
}

double optimizer_spacing(const records::NestingProblem& problem, double section_spacing) {
    if (problem.settings.kerf_width > 0.0) return 0.0;
    const double ps =
        std::isfinite(problem.settings.part_spacing) ? problem.settings.part_spacing : 0.0;
    return std::max(ps, section_spacing);
}

std::uint64_t default_multi_start_runs(std::uint64_t runs, unsigned hardware_threads) {
    if (runs >= 2) return runs;
    return hardware_threads >= 1 && hardware_threads <= 3 ? hardware_threads : 4;
}

std::uint64_t tournament_runs(unsigned hardware_threads) {
    const std::uint64_t h = hardware_threads == 0 ? 4 : hardware_threads;
    return std::max<std::uint64_t>(2, h / 2);
}

std::uint64_t ots_mode_runs(std::uint64_t runs, unsigned hardware_threads) {
    if (runs >= 2) return runs;
    return std::max(1u, hardware_threads);
}

tarsk::optimizers::GeneticConfig configure_genetic(const EngineConfig& config,
                                                   const records::NestingProblem& problem,
                                                   const OptimizerWiring& wiring) {
    tarsk::optimizers::GeneticConfig c = config.genetic;
    wire(c, config, problem, wiring);
    c.population_size = std::max<std::uint64_t>(1, c.population_size);
    c.generations = std::max<std::uint64_t>(1, c.generations);
    c.elite_count = std::min(c.elite_count, c.population_size);
    return c;
}

tarsk::optimizers::SimulatedAnnealingConfig configure_annealing(
    const EngineConfig& config, const records::NestingProblem& problem,
    const OptimizerWiring& wiring) {
    tarsk::optimizers::SimulatedAnnealingConfig c = config.annealing;
    wire(c, config, problem, wiring);
    c.max_iterations = std::max<std::uint64_t>(1, c.max_iterations);
    if (!(c.cooling_factor > 0.0 && c.cooling_factor < 1.0)) c.cooling_factor = 0.995;
    return c;
}

tarsk::optimizers::OTSConfig configure_ots(const EngineConfig& config,
                                           const records::NestingProblem& problem,
                                           const OptimizerWiring& wiring) {
    tarsk::optimizers::OTSConfig c = config.ots;
    c.time_limit = std::min(c.time_limit, config.time_limit);
    // Capped by the time left too, unless nothing is left (then the floor below applies).
    if (wiring.time_left > 0.0) c.time_limit = std::min(c.time_limit, wiring.time_left);
    c.stop_flag = wiring.stop_flag;
    if (wiring.sink != nullptr) c.improvement_sink = wiring.sink;
    if (wiring.order_hint != nullptr) c.order_hint = wiring.order_hint;
    if (wiring.allowed_rotations != nullptr) c.allowed_rotations = wiring.allowed_rotations;
    c.max_iterations = std::max<std::uint64_t>(1, c.max_iterations);
    if (!(c.time_limit > 0.0)) c.time_limit = 1.0;
    (void)problem;  // OTS keeps its spacing in the problem outlines it is given
    return c;
}

namespace {

// The floor is a safety net: its failure leaves the optimizer's layout standing, but it is
// logged, never swallowed without a word. Called inside a catch block.
void log_floor_failure() noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        log_printf("[NestingManager] Greedy floor failed: %s\n", e.what());
    } catch (...) {
        log_printf("[NestingManager] Greedy floor failed: unknown exception\n");
    }
}

// Shared set-up of the multi-start iterated searches (LAHC, tabu, ILS): at least one iteration
// per run, and the run count defaulted from the hardware threads.
template <class Section>
Section configure_multi_start(Section c, const EngineConfig& config,
                              const records::NestingProblem& problem, const OptimizerWiring& wiring,
                              unsigned hw_threads) {
    wire(c, config, problem, wiring);
    c.max_iterations = std::max<std::uint64_t>(1, c.max_iterations);
    c.runs = default_multi_start_runs(c.runs, hw_threads);
    return c;
}

}  // namespace

tarsk::optimizers::LAHCConfig configure_lahc(const EngineConfig& config,
                                             const records::NestingProblem& problem,
                                             const OptimizerWiring& wiring, unsigned hw_threads) {
    return configure_multi_start(config.lahc, config, problem, wiring, hw_threads);
}

tarsk::optimizers::TabuSearchConfig configure_tabu(const EngineConfig& config,
                                                   const records::NestingProblem& problem,
                                                   const OptimizerWiring& wiring,
                                                   unsigned hw_threads) {
    return configure_multi_start(config.tabu, config, problem, wiring, hw_threads);
}

tarsk::optimizers::ILSConfig configure_ils(const EngineConfig& config,
                                           const records::NestingProblem& problem,
                                           const OptimizerWiring& wiring, unsigned hw_threads) {
    return configure_multi_start(config.ils, config, problem, wiring, hw_threads);
}

tarsk::optimizers::MemeticConfig configure_memetic(const EngineConfig& config,
                                                   const records::NestingProblem& problem,
                                                   const OptimizerWiring& wiring,
                                                   unsigned hw_threads) {
    tarsk::optimizers::MemeticConfig c = config.memetic;
    wire(c, config, problem, wiring);
    c.generations = std::max<std::uint64_t>(1, c.generations);
    c.runs = default_multi_start_runs(c.runs, hw_threads);
    return c;
}

HybridBudgets hybrid_budgets(const EngineConfig& config) {
    HybridBudgets b;
    b.annealing = config.time_limit * config.hybrid_sa_fraction;
    b.ots = config.time_limit - b.annealing;
    if (!(b.ots > 0.0)) b.ots = 1.0;
    return b;
}

bool ots_wins(const ContenderSummary& other, const ContenderSummary& ots, bool ots_feasible,
              bool ots_overlaps) {
    if (!ots_feasible || ots_overlaps) return false;
    if (ots.placed != other.placed) return ots.placed > other.placed;
    if (ots.score > other.score + 1e-6) return true;
    if (std::fabs(ots.score - other.score) <= 1e-6) {
        return 0.95 * other.bbox_area > ots.bbox_area;
    }
    return false;
}

// ---- greedy floor ----

std::optional<records::NestingSolution> run_greedy_floor(const NestingManager::RunContext& run,
                                                         const RunModel& model) {
    try {
        tarsk::Result<records::NestingSolution> r = NestingManager::run_greedy_blf(run, model);
        if (!r.is_ok()) return std::nullopt;
        // Through the run's one sink: the floor never shows fewer parts than a report before.
        run.control().report(r.value());
        return std::move(r).value();
    } catch (...) {
        // A floor that fails leaves the optimizer's layout standing.
        log_floor_failure();
        return std::nullopt;
    }
}

std::optional<records::NestingSolution> run_greedy_floor(const NestingManager::RunContext& run,
                                                         const records::NestingProblem& problem) {
    try {
        if (problem.parts.empty() || problem.sheets.empty()) return std::nullopt;
        return run_greedy_floor(run, *build_run_model(problem));
    } catch (...) {
        log_floor_failure();
        return std::nullopt;
    }
}

GreedyFloorTask::GreedyFloorTask(const NestingManager::RunContext& run,
                                 const records::NestingProblem& problem, bool own_thread)
    : run_(run) {
    try {
        model_ = build_run_model(problem);
    } catch (...) {
        // No model, no floor: wait() answers with nothing.
        log_floor_failure();
        model_.reset();
    }
    start(own_thread);
}

GreedyFloorTask::GreedyFloorTask(const NestingManager::RunContext& run,
                                 std::shared_ptr<const RunModel> model, bool own_thread)
    : run_(run), model_(std::move(model)) {
    start(own_thread);
}

void GreedyFloorTask::start(bool own_thread) {
    if (!own_thread || model_ == nullptr) return;
    // run_greedy_floor never throws; the task writes the result that wait() hands out.
    task_ =
        std::make_unique<tasks::Background>([this] { result_ = run_greedy_floor(run_, *model_); });
}

GreedyFloorTask::~GreedyFloorTask() = default;  // the task's destructor waits for it

const std::optional<records::NestingSolution>& GreedyFloorTask::wait() {
    if (done_) return result_;
    if (task_ != nullptr) {
        task_->wait();
    } else if (model_ != nullptr) {
        result_ = run_greedy_floor(run_, *model_);
    }
    done_ = true;
    return result_;
}

// ---- finishing ----

namespace {

// A verbose run notes each finishing step as it ends: with a time-stamping log sink this shows
// where the time between the optimizer's answer (or a cancel) and the solve's answer goes.
void note_step(const ManagerOptions& options, const char* step) {
    if (options.verbose) log_printf("[NestingManager] finishing: %s done\n", step);
}

}  // namespace

FinishStats finish_optimizer_layout(const NestingManager::RunContext& run,
                                    const records::NestingProblem& problem,
                                    const OptimizerInputs& inputs,
                                    records::NestingSolution& solution, GreedyFloorTask* floor,
                                    const std::string& run_name) {
    FinishStats stats;
    const ManagerOptions& options = run.options();

    // Post passes on the optimizer's first sheet. The locked placements are not on the sheet
    // yet; the passes see their outlines (and the sheet's obstacles) as fixed obstacles, so
    // nothing is moved onto them. They take their share of the time left to the run's deadline;
    // a run that must stop already skips them (their scenes alone cost a good part of a pass).
    const auto first_sheet_busy = [&solution] {
        return !solution.sheets.empty() && solution.sheets.front().placements.size() >= 2;
    };
    if (first_sheet_busy() && !problem.sheets.empty() && !run.control().should_stop() &&
        (options.gap_relocation_enabled || options.envelope_shrink_enabled ||
         options.rotation_refinement_enabled)) {
        const PostPassInputs pass_inputs = make_post_pass_inputs(*inputs.model);
        // The verbose note's figures before the passes; a quiet solve skips measuring them.
        const double box_before =
            options.verbose ? first_sheet_box_area(solution, inputs.part_outlines) : 0.0;
        const double left_ms =
            options.verbose ? std::chrono::duration<double, std::milli>(
                                  run.control().deadline() - std::chrono::steady_clock::now())
                                  .count()
                            : 0.0;
        const PostPassReport passes =
            run_post_passes(solution, pass_inputs, options, *inputs.model->post_passes,
                            run.control().stop_predicate(), run.control().deadline());
        stats.post_passes_run = true;
        note_step(options, "post passes");
        if (options.verbose) {
            const PostPassReport& r = passes;
            log_printf(
                "[NestingManager] post passes (%.0f ms to the deadline): box %.6g -> %.6g; gap "
                "relocation %llu moves "
                "%.2f %% %.1f ms; envelope shrink %llu moves %.2f %% %.1f ms; rotation "
                "refinement %llu of %llu %.1f ms\n",
                left_ms, box_before, first_sheet_box_area(solution, inputs.part_outlines),
                static_cast<unsigned long long>(r.gap_relocation.moves),
                100.0 * r.gap_relocation.area_reduction, r.gap_relocation.elapsed_ms,
                static_cast<unsigned long long>(r.envelope_shrink.moves),
                100.0 * r.envelope_shrink.area_reduction, r.envelope_shrink.elapsed_ms,
                static_cast<unsigned long long>(r.rotation_refinement.improved),
                static_cast<unsigned long long>(r.rotation_refinement.tried),
                r.rotation_refinement.elapsed_ms);
        }
    }
    // The same exact clean-up as the greedy run: neither an optimizer nor a pass may leave an
    // overlap, a part off the sheet or a part on a locked one or on a sheet obstacle behind.
    if (!solution.sheets.empty() && !problem.sheets.empty()) {
        std::vector<Polygon> keep_out = inputs.obstacles;
        const std::vector<Polygon> sheet_keep_out = sheet_keep_out_regions(problem.sheets.front());
        keep_out.insert(keep_out.end(), sheet_keep_out.begin(), sheet_keep_out.end());
        drop_conflicting_placements(solution.sheets.front(), inputs.part_outlines,
                                    inputs.sheet_outline.bbox(), keep_out);
        note_step(options, "exact clean-up");
    }
    // The optimizer's own order through the NFP placer once more; it stands when it places
    // more (its positions are checked exactly by the placer).
    nfp_redecode_first_sheet(run, problem, inputs, solution, run.control().stop_predicate());
    note_step(options, "NFP re-decode");

    if (floor != nullptr) {
        const std::optional<records::NestingSolution>& f = floor->wait();
        note_step(options, "greedy floor");
        if (f) {
            // The floor's count includes the locked placements it merged; the optimizer's
            // layout gets them only below, so they are added to its count here: comparing a
            // total with a free count would let a floor that placed fewer parts win.
            const std::uint64_t fc = f->placed_count();
            std::uint64_t locked_valid = 0;
            for (const records::Placement& p : problem.preplaced) {
                if (p.part_id < problem.parts.size()) ++locked_valid;
            }
            const std::uint64_t sc = solution.placed_count() + locked_valid;
            if (sc < fc) {
                if (options.verbose) {
                    log_printf("[NestingManager] GREEDY floor triggered: GREEDY %zu > %s %zu\n",
                               static_cast<std::size_t>(fc), run_name.c_str(),
                               static_cast<std::size_t>(sc));
                }
                solution = *f;
                stats.floor_taken = true;
            } else if (sc == fc && floor_more_compact(*f, solution, problem, inputs)) {
                if (options.verbose) {
                    log_printf(
                        "[NestingManager] GREEDY floor compact: bbox %.0f < %.0f "
                        "(optimizer)\n",
                        first_sheet_box_area(*f, inputs.part_outlines),
                        first_sheet_box_area(solution, inputs.part_outlines));
                }
                solution = *f;
                stats.floor_taken = true;
            }
        }
    }

    // The floor's solution already holds the locked placements.
    if (!stats.floor_taken) merge_preplaced(solution, problem);
    // What stands now came through the exact clean-up, the NFP placer or the greedy floor: it
    // is feasible by the collision rule.
    TARSK_ASSERT_NO_FAULT(solution_feasibility_fault(solution, problem));
    NestingManager::solve_multi_sheet(run, solution, problem, *inputs.model);
    note_step(options, "further sheets");
    // The final report goes through the run's one sink like every report before it.
    run.control().report(solution);
    return stats;
}

}  // namespace tarsk::nestengine
