// Shape descriptors of part outlines and their pairwise comparison: which parts resemble each
// other and at which relative rotation (in 5 degree steps). The analysis feeds the optimizers'
// order hint, the engine pipeline's rotation choices and the similarity instance order.
// Pure functions; any thread. The cost of a comparison is fixed (72 x 72 products), so an
// analysis is quadratic in the number of distinct parts.
#pragma once

#include <cstdint>
#include <vector>

#include "tarsk/polygon.hpp"
#include "tarsk/records/order_hint.hpp"

namespace tarsk::nestengine {

// Descriptor of the outline's outer ring. Invalid (see ShapeDescriptor) for fewer than 3 outer
// points, a contour shorter than 1e-6 mm, all samples within 1e-6 of the centroid, or
// coordinates that are not finite.
records::ShapeDescriptor shape_descriptor(const Polygon& polygon);

// `count` points evenly spaced by arc length along the closed outer ring, starting at its
// first vertex; empty for fewer than 3 ring points, count < 3 or a contour below 1e-6 mm.
std::vector<Vec2> resample_contour(const Polygon& polygon, int count);

// Normalised Gaussian weights for i = -3 sigma .. 3 sigma; the single weight 1 for sigma <= 0.
std::vector<double> gaussian_kernel(int sigma);

// Gaussian smoothing of 128 values of a closed contour in place (indices wrap around).
void smooth_circular(double* values, int sigma);

// Score of two descriptors at their best-matching relative rotation; all zero when either is
// invalid. The shift is the smallest cyclic shift of b's support profile at which the two
// profiles differ least (their mean fuzzy difference D is smallest); profile_score is 1 - D
// there, so it is highest for matching outlines, and angle = shift * 5 degrees turns a into
// b (a copy turned by 90 degrees scores pi / 2). opposite_score is the mean fuzzy difference
// with b turned by 180 degrees; curvature_score the negated mean product of the curvature
// samples aligned by the same shift; width_score the agreement of the width profiles (0.5
// when either is constant). total weighs them, the curvature score clamped at 0.
records::SimilarityScore descriptor_similarity(const records::ShapeDescriptor& a,
                                               const records::ShapeDescriptor& b,
                                               const records::SimilarityOptions& options);

// Every pair i < j, and the self pair (i, i) of a part with quantity above 1, scoring at least
// options.min_similarity, sorted by descending total.
std::vector<records::SimilarPair> find_similar_pairs(
    const std::vector<records::ShapeDescriptor>& descriptors,
    const std::vector<std::uint32_t>& quantities, const records::SimilarityOptions& options);

// Part indices 0..part_count-1 by descending best pair total (stable; a part in no pair
// counts -1). Pairs naming a part outside the range are ignored.
std::vector<std::uint32_t> order_by_similarity(const std::vector<records::SimilarPair>& pairs,
                                               std::uint32_t part_count);

// Descriptors, pairs, order and preferred angles of the parts (each pair's angle goes to its
// `second` part, first pair wins).
records::SimilarityAnalysis analyze_part_similarity(const std::vector<Polygon>& parts,
                                                    const std::vector<std::uint32_t>& quantities,
                                                    const records::SimilarityOptions& options);

}  // namespace tarsk::nestengine
