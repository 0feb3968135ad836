#include "tarsk/placement/blf_placer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <numeric>
#include <random>

#include "support/placement_shapes.hpp"

namespace tarsk::placement {
namespace {

using testing::instances_of;
using testing::overlap_area;
using testing::placed_outlines;
using testing::rect;
using testing::rotated_table;
using testing::star;

constexpr double kPi = std::numbers::pi;

std::vector<std::uint32_t> identity_order(std::size_t n) {
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    return order;
}

bool inside_box(const Polygon& p, const BBox& sheet, double tol = 1e-9) {
    const BBox b = p.bbox();
    return b.min_x >= sheet.min_x - tol && b.min_y >= sheet.min_y - tol &&
           b.max_x <= sheet.max_x + tol && b.max_y <= sheet.max_y + tol;
}

void expect_valid_layout(const std::vector<Polygon>& placed, const BBox& sheet,
                         double max_overlap) {
    for (std::size_t i = 0; i < placed.size(); ++i) {
        EXPECT_TRUE(inside_box(placed[i], sheet)) << "placement " << i << " leaves the sheet";
        for (std::size_t j = i + 1; j < placed.size(); ++j) {
            EXPECT_LE(overlap_area(placed[i], placed[j]), max_overlap) << i << " vs " << j;
        }
    }
}

TEST(BLFPlacerTest, DefaultsMatchTheConfigRecord) {
    BLFPlacer placer;
    const BLFPlacerConfig defaults;
    EXPECT_EQ(placer.config().min_step, defaults.min_step);
    EXPECT_TRUE(placer.config().check_deadline);
    EXPECT_EQ(placer.deadline(), 0);
    EXPECT_FALSE(placer.has_cancel());
    EXPECT_EQ(placer.stored_count(), 0u);
    EXPECT_TRUE(placer.used_bbox().is_empty());
    EXPECT_EQ(placer.grid().cell, 100.0);
}

// Twenty 100 x 50 rectangles fill a 1000 x 500 box: nothing overlaps, nothing leaves the box,
// and a placer whose deadline was never set still places (check_deadline is on by default).
TEST(BLFPlacerTest, RectanglesFillTheBoxWithoutOverlapOrOverhang) {
    const std::vector<Polygon> parts{rect(0, 0, 100, 50)};
    const auto instances = instances_of({20});
    const std::vector<std::vector<Polygon>> no_table;
    const BBox sheet{0, 0, 1000, 500};
    BLFPlacer placer;
    placer.configure(parts, instances, no_table, sheet, BLFPlacerConfig{}, nullptr);
    ASSERT_TRUE(placer.config().check_deadline);
    const auto result =
        placer.place_order(identity_order(20), std::vector<std::uint64_t>(20, 0), {0.0});
    ASSERT_EQ(result.placed_count, 20u);
    EXPECT_EQ(result.placements[0].position, (Vec2{0, 0}));
    EXPECT_NEAR(result.placed_area, 20 * 5000.0, 1e-6);
    expect_valid_layout(placed_outlines(result.placements, parts), sheet, 1e-6);
    EXPECT_LE(result.bbox.max_x, 1000.0);
    EXPECT_LE(result.bbox.max_y, 500.0);
}

// The scan must reach the far edge exactly: with separating axes off, two 50-wide rectangles
// share a 100-wide sheet even though the step (7) never lands on 50.
TEST(BLFPlacerTest, ScanReachesTheFarEdgeExactly) {
    const std::vector<Polygon> parts{rect(0, 0, 50, 10)};
    const auto instances = instances_of({2});
    const std::vector<std::vector<Polygon>> no_table;
    BLFPlacerConfig cfg;
    cfg.use_sat = false;
    cfg.min_step = 7.0;
    BLFPlacer placer;
    placer.configure(parts, instances, no_table, {0, 0, 100, 10}, cfg, nullptr);
    const auto r = placer.place_order({0, 1}, {0, 0}, {0.0});
    ASSERT_EQ(r.placed_count, 2u);
    EXPECT_EQ(r.placements[1].position, (Vec2{50, 0}));
}

struct FitCase {
    double width;
    bool placed;
};

// A shape fits when its box lies in the sheet box; a fraction of a millimetre too wide or too
// tall is not placed (no overhang allowance).
TEST(BLFPlacerTest, ShapeMustLieInsideTheSheetBox) {
    const FitCase cases[] = {{100.0, true}, {99.99, true}, {100.3, false}, {100.0001, false}};
    for (const auto& c : cases) {
        for (const bool vertical : {false, true}) {
            const std::vector<Polygon> parts{vertical ? rect(0, 0, 10, c.width)
                                                      : rect(0, 0, c.width, 10)};
            const auto instances = instances_of({1});
            const std::vector<std::vector<Polygon>> no_table;
            BLFPlacer placer;
            placer.configure(parts, instances, no_table, {0, 0, 100, 100}, BLFPlacerConfig{},
                             nullptr);
            const auto r = placer.place_order({0}, {0}, {0.0});
            EXPECT_EQ(r.placed_count == 1, c.placed) << c.width << (vertical ? " tall" : " wide");
        }
    }
}

// The placement record describes the searched geometry: rotating the part about the origin by
// the record's angle and moving it by its position gives the rotated shape at the offset.
TEST(BLFPlacerTest, PlacementRecordMatchesSearchedShape) {
    const std::vector<Polygon> parts{star(7, 30, 20, 60, 300, 150)};
    const std::vector<double> angles{0.0, kPi / 2, kPi, 1.234};
    const auto table = rotated_table(parts, angles);
    const auto instances = instances_of({1});
    for (std::uint64_t r = 0; r < angles.size(); ++r) {
        BLFPlacer placer;
        placer.configure(parts, instances, table, {0, 0, 1000, 500}, BLFPlacerConfig{}, nullptr);
        const auto best = placer.find_best_placement(0, {r}, angles);
        ASSERT_TRUE(best.found);
        records::Placement pl;
        placer.commit_placement(0, 0, best.position, r, angles, pl);
        EXPECT_EQ(pl.rotation, angles[r]);
        const Polygon from_record = pl.placed_polygon(parts[0]);
        const Polygon searched = table[0][r].translated(best.position);
        ASSERT_EQ(from_record.outer.size(), searched.outer.size());
        for (std::size_t i = 0; i < searched.outer.size(); ++i) {
            EXPECT_NEAR(from_record.outer[i].x, searched.outer[i].x, 1e-9);
            EXPECT_NEAR(from_record.outer[i].y, searched.outer[i].y, 1e-9);
        }
        // The stored outline is that same geometry.
        EXPECT_NEAR(placer.stored(0).shape.outer[0].x, searched.outer[0].x, 1e-12);
    }
}

struct MixedProblem {
    std::vector<Polygon> parts;
    std::vector<double> angles{0.0, kPi / 2, kPi, 3 * kPi / 2};
    std::vector<std::vector<Polygon>> table;
    std::vector<InstanceRef> instances;
    BBox sheet{0, 0, 600, 400};

