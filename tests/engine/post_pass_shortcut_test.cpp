// The post passes' work savers: the counting cover raster of the pass scene, the translation
// raster that refuses where a part cannot stand, and the slide's early end. They may only save
// work: every refusal is a collision by the exact rule, and the passes move every part exactly
// as the full search does.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "post/cover_raster.hpp"
#include "post/envelope_shrink.hpp"
#include "post/gap_relocation.hpp"
#include "post/post_pass_cache.hpp"
#include "post/post_pass_ops.hpp"
#include "post/post_pass_scene.hpp"
#include "support/post_pass_fixtures.hpp"
#include "tarsk/placement/deep_cover.hpp"
#include "tarsk/placement/layout.hpp"
#include "tarsk/primitives.hpp"

namespace {

using namespace tarsk::nestengine;

using namespace tarsk::records;
using post_pass_fixtures::place;
using post_pass_fixtures::rect;
using post_pass_fixtures::u_shape;
using tarsk::BBox;
using tarsk::Polygon;
using tarsk::Vec2;

Polygon spiky_blob(int n, double r, double spike, Vec2 c = {0, 0}) {
    std::vector<Vec2> ring;
    for (int k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * k / n;
        const double rr = k % 2 == 0 ? r : r * spike;
        ring.push_back({c.x + rr * std::cos(a), c.y + rr * std::sin(a)});
    }
    return Polygon(ring);
}

// Adds `count` outlines to `cover`, spiky blobs (radius `blob`) and w x h rectangles in turn, at
// positions drawn uniformly in [lo, hi) on both axes.
void scatter(detail::CoverRaster& cover, std::mt19937& rng, int count, double lo, double hi,
             double blob, double w, double h) {
    std::uniform_real_distribution<double> pos(lo, hi);
    for (int k = 0; k < count; ++k) {
        std::vector<detail::RasterRun> runs;
        const Vec2 at{pos(rng), pos(rng)};
        cover.runs_of(k % 2 == 0 ? spiky_blob(12, blob, 0.6, at) : rect(at.x, at.y, w, h), runs);
        cover.add(runs);
    }
}

// The first sheets of two solutions hold the same placements, exactly.
void expect_same_placements(const NestingSolution& fast, const NestingSolution& full) {
    ASSERT_EQ(fast.sheets.front().placements.size(), full.sheets.front().placements.size());
    for (std::size_t k = 0; k < full.sheets.front().placements.size(); ++k) {
        const Placement& a = fast.sheets.front().placements[k];
        const Placement& b = full.sheets.front().placements[k];
        EXPECT_EQ(a.position.x, b.position.x) << k;
        EXPECT_EQ(a.position.y, b.position.y) << k;
        EXPECT_EQ(a.rotation, b.rotation) << k;
    }
}

// Runs `pass(solution, cache)` on `fast` with the work savers and on `full` without them, each
// with a post-pass state of its own: both make the same moves and placements, and the fast
// layout stays valid. Returns the number of moves.
template <class Pass>
std::uint64_t expect_savers_change_nothing(NestingSolution& fast, NestingSolution& full,
                                           const PostPassInputs& in, Pass pass) {
    PostPassCache with_savers;
    PostPassCache full_search(false);
    const auto fast_stats = pass(fast, with_savers);
    const auto full_stats = pass(full, full_search);
    EXPECT_EQ(fast_stats.moves, full_stats.moves);
    expect_same_placements(fast, full);
    EXPECT_TRUE(post_pass_fixtures::layout_valid(fast, in));
    return full_stats.moves;
}

// Counting: a cell two outlines cover stays covered until both are taken off, and runs only
// mark cells whose grown square lies inside the material.
TEST(CoverRaster, CountsEachOutlineOnce) {
    detail::CoverRaster cover;
    cover.init(BBox(0, 0, 100, 100), 1.0);
    ASSERT_TRUE(cover.active());
    std::vector<detail::RasterRun> a, b;
    cover.runs_of(rect(10, 10, 40, 40), a);
    cover.runs_of(rect(30, 30, 40, 40), b);
    cover.add(a);
    cover.add(b);
    EXPECT_TRUE(cover.covered(Vec2{40.5, 40.5}));
    cover.remove(a);
    EXPECT_TRUE(cover.covered(Vec2{40.5, 40.5}));   // still inside b
    EXPECT_FALSE(cover.covered(Vec2{20.5, 20.5}));  // only a held it
    EXPECT_TRUE(cover.covered(Vec2{60.5, 60.5}));
    cover.remove(b);
    EXPECT_FALSE(cover.covered(Vec2{40.5, 40.5}));
    // Cells along the outline's edges are never marked: their grown square crosses the edge.
    cover.add(a);
    EXPECT_FALSE(cover.covered(Vec2{10.5, 20.5}));
    EXPECT_FALSE(cover.covered(Vec2{49.5, 20.5}));
    EXPECT_TRUE(cover.covered(Vec2{11.5, 20.5}));
    // Outside the raster nothing is covered.
    EXPECT_FALSE(cover.covered(Vec2{-5, 20}));
    EXPECT_EQ(cover.window(20, -200), 0u);
}

// Whether each cell of `cover` (and of a border one cell wide) is covered, row by row, for
// comparing two rasters of the same geometry cell by cell.
std::vector<bool> cells_of(const detail::CoverRaster& cover, std::int64_t cols, std::int64_t rows) {
    std::vector<bool> out;
    for (std::int64_t r = -1; r <= rows; ++r) {
        for (std::int64_t c = -1; c <= cols; ++c) out.push_back(cover.covered(c, r));
    }
    return out;
}

// Hiding an outline's runs shows exactly the raster of the other outlines, whatever number of
// them share a cell (none, one, two), across word boundaries; unhiding restores every cell.
TEST(CoverRaster, HiddenRunsShowTheOtherOutlinesCells) {
    const BBox area(0, 0, 200, 100);
    const std::vector<Polygon> outlines = {rect(10, 10, 120, 60), rect(60, 20, 100, 30),
                                           rect(100, 5, 40, 80), spiky_blob(18, 30, 0.6, {70, 50}),
                                           rect(150, 60, 45, 35)};
    detail::CoverRaster all;
    all.init(area, 1.0);
    ASSERT_TRUE(all.active());
    std::vector<std::vector<detail::RasterRun>> runs(outlines.size());
    for (std::size_t k = 0; k < outlines.size(); ++k) {
        all.runs_of(outlines[k], runs[k]);
        all.add(runs[k]);
    }
    const std::vector<bool> full = cells_of(all, 202, 102);
    for (std::size_t hidden = 0; hidden < outlines.size(); ++hidden) {
        SCOPED_TRACE(hidden);
        detail::CoverRaster others;
        others.init(area, 1.0);
        for (std::size_t k = 0; k < outlines.size(); ++k) {
            if (k != hidden) others.add(runs[k]);
        }
        all.hide(runs[hidden]);
        EXPECT_EQ(cells_of(all, 202, 102), cells_of(others, 202, 102));
        all.unhide(runs[hidden]);
        EXPECT_EQ(cells_of(all, 202, 102), full);
    }
    // Counting down to each level keeps the same answers as counting up to it.
    for (std::size_t k = outlines.size(); k-- > 0;) {
        all.remove(runs[k]);
        detail::CoverRaster fresh;
        fresh.init(area, 1.0);
        for (std::size_t j = 0; j < k; ++j) fresh.add(runs[j]);
        EXPECT_EQ(cells_of(all, 202, 102), cells_of(fresh, 202, 102)) << k;
    }
}

// Through a random run of moves (of the outline left out and of others), appends, shrinking
// lists and changes of the outline left out, the scene's cover without an outline always
// holds exactly the cells of the other outlines and the obstacles.
TEST(CoverRaster, SceneCoverFollowsEveryChange) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(10.0, 170.0), size(8.0, 40.0);
    std::uniform_int_distribution<int> op(0, 5);
    const Polygon frame = rect(0, 0, 200, 200);
    const Polygon obstacle = rect(95, 5, 10, 30);
    auto random_outline = [&](int k) {
        const Vec2 c{pos(rng), pos(rng)};
        return k % 2 == 0 ? spiky_blob(12 + 2 * (k % 5), size(rng), 0.6, c)
                          : rect(c.x - 10, c.y - 10, size(rng), size(rng));
    };
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<Polygon> placed;
        for (int k = 0; k < 8; ++k) placed.push_back(random_outline(k));
        PostPassCache cache;
        detail::PassScene scene(frame, {obstacle}, cache);
        scene.set_placed(placed);
        std::size_t skip = detail::kNoSkip;
        for (int step = 0; step < 50; ++step) {
            SCOPED_TRACE(step);
            const std::size_t n = scene.size();
            std::uniform_int_distribution<std::size_t> pick(0, n - 1);
            switch (op(rng)) {
                case 0:  // ask about another outline
                    skip = step % 7 == 0 ? detail::kNoSkip : pick(rng);
                    break;
                case 1:  // move the outline left out, as a slide does
                case 2:
                    if (skip < n) scene.replace(skip, random_outline(step));
                    break;
                case 3:  // move another one
                    scene.replace(pick(rng), random_outline(step));
                    break;
                case 4:  // a fill
                    scene.append(random_outline(step));
                    break;
                default: {  // a sweep's new list: some changed, maybe shorter
                    std::vector<Polygon> list;
                    const std::size_t keep = n > 4 && step % 3 == 0 ? n - 1 : n;
                    for (std::size_t k = 0; k < keep; ++k) {
                        list.push_back(k % 3 == 0 ? random_outline(step + static_cast<int>(k))
                                                  : scene.outline(k));
                    }
                    scene.set_placed(list);
                    if (skip != detail::kNoSkip && skip >= keep) skip = detail::kNoSkip;
                    break;
                }
            }
            const detail::CoverRaster& cover = scene.cover_without(skip);
            ASSERT_TRUE(cover.active());
            std::vector<detail::RasterRun> runs;
            cover.runs_of(obstacle, runs);
            for (std::size_t k = 0; k < scene.size(); ++k) {
                if (k != skip) cover.runs_of(scene.outline(k), runs);
            }
            // The same cells, read by run: every cell of `runs` is covered, and every covered
            // cell lies in one of them.
            const auto span = static_cast<std::int64_t>(200.0 / cover.cell()) + 2;
            std::vector<char> expected(static_cast<std::size_t>(span * span), 0);
            for (const detail::RasterRun& r : runs) {
                for (std::uint32_t c = r.c0; c < r.c1; ++c) {
                    if (r.row < span && c < span) expected[r.row * span + c] = 1;
                }
            }
            std::size_t mismatches = 0;
            for (std::int64_t r = 0; r < span; ++r) {
                for (std::int64_t c = 0; c < span; ++c) {
                    if (cover.covered(c, r) != (expected[r * span + c] != 0)) ++mismatches;
                }
            }
            ASSERT_EQ(mismatches, 0u);
        }
    }
}

