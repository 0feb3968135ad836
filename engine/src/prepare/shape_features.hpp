// Per-outline shape measures and the grouping of instances by size, elongation and convexity.
// Used by the automatic strategy choice and by the feature-group instance order.
// Everything here is a pure function of its arguments and safe to call from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/polygon.hpp"

namespace tarsk::nestengine {

// Measures of one outline. An outline with an empty outer ring has every field 0 / false.
struct ShapeFeatures {
    double area = 0.0;                 // net area (outer minus holes)
    double width = 0.0;                // bounding-box width of the outer ring
    double height = 0.0;               // bounding-box height of the outer ring
    double aspect = 0.0;               // long side / short side, >= 1; 1 for a flat box
    double hull_area = 0.0;            // convex-hull area; `area` when no hull can be built
    double solidity = 0.0;             // area / hull_area; 1 when the hull is missing or flat
    bool convex = false;               // Polygon::is_convex (false for any outline with holes)
    std::uint32_t reflex_count = 0;    // right turns of the (counter-clockwise) outer ring
    double max_concavity_depth = 0.0;  // deepest reflex vertex below the hull edge over its pocket
    double concavity_ratio = 0.0;      // (hull_area - area) / hull_area; 0 without reflex vertex
};

// All measures of one outline. Expects the outer ring counter-clockwise (reflex vertices are
// its right turns).
ShapeFeatures compute_shape_features(const Polygon& outline);

// Fills reflex_count, max_concavity_depth and concavity_ratio of `features` (whose area,
// hull_area and convex are already set); zeroes them for a convex outline or one without hull.
void analyze_concavities(const Polygon& outline, ShapeFeatures& features);

// Vertices at which a counter-clockwise ring turns right (cross product below -1e-9).
std::vector<std::uint64_t> reflex_vertex_indices(const std::vector<Vec2>& ring);

// The point of the closed ring's boundary nearest to q (first on ties); q for an empty ring.
Vec2 closest_point_on_ring(Vec2 q, const std::vector<Vec2>& ring);

// Thresholds of the feature grouping; defaults are the values the instance order uses.
struct FeatureGrouperConfig {
    double elongation_ratio = 1.5;  // aspect above this is elongated (class 0)
    double compact_ratio = 1.5;     // 1 / this above the aspect is compact (class 2)
    double small_ratio = 0.25;      // area below this share of the median is small (class 0)
    double large_ratio = 2.0;       // area above this multiple of the median is large (class 2)
    double convex_solidity = 0.85;  // solidity from here up is nearly convex (class 1)
    double mixed_solidity = 0.6;    // solidity from here up is mixed (class 2), else concave (3)
};

// Instances of one (aspect, size, convexity) class triple. Instance positions count outline by
// outline, the copies of one outline consecutive.
struct FeatureGroup {
    std::uint32_t id = 0;  // number in order of creation
    std::uint32_t aspect_class = 0;
    std::uint32_t size_class = 0;
    std::uint32_t convexity_class = 0;
    std::vector<std::uint32_t> members;  // instance positions, largest area first
};

// Groups instances of similar size, elongation and convexity and orders the groups so that
// large, convex, compact groups come first.
class FeatureGrouper {
  public:
    explicit FeatureGrouper(FeatureGrouperConfig config = {}) : config_(config) {}

    const FeatureGrouperConfig& config() const { return config_; }

    // Features of every outline, then group_parts. An outline without a quantity entry counts
    // once; a quantity of 0 gives no instance.
    std::vector<FeatureGroup> build(const std::vector<Polygon>& outlines,
                                    const std::vector<std::uint32_t>& quantities) const;

    // As build, with the features given (one per outline; outlines beyond the features list
    // are measured here).
    std::vector<FeatureGroup> group_parts(const std::vector<Polygon>& outlines,
                                          const std::vector<std::uint32_t>& quantities,
                                          const std::vector<ShapeFeatures>& features) const;

    // The members of all groups, groups by descending group_priority (stable).
    static std::vector<std::uint32_t> ordered_groups(const std::vector<FeatureGroup>& groups);

  private:
    FeatureGrouperConfig config_;
};

// Placing priority of a group: larger, more convex and compact groups score higher.
double group_priority(const FeatureGroup& group);

}  // namespace tarsk::nestengine
