// The generation loop, the parallel evaluation and the fitness of the genetic optimizer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "tarsk/optimizers/genetic.hpp"
#include "tarsk/optimizers/hinted_order.hpp"
#include "tarsk/optimizers/layout_compactness.hpp"
#include "tarsk/optimizers/layout_stats.hpp"
#include "tarsk/optimizers/nfp_decoder.hpp"
#include "tarsk/optimizers/order_moves.hpp"
#include "tarsk/optimizers/random.hpp"
#include "tarsk/optimizers/rotated_shapes.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/tasks/tasks.hpp"

namespace tarsk::optimizers {

namespace {

// Evaluation threads beyond this bring nothing on any machine we run on and could exhaust the
// process's thread limit with a hostile configuration.
constexpr std::size_t kMaxEvaluationWorkers = 256;

// A hostile population size cannot make the run allocate without bound: beyond this many
// chromosomes a generation gains nothing that more generations would not give.
constexpr std::uint64_t kMaxPopulation = 65536;

// A restart perturbs copies of the best few chromosomes with 1 to kRestartMoves order moves.
constexpr std::size_t kRestartBases = 4;
constexpr std::size_t kRestartMoves = 3;

std::size_t population_target(std::uint64_t size) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kMaxPopulation));
}

double elapsed_ms_since(std::int64_t start_ns) {
    return static_cast<double>(steady_now_ns() - start_ns) / 1e6;
}

}  // namespace

// What one evaluation worker keeps across chromosomes and generations: a configured
// bottom-left placer (each pass starts from its obstacles) or an NFP decoder with the shapes,
// inner-fit regions and no-fit polygons it has fetched.
struct GeneticOptimizer::Worker {
    std::optional<placement::BLFPlacer> placer;
    double obstacle_area = 0.0;
    std::optional<NfpDecoder> nfp;      // every allowed rotation per instance
    std::optional<NfpDecoder> nfp_own;  // the chromosome's rotation choices
    std::uint64_t decodes = 0;
};

GeneticOptimizer::GeneticOptimizer(const GeneticConfig& cfg)
    : config_(cfg), rng_(make_run_generator(cfg.seed)) {
    // The NFP decoder's scan step; a non-positive step would never advance its scan.
    if (!(config_.nfp_scan_step >= 0.01)) config_.nfp_scan_step = 0.01;
    if (config_.allowed_rotations != nullptr) {
        allowed_ = std::make_shared<const AllowedRotations>(
            deduplicate_allowed_rotations(*config_.allowed_rotations));
    }
}

GeneticOptimizer::~GeneticOptimizer() = default;
GeneticOptimizer::GeneticOptimizer(GeneticOptimizer&&) noexcept = default;
GeneticOptimizer& GeneticOptimizer::operator=(GeneticOptimizer&&) noexcept = default;

GeneticOptimizer::Worker& GeneticOptimizer::worker(std::size_t w) {
    while (workers_.size() <= w) workers_.push_back(std::make_unique<Worker>());
    return *workers_[w];
}

void GeneticOptimizer::build_instances(std::size_t part_count,
                                       const std::vector<std::uint32_t>& quantities) {
    instances_ = build_instance_list(part_count, quantities);
}

bool GeneticOptimizer::should_stop() const { return stop_requested(config_.stop_flag); }

bool GeneticOptimizer::deadline_reached() const { return steady_now_ns() >= deadline_; }

std::size_t GeneticOptimizer::worker_count() const {
    std::uint64_t w = config_.threads;
    if (w == 0) w = tasks::hardware_threads();
    return static_cast<std::size_t>(std::min<std::uint64_t>(w, kMaxEvaluationWorkers));
}

void GeneticOptimizer::sort_population() {
    // NaN never comes out of the fitness formulas; comparing with > keeps the sort well-formed.
    // A chromosome not decoded (the deadline came first) keeps a stale fitness that no longer
    // matches its genes: it ranks below every decoded one.
    auto rank = [](const Chromosome& c) {
        return c.evaluated ? c.fitness : -std::numeric_limits<double>::infinity();
    };
    std::stable_sort(population_.begin(), population_.end(),
                     [&](const Chromosome& x, const Chromosome& y) { return rank(x) > rank(y); });
}

