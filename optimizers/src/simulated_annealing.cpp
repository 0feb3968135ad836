// One annealing run, its prefix-restoring evaluation and the multi-start entry point.
#include "tarsk/optimizers/simulated_annealing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

#include "tarsk/assert.hpp"
#include "tarsk/optimizers/hinted_order.hpp"
#include "tarsk/optimizers/layout_compactness.hpp"
#include "tarsk/optimizers/layout_stats.hpp"
#include "tarsk/optimizers/multi_start.hpp"
#include "tarsk/optimizers/order_moves.hpp"
#include "tarsk/optimizers/random.hpp"
#include "tarsk/optimizers/rotated_shapes.hpp"
#include "tarsk/optimizers/run_inputs.hpp"

namespace tarsk::optimizers {

namespace {

// Marks an order position whose instance got no stored placement. Of the other slot values only
// the difference from this marker is read: restored positions hold a plain placement index, while
// newly placed ones also count the obstacles stored ahead of them.
constexpr std::uint64_t kNoSlot = ~std::uint64_t{0};

}  // namespace

// The settings are copied, so the clamp on the scan step stays inside this optimizer. The negated
// comparison also catches NaN, which would pass a plain "less than 0.01" test.
SimulatedAnnealingOptimizer::SimulatedAnnealingOptimizer(const SimulatedAnnealingConfig& config)
    : config_(config), rng_(make_run_generator(config.seed)) {
    // The NFP decoder's scan step; a non-positive step would never advance its scan.
    if (!(config_.nfp_scan_step >= 0.01)) config_.nfp_scan_step = 0.01;
}

bool SimulatedAnnealingOptimizer::should_stop() const { return stop_requested(config_.stop_flag); }

// The deadline is an absolute time in steady-clock nanoseconds, set at the start of optimize, and
// reaching it exactly already counts as past.
bool SimulatedAnnealingOptimizer::deadline_reached() const { return steady_now_ns() >= deadline_; }

void SimulatedAnnealingOptimizer::repair(Chromosome& c) {
    repair_chromosome(c, instances_.size(), rng_);
}

// Builds the start used when no order hint applies: instances by descending part area, each turned
// to the allowed rotation with the smallest box. Rotations are stored per instance and not per
// order position, so later order moves carry each instance's rotation along unchanged.
Chromosome SimulatedAnnealingOptimizer::initial_chromosome(const std::vector<Polygon>& parts,
                                                           std::size_t rotation_count) {
    const std::size_t n = instances_.size();
    std::vector<double> part_area(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) part_area[p] = std::fabs(parts[p].area());
    // An unknown part or a non-finite area becomes -1, which sorts behind every real area. A NaN
    // reaching the comparison would break the strict weak ordering std::sort requires. Areas 4, 9
    // and NaN give the order 1, 0, 2.
    auto area_of = [&](std::uint32_t idx) {
        const std::uint32_t p = instances_[idx].part;
        const double a = p < part_area.size() ? part_area[p] : -1.0;
        return std::isfinite(a) ? a : -1.0;
    };
    Chromosome c;
    c.order.resize(n);
    std::iota(c.order.begin(), c.order.end(), std::uint32_t{0});
    std::sort(c.order.begin(), c.order.end(),
              [&](std::uint32_t x, std::uint32_t y) { return area_of(x) > area_of(y); });
    c.rotations.assign(n, 0);
    if (rotation_count > 1) {
        // Instances whose part has no rotated shapes, or for which no best rotation is found, keep
        // rotation 0 from the assignment above.
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t p = instances_[i].part;
            if (p >= shapes().size() || shapes()[p].empty()) continue;
            const auto best = smallest_box_rotation(
                shapes()[p], allowed_rotation_list(allowed_.get(), p), rotation_count);
            if (best) c.rotations[i] = *best;
        }
    }
    c.evaluated = false;
    return c;
}

