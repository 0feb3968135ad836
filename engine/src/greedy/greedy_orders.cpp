/*
 * Produces the instance orders a greedy placer can try and makes random variations of the good
 * ones. GreedyOrderKeys works out sort keys once per part, and its comparators rank instances by
 * them to give the default order and a set of numbered orders. EliteList holds the best results
 * offered to it, by placed count and then placed area. OrderVariantGenerator starts from those or
 * from the default order and recombines, reverses, moves, swaps or shuffles. An order is a list of
 * instance indices, and the random steps draw through draw_below, so changing the number or
 * sequence of draws changes the variants a seed leads to.
 */
#include "greedy/greedy_orders.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>

#include "tarsk/optimizers/chromosome.hpp"

namespace tarsk::nestengine {
namespace {

constexpr double kSideTie = 1e-6;

// NaN keys would make the comparators inconsistent, and std::sort may then run past the range.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

// 1 for a circle and less for anything longer or more jagged: a square of side 10 gives
// 4π·100/1600, about 0.785. A zero perimeter counts as 1, which avoids the division.
double compactness(double area, double perimeter) {
    if (perimeter == 0.0) return 1.0;
    return 4.0 * std::numbers::pi * area / (perimeter * perimeter);
}

// The share of the bounding box that the part fills: area 30 in a 10 by 5 box gives 0.6. A box
// without area counts as full, which avoids the division.
double rectangularity(double area, double w, double h) {
    const double box = w * h;
    if (box <= 0.0) return 1.0;
    return area / box;
}

}  // namespace

GreedyOrderKeys::GreedyOrderKeys(std::vector<std::uint32_t> instance_parts,
                                 const std::vector<Polygon>& part_outlines,
                                 const std::vector<std::vector<Polygon>>& turned_outlines)
    : instance_part_(std::move(instance_parts)) {
    part_keys_.resize(part_outlines.size());
    for (std::size_t p = 0; p < part_outlines.size(); ++p) {
        const Polygon& outline = part_outlines[p];
        // Width and height come from the first turned outline if the part has one, since the box
        // changes with the angle; area, perimeter and vertex count are taken from the outline as
        // drawn.
        const Polygon& turned = p < turned_outlines.size() && !turned_outlines[p].empty()
                                    ? turned_outlines[p].front()
                                    : outline;
        Keys& k = part_keys_[p];
        k.area = finite_or_zero(std::fabs(outline.area()));
        k.perimeter = finite_or_zero(outline.perimeter());
        const BBox box = turned.bbox();
        // An empty box leaves width and height at their defaults.
        if (!box.is_empty()) {
            k.width = finite_or_zero(box.width());
            k.height = finite_or_zero(box.height());
        }
        k.vertices = outline.outer.size();
    }
    // Longest sides within 1e-6 of each other tie. A tolerance inside a comparator is not
    // transitive, so the ties are settled once here: sides sorted, chained into classes.
    std::vector<std::pair<double, std::size_t>> sides;
    sides.reserve(part_keys_.size());
    for (std::size_t p = 0; p < part_keys_.size(); ++p) {
        sides.push_back({std::max(part_keys_[p].width, part_keys_[p].height), p});
    }
    std::sort(sides.begin(), sides.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    std::uint64_t rank = 0;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        // Compares neighbours only: sides 50, 49.9999995 and 30 get ranks 0, 0 and 1. Three sides
        // each 0.8e-6 apart share one rank although the outer two differ by 1.6e-6.
        if (i > 0 && sides[i - 1].first - sides[i].first > kSideTie) ++rank;
        part_keys_[sides[i].second].max_side_rank = rank;
    }
    // One past the last rank in use, so an instance without keys sorts behind all the others by
    // longest side.
    no_keys_.max_side_rank = rank + 1;
}

namespace {
// Lets the second constructor delegate to the first: the copy number is dropped, and the position
// in the list stays the instance index.
std::vector<std::uint32_t> parts_of(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& instances) {
    std::vector<std::uint32_t> parts;
    parts.reserve(instances.size());
    for (const auto& instance : instances) parts.push_back(instance.first);
    return parts;
}
}  // namespace

GreedyOrderKeys::GreedyOrderKeys(
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& instances,
    const std::vector<Polygon>& part_outlines,
    const std::vector<std::vector<Polygon>>& turned_outlines)
    : GreedyOrderKeys(parts_of(instances), part_outlines, turned_outlines) {}

// Falls back to no_keys_ for an instance or part number out of range, so the comparators can take
// any index without reading past a vector.
const GreedyOrderKeys::Keys& GreedyOrderKeys::keys_of(std::uint32_t instance) const {
    if (instance >= instance_part_.size()) return no_keys_;
    const std::uint32_t part = instance_part_[instance];
    return part < part_keys_.size() ? part_keys_[part] : no_keys_;
}

// Rank 0 is the longest side, so the lower rank goes first; within a rank the larger area does.
// Comparing whole ranks keeps the ordering transitive, which the sort relies on.
bool GreedyOrderKeys::compare_max_side(std::uint32_t a, std::uint32_t b) const {
    const Keys& ka = keys_of(a);
    const Keys& kb = keys_of(b);
    if (ka.max_side_rank != kb.max_side_rank) return ka.max_side_rank < kb.max_side_rank;
    return ka.area > kb.area;
}

bool GreedyOrderKeys::compare_width(std::uint32_t a, std::uint32_t b) const {
    return keys_of(a).width > keys_of(b).width;
}

bool GreedyOrderKeys::compare_height(std::uint32_t a, std::uint32_t b) const {
    return keys_of(a).height > keys_of(b).height;
}

// Compares squared diagonals, as taking the root would not change the order.
bool GreedyOrderKeys::compare_bbox_diagonal(std::uint32_t a, std::uint32_t b) const {
    const Keys& ka = keys_of(a);
    const Keys& kb = keys_of(b);
    return ka.width * ka.width + ka.height * ka.height >
           kb.width * kb.width + kb.height * kb.height;
}

// Ascending, so slender and jagged parts are placed early and round ones late. The quotient is
// checked again because finite keys can still overflow in it, and a NaN would break the sort.
bool GreedyOrderKeys::compare_compactness(std::uint32_t a, std::uint32_t b) const {
    const Keys& ka = keys_of(a);
    const Keys& kb = keys_of(b);
    return finite_or_zero(compactness(ka.area, ka.perimeter)) <
           finite_or_zero(compactness(kb.area, kb.perimeter));
}

// Ascending as well: parts that leave much of their box empty go first.
bool GreedyOrderKeys::compare_rectangularity(std::uint32_t a, std::uint32_t b) const {
    const Keys& ka = keys_of(a);
    const Keys& kb = keys_of(b);
    return finite_or_zero(rectangularity(ka.area, ka.width, ka.height)) <
           finite_or_zero(rectangularity(kb.area, kb.width, kb.height));
}

bool GreedyOrderKeys::compare_area_ascending(std::uint32_t a, std::uint32_t b) const {
    return keys_of(a).area < keys_of(b).area;
}

bool GreedyOrderKeys::compare_area_descending(std::uint32_t a, std::uint32_t b) const {
    return keys_of(a).area > keys_of(b).area;
}

bool GreedyOrderKeys::compare_perimeter_descending(std::uint32_t a, std::uint32_t b) const {
    return keys_of(a).perimeter > keys_of(b).perimeter;
}

bool GreedyOrderKeys::compare_vertex_count_descending(std::uint32_t a, std::uint32_t b) const {
    return keys_of(a).vertices > keys_of(b).vertices;
}

// `base` is the tie-break. With the default order as base, equal keys fall back to longest side,
// then area, then instance index.
InstanceOrder GreedyOrderKeys::sorted(const InstanceOrder& base,
                                      bool (GreedyOrderKeys::*less)(std::uint32_t, std::uint32_t)
                                          const) const {
    InstanceOrder out = base;
    // Stable, so that equal keys keep the base order and a run is reproducible.
    std::stable_sort(out.begin(), out.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return (this->*less)(a, b); });
    return out;
}

