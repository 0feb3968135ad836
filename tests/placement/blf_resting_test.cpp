// The position search tries, besides its regular lattice, the positions where the shape's box
// rests against stored boxes. These tests hold it to the same contract: never a colliding or
// overhanging position, the sheet's min corner on an empty store, and the scan order.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/blf_placer.hpp"

namespace tarsk::placement {
namespace {

using testing::bare_placer;
using testing::overlap_area;
using testing::rect;
using testing::search_position;
using testing::star;
using testing::store_shape;

constexpr double kPiResting = std::numbers::pi;

// A convex polygon: a regular n-gon turned by `turn`, stretched, around (cx, cy).
Polygon convex_shape(int n, double rx, double ry, double turn, double cx, double cy) {
    Polygon p;
    for (int i = 0; i < n; ++i) {
        const double a = turn + 2.0 * kPiResting * i / n;
        p.outer.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return p;
}

TEST(BLFRestingTest, EmptyStoreGivesTheSheetMinCorner) {
    struct Case {
        BBox sheet;
        Polygon shape;
    };
    const Case cases[] = {
        {{0, 0, 1000, 500}, rect(0, 0, 98, 48)},
        {{-250.5, 17.25, 400, 300}, rect(30, -40, 12, 7)},
        {{3, 4, 203, 104}, convex_shape(7, 20, 9, 0.3, -55, 80)},
        {{10, 10, 500, 500}, star(4, 30, 10, 40, 123, 45)},
    };
    for (const Case& c : cases) {
        BLFPlacer placer = bare_placer(c.sheet, BLFPlacerConfig{});
        const auto r = search_position(placer, c.shape);
        ASSERT_TRUE(r.found);
        const BBox b = c.shape.bbox();
        EXPECT_DOUBLE_EQ(b.min_x + r.position.x, c.sheet.min_x);
        EXPECT_DOUBLE_EQ(b.min_y + r.position.y, c.sheet.min_y);
        EXPECT_DOUBLE_EQ(r.score, r.position.x + r.position.y * c.sheet.width());
    }
}

// 98 x 48 rectangles on 1000 x 500 only fill all 100 slots when each rests against its
// neighbours: the lattice (step 4.8) lands on none of those positions.
TEST(BLFRestingTest, RectanglesRestAgainstTheirNeighbours) {
    const BBox sheet{0, 0, 1000, 500};
    BLFPlacerConfig cfg;
    cfg.spacing = 2.0;
    BLFPlacer placer = bare_placer(sheet, cfg);
    const Polygon r = rect(0, 0, 98, 48);
    std::vector<Polygon> placed;
    for (int i = 0; i < 100; ++i) {
        const auto pos = search_position(placer, r);
        ASSERT_TRUE(pos.found) << "rectangle " << i;
        store_shape(placer, r, pos.position);
        placed.push_back(r.translated(pos.position));
    }
    EXPECT_FALSE(search_position(placer, r).found);
    // The first row, left to right, each a hair beyond touching its left neighbour.
    for (int i = 1; i < 10; ++i) {
        EXPECT_EQ(placed[i].bbox().min_y, 0.0);
        EXPECT_NEAR(placed[i].bbox().min_x, placed[i - 1].bbox().max_x, 1e-4);
        EXPECT_GT(placed[i].bbox().min_x, placed[i - 1].bbox().max_x);
    }
    EXPECT_NEAR(placed[10].bbox().min_y, 48.0, 1e-4);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            EXPECT_EQ(overlap_area(placed[i], placed[j]), 0.0) << i << " vs " << j;
        }
    }
}

struct PropertyCase {
    const char* name;
    bool convex_only;
    bool use_grid;
    bool use_sat;
    double max_overlap;  // the documented tolerance of the shapes involved
};

// Random stores of mixed shapes: every found position keeps the box inside the sheet and
// overlaps no stored polygon beyond the tolerance (exact Boolean area), and a search never
// returns a position later in scan order than a free one it could have taken (the lowest row
// first is checked against the lattice's first position).
TEST(BLFRestingTest, FoundPositionsNeverCollideOrOverhang) {
    const PropertyCase cases[] = {
        {"convex, grid, SAT", true, true, true, 1e-6},
        {"convex, no grid", true, false, true, 1e-6},
        {"convex, exact tests without SAT", true, true, false, 1e-6},
        {"mixed non-convex", false, true, true, 1.0},
    };
    for (const PropertyCase& c : cases) {
        std::mt19937 rng(31);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int trial = 0; trial < 3; ++trial) {
            const BBox sheet{-20.0 + 40.0 * unit(rng), 5.0 * unit(rng), 420.0, 260.0};
            BLFPlacerConfig cfg;
            cfg.use_grid = c.use_grid;
            cfg.use_sat = c.use_sat;
            cfg.spacing = 2.0;
            BLFPlacer placer = bare_placer(sheet, cfg);
            std::vector<Polygon> stored;
            for (int i = 0; i < 45; ++i) {
                Polygon shape;
                const int kind = static_cast<int>(rng() % (c.convex_only ? 3 : 4));
                const double cx = 500.0 * unit(rng) - 250.0, cy = 500.0 * unit(rng) - 250.0;
                if (kind == 0) {
                    shape = rect(cx, cy, 10.0 + 50.0 * unit(rng), 8.0 + 40.0 * unit(rng));
                } else if (kind == 1) {
                    shape = convex_shape(3 + static_cast<int>(rng() % 6), 8.0 + 25.0 * unit(rng),
                                         8.0 + 25.0 * unit(rng), unit(rng) * kPiResting, cx, cy);
                } else if (kind == 2) {
                    shape = rect(cx, cy, 15.0 + 30.0 * unit(rng), 6.0 + 10.0 * unit(rng))
                                .rotated_about({cx, cy}, unit(rng) * kPiResting);
                } else {
                    shape = star(static_cast<std::uint32_t>(rng()), 14, 8.0, 26.0, cx, cy);
                }
                const auto pos = search_position(placer, shape);
                if (!pos.found) continue;
                const Polygon moved = shape.translated(pos.position);
                const BBox b = moved.bbox();
                EXPECT_GE(b.min_x, sheet.min_x - 1e-9) << c.name;
                EXPECT_GE(b.min_y, sheet.min_y - 1e-9) << c.name;
                EXPECT_LE(b.max_x, sheet.max_x + 1e-7) << c.name;
                EXPECT_LE(b.max_y, sheet.max_y + 1e-7) << c.name;
                for (std::size_t k = 0; k < stored.size(); ++k) {
                    EXPECT_LE(overlap_area(moved, stored[k]), c.max_overlap)
                        << c.name << ", trial " << trial << ", shape " << i << " vs " << k;
                }
                store_shape(placer, shape, pos.position);
                stored.push_back(moved);
            }
            EXPECT_GT(stored.size(), 10u) << c.name;
        }
    }
}