void GeneticOptimizer::remember_best() {
    if (population_.empty() || !population_.front().evaluated) return;
    const Chromosome& top = population_.front();
    if (!best_seen_.evaluated || top.fitness > best_seen_.fitness) best_seen_ = top;
}

double GeneticOptimizer::smallest_fitness_step(const std::vector<Polygon>& parts) const {
    const std::size_t n = instances_.size();
    if (n == 0) return 0.0;
    switch (config_.fitness_mode) {
        case 0: {
            // One more placed part adds at least the smallest part's share of the sheet.
            double smallest = 0.0;
            for (const placement::InstanceRef& ref : instances_) {
                if (ref.part >= parts.size()) continue;
                const double a = std::fabs(parts[ref.part].area());
                if (a > 0.0 && std::isfinite(a) && (smallest == 0.0 || a < smallest)) smallest = a;
            }
            return sheet_area_ > 0.0 ? smallest / sheet_area_ : 0.0;
        }
        case 3:
            return 1.0 / static_cast<double>(n);
        default:
            // Modes 1 and 2 measure the layout's box or width themselves.
            return 0.0;
    }
}

GeneticOptimizer::PlacementEvalResult GeneticOptimizer::evaluate_chromosome_placement(
    const Chromosome& ch, Worker& worker, bool every_rotation) const {
    const std::atomic<bool>* flag = config_.stop_flag;
    PlacementEvalResult r;
    if (config_.decoder == 1 && sheet_ != nullptr) {
        std::optional<NfpDecoder>& decoder = every_rotation ? worker.nfp : worker.nfp_own;
        if (!decoder) {
            NfpDecoderSetup setup;
            setup.parts = parts_;
            setup.instances = &instances_;
            setup.rotated_shapes = &shapes();
            setup.angles = &angles_;
            setup.sheet = sheet_;
            setup.obstacles = config_.obstacles;
            setup.allowed = allowed_.get();
            setup.spacing = placer_config_.spacing;
            setup.all_rotations = every_rotation;
            decoder.emplace(setup);
        }
        const std::function<bool()> stop = [flag] { return stop_requested(flag); };
        placement::GreedyPlacementResult g =
            decoder->decode(ch.order, ch.rotations, deadline_, stop);
        r.placements = std::move(g.placements);
        r.placed_area = g.placed_area;
        r.bbox = g.bbox;
        r.placed_count = g.placed_count;
        return r;
    }
    if (!worker.placer) {
        worker.placer.emplace();
        worker.placer->configure(*parts_, instances_, shapes(), sheet_bbox_, placer_config_,
                                 config_.obstacles);
        // The placer counts the fixed obstacles' area as placed; the fitness counts parts only.
        worker.obstacle_area = worker.placer->placed_area();
        worker.placer->set_convexity(&convexity_bits());
        worker.placer->set_deadline(deadline_);
        if (flag != nullptr) {
            worker.placer->set_cancel([flag] { return flag->load(std::memory_order_relaxed); });
        }
    }
    count_decode(false);
    placement::GreedyPlacementResult g =
        worker.placer->place_order(ch.order, ch.rotations, angles_);
    r.placements = std::move(g.placements);
    r.placed_area = std::max(g.placed_area - worker.obstacle_area, 0.0);
    r.bbox = g.bbox;
    r.placed_count = g.placed_count;
    return r;
}

double GeneticOptimizer::compute_fitness(const PlacementEvalResult& r, double sheet_area,
                                         double sheet_width) const {
    (void)sheet_width;
    const std::size_t n = instances_.size();
    if (r.placed_count == 0 || n == 0) return 0.0;
    const double frac = static_cast<double>(r.placed_count) / static_cast<double>(n);
    double value = 0.0;
    switch (config_.fitness_mode) {
        case 0:
            value = sheet_area > 0.0 ? r.placed_area / sheet_area : 0.0;
            break;
        case 1: {
            const double box = r.bbox.is_empty() ? 0.0 : r.bbox.width() * r.bbox.height();
            value = box > 0.0 ? r.placed_area / box * frac : 0.0;
            break;
        }
        case 3:
            value = frac;
            break;
        default:
            value = 0.0;
    }
    if (config_.size_limits) {
        const double w = r.bbox.width(), h = r.bbox.height();
        if ((config_.max_width > 0.0 && config_.max_width < w) ||
            (config_.max_height > 0.0 && config_.max_height < h) ||
            (config_.max_area > 0.0 && config_.max_area < w * h)) {
            value *= config_.penalty_factor;
        }
    }
    return std::isfinite(value) ? value : 0.0;
}

