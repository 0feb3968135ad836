// One iterated-local-search run and its multi-start entry.
#include "tarsk/optimizers/iterated_local_search.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "tarsk/optimizers/order_moves.hpp"
#include "tarsk/optimizers/shape_classes.hpp"

namespace tarsk::optimizers {

namespace {

// Uniform integer in [a, b] (a <= b).
std::size_t uniform_between(std::mt19937& rng, std::size_t a, std::size_t b) {
    // The + 1 makes b reachable, since uniform_index draws below its bound.
    return a + uniform_index(rng, b - a + 1);
}

}  // namespace

ILSOptimizer::ILSOptimizer(const ILSConfig& config)
    : config_(config), run_(frame_settings(config)) {}

// Lower fitness is better: optimize negates it before comparing it with target_utilization. The
// cutoff is the fitness a candidate has to beat, so a decoding that cannot get there may end
// early.
double ILSOptimizer::evaluate(Chromosome& c, double cutoff) {
    return run_.evaluate(c, FrameRun::Fitness::UtilizationTimesPlaced, cutoff);
}

// Compares the two by classes of congruent shapes, so swapping two equal outlines counts as no
// change. The searches use it to skip a decoding. shape_classes_ must have been filled by optimize
// for the current parts.
bool ILSOptimizer::same_layout(const Chromosome& a, const Chromosome& b) const {
    return same_order_classes(a.order, a.rotations, b.order, b.rotations, run_.instances,
                              shape_classes_);
}

// Descends from start and returns the best chromosome it held. The anchor kept in run_ has to
// describe current whenever a neighbour is generated and decoded, so each replacement of current
// is paired with an anchor update.
Chromosome ILSOptimizer::local_search(Chromosome start) {
    evaluate(start);
    run_.anchor_last();
    Chromosome current = std::move(start);
    for (std::uint64_t i = 0; i < config_.local_search_steps;) {
        if (run_.deadline_passed() || run_.stop_raised()) break;
        // A local search takes a good share of the budget, so the sharing checkpoints are met
        // here: a run clearly behind the best of the other runs continues from that layout.
        if (best_ != nullptr && run_.share_checkpoint()) {
            Chromosome shared;
            if (run_.adopt_shared(*best_, shared)) {
                evaluate(shared);
                run_.anchor_last();
                current = std::move(shared);
            }
        }
        ++steps_;
        // Mode 0 takes the first improving neighbour at once. The other modes sample up to ten
        // neighbours of the same current and move to the best of them. Either way one pass counts
        // as a single step.
        if (config_.local_search_mode == 0) {
            Chromosome nb = run_.generate_neighbor(current, weights_);
            const bool better =
                !same_layout(nb, current) && evaluate(nb, current.fitness) < current.fitness;
            if (weights_ != nullptr) weights_->record(run_.last_operator, better);
            if (better) {
                current = std::move(nb);
                // Must follow the evaluation of the accepted neighbour directly, as another
                // evaluation in between would replace the last decoding.
                run_.anchor_last();
            }
        } else {
            Chromosome step_best = current;
            bool improved = false;
            DecodeState step_state;
            for (int t = 0; t < 10; ++t) {
                // The t > 0 test guarantees at least one neighbour per step, as the outer loop has
                // just checked the clock.
                if (t > 0 && (run_.deadline_passed() || run_.stop_raised())) break;
                Chromosome nb = run_.generate_neighbor(current, weights_);
                // Current's layout cannot beat the step best (current or better).
                const bool better = !same_layout(nb, current) &&
                                    evaluate(nb, step_best.fitness) < step_best.fitness;
                if (weights_ != nullptr) weights_->record(run_.last_operator, better);
                if (better) {
                    step_best = std::move(nb);
                    // Later samples overwrite the last decoding, so the state of the step best is
                    // taken out now and becomes the anchor after the loop.
                    step_state = run_.take_last();
                    improved = true;
                }
            }
            // Ten samples without a gain end the descent, even when local_search_steps is not used
            // up.
            if (!improved) break;
            current = std::move(step_best);
            run_.set_anchor(std::move(step_state));
        }
        ++i;
        if (weights_ != nullptr && adaptation_due(config_.adaptation_period, i)) {
            weights_->update();
        }
    }
    return current;
}

// Swaps two neighbouring blocks at three random cuts. The first element stays in place, as cuts
// start at 1. With order 0 1 2 3 4 5 and cuts 1, 3, 4 the result is 0 3 1 2 4 5.
void ILSOptimizer::perturb_segment_exchange(std::vector<std::uint32_t>& order) {
    const std::size_t n = order.size();
    if (n < 4) return;
    // Four elements have only three inner cut points, too few for a varied choice, so a tail of
    // three or two elements is reversed instead.
    if (n == 4) {
        const std::size_t k = uniform_between(run_.rng, 0, 1);
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(k + 1), order.end());
        return;
    }
    std::size_t c[3];
    for (int t = 0; t < 3; ++t) {
        // Three distinct points of [1, n-1]; n >= 5 leaves at least four to choose from, and a
        // repeat is resolved by stepping to the next free point instead of drawing forever.
        std::size_t v = uniform_between(run_.rng, 1, n - 1);
        for (int guard = 0; guard < 64; ++guard) {
            bool clash = false;
            for (int u = 0; u < t; ++u) clash = clash || c[u] == v;
            if (!clash) break;
            // The step wraps from n-1 back to 1, so it visits each cut point in turn. At most two
            // are taken, hence the remaining tries are enough to find a free one.
            v = guard < 32 ? uniform_between(run_.rng, 1, n - 1) : (v % (n - 1)) + 1;
        }
        c[t] = v;
    }
    std::sort(c, c + 3);
    // Blocks [c1, c2) and [c2, c3) change places.
    std::rotate(order.begin() + static_cast<std::ptrdiff_t>(c[0]),
                order.begin() + static_cast<std::ptrdiff_t>(c[1]),
                order.begin() + static_cast<std::ptrdiff_t>(c[2]));
}