    MixedProblem() {
        parts.push_back(star(1, 24, 15, 40));
        parts.push_back(rect(0, 0, 60, 35));
        parts.push_back(star(2, 40, 25, 55));
        Polygon holed = rect(0, 0, 90, 90);
        holed.add_hole({{20, 20}, {20, 70}, {70, 70}, {70, 20}});
        parts.push_back(holed);
        table = rotated_table(parts, angles);
        instances = instances_of({4, 4, 3, 1});
    }
};

// Restoring a prefix of a snapshot and committing the rest gives the layout of a fresh pass,
// and placed_area is the prefix's own area (not 0) right after the restore.
TEST(BLFPlacerTest, PrefixRestoreMatchesFreshPass) {
    const MixedProblem pb;
    const std::size_t n = pb.instances.size();
    std::mt19937 rng(2024);
    BLFPlacer fresh, stepped;
    fresh.configure(pb.parts, pb.instances, pb.table, pb.sheet, BLFPlacerConfig{}, nullptr);
    stepped.configure(pb.parts, pb.instances, pb.table, pb.sheet, BLFPlacerConfig{}, nullptr);
    for (int trial = 0; trial < 50; ++trial) {
        auto order = identity_order(n);
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<std::uint64_t> rot(n);
        for (auto& r : rot) r = rng() % pb.angles.size();
        std::vector<double> prefix_area{0.0};

        // Step-wise pass, snapshot at the end.
        stepped.reset();
        std::vector<records::Placement> stepwise;
        for (std::uint32_t k : order) {
            const InstanceRef inst = pb.instances[k];
            const auto best = stepped.find_best_placement(inst.part, {rot[k]}, pb.angles);
            if (!best.found) continue;
            records::Placement pl;
            stepped.commit_placement(inst.part, inst.instance, best.position, rot[k], pb.angles,
                                     pl);
            stepwise.push_back(pl);
            prefix_area.push_back(stepped.placed_area());
        }
        const BLFPlacerSnapshot snap = stepped.snapshot();
        ASSERT_EQ(snap.size(), stepwise.size());

        // Cut back to a random prefix: the area is that prefix's area.
        const std::size_t keep = stepwise.empty() ? 0 : rng() % (stepwise.size() + 1);
        stepped.restore(snap, keep);
        EXPECT_EQ(stepped.stored_count(), keep);
        EXPECT_DOUBLE_EQ(stepped.placed_area(), prefix_area[keep]);

        // Re-commit the rest of the order from the placement that follows the prefix.
        std::vector<records::Placement> redone(stepwise.begin(), stepwise.begin() + keep);
        std::size_t seen = 0;
        for (std::uint32_t k : order) {
            const InstanceRef inst = pb.instances[k];
            if (seen < keep && inst.part == stepwise[seen].part_id &&
                inst.instance == stepwise[seen].instance) {
                ++seen;
                continue;
            }
            const auto best = stepped.find_best_placement(inst.part, {rot[k]}, pb.angles);
            if (!best.found) continue;
            records::Placement pl;
            stepped.commit_placement(inst.part, inst.instance, best.position, rot[k], pb.angles,
                                     pl);
            redone.push_back(pl);
        }
        const auto pass = fresh.place_order(order, rot, pb.angles);
        // place_order memoises failures; the step-wise run above does not, so compare with a
        // pass without the memo only where the memo could matter.
        ASSERT_EQ(pass.placements.size(), redone.size()) << "trial " << trial;
        for (std::size_t i = 0; i < redone.size(); ++i) {
            EXPECT_EQ(pass.placements[i], redone[i]) << "trial " << trial << " placement " << i;
        }
        EXPECT_DOUBLE_EQ(pass.placed_area, stepped.placed_area());
        // Full restore gives back the snapshot's total.
        stepped.restore(snap, snap.size() + 5);
        EXPECT_DOUBLE_EQ(stepped.placed_area(), snap.placed_area);
        if (trial == 0) {
            expect_valid_layout(placed_outlines(pass.placements, pb.parts), pb.sheet, 1.0);
        }
    }
}

// A part that cannot fit is searched once; the failure memo skips its other copies.
TEST(BLFPlacerTest, TooBigPartIsSearchedOnce) {
    const std::vector<Polygon> parts{rect(0, 0, 4000, 10), rect(0, 0, 10, 10)};
    const auto instances = instances_of({25, 1});
    const std::vector<std::vector<Polygon>> no_table;
    BLFPlacer placer;
    placer.configure(parts, instances, no_table, {0, 0, 3000, 1500}, BLFPlacerConfig{}, nullptr);
    const auto r = placer.place_order(identity_order(26), std::vector<std::uint64_t>(26, 0), {0.0});
    EXPECT_EQ(placer.find_position_calls(), 2u);
    ASSERT_EQ(r.placed_count, 1u);
    EXPECT_EQ(r.placements[0].part_id, 1u);
}

TEST(BLFPlacerTest, DeadlineAndCancelStopThePass) {
    const std::vector<Polygon> parts{rect(0, 0, 10, 10)};
    const auto instances = instances_of({5});
    const std::vector<std::vector<Polygon>> no_table;
    const std::vector<std::uint64_t> rot(5, 0);
    BLFPlacer placer;
    placer.configure(parts, instances, no_table, {0, 0, 100, 100}, BLFPlacerConfig{}, nullptr);

    placer.set_deadline(1);  // long past
    EXPECT_EQ(placer.place_order(identity_order(5), rot, {0.0}).placed_count, 0u);
    BLFPlacerConfig no_deadline;
    no_deadline.check_deadline = false;
    placer.configure(parts, instances, no_table, {0, 0, 100, 100}, no_deadline, nullptr);
    EXPECT_EQ(placer.place_order(identity_order(5), rot, {0.0}).placed_count, 5u);
    placer.configure(parts, instances, no_table, {0, 0, 100, 100}, BLFPlacerConfig{}, nullptr);
    EXPECT_EQ(placer.deadline(), 1);  // configure leaves the deadline alone
    placer.set_deadline(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            (std::chrono::steady_clock::now() + std::chrono::hours(1)).time_since_epoch())
            .count());
    EXPECT_EQ(placer.place_order(identity_order(5), rot, {0.0}).placed_count, 5u);

