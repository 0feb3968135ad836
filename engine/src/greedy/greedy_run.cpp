// The GREEDY run on one copy of the first stock sheet, around the locked placements and the
// sheet's obstacles: the NFP-guided or raster variant over many orders when asked for, then
// one bottom-left-fill pass over the instances sorted by their longest side as the floor.
#include "greedy/greedy_run.hpp"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "greedy/greedy_orders.hpp"
#include "greedy/locked_placements.hpp"
#include "prepare/problem_validation.hpp"
#include "prepare/rotation_candidates.hpp"
#include "run/run_control.hpp"
#include "run/run_model.hpp"
#include "tarsk/assert.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/nestengine/log.hpp"
#include "tarsk/nestengine/nesting_manager.hpp"
#include "tarsk/optimizers/layout_compactness.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/placement/bit_grid_placer.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/nfp_greedy_placer.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/tasks/tasks.hpp"

namespace tarsk::nestengine {

namespace {

using placement::InstanceRef;

// How far the bottom-left floor under an incomplete NFP or raster variant may run past the
// run's deadline.
constexpr std::chrono::milliseconds kFloorGrace{100};

bool finite_placement(const records::Placement& p) {
    return std::isfinite(p.position.x) && std::isfinite(p.position.y) && std::isfinite(p.rotation);
}

Polygon outer_ring_of(const Polygon& shape) {
    Polygon ring(shape.outer);
    ring.normalize_orientation();
    return ring;
}

void note(const ManagerOptions& options, const char* text) {
    if (options.verbose) log_printf("[NestingManager] %s\n", text);
}

enum class GreedyPlacer { BottomLeft, Raster, NfpGuided };

// Which placer the options ask for. The NFP-guided placer and the raster placer both treat
// locked parts, stock obstacles and the sheet's keep-out regions as fixed obstacles, and every
// position they take is confirmed by the collision engine.
GreedyPlacer choose_placer(const ManagerOptions& options) {
    if (options.nfp_greedy_enabled) return GreedyPlacer::NfpGuided;
    if (options.raster_enabled) return GreedyPlacer::Raster;
    return GreedyPlacer::BottomLeft;
}

// Better of two passes: more parts, then more area, then the smaller box.
bool better_pass(const placement::GreedyPlacementResult& a,
                 const placement::GreedyPlacementResult& b) {
    if (a.placed_count != b.placed_count) return a.placed_count > b.placed_count;
    if (std::fabs(a.placed_area - b.placed_area) > 1e-6) return a.placed_area > b.placed_area;
    const double aa = a.bbox.is_empty() ? 0.0 : a.bbox.area();
    const double bb = b.bbox.is_empty() ? 0.0 : b.bbox.area();
    return aa < bb - 1e-9;
}

// Gravity presets of the parallel order batches: task j of a batch uses entry j mod 8; entry 0
// is the run's own gravity.
struct GravityPreset {
    double x, y, weight;
};
constexpr GravityPreset kGravityPresets[8] = {{0.0, 0.0, 0.0},  {1.0, 0.0, 0.5}, {-1.0, -1.0, 0.5},
                                              {0.0, 0.0, 0.0},  {1.0, 1.0, 0.5}, {-1.0, 0.0, 0.5},
                                              {0.0, -1.0, 0.5}, {1.0, -1.0, 0.5}};

using NfpPass = std::function<placement::GreedyPlacementResult(
    const InstanceOrder&, const placement::NFPGreedyOptions&,
    std::chrono::steady_clock::time_point)>;

// Evaluates `orders` with `opts` (task j with gravity preset j mod 8 when `presets`), all at once
// as tasks when there are two or more. An order that starts after the stop gives an empty result.
std::vector<placement::GreedyPlacementResult> evaluate_batch(
    const NestingManager::RunContext& run, const NfpPass& pass,
    const std::vector<InstanceOrder>& orders, const placement::NFPGreedyOptions& opts, bool presets,
    std::chrono::steady_clock::time_point until) {
    auto options_for = [&](std::size_t j) {
        placement::NFPGreedyOptions o = opts;
        if (presets && j % 8 != 0) {
            const GravityPreset& g = kGravityPresets[j % 8];
            o.gravity = {g.x, g.y};
            o.gravity_weight = g.weight;
        }
        return o;
    };
    auto one = [&](std::size_t j) {
        if (run.control().should_stop(until)) return placement::GreedyPlacementResult{};
        return pass(orders[j], options_for(j), until);
    };
    std::vector<placement::GreedyPlacementResult> out(orders.size());
    // Every order runs to its end before an exception of one of them is passed on.
    tasks::run_indexed(orders.size(), [&](std::size_t j) { out[j] = one(j); });
    return out;
}

// How many orders a variant evaluates and how: `orders` in all (at least 1), `batch` per
// parallel batch (1 to 64), and whether the pass reads the gravity options (then a gravity
// retry of the default order runs, and the batches use the gravity presets).
struct VariantPlan {
    std::uint64_t orders = 1;
    std::size_t batch = 1;
    bool gravity = true;
};

// The orders of the NFP and raster variants: the default order; with two or more orders asked
// for, a retry of it under another gravity (passes that read gravity only), then the fixed
// orders 2 to 13 (order 2 always, the others only within the first 40 % of the budget); beyond
// 13, generated variants of the elite orders. Batches of `plan.batch` orders run as tasks, a
// batch at once. The best pass (more parts, then more area, then a smaller box) lands in `best`.
void run_order_variant(const NestingManager::RunContext& run, const ManagerOptions& options,
                       const GreedyOrderKeys& keys, const InstanceOrder& default_order,
                       const NfpPass& pass, double spacing,
                       std::chrono::steady_clock::time_point deadline, const VariantPlan& plan,
                       placement::GreedyPlacementResult& best) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    placement::NFPGreedyOptions opts;
    opts.spacing = spacing;
    opts.gravity = {options.gravity_direction_x, options.gravity_direction_y};
    opts.gravity_weight = options.gravity_weight;
    opts.use_free_region = options.nfp_free_region_candidates;
    opts.refine = options.nfp_refine_position;
    opts.fill_holes = options.hole_filling_enabled;
    opts.min_hole_area = options.min_hole_area;
    opts.fill_ratio = options.max_hole_fill_ratio;