void ILSOptimizer::perturb_segment_reversal(std::vector<std::uint32_t>& order) {
    const std::size_t n = order.size();
    if (n < 2) return;
    const std::uint64_t strength = config_.perturbation_strength;
    // The length is held in [2, n]: a strength of 0 or 1 still reverses a pair, and a large one
    // reverses the whole order.
    const std::size_t len =
        static_cast<std::size_t>(std::max<std::uint64_t>(2, std::min<std::uint64_t>(n, strength)));
    const std::size_t start = uniform_between(run_.rng, 0, n - len);
    std::reverse(order.begin() + static_cast<std::ptrdiff_t>(start),
                 order.begin() + static_cast<std::ptrdiff_t>(start + len));
}

// Cuts out a block of at most half the order and puts it back elsewhere.
void ILSOptimizer::perturb_segment_move(std::vector<std::uint32_t>& order) {
    const std::size_t n = order.size();
    if (n < 3) return;
    const std::size_t m =
        static_cast<std::size_t>(std::min<std::uint64_t>(config_.perturbation_strength, n / 2));
    const std::size_t len = uniform_between(run_.rng, 1, std::max<std::size_t>(1, m));
    const std::size_t s = uniform_between(run_.rng, 0, n - len);
    // t is a position in the order after the block is removed, which has n - len elements, so n -
    // len means the end. From 0 1 2 3 4 with s = 1, len = 2 and t = 0 comes 1 2 0 3 4.
    const std::size_t t = uniform_between(run_.rng, 0, n - len);
    if (s == t) return;
    std::vector<std::uint32_t> block(order.begin() + static_cast<std::ptrdiff_t>(s),
                                     order.begin() + static_cast<std::ptrdiff_t>(s + len));
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(s),
                order.begin() + static_cast<std::ptrdiff_t>(s + len));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(t), block.begin(), block.end());
}

void ILSOptimizer::perturb_random_swaps(std::vector<std::uint32_t>& order) {
    const std::size_t n = order.size();
    if (n < 2) return;
    // Between 1 and n/2 swaps. They are drawn independently, so a later one may touch or undo an
    // earlier one.
    const std::uint64_t k =
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(n / 2, config_.perturbation_strength));
    for (std::uint64_t t = 0; t < k; ++t) {
        const auto [a, b] = draw_distinct_positions(run_.rng, n);
        std::swap(order[a], order[b]);
    }
}

Chromosome ILSOptimizer::perturb(const Chromosome& current) {
    // Only order and rotations are copied, so the fitness and placements of current are not
    // carried over to a changed order. Rotations belong to instances, which is why the order can
    // be shuffled without touching them.
    Chromosome c;
    c.order = current.order;
    c.rotations = current.rotations;
    switch (config_.perturbation) {
        case 0:
            perturb_segment_exchange(c.order);
            break;
        case 1:
            perturb_segment_reversal(c.order);
            break;
        case 2:
            perturb_segment_move(c.order);
            break;
        case 3:
            perturb_random_swaps(c.order);
            break;
        // An unknown code leaves the order as it is, though the rotation move below may still
        // apply.
        default:
            break;
    }
    if (run_.rotation_count > 1 && uniform_unit(run_.rng) < config_.rotate_weight) {
        run_.rotation_move(c);
    }
    return c;
}

