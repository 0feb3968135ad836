#include "optimize/ots_modes.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>

#include "greedy/greedy_run.hpp"
#include "tarsk/nestengine/log.hpp"
#include "tarsk/optimizers/lahc.hpp"
#include "tarsk/optimizers/ots/ots_optimizer.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/optimizers/simulated_annealing.hpp"
#include "tarsk/tasks/tasks.hpp"

namespace tarsk::nestengine {

namespace {

using Out = tarsk::Result<std::vector<records::Placement>>;

// The OTS section as every OTS-running mode uses it. The outlines the optimizers get already
// carry the part spacing and the kerf (preprocessing grows them), so the optimizer's own spacing
// rule would only double the gap: it works with touching outlines like the other optimizers.
tarsk::optimizers::OTSConfig ots_section(const EngineConfig& config,
                                         const records::NestingProblem& problem,
                                         const OptimizerWiring& wiring) {
    tarsk::optimizers::OTSConfig c = configure_ots(config, problem, wiring);
    c.spacing = 0.0;
    c.allowed_rotations = wiring.allowed_rotations;
    return c;
}

struct Contender {
    std::vector<records::Placement> placements;
    ContenderSummary summary;
    bool ok = false;
    std::string error;
};

ContenderSummary summarize(const std::vector<records::Placement>& placements, double score,
                           const OptimizerInputs& inputs) {
    ContenderSummary s;
    s.placed = placements.size();
    s.score = score;
    records::SheetResult sheet;
    sheet.placements = placements;
    const tarsk::BBox b = records::placements_bbox(sheet, inputs.part_outlines);
    s.bbox_area = b.is_empty() ? 0.0 : b.width() * b.height();
    return s;
}

// What every optimizer of these modes shares with the solve: the model's prepared shapes and
// the time point by which the optimizers must be done.
tarsk::optimizers::RunShare run_share(const OptimizerInputs& inputs,
                                      const OptimizerWiring& wiring) {
    tarsk::optimizers::RunShare share;
    share.shapes = inputs.shapes;
    share.deadline = wiring.deadline;
    return share;
}

// Every hazard of the first sheet the optimizers keep clear of: the locked placements' outlines
// and the sheet's keep-out regions (stock obstacles, holes).
const std::vector<Polygon>& fixed_obstacles(const OptimizerInputs& inputs) {
    return inputs.model->obstacles;
}

Contender run_annealing(const EngineConfig& config, const records::NestingProblem& problem,
                        const OptimizerInputs& inputs, const OptimizerWiring& wiring,
                        double time_limit) {
    Contender out;
    tarsk::optimizers::SimulatedAnnealingConfig section =
        configure_annealing(config, problem, wiring);
    section.time_limit = time_limit;
    section.obstacles = fixed_obstacles(inputs).empty() ? nullptr : &fixed_obstacles(inputs);
    tarsk::optimizers::SimulatedAnnealingResult r = tarsk::optimizers::simulated_annealing_optimize(
        inputs.part_outlines, inputs.quantities, inputs.reduced_angles, inputs.sheet_outline,
        section, inputs.shapes);
    if (!r.ok()) {
        out.error = r.error.message;
        return out;
    }
    out.placements = std::move(r.sheet.placements);
    records::SheetResult sheet;
    sheet.placements = out.placements;
    out.summary = summarize(out.placements,
                            sheet.utilization(inputs.part_outlines, inputs.sheet_outline), inputs);
    out.ok = true;
    return out;
}

Contender run_lahc(const EngineConfig& config, const records::NestingProblem& problem,
                   const OptimizerInputs& inputs, const OptimizerWiring& wiring, unsigned hw,
                   double time_scale) {
    Contender out;
    tarsk::optimizers::LAHCConfig section = configure_lahc(config, problem, wiring, hw);
    section.runs = tournament_runs(hw);
    section.time_limit *= time_scale;
    tarsk::optimizers::LAHCResult r = tarsk::optimizers::lahc_optimize(
        inputs.part_outlines, inputs.quantities, inputs.reduced_angles, inputs.sheet_outline,
        section, &fixed_obstacles(inputs), run_share(inputs, wiring));
    if (!r.ok()) {
        out.error = r.error.message;
        return out;
    }
    out.placements = std::move(r.sheet.placements);
    out.summary = summarize(out.placements, r.score, inputs);
    out.ok = true;
    return out;
}

struct OtsContender {
    tarsk::optimizers::OTSResult result;
    ContenderSummary summary;
    bool feasible = false;
    bool overlaps = false;
};

OtsContender run_ots(const tarsk::optimizers::OTSConfig& section, const OptimizerInputs& inputs,
                     const OptimizerWiring& wiring) {
    // The optimizer's "[OTS]" lines join the engine's log.
    static std::once_flag wired;
    std::call_once(wired, [] {
        tarsk::optimizers::set_ots_log_writer([](std::string_view line) {
            log_printf("%.*s", static_cast<int>(line.size()), line.data());
        });
    });
    OtsContender out;
    out.result = tarsk::optimizers::overlap_then_separate_optimize(
        inputs.part_outlines, inputs.quantities, inputs.reduced_angles, inputs.sheet_outline,
        section, fixed_obstacles(inputs), run_share(inputs, wiring));
    // What the optimizer hands out passed the collision engine's check, so it is feasible as
    // laid out; the overlap test below is the dispatch's own second opinion.
    out.feasible = true;
    out.overlaps = placements_overlap(inputs.part_outlines, out.result.sheet);
    out.summary = summarize(out.result.sheet.placements, out.result.utilization, inputs);
    return out;
}

}  // namespace

bool is_ots_mode(OptimizationMode mode) {
    return mode == OptimizationMode::OTS || mode == OptimizationMode::TOURNAMENT ||
           mode == OptimizationMode::HYBRID;
}

Out run_ots_mode(const EngineConfig& config, const records::NestingProblem& problem,
                 const OptimizerInputs& inputs, const OptimizerWiring& wiring, bool verbose) {
    if (config.mode == OptimizationMode::OTS) {
        tarsk::optimizers::OTSConfig section = ots_section(config, problem, wiring);
        // Alone on the machine: one independent run per hardware thread, the best kept. Runs on
        // parts of whole sizes lock at one length and get past it only by a rare chance of the
        // separation, so each run is one more chance; half the threads left cores idle. ESICUP
        // on 4 cores at 60 s, 4 runs against 2: mean 0.981-0.982 against 0.975-0.980 (blaz1
        // and mao within 0.002 of before, the rest level or higher); jakobs2 past its lock in 4
        // of 16 solves (0.961-0.989) against 0 of 5; swim 0.947-0.971 (mean 0.964) against
        // 0.944-0.973 (0.960).
        section.runs =
            ots_mode_runs(section.runs, static_cast<unsigned>(tasks::hardware_threads()));
        OtsContender o = run_ots(section, inputs, wiring);
        if (o.overlaps) {
            // Cannot happen after the optimizer's own check; never hand out such a layout.
            return Out::from_error(tarsk::ErrorCode::OperationFailed,
                                   "OTS produced an overlapping layout");
        }
        return Out::from_value(std::move(o.result.sheet.placements));
    }

    if (config.mode == OptimizationMode::TOURNAMENT) {
        // LAHC and OTS race, each with the whole time limit and max(2, h / 2) runs.
        const auto hw = static_cast<unsigned>(tasks::hardware_threads());
        tarsk::optimizers::OTSConfig section = ots_section(config, problem, wiring);
        section.runs = tournament_runs(hw);
        Contender b;
        OtsContender o;
        bool ots_ran = false;
        {
            // The LAHC side runs beside the OTS side; the block's end awaits it.
            // A verbose run notes when each side returns: with a time-stamping log sink this
            // shows which side kept the race past its deadline.
            tasks::Background other([&] {
                b = run_lahc(config, problem, inputs, wiring, hw, 1.0);
                if (verbose) log_printf("[Tournament] LAHC side done\n");
            });
            try {
                o = run_ots(section, inputs, wiring);
                ots_ran = true;
            } catch (const std::exception&) {
                ots_ran = false;  // the LAHC side stands alone
            }
            if (verbose) log_printf("[Tournament] OTS side done\n");
            other.wait();
        }
        const bool ots_won =
            ots_ran && (!b.ok || ots_wins(b.summary, o.summary, o.feasible, o.overlaps));
        if (verbose) {
            log_printf(
                "[Tournament] LAHC: %zu placed (fit=%.3f), OTS: %zu placed (util=%.3f) -> %s\n",
                static_cast<std::size_t>(b.summary.placed), b.summary.score,
                static_cast<std::size_t>(o.summary.placed), o.summary.score,
                ots_won ? "OTS" : "LAHC");
        }
        if (ots_won) return Out::from_value(std::move(o.result.sheet.placements));
        if (!b.ok) return Out::from_error(tarsk::ErrorCode::OperationFailed, b.error);
        return Out::from_value(std::move(b.placements));
    }

    if (config.mode == OptimizationMode::HYBRID) {
        const HybridBudgets budgets = hybrid_budgets(config);
        if (verbose) {
            log_printf("[Hybrid] budgets: SA %.1fs, OTS %.1fs\n", budgets.annealing, budgets.ots);
        }
        const auto t0 = std::chrono::steady_clock::now();
        // The annealing phase takes its fraction of what is left of the optimizers' time, the
        // OTS phase the rest up to the same deadline.
        double annealing_limit = budgets.annealing;
        if (std::isfinite(wiring.time_left)) {
            const double f = std::isfinite(config.hybrid_sa_fraction)
                                 ? std::clamp(config.hybrid_sa_fraction, 0.0, 1.0)
                                 : 0.0;
            annealing_limit = std::min(annealing_limit, wiring.time_left * f);
        }
        Contender b = run_annealing(config, problem, inputs, wiring, annealing_limit);
        if (verbose) {
            const double dt =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            log_printf("[Hybrid] SA phase: %zu placed (fit=%.3f) in %.1fs\n",
                       static_cast<std::size_t>(b.summary.placed), b.summary.score, dt);
        }
        tarsk::optimizers::OTSConfig section = ots_section(config, problem, wiring);
        section.time_limit = budgets.ots > 0.0 ? budgets.ots : 1.0;
        section.runs = 1;
        section.initial_layout = 0;
        const auto t1 = std::chrono::steady_clock::now();
        OtsContender o = run_ots(section, inputs, wiring);
        if (verbose) {
            const double dt =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
            log_printf("[Hybrid] OTS phase: %zu placed (util=%.3f) in %.1fs\n",
                       static_cast<std::size_t>(o.summary.placed), o.summary.score, dt);
        }
        const bool ots_won = !b.ok || ots_wins(b.summary, o.summary, o.feasible, o.overlaps);
        if (ots_won && !o.overlaps) return Out::from_value(std::move(o.result.sheet.placements));
        if (!b.ok) return Out::from_error(tarsk::ErrorCode::OperationFailed, b.error);
        return Out::from_value(std::move(b.placements));
    }
    return Out::from_error(tarsk::ErrorCode::OperationFailed,
                           mode_unavailable_message(config.mode));
}

}  // namespace tarsk::nestengine
