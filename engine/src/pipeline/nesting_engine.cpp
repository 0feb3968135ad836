#include "pipeline/nesting_engine.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <unordered_set>

#include "finish/gap_analysis.hpp"
#include "greedy/instance_ordering.hpp"
#include "greedy/locked_placements.hpp"
#include "pipeline/compaction.hpp"
#include "pipeline/gap_filling.hpp"
#include "pipeline/hole_stock.hpp"
#include "pipeline/part_in_part.hpp"
#include "prepare/problem_validation.hpp"
#include "prepare/rotation_candidates.hpp"
#include "prepare/shape_descriptors.hpp"
#include "tarsk/clock.hpp"
#include "tarsk/nestengine/log.hpp"
#include "tarsk/nfp/ifp.hpp"
#include "tarsk/nfp/nfp.hpp"
#include "tarsk/nfp/nfp_cache.hpp"
#include "tarsk/nfp/nfp_stop.hpp"
#include "tarsk/placement/shape_signature.hpp"
#include "tarsk/placement/sheet.hpp"
#include "tarsk/placement/strategy.hpp"
#include "tarsk/placement/strategy_factory.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/records/order_hint.hpp"

namespace tarsk::nestengine {

namespace {

// Shares of the time left that the preparation stages may use, each measured when it starts
// (so hole stock, part in part and the warm-up together leave the placement at least
// 0.8 x 0.8 x 0.9 of the budget). Each stage keeps what it finished by its end.
constexpr double kHoleStockShare = 0.2;
constexpr double kPartInPartShare = 0.2;
constexpr double kWarmupShare = 0.1;

double now_seconds() { return static_cast<double>(steady_now_ns()) * 1e-9; }

double elapsed_ms(double since_seconds) { return (now_seconds() - since_seconds) * 1000.0; }

const records::PartDefinition* find_part(const records::NestingProblem& problem, std::uint32_t id) {
    for (const records::PartDefinition& p : problem.parts) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// The angles a part may take: 0 only for a part that may not turn, its grain's angles for a
// part with grain, else the problem's candidates (an id no part carries has no grain).
std::vector<double> part_angles(const records::NestingProblem& problem, std::uint32_t id,
                                const Polygon& outline) {
    std::vector<double> angles;
    if (const records::PartDefinition* part = find_part(problem, id)) {
        angles = part_is_fixed(problem.settings, *part)
                     ? std::vector<double>{0.0}
                     : grain_filtered_rotations(problem.settings, outline, part->grain_angle,
                                                part->grain_tolerance);
    } else {
        angles = grain_filtered_rotations(problem.settings, outline, -1.0, 0.01);
    }
    if (angles.empty()) angles.push_back(0.0);
    return angles;
}

bool same_angle(double a, double b) {
    double d = std::fmod(std::abs(a - b), 2.0 * std::numbers::pi);
    if (d > std::numbers::pi) d = 2.0 * std::numbers::pi - d;
    return d <= 1e-6;
}

// True when a guest turned by `turn` in its host's frame lands on an angle of the problem's list
// whatever angle the placer picks for the host later: a part in a hole turns with its host.
// (Only parts free to take every listed angle are put into holes.)
bool turn_keeps_angles(const records::NestingProblem& problem, std::uint32_t host,
                       const Polygon& host_outline, double turn) {
    const std::vector<double> guest_angles = usable_rotation_angles(problem.settings);
    for (double a : part_angles(problem, host, host_outline)) {
        const bool listed = std::any_of(guest_angles.begin(), guest_angles.end(),
                                        [&](double g) { return same_angle(a + turn, g); });
        if (!listed) return false;
    }
    return true;
}

// Fills the NFP cache before placement: inner-fit regions of up to `max_shapes` distinct
// outlines in the sheet at every warm-up angle, and the no-fit polygons of every ordered pair
// of them (never a shape against itself). Entries go in through the same calls the strategies
// read them with, so they are stored in the cache's canonical frame under the strategies' own
// keys (the rotated shape as it stands). Stops early when asked.
void warm_cache(nfp::NFPCache& cache, const std::vector<PipelineUnit>& units, const Polygon& sheet,
                const std::vector<double>& angles, std::uint64_t max_shapes,
                const std::function<bool()>& stop) {
    std::vector<const Polygon*> shapes;
    std::unordered_set<std::uint64_t> seen;
    for (const PipelineUnit& u : units) {
        if (shapes.size() >= max_shapes) break;
        if (seen.insert(u.outline.shape_hash()).second) shapes.push_back(&u.outline);
    }
    // A stop also abandons the no-fit polygon under way (nothing of it is cached).
    const nfp::StopScope scope(stop);
    // Each shape turned once to every angle, for its inner-fit regions and as the moving part.
    std::vector<std::vector<Polygon>> turned(shapes.size());
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        for (double a : angles) {
            if (stop()) return;
            turned[i].push_back(std::abs(a) > 1e-9 ? shapes[i]->rotated(a) : *shapes[i]);
            (void)nfp::cached_ifp(cache, sheet, turned[i].back());
        }
    }
    for (std::size_t f = 0; f < shapes.size(); ++f) {
        for (std::size_t m = 0; m < shapes.size(); ++m) {
            if (f == m) continue;
            for (const Polygon& moving : turned[m]) {
                if (stop()) return;
                (void)nfp::cached_nfp(cache, *shapes[f], moving);
            }
        }
    }
}

// A part that keeps its orientation (no rotation, or a grain) cannot follow a host's turn, so
// it is never put into another part's hole.
bool may_be_nested(const records::NestingProblem& problem, std::uint32_t id) {
    const records::PartDefinition* p = find_part(problem, id);
    if (p == nullptr) return false;
    return !part_is_fixed(problem.settings, *p) && !part_has_grain(*p);
}

Vec2 rotate_vec(const Vec2& v, double angle) {
    if (std::abs(angle) <= 1e-9) return v;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// `child` (with its own nested members) moved into `host` at rotation r and position t.
void nest_into(PipelineUnit& host, PipelineUnit&& child, double r, const Vec2& t) {
    for (NestedMember& m : child.nested) {
        const Vec2 p = rotate_vec({m.x, m.y}, r);
        host.nested.push_back(
            {m.part_id, std::move(m.outline), p.x + t.x, p.y + t.y, m.rotation + r});
    }
    host.nested.push_back({child.part_id, std::move(child.outline), t.x, t.y, r});
}

double unit_area(const PipelineUnit& u) {
    double a = std::abs(u.outline.area());
    for (const NestedMember& m : u.nested) a += std::abs(m.outline.area());
    return a;
}

std::uint64_t unit_instances(const std::vector<PipelineUnit>& units) {
    std::uint64_t n = 0;
    for (const PipelineUnit& u : units) n += 1 + u.nested.size();
    return n;
}

void list_unplaced(const std::vector<PipelineUnit>& units, records::NestingSolution& solution) {
    for (const PipelineUnit& u : units) {
        solution.unplaced.push_back(u.part_id);
        for (const NestedMember& m : u.nested) solution.unplaced.push_back(m.part_id);
    }
}

}  // namespace

void renumber_copies(records::NestingSolution& solution) {
    std::unordered_map<std::uint32_t, std::uint32_t> next;
    for (records::SheetResult& sheet : solution.sheets) {
        for (records::Placement& p : sheet.placements) p.instance = next[p.part_id]++;
    }
}

NestingEngine::NestingEngine(const EngineConfig& config) : config_(config) {
    config_.bottom_left.use_occupancy_grid = config_.use_occupancy_grid;
    config_.nfp_guided.use_occupancy_grid = config_.use_occupancy_grid;
    nfp::NFPCacheConfig cache;
    cache.max_entries = config_.nfp_cache.max_entries;
    cache.max_memory_mb = config_.nfp_cache.max_memory_mb;
    cache.high_water = config_.nfp_cache.high_water;
    cache.rotation_buckets = config_.nfp_cache.rotation_buckets;
    nfp_cache_ = std::make_unique<nfp::NFPCache>(cache);
    strategy_ = placement::make_placement_strategy(
        static_cast<std::int32_t>(config_.placement_mode), config_.bottom_left, config_.nfp_guided,
        nfp_cache_.get(), config_.use_occupancy_grid);
}

NestingEngine::~NestingEngine() = default;

void NestingEngine::set_progress_callback(std::function<void(const ProgressReport&)> callback) {
    progress_callback_ = std::move(callback);
}

void NestingEngine::reset() {
    stats_ = EngineStats{};
    groups_ = ShapeGroups{};
    signatures_.reset();
    order_hint_.reset();
    last_fraction_ = 0.0;
    strategy_->set_signature_cache(nullptr);
}

void NestingEngine::report_layout(const records::NestingSolution& solution) const {
    if (control_.progress() == nullptr) return;
    records::NestingSolution snapshot = solution;
    renumber_copies(snapshot);
    control_.report(snapshot);
}

void NestingEngine::report_progress(const std::string& stage, double fraction, std::uint64_t placed,
                                    std::uint64_t remaining, std::uint64_t sheets) {
    if (!progress_callback_ || !config_.enable_progress) return;
    // Compaction trials re-run the placement; the bar never goes back.
    last_fraction_ = std::max(last_fraction_, std::clamp(fraction, 0.0, 1.0));
    ProgressReport r;
    r.fraction = last_fraction_;
    r.stage = stage;
    r.placed = placed;
    r.remaining = remaining;
    r.sheets = sheets;
    progress_callback_(r);
}

tarsk::Result<records::NestingSolution> NestingEngine::solve(const records::NestingProblem& input,
                                                             const RunControl& control) {
    using Out = tarsk::Result<records::NestingSolution>;
    start_seconds_ = now_seconds();
    reset();
    control_ = control;
    strategy_->set_stop([this] { return should_stop(); });
    // The control is the run's: it goes back to a never-stopping one when this solve ends.
    struct ControlReset {
        NestingEngine& engine;
        ~ControlReset() {
            engine.strategy_->set_stop({});
            engine.control_ = RunControl{};
            engine.report_sheets_ = false;
        }
    } control_reset{*this};

    records::NestingProblem problem = input;
    problem.normalize_parts();
    const std::vector<std::string> defects = validate_problem(problem);
    if (!defects.empty()) {
        std::string text = "Invalid problem: ";
        for (const std::string& d : defects) text += d + "; ";
        return Out::from_error(tarsk::ErrorCode::InvalidInput, std::move(text));
    }
    // Locked placements stay where the user put them: the parts they name need that many fewer
    // copies, and nothing else may be placed on them (they keep out of the first sheet).
    const std::vector<records::Placement> locked = problem.preplaced;
    locked_obstacles_ = preplaced_polygons(problem);
    reduce_quantities(problem.parts, preplaced_counts(problem));
    const std::uint32_t first_sheet_id = problem.sheets.empty() ? 0 : problem.sheets.front().id;
    report_progress("Preprocessing", 0.0, 0, problem.total_quantity(), 0);

    std::vector<PipelineUnit> units;
    {
        std::vector<records::PartInstance> instances = problem.expand_instances();
        groups_ = config_.enable_grouping && !instances.empty()
                      ? ShapeGrouper{config_.grouping_tolerance, true}.group(instances)
                      : ungrouped_shapes(instances);
        stats_.shape_groups = groups_.group_count;
        if (config_.enable_shape_signatures) {
            signatures_ = std::make_unique<placement::ShapeSignatureCache>();
            std::unordered_set<std::uint64_t> seen;
            for (const records::PartInstance& inst : instances) {
                if (seen.insert(inst.second.shape_hash()).second) signatures_->get(inst.second);
            }
            strategy_->set_signature_cache(signatures_.get());
        }
        units.reserve(instances.size());
        for (records::PartInstance& inst : instances) {
            units.push_back({inst.first, std::move(inst.second), {}});
        }
    }
    if (config_.enable_similarity) {
        std::vector<Polygon> outlines;
        std::vector<std::uint32_t> quantities;
        for (const records::PartDefinition& p : problem.parts) {
            outlines.push_back(p.shape);
            quantities.push_back(p.quantity);
        }
        records::SimilarityOptions options;  // 0.4 / 0.25 / 0.2 / 0.15, threshold 0.7, groups of 2
        order_hint_ = std::make_unique<records::OrderHint>(
            analyze_part_similarity(outlines, quantities, options));
    }

    const double pre_start = now_seconds();
    if (config_.enable_hole_stock && units.size() > 1) {
        stage_end_ = control_.share(kHoleStockShare);
        const double t = now_seconds();
        prepare_hole_stock(units, problem);
        stats_.hole_stock_ms = elapsed_ms(t);
    }
    if (config_.enable_part_in_part && units.size() > 1) {
        stage_end_ = control_.share(kPartInPartShare);
        const double t = now_seconds();
        prepare_part_in_part(units, problem);
        stats_.part_in_part_ms = elapsed_ms(t);
    }
    stage_end_ = RunDeadline::max();
    stats_.preprocess_ms = elapsed_ms(pre_start);

    if (control_.is_cancelled()) {
        return Out::from_error(tarsk::ErrorCode::Cancelled, "Operation cancelled");
    }
    if (should_stop()) {
        // The budget ran out before any placement: like every mode, the answer is the layout
        // so far (the locked placements) with every other instance listed as unplaced.
        records::NestingSolution solution;
        list_unplaced(units, solution);
        merge_preplaced(solution, locked, first_sheet_id);
        control_.report(solution);
        stats_.total_ms = elapsed_ms(start_seconds_);
        return Out::from_value(std::move(solution));
    }

    // Order: by the sort mode's part order, matching part ids by search (an id need not be
    // the part's position); any instance no part matches keeps its place at the end.
    {
        const std::vector<std::uint32_t> order = order_instances(problem, config_.sort_mode);
        std::vector<PipelineUnit> ordered;
        ordered.reserve(units.size());
        std::vector<bool> taken(units.size(), false);
        std::unordered_set<std::uint32_t> done;
        for (std::uint32_t pos : order) {
            if (pos >= problem.parts.size()) continue;
            const std::uint32_t id = problem.parts[pos].id;
            if (!done.insert(id).second) continue;
            for (std::size_t i = 0; i < units.size(); ++i) {
                if (!taken[i] && units[i].part_id == id) {
                    taken[i] = true;
                    ordered.push_back(std::move(units[i]));
                }
            }
        }
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (!taken[i]) ordered.push_back(std::move(units[i]));
        }
        units = std::move(ordered);
    }
    report_progress("Placing parts", 0.1, 0, unit_instances(units), 0);

