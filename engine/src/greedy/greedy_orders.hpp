// Part-instance orders for the greedy multi-order run: the default order, thirteen fixed orders
// built from shape keys, the elite list of the best orders found, and generated variants that
// recombine and perturb elites. An order is a permutation of the instance positions 0 .. n-1.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "tarsk/polygon.hpp"

namespace tarsk::nestengine {

using InstanceOrder = std::vector<std::uint32_t>;

// Shape keys of every instance, taken from its part, and the orders sorted by them.
// Area is |net area| of the part outline, perimeter that of its outer ring, and the box that of
// the part's first turned outline (the outline turned by the first angle of the run's list).
// Keys that are not numbers count as 0, so every comparator is a strict weak ordering.
// Immutable after construction; const calls are safe from any thread.
class GreedyOrderKeys {
  public:
    // `instance_parts`: the part position of every instance. `turned_outlines`: per part, its
    // outline turned by each angle of the run's list; a part without any uses its own outline.
    // Instances naming no part get zero keys.
    GreedyOrderKeys(std::vector<std::uint32_t> instance_parts,
                    const std::vector<Polygon>& part_outlines,
                    const std::vector<std::vector<Polygon>>& turned_outlines);

    // The same from the run's instance list of (part position, copy number) pairs.
    GreedyOrderKeys(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& instances,
                    const std::vector<Polygon>& part_outlines,
                    const std::vector<std::vector<Polygon>>& turned_outlines);

    std::size_t size() const { return instance_part_.size(); }

    // Comparators over instance positions: true when a goes first.
    // Longest box side, larger first; sides within 1e-6 of each other (chained) tie and the
    // larger area goes first.
    bool compare_max_side(std::uint32_t a, std::uint32_t b) const;
    bool compare_width(std::uint32_t a, std::uint32_t b) const;          // larger first
    bool compare_height(std::uint32_t a, std::uint32_t b) const;         // larger first
    bool compare_bbox_diagonal(std::uint32_t a, std::uint32_t b) const;  // w^2 + h^2, larger first
    // 4 pi area / perimeter^2 (1 without perimeter), smaller (less compact) first.
    bool compare_compactness(std::uint32_t a, std::uint32_t b) const;
    // area / (w h) (1 without box area), smaller first.
    bool compare_rectangularity(std::uint32_t a, std::uint32_t b) const;
    bool compare_area_ascending(std::uint32_t a, std::uint32_t b) const;
    bool compare_area_descending(std::uint32_t a, std::uint32_t b) const;
    bool compare_perimeter_descending(std::uint32_t a, std::uint32_t b) const;
    bool compare_vertex_count_descending(std::uint32_t a, std::uint32_t b) const;

    // Order 1: all positions sorted with compare_max_side.
    InstanceOrder default_order() const;
    // Fixed order `number` (1 .. 13): 1 default, 2 area ascending, 3 width, 4 height, 5 area
    // descending, 6 perimeter descending, 7 compactness, 8 rectangularity, 9 round robin by part,
    // 10 box diagonal, 11 vertex count descending, 12 `best_order` reversed, 13 zig-zag of 5.
    // Sorted orders start from `default_order`. Any other number gives a copy of it.
    InstanceOrder fixed_order(int number, const InstanceOrder& default_order,
                              const InstanceOrder& best_order) const;
    // One instance of every part in turn, parts by area (larger first), instances of a part in
    // increasing position.
    InstanceOrder round_robin_order() const;
    // 1st, last, 2nd, second to last, ... of `order`.
    static InstanceOrder zig_zag(const InstanceOrder& order);

  private:
    struct Keys {
        double area = 0.0;
        double perimeter = 0.0;
        double width = 0.0;
        double height = 0.0;
        std::uint64_t vertices = 0;
        std::uint64_t max_side_rank = 0;  // 0 = longest side class
    };
    const Keys& keys_of(std::uint32_t instance) const;
    InstanceOrder sorted(const InstanceOrder& base,
                         bool (GreedyOrderKeys::*less)(std::uint32_t, std::uint32_t) const) const;

    std::vector<std::uint32_t> instance_part_;
    std::vector<Keys> part_keys_;
    Keys no_keys_;
};

// One evaluated order worth keeping.
struct EliteOrder {
    InstanceOrder order;
    std::uint64_t placed_count = 0;
    double placed_area = 0.0;
};

// The best orders found, best first: more placed first, then the larger placed area.
class EliteList {
  public:
    static constexpr std::size_t kCapacity = 8;

    // Adds an entry unconditionally (the run seeds the list this way), then sorts and cuts.
    void seed(InstanceOrder order, std::uint64_t placed_count, double placed_area);
    // The elite update after an evaluation: the order enters when it placed something, the best
    // count is not 0 and it placed at most two fewer than the best. With `cut` the list is
    // sorted and cut to kCapacity at once; a batch passes false and calls sort_and_cut() after.
    bool offer(const InstanceOrder& order, std::uint64_t placed_count, double placed_area,
               std::uint64_t best_placed_count, bool cut = true);
    void sort_and_cut();

    const std::vector<EliteOrder>& entries() const { return entries_; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

  private:
    std::vector<EliteOrder> entries_;
};

// Uniform integer in [0, m) from the run's generator; m must be at least 1.
std::uint64_t draw_below(std::mt19937& rng, std::uint64_t m);

// Order crossover (OX): a slice of `a` kept in place, the rest filled in b's cyclic order.
// Returns a copy of `a` when n <= 3 or when the two are not permutations of the same 0 .. n-1.
InstanceOrder order_crossover(const InstanceOrder& a, const InstanceOrder& b, std::mt19937& rng);
// Segment move: cuts a short segment and reinserts it elsewhere. Unchanged when n <= 3.
void perturb_order(InstanceOrder& order, std::mt19937& rng);

// Generates further orders from the elite list and the default order, on the run's generator.
// Holds references: the elites, default order and generator must outlive it. Not thread-safe
// (it draws from the shared generator); use it on the run's own thread.
class OrderVariantGenerator {
  public:
    OrderVariantGenerator(const EliteList& elites, const InstanceOrder& default_order,
                          std::mt19937& rng)
        : elites_(elites), default_order_(default_order), rng_(rng) {}

    // Variant number k (the run asks for 13, 14, ...), by k mod 10: 0-1 crossover of two elites,
    // 2 best elite with a short segment reversed, 3 a perturbed elite, 4-5 best elite with
    // adjacent swaps, 6-9 a shuffled default order. Always a permutation of the default order's
    // positions: an elite of another length is replaced by the default order.
    InstanceOrder make_order_variant(std::uint64_t k);

  private:
    const InstanceOrder& elite_order(std::size_t index) const;

    const EliteList& elites_;
    const InstanceOrder& default_order_;
    std::mt19937& rng_;
};

}  // namespace tarsk::nestengine
