#include "run/run_model.hpp"

#include <atomic>
#include <cfloat>
#include <cmath>

#include "greedy/greedy_run.hpp"
#include "greedy/locked_placements.hpp"
#include "post/post_pass_cache.hpp"
#include "tarsk/kernel.hpp"

namespace tarsk::nestengine {

namespace {

std::atomic<std::uint64_t> g_models_built{0};

Polygon outer_ring_of(const Polygon& shape) {
    Polygon ring(shape.outer);
    ring.normalize_orientation();
    return ring;
}

// Indices into `angles` that a part free to turn needs to try: one symmetry sector of them (a
// square turned by a quarter turn is the same square) when the problem asks for the reduction,
// otherwise all. Never empty.
std::vector<std::uint64_t> free_part_indices(const records::ProblemSettings& settings,
                                             const Polygon& outline,
                                             const std::vector<double>& angles) {
    std::vector<std::uint64_t> all(angles.size());
    for (std::size_t j = 0; j < angles.size(); ++j) all[j] = j;
    if (!settings.symmetry_reduction || settings.rotation_mode == 1 || angles.empty()) return all;
    const int symmetry = outline.symmetry_order();
    if (symmetry <= 1) return all;
    const double sector = tarsk::kTwoPi / static_cast<double>(symmetry) - 1e-9;
    std::vector<std::uint64_t> out;
    for (std::size_t j = 0; j < angles.size(); ++j) {
        if (normalize_angle(angles[j]) < sector) out.push_back(j);
    }
    return out.empty() ? all : out;
}

}  // namespace

std::shared_ptr<const RunModel> build_run_model(const records::NestingProblem& problem) {
    auto m = std::make_shared<RunModel>();
    m->settings = problem.settings;
    const std::size_t n = problem.parts.size();

    // Parts, locked counts and what is left to place.
    m->outlines.reserve(n);
    m->full_outlines.reserve(n);
    m->outline_areas.reserve(n);
    for (const records::PartDefinition& part : problem.parts) {
        m->outlines.push_back(outer_ring_of(part.shape));
        m->full_outlines.push_back(part.shape);
        m->full_outlines.back().normalize_orientation();
        m->outline_areas.push_back(std::fabs(m->outlines.back().area()));
    }
    m->locked_counts = preplaced_counts(problem);
    m->locked_counts.resize(n, 0);
    m->quantities.reserve(n);
    for (std::size_t p = 0; p < n; ++p) {
        const std::uint32_t q = problem.parts[p].quantity;
        m->quantities.push_back(q > m->locked_counts[p] ? q - m->locked_counts[p] : 0);
    }
    m->instances = optimizers::build_instance_list(n, m->quantities);

    // The rotation plan, the prepared shapes over its angles and each part's rows.
    m->plan = make_rotation_plan(problem, 24);
    if (m->plan.angles.empty()) m->plan.angles.push_back(0.0);
    m->plan.allowed.resize(n);
    m->shapes = optimizers::prepare_shapes(m->outlines, m->plan.angles);
    const std::vector<double>& angles = m->plan.angles;
    // What a part without restrictions may take: the problem-wide angles only. The angles the
    // plan added for restricted parts follow them; an empty row would let the optimizers turn
    // a free part by those as well (a grain of 90 deg on a job with a 180 deg step).
    const std::size_t shared =
        m->plan.shared > 0 && m->plan.shared < angles.size() ? m->plan.shared : angles.size();
    std::vector<std::uint64_t> every(shared);
    for (std::size_t k = 0; k < every.size(); ++k) every[k] = k;
    if (m->plan.has_restrictions()) {
        m->allowed_rotations = m->plan.allowed;
        if (shared < angles.size()) {
            for (std::vector<std::uint64_t>& row : *m->allowed_rotations) {
                if (row.empty()) row = every;
            }
        }
    }
    m->greedy_rotations.resize(n);
    m->greedy_start.assign(n, 0);
    m->optimizer_start.assign(n, 0);
    for (std::size_t p = 0; p < n; ++p) {
        const std::vector<Polygon>& turned = m->shapes->shapes[p];
        const std::vector<std::uint64_t>& row = m->plan.allowed[p];
        if (!row.empty()) {
            m->greedy_rotations[p] = row;
        } else {
            std::vector<std::uint64_t> free =
                free_part_indices(m->settings, m->outlines[p], angles);
            std::erase_if(free, [&](std::uint64_t j) { return j >= shared; });
            m->greedy_rotations[p] = free.empty() ? every : std::move(free);
        }
        // A restricted part starts at its first allowed index even when no score is finite.
        m->greedy_start[p] = m->greedy_rotations[p].front();
        double best = DBL_MAX;
        pick_initial_rotation(m->greedy_start[p], best, m->greedy_rotations[p], turned);

        const std::vector<std::uint64_t>& candidates = !row.empty() ? row : every;
        m->optimizer_start[p] = candidates.empty() ? 0 : candidates.front();
        if (angles.size() > 1) {
            best = DBL_MAX;
            pick_initial_rotation(m->optimizer_start[p], best, candidates, turned);
        }
    }
    m->full_angles = usable_rotation_angles(problem.settings);
    m->part_angles = part_angle_lists(problem);

    // The first stock sheet.
    if (!problem.sheets.empty()) {
        const records::SheetDefinition& stock = problem.sheets.front();
        m->has_sheet = true;
        m->sheet_id = stock.id;
        m->sheet_quantity = stock.quantity;
        m->sheet_outline = stock.boundary;
        // Edge spacing still in the settings (a problem that was not preprocessed) is kept
        // free; a spacing wider than the sheet leaves no room.
        m->box = stock.boundary.bbox();
        const double edge = problem.settings.edge_spacing;
        if (std::isfinite(edge) && edge > 0.0) m->box = m->box.expanded(-edge, -edge);
        m->usable_box =
            !m->box.is_empty() && std::isfinite(m->box.width()) && std::isfinite(m->box.height());
        m->keep_out = sheet_keep_out_regions(stock);
    }

    // Locked placements.
    m->locked = problem.preplaced;
    m->locked_obstacles = preplaced_polygons(problem);
    m->obstacles = m->locked_obstacles;
    m->obstacles.insert(m->obstacles.end(), m->keep_out.begin(), m->keep_out.end());

    m->post_passes = std::make_shared<PostPassCache>();

    g_models_built.fetch_add(1, std::memory_order_relaxed);
    return m;
}

std::uint64_t run_models_built() { return g_models_built.load(std::memory_order_relaxed); }

}  // namespace tarsk::nestengine
