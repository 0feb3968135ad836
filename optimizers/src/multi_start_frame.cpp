// Set-up, moves, weights and the prefix-reusing decoder of the frame optimizers.
#include "tarsk/optimizers/multi_start_frame.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "tarsk/assert.hpp"
#include "tarsk/optimizers/hinted_order.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/optimizers/order_moves.hpp"
#include "tarsk/optimizers/run_inputs.hpp"

namespace tarsk::optimizers {

namespace {

// Marks an order position that placed nothing; all bits set cannot be mistaken for an index into
// the placements.
constexpr std::uint64_t kNoSlot = ~std::uint64_t{0};

// NaN, infinite and negative weights become 0, so one bad setting cannot spoil the sum in
// choose_static_operator.
double non_negative(double w) { return std::isfinite(w) && w > 0.0 ? w : 0.0; }

}  // namespace

// ---- weights ----

void AdaptiveOperatorWeights::update() {
    // Each move's success rate since the last update becomes a share of the total and is blended
    // into its weight: with a rate of 0.1, a share of 0.4 lifts a weight of 0.25 to 0.265. A move
    // that was not tried counts as 0.25.
    std::array<double, 4> rate_k{};
    double total = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        rate_k[k] =
            uses[k] > 0 ? static_cast<double>(successes[k]) / static_cast<double>(uses[k]) : 0.25;
        total += rate_k[k];
    }
    // When all four moves were tried and none succeeded there is no share to compute. The weights
    // stay, and so do the counters, which go on adding up until a later update.
    if (total < 1e-12) return;
    double sum = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        weights[k] = rate * rate_k[k] / total + (1.0 - rate) * weights[k];
        // The floor keeps a losing move in play so that it can recover. A NaN passes through
        // std::max here and is replaced by the next line.
        weights[k] = std::max(weights[k], min_weight);
        if (!std::isfinite(weights[k])) weights[k] = 0.25;
        sum += weights[k];
    }
    for (std::size_t k = 0; k < 4; ++k) weights[k] = sum > 0.0 ? weights[k] / sum : 0.25;
    uses.fill(0);
    successes.fill(0);
}

void AdaptiveOperatorWeights::record(int op, bool success) {
    if (op < 0 || op > 3) return;
    ++uses[static_cast<std::size_t>(op)];
    if (success) ++successes[static_cast<std::size_t>(op)];
}

bool adaptation_due(std::int32_t period, std::uint64_t count) {
    // A period of zero or less turns adaptation off and also keeps the modulo from dividing by
    // zero. With a period of 50, counts 0, 50 and 100 are due.
    return period > 0 && count % static_cast<std::uint64_t>(period) == 0;
}

AllowedRotations sanitize_allowed_rotations(const AllowedRotations& allowed,
                                            std::size_t rotation_count) {
    AllowedRotations out;
    out.reserve(allowed.size());
    for (const auto& list : allowed) {
        std::vector<std::uint64_t> clean;
        clean.reserve(list.size());
        for (std::uint64_t r : list) {
            if (r >= rotation_count) continue;
            if (std::find(clean.begin(), clean.end(), r) == clean.end()) clean.push_back(r);
        }
        // A list that lost all its entries falls back to index 0, while one that came in empty
        // stays empty. With 4 rotations, {5, 2, 2} becomes {2} and {7} becomes {0}.
        if (clean.empty() && !list.empty()) clean.push_back(0);
        out.push_back(std::move(clean));
    }
    return out;
}

// ---- set-up ----

FrameRun::FrameRun(const FrameSettings& s) : settings(s), rng(make_run_generator(s.seed)) {}