// Outlines added and taken off in any order, overlapping, spanning word boundaries and the
// raster's edge: a cell is marked exactly while some outline added and not yet taken off
// counts it (checked against a plain count per cell).
TEST(CoverRaster, MarksFollowTheCountsOverAnyOrder) {
    detail::CoverRaster cover;
    cover.init(BBox(0, 0, 150, 90), 1.0);
    ASSERT_TRUE(cover.active());
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> pos(-20.0, 140.0), size(2.0, 90.0);
    std::vector<std::vector<detail::RasterRun>> shapes;
    for (int k = 0; k < 12; ++k) {
        const Vec2 c{pos(rng), pos(rng) * 0.6};
        const Polygon shape = k % 3 == 0 ? spiky_blob(12, size(rng) / 2, 0.7, c)
                                         : rect(c.x, c.y, size(rng), size(rng) / 3);
        cover.runs_of(shape, shapes.emplace_back());
    }
    // The raster holds one cell more than the area each way.
    constexpr std::int64_t kCols = 151, kRows = 91;
    std::vector<std::vector<int>> count(kRows, std::vector<int>(kCols, 0));
    auto apply = [&](const std::vector<detail::RasterRun>& runs, int d) {
        for (const detail::RasterRun& r : runs) {
            for (std::uint32_t c = r.c0; c < r.c1; ++c) count[r.row][c] += d;
        }
    };
    std::vector<int> in(shapes.size(), 0);
    int marked = 0;
    for (int step = 0; step < 60; ++step) {
        const std::size_t k = rng() % shapes.size();
        if (in[k] > 0 && rng() % 2 == 0) {
            cover.remove(shapes[k]);
            apply(shapes[k], -1);
            --in[k];
        } else {
            cover.add(shapes[k]);
            apply(shapes[k], 1);
            ++in[k];
        }
        for (std::int64_t row = 0; row < kRows + 2; ++row) {
            for (std::int64_t col = 0; col < kCols + 2; ++col) {
                if (row >= kRows || col >= kCols) {
                    ASSERT_FALSE(cover.covered(col, row));
                    continue;
                }
                const bool want = count[row][col] > 0;
                ASSERT_EQ(cover.covered(col, row), want) << step << " " << col << " " << row;
                marked += want ? 1 : 0;
            }
        }
    }
    EXPECT_GT(marked, 10000);
}

// Over random stars and blobs at random shifts, with one placed outline left out now and then:
// the scene's raster and the translation raster only refuse positions the exact rule refuses,
// and the answer with both probes equals the exact rule's.
TEST(CoverRaster, RefusalsAreCollisionsByTheExactRule) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> pos(20.0, 180.0);
    std::uniform_real_distribution<double> size(10.0, 35.0);
    const Polygon frame = rect(0, 0, 200, 200);
    int refused = 0, translation_refused = 0, free = 0;
    for (int round = 0; round < 8; ++round) {
        std::vector<Polygon> placed;
        for (int k = 0; k < 7; ++k) {
            const Vec2 c{pos(rng), pos(rng)};
            placed.push_back(k % 2 == 0 ? spiky_blob(14 + 2 * k, size(rng), 0.6, c)
                                        : post_pass_fixtures::rect(c.x, c.y, size(rng), 12));
        }
        PostPassCache cache;
        detail::PassScene scene(frame, {rect(95, 5, 10, 30)}, cache);
        scene.set_placed(placed);
        // Moving a placed outline and back keeps the counts right.
        scene.replace(2, placed[2].translated({3, 4}));
        scene.replace(2, placed[2]);
        const Polygon shape = round % 2 == 0 ? spiky_blob(16, size(rng), 0.4) : u_shape(40, 30, 6);
        const std::size_t skip = round % 3 == 0 ? detail::kNoSkip : static_cast<std::size_t>(round);
        const detail::ShapeProbes& probes = scene.raster_probes(0, round * 0.1, shape);
        detail::TranslationRaster raster;
        raster.build(scene.cover_without(skip), probes.lattice, BBox(0, 0, 200, 200), 0.0, 0.0, 1.0,
                     probes.block);
        ASSERT_TRUE(raster.built());
        for (int k = 0; k < 160; ++k) {
            const Vec2 shift{pos(rng), pos(rng)};
            const Polygon moved = shape.translated(shift);
            const bool exact = scene.collides(moved, skip);
            if (scene.raster_refuses(probes.core, shift, skip)) {
                ++refused;
                EXPECT_TRUE(exact) << round << " " << k;
            }
            if (raster.refused(shift)) {
                ++translation_refused;
                EXPECT_TRUE(exact) << round << " " << k;
            }
            EXPECT_EQ(scene.collides(moved, probes, shift, skip), exact) << round << " " << k;
            free += exact ? 0 : 1;
        }
    }
    EXPECT_GT(refused, 100);
    EXPECT_GT(translation_refused, 100);
    EXPECT_GT(free, 50);
}

