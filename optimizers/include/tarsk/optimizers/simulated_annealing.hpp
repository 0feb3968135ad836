// The simulated-annealing optimizer: anneals part orders and rotation choices on one sheet,
// decoding each candidate with the shared greedy placer and restoring the prefix it shares with
// the last accepted candidate from a placer snapshot. Several runs spread over worker threads by
// the multi-start rule when `runs` is 2 or more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tarsk/optimizers/chromosome.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/optimizers/optimizer_configs.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// Result of an annealing run (or of the best of several). Fitness is higher = better here.
struct SimulatedAnnealingResult {
    Chromosome best;  // best chromosome found (its fitness holds the negated value)
    tarsk::records::SheetResult sheet;  // indices 0, 0 and the best placements
    double fitness = 0.0;
    double utilization = 0.0;
    double layout_width = 0.0;
    double layout_height = 0.0;
    std::uint64_t iterations = 0;
    std::uint64_t decodes = 0;  // layouts decoded (the start and every neighbour)
    std::uint64_t accepted = 0;
    std::uint64_t rejected = 0;
    std::uint64_t improving = 0;
    std::uint64_t non_improving = 0;
    double final_temperature = 0.0;
    std::uint64_t reheats = 0;
    double elapsed_ms = 0.0;
    std::vector<double> best_history;
    std::vector<double> temperature_history;
    std::vector<double> acceptance_history;
    // 0 temperature below the minimum, 1 iteration limit (also a run without instances),
    // 2 stagnation, 3 target fitness, 4 time limit, 5 stop flag.
    std::uint32_t stop_reason = 1;
    // Code None when the run finished; otherwise why it could not run (bad input, out of memory,
    // a failure on a multi-start worker).
    tarsk::Error error;

    bool ok() const { return error.code == tarsk::ErrorCode::None; }
};

// One annealing run. Construct, call optimize once, destroy. Single-threaded.
class SimulatedAnnealingOptimizer {
  public:
    // The decoder state behind one evaluated chromosome.
    struct EvalState {
        bool valid = false;
        placement::BLFPlacerSnapshot snapshot;
        std::vector<tarsk::records::Placement> placements;  // placing order
        // Per order position: the placer's index of the polygon it stored, or all bits set.
        std::vector<std::uint64_t> slots;
        std::vector<std::uint32_t> order;
        std::vector<std::uint64_t> rotations;
    };

    explicit SimulatedAnnealingOptimizer(const SimulatedAnnealingConfig& config);

    // One run. Throws only on allocation failure or an instance list beyond 32-bit indices;
    // simulated_annealing_optimize turns those into SimulatedAnnealingResult::error.
    // With `prepared` made for these parts, the run decodes with that shared table and its
    // angle list (as it is, not thinned again) instead of preparing its own.
    SimulatedAnnealingResult optimize(const std::vector<Polygon>& parts,
                                      const std::vector<std::uint32_t>& quantities,
                                      const std::vector<double>& rotations, const Polygon& sheet,
                                      std::shared_ptr<const PreparedShapes> prepared = nullptr);
    // The same with what the solve shares: its prepared shapes (as `prepared` above) and the
    // time point by which the run must be done. The run ends at the earlier of that time point
    // and its own time limit counted from the call.
    SimulatedAnnealingResult optimize(const std::vector<Polygon>& parts,
                                      const std::vector<std::uint32_t>& quantities,
                                      const std::vector<double>& rotations, const Polygon& sheet,
                                      const RunShare& share);

    // Of the start solutions (the annealer's own start, then config.start_orders), this run
    // decodes only those whose position p has p % count == index (the one at index % total
    // when that leaves none) and starts from the best of them. The multi-start gives run k of
    // n the share (k, n): the starts are decoded once over all runs, and the runs start apart.
    void set_start_share(std::uint64_t index, std::uint64_t count) {
        start_index_ = index;
        start_count_ = count == 0 ? 1 : count;
    }

  private:
    // How the NFP decoder treats a candidate's rotation choices.
    enum class Rotations { Draw, Own, Every };