    if (config_.enable_warmup && !problem.sheets.empty() && !units.empty()) {
        stage_end_ = control_.share(kWarmupShare);
        const double t = now_seconds();
        warm_cache(*nfp_cache_, units, problem.sheets.front().boundary, config_.rotations,
                   config_.warmup_shapes, [this] { return stage_should_stop(); });
        stats_.warmup_ms = elapsed_ms(t);
        stage_end_ = RunDeadline::max();
    }
    report_sheets_ = true;
    records::NestingSolution solution = place_on_sheets(units, problem, true);
    report_sheets_ = false;
    if (config_.enable_compaction && !problem.sheets.empty()) compact(solution, units, problem);
    // The locked placements join the layout before the gap filling, which keeps clear of them.
    renumber_copies(solution);
    merge_preplaced(solution, locked, first_sheet_id);
    // Free space of every used sheet, measured in that sheet's own outline; small unplaced
    // parts then go into its gaps, and the records describe the sheets after that.
    {
        std::uint32_t max_id = 0;
        for (const records::PartDefinition& p : problem.parts) max_id = std::max(max_id, p.id);
        std::vector<Polygon> by_id(problem.parts.empty() ? 0 : std::size_t{max_id} + 1);
        for (const records::PartDefinition& p : problem.parts) by_id[p.id] = p.shape;
        const GapAnalyzer gaps(GapAnalyzerConfig{1.0, 5, 0.1});
        auto analyse = [&] {
            solution.sheet_gaps.clear();
            for (const records::SheetResult& sheet : solution.sheets) {
                const Polygon* outline = &problem.sheets.front().boundary;
                for (const records::SheetDefinition& d : problem.sheets) {
                    if (d.id == sheet.sheet_id) {
                        outline = &d.boundary;
                        break;
                    }
                }
                solution.sheet_gaps.push_back(gaps.analyze_sheet(sheet, by_id, *outline));
            }
        };
        analyse();
        if (!solution.unplaced.empty() && !solution.sheet_gaps.empty() && !should_stop()) {
            const GapFillResult filled =
                GapFiller(GapFillerConfig{})
                    .fill_gaps(solution, by_id, problem.sheets, [&](std::uint32_t id) {
                        return part_angles(problem, id, by_id[id]);
                    });
            if (filled.placed > 0) {
                log_printf("[Gap Filling] Placed %d/%d small parts in gaps\n", filled.placed,
                           filled.candidates);
                log_printf("[Gap Filling] Utilization: %.1f%% -> %.1f%%\n",
                           filled.utilization_before, filled.utilization_after);
                stats_.gap_filled_parts = static_cast<std::uint64_t>(filled.placed);
                analyse();
            }
        }
    }
    // Copy numbers after the locked ones, which keep theirs.
    make_instances_unique(solution);

