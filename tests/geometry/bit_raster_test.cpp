/*
 * Checks the packed bit raster and the way back from cells to outlines. Polygons are filled into a
 * raster, dilate and erode change it in place, and trace_raster_contours, raster_to_polygons and
 * simplify_ring turn set cells into rings again. Small cases with known cells pin the conventions
 * for sampling, kernel anchor and ring orientation. Random rasters then compare the fast
 * operations with slow cell-by-cell versions, and the contours with the cells they came from.
 */
#include "tarsk/bit_raster.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "tarsk/primitives.hpp"

namespace tarsk {
namespace {

BitRaster random_raster(std::mt19937& rng, int w, int h, double density) {
    BitRaster r(w, h);
    std::bernoulli_distribution on(density);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) r.set(x, y, on(rng));
    return r;
}

// The definitions, cell by cell.
BitRaster naive_dilate(const BitRaster& r, const BitRaster& k) {
    // Stamps the kernel on every set cell, anchored at (width / 2, height / 2) rounded down. An
    // even kernel is therefore lopsided: one 4 cells wide reaches 2 to the left and 1 to the
    // right. Stamps over the edge rely on set ignoring cells outside the raster.
    BitRaster out(r.width, r.height);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            if (r.get(x, y))
                for (int ky = 0; ky < k.height; ++ky)
                    for (int kx = 0; kx < k.width; ++kx)
                        if (k.get(kx, ky))
                            out.set(x + kx - k.width / 2, y + ky - k.height / 2, true);
    return out;
}

BitRaster naive_erode(const BitRaster& r, const BitRaster& k) {
    // An empty kernel sets no condition, so the raster stays as it is.
    if (k.count() == 0) return r;
    BitRaster out(r.width, r.height);
    const int cx = k.width / 2, cy = k.height / 2;
    // Visits just the anchors where the whole kernel box fits inside the raster; the others stay
    // clear. With 7 columns and a kernel 3 wide, x runs from 1 to 5.
    for (int y = cy; y <= r.height - k.height + cy; ++y)
        for (int x = cx; x <= r.width - k.width + cx; ++x) {
            // The cell itself must be set, even if the kernel's own anchor cell is clear.
            bool ok = r.get(x, y);
            for (int ky = 0; ky < k.height && ok; ++ky)
                for (int kx = 0; kx < k.width && ok; ++kx)
                    if (k.get(kx, ky)) ok = r.get(x + kx - cx, y + ky - cy);
            out.set(x, y, ok);
        }
    return out;
}

TEST(BitRaster, LayoutAndBounds) {
    BitRaster r(3, 3);
    // Cells are packed row after row without padding, lowest bit first, so 9 cells need 2 bytes.
    // Cell (2, 2) has index 2 * 3 + 2 = 8, bit 0 of byte 1, and cell (0, 1) has index 3, which is
    // 0x08 in byte 0.
    EXPECT_EQ(r.bits.size(), 2u);
    r.set(2, 2, true);
    EXPECT_EQ(r.bits[1], 0x01);
    r.set(0, 1, true);
    EXPECT_EQ(r.bits[0], 0x08);
    EXPECT_FALSE(r.get(-1, 0));
    EXPECT_FALSE(r.get(3, 0));
    r.set(-1, 0, true);
    // Without a bounds check, index 1 * 3 + 3 = 6 would set cell (0, 2) instead.
    r.set(3, 1, true);
    r.set(0, 3, true);
    EXPECT_EQ(r.count(), 2);
    EXPECT_TRUE(BitRaster(0, 5).bits.empty());
    EXPECT_EQ(BitRaster(-4, 5).width, 0);
    EXPECT_THROW(BitRaster(1 << 20, 1 << 20), std::length_error);
    // The cell count, 2^32 - 2, does not fit in 32 signed bits, so the size check must not
    // overflow on the product.
    EXPECT_THROW(BitRaster(std::numeric_limits<std::int32_t>::max(), 2), std::length_error);
}

TEST(BitRaster, FillSquareSamplesColumnsAtIntegersRowsAtCentres) {
    BitRaster r(6, 6);
    r.fill_polygon(Polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), {0, 0}, 1.0);
    // Column 4 is sampled at x = 4, on the square's edge, and counts as inside. Row 3 is sampled
    // at y = 3.5 and is inside, while row 4 at 4.5 is not, which gives 5 columns but 4 rows.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(r.get(x, y), x <= 4 && y <= 3) << x << "," << y;