    double evaluate_order(Chromosome& c, const std::vector<Polygon>& parts,
                          const std::vector<double>& angles, Rotations how = Rotations::Draw);
    // decoder 1: the NFP order decoder, same fitness. With `every` each instance tries every
    // rotation its part may take and the chromosome adopts the chosen ones.
    double evaluate_order_nfp(Chromosome& c, const std::vector<Polygon>& parts,
                              const std::vector<double>& angles, bool every);
    // The least a fitness of the configured mode grows by for one more placed part (0 when
    // the mode has no such step); half of it weighs the compactness tie-break.
    double smallest_fitness_step(const std::vector<Polygon>& parts) const;
    // `m` plus the compactness tie-break of `placements`.
    double with_compactness(double m, const std::vector<Polygon>& parts,
                            const std::vector<tarsk::records::Placement>& placements) const;
    Chromosome generate_neighbor(const Chromosome& current, std::size_t rotation_count);
    void repair(Chromosome& c);
    Chromosome initial_chromosome(const std::vector<Polygon>& parts, std::size_t rotation_count);
    void cool();
    bool should_stop() const;
    bool deadline_reached() const;

    SimulatedAnnealingConfig config_;
    std::mt19937 rng_;
    std::int64_t deadline_ = 0;
    Chromosome current_;
    Chromosome best_;
    std::vector<placement::InstanceRef> instances_;
    double temperature_ = 0.0;
    std::uint64_t since_best_ = 0;
    std::uint64_t window_accepted_ = 0;
    std::uint64_t window_attempted_ = 0;
    BBox sheet_bbox_;
    const Polygon* sheet_ = nullptr;  // the run's sheet outline (NFP decoder)
    std::vector<std::vector<Polygon>> rotated_shapes_;
    // The shared table when one was given (then rotated_shapes_ stays empty).
    std::shared_ptr<const PreparedShapes> shared_shapes_;
    const std::vector<std::vector<Polygon>>& shapes() const {
        return shared_shapes_ ? shared_shapes_->shapes : rotated_shapes_;
    }
    std::shared_ptr<const AllowedRotations> allowed_;
    placement::BLFPlacer placer_;
    // The NFP decoders of this run (decoder 1), made at their first evaluation: over every
    // allowed rotation, and at the chromosome's own rotation choices.
    std::unique_ptr<NfpDecoder> nfp_decoder_;
    std::unique_ptr<NfpDecoder> nfp_decoder_own_;
    std::vector<double> nfp_angles_;
    placement::BLFPlacerSnapshot base_;  // the placer with only the fixed obstacles stored
    std::size_t obstacle_count_ = 0;
    double compact_weight_ = 0.0;
    std::uint64_t decodes_ = 0;
    std::uint64_t start_index_ = 0;
    std::uint64_t start_count_ = 1;
    EvalState accepted_state_;
    EvalState trial_state_;
};

// The annealing on the engine's inputs: parts (mm), copies per part (missing entries mean 1),
// candidate angles (radians; thinned to 24), the sheet and the configuration; runs, threads,
// seed and stop flag drive the multi-start rule. Never throws: failures come back in
// SimulatedAnnealingResult::error.
SimulatedAnnealingResult simulated_annealing_optimize(
    const std::vector<Polygon>& parts, const std::vector<std::uint32_t>& quantities,
    const std::vector<double>& rotations, const Polygon& sheet,
    const SimulatedAnnealingConfig& config,
    std::shared_ptr<const PreparedShapes> prepared = nullptr);
// With what the solve shares (its shapes and the time point by which every run must be done:
// runs that start late still end by it).
SimulatedAnnealingResult simulated_annealing_optimize(const std::vector<Polygon>& parts,
                                                      const std::vector<std::uint32_t>& quantities,
                                                      const std::vector<double>& rotations,
                                                      const Polygon& sheet,
                                                      const SimulatedAnnealingConfig& config,
                                                      const RunShare& share);

}  // namespace tarsk::optimizers