    const std::uint64_t J = std::max<std::uint64_t>(1, plan.orders);
    const std::size_t B = std::clamp<std::size_t>(plan.batch, 1, 64);
    InstanceOrder best_order = default_order;
    bool have = false;
    auto take = [&](placement::GreedyPlacementResult&& r, const InstanceOrder& o) {
        if (have && !better_pass(r, best)) return;
        best = std::move(r);
        best_order = o;
        have = true;
    };

    // The default order, then the gravity retry.
    if (run.control().should_stop(deadline)) return;
    take(pass(default_order, opts, deadline), default_order);
    if (J < 2 || run.control().should_stop(deadline)) return;
    if (plan.gravity) {
        placement::NFPGreedyOptions retry = opts;
        retry.gravity = {1.0, 0.0};
        retry.gravity_weight = 0.5;
        const std::uint64_t before = best.placed_count;
        take(pass(default_order, retry, deadline), default_order);
        if (best.placed_count > before) opts = retry;
    }

    // Fixed orders 2 .. 13: the first batch (holding order 2) unless stopped, later ones only
    // within the first 40 % of the budget.
    const Clock::time_point fixed_deadline =
        deadline == Clock::time_point::max() ? deadline : start + (deadline - start) * 4 / 10;
    for (int first = 2; first <= 13; first += static_cast<int>(B)) {
        if (run.control().should_stop(deadline)) return;
        if (first > 2 && Clock::now() >= fixed_deadline) break;
        std::vector<InstanceOrder> orders;
        for (int n = first; n < first + static_cast<int>(B) && n <= 13; ++n) {
            orders.push_back(keys.fixed_order(n, default_order, best_order));
        }
        std::vector<placement::GreedyPlacementResult> results =
            evaluate_batch(run, pass, orders, opts, false, deadline);
        for (std::size_t j = 0; j < results.size(); ++j) take(std::move(results[j]), orders[j]);
    }
    if (J <= 13) return;