InstanceOrder GreedyOrderKeys::default_order() const {
    InstanceOrder identity(instance_part_.size());
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint32_t>(i);
    return sorted(identity, &GreedyOrderKeys::compare_max_side);
}

// Deals out one copy of each part per round, parts with larger area first. With part A as
// instances 0, 1, 2 and a smaller part B as 3, 4 the result is 0, 3, 1, 4, 2.
InstanceOrder GreedyOrderKeys::round_robin_order() const {
    // A sorted map, so that parts of equal area keep to increasing part number and the result is
    // reproducible.
    std::map<std::uint32_t, std::vector<std::uint32_t>> by_part;
    for (std::size_t i = 0; i < instance_part_.size(); ++i) {
        by_part[instance_part_[i]].push_back(static_cast<std::uint32_t>(i));
    }
    std::vector<std::vector<std::uint32_t>> groups;
    groups.reserve(by_part.size());
    for (auto& entry : by_part) groups.push_back(std::move(entry.second));
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
        // front() is valid because a group is created only when an instance is put into it.
        return keys_of(a.front()).area > keys_of(b.front()).area;
    });
    InstanceOrder out;
    out.reserve(instance_part_.size());
    for (std::size_t round = 0; out.size() < instance_part_.size(); ++round) {
        for (const auto& group : groups) {
            if (round < group.size()) out.push_back(group[round]);
        }
    }
    return out;
}

