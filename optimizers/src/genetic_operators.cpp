// Selection, crossover, mutation and random chromosomes of the genetic optimizer.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/order_moves.hpp"
#include "tarsk/optimizers/random.hpp"
#include "tarsk/optimizers/rotated_shapes.hpp"

namespace tarsk::optimizers {

namespace {

using Order = std::vector<std::uint32_t>;
// Marks a free position in a child; instance values lie below the order length, so they do not
// collide with it.
constexpr std::uint32_t kEmpty = std::numeric_limits<std::uint32_t>::max();

// A tournament of more contestants than this picks the best of the population almost surely
// anyway; the cap keeps a hostile size from stalling the generation loop.
constexpr std::uint64_t kMaxTournament = 4096;

// Writes `value` at the first free position from `cursor` on (cyclically). The caller writes at
// most as many values as there are free positions, so a free one always exists.
void fill_next(Order& child, std::size_t& cursor, std::uint32_t value) {
    const std::size_t m = child.size();
    for (std::size_t step = 0; step < m && child[cursor] != kEmpty; ++step) {
        cursor = (cursor + 1) % m;
    }
    child[cursor] = value;
}

}  // namespace

// Order crossover: each child keeps one parent's cut lo .. hi in place and takes the remaining
// values in the cyclic order the other parent holds them after the cut. Both orders must be
// permutations of 0 .. m-1 with lo <= hi < m, since values index the flags. With a = {0, 1, 2, 3,
// 4}, b = {4, 3, 2, 1, 0} and the cut 1 .. 2, c1 keeps 1 and 2, then receives 0, 4, 3 at positions
// 3, 4, 0, giving {3, 1, 2, 0, 4}.
std::pair<Order, Order> order_crossover_orders(const Order& a, const Order& b, std::size_t lo,
                                               std::size_t hi) {
    const std::size_t m = a.size();
    if (m < 2) return {a, b};
    Order c1(m, kEmpty), c2(m, kEmpty);
    std::vector<bool> in1(m, false), in2(m, false);
    for (std::size_t i = lo; i <= hi; ++i) {
        c1[i] = a[i];
        in1[a[i]] = true;
        c2[i] = b[i];
        in2[b[i]] = true;
    }
    std::size_t cur1 = (hi + 1) % m, cur2 = (hi + 1) % m;
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t c = (hi + 1 + i) % m;
        if (!in1[b[c]]) {
            fill_next(c1, cur1, b[c]);
            in1[b[c]] = true;
        }
        if (!in2[a[c]]) {
            fill_next(c2, cur2, a[c]);
            in2[a[c]] = true;
        }
    }
    return {std::move(c1), std::move(c2)};
}

namespace {

// Fills the positions of `child` outside lo .. hi from `parent`, following `map` out of the
// mapped range; a value without a mapping (or a chain longer than the order) takes the smallest
// unused value.
void pmx_fill(Order& child, const Order& parent,
              const std::unordered_map<std::uint32_t, std::uint32_t>& map, std::size_t lo,
              std::size_t hi) {
    const std::size_t m = child.size();
    // in_range stays fixed to the values of the cut and drives the mapping; placed grows with each
    // write and serves the fallback.
    std::vector<bool> in_range(m, false), placed(m, false);
    for (std::size_t i = lo; i <= hi; ++i) {
        in_range[child[i]] = true;
        placed[child[i]] = true;
    }
    // Values are never released from placed, so this index can move forward without looking back.
    std::size_t smallest_free = 0;
    auto take_smallest = [&]() -> std::uint32_t {
        while (smallest_free < m && placed[smallest_free]) ++smallest_free;
        return static_cast<std::uint32_t>(smallest_free < m ? smallest_free : 0);
    };
    for (std::size_t j = 0; j < m; ++j) {
        if (j >= lo && j <= hi) continue;
        std::uint32_t v = parent[j];
        // A mapped value may itself lie in the cut, so the chain is followed until it leaves. With
        // cut values 1 and 2 and the map 1 to 0, 2 to 1, the value 2 goes to 1 and then to 0.
        for (std::size_t steps = 0; in_range[v]; ++steps) {
            const auto it = map.find(v);
            if (it == map.end() || steps > m) {
                v = take_smallest();
                break;
            }
            v = it->second;
        }
        child[j] = v;
        placed[v] = true;
    }
}

}  // namespace