    // Generated variants of the elite orders.
    std::mt19937 rng(static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count()));
    EliteList elites;
    elites.seed(best_order, best.placed_count, best.placed_area);
    const InstanceOrder ascending = keys.fixed_order(2, default_order, best_order);
    if (ascending != best_order) elites.seed(ascending, 0, 0.0);
    OrderVariantGenerator generator(elites, default_order, rng);
    for (std::uint64_t k = 13; k < J;) {
        if (run.control().should_stop(deadline)) return;
        const std::uint64_t b = std::min<std::uint64_t>(J - k, B);
        std::vector<InstanceOrder> orders;
        for (std::uint64_t j = 0; j < b; ++j) orders.push_back(generator.make_order_variant(k + j));
        if (B < 2 || b < 2) {
            for (const InstanceOrder& o : orders) {
                if (run.control().should_stop(deadline)) return;
                placement::GreedyPlacementResult r = pass(o, opts, deadline);
                const std::uint64_t c = r.placed_count;
                const double a = r.placed_area;
                take(std::move(r), o);
                elites.offer(o, c, a, best.placed_count);
            }
        } else {
            std::vector<placement::GreedyPlacementResult> results =
                evaluate_batch(run, pass, orders, opts, plan.gravity, deadline);
            for (std::size_t j = 0; j < results.size(); ++j) {
                const std::uint64_t c = results[j].placed_count;
                const double a = results[j].placed_area;
                take(std::move(results[j]), orders[j]);
                elites.offer(orders[j], c, a, best.placed_count, false);
            }
            elites.sort_and_cut();
        }
        k += b;
    }
}

}  // namespace

std::vector<Polygon> sheet_keep_out_regions(const records::SheetDefinition& sheet) {
    std::vector<Polygon> regions;
    for (const Polygon& obstacle : sheet.obstacles) {
        if (obstacle.outer.size() < 3) continue;
        Polygon copy = obstacle;
        copy.normalize_orientation();
        regions.push_back(std::move(copy));
    }
    if (sheet.boundary.outer.size() < 3) return regions;
    for (const auto& hole : sheet.boundary.holes) {
        if (hole.size() < 3) continue;
        Polygon region(hole);
        region.normalize_orientation();
        if (std::fabs(region.area()) >= 1e-6) regions.push_back(std::move(region));
    }
    const BBox box = sheet.boundary.bbox();
    const Polygon rect = box_polygon(box);
    const Polygon outer = outer_ring_of(sheet.boundary);
    if (std::fabs(rect.area() - std::fabs(outer.area())) < 1e-6) return regions;
    auto outside = polybool::difference(rect, outer);
    if (!outside.is_ok()) {
        regions.push_back(rect);
        return regions;
    }
    for (Polygon& piece : outside.value()) {
        if (std::fabs(piece.area()) >= 1e-6) regions.push_back(std::move(piece));
    }
    return regions;
}

std::size_t drop_conflicting_placements(records::SheetResult& sheet,
                                        const std::vector<Polygon>& part_outlines,
                                        const BBox& sheet_box,
                                        const std::vector<Polygon>& keep_out) {
    std::vector<BBox> keep_out_boxes;
    keep_out_boxes.reserve(keep_out.size());
    for (const Polygon& region : keep_out) keep_out_boxes.push_back(region.bbox());

    std::vector<records::Placement> kept;
    std::vector<Polygon> kept_outlines;
    std::vector<BBox> kept_boxes;
    kept.reserve(sheet.placements.size());
    std::size_t dropped = 0;
    for (const records::Placement& p : sheet.placements) {
        // The sheet holds the run's own placements: a part position outside the run's outline
        // list is a fault of the layer that placed it (dropped in unchecked builds).
        TARSK_ASSERT(p.part_id < part_outlines.size(), "a placement names a part of the run");
        bool ok = p.part_id < part_outlines.size() && finite_placement(p);
        Polygon placed;
        BBox box;
        if (ok) {
            placed = p.placed_polygon(part_outlines[p.part_id]);
            box = placed.bbox();
            ok = !box.is_empty() && box.min_x >= sheet_box.min_x - 1e-6 &&
                 box.min_y >= sheet_box.min_y - 1e-6 && box.max_x <= sheet_box.max_x + 1e-6 &&
                 box.max_y <= sheet_box.max_y + 1e-6;
        }
        for (std::size_t k = 0; ok && k < keep_out.size(); ++k) {
            if (tarsk::boxes_within(box, keep_out_boxes[k])) {
                ok = !placement::polygons_collide(placed, keep_out[k]);
            }
        }
        for (std::size_t k = 0; ok && k < kept.size(); ++k) {
            if (tarsk::boxes_within(box, kept_boxes[k])) {
                ok = !placement::polygons_collide(placed, kept_outlines[k]);
            }
        }
        if (!ok) {
            ++dropped;
            continue;
        }
        kept.push_back(p);
        kept_outlines.push_back(std::move(placed));
        kept_boxes.push_back(box);
    }
    sheet.placements = std::move(kept);
    return dropped;
}