    // The finished layout (also a partial one after a stop) goes to the caller like every
    // mode's: through the run's sink, never fewer parts than reported before.
    control_.report(solution);

    stats_.total_ms = elapsed_ms(start_seconds_);
    const nfp::NFPCacheStats cs = nfp_cache_->stats();
    stats_.nfp_cache_hits = cs.tier1_hits + cs.tier2_hits;
    stats_.nfp_cache_misses = cs.tier1_misses + cs.nfp_misses;
    stats_.ifp_cache_hits = cs.ifp_hits;
    stats_.ifp_cache_misses = cs.ifp_misses;
    return Out::from_value(std::move(solution));
}

void NestingEngine::prepare_hole_stock(std::vector<PipelineUnit>& units,
                                       const records::NestingProblem& problem) {
    // Distinct parts that may go into holes, with the free units of each (back to front, so
    // the first instances of a part stay available as hosts).
    std::vector<std::uint32_t> ids;
    std::vector<Polygon> outlines;
    std::vector<std::vector<std::size_t>> free_units;
    std::unordered_map<std::uint32_t, std::size_t> slot;
    std::vector<Polygon> all_outlines;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (slot.find(units[i].part_id) == slot.end()) all_outlines.push_back(units[i].outline);
        auto [it, fresh] = slot.try_emplace(units[i].part_id, ids.size());
        if (fresh) {
            ids.push_back(units[i].part_id);
            outlines.push_back(units[i].outline);
            free_units.emplace_back();
        }
        free_units[it->second].push_back(i);
    }
    if (!has_fillable_hole(all_outlines, config_.hole_stock.min_hole_area)) {
        log_printf("[Hole-Stock] No fillable holes found\n");
        return;
    }
    std::vector<bool> nestable(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) nestable[k] = may_be_nested(problem, ids[k]);