// Applies one random move to a copy of the current genes. Fitness and placements are not copied,
// so the candidate has to be decoded before it can be compared. It may still equal the current
// solution, for instance when the rotation move is drawn but only one rotation exists.
Chromosome SimulatedAnnealingOptimizer::generate_neighbor(const Chromosome& current,
                                                          std::size_t rotation_count) {
    Chromosome cand;
    cand.order = current.order;
    cand.rotations = current.rotations;
    const double sw = std::max(config_.swap_weight, 0.0);
    const double iw = std::max(config_.insert_weight, 0.0);
    const double rw = std::max(config_.reverse_weight, 0.0);
    const double tw = std::max(config_.rotate_weight, 0.0);
    double total = sw + iw + rw + tw;
    // Without a usable weight sum the draw runs over a total of 1. If all weights are zero, every
    // "r below" test then fails and the rotation branch is taken.
    if (!(total > 0.0) || !std::isfinite(total)) total = 1.0;
    // The draw lands in one of four adjacent intervals sized by the weights. With swap 0.5, insert
    // 0.3, reverse 0.1 and rotate 0.1, a value of 0.85 lies past 0.8 but below 0.9 and picks the
    // reversal.
    const double r = uniform_unit(rng_) * total;
    if (r < sw) {
        swap_move(rng_, cand.order);
    } else if (r < sw + iw) {
        insertion_move(rng_, cand.order);
    } else if (r < sw + iw + rw) {
        reversal_move(rng_, cand.order);
    } else if (rotation_count > 1 && !cand.rotations.empty()) {
        // The drawn index names an instance, not an order position, which is why it can look up
        // the part directly in the instance list.
        const std::size_t l = uniform_index(rng_, cand.rotations.size());
        const std::uint32_t p = l < instances_.size() ? instances_[l].part : 0;
        // One bounded draw: a list whose entries all equal the current choice keeps it.
        if (const auto next =
                draw_different_rotation(rng_, allowed_rotation_list(allowed_.get(), p),
                                        rotation_count, cand.rotations[l])) {
            cand.rotations[l] = *next;
        }
    }
    return cand;
}

