/*
 * Tests the inner-fit region, the set of translations that keep a part inside a container. For
 * rectangles the region is known in closed form and is compared to 1e-9. Random parts and the
 * L-shaped sheet are checked by moving the part to sampled translations and seeing whether it
 * stays inside. A part that does not fit yields a successful result marked as not valid, whereas
 * empty or non-finite input yields an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/nfp_fixtures.hpp"
#include "tarsk/nfp/ifp.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::rect;

namespace {
BBox ring_box(const std::vector<Vec2>& ring) {
    // Starts from a default box and grows it point by point, so the order and winding of the ring
    // do not matter.
    BBox b;
    for (Vec2 p : ring) b.include(p);
    return b;
}
}  // namespace

TEST(IfpTest, RectangleInRectangleIsExactReferenceBox) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> size(1, 50);
    std::uniform_real_distribution<double> off(-20, 20);
    for (int i = 0; i < 40; ++i) {
        const double W = size(rng) + 10, H = size(rng) + 10;
        // The part is kept at least 1 smaller than the container in both directions, so a valid
        // region is always expected.
        const double w = std::fmin(size(rng), W - 1), h = std::fmin(size(rng), H - 1);
        const double cx = off(rng), cy = off(rng), px = off(rng), py = off(rng);
        // Part given off its origin, so the region is of its reference point, not its corner.
        auto r = compute_ifp(rect(cx, cy, cx + W, cy + H), rect(px, py, px + w, py + h));
        ASSERT_TRUE(r);
        ASSERT_TRUE(r.value().valid);
        const BBox b = ring_box(r.value().region);
        // The part's left edge lies at t + px and must stay between cx and cx + W - w. With cx =
        // 5, W = 20, w = 4 and px = 3, t runs from 2 to 18.
        EXPECT_NEAR(b.min_x, cx - px, 1e-9);
        EXPECT_NEAR(b.min_y, cy - py, 1e-9);
        EXPECT_NEAR(b.max_x, cx + W - w - px, 1e-9);
        EXPECT_NEAR(b.max_y, cy + H - h - py, 1e-9);
        EXPECT_EQ(r.value().region.size(), 4u);
        EXPECT_GT(ring_signed_area(r.value().region), 0.0);
    }
}

TEST(IfpTest, KnownRegionCentroidAndClearance) {
    auto r = compute_ifp(rect(0, 0, 100, 50), rect(0, 0, 10, 10));
    ASSERT_TRUE(r && r.value().valid);
    // The region is 100 - 10 = 90 by 50 - 10 = 40, with its centre at (45, 20). The nearest side
    // is 20 away from there, which is the clearance.
    EXPECT_NEAR(r.value().centroid.x, 45, 1e-9);
    EXPECT_NEAR(r.value().centroid.y, 20, 1e-9);
    EXPECT_NEAR(r.value().clearance, 20, 1e-9);

    // A clockwise sheet is still a sheet.
    auto cw = compute_ifp(rect(0, 0, 100, 50).reversed(), rect(0, 0, 10, 10));
    ASSERT_TRUE(cw && cw.value().valid);
    EXPECT_NEAR(ring_signed_area(cw.value().region), 90 * 40, 1e-6);
}

TEST(IfpTest, PartsThatDoNotFit) {
    // Exactly as large: the region is a point.
    auto same = compute_ifp(rect(0, 0, 10, 10), rect(0, 0, 10, 10));
    ASSERT_TRUE(same);
    // A perfect fit leaves a single position and no area, which counts as not valid.
    EXPECT_FALSE(same.value().valid);
    // The convex routine reports the same situation as an error, so callers of the two functions
    // have to test for different things.
    auto c = convex_ifp(rect(0, 0, 10, 10), rect(0, 0, 10, 10));
    EXPECT_EQ(c.error_code(), ErrorCode::NoIntersection);
    EXPECT_EQ(c.error_message(), "Part does not fit inside container");

    // The part is too wide by 1e-8 here and by 1e-10 in the next case. Both must end up as not
    // valid.
    auto wide = compute_ifp(rect(0, 0, 10, 10), rect(0, 0, 10 + 1e-8, 5));
    ASSERT_TRUE(wide);
    EXPECT_FALSE(wide.value().valid);
    auto tiny = compute_ifp(rect(0, 0, 10, 10), rect(0, 0, 10 + 1e-10, 5));
    ASSERT_TRUE(tiny);  // passes the box test; the geometry decides
    EXPECT_FALSE(tiny.value().valid);
}

TEST(IfpTest, ConcavePartInConvexContainer) {
    auto r = compute_ifp(rect(0, 0, 100, 60), nfp_fixtures::ell(30, 20, 5));
    ASSERT_TRUE(r && r.value().valid);
    const BBox b = ring_box(r.value().region);
    EXPECT_NEAR(b.min_x, 0, 1e-3);
    EXPECT_NEAR(b.min_y, 0, 1e-3);
    // In an upright rectangle only the bounding box of the L matters, so the limits are 100 - 30 =
    // 70 and 60 - 20 = 40.
    EXPECT_NEAR(b.max_x, 70, 1e-3);
    EXPECT_NEAR(b.max_y, 40, 1e-3);
}

// Reference: a random reference point in the region keeps every part vertex in the
// container; one outside puts some vertex out (convex container, so vertices decide).
TEST(IfpTest, RandomConvexPairsAgainstVertexTest) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-40, 40);
    for (int iter = 0; iter < 20; ++iter) {
        const Polygon container = rect(-30, -20, 30, 20);
        const Polygon part = nfp_fixtures::random_star(rng, 7, 2, 8);
        auto r = compute_ifp(container, part);
        ASSERT_TRUE(r);
        // Some random parts may not fit at all, and then there is no region to sample.
        if (!r.value().valid) continue;
        const Polygon region(r.value().region);
        for (int k = 0; k < 100; ++k) {
            Vec2 t{u(rng), u(rng)};
            // Close to the outline a vertex lies almost on the container's edge, where rounding
            // may decide either way.
            if (nfp_fixtures::ring_distance(region.outer, t) < 1e-3) continue;
            bool all_in = true;
            for (Vec2 v : part.outer) all_in = all_in && container.contains(v + t);
            // Checked in both directions: an inside position must keep every vertex in, and any
            // other position must push at least one out.
            EXPECT_EQ(region.locate(t) == PointLocation::Inside, all_in);
        }
    }
}

TEST(IfpTest, BadInput) {
    // The container is sound in both cases, so the error has to come from checking the part.
    auto e = compute_ifp(rect(0, 0, 10, 10), Polygon());
    EXPECT_EQ(e.error_code(), ErrorCode::InvalidGeometry);
    EXPECT_EQ(e.error_message(), "Cannot compute IFP for empty polygon");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto n = compute_ifp(rect(0, 0, 10, 10), Polygon({{0, 0}, {nan, 0}, {1, 1}}));
    EXPECT_EQ(n.error_code(), ErrorCode::InvalidInput);
}

// An L-shaped sheet is not convex: the region comes from the raster method, accurate to
// about one cell (0.25 mm here). Positions well inside it must keep the part on the sheet.
TEST(IfpTest, ConcaveContainerUsesRasterRegion) {
    const Polygon sheet = nfp_fixtures::ell(100, 100, 40);
    const Polygon part = rect(0, 0, 10, 10);
    auto r = compute_ifp(sheet, part);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r.value().valid);
    // The traced ring must be counter-clockwise, as it is for rectangles.
    EXPECT_GT(ring_signed_area(r.value().region), 0.0);
    // Exact region: the L (0,0)-(90,0)-(90,30)-(30,30)-(30,90)-(0,90), area 4500.
    EXPECT_NEAR(std::fabs(ring_signed_area(r.value().region)), 4500.0, 150.0);
    const Polygon region(r.value().region);
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> u(-5, 100);
    int inside = 0;
    for (int k = 0; k < 300; ++k) {
        const Vec2 t{u(rng), u(rng)};
        // The 0.6 margin is more than two raster cells, which keeps the coarse outline from
        // deciding the outcome.
        if (region.locate(t) != PointLocation::Inside ||
            nfp_fixtures::ring_distance(region.outer, t) < 0.6) {
            continue;
        }
        ++inside;
        // What is left of the moved part after cutting away the sheet is the piece hanging over
        // the edge, so its area should be practically zero.
        auto out = polybool::difference(part.translated(t), sheet);
        ASSERT_TRUE(out);
        double a = 0;
        for (const auto& p : out.value()) a += p.area();
        EXPECT_LT(a, 1e-6) << t.x << "," << t.y;
    }
    // The region covers about 4500 of the 105 x 105 sampling square, so well over 100 hits are
    // expected. Far fewer would mean the loop tested next to nothing.
    EXPECT_GT(inside, 30);
}