// The lattice block of a shape: every point of it lies at least the core clearance inside the
// shape, and a raster built with it refuses exactly the translation cells where one of its
// points or of the lattice points lands in a counted cell (checked cell by cell).
TEST(TranslationRaster, BlockRefusesWhereOneOfItsPointsLandsOnTheCover) {
    std::mt19937 rng(11);
    detail::CoverRaster cover;
    cover.init(BBox(0, 0, 200, 200), 1.3);
    scatter(cover, rng, 9, 15.0, 185.0, 14, 22, 9);
    const std::vector<Polygon> shapes = {spiky_blob(16, 20, 0.5), u_shape(40, 30, 6),
                                         rect(0.3, 0.7, 25, 12),
                                         spiky_blob(10, 15, 0.8).rotated(0.3), rect(0, 0, 2, 2)};
    const double c2 = tarsk::placement::kCoreClearance * tarsk::placement::kCoreClearance;
    const double s = cover.cell();
    int blocks = 0;
    for (std::size_t n = 0; n < shapes.size(); ++n) {
        SCOPED_TRACE(n);
        const Polygon& shape = shapes[n];
        const detail::LatticeBlock block = detail::TranslationRaster::block(cover, shape);
        const auto lattice = detail::TranslationRaster::lattice(cover, shape, 12);
        std::vector<std::pair<std::int32_t, std::int32_t>> points = lattice;
        for (std::int32_t v = block.v0; v < block.v0 + block.h; ++v) {
            for (std::int32_t u = block.u0; u < block.u0 + block.w; ++u) {
                const Vec2 p{cover.origin().x + u * s, cover.origin().y + v * s};
                EXPECT_TRUE(tarsk::point_in_ring(p, shape.outer.data(), shape.outer.size()));
                EXPECT_GE(tarsk::ring_distance_sq(p, shape.outer.data(), shape.outer.size()), c2);
                points.emplace_back(u, v);
            }
        }
        if (block.empty()) continue;
        ++blocks;
        detail::TranslationRaster raster;
        const BBox domain(-30, -20, 190, 170);
        raster.build(cover, lattice, domain, 0.0, 0.0, 1.0, block);
        ASSERT_TRUE(raster.built());
        int refused = 0, allowed = 0;
        for (double ty = -20; ty <= 170; ty += s) {
            for (double tx = -30; tx <= 190; tx += s) {
                const auto p = static_cast<std::int64_t>(std::floor(tx / s));
                const auto q = static_cast<std::int64_t>(std::floor(ty / s));
                const Vec2 t{(static_cast<double>(p) + 0.5) * s,
                             (static_cast<double>(q) + 0.5) * s};
                bool hit = false;
                for (const auto& [u, v] : points) hit = hit || cover.covered(u + p, v + q);
                EXPECT_EQ(raster.refused(t), hit) << t.x << " " << t.y;
                (hit ? refused : allowed) += 1;
            }
        }
        EXPECT_GT(refused, 100);
        EXPECT_GT(allowed, 100);
    }
    EXPECT_GE(blocks, 3);  // every shape but the smallest square holds one
}

// The lowest shift of `a` along y (at x) from which it shares no area with `b`, found by
// bisection on the exact measure between -60 and 60.
double resting_y(const Polygon& a, const Polygon& b, double x, int steps) {
    double lo = -60.0, hi = 60.0;
    for (int i = 0; i < steps; ++i) {
        const double mid = (lo + hi) / 2;
        (tarsk::placement::common_area(a.translated({x, mid}), b) > 0.0 ? lo : hi) = mid;
    }
    return hi;
}

// The pieces' floating-point measure of the common area agrees with the exact measure on
// random pairs of stars, U shapes and rectangles, from apart through touching to deep overlap,
// so that a measure above kPieceProofArea is always a collision by the exact rule; a scene
// answers with it exactly as the exact rule does.
TEST(ShapePieces, CommonAreaAgreesWithTheExactMeasure) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> off(-30.0, 30.0), turn(0.0, 6.28);
    const std::vector<Polygon> shapes = {spiky_blob(14, 20, 0.5), u_shape(40, 30, 6),
                                         rect(0, 0, 25, 12), spiky_blob(9, 15, 0.75),
                                         u_shape(22, 30, 4).rotated(0.7)};
    int proofs = 0, touching = 0;
    for (int k = 0; k < 400; ++k) {
        const Polygon a = shapes[static_cast<std::size_t>(k) % shapes.size()].rotated(turn(rng));
        const Polygon b =
            shapes[static_cast<std::size_t>(k / 5) % shapes.size()].rotated(turn(rng));
        const detail::ShapePieces pa = detail::shape_pieces(a), pb = detail::shape_pieces(b);
        ASSERT_FALSE(pa.empty());
        ASSERT_FALSE(pb.empty());
        Vec2 shift{off(rng), off(rng)};
        if (k % 4 == 0) {
            // Rest a on b, then a hair past it.
            shift.y = resting_y(a, b, shift.x, 50) - (k % 8 == 0 ? 1e-4 : 0.0);
            ++touching;
        }
        const double exact = tarsk::placement::common_area(a.translated(shift), b);
        const double measured = detail::pieces_common_area(pa, shift, pb);
        // The exact measure rounds to its grid: a few 1e-5 mm^2 on these sizes.
        EXPECT_NEAR(measured, exact, 1e-4) << k;
        if (measured > detail::kPieceProofArea) {
            ++proofs;
            EXPECT_GT(exact, tarsk::placement::kOverlapLimit) << k;
        }
        // Early answer: any value above `enough` once the sum passes it.
        EXPECT_EQ(detail::pieces_common_area(pa, shift, pb, 1.0) > 1.0, measured > 1.0) << k;
    }
    EXPECT_GT(proofs, 100);
    EXPECT_GT(touching, 50);
}

