// The frame that the late-acceptance, tabu, iterated-local-search and memetic optimizers share:
// the set-up of one run (instance list, thinned angles, rotated shapes, placer, deadline, start
// solution), the four order moves with their static or adapted weights, the prefix-reusing
// decoder, the improvement report and the head of every result record.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tarsk/optimizers/chromosome.hpp"
#include "tarsk/optimizers/layout_stats.hpp"
#include "tarsk/optimizers/multi_start.hpp"
#include "tarsk/optimizers/multi_start_share.hpp"
#include "tarsk/optimizers/optimizer_configs.hpp"
#include "tarsk/optimizers/random.hpp"
#include "tarsk/optimizers/rotated_shapes.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/greedy_result.hpp"
#include "tarsk/polygon.hpp"
#include "tarsk/records/records.hpp"
#include "tarsk/types.hpp"

namespace tarsk::optimizers {

// Operator indices of the order moves.
inline constexpr int kSwapOperator = 0;
inline constexpr int kInsertOperator = 1;
inline constexpr int kReverseOperator = 2;
inline constexpr int kRotateOperator = 3;

// Weight of the compactness tie-break in the frame fitnesses (see FrameRun::compactness_bonus):
// far below the share of any part on any sheet a search is run on, so it only orders layouts
// that place the same.
inline constexpr double kCompactnessWeight = 1e-9;

// Stop reasons of the frame's optimizers.
inline constexpr std::int32_t kFrameStopIterations = 0;
inline constexpr std::int32_t kFrameStopStagnation = 1;
inline constexpr std::int32_t kFrameStopTarget = 2;
inline constexpr std::int32_t kFrameStopTime = 3;
inline constexpr std::int32_t kFrameStopFlag = 4;

// Operator weights that follow the success rate of each move during a run.
struct AdaptiveOperatorWeights {
    std::array<double, 4> weights{0.25, 0.25, 0.25, 0.25};
    std::array<std::uint32_t, 4> uses{};
    std::array<std::uint32_t, 4> successes{};
    double min_weight = 0.05;
    double rate = 0.1;

    // Blends the success rates (0.25 for an unused operator) into the weights, floors them at
    // min_weight, normalises and clears the counters. When no operator succeeded at all the
    // weights and counters stay as they are.
    void update();
    // Counts one use of `op` (0..3), and a success when `success`.
    void record(int op, bool success);
};

// True when a weight update is due after `count` steps with the period `period`. A period of 0
// or below never updates (instead of dividing by zero).
bool adaptation_due(std::int32_t period, std::uint64_t count);

// The fields every frame configuration shares, taken from LAHCConfig, TabuSearchConfig,
// ILSConfig or MemeticConfig.
struct FrameSettings {
    double swap_weight = 0.4;
    double insert_weight = 0.2;
    double reverse_weight = 0.1;
    double rotate_weight = 0.3;
    double time_limit = 60.0;
    double spacing = 2.0;
    bool use_grid = true;
    double max_grid_cell = 50.0;
    std::uint32_t seed = 0;  // 0: from the clock
    bool adaptive_operators = true;
    std::int32_t adaptation_period = 200;
    double min_operator_weight = 0.05;
    double adaptation_rate = 0.1;
    const Chromosome* initial_solution = nullptr;
    const tarsk::records::OrderHint* order_hint = nullptr;
    const std::atomic<bool>* stop_flag = nullptr;
    records::ImprovementSink* improvement_sink = nullptr;
    const AllowedRotations* allowed_rotations = nullptr;
};

template <class Config>
FrameSettings frame_settings(const Config& c) {
    FrameSettings s;
    s.swap_weight = c.swap_weight;
    s.insert_weight = c.insert_weight;
    s.reverse_weight = c.reverse_weight;
    s.rotate_weight = c.rotate_weight;
    s.time_limit = c.time_limit;
    s.spacing = c.spacing;
    s.use_grid = c.use_grid;
    s.max_grid_cell = c.max_grid_cell;
    s.seed = static_cast<std::uint32_t>(c.seed);
    s.adaptive_operators = c.adaptive_operators;
    s.adaptation_period = c.adaptation_period;
    s.min_operator_weight = c.min_operator_weight;
    s.adaptation_rate = c.adaptation_rate;
    s.initial_solution = c.initial_solution;
    s.order_hint = c.order_hint;
    s.stop_flag = c.stop_flag;
    s.improvement_sink = c.improvement_sink;
    s.allowed_rotations = c.allowed_rotations;
    return s;
}

// Allowed-rotation lists made safe to draw from: repeated indices removed (first kept) and
// indices at or beyond `rotation_count` dropped. A list that held only such indices becomes
// {0}, so the part keeps the start rotation instead of turning freely.
AllowedRotations sanitize_allowed_rotations(const AllowedRotations& allowed,
                                            std::size_t rotation_count);

// The decoder's record of one decoded chromosome: the placer state after it and where every
// order position ended up, so a later chromosome with the same leading entries restarts from
// that prefix instead of decoding it again.
struct DecodeState {
    bool valid = false;
    placement::BLFPlacerSnapshot snapshot;
    std::vector<tarsk::records::Placement> placements;
    std::vector<std::uint64_t> slots;  // per order position: placement index, or all bits
    std::vector<std::uint32_t> order;
    std::vector<std::uint64_t> rotations;
    std::size_t decoded = 0;  // order positions processed (fewer when interrupted)
};

// One run of a frame optimizer: its settings, generator, instances, angles, shapes, placer and
// clock. Owned by one optimizer object, used by one thread.
class FrameRun {
  public:
    FrameSettings settings;
    std::mt19937 rng;
    std::int64_t start_ns = 0;
    std::int64_t deadline_ns = 0;
    std::vector<double> angles;
    std::size_t rotation_count = 1;
    std::vector<placement::InstanceRef> instances;
    AllowedRotations allowed;  // sanitised copy; empty when unrestricted
    bool has_allowed = false;
    placement::BLFPlacer placer;
    BBox sheet_box;
    double sheet_box_area = 0.0;
    int last_operator = 0;
    // Decodes since set-up (statistics).
    std::uint64_t decodes = 0;

