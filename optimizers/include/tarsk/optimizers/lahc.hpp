// Late-acceptance hill climbing over part orders and rotation choices on one sheet: a candidate
// is accepted when it is no worse than the fitness the search had a fixed number of iterations
// earlier, or better than the current one.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/optimizers/multi_start_frame.hpp"

namespace tarsk::optimizers {

// Result of one run (or the best of several).
struct LAHCResult {
    Chromosome best;
    tarsk::records::SheetResult sheet;
    double score = 0.0;  // best utilisation of the sheet box
    double utilization = 0.0;
    std::uint64_t iterations = 0;
    std::uint64_t accepted = 0;
    std::uint64_t idle_iterations = 0;
    double elapsed_ms = 0.0;
    std::vector<double> history;
    std::uint64_t adoptions = 0;  // layouts taken from the other runs (multi-start sharing)
    std::int32_t stop_reason = kFrameStopIterations;
    tarsk::Error error;  // set when the run could not be made (no layout then)

    bool ok() const { return error.code == tarsk::ErrorCode::None; }
};

// One run. Construct, call optimize once, destroy. Single-threaded.
class LAHCOptimizer {
  public:
    explicit LAHCOptimizer(const LAHCConfig& config);

    // Shares the run's best layout with the other runs of one multi-start call through `slot`
    // and continues from the slot's when its own falls clearly behind (FrameRun::share_with);
    // call before optimize. Without a slot the run searches alone.
    void share_best(SharedBest* slot) { run_.share_with(slot); }

    // `obstacles` (sheet coordinates, may be null) are fixed obstacles for every decoding;
    // `share` the solve's prepared shapes and deadline (FrameRun::setup).
    LAHCResult optimize(const std::vector<Polygon>& parts,
                        const std::vector<std::uint32_t>& quantities,
                        const std::vector<double>& rotations, const Polygon& sheet,
                        const std::vector<Polygon>* obstacles = nullptr,
                        const RunShare& share = {});

  private:
    // The candidate's fitness; with a cutoff, decoding stops once the candidate is known to
    // score above it (then the value returned is above the cutoff, see FrameRun::evaluate).
    double evaluate(Chromosome& c, double cutoff = FrameRun::kNoCutoff);

    LAHCConfig config_;
    FrameRun run_;
};

// The multi-start entry: runs, threads, seed and stop flag of `config` drive the runs. Never
// throws: failures come back in LAHCResult::error.
LAHCResult lahc_optimize(const std::vector<Polygon>& parts,
                         const std::vector<std::uint32_t>& quantities,
                         const std::vector<double>& rotations, const Polygon& sheet,
                         const LAHCConfig& config, const std::vector<Polygon>* obstacles = nullptr,
                         const RunShare& share = {});

}  // namespace tarsk::optimizers