// Pairs of convex pieces kept apart by an edge line (touching allowed) share no area: the proof
// holds only where the exact rule finds no collision, and it does hold for outlines touching
// along an edge, the case a slide meets at every step beside a neighbour.
TEST(ShapePieces, KeptApartOnlyWhereTheExactRuleFindsNoCollision) {
    using tarsk::placement::kOverlapLimit;
    struct Case {
        const char* name;
        Polygon a, b;
        Vec2 shift;
        int apart;  // 1: must be proven apart, 0: must not be, -1: either (rounding)
    };
    const Polygon u = u_shape(40, 30, 6);
    const Polygon tri({{0, 0}, {30, 0}, {0, 17}});
    const Polygon tri_b({{30, 0}, {30, 17}, {0, 17}});
    const std::vector<Case> cases = {
        {"edge to edge", rect(0, 0, 20, 10), rect(20, 3, 10, 10), {0, 0}, 1},
        {"corner to corner", rect(0, 0, 20, 10), rect(20, 10, 10, 10), {0, 0}, 1},
        {"peg between the walls", rect(0, 0, 28, 15), u, {6, 10}, 1},
        {"peg on the floor", rect(0, 0, 28, 15), u, {6, 6}, 1},
        {"peg into a wall", rect(0, 0, 28.02, 15), u, {5.99, 10}, 0},
        {"peg into the floor", rect(0, 0, 28, 15), u, {6, 5.9}, 0},
        {"apart by a hair", rect(0, 0, 28, 15), u, {6, 6.0001}, 1},
        {"slanted edges", tri, tri_b, {0, 0}, -1},
        {"slanted overlap", tri, tri_b, {0.01, 0.01}, 0},
        {"turned peg", rect(0, 0, 10, 10).rotated(0.3), u.rotated(0.3), {3, 8}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const detail::ShapePieces pa = detail::shape_pieces(c.a), pb = detail::shape_pieces(c.b);
        ASSERT_FALSE(pa.empty());
        ASSERT_FALSE(pb.empty());
        bool apart = false;
        const double area = detail::pieces_shared_area(pa, c.shift, pb, HUGE_VAL, apart);
        const double exact = tarsk::placement::common_area(c.a.translated(c.shift), c.b);
        if (c.apart >= 0) {
            EXPECT_EQ(apart, c.apart == 1);
        }
        if (apart) {
            EXPECT_EQ(area, 0.0);
            EXPECT_LE(exact, kOverlapLimit);
        } else {
            EXPECT_NEAR(area, exact, 1e-4);
        }
    }
    // Random pairs from apart through resting on each other to deep overlap.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> off(-30.0, 30.0), turn(0.0, 6.28);
    const std::vector<Polygon> shapes = {spiky_blob(14, 20, 0.5), u, rect(0, 0, 25, 12),
                                         spiky_blob(9, 15, 0.75), u_shape(22, 30, 4)};
    int apart_count = 0, resting = 0;
    for (int k = 0; k < 400; ++k) {
        // Half of them unturned, so that edges meet along a line exactly.
        const double ta = k % 2 == 0 ? 0.0 : turn(rng), tb = k % 2 == 0 ? 0.0 : turn(rng);
        const Polygon a = shapes[static_cast<std::size_t>(k) % shapes.size()].rotated(ta);
        const Polygon b = shapes[static_cast<std::size_t>(k / 5) % shapes.size()].rotated(tb);
        const detail::ShapePieces pa = detail::shape_pieces(a), pb = detail::shape_pieces(b);
        Vec2 shift{off(rng), off(rng)};
        if (k % 3 == 0) {
            shift.y = resting_y(a, b, shift.x, 60);
            ++resting;
        }
        bool apart = false;
        detail::pieces_shared_area(pa, shift, pb, HUGE_VAL, apart);
        if (apart) {
            ++apart_count;
            EXPECT_FALSE(tarsk::placement::polygons_collide(a.translated(shift), b)) << k;
        }
    }
    EXPECT_GT(apart_count, 50);
    EXPECT_GT(resting, 100);
}

// A part moved up and down beside neighbours it touches (a peg between the walls of a U, a
// block against a block) and through them: the scene's answers with every proof equal the
// exact rule's, and the touching positions need no exact test.
TEST(ShapePieces, SceneAnswersTouchingPositionsAsTheExactRule) {
    const Polygon frame = rect(0, 0, 200, 200);
    PostPassCache cache;
    detail::PassScene scene(frame, {}, cache);
    scene.set_placed({u_shape(40, 30, 6).translated({20, 20}), rect(100, 20, 30, 40),
                      rect(0, 0, 28, 15).translated({26, 60})});
    struct Line {
        Polygon shape;
        double x;  // the part's left edge, at every height
    };
    const std::vector<Line> lines = {
        {rect(0, 0, 28, 15), 26.0},     // between the U's walls, touching both
        {rect(0, 0, 20, 12), 80.0},     // against the block's left side
        {rect(0, 0, 20, 12), 130.0},    // against its right side
        {rect(0, 0, 28.5, 15), 25.75},  // a little wider than the U's slot
        // Wider by a hair: a sliver in each wall too thin for any proof, over the overlap limit
        // in the first case and within it in the second; the exact rule settles both.
        {rect(0, 0, 28.0004, 15), 25.9998},
        {rect(0, 0, 28.0002, 15), 25.9999},
    };
    int queries = 0, free = 0;
    const std::uint64_t exact_before = cache.exact_tests();
    std::uint64_t exact_rule_tests = 0;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        SCOPED_TRACE(l);
        const detail::ShapeProbes probes = detail::shape_probes(lines[l].shape);
        for (double y = 0.0; y <= 90.0; y += 0.375) {
            const Vec2 t{lines[l].x, y};
            const Polygon moved = lines[l].shape.translated(t);
            const std::uint64_t before = cache.exact_tests();
            const bool exact = scene.collides(moved, detail::kNoSkip);
            exact_rule_tests += cache.exact_tests() - before;
            EXPECT_EQ(scene.collides(moved, probes, t, detail::kNoSkip), exact) << y;
            ++queries;
            free += exact ? 0 : 1;
        }
    }
    EXPECT_GT(free, 100);
    // The exact rule ran once per query above; the proofs left far fewer exact tests.
    const std::uint64_t with_proofs = cache.exact_tests() - exact_before - exact_rule_tests;
    EXPECT_LT(with_proofs, static_cast<std::uint64_t>(queries) / 4);
}

// A test that forms the moved outline only on need answers as the one given the outline, at
// the sheet's edges (where the moved box decides) and for shifts whose coordinates overflow.
TEST(ShapePieces, MovedOnNeedAnswersAsTheMovedOutline) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(-20.0, 200.0);
    PostPassCache cache;
    detail::PassScene scene(rect(0, 0, 200, 200), {rect(150, 150, 20, 20)}, cache);
    scene.set_placed({spiky_blob(12, 20, 0.6, {60, 60}), u_shape(40, 30, 6).translated({100, 20}),
                      rect(10, 120, 50, 20)});
    const std::vector<Polygon> shapes = {spiky_blob(10, 12, 0.5).rotated(0.4), u_shape(20, 24, 4),
                                         rect(0, 0, 30, 10)};
    std::vector<Vec2> shifts = {{0, 0},     {200, 200},  {-1e-7, 50},
                                {1e308, 0}, {0, -1e308}, {1.7e308, 1.7e308}};
    for (int k = 0; k < 300; ++k) shifts.push_back({pos(rng), pos(rng)});
    int free = 0;
    Polygon scratch;
    for (const Polygon& shape : shapes) {
        const detail::ShapeProbes probes = detail::shape_probes(shape);
        // Resting on the sheet's edges: the moved box decides to the bit.
        const BBox b = shape.bbox();
        shifts.push_back({-b.min_x, -b.min_y});
        shifts.push_back({200.0 - b.max_x, 200.0 - b.max_y});
        for (const Vec2& t : shifts) {
            const bool given = scene.collides(shape.translated(t), probes, t, 1);
            EXPECT_EQ(scene.collides_moved(shape, b, probes, t, 1, scratch), given)
                << t.x << " " << t.y;
            free += given ? 0 : 1;
        }
    }
    EXPECT_GT(free, 20);
}