    // Hosts: every instance with a hole, largest hole first.
    std::vector<std::size_t> hosts;
    std::vector<double> largest_hole(units.size(), 0.0);
    for (std::size_t i = 0; i < units.size(); ++i) {
        for (const auto& ring : units[i].outline.holes) {
            largest_hole[i] = std::max(largest_hole[i], std::abs(Polygon(ring).area()));
        }
        if (largest_hole[i] >= config_.hole_stock.min_hole_area) hosts.push_back(i);
    }
    std::stable_sort(hosts.begin(), hosts.end(), [&](std::size_t a, std::size_t b) {
        return largest_hole[a] > largest_hole[b];
    });

    const HoleStockFiller filler(config_.hole_stock);
    std::vector<bool> withdrawn(units.size(), false);
    std::vector<bool> is_host(units.size(), false);
    std::uint64_t placed = 0;
    for (std::size_t h : hosts) {
        if (withdrawn[h] || stage_should_stop()) continue;
        is_host[h] = true;
        const std::size_t own = slot[units[h].part_id];
        std::vector<std::int32_t> counts(ids.size(), 0);
        for (std::size_t k = 0; k < ids.size(); ++k) {
            if (!nestable[k]) continue;
            std::int32_t n = 0;
            for (std::size_t u : free_units[k]) {
                if (!withdrawn[u] && !is_host[u]) ++n;
            }
            counts[k] = n;
        }
        (void)own;  // the host itself is marked, so its own part counts only its other copies
        const std::vector<HolePlacement> fills = filler.fill_host(
            units[h].outline, outlines, counts, [this] { return stage_should_stop(); });
        if (fills.empty()) {
            is_host[h] = false;
            continue;
        }
        for (const HolePlacement& f : fills) {
            if (!turn_keeps_angles(problem, units[h].part_id, units[h].outline, f.rotation)) {
                continue;  // the part would end up at an angle outside its list
            }
            // Withdraw one free unit of that part, from the back of the list.
            auto& pool = free_units[f.part];
            for (auto it = pool.rbegin(); it != pool.rend(); ++it) {
                if (!withdrawn[*it] && !is_host[*it] && units[*it].nested.empty()) {
                    withdrawn[*it] = true;
                    units[h].nested.push_back(
                        {ids[f.part], units[*it].outline, f.x, f.y, f.rotation});
                    ++placed;
                    break;
                }
            }
        }
    }
    if (placed == 0) {
        log_printf("[Hole-Stock] No parts placed in holes\n");
        return;
    }
    log_printf("[Hole-Stock] Placed %llu parts in holes\n",
               static_cast<unsigned long long>(placed));
    std::vector<PipelineUnit> kept;
    kept.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!withdrawn[i]) kept.push_back(std::move(units[i]));
    }
    units = std::move(kept);
    stats_.hole_stock_parts = placed;
    report_progress("Hole-stock preprocessing complete", 0.03, 0, unit_instances(units), 0);
}