bool placements_overlap(const std::vector<Polygon>& part_outlines,
                        const records::SheetResult& sheet) {
    const std::size_t n = sheet.placements.size();
    std::vector<Polygon> placed(n);
    std::vector<BBox> boxes(n);
    std::vector<bool> usable(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const records::Placement& p = sheet.placements[i];
        TARSK_ASSERT(p.part_id < part_outlines.size(), "an optimizer placed a part of the run");
        if (p.part_id >= part_outlines.size()) continue;
        placed[i] = p.placed_polygon(part_outlines[p.part_id]);
        boxes[i] = placed[i].bbox();
        usable[i] = true;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable[i]) continue;
        for (std::size_t j = i + 1; j < n; ++j) {
            if (!usable[j] || !tarsk::boxes_within(boxes[i], boxes[j])) continue;
            if (placement::polygons_collide(placed[i], placed[j])) return true;
        }
    }
    return false;
}

tarsk::Result<records::NestingSolution> NestingManager::run_greedy_blf(
    const RunContext& run, const records::NestingProblem& problem) {
    using R = tarsk::Result<records::NestingSolution>;
    if (problem.parts.empty() || problem.sheets.empty()) {
        return R::from_error(tarsk::ErrorCode::InvalidInput, "Problem has no parts or sheets");
    }
    // Checked before the model lists the instances.
    records::NestingProblem counted;
    counted.parts = problem.parts;
    counted.preplaced = problem.preplaced;
    reduce_quantities(counted.parts, preplaced_counts(counted));
    const std::uint64_t total = total_quantity(counted);
    if (total > kMaxTotalInstances) {
        return R::from_error(tarsk::ErrorCode::InvalidInput,
                             "Too many part instances: " + std::to_string(total) + " (at most " +
                                 std::to_string(kMaxTotalInstances) + ")");
    }
    return run_greedy_blf(run, *build_run_model(problem));
}

tarsk::Result<records::NestingSolution> NestingManager::run_greedy_blf(const RunContext& run,
                                                                       const RunModel& model) {
    using R = tarsk::Result<records::NestingSolution>;
    if (model.outlines.empty() || !model.has_sheet) {
        return R::from_error(tarsk::ErrorCode::InvalidInput, "Problem has no parts or sheets");
    }
    records::NestingSolution solution;
    // A stock sheet of quantity 0 (or less) is not in stock: nothing can be placed, and the
    // caller lists every instance as unplaced.
    if (model.sheet_quantity > 0) {
        solution.sheets.push_back(greedy_sheet(run, model, model.quantities, true));
    }
    merge_preplaced(solution, model.locked, model.sheet_id);
    return R::from_value(std::move(solution));
}

namespace {

// What one greedy sheet places and where: built once, read by every step below.
struct SheetJob {
    SheetJob(const RunModel& model, const std::vector<std::uint32_t>& quantities, bool first_sheet,
             bool hole_filling);
    SheetJob(const SheetJob&) = delete;
    SheetJob& operator=(const SheetJob&) = delete;

