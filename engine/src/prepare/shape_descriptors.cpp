/*
 * Turns the outer ring of an outline into a fixed-size descriptor and scores pairs of descriptors
 * for likeness and relative rotation. The ring is resampled to 128 evenly spaced points, from
 * which come a support profile over 72 directions, a width profile over half of them and a
 * smoothed curvature per sample. Comparing two descriptors first finds the cyclic shift at which
 * their support profiles fit best, and the curvature and width scores then reuse that shift. The
 * analysis at the end runs descriptors, pairs and order in sequence, all indexed by part position.
 * Nothing is kept between calls.
 */
#include "prepare/shape_descriptors.hpp"

#include <algorithm>
#include <cmath>

#include "tarsk/kernel.hpp"

namespace tarsk::nestengine {

namespace {

// The counts depend on each other: one direction is 360 / 72 = 5 degrees, and the widths must be
// exactly half the directions, because a width pairs direction i with the opposite one, i + 36.
constexpr int kSamples = 128;
constexpr int kDirections = 72;
constexpr int kWidths = 36;

// Mean fuzzy difference of profile a against profile b turned by `shift` directions.
double fuzzy_difference(const std::array<double, kDirections>& a,
                        const std::array<double, kDirections>& b, int shift) {
    // Each term equals a + b - 2ab, so equal values give 0 only at 0 or 1: two values of 0.9 still
    // contribute 0.18. Shifting b only reorders it and leaves its sum unchanged, so the smallest
    // difference is found where the sum of products is largest. The shift must not be negative, or
    // the index would be.
    double sum = 0.0;
    for (int k = 0; k < kDirections; ++k) {
        const double bk = b[(k + shift) % kDirections];
        sum += a[k] * (1.0 - bk) + (1.0 - a[k]) * bk;
    }
    return sum / kDirections;
}

}  // namespace

std::vector<Vec2> resample_contour(const Polygon& polygon, int count) {
    const std::vector<Vec2>& ring = polygon.outer;
    const std::size_t m = ring.size();
    if (m < 3 || count < 3) return {};
    // cum[i] is the arc length from the first vertex to vertex i, and cum[m] includes the closing
    // edge. For a unit square and count 8, u = 3 gives s = 1.5, which lies halfway along the
    // second edge.
    std::vector<double> cum(m + 1, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        cum[i + 1] = cum[i] + (ring[(i + 1) % m] - ring[i]).length();
    const double total = cum[m];
    // Written so that a NaN length fails too.
    if (!(total >= 1e-6) || !std::isfinite(total)) return {};

    std::vector<Vec2> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (int u = 0; u < count; ++u) {
        const double s = u * total / count;
        // upper_bound minus one picks the last vertex at or before s, so repeated vertices are
        // passed over in favour of the edge that really leaves the point. The clamp to m - 1
        // covers an s that rounds up to the full length.
        const auto it = std::upper_bound(cum.begin(), cum.end(), s);
        std::size_t j = static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - cum.begin() - 1, 0));
        j = std::min(j, m - 1);
        const double d = cum[j + 1] - cum[j];
        // An edge too short to divide by yields its start vertex.
        const double t = d > 1e-6 ? std::clamp((s - cum[j]) / d, 0.0, 1.0) : 0.0;
        samples.push_back(ring[j] + (ring[(j + 1) % m] - ring[j]) * t);
    }
    return samples;
}

std::vector<double> gaussian_kernel(int sigma) {
    if (sigma <= 0) return {1.0};
    // The weights stop at three sigma either side, so sigma 2 gives 13 of them. Dividing by their
    // sum makes them add up to 1, which leaves a constant contour unchanged by the smoothing.
    const int h = 3 * sigma;
    std::vector<double> w;
    w.reserve(static_cast<std::size_t>(2 * h + 1));
    double sum = 0.0;
    for (int i = -h; i <= h; ++i) {
        const double v = std::exp(-static_cast<double>(i) * i / (2.0 * sigma * sigma));
        w.push_back(v);
        sum += v;
    }
    for (double& v : w) v /= sum;
    return w;
}

void smooth_circular(double* values, int sigma) {
    if (sigma <= 0) return;
    const std::vector<double> w = gaussian_kernel(sigma);
    // Must equal the half width used in gaussian_kernel, since w is indexed by t + h. The results
    // go to a separate buffer because later samples still need the unsmoothed neighbours.
    const int h = 3 * sigma;
    std::array<double, kSamples> out{};
    for (int i = 0; i < kSamples; ++i) {
        double acc = 0.0;
        for (int t = -h; t <= h; ++t) {
            // The remainder of a negative number is negative in C++, hence the second wrap: i = 0
            // with t = -6 gives -6, then 122.
            const int idx = ((i + t) % kSamples + kSamples) % kSamples;
            acc += values[idx] * w[static_cast<std::size_t>(t + h)];
        }
        out[static_cast<std::size_t>(i)] = acc;
    }
    std::copy(out.begin(), out.end(), values);
}