// Must succeed before decoding, since it fills the part areas, the sheet box and the placer that
// decode relies on. Returns false when there is no instance to place. The run keeps pointers to
// the parts and the sheet, so both must outlive it.
bool FrameRun::setup(const std::vector<Polygon>& parts,
                     const std::vector<std::uint32_t>& quantities,
                     const std::vector<double>& rotations, const Polygon& sheet,
                     const std::vector<Polygon>* obstacles, const RunShare& share) {
    shapes_ = share.shapes_for(parts.size());
    // Shared shapes bring their own angle list, because a rotation index picks both an angle and a
    // prepared shape and the two must agree.
    angles = shapes_ != nullptr ? shapes_->angles : run_angles(rotations);
    start_ns = steady_now_ns();
    deadline_ns = share.deadline_ns(run_deadline_ns(start_ns, settings.time_limit));
    parts_ = &parts;
    sheet_ = &sheet;
    instances = build_instance_list(parts.size(), quantities);
    if (instances.empty()) return false;

    rotation_count = tarsk::optimizers::rotation_count(angles);
    if (shapes_ == nullptr) shapes_ = prepare_shapes(parts, angles);
    has_allowed = settings.allowed_rotations != nullptr;
    if (has_allowed)
        allowed = sanitize_allowed_rotations(*settings.allowed_rotations, rotation_count);
    part_area_.resize(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const double a = std::fabs(parts[p].area());
        part_area_[p] = std::isfinite(a) ? a : 0.0;
    }

    // The placed area of a decoding, summed in its own order, stays below this: each of the
    // two sums is off by at most n rounding steps.
    double all = 0.0;
    for (const placement::InstanceRef& ref : instances) {
        if (ref.part < part_area_.size()) all += part_area_[ref.part];
    }
    all_area_ = all * (1.0 + 4e-16 * (static_cast<double>(instances.size()) + 2.0));

    sheet_box = sheet.bbox();
    sheet_box_area = sheet_box.is_empty() ? 0.0 : sheet_box.area();
    // A sheet area of 0 makes fitness return 0 and switches the cutoff off, so no later step
    // divides by it.
    if (!std::isfinite(sheet_box_area) || sheet_box_area < 0.0) sheet_box_area = 0.0;
    placement::BLFPlacerConfig pc;
    pc.spacing = std::isfinite(settings.spacing) && settings.spacing > 0.0 ? settings.spacing : 0.0;
    pc.use_grid = settings.use_grid;
    pc.max_grid_cell = settings.max_grid_cell;
    pc.remember_failures = false;  // the decoder keeps its own memo per pass
    pc.area_precheck = false;      // and its own area test
    pc.check_deadline = false;     // and checks the deadline and the stop flag per instance
    placer.configure(parts, instances, shapes_->shapes, sheet_box, pc, obstacles);
    placer.set_convexity(&shapes_->convexity);
    placer.set_deadline(deadline_ns);
    // Taken before any part is placed: decode returns to this state when it can reuse nothing. The
    // stored count at this point is the offset between the placer's entries and a layout's
    // placements.
    base_ = placer.snapshot();
    obstacle_count_ = placer.stored_count();
    // A decoding kept from an earlier set-up holds a snapshot of a differently configured placer,
    // so both are dropped.
    anchor_ = DecodeState{};
    last_ = DecodeState{};
    if (shared_ != nullptr && shared_->checkpoints() > 0 && deadline_ns > start_ns) {
        // Spreads the checkpoints evenly over the time left: 10 seconds and 20 checkpoints give
        // one every 500 ms. The step is at least 1 ns because share_checkpoint divides by it.
        share_step_ns_ =
            std::max<std::int64_t>(1, (deadline_ns - start_ns) / shared_->checkpoints());
        next_share_ns_ = start_ns + share_step_ns_;
    }
    return true;
}

const std::vector<std::uint64_t>* FrameRun::allowed_for_instance(std::size_t instance) const {
    // The callers read a null result as "no restriction".
    if (!has_allowed || instance >= instances.size()) return nullptr;
    return allowed_rotation_list(&allowed, instances[instance].part);
}

// ---- start solutions ----

