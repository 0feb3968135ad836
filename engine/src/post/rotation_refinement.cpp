/*
 * Turns a placed part to another angle of its own row when its pockets then face the wanted
 * direction clearly better. For each sheet the pass holds the placed outlines and their boxes
 * beside the placements. It tries each candidate angle about the part's box centre, drops those
 * that leave the sheet or collide, and scores the rest by the cosine that concavity_alignment
 * derives from concavity_centre. An accepted turn is written to the placement, outline and box
 * together, so later parts are tested against the new position.
 */
#include "post/rotation_refinement.hpp"

#include <chrono>
#include <cmath>
#include <numbers>

#include "post/post_pass_scene.hpp"
#include "tarsk/kernel.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace tarsk::nestengine {
namespace {

using Clock = std::chrono::steady_clock;

// The collision rule of the placement library (common area above its limit).
bool rings_meet(const Polygon& a, const Polygon& b) { return placement::polygons_collide(a, b); }

}  // namespace

Vec2 concavity_centre(const Polygon& outline) {
    // Built from the outer ring alone, so holes never count as pockets.
    const Polygon ring(outline.outer);
    const auto hull = ring.convex_hull();
    if (!hull) return ring.centroid();
    const auto pockets = polybool::difference(hull.value(), ring);
    if (!pockets || pockets.value().empty()) return ring.centroid();
    double total = 0.0;
    Vec2 weighted;
    for (const Polygon& p : pockets.value()) {
        const double a = p.area();
        // Written as a negation so that a NaN area is skipped along with slivers. Pockets of area
        // 1 at (0, 0) and 3 at (4, 0) give (12, 0) / 4 = (3, 0).
        if (!(a >= 1e-6)) continue;
        total += a;
        weighted += ring_centroid(p.outer) * a;
    }
    return total >= 1e-6 ? weighted / total : ring.centroid();
}

double concavity_alignment(const Polygon& outline, Vec2 direction) {
    const double len = direction.length();
    if (!(len >= 1e-6) || !std::isfinite(len)) return 0.0;
    const Vec2 d = direction / len;
    const Vec2 o = concavity_centre(outline) - outline.bbox().center();
    const double olen = o.length();
    if (!(olen >= 1e-6)) return 0.0;
    // Direction (0, -2) and offset (3, -4) give d = (0, -1), a dot product of 4 and a length of 5,
    // so 0.8.
    return o.dot(d) / olen;
}

RotationRefinementStats rotation_refinement_pass(records::NestingSolution& solution,
                                                 const PostPassInputs& in,
                                                 const RotationRefinementParams& params) {
    const Clock::time_point start = Clock::now();
    RotationRefinementStats stats;
    if (solution.sheets.empty()) return stats;
    // All sheets are checked before any is changed, because part_id later indexes the outlines
    // without a bounds test.
    for (const records::SheetResult& sheet : solution.sheets) {
        if (!pass_parts_known(in, sheet)) return stats;
    }
    const std::vector<Polygon>& parts = in.part_outlines;
    const BBox sheet_box = in.sheet_outline.bbox();
    std::vector<BBox> obstacle_boxes;
    for (const Polygon& o : in.fixed_obstacles) obstacle_boxes.push_back(o.bbox());

    for (records::SheetResult& sheet : solution.sheets) {
        if (sheet.placements.size() < 2) continue;
        // Indexed by placement, so outline i is placement i.
        std::vector<Polygon> placed = sheet_placed_polygons(sheet, parts);
        std::vector<BBox> boxes;
        boxes.reserve(placed.size());
        for (const Polygon& p : placed) boxes.push_back(p.bbox());

        for (std::size_t i = 0; i < sheet.placements.size(); ++i) {
            // Asked between placements, so a stop never leaves one half turned; turns already made
            // stay.
            if (detail::budget_spent(start, params)) {
                stats.elapsed_ms = detail::elapsed_ms(start);
                return stats;
            }
            records::Placement& p = sheet.placements[i];
            if (is_locked(in.locked, p)) continue;
            const Polygon& part = parts[p.part_id];
            if (part.outer.size() < 3 || part.is_convex()) continue;
            ++stats.tried;

            // The alignment where the part stands, worked out once a free turn needs it (it
            // costs a Boolean difference, and most parts have no free turn).
            double best = 0.0;
            bool have_best = false;
            const Vec2 centre = boxes[i].center();
            double best_angle = p.rotation;
            Vec2 best_t = p.position;
            Polygon best_outline;
            bool turned = false;
            const std::vector<double>* row =
                p.part_id < in.part_angles.size() ? &in.part_angles[p.part_id] : nullptr;
            if (row == nullptr || row->size() < 2) continue;
            for (double a : *row) {
                if (!std::isfinite(a) || angle_between(a, p.rotation) < 1e-6) continue;
                // Turned from the part's own outline, not the placed one, so rounding does not
                // build up. The qualifier is needed because the local flag `turned` hides the
                // function.
                const Polygon r = nestengine::turned(part, a);
                const BBox b = r.bbox();
                // Brings the turned box's centre back to the old one: centre (10, 5) and turned
                // centre (-2, 3) give t = (12, 2).
                const Vec2 t = centre - b.center();
                Polygon cand = r.translated(t);
                const BBox cb = cand.bbox();
                if (detail::box_outside(cb, sheet_box)) continue;
                bool blocked = false;
                for (std::size_t j = 0; j < placed.size() && !blocked; ++j) {
                    blocked =
                        j != i && boxes_within(cb, boxes[j], 1e-6) && rings_meet(cand, placed[j]);
                }
                for (std::size_t k = 0; k < in.fixed_obstacles.size() && !blocked; ++k) {
                    blocked = boxes_within(cb, obstacle_boxes[k], 1e-6) &&
                              rings_meet(cand, in.fixed_obstacles[k]);
                }
                if (blocked) continue;
                if (!have_best) {
                    best = concavity_alignment(placed[i], params.direction);
                    have_best = true;
                }
                const double v = concavity_alignment(cand, params.direction);
                // The bar rises with each accepted angle. With min_gain 1 and a start of -0.9, an
                // angle scoring 0.2 is taken; the next would need more than 1.2, beyond any
                // cosine, so row order decides.
                if (v > best + params.min_gain) {
                    best = v;
                    best_angle = a;
                    best_t = t;
                    best_outline = std::move(cand);
                    turned = true;
                }
            }
            if (turned) {
                p.rotation = best_angle;
                p.position = best_t;
                // The box must be read before the outline is moved away on the next line.
                boxes[i] = best_outline.bbox();
                placed[i] = std::move(best_outline);
                ++stats.improved;
            }
        }
    }
    stats.elapsed_ms = detail::elapsed_ms(start);
    return stats;
}

}  // namespace tarsk::nestengine
