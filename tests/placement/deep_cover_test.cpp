// The deep-cover raster of the bottom-left search: every marked cell, grown by the probe disc,
// lies inside the material it was marked for, and every core point of a shape is at least the
// probe radius inside that shape; so a core point in a marked cell always proves a collision.
#include "tarsk/placement/deep_cover.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "support/placement_shapes.hpp"
#include "tarsk/placement/blf_placer.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/polybool.hpp"
#include "tarsk/primitives.hpp"

namespace {

using namespace tarsk;
using namespace tarsk::placement;
using tarsk::placement::testing::rect;
using tarsk::placement::testing::star;

double area_outside(const Polygon& piece, const Polygon& material) {
    const auto diff = polybool::difference(piece, material);
    if (!diff.is_ok()) return HUGE_VAL;
    double a = 0.0;
    for (const Polygon& p : diff.value()) a += std::fabs(p.area());
    return a;
}

TEST(DeepCoverTest, MarkedCellsAndCorePointsLieDeepInsideTheirShapes) {
    std::mt19937 rng(20261217);
    std::uniform_real_distribution<double> pos(20.0, 80.0);
    std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
    int marked = 0, cores = 0;
    for (std::uint32_t trial = 0; trial < 24; ++trial) {
        DeepCover cover;
        // Cells of 1 mm over a 100 mm square: fine enough to mark narrow arms too.
        cover.init({0.0, 0.0, 100.0, 100.0});
        ASSERT_TRUE(cover.active());
        Polygon shape = star(trial, 5 + static_cast<int>(trial % 30), 4.0, 18.0)
                            .rotated(turn(rng))
                            .translated({pos(rng), pos(rng)});
        if (trial % 4 == 0)
            shape.add_hole(
                rect(shape.centroid().x - 1.5, shape.centroid().y - 1.5, 3.0, 3.0).outer);
        std::vector<const std::vector<Vec2>*> rings{&shape.outer};
        for (const auto& h : shape.holes) rings.push_back(&h);
        std::vector<CoverRun> runs;
        cover.rasterize(rings, runs);
        cover.mark(runs);
        const double c = cover.cell();
        for (const CoverRun& r : runs) {
            // Only every third cell is measured exactly (the Boolean is the slow part).
            for (std::uint32_t k = r.c0; k < r.c1; k += 3) {
                const Polygon grown = rect(k * c - kDeepProbe, r.row * c - kDeepProbe,
                                           c + 2 * kDeepProbe, c + 2 * kDeepProbe);
                EXPECT_LE(area_outside(grown, shape), 1e-9)
                    << "trial " << trial << " row " << r.row << " cell " << k;
                ++marked;
                // The lookup agrees: the cell's centre is covered, and its clear cell lies at or
                // beyond the run's end.
                double clear_x = 0.0;
                EXPECT_TRUE(cover.covered({(k + 0.5) * c, (r.row + 0.5) * c}, clear_x));
                EXPECT_GE(clear_x, r.c1 * c - 1e-9);
            }
        }
        for (const Vec2& p : core_points(shape.outer, shape.holes, shape.bbox(), 24)) {
            ++cores;
            EXPECT_TRUE(point_in_ring(p, shape.outer.data(), shape.outer.size()));
            EXPECT_GE(ring_distance_sq(p, shape.outer.data(), shape.outer.size()),
                      kDeepProbe * kDeepProbe);
            for (const auto& h : shape.holes) {
                EXPECT_FALSE(point_in_ring(p, h.data(), h.size()));
                EXPECT_GE(ring_distance_sq(p, h.data(), h.size()), kDeepProbe * kDeepProbe);
            }
        }
        // Cleared, nothing is covered any more.
        cover.clear();
        double clear_x = 0.0;
        for (const CoverRun& r : runs) {
            EXPECT_FALSE(cover.covered({(r.c0 + 0.5) * c, (r.row + 0.5) * c}, clear_x));
        }
    }
    // The raster marks a good share of such shapes, so the checks above mean something.
    EXPECT_GT(marked, 500);
    EXPECT_GT(cores, 200);
    // A disc of the probe radius holds more than the overlap limit.
    EXPECT_GT(3.14159 * kDeepProbe * kDeepProbe, kOverlapLimit);
}

TEST(DeepCoverTest, ShapeCellsMovedByWholeCellsMarkOnlyCellsOfThePlacedShape) {
    // A shape's own cells, made once per phase and moved to where it is stored, mark a subset of
    // the cells rasterizing the stored shape marks, at every sub-cell phase of the offset; the
    // runs kept for one raster cell are made again for a raster of another cell.
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<double> pos(10.0, 70.0);
    std::uniform_real_distribution<double> turn(0.0, 6.283185307179586);
    std::size_t moved_cells = 0, direct_cells = 0;
    for (std::uint32_t trial = 0; trial < 12; ++trial) {
        Polygon own =
            star(trial * 5 + 2, 6 + static_cast<int>(trial % 20), 5.0, 17.0).rotated(turn(rng));
        if (trial % 3 == 0)
            own.add_hole(rect(own.centroid().x - 2.0, own.centroid().y - 2.0, 4.0, 4.0).outer);
        const BBox own_box = own.bbox();
        ShapeCover cached;
        // The second raster has another cell size: the cached runs must not carry over.
        for (const double side : {100.0, 260.0}) {
            DeepCover cover;
            cover.init({0.0, 0.0, side, side});
            ASSERT_TRUE(cover.active());
            for (int k = 0; k < 20; ++k) {
                const Vec2 offset{pos(rng), pos(rng)};
                std::vector<CoverRun> moved;
                cover.place_shape(own, own_box, cached, offset, moved);
                EXPECT_EQ(cached.cell, cover.cell());
                const Polygon placed = own.translated(offset);
                std::vector<const std::vector<Vec2>*> rings{&placed.outer};
                for (const auto& h : placed.holes) rings.push_back(&h);
                std::vector<CoverRun> direct;
                cover.rasterize(rings, direct);
                std::set<std::pair<std::uint32_t, std::uint32_t>> deep;
                for (const CoverRun& r : direct) {
                    for (std::uint32_t c = r.c0; c < r.c1; ++c) deep.insert({r.row, c});
                }
                direct_cells += deep.size();
                for (const CoverRun& r : moved) {
                    for (std::uint32_t c = r.c0; c < r.c1; ++c) {
                        EXPECT_TRUE(deep.count({r.row, c}) != 0)
                            << "trial " << trial << " offset " << offset.x << "," << offset.y
                            << " row " << r.row << " cell " << c;
                        ++moved_cells;
                    }
                }
            }
        }
    }
    // Moved cells lose at most an eighth of a cell along the boundary: most cells stay marked.
    EXPECT_GT(moved_cells, direct_cells * 7 / 10);
}

TEST(DeepCoverTest, UnusableAreasMarkNothing) {
    for (const BBox& area : {BBox{}, BBox{0, 0, 0, 10}, BBox{0, 0, NAN, 10}}) {
        DeepCover cover;
        cover.init(area);
        EXPECT_FALSE(cover.active());
        const Polygon shape = rect(0, 0, 10, 10);
        std::vector<const std::vector<Vec2>*> rings{&shape.outer};
        std::vector<CoverRun> runs;
        cover.rasterize(rings, runs);
        EXPECT_TRUE(runs.empty());
        double clear_x = 0.0;
        EXPECT_FALSE(cover.covered({5, 5}, clear_x));
    }
}

TEST(DeepCoverTest, PassesThatSkipCoveredPositionsStayCleanByTheRule) {
    // Non-convex parts, two angles, a sheet that fills up: the search skips most positions on
    // the raster's proof, and what it places still collides with nothing by the exact rule.
    std::vector<Polygon> parts;
    for (std::uint32_t k = 0; k < 5; ++k) parts.push_back(star(k * 13 + 1, 7 + 3 * k, 3.0, 9.0));
    const std::vector<double> angles{0.0, 3.141592653589793};
    std::vector<std::vector<Polygon>> table(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (double a : angles) table[p].push_back(parts[p].rotated_about(parts[p].centroid(), a));
    }
    std::vector<InstanceRef> instances;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        for (std::uint32_t c = 0; c < 8; ++c) instances.push_back({p, c});
    }
    std::vector<std::uint32_t> order(instances.size());
    std::vector<std::uint64_t> rotations(instances.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) {
        order[k] = (k * 17) % static_cast<std::uint32_t>(order.size());
        rotations[k] = k % 2;
    }
    BLFPlacer placer;
    BLFPlacerConfig cfg;
    cfg.min_step = 0.5;
    placer.configure(parts, instances, table, {0, 0, 70, 200}, cfg, nullptr);
    const auto result = placer.place_order(order, rotations, angles);
    ASSERT_GT(result.placements.size(), 30u);
    std::vector<Polygon> placed;
    for (const auto& pl : result.placements) placed.push_back(pl.placed_polygon(parts[pl.part_id]));
    for (std::size_t i = 0; i < placed.size(); ++i) {
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            if (!placed[i].bbox().intersects(placed[j].bbox())) continue;
            EXPECT_LE(common_area(placed[i], placed[j]), kOverlapLimit) << i << " " << j;
        }
    }
}

