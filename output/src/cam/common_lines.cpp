#include "tarsk/cam/common_lines.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/primitives.hpp"

namespace tarsk::cam {

CommonLineResult detect_common_lines(const nestengine::SheetResult& sheet,
                                     const std::vector<Polygon>& parts, double kerf,
                                     double min_length, double angle_tolerance) {
    CommonLineResult result;
    const auto& placements = sheet.placements;
    if (placements.size() < 2) return result;
    const double c = std::cos(angle_tolerance);
    const double t = 1.5 * kerf;

    std::vector<Polygon> placed(placements.size());
    std::vector<BBox> boxes(placements.size());
    for (std::size_t i = 0; i < placements.size(); ++i) {
        if (placements[i].part_id < parts.size())
            placed[i] = placements[i].placed_polygon(parts[placements[i].part_id]);
        boxes[i] = placed[i].bbox();
    }

    for (std::size_t i = 0; i < placements.size(); ++i) {
        const auto& ring_i = placed[i].outer;
        if (ring_i.size() < 3) continue;
        for (std::size_t j = i + 1; j < placements.size(); ++j) {
            const BBox& a = boxes[i];
            const BBox& b = boxes[j];
            if (!(b.max_x >= a.min_x - t && a.max_x + t >= b.min_x && a.min_y - t <= b.max_y &&
                  a.max_y + t >= b.min_y))
                continue;
            const auto& ring_j = placed[j].outer;
            if (ring_j.size() < 3) continue;
            const std::size_t n = ring_i.size();
            const std::size_t m = ring_j.size();
            for (std::size_t k = 0; k < n; ++k) {
                const Vec2 p = ring_i[k];
                const Vec2 p2 = ring_i[(k + 1) % n];
                const double len = (p2 - p).length();
                if (len < 1e-9) continue;
                const Vec2 u = (p2 - p) / len;
                for (std::size_t l = 0; l < m; ++l) {
                    const Vec2 q = ring_j[l];
                    const Vec2 q2 = ring_j[(l + 1) % m];
                    const double len_q = (q2 - q).length();
                    if (len_q < 1e-9) continue;
                    const Vec2 v = (q2 - q) / len_q;
                    if (std::abs(u.dot(v)) < c) continue;
                    const double d1 = point_line_distance(q, p, p2);
                    if (d1 > t) continue;
                    const double d2 = point_line_distance(p, q, q2);
                    const double gap = std::min(d1, d2);
                    if (gap > t) continue;
                    const double s0 = (q - p).dot(u);
                    const double s1 = (q2 - p).dot(u);
                    const double lo = std::max(0.0, std::min(s0, s1));
                    const double hi = std::min(len, std::max(s0, s1));
                    const double overlap = lo < hi ? hi - lo : 0.0;
                    if (overlap < min_length) continue;
                    const Vec2 a0 = p + u * lo;
                    const Vec2 a1 = p + u * hi;
                    result.lines.push_back({static_cast<std::uint32_t>(i),
                                            static_cast<std::uint32_t>(j), k, l, a0.x, a0.y, a1.x,
                                            a1.y, overlap, gap});
                    result.total_length += overlap;
                }
            }
        }
    }
    result.count = result.lines.size();
    // Both parts are still cut in full, so no cutting is saved yet.
    result.saved_length = 0.0;
    return result;
}

}  // namespace tarsk::cam
