// Records of the part-similarity analysis: per-part shape descriptors, scored part pairs, the
// derived part order and preferred angles, and the order hint that carries them to the
// optimizers. Plain values; computed by the engine (shape_descriptors.hpp), read by the
// optimizers through OrderHint.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarsk::nestengine {

// A rotation-comparable signature of one outline, sampled along its contour.
struct ShapeDescriptor {
    double max_radius = 0.0;                   // largest sample distance from the centroid
    std::array<double, 72> support_profile{};  // extent in direction 2 pi i / 72, / max_radius
    std::array<double, 36> width_profile{};    // support i + support i + 36
    std::array<double, 128> curvature{};       // smoothed curvature at the 128 samples
    bool valid = false;                        // false: every other field 0 (max_radius may be set)
};

// Weights and cut-offs of the pair scoring. The defaults are the values every caller uses.
struct SimilarityOptions {
    double profile_weight = 0.4;
    double curvature_weight = 0.25;
    double width_weight = 0.2;
    double opposite_weight = 0.15;
    double similarity_threshold = 0.7;  // carried for callers; the scoring does not read it
    double min_similarity = -1e30;      // pairs scoring below it are dropped
    std::int32_t min_group_size = 2;    // carried for callers; the scoring does not read it
};

// The comparison of two descriptors. All zero when either descriptor is invalid.
struct SimilarityScore {
    double total = 0.0;
    double profile_score = 0.0;    // 1 - mean fuzzy difference of the aligned support profiles
    double curvature_score = 0.0;  // negated mean product of the aligned curvature samples
    double width_score = 0.0;
    double opposite_score = 0.0;  // mean fuzzy difference with the second turned by 180 deg
    std::int32_t shift = 0;       // best cyclic shift of the support profiles, 0..71
    double angle = 0.0;           // shift * 2 pi / 72, radians
};

// A scored pair of parts (indices into the part list); first == second for a self pair.
struct SimilarPair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    double total = 0.0;
    double profile_score = 0.0;
    double curvature_score = 0.0;
    double width_score = 0.0;
    double opposite_score = 0.0;
    std::int32_t shift = 0;
    double angle = 0.0;
    bool self_pair = false;
};

// The whole analysis of one job's parts.
struct SimilarityAnalysis {
    std::vector<ShapeDescriptor> descriptors;  // one per part, in part order
    std::vector<SimilarPair> pairs;            // kept pairs, by descending total
    std::vector<std::uint32_t> order;          // every part index, by best pair total, descending
    std::vector<double> preferred_angles;      // per part, radians; 0 when no pair gave one
};

// A completed analysis handed by pointer to the optimizers, which read `order` and
// `preferred_angles`. Its holder owns it for the whole run and never changes it meanwhile.
struct OrderHint : SimilarityAnalysis {
    OrderHint() = default;
    explicit OrderHint(SimilarityAnalysis&& analysis) : SimilarityAnalysis(std::move(analysis)) {}
};

}  // namespace tarsk::nestengine
