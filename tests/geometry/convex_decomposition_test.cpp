/*
 * Checks that decomposing a polygon gives convex pieces which add up to the original. Split
 * results go to expect_partition, which tests each ring with no_right_turn and compares areas,
 * while the merging step is also driven directly with hand-picked triangulations. The fixed shapes
 * have results that can be worked out by hand; a seeded run adds random rings, some with a hole.
 */
#include "tarsk/convex_decomposition.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tarsk/primitives.hpp"

namespace tarsk {
namespace {

// Counter-clockwise L of area 3 whose only reflex corner is (1, 1).
const std::vector<Vec2> kL{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};

std::vector<Vec2> square(double x0, double y0, double s) {
    return {{x0, y0}, {x0 + s, y0}, {x0 + s, y0 + s}, {x0, y0 + s}};
}

// Tests the corner at each vertex with indices that wrap around; adding n before subtracting 1
// keeps the unsigned index from underflowing at i = 0. Collinear corners pass.
bool no_right_turn(const std::vector<Vec2>& r) {
    for (std::size_t i = 0, n = r.size(); i < n; ++i) {
        if (is_right_turn(r[(i + n - 1) % n], r[i], r[(i + 1) % n])) return false;
    }
    return true;
}

// Pieces are convex, counter-clockwise, cover the polygon's area exactly and lie inside it.
void expect_partition(const Polygon& poly, const std::vector<Polygon>& pieces) {
    double sum = 0.0;
    for (const Polygon& p : pieces) {
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_GE(p.outer.size(), 3u);
        EXPECT_TRUE(p.holes.empty());
        EXPECT_TRUE(no_right_turn(p.outer));
        EXPECT_GE(p.signed_area(), -1e-9);
        sum += p.area();
        // Slivers are skipped because the centroid of a nearly zero area is numerically
        // unreliable.
        if (p.area() > 1e-6) {
            EXPECT_NE(poly.locate(p.centroid()), PointLocation::Outside);
        }
    }
    // The tolerance is relative for areas above 1 and absolute below, so small polygons are not
    // held to rounding noise.
    EXPECT_NEAR(sum, poly.area(), 1e-6 * std::max(1.0, poly.area()));
}

TEST(Concavity, Values) {
    // The hull closes the L with the edge (2, 1)-(1, 2) on x + y = 3; corner (1, 1) lies |1 + 1 -
    // 3| / sqrt(2) = 0.7071 from it.
    EXPECT_NEAR(Polygon(kL).concavity(), std::sqrt(2.0) / 2.0, 1e-12);
    EXPECT_EQ(Polygon(square(0, 0, 3)).concavity(), 0.0);
    EXPECT_EQ(Polygon({{0, 0}, {1, 1}}).concavity(), 0.0);
    // A hole adds nothing to concavity, so a convex outer ring still gives 0.
    EXPECT_EQ(Polygon(square(0, 0, 10), {square(4, 4, 2)}).concavity(), 0.0);
}

TEST(ConvexDecomposition, WholeOrSplitByTolerance) {
    struct Case {
        Polygon poly;
        double tolerance;
        bool whole;
    };
    std::vector<Vec2> hole = square(4, 4, 2);
    // square() runs counter-clockwise, so the ring is reversed to make a clockwise hole.
    std::reverse(hole.begin(), hole.end());
    const Polygon holed(square(0, 0, 10), {hole});
    // The L's concavity of 0.7071 lies between the tolerances 0.5 and 1.0, so it is split at the
    // first and kept whole at the second. The holed square has concavity 0, yet tolerance 0 still
    // splits it, while 1.0 returns it with its hole.
    const std::vector<Case> cases{
        {Polygon(square(0, 0, 3)), 0.0, true},
        {Polygon(kL), 1.0, true},
        {Polygon(kL), 0.5, false},
        {Polygon(kL), 0.0, false},
        {holed, 1.0, true},
        {holed, 0.0, false},
        {Polygon({{0, 0}, {1, 1}}), 0.5, true},
    };
    for (const Case& c : cases) {
        ConvexDecompositionOptions o;
        o.concavity_tolerance = c.tolerance;
        auto r = convex_decomposition(c.poly, o);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        if (c.whole) {
            ASSERT_EQ(r.value().size(), 1u);
            EXPECT_EQ(r.value()[0].outer, c.poly.outer);
            EXPECT_EQ(r.value()[0].holes, c.poly.holes);
        } else {
            EXPECT_GE(r.value().size(), 2u);
            expect_partition(c.poly, r.value());
        }
    }
    // The two-point polygon that came back whole at tolerance 0.5 is an error under the default
    // options.
    auto two = convex_decomposition(Polygon({{0, 0}, {1, 1}}), {});
    EXPECT_EQ(two.error_code(), ErrorCode::InsufficientVertices);
    EXPECT_EQ(two.error_message(), "Polygon must have at least 3 vertices");
}

TEST(ConvexDecomposition, LShapeGivesTwoPieces) {
    auto r = convex_decomposition(Polygon(kL), {});
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value().size(), 2u);
    expect_partition(Polygon(kL), r.value());
}

TEST(MergeIntoConvexPieces, LimitsAndFilters) {
    auto tri = triangulate_polygon(Polygon(kL));
    ASSERT_TRUE(tri.is_ok());
    ConvexDecompositionOptions o;
    // Six vertices triangulate into 6 - 2 = 4 triangles; allowing that many pieces leaves nothing
    // to merge.
    o.max_pieces = tri.value().triangles.size();
    auto unmerged = merge_into_convex_pieces(tri.value(), o);
    ASSERT_TRUE(unmerged.is_ok());
    EXPECT_EQ(unmerged.value().size(), 4u);

    EXPECT_TRUE(merge_into_convex_pieces(Triangulation{}, {}).value().empty());

    // A comb: thin teeth under 0.25 mm^2 are dropped by the area filter.
    std::vector<Vec2> comb{{0, 0}, {10, 0}, {10, 1}};
    // Teeth are added from right to left to keep the ring counter-clockwise. Each is a right
    // triangle with legs of 0.2, so its area is 0.02.
    for (int k = 4; k >= 0; --k) {
        comb.push_back({2.0 * k + 1.8, 1});
        comb.push_back({2.0 * k + 1.8, 1.2});
        comb.push_back({2.0 * k + 1.6, 1});
        // At k = 0 this point would be (0, 1), which is added after the loop; skipping it avoids a
        // duplicate vertex.
        if (k > 0) comb.push_back({2.0 * k, 1});
    }
    comb.push_back({0, 1});
    Polygon p(comb);
    ASSERT_GT(p.signed_area(), 0.0);
    ConvexDecompositionOptions filt;
    filt.min_piece_area = 0.25;
    auto all = convex_decomposition(p, {});
    auto some = convex_decomposition(p, filt);
    ASSERT_TRUE(all.is_ok() && some.is_ok());
    // Only the unfiltered result can be checked as a partition, since the filter gives up area.
    expect_partition(p, all.value());
    EXPECT_LT(some.value().size(), all.value().size());
    for (const Polygon& piece : some.value()) EXPECT_GE(piece.area(), 0.25);

    // Bad triangle indices are refused, not read.
    Triangulation bad{{{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 7}}};
    EXPECT_EQ(merge_into_convex_pieces(bad, {}).error_code(), ErrorCode::InvalidInput);
}

TEST(ConvexDecomposition, RandomPolygonsWithHolesPartitionIntoConvexPieces) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> jitter(0.0, 0.9), rad(15.0, 45.0);
    for (int iter = 0; iter < 40; ++iter) {
        const int n = 8 + iter % 30;
        std::vector<Vec2> ring;
        for (int i = 0; i < n; ++i) {
            // Jitter below 0.9 of a step keeps the angles increasing, so the ring is
            // counter-clockwise and does not cross itself.
            const double v = 2.0 * M_PI * (i + jitter(rng)) / n;
            const double r = (i % 2 ? 30.0 : rad(rng));
            ring.push_back({r * std::cos(v), r * std::sin(v)});
        }
        Polygon poly(ring);
        if (iter % 3 == 0) {
            // The hole reaches at most 4 * sqrt(2), about 5.7, from the origin, while the ring
            // stays more than 10 away, so the two cannot touch.
            std::vector<Vec2> h = square(-4, -4, 5);
            std::reverse(h.begin(), h.end());
            poly.add_hole(h);
        }
        ConvexDecompositionOptions o;
        if (iter % 2) {
            o.min_compactness = 0.25;
        }
        auto r = convex_decomposition(poly, o);
        ASSERT_TRUE(r.is_ok()) << iter << ": " << r.error_message();
        expect_partition(poly, r.value());
    }
}

}  // namespace
}  // namespace tarsk