    // A hole is cut out; rings far outside or with NaN fill nothing and do not crash.
    BitRaster h(10, 10);
    h.fill_polygon(Polygon({{0, 0}, {9, 0}, {9, 9}, {0, 9}}, {{{3, 3}, {3, 6}, {6, 6}, {6, 3}}}),
                   {0, 0}, 1.0);
    EXPECT_FALSE(h.get(4, 4));
    EXPECT_TRUE(h.get(1, 4));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    BitRaster n(10, 10);
    n.fill_ring({{0, 0}, {nan, 0}, {5, 5}}, {0, 0}, 1.0, true);
    n.fill_ring({{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}}, {0, 0}, 1.0, true);
    n.fill_ring({{0, 0}, {5, 0}, {5, 5}}, {0, 0}, 0.0, true);
    n.fill_ring({{0, 0}, {5, 0}}, {0, 0}, 1.0, true);
    EXPECT_GT(n.count(), 0);  // the huge triangle covers part of the raster, clipped
    // The NaN ring again on its own raster, because the huge triangle in n hides whether it filled
    // anything.
    BitRaster m(10, 10);
    m.fill_ring({{0, 0}, {nan, 0}, {5, 5}}, {0, 0}, 1.0, true);
    EXPECT_EQ(m.count(), 0);
}

TEST(BitRaster, DilateAndErodeExamples) {
    BitRaster full3(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) full3.set(x, y, true);

    BitRaster d(7, 7);
    d.set(3, 3, true);
    d.set(0, 6, true);
    d.dilate(full3);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool centre = x >= 2 && x <= 4 && y >= 2 && y <= 4;
            // The stamp around (0, 6) covers x from -1 to 1 and y from 5 to 7, clipped to the
            // raster.
            const bool corner = x <= 1 && y >= 5;
            EXPECT_EQ(d.get(x, y), centre || corner) << x << "," << y;
        }

    BitRaster e(7, 7);
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x) e.set(x, y, true);
    BitRaster e2 = e;
    e.erode(full3);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(e.get(x, y), x >= 2 && x <= 4 && y >= 2 && y <= 4) << x << "," << y;

    const BitRaster none(3, 3);
    // An empty kernel acts differently in the two operations: erode keeps all 25 cells, dilate
    // clears them.
    e2.erode(none);
    EXPECT_EQ(e2.count(), 25);
    e2.dilate(none);
    EXPECT_EQ(e2.count(), 0);
}

TEST(BitRaster, DilateAndErodeAgreeWithCellByCellDefinitions) {
    std::mt19937 rng(42);
    // Kernels may be even-sized or larger than the raster, the cases in which the anchor and the
    // edge limits matter most.
    std::uniform_int_distribution<int> size(1, 40), ksize(1, 9);
    for (int iter = 0; iter < 150; ++iter) {
        const int w = size(rng), h = size(rng);
        const BitRaster r = random_raster(rng, w, h, iter % 2 ? 0.3 : 0.8);
        const BitRaster k = random_raster(rng, ksize(rng), ksize(rng), iter % 3 ? 0.6 : 0.95);
        BitRaster d = r;
        d.dilate(k);
        // Comparing the raw bytes also catches stray bits set after the last cell.
        EXPECT_EQ(d.bits, naive_dilate(r, k).bits) << iter;
        BitRaster e = r;
        e.erode(k);
        EXPECT_EQ(e.bits, naive_erode(r, k).bits) << iter;
    }
}

