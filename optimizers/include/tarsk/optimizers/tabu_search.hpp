// Tabu search over part orders and rotation choices on one sheet: every iteration decodes a
// neighbourhood of moves and applies the best one that is not tabu (or beats the best so far);
// the applied move stays tabu for a number of iterations. Periodic returns to the best solution
// and random kicks after long stagnation complete the search.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tarsk/optimizers/multi_start_frame.hpp"

namespace tarsk::optimizers {

// The identity of a move: (0, i, j) swap of positions i and j; (1, i, j) the instance at
// position i moved to position j; (2, low, high) the reversed range; (3, instance, previous
// rotation) a rotation change.
struct MoveKey {
    std::int32_t kind = 0;
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    bool operator==(const MoveKey&) const = default;
};

// Combines the fields with 64-bit FNV-1a of each value and the golden-ratio mix.
struct MoveKeyHash {
    std::size_t operator()(const MoveKey& k) const noexcept;
};

// A candidate: the neighbour and the move that made it.
struct TabuMove {
    Chromosome chromosome;
    MoveKey key;
};

struct TabuSearchResult {
    Chromosome best;
    tarsk::records::SheetResult sheet;
    double score = 0.0;
    double utilization = 0.0;
    std::uint64_t iterations = 0;
    std::uint64_t moves = 0;
    std::uint64_t non_improving_moves = 0;
    std::uint64_t tabu_rejections = 0;
    std::uint64_t aspirations = 0;
    double elapsed_ms = 0.0;
    std::vector<double> history;
    std::uint64_t adoptions = 0;  // layouts taken from the other runs (multi-start sharing)
    std::int32_t stop_reason = kFrameStopIterations;
    tarsk::Error error;

    bool ok() const { return error.code == tarsk::ErrorCode::None; }
};

// One run. Construct, call optimize once, destroy. Single-threaded.
class TabuSearchOptimizer {
  public:
    explicit TabuSearchOptimizer(const TabuSearchConfig& config);

    // Shares the run's best layout with the other runs of one multi-start call through `slot`
    // and continues from the slot's when its own falls clearly behind (FrameRun::share_with);
    // call before optimize. Without a slot the run searches alone.
    void share_best(SharedBest* slot) { run_.share_with(slot); }

    TabuSearchResult optimize(const std::vector<Polygon>& parts,
                              const std::vector<std::uint32_t>& quantities,
                              const std::vector<double>& rotations, const Polygon& sheet,
                              const std::vector<Polygon>* obstacles = nullptr,
                              const RunShare& share = {});

    // A neighbour of `current` and its key. Usable after optimize() has set the run up.
    TabuMove generate_move(const Chromosome& current);
    // Exchanges two entries of `order` when both positions are in range.
    static void swap_positions(Chromosome& c, std::size_t i, std::size_t j);

    // Test hooks: called with the iteration index at every return to the best solution, and
    // with the key stored after every applied move.
    std::function<void(std::uint64_t)> on_intensification;
    std::function<void(const MoveKey&)> on_tabu_store;

    // The run's frame (angles, instances, generator), for tests of generate_move.
    FrameRun& frame() { return run_; }

  private:
    // The candidate's fitness; with a cutoff, decoding stops once the candidate is known to
    // score above it (then the value returned is above the cutoff, see FrameRun::evaluate).
    double evaluate(Chromosome& c, double cutoff = FrameRun::kNoCutoff);
    MoveKey swap_instead(Chromosome& c);

    TabuSearchConfig config_;
    FrameRun run_;
    const AdaptiveOperatorWeights* weights_ = nullptr;
    std::unordered_map<MoveKey, std::uint64_t, MoveKeyHash> tabu_;
    // Per part and rotation, the class of its shape (see congruent_shape_classes).
    std::vector<std::vector<std::uint32_t>> shape_classes_;
    std::vector<std::uint32_t> class_scratch_;
    // Digests of the shape sequences decoded (or current) in this iteration.
    std::unordered_set<std::uint64_t> seen_;
};

TabuSearchResult tabu_search_optimize(const std::vector<Polygon>& parts,
                                      const std::vector<std::uint32_t>& quantities,
                                      const std::vector<double>& rotations, const Polygon& sheet,
                                      const TabuSearchConfig& config,
                                      const std::vector<Polygon>* obstacles = nullptr,
                                      const RunShare& share = {});

}  // namespace tarsk::optimizers