    // Seeds the generator with settings.seed (the clock when 0).
    explicit FrameRun(const FrameSettings& s);

    // Run set-up: angles, deadline (from now, capped by the share's), instance list, shapes,
    // placer with `obstacles` (sheet coordinates; may be null) as fixed obstacles. With a
    // prepared table in `share` made for these parts the run takes its shapes and its angle
    // list as they are (the allowed rows index that list) instead of thinning `rotations` and
    // turning the parts itself. Returns false when there is no instance. The part list must
    // outlive the run.
    bool setup(const std::vector<Polygon>& parts, const std::vector<std::uint32_t>& quantities,
               const std::vector<double>& rotations, const Polygon& sheet,
               const std::vector<Polygon>* obstacles, const RunShare& share = {});

    // The run's shapes per part and angle (with their convexity bits); valid after setup.
    const std::vector<std::vector<Polygon>>& rotated_shapes() const { return shapes_->shapes; }
    const std::vector<std::vector<bool>>& convexity() const { return shapes_->convexity; }
    // The prepared table the run decodes with (the solve's when it was given one).
    const std::shared_ptr<const PreparedShapes>& shape_table() const { return shapes_; }

    std::size_t instance_count() const { return instances.size(); }
    bool deadline_passed() const { return steady_now_ns() >= deadline_ns; }
    bool stop_raised() const { return stop_requested(settings.stop_flag); }
    double elapsed_ms() const { return static_cast<double>(steady_now_ns() - start_ns) / 1e6; }

    // The allowed list of instance `instance`'s part, or null when it may take any rotation.
    const std::vector<std::uint64_t>* allowed_for_instance(std::size_t instance) const;

    // The start solution: a usable initial_solution, else the hint's order, else
    // build_start_solution().
    Chromosome start_solution(const std::vector<std::uint32_t>& quantities) const;
    // Instances by falling part area, each at its smallest-box allowed rotation.
    Chromosome build_start_solution() const;

    // Operator choice by the adapted weights (when `weights` is non-null) or the static ones;
    // stores it in last_operator.
    int choose_operator(const AdaptiveOperatorWeights* weights);
    // Operator choice by the static weights only (the memetic mutation).
    int choose_static_operator();
    // Applies operator `op` to `c`'s order or rotations (not clearing evaluation).
    void apply_operator(int op, Chromosome& c);
    // A new rotation for one random instance; false when nothing changed.
    bool rotation_move(Chromosome& c, std::size_t* instance = nullptr,
                       std::uint64_t* previous = nullptr);
    // A copy of `current` (unevaluated, no placements) changed by one chosen operator.
    Chromosome generate_neighbor(const Chromosome& current, const AdaptiveOperatorWeights* weights);