    int calls = 0;
    placer.set_cancel([&calls] { return ++calls > 2; });
    EXPECT_EQ(placer.place_order(identity_order(5), rot, {0.0}).placed_count, 2u);
}

TEST(BLFPlacerTest, FailureMemoIsPerRotationChoice) {
    // 50 x 10 fits a 60 x 21 sheet lying, not standing.
    const std::vector<Polygon> parts{rect(0, 0, 50, 10)};
    const std::vector<double> angles{0.0, kPi / 2};
    const auto table = rotated_table(parts, angles);
    const auto instances = instances_of({4});
    BLFPlacer placer;
    placer.configure(parts, instances, table, {0, 0, 60, 21}, BLFPlacerConfig{}, nullptr);
    // Copy 0 lying fits, copy 1 standing fails, copy 2 standing is skipped, copy 3 lying fits.
    const auto r = placer.place_order({0, 1, 2, 3}, {0, 1, 1, 0}, angles);
    EXPECT_EQ(r.placed_count, 2u);
    EXPECT_EQ(placer.find_position_calls(), 3u);
    EXPECT_EQ(placer.failed_shapes().count((0ull << 32) | 1), 1u);
}

TEST(BLFPlacerTest, AreaPrecheckCountsObstacles) {
    const std::vector<Polygon> parts{rect(0, 0, 50, 100)};
    const auto instances = instances_of({2});
    const std::vector<std::vector<Polygon>> no_table;
    const std::vector<Polygon> obstacles{rect(0, 0, 50, 100)};
    BLFPlacerConfig cfg;
    cfg.use_sat = false;  // so that the part may touch the obstacle
    BLFPlacer placer;
    placer.configure(parts, instances, no_table, {0, 0, 100, 100}, cfg, &obstacles);
    EXPECT_DOUBLE_EQ(placer.placed_area(), 5000.0);
    // Exactly the remaining area is still searched (and fits); then nothing is left.
    const auto r = placer.place_order({0, 1}, {0, 0}, {0.0});
    EXPECT_EQ(r.placed_count, 1u);
    EXPECT_EQ(placer.find_position_calls(), 1u);
    EXPECT_DOUBLE_EQ(r.placed_area, 10000.0);
    EXPECT_FALSE(r.bbox.is_empty());

    // An empty order: obstacles only.
    const auto empty = placer.place_order({}, {}, {0.0});
    EXPECT_EQ(empty.placed_count, 0u);
    EXPECT_DOUBLE_EQ(empty.placed_area, 5000.0);
    EXPECT_EQ(empty.bbox, (BBox{0, 0, 50, 100}));
}

// Rotation lists with repeats (indices or angles) are searched once per distinct shape.
TEST(BLFPlacerTest, DuplicateRotationsAreSearchedOnce) {
    const std::vector<Polygon> parts{star(3, 20, 10, 30)};
    const std::vector<double> angles{0.0, kPi / 2, 0.0, kPi / 2};
    const auto table = rotated_table(parts, angles);
    const auto instances = instances_of({1});
    BLFPlacer placer;
    placer.configure(parts, instances, table, {0, 0, 500, 500}, BLFPlacerConfig{}, nullptr);
    const auto best = placer.find_best_placement(0, {1, 1, 0, 2, 3, 1}, angles);
    EXPECT_TRUE(best.found);
    EXPECT_EQ(placer.find_position_calls(), 2u);

    BLFPlacerConfig all_rotations;
    all_rotations.single_rotation = false;
    placer.configure(parts, instances, table, {0, 0, 500, 500}, all_rotations, nullptr);
    const std::uint64_t before = placer.find_position_calls();
    EXPECT_EQ(placer.place_order({0}, {0}, angles).placed_count, 1u);
    EXPECT_EQ(placer.find_position_calls() - before, 2u);
}

TEST(BLFPlacerTest, AllRotationsKeepsTheLowestScoreAndTheEarlierOnTies) {
    // A square scores the same at every rotation: index 0 wins.
    const std::vector<Polygon> parts{rect(0, 0, 20, 20), rect(0, 0, 80, 10)};
    const std::vector<double> angles{0.0, kPi / 2};
    const auto table = rotated_table(parts, angles);
    const auto instances = instances_of({1, 1});
    BLFPlacerConfig cfg;
    cfg.single_rotation = false;
    BLFPlacer placer;
    // A 100 x 35 sheet with the square at the left: lying, the bar does not fit beside the
    // square (touching collides), so it lands above it; standing it does not fit (80 > 35).
    placer.configure(parts, instances, table, {0, 0, 100, 35}, cfg, nullptr);
    const auto r = placer.place_order({0, 1}, {1, 1}, angles);
    ASSERT_EQ(r.placed_count, 2u);
    EXPECT_EQ(r.placements[0].rotation, 0.0);
    EXPECT_EQ(r.placements[1].rotation, 0.0);

    // Without a table each instance is tried once, at index 0.
    const std::vector<std::vector<Polygon>> no_table;
    placer.configure(parts, instances, no_table, {0, 0, 100, 35}, cfg, nullptr);
    const std::uint64_t before = placer.find_position_calls();
    EXPECT_EQ(placer.place_order({0}, {1}, angles).placed_count, 1u);
    EXPECT_EQ(placer.find_position_calls() - before, 1u);
}

// A part fits inside the hole of a placed part when Clipper paths are used; with them off the
// outer ring decides and the part collides (and, with no exact test, rests a hair clear of the
// frame instead of touching it).
TEST(BLFPlacerTest, PartInsideAHole) {
    Polygon frame = rect(0, 0, 100, 100);
    frame.add_hole({{10, 10}, {10, 90}, {90, 90}, {90, 10}});
    const std::vector<Polygon> parts{frame, rect(0, 0, 50, 50)};
    const auto instances = instances_of({1, 1});
    const std::vector<std::vector<Polygon>> no_table;
    for (const bool paths : {true, false}) {
        BLFPlacerConfig cfg;
        cfg.use_clipper_paths = paths;
        cfg.min_step = 5.0;
        BLFPlacer placer;
        placer.configure(parts, instances, no_table, {0, 0, 100, 200}, cfg, nullptr);
        const auto r = placer.place_order({0, 1}, {0, 0}, {0.0});
        ASSERT_EQ(r.placed_count, 2u);
        const Vec2 want = paths ? Vec2{10, 10} : Vec2{0, 100};
        EXPECT_NEAR(r.placements[1].position.x, want.x, 1e-4);
        EXPECT_NEAR(r.placements[1].position.y, want.y, 1e-4);
    }
}

TEST(BLFPlacerTest, ClipperVerificationRejectsOverlaps) {
    // Two thin crossing bars whose overlap the ring test misses: no edge crosses properly
    // (the crossings pass through vertices) and no first vertex lies inside the other.
    const std::vector<Polygon> parts{rect(0, 0, 10, 10)};
    const auto instances = instances_of({1});
    const std::vector<std::vector<Polygon>> no_table;
    const std::vector<Polygon> obstacles{Polygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}})};
    BLFPlacerConfig cfg;
    cfg.verify_with_clipper = true;
    cfg.use_clipper_paths = false;
    BLFPlacer placer;
    placer.configure(parts, instances, no_table, {0, 0, 100, 100}, cfg, &obstacles);
    EXPECT_TRUE(placer.config().use_clipper_paths);
    const auto r = placer.place_order({0}, {0}, {0.0});
    ASSERT_EQ(r.placed_count, 1u);
    EXPECT_LE(overlap_area(r.placements[0].placed_polygon(parts[0]), obstacles[0]), 0.1);
}

