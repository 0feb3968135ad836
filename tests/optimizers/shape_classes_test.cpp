#include "tarsk/optimizers/shape_classes.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "tarsk/optimizers/rotated_shapes.hpp"
#include "tarsk/optimizers/tabu_search.hpp"

namespace tarsk::optimizers {
namespace {

Polygon box_ring(double x, double y, double w, double h) {
    return Polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

TEST(ShapeClasses, OutlinesThatAreOneShapeMovedShareAClass) {
    const double pi = std::numbers::pi;
    Polygon holed = box_ring(0, 0, 40, 20);
    holed.holes.push_back({{10, 5}, {10, 15}, {30, 15}, {30, 5}});
    const std::vector<Polygon> parts{
        box_ring(0, 0, 40, 20),                                             // 0: a rectangle
        box_ring(100, 50, 40, 20),                                          // 1: the same, moved
        Polygon({{0, 0}, {30, 0}, {30, 10}, {10, 10}, {10, 30}, {0, 30}}),  // 2: an L
        box_ring(0, 0, 30, 30),                                             // 3: a square
        holed,                                                              // 4: with a hole
        Polygon({{40, 20}, {0, 20}, {0, 0}, {40, 0}}),  // 5: part 0 from another vertex
    };
    const auto classes =
        congruent_shape_classes(prepare_rotated_shapes(parts, {0.0, pi / 2, pi, 3 * pi / 2}));
    ASSERT_EQ(classes.size(), parts.size());
    const auto& rect = classes[0];
    // A rectangle turned half way round is itself; a quarter turn is another shape.
    EXPECT_EQ(rect[0], rect[2]);
    EXPECT_EQ(rect[1], rect[3]);
    EXPECT_NE(rect[0], rect[1]);
    EXPECT_EQ(classes[1], rect);
    EXPECT_EQ(classes[5], rect);
    // The L is four shapes, none of them a rectangle's.
    const auto& l = classes[2];
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_NE(l[r], rect[0]);
        EXPECT_NE(l[r], rect[1]);
        for (std::size_t s = r + 1; s < 4; ++s) EXPECT_NE(l[r], l[s]) << r << " " << s;
    }
    // Every turn of the square is the square.
    for (std::size_t r = 1; r < 4; ++r) EXPECT_EQ(classes[3][r], classes[3][0]);
    EXPECT_NE(classes[3][0], rect[0]);
    // A holed shape is only ever itself.
    for (std::size_t r = 0; r < 4; ++r) {
        EXPECT_NE(classes[4][r], rect[0]);
        EXPECT_NE(classes[4][r], rect[1]);
        for (std::size_t s = r + 1; s < 4; ++s) EXPECT_NE(classes[4][r], classes[4][s]);
    }

    // Per order position, the class of the instance's part at the instance's rotation.
    const std::vector<placement::InstanceRef> instances{{0, 0}, {2, 0}, {1, 0}};
    std::vector<std::uint32_t> seq;
    order_classes({2, 0, 1}, {1, 2, 0}, instances, classes, seq);
    EXPECT_EQ(seq, (std::vector<std::uint32_t>{rect[0], rect[1], l[2]}));
}

TabuSearchConfig copies_config(std::uint64_t iterations) {
    TabuSearchConfig c;
    c.seed = 21;
    c.max_iterations = iterations;
    c.neighborhood_size = 8;
    c.spacing = 0.0;
    c.target_utilization = 2.0;
    c.stagnation_limit = 1u << 30;
    c.diversification = false;
    return c;
}

// Copies of one part at 0 and 180 degrees: every order decodes to the same layout, so only the
// start is decoded. With a second part in four slots, an iteration holds at most the three
// other layouts.
TEST(ShapeClasses, TabuSearchDecodesEachDistinctNeighbourOnce) {
    const double pi = std::numbers::pi;
    const Polygon sheet = box_ring(0, 0, 200, 100);
    {
        TabuSearchOptimizer opt(copies_config(5));
        const TabuSearchResult r = opt.optimize({box_ring(0, 0, 40, 20)}, {6}, {0.0, pi}, sheet);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.iterations, 5u);
        EXPECT_EQ(r.moves, 0u);
        EXPECT_EQ(opt.frame().decodes, 1u);
        EXPECT_EQ(r.sheet.placements.size(), 6u);
    }
    {
        TabuSearchOptimizer opt(copies_config(6));
        const TabuSearchResult r = opt.optimize({box_ring(0, 0, 40, 20), box_ring(0, 0, 30, 30)},
                                                {3, 1}, {0.0, pi}, sheet);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.iterations, 6u);
        EXPECT_GT(opt.frame().decodes, 1u);
        EXPECT_LE(opt.frame().decodes, 1u + 6u * 3u);
        EXPECT_EQ(r.sheet.placements.size(), 4u);
    }
}

}  // namespace
}  // namespace tarsk::optimizers
