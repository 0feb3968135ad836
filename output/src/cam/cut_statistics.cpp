/*
 * Totals cut length, rapid travel, pierces and machine time for a nested solution, per sheet and
 * overall. Each placed outline and then its holes pass through one visitor in placement order,
 * which adds ring lengths and the straight hops between start points. The profile's feeds and
 * pierce dwell turn those sums into seconds.
 */
#include "tarsk/cam/cut_statistics.hpp"

#include <optional>

namespace tarsk::cam {

namespace {

double perimeter(const std::vector<Vec2>& ring) {
    if (ring.size() < 2) return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i)
        sum += (ring[(i + 1) % ring.size()] - ring[i]).length();
    return sum;
}

double minutes_to_seconds(double length, double feed) {
    // Feeds are per minute: length 3000 at feed 1500 gives 2 minutes, so 120 s. A zero or negative
    // feed yields 0 instead of dividing.
    return feed > 0.0 ? length / feed * 60.0 : 0.0;
}

}  // namespace

CutStatistics compute_cut_statistics(const records::NestingSolution& solution,
                                     const std::vector<Polygon>& parts,
                                     const MachineProfile& profile) {
    CutStatistics stats;
    stats.sheet_times.reserve(solution.sheets.size());
    for (const records::SheetResult& sheet : solution.sheets) {
        double cut = 0.0;
        double rapid = 0.0;
        std::size_t pierces = 0;
        std::optional<Vec2> previous;
        auto visit = [&](const std::vector<Vec2>& ring, bool counts_without_points) {
            cut += perimeter(ring);
            if (!ring.empty()) {
                // A closed ring ends where it began, so the next hop leaves from its first point.
                // `previous` starts empty on each sheet, so travel to the first ring is not
                // counted.
                if (previous) rapid += (ring.front() - *previous).length();
                previous = ring.front();
            }
            if (!ring.empty() || counts_without_points) {
                ++pierces;
                ++stats.contour_count;
            }
        };
        for (const records::Placement& p : sheet.placements) {
            if (p.part_id >= parts.size()) continue;
            const Polygon placed = p.placed_polygon(parts[p.part_id]);
            visit(placed.outer, false);
            // A hole without points still counts as a contour and a pierce; an empty outer ring
            // does not.
            for (const auto& hole : placed.holes) visit(hole, true);
        }
        stats.cut_length += cut;
        stats.rapid_length += rapid;
        stats.pierce_count += pierces;
        stats.sheet_times.push_back(minutes_to_seconds(cut, profile.cut_feed) +
                                    minutes_to_seconds(rapid, profile.rapid_feed) +
                                    static_cast<double>(pierces) * profile.pierce_dwell);
    }
    stats.cut_time = minutes_to_seconds(stats.cut_length, profile.cut_feed);
    stats.rapid_time = minutes_to_seconds(stats.rapid_length, profile.rapid_feed);
    stats.pierce_time = static_cast<double>(stats.pierce_count) * profile.pierce_dwell;
    stats.total_time = stats.rapid_time + stats.cut_time + stats.pierce_time;
    return stats;
}

}  // namespace tarsk::cam