double GeneticOptimizer::fitness_from(const PlacementEvalResult& r) const {
    double value = base_fitness(r);
    // Layouts that place the same parts differ only here: the more compact one ranks higher.
    if (compact_weight_ > 0.0 && value > 0.0 && parts_ != nullptr) {
        value +=
            compact_weight_ *
            compactness_score(layout_compactness(*parts_, r.placements, sheet_bbox_), sheet_bbox_);
    }
    return std::isfinite(value) ? value : 0.0;
}

double GeneticOptimizer::base_fitness(const PlacementEvalResult& r) const {
    if (config_.fitness_mode == 2) {
        const std::size_t n = instances_.size();
        const double w = r.bbox.is_empty() ? 0.0 : r.bbox.width();
        if (r.placed_count == 0 || n == 0 || !(w > 0.0)) return 0.0;
        const double v = static_cast<double>(r.placed_count) / static_cast<double>(n) *
                         (sheet_bbox_.width() / w);
        return std::isfinite(v) ? v : 0.0;
    }
    return compute_fitness(r, sheet_area_, sheet_bbox_.width());
}

bool GeneticOptimizer::draw_every_rotation() {
    return config_.decoder == 1 && kEveryRotationShare > uniform_unit(rng_);
}

void GeneticOptimizer::evaluate_one(Chromosome& ch, Worker& worker) {
    if (ch.evaluated) return;
    const bool every = config_.decoder == 1 && ch.decode_every_rotation;
    PlacementEvalResult r = evaluate_chromosome_placement(ch, worker, every);
    count_evaluation(true);
    ++worker.decodes;
    ch.fitness = fitness_from(r);
    ch.placements = std::move(r.placements);
    // The genes then describe the layout: decoded at their own rotations they give it again.
    if (every) adopt_placed_rotations(ch, instances_, angles_);
    ch.evaluated = true;
}

void GeneticOptimizer::evaluate_pending(const std::vector<std::size_t>& pending,
                                        bool stop_at_deadline) {
    for (std::size_t idx : pending) {
        if (should_stop() || (stop_at_deadline && deadline_reached())) return;
        evaluate_one(population_[idx], worker(0));
    }
}

void GeneticOptimizer::evaluate_population(std::size_t workers) {
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < population_.size(); ++i) {
        if (!population_[i].evaluated) pending.push_back(i);
    }
    if (workers < 2 || pending.size() < 3) {
        evaluate_pending(pending, true);
        return;
    }
    workers = std::min(workers, pending.size());
    for (std::size_t w = 0; w < workers; ++w) (void)worker(w);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&](std::size_t w) {
        try {
            for (;;) {
                if (failed.load() || deadline_reached() || should_stop()) return;
                const std::size_t k = next.fetch_add(1);
                if (k >= pending.size()) return;
                evaluate_one(population_[pending[k]], *workers_[w]);
            }
        } catch (...) {
            failed.store(true);
            throw;
        }
    };
    // Each task evaluates with its own worker's decoder state and takes the next chromosome
    // nobody has taken yet; the task system rethrows the first worker's exception.
    tasks::run_indexed(workers, work);
}

void GeneticOptimizer::init_population(std::size_t rotation_count) {
    const std::size_t size = population_target(config_.population_size);
    population_.clear();
    for (std::size_t i = 0; i < size; ++i) {
        // A hostile population size must not hold the run past its stop flag or time limit;
        // ordinary sizes are always filled.
        if (i >= 1024 && i % 1024 == 0 && (should_stop() || deadline_reached())) break;
        population_.push_back(random_chromosome(rotation_count));
        // The first population is decoded over every rotation: its rotation choices are guesses.
        population_.back().decode_every_rotation = true;
    }
}