records::ShapeDescriptor shape_descriptor(const Polygon& polygon) {
    records::ShapeDescriptor d;
    if (polygon.outer.size() < 3) return d;
    const std::vector<Vec2> samples = resample_contour(polygon, kSamples);
    if (samples.empty()) return d;

    // Positions relative to the centroid make the descriptor independent of where the outline
    // lies.
    const Vec2 c = ring_centroid(polygon.outer);
    std::array<Vec2, kSamples> q;
    double max_radius = 0.0;
    for (int k = 0; k < kSamples; ++k) {
        q[k] = samples[static_cast<std::size_t>(k)] - c;
        // std::max keeps its first argument when the second is NaN, so a NaN distance does not
        // show up in max_radius; the finite check after the loop catches infinite ones.
        max_radius = std::max(max_radius, q[k].length());
    }
    if (!std::isfinite(max_radius)) return d;
    if (max_radius < 1e-6) {
        d.max_radius = max_radius;
        return d;
    }

    records::ShapeDescriptor out;
    out.max_radius = max_radius;
    // The support value is how far the samples reach from the centroid in one direction. Dividing
    // by the largest radius makes it independent of size and at most 1 up to rounding: a centred
    // square has about 0.707 towards a side and 1 towards a corner.
    for (int i = 0; i < kDirections; ++i) {
        const double theta = kTwoPi * i / kDirections;
        const double cs = std::cos(theta), sn = std::sin(theta);
        double best = -HUGE_VAL;
        for (const Vec2& p : q) best = std::max(best, p.x * cs + p.y * sn);
        out.support_profile[i] = best / max_radius;
    }
    // The reach in two opposite directions adds up to the width across them, so half a turn
    // describes all widths; the square above has 1.414 across its sides.
    for (int i = 0; i < kWidths; ++i) {
        out.width_profile[i] = out.support_profile[i] + out.support_profile[i + kWidths];
    }
    // Central differences over the neighbouring samples: dv spans two steps and e is the second
    // difference, so the quotient is about a quarter of the true curvature, positive at left
    // turns. A circle of radius 1 gives about 0.25. The value is per unit of length, so it shrinks
    // as the outline grows. Neighbours that practically coincide give 0 instead of a division by
    // almost nothing.
    for (int k = 0; k < kSamples; ++k) {
        const Vec2 p = q[(k + kSamples - 1) % kSamples];
        const Vec2 cur = q[k];
        const Vec2 x = q[(k + 1) % kSamples];
        const Vec2 dv = x - p;
        const Vec2 e = x - cur * 2.0 + p;
        const double len3 = std::pow(dv.length(), 3);
        out.curvature[k] = len3 > 1e-12 ? dv.cross(e) / len3 : 0.0;
    }
    smooth_circular(out.curvature.data(), 2);
    // Centroids of self-crossing or hole-sized rings can still push a value out of range;
    // an unusable descriptor must score 0, never NaN.
    for (double v : out.curvature) {
        if (!std::isfinite(v)) return d;
    }
    for (double v : out.support_profile) {
        if (!std::isfinite(v)) return d;
    }
    out.valid = true;
    return out;
}

records::SimilarityScore descriptor_similarity(const records::ShapeDescriptor& a,
                                               const records::ShapeDescriptor& b,
                                               const records::SimilarityOptions& options) {
    records::SimilarityScore s;
    if (!a.valid || !b.valid) return s;

    // The best shift is the relative rotation at which the profiles differ least, that is at
    // which their similarity (1 - fuzzy difference) is highest. The first of equals wins; a
    // symmetric outline scores equally at several shifts up to rounding, so a later shift
    // must be better by more than rounding noise.
    int best = 0;
    double best_diff = fuzzy_difference(a.support_profile, b.support_profile, 0);
    for (int i = 1; i < kDirections; ++i) {
        const double diff = fuzzy_difference(a.support_profile, b.support_profile, i);
        if (diff < best_diff - 1e-12) {
            best_diff = diff;
            best = i;
        }
    }
    s.shift = best;
    s.profile_score = 1.0 - best_diff;
    s.angle = best * kTwoPi / kDirections;

    // Converts 72 direction steps to 128 sample steps, rounding down: shift 18 becomes 32 and
    // shift 1 becomes 1.
    const int cs = kSamples * best / kDirections;
    double prod = 0.0;
    for (int k = 0; k < kSamples; ++k) prod += a.curvature[k] * b.curvature[(k + cs) % kSamples];
    // Curvatures of like sign push this score below 0 and opposite signs, a bulge against a notch,
    // lift it above. The negative value is kept in the result, while the total counts it as 0.
    s.curvature_score = -prod / kSamples;

    double ma = 0.0, mb = 0.0;
    for (int k = 0; k < kWidths; ++k) {
        ma += a.width_profile[k];
        mb += b.width_profile[k];
    }
    ma /= kWidths;
    mb /= kWidths;
    double va = 0.0, vb = 0.0;
    for (int k = 0; k < kWidths; ++k) {
        va += (a.width_profile[k] - ma) * (a.width_profile[k] - ma);
        vb += (b.width_profile[k] - mb) * (b.width_profile[k] - mb);
    }
    const double sa = std::sqrt(va / kWidths), sb = std::sqrt(vb / kWidths);
    // Widths repeat after half a turn, so shift 40 reads the same widths as shift 4.
    const int t = best % kWidths;
    // A constant width, as of a circle, has no spread to divide by and gets the neutral 0.5.
    // Otherwise the summed deviation can exceed the divisor, and the clamp keeps the score from
    // going negative.
    if (kWidths * sa * sb > 1e-12) {
        double dev = 0.0;
        for (int k = 0; k < kWidths; ++k) {
            dev += std::abs(a.width_profile[k] * b.width_profile[(k + t) % kWidths] - ma * mb);
        }
        s.width_score = std::clamp(1.0 - dev / (kWidths * sa * sb), 0.0, 1.0);
    } else {
        s.width_score = 0.5;
    }

    // Measured at a fixed half turn, whatever the best shift was.
    s.opposite_score = fuzzy_difference(a.support_profile, b.support_profile, kDirections / 2);

    s.total = options.profile_weight * s.profile_score +
              options.curvature_weight * std::max(s.curvature_score, 0.0) +
              options.width_weight * s.width_score + options.opposite_weight * s.opposite_score;
    return s;
}