    // What one decoding found.
    struct Decoded {
        std::size_t placed = 0;
        double area = 0.0;      // placed part area (obstacles not counted)
        double box_area = 0.0;  // area of the box of everything stored (obstacles included)
        bool interrupted = false;
        // The decoding stopped early because its layout could no longer score at or below
        // the cutoff it was given; `bound` is then a fitness no completion could beat.
        bool cut = false;
        double bound = 0.0;
    };
    // The tie-break every frame fitness adds: layouts that place the same area score better
    // the smaller the box they occupy, by at most kCompactnessWeight. Without it every complete
    // layout on a roomy sheet would score alike and the search could not tell a tight layout
    // from a loose one. 0 when nothing is placed or the sheet box has no area.
    double compactness_bonus(const Decoded& d) const;
    // How a frame optimizer weighs a layout. The four optimizers do differ here, on purpose:
    // LAHC and the memetic algorithm score the placed area's share of the sheet box alone,
    // tabu search and ILS multiply it by the share of the instances placed, so that for them a
    // layout that leaves parts off loses twice.
    enum class Fitness {
        Utilization,             // -(A / S)                (LAHC, memetic)
        UtilizationTimesPlaced,  // -(A / S) x (placed / n) (tabu search, ILS)
    };
    // The one frame fitness of a decoding (lower is better, never positive): the variant's
    // score less the compactness tie-break; 0 when nothing is placed or the sheet box (or,
    // for UtilizationTimesPlaced, the instance list) is empty.
    double fitness(const Decoded& d, Fitness variant) const;
    // Decodes `c` with the placer (reusing the anchor's leading placements) into its
    // placements; stops early at the deadline or the stop flag. Does not set fitness.
    // With a finite `cutoff` it also stops as soon as no completion of the layout can have a
    // fitness (either variant) at or below the cutoff: the box of a layout only grows as parts
    // are added, and no layout places more than every instance. The caller then knows the
    // candidate loses every comparison with a value at or below the cutoff, without its exact
    // fitness.
    Decoded decode(Chromosome& c, double cutoff = kNoCutoff);
    static constexpr double kNoCutoff = std::numeric_limits<double>::infinity();
    // A fitness no layout can beat whose box holds `box`: every instance placed and the
    // compactness tie-break of `box` (lowered by a rounding margin).
    double fitness_bound(const BBox& box) const;
    // evaluate() of the four optimizers: the fitness of `c` (decoded unless evaluated), or
    // with a cutoff, a value above the cutoff when the decoding was cut short. A cut
    // chromosome holds only part of its layout and must only be compared, never kept.
    double evaluate(Chromosome& c, Fitness variant, double cutoff = kNoCutoff);
    // The state of the last decoding becomes the anchor (the next decodings reuse its prefix).
    void anchor_last() {
        anchor_ = std::move(last_);
        last_ = DecodeState{};
    }
    // Moves the last decoding's state out (to anchor it later with set_anchor).
    DecodeState take_last() {
        DecodeState s = std::move(last_);
        last_ = DecodeState{};
        return s;
    }
    void set_anchor(DecodeState&& s) { anchor_ = std::move(s); }

    // Reports a new best to the sink when there is one, and offers it to the shared slot.
    void report(const Chromosome& best);

    // Sharing with the other runs of a multi-start call through `slot` (owned by the caller,
    // outliving the run); null (the default) searches alone. Call before setup.
    void share_with(SharedBest* slot) { shared_ = slot; }
    // Offers `best` (evaluated, with its placements) to the shared slot; nothing without one.
    // Cheap when it does not beat the slot's: report calls it at every improvement.
    void offer_best(const Chromosome& best);
    // True once per checkpoint of the slot's schedule (an equal share of the run's time from
    // setup to the deadline) that has passed; always false without a slot.
    bool share_checkpoint();
    // Offers `best`, and when the slot holds a layout clearly better than it (share_adopts),
    // copies that layout's order and rotations into `out` (unevaluated) and returns true.
    // Always false without a slot. The caller continues its search from `out`.
    bool adopt_shared(const Chromosome& best, Chromosome& out);
    // Layouts taken from the slot so far.
    std::uint64_t adoptions() const { return adoptions_; }