Chromosome FrameRun::build_start_solution() const {
    const std::size_t n = instances.size();
    auto area_of = [&](std::uint32_t idx) {
        const std::uint32_t p = instances[idx].part;
        return p < part_area_.size() ? part_area_[p] : 0.0;
    };
    Chromosome c;
    c.order.resize(n);
    std::iota(c.order.begin(), c.order.end(), std::uint32_t{0});
    std::sort(c.order.begin(), c.order.end(),
              [&](std::uint32_t x, std::uint32_t y) { return area_of(x) > area_of(y); });
    // Rotations are indexed by instance, not by position in the order, so a move that reorders the
    // parts leaves each copy's rotation with it.
    c.rotations.assign(n, 0);
    if (rotation_count > 1) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t p = instances[i].part;
            const std::vector<std::vector<Polygon>>& shapes = shapes_->shapes;
            if (p >= shapes.size() || shapes[p].empty()) continue;
            const auto best =
                smallest_box_rotation(shapes[p], allowed_for_instance(i), rotation_count);
            if (best) c.rotations[i] = *best;
        }
    }
    return c;
}

// Tries three sources in turn: the given initial solution if its sizes and order fit this run,
// then the order hint, then largest part first. Only order and rotations are copied from the
// initial solution, so old placements and fitness do not leak into this run.
Chromosome FrameRun::start_solution(const std::vector<std::uint32_t>& quantities) const {
    const std::size_t n = instances.size();
    const Chromosome* init = settings.initial_solution;
    if (init != nullptr && init->order.size() == n && init->rotations.size() == n &&
        is_permutation_order(init->order, n)) {
        Chromosome c;
        c.order = init->order;
        c.rotations = init->rotations;
        // A choice outside the angle list or the part's allowed list falls back to the first
        // allowed index, so a stale start cannot turn a restricted part freely.
        for (std::size_t i = 0; i < n; ++i) {
            const auto* list = allowed_for_instance(i);
            // With 4 angles and an allowed list of {1, 3}, a choice of 7 first becomes 0, which is
            // not in the list, and then 1.
            if (c.rotations[i] >= rotation_count) c.rotations[i] = 0;
            if (list != nullptr &&
                std::find(list->begin(), list->end(), c.rotations[i]) == list->end()) {
                c.rotations[i] = list->front();
            }
        }
        return c;
    }
    if (auto hinted = hinted_start(settings.order_hint, quantities, angles, n, rotation_count)) {
        Chromosome c;
        c.order = std::move(hinted->order);
        c.rotations = std::move(hinted->rotations);
        // hinted_start is not given the allowed lists, so its rotations are checked against them
        // here.
        for (std::size_t i = 0; i < n; ++i) {
            const auto* list = allowed_for_instance(i);
            if (list != nullptr &&
                std::find(list->begin(), list->end(), c.rotations[i]) == list->end()) {
                c.rotations[i] = list->front();
            }
        }
        return c;
    }
    return build_start_solution();
}

// ---- moves ----

int FrameRun::choose_operator(const AdaptiveOperatorWeights* weights) {
    if (weights != nullptr && settings.adaptive_operators) {
        const double u = uniform_unit(rng);
        double sum = 0.0;
        // Rotation is the default and takes whatever the first three weights leave over, including
        // any rounding gap in their sum. With weights 0.4, 0.3, 0.2 and 0.1, a draw of 0.75 passes
        // 0.4 and 0.7 and stops at index 2.
        int op = kRotateOperator;
        for (int k = 0; k < 3; ++k) {
            sum += weights->weights[static_cast<std::size_t>(k)];
            if (u < sum) {
                op = k;
                break;
            }
        }
        last_operator = op;
        return op;
    }
    last_operator = choose_static_operator();
    return last_operator;
}

int FrameRun::choose_static_operator() {
    const double sw = non_negative(settings.swap_weight);
    const double iw = non_negative(settings.insert_weight);
    const double rw = non_negative(settings.reverse_weight);
    const double tw = non_negative(settings.rotate_weight);
    double total = sw + iw + rw + tw;
    // With all weights at 0 none of the tests below can succeed, so the choice falls to rotation.
    // With weights 2, 1, 1 and 0, a scaled draw of 2.4 is past the 2 for swap but under 3, which
    // gives an insertion.
    if (!(total > 0.0) || !std::isfinite(total)) total = 1.0;
    const double u = uniform_unit(rng) * total;
    if (sw > u) return kSwapOperator;
    if (sw + iw > u) return kInsertOperator;
    if (sw + iw + rw > u) return kReverseOperator;
    return kRotateOperator;
}