// Takes from the front and the back in turn: 0, 1, 2, 3, 4 becomes 0, 4, 1, 3, 2. On an order by
// falling area this alternates large and small parts.
InstanceOrder GreedyOrderKeys::zig_zag(const InstanceOrder& order) {
    InstanceOrder out;
    out.reserve(order.size());
    std::size_t front = 0;
    std::size_t back = order.size();
    bool take_front = true;
    while (front < back) {
        out.push_back(take_front ? order[front++] : order[--back]);
        take_front = !take_front;
    }
    return out;
}

// Numbers outside 2 to 13 give the default order. The sorted cases all start from it, so their
// ties resolve alike.
InstanceOrder GreedyOrderKeys::fixed_order(int number, const InstanceOrder& default_order,
                                           const InstanceOrder& best_order) const {
    switch (number) {
        case 2:
            return sorted(default_order, &GreedyOrderKeys::compare_area_ascending);
        case 3:
            return sorted(default_order, &GreedyOrderKeys::compare_width);
        case 4:
            return sorted(default_order, &GreedyOrderKeys::compare_height);
        case 5:
            return sorted(default_order, &GreedyOrderKeys::compare_area_descending);
        case 6:
            return sorted(default_order, &GreedyOrderKeys::compare_perimeter_descending);
        case 7:
            return sorted(default_order, &GreedyOrderKeys::compare_compactness);
        case 8:
            return sorted(default_order, &GreedyOrderKeys::compare_rectangularity);
        case 9:
            return round_robin_order();
        case 10:
            return sorted(default_order, &GreedyOrderKeys::compare_bbox_diagonal);
        case 11:
            return sorted(default_order, &GreedyOrderKeys::compare_vertex_count_descending);
        // Reverses the best order known. One of another length, such as an empty one before there
        // is a result, is replaced by the default order.
        case 12: {
            InstanceOrder out =
                best_order.size() == default_order.size() ? best_order : default_order;
            std::reverse(out.begin(), out.end());
            return out;
        }
        case 13:
            return zig_zag(sorted(default_order, &GreedyOrderKeys::compare_area_descending));
        default:
            return default_order;
    }
}

// ---- Elite list ---------------------------------------------------------------------------

void EliteList::seed(InstanceOrder order, std::uint64_t placed_count, double placed_area) {
    // Enters without the tests offer makes, so even an order that placed nothing can start the
    // list.
    entries_.push_back({std::move(order), placed_count, placed_area});
    sort_and_cut();
}

