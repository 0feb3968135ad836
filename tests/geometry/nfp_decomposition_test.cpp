/*
 * Tests the no-fit polygon built from convex pieces, together with the two steps it rests on: the
 * cached convex decomposition and the batched union of partial results. Shapes are chosen so that
 * areas and positions can be worked out by hand. The cache is shared by the whole process, so its
 * tests compare sizes or fill it to a given level instead of assuming that it starts empty.
 */
#include <gtest/gtest.h>

#include "support/nfp_fixtures.hpp"
#include "tarsk/nfp/convex_nfp.hpp"
#include "tarsk/nfp/decomposition_nfp.hpp"

using namespace tarsk;
using namespace tarsk::nfp;
using nfp_fixtures::rect;

TEST(DecompositionNfpTest, ConvexPairEqualsConvexOnly) {
    auto d = nfp_decomposition(rect(0, 0, 3, 2), rect(0, 0, 1, 1));
    auto c = nfp_convex_only(rect(0, 0, 3, 2), rect(0, 0, 1, 1));
    ASSERT_TRUE(d && c);
    // Compared without a tolerance, so coordinates, start vertex and order must all be the same.
    EXPECT_EQ(d.value().nfp.outer, c.value().nfp.outer);
}

TEST(DecompositionNfpTest, LShapeGivesOnePieceAndFrameGivesALoop) {
    auto l = nfp_decomposition(nfp_fixtures::ell(10, 10, 3), rect(0, 0, 2, 2));
    ASSERT_TRUE(l) << l.error_message();
    EXPECT_TRUE(l.value().holes.empty());
    EXPECT_TRUE(l.value().components.empty());
    // L (area 51) grown by the 2 x 2 square: outline (-2,-2)-(10,-2)-(10,3)-(3,3)-(3,10)-(-2,10).
    EXPECT_NEAR(l.value().nfp.area(), 12 * 5 + 5 * 7, 1e-6);

    Polygon frame = rect(0, 0, 10, 10);
    frame.add_hole({{2, 2}, {2, 8}, {8, 8}, {8, 2}});
    auto f = nfp_decomposition(frame, rect(0, 0, 2, 2));
    ASSERT_TRUE(f) << f.error_message();
    // The loop has to appear twice in the record: as a hole of the main polygon and in the
    // separate list of holes.
    ASSERT_EQ(f.value().nfp.holes.size(), 1u);
    ASSERT_EQ(f.value().holes.size(), 1u);
    // The opening is 6 wide and the square 2, so the free positions run from 2 to 6 on both axes,
    // 4 x 4 = 16. The absolute value keeps the check independent of the loop's winding.
    EXPECT_NEAR(std::fabs(ring_signed_area(f.value().holes[0].outer)), 16.0, 1e-6);
    EXPECT_FALSE(f.value().contains({4, 4}));
    EXPECT_TRUE(f.value().contains({1, 1}));
}

// The cache is keyed by a position-free hash; a part met at another position must still get
// pieces in its own coordinates, or every no-fit polygon built from them is shifted.
TEST(DecompositionNfpTest, CachedPiecesFollowThePolygonsPosition) {
    const Polygon a = nfp_fixtures::ell(7, 5, 2);
    const Polygon b = a.translated({100, -40});
    // A precondition: with different hashes the second lookup would be a miss, and the shift of
    // cached pieces would go untested.
    ASSERT_EQ(a.shape_hash(), b.shape_hash());
    auto pa = cached_convex_decomposition(a);
    const std::size_t size = decomposition_cache_size();
    auto pb = cached_convex_decomposition(b);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(decomposition_cache_size(), size);  // a hit, not a second entry
    // Pieces and their vertices must come back in the same order, which lets the loop compare them
    // index by index.
    ASSERT_EQ(pa.value().size(), pb.value().size());
    for (std::size_t i = 0; i < pa.value().size(); ++i) {
        const auto& ra = pa.value()[i].outer;
        const auto& rb = pb.value()[i].outer;
        ASSERT_EQ(ra.size(), rb.size());
        for (std::size_t k = 0; k < ra.size(); ++k) {
            EXPECT_NEAR(rb[k].x, ra[k].x + 100, 1e-9);
            EXPECT_NEAR(rb[k].y, ra[k].y - 40, 1e-9);
        }
    }
    // The same requirement seen from the result: moving the fixed part by 100 in x must move its
    // no-fit polygon by 100.
    auto na = nfp_decomposition(a, rect(0, 0, 1, 1));
    auto nb = nfp_decomposition(b, rect(0, 0, 1, 1));
    ASSERT_TRUE(na && nb);
    EXPECT_NEAR(nb.value().nfp.bbox().min_x, na.value().nfp.bbox().min_x + 100, 1e-6);
}

TEST(DecompositionNfpTest, CacheEvictsLeastRecentlyUsedInBlocks) {
    // Distinct convex shapes are cheap to decompose (they stay whole).
    double w = 1.0;
    // The width is captured by reference and grows with each call, so every rectangle is new to
    // this test. The filling loop below needs that, since repeated shapes would not raise the
    // cache size.
    auto next_shape = [&w]() {
        w += 0.001;
        return rect(0, 0, w, 1);
    };
    const Polygon kept = nfp_fixtures::ell(3, 3, 1);
    ASSERT_TRUE(cached_convex_decomposition(kept));
    while (decomposition_cache_size() < 1000)
        ASSERT_TRUE(cached_convex_decomposition(next_shape()));
    // Without this lookup the L would be among the oldest of the entries added here and would go
    // with the evicted block.
    ASSERT_TRUE(cached_convex_decomposition(kept));  // most recent now
    ASSERT_TRUE(cached_convex_decomposition(next_shape()));
    // The insertion into a full cache first drops a block of 100 entries: 1000 - 100 + 1 = 901.
    EXPECT_EQ(decomposition_cache_size(), 901u);
    ASSERT_TRUE(cached_convex_decomposition(kept));
    // If the L had been evicted, looking it up would have added it again and the size would be
    // 902.
    EXPECT_EQ(decomposition_cache_size(), 901u);  // still held
}

TEST(DecompositionNfpTest, MergeBatchUnitesIntoAccumulated) {
    std::vector<Polygon> batch{rect(0, 0, 2, 2), rect(1, 0, 3, 2)};
    std::vector<Polygon> acc;
    merge_nfp_batch(batch, acc, 1e-9);
    // The batch is emptied by the merge, so the caller can refill it at once.
    EXPECT_TRUE(batch.empty());
    ASSERT_EQ(acc.size(), 1u);
    // The first rectangle only shares the edge x = 3 with the 3 x 2 result so far and must still
    // join it, giving 4 x 2 = 8. The distant unit square stays separate, for a total of 9.
    batch = {rect(3, 0, 4, 2), rect(10, 10, 11, 11)};
    merge_nfp_batch(batch, acc, 1e-9);
    ASSERT_EQ(acc.size(), 2u);
    double total = 0;
    for (const auto& p : acc) total += p.area();
    EXPECT_NEAR(total, 9.0, 1e-9);
}