void NestingEngine::prepare_part_in_part(std::vector<PipelineUnit>& units,
                                         const records::NestingProblem& problem) {
    // Units already holding parts in their holes offer no holes of their own here; a part that
    // must keep its orientation offers no outline to be nested (a huge placeholder instead).
    std::vector<Polygon> outlines;
    outlines.reserve(units.size());
    for (const PipelineUnit& u : units) {
        Polygon o = u.outline;
        if (!u.nested.empty()) o.holes.clear();
        if (!may_be_nested(problem, u.part_id) && o.holes.empty()) {
            o = Polygon();  // neither host nor guest
        }
        outlines.push_back(std::move(o));
    }
    PartInPartConfig pc;
    pc.max_depth = static_cast<std::int32_t>(config_.part_in_part_depth);
    pc.min_hole_area = config_.part_in_part_min_area;
    pc.stop = [this] { return stage_should_stop(); };
    PartInPartResult r = PartInPartAnalyzer(pc).build_super_parts(outlines);
    // Fixed-orientation hosts were kept as hosts: drop any fit that nests a fixed part.
    for (SuperPart& sp : r.super_parts) {
        std::erase_if(sp.nested, [&](const NestedPart& n) {
            return !may_be_nested(problem, units[n.part].part_id) ||
                   !turn_keeps_angles(problem, units[sp.host].part_id, units[sp.host].outline,
                                      n.rotation);
        });
    }
    std::int32_t nested_count = 0;
    for (const SuperPart& sp : r.super_parts)
        nested_count += static_cast<std::int32_t>(sp.nested.size());
    stats_.nested_parts = nested_count;
    stats_.nesting_depth = nested_count > 0 ? 1u : 0u;
    if (nested_count == 0) {
        report_progress("Part-in-part analysis complete (no nesting found)", 0.05, 0,
                        unit_instances(units), 0);
        return;
    }
    // Children first, so a guest that hosts parts itself carries them into its host.
    std::vector<std::vector<const NestedPart*>> children(units.size());
    std::vector<bool> withdrawn(units.size(), false);
    for (const SuperPart& sp : r.super_parts) {
        for (const NestedPart& n : sp.nested) {
            children[sp.host].push_back(&n);
            withdrawn[n.part] = true;
        }
    }
    std::vector<bool> done(units.size(), false);
    std::function<void(std::size_t)> attach = [&](std::size_t u) {
        if (done[u]) return;
        done[u] = true;
        for (const NestedPart* n : children[u]) {
            attach(n->part);
            nest_into(units[u], std::move(units[n->part]), n->rotation, {n->x, n->y});
        }
    };
    for (std::size_t u = 0; u < units.size(); ++u) {
        if (!children[u].empty() && !withdrawn[u]) attach(u);
    }
    std::vector<PipelineUnit> kept;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!withdrawn[i]) kept.push_back(std::move(units[i]));
    }
    units = std::move(kept);
    log_printf("[Part-in-Part] Created %zu super parts, nested %d parts\n", r.super_parts.size(),
               nested_count);
    report_progress("Part-in-part analysis complete", 0.05, 0, unit_instances(units), 0);
}