TEST(BLFPlacerTest, RetryPlacesLeftoversLargestFirstAtAnyRotation) {
    // Rotation choice "standing" never fits the 100 x 30 sheet; the retry stage tries every
    // prepared rotation and places them lying.
    const std::vector<Polygon> parts{rect(0, 0, 40, 10), rect(0, 0, 60, 10)};
    const std::vector<double> angles{0.0, kPi / 2};
    const auto table = rotated_table(parts, angles);
    const auto instances = instances_of({1, 1});
    BLFPlacerConfig cfg;
    cfg.retry_unplaced = true;
    cfg.retry_passes = 3;
    BLFPlacer placer;
    placer.configure(parts, instances, table, {0, 0, 100, 30}, cfg, nullptr);
    const auto r = placer.place_order({0, 1}, {1, 1}, angles);
    ASSERT_EQ(r.placed_count, 2u);
    EXPECT_EQ(r.placements[0].part_id, 1u);  // larger first
    EXPECT_EQ(r.placements[0].rotation, 0.0);
    expect_valid_layout(placed_outlines(r.placements, parts), {0, 0, 100, 30}, 1e-6);

    cfg.retry_passes = 0;
    placer.configure(parts, instances, table, {0, 0, 100, 30}, cfg, nullptr);
    EXPECT_EQ(placer.place_order({0, 1}, {1, 1}, angles).placed_count, 0u);
}

