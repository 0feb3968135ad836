// Shape signatures: a compact description of an outline (hull width, concavity depth and the
// offset of its extent's middle, over 360 directions, as means and 20 Fourier harmonics) with
// one size-independent distance, and a per-solve cache of them.
#pragma once

#include <complex>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/types.hpp"

namespace tarsk::placement {

struct ShapeSignature {
    std::vector<std::complex<double>> concavity_harmonics;  // coefficients 1..20
    std::vector<std::complex<double>> offset_harmonics;     // coefficients 1..20
    double mean_width = 0.0;                                // mm
    double mean_concavity = 0.0;                            // mm
    double mean_offset = 0.0;                               // mm
    std::int32_t harmonic_count = 20;
    bool valid = false;  // mean_width > 1e-12
};

// Mean of the outer ring's vertices; (0, 0) for an empty ring.
Vec2 shape_centroid(const Polygon& polygon);
// Distance from origin along direction d to the nearest crossing with the ring's edges, or 0.
double ray_boundary_distance(Vec2 origin, Vec2 d, const std::vector<Vec2>& ring);
// Plain O(N^2) transform of N real samples.
std::vector<std::complex<double>> discrete_fourier_transform(const std::vector<double>& x);

// Invalid (default) below 3 outer vertices or when the hull fails.
ShapeSignature compute_shape_signature(const Polygon& polygon);
// 0 for two convex shapes of the same offset profile; grows with the difference, independent
// of size. Identical non-convex shapes differ by half their relative mean concavity.
double signature_distance(const ShapeSignature& a, const ShapeSignature& b);

// Signatures keyed by Polygon::shape_hash (translation-independent). Not thread-safe: get and
// is_distinct insert. References from get stay valid while the cache lives.
class ShapeSignatureCache {
  public:
    ShapeSignatureCache();
    const ShapeSignature& get(const Polygon& polygon);
    // True when the shapes count as different: both signatures valid and their distance at
    // least `threshold`, or either signature invalid.
    bool is_distinct(const Polygon& a, const Polygon& b, double threshold);
    std::size_t size() const { return map_.size(); }

  private:
    struct KeyHash {
        std::size_t operator()(std::uint64_t key) const;
    };
    std::unordered_map<std::uint64_t, ShapeSignature, KeyHash> map_;
};

// Placed parts whose signature lies closer than this to the moving part's contribute no
// no-fit polygon to the strategies.
inline constexpr double kSimilarityThreshold = 0.2465;

}  // namespace tarsk::placement