records::NestingSolution NestingEngine::place_on_sheets(const std::vector<PipelineUnit>& units,
                                                        const records::NestingProblem& problem,
                                                        bool measure) {
    const double start = now_seconds();
    records::NestingSolution solution;
    std::vector<PipelineUnit> work = units;
    const std::uint64_t n = unit_instances(work);
    std::uint32_t sheet_number = 0;
    for (const records::SheetDefinition& sheet : problem.sheets) {
        for (std::int32_t copy = 0; copy < sheet.quantity; ++copy) {
            if (work.empty()) break;
            if (should_stop()) {
                list_unplaced(work, solution);
                return solution;
            }
            if (solution.sheets.size() >= config_.max_sheets) break;
            records::SheetResult result = fill_sheet(work, sheet, sheet_number, problem);
            // The first sheet stays even when empty while it holds the locked placements.
            if (!result.placements.empty() || (sheet_number == 0 && !locked_obstacles_.empty())) {
                solution.sheets.push_back(std::move(result));
                if (report_sheets_) report_layout(solution);
            }
            const std::uint64_t r = unit_instances(work);
            report_progress("Placing parts",
                            n == 0 ? 1.0 : static_cast<double>(n - r) / n * 0.9 + 0.1, n - r, r,
                            solution.sheets.size());
            ++sheet_number;
        }
    }
    list_unplaced(work, solution);
    if (measure) stats_.placement_ms = elapsed_ms(start);
    return solution;
}