// A search of a shape resumes where the last search of that shape stopped; the layout must be
// the one of searches that always start from the sheet's corner (the public find_position
// keeps no resume point).
TEST(BLFPlacerTest, ResumedScansGiveTheSameLayout) {
    const MixedProblem pb;
    const std::size_t n = pb.instances.size();
    std::mt19937 rng(77);
    BLFPlacerConfig cfg;
    cfg.remember_failures = false;
    for (int trial = 0; trial < 5; ++trial) {
        auto order = identity_order(n);
        std::shuffle(order.begin(), order.end(), rng);
        std::vector<std::uint64_t> rot(n);
        for (auto& r : rot) r = rng() % pb.angles.size();
        BLFPlacer placer, plain;
        placer.configure(pb.parts, pb.instances, pb.table, pb.sheet, cfg, nullptr);
        plain.configure(pb.parts, pb.instances, pb.table, pb.sheet, cfg, nullptr);
        const auto pass = placer.place_order(order, rot, pb.angles);
        std::vector<Vec2> offsets;
        for (std::uint32_t k : order) {
            const Polygon& shape = pb.table[pb.instances[k].part][rot[k]];
            const auto pos =
                plain.find_position(shape, shape.bbox(), shape.is_convex(), !shape.holes.empty(),
                                    polybool::to_clipper_paths(shape));
            if (!pos.found) continue;
            plain.add_placed_polygon(shape, pos.position, shape.is_convex(), !shape.holes.empty(),
                                     polybool::to_clipper_paths(shape));
            offsets.push_back(pos.position);
        }
        ASSERT_EQ(offsets.size(), pass.placements.size());
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            EXPECT_EQ(placer.stored(i).box, plain.stored(i).box) << "trial " << trial;
        }
    }
}