// A raster taken from a base built against the cover of all outlines, with the cells a left-out
// outline can reach worked out anew (build_near), equals the raster built directly against the
// cover without that outline: cell by cell and in every any_allowed answer, for every outline
// left out in turn, for domains and limits inside the base's and for bases it cannot use. The
// moving shape is a copy of the placed ones, so its own old footprint is where the two covers
// differ.
TEST(TranslationRaster, RasterTakenFromTheSharedBaseIsTheDirectRaster) {
    struct Case {
        const char* name;
        Polygon shape;
        bool with_block;
        BBox base_domain;
        double base_limit;
        BBox domain;
        double limit;
    };
    const std::vector<Case> cases = {
        {"same domain and limit", u_shape(30, 24, 7), true, BBox(-5, -8, 185, 170), 150.0,
         BBox(-5, -8, 185, 170), 150.0},
        {"smaller domain and limit", u_shape(30, 24, 7), true, BBox(-5, -8, 185, 170), 150.0,
         BBox(-5, -8, 120, 90), 80.0},
        {"lattice only", rect(0, 0, 26, 11), false, BBox(-3, -3, 190, 190), 170.0,
         BBox(-3, -3, 150, 140), 120.0},
        {"block and lattice, rectangle", rect(0, 0, 26, 11), true, BBox(-3, -3, 190, 190), 170.0,
         BBox(-3, -3, 170, 100), 100.0},
        // Bases it cannot take from: another first cell, a lower limit.
        {"base from another first cell", u_shape(30, 24, 7), true, BBox(0, 0, 185, 170), 150.0,
         BBox(-5, -8, 185, 170), 150.0},
        {"base with a lower limit", u_shape(30, 24, 7), true, BBox(-5, -8, 185, 170), 60.0,
         BBox(-5, -8, 185, 170), 150.0},
    };
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> pos(10.0, 175.0), len(0.5, 30.0);
    int own_spot = 0;  // cells the base refuses that the outline's own raster allows
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies of the moving shape, some packed edge to edge, and a few other outlines.
        std::vector<Polygon> placed;
        for (int k = 0; k < 4; ++k) placed.push_back(c.shape.translated({40.0 + 31.0 * k, 60.0}));
        for (int k = 0; k < 8; ++k) {
            const Vec2 at{pos(rng), pos(rng)};
            placed.push_back(k % 2 == 0 ? c.shape.translated(at) : spiky_blob(12, 13, 0.6, at));
        }
        PostPassCache cache;
        detail::PassScene scene(rect(0, 0, 200, 200), {}, cache);
        scene.set_placed(placed);
        detail::ShapeProbes pr = scene.raster_probes(0, 0.0, c.shape);
        if (!c.with_block) {
            pr.block = {};
            pr.lattice = detail::TranslationRaster::lattice(scene.cover_without(detail::kNoSkip),
                                                            c.shape, 24);
        }
        ASSERT_EQ(pr.block.empty(), !c.with_block);
        const double s = scene.cover_without(detail::kNoSkip).cell();
        // The base as the shrink makes it, from the first copy's own raster, and one built
        // directly against the cover of all outlines.
        detail::TranslationRaster first, base, direct_base;
        first.build(scene.cover_without(0), pr.lattice, c.base_domain, 0.5, 1.0, c.base_limit,
                    pr.block);
        base.build_near(first, scene.cover_without(detail::kNoSkip), pr.lattice, c.base_domain, 0.5,
                        1.0, c.base_limit, pr.block, scene.box(0), false);
        direct_base.build(scene.cover_without(detail::kNoSkip), pr.lattice, c.base_domain, 0.5, 1.0,
                          c.base_limit, pr.block);
        ASSERT_TRUE(base.built());
        for (double ty = c.base_domain.min_y; ty <= c.base_domain.max_y; ty += s) {
            for (double tx = c.base_domain.min_x; tx <= c.base_domain.max_x; tx += s) {
                const Vec2 t{(std::floor(tx / s) + 0.5) * s, (std::floor(ty / s) + 0.5) * s};
                ASSERT_EQ(base.refused(t), direct_base.refused(t)) << t.x << " " << t.y;
            }
        }
        for (std::size_t i = 0; i < placed.size(); ++i) {
            SCOPED_TRACE(i);
            detail::TranslationRaster direct, near;
            direct.build(scene.cover_without(i), pr.lattice, c.domain, 0.5, 1.0, c.limit, pr.block);
            near.build_near(base, scene.cover_without(i), pr.lattice, c.domain, 0.5, 1.0, c.limit,
                            pr.block, scene.box(i));
            ASSERT_TRUE(direct.built());
            ASSERT_TRUE(near.built());
            for (double ty = c.domain.min_y - s; ty <= c.domain.max_y + s; ty += s) {
                for (double tx = c.domain.min_x - s; tx <= c.domain.max_x + s; tx += s) {
                    const Vec2 t{(std::floor(tx / s) + 0.5) * s, (std::floor(ty / s) + 0.5) * s};
                    ASSERT_EQ(near.refused(t), direct.refused(t)) << t.x << " " << t.y;
                    if (!direct.refused(t) && base.refused(t) &&
                        0.5 * (t.x - s) + (t.y - s) < c.limit) {
                        ++own_spot;
                    }
                }
            }
            for (int k = 0; k < 200; ++k) {
                const Vec2 at{pos(rng) - 20.0, pos(rng) - 20.0};
                const BBox range(at.x, at.y, at.x + len(rng), at.y + len(rng));
                for (const double limit : {c.limit, 0.6 * c.limit}) {
                    ASSERT_EQ(near.any_allowed(range, 0.5, 1.0, limit),
                              direct.any_allowed(range, 0.5, 1.0, limit))
                        << range.min_x << " " << range.min_y << " " << limit;
                }
            }
        }
    }
    EXPECT_GT(own_spot, 100);
}

// any_allowed with the build's own limit (answered from the row-range table) and with another
// limit (row by row) both say whether an allowed cell of the range can hold a value below the
// limit, as a walk over the range's cells does.
TEST(TranslationRaster, AnyAllowedMatchesACellWalk) {
    // Coarse and fine cells, with and without a slab of material that leaves only a few allowed
    // cells: any_allowed keeps a short list of the allowed words or a table of row ORs, by how
    // many there are; both must give the walk's answer.
    struct Case {
        double cell;
        bool slab;
    };
    for (const Case& c : {Case{1.7, false}, Case{0.6, false}, Case{1.7, true}, Case{0.6, true}}) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cell << " slab " << c.slab);
        std::mt19937 rng(3);
        std::uniform_real_distribution<double> pos(10.0, 190.0), len(0.5, 70.0);
        detail::CoverRaster cover;
        cover.init(BBox(0, 0, 200, 200), c.cell);
        scatter(cover, rng, 10, 10.0, 190.0, 16, 30, 8);
        if (c.slab) {
            // Material everywhere but a 14 x 12 pocket and a 25 x 25 one.
            std::vector<detail::RasterRun> runs;
            Polygon slab = rect(-20, -20, 240, 240);
            slab.holes.push_back(rect(60, 40, 14, 12).outer);
            slab.holes.push_back(rect(120, 150, 25, 25).outer);
            cover.runs_of(slab, runs);
            cover.add(runs);
        }
        const Polygon shape = spiky_blob(10, 9, 0.7);
        const auto lattice = detail::TranslationRaster::lattice(cover, shape, 16);
        const detail::LatticeBlock block = detail::TranslationRaster::block(cover, shape);
        const double s = cover.cell();
        const BBox domain(-12, -8, 195, 190);
        int hits = 0, misses = 0;
        for (const double limit : {60.0, 130.0, 400.0}) {
            detail::TranslationRaster raster;
            raster.build(cover, lattice, domain, 0.5, 1.0, limit, block);
            ASSERT_TRUE(raster.built());
            for (int k = 0; k < 300; ++k) {
                const double x = pos(rng) - 20, y = pos(rng) - 20;
                const BBox range(x, y, x + len(rng), y + len(rng));
                for (const double asked : {limit, limit * 0.8}) {
                    // Cells whose lowest value lies below the limit must answer; cells
                    // whose lowest value lies on it up to rounding may.
                    bool walk = false, near = false;
                    const double p0 =
                        std::max(std::floor(range.min_x / s), std::floor(domain.min_x / s));
                    const double p1 =
                        std::min(std::floor(range.max_x / s), std::floor(domain.max_x / s));
                    const double q0 =
                        std::max(std::floor(range.min_y / s), std::floor(domain.min_y / s));
                    const double q1 =
                        std::min(std::floor(range.max_y / s), std::floor(domain.max_y / s));
                    for (double q = q0; q <= q1 && !walk; q += 1.0) {
                        for (double p = p0; p <= p1 && !walk; p += 1.0) {
                            const double lowest = 0.5 * p * s + q * s;
                            const double lim = std::min(asked, limit);
                            const bool free = !raster.refused({(p + 0.5) * s, (q + 0.5) * s});
                            walk = free && lowest < lim;
                            near = near || (free && lowest < lim + 1e-6);
                        }
                    }
                    const bool answer = raster.any_allowed(range, 0.5, 1.0, asked);
                    if (walk) {
                        EXPECT_TRUE(answer) << limit << " " << asked << " " << k;
                    }
                    if (!near) {
                        EXPECT_FALSE(answer) << limit << " " << asked << " " << k;
                    }
                    (walk ? hits : misses) += 1;
                }
            }
        }
        EXPECT_GT(hits, c.slab ? 10 : 100);
        EXPECT_GT(misses, 100);
    }
}

// any_allowed looks only at cells that can hold a value below the limit.
TEST(TranslationRaster, AnyAllowedHonoursTheLimit) {
    detail::CoverRaster cover;
    cover.init(BBox(0, 0, 100, 100), 1.0);
    std::vector<detail::RasterRun> runs;
    cover.runs_of(rect(0, 0, 100, 50), runs);  // the lower half is material
    cover.add(runs);
    const Polygon square = rect(0, 0, 10, 10);
    const auto lattice = detail::TranslationRaster::lattice(cover, square, 16);
    ASSERT_FALSE(lattice.empty());
    detail::TranslationRaster raster;
    const BBox domain(0, 0, 90, 90);
    raster.build(cover, lattice, domain, 0.0, 1.0, 1e9);
    EXPECT_TRUE(raster.refused({20, 10}));
    EXPECT_FALSE(raster.refused({20, 60}));
    // Only translations with t.y below 45 count: all of them stand in the material.
    EXPECT_FALSE(raster.any_allowed(domain, 0.0, 1.0, 45.0));
    EXPECT_TRUE(raster.any_allowed(domain, 0.0, 1.0, 60.0));
    EXPECT_FALSE(raster.any_allowed(BBox(0, 70, 90, 90), 0.0, 1.0, 60.0));
}