    // Fills the head of a result (best, sheet, score, utilization) from `best`.
    template <class Result>
    void fill_head(Result& r, const Chromosome& best) const {
        r.best = best;
        r.sheet.sheet_id = 0;
        r.sheet.sheet_index = 0;
        r.sheet.placements = best.placements;
        r.score = -best.fitness;
        r.utilization = parts_ != nullptr && sheet_ != nullptr
                            ? layout_statistics(*parts_, best.placements, *sheet_).utilization
                            : 0.0;
    }

  private:
    const std::vector<Polygon>* parts_ = nullptr;
    const Polygon* sheet_ = nullptr;
    std::shared_ptr<const PreparedShapes> shapes_;
    std::vector<double> part_area_;
    double all_area_ = 0.0;              // every instance's part area, rounded up
    placement::BLFPlacerSnapshot base_;  // the placer with only the obstacles stored
    std::size_t obstacle_count_ = 0;
    DecodeState anchor_;
    DecodeState last_;
    SharedBest* shared_ = nullptr;
    std::int64_t next_share_ns_ = 0;
    std::int64_t share_step_ns_ = 0;
    std::uint64_t adoptions_ = 0;

    // Area of the box of `c`'s placed outlines (the measure the best-of-runs rule uses).
    double layout_box(const Chromosome& c) const;
};

// Runs `body` and turns the errors a run can meet (out of memory, too many instances, any other
// exception of a worker) into `Result::error`.
template <class Result, class Body>
Result guarded_entry(const char* name, Body&& body) {
    Result failed;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        failed.error = {ErrorCode::OutOfMemory, std::string(name) + ": out of memory"};
    } catch (const std::length_error& e) {
        failed.error = {ErrorCode::InvalidInput, std::string(name) + ": " + e.what()};
    } catch (const std::exception& e) {
        failed.error = {ErrorCode::Unknown, std::string(name) + " failed: " + e.what()};
    } catch (...) {
        failed.error = {ErrorCode::Unknown, std::string(name) + " failed: unknown exception"};
    }
    return failed;
}

// The multi-start entry of a frame optimizer: `Optimizer` is constructed from a copy of `config`
// with the run's seed and its optimize() called with the inputs.
// Every run gets the same share: the solve's prepared shapes and its deadline (see RunShare);
// without a prepared table the runs of one call share one table made here. With two runs or
// more the runs also share their best layout through one slot owned here (SharedBest): a run
// that falls clearly behind continues from the best any run has found. One run searches alone.
template <class Optimizer, class Result, class Config>
Result run_frame_entry(const char* name, const std::vector<Polygon>& parts,
                       const std::vector<std::uint32_t>& quantities,
                       const std::vector<double>& rotations, const Polygon& sheet,
                       const Config& config, const std::vector<Polygon>* obstacles,
                       const RunShare& share) {
    return guarded_entry<Result>(name, [&] {
        MultiStartSettings ms;
        ms.runs = config.runs;
        ms.threads = config.threads;
        ms.seed = static_cast<std::uint32_t>(config.seed);
        ms.stop_flag = config.stop_flag;
        RunShare shared = share;
        shared.shapes = share.shapes_for(parts.size());
        if (shared.shapes == nullptr && ms.runs >= 2) {
            shared.shapes = prepare_shapes(parts, run_angles(rotations));
        }
        std::optional<SharedBest> best_so_far;
        if (ms.runs >= 2) best_so_far.emplace();
        auto run_one = [&](std::uint32_t seed, std::uint64_t run) {
            // A run a worker takes only once the share's deadline has passed could not search
            // at all: its slot stays empty, and the entry returns at its deadline.
            if (run > 0 && std::chrono::steady_clock::now() >= shared.deadline) return Result{};
            Config copy = config;
            copy.seed = static_cast<decltype(copy.seed)>(seed);
            Optimizer optimizer(copy);
            if (best_so_far) optimizer.share_best(&*best_so_far);
            return optimizer.optimize(parts, quantities, rotations, sheet, obstacles, shared);
        };
        auto summarize = [&](const Result& r) {
            return RunSummary{r.sheet.placements.size(), r.score, sheet_box_area(r.sheet, parts)};
        };
        return run_multi_start<Result>(ms, run_one, summarize);
    });
}

}  // namespace tarsk::optimizers
