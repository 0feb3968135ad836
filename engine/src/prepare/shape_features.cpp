/*
 * Measures outlines and sorts part instances into classes of size, convexity and elongation. The
 * measuring half takes area, box and convex hull first and then derives the depth of concavities
 * from them. The grouping half expands quantities into numbered instances, classes each by
 * thresholds relative to the median area or fixed by the configuration, and cuts the sorted list
 * into groups. A separate step then flattens the groups into a placing order by a priority score.
 */
#include "prepare/shape_features.hpp"

#include <algorithm>
#include <cmath>

namespace tarsk::nestengine {

namespace {

// Broken coordinates must not reach a sort comparator (NaN breaks its ordering) nor a class.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

}  // namespace

ShapeFeatures compute_shape_features(const Polygon& outline) {
    ShapeFeatures f;
    if (outline.outer.empty()) return f;

    f.area = finite_or_zero(outline.area());
    const BBox box = outline.bbox();
    f.width = finite_or_zero(box.width());
    f.height = finite_or_zero(box.height());
    // A flat box in either direction has no meaningful elongation; 1 keeps it finite.
    if (f.height > 1e-9 && f.width > 1e-9) {
        // The quotient is inverted when the box is taller than wide, so a 2 x 6 box and a 6 x 2
        // box both give 3.
        f.aspect = f.width / f.height;
        if (f.aspect <= 1.0) f.aspect = 1.0 / f.aspect;
    } else {
        f.aspect = 1.0;
    }
    f.convex = outline.is_convex();

    // The hull is built from the outer ring alone while the area is net of holes, so holes lower
    // the solidity: a 10 x 10 square with a 5 x 5 hole has 75 / 100 = 0.75.
    const Result<Polygon> hull = Polygon(outline.outer).convex_hull();
    if (hull.is_ok()) {
        f.hull_area = finite_or_zero(std::abs(hull.value().signed_area()));
        f.solidity = f.hull_area > 1e-9 ? f.area / f.hull_area : 1.0;
    } else {
        f.hull_area = f.area;
        f.solidity = 1.0;
    }
    // Has to come last, because it reads area, hull_area and convex from f.
    analyze_concavities(outline, f);
    return f;
}

void analyze_concavities(const Polygon& outline, ShapeFeatures& features) {
    // Cleared first so that each early return below leaves zeros instead of values from an earlier
    // use.
    features.reflex_count = 0;
    features.max_concavity_depth = 0.0;
    features.concavity_ratio = 0.0;
    if (features.convex) return;

    const Result<Polygon> hull = Polygon(outline.outer).convex_hull();
    if (!hull.is_ok()) return;

    // Reflex vertices are right turns of a counter-clockwise ring; an outline handed over
    // clockwise is read in reverse so that its convex corners do not count as reflex.
    std::vector<Vec2> ring = outline.outer;
    if (ring_signed_area(ring) < 0.0) std::reverse(ring.begin(), ring.end());

    const std::vector<std::uint64_t> reflex = reflex_vertex_indices(ring);
    features.reflex_count = static_cast<std::uint32_t>(reflex.size());
    // An outline with a convex outer ring and holes is not flagged convex but ends here, so its
    // holes do not count as concavity.
    if (reflex.empty()) return;

    // A reflex vertex lies in the pocket between two consecutive hull vertices of the ring;
    // its depth is measured to that pocket's lid (the hull edge across the pocket). The
    // nearest point of the whole hull boundary would understate a deep pocket that runs
    // close to another hull edge (the L shape's inner corner is 2 from its base but 5.66
    // below its lid).
    const std::vector<Vec2>& hull_ring = hull.value().outer;
    const std::size_t n = ring.size();
    // Marks the ring vertices that the hull kept, matched by comparing points. If none matches,
    // the pockets cannot be told apart and the depth falls back to the distance from the whole
    // hull boundary.
    std::vector<char> on_hull(n, 0);
    bool any_on_hull = false;
    for (std::size_t i = 0; i < n; ++i) {
        on_hull[i] = std::find(hull_ring.begin(), hull_ring.end(), ring[i]) != hull_ring.end();
        any_on_hull = any_on_hull || on_hull[i];
    }
    // prev_hull[i] / next_hull[i]: the nearest hull vertex before / after i along the ring.
    std::vector<std::size_t> prev_hull(n, 0), next_hull(n, 0);
    if (any_on_hull) {
        std::size_t last = 0;
        // Two laps around the ring: the first only finds the last hull vertex, so that in the
        // second the vertices before the first hull vertex already see the one behind them across
        // the wrap. For the L shape (0,0), (10,0), (10,2), (2,2), (2,10), (0,10), the inner corner
        // at index 3 gets 2 as its previous hull vertex.
        for (std::size_t k = 0; k < 2 * n; ++k) {
            const std::size_t i = k % n;
            if (on_hull[i]) last = i;
            if (k >= n) prev_hull[i] = last;
        }
        // The same two laps backwards, recording in the second one; the L shape's inner corner
        // gets 4. The decrement sits in the condition because an unsigned k can never drop below
        // 0.
        for (std::size_t k = 2 * n; k-- > 0;) {
            const std::size_t i = k % n;
            if (on_hull[i]) last = i;
            if (k < n) next_hull[i] = last;
        }
    }
    double deepest = 0.0;
    for (const std::uint64_t i : reflex) {
        const Vec2 v = ring[i];
        double depth;
        if (any_on_hull) {
            const Vec2 a = ring[prev_hull[i]];
            const Vec2 b = ring[next_hull[i]];
            // A ring of two points is the segment between them walked both ways, so this is the
            // distance to the lid. For the L shape, (2,2) is 8 / sqrt(2) = 5.66 from the lid
            // between (10,2) and (2,10).
            depth = (v - closest_point_on_ring(v, {a, b})).length();
        } else {
            depth = (v - closest_point_on_ring(v, hull_ring)).length();
        }
        if (depth > deepest) deepest = depth;
    }
    features.max_concavity_depth = deepest;
    // The L shape has area 36 and hull area 68, giving 32 / 68 = 0.47. A hull without area keeps
    // the ratio at 0.
    if (features.hull_area > 1e-9) {
        features.concavity_ratio = (features.hull_area - features.area) / features.hull_area;
    }
}

std::vector<std::uint64_t> reflex_vertex_indices(const std::vector<Vec2>& ring) {
    std::vector<std::uint64_t> out;
    const std::size_t n = ring.size();
    if (n < 3) return out;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 p = ring[(i + n - 1) % n];
        const Vec2 v = ring[i];
        const Vec2 s = ring[(i + 1) % n];
        // The cross product of the incoming and outgoing edge is negative at a right turn. The
        // small margin keeps collinear and repeated points out; it is an absolute value in squared
        // length units, so a turn between extremely short edges is not counted either.
        if ((v - p).cross(s - v) < -1e-9) out.push_back(i);
    }
    return out;
}

