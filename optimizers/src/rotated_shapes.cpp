/*
 * Turns each part to each working angle up front, giving a table indexed by part and then by angle
 * index. The convexity flags are computed from that table and share its layout, and
 * smallest_box_rotation picks an angle index within one part's row. The run deadline is a separate
 * calculation on nanosecond counts.
 */
#include "tarsk/optimizers/rotated_shapes.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace tarsk::optimizers {

std::vector<std::vector<Polygon>> prepare_rotated_shapes(const std::vector<Polygon>& parts,
                                                         const std::vector<double>& angles) {
    std::vector<std::vector<Polygon>> table(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const Polygon& part = parts[p];
        table[p].reserve(angles.size());
        // A part without vertices has no centroid to turn about.
        const Vec2 centre = part.outer.empty() ? Vec2{} : part.centroid();
        for (double a : angles) {
            // Angles of practically zero copy the part, so its coordinates stay free of rounding.
            if (std::fabs(a) < 1e-9 || part.outer.empty()) {
                table[p].push_back(part);
            } else {
                table[p].push_back(part.rotated_about(centre, a));
            }
        }
    }
    return table;
}

std::vector<std::vector<bool>> convexity_lists(const std::vector<std::vector<Polygon>>& shapes) {
    std::vector<std::vector<bool>> bits(shapes.size());
    for (std::size_t p = 0; p < shapes.size(); ++p) {
        bits[p].reserve(shapes[p].size());
        for (const Polygon& s : shapes[p]) bits[p].push_back(s.is_convex());
    }
    return bits;
}

std::optional<std::uint64_t> smallest_box_rotation(const std::vector<Polygon>& shapes,
                                                   const std::vector<std::uint64_t>* allowed,
                                                   std::size_t rotation_count) {
    std::optional<std::uint64_t> best;
    double best_area = std::numeric_limits<double>::infinity();
    auto consider = [&](std::uint64_t r) {
        const BBox b = shapes[static_cast<std::size_t>(r)].bbox();
        const double area =
            b.is_empty() ? std::numeric_limits<double>::infinity() : b.width() * b.height();
        // The first index is taken even if its box is empty and its area infinite; on equal areas
        // the earlier index stays.
        if (!best || area < best_area) {
            best = r;
            best_area = area;
        }
    };
    if (allowed != nullptr) {
        // Indices outside the row are skipped, so an empty or wholly out-of-range list returns no
        // rotation.
        for (std::uint64_t r : *allowed) {
            if (r < shapes.size()) consider(r);
        }
    } else {
        const std::size_t count = std::min(rotation_count, shapes.size());
        for (std::size_t r = 0; r < count; ++r) consider(r);
    }
    return best;
}

std::int64_t run_deadline_ns(std::int64_t start_ns, double time_limit) {
    // A hundred years is about 3.15e18 ns, within the 9.22e18 an std::int64_t holds, so the cast
    // below stays in range.
    constexpr double kMaxSeconds = 100.0 * 365.0 * 24.0 * 3600.0;
    if (!(time_limit > 0.0)) return start_ns;
    const double seconds = std::min(time_limit, kMaxSeconds);
    return start_ns + static_cast<std::int64_t>(seconds * 1e9);
}

}  // namespace tarsk::optimizers