// Placers are values: a copy (made after the original prepared its shapes) and a moved-to
// placer keep working after the original is gone.
TEST(BLFPlacerTest, CopiesAndMovesOutliveTheOriginal) {
    const std::vector<Polygon> parts{star(9, 25, 10, 30)};
    const std::vector<double> angles{0.0, 0.7};
    const auto instances = instances_of({3});
    const std::vector<std::vector<Polygon>> no_table;  // shapes rotated by the placer itself
    const std::vector<std::uint64_t> rot{1, 1, 1};
    auto original = std::make_unique<BLFPlacer>();
    original->configure(parts, instances, no_table, {0, 0, 300, 100}, BLFPlacerConfig{}, nullptr);
    const auto expected = original->place_order({0, 1, 2}, rot, angles);
    BLFPlacer copy = *original;
    BLFPlacer moved = std::move(*original);
    original.reset();
    EXPECT_EQ(copy.place_order({0, 1, 2}, rot, angles).placements, expected.placements);
    EXPECT_EQ(moved.place_order({0, 1, 2}, rot, angles).placements, expected.placements);
}

// Broken input never crashes or hangs: it is simply not placed.
TEST(BLFPlacerTest, BadInputIsNotPlaced) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Polygon> parts{
        Polygon{},                            // empty outline
        Polygon({{0, 0}, {nan, 0}, {1, 1}}),  // NaN vertex
        Polygon({{0, 0}, {10, 0}, {20, 0}}),  // zero area
        Polygon({{0, 0}, {1, 0}}),            // two vertices
        rect(0, 0, 10, 10),                   // fine
    };
    const auto instances = instances_of({1, 1, 1, 1, 1});
    const std::vector<std::vector<Polygon>> no_table;
    const std::vector<Polygon> bad_obstacles{Polygon({{0, 0}, {inf, 0}, {0, 5}}), Polygon{}};
    BLFPlacer placer;
    placer.configure(parts, instances, no_table, {0, 0, 100, 100}, BLFPlacerConfig{},
                     &bad_obstacles);
    EXPECT_EQ(placer.stored_count(), 0u);
    auto r = placer.place_order({0, 1, 2, 3, 4, 99}, {0, 0, 0, 0, 0}, {0.0, nan});
    ASSERT_EQ(r.placed_count, 1u);
    EXPECT_EQ(r.placements[0].part_id, 4u);
    // A NaN angle gives an unusable shape, not a NaN placement.
    EXPECT_EQ(placer.place_order({4}, {0, 0, 0, 0, 1}, {0.0, nan}).placed_count, 0u);

    // Out-of-range indices in the step-wise calls.
    EXPECT_FALSE(placer.find_best_placement(17, {0}, {0.0}).found);
    EXPECT_FALSE(placer.find_best_placement(4, {}, {0.0}).found);
    records::Placement untouched;
    untouched.extra = 7;
    placer.commit_placement(17, 0, {0, 0}, 0, {0.0}, untouched);
    placer.commit_placement(4, 0, {nan, 0}, 0, {0.0}, untouched);
    EXPECT_EQ(untouched, (records::Placement{0, 0, {}, 0.0, false, 7}));

    // Broken sheets take nothing.
    for (const BBox sheet : {BBox{0, 0, nan, 100}, BBox{0, 0, inf, 100}, BBox{0, 0, -5, 100}}) {
        placer.configure(parts, instances, no_table, sheet, BLFPlacerConfig{}, nullptr);
        EXPECT_EQ(placer.place_order({4}, {0, 0, 0, 0, 0}, {0.0}).placed_count, 0u);
    }
}