    // The first sheet keeps clear of the locked placements too; a further sheet is another
    // copy of the same stock, with its keep-out regions only.
    const std::vector<Polygon>& obstacles;
    const std::vector<Polygon>& outlines;
    // What the exact clean-up checks placements with: the whole shapes when parts may go into
    // the holes of placed parts (a part in a hole lies on its host's outer ring), else the
    // outer rings the parts were placed with.
    const std::vector<Polygon>& checked_outlines;
    // The instances still to place: the model's own list, or one for these quantities.
    std::vector<InstanceRef> own_instances;
    const std::vector<InstanceRef>& instances;
    // The thinned angle list with each restricted part's own indices into it: a part with
    // grain only ever takes its grain-safe angles, a part that may not turn only angle 0.
    const std::vector<double>& angles;
    const std::vector<std::vector<Polygon>>& turned;
    const std::vector<std::vector<std::uint64_t>>& candidates;
    const GreedyOrderKeys keys;
    const InstanceOrder order;  // the default order: longest side first
    // The usable box: edge spacing still in the settings (a problem that was not preprocessed)
    // is kept free; a spacing wider than the sheet leaves no room.
    const BBox& box;
    const bool usable_box;

    bool has_work() const { return usable_box && !instances.empty(); }
};

std::vector<std::pair<std::uint32_t, std::uint32_t>> instance_pairs_of(
    const std::vector<InstanceRef>& instances) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    pairs.reserve(instances.size());
    for (const InstanceRef& inst : instances) pairs.emplace_back(inst.part, inst.instance);
    return pairs;
}

SheetJob::SheetJob(const RunModel& model, const std::vector<std::uint32_t>& quantities,
                   bool first_sheet, bool hole_filling)
    : obstacles(first_sheet ? model.obstacles : model.keep_out),
      outlines(model.outlines),
      checked_outlines(hole_filling ? model.full_outlines : model.outlines),
      own_instances(quantities != model.quantities
                        ? optimizers::build_instance_list(model.outlines.size(), quantities)
                        : std::vector<InstanceRef>{}),
      instances(quantities != model.quantities ? own_instances : model.instances),
      angles(model.angles()),
      turned(model.shapes->shapes),
      candidates(model.greedy_rotations),
      keys(instance_pairs_of(instances), outlines, turned),
      order(keys.default_order()),
      box(model.box),
      usable_box(model.usable_box) {}

// The placer the options ask for, less what it cannot do: the raster placer knows the sheet's
// box only, so locked parts and obstacles go to the bottom-left placer, which keeps clear of
// them.
GreedyPlacer placer_for_sheet(const ManagerOptions& options, const SheetJob& job) {
    GreedyPlacer which = choose_placer(options);
    if (which == GreedyPlacer::Raster && !job.obstacles.empty()) {
        note(options, "Raster greedy placer: locked parts or obstacles, bottom-left instead");
        which = GreedyPlacer::BottomLeft;
    }
    return which;
}

// The bottom-left placer's settings for the greedy run (its spacing is also the variants').
placement::BLFPlacerConfig greedy_blf_config(const RunModel& model) {
    placement::BLFPlacerConfig config;
    const double kerf = model.settings.kerf_width;
    config.spacing = kerf > 0.0 ? 0.0 : std::max(model.settings.part_spacing, 2.0);
    if (!std::isfinite(config.spacing)) config.spacing = 2.0;
    config.min_step = 1.0;
    config.step_fraction = 0.1;
    config.use_grid = true;
    config.use_sat = true;
    config.use_clipper_paths = true;
    config.remember_failures = true;
    config.area_precheck = true;
    config.check_deadline = false;
    // The floor hands each instance its own angle list, so the placer's one-rotation switch
    // (which would pin every part to its starting angle) is not used.
    config.single_rotation = false;
    return config;
}

