// One memetic run and its multi-start entry.
#include "tarsk/optimizers/memetic.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "tarsk/optimizers/order_moves.hpp"
#include "tarsk/optimizers/shape_classes.hpp"

namespace tarsk::optimizers {

namespace {

// Redraws of the second parent before it is taken as the member after the first.
constexpr int kParentRedraws = 16;
// A hostile population size cannot allocate without bound.
constexpr std::uint64_t kMaxPopulation = 65536;

}  // namespace

MemeticOptimizer::MemeticOptimizer(const MemeticConfig& config)
    : config_(config), run_(frame_settings(config)) {
    // Applied once here, so the reserve calls in optimize work with a bounded size.
    config_.population_size = std::min(config_.population_size, kMaxPopulation);
}

// Number of generations between two history entries: 2500 generations give 2, and fewer than 1000
// give 1, an entry per generation.
std::uint64_t MemeticOptimizer::history_interval(std::uint64_t generations) {
    return std::max<std::uint64_t>(1, generations / 1000);
}

double MemeticOptimizer::evaluate(Chromosome& c, double cutoff) {
    return run_.evaluate(c, FrameRun::Fitness::Utilization, cutoff);
}

// Builds a uniformly shuffled order with a random rotation for each instance.
Chromosome MemeticOptimizer::random_individual() {
    Chromosome c;
    const std::size_t n = run_.instance_count();
    c.order.resize(n);
    for (std::size_t i = 0; i < n; ++i) c.order[i] = static_cast<std::uint32_t>(i);
    for (std::size_t i = n; i > 1; --i) {
        // The draw is below i, so an element may stay where it is. Excluding that case would make
        // the shuffle uneven.
        const std::size_t j = uniform_index(run_.rng, i);
        std::swap(c.order[i - 1], c.order[j]);
    }
    c.rotations.assign(n, 0);
    if (run_.rotation_count > 1) {
        for (std::size_t i = 0; i < n; ++i) {
            // A null list means the instance may take any of the rotations. Otherwise the draw
            // picks an entry of its list, which holds rotation indices.
            const auto* list = run_.allowed_for_instance(i);
            c.rotations[i] = list != nullptr ? (*list)[uniform_index(run_.rng, list->size())]
                                             : uniform_index(run_.rng, run_.rotation_count);
        }
    }
    return c;
}

std::size_t MemeticOptimizer::select_parent(const std::vector<Chromosome>& population) {
    const std::size_t n = population.size();
    // 0 is no valid index in this case, so optimize checks for an empty population before it
    // selects.
    if (n == 0) return 0;
    switch (config_.selection) {
        case 0: {
            std::size_t best = 0;
            // Draws with replacement, and the first draw replaces the initial 0 whatever its
            // fitness. A size of 0 answers member 0, the fittest one, because optimize sorts
            // before selecting.
            for (std::uint64_t t = 0; t < config_.tournament_size; ++t) {
                const std::size_t i = uniform_index(run_.rng, n);
                if (t == 0 || population[i].fitness < population[best].fitness) best = i;
            }
            return best;
        }
        case 1: {
            double total = 0.0;
            // Fitness is lower for better members, so 1 - fitness gives them the larger slice:
            // -0.8 gets 1.8 and -0.5 gets 1.5.
            for (const Chromosome& c : population) total += 1.0 - c.fitness;
            const double u = uniform_unit(run_.rng) * total;
            double cumulative = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                cumulative += 1.0 - population[i].fitness;
                if (cumulative >= u) return i;
            }
            // Reached only when rounding or an unusual fitness keeps the sum below u.
            return n - 1;
        }
        default: {
            // Linear ranking over the order of ascending fitness (stable for equal fitness).
            std::vector<std::size_t> rank(n);
            for (std::size_t i = 0; i < n; ++i) rank[i] = i;
            std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) {
                return population[a].fitness < population[b].fitness;
            });
            const double nn = static_cast<double>(n);
            // The weights n, n-1, ..., 1 add up to n(n+1)/2. For n = 3 they are 3, 2, 1 with total
            // 6, and u = 3.5 picks the second best, since 3 < 3.5 <= 5.
            const double u = uniform_unit(run_.rng) * nn * (nn + 1.0) / 2.0;
            double cumulative = 0.0;
            for (std::size_t r = 0; r < n; ++r) {
                cumulative += nn - static_cast<double>(r);
                if (cumulative >= u) return rank[r];
            }
            return rank[n - 1];
        }
    }
}