// any_allowed_cell hands over exactly the allowed cells of the range that can hold a value
// below the limit (a cell walk's), each as its box of translations.
TEST(TranslationRaster, AllowedCellsAreTheCellsAnyAllowedFinds) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pos(10.0, 190.0), len(0.5, 70.0);
    detail::CoverRaster cover;
    cover.init(BBox(0, 0, 200, 200), 1.3);
    scatter(cover, rng, 12, 10.0, 190.0, 16, 30, 8);
    const Polygon shape = spiky_blob(10, 9, 0.7);
    const auto lattice = detail::TranslationRaster::lattice(cover, shape, 16);
    const detail::LatticeBlock block = detail::TranslationRaster::block(cover, shape);
    const double s = cover.cell();
    const BBox domain(-12, -8, 195, 190);
    // A linear limit, and none (the envelope pull-in's build: every cell counts).
    struct Case {
        double a, b, limit;
    };
    int cells = 0;
    for (const Case& c : {Case{0.5, 1.0, 130.0}, Case{0.0, 0.0, 1.0}}) {
        detail::TranslationRaster raster;
        raster.build(cover, lattice, domain, c.a, c.b, c.limit, block);
        ASSERT_TRUE(raster.built());
        for (int k = 0; k < 80; ++k) {
            const double x = pos(rng) - 20, y = pos(rng) - 20;
            const BBox range(x, y, x + len(rng), y + len(rng));
            std::vector<std::pair<double, double>> seen;
            bool square = true;
            const bool any = raster.any_allowed_cell(range, c.a, c.b, c.limit, [&](const BBox& b) {
                square =
                    square && std::fabs(b.width() - s) < 1e-9 && std::fabs(b.height() - s) < 1e-9;
                seen.emplace_back(std::floor(b.center().x / s), std::floor(b.center().y / s));
                return false;
            });
            EXPECT_TRUE(square);
            EXPECT_FALSE(any);
            // The walk: cells of the range and the domain, free, whose lowest value lies below
            // the limit (a value on it up to rounding may or may not count).
            std::vector<std::pair<double, double>> must, may;
            for (double q = std::max(std::floor(range.min_y / s), std::floor(domain.min_y / s));
                 q <= std::min(std::floor(range.max_y / s), std::floor(domain.max_y / s)); q += 1) {
                for (double p = std::max(std::floor(range.min_x / s), std::floor(domain.min_x / s));
                     p <= std::min(std::floor(range.max_x / s), std::floor(domain.max_x / s));
                     p += 1) {
                    if (raster.refused({(p + 0.5) * s, (q + 0.5) * s})) continue;
                    const double lowest = c.a * p * s + c.b * q * s;
                    if (lowest < c.limit) must.emplace_back(p, q);
                    if (lowest < c.limit + 1e-6) may.emplace_back(p, q);
                }
            }
            for (const auto& cell : must) {
                EXPECT_NE(std::find(seen.begin(), seen.end(), cell), seen.end())
                    << cell.first << " " << cell.second;
            }
            for (const auto& cell : seen) {
                EXPECT_NE(std::find(may.begin(), may.end(), cell), may.end())
                    << cell.first << " " << cell.second;
            }
            EXPECT_EQ(!must.empty(), raster.any_allowed(range, c.a, c.b, c.limit));
            EXPECT_EQ(!seen.empty(), raster.any_allowed_cell(range, c.a, c.b, c.limit,
                                                             [](const BBox&) { return true; }));
            cells += static_cast<int>(seen.size());
        }
    }
    EXPECT_GT(cells, 400);
}

// The proof that lets the envelope shrink skip a neighbour's contact list: for pairs of
// non-convex outlines, every translation contact_translations returns inside a box lies in one
// of the places contact_vertex_possible hands to its `counts` test (so a box it clears holds
// none), a box holding one is never cleared when every place counts, and it clears many boxes.
TEST(ContactPieces, EveryContactVertexLiesInAPlaceTheProofLooksAt) {
    struct Pair {
        const char* name;
        Polygon fixed, moving;
    };
    const std::vector<Pair> pairs = {
        {"u and bar", u_shape(50, 40, 8), rect(0, 0, 10, 25)},
        {"u and u", u_shape(50, 40, 8), u_shape(30, 24, 6).rotated(2.0)},
        {"stars", spiky_blob(10, 18, 0.45), spiky_blob(16, 12, 0.7)},
        {"star and u", spiky_blob(14, 20, 0.5), u_shape(30, 24, 6)},
        {"skewed", spiky_blob(9, 15, 0.4).rotated(0.3), spiky_blob(7, 11, 0.5, {3, 1})},
    };
    std::mt19937 rng(11);
    int cleared = 0, vertices_checked = 0;
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.name);
        ContactPieces cut;
        ASSERT_TRUE(contact_pieces(pair.fixed, pair.moving, cut));
        const std::vector<Vec2> contacts = contact_translations(pair.fixed, pair.moving);
        ASSERT_FALSE(contacts.empty());
        BBox all;
        for (const Vec2& t : contacts) all.include(t);
        std::uniform_real_distribution<double> x(all.min_x - 5, all.max_x + 5),
            y(all.min_y - 5, all.max_y + 5), side(0.3, 9.0);
        for (int k = 0; k < 400; ++k) {
            const double bx = x(rng), by = y(rng), w = side(rng);
            const BBox box(bx, by, bx + w, by + w);
            std::vector<BBox> places;
            const bool possible = contact_vertex_possible(cut, box, 1e-2, [&](const BBox& place) {
                places.push_back(place);
                return false;
            });
            EXPECT_FALSE(possible);  // no place counts
            bool any_inside = false;
            for (const Vec2& t : contacts) {
                if (!box.contains(t)) continue;
                any_inside = true;
                ++vertices_checked;
                const bool looked_at = std::any_of(places.begin(), places.end(),
                                                   [&](const BBox& p) { return p.contains(t); });
                EXPECT_TRUE(looked_at) << t.x << " " << t.y << " in box " << k;
            }
            if (places.empty()) {
                EXPECT_FALSE(any_inside) << k;
                ++cleared;
            }
            // With every place counting, a box holding a contact vertex is never cleared.
            const bool any_counts =
                contact_vertex_possible(cut, box, 1e-2, [](const BBox&) { return true; });
            if (any_inside) {
                EXPECT_TRUE(any_counts) << k;
            }
            if (any_counts) {
                EXPECT_FALSE(places.empty()) << k;
            }
        }
    }
    EXPECT_GT(cleared, 500);
    EXPECT_GT(vertices_checked, 200);
}

// contact_pieces gives a proof only where contact_translations unites convex pieces.
TEST(ContactPieces, OnlyForTheUnionOfPieces) {
    ContactPieces cut;
    EXPECT_FALSE(contact_pieces(rect(0, 0, 10, 10), rect(0, 0, 4, 3), cut));  // both convex
    EXPECT_FALSE(contact_pieces(Polygon(), u_shape(10, 10, 2), cut));
    // Outlines large enough to be cut down to their hulls.
    EXPECT_FALSE(contact_pieces(spiky_blob(80, 20, 0.5), spiky_blob(80, 10, 0.5), cut));
    EXPECT_TRUE(contact_pieces(u_shape(10, 10, 2), rect(0, 0, 4, 3), cut));
    ASSERT_EQ(cut.pieces.size(), cut.boxes.size());
    ASSERT_EQ(cut.pieces.size(), cut.solid.size());
}

struct SaverCase {
    const char* name;
    std::vector<Polygon> parts;
    std::vector<double> angles;
    double w, h;
    std::uint32_t seed;
    int count;
};

