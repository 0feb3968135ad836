// Records of the part-similarity analysis and the order hint made from it. The analysis itself
// lives with the engine; the optimizers read the hint through a pointer in their
// configurations, so its record lives here with the other shared records.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarsk::records {

// Contour samples, profile directions and width directions of a shape descriptor.
inline constexpr std::size_t kDescriptorSamples = 128;
inline constexpr std::size_t kSupportDirections = 72;
inline constexpr std::size_t kWidthDirections = 36;

// Shape descriptor of one part outline, sampled along its contour. When `valid` is false every
// other field is zero, except `max_radius` when the outline failed only the radius test.
struct ShapeDescriptor {
    double max_radius = 0.0;  // largest distance of a contour sample from the centroid
    // Per direction 2 pi i / 72: largest projection of a centred sample, / max_radius.
    std::array<double, kSupportDirections> support_profile{};
    // support_profile[i] + support_profile[i + 36]: extent across direction i.
    std::array<double, kWidthDirections> width_profile{};
    // Smoothed discrete curvature at the contour samples.
    std::array<double, kDescriptorSamples> curvature{};
    bool valid = false;
};

// Weights and cut-offs of the similarity comparison; the defaults are the values every caller
// in this system uses.
struct SimilarityOptions {
    double profile_weight = 0.4;
    double curvature_weight = 0.25;
    double width_weight = 0.2;
    double opposite_weight = 0.15;
    double similarity_threshold = 0.7;  // carried, not read by the analysis
    double min_similarity = -1e30;      // pairs below it are dropped; this value keeps all
    std::int32_t min_group_size = 2;    // carried, not read by the analysis
};

// The comparison of two descriptors.
struct SimilarityScore {
    double total = 0.0;
    double profile_score = 0.0;
    double curvature_score = 0.0;
    double width_score = 0.0;
    double opposite_score = 0.0;
    std::int32_t shift = 0;  // best cyclic shift of the support profiles, 0..71
    double angle = 0.0;      // shift x 2 pi / 72, radians
};

// A scored pair of parts (a self pair compares two copies of one part).
struct SimilarPair {
    std::uint32_t first = 0;
    std::uint32_t second = 0;  // equal to first for a self pair
    double total = 0.0;
    double profile_score = 0.0;
    double curvature_score = 0.0;
    double width_score = 0.0;
    double opposite_score = 0.0;
    std::int32_t shift = 0;
    double angle = 0.0;
    bool self_pair = false;
};

// The completed analysis of one job's parts.
struct SimilarityAnalysis {
    std::vector<ShapeDescriptor> descriptors;  // one per part, in part order
    std::vector<SimilarPair> pairs;            // by descending total
    std::vector<std::uint32_t> order;          // all part indices, best pair total first
    std::vector<double> preferred_angles;      // per part, radians; 0 when no pair gives one
};

// A preferred way to lay two copies of one part side by side: the fixed copy at
// `fixed_angle`, the moving copy at `moving_angle` (radians).
struct PairingHint {
    double score = 0.0;  // similarity total of the pairing; higher is better
    double moving_angle = 0.0;
    double fixed_angle = 0.0;
};

// Part-level guidance for the optimizers: a completed similarity analysis moved into an object
// that its holder owns (the manager for one strategy run, the engine pipeline as a member) and
// hands to the optimizers by pointer. Read-only once built, so any number of threads may read
// it at once.
struct OrderHint {
    std::vector<ShapeDescriptor> descriptors;
    std::vector<SimilarPair> pairs;
    std::vector<std::uint32_t> part_order;           // part indices in the suggested order
    std::vector<double> preferred_angles;            // per part index, radians
    std::vector<std::vector<PairingHint>> pairings;  // per part index, best first

    OrderHint() = default;

    // Takes over the analysis (its lists are left empty) and derives the pairing table from
    // its self pairs: for every part compared with a copy of itself, the fixed copy at 0 and
    // the moving copy turned by the pair's best angle.
    explicit OrderHint(SimilarityAnalysis&& analysis);
};

}  // namespace tarsk::records
