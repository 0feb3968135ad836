/*
 * Readies the inputs and settings for the layout optimizers and turns a raw optimizer layout into
 * the final solution. The prepared inputs hold free quantities, outlines, angles and a start
 * order, while the configure functions copy a section of the engine configuration, wire in shared
 * run data and bound its values. A greedy run can go alongside an optimizer as a floor: finishing
 * improves and cleans the optimizer's layout, then compares the two. Order matters there, because
 * locked placements are merged into the optimizer's layout only after that comparison and before
 * further sheets are solved.
 */
#include "dispatch/strategy_dispatch.hpp"
#include "tarsk/nestengine/log.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "post/envelope_shrink.hpp"
#include "post/gap_relocation.hpp"
#include "greedy/greedy_run.hpp"
#include "greedy/locked_placements.hpp"
#include "post/post_pass_ops.hpp"
#include "prepare/rotation_candidates.hpp"
#include "post/rotation_refinement.hpp"
#include "prepare/shape_descriptors.hpp"

namespace tarsk::nestengine {

namespace {

// Copies the outer ring alone, so holes are dropped and the layout code that uses these outlines
// sees each part as solid.
Polygon outer_ring(const Polygon& shape) {
    Polygon ring;
    ring.outer = shape.outer;
    return ring;
}

double box_area(const SheetResult& sheet, const std::vector<Polygon>& outlines) {
    const LayoutExtent e = placements_extent(sheet, outlines);
    return e.width * e.height;
}

// Area of the first sheet's placement box; the largest finite double without a sheet, so that a
// solution without sheets never looks compact.
double first_sheet_box_area(const NestingSolution& s, const std::vector<Polygon>& outlines) {
    if (s.sheets.empty()) return DBL_MAX;
    return box_area(s.sheets.front(), outlines);
}

template <class Section>
void wire(Section& section, const EngineConfig& config, const NestingProblem& problem,
          const OptimizerWiring& wiring) {
    // The section's own spacing is an input here, so this must run once per copy of the
    // configuration; the time limit can only be tightened by the engine's limit, never extended.
    section.spacing = optimizer_spacing(problem, section.spacing);
    section.time_limit = std::min(section.time_limit, config.time_limit);
    // The stop flag is always replaced, while the three pointers below overwrite the section's
    // values only when they are set, so anything already configured there survives a null in the
    // wiring.
    section.stop_flag = wiring.stop_flag;
    if (wiring.sink != nullptr) section.improvement_sink = wiring.sink;
    if (wiring.order_hint != nullptr) section.order_hint = wiring.order_hint;
    if (wiring.allowed_rotations != nullptr) section.allowed_rotations = wiring.allowed_rotations;
}

}  // namespace

// The switch has no default: a value outside the listed modes falls through to the generic name at
// the end.
std::string optimization_mode_name(OptimizationMode mode) {
    switch (mode) {
        case OptimizationMode::AUTO:
            return "AUTO";
        case OptimizationMode::GREEDY:
            return "GREEDY";
        case OptimizationMode::GA:
            return "GA";
        case OptimizationMode::SA:
            return "SA";
        case OptimizationMode::OTS:
            return "OTS";
        case OptimizationMode::LAHC:
            return "LAHC";
        case OptimizationMode::TABU:
            return "TABU";
        case OptimizationMode::ILS:
            return "ILS";
        case OptimizationMode::MEMETIC:
            return "MEMETIC";
        case OptimizationMode::TOURNAMENT:
            return "TOURNAMENT";
        case OptimizationMode::HYBRID:
            return "HYBRID";
    }
    return "ENGINE";
}

// Accepts each mode that optimization_mode_name can name, so false is left for values outside that
// list. A new mode has to be added in both places.
bool optimizer_mode_available(OptimizationMode mode) {
    // The layout optimizers join the dispatch as they are built; until then their modes answer
    // with mode_unavailable_message instead of silently running something else.
    return mode == OptimizationMode::AUTO || mode == OptimizationMode::GREEDY ||
           mode == OptimizationMode::GA || mode == OptimizationMode::SA ||
           mode == OptimizationMode::OTS || mode == OptimizationMode::TOURNAMENT ||
           mode == OptimizationMode::HYBRID || mode == OptimizationMode::LAHC ||
           mode == OptimizationMode::TABU || mode == OptimizationMode::ILS ||
           mode == OptimizationMode::MEMETIC;
}

std::string mode_unavailable_message(OptimizationMode mode) {
    const auto value = static_cast<std::uint32_t>(mode);
    // Values above HYBRID are reported by number and not by name, which keeps the generic fallback
    // name out of the message.
    if (value > static_cast<std::uint32_t>(OptimizationMode::HYBRID)) {
        return "Optimization mode " + std::to_string(value) +
               " (engine pipeline) is not available in this build";
    }
    return "Optimization mode " + optimization_mode_name(mode) + " (" + std::to_string(value) +
           ") is not available in this build";
}

OptimizerInputs prepare_optimizer_inputs(const NestingProblem& problem,
                                         const EngineConfig& config) {
    OptimizerInputs in;
    // Locked copies are counted up front because the optimizers place just the remaining ones; the
    // locked parts themselves enter as obstacles.
    in.preplaced_counts = preplaced_counts(problem);
    in.obstacles = preplaced_polygons(problem);
    in.part_outlines.reserve(problem.parts.size());
    in.quantities.reserve(problem.parts.size());
    for (std::size_t i = 0; i < problem.parts.size(); ++i) {
        const PartDefinition& part = problem.parts[i];
        in.part_outlines.push_back(outer_ring(part.shape));
        const std::uint32_t locked = i < in.preplaced_counts.size() ? in.preplaced_counts[i] : 0;
        // The quantities are unsigned, so the comparison guards against wrap-around: 5 copies with
        // 2 locked leave 3, and 2 copies with 3 locked leave 0 and not a huge number.
        in.quantities.push_back(part.quantity > locked ? part.quantity - locked : 0);
    }
    in.angles = problem.settings.rotation_angles();
    // An unrotated angle stands in for an empty list, so there is at least one angle to work with.
    if (in.angles.empty()) in.angles.push_back(0.0);
    // The outline comes from the first sheet; without sheets it keeps its default value.
    if (!problem.sheets.empty()) in.sheet_outline = problem.sheets.front().boundary;

    // The shared rotation plan: thinned angles plus the rows of restricted parts (grain, or a
    // part that may not turn), so that an optimizer can never turn such a part freely.
    const RotationPlan plan = make_rotation_plan(problem, 24);
    // Never left empty: the start rotations below default to index 0, which must exist in this
    // list.
    in.reduced_angles = plan.angles.empty() ? std::vector<double>{0.0} : plan.angles;
    if (plan.has_restrictions()) {
        // One row per part, holding indices into reduced_angles. A part the plan has no row for
        // gets an empty row, which the start rotation choice below reads as unrestricted.
        std::vector<std::vector<std::uint64_t>> rows(problem.parts.size());
        for (std::size_t p = 0; p < rows.size() && p < plan.allowed.size(); ++p) {
            rows[p] = plan.allowed[p];
        }
        in.allowed_rotations = std::move(rows);
    }

    if (config.enable_similarity) {
        SimilarityOptions options;  // weights 0.4/0.25/0.2/0.15, threshold 0.7, groups of 2
        in.order_hint.emplace(analyze_part_similarity(in.part_outlines, in.quantities, options));
    }

    // Instances, parts in order, copies consecutive.
    for (std::size_t p = 0; p < in.quantities.size(); ++p) {
        // Quantities 2, 0, 1 give the pairs (0,0), (0,1), (2,0). A part with nothing left to place
        // has no instance but keeps its slot in the arrays indexed by part.
        for (std::uint32_t c = 0; c < in.quantities[p]; ++c) {
            in.instances.emplace_back(static_cast<std::uint32_t>(p), c);
        }
    }
    const std::size_t n = in.instances.size();

    // Indexed by part, then by position in reduced_angles, so a rotation index finds its turned
    // outline directly. Rows must stay in step with that list.
    in.rotated_shapes.resize(in.part_outlines.size());
    for (std::size_t p = 0; p < in.part_outlines.size(); ++p) {
        const Polygon& outline = in.part_outlines[p];
        // The centroid is not asked of an empty ring; such a part turns about the default point.
        const Vec2 centre = outline.outer.empty() ? Vec2{} : outline.centroid();
        in.rotated_shapes[p].reserve(in.reduced_angles.size());
        for (double a : in.reduced_angles) {
            // An angle within 1e-9 of zero takes the outline as it is, which keeps its coordinates
            // free of rounding from a rotation.
            in.rotated_shapes[p].push_back(std::fabs(a) < 1e-9 ? outline
                                                               : outline.rotated_about(centre, a));
        }
    }

    in.start_order.resize(n);
    // The entries are indices into instances, not part ids; sorting changes this list and leaves
    // instances in part order.
    for (std::size_t i = 0; i < n; ++i) in.start_order[i] = static_cast<std::uint32_t>(i);
    std::vector<double> area(in.part_outlines.size());
    // The absolute value makes the size ranking independent of the sign of the area.
    for (std::size_t p = 0; p < area.size(); ++p) area[p] = std::fabs(in.part_outlines[p].area());
    // Stable, so that equal areas keep the part order and the start is reproducible.
    std::stable_sort(in.start_order.begin(), in.start_order.end(),
                     [&](std::uint32_t a, std::uint32_t b) {
                         // Largest part first. Areas are looked up through the instance's part, so
                         // all copies of a part compare equal and stay together in copy order.
                         return area[in.instances[a].first] > area[in.instances[b].first];
                     });

    // Indexed by instance, not by place in start_order, and each value is an index into
    // reduced_angles.
    in.start_rotations.assign(n, 0);
    std::vector<std::uint64_t> every(in.reduced_angles.size());
    // The candidate list for parts without a restriction: every angle index in turn.
    for (std::size_t k = 0; k < every.size(); ++k) every[k] = k;
    // One pick per part: every instance of a part gets the same start angle.
    std::vector<std::uint64_t> part_rotation(in.part_outlines.size(), 0);
    for (std::size_t p = 0; p < in.part_outlines.size(); ++p) {
        const std::vector<std::uint64_t>* rows = nullptr;
        if (in.allowed_rotations && p < in.allowed_rotations->size() &&
            !(*in.allowed_rotations)[p].empty()) {
            rows = &(*in.allowed_rotations)[p];
        }
        const std::vector<std::uint64_t>& candidates = rows != nullptr ? *rows : every;
        // The first permitted angle is the fallback, so a restricted part starts from its own row
        // and not from index 0, which may not be in it.
        part_rotation[p] = candidates.empty() ? 0 : candidates.front();
        // With a single angle there is nothing to choose between, and the fallback stands.
        if (in.reduced_angles.size() > 1) {
            double best = DBL_MAX;
            pick_initial_rotation(part_rotation[p], best, candidates, in.rotated_shapes[p]);
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        in.start_rotations[i] = part_rotation[in.instances[i].first];
    return in;
}

// A positive kerf width switches the spacing off altogether, whatever the section asks for.
// Otherwise the larger value wins: part spacing 2 and section spacing 3 give 3. A part spacing
// that is NaN or infinite counts as 0.
double optimizer_spacing(const NestingProblem& problem, double section_spacing) {
    if (problem.settings.kerf_width > 0.0) return 0.0;
    const double ps =
        std::isfinite(problem.settings.part_spacing) ? problem.settings.part_spacing : 0.0;
    return std::max(ps, section_spacing);
}

// A count of 2 or more is kept. 0 and 1 both mean "choose by hardware": 2 threads give 2 runs, 8
// threads give 4, and an unknown count, reported as 0, gives 4 as well.
std::uint64_t default_multi_start_runs(std::uint64_t runs, unsigned hardware_threads) {
    if (runs >= 2) return runs;
    return hardware_threads >= 1 && hardware_threads <= 3 ? hardware_threads : 4;
}

// Half the threads but at least two runs: 16 threads give 8, 3 give 2, and an unknown count is
// taken as 4 and gives 2.
std::uint64_t tournament_runs(unsigned hardware_threads) {
    const std::uint64_t h = hardware_threads == 0 ? 4 : hardware_threads;
    return std::max<std::uint64_t>(2, h / 2);
}

tarsk::placement::GeneticConfig configure_genetic(const EngineConfig& config,
                                                  const NestingProblem& problem,
                                                  const OptimizerWiring& wiring) {
    tarsk::placement::GeneticConfig c = config.genetic;
    wire(c, config, problem, wiring);
    c.population_size = std::max<std::uint64_t>(1, c.population_size);
    c.generations = std::max<std::uint64_t>(1, c.generations);
    // Must follow the lower bound on the population, since the elite cannot outnumber it:
    // population 0 with elite 5 becomes 1 and 1.
    c.elite_count = std::min(c.elite_count, c.population_size);
    return c;
}

tarsk::placement::SimulatedAnnealingConfig configure_annealing(const EngineConfig& config,
                                                               const NestingProblem& problem,
                                                               const OptimizerWiring& wiring) {
    tarsk::placement::SimulatedAnnealingConfig c = config.annealing;
    wire(c, config, problem, wiring);
    c.max_iterations = std::max<std::uint64_t>(1, c.max_iterations);
    // Written as a negated range test so that NaN fails it too; 0, 1 and anything outside the open
    // interval are replaced by 0.995.
    if (!(c.cooling_factor > 0.0 && c.cooling_factor < 1.0)) c.cooling_factor = 0.995;
    return c;
}

tarsk::placement::OTSConfig configure_ots(const EngineConfig& config, const NestingProblem& problem,
                                          const OptimizerWiring& wiring) {
    tarsk::placement::OTSConfig c = config.ots;
    // Wired by hand instead of through wire(), which would also overwrite the spacing. The pointer
    // rules are the same: a null leaves the section's value alone.
    c.time_limit = std::min(c.time_limit, config.time_limit);
    c.stop_flag = wiring.stop_flag;
    if (wiring.sink != nullptr) c.improvement_sink = wiring.sink;
    if (wiring.order_hint != nullptr) c.order_hint = wiring.order_hint;
    if (wiring.allowed_rotations != nullptr) c.allowed_rotations = wiring.allowed_rotations;
    c.max_iterations = std::max<std::uint64_t>(1, c.max_iterations);
    // Comes after the cap, so it also catches a zero or negative engine limit; the negated test
    // covers NaN.
    if (!(c.time_limit > 0.0)) c.time_limit = 1.0;
    (void)problem;  // OTS keeps its spacing in the problem outlines it is given
    return c;
}

namespace {

// Shared set-up of the multi-start iterated searches (LAHC, tabu, ILS): at least one iteration
// per run, and the run count defaulted from the hardware threads.
template <class Section>
Section configure_multi_start(Section c, const EngineConfig& config, const NestingProblem& problem,
                              const OptimizerWiring& wiring, unsigned hw_threads) {
    // The section arrives by value, so the engine configuration stays untouched and can serve
    // several calls.
    wire(c, config, problem, wiring);
    c.max_iterations = std::max<std::uint64_t>(1, c.max_iterations);
    c.runs = default_multi_start_runs(c.runs, hw_threads);
    return c;
}

}  // namespace

tarsk::placement::LAHCConfig configure_lahc(const EngineConfig& config,
                                            const NestingProblem& problem,
                                            const OptimizerWiring& wiring, unsigned hw_threads) {
    return configure_multi_start(config.lahc, config, problem, wiring, hw_threads);
}

tarsk::placement::TabuSearchConfig configure_tabu(const EngineConfig& config,
                                                  const NestingProblem& problem,
                                                  const OptimizerWiring& wiring,
                                                  unsigned hw_threads) {
    return configure_multi_start(config.tabu, config, problem, wiring, hw_threads);
}

tarsk::placement::ILSConfig configure_ils(const EngineConfig& config, const NestingProblem& problem,
                                          const OptimizerWiring& wiring, unsigned hw_threads) {
    return configure_multi_start(config.ils, config, problem, wiring, hw_threads);
}

tarsk::placement::MemeticConfig configure_memetic(const EngineConfig& config,
                                                  const NestingProblem& problem,
                                                  const OptimizerWiring& wiring,
                                                  unsigned hw_threads) {
    // Does not share configure_multi_start because this search is bounded by generations where the
    // others have max_iterations; the run count follows the same rule.
    tarsk::placement::MemeticConfig c = config.memetic;
    wire(c, config, problem, wiring);
    c.generations = std::max<std::uint64_t>(1, c.generations);
    c.runs = default_multi_start_runs(c.runs, hw_threads);
    return c;
}

// Annealing gets its fraction and OTS the rest: a limit of 10 with fraction 0.3 gives 3 and 7.
// When nothing positive remains, as with fraction 1, OTS still gets 1.0.
HybridBudgets hybrid_budgets(const EngineConfig& config) {
    HybridBudgets b;
    b.annealing = config.time_limit * config.hybrid_sa_fraction;
    b.ots = config.time_limit - b.annealing;
    if (!(b.ots > 0.0)) b.ots = 1.0;
    return b;
}

bool ots_wins(const ContenderSummary& other, const ContenderSummary& ots, bool ots_feasible,
              bool ots_overlaps) {
    // Decided in strict order: validity, then placed count, then score, then compactness. A layout
    // that is infeasible or overlaps loses however many parts it holds.
    if (!ots_feasible || ots_overlaps) return false;
    if (ots.placed != other.placed) return ots.placed > other.placed;
    if (ots.score > other.score + 1e-6) return true;
    if (std::fabs(ots.score - other.score) <= 1e-6) {
        // Scores within 1e-6 count as equal, and then OTS has to be more than 5 percent smaller:
        // against a box of 1000 it needs less than 950. A plain tie stays with the other
        // contender.
        return 0.95 * other.bbox_area > ots.bbox_area;
    }
    return false;
}

// ---- greedy floor ----

std::optional<NestingSolution> run_greedy_floor(const NestingManager::RunContext& run,
                                                const NestingProblem& problem) {
    // The whole body sits in the try block, including the progress report, so a callback that
    // throws also costs the floor its result but does not end the solve.
    try {
        tarsk::Result<NestingSolution> r = NestingManager::run_greedy_blf(run, problem);
        if (!r.is_ok()) return std::nullopt;
        if (run.callback()) run.report(r.value());
        return std::move(r).value();
    } catch (...) {
        // A floor that fails leaves the optimizer's layout standing.
        return std::nullopt;
    }
}

GreedyFloorTask::GreedyFloorTask(const NestingManager::RunContext& run,
                                 const NestingProblem& problem, bool own_thread)
    : run_(run), problem_(problem) {
    // Without a thread of its own nothing starts here; the greedy run is put off until wait() asks
    // for it.
    if (!own_thread) return;
    try {
        // The launch policy is given explicitly, as the default one may defer the work to the
        // first wait. The task captures this, so the object must stay at its address until the run
        // has ended.
        future_ =
            std::async(std::launch::async, [this] { return run_greedy_floor(run_, problem_); });
        concurrent_ = true;
    } catch (const std::system_error&) {
        // No thread to be had: the floor runs on the solver thread when it is awaited.
        concurrent_ = false;
    }
}

GreedyFloorTask::~GreedyFloorTask() {
    // Blocks until the background run has finished, so that it never touches a destroyed member.
    // wait() on the future does not rethrow a stored exception, which makes it fit for a
    // destructor.
    if (concurrent_ && !done_ && future_.valid()) future_.wait();
}

const std::optional<NestingSolution>& GreedyFloorTask::wait() {
    // Repeated calls return the stored result. done_ and result_ are used without a lock, so call
    // this from one thread.
    if (done_) return result_;
    if (concurrent_) {
        try {
            // get() empties the future and may be called once; done_ below keeps a later call from
            // reaching it again.
            result_ = future_.get();
        } catch (...) {
            // A failure is stored as an empty result, which the finishing step treats as having no
            // floor.
            result_.reset();
        }
    } else {
        result_ = run_greedy_floor(run_, problem_);
    }
    done_ = true;
    return result_;
}

// ---- finishing ----

FinishStats finish_optimizer_layout(const NestingManager::RunContext& run,
                                    const NestingProblem& problem, const OptimizerInputs& inputs,
                                    NestingSolution& solution, GreedyFloorTask* floor,
                                    const std::string& run_name) {
    // The sequence is post passes, clean-up, floor comparison, merge of locked placements, further
    // sheets, report. Each step relies on the state the one before it leaves, so they cannot be
    // swapped freely.
    FinishStats stats;
    const ManagerOptions& options = run.options();

    // Post passes on the optimizer's first sheet. The locked placements are not on the sheet
    // yet; the passes see their outlines (and the sheet's obstacles) as fixed obstacles, so
    // nothing is moved onto them.
    const auto first_sheet_busy = [&solution] {
        // The passes are run for two or more parts on the first sheet. The test is a lambda
        // because it is repeated before each pass, on the layout as the previous pass left it.
        return !solution.sheets.empty() && solution.sheets.front().placements.size() >= 2;
    };
    if (first_sheet_busy() && !problem.sheets.empty() &&
        (options.gap_relocation_enabled || options.envelope_shrink_enabled ||
         options.rotation_refinement_enabled)) {
        const PostPassInputs pass_inputs = make_post_pass_inputs(problem);
        // One predicate is handed to all three passes, so a stop request reaches whichever is
        // running.
        const std::function<bool()> stop = run.stop_predicate();
        if (options.gap_relocation_enabled && first_sheet_busy()) {
            GapRelocationParams params;
            params.stop = stop;
            gap_relocation_pass(solution, pass_inputs, params);
        }
        if (options.envelope_shrink_enabled && first_sheet_busy()) {
            EnvelopeShrinkParams params;
            params.stop = stop;
            envelope_shrink_pass(solution, pass_inputs, params);
        }
        if (options.rotation_refinement_enabled && first_sheet_busy()) {
            RotationRefinementParams params;
            // The direction is the gravity vector reversed: gravity (1, -1) becomes (-1, 1).
            params.direction = Vec2{-options.gravity_direction_x, -options.gravity_direction_y};
            params.stop = stop;
            rotation_refinement_pass(solution, pass_inputs, params);
        }
        // Records that the stage was entered, not that a part moved, and it stays set even if the
        // greedy layout replaces this one below.
        stats.post_passes_run = true;
    }
    // The same exact clean-up as the greedy run: neither an optimizer nor a pass may leave an
    // overlap, a part off the sheet or a part on a locked one or on a sheet obstacle behind.
    if (!solution.sheets.empty() && !problem.sheets.empty()) {
        // Locked parts and the sheet's own blocked regions go into one list, as a placement must
        // avoid both alike. The clean-up runs even when all passes were skipped, and ahead of the
        // comparison so that dropped parts no longer count.
        std::vector<Polygon> keep_out = inputs.obstacles;
        const std::vector<Polygon> sheet_keep_out = sheet_keep_out_regions(problem.sheets.front());
        keep_out.insert(keep_out.end(), sheet_keep_out.begin(), sheet_keep_out.end());
        drop_conflicting_placements(solution.sheets.front(), inputs.part_outlines,
                                    inputs.sheet_outline.bbox(), keep_out);
    }

    if (floor != nullptr) {
        // Blocks until the greedy run is done, or runs it here if it had no thread.
        const std::optional<NestingSolution>& f = floor->wait();
        if (f) {
            // The floor's count includes the locked placements it merged; the optimizer's
            // layout gets them only below, so they are added to its count here: comparing a
            // total with a free count would let a floor that placed fewer parts win.
            const std::uint64_t fc = f->placed_count();
            std::uint64_t locked_valid = 0;
            for (const Placement& p : problem.preplaced) {
                // Locked placements with an unknown part id are left out of the count.
                if (p.part_id < problem.parts.size()) ++locked_valid;
            }
            // For example, 10 free parts and 3 locked ones make 13, which beats a floor total of
            // 12; the bare 10 would have lost to it.
            const std::uint64_t sc = solution.placed_count() + locked_valid;
            if (sc < fc) {
                if (options.verbose) {
                    log_printf(
                                 "[NestingManager] GREEDY floor triggered: GREEDY %zu > %s %zu\n",
                                 static_cast<std::size_t>(fc), run_name.c_str(),
                                 static_cast<std::size_t>(sc));
                }
                // A copy, because the task keeps ownership of its result. The greedy layout does
                // not go through the post passes above.
                solution = *f;
                stats.floor_taken = true;
            } else if (sc == fc) {
                const double a = first_sheet_box_area(solution, inputs.part_outlines);
                const double b = first_sheet_box_area(*f, inputs.part_outlines);
                // At equal counts the floor must be clearly tighter: a box of 900 replaces one of
                // 1000, while 960 does not. If neither layout has a sheet, both areas are the
                // largest double and the optimizer's layout stays.
                if (b < 0.95 * a) {
                    if (options.verbose) {
                        log_printf(
                                     "[NestingManager] GREEDY floor compact: bbox %.0f < %.0f "
                                     "(optimizer)\n",
                                     b, a);
                    }
                    solution = *f;
                    stats.floor_taken = true;
                }
            }
        }
    }

    // The floor's solution already holds the locked placements.
    if (!stats.floor_taken) merge_preplaced(solution, problem);
    // Runs after the merge so that it starts from a layout with the locked placements in it,
    // whichever one was chosen.
    NestingManager::solve_multi_sheet(run, solution, problem);
    if (run.callback()) run.report(solution);
    return stats;
}

}  // namespace tarsk::nestengine