void GeneticOptimizer::next_generation() {
    sort_population();
    const std::size_t target = population_target(config_.population_size);
    std::vector<Chromosome> next;
    const std::size_t elites =
        static_cast<std::size_t>(std::min<std::uint64_t>(config_.elite_count, population_.size()));
    for (std::size_t i = 0; i < elites && next.size() < target; ++i) {
        next.push_back(population_[i]);
        next.back().decode_every_rotation = false;
    }
    const std::size_t angle_count = angles_.size();
    while (next.size() < target) {
        if (should_stop() || deadline_reached()) {
            // Fill the rest with copies of the best so that the population keeps its size
            // without breeding further; they keep their evaluations.
            next.push_back(population_[next.size() % population_.size()]);
            next.back().decode_every_rotation = false;
            continue;
        }
        const std::size_t a = select_parent();
        std::size_t b = select_parent();
        // Bounded redraw: a selection that keeps returning the same index (one chromosome far
        // fitter than the rest) falls back to a uniform different index.
        for (int tries = 0; b == a && population_.size() > 1; ++tries) {
            if (tries >= 64) {
                b = uniform_index(rng_, population_.size() - 1);
                if (b >= a) ++b;
                break;
            }
            b = select_parent();
        }
        std::pair<Chromosome, Chromosome> children;
        if (config_.crossover_rate > uniform_unit(rng_)) {
            children = crossover(population_[a], population_[b]);
        } else {
            children = {population_[a], population_[b]};
        }
        for (Chromosome* child : {&children.first, &children.second}) {
            mutate(*child, angle_count);
            if (!is_valid(*child)) repair(*child);
        }
        next.push_back(std::move(children.first));
        next.back().decode_every_rotation = draw_every_rotation();
        if (next.size() < target) {
            next.push_back(std::move(children.second));
            next.back().decode_every_rotation = draw_every_rotation();
        }
    }
    population_ = std::move(next);
    evaluate_new_population();
}

void GeneticOptimizer::restart_population() {
    sort_population();
    remember_best();
    std::vector<const Chromosome*> bases;
    if (best_seen_.evaluated) bases.push_back(&best_seen_);
    for (std::size_t i = 0; i < population_.size() && bases.size() < kRestartBases; ++i) {
        if (population_[i].evaluated) bases.push_back(&population_[i]);
    }
    if (bases.empty()) return;
    const std::size_t target = population_.size();
    std::vector<Chromosome> next;
    next.reserve(target);
    next.push_back(*bases.front());
    next.back().decode_every_rotation = false;
    const std::size_t angle_count = angles_.size();
    while (next.size() < target) {
        // A quarter are new random chromosomes, so the search can leave the best's
        // neighbourhood; the rest perturb the best found (half of them) or the next few.
        const double u = uniform_unit(rng_);
        if (u < 0.25) {
            next.push_back(random_chromosome(rotation_count(angles_)));
            next.back().decode_every_rotation = config_.decoder == 1;
            continue;
        }
        const std::size_t b = u < 0.625 ? 0 : uniform_index(rng_, bases.size());
        Chromosome c = *bases[b];
        c.placements.clear();
        const std::size_t moves = 1 + uniform_index(rng_, kRestartMoves);
        for (std::size_t m = 0; m < moves; ++m) random_order_move(rng_, c.order);
        if (angle_count > 1 && !c.rotations.empty() && uniform_unit(rng_) < 0.5) {
            redraw_one_rotation(c, angle_count);
        }
        c.evaluated = false;
        if (!is_valid(c)) repair(c);
        c.decode_every_rotation = draw_every_rotation();
        next.push_back(std::move(c));
    }
    // `bases` points into the old population and best_seen_: copied above, released here.
    bases.clear();
    population_ = std::move(next);
    evaluate_new_population();
}

void GeneticOptimizer::evaluate_new_population() {
    const std::size_t w = worker_count();
    if (w <= 1) {
        std::vector<std::size_t> pending;
        for (std::size_t i = 0; i < population_.size(); ++i) {
            if (!population_[i].evaluated) pending.push_back(i);
        }
        evaluate_pending(pending, true);
    } else {
        evaluate_population(w);
    }
}