// Decodes a chromosome into a layout and returns its negated score, so lower is better throughout
// the annealing. With the bottom-left placer only the part of the order after the prefix shared
// with the accepted solution is placed again. The decoder's state goes to trial_state_, which
// optimize moves into accepted_state_ if the candidate is accepted; otherwise the next decode
// overwrites it.
double SimulatedAnnealingOptimizer::evaluate_order(Chromosome& c, const std::vector<Polygon>& parts,
                                                   const std::vector<double>& angles,
                                                   Rotations how) {
    // A cached result returns before any counter or random draw is touched and leaves trial_state_
    // alone. A caller that needs the state of this very chromosome must clear the flag first, as
    // optimize does for its chosen start.
    if (c.evaluated) return c.fitness;
    const std::size_t n = instances_.size();
    const double sheet_area = sheet_bbox_.is_empty() ? 0.0 : sheet_bbox_.area();
    ++decodes_;
    count_evaluation(false);
    if (config_.decoder == 1 && sheet_ != nullptr) {
        // The short-circuit matters for reproducible runs: a random number is consumed only for
        // Rotations::Draw, so Every and Own leave the generator's sequence untouched.
        const bool every = how == Rotations::Every ||
                           (how == Rotations::Draw && kEveryRotationShare > uniform_unit(rng_));
        return evaluate_order_nfp(c, parts, angles, every);
    }
    count_decode(false);
    std::vector<std::uint64_t> slots(c.order.size(), kNoSlot);
    c.placements.clear();
    double placed = 0.0;

    // The prefix shared with the accepted chromosome (same instances, same rotation choices).
    std::size_t g = 0;
    if (accepted_state_.valid) {
        // Finds g, the first position that must be placed again. Accepted order 3,1,2,0 against
        // candidate 3,1,0,2 agrees for two positions, so g is 2; if instance 1 has a different
        // rotation in the two, g falls back to 1.
        const std::size_t m = std::min(c.order.size(), accepted_state_.order.size());
        std::size_t i = 0;
        while (i < m && c.order[i] == accepted_state_.order[i]) ++i;
        g = i;
        for (std::size_t j = 0; j < i; ++j) {
            const std::uint32_t idx = c.order[j];
            if (idx < c.rotations.size() && idx < accepted_state_.rotations.size() &&
                c.rotations[idx] != accepted_state_.rotations[idx]) {
                g = j;
                break;
            }
        }
    }
    if (g > 0) {
        std::size_t s = 0;
        // Copies the accepted placements of the prefix and counts them in s. Positions that placed
        // nothing have no entry in the placement list, so s lags behind k after each of them.
        const std::size_t walk = std::min(g, accepted_state_.slots.size());
        for (std::size_t k = 0; k < walk; ++k) {
            if (accepted_state_.slots[k] == kNoSlot) continue;
            if (s >= accepted_state_.placements.size()) break;
            slots[k] = s;
            const tarsk::records::Placement& pl = accepted_state_.placements[s];
            c.placements.push_back(pl);
            // The placed area is rebuilt along with the prefix because the free-area test and the
            // fitness below depend on the full sum.
            if (pl.part_id < parts.size()) placed += std::fabs(parts[pl.part_id].area());
            ++s;
        }
        // The placer stores the obstacles first and then the parts in placement order, so a count
        // is enough to cut off everything behind the prefix. With 4 obstacles and a prefix of
        // placed, unplaced, placed, s is 2 and 6 entries stay.
        placer_.restore(accepted_state_.snapshot, obstacle_count_ + s);
    } else {
        // With no shared prefix the decode starts from the snapshot taken right after
        // configuration, which holds nothing but the obstacles.
        placer_.restore(base_, obstacle_count_);
    }

    // Remembers part and rotation pairs that found no position in this decode, so further copies
    // of the same part at the same rotation are skipped without another search.
    std::unordered_set<std::uint64_t> failed;
    for (std::size_t k = g; k < c.order.size(); ++k) {
        // A stop in mid-decode keeps what is placed so far. The partial layout is still scored,
        // and the remaining positions keep kNoSlot.
        if (deadline_reached() || should_stop()) break;
        // The chain's own chromosomes: an entry outside the instance list or a part outside the
        // part list is a fault of this layer (skipped in unchecked builds).
        const std::uint32_t idx = c.order[k];
        TARSK_ASSERT(idx < n, "a chromosome entry names an instance");
        if (idx >= n) continue;
        const std::uint32_t p = instances_[idx].part;
        TARSK_ASSERT(p < parts.size(), "an instance names a part of the run");
        if (p >= parts.size()) continue;
        const double t = std::fabs(parts[p].area());
        // Cheap test before the costly search: a part larger than the sheet box's unfilled area
        // cannot fit. With a box of 100 and 95 placed, a part of 5 is tried and one of 6 is
        // skipped; the 1e-6 absorbs rounding in the running sum. Obstacles are not deducted, so
        // passing the test does not mean that the part fits.
        if (t > sheet_area - placed + 1e-6) continue;
        if (idx >= c.rotations.size()) continue;
        const std::uint64_t r = c.rotations[idx];
        // Part in the upper 32 bits, rotation in the lower ones: part 2 at rotation 3 gives
        // 8589934595. Keys stay distinct as long as rotation indexes fit in 32 bits.
        const std::uint64_t key = (static_cast<std::uint64_t>(p) << 32) | r;
        if (failed.count(key) != 0) continue;
        const placement::BLFPlacer::BestPlacement best =
            placer_.find_best_placement(p, {r}, angles);
        if (best.found) {
            tarsk::records::Placement pl;
            // The stored count before and after the commit shows whether the placer kept the part.
            // Placements and stored entries must grow together, because a later prefix restore
            // converts a number of placements straight into a stored count.
            const std::size_t before = placer_.stored_count();
            placer_.commit_placement(p, instances_[idx].instance, best.position, r, angles, pl);
            if (placer_.stored_count() == before) continue;  // unusable outline: nothing stored
            c.placements.push_back(pl);
            slots[k] = placer_.stored_count() - 1;
            placed += t;
        } else {
            failed.insert(key);
        }
    }

    // Obstacles are stored in the placer as well, so their count is taken off to get the number of
    // placed parts.
    const double l = static_cast<double>(placer_.stored_count() - obstacle_count_);
    double m = 0.0;
    if (l > 0.0 && n > 0) {
        const double frac = l / static_cast<double>(n);
        const BBox& used = placer_.used_bbox();
        // Larger is better in every mode. Take 3 of 4 parts placed with area 30, a sheet box of 20
        // by 5 and a used box of 10 by 4: mode 0 gives 0.3, mode 1 gives 0.75 * 0.75 = 0.5625,
        // mode 2 gives 0.75 * 2 = 1.5 and mode 3 gives 0.75. Mode 2 can therefore exceed 1, which
        // matters when choosing target_fitness.
        switch (config_.fitness_mode) {
            case 0:
                m = sheet_area > 0.0 ? placed / sheet_area : 0.0;
                break;
            case 1: {
                const double u = used.is_empty() ? 0.0 : used.area();
                m = u > 0.0 ? frac * (placed / u) : 0.0;
                break;
            }
            case 2: {
                const double w = used.is_empty() ? 0.0 : used.width();
                m = w > 0.0 ? frac * (sheet_bbox_.width() / w) : 0.0;
                break;
            }
            case 3:
                m = frac;
                break;
            default:
                m = 0.0;
        }
    }
    // NaN has to be removed here: it would make every later fitness comparison false and so
    // distort both the acceptance and the best-so-far tests.
    if (!std::isfinite(m)) m = 0.0;
    m = with_compactness(m, parts, c.placements);

    // Snapshot, placements, slots, order and rotations must all come from this one decode, since
    // the next prefix restore reads them together.
    trial_state_.snapshot = placer_.snapshot();
    trial_state_.placements = c.placements;
    trial_state_.slots = std::move(slots);
    trial_state_.order = c.order;
    trial_state_.rotations = c.rotations;
    trial_state_.valid = true;
    c.fitness = -m;
    c.evaluated = true;
    return -m;
}

