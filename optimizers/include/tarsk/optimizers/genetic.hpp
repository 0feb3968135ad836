// The genetic optimizer: a generational genetic algorithm over part orders and rotation choices
// on one sheet, decoded by the shared greedy placer. One call of genetic_optimize is one run;
// new chromosomes are decoded in parallel on `threads` evaluation workers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "tarsk/optimizers/chromosome.hpp"
#include "tarsk/optimizers/optimizer_configs.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// Result of one genetic run. Fitness is higher = better.
struct GeneticResult {
    Chromosome best;                    // best chromosome of the final population
    tarsk::records::SheetResult sheet;  // indices 0, 0 and the best placements
    double fitness = 0.0;
    double utilization = 0.0;
    double layout_width = 0.0;
    double layout_height = 0.0;
    std::uint64_t generations = 0;  // generations entered
    std::uint64_t evaluations = 0;  // initial population + population_size per bred generation
    std::uint64_t decodes = 0;      // chromosomes actually decoded (elites keep their layouts)
    std::uint64_t restarts = 0;     // restarts from the best (restart_on_stagnation)
    double elapsed_ms = 0.0;
    std::vector<double> best_history;     // best fitness per generation
    std::vector<double> average_history;  // mean fitness per generation
    // 0 generation limit or stop flag (also a run without instances), 1 stagnation, 2 target
    // fitness, 3 time limit.
    std::uint32_t stop_reason = 0;
    // Code None when the run finished; otherwise why it could not run (bad input, out of memory,
    // a failure on an evaluation worker). The layout fields then hold what was reached, if any.
    tarsk::Error error;

    bool ok() const { return error.code == tarsk::ErrorCode::None; }
};

// One genetic run. Construct, call optimize once, destroy. Populations are capped at 65536
// chromosomes. The operators are public so that they can be exercised one by one; the run's
// state is the optimizer's own.
class GeneticOptimizer {
  public:
    // The layout of one decoded chromosome.
    struct PlacementEvalResult {
        std::vector<tarsk::records::Placement> placements;
        double placed_area = 0.0;
        BBox bbox;
        std::uint64_t placed_count = 0;
    };

    explicit GeneticOptimizer(const GeneticConfig& config);
    ~GeneticOptimizer();
    GeneticOptimizer(GeneticOptimizer&&) noexcept;
    GeneticOptimizer& operator=(GeneticOptimizer&&) noexcept;

    // The run. Throws only on allocation failure, an instance list beyond 32-bit indices, or an
    // exception carried back from an evaluation worker; genetic_optimize turns those into
    // GeneticResult::error.
    // With `prepared` made for these parts, the run decodes with that shared table and its
    // angle list (as it is, not thinned again) instead of preparing its own.
    GeneticResult optimize(const std::vector<Polygon>& parts,
                           const std::vector<std::uint32_t>& quantities,
                           const std::vector<double>& rotations, const Polygon& sheet,
                           std::shared_ptr<const PreparedShapes> prepared = nullptr);
    // The same with what the solve shares: its prepared shapes (as `prepared` above) and the
    // time point by which the run must be done. The run ends at the earlier of that time point
    // and its own time limit counted from the call.
    GeneticResult optimize(const std::vector<Polygon>& parts,
                           const std::vector<std::uint32_t>& quantities,
                           const std::vector<double>& rotations, const Polygon& sheet,
                           const RunShare& share);

    // Instance list (one entry per part copy) of the run; also sets the instance count that the
    // operators, is_valid and repair use.
    void build_instances(std::size_t part_count, const std::vector<std::uint32_t>& quantities);

    // Operators (they draw from the run's generator and read the configuration, the instance
    // list and the population).
    std::size_t select_tournament();
    std::size_t select_roulette();
    std::size_t select_rank();
    // Selection by config.selection.
    std::size_t select_parent();
    // Two children; parents that are not valid for the instance count are repaired copies first.
    std::pair<Chromosome, Chromosome> crossover(const Chromosome& a, const Chromosome& b);
    // The children's orders only (rotations left empty).
    std::pair<Chromosome, Chromosome> order_crossover(const Chromosome& a, const Chromosome& b);
    std::pair<Chromosome, Chromosome> pmx_crossover(const Chromosome& a, const Chromosome& b);
    std::pair<Chromosome, Chromosome> cycle_crossover(const Chromosome& a, const Chromosome& b);
    void mutate(Chromosome& ch, std::size_t angle_count);
    Chromosome random_chromosome(std::size_t rotation_count);

    bool is_valid(const Chromosome& ch) const;
    void repair(Chromosome& ch);

    // For exercising the selections on a population of known fitness.
    const std::vector<Chromosome>& population() const { return population_; }
    void set_population(std::vector<Chromosome> population) { population_ = std::move(population); }
    void set_tournament_size(std::uint64_t size) { config_.tournament_size = size; }

  private:
    // One evaluation worker's decoders, kept across generations (one per worker thread).
    struct Worker;