TEST(DeepCoverTest, SkipsOverCoveredRunsLandWhereThePlainScanLands) {
    // The raster only spares tests: a search that skips along covered cells (of one core point
    // after another) finds the very position the plain scan, which asks the collision rule at
    // every position, finds. Non-convex parts on a half-filled sheet, every part at both angles.
    std::vector<Polygon> parts;
    for (std::uint32_t k = 0; k < 4; ++k) parts.push_back(star(k * 7 + 3, 6 + 2 * k, 4.0, 11.0));
    parts.push_back(rect(0, 0, 9, 23));
    const std::vector<double> angles{0.0, 3.141592653589793};
    std::vector<std::vector<Polygon>> table(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
        for (double a : angles) table[p].push_back(parts[p].rotated_about(parts[p].centroid(), a));
    }
    std::vector<InstanceRef> instances;
    for (std::uint32_t p = 0; p < parts.size(); ++p) {
        for (std::uint32_t c = 0; c < 6; ++c) instances.push_back({p, c});
    }
    BLFPlacer placer;
    BLFPlacerConfig cfg;
    cfg.min_step = 0.5;
    placer.configure(parts, instances, table, {0, 0, 90, 160}, cfg, nullptr);
    std::size_t searched = 0;
    for (std::uint32_t k = 0; k < instances.size(); ++k) {
        const std::uint32_t p = instances[(k * 11) % instances.size()].part;
        const std::uint64_t r = k % 2;
        const BLFPlacer::BestPlacement best = placer.find_best_placement(p, {r}, angles);
        const Polygon& shape = table[p][r];
        const BLFPlacer::PositionResult plain = placer.find_position(
            shape, shape.bbox(), shape.is_convex(), false, polybool::to_clipper_paths(shape));
        ASSERT_EQ(best.found, plain.found) << k;
        if (!best.found) continue;
        EXPECT_EQ(best.position.x, plain.position.x) << k;
        EXPECT_EQ(best.position.y, plain.position.y) << k;
        ++searched;
        records::Placement placed;
        placer.commit_placement(p, k, best.position, r, angles, placed);
    }
    EXPECT_GT(searched, 20u);
}

}  // namespace