// The NFP-guided or raster variant over many orders. It gets 60 % of the time left; the
// bottom-left floor is what stands when it could not place everything in that time.
std::vector<records::Placement> run_greedy_variant(const NestingManager::RunContext& run,
                                                   const RunModel& model, const SheetJob& job,
                                                   GreedyPlacer which, double spacing) {
    const ManagerOptions& options = run.options();
    const Polygon frame = box_polygon(job.box);
    std::vector<std::uint64_t> rotation_choice(job.instances.size(), 0);
    for (std::size_t k = 0; k < job.instances.size(); ++k) {
        rotation_choice[k] = model.greedy_start[job.instances[k].part];
    }
    placement::GreedyPlacementResult best;
    auto variant_deadline = run.control().deadline();
    const auto now = std::chrono::steady_clock::now();
    if (variant_deadline != std::chrono::steady_clock::time_point::max() &&
        variant_deadline > now) {
        variant_deadline = now + (variant_deadline - now) * 6 / 10;
    }
    const std::size_t batch =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(options.nfp_greedy_batch_size, 1, 64));
    if (which == GreedyPlacer::NfpGuided) {
        note(options, "NFP-guided greedy placer");
        auto nfp_deadline = variant_deadline;
        if (options.nfp_greedy_time_limit > 0.0 && std::isfinite(options.nfp_greedy_time_limit)) {
            const double ms = std::min(options.nfp_greedy_time_limit * 1000.0, 1e12);
            nfp_deadline = std::min(nfp_deadline,
                                    std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(static_cast<std::int64_t>(ms)));
        }
        const VariantPlan plan{options.nfp_greedy_orders, batch, true};
        run_order_variant(
            run, options, job.keys, job.order,
            [&](const InstanceOrder& o, const placement::NFPGreedyOptions& opts,
                std::chrono::steady_clock::time_point until) {
                return placement::nfp_greedy_place(
                    job.outlines, job.instances, job.turned, o, rotation_choice, job.angles, frame,
                    job.obstacles.empty() ? nullptr : &job.obstacles, opts,
                    run.control().stop_predicate(until),
                    opts.fill_holes ? &model.full_outlines : nullptr, &job.candidates);
            },
            spacing, nfp_deadline, plan, best);
    } else {
        note(options, "Raster greedy placer");
        placement::BitGridPlacer grid;
        placement::BitGridConfig grid_config;
        grid_config.cell_size =
            options.raster_cell_size > 0.0 && std::isfinite(options.raster_cell_size)
                ? options.raster_cell_size
                : 1.0;
        grid_config.clearance = spacing;
        grid.setup(job.outlines, job.instances, job.turned, frame, grid_config, job.obstacles);
        // A raster pass is cheap, so the variant always runs the thirteen fixed orders (more
        // when the order budget asks for more) in batches of tasks run at once; each pass
        // works on its own copy of the prepared grid and masks and tries every angle the part
        // may take. The raster placer has no gravity, so there is no gravity retry.
        const VariantPlan plan{std::max<std::uint64_t>(13, options.nfp_greedy_orders), batch,
                               false};
        run_order_variant(
            run, options, job.keys, job.order,
            [&](const InstanceOrder& o, const placement::NFPGreedyOptions&,
                std::chrono::steady_clock::time_point until) {
                placement::BitGridPlacer own = grid;
                return own.place(o, rotation_choice, job.angles,
                                 run.control().stop_predicate(until), &job.candidates);
            },
            spacing, variant_deadline, plan, best);
    }
    return std::move(best.placements);
}

// The lowest-scoring position of part `p` over its own angles: a restricted part exactly its
// allowed ones, a free part one symmetry sector of the list. They are searched one at a time so
// that a cancel is answered between two searches (`cut_short`: the instance is left out); the
// first lowest score wins and an angle met before is skipped, as in the placer's search over the
// whole list.
placement::BLFPlacer::BestPlacement best_over_angles(const NestingManager::RunContext& run,
                                                     placement::BLFPlacer& placer, std::uint32_t p,
                                                     const SheetJob& job, bool& cut_short) {
    const std::vector<std::uint64_t>& rows = job.candidates[p];
    const std::vector<double>& angles = job.angles;
    placement::BLFPlacer::BestPlacement best;
    std::vector<std::uint64_t> one_angle(1);
    cut_short = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::uint64_t r = rows[i];
        bool repeated = false;
        for (std::size_t j = 0; j < i && !repeated; ++j) {
            const std::uint64_t q = rows[j];
            repeated = q == r || (q < angles.size() && r < angles.size() && angles[q] == angles[r]);
        }
        if (repeated) continue;
        if (i > 0 && run.control().is_cancelled()) {
            cut_short = true;
            break;
        }
        one_angle[0] = r;
        const placement::BLFPlacer::BestPlacement at =
            placer.find_best_placement(p, one_angle, angles);
        if (at.found && (!best.found || at.score < best.score)) best = at;
    }
    return best;
}