// Reports the changed instance and its former rotation, so a caller can undo the move by writing
// that value back. On false the chromosome is unchanged.
bool FrameRun::rotation_move(Chromosome& c, std::size_t* instance, std::uint64_t* previous) {
    if (rotation_count <= 1 || c.rotations.empty()) return false;
    const std::size_t a = uniform_index(rng, c.rotations.size());
    const std::uint64_t g = c.rotations[a];
    const auto next = draw_different_rotation(rng, allowed_for_instance(a), rotation_count, g);
    if (!next) return false;
    c.rotations[a] = *next;
    if (instance != nullptr) *instance = a;
    if (previous != nullptr) *previous = g;
    return true;
}

void FrameRun::apply_operator(int op, Chromosome& c) {
    switch (op) {
        case kSwapOperator:
            swap_move(rng, c.order);
            break;
        case kInsertOperator:
            insertion_move(rng, c.order);
            break;
        case kReverseOperator:
            reversal_move(rng, c.order);
            break;
        default:
            rotation_move(c);
            break;
    }
}

// The evaluated flag and the placements of the current solution are not carried over, since they
// would describe a layout the move has just changed.
Chromosome FrameRun::generate_neighbor(const Chromosome& current,
                                       const AdaptiveOperatorWeights* weights) {
    Chromosome cand;
    cand.order = current.order;
    cand.rotations = current.rotations;
    apply_operator(choose_operator(weights), cand);
    return cand;
}

// ---- decoding ----

