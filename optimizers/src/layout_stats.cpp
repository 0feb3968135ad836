/*
 * Reports the extent and utilization of a finished layout, and the box area of a sheet result.
 * Utilization is the summed area of the placed parts over the full sheet area, so obstacles are
 * not part of the calculation.
 */
#include "tarsk/optimizers/layout_stats.hpp"

#include <cmath>

#include "tarsk/optimizers/multi_start.hpp"

namespace tarsk::optimizers {

LayoutStats layout_statistics(const std::vector<tarsk::Polygon>& parts,
                              const std::vector<tarsk::records::Placement>& placements,
                              const tarsk::Polygon& sheet) {
    LayoutStats stats;
    tarsk::BBox box;
    double placed_area = 0.0;
    for (const auto& p : placements) {
        // Placements with an unknown part id count neither for the box nor for the area.
        if (p.part_id >= parts.size()) continue;
        const tarsk::Polygon& part = parts[p.part_id];
        box = box.merged(p.placed_polygon(part).bbox());
        placed_area += std::abs(part.area());
    }
    if (!box.is_empty()) {
        stats.layout_width = box.width();
        stats.layout_height = box.height();
    }
    const double sheet_area = std::abs(sheet.area());
    // A sheet without area leaves utilization at its default instead of dividing by zero.
    if (sheet_area > 0.0) stats.utilization = placed_area / sheet_area;
    return stats;
}

double sheet_box_area(const tarsk::records::SheetResult& sheet,
                      const std::vector<tarsk::Polygon>& parts) {
    return layout_box_area(tarsk::records::placements_bbox(sheet, parts));
}

}  // namespace tarsk::optimizers
