/*
 * Turns a problem's part list into a placing order: a list of part positions, chosen by a sort
 * mode. Most modes measure one number per outline and sort on it, with non-finite numbers counted
 * as 0 so that the comparison stays consistent. The feature and similarity modes instead hand the
 * outlines to the grouping code and return its order. Nothing is kept between calls, and the
 * problem is only read.
 */
#include "greedy/instance_ordering.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "prepare/shape_descriptors.hpp"
#include "prepare/shape_features.hpp"

namespace tarsk::nestengine {

namespace {

// NaN keys (from broken coordinates) would break the sort's ordering; they sort as 0.
double finite_key(double v) { return std::isfinite(v) ? v : 0.0; }

// The empty ring is answered here, before a box is asked for.
double box_area(const Polygon& p) {
    if (p.outer.empty()) return 0.0;
    return p.bbox().area();
}

// Share of the convex hull that the outline fills. A failed hull or one of almost no area gives
// 1.0, so such a part sorts as if it were convex; the negated test also catches a NaN area.
double solidity(const Polygon& p) {
    const Result<Polygon> hull = Polygon(p.outer).convex_hull();
    if (!hull.is_ok()) return 1.0;
    const double hull_area = std::abs(hull.value().signed_area());
    if (!(hull_area > 1e-9)) return 1.0;
    return p.area() / hull_area;
}

// Sorts positions, not keys: keys {2, NaN, 5} with larger_first become {2, 0, 5} and give {2, 0,
// 1}. Equal keys keep their list order because the sort is stable.
std::vector<std::uint32_t> sorted_by_key(std::vector<double> keys, bool larger_first) {
    std::vector<std::uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    for (double& k : keys) k = finite_key(k);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return larger_first ? keys[a] > keys[b] : keys[a] < keys[b];
    });
    return order;
}

}  // namespace

// Area raised by 10% per right turn and divided by the share of the box that is filled. A
// counter-clockwise L of area 75 in a 10 by 10 box has one right turn and scores 75 * 1.1 / 0.75 =
// 110, against 100 for the full square. On a clockwise ring the convex corners would count
// instead.
double complexity_score(const Polygon& outline) {
    const double area = outline.area();
    const double box = box_area(outline);
    const double q = box > 1e-9 ? area / box : 1.0;
    const std::vector<Vec2>& r = outline.outer;
    const std::size_t n = r.size();
    std::uint32_t right_turns = 0;
    if (n >= 3) {
        for (std::size_t i = 0; i < n; ++i) {
            // Adding n before subtracting 1 keeps the unsigned index from wrapping at i = 0.
            const Vec2 in = r[i] - r[(i + n - 1) % n];
            const Vec2 out = r[(i + 1) % n] - r[i];
            if (in.cross(out) < 0.0) ++right_turns;
        }
    }
    // The floor of 0.1 limits the gain for a thinly filled box to tenfold.
    return area * (1.0 + 0.1 * right_turns) / std::max(q, 0.1);
}

// Strict comparison, false for equal areas, as std::stable_sort requires. Both positions must be
// below the part count; they are not checked.
bool compare_bbox_area_desc(const records::NestingProblem& problem, std::uint32_t a,
                            std::uint32_t b) {
    return finite_key(box_area(problem.parts[a].shape)) >
           finite_key(box_area(problem.parts[b].shape));
}

std::vector<std::uint32_t> order_instances(const records::NestingProblem& problem,
                                           std::uint32_t sort_mode) {
    const std::size_t n = problem.parts.size();
    std::vector<std::uint32_t> identity(n);
    std::iota(identity.begin(), identity.end(), 0u);
    if (n == 0) return identity;

    // Entry i belongs to part i, which lets sorted_by_key return part positions.
    const auto keys = [&](auto&& key) {
        std::vector<double> k;
        k.reserve(n);
        for (const records::PartDefinition& p : problem.parts) k.push_back(key(p.shape));
        return k;
    };

    switch (static_cast<SortMode>(sort_mode)) {
        case SortMode::Area:
            return sorted_by_key(keys([](const Polygon& p) { return p.area(); }), true);
        case SortMode::BoxArea: {
            std::vector<std::uint32_t> order = identity;
            std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                return compare_bbox_area_desc(problem, a, b);
            });
            return order;
        }
        case SortMode::Perimeter:
            return sorted_by_key(keys([](const Polygon& p) { return p.perimeter(); }), true);
        case SortMode::Solidity:
            // Smallest share first, so the most concave outlines lead.
            return sorted_by_key(keys(solidity), false);
        case SortMode::Complexity:
            return sorted_by_key(keys(complexity_score), true);
        case SortMode::FeatureGroups: {
            std::vector<Polygon> outlines;
            outlines.reserve(n);
            for (const records::PartDefinition& p : problem.parts) outlines.push_back(p.shape);
            // Each part counts once whatever its quantity: the result orders parts.
            const std::vector<std::uint32_t> ones(n, 1u);
            const FeatureGrouper grouper(FeatureGrouperConfig{});
            return FeatureGrouper::ordered_groups(grouper.build(outlines, ones));
        }
        case SortMode::Similarity: {
            std::vector<records::ShapeDescriptor> descriptors;
            std::vector<std::uint32_t> quantities;
            descriptors.reserve(n);
            quantities.reserve(n);
            for (const records::PartDefinition& p : problem.parts) {
                descriptors.push_back(shape_descriptor(p.shape));
                // Real quantities go in here, unlike the feature grouping above.
                quantities.push_back(p.quantity);
            }
            const auto pairs =
                find_similar_pairs(descriptors, quantities, records::SimilarityOptions{});
            return order_by_similarity(pairs, static_cast<std::uint32_t>(n));
        }
    }
    // A sort_mode that matches no case keeps the problem's own order.
    return identity;
}

}  // namespace tarsk::nestengine