    void init_population(std::size_t rotation_count);
    void next_generation();
    // restart_on_stagnation: the population becomes the best found and perturbed copies of
    // the best few, and is evaluated.
    void restart_population();
    void evaluate_new_population();
    void evaluate_pending(const std::vector<std::size_t>& pending, bool stop_at_deadline);
    void evaluate_population(std::size_t workers);
    // Decodes population_[idx] unless it is evaluated.
    void evaluate_one(Chromosome& ch, Worker& worker);
    // NFP decoder: whether a new chromosome is decoded over every rotation its parts may take
    // (then it adopts the rotations the decoder chose) rather than its own rotation choices.
    bool draw_every_rotation();
    double fitness_from(const PlacementEvalResult& r) const;
    double base_fitness(const PlacementEvalResult& r) const;
    // The least a fitness of the configured mode grows by for one more placed part (0 when
    // the mode has no such step); half of it weighs the compactness tie-break.
    double smallest_fitness_step(const std::vector<Polygon>& parts) const;
    // Keeps the best decoded chromosome seen so far (the population front after a sort).
    void remember_best();
    PlacementEvalResult evaluate_chromosome_placement(const Chromosome& ch, Worker& worker,
                                                      bool every_rotation) const;
    double compute_fitness(const PlacementEvalResult& r, double sheet_area,
                           double sheet_width) const;
    const std::vector<std::uint64_t>* allowed_list(std::uint32_t part) const;
    std::uint64_t random_rotation(std::uint32_t part, std::size_t rotation_count);
    // Redraws the rotation choice of one random gene (no change without genes).
    void redraw_one_rotation(Chromosome& ch, std::size_t angle_count);
    std::size_t operator_size(const Chromosome& a, const Chromosome& b) const;
    bool should_stop() const;
    bool deadline_reached() const;
    std::size_t worker_count() const;
    void sort_population();
    Worker& worker(std::size_t w);

    // The run's prepared shapes: the shared table when one was given, else its own.
    const std::vector<std::vector<Polygon>>& shapes() const {
        return shared_shapes_ ? shared_shapes_->shapes : rotated_shapes_;
    }
    const std::vector<std::vector<bool>>& convexity_bits() const {
        return shared_shapes_ ? shared_shapes_->convexity : convexity_;
    }

    GeneticConfig config_;
    std::mt19937 rng_;
    std::int64_t deadline_ = 0;  // steady-clock nanoseconds
    std::vector<Chromosome> population_;
    std::vector<placement::InstanceRef> instances_;
    std::vector<std::vector<Polygon>> rotated_shapes_;
    std::vector<std::vector<bool>> convexity_;
    // The run's allowed-rotation rows with repeated indices removed; null without a table.
    std::shared_ptr<const AllowedRotations> allowed_;
    placement::BLFPlacerConfig placer_config_;
    BBox sheet_bbox_;
    // Adaptive crossover statistics, per operator (order, partially mapped, cycle).
    std::array<std::uint32_t, 3> op_success_{};
    std::array<std::uint32_t, 3> op_uses_{};
    std::array<double, 3> op_weights_{1.0 / 3.0, 1.0 / 3.0, 1.0 / 3.0};

    const std::vector<Polygon>* parts_ = nullptr;
    const Polygon* sheet_ = nullptr;
    std::shared_ptr<const PreparedShapes> shared_shapes_;
    std::vector<double> angles_;
    double sheet_area_ = 0.0;
    double compact_weight_ = 0.0;
    Chromosome best_seen_;  // evaluated == false until a decoded chromosome was seen
    std::vector<std::unique_ptr<Worker>> workers_;
};

// The children's orders of the order crossover with the copied range lo .. hi (inclusive).
// `a` and `b` must be permutations of 0 .. m-1 of one length m, and lo <= hi < m.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> order_crossover_orders(
    const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t lo,
    std::size_t hi);

// The children's orders of the partially mapped crossover with the mapped range lo .. hi; same
// preconditions.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> pmx_crossover_orders(
    const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, std::size_t lo,
    std::size_t hi);

// The children's orders of the cycle crossover; `a` and `b` must be permutations of one length.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> cycle_crossover_orders(
    const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);

// The genetic run on the engine's inputs: parts (mm), copies per part (missing entries mean 1),
// candidate angles (radians; thinned to 24), the sheet, and the configuration. Never throws:
// failures come back in GeneticResult::error.
// `prepared`: as GeneticOptimizer::optimize.
GeneticResult genetic_optimize(const std::vector<Polygon>& parts,
                               const std::vector<std::uint32_t>& quantities,
                               const std::vector<double>& rotations, const Polygon& sheet,
                               const GeneticConfig& config,
                               std::shared_ptr<const PreparedShapes> prepared = nullptr);
// With what the solve shares (its shapes and the time point by which the run must be done).
GeneticResult genetic_optimize(const std::vector<Polygon>& parts,
                               const std::vector<std::uint32_t>& quantities,
                               const std::vector<double>& rotations, const Polygon& sheet,
                               const GeneticConfig& config, const RunShare& share);

}  // namespace tarsk::optimizers