FrameRun::Decoded FrameRun::decode(Chromosome& c, double cutoff) {
    // Restores the longest reusable prefix of the anchor, then places the remaining entries one by
    // one in order. The result is also kept in last_, whether the pass ran to the end, was cut or
    // was interrupted.
    Decoded out;
    ++decodes;
    count_decode(false);  // the process-wide bottom-left count the benchmarks read
    const std::vector<Polygon>& parts = *parts_;
    const std::size_t n = instances.size();
    std::vector<std::uint64_t> slots(c.order.size(), kNoSlot);
    c.placements.clear();

    // The leading positions that hold copies of the same parts with the same rotations as the
    // anchor decode exactly as they did there: the placer is deterministic, only ever adds and
    // sees a copy's outline, not its copy number.
    std::size_t g = 0;
    if (anchor_.valid) {
        const std::size_t m =
            std::min({c.order.size(), anchor_.order.size(), anchor_.decoded, anchor_.slots.size()});
        const auto same_entry = [&](std::size_t i) {
            const std::uint32_t a = anchor_.order[i];
            const std::uint32_t b = c.order[i];
            return a < n && b < n && a < anchor_.rotations.size() && b < c.rotations.size() &&
                   instances[a].part == instances[b].part && anchor_.rotations[a] == c.rotations[b];
        };
        std::size_t i = 0;
        while (i < m && same_entry(i)) ++i;
        // If the anchor holds parts A, A, B, C and this order A, A, C, B with equal rotations, g
        // is 2 and only the last two positions are searched.
        g = i;
    }
    std::size_t kept = 0;
    for (std::size_t k = 0; k < g; ++k) {
        // A position that placed nothing in the anchor places nothing here either, so it uses up
        // no placement.
        if (anchor_.slots[k] == kNoSlot) continue;
        if (kept >= anchor_.placements.size()) break;
        slots[k] = kept;
        tarsk::records::Placement pl = anchor_.placements[kept];
        // The matching entry may be another copy of the same part, so the copy number comes from
        // this chromosome.
        pl.instance = instances[c.order[k]].instance;
        c.placements.push_back(pl);
        if (pl.part_id < part_area_.size()) out.area += part_area_[pl.part_id];
        ++kept;
    }
    if (kept > 0) {
        // Obstacles are counted ahead of the placed parts: with 3 obstacles and 5 kept placements,
        // 8 stored entries remain.
        placer.restore(anchor_.snapshot, obstacle_count_ + kept);
    } else {
        placer.restore(base_, obstacle_count_);
    }

    // Lower fitness is better, and the used box only grows during a pass, so the bound can only
    // rise. Once it is above the cutoff, no further placement can bring the result back under it.
    const bool may_cut = cutoff < kNoCutoff && sheet_box_area > 0.0;
    const auto beyond_cutoff = [&] {
        if (!may_cut) return false;
        out.bound = fitness_bound(placer.used_bbox());
        return out.bound > cutoff;
    };
    std::unordered_set<std::uint64_t> failed;
    std::size_t k = g;
    // The reused prefix alone may already be beyond the cutoff; then no position is searched.
    if (beyond_cutoff()) out.cut = true;
    for (; k < c.order.size() && !out.cut; ++k) {
        if (deadline_passed() || stop_raised()) {
            out.interrupted = true;
            break;
        }
        // Chromosomes come from the run's own start solution and moves: an entry outside the
        // instance list or a part outside the part list is a fault of this layer (skipped in
        // unchecked builds).
        const std::uint32_t idx = c.order[k];
        TARSK_ASSERT(idx < n && idx < c.rotations.size(), "a chromosome entry names an instance");
        if (idx >= n || idx >= c.rotations.size()) continue;
        const std::uint32_t p = instances[idx].part;
        TARSK_ASSERT(p < parts.size(), "an instance names a part of the run");
        if (p >= parts.size()) continue;
        const double t = part_area_[p];
        // A part larger than the free area cannot fit, which saves a costly search; the small
        // tolerance absorbs rounding. With a sheet of 100 and 90 placed, a part of 12 is skipped.
        if (t > sheet_box_area - placer.placed_area() + 1e-6) continue;
        const std::uint64_t r = c.rotations[idx];
        // The part sits in the upper 32 bits and the rotation in the lower ones, so keys differ as
        // long as rotation indices stay below 2^32.
        const std::uint64_t key = (static_cast<std::uint64_t>(p) << 32) ^ r;
        if (failed.count(key) != 0) continue;
        const placement::BLFPlacer::BestPlacement best = placer.find_best_placement(p, {r}, angles);
        if (!best.found) {
            // The store only grows during a pass, so this shape finds no room later either.
            failed.insert(key);
            continue;
        }
        tarsk::records::Placement pl;
        const std::size_t before = placer.stored_count();
        placer.commit_placement(p, instances[idx].instance, best.position, r, angles, pl);
        if (placer.stored_count() == before) continue;  // unusable outline: nothing stored
        slots[k] = c.placements.size();
        c.placements.push_back(pl);
        out.area += t;
        if (beyond_cutoff()) out.cut = true;  // the loop ends after this position
    }
    out.placed = c.placements.size();
    out.box_area = placer.used_bbox().is_empty() ? 0.0 : placer.used_bbox().area();

    last_.valid = true;
    last_.snapshot = placer.snapshot();
    last_.placements = c.placements;
    last_.slots = std::move(slots);
    last_.order = c.order;
    last_.rotations = c.rotations;
    // Counts finished positions only: a cut leaves the loop after k has moved past the placed
    // part, while an interruption leaves k on the untouched one. Reuse must not go beyond this, as
    // later slots say nothing about whether a part fits.
    last_.decoded = k;
    return out;
}

// Lower is better, and an empty layout scores 0. With 60 of 100 area units covered and 8 of 10
// instances placed, Utilization gives -0.6 and the other variant -0.6 * 0.8 = -0.48, each less the
// compactness bonus.
double FrameRun::fitness(const Decoded& d, Fitness variant) const {
    const double s = sheet_box_area;
    if (d.placed == 0 || !(s > 0.0)) return 0.0;
    if (variant == Fitness::Utilization) return -(d.area / s) - compactness_bonus(d);
    const double n = static_cast<double>(instance_count());
    if (!(n > 0.0)) return 0.0;
    return -(d.area / s) * (static_cast<double>(d.placed) / n) - compactness_bonus(d);
}

