// Iterated local search over part orders and rotation choices on one sheet: improve a start
// solution by local search, then repeatedly perturb, improve and accept or reject by the
// configured rule, keeping the best solution seen.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/optimizers/multi_start_frame.hpp"

namespace tarsk::optimizers {

struct ILSResult {
    Chromosome best;
    tarsk::records::SheetResult sheet;
    double score = 0.0;
    double utilization = 0.0;
    std::uint64_t local_searches = 0;  // after the first one
    std::uint64_t iterations = 0;
    std::uint64_t total_steps = 0;
    std::uint64_t improvements = 0;
    std::uint64_t non_improving = 0;
    double elapsed_ms = 0.0;
    std::vector<double> history;  // score of the first best and of every later new best
    std::uint64_t adoptions = 0;  // layouts taken from the other runs (multi-start sharing)
    std::int32_t stop_reason = kFrameStopIterations;
    tarsk::Error error;

    bool ok() const { return error.code == tarsk::ErrorCode::None; }
};

// One run. Construct, call optimize once, destroy. Single-threaded.
class ILSOptimizer {
  public:
    explicit ILSOptimizer(const ILSConfig& config);

    // Shares the run's best layout with the other runs of one multi-start call through `slot`
    // and continues from the slot's when its own falls clearly behind (FrameRun::share_with);
    // call before optimize. Without a slot the run searches alone.
    void share_best(SharedBest* slot) { run_.share_with(slot); }

    ILSResult optimize(const std::vector<Polygon>& parts,
                       const std::vector<std::uint32_t>& quantities,
                       const std::vector<double>& rotations, const Polygon& sheet,
                       const std::vector<Polygon>* obstacles = nullptr, const RunShare& share = {});

    // The perturbation of `current` (unevaluated copy). Usable after optimize() set the run up.
    Chromosome perturb(const Chromosome& current);
    // Order perturbations on their own (exposed for tests).
    void perturb_segment_exchange(std::vector<std::uint32_t>& order);
    void perturb_segment_move(std::vector<std::uint32_t>& order);
    void perturb_segment_reversal(std::vector<std::uint32_t>& order);
    void perturb_random_swaps(std::vector<std::uint32_t>& order);

    // Acceptance of a candidate whose fitness differs from the current one by `delta`.
    bool accepts(double delta);

    FrameRun& frame() { return run_; }

  private:
    // The candidate's fitness; with a cutoff, decoding stops once the candidate is known to
    // score above it (then the value returned is above the cutoff, see FrameRun::evaluate).
    double evaluate(Chromosome& c, double cutoff = FrameRun::kNoCutoff);
    Chromosome local_search(Chromosome start);
    // True when `a` and `b` decode to the same layout in this run (same_order_classes): a
    // neighbour that only exchanges copies of a part, or turns a part to a rotation that looks
    // the same, cannot beat the candidate it came from and is judged without decoding.
    bool same_layout(const Chromosome& a, const Chromosome& b) const;

    ILSConfig config_;
    FrameRun run_;
    std::vector<std::vector<std::uint32_t>> shape_classes_;  // congruent_shape_classes of the run
    AdaptiveOperatorWeights* weights_ = nullptr;
    std::uint64_t steps_ = 0;
    // The run's best while its iterations run: a local search that meets a sharing checkpoint
    // compares it with the best of the other runs.
    const Chromosome* best_ = nullptr;
};

ILSResult ils_optimize(const std::vector<Polygon>& parts,
                       const std::vector<std::uint32_t>& quantities,
                       const std::vector<double>& rotations, const Polygon& sheet,
                       const ILSConfig& config, const std::vector<Polygon>* obstacles = nullptr,
                       const RunShare& share = {});

}  // namespace tarsk::optimizers