Vec2 closest_point_on_ring(Vec2 q, const std::vector<Vec2>& ring) {
    const std::size_t n = ring.size();
    if (n == 0) return q;
    Vec2 best = ring[0];
    double best_d = (q - best).length_sq();
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = ring[i];
        const Vec2 b = ring[(i + 1) % n];
        const Vec2 ab = b - a;
        const double len_sq = ab.length_sq();
        Vec2 c = a;
        // An edge without length is represented by its start point. Otherwise q is projected onto
        // the edge and held between its ends: for q = (3,4) and the edge (0,0) to (10,0), t is 0.3
        // and the nearest point (3,0).
        if (len_sq >= 1e-18) {
            const double t = std::clamp((q - a).dot(ab) / len_sq, 0.0, 1.0);
            c = a + ab * t;
        }
        const double d = (q - c).length_sq();
        if (d < best_d) {
            best_d = d;
            best = c;
        }
    }
    return best;
}

std::vector<FeatureGroup> FeatureGrouper::build(
    const std::vector<Polygon>& outlines, const std::vector<std::uint32_t>& quantities) const {
    std::vector<ShapeFeatures> features;
    features.reserve(outlines.size());
    for (const Polygon& p : outlines) features.push_back(compute_shape_features(p));
    return group_parts(outlines, quantities, features);
}