// Zero, negative and NaN steps are clamped instead of looping forever; a negative spacing
// does not shrink the broad phase into missing collisions.
TEST(BLFPlacerTest, DegenerateStepsAndSpacingTerminate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Polygon> parts{rect(0, 0, 30, 30)};
    const auto instances = instances_of({3});
    const std::vector<std::vector<Polygon>> no_table;
    struct StepCase {
        double min_step, fraction, spacing;
    };
    const StepCase cases[] = {
        {0.0, 0.0, 0.0}, {-1.0, -1.0, -50.0}, {nan, nan, nan}, {1.0, 0.1, -100.0}};
    for (const auto& c : cases) {
        BLFPlacerConfig cfg;
        cfg.min_step = c.min_step;
        cfg.step_fraction = c.fraction;
        cfg.spacing = c.spacing;
        cfg.max_grid_cell = c.min_step;
        cfg.adaptive_step = true;
        cfg.adaptive_shrink = c.fraction;
        BLFPlacer placer;
        placer.configure(parts, instances, no_table, {0, 0, 65, 31}, cfg, nullptr);
        const auto r = placer.place_order({0, 1, 2}, {0, 0, 0}, {0.0});
        EXPECT_EQ(r.placed_count, 2u);
        expect_valid_layout(placed_outlines(r.placements, parts), {0, 0, 65, 31}, 1e-6);
    }
}

// A huge sheet with a fine step stays bounded (the scan is coarsened, not endless).
TEST(BLFPlacerTest, HugeSheetSearchIsBounded) {
    const std::vector<Polygon> parts{rect(0, 0, 10, 10)};
    const auto instances = instances_of({2});
    const std::vector<std::vector<Polygon>> no_table;
    BLFPlacerConfig cfg;
    cfg.min_step = 0.0;
    cfg.step_fraction = 0.0;
    BLFPlacer placer;
    placer.configure(parts, instances, no_table, {0, 0, 1e12, 10}, cfg, nullptr);
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = placer.place_order({0, 1}, {0, 0}, {0.0});
    EXPECT_EQ(r.placed_count, 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    expect_valid_layout(placed_outlines(r.placements, parts), {0, 0, 1e12, 10}, 1e-6);
}

}  // namespace
}  // namespace tarsk::placement