// Partially mapped crossover: the children swap their cuts and keep their own parent's values
// elsewhere, except those that came in with the cut. map1 leads from a value that entered c1 to
// the one it displaced, map2 does the same for c2. For a = {0, 1, 2, 3}, b = {1, 2, 3, 0} and the
// cut 0 .. 1, c1 becomes {1, 2, 0, 3}. Needs permutations of equal length and lo <= hi < m.
std::pair<Order, Order> pmx_crossover_orders(const Order& a, const Order& b, std::size_t lo,
                                             std::size_t hi) {
    const std::size_t m = a.size();
    if (m < 2) return {a, b};
    Order c1 = a, c2 = b;
    std::unordered_map<std::uint32_t, std::uint32_t> map1, map2;
    for (std::size_t i = lo; i <= hi; ++i) {
        map1[b[i]] = a[i];
        map2[a[i]] = b[i];
        c1[i] = b[i];
        c2[i] = a[i];
    }
    pmx_fill(c1, a, map1, lo, hi);
    pmx_fill(c2, b, map2, lo, hi);
    return {std::move(c1), std::move(c2)};
}

// Cycle crossover: every position of a child holds the value one of the parents has there. A cycle
// goes from position p to the place in a of the value b[p], so its positions hold the same set of
// values in both parents and can be taken whole from either; the source alternates from cycle to
// cycle. For a = {0, 1, 2, 3} and b = {1, 0, 3, 2}, the cycles are {0, 1} and {2, 3}, and c1 = {0,
// 1, 3, 2}.
std::pair<Order, Order> cycle_crossover_orders(const Order& a, const Order& b) {
    const std::size_t m = a.size();
    Order c1(m), c2(m);
    std::vector<std::size_t> pos(m);
    for (std::size_t i = 0; i < m; ++i) pos[a[i]] = i;
    std::vector<bool> visited(m, false);
    bool take_from_a = true;
    for (std::size_t s = 0; s < m; ++s) {
        if (visited[s]) continue;
        std::size_t p = s;
        // On permutations every cycle closes at s; the visited test is a second guard.
        while (!visited[p]) {
            visited[p] = true;
            c1[p] = take_from_a ? a[p] : b[p];
            c2[p] = take_from_a ? b[p] : a[p];
            const std::uint32_t v = b[p];
            if (v >= m || pos[v] == s) break;
            p = pos[v];
        }
        take_from_a = !take_from_a;
    }
    return {std::move(c1), std::move(c2)};
}

// ---- members ----

std::size_t GeneticOptimizer::operator_size(const Chromosome& a, const Chromosome& b) const {
    // Before a run has built its instance list the operators work on the parents' own length.
    return instances_.empty() ? std::max(a.order.size(), b.order.size()) : instances_.size();
}

// Measured against the run's instance list: while that is empty, a chromosome with any entries
// counts as invalid, which is why crossover tests for the empty list separately.
bool GeneticOptimizer::is_valid(const Chromosome& ch) const {
    return is_valid_chromosome(ch, instances_.size());
}

void GeneticOptimizer::repair(Chromosome& ch) { repair_chromosome(ch, instances_.size(), rng_); }

// Contestants are drawn with replacement and the higher fitness wins, a tie keeping the one drawn
// earlier. Sizes 0 and 1 both amount to one uniform draw. An empty population returns 0, which is
// then no valid index.
std::size_t GeneticOptimizer::select_tournament() {
    const std::size_t p = population_.size();
    if (p == 0) return 0;
    std::size_t held = uniform_index(rng_, p);
    const std::uint64_t rounds = std::min(config_.tournament_size, kMaxTournament);
    for (std::uint64_t t = 1; t < rounds; ++t) {
        const std::size_t k = uniform_index(rng_, p);
        if (population_[k].fitness > population_[held].fitness) held = k;
    }
    return held;
}

