// One tabu-search run and its multi-start entry.
#include "tarsk/optimizers/tabu_search.hpp"

#include <algorithm>
#include <memory>

#include "tarsk/optimizers/order_moves.hpp"
#include "tarsk/optimizers/shape_classes.hpp"

namespace tarsk::optimizers {

namespace {

// FNV-1a over the eight bytes of the value, lowest byte first. Shifting instead of reading memory
// makes the result independent of the machine's byte order.
std::uint64_t fnv1a64(std::uint64_t value) {
    std::uint64_t h = 14695981039346656037ull;
    for (int b = 0; b < 8; ++b) {
        h ^= (value >> (8 * b)) & 0xffu;
        h *= 1099511628211ull;
    }
    return h;
}

// Draws of one neighbourhood slot at most while they only repeat a layout already decoded in
// the iteration (or the current one).
constexpr int kMoveDraws = 8;

// Folds a whole class number in per step, not single bytes, and depends on the order of the
// entries. The search treats two sequences with equal digests as the same layout.
std::uint64_t class_digest(const std::vector<std::uint32_t>& classes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::uint32_t c : classes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

// Mixes kind, first and second in turn, with the running value feeding each step, so the position
// of a number matters and keys (i, j) and (j, i) are not hashed alike by design.
std::size_t MoveKeyHash::operator()(const MoveKey& k) const noexcept {
    std::uint64_t s = static_cast<std::uint64_t>(static_cast<std::int64_t>(k.kind));
    s ^= fnv1a64(k.first) + 0x9e3779b9ull + (s << 6) + (s >> 2);
    s ^= fnv1a64(k.second) + 0x9e3779b9ull + (s << 6) + (s >> 2);
    return static_cast<std::size_t>(s);
}

TabuSearchOptimizer::TabuSearchOptimizer(const TabuSearchConfig& config)
    : config_(config), run_(frame_settings(config)) {}

// Positions outside the order leave the chromosome unchanged.
void TabuSearchOptimizer::swap_positions(Chromosome& c, std::size_t i, std::size_t j) {
    if (i < c.order.size() && j < c.order.size()) std::swap(c.order[i], c.order[j]);
}

double TabuSearchOptimizer::evaluate(Chromosome& c, double cutoff) {
    return run_.evaluate(c, FrameRun::Fitness::UtilizationTimesPlaced, cutoff);
}

// Records the swap as the last operator even when it stands in for a failed rotation, so the
// adaptive weights credit the move that was really made. Needs at least two entries in the order,
// which generate_move ensures.
MoveKey TabuSearchOptimizer::swap_instead(Chromosome& c) {
    const auto [i, j] = draw_distinct_positions(run_.rng, c.order.size());
    swap_positions(c, i, j);
    run_.last_operator = kSwapOperator;
    return MoveKey{kSwapOperator, i, j};
}

// Makes one random neighbour of the current solution together with a key describing the move. The
// key is what the tabu list stores and looks up, so it must follow from the move alone and not
// from the resulting layout.
TabuMove TabuSearchOptimizer::generate_move(const Chromosome& current) {
    TabuMove m;
    m.chromosome.order = current.order;
    m.chromosome.rotations = current.rotations;
    Chromosome& c = m.chromosome;
    const std::size_t n = c.order.size();
    if (n <= 1) {
        // Nothing to swap: only a rotation can change; an unchanged candidate keeps key (3,0,0).
        run_.last_operator = kRotateOperator;
        m.key = MoveKey{kRotateOperator, 0, 0};
        std::size_t h = 0;
        std::uint64_t g = 0;
        if (run_.rotation_move(c, &h, &g)) m.key = MoveKey{kRotateOperator, h, g};
        return m;
    }
    const int op = run_.choose_operator(weights_);
    switch (op) {
        case kSwapOperator: {
            m.key = swap_instead(c);
            break;
        }
        case kInsertOperator: {
            const auto [i, j] = draw_distinct_positions(run_.rng, n);
            move_entry(c.order, i, j);
            m.key = MoveKey{kInsertOperator, i, j};
            break;
        }
        case kReverseOperator: {
            const std::size_t a = uniform_index(run_.rng, n);
            const std::size_t b = uniform_index(run_.rng, n);
            // Sorting the two ends gives one key for either draw order: 5 and 2 both ways reverse
            // positions 2 to 5 under the key (2, 5). The range end is exclusive, hence the + 1
            // below; equal draws change nothing.
            const std::size_t lo = std::min(a, b), hi = std::max(a, b);
            std::reverse(c.order.begin() + static_cast<std::ptrdiff_t>(lo),
                         c.order.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
            m.key = MoveKey{kReverseOperator, lo, hi};
            break;
        }
        default: {
            std::size_t h = 0;
            std::uint64_t g = 0;
            if (run_.rotation_move(c, &h, &g)) {
                m.key = MoveKey{kRotateOperator, h, g};
            } else {
                // No second rotation to choose (one angle, or a one-entry list): a swap instead.
                m.key = swap_instead(c);
            }
            break;
        }
    }
    return m;
}

// Runs one tabu search: each iteration decodes a set of neighbours and moves to the best permitted
// one, even if it is worse than the current solution. Fitness is a negated score, so lower is
// better.
TabuSearchResult TabuSearchOptimizer::optimize(const std::vector<Polygon>& parts,
                                               const std::vector<std::uint32_t>& quantities,
                                               const std::vector<double>& rotations,
                                               const Polygon& sheet,
                                               const std::vector<Polygon>* obstacles,
                                               const RunShare& share) {
    TabuSearchResult result;
    if (run_.stop_raised()) {
        // Cancelled before the start: an empty result, nothing decoded.
        result.stop_reason = kFrameStopFlag;
        return result;
    }
    tabu_.clear();
    if (!run_.setup(parts, quantities, rotations, sheet, obstacles, share)) {
        result.elapsed_ms = run_.elapsed_ms();
        return result;
    }
    // Has to follow setup, which supplies the rotated shapes. The classes let the loop recognise
    // neighbours that look identical to the decoder.
    shape_classes_ = congruent_shape_classes(run_.rotated_shapes());
    Chromosome current = run_.start_solution(quantities);
    evaluate(current);
    // Makes the layout just decoded the reference for the neighbours that follow, so it must come
    // directly after the evaluation of current.
    run_.anchor_last();
    Chromosome best = current;
    double w = best.fitness;
    std::uint64_t idle = 0;
    run_.offer_best(best);

    auto finish = [&](std::int32_t reason) {
        run_.fill_head(result, best);
        result.stop_reason = reason;
        result.adoptions = run_.adoptions();
        result.elapsed_ms = run_.elapsed_ms();
        // The weights belong to a local pointer of this call, so the member that refers to them is
        // cleared before they are destroyed.
        weights_ = nullptr;
        return result;
    };
    if (run_.deadline_passed()) return finish(kFrameStopTime);

    const std::uint64_t period = std::max<std::uint64_t>(1, config_.max_iterations / 1000);
    std::unique_ptr<AdaptiveOperatorWeights> weights;
    if (config_.adaptive_operators) {
        weights = std::make_unique<AdaptiveOperatorWeights>();
        weights->min_weight = config_.min_operator_weight;
        weights->rate = config_.adaptation_rate;
        weights_ = weights.get();
    }

    // Continues from the best layout of the other runs when it is clearly better than this
    // run's best; a fresh tabu list goes with the new region.
    const auto adopt_shared = [&] {
        Chromosome shared;
        if (!run_.adopt_shared(best, shared)) return false;
        current = std::move(shared);
        evaluate(current);
        run_.anchor_last();
        tabu_.clear();
        idle = 0;
        if (w > current.fitness) {
            best = current;
            w = best.fitness;
            run_.report(best);
        }
        return true;
    };

    for (std::uint64_t j = 0; j < config_.max_iterations; ++j) {
        if (run_.deadline_passed()) return finish(kFrameStopTime);
        if (run_.stop_raised()) return finish(kFrameStopFlag);
        result.iterations = j + 1;
        if (run_.share_checkpoint()) adopt_shared();

        bool chosen = false;
        Chromosome chosen_c;
        MoveKey chosen_key;
        DecodeState chosen_state;
        // What the decoder sees of a candidate is the shape at every position: a move that
        // swaps two copies of one part, turns a part into a rotation of the same outline or
        // repeats a neighbour already decoded in this iteration cannot change the layout, so
        // it is drawn again instead of decoded.
        order_classes(current.order, current.rotations, run_.instances, shape_classes_,
                      class_scratch_);
        seen_.clear();
        // The current solution's digest goes in first, so a move that changes nothing visible is
        // already "seen" and gets drawn again.
        seen_.insert(class_digest(class_scratch_));
        for (std::uint64_t k = 0; k < config_.neighborhood_size; ++k) {
            // A long neighbourhood must not hold up a cancel or the deadline.
            if (k > 0 && (run_.deadline_passed() || run_.stop_raised())) break;
            TabuMove m;
            bool fresh = false;
            for (int draw = 0; draw < kMoveDraws && !fresh; ++draw) {
                m = generate_move(current);
                order_classes(m.chromosome.order, m.chromosome.rotations, run_.instances,
                              shape_classes_, class_scratch_);
                fresh = seen_.insert(class_digest(class_scratch_)).second;
            }
            // After eight repeated draws the slot is given up without a decode. If all instances
            // look alike, every slot can end this way, and the iteration then counts as idle.
            if (!fresh) continue;
            // Worse than the current and the chosen one, a candidate changes nothing (best,
            // aspiration, choice, weights): its decoding may stop there.
            const double o =
                evaluate(m.chromosome, chosen ? std::max(chosen_c.fitness, current.fitness)
                                              : FrameRun::kNoCutoff);
            // Recorded before the tabu test, so an operator is credited for an improvement even if
            // the move is then refused.
            if (weights) weights->record(run_.last_operator, o < current.fitness);
            const auto it = tabu_.find(m.key);
            // An entry blocks while its expiry lies beyond the current iteration. Stored in
            // iteration 10 with a tenure of 5, it expires at 15 and blocks iterations 11 to 14.
            const bool is_tabu = it != tabu_.end() && it->second > j;
            if (is_tabu) {
                // A tabu move is still allowed if it beats the best solution of the run; beating
                // only the current one is not enough.
                if (config_.aspiration && o < w) {
                    ++result.aspirations;
                } else {
                    ++result.tabu_rejections;
                    continue;
                }
            }
            if (!chosen || o < chosen_c.fitness) {
                chosen = true;
                chosen_c = std::move(m.chromosome);
                chosen_key = m.key;
                // Must be taken before the next candidate is decoded, as it refers to the most
                // recent evaluation.
                chosen_state = run_.take_last();
            }
        }

        if (chosen) {
            const double replaced = current.fitness;
            current = std::move(chosen_c);
            run_.set_anchor(std::move(chosen_state));
            MoveKey stored = chosen_key;
            // The stored key names the move that would undo this one: an entry moved from i to j
            // returns by moving from j to i. Swaps and reversals undo themselves, so their keys
            // stay as they are.
            if (stored.kind == kInsertOperator) std::swap(stored.first, stored.second);
            tabu_[stored] = j + config_.tabu_tenure;
            if (on_tabu_store) on_tabu_store(stored);
            ++result.moves;
            if (w > current.fitness) {
                best = current;
                w = best.fitness;
                idle = 0;
                run_.report(best);
            } else {
                ++idle;
                // Two measures differ here: idle counts iterations without a new best, this
                // counter compares with the replaced solution. With best -0.9, a step from -0.7 to
                // -0.8 raises idle but not this count.
                if (!(current.fitness < replaced)) ++result.non_improving_moves;
            }
        } else {
            ++idle;
            ++result.non_improving_moves;
        }

        if (weights && adaptation_due(config_.adaptation_period, j + 1)) weights->update();
        if (j % period == 0) result.history.push_back(-w);
        // Removes only entries that the test above already treats as expired, so the cleanup
        // limits memory without changing any decision. Erasing returns the next iterator, which
        // keeps the loop valid.
        if (j % 100 == 0) {
            for (auto it = tabu_.begin(); it != tabu_.end();) {
                it = it->second <= j ? tabu_.erase(it) : std::next(it);
            }
        }
        // Returns the search to the best solution at fixed intervals, with the tabu list kept, so
        // recently blocked moves stay blocked there.
        if (config_.intensification && j > 0 && config_.intensification_interval > 0 &&
            j % config_.intensification_interval == 0) {
            current = best;
            if (on_intensification) on_intensification(j);
        }
        // A stagnating run that another run has left clearly behind continues from that run's
        // layout instead of a random kick.
        if (config_.diversification && idle >= config_.diversification_threshold &&
            !adopt_shared()) {
            for (std::uint64_t s = 0; s < config_.diversification_swaps; ++s) {
                if (current.order.size() < 2) break;
                const auto [a, b] = draw_distinct_positions(run_.rng, current.order.size());
                swap_positions(current, a, b);
            }
            // The swaps changed the order directly, so the stored fitness and placements no longer
            // belong to it and are dropped before the new decode.
            current.evaluated = false;
            current.placements.clear();
            evaluate(current);
            run_.anchor_last();
            tabu_.clear();
            // This reset comes before the stagnation test below. With diversification on, a limit
            // of 200 is therefore not reached if the threshold is 50; the limit has to be below
            // the threshold to take effect.
            idle = 0;
        }
        // The best fitness is negated back to a positive score before it is compared with the
        // target.
        if (-w >= config_.target_utilization) return finish(kFrameStopTarget);
        if (idle >= config_.stagnation_limit) return finish(kFrameStopStagnation);
    }
    return finish(kFrameStopIterations);
}

// Passes the search type and the label "Tabu search" to the shared entry template, which takes all
// the remaining arguments unchanged.
TabuSearchResult tabu_search_optimize(const std::vector<Polygon>& parts,
                                      const std::vector<std::uint32_t>& quantities,
                                      const std::vector<double>& rotations, const Polygon& sheet,
                                      const TabuSearchConfig& config,
                                      const std::vector<Polygon>* obstacles,
                                      const RunShare& share) {
    return run_frame_entry<TabuSearchOptimizer, TabuSearchResult>(
        "Tabu search", parts, quantities, rotations, sheet, config, obstacles, share);
}

}  // namespace tarsk::optimizers