// Picks two different members whenever the population has at least two. With a single member both
// indices are the same.
std::pair<std::size_t, std::size_t> MemeticOptimizer::select_parents(
    const std::vector<Chromosome>& population) {
    const std::size_t p1 = select_parent(population);
    std::size_t p2 = select_parent(population);
    if (population.size() >= 2) {
        // A selection that always answers the same member (a tournament of size 0, a dominant
        // member) would redraw forever: after a few tries the next member is taken.
        for (int t = 0; t < kParentRedraws && p2 == p1; ++t) p2 = select_parent(population);
        if (p2 == p1) p2 = (p1 + 1) % population.size();
    }
    return {p1, p2};
}

// Orders two positions into an inclusive segment and widens a single point to two positions when n
// allows it. For n = 5, (2, 2) becomes {2, 3}, while (4, 4) cannot grow to the right and becomes
// {3, 4}.
std::pair<std::size_t, std::size_t> MemeticOptimizer::cut_points(std::size_t a, std::size_t b,
                                                                 std::size_t n) {
    std::size_t c1 = std::min(a, b), c2 = std::max(a, b);
    if (c1 == c2) {
        c2 = std::min(n - 1, c2 + 1);
        if (c1 == c2 && c1 > 0) c1 = c1 - 1;
    }
    return {c1, c2};
}

// Keeps the segment [c1, c2] of a and fills the other positions with the missing instances in the
// order of b, starting after c2 and wrapping round. With a = 0 1 2 3 4, b = 4 3 2 1 0 and the
// segment [1, 2], the child is 3 1 2 0 4.
Chromosome MemeticOptimizer::order_crossover(const Chromosome& a, const Chromosome& b,
                                             std::size_t c1, std::size_t c2) {
    const std::size_t n = a.order.size();
    Chromosome child;
    child.order.assign(n, 0);
    child.rotations = a.rotations;
    // Parents of different length or a bad segment yield a plain copy of a's order and rotations.
    if (n == 0 || b.order.size() != n || c1 > c2 || c2 >= n) {
        child.order = a.order;
        return child;
    }
    std::vector<char> used(n, 0);
    for (std::size_t i = c1; i <= c2; ++i) {
        const std::uint32_t v = a.order[i];
        child.order[i] = v;
        if (v < n) used[v] = 1;
    }
    std::size_t write = (c2 + 1) % n;
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t v = b.order[(c2 + 1 + k) % n];
        // Skipping used values keeps the child a permutation. For permutations a and b, exactly as
        // many values remain as there are free positions, so write never reaches the copied
        // segment.
        if (v >= n || used[v]) continue;
        used[v] = 1;
        child.order[write] = v;
        if (v < child.rotations.size() && v < b.rotations.size()) {
            // An instance placed by b's order also takes b's rotation, while those in the segment
            // keep a's.
            child.rotations[v] = b.rotations[v];
        }
        write = (write + 1) % n;
    }
    return child;
}

std::pair<Chromosome, Chromosome> MemeticOptimizer::crossover(const Chromosome& p1,
                                                              const Chromosome& p2) {
    const std::size_t n = p1.order.size();
    if (n < 2 || p2.order.size() != n) return {p1, p2};
    const std::size_t a = uniform_index(run_.rng, n);
    const std::size_t b = uniform_index(run_.rng, n);
    const auto [c1, c2] = cut_points(a, b, n);
    // Both children use the same cuts with the parents' roles exchanged.
    return {order_crossover(p1, p2, c1, c2), order_crossover(p2, p1, c1, c2)};
}