// delta is candidate minus current, so a negative value is an improvement. A NaN delta is rejected
// in each mode.
bool ILSOptimizer::accepts(double delta) {
    switch (config_.acceptance) {
        case 0:
            return delta < 0.0;
        case 1:
            return delta <= 0.0;
        case 2:
            if (delta <= 0.0) return true;
            // Worse candidates pass with a probability that falls with the loss, at a fixed
            // temperature of 0.1: a delta of 0.05 passes with exp(-0.5), about 61 percent.
            return std::exp(-delta / 0.1) > uniform_unit(run_.rng);
        default:
            return false;
    }
}

ILSResult ILSOptimizer::optimize(const std::vector<Polygon>& parts,
                                 const std::vector<std::uint32_t>& quantities,
                                 const std::vector<double>& rotations, const Polygon& sheet,
                                 const std::vector<Polygon>* obstacles, const RunShare& share) {
    ILSResult result;
    if (!run_.setup(parts, quantities, rotations, sheet, obstacles, share)) {
        result.elapsed_ms = run_.elapsed_ms();
        return result;
    }
    shape_classes_ = congruent_shape_classes(run_.rotated_shapes());
    std::unique_ptr<AdaptiveOperatorWeights> weights;
    if (config_.adaptive_operators) {
        weights = std::make_unique<AdaptiveOperatorWeights>();
        weights->min_weight = config_.min_operator_weight;
        weights->rate = config_.adaptation_rate;
        // weights_ borrows from the local unique_ptr, and best_ below points at a local too.
        // finish clears both before these locals go out of scope, so a return after this point has
        // to go through finish.
        weights_ = weights.get();
    }
    steps_ = 0;
    Chromosome current = local_search(run_.start_solution(quantities));
    Chromosome best = current;
    result.history.push_back(-best.fitness);
    run_.offer_best(best);
    best_ = &best;

    auto finish = [&](std::int32_t reason) {
        run_.fill_head(result, best);
        result.stop_reason = reason;
        result.total_steps = steps_;
        result.adoptions = run_.adoptions();
        weights_ = nullptr;
        best_ = nullptr;
        result.elapsed_ms = run_.elapsed_ms();
        return result;
    };
    if (run_.deadline_passed()) return finish(kFrameStopTime);
    if (-best.fitness >= config_.target_utilization) return finish(kFrameStopTarget);
    if (config_.max_iterations == 0) return finish(kFrameStopIterations);

    // Counts rounds in a row without a new best. Accepting a worse or equal candidate does not
    // reset it.
    std::uint64_t stagnation = 0;
    for (std::uint64_t j = 1;; ++j) {
        if (run_.deadline_passed()) return finish(kFrameStopTime);
        if (run_.stop_raised()) return finish(kFrameStopFlag);
        result.iterations = j;
        Chromosome cand = local_search(perturb(current));
        ++result.local_searches;
        // current may get worse here under acceptance 2, while best is a separate copy and changes
        // only on a strict gain. cand must not be read after the move.
        if (accepts(cand.fitness - current.fitness)) current = std::move(cand);
        if (current.fitness < best.fitness) {
            best = current;
            ++result.improvements;
            // Holds one entry for the first descent and one per improvement, negated so that the
            // values rise.
            result.history.push_back(-best.fitness);
            run_.report(best);
            stagnation = 0;
        } else {
            ++stagnation;
            ++result.non_improving;
        }
        if (-best.fitness >= config_.target_utilization) return finish(kFrameStopTarget);
        if (stagnation >= config_.max_no_improvement) return finish(kFrameStopStagnation);
        if (j >= config_.max_iterations) return finish(kFrameStopIterations);
    }
}

ILSResult ils_optimize(const std::vector<Polygon>& parts,
                       const std::vector<std::uint32_t>& quantities,
                       const std::vector<double>& rotations, const Polygon& sheet,
                       const ILSConfig& config, const std::vector<Polygon>* obstacles,
                       const RunShare& share) {
    return run_frame_entry<ILSOptimizer, ILSResult>("ILS", parts, quantities, rotations, sheet,
                                                    config, obstacles, share);
}

}  // namespace tarsk::optimizers