std::size_t GeneticOptimizer::select_roulette() {
    const std::size_t p = population_.size();
    if (p == 0) return 0;
    double sum = 0.0, sum_sq = 0.0;
    for (const Chromosome& c : population_) {
        sum += c.fitness;
        sum_sq += c.fitness * c.fitness;
    }
    const double mean = sum / static_cast<double>(p);
    const double var = sum_sq / static_cast<double>(p) - mean * mean;
    const double sigma = var > 0.0 ? std::sqrt(var) : 0.0;
    // Weights are measured from two standard deviations below the mean, so negative fitness works
    // and one outlier dominates less. Fitness 1, 2, 3 has mean 2 and sigma about 0.82, giving a
    // base near 0.37 and weights near 0.63, 1.63 and 2.63. Values below the base weigh 0.
    const double base = mean - 2.0 * sigma;
    double total = 0.0;
    for (const Chromosome& c : population_) total += std::max(0.0, c.fitness - base);
    // Also catches NaN fitness values, which would make every comparison below fail.
    if (!(total > 0.0) || !std::isfinite(total)) return uniform_index(rng_, p);
    const double r = uniform_unit(rng_) * total;
    double running = 0.0;
    for (std::size_t i = 0; i < p; ++i) {
        running += std::max(0.0, population_[i].fitness - base);
        if (r <= running) return i;
    }
    return p - 1;
}

std::size_t GeneticOptimizer::select_rank() {
    const std::size_t p = population_.size();
    if (p == 0) return 0;
    std::vector<std::size_t> idx(p);
    std::iota(idx.begin(), idx.end(), std::size_t{0});
    std::sort(idx.begin(), idx.end(), [&](std::size_t x, std::size_t y) {
        return population_[x].fitness < population_[y].fitness;
    });
    const double pd = static_cast<double>(p);
    const double r = uniform_unit(rng_) * pd * (pd + 1.0) / 2.0;
    double running = 0.0;
    for (std::size_t k = 0; k < p; ++k) {
        running += static_cast<double>(k + 1);
        if (r <= running) return idx[k];
    }
    return idx.back();
}

std::size_t GeneticOptimizer::select_parent() {
    switch (config_.selection) {
        case 1:
            return select_roulette();
        case 2:
            return select_rank();
        default:
            return select_tournament();
    }
}

namespace {

// The two parents as permutations of one length: the crossovers index one parent by the other's
// values, so an order with repeats or out-of-range entries (a bad hint, a hand-made chromosome)
// is repaired first; otherwise the fill loops could run forever or read out of bounds.
struct Parents {
    // Storage for repaired copies, used when a parent needs one. The pointers below may point into
    // this same object, so it must stay where it is once normalise_parents has filled it.
    Chromosome fixed_a, fixed_b;
    const Chromosome* a = nullptr;
    const Chromosome* b = nullptr;
};

// The caller's chromosomes are not modified. Repairs draw from rng, first for a and then for b;
// valid parents draw nothing. Both inputs must outlive `out`.
void normalise_parents(Parents& out, const Chromosome& a, const Chromosome& b, std::size_t n,
                       std::mt19937& rng) {
    out.a = &a;
    out.b = &b;
    if (!is_permutation_order(a.order, n)) {
        out.fixed_a = a;
        repair_chromosome(out.fixed_a, n, rng);
        out.a = &out.fixed_a;
    }
    if (!is_permutation_order(b.order, n)) {
        out.fixed_b = b;
        repair_chromosome(out.fixed_b, n, rng);
        out.b = &out.fixed_b;
    }
}

// The two-cut operators share everything but the recombination of the cut: parents are
// normalised, single-gene parents pass through unchanged, and the cut points are drawn in
// this order so that runs with one seed stay reproducible.
template <class Recombine>
std::pair<Chromosome, Chromosome> two_cut_crossover(const Chromosome& a, const Chromosome& b,
                                                    std::size_t n, std::mt19937& rng,
                                                    Recombine recombine) {
    Parents par;
    normalise_parents(par, a, b, n, rng);
    const Chromosome* pa = par.a;
    const Chromosome* pb = par.b;
    std::pair<Chromosome, Chromosome> out;
    const std::size_t m = pa->order.size();
    if (m < 2) {
        out.first.order = pa->order;
        out.second.order = pb->order;
        return out;
    }
    // x is drawn before y because declarators are evaluated left to right; two draws as function
    // arguments would have no fixed order. Equal draws give a cut of one gene.
    const std::size_t x = uniform_index(rng, m), y = uniform_index(rng, m);
    auto [c1, c2] = recombine(pa->order, pb->order, std::min(x, y), std::max(x, y));
    out.first.order = std::move(c1);
    out.second.order = std::move(c2);
    return out;
}

}  // namespace