void MemeticOptimizer::mutate(Chromosome& c) {
    // The stored result belongs to the unchanged order, so it is dropped before the operator runs.
    // The operator is a static choice, and mutations are not recorded in the adaptive weights.
    c.evaluated = false;
    c.placements.clear();
    run_.apply_operator(run_.choose_static_operator(), c);
}

Chromosome MemeticOptimizer::neighbor(const Chromosome& current) {
    return run_.generate_neighbor(current, weights_);
}

// First improvement descent. Returns the final chromosome together with the number of neighbours
// tried, including those skipped as equivalent.
std::pair<Chromosome, std::uint64_t> MemeticOptimizer::local_search(Chromosome start) {
    evaluate(start);
    run_.anchor_last();
    Chromosome current = std::move(start);
    std::uint64_t steps = 0;
    for (std::uint64_t i = 0; i < config_.local_search_steps;) {
        if (run_.deadline_passed() || run_.stop_raised()) break;
        ++steps;
        Chromosome nb = neighbor(current);
        // A neighbour that places the same outlines as current cannot beat it.
        const bool better =
            !same_order_classes(nb.order, nb.rotations, current.order, current.rotations,
                                run_.instances, shape_classes_) &&
            evaluate(nb, current.fitness) < current.fitness;
        if (better) {
            current = std::move(nb);
            // The anchor follows current, and the last decoding is still that of the accepted
            // neighbour at this point.
            run_.anchor_last();
        }
        // Counted before the adaptation check, so the check sees completed steps.
        ++i;
        if (weights_ != nullptr) {
            weights_->record(run_.last_operator, better);
            if (adaptation_due(config_.adaptation_period, i)) weights_->update();
        }
    }
    return {std::move(current), steps};
}