// Counterpart of the bottom-left decode that always decodes the full order. Two decoders are
// created on first use and then kept: one tries all rotations, the other takes the chromosome's
// own.
double SimulatedAnnealingOptimizer::evaluate_order_nfp(Chromosome& c,
                                                       const std::vector<Polygon>& parts,
                                                       const std::vector<double>& angles,
                                                       bool every) {
    const std::size_t n = instances_.size();
    const double sheet_area = sheet_bbox_.is_empty() ? 0.0 : sheet_bbox_.area();
    std::unique_ptr<NfpDecoder>& decoder = every ? nfp_decoder_ : nfp_decoder_own_;
    if (!decoder) {
        // The setup passes plain addresses. The angle list is copied into a member first, so the
        // address refers to the optimizer and not to the caller's vector; parts and sheet have to
        // outlive the decoder's use of them.
        nfp_angles_ = angles;
        NfpDecoderSetup setup;
        setup.parts = &parts;
        setup.instances = &instances_;
        setup.rotated_shapes = &shapes();
        setup.angles = &nfp_angles_;
        setup.sheet = sheet_;
        setup.obstacles = config_.obstacles;
        setup.allowed = allowed_.get();
        // Negative, infinite and NaN spacings all become 0 before they reach the decoder.
        setup.spacing =
            std::isfinite(config_.spacing) && config_.spacing > 0.0 ? config_.spacing : 0.0;
        setup.all_rotations = every;
        decoder = std::make_unique<NfpDecoder>(setup);
    }
    placement::GreedyPlacementResult g =
        decoder->decode(c.order, c.rotations, deadline_, [this] { return should_stop(); });
    c.placements = std::move(g.placements);
    // The genes then describe the layout: decoded at their own rotations they give it again.
    if (every) adopt_placed_rotations(c, instances_, angles);
    const double l = static_cast<double>(g.placed_count);
    double m = 0.0;
    if (l > 0.0 && n > 0) {
        const double frac = l / static_cast<double>(n);
        const BBox& used = g.bbox;
        // These are the same four scores as in evaluate_order, computed from the decoder's own
        // totals. A change to one switch belongs in the other too, or a fitness mode would mean
        // different things depending on the decoder.
        switch (config_.fitness_mode) {
            case 0:
                m = sheet_area > 0.0 ? g.placed_area / sheet_area : 0.0;
                break;
            case 1: {
                const double u = used.is_empty() ? 0.0 : used.area();
                m = u > 0.0 ? frac * (g.placed_area / u) : 0.0;
                break;
            }
            case 2: {
                const double w = used.is_empty() ? 0.0 : used.width();
                m = w > 0.0 ? frac * (sheet_bbox_.width() / w) : 0.0;
                break;
            }
            case 3:
                m = frac;
                break;
            default:
                m = 0.0;
        }
    }
    if (!std::isfinite(m)) m = 0.0;
    m = with_compactness(m, parts, c.placements);
    // The bottom-left placer's prefix state does not describe this layout.
    trial_state_ = EvalState{};
    c.fitness = -m;
    c.evaluated = true;
    return -m;
}

// Gives the smallest amount by which one more placed part raises the score, from which optimize
// derives the weight of the compactness term. In mode 0, parts of area 4 and 10 on a sheet box of
// 200 give 0.02; in mode 3, 8 instances give 0.125.
double SimulatedAnnealingOptimizer::smallest_fitness_step(const std::vector<Polygon>& parts) const {
    const std::size_t n = instances_.size();
    if (n == 0) return 0.0;
    switch (config_.fitness_mode) {
        case 0: {
            // One more placed part adds at least the smallest part's share of the sheet box.
            const double sheet_area = sheet_bbox_.is_empty() ? 0.0 : sheet_bbox_.area();
            // Zero doubles as "none found yet". Parts with zero or non-finite area are passed
            // over, so the result stays 0 if no usable part exists.
            double smallest = 0.0;
            for (const placement::InstanceRef& ref : instances_) {
                if (ref.part >= parts.size()) continue;
                const double a = std::fabs(parts[ref.part].area());
                if (a > 0.0 && std::isfinite(a) && (smallest == 0.0 || a < smallest)) smallest = a;
            }
            return sheet_area > 0.0 ? smallest / sheet_area : 0.0;
        }
        case 3:
            return 1.0 / static_cast<double>(n);
        default:
            // Modes 1 and 2 measure the layout's box or width themselves.
            return 0.0;
    }
}