TEST(TraceRasterContours, SingleCellDiagonalCellsAndHoles) {
    BitRaster one(5, 5);
    one.set(2, 3, true);
    auto c = trace_raster_contours(one, {0, 0}, 1.0);
    ASSERT_EQ(c.size(), 1u);
    // Contour points lie halfway between a set sample and its clear neighbour. Exact equality also
    // pins the starting point and the counter-clockwise order.
    const std::vector<Vec2> diamond{{2, 2.5}, {2.5, 3}, {2, 3.5}, {1.5, 3}};
    EXPECT_EQ(c[0], diamond);
    // World mapping: origin + cell size * point.
    auto w = trace_raster_contours(one, {10, 20}, 2.0);
    // The first point (2, 2.5) maps to (10 + 2 * 2, 20 + 2 * 2.5).
    EXPECT_EQ(w[0][0], (Vec2{14, 25}));

    BitRaster diag(4, 4);
    diag.set(1, 1, true);
    diag.set(2, 2, true);
    // Cells that touch only at a corner stay two separate regions.
    EXPECT_EQ(trace_raster_contours(diag, {0, 0}, 1.0).size(), 2u);

    BitRaster ring(7, 7);
    for (int y = 1; y <= 5; ++y)
        for (int x = 1; x <= 5; ++x) ring.set(x, y, !(x == 3 && y == 3));
    auto rc = trace_raster_contours(ring, {0, 0}, 1.0);
    ASSERT_EQ(rc.size(), 2u);
    // Outer contours run counter-clockwise and holes clockwise, so the sign of the area tells them
    // apart. raster_to_polygons below returns the hole as a polygon of its own with positive area.
    EXPECT_GT(ring_signed_area(rc[0]), 0.0);
    EXPECT_LT(ring_signed_area(rc[1]), 0.0);
    auto polys = raster_to_polygons(ring, {0, 0}, 1.0, 0.01);
    ASSERT_EQ(polys.size(), 2u);
    EXPECT_GT(polys[0].signed_area(), 0.0);
    EXPECT_GT(polys[1].signed_area(), 0.0);
    // Straight and 45-degree runs collapse to their ends: the outer contour becomes an
    // octagon, the hole's diamond stays a diamond.
    EXPECT_EQ(polys[0].outer.size(), 8u);
    EXPECT_EQ(polys[1].outer.size(), 4u);

    // A region touching the border is traced once; thin rasters give nothing.
    BitRaster border(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) border.set(x, y, true);
    EXPECT_EQ(trace_raster_contours(border, {0, 0}, 1.0).size(), 1u);
    BitRaster thin(1, 5);
    thin.set(0, 2, true);
    EXPECT_TRUE(trace_raster_contours(thin, {0, 0}, 1.0).empty());
    EXPECT_TRUE(trace_raster_contours(BitRaster(5, 5), {0, 0}, 1.0).empty());
}

TEST(TraceRasterContours, RandomRastersGiveClosedContoursAroundEveryCell) {
    std::mt19937 rng(8);
    for (int iter = 0; iter < 40; ++iter) {
        // Widths run from 2 to 18 and heights from 2 to 14; a raster one cell wide would give no
        // contours to compare.
        const BitRaster r = random_raster(rng, 2 + iter % 17, 2 + iter % 13, 0.5);
        auto contours = trace_raster_contours(r, {0, 0}, 1.0);
        // Contours are closed chains of steps of at most one cell, and counting them with their
        // orientation (outer +1, hole -1) around each sample gives exactly its cell value.
        for (const auto& c : contours) {
            // The modulo includes the step from the last point back to the first, which shows that
            // the chain is closed.
            for (std::size_t i = 0; i < c.size(); ++i) {
                EXPECT_LE((c[(i + 1) % c.size()] - c[i]).length(), 1.0 + 1e-12);
            }
        }
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                int winding = 0;
                for (const auto& c : contours) {
                    // The small offset keeps the point off the heights of the contour vertices,
                    // where a crossing test is ambiguous, and still well within the half cell
                    // around the sample.
                    if (point_in_ring({x + 0.01, y + 0.013}, c.data(), c.size())) {
                        // An island inside a hole adds up to 1 - 1 + 1 = 1, and a point in the
                        // hole to 1 - 1 = 0.
                        winding += ring_signed_area(c) > 0 ? 1 : -1;
                    }
                }
                EXPECT_EQ(winding, r.get(x, y) ? 1 : 0) << iter << ": " << x << "," << y;
            }
    }
}

TEST(SimplifyRing, DropsCollinearVertices) {
    const std::vector<Vec2> ring{{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}};
    const std::vector<Vec2> expected{{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    EXPECT_EQ(simplify_ring(ring, 0.01), expected);
    const std::vector<Vec2> line{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
    // Dropping the inner points would leave two, which is no ring, so the input must come back
    // unchanged.
    EXPECT_EQ(simplify_ring(line, 0.01), line);
    const std::vector<Vec2> two{{0, 0}, {1, 0}};
    EXPECT_EQ(simplify_ring(two, 0.01), two);
}

}  // namespace
}  // namespace tarsk