// Admits an order that placed at most two fewer than the best: with a best of 10, 8 gets in and 7
// does not. Without `cut` the list may grow past its capacity and stays unsorted until the next
// cut. True means admitted; the cut may still drop the order at once.
bool EliteList::offer(const InstanceOrder& order, std::uint64_t placed_count, double placed_area,
                      std::uint64_t best_placed_count, bool cut) {
    if (placed_count == 0 || best_placed_count == 0) return false;
    // best <= count + 2, written so that it cannot overflow.
    if (best_placed_count > 2 && best_placed_count - 2 > placed_count) return false;
    entries_.push_back({order, placed_count, placed_area});
    if (cut) sort_and_cut();
    return true;
}

void EliteList::sort_and_cut() {
    // NaN compares false with everything and would make the sort inconsistent, so it ranks as the
    // smallest area.
    auto area_key = [](double a) { return std::isnan(a) ? -INFINITY : a; };
    std::stable_sort(entries_.begin(), entries_.end(),
                     [&](const EliteOrder& a, const EliteOrder& b) {
                         if (a.placed_count != b.placed_count)
                             return a.placed_count > b.placed_count;
                         return area_key(a.placed_area) > area_key(b.placed_area);
                     });
    // The sort is stable, so of two equal results the one that came earlier stays ahead and the
    // newcomer is cut first.
    if (entries_.size() > kCapacity) entries_.resize(kCapacity);
}

// ---- Recombination ------------------------------------------------------------------------

std::uint64_t draw_below(std::mt19937& rng, std::uint64_t m) {
    // `m` must be at least 1; with 0 the upper bound would wrap to the largest 64-bit value.
    std::uniform_int_distribution<std::uint64_t> dist(0, m - 1);
    return dist(rng);
}

// Keeps a slice of `a` in place and fills the rest in the sequence of `b`, starting after the
// slice and wrapping round. With a = 0 1 2 3 4 5, b = 5 4 3 2 1 0 and the slice at positions 2 to
// 3, the child is 5 4 2 3 1 0.
InstanceOrder order_crossover(const InstanceOrder& a, const InstanceOrder& b, std::mt19937& rng) {
    const std::size_t n = a.size();
    // The values index `taken`, and the fill loop ends only if `b` holds every value, so both
    // inputs have to be permutations of the same length.
    if (n <= 3 || !optimizers::is_permutation_order(a, n) ||
        !optimizers::is_permutation_order(b, n)) {
        return a;
    }
    const std::size_t x = draw_below(rng, n);
    const std::size_t y = draw_below(rng, n);
    std::size_t lo = std::min(x, y);
    std::size_t hi = std::max(x, y);
    // Limits what is copied from `a` so that `b` has a say: for n = 8 a slice from 0 to 7 shrinks
    // to 0 to 4. The new end lies before the old one and so stays in range.
    if (hi - lo > 3 * n / 4) hi = lo + n / 2;

    InstanceOrder child(n, 0);
    std::vector<bool> taken(n, false);
    for (std::size_t i = lo; i <= hi; ++i) {
        child[i] = a[i];
        taken[a[i]] = true;
    }
    std::size_t write = (hi + 1) % n;
    std::size_t read = (hi + 1) % n;
    const std::size_t to_fill = n - (hi - lo + 1);
    // `read` moves on in every pass, also past values already taken; `write` and the counter move
    // only when a value is placed.
    for (std::size_t filled = 0; filled < to_fill; read = (read + 1) % n) {
        const std::uint32_t v = b[read];
        if (taken[v]) continue;
        child[write] = v;
        write = (write + 1) % n;
        ++filled;
    }
    return child;
}

