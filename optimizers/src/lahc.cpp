// One late-acceptance run and its multi-start entry.
#include "tarsk/optimizers/lahc.hpp"

#include <algorithm>
#include <memory>

namespace tarsk::optimizers {

LAHCOptimizer::LAHCOptimizer(const LAHCConfig& config)
    : config_(config), run_(frame_settings(config)) {}

// Lower is better here as well. The cutoff lets the decoding of a candidate stop once it is
// certain to be rejected.
double LAHCOptimizer::evaluate(Chromosome& c, double cutoff) {
    return run_.evaluate(c, FrameRun::Fitness::Utilization, cutoff);
}

LAHCResult LAHCOptimizer::optimize(const std::vector<Polygon>& parts,
                                   const std::vector<std::uint32_t>& quantities,
                                   const std::vector<double>& rotations, const Polygon& sheet,
                                   const std::vector<Polygon>* obstacles, const RunShare& share) {
    LAHCResult result;
    // A failed setup returns a result with only the elapsed time filled in.
    if (!run_.setup(parts, quantities, rotations, sheet, obstacles, share)) {
        result.elapsed_ms = run_.elapsed_ms();
        return result;
    }
    Chromosome current = run_.start_solution(quantities);
    evaluate(current);
    run_.anchor_last();
    Chromosome best = current;
    std::uint64_t idle = 0;
    run_.offer_best(best);

    auto finish = [&](std::int32_t reason) {
        run_.fill_head(result, best);
        result.idle_iterations = idle;
        result.adoptions = run_.adoptions();
        result.stop_reason = reason;
        result.elapsed_ms = run_.elapsed_ms();
        return result;
    };

    if (run_.deadline_passed()) return finish(kFrameStopTime);
    if (run_.stop_raised()) return finish(kFrameStopFlag);

    // A hostile length cannot allocate without bound: past 2^20 entries the list wraps sooner,
    // which only makes the acceptance a little stricter.
    const std::uint64_t nominal_length = std::max<std::uint64_t>(1, config_.history_length);
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(nominal_length, 1u << 20));
    // Starting each slot at the first fitness means that, until the list has gone round once,
    // candidates are compared with the start or with current.
    std::vector<double> fitness_list(length, current.fitness);
    // Thins the history: 5000 iterations give a period of 5 and 1000 entries. From 1000 iterations
    // up, the count stays below 2000.
    const std::uint64_t period = std::max<std::uint64_t>(1, config_.max_iterations / 1000);
    std::unique_ptr<AdaptiveOperatorWeights> weights;
    if (config_.adaptive_operators) {
        weights = std::make_unique<AdaptiveOperatorWeights>();
        weights->min_weight = config_.min_operator_weight;
        weights->rate = config_.adaptation_rate;
    }

    for (std::uint64_t c = 0; c < config_.max_iterations; ++c) {
        if (run_.deadline_passed()) return finish(kFrameStopTime);
        if (run_.stop_raised()) return finish(kFrameStopFlag);
        result.iterations = c + 1;
        // At a checkpoint a run clearly behind the best of the other runs continues from it,
        // its history as if it had always been there.
        if (run_.share_checkpoint()) {
            Chromosome shared;
            if (run_.adopt_shared(best, shared)) {
                current = std::move(shared);
                // The fitness has to be known before it fills the list and is compared with best,
                // and the anchor has to match the new current before the next neighbour is
                // generated.
                evaluate(current);
                run_.anchor_last();
                std::fill(fitness_list.begin(), fitness_list.end(), current.fitness);
                idle = 0;
                if (best.fitness > current.fitness) {
                    best = current;
                    run_.report(best);
                }
            }
        }

        Chromosome cand = run_.generate_neighbor(current, weights.get());
        // The slot holds the fitness that was current length iterations ago. With length 3,
        // iteration 4 reads slot 1, written in iteration 1.
        const std::size_t slot = static_cast<std::size_t>(c % length);
        const double h = fitness_list[slot];
        // Rejected once it is worse than both: its decoding may stop there.
        const double f = evaluate(cand, std::max(h, current.fitness));
        // With h = -0.70 and current = -0.75, a candidate at -0.72 is accepted although it is
        // worse than current, since it still beats the older value. The second test lets a gain
        // over current pass even when h is stricter.
        const bool accept = f <= h || f < current.fitness;
        // Stores the fitness from before this step. Moving the line below the acceptance would
        // record the candidate instead and shorten the delay by one iteration.
        fitness_list[slot] = current.fitness;
        if (accept) {
            ++result.accepted;
            current = std::move(cand);
            run_.anchor_last();
            if (best.fitness > current.fitness) {
                best = current;
                idle = 0;
                run_.report(best);
            } else {
                // An accepted move that sets no new best still counts as idle.
                ++idle;
            }
        } else {
            ++idle;
        }
        if (weights) {
            // Success here means accepted, not improved, so an operator also earns credit for a
            // worse move that passed the late test.
            weights->record(run_.last_operator, accept);
            if (adaptation_due(config_.adaptation_period, c + 1)) weights->update();
        }
        if (c % period == 0) result.history.push_back(-best.fitness);
        // Fitness is the negated utilization, so the sign is turned back for the comparison.
        if (-best.fitness >= config_.target_utilization) return finish(kFrameStopTarget);
        if (run_.deadline_passed()) return finish(kFrameStopTime);
        if (idle >= config_.stagnation_limit && config_.stagnation_limit < nominal_length) {
            return finish(kFrameStopStagnation);
        }
    }
    return finish(kFrameStopIterations);
}

LAHCResult lahc_optimize(const std::vector<Polygon>& parts,
                         const std::vector<std::uint32_t>& quantities,
                         const std::vector<double>& rotations, const Polygon& sheet,
                         const LAHCConfig& config, const std::vector<Polygon>* obstacles,
                         const RunShare& share) {
    return run_frame_entry<LAHCOptimizer, LAHCResult>("LAHC", parts, quantities, rotations, sheet,
                                                      config, obstacles, share);
}

}  // namespace tarsk::optimizers