// Up to `count` copies of the parts at random spots and angles, none overlapping another.
NestingSolution scatter_without_overlap(const SaverCase& c) {
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> x(0.0, c.w), y(0.0, c.h);
    std::vector<Placement> placements;
    std::vector<Polygon> outlines;
    for (int tries = 0; tries < 400 && static_cast<int>(placements.size()) < c.count; ++tries) {
        const auto part = static_cast<std::uint32_t>(tries % c.parts.size());
        const double angle = c.angles[static_cast<std::size_t>(tries) % c.angles.size()];
        const Placement p =
            place(part, static_cast<std::uint32_t>(placements.size()), {x(rng), y(rng)}, angle);
        const Polygon o = placed_outline(c.parts[part], p);
        const BBox b = o.bbox();
        if (b.min_x < 0 || b.min_y < 0 || b.max_x > c.w || b.max_y > c.h) continue;
        bool clear = true;
        for (const Polygon& q : outlines)
            clear = clear && !tarsk::placement::polygons_collide(o, q);
        if (!clear) continue;
        placements.push_back(p);
        outlines.push_back(o);
    }
    return post_pass_fixtures::one_sheet(placements);
}

// A table of small loose and tight layouts: gap relocation and envelope shrink leave every
// placement exactly where the full search (no work savers) leaves it, also when the shrink
// takes over the gap relocation's scene, and they do move parts.
TEST(PostPassWorkSavers, PassesMoveEveryPartAsTheFullSearchDoes) {
    const double q = std::numbers::pi / 2;
    const std::vector<SaverCase> cases = {
        {"rectangles",
         {rect(0, 0, 30, 20), rect(0, 0, 12, 40), rect(0, 0, 25, 25)},
         {0.0, q},
         200,
         200,
         1,
         14},
        {"u shapes and pegs",
         {u_shape(50, 40, 8), rect(0, 0, 10, 25)},
         {0.0, std::numbers::pi},
         220,
         220,
         2,
         12},
        {"stars",
         {spiky_blob(10, 18, 0.45), spiky_blob(16, 12, 0.7)},
         {0.0, q, 2 * q, 3 * q},
         180,
         180,
         3,
         12},
        {"crowded", {rect(0, 0, 20, 20), spiky_blob(12, 11, 0.5)}, {0.0}, 120, 120, 4, 24},
    };
    int moved = 0;
    for (const SaverCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PostPassInputs in = post_pass_fixtures::inputs(c.parts, c.w, c.h, c.angles);
        NestingSolution fast = scatter_without_overlap(c);
        ASSERT_GE(fast.sheets.front().placements.size(), 6u);
        NestingSolution full = fast;
        NestingSolution shared = fast;
        const std::vector<Placement> start = fast.sheets.front().placements;

        GapRelocationParams gap;
        gap.time_limit_ms = 1e9;
        EnvelopeShrinkParams shrink;
        shrink.time_limit_ms = 1e9;
        PostPassCache with_savers;
        const GapRelocationStats g_fast = gap_relocation_pass(fast, in, gap, with_savers);
        const EnvelopeShrinkStats s_fast = envelope_shrink_pass(fast, in, shrink, with_savers);
        PostPassCache full_search(false);
        const GapRelocationStats g_full = gap_relocation_pass(full, in, gap, full_search);
        const EnvelopeShrinkStats s_full = envelope_shrink_pass(full, in, shrink, full_search);
        EXPECT_EQ(g_fast.moves, g_full.moves);
        EXPECT_EQ(s_fast.moves, s_full.moves);
        expect_same_placements(fast, full);
        {
            PostPassCache cache;
            detail::PassScene scene(in.sheet_outline, in.fixed_obstacles, cache);
            const GapRelocationStats g = gap_relocation_pass(shared, in, gap, scene);
            const EnvelopeShrinkStats s = envelope_shrink_pass(shared, in, shrink, scene);
            EXPECT_EQ(g.moves, g_full.moves);
            EXPECT_EQ(s.moves, s_full.moves);
            expect_same_placements(shared, full);
        }
        moved += static_cast<int>(g_full.moves + s_full.moves);
        EXPECT_TRUE(post_pass_fixtures::layout_valid(fast, in));
    }
    EXPECT_GT(moved, 20);
}

// What a post-pass state already holds (the probes and pieces of outlines met before, at other
// places, in other layouts and under the same part numbers for other parts, and the pieces
// behind contact lists) never changes a pass's result: the passes over a layout make the same
// moves and run the same exact tests with a fresh state as with one other passes filled first.
TEST(PostPassCache, WhatAStateHoldsChangesNoPassResult) {
    const double q = std::numbers::pi / 2;
    const std::vector<Polygon> parts = {rect(0, 0, 21, 13), u_shape(27, 19, 5),
                                        spiky_blob(15, 9, 0.6)};
    const std::vector<Polygon> others = {rect(0, 0, 13, 21), u_shape(19, 27, 4),
                                         spiky_blob(11, 12, 0.5)};
    int moves = 0;
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        const SaverCase c{"warm", parts, {0.0, q}, 140, 140, 500 + seed, 16};
        const PostPassInputs in = post_pass_fixtures::inputs(c.parts, c.w, c.h, c.angles);
        GapRelocationParams gap;
        gap.time_limit_ms = 1e9;
        EnvelopeShrinkParams shrink;
        shrink.time_limit_ms = 1e9;
        PostPassCache warm;
        for (const std::vector<Polygon>* kinds : {&others, &parts}) {
            const SaverCase before_case{"before", *kinds, {0.0, q}, 140, 140, 900 + seed, 14};
            const PostPassInputs before_in =
                post_pass_fixtures::inputs(*kinds, 140, 140, before_case.angles);
            NestingSolution before = scatter_without_overlap(before_case);
            gap_relocation_pass(before, before_in, gap, warm);
            envelope_shrink_pass(before, before_in, shrink, warm);
        }
        NestingSolution cold_layout = scatter_without_overlap(c);
        NestingSolution warm_layout = cold_layout;
        PostPassCache cold;
        const GapRelocationStats g_cold = gap_relocation_pass(cold_layout, in, gap, cold);
        const EnvelopeShrinkStats s_cold = envelope_shrink_pass(cold_layout, in, shrink, cold);
        const std::uint64_t warm_before = warm.exact_tests();
        const GapRelocationStats g_warm = gap_relocation_pass(warm_layout, in, gap, warm);
        const EnvelopeShrinkStats s_warm = envelope_shrink_pass(warm_layout, in, shrink, warm);
        EXPECT_EQ(g_warm.moves, g_cold.moves);
        EXPECT_EQ(s_warm.moves, s_cold.moves);
        expect_same_placements(warm_layout, cold_layout);
        EXPECT_EQ(warm.exact_tests() - warm_before, cold.exact_tests());
        moves += static_cast<int>(g_cold.moves + s_cold.moves);
    }
    EXPECT_GT(moves, 10);
}