records::SheetResult NestingEngine::fill_sheet(std::vector<PipelineUnit>& units,
                                               const records::SheetDefinition& definition,
                                               std::uint32_t sheet_index,
                                               const records::NestingProblem& problem) {
    records::SheetResult result;
    result.sheet_id = definition.id;
    result.sheet_index = sheet_index;
    placement::Sheet sheet(definition.boundary);
    for (const Polygon& o : definition.obstacles) sheet.add_obstacle(o);
    // The locked placements lie on the first sheet.
    if (sheet_index == 0) {
        for (const Polygon& o : locked_obstacles_) sheet.add_obstacle(o);
    }

    // The strategy's polygon table: one entry per unit, then one slot per nested member (unit
    // by unit), so that nested parts are registered with the sheet like any other outline.
    std::vector<Polygon> table;
    std::vector<std::size_t> slot_base;
    auto build_table = [&]() {
        table.clear();
        slot_base.assign(units.size(), 0);
        for (const PipelineUnit& u : units) table.push_back(u.outline);
        for (std::size_t i = 0; i < units.size(); ++i) {
            slot_base[i] = table.size();
            for (const NestedMember& m : units[i].nested) table.push_back(m.outline);
        }
    };
    build_table();

    const double sheet_area = std::abs(definition.boundary.area());
    double placed_area = 0.0;
    std::uint64_t since_resort = 0;
    std::unordered_set<std::uint32_t> failed;
    std::vector<std::size_t> placed_positions;

    for (std::size_t i = 0; i < units.size(); ++i) {
        if (should_stop()) break;
        ++stats_.placement_attempts;
        const PipelineUnit& u = units[i];
        const double a = unit_area(u);
        if (a > sheet_area - placed_area + 1e-6) continue;
        if (failed.count(u.part_id) != 0 && u.nested.empty()) continue;

        std::vector<double> angles = part_angles(problem, u.part_id, u.outline);
        if (order_hint_ && angles.size() >= 2) {
            std::size_t pos = problem.parts.size();
            for (std::size_t p = 0; p < problem.parts.size(); ++p) {
                if (problem.parts[p].id == u.part_id) {
                    pos = p;
                    break;
                }
            }
            if (pos < order_hint_->preferred_angles.size()) {
                const double want = order_hint_->preferred_angles[pos];
                std::size_t best = 0;
                double best_d = 1e300;
                for (std::size_t k = 0; k < angles.size(); ++k) {
                    double d = std::abs(angles[k] - want);
                    if (d > std::numbers::pi) d = 2.0 * std::numbers::pi - d;
                    if (d < best_d) {
                        best_d = d;
                        best = k;
                    }
                }
                std::swap(angles[0], angles[best]);
            }
        }

        const std::vector<placement::PlacementCandidate> found =
            strategy_->find_placement(u.outline, sheet, table, angles);
        if (found.empty()) {
            if (u.nested.empty()) failed.insert(u.part_id);
            ++stats_.failed_placements;
            continue;
        }
        const placement::PlacementCandidate& c = found.front();
        sheet.add_placement({static_cast<std::uint32_t>(i), c.x, c.y, c.rotation});
        records::Placement host;
        host.part_id = u.part_id;
        host.position = {c.x, c.y};
        host.rotation = c.rotation;
        result.placements.push_back(host);
        ++stats_.placements;
        for (std::size_t k = 0; k < u.nested.size(); ++k) {
            const NestedMember& m = u.nested[k];
            const Vec2 p = rotate_vec({m.x, m.y}, c.rotation);
            records::Placement np;
            np.part_id = m.part_id;
            np.position = {p.x + c.x, p.y + c.y};
            np.rotation = c.rotation + m.rotation;
            np.flag = true;
            np.extra = u.part_id;
            result.placements.push_back(np);
            sheet.add_placement({static_cast<std::uint32_t>(slot_base[i] + k), np.position.x,
                                 np.position.y, np.rotation});
            ++stats_.placements;
        }
        placed_positions.push_back(i);
        ++since_resort;
        placed_area += a;

        const double free_fraction =
            sheet_area > 1e-9 ? (sheet_area - placed_area) / sheet_area : 0.0;
        if (config_.enable_early_reorder && since_resort >= config_.reorder_min_placed &&
            i + 1 < units.size() && free_fraction < config_.reorder_free_fraction) {
            auto box_area = [](const PipelineUnit& x) {
                const BBox b = x.outline.bbox();
                return b.width() * b.height();
            };
            std::stable_sort(units.begin() + static_cast<std::ptrdiff_t>(i) + 1, units.end(),
                             [&](const PipelineUnit& x, const PipelineUnit& y) {
                                 return box_area(x) < box_area(y);
                             });
            // Units 0..i keep their places, so the table's slots of placed units stay valid.
            build_table();
            since_resort = 0;
        }
    }
    std::vector<bool> gone(units.size(), false);
    for (std::size_t p : placed_positions) gone[p] = true;
    std::vector<PipelineUnit> rest;
    rest.reserve(units.size() - placed_positions.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!gone[i]) rest.push_back(std::move(units[i]));
    }
    units = std::move(rest);
    return result;
}

}  // namespace tarsk::nestengine