// Adds a weighted compactness score to the base score. A score of 0 or less stays as it is, so an
// empty layout earns no bonus, and a non-finite sum falls back to the base score.
double SimulatedAnnealingOptimizer::with_compactness(
    double m, const std::vector<Polygon>& parts,
    const std::vector<tarsk::records::Placement>& placements) const {
    // Layouts that place the same parts differ only here: the more compact one is better.
    if (!(compact_weight_ > 0.0) || !(m > 0.0)) return m;
    const double v =
        m + compact_weight_ *
                compactness_score(layout_compactness(parts, placements, sheet_bbox_), sheet_bbox_);
    return std::isfinite(v) ? v : m;
}

// Lowers the temperature by one step, called from the main loop after each block of
// iterations_per_temperature iterations. A schedule number other than 0, 1 or 2 leaves the
// temperature constant.
void SimulatedAnnealingOptimizer::cool() {
    const double c = config_.cooling_factor;
    switch (config_.cooling_schedule) {
        case 0:
            temperature_ *= c;
            break;
        case 1:
            // From 10 with step 3 and minimum 2 the values run 7, 4, 2, 2. The floor equals the
            // minimum, and the main loop stops only strictly below it, so after reaching the floor
            // the run needs another stop condition.
            temperature_ -= config_.linear_step;
            if (temperature_ < config_.min_temperature) temperature_ = config_.min_temperature;
            break;
        case 2: {
            const double samples = config_.adaptive_min_samples;
            // Converting a double beyond the 64-bit range to an integer is undefined in C++, so
            // huge values saturate. Zero, negative and NaN settings mean no minimum.
            const std::uint64_t min_samples =
                samples > 0.0
                    ? (samples >= 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(samples))
                    : 0;
            // With too few samples the plain factor is used and the window keeps filling, because
            // the counters are reset only after an adaptive step. The zero test protects the
            // division below.
            if (window_attempted_ < min_samples || window_attempted_ == 0) {
                temperature_ *= c;
                break;
            }
            const double ratio =
                static_cast<double>(window_accepted_) / static_cast<double>(window_attempted_);
            // Measured acceptance relative to the target: above 1 means more moves pass than
            // wanted. The lower bound on the divisor prevents a division by zero when the target
            // is 0.
            const double q =
                std::clamp(ratio / std::max(config_.target_acceptance, 1e-9), 0.25, 4.0);
            // Blending logarithms gives a geometric mean between the configured factor and a
            // limit, with k as the share of the limit. At q = 1 both branches yield exactly the
            // configured factor, which must be positive for the logarithm.
            const double ln_c = std::log(c);
            double factor;
            if (q >= 1.0) {
                // Moves toward 0.98 and gets there at q = 2. With factor 0.9, acceptance 0.6 and
                // target 0.4, q is 1.5, k is 0.5 and the result is sqrt(0.9 * 0.98), about 0.939.
                const double k = std::min(1.0, q - 1.0);
                factor = std::exp(ln_c + k * (std::log(0.98) - ln_c));
            } else {
                // Moves toward 0.999, which hardly cools at all, and gets there once q drops to
                // 0.5. With factor 0.9 and q = 0.75, k is 0.5 and the result is about 0.948.
                const double k = std::min(1.0, 2.0 * (1.0 - q));
                factor = std::exp(ln_c + k * (std::log(0.999) - ln_c));
            }
            window_accepted_ = 0;
            window_attempted_ = 0;
            temperature_ *= factor;
            break;
        }
        default:
            break;
    }
}

SimulatedAnnealingResult SimulatedAnnealingOptimizer::optimize(
    const std::vector<Polygon>& parts, const std::vector<std::uint32_t>& quantities,
    const std::vector<double>& rotations, const Polygon& sheet,
    std::shared_ptr<const PreparedShapes> prepared) {
    RunShare share;
    share.shapes = std::move(prepared);
    return optimize(parts, quantities, rotations, sheet, share);
}

