// The position search slides what its scan found down and left into contact: the scan tries
// positions a step apart, so without the slide an irregular outline stops up to a step short of
// its neighbours. The slide must never give up a free position for a colliding one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/blf_placer.hpp"

namespace tarsk::placement {
namespace {

using testing::overlap_area;
using testing::search_position;
using testing::star;
using testing::store_shape;

BLFPlacer slide_placer(const BBox& sheet, bool slide) {
    BLFPlacerConfig cfg;
    cfg.slide_to_contact = slide;
    return testing::bare_placer(sheet, cfg);
}

Polygon triangle(Vec2 a, Vec2 b, Vec2 c) {
    Polygon p;
    p.outer = {a, b, c};
    return p;
}

// Two right triangles that make a 40 x 40 square: the second one's first free scan position is
// a whole step (4) from the first one's long edge, to its right on a wide sheet and above it
// on a sheet just as wide as the triangles. Slid, it ends within a fraction of a step.
TEST(BLFSlideTest, IrregularNeighboursCloseTheScanGap) {
    const Polygon lower = triangle({0, 0}, {40, 0}, {0, 40});
    const Polygon upper = triangle({40, 40}, {0, 40}, {40, 0});
    struct Case {
        const char* name;
        BBox sheet;
        bool along_x;  // the gap lies along x (else along y)
    };
    const Case cases[] = {
        {"wide sheet: slides left", {0, 0, 400, 200}, true},
        {"sheet as wide as the parts: slides down", {0, 0, 40, 200}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double gap[2] = {0.0, 0.0};
        for (int slide = 0; slide < 2; ++slide) {
            BLFPlacer placer = slide_placer(c.sheet, slide == 1);
            store_shape(placer, lower, {0, 0});
            const auto r = search_position(placer, upper);
            ASSERT_TRUE(r.found);
            gap[slide] = c.along_x ? r.position.x : r.position.y;
            EXPECT_NEAR(c.along_x ? r.position.y : r.position.x, 0.0, 1e-9);
            Polygon placed = upper;
            placed.translate(r.position);
            EXPECT_LE(overlap_area(lower, placed), 1e-6);
        }
        EXPECT_GE(gap[0], 1.0) << "the scan alone stops a step short";
        EXPECT_GT(gap[1], 0.0);
        EXPECT_LT(gap[1], 0.5) << "slid into contact";
    }
}

// Random irregular stores: the slid position is never further right or up than the scan's own,
// stays on the sheet and overlaps nothing stored.
TEST(BLFSlideTest, SlidPositionsAreFreeAndNeverWorse) {
    const BBox sheet{0, 0, 300, 1000};
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> radius(8.0, 35.0);
    for (std::uint32_t trial = 0; trial < 6; ++trial) {
        BLFPlacer with = slide_placer(sheet, true);
        BLFPlacer without = slide_placer(sheet, false);
        std::vector<Polygon> stored;
        for (std::uint32_t k = 0; k < 14; ++k) {
            const double r = radius(rng);
            const Polygon shape = star(trial * 100 + k, 9, r * 0.45, r);
            // Both placers hold the same store: the slid layout's parts.
            const auto a = search_position(with, shape);
            const auto b = search_position(without, shape);
            ASSERT_EQ(a.found, b.found);
            if (!a.found) continue;
            EXPECT_LE(a.position.y, b.position.y + 1e-9) << "trial " << trial << " part " << k;
            EXPECT_LE(a.position.x, b.position.x + 1e-9) << "trial " << trial << " part " << k;
            Polygon placed = shape;
            placed.translate(a.position);
            const BBox box = placed.bbox();
            EXPECT_GE(box.min_x, sheet.min_x - 1e-6);
            EXPECT_GE(box.min_y, sheet.min_y - 1e-6);
            EXPECT_LE(box.max_x, sheet.max_x + 1e-6);
            for (const Polygon& s : stored) EXPECT_LE(overlap_area(s, placed), 1e-3);
            store_shape(with, shape, a.position);
            store_shape(without, shape, a.position);
            stored.push_back(placed);
        }
    }
}

}  // namespace
}  // namespace tarsk::placement