// Moves one short run of instances to a random place. The order stays a permutation, as what is
// cut out is put back whole.
void perturb_order(InstanceOrder& order, std::mt19937& rng) {
    const std::size_t n = order.size();
    if (n <= 3) return;
    const std::size_t x = draw_below(rng, n);
    const std::size_t y = draw_below(rng, n);
    std::size_t lo = std::min(x, y);
    std::size_t hi = std::max(x, y);
    // For n = 12 a run longer than 4 is cut to 3.
    if (hi - lo + 1 > n / 3) hi = lo + n / 6;
    if (hi >= n) hi = n - 1;
    InstanceOrder segment(order.begin() + static_cast<std::ptrdiff_t>(lo),
                          order.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(lo),
                order.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
    // Drawn after the erase, so the range fits the shortened order; the extra 1 allows the end as
    // a target. Landing on the old spot leaves the order unchanged.
    const std::size_t p = draw_below(rng, order.size() + 1);
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(p), segment.begin(), segment.end());
}

// Falls back to the default order for a missing entry or one that is not a permutation of the
// current instances. The result refers into the lists, so copy it before the elite list changes.
const InstanceOrder& OrderVariantGenerator::elite_order(std::size_t index) const {
    const auto& entries = elites_.entries();
    if (index < entries.size() &&
        optimizers::is_permutation_order(entries[index].order, default_order_.size())) {
        return entries[index].order;
    }
    return default_order_;
}

// `k` picks the kind by its last digit: 0 and 1 cross two elites, 2 reverses a run, 3 moves a run,
// 4 and 5 swap neighbours, and 6 to 9 shuffle afresh. So k = 27 gives a shuffle.
InstanceOrder OrderVariantGenerator::make_order_variant(std::uint64_t k) {
    const std::size_t n = default_order_.size();
    const std::size_t elite_count = elites_.size();
    std::uint64_t kind = k % 10;
    // Crossing needs two different elites; with only one, the redraw loop below would never end.
    if (kind <= 1 && elite_count < 2) kind = 2;

    if (kind <= 1) {
        const std::size_t first = draw_below(rng_, elite_count);
        std::size_t second = draw_below(rng_, elite_count);
        while (second == first) second = draw_below(rng_, elite_count);
        return order_crossover(elite_order(first), elite_order(second), rng_);
    }
    if (kind == 2) {
        InstanceOrder out = elite_order(0);
        if (n > 2) {
            const std::size_t x = draw_below(rng_, n);
            const std::size_t y = draw_below(rng_, n);
            const std::size_t lo = std::min(x, y);
            const std::size_t hi = std::max(x, y);
            const std::size_t length = hi - lo + 1;
            // Only runs of 2 up to half the order are reversed: for n = 10, positions 2 to 5 are,
            // while a run of 6 returns the best order unchanged.
            if (length >= 2 && length <= n / 2) {
                std::reverse(out.begin() + static_cast<std::ptrdiff_t>(lo),
                             out.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
            }
        }
        return out;
    }
    if (kind == 3) {
        // draw_below cannot take 0, so an empty list uses index 0, for which elite_order gives the
        // default order.
        const std::size_t index = elite_count > 0 ? draw_below(rng_, elite_count) : 0;
        InstanceOrder out = elite_order(index);
        perturb_order(out, rng_);
        return out;
    }
    if (kind <= 5) {
        InstanceOrder out = elite_order(0);
        if (n < 2) return out;
        // One swap up to 15 instances, then an eighth of them: 40 instances get 5.
        const std::size_t swaps = n > 15 ? n / 8 : 1;
        for (std::size_t s = 0; s < swaps; ++s) {
            const std::size_t p = draw_below(rng_, n - 1);
            std::swap(out[p], out[p + 1]);
        }
        return out;
    }
    InstanceOrder out = default_order_;
    // A Fisher-Yates shuffle: `r` may equal i - 1, and leaving that case out would make some
    // permutations impossible.
    for (std::size_t i = n; i >= 2; --i) {
        const std::size_t r = draw_below(rng_, i);
        std::swap(out[i - 1], out[r]);
    }
    return out;
}

}  // namespace tarsk::nestengine