// The bottom-left pass over the default order: the floor under the NFP and raster variants.
std::vector<records::Placement> bottom_left_floor(const NestingManager::RunContext& run,
                                                  const SheetJob& job,
                                                  const placement::BLFPlacerConfig& config,
                                                  std::chrono::steady_clock::time_point deadline) {
    placement::BLFPlacer placer;
    placer.configure(job.outlines, job.instances, job.turned, job.box, config,
                     job.obstacles.empty() ? nullptr : &job.obstacles);
    std::vector<double> part_area(job.outlines.size());
    for (std::size_t p = 0; p < job.outlines.size(); ++p) {
        part_area[p] = std::fabs(job.outlines[p].area());
    }
    // The store only grows during the pass, so a part that found no position at any of its
    // angles finds none later either.
    std::vector<bool> failed(job.outlines.size(), false);
    std::vector<records::Placement> placements;
    placements.reserve(job.instances.size());
    for (std::uint32_t k : job.order) {
        if (run.control().should_stop(deadline)) break;
        const InstanceRef inst = job.instances[k];
        const std::uint32_t p = inst.part;
        if (failed[p]) continue;
        if (part_area[p] > placer.sheet_area() - placer.placed_area() + 1e-6) continue;
        bool cut_short = false;
        const placement::BLFPlacer::BestPlacement best =
            best_over_angles(run, placer, p, job, cut_short);
        if (cut_short) break;
        if (!best.found) {
            failed[p] = true;
            continue;
        }
        records::Placement placed;
        placer.commit_placement(p, inst.instance, best.position, best.rotation_index, job.angles,
                                placed);
        placements.push_back(placed);
    }
    return placements;
}

// How far a layout reaches from the side of the sheet its packing direction pulls toward:
// with the default direction (0, 1) the top of its box above the sheet's bottom edge, the
// fill length the optimizers rank layouts by; with (1, 0) its right edge; in between a blend.
optimizers::LayoutCompactness directed_compactness(const SheetJob& job,
                                                   const std::vector<records::Placement>& list,
                                                   double gx, double gy) {
    const BBox used = optimizers::placements_box(job.outlines, list);
    optimizers::LayoutCompactness c = optimizers::layout_compactness(used, job.box);
    if (c.empty) return c;
    const auto reach = [](double g, double lo, double hi, double sheet_lo, double sheet_hi) {
        return g >= 0.0 ? g * (hi - sheet_lo) : -g * (sheet_hi - lo);
    };
    c.length = reach(gx, used.min_x, used.max_x, job.box.min_x, job.box.max_x) +
               reach(gy, used.min_y, used.max_y, job.box.min_y, job.box.max_y);
    return c;
}

// The variant stands when it places more, or as many more compactly: a shorter reach along the
// packing direction it was placed with, then a smaller box. The bottom-left floor packs toward
// the bottom, so an NFP-guided variant packed toward another side must not be judged by its
// height; the raster placer has no packing direction and fills upwards.
bool variant_stands(const SheetJob& job, const ManagerOptions& options, GreedyPlacer which,
                    const std::vector<records::Placement>& variant,
                    const std::vector<records::Placement>& floor) {
    double gx = 0.0;
    double gy = 1.0;
    if (which == GreedyPlacer::NfpGuided && std::isfinite(options.gravity_direction_x) &&
        std::isfinite(options.gravity_direction_y) &&
        (options.gravity_direction_x != 0.0 || options.gravity_direction_y != 0.0)) {
        gx = options.gravity_direction_x;
        gy = options.gravity_direction_y;
    }
    auto compactness = [&](const std::vector<records::Placement>& list) {
        return directed_compactness(job, list, gx, gy);
    };
    return variant.size() > floor.size() ||
           (!variant.empty() && variant.size() == floor.size() &&
            optimizers::more_compact(compactness(variant), compactness(floor)));
}