std::vector<FeatureGroup> FeatureGrouper::group_parts(
    const std::vector<Polygon>& outlines, const std::vector<std::uint32_t>& quantities,
    const std::vector<ShapeFeatures>& features) const {
    // One physical copy of an outline. The classes start at 0 and are filled in once the median
    // area is known.
    struct Instance {
        std::uint32_t position;
        double area;
        std::uint32_t aspect_class, size_class, convexity_class;
        double aspect, solidity;
    };
    std::vector<Instance> instances;
    // Runs on across outlines: quantities 2, 0, 3 give positions 0 and 1 to the first outline and
    // 2 to 4 to the third.
    std::uint32_t position = 0;
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        const ShapeFeatures f =
            i < features.size() ? features[i] : compute_shape_features(outlines[i]);
        const std::uint32_t q = i < quantities.size() ? quantities[i] : 1u;
        for (std::uint32_t c = 0; c < q; ++c) {
            // Features handed in by the caller may hold non-finite values, so they are filtered
            // again before any sorting.
            instances.push_back({position++, finite_or_zero(f.area), 0, 0, 0,
                                 finite_or_zero(f.aspect), finite_or_zero(f.solidity)});
        }
    }
    // The median below needs at least one entry.
    if (instances.empty()) return {};

    std::vector<double> areas;
    areas.reserve(instances.size());
    for (const Instance& in : instances) areas.push_back(in.area);
    std::sort(areas.begin(), areas.end());
    // Taken over instances, so an outline with many copies weighs more. An even count uses the
    // upper middle value: areas 1, 2, 3, 4 give 3.
    const double median = areas[areas.size() / 2];

    for (Instance& in : instances) {
        // With the default ratios an aspect of 2 is class 0 and 1.2 is class 1; class 2 needs an
        // aspect below 0.667.
        in.aspect_class = in.aspect > config_.elongation_ratio      ? 0u
                          : 1.0 / config_.compact_ratio > in.aspect ? 2u
                                                                    : 1u;
        // With a median of 0 every positive area counts as large and the rest as medium.
        const double r = median > 0.0 ? in.area / median : (in.area > 0.0 ? HUGE_VAL : 1.0);
        // Both limits are strict. With median 4 and the defaults, area 0.5 is small, 8 is still
        // medium at exactly twice the median, and 10 is large.
        in.size_class = config_.small_ratio > r ? 0u : r > config_.large_ratio ? 2u : 1u;
        // Tested from the highest limit down, so the configured limits must descend for each class
        // to be reachable. With the defaults a solidity of 0.75 is class 2.
        in.convexity_class = in.solidity >= 0.99                      ? 0u
                             : in.solidity >= config_.convex_solidity ? 1u
                             : in.solidity >= config_.mixed_solidity  ? 2u
                                                                      : 3u;
    }

    // Large sizes first, then the most convex, then the lowest aspect class. Comparing all three
    // classes before the area puts instances of one class triple next to each other, which the
    // grouping loop depends on. The sort is not stable, so copies with equal area have no
    // guaranteed order among themselves.
    std::sort(instances.begin(), instances.end(), [](const Instance& a, const Instance& b) {
        if (a.size_class != b.size_class) return a.size_class > b.size_class;
        if (a.convexity_class != b.convexity_class) return a.convexity_class < b.convexity_class;
        if (a.aspect_class != b.aspect_class) return a.aspect_class < b.aspect_class;
        return a.area > b.area;
    });

    std::vector<FeatureGroup> groups;
    for (const Instance& in : instances) {
        // Comparing with the last group alone is enough because equal triples are adjacent. A new
        // group's id equals its index in the result.
        if (groups.empty() || groups.back().aspect_class != in.aspect_class ||
            groups.back().size_class != in.size_class ||
            groups.back().convexity_class != in.convexity_class) {
            FeatureGroup g;
            g.id = static_cast<std::uint32_t>(groups.size());
            g.aspect_class = in.aspect_class;
            g.size_class = in.size_class;
            g.convexity_class = in.convexity_class;
            groups.push_back(std::move(g));
        }
        groups.back().members.push_back(in.position);
    }
    // The instance sort already leaves every group's members by descending area.
    return groups;
}

std::vector<std::uint32_t> FeatureGrouper::ordered_groups(const std::vector<FeatureGroup>& groups) {
    // Sorting pointers avoids moving the member lists and leaves the caller's groups untouched.
    std::vector<const FeatureGroup*> sorted;
    sorted.reserve(groups.size());
    for (const FeatureGroup& g : groups) sorted.push_back(&g);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const FeatureGroup* a, const FeatureGroup* b) {
                         return group_priority(*a) > group_priority(*b);
                     });
    std::vector<std::uint32_t> out;
    for (const FeatureGroup* g : sorted)
        out.insert(out.end(), g->members.begin(), g->members.end());
    return out;
}

double group_priority(const FeatureGroup& group) {
    // The tables are indexed by class number, so a new class needs an entry here and a wider bound
    // below; numbers beyond the table add 0. Size does not always decide: a medium group that is
    // convex with aspect class 1 scores 2 + 1 + 0.5 = 3.5 and goes ahead of a large, concave,
    // elongated one with 3.
    static constexpr double kSize[] = {1.0, 2.0, 3.0};
    static constexpr double kConvexity[] = {1.0, 0.5, 0.2, 0.0};
    const double s = group.size_class < 3 ? kSize[group.size_class] : 0.0;
    const double c = group.convexity_class < 4 ? kConvexity[group.convexity_class] : 0.0;
    const double e = group.aspect_class == 1 ? 0.5 : 0.0;
    return s + c + e;
}

}  // namespace tarsk::nestengine
