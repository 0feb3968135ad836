/*
 * Measures how tightly a layout is packed, so that layouts with equal main fitness can still be
 * told apart. Placements are reduced to one bounding box, the box to a used length and an area,
 * and those to either a comparison or a score. Length comes first in both, and area only separates
 * near equal lengths.
 */
#include "tarsk/optimizers/layout_compactness.hpp"

#include <algorithm>
#include <cmath>

namespace tarsk::optimizers {

namespace {

// Relative margin below which two lengths or areas count as equal.
constexpr double kRelativeTie = 1e-9;

bool clearly_less(double a, double b) {
    // The floor of 1.0 makes the margin absolute for small values. At 2000 the margin is 2e-6, so
    // 2000 and 2000.000001 tie.
    const double scale = std::max({std::fabs(a), std::fabs(b), 1.0});
    return a < b - kRelativeTie * scale;
}

}  // namespace

BBox placements_box(const std::vector<Polygon>& parts,
                    const std::vector<tarsk::records::Placement>& placements) {
    BBox box;
    for (const auto& p : placements) {
        if (p.part_id >= parts.size()) continue;
        const BBox b = p.placed_polygon(parts[p.part_id]).bbox();
        if (b.is_empty()) continue;
        box = box.merged(b);
    }
    return box;
}

LayoutCompactness layout_compactness(const BBox& box, const BBox& sheet_box) {
    LayoutCompactness c;
    if (box.is_empty()) return c;
    // Length runs from the bottom of the sheet, so a gap under the parts counts: a box from y = 5
    // to 30 on a sheet starting at 0 has length 30, not 25.
    const double bottom = sheet_box.is_empty() ? box.min_y : sheet_box.min_y;
    const double length = box.max_y - bottom;
    const double area = box.width() * box.height();
    if (!std::isfinite(length) || !std::isfinite(area)) return c;
    c.length = std::max(length, 0.0);
    c.box_area = std::max(area, 0.0);
    c.empty = false;
    return c;
}

LayoutCompactness layout_compactness(const std::vector<Polygon>& parts,
                                     const std::vector<tarsk::records::Placement>& placements,
                                     const BBox& sheet_box) {
    return layout_compactness(placements_box(parts, placements), sheet_box);
}

bool more_compact(const LayoutCompactness& a, const LayoutCompactness& b) {
    // An empty layout neither wins nor loses. Ties are not transitive because of the margin, so
    // this does not suit std::sort.
    if (a.empty || b.empty) return false;
    if (clearly_less(a.length, b.length)) return true;
    if (clearly_less(b.length, a.length)) return false;
    return clearly_less(a.box_area, b.box_area);
}

double compactness_score(const LayoutCompactness& c, const BBox& sheet_box) {
    if (c.empty || sheet_box.is_empty()) return 0.0;
    const double h = sheet_box.height();
    const double a = sheet_box.width() * sheet_box.height();
    // The negated comparisons also catch NaN.
    if (!(h > 0.0) || !(a > 0.0) || !std::isfinite(h) || !std::isfinite(a)) return 0.0;
    const double length_share = 1.0 - std::clamp(c.length / h, 0.0, 1.0);
    const double area_share = 1.0 - std::clamp(c.box_area / a, 0.0, 1.0);
    // The length decides; the box only separates layouts of one length.
    const double score = (length_share + 1e-3 * area_share) / (1.0 + 1e-3);
    return std::isfinite(score) ? score : 0.0;
}

double compactness_weight(double smallest_step) {
    if (!(smallest_step > 0.0) || !std::isfinite(smallest_step)) return 0.0;
    // As the score is at most 1, the weighted bonus stays at or below half a step and cannot
    // outweigh a real difference: a step of 0.002 gives 0.001.
    return 0.5 * smallest_step;
}

}  // namespace tarsk::optimizers