std::pair<Chromosome, Chromosome> GeneticOptimizer::order_crossover(const Chromosome& a,
                                                                    const Chromosome& b) {
    return two_cut_crossover(a, b, operator_size(a, b), rng_,
                             [](const auto& oa, const auto& ob, std::size_t lo, std::size_t hi) {
                                 return order_crossover_orders(oa, ob, lo, hi);
                             });
}

std::pair<Chromosome, Chromosome> GeneticOptimizer::pmx_crossover(const Chromosome& a,
                                                                  const Chromosome& b) {
    return two_cut_crossover(a, b, operator_size(a, b), rng_,
                             [](const auto& oa, const auto& ob, std::size_t lo, std::size_t hi) {
                                 return pmx_crossover_orders(oa, ob, lo, hi);
                             });
}

// Has no cut points, so it draws random numbers only when a parent needs repair. Like the two
// operators above it fills the orders alone; crossover adds the rotations.
std::pair<Chromosome, Chromosome> GeneticOptimizer::cycle_crossover(const Chromosome& a,
                                                                    const Chromosome& b) {
    Parents par;
    normalise_parents(par, a, b, operator_size(a, b), rng_);
    const Chromosome* pa = par.a;
    const Chromosome* pb = par.b;
    std::pair<Chromosome, Chromosome> out;
    auto [c1, c2] = cycle_crossover_orders(pa->order, pb->order);
    out.first.order = std::move(c1);
    out.second.order = std::move(c2);
    return out;
}

// Recombines order and rotations separately. Operator 0 is order crossover, 1 partially mapped, 2
// cycle; setting 3 draws one of them by weight for each call, and unknown settings use order
// crossover.
std::pair<Chromosome, Chromosome> GeneticOptimizer::crossover(const Chromosome& a,
                                                              const Chromosome& b) {
    std::uint32_t op = 0;
    switch (config_.crossover) {
        case 1:
            op = 1;
            break;
        case 2:
            op = 2;
            break;
        case 3: {
            // Walks the cumulative weights: with 0.5, 0.3, 0.2 and u = 0.6, the sum 0.5 is too
            // small and 0.8 selects operator 1. If the weights add up to no more than u, operator
            // 0 remains. Uses are counted in this mode only.
            const double u = uniform_unit(rng_);
            double running = 0.0;
            op = 0;
            for (std::uint32_t i = 0; i < 3; ++i) {
                running += op_weights_[i];
                if (u < running) {
                    op = i;
                    break;
                }
            }
            ++op_uses_[op];
            break;
        }
        default:
            op = 0;
    }
    std::pair<Chromosome, Chromosome> children = op == 1   ? pmx_crossover(a, b)
                                                 : op == 2 ? cycle_crossover(a, b)
                                                           : order_crossover(a, b);
    // Rotation choices: as many as the first parent has (its repaired length when it was
    // invalid), crossed uniformly; a shorter second parent lends the first parent's choice.
    const std::size_t count =
        is_valid(a) || instances_.empty() ? a.rotations.size() : instances_.size();
    // Rotations are indexed by instance, not by order position, so they can be crossed gene by
    // gene without regard to how the orders were recombined.
    children.first.rotations.resize(count);
    children.second.rotations.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t ra = i < a.rotations.size() ? a.rotations[i] : 0;
        const std::uint64_t rb = i < b.rotations.size() ? b.rotations[i] : ra;
        if (uniform_unit(rng_) < 0.5) {
            children.first.rotations[i] = ra;
            children.second.rotations[i] = rb;
        } else {
            children.first.rotations[i] = rb;
            children.second.rotations[i] = ra;
        }
    }
    children.first.evaluated = false;
    children.second.evaluated = false;
    return children;
}