namespace tarsk::nestengine {

void NestingEngine::compact(records::NestingSolution& solution,
                            const std::vector<PipelineUnit>& units,
                            const records::NestingProblem& problem) {
    const std::uint64_t placed = solution.placed_count();
    if (placed == 0) return;
    double part_area = 0.0;
    for (const records::PartDefinition& p : problem.parts)
        part_area += p.quantity * std::abs(p.shape.area());
    const records::SheetDefinition& first = problem.sheets.front();
    const BBox box = first.boundary.bbox();
    // Trials keep the pipeline's units (parts withdrawn into holes stay in their hosts) and
    // sit on the real sheet: a rectangle from the sheet's own lower-left corner, cut to the
    // sheet's outline, with its obstacles.
    const TryFit try_fit = [&](double w, double h) -> std::pair<bool, records::NestingSolution> {
        records::NestingProblem trial = problem;
        trial.sheets.resize(1);
        trial.sheets.front().quantity = 1;
        Polygon rect({{box.min_x, box.min_y},
                      {box.min_x + w, box.min_y},
                      {box.min_x + w, box.min_y + h},
                      {box.min_x, box.min_y + h}});
        rect.normalize_orientation();
        auto cut = polybool::intersection(rect, first.boundary);
        if (!cut.is_ok() || cut.value().empty()) return {false, records::NestingSolution{}};
        Polygon* largest = &cut.value().front();
        for (Polygon& c : cut.value()) {
            if (std::abs(c.area()) > std::abs(largest->area())) largest = &c;
        }
        trial.sheets.front().boundary = std::move(*largest);
        records::NestingSolution s = place_on_sheets(units, trial, true);
        if (s.sheets.size() == 1 && s.placed_count() >= placed) return {true, std::move(s)};
        return {false, records::NestingSolution{}};
    };
    CompactorOptions options;
    Compactor compactor(options);
    const CompactionResult r = compactor.compact(
        box.width(), box.height(), part_area, try_fit, [this] { return should_stop(); }, &solution);
    if (r.improved) solution = compactor.best_layout();
}

}  // namespace tarsk::nestengine