// Sliding over many random layouts: the sweeps that skip parts whose slides cannot have changed
// (nothing moved within reach since they last moved nothing, or the second slide down would
// repeat the first) and the pieces' collision proof leave every part exactly where the full
// search of every sweep, with exact tests only, leaves it.
TEST(PostPassWorkSavers, SlidesSkippedAsUnchangedWouldHaveMovedNothing) {
    // A plate that rests on a block in the first sweep, slid before the block (lower key);
    // the block then slides away down and left, so in the second sweep the plate can come down
    // onto it: a sweep that skipped the plate as unchanged would leave it up.
    {
        const PostPassInputs in =
            post_pass_fixtures::inputs({rect(0, 0, 100, 10), rect(0, 0, 10, 20)}, 200, 200, {0.0});
        NestingSolution s =
            post_pass_fixtures::one_sheet({place(0, 0, {0, 30}), place(1, 0, {80, 10})});
        GapRelocationParams gap;
        gap.time_limit_ms = 1e9;
        PostPassCache cache;
        const GapRelocationStats st = gap_relocation_pass(s, in, gap, cache);
        const Placement& plate = s.sheets.front().placements[0];
        const Placement& block = s.sheets.front().placements[1];
        EXPECT_NEAR(block.position.x, 0.0, 0.01);
        EXPECT_NEAR(block.position.y, 0.0, 0.01);
        EXPECT_NEAR(plate.position.y, 20.0, 0.01);  // down onto the block's new place
        EXPECT_EQ(st.moves, 2u);
    }
    // One sweep: a square comes down onto a ledge, slides left off it and then comes down
    // again; the second slide down runs because the part has moved.
    {
        PostPassInputs in = post_pass_fixtures::inputs({rect(0, 0, 10, 10)}, 200, 200, {0.0});
        in.fixed_obstacles = {rect(35, 0, 25, 30)};
        NestingSolution s = post_pass_fixtures::one_sheet({place(0, 0, {40, 50})});
        GapRelocationParams gap;
        gap.time_limit_ms = 1e9;
        gap.max_sweeps = 1;
        PostPassCache cache;
        const GapRelocationStats st = gap_relocation_pass(s, in, gap, cache);
        const Placement& square = s.sheets.front().placements[0];
        EXPECT_NEAR(square.position.x, 0.0, 0.01);
        EXPECT_NEAR(square.position.y, 0.0, 0.01);
        EXPECT_EQ(st.moves, 1u);
    }
    const double q = std::numbers::pi / 2;
    const std::vector<Polygon> parts = {rect(0, 0, 22, 14), spiky_blob(12, 10, 0.55),
                                        u_shape(30, 24, 6), rect(0, 0, 8, 30)};
    int moves = 0;
    for (std::uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const SaverCase c{"random", parts, {0.0, q}, 160, 160, seed, 16};
        const PostPassInputs in = post_pass_fixtures::inputs(c.parts, c.w, c.h, c.angles);
        NestingSolution fast = scatter_without_overlap(c);
        NestingSolution full = fast;
        GapRelocationParams gap;
        gap.time_limit_ms = 1e9;
        gap.max_sweeps = 3 + seed % 3;
        moves += static_cast<int>(expect_savers_change_nothing(
            fast, full, in, [&](NestingSolution& sol, PostPassCache& cache) {
                return gap_relocation_pass(sol, in, gap, cache);
            }));
    }
    EXPECT_GT(moves, 60);
}

// Many random layouts of a few part types, packed by gap relocation first: the envelope
// shrink with its work savers (translation rasters in both phases, neighbours whose contact
// translations are proven not to count skipped before they are computed) leaves every part
// where the full search leaves it. Equal scores abound (a part pulled inside the others' box
// gives their box's area wherever it goes), so this also holds the order in which equal
// candidates are tried to one that does not depend on which other candidates were left out.
TEST(PostPassWorkSavers, ShrinkMovesEveryPartAsTheFullSearchDoes) {
    const double q = std::numbers::pi / 2;
    // Shapes of their own (the no-fit cache is process-wide), convex and not; the stars cut
    // into enough convex pieces that a proof is tried before their contact lists.
    const std::vector<Polygon> parts = {
        rect(0, 0, 13, 7),
        u_shape(23, 17, 4),
        spiky_blob(22, 11, 0.55),
        rect(0, 0, 6, 19),
        Polygon({{0, 0}, {17, 0}, {17, 5}, {5, 5}, {5, 14}, {0, 14}}),
        spiky_blob(18, 8, 0.6)};
    int moves = 0;
    std::uint64_t skipped = 0;
    for (std::uint32_t seed = 1; seed <= 16; ++seed) {
        SCOPED_TRACE(seed);
        const SaverCase c{
            "random", parts, {0.0, q}, 130, 130, 100 + seed, 14 + static_cast<int>(seed % 5)};
        const PostPassInputs in = post_pass_fixtures::inputs(c.parts, c.w, c.h, c.angles);
        NestingSolution fast = scatter_without_overlap(c);
        GapRelocationParams gap;
        gap.time_limit_ms = 1e9;
        gap.max_sweeps = seed % 2 == 0 ? 2 : 0;
        PostPassCache packing;
        gap_relocation_pass(fast, in, gap, packing);
        NestingSolution full = fast;
        EnvelopeShrinkParams shrink;
        shrink.time_limit_ms = 1e9;
        shrink.max_sweeps = 3;
        shrink.candidates_per_sweep = 4 + seed % 6;
        // Lists the full search (run second) computes beyond those the fast one did were
        // skipped by it.
        moves += static_cast<int>(expect_savers_change_nothing(
            fast, full, in, [&](NestingSolution& sol, PostPassCache& cache) {
                const bool full_search = !cache.work_savers();
                const EnvelopeShrinkStats st = envelope_shrink_pass(sol, in, shrink, cache);
                if (full_search) skipped += cache.contact_lists();
                return st;
            }));
    }
    EXPECT_GT(moves, 40);
    EXPECT_GT(skipped, 0u);
}

// Many copies of a part type (their settling rasters are taken from one raster of the cover of
// all outlines per type and angle): the shrink leaves every part where the full search leaves
// it, also where a copy settles to a spot overlapping its own old footprint, which only that
// copy's own raster allows.
TEST(PostPassWorkSavers, ShrinkSettlesCopiesOfAPartAsTheFullSearchDoes) {
    const double q = std::numbers::pi / 2;
    const std::vector<Polygon> parts = {rect(0, 0, 20, 10), u_shape(23, 17, 4),
                                        spiky_blob(14, 9, 0.6)};
    struct Case {
        const char* name;
        std::vector<Placement> placements;  // empty: scattered from the seed
        std::uint32_t seed;
    };
    // Rows of rectangles, the upper ones lifted and shifted a little off the rows below them.
    auto rows = [](double lift, double shift) {
        std::vector<Placement> ps;
        for (int k = 0; k < 5; ++k) {
            const auto n = static_cast<std::uint32_t>(ps.size());
            ps.push_back(place(0, n, {20.0 * k, 0.0}));
        }
        for (int k = 0; k < 5; ++k) {
            const auto n = static_cast<std::uint32_t>(ps.size());
            ps.push_back(place(0, n, {20.0 * k + shift, 10.0 + lift * (1 + k % 2)}));
        }
        for (int k = 0; k < 3; ++k) {
            const auto n = static_cast<std::uint32_t>(ps.size());
            ps.push_back(place(1, n, {30.0 * k + shift, 30.0 + lift}));
        }
        return ps;
    };
    std::vector<Case> cases = {{"rows lifted", rows(2.0, 0.0), 0},
                               {"rows lifted and shifted", rows(3.0, 4.0), 0},
                               {"rows barely lifted", rows(0.7, 1.5), 0}};
    for (std::uint32_t seed = 1; seed <= 8; ++seed) cases.push_back({"scattered", {}, seed});
    int moves = 0, own_footprint = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(c.seed);
        const std::vector<Polygon> kinds = c.placements.empty() && c.seed % 2 == 0
                                               ? std::vector<Polygon>{parts[0], parts[2]}
                                               : parts;
        const PostPassInputs in = post_pass_fixtures::inputs(kinds, 130, 130, {0.0, q});
        const NestingSolution start =
            c.placements.empty() ? scatter_without_overlap({"copies",
                                                            kinds,
                                                            {0.0, q},
                                                            130,
                                                            130,
                                                            300 + c.seed,
                                                            18 + static_cast<int>(c.seed % 4)})
                                 : post_pass_fixtures::one_sheet(c.placements);
        ASSERT_TRUE(post_pass_fixtures::layout_valid(start, in));
        NestingSolution fast = start, full = start;
        EnvelopeShrinkParams shrink;
        shrink.time_limit_ms = 1e9;
        shrink.max_sweeps = 4;
        shrink.candidates_per_sweep = 3 + c.seed % 4;
        moves += static_cast<int>(expect_savers_change_nothing(
            fast, full, in, [&](NestingSolution& sol, PostPassCache& cache) {
                return envelope_shrink_pass(sol, in, shrink, cache);
            }));
        const auto& before = start.sheets.front().placements;
        const auto& after = full.sheets.front().placements;
        for (std::size_t k = 0; k < before.size(); ++k) {
            const BBox b0 = placed_outline(kinds[before[k].part_id], before[k]).bbox();
            const BBox b1 = placed_outline(kinds[after[k].part_id], after[k]).bbox();
            const bool moved = b0.min_x != b1.min_x || b0.min_y != b1.min_y;
            if (moved && b0.intersects(b1)) ++own_footprint;
        }
    }
    EXPECT_GT(moves, 20);
    EXPECT_GT(own_footprint, 3);
}

}  // namespace