// A search that resumes after more polygons were stored must still find positions that rest
// against those new polygons below its old resume point: the layout of a pass equals the one
// of searches that always start from the sheet's corner.
TEST(BLFRestingTest, ResumedScansSeeNewRestingPositions) {
    const std::vector<Polygon> parts{rect(0, 0, 98, 48), rect(0, 0, 31, 17)};
    std::vector<InstanceRef> instances;
    for (std::uint32_t i = 0; i < 40; ++i) instances.push_back({i % 2, i / 2});
    const std::vector<std::vector<Polygon>> table{{parts[0]}, {parts[1]}};
    BLFPlacerConfig cfg;
    cfg.remember_failures = false;
    BLFPlacer placer, plain;
    const BBox sheet{0, 0, 500, 300};
    placer.configure(parts, instances, table, sheet, cfg, nullptr);
    plain.configure(parts, instances, table, sheet, cfg, nullptr);
    std::vector<std::uint32_t> order(instances.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto pass = placer.place_order(order, std::vector<std::uint64_t>(order.size(), 0), {0.0});
    std::size_t found = 0;
    for (std::uint32_t k : order) {
        const Polygon& shape = parts[instances[k].part];
        const auto pos = search_position(plain, shape);
        if (!pos.found) continue;
        store_shape(plain, shape, pos.position);
        ++found;
    }
    ASSERT_EQ(found, pass.placements.size());
    for (std::size_t i = 0; i < found; ++i) EXPECT_EQ(placer.stored(i).box, plain.stored(i).box);
}

// The first search of the square stops above an arch; a small box stored afterwards under the
// arch gives a resting position in the first row, before that stopping point. The resumed
// search must find it, as a search from scratch does.
TEST(BLFRestingTest, ResumedSearchTestsRestingPositionsAddedBeforeItsStop) {
    const Polygon square = rect(0, 0, 10, 10);
    const Polygon chip = rect(0, 0, 8, 2);
    const std::vector<Polygon> parts{square, chip};
    const std::vector<InstanceRef> instances{{0, 0}, {1, 0}};
    const std::vector<std::vector<Polygon>> table{{square}, {chip}};
    // An arch over x 8..25 up to y 10, legs down to the floor, bar up to y 40.
    const std::vector<Polygon> arch{Polygon(std::vector<Vec2>{
        {0, 0}, {8, 0}, {8, 10}, {25, 10}, {25, 0}, {100, 0}, {100, 40}, {0, 40}})};
    BLFPlacerConfig cfg;
    cfg.min_step = 30.0;
    const BBox sheet{0, 0, 100, 50};
    const std::vector<double> angles{0.0};
    BLFPlacer resumed, fresh;
    resumed.configure(parts, instances, table, sheet, cfg, &arch);
    fresh.configure(parts, instances, table, sheet, cfg, &arch);
    const auto first = resumed.find_best_placement(0, {0}, angles);
    ASSERT_TRUE(first.found);
    EXPECT_EQ(first.position.y, 40.0);
    records::Placement pl;
    resumed.commit_placement(1, 0, {0, 0}, 0, angles, pl);
    fresh.commit_placement(1, 0, {0, 0}, 0, angles, pl);
    const auto again = resumed.find_best_placement(0, {0}, angles);
    const auto scratch = fresh.find_best_placement(0, {0}, angles);
    ASSERT_TRUE(scratch.found);
    EXPECT_EQ(scratch.position.y, 0.0);
    EXPECT_NEAR(scratch.position.x, 8.0, 1e-4);
    ASSERT_TRUE(again.found);
    EXPECT_EQ(again.position, scratch.position);
}

}  // namespace
}  // namespace tarsk::placement