// Runs one annealing from setup to stop. The order of the setup matters: instances and shapes come
// before the placer, the placer before its base snapshot, and the compactness weight before the
// first evaluation. The start is then decoded, and the loop draws, decodes and accepts or rejects
// one neighbour per iteration.
SimulatedAnnealingResult SimulatedAnnealingOptimizer::optimize(
    const std::vector<Polygon>& parts, const std::vector<std::uint32_t>& quantities,
    const std::vector<double>& rotations, const Polygon& sheet, const RunShare& share) {
    // A shared table made for these parts brings its own (already thinned) angle list.
    shared_shapes_ = share.shapes_for(parts.size());
    const std::vector<double> angles =
        shared_shapes_ ? shared_shapes_->angles : run_angles(rotations);
    // Taken before the shapes are prepared, so that preparation counts toward both the time limit
    // and the reported elapsed time.
    const std::int64_t start = steady_now_ns();
    // The solve's time point, when it comes before the run's own limit.
    deadline_ = share.deadline_ns(run_deadline_ns(start, config_.time_limit));
    SimulatedAnnealingResult result;
    result.stop_reason = 1;

    instances_ = build_instance_list(parts.size(), quantities);
    const std::size_t n = instances_.size();
    // Without instances the result is empty, with stop reason 1 and nothing decoded.
    if (n == 0) return result;

    if (!shared_shapes_) rotated_shapes_ = prepare_rotated_shapes(parts, angles);
    if (config_.allowed_rotations != nullptr) {
        allowed_ = std::make_shared<const AllowedRotations>(
            deduplicate_allowed_rotations(*config_.allowed_rotations));
    }
    sheet_bbox_ = sheet.bbox();
    sheet_ = &sheet;
    placement::BLFPlacerConfig pc;
    pc.spacing = std::isfinite(config_.spacing) ? config_.spacing : 0.0;
    pc.use_grid = config_.use_grid;
    pc.max_grid_cell = config_.max_grid_cell;
    // The placer's versions of these checks are off because evaluate_order has its own: the failed
    // set, the free-area test and the deadline test in its loop.
    pc.remember_failures = false;
    pc.area_precheck = false;
    pc.check_deadline = false;
    placer_.configure(parts, instances_, shapes(), sheet_bbox_, pc, config_.obstacles);
    // Must be read straight after configure, while the placer holds only obstacles. Every later
    // restore and placed-part count relies on this number.
    obstacle_count_ = placer_.stored_count();
    base_ = placer_.snapshot();
    const std::size_t rot_count = rotation_count(angles);
    // Needs the instance list and the sheet box, both set above.
    compact_weight_ = compactness_weight(smallest_fitness_step(parts));

    temperature_ = config_.initial_temperature;
    since_best_ = window_accepted_ = window_attempted_ = 0;

    if (auto hinted = hinted_start(config_.order_hint, quantities, angles, n, rot_count)) {
        current_ = Chromosome{};
        current_.order = std::move(hinted->order);
        current_.rotations = std::move(hinted->rotations);
    } else {
        current_ = initial_chromosome(parts, rot_count);
    }

    // Start solutions from the caller (the greedy run's orders): the best decoded one is the
    // start when it beats the annealer's own.
    // With the NFP decoder each start is tried at its given rotations and with the rotations the
    // decoder chooses (which it then keeps).
    const int views = config_.decoder == 1 ? 2 : 1;
    if (config_.start_orders != nullptr && !config_.start_orders->empty()) {
        // Every start, unevaluated: the annealer's own first, then each order in each view.
        std::vector<std::pair<Chromosome, Rotations>> starts;
        starts.emplace_back(current_, Rotations::Every);
        // With the NFP decoder each order is entered twice, first at its own rotations and then
        // with all of them. Three orders give 1 + 2 * 3 = 7 starts, with the bottom-left placer 1
        // + 3 = 4.
        for (int view = 0; view < views; ++view) {
            for (const std::vector<std::uint32_t>& order : *config_.start_orders) {
                Chromosome s;
                s.order = order;
                // The caller's rotations are used only with exactly one entry per instance, and
                // the same list then serves every order. Otherwise the annealer's own choices fill
                // in.
                s.rotations =
                    config_.start_rotations != nullptr && config_.start_rotations->size() == n
                        ? *config_.start_rotations
                        : current_.rotations;
                // An invalid order is dropped and not repaired, since a repaired one would no
                // longer be the caller's solution.
                if (!is_valid_chromosome(s, n)) continue;
                starts.emplace_back(std::move(s),
                                    view == 0 && views == 2 ? Rotations::Own : Rotations::Every);
            }
        }
        const std::uint64_t total = starts.size();
        std::vector<std::size_t> mine;
        // Deals the starts out among parallel or successive runs by remainder. With 7 starts and 3
        // runs, run 0 takes 0, 3 and 6, run 1 takes 1 and 4, and run 2 takes 2 and 5.
        for (std::uint64_t k = 0; k < total; ++k) {
            if (k % start_count_ == start_index_ % start_count_) mine.push_back(k);
        }
        // With more runs than starts some get none by remainder and wrap around: of 5 runs and 2
        // starts, run 4 takes start 0. The total is at least 1, because the annealer's own start
        // is always in the list.
        if (mine.empty()) mine.push_back(static_cast<std::size_t>(start_index_ % total));
        std::size_t pick = mine.front();
        for (std::size_t k : mine) {
            // The first start is decoded even after the deadline, so that the comparison below has
            // a real fitness to work with. On equal fitness the earlier start stays.
            if (k != mine.front() && (deadline_reached() || should_stop())) break;
            evaluate_order(starts[k].first, parts, angles, starts[k].second);
            if (starts[k].first.fitness < starts[pick].first.fitness) pick = k;
        }
        current_ = std::move(starts[pick].first);
        // Decoded once more below, so that the prefix state matches the start.
        current_.evaluated = false;
    }
    // The start's rotation choices describe its layout (adopted above), or are the annealer's
    // own guess: only the latter is worth decoding over every rotation.
    evaluate_order(current_, parts, angles,
                   config_.start_orders != nullptr && !config_.start_orders->empty()
                       ? Rotations::Own
                       : Rotations::Every);
    // From here on accepted_state_ has to describe current_, because prefix restores compare
    // candidates with it.
    accepted_state_ = std::move(trial_state_);
    trial_state_ = EvalState{};
    best_ = current_;

    // Common exit that turns the internal negated fitness back into a positive score. Reasons: 0
    // temperature below minimum, 1 iteration limit, 2 stagnation, 3 target reached, 4 deadline, 5
    // stop flag.
    auto finish = [&](std::uint32_t reason) {
        result.stop_reason = reason;
        result.best = best_;
        result.fitness = -best_.fitness;
        result.final_temperature = temperature_;
        result.decodes = decodes_;
        result.sheet.placements = best_.placements;
        const LayoutStats stats = layout_statistics(parts, best_.placements, sheet);
        result.utilization = stats.utilization;
        result.layout_width = stats.layout_width;
        result.layout_height = stats.layout_height;
        result.elapsed_ms = static_cast<double>(steady_now_ns() - start) / 1e6;
        return result;
    };

    // The start is already decoded at this point, so even a run that ends here returns a layout,
    // possibly a partial one.
    if (deadline_reached()) return finish(4);
    if (should_stop()) return finish(5);
    if (config_.max_iterations == 0) return finish(1);
    // Keeps the histories short: a limit of 2500 iterations samples every second one and records
    // 1250 entries.
    const std::uint64_t log_interval = std::max<std::uint64_t>(1, config_.max_iterations / 1000);
    std::uint64_t at_temperature = 0;

    for (std::uint64_t i = 0;; ++i) {
        if (deadline_reached()) return finish(4);
        if (should_stop()) return finish(5);
        result.iterations = i + 1;

        Chromosome cand = generate_neighbor(current_, rot_count);
        if (!is_valid_chromosome(cand, n)) repair(cand);
        const double f = evaluate_order(cand, parts, angles);
        const double g = current_.fitness;

        bool accept = false;
        // An equal fitness is accepted without a random draw, which lets the search drift across
        // plateaus.
        if (f <= g) {
            ++window_attempted_;
            accept = true;
        } else {
            // A worse candidate passes with a probability that falls with its loss and rises with
            // the temperature. A loss of 0.02 at temperature 0.05 gives exp(-0.4), about 0.67.
            const double p = std::exp(-(f - g) / temperature_);
            const double u = uniform_unit(rng_);
            ++window_attempted_;
            accept = p > u;  // a NaN probability (temperature 0 or NaN) rejects
        }
        if (accept) {
            ++result.accepted;
            ++window_accepted_;
            // Improvement is counted against the solution being replaced, not against the best one
            // found so far.
            if (f < g) {
                ++result.improving;
            } else {
                ++result.non_improving;
            }
            current_ = std::move(cand);
            // Moved together with current_, so that the pair stays consistent. A rejected
            // candidate leaves both untouched.
            accepted_state_ = std::move(trial_state_);
            trial_state_ = EvalState{};
            if (current_.fitness < best_.fitness) {
                best_ = current_;
                since_best_ = 0;
                if (config_.improvement_sink != nullptr) {
                    config_.improvement_sink->on_improvement(best_.placements.size(),
                                                             best_.placements);
                }
            } else {
                // Accepted moves that set no new best count toward stagnation just as rejected
                // ones do.
                ++since_best_;
            }
        } else {
            ++result.rejected;
            ++since_best_;
        }

        if (i % log_interval == 0) {
            result.best_history.push_back(-best_.fitness);
            result.temperature_history.push_back(temperature_);
            // The rate covers the time since the last adaptive cooling step; under the other
            // schedules the window is never reset and spans the whole run.
            result.acceptance_history.push_back(window_attempted_ == 0
                                                    ? 1.0
                                                    : static_cast<double>(window_accepted_) /
                                                          static_cast<double>(window_attempted_));
        }

        if (++at_temperature >= config_.iterations_per_temperature) {
            cool();
            at_temperature = 0;
        }
        // Comes after the cooling step, so a reheat overrides it. An initial temperature of 100
        // and a factor of 0.5 restart at 50, while the current and best solutions stay as they
        // are.
        if (config_.reheat && since_best_ >= config_.reheat_after) {
            temperature_ = config_.reheat_factor * config_.initial_temperature;
            since_best_ = 0;
            ++result.reheats;
        }

        // The order of these tests decides which reason is reported when several hold at once:
        // reaching the target outranks temperature, stagnation and time.
        if (-best_.fitness >= config_.target_fitness) return finish(3);
        if (config_.min_temperature > temperature_) return finish(0);
        // Stagnation ends the run only with reheating off; with it on, the same counter triggers
        // reheats.
        if (!config_.reheat && since_best_ >= config_.stagnation_limit) return finish(2);
        if (deadline_reached()) return finish(4);
        if (should_stop()) return finish(5);
        if (i + 1 >= config_.max_iterations) return finish(1);
    }
}