MemeticResult MemeticOptimizer::optimize(const std::vector<Polygon>& parts,
                                         const std::vector<std::uint32_t>& quantities,
                                         const std::vector<double>& rotations, const Polygon& sheet,
                                         const std::vector<Polygon>* obstacles,
                                         const RunShare& share) {
    MemeticResult result;
    if (!run_.setup(parts, quantities, rotations, sheet, obstacles, share)) return result;
    shape_classes_ = congruent_shape_classes(run_.rotated_shapes());
    std::unique_ptr<AdaptiveOperatorWeights> weights;
    if (config_.adaptive_operators) {
        weights = std::make_unique<AdaptiveOperatorWeights>();
        weights->min_weight = config_.min_operator_weight;
        weights->rate = config_.adaptation_rate;
        // Borrowed from the local unique_ptr. finish sets weights_ back to null before the owner
        // is destroyed.
        weights_ = weights.get();
    }
    const std::size_t size = static_cast<std::size_t>(config_.population_size);
    std::vector<Chromosome> population;
    population.reserve(size);
    const std::size_t n = run_.instance_count();
    {
        // The constructed start enters before the clock is checked, so the population has at least
        // one member and front() below is valid even when time has already run out.
        Chromosome start = run_.start_solution(quantities);
        evaluate(start);
        population.push_back(std::move(start));
    }
    while (population.size() < size) {
        if (run_.deadline_passed() || run_.stop_raised()) break;
        Chromosome c = random_individual();
        evaluate(c);
        population.push_back(std::move(c));
    }
    Chromosome best = population.front();
    for (const Chromosome& c : population) {
        if (c.fitness < best.fitness) best = c;
    }
    run_.offer_best(best);
    std::uint64_t stagnation = 0;
    result.evaluations = population.size();
    const std::uint64_t interval = history_interval(config_.generations);
    (void)n;

    auto finish = [&](std::int32_t reason) {
        run_.fill_head(result, best);
        result.stop_reason = reason;
        result.adoptions = run_.adoptions();
        weights_ = nullptr;
        result.elapsed_ms = run_.elapsed_ms();
        return result;
    };
    if (run_.deadline_passed()) return finish(kFrameStopTime);

    for (std::uint64_t g = 0; g < config_.generations; ++g) {
        if (run_.deadline_passed()) return finish(kFrameStopTime);
        if (run_.stop_raised()) return finish(kFrameStopFlag);
        result.generations_run = g + 1;
        // Sorting puts the elite in front and the fittest member at index 0. Being stable, it
        // keeps members of equal fitness in their earlier order.
        std::stable_sort(
            population.begin(), population.end(),
            [](const Chromosome& a, const Chromosome& b) { return a.fitness < b.fitness; });
        std::vector<Chromosome> next;
        next.reserve(size);
        // Limited by the actual population, which may be smaller than size when time ran out while
        // it was being filled.
        const std::size_t elite = static_cast<std::size_t>(
            std::min<std::uint64_t>(config_.elite_count, population.size()));
        for (std::size_t i = 0; i < elite; ++i) next.push_back(population[i]);

        auto improve_and_add = [&](Chromosome child) {
            // A generation takes a good share of the budget, so the sharing checkpoints are met
            // child by child: a run clearly behind the best of the other runs takes that layout
            // in place of this child, and elitism keeps it from then on.
            if (run_.share_checkpoint()) {
                Chromosome shared;
                if (run_.adopt_shared(best, shared)) child = std::move(shared);
            }
            if (uniform_unit(run_.rng) < config_.local_search_rate) {
                // Evaluated before the descent so that f0 is the child's own fitness, against
                // which the gain is counted.
                const double f0 = evaluate(child);
                auto [improved, steps] = local_search(std::move(child));
                result.total_steps += steps;
                result.evaluations += 1 + steps;
                if (f0 > improved.fitness) ++result.local_search_improvements;
                next.push_back(std::move(improved));
            } else {
                evaluate(child);
                ++result.evaluations;
                next.push_back(std::move(child));
            }
        };
        while (next.size() < size) {
            if (run_.deadline_passed() || run_.stop_raised()) break;
            if (population.empty()) break;
            const auto [i1, i2] = select_parents(population);
            Chromosome c1, c2;
            if (uniform_unit(run_.rng) < config_.crossover_rate) {
                std::tie(c1, c2) = crossover(population[i1], population[i2]);
            } else {
                c1 = population[i1];
                c2 = population[i2];
                // The copies carry their parents' results, which are cleared so that they count as
                // new children.
                c1.evaluated = c2.evaluated = false;
                c1.placements.clear();
                c2.placements.clear();
            }
            if (uniform_unit(run_.rng) < config_.mutation_rate) mutate(c1);
            if (uniform_unit(run_.rng) < config_.mutation_rate) mutate(c2);
            improve_and_add(std::move(c1));
            // When one place is left, for example with size 10 and an elite of 1, the second child
            // of the last pair is dropped.
            if (next.size() < size) improve_and_add(std::move(c2));
        }
        population = std::move(next);
        // best is its own copy, so it survives the replacement of the population even with an
        // elite_count of 0. Each gain found in this scan is reported at once.
        for (const Chromosome& c : population) {
            if (c.fitness < best.fitness) {
                best = c;
                stagnation = 0;
                run_.report(best);
            }
        }
        ++stagnation;
        // Samples generations 0, interval, 2 * interval and so on. The value is the best so far,
        // not the best of the generation.
        if (g % interval == 0) result.history.push_back(-best.fitness);
        if (-best.fitness >= config_.target_utilization) return finish(kFrameStopTarget);
        if (run_.deadline_passed()) return finish(kFrameStopTime);
        if (stagnation >= config_.max_stagnation) return finish(kFrameStopStagnation);
    }
    return finish(kFrameStopIterations);
}

MemeticResult memetic_optimize(const std::vector<Polygon>& parts,
                               const std::vector<std::uint32_t>& quantities,
                               const std::vector<double>& rotations, const Polygon& sheet,
                               const MemeticConfig& config, const std::vector<Polygon>* obstacles,
                               const RunShare& share) {
    return run_frame_entry<MemeticOptimizer, MemeticResult>("Memetic", parts, quantities, rotations,
                                                            sheet, config, obstacles, share);
}

}  // namespace tarsk::optimizers
