/*
 * Tests a tree of bounding boxes that returns the indices of the boxes meeting a query box. Boxes
 * are inserted one by one, and the tree's shape is checked through root() and check_invariants().
 * Query results are sorted and compared with a plain scan over the same boxes, because the tree
 * promises no order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tarsk/placement/box_tree.hpp"

namespace tarsk::placement {
namespace {

BBox box_at(double x, double y, double w, double h) { return BBox(x, y, x + w, y + h); }

// The reference answer comes out in ascending index order. Empty boxes are left out, as the tree
// never returns them either.
std::vector<std::uint32_t> brute_query(const std::vector<BBox>& boxes, const BBox& q) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i].is_empty() && boxes[i].intersects(q))
            out.push_back(static_cast<std::uint32_t>(i));
    }
    return out;
}

TEST(StrategyBoxTree, SeventeenthInsertSplitsTheRoot) {
    BoxTree tree;
    for (std::uint32_t i = 0; i < 16; ++i) tree.insert(i, box_at(i * 10.0, 0, 5, 5));
    ASSERT_NE(tree.root(), nullptr);
    EXPECT_TRUE(tree.root()->leaf);
    EXPECT_EQ(tree.root()->entries.size(), 16u);
    // Sixteen entries still fit in one leaf. The next insert turns the root into an inner node
    // over two leaves, while count() goes on counting boxes, not nodes.
    tree.insert(16, box_at(160, 0, 5, 5));
    EXPECT_FALSE(tree.root()->leaf);
    ASSERT_EQ(tree.root()->entries.size(), 2u);
    for (const auto& e : tree.root()->entries) {
        ASSERT_NE(e.child, nullptr);
        EXPECT_TRUE(e.child->leaf);
        EXPECT_GE(e.child->entries.size(), BoxTree::kMinEntries);
    }
    EXPECT_EQ(tree.count(), 17u);
    EXPECT_TRUE(tree.check_invariants());
}

TEST(StrategyBoxTree, TenThousandInsertsKeepInvariantsAndMatchBruteForce) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(0, 3000), size(1, 80);
    BoxTree tree;
    std::vector<BBox> boxes;
    for (std::uint32_t i = 0; i < 10000; ++i) {
        // C++ leaves the order of these random calls open, so the box is stored once and given to
        // both the list and the tree.
        const BBox b = box_at(pos(rng), pos(rng) * 0.5, size(rng), size(rng));
        boxes.push_back(b);
        tree.insert(i, b);
    }
    ASSERT_TRUE(tree.check_invariants());
    EXPECT_EQ(tree.count(), 10000u);
    for (int q = 0; q < 200; ++q) {
        const BBox query = box_at(pos(rng), pos(rng) * 0.5, size(rng) * 3, size(rng) * 3);
        std::vector<std::uint32_t> got;
        tree.query(query, got);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, brute_query(boxes, query)) << "query " << q;
    }
    std::vector<std::uint32_t> all;
    tree.query(box_at(-1, -1, 4000, 4000), all);
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 10000u);
    // The right size together with no neighbouring duplicates shows that each index came back
    // exactly once.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(StrategyBoxTree, TouchingBoxesAndEmptyBoxes) {
    BoxTree tree;
    std::vector<std::uint32_t> out;
    tree.query(box_at(0, 0, 1, 1), out);
    EXPECT_TRUE(out.empty());  // empty tree
    tree.insert(3, box_at(0, 0, 10, 10));
    tree.insert(4, BBox{});                 // empty box: never returned
    tree.query(box_at(10, 10, 5, 5), out);  // touches the corner only
    EXPECT_EQ(out, std::vector<std::uint32_t>{3});
    // Emptied by hand, so the next check does not rely on query() clearing old results.
    out.clear();
    tree.query(box_at(-1e9, -1e9, 2e9, 2e9), out);
    EXPECT_EQ(out, std::vector<std::uint32_t>{3});
}

TEST(StrategyBoxTree, InvariantsHoldThroughInnerSplitsOfClusteredBoxes) {
    // Identical and nested boxes give ties everywhere in the split; the tree stays sound.
    BoxTree tree;
    std::vector<BBox> boxes;
    for (std::uint32_t i = 0; i < 600; ++i) {
        // Every third box is the same 10 x 10 square, 200 in all. The others are unit boxes on a
        // grid of 50 columns and 12 rows, partly inside that square.
        const BBox b = (i % 3 == 0) ? box_at(0, 0, 10, 10) : box_at(i % 50, i / 50, 1, 1);
        boxes.push_back(b);
        tree.insert(i, b);
        // Checking during the build, at i = 0, 97, 194 and so on, catches a bad split that later
        // inserts might hide.
        if (i % 97 == 0) {
            ASSERT_TRUE(tree.check_invariants()) << i;
        }
    }
    EXPECT_TRUE(tree.check_invariants());
    std::vector<std::uint32_t> got;
    tree.query(box_at(5, 5, 1, 1), got);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, brute_query(boxes, box_at(5, 5, 1, 1)));
}

}  // namespace
}  // namespace tarsk::placement