SimulatedAnnealingResult simulated_annealing_optimize(
    const std::vector<Polygon>& parts, const std::vector<std::uint32_t>& quantities,
    const std::vector<double>& rotations, const Polygon& sheet,
    const SimulatedAnnealingConfig& config, std::shared_ptr<const PreparedShapes> prepared) {
    RunShare share;
    share.shapes = std::move(prepared);
    return simulated_annealing_optimize(parts, quantities, rotations, sheet, config, share);
}

// Multi-start entry that turns exceptions into an error result, so callers check the error field
// and need no handler of their own.
SimulatedAnnealingResult simulated_annealing_optimize(const std::vector<Polygon>& parts,
                                                      const std::vector<std::uint32_t>& quantities,
                                                      const std::vector<double>& rotations,
                                                      const Polygon& sheet,
                                                      const SimulatedAnnealingConfig& config,
                                                      const RunShare& share) {
    SimulatedAnnealingResult failed;
    try {
        // Every run gets its own optimizer and its own config copy with a separate seed. The run
        // number also selects its share of the start orders, so it has to match the count in
        // config.runs.
        auto run_one = [&](std::uint32_t seed, std::uint64_t run) {
            SimulatedAnnealingConfig copy = config;
            copy.seed = seed;
            SimulatedAnnealingOptimizer optimizer(copy);
            optimizer.set_start_share(run, config.runs);
            return optimizer.optimize(parts, quantities, rotations, sheet, share);
        };
        // Reduces a run to placed count, fitness and box area, the figures handed to the
        // multi-start driver for its summary.
        auto summarize = [&](const SimulatedAnnealingResult& r) {
            return RunSummary{r.sheet.placements.size(), r.fitness, sheet_box_area(r.sheet, parts)};
        };
        return run_multi_start<SimulatedAnnealingResult>(multi_start_settings(config), run_one,
                                                         summarize);
    } catch (const std::bad_alloc&) {
        // The specific handlers must precede the one for std::exception, their common base, or it
        // would catch them first and report Unknown.
        failed.error = {ErrorCode::OutOfMemory, "Simulated annealing: out of memory"};
    } catch (const std::length_error& e) {
        failed.error = {ErrorCode::InvalidInput, std::string("Simulated annealing: ") + e.what()};
    } catch (const std::exception& e) {
        failed.error = {ErrorCode::Unknown, std::string("Simulated annealing failed: ") + e.what()};
    } catch (...) {
        failed.error = {ErrorCode::Unknown, "Simulated annealing failed: unknown exception"};
    }
    return failed;
}

}  // namespace tarsk::optimizers
