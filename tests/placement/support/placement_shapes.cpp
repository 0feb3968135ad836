/*
 * Builds test polygons, expands part lists into the tables the placer works on, and drives a
 * BLFPlacer one shape at a time. A test gets an empty placer from bare_placer, asks
 * search_position for a spot and passes that spot to store_shape, so that later searches meet the
 * stored shape.
 */
#include "support/placement_shapes.hpp"

#include <cmath>
#include <numbers>
#include <random>

#include "tarsk/polybool.hpp"
#include "voskel_test/shapes.hpp"

namespace tarsk::placement::testing {

Polygon rect(double x, double y, double w, double h) { return voskel_test::rect_at(x, y, w, h); }

Polygon star(std::uint32_t seed, int vertices, double r_min, double r_max, double cx, double cy) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> radius(r_min, r_max);
    std::vector<Vec2> ring;
    for (int i = 0; i < vertices; ++i) {
        const double a = 2.0 * std::numbers::pi * i / vertices;
        // One draw per vertex in ring order makes the seed fix the outline; the sequence may
        // differ between standard libraries.
        const double r = radius(rng);
        ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return Polygon(std::move(ring));
}

std::vector<std::vector<Polygon>> rotated_table(const std::vector<Polygon>& parts,
                                                const std::vector<double>& angles) {
    std::vector<std::vector<Polygon>> table;
    for (const Polygon& p : parts) {
        auto& row = table.emplace_back();
        for (double a : angles) {
            // Skipping the turn near zero keeps the coordinates exactly as given, free of
            // rounding.
            row.push_back(std::fabs(a) < 1e-9 ? p : p.rotated_about(p.centroid(), a));
        }
    }
    return table;
}

double overlap_area(const Polygon& a, const Polygon& b) {
    // The named result keeps the pieces alive while the loop below walks them.
    auto r = polybool::intersection(a, b);
    double area = 0.0;
    // Absolute areas keep pieces of opposite orientation from cancelling.
    for (const Polygon& p : r.value()) area += std::fabs(p.area());
    return area;
}

std::vector<Polygon> placed_outlines(const std::vector<tarsk::records::Placement>& placements,
                                     const std::vector<Polygon>& parts) {
    std::vector<Polygon> out;
    // Uses part_id as an index, so ids must match positions in parts.
    for (const auto& pl : placements) out.push_back(pl.placed_polygon(parts[pl.part_id]));
    return out;
}

std::vector<InstanceRef> instances_of(const std::vector<std::uint32_t>& quantities) {
    std::vector<InstanceRef> out;
    for (std::uint32_t p = 0; p < quantities.size(); ++p) {
        // Quantities {2, 0, 1} give {0, 0}, {0, 1}, {2, 0}.
        for (std::uint32_t i = 0; i < quantities[p]; ++i) out.push_back({p, i});
    }
    return out;
}

BLFPlacer bare_placer(const BBox& sheet, const BLFPlacerConfig& cfg) {
    // Static, so any reference the placer keeps to these lists outlives this call.
    static const std::vector<Polygon> no_parts;
    static const std::vector<InstanceRef> no_instances;
    static const std::vector<std::vector<Polygon>> no_table;
    BLFPlacer placer;
    placer.configure(no_parts, no_instances, no_table, sheet, cfg, nullptr);
    return placer;
}

BLFPlacer::PositionResult search_position(BLFPlacer& placer, const Polygon& shape) {
    // The flags exclude each other, and both are false for a concave outline without holes.
    // store_shape derives them the same way.
    return placer.find_position(shape, shape.bbox(), shape.is_convex() && shape.holes.empty(),
                                !shape.holes.empty(), polybool::to_clipper_paths(shape));
}

void store_shape(BLFPlacer& placer, const Polygon& shape, const Vec2& at) {
    placer.add_placed_polygon(shape, at, shape.is_convex() && shape.holes.empty(),
                              !shape.holes.empty(), polybool::to_clipper_paths(shape));
}

}  // namespace tarsk::placement::testing