std::vector<records::SimilarPair> find_similar_pairs(
    const std::vector<records::ShapeDescriptor>& descriptors,
    const std::vector<std::uint32_t>& quantities, const records::SimilarityOptions& options) {
    const std::size_t n = descriptors.size();
    std::vector<records::SimilarPair> pairs;
    // The reservation is only a hint; a huge part list must not demand it all up front.
    pairs.reserve(std::min<std::size_t>(n * (n + 1) / 2, std::size_t{1} << 16));
    const auto add = [&](std::size_t i, std::size_t j, bool self) {
        const records::SimilarityScore sc =
            descriptor_similarity(descriptors[i], descriptors[j], options);
        // The negated comparison also drops a NaN total, which would break the ordering of the
        // sort below.
        if (!(sc.total >= options.min_similarity)) return;
        pairs.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), sc.total,
                         sc.profile_score, sc.curvature_score, sc.width_score, sc.opposite_score,
                         sc.shift, sc.angle, self});
    };
    for (std::size_t i = 0; i < n; ++i) {
        // A part without a quantity entry gets no self pair.
        if (i < quantities.size() && quantities[i] > 1) add(i, i, true);
        for (std::size_t j = i + 1; j < n; ++j) add(i, j, false);
    }
    // Stable, so pairs of equal total stay in index order and the result is repeatable.
    // analyze_part_similarity relies on the descending order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const records::SimilarPair& x, const records::SimilarPair& y) {
                         return x.total > y.total;
                     });
    return pairs;
}

std::vector<std::uint32_t> order_by_similarity(const std::vector<records::SimilarPair>& pairs,
                                               std::uint32_t part_count) {
    // For four parts and the pairs (0, 2) at 0.9 and (1, 2) at 0.7, the bests are 0.9, 0.7, 0.9
    // and -1, which gives the order 0, 2, 1, 3.
    std::vector<double> best(part_count, -1.0);
    for (const records::SimilarPair& p : pairs) {
        if (p.first >= part_count || p.second >= part_count) continue;
        best[p.first] = std::max(best[p.first], p.total);
        best[p.second] = std::max(best[p.second], p.total);
    }
    std::vector<std::uint32_t> order(part_count);
    for (std::uint32_t i = 0; i < part_count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return best[x] > best[y]; });
    return order;
}

records::SimilarityAnalysis analyze_part_similarity(const std::vector<Polygon>& parts,
                                                    const std::vector<std::uint32_t>& quantities,
                                                    const records::SimilarityOptions& options) {
    records::SimilarityAnalysis out;
    if (parts.empty()) return out;
    out.descriptors.reserve(parts.size());
    for (const Polygon& p : parts) out.descriptors.push_back(shape_descriptor(p));
    out.pairs = find_similar_pairs(out.descriptors, quantities, options);
    out.order = order_by_similarity(out.pairs, static_cast<std::uint32_t>(parts.size()));
    out.preferred_angles.assign(parts.size(), 0.0);
    std::vector<char> has_angle(parts.size(), 0);
    // The pairs arrive best first, so the first one naming a part as second is its highest
    // scoring. A self pair counts too and yields angle 0, since a profile fits itself best
    // unshifted. Parts that are second in no pair keep 0.
    for (const records::SimilarPair& p : out.pairs) {
        if (p.second < parts.size() && !has_angle[p.second]) {
            has_angle[p.second] = 1;
            out.preferred_angles[p.second] = p.angle;
        }
    }
    return out;
}

}  // namespace tarsk::nestengine