const std::vector<std::uint64_t>* GeneticOptimizer::allowed_list(std::uint32_t part) const {
    return allowed_rotation_list(allowed_.get(), part);
}

// Returns an index into the angle list, not an angle. A part with a list draws from its entries,
// any other from all rotations; a count of 0 is raised to 1 because uniform_index needs a
// non-empty range, and yields index 0.
std::uint64_t GeneticOptimizer::random_rotation(std::uint32_t part, std::size_t rotation_count) {
    if (const auto* list = allowed_list(part)) return (*list)[uniform_index(rng_, list->size())];
    return uniform_index(rng_, std::max<std::size_t>(rotation_count, 1));
}

// Order and rotation mutate independently, and both chances are drawn whatever the rates are. As
// draws lie in [0, 1), a rate of 0 never fires and a rate of 1 does every time. The evaluated flag
// is cleared even when the change turns out to have no effect.
void GeneticOptimizer::mutate(Chromosome& ch, std::size_t angle_count) {
    if (config_.mutation_rate > uniform_unit(rng_)) {
        random_order_move(rng_, ch.order);
        ch.evaluated = false;
    }
    if (config_.rotation_mutation_rate > uniform_unit(rng_)) {
        if (angle_count > 1) redraw_one_rotation(ch, angle_count);
        ch.evaluated = false;
    }
}

void GeneticOptimizer::redraw_one_rotation(Chromosome& ch, std::size_t angle_count) {
    if (ch.rotations.empty()) return;
    // l is an instance index, which is what finds the part and its allowed rotations. The redraw
    // may return the choice already held.
    const std::size_t l = uniform_index(rng_, ch.rotations.size());
    const std::uint32_t part = l < instances_.size() ? instances_[l].part : 0;
    ch.rotations[l] = random_rotation(part, angle_count);
}

// A uniformly shuffled order with a rotation for each instance. Needs the run's instance list, and
// its shapes for the smart choice, which prefers the rotation with the smallest box.
Chromosome GeneticOptimizer::random_chromosome(std::size_t rotation_count) {
    const std::size_t n = instances_.size();
    Chromosome ch;
    ch.order.resize(n);
    std::iota(ch.order.begin(), ch.order.end(), std::uint32_t{0});
    std::shuffle(ch.order.begin(), ch.order.end(), rng_);
    ch.rotations.resize(n, 0);
    const bool smart = config_.smart_rotations && rotation_count > 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t part = instances_[i].part;
        if (smart && part < shapes().size() && !shapes()[part].empty()) {
            const auto best =
                smallest_box_rotation(shapes()[part], allowed_list(part), rotation_count);
            // Drawn per copy and before `best` is tested, so copies of one part can differ: at a
            // probability of 0.7, a draw of 0.4 takes the smallest box and 0.9 a random rotation,
            // which may still be the same one.
            const double u = uniform_unit(rng_);
            ch.rotations[i] = best && config_.smart_rotation_probability > u
                                  ? *best
                                  : random_rotation(part, rotation_count);
        } else {
            ch.rotations[i] = random_rotation(part, rotation_count);
        }
    }
    ch.evaluated = false;
    return ch;
}

}  // namespace tarsk::optimizers
