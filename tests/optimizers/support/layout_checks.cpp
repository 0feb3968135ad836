/*
 * Builds seeded rectangle problems and measures layouts for the optimizer tests. Soundness is
 * judged from the placed outlines alone, with exact polygon intersection, so it does not rest on
 * the placer's own collision tests. The greedy layout goes through the real placer and serves as a
 * reference to compare optimizer results with.
 */
#include "layout_checks.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <sstream>

#include "tarsk/optimizers/rotated_shapes.hpp"
#include "tarsk/optimizers/run_inputs.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/polybool.hpp"
#include "voskel_test/shapes.hpp"

namespace tarsk::optimizers::testing {

Polygon rect(double x, double y, double w, double h) { return voskel_test::rect_at(x, y, w, h); }

// Returns part indices, which are also instance indices only while every quantity is 1, as
// random_rectangles sets them. The absolute area keeps the order independent of the outlines'
// winding.
std::vector<std::uint32_t> area_order(const RectProblem& p) {
    std::vector<std::uint32_t> order(p.parts.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) {
        return std::fabs(p.parts[a].area()) > std::fabs(p.parts[b].area());
    });
    return order;
}

// Sides are rounded to whole numbers, so a draw of 37.4 becomes 37. The standard fixes the output
// of mt19937 but not that of the distribution, so another standard library may give other sizes
// for the same seed; tests should not rely on exact ones.
RectProblem random_rectangles(std::uint32_t seed, std::size_t count, double min_side,
                              double max_side, double sheet_w, double sheet_h) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> side(min_side, max_side);
    RectProblem p;
    for (std::size_t i = 0; i < count; ++i) {
        p.parts.push_back(rect(0, 0, std::round(side(rng)), std::round(side(rng))));
        p.quantities.push_back(1);
    }
    p.angles = {0.0, 1.5707963267948966};
    p.sheet = rect(0, 0, sheet_w, sheet_h);
    return p;
}

std::string layout_fault(const std::vector<tarsk::records::Placement>& placements,
                         const std::vector<Polygon>& parts, const Polygon& sheet,
                         double max_overlap) {
    std::vector<Polygon> placed;
    const BBox sb = sheet.bbox();
    for (std::size_t i = 0; i < placements.size(); ++i) {
        const auto& pl = placements[i];
        // Checked before the part is looked up, since a bad id would read past the end of parts.
        if (pl.part_id >= parts.size()) return "placement " + std::to_string(i) + " bad part";
        placed.push_back(pl.placed_polygon(parts[pl.part_id]));
        const BBox b = placed.back().bbox();
        // Compares boxes only, which is exact for the rectangular sheets used here. On a sheet of
        // another shape, a part in a cut-out corner would pass.
        if (b.min_x < sb.min_x - 1e-6 || b.min_y < sb.min_y - 1e-6 || b.max_x > sb.max_x + 1e-6 ||
            b.max_y > sb.max_y + 1e-6) {
            std::ostringstream s;
            s << "placement " << i << " leaves the sheet: " << b.min_x << "," << b.min_y << " "
              << b.max_x << "," << b.max_y;
            return s.str();
        }
    }
    // Tests each pair once. Every bad placement has returned by now, so index i in placed is still
    // placement i in the message.
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            auto r = polybool::intersection(placed[i], placed[j]);
            if (!r.is_ok()) return "intersection failed";
            // An intersection can fall into several pieces, so their areas are summed before the
            // comparison. Parts that merely touch give an area near zero and stay under
            // max_overlap.
            double area = 0.0;
            for (const Polygon& p : r.value()) area += std::fabs(p.area());
            if (area > max_overlap) {
                return "placements " + std::to_string(i) + " and " + std::to_string(j) +
                       " overlap by " + std::to_string(area);
            }
        }
    }
    return {};
}

double placed_area(const std::vector<tarsk::records::Placement>& placements,
                   const std::vector<Polygon>& parts) {
    double a = 0.0;
    for (const auto& pl : placements) {
        // Skips ids outside the part list; layout_fault is the check that reports them.
        if (pl.part_id < parts.size()) a += std::fabs(parts[pl.part_id].area());
    }
    return a;
}

std::vector<tarsk::records::Placement> greedy_layout(const RectProblem& problem,
                                                     const std::vector<std::uint32_t>& order,
                                                     const std::vector<std::uint64_t>& rotations,
                                                     double spacing) {
    // The instance list and the rotated shapes must exist before configure, and configure must run
    // before place_order. Both stay in scope until the layout is done.
    const auto instances = build_instance_list(problem.parts.size(), problem.quantities);
    const auto shapes = prepare_rotated_shapes(problem.parts, problem.angles);
    placement::BLFPlacerConfig config;
    config.spacing = spacing;
    placement::BLFPlacer placer;
    placer.configure(problem.parts, instances, shapes, problem.sheet.bbox(), config, nullptr);
    return placer.place_order(order, rotations, problem.angles).placements;
}

}  // namespace tarsk::optimizers::testing
