// A memetic algorithm over part orders and rotation choices on one sheet: a population evolves by
// parent selection, order crossover and mutation; every child is improved by a short local search
// and each generation keeps its elite plus the new children.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tarsk/optimizers/multi_start_frame.hpp"

namespace tarsk::optimizers {

struct MemeticResult {
    Chromosome best;
    tarsk::records::SheetResult sheet;
    double score = 0.0;
    double utilization = 0.0;
    std::uint64_t generations_run = 0;
    std::uint64_t evaluations = 0;
    std::uint64_t total_steps = 0;
    std::uint64_t local_search_improvements = 0;
    double elapsed_ms = 0.0;
    std::vector<double> history;
    std::uint64_t adoptions = 0;  // layouts taken from the other runs (multi-start sharing)
    std::int32_t stop_reason = kFrameStopIterations;
    tarsk::Error error;

    bool ok() const { return error.code == tarsk::ErrorCode::None; }
};

// One run. Construct, call optimize once, destroy. Single-threaded.
class MemeticOptimizer {
  public:
    explicit MemeticOptimizer(const MemeticConfig& config);

    // Shares the run's best layout with the other runs of one multi-start call through `slot`
    // and continues from the slot's when its own falls clearly behind (FrameRun::share_with);
    // call before optimize. Without a slot the run searches alone.
    void share_best(SharedBest* slot) { run_.share_with(slot); }

    MemeticResult optimize(const std::vector<Polygon>& parts,
                           const std::vector<std::uint32_t>& quantities,
                           const std::vector<double>& rotations, const Polygon& sheet,
                           const std::vector<Polygon>* obstacles = nullptr,
                           const RunShare& share = {});

    // The operations of one generation, usable after optimize() has set the run up (tests).
    Chromosome random_individual();
    // Index of a parent in `population` (sorted by ascending fitness); 0 when it is empty.
    std::size_t select_parent(const std::vector<Chromosome>& population);
    // Two parent indices; the second differs from the first whenever the population has two
    // members (bounded redraws, then the next member).
    std::pair<std::size_t, std::size_t> select_parents(const std::vector<Chromosome>& population);
    std::pair<Chromosome, Chromosome> crossover(const Chromosome& p1, const Chromosome& p2);
    // The cut points crossover uses for two draws a and b over an order of n >= 2 entries.
    static std::pair<std::size_t, std::size_t> cut_points(std::size_t a, std::size_t b,
                                                          std::size_t n);
    static Chromosome order_crossover(const Chromosome& a, const Chromosome& b, std::size_t c1,
                                      std::size_t c2);
    void mutate(Chromosome& c);

    // History interval of `generations`: max(1, generations / 1000).
    static std::uint64_t history_interval(std::uint64_t generations);

    FrameRun& frame() { return run_; }

  private:
    // The candidate's fitness; with a cutoff, decoding stops once the candidate is known to
    // score above it (then the value returned is above the cutoff, see FrameRun::evaluate).
    double evaluate(Chromosome& c, double cutoff = FrameRun::kNoCutoff);
    Chromosome neighbor(const Chromosome& current);
    std::pair<Chromosome, std::uint64_t> local_search(Chromosome start);

    MemeticConfig config_;
    FrameRun run_;
    // The run's outline classes (congruent_shape_classes): local-search neighbours that only
    // exchange copies of a part or turn one to a rotation that looks the same are judged without
    // decoding.
    std::vector<std::vector<std::uint32_t>> shape_classes_;
    AdaptiveOperatorWeights* weights_ = nullptr;
};

MemeticResult memetic_optimize(const std::vector<Polygon>& parts,
                               const std::vector<std::uint32_t>& quantities,
                               const std::vector<double>& rotations, const Polygon& sheet,
                               const MemeticConfig& config,
                               const std::vector<Polygon>* obstacles = nullptr,
                               const RunShare& share = {});

}  // namespace tarsk::optimizers
