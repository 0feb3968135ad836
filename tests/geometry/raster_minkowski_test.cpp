/*
 * Tests Minkowski sums, no-fit polygons (NFP) and inner-fit polygons (IFP) computed on a raster,
 * whose outlines are only accurate to about a cell. Grid sizing is checked first, since the cell
 * size decides the tolerance used elsewhere. Fixed squares then give regions known in closed form,
 * including parts placed far from their own origin. Finally, random convex shapes are compared
 * with an exact answer at sampled points, leaving out a band of two cells around the true
 * boundary. The regions describe positions of the part's origin, not of its corner or centre, so
 * the coordinates of the part shift the result.
 */
#include "tarsk/raster_minkowski.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tarsk/hull.hpp"
#include "tarsk/primitives.hpp"
#include "voskel_test/shapes.hpp"

namespace tarsk::nfp {
namespace {

// As the sizing test shows, the first three values act as cells per unit length, the least number
// of cells and the greatest number of cells along the longer side.
const RasterOptions kFine{4.0, 64, 2048, 0.01, true};

using voskel_test::rect_corners;

void expect_box_near(const BBox& got, const BBox& want, double tol) {
    EXPECT_NEAR(got.min_x, want.min_x, tol);
    EXPECT_NEAR(got.min_y, want.min_y, tol);
    EXPECT_NEAR(got.max_x, want.max_x, tol);
    EXPECT_NEAR(got.max_y, want.max_y, tol);
}

// Unsigned distance to the nearest ring, so callers that need inside or outside have to ask
// contains() as well.
double raster_boundary_distance(const Polygon& p, Vec2 q) {
    return (closest_point_on_boundary(p, q) - q).length();
}

TEST(RasterGrid, Sizing) {
    // Four cells per unit would give only 4 cells, so the minimum of 64 takes over and the cell
    // shrinks to 1/64.
    const RasterGrid g = size_raster_grid(1.0, 1.0, {0, 0}, kFine);
    EXPECT_DOUBLE_EQ(g.cell_size, 1.0 / 64);
    EXPECT_EQ(g.columns, 64);
    // Here the resolution decides: 100 * 4 = 400 columns and 50 * 4 = 200 rows, with square cells
    // of 0.25.
    const RasterGrid big = size_raster_grid(100.0, 50.0, {0, 0}, kFine);
    EXPECT_DOUBLE_EQ(big.cell_size, 0.25);
    EXPECT_EQ(big.columns, 400);
    EXPECT_EQ(big.rows, 200);
    // 1e6 * 4 would be four million columns; the cap holds it at 2048 and the cells grow instead.
    const RasterGrid capped = size_raster_grid(1e6, 10.0, {0, 0}, kFine);
    EXPECT_EQ(capped.columns, 2048);
    // Hostile options are clamped instead of sizing a huge raster.
    RasterOptions wild{1e9, -5, std::numeric_limits<std::int32_t>::max(), 0.0, true};
    const RasterGrid w = size_raster_grid(1e6, 1e6, {0, 0}, wild);
    EXPECT_LE(w.columns, kRasterCellsLimit);
    EXPECT_LE(w.rows, kRasterCellsLimit);
    RasterOptions nan_res{std::numeric_limits<double>::quiet_NaN(), 64, 2048, 0.0, true};
    // A NaN resolution must not reach the column count; the minimum still holds.
    EXPECT_GE(size_raster_grid(10, 10, {0, 0}, nan_res).columns, 64);
    // A box without extent gives no scale to derive a cell from, so the size falls back to 1.
    const RasterGrid zero = size_raster_grid(0.0, 0.0, {0, 0}, kFine);
    EXPECT_EQ(zero.cell_size, 1.0);
}

TEST(RasterMinkowski, Errors) {
    const Polygon sq = rect_corners(0, 0, 10, 10);
    const Polygon empty;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Polygon bad({{0, 0}, {nan, 0}, {1, 1}});
    // The empty polygon is tried as first and as second argument, and both entry points must give
    // the same error.
    for (const auto& r : {raster_minkowski_sum(empty, sq, kFine), raster_nfp(sq, empty, kFine)}) {
        EXPECT_EQ(r.error_code(), ErrorCode::InvalidGeometry);
        EXPECT_EQ(r.error_message(), "Cannot compute Minkowski sum for empty polygon");
    }
    EXPECT_EQ(raster_nfp(sq, bad, kFine).error_code(), ErrorCode::InvalidGeometry);
    auto e = raster_ifp(empty, sq, kFine);
    EXPECT_EQ(e.error_code(), ErrorCode::InvalidGeometry);
    EXPECT_EQ(e.error_message(), "Cannot compute IFP for empty polygon");
    EXPECT_EQ(raster_ifp(bad, sq, kFine).error_code(), ErrorCode::InvalidGeometry);

    // Just 0.1 too wide, which the size comparison has to catch with its own message.
    auto wide = raster_ifp(rect_corners(0, 0, 100, 100), rect_corners(0, 0, 100.1, 10), kFine);
    EXPECT_EQ(wide.error_code(), ErrorCode::OperationFailed);
    EXPECT_EQ(wide.error_message(), "Part is too large to fit in container");
    auto exact = raster_ifp(rect_corners(0, 0, 100, 100), rect_corners(0, 0, 100, 10), kFine);
    // An exact fit must get past the size comparison. Whether the raster then finds the remaining
    // thin region is left open, since that region has no width.
    EXPECT_NE(exact.error_message(), "Part is too large to fit in container");

    // An L-shaped container whose box holds the part but whose arms do not.
    const Polygon ell({{0, 0}, {100, 0}, {100, 10}, {10, 10}, {10, 100}, {0, 100}});
    // The 50 x 50 part passes the size comparison against the 100 x 100 box, but the arms are 10
    // wide, so the failure has to come from the empty raster result.
    auto none = raster_ifp(ell, rect_corners(0, 0, 50, 50), kFine);
    EXPECT_EQ(none.error_code(), ErrorCode::OperationFailed);
    EXPECT_EQ(none.error_message(), "Part does not fit inside container (empty IFP)");
}

TEST(RasterIfp, SquareInSquare) {
    const Polygon container = rect_corners(0, 0, 100, 100);
    auto r = raster_ifp(container, rect_corners(0, 0, 10, 10), kFine);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    EXPECT_TRUE(r.value().is_ccw());
    // The origin is the part's lower-left corner and can move from 0 to 100 - 10 = 90. The
    // tolerance of 0.3 is a little over one 0.25 cell.
    expect_box_near(r.value().bbox(), {0, 0, 90, 90}, 0.3);

    auto centred = raster_ifp(container, rect_corners(-5, -5, 5, 5), kFine);
    ASSERT_TRUE(centred.is_ok());
    // With the origin at the part's centre, it has to stay 5 away from each side: 5 to 95.
    expect_box_near(centred.value().bbox(), {5, 5, 95, 95}, 0.3);

    // The part far from its own origin: same region, shifted by that offset.
    auto far = raster_ifp(container, rect_corners(1000, 2000, 1010, 2010), kFine);
    ASSERT_TRUE(far.is_ok()) << far.error_message();
    // In x the limits are 0 - 1000 = -1000 and 100 - 1010 = -910; in y they are -2000 and -1910.
    expect_box_near(far.value().bbox(), {-1000, -2000, -910, -1910}, 0.3);
}

TEST(RasterIfp, ContainerHoleBecomesClockwiseHoleOrIsDropped) {
    std::vector<Vec2> hole{{40, 40}, {40, 60}, {60, 60}, {60, 40}};
    const Polygon container(rect_corners(0, 0, 100, 100).outer, {hole});
    auto with = raster_ifp(container, rect_corners(0, 0, 10, 10), kFine);
    ASSERT_TRUE(with.is_ok());
    ASSERT_EQ(with.value().holes.size(), 1u);
    // A negative area means clockwise, the winding for holes. The area tolerance of 40 below,
    // spread over a perimeter of 4 * 30 = 120, allows the outline to be off by about a third of a
    // unit.
    EXPECT_LT(ring_signed_area(with.value().holes[0]), 0.0);
    // Forbidden origins: the hole grown by the part towards lower-left, about (30..60)^2.
    EXPECT_NEAR(std::fabs(ring_signed_area(with.value().holes[0])), 900.0, 40.0);
    // With its origin at (45, 45) the part covers 45 to 55 and lies within the hole, so the
    // position is forbidden. From (20, 20) it reaches only 30 and is clear.
    EXPECT_EQ(with.value().locate({45, 45}), PointLocation::Outside);
    EXPECT_EQ(with.value().locate({20, 20}), PointLocation::Inside);

    RasterOptions no_holes = kFine;
    no_holes.keep_holes = false;
    auto without = raster_ifp(container, rect_corners(0, 0, 10, 10), no_holes);
    ASSERT_TRUE(without.is_ok());
    EXPECT_TRUE(without.value().holes.empty());
}

TEST(RasterNfp, TwoSquares) {
    auto r = raster_nfp(rect_corners(0, 0, 10, 10), rect_corners(0, 0, 10, 10), kFine);
    ASSERT_TRUE(r.is_ok()) << r.error_message();
    // The squares meet when the moving origin lies between 0 - 10 and 10 - 0 on both axes, a
    // region twice as wide as either square.
    expect_box_near(r.value().bbox(), {-10, -10, 10, 10}, 0.2);
    // The moving square given far from its origin gives the region shifted by that offset,
    // without a kernel the size of the offset.
    auto far = raster_nfp(rect_corners(0, 0, 10, 10), rect_corners(5000, 7000, 5010, 7010), kFine);
    ASSERT_TRUE(far.is_ok()) << far.error_message();
    // The limits in x are 0 - 5010 and 10 - 5000, and in y 0 - 7010 and 10 - 7000.
    expect_box_near(far.value().bbox(), {-5010, -7010, -4990, -6990}, 0.2);
}

// Random convex pairs against the exact sum (hull of vertex sums): points more than two cells
// inside are in the raster sum, points more than two cells outside are not.
TEST(RasterMinkowski, AgreesWithExactConvexSums) {
    // A fixed seed makes a failing iteration repeatable; iter and the point in the message
    // identify the case.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-20, 20);
    RasterOptions coarse{2.0, 32, 256, 0.01, true};
    for (int iter = 0; iter < 25; ++iter) {
        std::vector<Vec2> pa, pb;
        for (int i = 0; i < 8; ++i) pa.push_back({u(rng), u(rng)});
        // Half the spread and moved by (3, -2), so the second shape is not centred on the origin
        // and a lost offset would show.
        for (int i = 0; i < 6; ++i) pb.push_back({u(rng) * 0.5 + 3, u(rng) * 0.5 - 2});
        const Polygon a = convex_hull(pa).value();
        const Polygon b = convex_hull(pb).value();
        // For convex shapes the hull of the pairwise vertex sums is the exact Minkowski sum, so no
        // raster is involved in the reference.
        std::vector<Vec2> sums;
        for (Vec2 p : a.outer)
            for (Vec2 q : b.outer) sums.push_back(p + q);
        const Polygon exact = convex_hull(sums).value();
        auto r = raster_minkowski_sum(a, b, coarse);
        ASSERT_TRUE(r.is_ok()) << r.error_message();
        const BBox eb = exact.bbox();
        // Takes the cell size from the exact sum's box enlarged by a fifth; it only sets the width
        // of the band that is not tested.
        const double cell =
            size_raster_grid(eb.width() * 1.2, eb.height() * 1.2, {}, coarse).cell_size;
        std::uniform_real_distribution<double> ux(eb.min_x - 5, eb.max_x + 5),
            uy(eb.min_y - 5, eb.max_y + 5);
        for (int s = 0; s < 300; ++s) {
            const Vec2 q{ux(rng), uy(rng)};
            // Near the true boundary the raster may fall on either side, so a disagreement there
            // would say nothing.
            if (raster_boundary_distance(exact, q) < 2.0 * cell) continue;
            EXPECT_EQ(r.value().contains(q), exact.contains(q))
                << iter << ": " << q.x << "," << q.y;
        }
    }
}

// Random convex part in a container with a notch, against the definition: the part at an
// origin position fits when all its vertices are inside the convex container.
TEST(RasterIfp, AgreesWithVertexTestInConvexContainers) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-6, 6);
    RasterOptions coarse{2.0, 32, 256, 0.01, true};
    for (int iter = 0; iter < 20; ++iter) {
        std::vector<Vec2> pc, pp;
        for (int i = 0; i < 10; ++i) pc.push_back({u(rng) * 6, u(rng) * 6});
        for (int i = 0; i < 6; ++i) pp.push_back({u(rng) + 4, u(rng) - 1});
        const Polygon container = convex_hull(pc).value();
        const Polygon part = convex_hull(pp).value();
        // Not asserted to succeed, because a random part may be too large for its container; the
        // loop below handles both outcomes.
        auto r = raster_ifp(container, part, coarse);
        const BBox cb = container.bbox();
        const double cell =
            size_raster_grid(cb.width() * 1.2, cb.height() * 1.2, {}, coarse).cell_size;
        std::uniform_real_distribution<double> ux(cb.min_x - 10, cb.max_x + 10),
            uy(cb.min_y - 10, cb.max_y + 10);
        for (int s = 0; s < 300; ++s) {
            const Vec2 q{ux(rng), uy(rng)};
            // Fit margin: the smallest distance of a moved part vertex from the container's
            // boundary, negative when some vertex is outside.
            double margin = INFINITY;
            // In a convex container the whole part is inside once its vertices are, so checking
            // vertices is an exact test. The minimum keeps the worst one: distances of 3 inside
            // and 1 outside give min(3, -1) = -1, which does not fit.
            for (Vec2 v : part.outer) {
                const Vec2 w = v + q;
                const double d = raster_boundary_distance(container, w);
                margin = std::min(margin, container.contains(w) ? d : -d);
            }
            // A vertex within two cells of the container's boundary leaves the raster answer
            // undecided, so the sample is skipped.
            if (std::fabs(margin) < 2.0 * cell) continue;
            const bool fits = margin > 0;
            // An error claims that the part fits nowhere, so a sampled position that clearly fits
            // disproves it.
            if (!r.is_ok()) {
                EXPECT_FALSE(fits) << iter;
                continue;
            }
            EXPECT_EQ(r.value().contains(q), fits) << iter << ": " << q.x << "," << q.y;
        }
    }
}

}  // namespace
}  // namespace tarsk::nfp