GeneticResult GeneticOptimizer::optimize(const std::vector<Polygon>& parts,
                                         const std::vector<std::uint32_t>& quantities,
                                         const std::vector<double>& rotations, const Polygon& sheet,
                                         std::shared_ptr<const PreparedShapes> prepared) {
    RunShare share;
    share.shapes = std::move(prepared);
    return optimize(parts, quantities, rotations, sheet, share);
}

GeneticResult GeneticOptimizer::optimize(const std::vector<Polygon>& parts,
                                         const std::vector<std::uint32_t>& quantities,
                                         const std::vector<double>& rotations, const Polygon& sheet,
                                         const RunShare& share) {
    // A shared table made for these parts brings its own (already thinned) angle list.
    shared_shapes_ = share.shapes_for(parts.size());
    angles_ = shared_shapes_ ? shared_shapes_->angles : run_angles(rotations);
    const std::int64_t start = steady_now_ns();
    // The solve's time point, when it comes before the run's own limit.
    deadline_ = share.deadline_ns(run_deadline_ns(start, config_.time_limit));
    GeneticResult result;
    result.sheet.sheet_id = 0;
    result.sheet.sheet_index = 0;

    build_instances(parts.size(), quantities);
    if (instances_.empty()) {
        result.elapsed_ms = elapsed_ms_since(start);
        return result;
    }
    const std::size_t n = instances_.size();

    parts_ = &parts;
    sheet_ = &sheet;
    if (!shared_shapes_) {
        rotated_shapes_ = prepare_rotated_shapes(parts, angles_);
        convexity_ = convexity_lists(rotated_shapes_);
    }
    placer_config_ = placement::BLFPlacerConfig{};
    placer_config_.spacing = std::isfinite(config_.spacing) ? config_.spacing : 0.0;
    placer_config_.use_grid = config_.use_grid;
    placer_config_.max_grid_cell = config_.max_grid_cell;
    sheet_bbox_ = sheet.bbox();
    sheet_area_ = std::fabs(sheet.area());
    if (!std::isfinite(sheet_area_)) sheet_area_ = 0.0;
    const std::size_t rot_count = rotation_count(angles_);
    compact_weight_ = compactness_weight(smallest_fitness_step(parts));

    init_population(rot_count);
    if (const auto hinted = hinted_start(config_.order_hint, quantities, angles_, n, rot_count)) {
        Chromosome& last = population_.back();
        last = Chromosome{};
        last.decode_every_rotation = true;
        last.order = hinted->order;
        last.rotations = hinted->rotations;
    }
    // Start solutions from the caller (the greedy run's orders) take the first places, so the
    // search starts at least as good as the best of them. With the NFP decoder each order comes
    // twice: at the given rotations, and with the rotations the decoder chooses.
    if (config_.start_orders != nullptr) {
        std::size_t slot = 0;
        const int views = config_.decoder == 1 ? 2 : 1;
        for (int view = 0; view < views; ++view) {
            for (const std::vector<std::uint32_t>& order : *config_.start_orders) {
                if (slot + 1 >= population_.size()) break;  // the last place keeps the hint
                Chromosome c;
                c.order = order;
                c.rotations =
                    config_.start_rotations != nullptr && config_.start_rotations->size() == n
                        ? *config_.start_rotations
                        : population_[slot].rotations;
                if (!is_valid(c)) continue;
                c.decode_every_rotation = !(view == 0 && views == 2);
                population_[slot++] = std::move(c);
            }
        }
    }

    const std::size_t w = worker_count();
    if (w <= 1) {
        std::vector<std::size_t> all(population_.size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
        evaluate_pending(all, true);
    } else {
        evaluate_population(w);
    }
    result.evaluations += population_.size();

    bool finished = false;
    if (deadline_reached()) {
        result.stop_reason = 3;
        finished = true;
    } else if (should_stop()) {
        finished = true;
    }

    op_success_.fill(0);
    op_uses_.fill(0);
    op_weights_.fill(1.0 / 3.0);
    double best_so_far = 0.0;
    std::uint64_t stagnation = 0;
    const double improvement_step =
        compact_weight_ > 0.0 ? std::min(1e-6, compact_weight_ * 1e-7) : 1e-6;
    for (std::uint64_t k = 0; !finished && k < config_.generations; ++k) {
        result.generations = k + 1;
        sort_population();
        remember_best();
        const double best = population_.front().fitness;
        double sum = 0.0;
        for (const Chromosome& c : population_) sum += c.fitness;
        result.best_history.push_back(best);
        result.average_history.push_back(sum / static_cast<double>(population_.size()));
        // A gain in compactness alone is worth compact_weight_ times the score's gain, far
        // below 1e-6: measured on that scale it still counts as progress, so a run that keeps
        // shortening its layout is not stopped for stagnation.
        if (best > best_so_far + improvement_step) {
            best_so_far = best;
            stagnation = 0;
            if (config_.improvement_sink != nullptr) {
                const Chromosome& top = population_.front();
                config_.improvement_sink->on_improvement(top.placements.size(), top.placements);
            }
        } else {
            ++stagnation;
        }
        if (best >= config_.target_fitness) {
            result.stop_reason = 2;
            break;
        }
        if (stagnation >= config_.stagnation_generations) {
            if (!config_.restart_on_stagnation || k + 1 >= config_.generations ||
                deadline_reached() || should_stop()) {
                result.stop_reason = 1;
                break;
            }
            // Time and generations remain: search again around the best found.
            restart_population();
            result.evaluations += population_.size();
            ++result.restarts;
            stagnation = 0;
            continue;
        }
        if (deadline_reached()) {
            result.stop_reason = 3;
            break;
        }
        if (should_stop()) break;

        const double before = best;
        next_generation();
        result.evaluations += population_.size();

        if (config_.crossover == 3 && (k + 1) % 5 == 0) {
            sort_population();
            if (population_.front().fitness > before + 1e-9) {
                for (std::size_t i = 0; i < 3; ++i) op_success_[i] += op_uses_[i];
            }
            const double s = static_cast<double>(op_success_[0]) + op_success_[1] + op_success_[2];
            if (s > 0.0) {
                double total = 0.0;
                for (std::size_t i = 0; i < 3; ++i) {
                    op_weights_[i] = std::max(0.1, op_success_[i] / s);
                    total += op_weights_[i];
                }
                for (double& wt : op_weights_) wt /= total;
            }
            op_uses_.fill(0);
        }
    }

    sort_population();
    remember_best();
    result.best = best_seen_.evaluated ? best_seen_ : population_.front();
    result.fitness = result.best.fitness;
    result.sheet.placements = result.best.placements;
    const LayoutStats stats = layout_statistics(parts, result.best.placements, sheet);
    result.utilization = stats.utilization;
    result.layout_width = stats.layout_width;
    result.layout_height = stats.layout_height;
    for (const auto& w : workers_) result.decodes += w->decodes;
    result.elapsed_ms = elapsed_ms_since(start);
    return result;
}

GeneticResult genetic_optimize(const std::vector<Polygon>& parts,
                               const std::vector<std::uint32_t>& quantities,
                               const std::vector<double>& rotations, const Polygon& sheet,
                               const GeneticConfig& config,
                               std::shared_ptr<const PreparedShapes> prepared) {
    RunShare share;
    share.shapes = std::move(prepared);
    return genetic_optimize(parts, quantities, rotations, sheet, config, share);
}

GeneticResult genetic_optimize(const std::vector<Polygon>& parts,
                               const std::vector<std::uint32_t>& quantities,
                               const std::vector<double>& rotations, const Polygon& sheet,
                               const GeneticConfig& config, const RunShare& share) {
    GeneticResult failed;
    try {
        GeneticOptimizer optimizer(config);
        return optimizer.optimize(parts, quantities, rotations, sheet, share);
    } catch (const std::bad_alloc&) {
        failed.error = {ErrorCode::OutOfMemory, "Genetic optimizer: out of memory"};
    } catch (const std::length_error& e) {
        failed.error = {ErrorCode::InvalidInput, std::string("Genetic optimizer: ") + e.what()};
    } catch (const std::exception& e) {
        failed.error = {ErrorCode::Unknown, std::string("Genetic optimizer failed: ") + e.what()};
    } catch (...) {
        failed.error = {ErrorCode::Unknown, "Genetic optimizer failed: unknown exception"};
    }
    return failed;
}

}  // namespace tarsk::optimizers