double FrameRun::fitness_bound(const BBox& box) const {
    const double s = sheet_box_area;
    if (!(s > 0.0)) return 0.0;
    Decoded d;
    // Any nonzero count will do: it only gets past the empty-layout test in compactness_bonus. The
    // bound itself assumes that every part is still placed.
    d.placed = 1;
    d.box_area = box.is_empty() ? 0.0 : box.area();
    // Rounding: the bonus of the final box is computed the same way and is never larger.
    return -(all_area_ / s) - compactness_bonus(d);
}

double FrameRun::evaluate(Chromosome& c, Fitness variant, double cutoff) {
    // Code that changes the order or rotations of an evaluated chromosome must clear the flag, or
    // it gets the old fitness back.
    if (c.evaluated) return c.fitness;
    const Decoded d = decode(c, cutoff);
    // A cut pass stores the bound, which is above the cutoff but no higher than the true fitness.
    // Its placements are only the part of the layout decoded so far.
    c.fitness = d.cut ? d.bound : fitness(d, variant);
    c.evaluated = true;
    return c.fitness;
}

double FrameRun::compactness_bonus(const Decoded& d) const {
    if (d.placed == 0 || !(sheet_box_area > 0.0) || !std::isfinite(d.box_area)) return 0.0;
    // A box covering 70 of 100 area units leaves a share of 0.3; one larger than the sheet earns
    // nothing.
    const double free_share = 1.0 - std::min(d.box_area / sheet_box_area, 1.0);
    return kCompactnessWeight * std::max(free_share, 0.0);
}

void FrameRun::report(const Chromosome& best) {
    if (settings.improvement_sink != nullptr) {
        settings.improvement_sink->on_improvement(best.placements.size(), best.placements);
    }
    offer_best(best);
}

// ---- sharing with the other runs ----

double FrameRun::layout_box(const Chromosome& c) const {
    if (parts_ == nullptr || sheet_ == nullptr) return 0.0;
    const LayoutStats stats = layout_statistics(*parts_, c.placements, *sheet_);
    return stats.layout_width * stats.layout_height;
}

void FrameRun::offer_best(const Chromosome& best) {
    // The slot's fitness is read first so that a run's many improvements that are not the
    // best of all runs cost one atomic load each.
    if (shared_ == nullptr || !best.evaluated || !(best.fitness < shared_->fitness())) return;
    shared_->offer(best, layout_box(best));
}

// Stays on the grid laid out in setup: with a step of 500, a next checkpoint at 1000 and the time
// at 2300, the next one becomes 2500.
bool FrameRun::share_checkpoint() {
    if (shared_ == nullptr || share_step_ns_ <= 0) return false;
    const std::int64_t now = steady_now_ns();
    if (now < next_share_ns_) return false;
    // Checkpoints missed while the run was busy count as one.
    next_share_ns_ += ((now - next_share_ns_) / share_step_ns_ + 1) * share_step_ns_;
    return true;
}

bool FrameRun::adopt_shared(const Chromosome& best, Chromosome& out) {
    if (shared_ == nullptr) return false;
    // Offering first means that a shared fitness still lower than ours must come from another
    // layout.
    offer_best(best);
    if (!(shared_->fitness() < best.fitness)) return false;
    Chromosome taken;
    // The bonus spans at most kCompactnessWeight, so a larger fitness gap cannot come from a
    // tighter box alone. Smaller gaps are settled by comparing the layout boxes.
    if (!shared_->take_if_clearly_better(best.fitness, layout_box(best), kCompactnessWeight,
                                         taken)) {
        return false;
    }
    // The runs of one call decode the same instance list: anything else is a fault of the
    // entry that shares the slot.
    TARSK_ASSERT(is_valid_chromosome(taken, instances.size()), "a shared layout fits the run");
    if (!is_valid_chromosome(taken, instances.size())) return false;
    // Carries only order and rotations, so it has to be decoded before its placements or fitness
    // can be used.
    out = std::move(taken);
    ++adoptions_;
    return true;
}

}  // namespace tarsk::optimizers