// Part position of every instance the placing left out, in placing order, for the gap filler.
std::vector<std::uint32_t> unplaced_parts(const SheetJob& job,
                                          const std::vector<records::Placement>& placements) {
    std::vector<std::uint64_t> placed_of(job.outlines.size(), 0);
    for (const records::Placement& p : placements) ++placed_of[p.part_id];
    std::vector<std::uint32_t> unplaced;
    for (std::uint32_t k : job.order) {
        const std::uint32_t p = job.instances[k].part;
        if (placed_of[p] > 0) {
            --placed_of[p];
        } else {
            unplaced.push_back(p);
        }
    }
    return unplaced;
}

// The post passes on the placed sheet, then the exact clean-up again when they changed it.
void post_pass_sheet(const NestingManager::RunContext& run, const RunModel& model,
                     const SheetJob& job, bool first_sheet, records::SheetResult& sheet) {
    std::vector<std::uint32_t> locked;
    if (first_sheet) {
        for (const records::Placement& p : model.locked) locked.push_back(p.instance);
    }
    const std::vector<std::uint32_t> unplaced = unplaced_parts(job, sheet.placements);
    const Polygon frame = box_polygon(job.box);
    GreedyPostPassInput input;
    input.options = &run.options();
    input.part_outlines = &job.outlines;
    input.sheet_boundary = &frame;
    input.unplaced = &unplaced;
    input.obstacles = &job.obstacles;
    input.angles = &model.full_angles;
    input.part_angles = &model.part_angles;
    input.locked = &locked;
    input.stop = run.control().stop_predicate();
    input.deadline = run.control().deadline();
    input.post_cache = model.post_passes.get();
    const std::vector<records::Placement> before = sheet.placements;
    run_greedy_post_passes(sheet, input);
    if (sheet.placements != before) {
        drop_conflicting_placements(sheet, job.checked_outlines, job.box, job.obstacles);
    }
}

}  // namespace

records::SheetResult greedy_sheet(const NestingManager::RunContext& run, const RunModel& model,
                                  const std::vector<std::uint32_t>& quantities, bool first_sheet) {
    records::SheetResult sheet;
    sheet.sheet_id = model.sheet_id;
    sheet.sheet_index = 0;
    const SheetJob job(model, quantities, first_sheet, run.options().hole_filling_enabled);
    const GreedyPlacer which = placer_for_sheet(run.options(), job);
    const placement::BLFPlacerConfig config = greedy_blf_config(model);
    if (job.has_work()) {
        std::vector<records::Placement> variant;
        if (which != GreedyPlacer::BottomLeft) {
            variant = run_greedy_variant(run, model, job, which, config.spacing);
        }
        // The bottom-left pass always runs. As the floor under an incomplete variant it may run
        // a little past the deadline (it is fast), never so far that the answer misses its
        // budget: the time between the run's deadline and the promised answer also holds the
        // validation. A cancel still ends it at once.
        auto floor_deadline = run.control().deadline();
        if (which != GreedyPlacer::BottomLeft &&
            floor_deadline != std::chrono::steady_clock::time_point::max()) {
            floor_deadline += kFloorGrace;
        }
        sheet.placements = bottom_left_floor(run, job, config, floor_deadline);
        if (variant_stands(job, run.options(), which, variant, sheet.placements))
            sheet.placements = std::move(variant);
    }
    drop_conflicting_placements(sheet, job.checked_outlines, job.box, job.obstacles);
    if (sheet.placements.size() > 1 && !run.control().should_stop()) {
        post_pass_sheet(run, model, job, first_sheet, sheet);
    }
    return sheet;
}

}  // namespace tarsk::nestengine
